// The pictures pages draw into: a memory picture of a control's size in the
// button face, bitmaps stretched into it with grey left out, the checks every
// operation makes first.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "picture.h"

namespace {

// The child id PreviewCreate looks up. An 8 x 4 control keeps each expected pixel table short
// enough to write out in full.
constexpr int kControl = 2404;
constexpr LONG kCx = 8, kCy = 4;
constexpr COLORREF kRed = RGB(200, 10, 20), kBlue = RGB(5, 6, 250), kGreen = RGB(0, 180, 0);

// A positive height makes a bottom-up DIB. At 24 bits per pixel each RGB colour is stored exactly,
// so later GetPixel reads return the colours that were set.
HBITMAP Dib24(LONG cx, LONG cy) {
  BITMAPINFO bmi{};
  bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx, cy, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  return CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, nullptr, nullptr, 0);
}

// A 2 x 2 picture: red, grey / grey, blue (top row first).
HBITMAP Sample() {
  HBITMAP hbm = Dib24(2, 2);
  HDC hdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(hdc, hbm);
  SetPixel(hdc, 0, 0, kRed);
  SetPixel(hdc, 1, 0, PREVIEW_KEY_COLOR);
  SetPixel(hdc, 0, 1, PREVIEW_KEY_COLOR);
  SetPixel(hdc, 1, 1, kBlue);
  // The bitmap is deselected before its DC is deleted, because a bitmap can be selected into only
  // one DC at a time and PreviewDrawBitmap must select it again.
  SelectObject(hdc, old);
  DeleteDC(hdc);
  return hbm;
}

// Provides an unparented Static as the dialog and a visible 8 x 4 child with id kControl.
// Destroying the parent in TearDown also destroys the child.
class Picture : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg_ = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dlg_, nullptr);
    control_ = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 10, 10, kCx, kCy, dlg_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControl)), nullptr, nullptr);
    ASSERT_NE(control_, nullptr);
  }
  void TearDown() override { DestroyWindow(dlg_); }
  // Reads the memory DC row by row from the top, in the same order as the expected tables.
  static std::vector<COLORREF> Pixels(const PREVIEW_PICTURE *p) {
    std::vector<COLORREF> out;
    for (LONG y = 0; y < kCy; ++y)
      for (LONG x = 0; x < kCx; ++x) out.push_back(GetPixel(p->hdcMem, x, y));
    return out;
  }
  HWND dlg_ = nullptr, control_ = nullptr;
};

