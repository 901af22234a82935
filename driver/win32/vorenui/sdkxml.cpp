// The device mode as an XML document and back. No field is read here: the
// document sheet's pages run hidden over a private sheet context, and each row
// of the path table reads or sets one of their controls as a user would.
#include "sdkxml.h"

#include <commctrl.h>
#include <msxml.h>
#include <objbase.h>
#include <winspool.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "areaedit.h"
#include "areapanel.h"
#include "localization.h"
#include "pagecommon.h"
#include "pagerules.h"
#include "pagetabs.h"
#include "platform/text.h"
#include "standalone.h"

namespace {

constexpr size_t kPrinterNameCch = 261;
// The public part of any device mode holds at least its name, versions, sizes and fields.
constexpr WORD kPublicHeaderSize = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
constexpr int kAreaSlots = CARD_AREA_COUNT;
// The area sets of the device mode: K panel front and back, print area front and back.
constexpr int kAreaSets = 4;

// The card stock list and its two rows that carry a name of the user's own.
constexpr int kCardTemplate = 113, kCardStockControl = 2048;
constexpr LONG kCustomStocks[] = {6, 7};

struct XML_RUN {
  SHEET_CONTEXT *pContext;
  IXMLDOMDocument *pDocument;
  BOOL bToXml;
  // The detection bits kept aside while the pages run, so that none of them
  // starts a detection; the AutoDetect rows write and read these.
  BOOL bSuppliesFlag, bLaminateFlag;
  int iTemplate;
  const void *pTemplate;  // the page's template copy, for its own captions
  HWND hCaptions;         // a bare window of that template, made when needed
  // The page's areas before it ran, and those the document gave a side that
  // takes areas (read once a pass, on the side's first area row).
  CARD_AREA_SET areasBefore[kAreaSets];
  CARD_AREA_SET areasRead[kAreaSets];
  BOOL bAreasRead[kAreaSets];
  DWORD dwSetsReadThisPass;
  // Why a document was refused, for the caller.
  std::u16string refusal;
};

class CBstr {
 public:
  explicit CBstr(std::u16string_view text) : m_b(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~CBstr() { SysFreeString(m_b); }
  CBstr(const CBstr &) = delete;
  CBstr &operator=(const CBstr &) = delete;
  BSTR Get() const { return m_b; }

 private:
  BSTR m_b;
};

template <typename T>
void Release(T *&p) {
  if (p) p->Release();
  p = nullptr;
}

std::u16string WithoutAmpersands(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text)
    if (c != u'&') out += c;
  return out;
}

std::u16string WindowText(HWND hWnd) {
  WCHAR text[XML_VALUE_CCH] = {};
  GetWindowTextW(hWnd, text, XML_VALUE_CCH);
  return text;
}

// A value as the reading takes it: without the spaces, tabs, carriage returns
// and line feeds around it.
std::u16string Trimmed(std::u16string_view value) {
  constexpr std::u16string_view blanks = u" \t\r\n";
  size_t first = value.find_first_not_of(blanks);
  if (first == std::u16string_view::npos) return {};
  return std::u16string(value.substr(first, value.find_last_not_of(blanks) - first + 1));
}

// A text with every character XML 1.0 forbids (control characters but tab,
// line feed and carriage return; U+FFFE, U+FFFF; a surrogate without its pair)
// as U+FFFD, so that the document reads anywhere and reads back as written.
std::u16string XmlAllowed(std::u16string_view text) {
  std::u16string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    char16_t c = out[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    BOOL allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
    if (!allowed) out[i] = 0xFFFD;
  }
  return out;
}

// "TRUE" in any case checks; every other text unchecks.
BOOL IsTrue(const std::u16string &value) { return platform::WStrEqualI(value, u"TRUE"); }

// A signed decimal number, held at the bounds of a LONG when it is beyond them
// (the slider clamps it further); a text that is no number is refused.
BOOL ParseInteger(const std::u16string &value, LONG *pValue) {
  size_t i = !value.empty() && (value[0] == u'-' || value[0] == u'+') ? 1 : 0;
  if (i == value.size()) return FALSE;
  const LONGLONG limit = value[0] == u'-' ? -static_cast<LONGLONG>(std::numeric_limits<LONG>::min())
                                          : std::numeric_limits<LONG>::max();
  LONGLONG n = 0;
  for (; i < value.size(); ++i) {
    if (value[i] < u'0' || value[i] > u'9') return FALSE;
    n = n * 10 + (value[i] - u'0');
    if (n > limit) n = limit;
  }
  *pValue = static_cast<LONG>(value[0] == u'-' ? -n : n);
  return TRUE;
}

// ---- the document ----

BOOL GetAttribute(IXMLDOMElement *pElement, const std::u16string &name, std::u16string *pValue, BOOL *pPresent) {
  *pPresent = FALSE;
  if (pElement == nullptr) return TRUE;
  CBstr key(name);
  VARIANT v;
  VariantInit(&v);
  if (FAILED(pElement->getAttribute(key.Get(), &v))) return FALSE;
  if (v.vt != VT_BSTR) {
    VariantClear(&v);
    return TRUE;
  }
  pValue->assign(v.bstrVal, SysStringLen(v.bstrVal));
  *pPresent = TRUE;
  VariantClear(&v);
  return TRUE;
}

BOOL SetAttribute(IXMLDOMElement *pElement, const std::u16string &name, std::u16string_view value) {
  if (pElement == nullptr) return FALSE;
  CBstr key(name), text(XmlAllowed(value));
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text.Get();
  return SUCCEEDED(pElement->setAttribute(key.Get(), v));
}

std::u16string DecimalText(int id) {
  char digits[16];
  snprintf(digits, sizeof(digits), "%d", id);
  return std::u16string(digits, digits + strlen(digits));
}

// The document is refused over a value of a row: the row's path, the id of its
// repeated element and the value as the document gives it. The first reason found
// is the one kept.
BOOL RefuseValue(XML_RUN &run, const XML_PATH_ENTRY &row, int id, const std::u16string &value) {
  if (run.refusal.empty()) {
    run.refusal = std::u16string(u"Refused: ") + row.pPath;
    if (id) run.refusal += u" " + DecimalText(id);
    run.refusal += u" \"" + value + u"\" is not accepted";
  }
  return FALSE;
}

// The document is refused at a step that is no value's.
BOOL RefuseStep(XML_RUN &run, std::u16string_view step) {
  if (run.refusal.empty()) run.refusal = std::u16string(u"Refused: ") + std::u16string(step);
  return FALSE;
}

BOOL NamedElement(IXMLDOMNode *pNode, const std::u16string &name) {
  DOMNodeType type = NODE_INVALID;
  BSTR nodeName = nullptr;
  BOOL same = SUCCEEDED(pNode->get_nodeType(&type)) && type == NODE_ELEMENT &&
              SUCCEEDED(pNode->get_nodeName(&nodeName)) && nodeName && name == std::u16string_view(nodeName);
  SysFreeString(nodeName);
  return same;
}

// The child element of that name; with an id, the first of that name without an
// id (which takes it) or with that id, walking same-name siblings only. Made and
// appended when absent and bCreate.
IXMLDOMElement *ChildElement(XML_RUN &run, IXMLDOMNode *pParent, const std::u16string &name, int id, BOOL bCreate) {
  IXMLDOMNode *node = nullptr;
  pParent->get_firstChild(&node);
  const std::u16string wanted = id ? DecimalText(id) : u"";
  while (node) {
    if (NamedElement(node, name)) {
      IXMLDOMElement *element = nullptr;
      node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void **>(&element));
      if (element) {
        std::u16string current;
        BOOL present = FALSE;
        BOOL read = id == 0 || GetAttribute(element, u"id", &current, &present);
        if (id == 0 || (read && (!present || Trimmed(current) == wanted))) {
          if (id && !present && !SetAttribute(element, u"id", wanted)) Release(element);
          Release(node);
          return element;
        }
        Release(element);
      }
    }
    IXMLDOMNode *next = nullptr;
    node->get_nextSibling(&next);
    Release(node);
    node = next;
  }
  if (!bCreate) return nullptr;
  CBstr tag(name);
  IXMLDOMElement *made = nullptr;
  if (FAILED(run.pDocument->createElement(tag.Get(), &made)) || made == nullptr) return nullptr;
  if ((id && !SetAttribute(made, u"id", wanted)) || FAILED(pParent->appendChild(made, nullptr))) Release(made);
  return made;
}

