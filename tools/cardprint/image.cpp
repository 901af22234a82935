// Image files of the card-printing command: PNG and JPEG through their
// standard libraries, BMP read here; every size in a file is checked
// against what the file holds before a pixel is read.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cardprint.h"

namespace cardprint {
namespace {

// A path that exists but is not a regular file (a directory, a device) is refused before opening;
// a missing path falls through to the open failure below.
bool ReadFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &why) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    why = "\"" + path + "\" is not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot open \"" + path + "\"";
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // The cap is the largest accepted image at 4 bytes a pixel plus 4096 bytes of headers (64 Mi × 4
  // + 4096). tellg reports -1 when it fails, which the size < 0 test also refuses, so nothing
  // larger is ever read into memory.
  if (size < 0 || size > static_cast<std::streamoff>(kMaxImagePixels * 4 + 4096)) {
    why = "\"" + path + "\" is too large for an image";
    return false;
  }
  in.seekg(0);
  bytes.resize(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char *>(bytes.data()), size)) {
    why = "cannot read \"" + path + "\"";
    return false;
  }
  return true;
}

// Sides are taken as int64 so a BMP's signed fields and libjpeg's unsigned ones compare without
// overflow. The pixel count is checked on its own: 16384 x 16384 passes the side test but holds
// 268,435,456 pixels, over the 67,108,864 allowed.
bool SizeOk(int64_t cx, int64_t cy, std::string &why) {
  if (cx <= 0 || cy <= 0 || cx > kMaxImageSide || cy > kMaxImageSide) {
    why = "image size " + std::to_string(cx) + " x " + std::to_string(cy) + " is outside 1.." +
          std::to_string(kMaxImageSide) + " per side";
    return false;
  }
  if (static_cast<uint64_t>(cx) * static_cast<uint64_t>(cy) > kMaxImagePixels) {
    why = "image size " + std::to_string(cx) + " x " + std::to_string(cy) + " has more than " +
          std::to_string(kMaxImagePixels) + " pixels";
    return false;
  }
  return true;
}

// Bytes are little-endian; the top byte is cast before shifting by 24 so the promoted int never
// shifts into its sign bit.
uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Uncompressed 24- and 32-bit BMP files (BI_RGB), bottom-up or top-down.
bool LoadBmp(const std::vector<uint8_t> &b, IMAGE &image, std::string &why) {
  if (b.size() < 54) {
    why = "BMP file is cut short";
    return false;
  }
  // BITMAPFILEHEADER is 14 bytes, so these offsets read the pixel-data offset from it and then
  // fields of the info header that follows.
  const uint32_t offBits = Le32(&b[10]);
  const uint32_t headerSize = Le32(&b[14]);
  // Any header of 40 bytes or more is accepted, since larger info headers begin with the same
  // 40-byte layout; the whole header must lie inside the file.
  if (headerSize < 40 || 14ull + headerSize > b.size()) {
    why = "BMP header is not a BITMAPINFOHEADER";
    return false;
  }
  const int32_t width = static_cast<int32_t>(Le32(&b[18]));
  const int32_t height = static_cast<int32_t>(Le32(&b[22]));
  const uint16_t planes = Le16(&b[26]), bits = Le16(&b[28]);
  const uint32_t compression = Le32(&b[30]);
  if (planes != 1 || (bits != 24 && bits != 32) || compression != 0) {
    why = "only uncompressed 24- and 32-bit BMP files are read (this one has " + std::to_string(bits) +
          " bits, compression " + std::to_string(compression) + ")";
    return false;
  }
  // A negative height marks top-down rows. Negating in int64 cannot overflow, even for INT32_MIN,
  // which SizeOk then refuses.
  const bool topDown = height < 0;
  const int64_t cy = topDown ? -static_cast<int64_t>(height) : height;
  if (!SizeOk(width, cy, why)) return false;
  // Rows are padded to 4 bytes. For example, width 3 at 24 bits gives (72 + 31) / 32 = 3 words, a
  // 12-byte stride (9 pixel bytes and 3 of padding).
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  // offBits is tested first so b.size() - offBits cannot wrap. The product stays far inside uint64
  // once SizeOk has bounded both sides.
  if (offBits > b.size() || stride * static_cast<uint64_t>(cy) > b.size() - offBits) {
    why = "BMP pixel data is cut short";
    return false;
  }
  image.cx = width;
  image.cy = static_cast<LONG>(cy);
  image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(cy), 0);
  const size_t step = bits / 8;
  for (int64_t y = 0; y < cy; ++y) {
    // Output rows run from the top, so a bottom-up file's row cy-1-y becomes output row y.
    const uint8_t *row = &b[offBits + stride * static_cast<uint64_t>(topDown ? y : cy - 1 - y)];
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t *p = row + static_cast<size_t>(x) * step;
      // Only B, G and R are kept; a 32-bit file's fourth byte is dropped and the IMAGE's fourth
      // byte stays 0.
      image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16;
    }
  }
  return true;
}

