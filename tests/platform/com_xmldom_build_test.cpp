// Documents built with the XML DOM: created elements placed by appendChild,
// attributes set and read, children walked, and the whole written as text.
#include <gtest/gtest.h>
#include <msxml.h>
#include <platform/com.h>

#include <string>

namespace {

class CDomBuild : public ::testing::Test {
 protected:
  // The live-object count is taken after CoInitialize and before the document is created, so
  // TearDown compares against a baseline that excludes the fixture's own document.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    live_ = platform::ComLiveObjects();
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void **>(&doc_)),
              S_OK);
  }
  void TearDown() override {
    // The document is released before the count is compared; any node a test left unreleased then
    // shows up as a difference from live_.
    doc_->Release();
    EXPECT_EQ(platform::ComLiveObjects(), live_) << "an object was not released";
    CoUninitialize();
  }
  // Returns an element the caller must Release, or null after recording a test failure; the
  // temporary tag BSTR is freed either way.
  IXMLDOMElement *Create(const char16_t *name) {
    BSTR tag = SysAllocString(name);
    IXMLDOMElement *element = nullptr;
    EXPECT_EQ(doc_->createElement(tag, &element), S_OK);
    SysFreeString(tag);
    return element;
  }
  // VariantClear frees the value BSTR the variant owns; the name is freed separately. The
  // setAttribute result is returned unchanged for the test to check.
  static HRESULT Set(IXMLDOMElement *e, const char16_t *name, const char16_t *value) {
    BSTR key = SysAllocString(name);
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(value);
    HRESULT hr = e->setAttribute(key, v);
    VariantClear(&v);
    SysFreeString(key);
    return hr;
  }
  // Anything other than a string result, such as the null variant an absent attribute gives,
  // becomes the text "<null>". The HRESULT is reported only when the caller asks for it.
  static std::u16string Get(IXMLDOMElement *e, const char16_t *name, HRESULT *hr = nullptr) {
    BSTR key = SysAllocString(name);
    VARIANT v;
    HRESULT r = e->getAttribute(key, &v);
    if (hr) *hr = r;
    SysFreeString(key);
    std::u16string out = v.vt == VT_BSTR ? std::u16string(v.bstrVal) : u"<null>";
    VariantClear(&v);
    return out;
  }
  // A null text yields an empty string instead of constructing a std::u16string from null.
  std::u16string Xml(IXMLDOMNode *node) {
    BSTR text = nullptr;
    EXPECT_EQ(node->get_xml(&text), S_OK);
    std::u16string out = text ? std::u16string(text) : u"";
    SysFreeString(text);
    return out;
  }

  IXMLDOMDocument *doc_ = nullptr;
  LONG live_ = 0;
};

