// The device mode as an XML document and back. No field is read here: the
// document sheet's pages run hidden over a private sheet context, and each row
// of the path table reads or sets one of their controls as a user would.
#include "sdkxml.h"

#include <commctrl.h>
#include <msxml.h>
#include <objbase.h>
#include <winspool.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "areaedit.h"
#include "localization.h"
#include "pagecommon.h"
#include "pagerules.h"
#include "pagetabs.h"
#include "platform/text.h"
#include "standalone.h"

namespace {

constexpr size_t kPrinterNameCch = 261;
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
  // The page's areas before it ran, and the slots the document gave a value.
  CARD_AREA_SET areasBefore[kAreaSets];
  DWORD dwAreasTaken[kAreaSets];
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
  UINT n = SysStringLen(v.bstrVal);
  // Every value the pages take fits an edit's 255 characters.
  BOOL fits = n < XML_VALUE_CCH;
  if (fits) {
    pValue->assign(v.bstrVal, n);
    *pPresent = TRUE;
  }
  VariantClear(&v);
  return fits;
}

BOOL SetAttribute(IXMLDOMElement *pElement, const std::u16string &name, std::u16string_view value) {
  if (pElement == nullptr) return FALSE;
  CBstr key(name), text(value);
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
        if (id == 0 || (read && (!present || current == wanted))) {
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

// A value that is one choice's caption picks that choice alone, though it may
// hold or lie within the caption of another ("Defined Area(s)" and
// "Undefined Area(s)"); otherwise every choice whose caption holds the value,
// or lies within it, is clicked in table order.
BOOL ChoiceGroupHasCaption(XML_RUN &run, HWND hWnd, const XML_PATH_ENTRY &row, const std::u16string &value) {
  DWORD rows = 0;
  const XML_PATH_ENTRY *table = XmlPathTableRows(&rows);
  for (DWORD i = 0; i < rows; ++i) {
    const XML_PATH_ENTRY &other = table[i];
    if (other.dwTemplate != row.dwTemplate || other.iKind != XML_KIND_CHOICE || lstrcmpW(other.pPath, row.pPath) != 0)
      continue;
    HWND control = GetDlgItem(hWnd, other.iControl);
    if (control == nullptr) continue;
    for (const std::u16string &caption : ChoiceCaptions(run, control, other.iControl))
      if (!caption.empty() && platform::WStrEqualI(caption, value)) return TRUE;
  }
  return FALSE;
}

BOOL ChoiceFromXml(XML_RUN &run, HWND hWnd, HWND hControl, const XML_PATH_ENTRY &row, const std::u16string &value) {
  std::u16string wanted = WithoutAmpersands(value);
  if (wanted.empty()) return TRUE;
  BOOL exact = ChoiceGroupHasCaption(run, hWnd, row, wanted);
  BOOL clicked = FALSE;
  for (const std::u16string &caption : ChoiceCaptions(run, hControl, row.iControl)) {
    if (caption.empty()) continue;
    clicked = clicked || (exact ? platform::WStrEqualI(caption, wanted)
                                : ContainsI(caption, wanted) || ContainsI(wanted, caption));
  }
  if (clicked && SendMessageW(hControl, BM_GETCHECK, 0, 0) != BST_CHECKED) SendMessageW(hControl, BM_CLICK, 0, 0);
  return TRUE;
}

// A stock name that no entry of the list begins with names one of the two
// stocks of the user's own: the one chosen when it is one of them, else the
// first without a name, else the first. It is chosen and the name typed into
// the list's field, as a user names it on the page.
BOOL CustomStockFromXml(XML_RUN &run, HWND hWnd, HWND hControl, const XML_PATH_ENTRY &row,
                        const std::u16string &value) {
  const CARD_DEVMODE_PRIVATE &p = run.pContext->dm.dmPrivate;
  LONG stock = kCustomStocks[0];
  if (p.iCardType == kCustomStocks[0] || p.iCardType == kCustomStocks[1]) stock = p.iCardType;
  else if (p.szCustomCardType1[0] != 0 && p.szCustomCardType2[0] == 0) stock = kCustomStocks[1];
  if (p.iCardType != stock) {
    SendMessageW(hControl, CB_SETCURSEL, static_cast<WPARAM>(stock), 0);
    Notify(hWnd, hControl, row.iControl, CBN_SELCHANGE);
    PumpPage(hWnd);
  }
  if (p.iCardType != stock) return FALSE;
  SetWindowTextW(hControl, value.c_str());
  Notify(hWnd, hControl, row.iControl, CBN_EDITUPDATE);
  // A name longer than the page keeps is refused, as an edit refuses a value.
  WCHAR kept[XML_VALUE_CCH] = {};
  LRESULT length = SendMessageW(hControl, CB_GETLBTEXTLEN, static_cast<WPARAM>(stock), 0);
  if (length == CB_ERR || length >= XML_VALUE_CCH) return FALSE;
  SendMessageW(hControl, CB_GETLBTEXT, static_cast<WPARAM>(stock), reinterpret_cast<LPARAM>(kept));
  return value == kept;
}

// The entry that is the value (case ignored), else the first that begins with
// it; none leaves the selection as it was.
BOOL ListFromXml(XML_RUN &run, HWND hWnd, HWND hControl, const XML_PATH_ENTRY &row, const std::u16string &value) {
  if (value.empty()) return TRUE;
  const LPARAM text = reinterpret_cast<LPARAM>(value.c_str());
  LRESULT found = SendMessageW(hControl, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text);
  if (found == CB_ERR) found = SendMessageW(hControl, CB_FINDSTRING, static_cast<WPARAM>(-1), text);
  if (found == CB_ERR) {
    if (row.dwTemplate == kCardTemplate && row.iControl == kCardStockControl)
      return CustomStockFromXml(run, hWnd, hControl, row, value);
    return TRUE;
  }
  if (SendMessageW(hControl, CB_GETCURSEL, 0, 0) == found) return TRUE;
  SendMessageW(hControl, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
  Notify(hWnd, hControl, row.iControl, CBN_SELCHANGE);
  return TRUE;
}

BOOL ControlFromXml(XML_RUN &run, HWND hWnd, HWND hControl, const XML_PATH_ENTRY &row, const std::u16string &value) {
  switch (row.iKind) {
    case XML_KIND_EDIT: {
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
    case XML_KIND_LIST: return ListFromXml(run, hWnd, hControl, row, value);
    case XML_KIND_SLIDER: {
      LONG position = 0;
      if (!ParseInteger(value, &position)) return FALSE;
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
    ok = GetAttribute(element, attribute, &value, &present);
    if (ok && present) ok = ControlFromXml(run, hWnd, control, row, value);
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
    if (present) flag = IsTrue(value);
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

int FilledAreas(const CARD_AREA_SET *pSet) {
  int n = 0;
  while (n < kAreaSlots && !AreaEmpty(&pSet->rc[n])) ++n;
  return n;
}

// Showing an empty slot stores a default area into it; what the document did
// not ask for goes back to empty.
void ForgetShownDefaultAreas(XML_RUN &run) {
  for (int set = 0; set < kAreaSets; ++set) {
    CARD_AREA_SET *now = AreaSet(&run.pContext->dm, set);
    for (int i = 0; i < kAreaSlots; ++i)
      if (AreaEmpty(&run.areasBefore[set].rc[i]) && !(run.dwAreasTaken[set] & (1u << i))) now->rc[i] = RECT{};
  }
}

BOOL AttributePresent(XML_RUN &run, const XML_PATH_ENTRY &row, int id) {
  std::u16string attribute, value;
  IXMLDOMElement *element = ElementOfPath(run, row.pPath, id, &attribute);
  BOOL present = FALSE;
  GetAttribute(element, attribute, &value, &present);
  Release(element);
  return present;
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

// Only the slots filled before the page ran are written. Reading, one slot past
// the filled ones takes a new area when the document has it.
BOOL XmlAreaRowConvert(XML_RUN &run, HWND hPage, const XML_PATH_ENTRY &row) {
  if (GetDlgItem(hPage, row.iControl) == nullptr) return TRUE;
  HWND number = GetDlgItem(hPage, XML_CONTROL_AREA_NUMBER);
  if (run.bToXml) MakeRowElements(run, row);
  int set = AreaSetIndex(row);
  for (int id = 1; id <= kAreaSlots; ++id) {
    if (run.bToXml) {
      if (id > FilledAreas(&run.areasBefore[set])) continue;
    } else {
      if (id > FilledAreas(AreaSet(&run.pContext->dm, set)) + 1 || !AttributePresent(run, row, id)) continue;
      run.dwAreasTaken[set] |= 1u << (id - 1);
    }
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
  for (DWORD i = 0; i < rows; ++i) {
    const XML_PATH_ENTRY &row = table[i];
    if (row.dwTemplate != static_cast<DWORD>(run.iTemplate)) continue;
    if (!XmlRowConvert(run, hPage, row)) return FALSE;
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
  if (copy == nullptr) return FALSE;
  run.pTemplate = GlobalLock(copy);
  for (int set = 0; set < kAreaSets; ++set) {
    run.areasBefore[set] = *AreaSet(&run.pContext->dm, set);
    run.dwAreasTaken[set] = 0;
  }
  HWND page = CreateDialogIndirectParamW(UiModule(), static_cast<LPCDLGTEMPLATEW>(run.pTemplate), nullptr,
                                         pPage->pfnDlgProc, reinterpret_cast<LPARAM>(pPage));
  BOOL ok = page != nullptr;
  if (ok) {
    NMHDR header = {page, CMD_PAGE_REFRESH, static_cast<UINT>(PSN_SETACTIVE)};
    SendMessageW(page, WM_NOTIFY, CMD_PAGE_REFRESH, reinterpret_cast<LPARAM>(&header));
    PumpPage(page);
    ok = XmlRowsConvert(run, page);
    // A second pass reaches what the first found disabled until a later row of
    // the page changed its rules; every row sets only what differs.
    if (ok && !run.bToXml) ok = XmlRowsConvert(run, page);
    DestroyWindow(page);
    ForgetShownDefaultAreas(run);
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
    return FALSE;
  run.pDocument->put_async(VARIANT_FALSE);
  if (!run.bToXml) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    return SUCCEEDED(run.pDocument->loadXML(text, &loaded)) && loaded == VARIANT_TRUE;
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
  if (!SheetLoadRows(ctx) || BuildPropSheetPages(ctx, SHEET_KIND_DOCUMENT) <= 0) return FALSE;
  if (!CreateDocument(run, run.bToXml ? nullptr : *pXml) || !WritePrinterNames(run, hPrinter)) return FALSE;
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

}  // namespace

BOOL XmlDevmodeConvert(LPCWSTR pPrinterName, BSTR *pXml, DEVMODEW *pdm, BOOL bToXml) {
  if (pPrinterName == nullptr || pXml == nullptr || pdm == nullptr) return FALSE;
  if (platform::WStrLenBounded(pPrinterName, kPrinterNameCch) >= kPrinterNameCch) return FALSE;
  if (!bToXml) {
    if (*pXml == nullptr || SysStringLen(*pXml) > XML_DOCUMENT_CCH_MAX) return FALSE;
    if (static_cast<DWORD>(pdm->dmSize) + pdm->dmDriverExtra < CARD_DM_TOTAL_SIZE) return FALSE;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(pPrinterName), &printer, nullptr)) return FALSE;
  XML_RUN run = {};
  run.bToXml = bToXml;
  run.pContext = SheetContextCreate(printer, pdm);
  BOOL com = SUCCEEDED(CoInitialize(nullptr));
  BOOL ok = run.pContext && ConvertPages(run, printer, pXml);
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