// The element of a path's last element component (with the id, when not 0),
// and the attribute's name. The first component is the root, whatever its name
// in a document read.
IXMLDOMElement *ElementOfPath(XML_RUN &run, LPCWSTR pPath, int id, std::u16string *pAttribute) {
  std::u16string_view path(pPath);
  std::vector<std::u16string> parts;
  for (size_t start = 0;;) {
    size_t slash = path.find(u'/', start);
    parts.emplace_back(path.substr(start, slash == std::u16string_view::npos ? path.npos : slash - start));
    if (slash == std::u16string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() < 2) return nullptr;
  *pAttribute = parts.back();
  IXMLDOMElement *element = nullptr;
  run.pDocument->get_documentElement(&element);
  if (element == nullptr && run.bToXml) element = ChildElement(run, run.pDocument, parts[0], 0, TRUE);
  for (size_t i = 1; element && i + 1 < parts.size(); ++i) {
    IXMLDOMElement *child = ChildElement(run, element, parts[i], i + 2 == parts.size() ? id : 0, run.bToXml);
    Release(element);
    element = child;
  }
  return element;
}

std::u16string_view ElementPart(LPCWSTR pPath) {
  std::u16string_view path(pPath);
  return path.substr(0, path.rfind(u'/'));
}

std::u16string AttributePart(LPCWSTR pPath) {
  std::u16string_view path(pPath);
  return std::u16string(path.substr(path.rfind(u'/') + 1));
}

// Sets an attribute again at the end of its element, when it is there.
BOOL MoveAttributeToEnd(IXMLDOMElement *pElement, const std::u16string &name) {
  std::u16string value;
  BOOL present = FALSE;
  if (!GetAttribute(pElement, name, &value, &present)) return FALSE;
  if (!present) return TRUE;
  CBstr key(name);
  return SUCCEEDED(pElement->removeAttribute(key.Get())) && SetAttribute(pElement, name, value);
}

// A row's attribute, written where the table orders it: a page converted later
// than the rows after it (the Image Color page's lists sit among the Device
// Options rows) moves those rows' attributes, and the id a later row looks its
// element up with, behind it.
BOOL WriteRowAttribute(const XML_PATH_ENTRY &row, IXMLDOMElement *pElement, const std::u16string &attribute,
                       std::u16string_view value) {
  if (!SetAttribute(pElement, attribute, value)) return FALSE;
  DWORD rows = 0;
  const XML_PATH_ENTRY *table = XmlPathTableRows(&rows);
  const std::u16string_view element = ElementPart(row.pPath);
  std::vector<std::u16string> moved = {attribute};
  auto move = [&](const std::u16string &name) {
    for (const std::u16string &m : moved)
      if (m == name) return TRUE;
    moved.push_back(name);
    return MoveAttributeToEnd(pElement, name);
  };
  for (DWORD i = static_cast<DWORD>(&row - table) + 1; i < rows; ++i) {
    if (ElementPart(table[i].pPath) != element) continue;
    if ((table[i].iFlags & XML_FLAG_DETECT) && !move(u"id")) return FALSE;
    if (!move(AttributePart(table[i].pPath))) return FALSE;
  }
  return TRUE;
}

// ---- controls ----

void PumpPage(HWND hPage) {
  MSG msg;
  while (PeekMessageW(&msg, hPage, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

INT_PTR CALLBACK BareTemplateProc(HWND, UINT uMsg, WPARAM, LPARAM) { return uMsg == WM_INITDIALOG; }

// The caption the template itself gives a control, before any localisation.
std::u16string TemplateCaption(XML_RUN &run, int iControl) {
  if (run.hCaptions == nullptr)
    run.hCaptions = CreateDialogIndirectParamW(UiModule(), static_cast<LPCDLGTEMPLATEW>(run.pTemplate), nullptr,
                                               BareTemplateProc, 0);
  HWND control = run.hCaptions ? GetDlgItem(run.hCaptions, iControl) : nullptr;
  return control ? WithoutAmpersands(WindowText(control)) : std::u16string();
}

// A localised caption that fell back to the placeholder stands for nothing: the
// template's own caption is written instead, so that a document reads back
// the same with or without a localisation installed.
std::u16string ChoiceCaption(XML_RUN &run, HWND hControl, int iControl) {
  std::u16string caption = WithoutAmpersands(WindowText(hControl));
  if (caption == LOCALIZE_FALLBACK_TEXT) caption = TemplateCaption(run, iControl);
  return caption;
}

void Notify(HWND hPage, HWND hControl, int iControl, UINT code) {
  SendMessageW(hPage, WM_COMMAND, MAKEWPARAM(iControl, code), reinterpret_cast<LPARAM>(hControl));
}

BOOL SameNumber(const std::u16string &a, const std::u16string &b) {
  LPCWSTR endA = nullptr, endB = nullptr;
  LONG x = ParseDecimalText(a.c_str(), 3, &endA), y = ParseDecimalText(b.c_str(), 3, &endB);
  return endA && endB && *endA == 0 && *endB == 0 && endA != a.c_str() && endB != b.c_str() && x == y;
}

BOOL ControlToXml(XML_RUN &run, HWND hControl, const XML_PATH_ENTRY &row, IXMLDOMElement *pElement,
                  const std::u16string &attribute) {
  switch (row.iKind) {
    case XML_KIND_EDIT: {
      std::u16string text = WindowText(hControl);
      if (text.empty()) return FALSE;
      return WriteRowAttribute(row, pElement, attribute, text);
    }
    case XML_KIND_CHECK: {
      LRESULT state = SendMessageW(hControl, BM_GETCHECK, 0, 0);
      if (state == BST_INDETERMINATE) return TRUE;
      return WriteRowAttribute(row, pElement, attribute, state == BST_CHECKED ? u"TRUE" : u"FALSE");
    }
    case XML_KIND_CHOICE: {
      if (SendMessageW(hControl, BM_GETCHECK, 0, 0) != BST_CHECKED) return TRUE;
      std::u16string caption = ChoiceCaption(run, hControl, row.iControl);
      if (caption.empty()) return FALSE;
      return WriteRowAttribute(row, pElement, attribute, caption);
    }
    case XML_KIND_LIST: {
      std::u16string text;
      LRESULT selected = SendMessageW(hControl, CB_GETCURSEL, 0, 0);
      LRESULT length = selected == CB_ERR ? CB_ERR : SendMessageW(hControl, CB_GETLBTEXTLEN, selected, 0);
      if (length != CB_ERR && length < XML_VALUE_CCH) {
        WCHAR entry[XML_VALUE_CCH] = {};
        SendMessageW(hControl, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(entry));
        text = entry;
      } else {
        text = WindowText(hControl);  // an editable list between selections
      }
      if (text.empty()) return FALSE;
      return WriteRowAttribute(row, pElement, attribute, text);
    }
    case XML_KIND_SLIDER:
      return WriteRowAttribute(row, pElement, attribute,
                               DecimalText(static_cast<int>(SendMessageW(hControl, TBM_GETPOS, 0, 0))));
    default: return FALSE;
  }
}

// Case ignored, as the pages compare names.
BOOL ContainsI(std::u16string_view text, std::u16string_view part) {
  for (size_t at = 0; at + part.size() <= text.size(); ++at)
    if (platform::WStrEqualI(text.substr(at, part.size()), part)) return TRUE;
  return FALSE;
}

// A choice's caption as the page shows it and as the template gives it, both
// without their "&".
std::array<std::u16string, 2> ChoiceCaptions(XML_RUN &run, HWND hControl, int iControl) {
  return {WithoutAmpersands(WindowText(hControl)), TemplateCaption(run, iControl)};
}

BOOL BeginsWithI(std::u16string_view text, std::u16string_view start) {
  return text.size() >= start.size() && platform::WStrEqualI(text.substr(0, start.size()), start);
}

// How well a choice's captions meet a value: 0 one is the value, 1 one begins
// with it, 2 one holds it or lies within it, 3 none does (case ignored).
int ChoiceRank(const std::array<std::u16string, 2> &captions, std::u16string_view value) {
  int rank = 3;
  for (const std::u16string &caption : captions) {
    if (caption.empty()) continue;
    if (platform::WStrEqualI(caption, value)) rank = std::min(rank, 0);
    else if (BeginsWithI(caption, value)) rank = std::min(rank, 1);
    else if (ContainsI(caption, value) || ContainsI(value, caption)) rank = std::min(rank, 2);
  }
  return rank;
}

// Of the choices of the row's path that meet the value, the one whose caption
// is the value wins, then one that begins with it, then the first in table order
// ("Defined" picks "Defined Area(s)", not "Undefined Area(s)" after it); only
// that one is clicked.
BOOL ChoiceFromXml(XML_RUN &run, HWND hWnd, HWND hControl, const XML_PATH_ENTRY &row, const std::u16string &value) {
  std::u16string wanted = WithoutAmpersands(value);
  if (wanted.empty()) return TRUE;
  DWORD rows = 0;
  const XML_PATH_ENTRY *table = XmlPathTableRows(&rows);
  int best = 3, winner = 0;
  for (DWORD i = 0; i < rows; ++i) {
    const XML_PATH_ENTRY &other = table[i];
    if (other.dwTemplate != row.dwTemplate || other.iKind != XML_KIND_CHOICE || lstrcmpW(other.pPath, row.pPath) != 0)
      continue;
    HWND control = GetDlgItem(hWnd, other.iControl);
    if (control == nullptr) continue;
    int rank = ChoiceRank(ChoiceCaptions(run, control, other.iControl), wanted);
    if (rank < best) best = rank, winner = other.iControl;
  }
  if (winner == row.iControl && SendMessageW(hControl, BM_GETCHECK, 0, 0) != BST_CHECKED)
    SendMessageW(hControl, BM_CLICK, 0, 0);
  return TRUE;
}

// The card stock list takes the value as it stands: an entry whose text it is
// (case ignored) is chosen, also a stock of the user's own by its name; any other
// value names one of those stocks, kept exactly as written: the first without a
// name (6, then 7), else the one chosen when it is one of them, else 6. It is
// chosen and the name typed into the list's field, as a user names it on the page.
BOOL CardStockFromXml(XML_RUN &run, HWND hWnd, HWND hControl, const XML_PATH_ENTRY &row,
                      const std::u16string &value) {
  if (value.empty()) return TRUE;
  LRESULT found =
      SendMessageW(hControl, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str()));
  if (found != CB_ERR) {
    if (SendMessageW(hControl, CB_GETCURSEL, 0, 0) != found) {
      SendMessageW(hControl, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
      Notify(hWnd, hControl, row.iControl, CBN_SELCHANGE);
    }
    return TRUE;
  }
  // The page keeps 63 characters of a name.
  if (value.size() >= CARD_CUSTOM_NAME_CCH) return FALSE;
  const CARD_DEVMODE_PRIVATE &p = run.pContext->dm.dmPrivate;
  LONG stock = kCustomStocks[0];
  if (p.szCustomCardType1[0] == 0) stock = kCustomStocks[0];
  else if (p.szCustomCardType2[0] == 0) stock = kCustomStocks[1];
  else if (p.iCardType == kCustomStocks[1]) stock = kCustomStocks[1];
  if (p.iCardType != stock) {
    SendMessageW(hControl, CB_SETCURSEL, static_cast<WPARAM>(stock), 0);
    Notify(hWnd, hControl, row.iControl, CBN_SELCHANGE);
    PumpPage(hWnd);
  }
  if (p.iCardType != stock) return FALSE;
  SetWindowTextW(hControl, value.c_str());
  Notify(hWnd, hControl, row.iControl, CBN_EDITUPDATE);
  WCHAR kept[XML_VALUE_CCH] = {};
  LRESULT length = SendMessageW(hControl, CB_GETLBTEXTLEN, static_cast<WPARAM>(stock), 0);
  if (length == CB_ERR || length >= XML_VALUE_CCH) return FALSE;
  SendMessageW(hControl, CB_GETLBTEXT, static_cast<WPARAM>(stock), reinterpret_cast<LPARAM>(kept));
  return value == kept;
}

// The entry that is the value (case ignored), else the first that begins with
// it; none leaves the selection as it was.
BOOL ListFromXml(HWND hWnd, HWND hControl, const XML_PATH_ENTRY &row, const std::u16string &value) {
  if (value.empty()) return TRUE;
  const LPARAM text = reinterpret_cast<LPARAM>(value.c_str());
  LRESULT found = SendMessageW(hControl, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text);
  if (found == CB_ERR) found = SendMessageW(hControl, CB_FINDSTRING, static_cast<WPARAM>(-1), text);
  if (found == CB_ERR || SendMessageW(hControl, CB_GETCURSEL, 0, 0) == found) return TRUE;
  SendMessageW(hControl, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
  Notify(hWnd, hControl, row.iControl, CBN_SELCHANGE);
  return TRUE;
}

// A value read from the document: every kind reads it without its surrounding
// blanks but the card stock list, which keeps a name exactly. A value of 256
// characters or more is no edit's or slider's.
BOOL ControlFromXml(XML_RUN &run, HWND hWnd, HWND hControl, const XML_PATH_ENTRY &row, const std::u16string &raw) {
  const std::u16string value = Trimmed(raw);
  switch (row.iKind) {
    case XML_KIND_EDIT: {
      if (value.size() >= XML_VALUE_CCH) return FALSE;
      SetWindowTextW(hControl, value.c_str());
      // Leaving the box shows what the page kept of the text.
      Notify(hWnd, hControl, row.iControl, EN_KILLFOCUS);
      std::u16string kept = WindowText(hControl);
      return kept == value || SameNumber(kept, value);
    }
    case XML_KIND_CHECK: {
      LRESULT state = SendMessageW(hControl, BM_GETCHECK, 0, 0);
      if (state == BST_INDETERMINATE) return TRUE;
      if ((state == BST_CHECKED) != (IsTrue(value) != FALSE)) SendMessageW(hControl, BM_CLICK, 0, 0);
      return TRUE;
    }
    case XML_KIND_CHOICE: return ChoiceFromXml(run, hWnd, hControl, row, value);
    case XML_KIND_LIST:
      if (row.dwTemplate == kCardTemplate && row.iControl == kCardStockControl)
        return CardStockFromXml(run, hWnd, hControl, row, raw);
      return ListFromXml(hWnd, hControl, row, value);
    case XML_KIND_SLIDER: {
      LONG position = 0;
      if (value.size() >= XML_VALUE_CCH || !ParseInteger(value, &position)) return FALSE;
      // The slider holds a value beyond its range at its end.
      SendMessageW(hControl, TBM_SETPOS, TRUE, position);
      SendMessageW(hWnd, WM_HSCROLL, MAKEWPARAM(SB_LINELEFT, 0), reinterpret_cast<LPARAM>(hControl));
      return TRUE;
    }
    default: return FALSE;
  }
}

// One control of a row on a page or on one of its tab dialogs. A control the
// window does not hold, or holds disabled, is skipped both ways; its element is
// still made, so that every document has the same elements.
BOOL XmlControlConvert(XML_RUN &run, HWND hWnd, const XML_PATH_ENTRY &row, int id) {
  HWND control = GetDlgItem(hWnd, row.iControl);
  if (control == nullptr) return TRUE;
  std::u16string attribute;
  IXMLDOMElement *element = ElementOfPath(run, row.pPath, id, &attribute);
  BOOL ok = TRUE;
  if (!IsWindowEnabled(control)) {
    ok = !run.bToXml || element != nullptr;
  } else if (run.bToXml) {
    ok = element && ControlToXml(run, control, row, element, attribute);
  } else {
    std::u16string value;
    BOOL present = FALSE;
    ok = GetAttribute(element, attribute, &value, &present) || RefuseStep(run, u"an attribute could not be read");
    if (ok && present && !ControlFromXml(run, hWnd, control, row, value)) ok = RefuseValue(run, row, id, value);
  }
  Release(element);
  return ok;
}

// The saved detection flag of a page instead of a control.
BOOL XmlDetectRowConvert(XML_RUN &run, const XML_PATH_ENTRY &row) {
  BOOL &flag = row.dwTemplate == 118 ? run.bLaminateFlag : run.bSuppliesFlag;
  std::u16string attribute, value;
  IXMLDOMElement *element = ElementOfPath(run, row.pPath, XML_DETECT_ID, &attribute);
  BOOL ok = FALSE, present = FALSE;
  if (run.bToXml) {
    ok = element && WriteRowAttribute(row, element, attribute, flag ? u"TRUE" : u"FALSE");
  } else if (GetAttribute(element, attribute, &value, &present)) {
    ok = TRUE;
    if (present) flag = IsTrue(Trimmed(value));
  }
  Release(element);
  return ok;
}

int AreaSetIndex(const XML_PATH_ENTRY &row) {
  return (row.dwTemplate == 119 ? 2 : 0) + ((row.iFlags & XML_FLAG_BACK) ? 1 : 0);
}

CARD_AREA_SET *AreaSet(CARD_DEVMODE *pdm, int iSet) {
  CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  CARD_AREA_SET *sets[kAreaSets] = {&p.KAreaFront, &p.KAreaBack, &p.PrintAreaFront, &p.PrintAreaBack};
  return sets[iSet];
}

// The filled slots of a set; the page packs them to the front when it opens.
int FilledAreas(const CARD_AREA_SET *pSet) {
  int n = 0;
  for (const RECT &area : pSet->rc)
    if (!AreaEmpty(&area)) ++n;
  return n;
}

// The page's areas after it ran: a side that read areas from the document has
// those, every other side the areas it had (showing an empty slot stores a
// default area into it, which no document asked for).
void SettleAreas(XML_RUN &run) {
  for (int set = 0; set < kAreaSets; ++set)
    *AreaSet(&run.pContext->dm, set) = run.bAreasRead[set] ? run.areasRead[set] : run.areasBefore[set];
}

// Writes the elements of a row without a value, so that every document has the
// same shape whatever the pages enable.
void MakeRowElements(XML_RUN &run, const XML_PATH_ENTRY &row) {
  int first = 0, last = 0;
  if (row.iFlags & XML_FLAG_AREAS) first = 1, last = kAreaSlots;
  else if (row.iFlags & XML_FLAG_TRACKS) first = 1, last = 3;
  else if (row.iFlags & XML_FLAG_CARTRIDGES) first = 1, last = 2;
  for (int id = first; id <= last; ++id) {
    std::u16string attribute;
    IXMLDOMElement *element = ElementOfPath(run, row.pPath, id, &attribute);
    Release(element);
  }
}

AREA_FIELD FieldOfControl(int iControl) {
  switch (iControl) {
    case 2138: return AREA_FIELD_WIDTH;
    case 2140: return AREA_FIELD_HEIGHT;
    case 2142: return AREA_FIELD_X;
    case 2144: return AREA_FIELD_Y;
    default: return AREA_FIELD_COUNT;
  }
}

// The field whose value, with this one's, puts an area across or along the card.
AREA_FIELD PartnerField(AREA_FIELD field) {
  switch (field) {
    case AREA_FIELD_X: return AREA_FIELD_WIDTH;
    case AREA_FIELD_WIDTH: return AREA_FIELD_X;
    case AREA_FIELD_Y: return AREA_FIELD_HEIGHT;
    default: return AREA_FIELD_Y;
  }
}

// An area's field as read: its value in dots and in the unit written (the
// unit of the dots when the document does not give the field).
struct AREA_VALUE {
  LONG dots, units;
  BOOL bWritten;
};

// One axis of an area read (a position and the size along it, D dots of card):
// each field was written rounded to the unit, so an area whose edge lies on the
// card's border may read back a dot or two beyond it. An overhang of at most one
// unit, counted from the values as written, puts the edge on the border: the
// dots go where they write back as the document's values, the position taken
// first, then the size, then both (two fields rounded up); where no such place
// is, the position (the size when it does not fit alone) becomes its maximum. A
// larger overhang is left for the area's test to refuse.
void FitAxisToCard(AREA_VALUE *pPosition, AREA_VALUE *pSize, LONG D, LONG dpi, BOOL bMillimetres) {
  const LONG p = pPosition->dots, s = pSize->dots, over = p + s - D;
  if (p < 0 || s <= 0 || over <= 0 || dpi <= 0) return;
  // Lengths in dots times the unit's scale, so that a value as written and dots compare exactly.
  const LONGLONG scale = bMillimetres ? 254 : 1000;
  auto exact = [&](const AREA_VALUE &v) { return v.bWritten ? static_cast<LONGLONG>(v.units) * dpi : v.dots * scale; };
  if (exact(*pPosition) + exact(*pSize) - D * scale > dpi) return;
  for (LONG t = 0; t <= over; ++t) {
    // Taken from the position: all of the overhang, none, then shares.
    const LONG a = t == 0 ? over : (t == 1 ? 0 : over - t + 1);
    const LONG np = p - a, ns = s - (over - a);
    if (np < 0 || ns <= 0) continue;
    if (AreaDotsToUnit(np, dpi, bMillimetres) == pPosition->units &&
        AreaDotsToUnit(ns, dpi, bMillimetres) == pSize->units) {
      pPosition->dots = np;
      pSize->dots = ns;
      return;
    }
  }
  if (s <= D) pPosition->dots = D - s;
  else pSize->dots = D - p;
}

// One Area element of a side as a rectangle, its four fields together, in the
// units and orientation the page has now. A field the element lacks is the
// target's area's of that id (clamped into the card as the page shows it), or
// the default area's when that slot is empty. *pTaken is FALSE for an element
// without any of the four fields. Any size above 0 is taken; an area off the card
// by more than the fields' rounding refuses the document.
BOOL ReadArea(XML_RUN &run, IXMLDOMElement *pArea, int iSet, int id, const XML_PATH_ENTRY *const fields[],
              RECT *pRect, BOOL *pTaken) {
  const CARD_DEVMODE &dm = run.pContext->dm;
  const BOOL portrait = dm.dmPublic.dmOrientation != DMORIENT_LANDSCAPE;
  const BOOL mm = (dm.dmPrivate.dwAreaFlags & AREA_FLAG_MILLIMETRES) != 0;
  LONG W = 0, L = 0;
  AreaCardSize(&dm, &W, &L);
  RECT base = run.areasBefore[iSet].rc[id - 1];
  AreaClamp(&base, W, L);
  if (AreaEmpty(&base)) base = AreaDefault(portrait, W, L);
  AREA_VALUE read[AREA_FIELD_COUNT];
  LONG dpi[AREA_FIELD_COUNT];
  std::u16string values[AREA_FIELD_COUNT];
  BOOL given[AREA_FIELD_COUNT] = {};
  *pTaken = FALSE;
  for (int f = 0; f < AREA_FIELD_COUNT; ++f) {
    const auto field = static_cast<AREA_FIELD>(f);
    dpi[f] = AreaFieldResolution(field, portrait, dm.dmPublic.dmPrintQuality, dm.dmPublic.dmYResolution);
    read[f].dots = AreaFieldValue(&base, field, portrait, W, L);
    read[f].units = AreaDotsToUnit(read[f].dots, dpi[f], mm);
    read[f].bWritten = FALSE;
    BOOL present = FALSE;
    if (fields[f] == nullptr) continue;
    if (!GetAttribute(pArea, AttributePart(fields[f]->pPath), &values[f], &present))
      return RefuseStep(run, u"an attribute could not be read");
    if (!present) continue;
    *pTaken = given[f] = TRUE;
    const std::u16string text = Trimmed(values[f]);
    LONG value = 0;
    if (text.size() >= XML_VALUE_CCH || !AreaParseUnitText(text.c_str(), mm, &value) || value < 0)
      return RefuseValue(run, *fields[f], id, values[f]);
    read[f] = {AreaUnitToDots(value, dpi[f], mm), value, TRUE};
  }
  if (!*pTaken) return TRUE;
  const LONG across = portrait ? W : L, along = portrait ? L : W;
  FitAxisToCard(&read[AREA_FIELD_X], &read[AREA_FIELD_WIDTH], across, dpi[AREA_FIELD_X], mm);
  FitAxisToCard(&read[AREA_FIELD_Y], &read[AREA_FIELD_HEIGHT], along, dpi[AREA_FIELD_Y], mm);
  LONG dots[AREA_FIELD_COUNT];
  for (int f = 0; f < AREA_FIELD_COUNT; ++f) dots[f] = read[f].dots;
  AREA_FIELD off = AreaFromFields(dots, portrait, W, L, pRect);
  if (off == AREA_FIELD_COUNT) return TRUE;
  // The reason names a field the document gave.
  if (!given[off]) off = PartnerField(off);
  for (int f = 0; !given[off] && f < AREA_FIELD_COUNT; ++f) off = static_cast<AREA_FIELD>(f);
  return RefuseValue(run, *fields[off], id, values[off]);
}

// Reading, a side's areas at once, on the first of its area rows in a pass: when
// the side's area fields are enabled and the document has the side's element,
// its Area elements that carry a field are the side's areas, in id order and
// packed; an element without one leaves the side without areas. Otherwise the
// side keeps its areas.
BOOL XmlAreaSideRead(XML_RUN &run, HWND hPage, const XML_PATH_ENTRY &row) {
  const int set = AreaSetIndex(row);
  run.dwSetsReadThisPass |= 1u << set;
  HWND control = GetDlgItem(hPage, row.iControl);
  if (control == nullptr || !IsWindowEnabled(control)) return TRUE;
  std::u16string tag;
  const std::u16string areaPath(ElementPart(row.pPath));
  IXMLDOMElement *side = ElementOfPath(run, areaPath.c_str(), 0, &tag);
  if (side == nullptr) return TRUE;
  const XML_PATH_ENTRY *fields[AREA_FIELD_COUNT] = {};
  DWORD rows = 0;
  const XML_PATH_ENTRY *table = XmlPathTableRows(&rows);
  for (DWORD i = 0; i < rows; ++i)
    if (table[i].dwTemplate == row.dwTemplate && table[i].iFlags == row.iFlags) {
      AREA_FIELD field = FieldOfControl(table[i].iControl);
      if (field != AREA_FIELD_COUNT) fields[field] = &table[i];
    }
  CARD_AREA_SET read = {};
  int n = 0;
  BOOL ok = TRUE;
  for (int id = 1; ok && id <= kAreaSlots; ++id) {
    IXMLDOMElement *area = ChildElement(run, side, tag, id, FALSE);
    if (area == nullptr) continue;
    BOOL taken = FALSE;
    RECT rect = {};
    ok = ReadArea(run, area, set, id, fields, &rect, &taken);
    if (ok && taken) read.rc[n++] = rect;
    Release(area);
  }
  Release(side);
  if (ok) {
    run.areasRead[set] = read;
    run.bAreasRead[set] = TRUE;
  }
  return ok;
}

// Writing, the slots filled before the page ran, one after the other as the
// page shows them.
BOOL XmlAreaRowConvert(XML_RUN &run, HWND hPage, const XML_PATH_ENTRY &row) {
  if (GetDlgItem(hPage, row.iControl) == nullptr) return TRUE;
  if (!run.bToXml) return XmlAreaSideRead(run, hPage, row);
  HWND number = GetDlgItem(hPage, XML_CONTROL_AREA_NUMBER);
  MakeRowElements(run, row);
  const int filled = FilledAreas(&run.areasBefore[AreaSetIndex(row)]);
  for (int id = 1; id <= filled; ++id) {
    if (number == nullptr) return FALSE;
    std::u16string text = DecimalText(id);
    SetWindowTextW(number, text.c_str());
    if (WindowText(number) != text) return FALSE;
    SendMessageW(hPage, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0);
    if (!XmlControlConvert(run, hPage, row, id)) return FALSE;
  }
  return TRUE;
}

// Rows on the panels of a tab control, one panel per id.
BOOL XmlTabRowConvert(XML_RUN &run, HWND hPage, const XML_PATH_ENTRY &row, int iTabs, int cDialogs) {
  if (GetDlgItem(hPage, iTabs) == nullptr) return TRUE;
  for (int id = 1; id <= cDialogs; ++id) {
    HWND dialog = TabPanel(hPage, iTabs, static_cast<DWORD>(id - 1));
    if (dialog == nullptr || !XmlControlConvert(run, dialog, row, id)) return FALSE;
  }
  return TRUE;
}

BOOL XmlRowConvert(XML_RUN &run, HWND hPage, const XML_PATH_ENTRY &row) {
  // Reading, a side's areas are read on its first area row of the pass.
  if (!run.bToXml && (row.iFlags & XML_FLAG_AREAS) && (run.dwSetsReadThisPass & (1u << AreaSetIndex(row))))
    return TRUE;
  if (row.iFlags & XML_FLAG_SHOW_FIRST)
    if (HWND control = GetDlgItem(hPage, row.iControl)) ShowWindow(control, SW_SHOW);
  if (row.iFlags & (XML_FLAG_FRONT | XML_FLAG_BACK)) {
    if (HWND side = GetDlgItem(hPage, (row.iFlags & XML_FLAG_FRONT) ? XML_CONTROL_FRONT : XML_CONTROL_BACK)) {
      if (!IsWindowEnabled(side) || SendMessageW(side, BM_GETCHECK, 0, 0) == BST_INDETERMINATE) {
        if (run.bToXml && GetDlgItem(hPage, row.iControl)) MakeRowElements(run, row);
        return TRUE;
      }
      SendMessageW(side, BM_CLICK, 0, 0);
    }
  }
  if (row.iFlags & XML_FLAG_AREAS) return XmlAreaRowConvert(run, hPage, row);
  if (row.iFlags & XML_FLAG_TRACKS) return XmlTabRowConvert(run, hPage, row, XML_CONTROL_TRACK_TABS, 3);
  if (row.iFlags & XML_FLAG_CARTRIDGES) return XmlTabRowConvert(run, hPage, row, XML_CONTROL_CARTRIDGE_TABS, 2);
  if (row.iFlags & XML_FLAG_DETECT) return XmlDetectRowConvert(run, row);
  return XmlControlConvert(run, hPage, row, 0);
}

BOOL XmlRowsConvert(XML_RUN &run, HWND hPage) {
  DWORD rows = 0;
  const XML_PATH_ENTRY *table = XmlPathTableRows(&rows);
  run.dwSetsReadThisPass = 0;
  for (DWORD i = 0; i < rows; ++i) {
    const XML_PATH_ENTRY &row = table[i];
    if (row.dwTemplate != static_cast<DWORD>(run.iTemplate)) continue;
    if (!XmlRowConvert(run, hPage, row)) return RefuseStep(run, std::u16string(u"the row ") + row.pPath + u" could not be converted");
    PumpPage(hPage);
  }
  return TRUE;
}

BOOL TemplateHasRows(int iTemplate) {
  DWORD rows = 0;
  const XML_PATH_ENTRY *table = XmlPathTableRows(&rows);
  for (DWORD i = 0; i < rows; ++i)
    if (table[i].dwTemplate == static_cast<DWORD>(iTemplate)) return TRUE;
  return FALSE;
}

BOOL XmlPageConvert(XML_RUN &run, PROPSHEETPAGEW *pPage) {
  run.iTemplate = PageTemplateOf(pPage);
  if (!TemplateHasRows(run.iTemplate)) return TRUE;
  HGLOBAL copy = StandaloneTemplateCopy(run.iTemplate, STANDALONE_STYLE_MODAL);
  if (copy == nullptr) return RefuseStep(run, u"a page's template could not be loaded");
  run.pTemplate = GlobalLock(copy);
  for (int set = 0; set < kAreaSets; ++set) {
    run.areasBefore[set] = *AreaSet(&run.pContext->dm, set);
    run.bAreasRead[set] = FALSE;
  }
  HWND page = CreateDialogIndirectParamW(UiModule(), static_cast<LPCDLGTEMPLATEW>(run.pTemplate), nullptr,
                                         pPage->pfnDlgProc, reinterpret_cast<LPARAM>(pPage));
  BOOL ok = page != nullptr || RefuseStep(run, u"a page could not be created");
  if (ok) {
    NMHDR header = {page, CMD_PAGE_REFRESH, static_cast<UINT>(PSN_SETACTIVE)};
    SendMessageW(page, WM_NOTIFY, CMD_PAGE_REFRESH, reinterpret_cast<LPARAM>(&header));
    PumpPage(page);
    ok = XmlRowsConvert(run, page);
    // A second pass reaches what the first found disabled until a later row of
    // the page changed its rules; every row sets only what differs.
    if (ok && !run.bToXml) ok = XmlRowsConvert(run, page);
    DestroyWindow(page);
    SettleAreas(run);
  }
  if (run.hCaptions) DestroyWindow(run.hCaptions);
  run.hCaptions = nullptr;
  GlobalUnlock(copy);
  GlobalFree(copy);
  run.pTemplate = nullptr;
  return ok;
}

BOOL WritePrinterNames(XML_RUN &run, HANDLE hPrinter) {
  DWORD needed = 0;
  GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return FALSE;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(hPrinter, 2, buffer.data(), needed, &needed)) return FALSE;
  if (!run.bToXml) return TRUE;
  const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(buffer.data());
  std::u16string attribute;
  IXMLDOMElement *root = ElementOfPath(run, u"PRINTER/PrinterName", 0, &attribute);
  BOOL ok = SetAttribute(root, u"PrinterName", info->pPrinterName ? info->pPrinterName : u"") &&
            SetAttribute(root, u"DriverName", info->pDriverName ? info->pDriverName : u"");
  Release(root);
  return ok;
}

BOOL CreateDocument(XML_RUN &run, BSTR text) {
  if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                              reinterpret_cast<void **>(&run.pDocument))) ||
      run.pDocument == nullptr)
    return RefuseStep(run, u"the XML parser could not be created");
  run.pDocument->put_async(VARIANT_FALSE);
  if (!run.bToXml) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (SUCCEEDED(run.pDocument->loadXML(text, &loaded)) && loaded == VARIANT_TRUE) return TRUE;
    // The parser refuses a document type declaration as it refuses malformed text.
    const std::u16string_view document(text, SysStringLen(text));
    return RefuseStep(run, document.find(u"<!DOCTYPE") != std::u16string_view::npos
                               ? u"the document has a document type declaration"
                               : u"the document is not well-formed XML");
  }
  CBstr target(u"xml"), data(u"version='1.0'");
  IXMLDOMProcessingInstruction *pi = nullptr;
  BOOL ok = SUCCEEDED(run.pDocument->createProcessingInstruction(target.Get(), data.Get(), &pi)) && pi &&
            SUCCEEDED(run.pDocument->appendChild(pi, nullptr));
  Release(pi);
  return ok;
}