bool LoadPng(const std::vector<uint8_t> &b, IMAGE &image, std::string &why) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, b.data(), b.size())) {
    why = std::string("PNG file cannot be read: ") + png.message;
    return false;
  }
  // The simplified libpng read has only parsed the header here, so the size is checked before any
  // pixel memory is allocated.
  if (!SizeOk(png.width, png.height, why)) {
    png_image_free(&png);
    return false;
  }
  // BGRA bytes put alpha in each uint32's top byte on a little-endian machine, which the loop
  // below relies on.
  png.format = PNG_FORMAT_BGRA;
  image.cx = static_cast<LONG>(png.width);
  image.cy = static_cast<LONG>(png.height);
  image.pixels.assign(static_cast<size_t>(png.width) * png.height, 0);
  // Transparent parts are laid on white, as on a white card.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&png, &white, image.pixels.data(), 0, nullptr)) {
    why = std::string("PNG file cannot be read: ") + png.message;
    png_image_free(&png);
    return false;
  }
  for (uint32_t &p : image.pixels) {
    // Each channel is blended over white and rounded: c·a + 255·(255−a), plus 127, divided by 255.
    // For example, black at a = 128 gives (32385 + 127) / 255 = 127, while a = 255 leaves c
    // unchanged. The result's top byte ends as 0.
    const uint32_t a = p >> 24;
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) out |= (((p >> sh) & 0xFF) * a + 255 * (255 - a) + 127) / 255 << sh;
    p = out;
  }
  return true;
}

