// Small BMP files for tests, written from a picture of 0x00RRGGBB pixels
// (top row first), and a private temporary directory to put them in.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path.h"

namespace bmptest {

struct Picture {
  int32_t cx = 0, cy = 0;
  std::vector<uint32_t> px;  // cy rows of cx pixels, top row first
  Picture(int32_t w, int32_t h, uint32_t fill = 0x00FFFFFF) : cx(w), cy(h), px(static_cast<size_t>(w) * h, fill) {}
  uint32_t &At(int32_t x, int32_t y) { return px[static_cast<size_t>(y) * cx + x]; }
  void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) At(x, y) = c;
  }
};

inline void Put16(std::vector<uint8_t> &b, size_t off, uint32_t v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t> &b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BI_RGB file of 1, 4, 8, 24 or 32 bits per pixel. Paletted depths take
// the palette given (the picture's colours must be in it).
inline std::vector<uint8_t> Encode(const Picture &p, int bpp, bool topDown = false,
                                   std::vector<uint32_t> palette = {}) {
  if (bpp <= 8 && palette.empty()) palette = {0x000000, 0xFFFFFF};
  const size_t stride = ((static_cast<size_t>(p.cx) * bpp + 31) / 32) * 4;
  const size_t offBits = 14 + 40 + (bpp <= 8 ? palette.size() * 4 : 0);
  std::vector<uint8_t> b(offBits + stride * p.cy, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, static_cast<uint32_t>(offBits));
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(p.cx));
  Put32(b, 22, static_cast<uint32_t>(topDown ? -p.cy : p.cy));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<uint32_t>(bpp));
  Put32(b, 46, bpp <= 8 ? static_cast<uint32_t>(palette.size()) : 0);
  for (size_t i = 0; bpp <= 8 && i < palette.size(); ++i) Put32(b, 54 + 4 * i, palette[i]);
  for (int32_t y = 0; y < p.cy; ++y) {
    uint8_t *row = b.data() + offBits + stride * static_cast<size_t>(topDown ? y : p.cy - 1 - y);
    for (int32_t x = 0; x < p.cx; ++x) {
      const uint32_t c = p.px[static_cast<size_t>(y) * p.cx + x];
      if (bpp <= 8) {
        size_t idx = 0;
        while (idx < palette.size() && palette[idx] != c) ++idx;
        const size_t bit = static_cast<size_t>(x) * bpp;
        row[bit / 8] |= static_cast<uint8_t>(idx << (8 - bpp - bit % 8));
      } else {
        uint8_t *q = row + static_cast<size_t>(x) * (bpp / 8);
        q[0] = static_cast<uint8_t>(c);
        q[1] = static_cast<uint8_t>(c >> 8);
        q[2] = static_cast<uint8_t>(c >> 16);
      }
    }
  }
  return b;
}

// A directory of its own under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const char *t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/bmptest.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) dir_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string &Host() const { return dir_; }
  std::string HostPath(const std::string &name) const { return dir_ + "/" + name; }
  // The name in the package's path form ("\tmp\bmptest.x\name").
  std::u16string Path(const std::string &name) const { return platform::PathFromHost(HostPath(name)); }
  std::u16string Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    FILE *f = fopen(HostPath(name).c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return Path(name);
  }

 private:
  std::string dir_;
};

}  // namespace bmptest