BOOL ConvertPages(XML_RUN &run, HANDLE hPrinter, BSTR *pXml) {
  SHEET_CONTEXT *ctx = run.pContext;
  if (!SheetLoadRows(ctx) || BuildPropSheetPages(ctx, SHEET_KIND_DOCUMENT) <= 0)
    return RefuseStep(run, u"the pages could not be built");
  if (!CreateDocument(run, run.bToXml ? nullptr : *pXml)) return FALSE;
  if (!WritePrinterNames(run, hPrinter)) return RefuseStep(run, u"the printer's names could not be read");
  DWORD &options = ctx->dm.dmPrivate.dwPrintOptions;
  run.bSuppliesFlag = (options & DETECT_SUPPLIES_AT_PRINT) != 0;
  run.bLaminateFlag = (options & DETECT_LAMINATE_AT_PRINT) != 0;
  // No page may start a detection while it is converted.
  options &= ~(DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT);
  BOOL ok = TRUE;
  for (DWORD i = 0; ok && i < ctx->cPages; ++i) {
    ctx->bMayChange = TRUE;
    ok = XmlPageConvert(run, &ctx->pPages[i]);
  }
  if (run.bSuppliesFlag) options |= DETECT_SUPPLIES_AT_PRINT;
  if (run.bLaminateFlag) options |= DETECT_LAMINATE_AT_PRINT;
  return ok;
}