TEST_F(CDomBuild, BuildsAndWritesADocument) {
  // The processing instruction is appended first, so it leads the written document before the root
  // element.
  BSTR target = SysAllocString(u"xml"), data = SysAllocString(u"version='1.0'");
  IXMLDOMProcessingInstruction *pi = nullptr;
  ASSERT_EQ(doc_->createProcessingInstruction(target, data, &pi), S_OK);
  EXPECT_EQ(doc_->appendChild(pi, nullptr), S_OK);
  pi->Release();
  SysFreeString(target);
  SysFreeString(data);

  IXMLDOMElement *root = Create(u"PRINTER");
  IXMLDOMElement *card = Create(u"CARD");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(card, nullptr);
  // Built outside the tree, then placed: the objects stand for the placed nodes.
  EXPECT_EQ(doc_->appendChild(root, nullptr), S_OK);
  // Each element is built detached and then placed. Later changes made through root and card show
  // in the document's text because these objects are the placed nodes.
  EXPECT_EQ(root->appendChild(card, nullptr), S_OK);
  // This first Units value, with its ampersand and less-than, is overwritten two lines below, so
  // only "inches" appears. The quotes in PrinterName are written as &quot;.
  EXPECT_EQ(Set(card, u"Units", u"mm & <more>"), S_OK);
  EXPECT_EQ(Set(root, u"PrinterName", u"Card \"1\""), S_OK);
  EXPECT_EQ(Set(card, u"Units", u"inches"), S_OK);
  EXPECT_EQ(Xml(doc_), u"<?xml version='1.0'?><PRINTER PrinterName=\"Card &quot;1&quot;\"><CARD Units=\"inches\"/></PRINTER>");
  EXPECT_EQ(Xml(card), u"<CARD Units=\"inches\"/>");

  HRESULT hr = S_OK;
  EXPECT_EQ(Get(card, u"Units", &hr), u"inches");
  EXPECT_EQ(hr, S_OK);
  // An absent attribute yields no string and S_FALSE, not an error.
  EXPECT_EQ(Get(card, u"Size", &hr), u"<null>");
  EXPECT_EQ(hr, S_FALSE);

  // An attribute removed and set again moves to the end of its element.
  EXPECT_EQ(Set(card, u"Size", u"CR-80"), S_OK);
  EXPECT_EQ(Set(card, u"Type", u"Plain"), S_OK);
  BSTR units = SysAllocString(u"Units"), absent = SysAllocString(u"Absent");
  // Only the first removal of Units finds it. A repeat or unknown name gives S_FALSE, and a null
  // name gives E_INVALIDARG.
  EXPECT_EQ(card->removeAttribute(units), S_OK);
  EXPECT_EQ(card->removeAttribute(units), S_FALSE);
  EXPECT_EQ(card->removeAttribute(absent), S_FALSE);
  EXPECT_EQ(card->removeAttribute(nullptr), E_INVALIDARG);
  EXPECT_EQ(Xml(card), u"<CARD Size=\"CR-80\" Type=\"Plain\"/>");
  EXPECT_EQ(Set(card, u"Units", u"mm"), S_OK);
  // Units, set again after removal, now follows Size and Type.
  EXPECT_EQ(Xml(card), u"<CARD Size=\"CR-80\" Type=\"Plain\" Units=\"mm\"/>");
  SysFreeString(units);
  SysFreeString(absent);

  // A second root, a node below itself and bad names are refused.
  IXMLDOMElement *second = Create(u"OTHER");
  // The document already has PRINTER as its element, so a second one is refused. Appending root
  // under card would put a node below its own descendant.
  EXPECT_EQ(doc_->appendChild(second, nullptr), E_FAIL);
  EXPECT_EQ(card->appendChild(root, nullptr), E_FAIL);
  EXPECT_EQ(Set(card, u"1bad", u"x"), E_INVALIDARG);
  // A value with a character XML 1.0 forbids is refused, so no document written
  // holds one; tab, line feed, carriage return and paired surrogates are written.
  for (const char16_t *value : {u"a\u0001b", u"\u001F", u"\uFFFE", u"\uFFFF", u"x\xD800", u"\xDC00y"})
    EXPECT_EQ(Set(card, u"Type", value), E_INVALIDARG);
  EXPECT_EQ(Set(card, u"Type", u"\t\n\r\U0001F600"), S_OK);
  // Tab, line feed and carriage return are written as character references so they survive reading
  // back. The surrogate pair is written as the character itself.
  EXPECT_EQ(Xml(card), u"<CARD Size=\"CR-80\" Type=\"&#09;&#10;&#13;\U0001F600\" Units=\"mm\"/>");
  BSTR bad = SysAllocString(u"a b");
  // Seeded non-null so the test shows a failed createElement clears the out pointer.
  IXMLDOMElement *none = reinterpret_cast<IXMLDOMElement *>(1);
  EXPECT_EQ(doc_->createElement(bad, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  SysFreeString(bad);
  second->Release();
  card->Release();
  root->Release();
}

TEST_F(CDomBuild, WalksChildrenOfALoadedDocument) {
  BSTR text = SysAllocString(u"<R>text<A id='1'/><B/><A/></R>");
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc_->loadXML(text, &ok), S_OK);
  SysFreeString(text);
  ASSERT_EQ(ok, VARIANT_TRUE);
  IXMLDOMElement *root = nullptr;
  ASSERT_EQ(doc_->get_documentElement(&root), S_OK);
  std::u16string seen;
  IXMLDOMNode *node = nullptr;
  // Each node is released only after its next sibling is fetched. A null next ends the loop, and
  // get_nextSibling returns S_FALSE then and S_OK otherwise.
  root->get_firstChild(&node);
  while (node) {
    DOMNodeType type = NODE_INVALID;
    node->get_nodeType(&type);
    BSTR name = nullptr;
    node->get_nodeName(&name);
    // The node type is appended as one digit: text nodes are 3 and elements 1, giving "#text:3 A:1
    // B:1 A:1".
    seen += std::u16string(name) + u":" + static_cast<char16_t>(u'0' + type) + u" ";
    SysFreeString(name);
    IXMLDOMNode *next = nullptr;
    HRESULT hr = node->get_nextSibling(&next);
    EXPECT_EQ(hr, next ? S_OK : S_FALSE);
    node->Release();
    node = next;
  }
  EXPECT_EQ(seen, u"#text:3 A:1 B:1 A:1 ");
  // Moving a node within its document.
  IXMLDOMNode *first = nullptr;
  root->get_firstChild(&first);
  IXMLDOMNode *a = nullptr;
  first->get_nextSibling(&a);
  // Appending a node already in the tree moves it. The first A, with id 1, leaves its place after
  // the text and becomes the last child.
  EXPECT_EQ(root->appendChild(a, nullptr), S_OK);
  EXPECT_EQ(Xml(root), u"<R>text<B/><A/><A id=\"1\"/></R>");
  a->Release();
  first->Release();
  root->Release();
}

}  // namespace
