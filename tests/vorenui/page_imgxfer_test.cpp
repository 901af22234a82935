// The Image Transfer page: typing and arrows of the image position, the dwell
// and temperature of the card stock's media row, the media-defaults command of
// the page's button and of the other pages, and the card picture.
#include <commctrl.h>

#include <cstring>
#include <vector>

#include "media.h"
#include "page_fixture.h"
#include "page_imgxfer_ids.h"
#include "pagecommon.h"
#include "pagerules.h"
#include "picture.h"

namespace {

constexpr int kPage = 116;

class ImageTransfer : public PageTest {
 protected:
  // The sheet's media rows, as the sheet loads them when it opens.
  void Open() {
    ASSERT_NO_FATAL_FAILURE(OpenPage(kPage, DlgPgImgXferProc));
    ASSERT_TRUE(SheetLoadRows(ctx_));
    Refresh();
  }
  void Refresh() { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0); }
  void Move(int slider, int pos, UINT code) {
    SendMessageW(Item(slider), TBM_SETPOS, TRUE, pos);
    SendMessageW(page_, WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(Item(slider)));
  }
  int Pos(int slider) { return static_cast<int>(SendMessageW(Item(slider), TBM_GETPOS, 0, 0)); }
  static const MEDIA_INFO_DEFAULT *Builtin(LONG iCardType) {
    DWORD rows = 0;
    const MEDIA_INFO_DEFAULT *table = MediaGetBuiltinTable(&rows);
    return MediaFindRow(table, rows, iCardType);
  }
  // Every pixel of the page's card picture.
  std::vector<COLORREF> Picture() {
    std::vector<COLORREF> out;
    const PREVIEW_PICTURE *p = PreviewHolderPicture(record_, IDC_IMGXFER_PICTURE);
    if (p == nullptr) return out;
    for (LONG y = 0; y < p->rcClient.bottom; ++y)
      for (LONG x = 0; x < p->rcClient.right; ++x) out.push_back(GetPixel(p->hdcMem, x, y));
    return out;
  }
  // A built-in bitmap drawn over a picture of the page's picture area.
  std::vector<COLORREF> Drawn(int iBitmap) {
    std::vector<COLORREF> out;
    PREVIEW_PICTURE *p = PreviewCreate(page_, IDC_IMGXFER_PICTURE);
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return out;
    HBITMAP hbm = static_cast<HBITMAP>(
        LoadImageW(UiModule(), MAKEINTRESOURCEW(iBitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    EXPECT_NE(hbm, nullptr) << iBitmap;
    BITMAP bm{};
    GetObjectW(hbm, sizeof bm, &bm);
    PreviewDrawBitmap(p, hbm, PREVIEW_KEY_COLOR, 0, 0, p->rcClient.right, p->rcClient.bottom, 0, 0, bm.bmWidth,
                      bm.bmHeight);
    DeleteObject(hbm);
    for (LONG y = 0; y < p->rcClient.bottom; ++y)
      for (LONG x = 0; x < p->rcClient.right; ++x) out.push_back(GetPixel(p->hdcMem, x, y));
    PreviewDestroy(p);
    return out;
  }
};

TEST_F(ImageTransfer, TypedPositionsStoreOnlyWholeNumbersInRange) {
  Open();
  Dm().dmPrivate.iImageOffsetV = 7;
  struct CASE {
    const char16_t *typed;
    LONG stored;
    const char16_t *shown;
  } const cases[] = {
      {u"150", 7, u"7"},  {u"", 7, u""},      {u"-", 7, u"-"},     {u"-5", -5, u"-5"},
      {u"100", 100, u"100"}, {u"-101", 100, u"100"}, {u"4x", 100, u"100"}, {u"+12", 12, u"+12"},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.typed));
    Type(IDC_IMGXFER_OFFSET_V, c.typed);
    EXPECT_EQ(Dm().dmPrivate.iImageOffsetV, c.stored);
    EXPECT_EQ(Text(IDC_IMGXFER_OFFSET_V), c.shown);
  }
  // Leaving the edit writes the stored value back.
  Type(IDC_IMGXFER_OFFSET_V, u"-");
  KillFocus(IDC_IMGXFER_OFFSET_V);
  EXPECT_EQ(Text(IDC_IMGXFER_OFFSET_V), u"12");
  Type(IDC_IMGXFER_OFFSET_H, u"-33");
  EXPECT_EQ(Dm().dmPrivate.iImageOffsetH, -33);
}

TEST_F(ImageTransfer, OnlyThePositionUpDownsMove) {
  Open();
  EXPECT_EQ(Notify(UDN_DELTAPOS, IDC_IMGXFER_OFFSET_V_UPDOWN), 0);
  EXPECT_EQ(Notify(UDN_DELTAPOS, IDC_IMGXFER_OFFSET_H_UPDOWN), 0);
  EXPECT_EQ(Notify(UDN_DELTAPOS, 2052), 1);
  // The horizontal one runs from 100 at its left end to -100 at its right.
  LRESULT range = SendMessageW(Item(IDC_IMGXFER_OFFSET_H_UPDOWN), UDM_GETRANGE, 0, 0);
  EXPECT_EQ(static_cast<SHORT>(LOWORD(range)), -100);  // upper: the right arrow's end
  EXPECT_EQ(static_cast<SHORT>(HIWORD(range)), 100);
  range = SendMessageW(Item(IDC_IMGXFER_OFFSET_V_UPDOWN), UDM_GETRANGE, 0, 0);
  EXPECT_EQ(static_cast<SHORT>(LOWORD(range)), 100);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(range)), -100);
}