BOOL XmlConvertChecked(XML_RUN &run, LPCWSTR pPrinterName, BSTR *pXml, DEVMODEW *pdm) {
  const BOOL bToXml = run.bToXml;
  if (pPrinterName == nullptr || pXml == nullptr || pdm == nullptr) return RefuseStep(run, u"an argument is missing");
  if (platform::WStrLenBounded(pPrinterName, kPrinterNameCch) >= kPrinterNameCch)
    return RefuseStep(run, u"the printer's name is too long");
  if (!bToXml) {
    if (*pXml == nullptr || SysStringLen(*pXml) == 0) return RefuseStep(run, u"there is no document");
    if (SysStringLen(*pXml) > XML_DOCUMENT_CCH_MAX) return RefuseStep(run, u"the document is too long");
    if (pdm->dmSize < kPublicHeaderSize) return RefuseStep(run, u"the device mode is too short");
    // The document's settings are the private part's as much as the public part's:
    // a device mode that cannot take them all takes none.
    if (!StandaloneHoldsOurPrivatePart(pdm))
      return RefuseStep(run, u"the device mode's private part cannot hold the document's settings");
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(pPrinterName), &printer, nullptr))
    return RefuseStep(run, u"the printer could not be opened");
  run.pContext = SheetContextCreate(printer, pdm);
  BOOL com = SUCCEEDED(CoInitialize(nullptr));
  BOOL ok = (run.pContext || RefuseStep(run, u"the printer's settings could not be read")) &&
            ConvertPages(run, printer, pXml);
  if (ok && bToXml) {
    BSTR text = nullptr;
    ok = SUCCEEDED(run.pDocument->get_xml(&text)) && text;
    if (ok) {
      SysFreeString(*pXml);
      *pXml = text;
    }
  } else if (ok) {
    // The transfer dwell and temperature live in the card stock's media row
    // until the device mode takes them, as the sheet's OK does.
    SheetCopyMediaRow(run.pContext);
    StandaloneWriteBack(run.pContext->dm, pdm);
  }
  Release(run.pDocument);
  if (com) CoUninitialize();
  if (run.pContext) SheetContextDestroy(run.pContext);
  ClosePrinter(printer);
  return ok;
}

}  // namespace

BOOL XmlDevmodeConvert(LPCWSTR pPrinterName, BSTR *pXml, DEVMODEW *pdm, BOOL bToXml) {
  return XmlDevmodeConvert(pPrinterName, pXml, pdm, bToXml, nullptr);
}

BOOL XmlDevmodeConvert(LPCWSTR pPrinterName, BSTR *pXml, DEVMODEW *pdm, BOOL bToXml, std::u16string *pRefusal) {
  XML_RUN run = {};
  run.bToXml = bToXml;
  BOOL ok = XmlConvertChecked(run, pPrinterName, pXml, pdm);
  if (!ok && pRefusal) *pRefusal = run.refusal.empty() ? u"Refused: the document could not be converted" : run.refusal;
  return ok;
}
