// OLE pictures over a stream on global memory: a BMP file's bytes loaded with
// OleLoadPicture, their HIMETRIC size, and Render drawing a HIMETRIC source
// rectangle upright or flipped into a memory DC; MulDiv's rounding.
#include <olectl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gdi_bmp_writer.h"

namespace {

constexpr uint32_t kTop = 0x00FF0000, kBottom = 0x000000FF;

// A 4 x 3 picture: a red top row, blue below.
std::vector<uint8_t> Bmp() {
  bmptest::Picture p(4, 3, kBottom);
  p.Fill(0, 0, 4, 1, kTop);
  return bmptest::Encode(p, 24);
}

IStream *StreamOf(const std::vector<uint8_t> &bytes, HGLOBAL *block) {
  *block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!*block) return nullptr;
  memcpy(GlobalLock(*block), bytes.data(), bytes.size());
  GlobalUnlock(*block);
  IStream *stream = nullptr;
  return SUCCEEDED(CreateStreamOnHGlobal(*block, FALSE, &stream)) ? stream : nullptr;
}

// A memory DC over a top-down 32-bit DIB, white.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  DWORD *px = nullptr;
  LONG cx, cy;
  Canvas(LONG w, LONG h) : cx(w), cy(h) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    px = static_cast<DWORD *>(bits);
    for (LONG i = 0; i < w * h; ++i) px[i] = 0x00FFFFFF;
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  DWORD At(LONG x, LONG y) const { return px[y * cx + x] & 0xFFFFFF; }
};

TEST(ComPicture, ABitmapLoadsAndRendersUprightOrFlipped) {
  std::vector<uint8_t> bytes = Bmp();
  HGLOBAL block = nullptr;
  IStream *stream = StreamOf(bytes, &block);
  ASSERT_NE(stream, nullptr);
  void *object = nullptr;
  ASSERT_EQ(OleLoadPicture(stream, static_cast<LONG>(bytes.size()), FALSE, IID_IPicture, &object), S_OK);
  stream->Release();
  EXPECT_EQ(GlobalFree(block), nullptr);  // the stream leaves the block to its owner
  auto *picture = static_cast<IPicture *>(object);
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  ASSERT_EQ(picture->get_Width(&w), S_OK);
  ASSERT_EQ(picture->get_Height(&h), S_OK);
  EXPECT_EQ(w, MulDiv(4, 2540, 96));
  EXPECT_EQ(h, MulDiv(3, 2540, 96));
  SHORT type = 0;
  EXPECT_EQ(picture->get_Type(&type), S_OK);
  EXPECT_EQ(type, PICTYPE_BITMAP);
  struct CASE {
    LONG ySrc, cySrc;
    uint32_t top, bottom;
  } cases[] = {
      {h, -h, kTop, kBottom},  // from the top edge down: upright
      {0, h, kBottom, kTop},   // from the bottom edge up: upside down
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.cySrc);
    Canvas canvas(20, 12);
    // Twice the natural size, at 2, 3.
    ASSERT_EQ(picture->Render(canvas.dc, 2, 3, 8, 6, 0, c.ySrc, w, c.cySrc, nullptr), S_OK);
    EXPECT_EQ(canvas.At(2, 3), c.top);
    EXPECT_EQ(canvas.At(9, 4), c.top);
    EXPECT_EQ(canvas.At(2, 8), c.bottom);
    EXPECT_EQ(canvas.At(9, 6), kBottom);  // the middle row
    EXPECT_EQ(canvas.At(1, 3), 0x00FFFFFFu);   // nothing outside the target
    EXPECT_EQ(canvas.At(10, 8), 0x00FFFFFFu);
  }
  EXPECT_EQ(picture->Release(), 0u);
}

TEST(ComPicture, WhatIsNotAPictureIsRefused) {
  std::vector<uint8_t> bytes = Bmp();
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
  std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'};
  for (const auto *b : {&cut, &text}) {
    HGLOBAL block = nullptr;
    IStream *stream = StreamOf(*b, &block);
    ASSERT_NE(stream, nullptr);
    void *object = reinterpret_cast<void *>(1);
    EXPECT_EQ(OleLoadPicture(stream, 0, FALSE, IID_IPicture, &object), CTL_E_INVALIDPICTURE);
    EXPECT_EQ(object, nullptr);
    stream->Release();
    GlobalFree(block);
  }
  // More bytes asked for than the stream holds; an interface a picture does not have.
  HGLOBAL block = nullptr;
  IStream *stream = StreamOf(bytes, &block);
  void *object = nullptr;
  EXPECT_EQ(OleLoadPicture(stream, static_cast<LONG>(bytes.size() + 1), FALSE, IID_IPicture, &object),
            CTL_E_INVALIDPICTURE);
  LARGE_INTEGER start{0};
  ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(OleLoadPicture(stream, 0, FALSE, IID_IStream, &object), E_NOINTERFACE);
  stream->Release();
  GlobalFree(block);
}

TEST(ComPicture, AStreamReadsSeeksAndWritesInsideItsBlock) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  memcpy(GlobalLock(block), "abcdefgh", 8);
  GlobalUnlock(block);
  IStream *stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  char buf[8] = {};
  ULONG got = 0;
  EXPECT_EQ(stream->Read(buf, 3, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), "abc");
  LARGE_INTEGER back{-2};
  ULARGE_INTEGER at{};
  EXPECT_EQ(stream->Seek(back, STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 6u);
  EXPECT_EQ(stream->Read(buf, 8, &got), S_FALSE);
  EXPECT_EQ(std::string(buf, got), "gh");
  ULONG wrote = 0;
  EXPECT_EQ(stream->Write("Z", 1, &wrote), STG_E_MEDIUMFULL);  // at the end of the block
  LARGE_INTEGER one{1};
  stream->Seek(one, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(stream->Write("Z", 1, &wrote), S_OK);
  LARGE_INTEGER before{-1};
  EXPECT_EQ(stream->Seek(before, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  HGLOBAL same = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(stream, &same), S_OK);
  EXPECT_EQ(same, block);
  EXPECT_EQ(static_cast<const char *>(GlobalLock(block))[1], 'Z');
  GlobalUnlock(block);
  EXPECT_EQ(stream->Release(), 0u);  // frees the block
}

TEST(ComPicture, MulDivRoundsHalfAwayFromZero) {
  struct CASE {
    int a, b, c, want;
  } cases[] = {
      {5, 1, 2, 3},         {-5, 1, 2, -3},      {5, -1, 2, -3}, {7, 2540, 96, 185},
      {2760, 96, 2540, 104}, {1, 1, 0, -1},      {0x40000000, 4, 1, -1}, {-7, -3, 2, 11},
  };
  for (const CASE &c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
}

}  // namespace
