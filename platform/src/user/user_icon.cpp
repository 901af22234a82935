// The pictures of icons: a module's icon resource (the group's entry nearest the
// size asked, its device-independent bitmap with the AND mask or alpha), and the
// system's own icons, drawn here.
#include <cmath>
#include <cstring>

#include "platform/user_draw.h"
#include "user_draw_internal.h"
#include "user_internal.h"

namespace platform {

namespace {

// Resource type numbers for icon groups and icon images; a group has a 6-byte header followed by
// 14-byte entries.
constexpr WORD kGroupIcon = 14;
constexpr WORD kIconImage = 3;
constexpr size_t kGroupHeader = 6, kGroupEntry = 14;
// The largest side decoded from a resource or asked by a caller.
constexpr LONG kMaxIconSide = 256;

// Little-endian reads of the resource bytes.
WORD Word(const BYTE *p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Dword(const BYTE *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
LONG Long(const BYTE *p) { return static_cast<LONG>(Dword(p)); }

// The module and name an icon handle was loaded from.
bool Source(HICON icon, HINSTANCE *inst, std::u16string *key) {
  USER_STATE &s = UserState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  // A linear search of the loaded icons for this handle; the key pairs the module with the
  // resource name.
  for (const auto &[k, v] : s.icons) {
    if (v != reinterpret_cast<uintptr_t>(icon)) continue;
    *inst = reinterpret_cast<HINSTANCE>(k.first);
    *key = k.second;
    return true;
  }
  return false;
}

// Gives the resource's bytes and size; false when it is not found or cannot be locked.
bool Resource(HINSTANCE inst, LPCWSTR name, WORD type, const BYTE **data, DWORD *size) {
  HRSRC r = FindResourceW(inst, name, MAKEINTRESOURCEW(type));
  if (!r) return false;
  HGLOBAL g = LoadResource(inst, r);
  *data = g ? static_cast<const BYTE *>(LockResource(g)) : nullptr;
  *size = SizeofResource(inst, r);
  return *data != nullptr;
}

// One image of an icon: a BITMAPINFOHEADER of twice the height, its colour table,
// the colour bits and the AND mask, rows bottom up. Out: side x side, 0xAARRGGBB.
bool DecodeImage(const BYTE *d, DWORD size, LONG side, std::vector<DWORD> *out) {
  if (size < 40 || Dword(d) < 40 || Dword(d) > size) return false;
  const DWORD header = Dword(d);
  const LONG w = Long(d + 4), h2 = Long(d + 8);
  const WORD bits = Word(d + 14);
  const DWORD compression = Dword(d + 16);
  // The height counts the colour rows and the mask rows together, so it must be even; only
  // uncompressed images are decoded.
  if (w <= 0 || w > kMaxIconSide || h2 <= 0 || h2 % 2 || h2 / 2 > kMaxIconSide || compression != 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  const LONG h = h2 / 2;
  DWORD colours = bits <= 8 ? Dword(d + 32) : 0;
  // A palette count of zero or more than 2^bits means the full 2^bits entries.
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  const size_t table = header + 4u * colours;
  // Rows are padded to four bytes: width 13 at 4 bits is 52 bits, so 8 bytes; its mask row is 4
  // bytes.
  const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  const size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  const size_t maskAt = table + stride * static_cast<size_t>(h);
  // The mask must end inside the resource, or nothing is decoded.
  if (maskAt + maskStride * static_cast<size_t>(h) > size) return false;
  std::vector<DWORD> img(static_cast<size_t>(w) * static_cast<size_t>(h));
  bool anyAlpha = false;
  for (LONG y = 0; y < h; ++y) {
    // Rows are stored bottom up, so picture row y reads stored row h - 1 - y.
    const BYTE *row = d + table + stride * static_cast<size_t>(h - 1 - y);
    const BYTE *mask = d + maskAt + maskStride * static_cast<size_t>(h - 1 - y);
    for (LONG x = 0; x < w; ++x) {
      DWORD argb;
      if (bits == 32) {
        const BYTE *p = row + 4 * x;
        // 32-bit pixels are stored as B, G, R, A bytes.
        argb = (static_cast<DWORD>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
        anyAlpha = anyAlpha || p[3] != 0;
      } else if (bits == 24) {
        const BYTE *p = row + 3 * x;
        argb = (p[2] << 16) | (p[1] << 8) | p[0];
      } else {
        const size_t bit = static_cast<size_t>(x) * bits;
        // Indices are packed high bits first: at 4 bits, x = 3 is bit 12, the low nibble of byte
        // 1. An index past the palette takes its last entry.
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        const BYTE *q = d + header + 4 * std::min<DWORD>(index, colours - 1);
        argb = (q[2] << 16) | (q[1] << 8) | q[0];
      }
      // A set mask bit means transparent; images under 32 bits get full alpha where the bit is
      // clear.
      const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
      img[static_cast<size_t>(y * w + x)] = bits == 32 ? argb : (argb | (transparent ? 0 : 0xFF000000u));
    }
  }
  // A 32-bit image without alpha takes its shape from the mask.
  if (bits == 32 && !anyAlpha)
    for (LONG y = 0; y < h; ++y) {
      const BYTE *mask = d + maskAt + maskStride * static_cast<size_t>(h - 1 - y);
      for (LONG x = 0; x < w; ++x)
        if (!((mask[x / 8] >> (7 - x % 8)) & 1)) img[static_cast<size_t>(y * w + x)] |= 0xFF000000u;
    }
  // Nearest-neighbour scaling: picture pixel (x, y) takes source (x*w/side, y*h/side), so a
  // 32-pixel image drawn at 16 takes every second pixel.
  out->assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
  for (LONG y = 0; y < side; ++y)
    for (LONG x = 0; x < side; ++x)
      (*out)[static_cast<size_t>(y * side + x)] = img[static_cast<size_t>((y * h / side) * w + x * w / side)];
  return true;
}

bool ModuleIcon(HINSTANCE inst, const std::u16string &key, LONG side, std::vector<DWORD> *out) {
  std::u16string name = key;
  LPCWSTR id = name.c_str();
  // "#" followed by decimal digits names a numeric resource ID; any other key is the name itself.
  if (!key.empty() && key[0] == u'#') {
    unsigned long v = 0;
    for (size_t i = 1; i < key.size() && v < 0x10000; ++i) v = v * 10 + (key[i] - u'0');
    id = MAKEINTRESOURCEW(static_cast<WORD>(v));
  }
  const BYTE *group = nullptr;
  DWORD size = 0;
  if (!Resource(inst, id, kGroupIcon, &group, &size) || size < kGroupHeader) return false;
  const WORD count = Word(group + 4);
  int best = -1;
  LONG bestDistance = 0;
  // Entries are read only while both the group's count and the resource size allow them.
  for (WORD i = 0; i < count && kGroupHeader + (i + 1u) * kGroupEntry <= size; ++i) {
    const BYTE *e = group + kGroupHeader + i * kGroupEntry;
    // A width byte of 0 means 256 pixels.
    const LONG width = e[0] ? e[0] : 256;
    // At side 32, a 32-pixel 8-bit entry scores -8, a 32-pixel 32-bit one -32, a 48-pixel 32-bit
    // one 992; the lowest wins and ties keep the first.
    const LONG distance = std::abs(width - side) * 64 - Word(e + 6);  // nearest size, then most colours
    if (best < 0 || distance < bestDistance) best = i, bestDistance = distance;
  }
  if (best < 0) return false;
  // The entry's last word, at offset 12, is the ID of its image resource.
  const WORD image = Word(group + kGroupHeader + static_cast<size_t>(best) * kGroupEntry + 12);
  const BYTE *data = nullptr;
  return Resource(inst, MAKEINTRESOURCEW(image), kIconImage, &data, &size) && DecodeImage(data, size, side, out);
}

// The system's icons, drawn at `side` pixels.
bool SystemIcon(WORD id, LONG side, std::vector<DWORD> *out) {
  constexpr DWORD kNone = 0, kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;
  // The icon starts fully transparent; only drawn pixels get alpha.
  out->assign(static_cast<size_t>(side) * static_cast<size_t>(side), kNone);
  auto put = [&](LONG x, LONG y, DWORD c) {
    if (x >= 0 && y >= 0 && x < side && y < side) (*out)[static_cast<size_t>(y * side + x)] = c;
  };
  // Corners are fractions of the side: at side 32, 0.45 to 0.55 covers columns 14 to 17.
  auto box = [&](double x0, double y0, double x1, double y1, DWORD c) {
    for (LONG y = static_cast<LONG>(y0 * side); y < static_cast<LONG>(std::ceil(y1 * side)); ++y)
      for (LONG x = static_cast<LONG>(x0 * side); x < static_cast<LONG>(std::ceil(x1 * side)); ++x) put(x, y, c);
  };
  // A disk centred at (r, r) with radius side/2 - 0.5, its outer ring about 1.2 pixels wide in
  // black.
  auto disk = [&](DWORD fill) {
    const double r = side / 2.0 - 0.5;
    for (LONG y = 0; y < side; ++y)
      for (LONG x = 0; x < side; ++x) {
        const double dx = x - r, dy = y - r, d2 = dx * dx + dy * dy;
        if (d2 <= r * r) put(x, y, d2 >= (r - 1.2) * (r - 1.2) ? kBlack : fill);
      }
  };
  switch (id) {
    case 32515: {  // the warning sign: a yellow triangle with "!"
      // The triangle widens from its apex on row 1 to the full width on the last row; its sides
      // and bottom row are black.
      for (LONG y = 1; y < side; ++y) {
        const double half = (side / 2.0) * (y - 1) / (side - 2.0);
        const LONG left = static_cast<LONG>(side / 2.0 - half), right = static_cast<LONG>(side / 2.0 + half);
        for (LONG x = left; x <= right; ++x)
          put(x, y, x == left || x == right || y == side - 1 ? kBlack : 0xFFFFD700u);
      }
      box(0.45, 0.32, 0.55, 0.72, kBlack);
      box(0.45, 0.79, 0.55, 0.89, kBlack);
      return true;
    }
    case 32513: {  // the error sign: a red disk with a white cross
      disk(0xFFD42020u);
      // Two diagonals, three pixels thick, across the middle half of the disk.
      for (LONG t = 0; t < side / 2; ++t)
        for (LONG k = -1; k <= 1; ++k) {
          put(side / 4 + t + k, side / 4 + t, kWhite);
          put(side - 1 - side / 4 - t + k, side / 4 + t, kWhite);
        }
      return true;
    }
    case 32516:    // information: a blue disk with "i"
    case 32514: {  // question: the same disk with a question's dot and stem
      disk(0xFF2060D0u);
      box(0.44, 0.20, 0.56, 0.32, kWhite);
      box(0.44, 0.40, 0.56, 0.78, kWhite);
      return true;
    }
    case 32512:  // the application: a window
    case 32517: {
      box(0.06, 0.12, 0.94, 0.88, kBlack);
      box(0.09, 0.16, 0.91, 0.28, 0xFF2060D0u);
      box(0.09, 0.30, 0.91, 0.84, kWhite);
      return true;
    }
    default: return false;
  }
}

}  // namespace

// A handle loaded from a module is read from its resource; one without a module is a system icon
// keyed "#n".
bool UserIconPixels(HICON icon, LONG side, std::vector<DWORD> *argb) {
  if (!icon || !argb || side <= 0 || side > kMaxIconSide) return false;
  HINSTANCE inst = nullptr;
  std::u16string key;
  if (!Source(icon, &inst, &key)) return false;
  if (inst) return ModuleIcon(inst, key, side, argb);
  unsigned long id = 0;
  for (size_t i = 1; i < key.size() && id < 0x10000; ++i) id = id * 10 + (key[i] - u'0');
  return !key.empty() && key[0] == u'#' && SystemIcon(static_cast<WORD>(id), side, argb);
}

namespace user_draw {

void IconPicture(CANVAS &cv, HICON icon, const RECT &r) {
  // The icon is the largest square fitting `r`, drawn at its top left.
  const LONG side = std::min(Width(r), Height(r));
  std::vector<DWORD> px;
  if (side <= 0) return;
  if (!UserIconPixels(icon, side, &px)) return Placeholder(cv, r);
  for (LONG y = 0; y < side; ++y)
    for (LONG x = 0; x < side; ++x) {
      const DWORD p = px[static_cast<size_t>(y * side + x)];
      const DWORD a = p >> 24;
      // Transparent pixels are skipped; others blend with the canvas by alpha: a = 128 with source
      // 255 over 0 gives 128.
      if (!a) continue;
      const LONG X = r.left + x, Y = r.top + y;
      if (X < cv.clip.left || X >= cv.clip.right || Y < cv.clip.top || Y >= cv.clip.bottom) continue;
      DWORD &dst = cv.px[static_cast<size_t>(Y * cv.cx + X)];
      auto mix = [&](int shift) { return ((((p >> shift) & 0xFF) * a + ((dst >> shift) & 0xFF) * (255 - a)) / 255) << shift; };
      dst = mix(16) | mix(8) | mix(0);
    }
}

}  // namespace user_draw

}  // namespace platform