TEST_F(Picture, IsTheControlsSizeInTheButtonFace) {
  PREVIEW_PICTURE *p = PreviewCreate(dlg_, kControl);
  ASSERT_NE(p, nullptr);
  // The record is 104 bytes, carries its signature, and lives in its own global block, whose lock
  // returns the record itself. The bitmap matches the control's client size and is filled with
  // COLOR_BTNFACE.
  EXPECT_EQ(p->cbSize, 104u);
  EXPECT_EQ(p->dwSignature, 0x4F424744u);
  EXPECT_EQ(GlobalLock(p->hMem), p);  // its own memory, locked in place
  GlobalUnlock(p->hMem);
  EXPECT_EQ(p->hDlg, dlg_);
  EXPECT_EQ(p->hControl, control_);
  EXPECT_EQ(p->iControl, kControl);
  EXPECT_EQ(p->rcClient.right, kCx);
  EXPECT_EQ(p->rcClient.bottom, kCy);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(p->hbmMem, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_GT(bm.bmBitsPixel, 1);  // in colour, like the control
  EXPECT_EQ(Pixels(p), std::vector<COLORREF>(kCx * kCy, GetSysColor(COLOR_BTNFACE)));
  EXPECT_TRUE(PreviewPaint(p));
  EXPECT_TRUE(PreviewDestroy(p));
}

TEST_F(Picture, NoControlOrAnEmptyOneGivesNoPicture) {
  // No child has id 1234, and a control of zero width yields no picture either.
  EXPECT_EQ(PreviewCreate(dlg_, 1234), nullptr);
  MoveWindow(control_, 0, 0, 0, 5, FALSE);
  EXPECT_EQ(PreviewCreate(dlg_, kControl), nullptr);
}

TEST_F(Picture, GreyOfTheBitmapLeavesWhatWasBelow) {
  PREVIEW_PICTURE *p = PreviewCreate(dlg_, kControl);
  ASSERT_NE(p, nullptr);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  HBITMAP sample = Sample();
  // Stretched over the left half: each source pixel becomes 2 x 2.
  ASSERT_TRUE(PreviewDrawBitmap(p, sample, PREVIEW_KEY_COLOR, 0, 0, 4, 4, 0, 0, 2, 2));
  const COLORREF R = kRed, B = kBlue, F = face;
  std::vector<COLORREF> expected = {R, R, F, F, F, F, F, F,  //
                                    R, R, F, F, F, F, F, F,  //
                                    F, F, B, B, F, F, F, F,  //
                                    F, F, B, B, F, F, F, F};
  EXPECT_EQ(Pixels(p), expected);
  // Over a picture already drawn, the grey lets that picture show, not the face.
  HBITMAP green = Dib24(1, 1);
  {
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(hdc, green);
    SetPixel(hdc, 0, 0, kGreen);
    SelectObject(hdc, old);
    DeleteDC(hdc);
  }
  // A 1 x 1 green bitmap is stretched over the whole control first. The sample drawn at x = 4
  // afterwards leaves green, not the face, where its key pixels are.
  ASSERT_TRUE(PreviewDrawBitmap(p, green, PREVIEW_KEY_COLOR, 0, 0, kCx, kCy, 0, 0, 1, 1));
  ASSERT_TRUE(PreviewDrawBitmap(p, sample, PREVIEW_KEY_COLOR, 4, 0, 4, 4, 0, 0, 2, 2));
  const COLORREF G = kGreen;
  expected = {G, G, G, G, R, R, G, G,  //
              G, G, G, G, R, R, G, G,  //
              G, G, G, G, G, G, B, B,  //
              G, G, G, G, G, G, B, B};
  EXPECT_EQ(Pixels(p), expected);
  // The DCs' colours are as they were.
  EXPECT_EQ(GetTextColor(p->hdcMem), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(p->hdcMem), RGB(255, 255, 255));
  // Clearing refills the whole picture with the button face, no matter what was drawn before.
  ASSERT_TRUE(PreviewClear(p));
  EXPECT_EQ(Pixels(p), std::vector<COLORREF>(kCx * kCy, face));
  DeleteObject(green);
  DeleteObject(sample);
  PreviewDestroy(p);
}

TEST_F(Picture, EveryOperationRefusesAForeignRecord) {
  PREVIEW_PICTURE *p = PreviewCreate(dlg_, kControl);
  ASSERT_NE(p, nullptr);
  HBITMAP sample = Sample();
  // The copies share the real record's DC and bitmap, but a wrong signature, a cbSize of 100
  // (below 104) or null makes every operation refuse, including destroy. The pixel check
  // afterwards confirms nothing was drawn through them.
  PREVIEW_PICTURE bad = *p;
  bad.dwSignature = 0x12345678;
  PREVIEW_PICTURE small = *p;
  small.cbSize = 100;
  for (PREVIEW_PICTURE *q : {&bad, &small, static_cast<PREVIEW_PICTURE *>(nullptr)}) {
    EXPECT_FALSE(PreviewCheck(q));
    EXPECT_FALSE(PreviewDrawBitmap(q, sample, PREVIEW_KEY_COLOR, 0, 0, 2, 2, 0, 0, 2, 2));
    EXPECT_FALSE(PreviewPaint(q));
    EXPECT_FALSE(PreviewClear(q));
    EXPECT_EQ(PreviewLoadBitmap(q, u"VORENColor.bmp", nullptr), nullptr);
    EXPECT_FALSE(PreviewDestroy(q));
  }
  // Nothing was drawn through the copies.
  EXPECT_EQ(Pixels(p), std::vector<COLORREF>(kCx * kCy, GetSysColor(COLOR_BTNFACE)));
  // Even a valid record refuses a null bitmap and a destination of zero width.
  EXPECT_FALSE(PreviewDrawBitmap(p, nullptr, PREVIEW_KEY_COLOR, 0, 0, 2, 2, 0, 0, 2, 2));
  EXPECT_FALSE(PreviewDrawBitmap(p, sample, PREVIEW_KEY_COLOR, 0, 0, 0, 2, 0, 0, 2, 2));
  DeleteObject(sample);
  EXPECT_TRUE(PreviewDestroy(p));
}

TEST_F(Picture, AMissingFileWithoutAResourceGivesNoBitmap) {
  PREVIEW_PICTURE *p = PreviewCreate(dlg_, kControl);
  ASSERT_NE(p, nullptr);
  // A name that is neither a file nor a resource gives a null bitmap rather than an empty picture.
  EXPECT_EQ(PreviewLoadBitmap(p, u"NoSuchPicture.bmp", nullptr), nullptr);
  EXPECT_EQ(PreviewLoadBitmap(p, MAKEINTRESOURCEW(9), nullptr), nullptr);  // no such string
  PreviewDestroy(p);
}

}  // namespace
