// LoadImageW of BMP files. Every field of the file is checked against the
// bytes actually read before a pixel is touched; the image becomes a 32-bpp
// DIB section, or a 24-bpp one for a 24-bpp file asked for as a DIB section.
#include <windows.h>

#include <cstdlib>
#include <vector>

namespace {

// Reads a BMP from a file or from an RT_BITMAP resource into one byte buffer, decodes it into a
// top-first array of 0x00RRGGBB pixels, and copies that array into a new DIB section. A resource
// lacks the 14-byte file header, so ReadBitmapResource rebuilds one and both sources then go
// through the same BmpDecode. BMP_READER does the little-endian reads and the wrap-free range
// check that each offset passes before use. The limits below bound the file buffer and the pixel
// array before anything is allocated.
constexpr DWORD kMaxFileBytes = 0x10000000;  // 256 MiB
constexpr LONG kMaxSide = 0x8000;
constexpr uint64_t kMaxPixels = 0x4000000;  // 64 Mi
constexpr DWORD kBitfields = 3;

// A byte view of the loaded data. U16 and U32 read little-endian values with no bounds check of
// their own, so each offset must first pass Has.
struct BMP_READER {
  const BYTE *p;
  size_t n;
  // Written as off <= n and len <= n - off so no sum can wrap: with n = 100, Has(98, 4) is false
  // and Has(100, 0) is true.
  bool Has(size_t off, size_t len) const { return off <= n && len <= n - off; }
  DWORD U32(size_t off) const {
    return static_cast<DWORD>(p[off]) | (static_cast<DWORD>(p[off + 1]) << 8) |
           (static_cast<DWORD>(p[off + 2]) << 16) | (static_cast<DWORD>(p[off + 3]) << 24);
  }
  WORD U16(size_t off) const { return static_cast<WORD>(p[off] | (p[off + 1] << 8)); }
};

// One colour channel of a BI_BITFIELDS pixel, scaled to 0..255.
DWORD Channel(DWORD px, DWORD mask) {
  // mask is never zero here, because BmpDecode passes only masks that ContiguousMask accepted, so
  // this loop finds a set bit.
  DWORD shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const DWORD max = mask >> shift;
  const uint64_t v = (px & mask) >> shift;
  // This scales the field to 0..255 with rounding. For the mask 0x7C00 the shift is 10 and max is
  // 31, so a field of 31 gives 255 and a field of 16 gives (4080 + 15) / 31 = 132.
  return static_cast<DWORD>((v * 255 + max / 2) / max);
}

// True when the set bits of m form one unbroken run. Once the trailing zeros are shifted out, the
// run is all ones and adding one clears it. 0x00FF0000 passes because 0xFF & 0x100 is 0; 0x0F0F
// fails.
bool ContiguousMask(DWORD m) {
  if (!m) return false;
  while (!(m & 1)) m >>= 1;
  return (m & (m + 1)) == 0;
}

// The image, top row first, one 0x00RRGGBB value per pixel.
bool BmpDecode(const BMP_READER &r, LONG *pcx, LONG *pcy, bool *pTopDown, WORD *pBpp, std::vector<DWORD> *pixels) {
  // Eighteen bytes cover the signature, the pixel offset at 10 and the header size at 14. Once hdr
  // is one of the known sizes and Has(14, hdr) holds, each field read below up to byte 54 lies in
  // the buffer.
  if (!r.Has(0, 18) || r.p[0] != 'B' || r.p[1] != 'M') return false;
  const DWORD offBits = r.U32(10), hdr = r.U32(14);
  if ((hdr != 40 && hdr != 52 && hdr != 56 && hdr != 108 && hdr != 124) || !r.Has(14, hdr)) return false;
  const LONG cx = static_cast<LONG>(r.U32(18)), h = static_cast<LONG>(r.U32(22));
  const WORD planes = r.U16(26), bpp = r.U16(28);
  const DWORD compression = r.U32(30), clrUsed = r.U32(46);
  // A negative height marks a top-down file. The width must be positive, and each side must be at
  // most kMaxSide.
  if (cx <= 0 || cx > kMaxSide || h == 0 || h < -kMaxSide || h > kMaxSide || planes != 1) return false;
  const LONG cy = h < 0 ? -h : h;
  // Both sides at kMaxSide would give 2^30 pixels, past the 2^26 cap, so this also bounds the
  // later allocation.
  if (static_cast<uint64_t>(cx) * static_cast<uint64_t>(cy) > kMaxPixels) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  // Bit masks are taken only at 32 bpp; every other file must be uncompressed.
  if (compression != BI_RGB && !(compression == kBitfields && bpp == 32)) return false;

  size_t tableOff = 14 + static_cast<size_t>(hdr);
  DWORD masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  if (compression == kBitfields) {
    // A 40-byte header is followed by the three masks; longer ones hold them.
    const size_t maskOff = hdr == 40 ? tableOff : 54;
    if (!r.Has(maskOff, 12)) return false;
    for (int i = 0; i < 3; ++i) {
      masks[i] = r.U32(maskOff + 4 * static_cast<size_t>(i));
      if (!ContiguousMask(masks[i])) return false;
    }
    // Whatever follows the header now starts 12 bytes later.
    if (hdr == 40) tableOff += 12;
  }
  std::vector<DWORD> palette;
  if (bpp <= 8) {
    const DWORD cMax = 1u << bpp;
    // A clrUsed of 0 means the full table: 256 entries at 8 bpp, 2 at 1 bpp.
    const DWORD cColors = clrUsed ? clrUsed : cMax;
    if (cColors > cMax || !r.Has(tableOff, static_cast<size_t>(cColors) * 4)) return false;
    palette.resize(cColors);
    // The fourth byte of each entry is dropped, so a palette colour is 0x00RRGGBB like the other
    // decoded pixels.
    for (DWORD i = 0; i < cColors; ++i) palette[i] = r.U32(tableOff + 4 * static_cast<size_t>(i)) & 0x00FFFFFFu;
    tableOff += static_cast<size_t>(cColors) * 4;
  }
  // Rows are padded to 4 bytes. For example, 10 pixels at 24 bpp are 240 bits, (240 + 31) / 32 = 8
  // words, so 32 bytes.
  const uint64_t stride = ((static_cast<uint64_t>(cx) * bpp + 31) / 32) * 4;
  // The pixels must start after the header, masks and palette, and all cy padded rows must lie
  // inside the buffer, so the loop below reads no unchecked byte.
  if (offBits < tableOff || !r.Has(offBits, static_cast<size_t>(stride * static_cast<uint64_t>(cy)))) return false;

  pixels->assign(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0);
  for (LONG y = 0; y < cy; ++y) {
    // Rows of a bottom-up file start with the bottom one.
    const LONG fileRow = h < 0 ? y : cy - 1 - y;
    const BYTE *row = r.p + offBits + static_cast<size_t>(stride) * static_cast<size_t>(fileRow);
    DWORD *out = pixels->data() + static_cast<size_t>(y) * static_cast<size_t>(cx);
    for (LONG x = 0; x < cx; ++x) {
      DWORD v = 0;
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          const DWORD bit = static_cast<DWORD>(x) * bpp;
          // Pixels are packed from the high bits. At 4 bpp, x = 3 is bit 12: byte 1, shift 8 - 4 -
          // 4 = 0, the low nibble. At 1 bpp, x = 10 is byte 1 shifted right by 5.
          const DWORD index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
          v = index < palette.size() ? palette[index] : 0;  // an index past the table reads as black
          break;
        }
        case 24: {
          const BYTE *q = row + static_cast<size_t>(x) * 3;
          // File order is blue, green, red, so q[0] lands in the low byte of the 0x00RRGGBB value.
          v = q[0] | (static_cast<DWORD>(q[1]) << 8) | (static_cast<DWORD>(q[2]) << 16);
          break;
        }
        default: {
          // A reader bounded by this row. x * 4 stays below the stride, since at 32 bpp the stride
          // is exactly cx * 4.
          const DWORD px = BMP_READER{row, static_cast<size_t>(stride)}.U32(static_cast<size_t>(x) * 4);
          v = compression == kBitfields
                  ? (Channel(px, masks[0]) << 16) | (Channel(px, masks[1]) << 8) | Channel(px, masks[2])
                  : px & 0x00FFFFFFu;
          break;
        }
      }
      out[x] = v;
    }
  }
  *pcx = cx;
  *pcy = cy;
  *pTopDown = h < 0;
  *pBpp = bpp;
  return true;
}