// mgr must stay the first member: libjpeg holds only a pointer to it, and JpegFail casts that
// pointer back to the whole struct.
struct JPEG_ERROR {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// This replaces libjpeg's default error_exit. It formats the message and longjmps to DecodeJpeg's
// setjmp instead, so the library never returns to its caller after an error.
void JpegFail(j_common_ptr cinfo) {
  JPEG_ERROR *err = reinterpret_cast<JPEG_ERROR *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Only plain C data lives in this frame: the library leaves it with longjmp.
bool DecodeJpeg(const std::vector<uint8_t> &b, uint32_t *pixels, JDIMENSION *pcx, JDIMENSION *pcy, bool sizeOnly,
                char *message) {
  jpeg_decompress_struct cinfo;
  JPEG_ERROR err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.message[0] = 0;
  // setjmp returns nonzero only when JpegFail jumped back. The message is copied truncated and
  // always terminated.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    strncpy(message, err.message, JMSG_LENGTH_MAX - 1);
    message[JMSG_LENGTH_MAX - 1] = 0;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, b.data(), static_cast<unsigned long>(b.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  // The first pass stops after the header, so LoadJpeg can check the size before allocating
  // pixels.
  if (sizeOnly) {
    *pcx = cinfo.image_width;
    *pcy = cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  jpeg_start_decompress(&cinfo);
  // The buffer was sized from the first pass; any other output shape would overrun it, so the
  // decode stops.
  if (cinfo.output_width != *pcx || cinfo.output_height != *pcy || cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    strcpy(message, "unexpected JPEG output format");
    return false;
  }
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, *pcx * 3, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, row, 1);
    for (JDIMENSION x = 0; x < *pcx; ++x) {
      const JSAMPLE *p = row[0] + 3 * x;
      // libjpeg's R, G, B samples are packed as B | G<<8 | R<<16, the IMAGE layout.
      pixels[static_cast<size_t>(y) * *pcx + x] = p[2] | p[1] << 8 | static_cast<uint32_t>(p[0]) << 16;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The JPEG is decoded twice: once for its dimensions alone, then fully into the pixels allocated
// from them.
bool LoadJpeg(const std::vector<uint8_t> &b, IMAGE &image, std::string &why) {
  char message[JMSG_LENGTH_MAX] = {};
  JDIMENSION cx = 0, cy = 0;
  if (!DecodeJpeg(b, nullptr, &cx, &cy, true, message)) {
    why = std::string("JPEG file cannot be read: ") + message;
    return false;
  }
  if (!SizeOk(cx, cy, why)) return false;
  image.cx = static_cast<LONG>(cx);
  image.cy = static_cast<LONG>(cy);
  image.pixels.assign(static_cast<size_t>(cx) * cy, 0);
  if (!DecodeJpeg(b, image.pixels.data(), &cx, &cy, false, message)) {
    why = std::string("JPEG file cannot be read: ") + message;
    return false;
  }
  return true;
}

}  // namespace

bool LoadImageFile(const std::string &path, IMAGE &image, std::string &why) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes, why)) return false;
  // The image is emptied first and again on failure, so a failed load never leaves partial pixels;
  // why then gains the path as a prefix.
  image = IMAGE{};
  bool ok;
  // The format is chosen by the file's signature bytes (the PNG signature, JPEG's FF D8 FF start,
  // "BM"), never by the file name.
  if (bytes.size() >= 8 && memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) ok = LoadPng(bytes, image, why);
  else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) ok = LoadJpeg(bytes, image, why);
  else if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') ok = LoadBmp(bytes, image, why);
  else {
    why = "\"" + path + "\" is not a PNG, JPEG or BMP file";
    return false;
  }
  if (!ok) {
    why = "\"" + path + "\": " + why;
    image = IMAGE{};
  }
  return ok;
}

bool SavePng(const IMAGE &image, const std::string &path, std::string &why) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.cx);
  png.height = static_cast<png_uint_32>(image.cy);
  png.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> opaque(image.pixels);
  // The IMAGE's fourth byte is 0, which as alpha would write a wholly transparent PNG, so a copy
  // is made opaque.
  for (uint32_t &p : opaque) p |= 0xFF000000u;
  if (!png_image_write_to_file(&png, path.c_str(), 0, opaque.data(), 0, nullptr)) {
    why = "cannot write \"" + path + "\": " + png.message;
    return false;
  }
  return true;
}

// Layers are painted in order, each later one winning: the gradient, a white strip below three
// quarters of the height, black marks in that strip, and a red disc. At the default 638 x 1011,
// the strip starts at y 759 and the marks fill y 779..817, x 41..597. The disc is centred at (127,
// 337) with radius 202.
IMAGE MakeSampleCard(LONG cx, LONG cy) {
  IMAGE image;
  image.cx = cx;
  image.cy = cy;
  image.pixels.assign(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0x00FFFFFFu);
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x) {
      uint32_t r = static_cast<uint32_t>(255 * x / cx), g = static_cast<uint32_t>(255 * y / cy), b = 255 - r / 2;
      if (y > cy * 3 / 4) r = g = b = 255;  // a white strip for the text
      // (x / 12) % 3 != 2 blackens two 12-dot columns of every three, leaving gaps like spaces
      // between words.
      if (y > cy * 3 / 4 + 20 && y < cy * 3 / 4 + 60 && x > 40 && x < cx - 40 && (x / 12) % 3 != 2)
        r = g = b = 0;  // black marks like a line of text
      if ((x - cx / 5) * (x - cx / 5) + (y - cy / 3) * (y - cy / 3) < (cy / 5) * (cy / 5))
        r = 200, g = 40, b = 40;  // a red disc like a photo's face
      image.pixels[static_cast<size_t>(y) * static_cast<size_t>(cx) + static_cast<size_t>(x)] = b | g << 8 | r << 16;
    }
  return image;
}

}  // namespace cardprint