// Run as a dialog of its own, the page's arrows work as a user presses them.
TEST_F(ImageTransfer, TheRightArrowLowersTheHorizontalPosition) {
  ctx_ = SheetContextCreate(printer_, nullptr);
  ASSERT_NE(ctx_, nullptr);
  ASSERT_GT(BuildPropSheetPages(ctx_, SHEET_KIND_DOCUMENT), 0);
  ASSERT_TRUE(SheetLoadRows(ctx_));
  ctx_->bMayChange = TRUE;
  PROPSHEETPAGEW record{};
  for (DWORD i = 0; i < ctx_->cPages; ++i)
    if (PageTemplateOf(&ctx_->pPages[i]) == kPage) record = ctx_->pPages[i];
  ASSERT_TRUE(SubDialogContextCreate(&record));
  SHEET_CONTEXT *own = SheetContextOfPage(&record);
  own->dm = ctx_->dm;
  own->dm.dmPrivate.iImageOffsetH = 10;
  own->dm.dmPrivate.iImageOffsetV = 10;
  own->cPages = 1;
  own->dwPageKinds[0] = 0;
  own->pPageData[0] = nullptr;
  own->pPages = &record;
  own->pMediaRows = ctx_->pMediaRows;
  own->cMediaRows = ctx_->cMediaRows;
  // A dialog from a template in memory has no template number.
  platform::UserScriptSpin(IDC_IMGXFER_OFFSET_H_UPDOWN, 3);
  platform::UserScriptSpin(IDC_IMGXFER_OFFSET_V_UPDOWN, 2);
  platform::UserScriptCall([](HWND dlg) { SendMessageW(dlg, WM_CLOSE, 0, 0); });
  // The page's own template, made a popup of its own as a dialog's must be.
  HRSRC res = FindResourceW(UiModule(), MAKEINTRESOURCEW(kPage), RT_DIALOG);
  ASSERT_NE(res, nullptr);
  HGLOBAL copy = DuplicateDialogTemplate(LockResource(LoadResource(UiModule(), res)), SizeofResource(UiModule(), res));
  ASSERT_NE(copy, nullptr);
  auto *bytes = static_cast<BYTE *>(GlobalLock(copy));
  ASSERT_EQ(bytes[2] | bytes[3] << 8, 0xFFFF);  // DLGTEMPLATEEX: the style at byte 12
  const DWORD style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  memcpy(bytes + 12, &style, sizeof style);
  INT_PTR result = DialogBoxIndirectParamW(UiModule(), reinterpret_cast<LPCDLGTEMPLATEW>(bytes), sheet_,
                                           DlgPgImgXferProc, reinterpret_cast<LPARAM>(&record));
  GlobalUnlock(copy);
  GlobalFree(copy);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(own->dm.dmPrivate.iImageOffsetH, 7);
  EXPECT_EQ(own->dm.dmPrivate.iImageOffsetV, 12);
  // The media row is the sheet's: the arrows' scroll messages left it alone.
  EXPECT_EQ(MediaRowGetDwell(ctx_), Builtin(ctx_->dm.dmPrivate.iCardType)->iTransferDwell);
  own->pMediaRows = nullptr;
  SubDialogContextFree(&record);
}

TEST_F(ImageTransfer, SlidersWorkOnTheCardStocksMediaRow) {
  Open();
  const MEDIA_INFO_DEFAULT *row = ImgXferMediaRow(ctx_);
  ASSERT_NE(row, nullptr);
  Move(IDC_IMGXFER_DWELL, 25, TB_THUMBTRACK);
  EXPECT_EQ(row->iTransferDwell, 25);
  EXPECT_EQ(Text(IDC_IMGXFER_DWELL_TEXT), u"2.5");
  Move(IDC_IMGXFER_TEMP, 181, TB_LINEDOWN);
  EXPECT_EQ(row->iTransferTemp, 181);
  EXPECT_EQ(Text(IDC_IMGXFER_TEMP_TEXT), u"181.0");
  // The end of a track stores nothing.
  Move(IDC_IMGXFER_DWELL, 12, TB_ENDTRACK);
  EXPECT_EQ(row->iTransferDwell, 25);
  // Nor do the horizontal up-down's own scroll messages.
  SendMessageW(page_, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 17),
               reinterpret_cast<LPARAM>(Item(IDC_IMGXFER_OFFSET_H_UPDOWN)));
  EXPECT_EQ(row->iTransferDwell, 25);
  EXPECT_EQ(row->iTransferTemp, 181);
  // The device mode does not hold them.
  EXPECT_NE(Dm().dmPrivate.iTransferDwell[0], 25);
}

