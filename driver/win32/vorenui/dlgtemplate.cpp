// Measuring and copying dialog templates in both binary forms.
#include <cstring>

#include "pagecommon.h"

namespace {

// An extended template has version word 1 followed by this signature at offset 2.
constexpr WORD kExtendedSignature = 0xFFFF;
constexpr SIZE_T kPlainHeader = 18;
constexpr SIZE_T kExtendedHeader = 26;
constexpr SIZE_T kPlainItem = 18;
constexpr SIZE_T kExtendedItem = 24;

// A reader that never goes past the template's end.
class CTemplateReader {
 public:
  CTemplateReader(const BYTE *base, SIZE_T size) : m_base(base), m_size(size) {}
  // The check compares n with the remaining room instead of computing m_at + n, so a huge n cannot
  // wrap. m_at stays at most m_size.
  bool Skip(SIZE_T n) {
    // Failure is latched in m_ok, which the walk checks later rather than after each read.
    if (n > m_size - m_at) return m_ok = false;
    m_at += n;
    return true;
  }
  bool Bytes(void *pOut, SIZE_T n) {
    if (m_size - m_at < n) return m_ok = false;
    memcpy(pOut, m_base + m_at, n);
    m_at += n;
    return true;
  }
  bool Word(WORD *value) { return Bytes(value, sizeof(WORD)); }
  bool Text() {
    WORD c = 0;
    do {
      if (!Word(&c)) return false;
    } while (c != 0);
    return true;
  }
  // An 0xFFFF-prefixed ordinal or a text.
  bool TextOrOrdinal() {
    WORD first = 0;
    if (!Word(&first)) return false;
    // An ordinal takes two words, the 0xFFFF marker and the id. A single zero word means the field
    // is absent.
    if (first == 0xFFFF) return Skip(sizeof(WORD));
    if (first == 0) return true;
    return Text();
  }
  // Rounds the offset up to a multiple of 4. From 22 it skips 2 to reach 24, and from 24 it skips
  // nothing.
  bool Align4() { return Skip(((m_at + 3) & ~static_cast<SIZE_T>(3)) - m_at); }
  SIZE_T At() const { return m_at; }
  bool Ok() const { return m_ok; }

 private:
  const BYTE *m_base;
  SIZE_T m_size;
  SIZE_T m_at = 0;
  bool m_ok = true;
};

// Walks the header and every control; the size read, 0 when the template does
// not parse within `cbLimit` or `pfnItem` stops the walk.
SIZE_T WalkTemplate(const void *pTemplate, SIZE_T cbLimit, DIALOG_ITEM_PROC pfnItem, LPVOID pContext) {
  // The plain header must fit before its fields are read with memcpy, and an extended header needs
  // 26 bytes.
  if (pTemplate == nullptr || cbLimit < kPlainHeader) return 0;
  const BYTE *b = static_cast<const BYTE *>(pTemplate);
  WORD version = 0, signature = 0;
  memcpy(&version, b, sizeof(WORD));
  memcpy(&signature, b + 2, sizeof(WORD));
  const bool extended = version == 1 && signature == kExtendedSignature;
  if (extended && cbLimit < kExtendedHeader) return 0;
  DWORD style = 0;
  WORD count = 0;
  // The style sits at offset 12 in the extended header, after version, signature, help id and
  // extended style. The count sits at 16, against offsets 0 and 8 in the plain form.
  memcpy(&style, b + (extended ? 12 : 0), sizeof(DWORD));
  memcpy(&count, b + (extended ? 16 : 8), sizeof(WORD));
  CTemplateReader r(b, cbLimit);
  // Results are not checked one by one. Any failed read latches m_ok, which stops the loop and
  // makes the result 0.
  r.Skip(extended ? kExtendedHeader : kPlainHeader);
  r.TextOrOrdinal();  // menu
  r.TextOrOrdinal();  // class
  r.Text();           // title
  if (style & DS_SETFONT) {
    // The plain form has one word for the point size. The extended form adds a weight word, an
    // italic byte and a character-set byte.
    r.Skip(extended ? 6 : 2);  // point size; weight, italic and character set
    r.Text();
  }
  for (WORD i = 0; i < count && r.Ok(); ++i) {
    r.Align4();
    // Plain: style, extended style, rectangle, 16-bit id. Extended: help id,
    // extended style, style, rectangle, 32-bit id.
    DIALOG_TEMPLATE_ITEM item = {};
    r.Skip(extended ? 12 : 8);
    r.Bytes(&item.x, sizeof(item.x));
    r.Bytes(&item.y, sizeof(item.y));
    r.Bytes(&item.cx, sizeof(item.cx));
    r.Bytes(&item.cy, sizeof(item.cy));
    if (extended) {
      r.Bytes(&item.dwId, sizeof(DWORD));
    } else {
      WORD id = 0;
      r.Word(&id);
      // The 16-bit id 0xFFFF is reported as DIALOG_ITEM_NO_ID.
      item.dwId = id == 0xFFFF ? DIALOG_ITEM_NO_ID : id;
    }
    r.TextOrOrdinal();  // class
    r.TextOrOrdinal();  // title
    WORD extra = 0;
    // The creation data is a length word followed by that many bytes.
    r.Word(&extra);
    r.Skip(extra);
    // The callback sees only fully read items, and a FALSE from it makes the whole walk return 0.
    if (r.Ok() && pfnItem != nullptr && !pfnItem(&item, pContext)) return 0;
  }
  // The size ends right after the last item's creation data, with no trailing alignment.
  return r.Ok() ? r.At() : 0;
}

}  // namespace

SIZE_T DialogTemplateSize(const void *pTemplate, SIZE_T cbLimit) {
  return WalkTemplate(pTemplate, cbLimit, nullptr, nullptr);
}

BOOL DialogTemplateWalk(const void *pTemplate, SIZE_T cbLimit, DIALOG_ITEM_PROC pfnItem, LPVOID pContext) {
  return WalkTemplate(pTemplate, cbLimit, pfnItem, pContext) != 0;
}

// This takes no size limit, so the template must be complete in memory. The result points just
// past the title, where the font data starts when DS_SETFONT is set.
const WORD *DialogTemplateSkipHeader(const DLGTEMPLATE *pTemplate) {
  if (pTemplate == nullptr) return nullptr;
  const BYTE *b = reinterpret_cast<const BYTE *>(pTemplate);
  WORD version = 0, signature = 0;
  memcpy(&version, b, sizeof(WORD));
  memcpy(&signature, b + 2, sizeof(WORD));
  const bool extended = version == 1 && signature == kExtendedSignature;
  const WORD *p = reinterpret_cast<const WORD *>(b + (extended ? kExtendedHeader : kPlainHeader));
  for (int field = 0; field < 3; ++field) {
    // Menu and class may be ordinals, but the title is always text. The while loop steps past each
    // text's zero terminator.
    if (field < 2 && *p == 0xFFFF) {
      p += 2;
      continue;
    }
    while (*p++ != 0) {
    }
  }
  return p;
}

HGLOBAL DuplicateDialogTemplate(const void *pTemplate, SIZE_T cbResource) {
  // A size of 0 covers a null template, one too short, and one that does not parse within
  // cbResource.
  SIZE_T size = DialogTemplateSize(pTemplate, cbResource);
  if (size == 0) return nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  void *copy = memory ? GlobalLock(memory) : nullptr;
  if (copy == nullptr) {
    if (memory) GlobalFree(memory);
    return nullptr;
  }
  memcpy(copy, pTemplate, size);
  GlobalUnlock(memory);
  return memory;
}
