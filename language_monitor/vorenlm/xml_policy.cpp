/*
 * Reads the password policy from an XML file through the DOM document. Create makes the COM
 * document once, Load parses a path into it synchronously, and each query selects one node by
 * XPath and reads one string attribute from it. SelectSingleNode and GetAttribute are the two
 * shared steps; every query releases the node it selected and clears the variant it filled. The
 * delay attribute is matched against a fixed table of texts, so only those exact strings give a
 * delay.
 */
#include "xml_policy.h"

#include <platform/text.h>

#include <string_view>

namespace vorenlm {

namespace {

// Maps one exact attribute text to its delay in milliseconds; for example "1 hour" is 3600 × 1000
// = 3600000.
struct DELAY_ENTRY {
  const WCHAR *text;
  DWORD milliseconds;
};

const DELAY_ENTRY kDelays[] = {
    {u"10 minutes", 600000},
    {u"30 minutes", 1800000},
    {u"1 hour", 3600000},
    {u"4 hours", 14400000},
};

// Load refuses a path whose bounded length reaches this count.
constexpr size_t kMaxPathChars = 32767;

// Sets the thread's last error and returns FALSE, so a failing path can end with a single return
// statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// An automation string for the duration of one call.
class CBstr {
 public:
  // m_text is null when allocation fails, so callers check get() before they use it.
  explicit CBstr(LPCWSTR text) : m_text(SysAllocString(text)) {}
  CBstr(const CBstr &) = delete;
  CBstr &operator=(const CBstr &) = delete;
  ~CBstr() { SysFreeString(m_text); }
  BSTR get() const { return m_text; }

 private:
  BSTR m_text;
};

// True only for a non-null BSTR whose counted text equals text exactly: case and spaces count, so
// "true" or "True " does not match "True".
bool VariantIs(const VARIANT &value, std::u16string_view text) {
  return value.vt == VT_BSTR && value.bstrVal != nullptr &&
         std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)) == text;
}

}  // namespace

CXmlDocument::CXmlDocument() = default;

CXmlDocument::~CXmlDocument() {
  if (m_document != nullptr) m_document->Release();
}

// CoInitialize runs on every call, even when the document already exists. The object is made
// through IUnknown, put in the running state by OleRun, then asked for IXMLDOMDocument, and the
// IUnknown reference is dropped on every path.
BOOL CXmlDocument::Create() {
  if (FAILED(CoInitialize(nullptr))) return Fail(ERROR_NOT_SUPPORTED);
  if (m_document != nullptr) return TRUE;
  IUnknown *unknown = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void **>(&unknown));
  if (SUCCEEDED(hr)) hr = OleRun(unknown);
  if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void **>(&m_document));
  if (unknown != nullptr) unknown->Release();
  // m_document is reset so the destructor never releases a pointer that QueryInterface did not
  // fill. Out of memory maps to ERROR_OUTOFMEMORY and every other failure to ERROR_NOT_SUPPORTED.
  if (FAILED(hr)) {
    m_document = nullptr;
    return Fail(hr == E_OUTOFMEMORY ? ERROR_OUTOFMEMORY : ERROR_NOT_SUPPORTED);
  }
  return TRUE;
}

IXMLDOMNode *CXmlDocument::SelectSingleNode(LPCWSTR xpath) {
  if (m_document == nullptr || xpath == nullptr) return nullptr;
  CBstr query(xpath);
  if (query.get() == nullptr) return nullptr;
  IXMLDOMNode *node = nullptr;
  // selectSingleNode gives S_FALSE when nothing matches, so anything but S_OK is treated as no
  // node.
  if (m_document->selectSingleNode(query.get(), &node) != S_OK) return nullptr;
  return node;
}

BOOL CXmlDocument::GetAttribute(IXMLDOMNode *node, LPCWSTR name, VARIANT &value) {
  // Clearing on entry frees whatever the variant held before, and every FALSE path leaves it
  // empty.
  VariantClear(&value);
  if (node == nullptr || name == nullptr) return FALSE;
  IXMLDOMNamedNodeMap *attributes = nullptr;
  if (node->get_attributes(&attributes) != S_OK) return FALSE;
  CBstr attributeName(name);
  IXMLDOMNode *item = nullptr;
  BOOL found = FALSE;
  if (attributeName.get() != nullptr && attributes->getNamedItem(attributeName.get(), &item) == S_OK) {
    // An attribute whose value is not a string counts as absent.
    found = SUCCEEDED(item->get_nodeValue(&value)) && value.vt == VT_BSTR;
    item->Release();
  }
  attributes->Release();
  if (!found) VariantClear(&value);
  return found;
}

BOOL CXmlPassword::Load(LPCWSTR path) {
  if (path == nullptr || *path == 0 || platform::WStrLenBounded(path, kMaxPathChars) == kMaxPathChars)
    return Fail(ERROR_INVALID_PARAMETER);
  if (!Create()) return FALSE;
  m_document->put_preserveWhiteSpace(VARIANT_TRUE);
  // With async off, load returns only after the whole file has been parsed, so the queries see a
  // complete document.
  m_document->put_async(VARIANT_FALSE);
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(path);
  if (source.bstrVal == nullptr) return Fail(ERROR_OUTOFMEMORY);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  HRESULT hr = m_document->load(source, &loaded);
  VariantClear(&source);
  // A parse error can come back with a successful HRESULT and loaded set to VARIANT_FALSE, so both
  // are checked.
  if (FAILED(hr) || loaded != VARIANT_TRUE) return Fail(ERROR_INVALID_DATA);
  return TRUE;
}

BOOL CXmlPassword::IsEnabled(LPCWSTR xpath, int &enabled) {
  // enabled starts at 0, so callers see "disabled" on every path. Only an exact "True" gives 1.
  enabled = 0;
  IXMLDOMNode *node = SelectSingleNode(xpath);
  if (node == nullptr) return TRUE;
  VARIANT value;
  VariantInit(&value);
  BOOL found = GetAttribute(node, u"Enabled", value);
  node->Release();
  if (found) enabled = VariantIs(value, u"True") ? 1 : 0;
  VariantClear(&value);
  return found;
}

BOOL CXmlPassword::IsOnFirstCardEnabled(int &enabled) { return IsEnabled(PASSWORD_XPATH_FIRST_CARD, enabled); }
BOOL CXmlPassword::IsAfterDelayEnabled(int &enabled) { return IsEnabled(PASSWORD_XPATH_AFTER_DELAY, enabled); }

DWORD CXmlPassword::GetDelayTime() {
  IXMLDOMNode *node = SelectSingleNode(PASSWORD_XPATH_DELAY_HOURS);
  if (node == nullptr) return 0;
  VARIANT value;
  VariantInit(&value);
  DWORD delay = 0;
  if (GetAttribute(node, u"DelayTime", value)) {
    // The loop does not stop at a match. The table texts are distinct, so at most one entry sets
    // delay.
    for (const DELAY_ENTRY &entry : kDelays) {
      if (VariantIs(value, entry.text)) delay = entry.milliseconds;
    }
  }
  node->Release();
  VariantClear(&value);
  return delay;
}

}  // namespace vorenlm
