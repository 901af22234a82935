// The XML DOM document class over pugixml. It reads local files and texts only,
// and only well-formed XML 1.0: a text, and a file in UTF-8, is checked whole
// before the parser builds it (no document type declaration, so no DTD and no
// entity beyond the five standard ones; one root element; references only to
// characters XML 1.0 allows; comments and processing instructions of allowed
// characters); a file in another encoding gets the parser's own checks and what
// XML 1.0 forbids that the parser lets through (an attribute twice, a reference
// to a forbidden character). It writes only characters XML 1.0 allows and names
// XML 1.0 allows, answers the node, attribute and XPath
// queries the package makes, and builds documents element by element. Nodes keep
// their document alive; a created element lives in a document of its own until it
// is appended.
#include <fcntl.h>
#include <msxml.h>
#include <platform/com.h>
#include <platform/path.h>
#include <platform/text.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "com/xmlwellformed.h"

extern "C" const CLSID CLSID_DOMDocument = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
extern "C" const IID IID_IXMLDOMNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
extern "C" const IID IID_IXMLDOMDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
extern "C" const IID IID_IXMLDOMNamedNodeMap = {0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
extern "C" const IID IID_IXMLDOMElement = {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
extern "C" const IID IID_IXMLDOMProcessingInstruction = {
    0x2933BF89, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

namespace {

// 4 << 20 is 4194304 bytes, the largest file load reads and, counted in UTF-16 units at half that,
// the largest text loadXML takes.
constexpr size_t kMaxDocumentBytes = 4u << 20;
// get_text refuses results above four UTF-8 bytes per character of this, 131068 bytes.
constexpr size_t kMaxTextChars = 32767;

using DOCUMENT = std::shared_ptr<pugi::xml_document>;

std::string Utf8Of(BSTR text) {
  if (text == nullptr) return {};
  // Takes the length from the string's header, not from its first NUL.
  return platform::WideToUtf8(std::u16string_view(text, SysStringLen(text)));
}

HRESULT BstrOf(const std::string &utf8, BSTR *out) {
  std::u16string wide = platform::Utf8ToWide(utf8);
  *out = SysAllocStringLen(wide.data(), (UINT)wide.size());
  // On failure *out is null, so callers need not free it.
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// A name such as "http://host/x", "file:x" or "\\server\share\x" is not a local file.
bool IsLocalPath(std::u16string_view path) {
  // A NUL would cut the path short once it becomes a host C string.
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return false;
  if (path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && (path[1] == u'\\' || path[1] == u'/')) return false;
  size_t colon = path.find(u':');
  if (colon == std::u16string_view::npos) return true;
  // Only a single drive letter may precede the one colon: "C:\x" passes, while "file:x" (colon at
  // 4) and "C:x:y" (second colon) do not.
  bool drive = colon == 1 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  return drive && path.find(u':', 2) == std::u16string_view::npos;
}

bool ReadLocalFile(const std::string &host, std::vector<char> &bytes) {
  // O_NONBLOCK keeps open from waiting on a FIFO, which the regular-file check then turns away.
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && (size_t)st.st_size <= kMaxDocumentBytes;
  if (ok) {
    bytes.resize((size_t)st.st_size);
    size_t got = 0;
    while (ok && got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      // A read that ends early, as when the file shrank after fstat, fails the whole load.
      if (n <= 0) ok = false;
      else got += (size_t)n;
    }
  }
  close(fd);
  return ok;
}

// A file in UTF-8: no mark of UTF-16 or UTF-32 (a byte order mark, or a zero
// byte among the first four), and no other encoding declared.
bool Utf8File(const std::vector<char> &bytes) {
  std::string_view text(bytes.data(), bytes.size());
  // A UTF-16 byte order mark in either order.
  if (text.substr(0, 2) == "\xFE\xFF" || text.substr(0, 2) == "\xFF\xFE") return false;
  if (text.substr(0, 4).find('\0') != std::string_view::npos) return false;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.substr(0, 5) != "<?xml") return true;
  // Searches for encoding only within the declaration, up to "?>".
  const std::string_view declaration = text.substr(0, text.find("?>"));
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  at = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos) return true;
  // Takes the text between the quote and the next quote of the same kind.
  std::string name(declaration.substr(at + 1, declaration.find(declaration[at], at + 1) - at - 1));
  for (char &c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // Compared in upper case: encoding='iso-8859-1' gives "ISO-8859-1" and false, encoding="utf-8"
  // gives true.
  return name == "UTF-8" || name == "UTF8";
}

void AppendText(const pugi::xml_node &node, std::string &out) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    // Text and CDATA in document order, entering child elements; comments and processing
    // instructions add nothing.
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
    else if (child.type() == pugi::node_element) AppendText(child, out);
  }
}

// The dispatch half of every DOM interface: the package never scripts the DOM.
template <typename BASE>
class CDomObject : public BASE {
 public:
  // Each object is reported on creation and destruction.
  CDomObject() { platform::ComObjectCreated(); }
  virtual ~CDomObject() { platform::ComObjectDestroyed(); }
  CDomObject(const CDomObject &) = delete;
  CDomObject &operator=(const CDomObject &) = delete;

  // The count starts at 1, so the creator holds the first reference and passes it on.
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **ppTInfo) override {
    if (ppTInfo != nullptr) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, tagDISPPARAMS *, VARIANT *, tagEXCEPINFO *, UINT *) override {
    return E_NOTIMPL;
  }

 protected:
  // Every QueryInterface answers through here, so each interface handed out carries its own
  // reference.
  HRESULT Hand(void *self, void **ppv) {
    *ppv = self;
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

// What one node object stands for: an element, text, the document itself, or an attribute.
struct NODE_REF {
  // Shared by every node object of the tree, so the pugi document lives until the last of them is
  // released.
  DOCUMENT document;
  // The node itself, or for an attribute the element that holds it.
  pugi::xml_node node;
  // Set only for attribute nodes; its being non-null is what marks an attribute node everywhere
  // below.
  pugi::xml_attribute attribute;
};

HRESULT MakeNode(NODE_REF ref, IXMLDOMNode **out);

// What appendChild needs of a node of this class: where it stands, to move it.
class CDomRefHolder {
 public:
  // Writable, so appendChild can point the moved node object at its new place and document.
  virtual NODE_REF &MutableRef() = 0;

 protected:
  // Protected so no object is deleted through this base.
  ~CDomRefHolder() = default;
};

struct CStringWriter final : pugi::xml_writer {
  std::string text;
  void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
};

using platform_xml::XmlChar;

// A name or value that is written as it stands: only characters XML 1.0 allows,
// surrogates in pairs, so that every document written reads again anywhere.
bool WritableText(BSTR text) {
  if (text == nullptr) return false;
  const UINT n = SysStringLen(text);
  for (UINT i = 0; i < n; ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one is taken as one character and both units are skipped.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (!XmlChar(c)) return false;
  }
  return true;
}

// Text of a loaded document (UTF-8, character references resolved) that holds
// only characters XML 1.0 allows.
bool LoadedTextAllowed(const char *text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  for (; *p; ++p) {
    // Character references are already resolved, so "&#1;" reaches here as byte 0x01 and is
    // refused.
    if (*p < 0x20 && *p != 0x9 && *p != 0xA && *p != 0xD) return false;
    // U+D800 to U+DFFF (ED A0..BF) and U+FFFE, U+FFFF (EF BF BE..BF).
    if (p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xBF) return false;
    // p[1] is read only when p[0] is not NUL and p[2] only when p[1] is 0xBF, so no read passes
    // the terminator.
    if (p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return false;
  }
  return true;
}

// What the parser does not check itself: no element holds an attribute twice,
// and no text holds a character XML 1.0 forbids (by a reference such as "&#1;").
bool WellFormedNode(const pugi::xml_node &node) {
  if (!LoadedTextAllowed(node.name()) || !LoadedTextAllowed(node.value())) return false;
  // The views point into the node's own attribute names, which stay put while this check runs.
  std::unordered_set<std::string_view> names;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (!LoadedTextAllowed(a.name()) || !LoadedTextAllowed(a.value())) return false;
    // A second insert of the same name fails, so <a x="1" x="2"/> is refused.
    if (!names.insert(a.name()).second) return false;
  }
  return true;
}

// Every node below the document, walked without recursion (a document may nest deeply).
bool WellFormedTree(const pugi::xml_node &document) {
  pugi::xml_node node = document.first_child();
  while (node) {
    if (!WellFormedNode(node)) return false;
    // Walks in document order: down to a first child, else up until an ancestor has a next
    // sibling. For a document holding a with children b and c, it visits a, b, c, then climbs from
    // c to a and to the document and stops.
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling() && node != document) node = node.parent();
    if (!node || node == document) break;
    node = node.next_sibling();
  }
  return true;
}

// A name as XML 1.0 gives it, so that a document built reads back.
bool ValidName(BSTR name) {
  // Checking writable text first rejects null, and an empty name is no name.
  if (!WritableText(name) || SysStringLen(name) == 0) return false;
  const UINT n = SysStringLen(name);
  for (UINT i = 0; i < n; ++i) {
    const bool first = i == 0;
    char32_t c = name[i];
    // A pair becomes one code point: 0xD800 followed by 0xDC00 gives 0x10000.
    if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
    if (!(first ? platform_xml::XmlNameStartChar(c) : platform_xml::XmlNameChar(c))) return false;
  }
  return true;
}

HRESULT SelectFrom(const NODE_REF &ref, BSTR queryString, IXMLDOMNode **resultNode) {
  if (resultNode == nullptr) return E_POINTER;
  *resultNode = nullptr;
  if (queryString == nullptr) return E_INVALIDARG;
  // Attributes and empty references have no context node to query from.
  if (ref.attribute || !ref.node) return S_FALSE;
  try {
    pugi::xpath_query query(Utf8Of(queryString).c_str());
    pugi::xpath_node found = query.evaluate_node(ref.node);
    if (!found) return S_FALSE;
    // An attribute hit is stored with its element as node, the convention NODE_REF keeps.
    return MakeNode({ref.document, found.attribute() ? found.parent() : found.node(), found.attribute()}, resultNode);
  } catch (const pugi::xpath_exception &) {
    // A query that does not parse throws.
    return E_FAIL;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

class CDomAttributes final : public CDomObject<IXMLDOMNamedNodeMap> {
 public:
  // Holds its own copy of the element's reference, so the document outlives the map.
  explicit CDomAttributes(NODE_REF element) : m_element(std::move(element)) {}

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNamedNodeMap)
      return Hand(static_cast<IXMLDOMNamedNodeMap *>(this), ppv);
    return E_NOINTERFACE;
  }
  STDMETHODIMP getNamedItem(BSTR name, IXMLDOMNode **namedItem) override {
    if (namedItem == nullptr) return E_POINTER;
    *namedItem = nullptr;
    if (name == nullptr) return E_INVALIDARG;
    try {
      // The first attribute of that name; none gives S_FALSE with a null item.
      pugi::xml_attribute attribute = m_element.node.attribute(Utf8Of(name).c_str());
      if (!attribute) return S_FALSE;
      return MakeNode({m_element.document, m_element.node, attribute}, namedItem);
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP get_length(LONG *listLength) override {
    if (listLength == nullptr) return E_POINTER;
    LONG n = 0;
    // Counted by walking, each call.
    for (pugi::xml_attribute a = m_element.node.first_attribute(); a; a = a.next_attribute()) n++;
    *listLength = n;
    return S_OK;
  }

 private:
  NODE_REF m_element;
};

// The node interface, shared by plain nodes and the document.
template <typename BASE>
class CDomNodeOf : public CDomObject<BASE> {
 public:
  STDMETHODIMP get_nodeName(BSTR *name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    const NODE_REF &ref = Ref();
    try {
      if (ref.attribute) return BstrOf(ref.attribute.name(), name);
      switch (ref.node.type()) {
        // Kinds without names of their own get the fixed DOM names; elements and processing
        // instructions use the pugi name.
        case pugi::node_document: return BstrOf("#document", name);
        case pugi::node_pcdata: return BstrOf("#text", name);
        case pugi::node_cdata: return BstrOf("#cdata-section", name);
        case pugi::node_comment: return BstrOf("#comment", name);
        default: return BstrOf(ref.node.name(), name);
      }
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP get_nodeValue(VARIANT *value) override {
    if (value == nullptr) return E_POINTER;
    VariantInit(value);
    const NODE_REF &ref = Ref();
    const char *text = nullptr;
    if (ref.attribute) text = ref.attribute.value();
    else if (ref.node.type() == pugi::node_pcdata || ref.node.type() == pugi::node_cdata ||
             ref.node.type() == pugi::node_comment || ref.node.type() == pugi::node_pi)
      text = ref.node.value();
    // Elements and the document have no value and give VT_NULL.
    if (text == nullptr) {
      value->vt = VT_NULL;
      return S_OK;
    }
    try {
      BSTR bstr = nullptr;
      HRESULT hr = BstrOf(text, &bstr);
      if (FAILED(hr)) return hr;
      value->vt = VT_BSTR;
      value->bstrVal = bstr;
      return S_OK;
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP get_attributes(IXMLDOMNamedNodeMap **attributeMap) override {
    if (attributeMap == nullptr) return E_POINTER;
    *attributeMap = nullptr;
    const NODE_REF &ref = Ref();
    if (ref.attribute || ref.node.type() != pugi::node_element) return S_FALSE;
    // The map starts with one reference, which becomes the caller's.
    auto *map = new (std::nothrow) CDomAttributes(ref);
    if (map == nullptr) return E_OUTOFMEMORY;
    *attributeMap = map;
    return S_OK;
  }
  STDMETHODIMP get_text(BSTR *text) override {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    const NODE_REF &ref = Ref();
    try {
      std::string out;
      if (ref.attribute) out = ref.attribute.value();
      else if (ref.node.type() == pugi::node_element || ref.node.type() == pugi::node_document) AppendText(ref.node, out);
      else out = ref.node.value();
      // Limits the size before the string is built.
      if (out.size() > kMaxTextChars * 4) return E_FAIL;
      return BstrOf(out, text);
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP selectSingleNode(BSTR queryString, IXMLDOMNode **resultNode) override {
    return SelectFrom(Ref(), queryString, resultNode);
  }
  STDMETHODIMP get_nodeType(DOMNodeType *type) override {
    if (type == nullptr) return E_POINTER;
    const NODE_REF &ref = Ref();
    if (ref.attribute) {
      *type = NODE_ATTRIBUTE;
      return S_OK;
    }
    switch (ref.node.type()) {
      case pugi::node_element: *type = NODE_ELEMENT; break;
      case pugi::node_pcdata: *type = NODE_TEXT; break;
      case pugi::node_cdata: *type = NODE_CDATA_SECTION; break;
      case pugi::node_pi:
      // A declaration is reported as a processing instruction, as MakeNode gives it that class.
      case pugi::node_declaration: *type = NODE_PROCESSING_INSTRUCTION; break;
      case pugi::node_comment: *type = NODE_COMMENT; break;
      case pugi::node_document: *type = NODE_DOCUMENT; break;
      default: *type = NODE_INVALID; break;
    }
    return S_OK;
  }
  STDMETHODIMP get_firstChild(IXMLDOMNode **firstChild) override {
    if (firstChild == nullptr) return E_POINTER;
    *firstChild = nullptr;
    const NODE_REF &ref = Ref();
    if (ref.attribute || !ref.node.first_child()) return S_FALSE;
    // Each call builds a new node object, so two calls give two objects for the same node.
    return MakeNode({ref.document, ref.node.first_child(), {}}, firstChild);
  }
  STDMETHODIMP get_nextSibling(IXMLDOMNode **nextSibling) override {
    if (nextSibling == nullptr) return E_POINTER;
    *nextSibling = nullptr;
    const NODE_REF &ref = Ref();
    if (ref.attribute || !ref.node.next_sibling()) return S_FALSE;
    return MakeNode({ref.document, ref.node.next_sibling(), {}}, nextSibling);
  }
  STDMETHODIMP appendChild(IXMLDOMNode *newChild, IXMLDOMNode **outNewChild) override {
    if (outNewChild != nullptr) *outNewChild = nullptr;
    // Only node objects of this file can be appended; anything else gives E_INVALIDARG.
    auto *holder = dynamic_cast<CDomRefHolder *>(newChild);
    if (holder == nullptr) return E_INVALIDARG;
    const NODE_REF &parent = Ref();
    NODE_REF &child = holder->MutableRef();
    pugi::xml_node_type type = child.node.type();
    if (parent.attribute || child.attribute || (parent.node.type() != pugi::node_element &&
                                                parent.node.type() != pugi::node_document))
      return E_FAIL;
    if (type != pugi::node_element && type != pugi::node_pcdata && type != pugi::node_cdata &&
        type != pugi::node_comment && type != pugi::node_pi && type != pugi::node_declaration)
      return E_FAIL;
    // A document holds one root element, and no node goes below itself.
    pugi::xml_node target = parent.node;
    // Re-appending the current root to the document is allowed, since it stays the only root.
    if (target.type() == pugi::node_document && type == pugi::node_element && parent.document->document_element() &&
        parent.document->document_element() != child.node)
      return E_FAIL;
    // Walks from the parent up to the document; finding the child there would make the node its
    // own ancestor.
    for (pugi::xml_node up = parent.node; up; up = up.parent())
      if (up == child.node) return E_FAIL;
    try {
      pugi::xml_node placed;
      // Within one document the node is relinked; from an orphan's document it is copied into the
      // parent's document and then removed from its old parent.
      if (child.document == parent.document) {
        placed = target.append_move(child.node);
      } else {
        placed = target.append_copy(child.node);
        if (placed && child.node.parent()) child.node.parent().remove_child(child.node);
      }
      if (!placed) return E_OUTOFMEMORY;
      // The appended object now stands for the placed node and keeps the parent's document alive,
      // dropping its share of the old one.
      child = {parent.document, placed, {}};
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
    if (outNewChild != nullptr) {
      // The caller gets its own reference to the same object it passed.
      newChild->AddRef();
      *outNewChild = newChild;
    }
    return S_OK;
  }
  STDMETHODIMP get_xml(BSTR *xmlString) override {
    if (xmlString == nullptr) return E_POINTER;
    *xmlString = nullptr;
    const NODE_REF &ref = Ref();
    try {
      CStringWriter writer;
      if (ref.attribute) {
        pugi::xml_document one;
        one.append_child("a").append_attribute(ref.attribute.name()).set_value(ref.attribute.value());
        // Raw output: no indentation and no line breaks.
        one.first_child().print(writer, "", pugi::format_raw);
        // <a name="value"/> without the element around it.
        writer.text = writer.text.substr(3, writer.text.size() - 5);
      } else if (ref.node.type() == pugi::node_document) {
        // The document's children are printed one by one, in order.
        for (pugi::xml_node child = ref.node.first_child(); child; child = child.next_sibling())
          child.print(writer, "", pugi::format_raw);
      } else {
        ref.node.print(writer, "", pugi::format_raw);
      }
      return BstrOf(writer.text, xmlString);
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }

 protected:
  virtual const NODE_REF &Ref() = 0;
};

template <typename BASE>
class CDomNodeImpl : public CDomNodeOf<BASE>, public CDomRefHolder {
 public:
  explicit CDomNodeImpl(NODE_REF ref) : m_ref(std::move(ref)) {}
  // Every node class answers for IXMLDOMNode; elements and processing instructions also answer for
  // their own interface.
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode)
      return this->Hand(static_cast<IXMLDOMNode *>(this), ppv);
    if (riid == OwnIid()) return this->Hand(static_cast<BASE *>(this), ppv);
    return E_NOINTERFACE;
  }
  NODE_REF &MutableRef() override { return m_ref; }

 protected:
  const NODE_REF &Ref() override { return m_ref; }
  // For a plain node this equals IID_IXMLDOMNode, already answered above.
  static const IID &OwnIid() {
    if constexpr (std::is_same_v<BASE, IXMLDOMElement>) return IID_IXMLDOMElement;
    else if constexpr (std::is_same_v<BASE, IXMLDOMProcessingInstruction>) return IID_IXMLDOMProcessingInstruction;
    else return IID_IXMLDOMNode;
  }

  NODE_REF m_ref;
};

using CDomNode = CDomNodeImpl<IXMLDOMNode>;
using CDomProcessingInstruction = CDomNodeImpl<IXMLDOMProcessingInstruction>;

class CDomElement final : public CDomNodeImpl<IXMLDOMElement> {
 public:
  using CDomNodeImpl<IXMLDOMElement>::CDomNodeImpl;
  STDMETHODIMP getAttribute(BSTR name, VARIANT *value) override {
    if (value == nullptr) return E_POINTER;
    VariantInit(value);
    // A missing attribute gives VT_NULL with S_FALSE; a null name gives VT_NULL with E_INVALIDARG.
    value->vt = VT_NULL;
    if (name == nullptr) return E_INVALIDARG;
    try {
      pugi::xml_attribute attribute = m_ref.node.attribute(Utf8Of(name).c_str());
      if (!attribute) return S_FALSE;
      BSTR text = nullptr;
      HRESULT hr = BstrOf(attribute.value(), &text);
      if (FAILED(hr)) return hr;
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return S_OK;
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP setAttribute(BSTR name, VARIANT value) override {
    // Only string values are taken, and name and value must be writable as XML 1.0.
    if (!ValidName(name) || value.vt != VT_BSTR || !WritableText(value.bstrVal)) return E_INVALIDARG;
    try {
      std::string key = Utf8Of(name);
      pugi::xml_attribute attribute = m_ref.node.attribute(key.c_str());
      // An existing attribute of that name gets the new value; otherwise one is added after the
      // others.
      if (!attribute) attribute = m_ref.node.append_attribute(key.c_str());
      if (!attribute || !attribute.set_value(Utf8Of(value.bstrVal).c_str())) return E_OUTOFMEMORY;
      return S_OK;
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP removeAttribute(BSTR name) override {
    if (name == nullptr) return E_INVALIDARG;
    try {
      // S_FALSE when no such attribute was there.
      return m_ref.node.remove_attribute(Utf8Of(name).c_str()) ? S_OK : S_FALSE;
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
};

HRESULT MakeNode(NODE_REF ref, IXMLDOMNode **out) {
  IXMLDOMNode *node = nullptr;
  // The class follows the node kind; declarations share the processing-instruction class.
  if (!ref.attribute && ref.node.type() == pugi::node_element)
    node = new (std::nothrow) CDomElement(std::move(ref));
  else if (!ref.attribute && (ref.node.type() == pugi::node_pi || ref.node.type() == pugi::node_declaration))
    node = new (std::nothrow) CDomProcessingInstruction(std::move(ref));
  else
    node = new (std::nothrow) CDomNode(std::move(ref));
  if (node == nullptr) return E_OUTOFMEMORY;
  *out = node;
  return S_OK;
}

// A node standing alone in a document of its own, until appendChild moves it.
HRESULT MakeOrphan(pugi::xml_node_type type, BSTR name, BSTR value, IXMLDOMNode **out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A null value is allowed and leaves the node with no value.
  if (!ValidName(name) || (value != nullptr && !WritableText(value))) return E_INVALIDARG;
  try {
    auto document = std::make_shared<pugi::xml_document>();
    pugi::xml_node node = document->append_child(type);
    if (!node || !node.set_name(Utf8Of(name).c_str())) return E_OUTOFMEMORY;
    if (value != nullptr) {
      std::string text = Utf8Of(value);
      // "?>" in the data would end the processing instruction early when written.
      if (text.find("?>") != std::string::npos) return E_INVALIDARG;
      if (!node.set_value(text.c_str())) return E_OUTOFMEMORY;
    }
    // The new document is owned only by the node object made here until appendChild copies the
    // node out.
    return MakeNode({std::move(document), node, {}}, out);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

class CDomDocument final : public CDomNodeOf<IXMLDOMDocument> {
 public:
  // A pugi document is itself the root node, so the document object's node is the document.
  explicit CDomDocument(DOCUMENT document) { m_ref.document = std::move(document); m_ref.node = *m_ref.document; }

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || riid == IID_IXMLDOMDocument)
      return Hand(static_cast<IXMLDOMDocument *>(this), ppv);
    return E_NOINTERFACE;
  }
  STDMETHODIMP get_async(VARIANT_BOOL *isAsync) override {
    if (isAsync == nullptr) return E_POINTER;
    *isAsync = m_async;
    return S_OK;
  }
  STDMETHODIMP put_async(VARIANT_BOOL isAsync) override {
    m_async = isAsync ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP get_preserveWhiteSpace(VARIANT_BOOL *isPreserving) override {
    if (isPreserving == nullptr) return E_POINTER;
    *isPreserving = m_preserve;
    return S_OK;
  }
  STDMETHODIMP put_preserveWhiteSpace(VARIANT_BOOL isPreserving) override {
    m_preserve = isPreserving ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP load(VARIANT xmlSource, VARIANT_BOOL *isSuccessful) override {
    if (isSuccessful != nullptr) *isSuccessful = VARIANT_FALSE;
    // Cleared first, so a failed or refused load leaves an empty document.
    m_ref.document->reset();
    if (xmlSource.vt != VT_BSTR || xmlSource.bstrVal == nullptr) return E_INVALIDARG;
    try {
      std::u16string_view path(xmlSource.bstrVal, SysStringLen(xmlSource.bstrVal));
      std::vector<char> bytes;
      // Paths that are not local and files that cannot be read give S_FALSE with no exception.
      if (!IsLocalPath(path) || !ReadLocalFile(platform::PathToHost(path), bytes)) return S_FALSE;
      // The encoding is left to the parser; only a file judged UTF-8 is checked whole first.
      return Parse(bytes.data(), bytes.size(), pugi::encoding_auto, Utf8File(bytes), isSuccessful);
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP loadXML(BSTR bstrXML, VARIANT_BOOL *isSuccessful) override {
    if (isSuccessful != nullptr) *isSuccessful = VARIANT_FALSE;
    m_ref.document->reset();
    if (bstrXML == nullptr) return E_INVALIDARG;
    // The cap is 2097152 UTF-16 units.
    if (SysStringLen(bstrXML) > kMaxDocumentBytes / sizeof(WCHAR)) return S_FALSE;
    try {
      std::string text = Utf8Of(bstrXML);
      // The converted text is always UTF-8, so it is always checked whole.
      return Parse(text.data(), text.size(), pugi::encoding_utf8, true, isSuccessful);
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP get_documentElement(IXMLDOMElement **element) override {
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    pugi::xml_node root = m_ref.document->document_element();
    if (!root) return S_FALSE;
    IXMLDOMNode *node = nullptr;
    HRESULT hr = MakeNode({m_ref.document, root, {}}, &node);
    // The document element is an element, so MakeNode built a CDomElement and the cast goes
    // through that class.
    if (SUCCEEDED(hr)) *element = static_cast<IXMLDOMElement *>(static_cast<CDomElement *>(node));
    return hr;
  }
  STDMETHODIMP createElement(BSTR tagName, IXMLDOMElement **element) override {
    IXMLDOMNode *node = nullptr;
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    // The element lives in a document of its own until appended.
    HRESULT hr = MakeOrphan(pugi::node_element, tagName, nullptr, &node);
    if (SUCCEEDED(hr)) *element = static_cast<CDomElement *>(node);
    return hr;
  }
  STDMETHODIMP createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction **pi) override {
    IXMLDOMNode *node = nullptr;
    if (pi == nullptr) return E_POINTER;
    *pi = nullptr;
    HRESULT hr = MakeOrphan(pugi::node_pi, target, data, &node);
    if (SUCCEEDED(hr)) *pi = static_cast<CDomProcessingInstruction *>(node);
    return hr;
  }

 protected:
  const NODE_REF &Ref() override { return m_ref; }

 private:
  // `bChecked`: the UTF-8 text is checked whole before the parser reads it.
  HRESULT Parse(const char *data, size_t size, pugi::xml_encoding encoding, bool bChecked,
                VARIANT_BOOL *isSuccessful) {
    // parse_doctype keeps a document type declaration as a node, so the loop below can find and
    // refuse it.
    unsigned options = pugi::parse_default | pugi::parse_doctype;
    // Whitespace-only text is kept only when preserveWhiteSpace is on.
    if (m_preserve) options |= pugi::parse_ws_pcdata;
    bool ok = !bChecked || platform_xml::XmlWellFormed(data, size);
    pugi::xml_parse_result parsed;
    if (ok) parsed = m_ref.document->load_buffer(data, size, options, encoding);
    // Requires a parse without error, a root element, and the checks the parser does not make.
    ok = ok && parsed && m_ref.document->document_element() && WellFormedTree(*m_ref.document);
    for (pugi::xml_node child = m_ref.document->first_child(); ok && child; child = child.next_sibling()) {
      if (child.type() == pugi::node_doctype) ok = false;
    }
    if (!ok) {
      // Any failure drops the partial tree, so the document is never left half loaded.
      m_ref.document->reset();
      return S_FALSE;
    }
    if (isSuccessful != nullptr) *isSuccessful = VARIANT_TRUE;
    return S_OK;
  }

  NODE_REF m_ref;
  // Stored and reported only; load and loadXML finish before returning either way.
  VARIANT_BOOL m_async = VARIANT_TRUE;
  VARIANT_BOOL m_preserve = VARIANT_FALSE;
};

HRESULT CreateDomDocument(REFIID riid, void **ppv) {
  DOCUMENT document;
  try {
    document = std::make_shared<pugi::xml_document>();
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  auto *object = new (std::nothrow) CDomDocument(std::move(document));
  if (object == nullptr) return E_OUTOFMEMORY;
  // QueryInterface adds a reference and Release drops the creation one, so an unknown riid deletes
  // the object and returns E_NOINTERFACE.
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// Runs during static initialisation and registers the factory for the document class.
const bool g_registered = [] {
  platform::ComRegisterClass(CLSID_DOMDocument, CreateDomDocument);
  return true;
}();

}  // namespace