// Reads the whole file or nothing. A size that needs the high DWORD, or exceeds kMaxFileBytes, is
// refused with ERROR_INVALID_DATA. An empty file succeeds with an empty buffer, which BmpDecode
// then rejects.
bool ReadWholeFile(LPCWSTR name, std::vector<BYTE> *bytes) {
  HANDLE h = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  DWORD high = 0;
  const DWORD size = GetFileSize(h, &high);
  if (size == INVALID_FILE_SIZE || high || size > kMaxFileBytes) {
    SetLastError(ERROR_INVALID_DATA);
  } else {
    try {
      // resize may throw for a large size; the catch maps that to ERROR_NOT_ENOUGH_MEMORY, and the
      // handle is still closed.
      bytes->resize(size);
      DWORD got = 0;
      ok = size == 0 || (ReadFile(h, bytes->data(), size, &got, nullptr) && got == size);
      if (!ok) SetLastError(ERROR_INVALID_DATA);
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
  }
  CloseHandle(h);
  return ok;
}

// A bitmap resource is a BMP file without its 14-byte file header: the header
// is put back, with the pixels after the info header, its masks and palette.
bool ReadBitmapResource(HINSTANCE hInst, LPCWSTR name, std::vector<BYTE> *bytes) {
  HRSRC res = FindResourceW(hInst, name, RT_BITMAP);
  HGLOBAL data = res ? LoadResource(hInst, res) : nullptr;
  const BYTE *p = data ? static_cast<const BYTE *>(LockResource(data)) : nullptr;
  const DWORD size = res ? SizeofResource(hInst, res) : 0;
  // At least 40 bytes, so the info-header reads below stay in range.
  if (!p || size < 40 || size > kMaxFileBytes) {
    SetLastError(p ? ERROR_INVALID_DATA : ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  const BMP_READER r{p, size};
  const DWORD hdr = r.U32(0), compression = r.U32(16), clrUsed = r.U32(32);
  const WORD bpp = r.U16(14);
  // For an 8-bpp resource with a 40-byte header and clrUsed 0, extra is 1024 and the rebuilt pixel
  // offset is 14 + 40 + 1024 = 1078.
  size_t extra = hdr == 40 && compression == kBitfields ? 12 : 0;
  if (bpp <= 8) extra += static_cast<size_t>(clrUsed ? clrUsed : 1u << bpp) * 4;
  const uint64_t offBits = 14 + static_cast<uint64_t>(hdr) + extra;
  // Only a coarse check here; BmpDecode then validates the rebuilt file in full.
  if (hdr > size || offBits > 14 + static_cast<uint64_t>(size)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  bytes->assign(14, 0);
  (*bytes)[0] = 'B';
  (*bytes)[1] = 'M';
  for (int i = 0; i < 4; ++i) {
    (*bytes)[2 + i] = static_cast<BYTE>((14 + size) >> (8 * i));
    (*bytes)[10 + i] = static_cast<BYTE>(offBits >> (8 * i));
  }
  // The file header comes first, then the resource bytes unchanged, so every offset inside them
  // moves by exactly 14.
  bytes->insert(bytes->end(), p, p + size);
  return true;
}

}  // namespace

// Only IMAGE_BITMAP is offered. A file name goes with a null hInst and a resource name with a
// module handle. cx and cy of 0 keep the image size; any other value must equal it.
HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  const bool fromFile = (fuLoad & LR_LOADFROMFILE) != 0;
  if (type != IMAGE_BITMAP || !name || (fromFile && hInst) || (!fromFile && !hInst)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::vector<BYTE> bytes;
  try {
    if (fromFile ? !ReadWholeFile(name, &bytes) : !ReadBitmapResource(hInst, name, &bytes)) return nullptr;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  LONG w = 0, h = 0;
  bool topDown = false;
  WORD fileBpp = 0;
  std::vector<DWORD> pixels;
  try {
    if (!BmpDecode(BMP_READER{bytes.data(), bytes.size()}, &w, &h, &topDown, &fileBpp, &pixels)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((cx && cx != w) || (cy && cy != h)) {
    SetLastError(ERROR_NOT_SUPPORTED);  // stretching on load is not offered
    return nullptr;
  }
  // Only a 24-bpp file asked for as a DIB section stays 24 bpp. Every other image becomes 32 bpp,
  // so a 1-bpp file comes back with its palette colours expanded.
  const bool keep24 = fileBpp == 24 && (fuLoad & LR_CREATEDIBSECTION);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  // The section keeps the file's row order, and the loop below puts decoded row y where that order
  // expects it.
  bmi.bmiHeader.biHeight = topDown ? -h : h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = keep24 ? 24 : 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void *pvBits = nullptr;
  HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pvBits, nullptr, 0);
  if (!hbm) return nullptr;
  BYTE *bits = static_cast<BYTE *>(pvBits);
  // 32-bpp rows are w * 4 bytes, already a multiple of 4. 24-bpp rows round up: w = 10 gives 30
  // bytes, then 32.
  const size_t stride = keep24 ? ((static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3)) : static_cast<size_t>(w) * 4;
  for (LONG y = 0; y < h; ++y) {
    BYTE *row = bits + stride * static_cast<size_t>(topDown ? y : h - 1 - y);
    const DWORD *src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    if (!keep24) {
      // A 0x00RRGGBB value lies in memory as blue, green, red, zero, which is the 32-bpp DIB byte
      // order, so each row copies as is.
      memcpy(row, src, stride);
      continue;
    }
    for (LONG x = 0; x < w; ++x) {
      BYTE *p = row + static_cast<size_t>(x) * 3;  // blue, green, red
      p[0] = static_cast<BYTE>(src[x]);
      p[1] = static_cast<BYTE>(src[x] >> 8);
      p[2] = static_cast<BYTE>(src[x] >> 16);
    }
  }
  return hbm;
}
