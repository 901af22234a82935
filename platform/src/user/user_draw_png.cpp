// Pictures of windows as PNG files, through libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "platform/user_draw.h"

namespace platform {

namespace {

// libpng reports errors by longjmp; nothing with a destructor lives in the frame
// that setjmp guards.
bool WriteRows(FILE *f, png_structp png, png_infop info, LONG cx, LONG cy, png_bytepp rows) {
  // setjmp returns nonzero when libpng jumps back after an error, so any failure below ends here
  // with false; the caller then destroys the structs and removes the file.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  // Eight bits per channel and colour type RGB without alpha, matching the three bytes per pixel
  // that UserWritePng packs.
  png_set_IHDR(png, info, static_cast<png_uint_32>(cx), static_cast<png_uint_32>(cy), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

// The pixel count must equal width times height (a 4 by 3 picture needs exactly 12 pixels);
// otherwise the call fails with ERROR_INVALID_PARAMETER before any file is opened.
bool UserWritePng(const USER_PICTURE &pic, const std::string &path) {
  if (pic.width <= 0 || pic.height <= 0 || path.empty() ||
      pic.pixels.size() != static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<png_byte> rgb;
  std::vector<png_bytep> rows;
  try {
    rgb.resize(pic.pixels.size() * 3);
    rows.resize(static_cast<size_t>(pic.height));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // Each 0x00RRGGBB pixel becomes three bytes in R, G, B order; 0x00112233 gives 0x11, 0x22, 0x33.
  for (size_t i = 0; i < pic.pixels.size(); ++i) {
    DWORD p = pic.pixels[i];
    rgb[i * 3] = static_cast<png_byte>(p >> 16);
    rgb[i * 3 + 1] = static_cast<png_byte>(p >> 8);
    rgb[i * 3 + 2] = static_cast<png_byte>(p);
  }
  // The row pointers point into `rgb`, width times 3 bytes apart, so `rgb` must live until the
  // write is done.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = rgb.data() + y * static_cast<size_t>(pic.width) * 3;

  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && WriteRows(f, png, info, pic.width, pic.height, rows.data());
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // A failing fclose also fails the call; on any failure the partial file is removed and the last
  // error becomes ERROR_WRITE_FAULT.
  ok = (fclose(f) == 0) && ok;
  if (!ok) {
    remove(path.c_str());
    SetLastError(ERROR_WRITE_FAULT);
  }
  return ok;
}

}  // namespace platform