TEST_F(ImageTransfer, ACardStockWithoutAMediaRowShowsZeroAndIgnoresMoves) {
  Open();
  Dm().dmPrivate.iCardType = 99;
  ASSERT_EQ(ImgXferMediaRow(ctx_), nullptr);
  Refresh();
  EXPECT_EQ(Text(IDC_IMGXFER_DWELL_TEXT), u"0.0");
  EXPECT_EQ(Text(IDC_IMGXFER_TEMP_TEXT), u"0.0");
  EXPECT_EQ(Pos(IDC_IMGXFER_DWELL), 10);
  EXPECT_EQ(Pos(IDC_IMGXFER_TEMP), 150);
  std::vector<MEDIA_INFO_DEFAULT> before(ctx_->pMediaRows, ctx_->pMediaRows + ctx_->cMediaRows);
  Move(IDC_IMGXFER_DWELL, 28, TB_THUMBPOSITION);
  EXPECT_EQ(memcmp(before.data(), ctx_->pMediaRows, before.size() * sizeof(MEDIA_INFO_DEFAULT)), 0);
}

TEST_F(ImageTransfer, DefaultRestoresTheBuiltInTransferOnly) {
  Open();
  Dm().dmPrivate.iCardType = 0;
  Dm().dmPrivate.iImageOffsetV = 9;
  Refresh();
  Move(IDC_IMGXFER_DWELL, 30, TB_THUMBPOSITION);
  Move(IDC_IMGXFER_TEMP, 190, TB_THUMBPOSITION);
  const CARD_DEVMODE dm = Dm();
  Click(IDC_IMGXFER_DEFAULT);
  const MEDIA_INFO_DEFAULT *builtin = Builtin(0);
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(MediaRowGetDwell(ctx_), builtin->iTransferDwell);
  EXPECT_EQ(MediaRowGetTemp(ctx_), builtin->iTransferTemp);
  EXPECT_EQ(Pos(IDC_IMGXFER_DWELL), builtin->iTransferDwell);
  // The image position and the custom transfer value stay.
  EXPECT_EQ(memcmp(&Dm(), &dm, sizeof dm), 0);
}

// The media-defaults command as the other pages send it: the sender's id in lParam.
TEST_F(ImageTransfer, OtherPagesResetWhatTheirChangeAffects) {
  Open();
  auto send = [&](LPARAM sender) { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_IMGXFER_DEFAULT, 0), sender); };
  Dm().dmPrivate.iCardType = 6;
  for (short duplex : {2, 1}) {
    Dm().dmPublic.dmDuplex = duplex;
    send(2057);
    EXPECT_EQ(Dm().dmPrivate.iCustomTransfer[1], duplex == 1 ? 90 : 75);
  }
  // A film change with card stock 0 writes the built-in transfer into its row.
  Dm().dmPrivate.iCardType = 0;
  Refresh();
  Move(IDC_IMGXFER_DWELL, 29, TB_THUMBPOSITION);
  const CARD_DEVMODE dm = Dm();
  send(2201);
  EXPECT_EQ(MediaRowGetDwell(ctx_), 20);
  EXPECT_EQ(MediaRowGetTemp(ctx_), 175);
  EXPECT_EQ(memcmp(&Dm(), &dm, sizeof dm), 0);  // stock 0 has no custom transfer value
  // Anything else in lParam does nothing.
  Move(IDC_IMGXFER_DWELL, 29, TB_THUMBPOSITION);
  send(1234);
  send(0);
  EXPECT_EQ(MediaRowGetDwell(ctx_), 29);
}

TEST_F(ImageTransfer, ThePictureFollowsOrientationAndRotationWithBuiltInFallbacks) {
  Open();
  struct CASE {
    bool rotated;
    short orientation;
    int bitmap;
  } const cases[] = {
      {false, DMORIENT_PORTRAIT, IDB_CARD_PORTRAIT},
      {false, DMORIENT_LANDSCAPE, IDB_CARD_LANDSCAPE},
      {true, DMORIENT_PORTRAIT, IDB_CARD_PORTRAIT_ROTATED},
      {true, DMORIENT_LANDSCAPE, IDB_CARD_LANDSCAPE_ROTATED},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.bitmap);
    Dm().dmPrivate.dwOptions = c.rotated ? Dm().dmPrivate.dwOptions | 0x100 : Dm().dmPrivate.dwOptions & ~0x100u;
    Dm().dmPublic.dmOrientation = c.orientation;
    Refresh();
    std::vector<COLORREF> shown = Picture();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown, Drawn(c.bitmap));
    // The grey corners let the face through.
    EXPECT_EQ(shown.front(), GetSysColor(COLOR_BTNFACE));
  }
  Draw(page_, "116 Image Transfer");
}

}  // namespace
