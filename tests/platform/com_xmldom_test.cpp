// The COM library, automation strings and variants, and the XML DOM document class.
#include <gtest/gtest.h>
#include <msxml.h>
#include <platform/com.h>
#include <platform/text.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

class CComTest : public ::testing::Test {
 protected:
  // Records the live-object count after CoInitialize so TearDown can report an object a test did
  // not release.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    live = platform::ComLiveObjects();
  }
  void TearDown() override {
    EXPECT_EQ(platform::ComLiveObjects(), live) << "an object was not released";
    CoUninitialize();
  }
  LONG live = 0;
};

// A class of an outside component, as a test registers one.
struct CCounter final : IUnknown {
  // The out pointer is cleared before the check, so a refused interface leaves it null. Only
  // IID_IUnknown is served, and a success adds a reference.
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // When the count reaches zero, ComObjectDestroyed balances the ComObjectCreated call made at
  // construction, keeping ComLiveObjects accurate.
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --refs;
    if (left == 0) {
      platform::ComObjectDestroyed();
      delete this;
    }
    return left;
  }
  // Starts at 1 for the reference its creator holds.
  ULONG refs = 1;
};
const CLSID kCounterClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// The new object holds one reference. QueryInterface adds a second on success, and the Release
// drops the creator's, so the caller ends with exactly one reference, or the object is destroyed
// when the interface is refused.
HRESULT MakeCounter(REFIID riid, void **ppv) {
  auto *object = new CCounter;
  platform::ComObjectCreated();
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

TEST(ComLibrary, InitialisationAndTheClassTable) {
  IUnknown *unknown = reinterpret_cast<IUnknown *>(1);
  // Before CoInitialize, creation fails with CO_E_NOTINITIALIZED and still clears the out pointer
  // seeded with 1.
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void **>(&unknown)),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(unknown, nullptr);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A second CoInitialize returns S_FALSE and must also be balanced, hence the two CoUninitialize
  // calls at the end.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void **>(&unknown)),
            REGDB_E_CLASSNOTREG);
  platform::ComRegisterClass(kCounterClass, MakeCounter);
  ASSERT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void **>(&unknown)),
            S_OK);
  EXPECT_EQ(OleRun(unknown), S_OK);
  void *other = reinterpret_cast<void *>(1);
  EXPECT_EQ(unknown->QueryInterface(IID_IXMLDOMDocument, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(unknown->Release(), 0u);
  // A non-null outer unknown is refused with CLASS_E_NOAGGREGATION.
  EXPECT_EQ(CoCreateInstance(kCounterClass, unknown, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void **>(&unknown)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
  // Registering a null factory removes the class, so creation reports REGDB_E_CLASSNOTREG again.
  platform::ComRegisterClass(kCounterClass, nullptr);
  EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void **>(&unknown)),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
  CoUninitialize();
}

TEST(ComLibrary, AutomationStringsAndVariants) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // The length is given explicitly, so the embedded NUL and the two characters after it are kept.
  // Index 5 then holds the terminator placed after the counted characters.
  BSTR text = SysAllocStringLen(u"ab\0cd", 5);  // a BSTR may hold a NUL
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(text[5], 0);
  EXPECT_EQ(std::u16string(text, 5), std::u16string(u"ab\0cd", 5));
  // With a null source, the string has the requested length and is filled with NULs.
  BSTR blank = SysAllocStringLen(nullptr, 3);
  EXPECT_EQ(std::u16string(blank, 3), std::u16string(3, u'\0'));
  SysFreeString(blank);

  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  EXPECT_EQ(a.vt, VT_EMPTY);
  a.vt = VT_BSTR;
  a.bstrVal = text;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // VariantCopy gives b its own copy of the string rather than sharing a's pointer, so clearing
  // both variants frees two separate strings.
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(SysStringLen(b.bstrVal), 5u);
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&b), S_OK);

  auto *counter = new CCounter;
  // The counter is built directly rather than through MakeCounter, so it is counted here to keep
  // the live total balanced when its last Release destroys it.
  platform::ComObjectCreated();
  a.vt = VT_UNKNOWN;
  a.punkVal = counter;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // Copying a VT_UNKNOWN variant adds a reference, and clearing the copy releases it.
  EXPECT_EQ(counter->refs, 2u);
  VariantClear(&b);
  EXPECT_EQ(counter->refs, 1u);
  VariantClear(&a);  // the last reference
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

class XmlDom : public CComTest {
 protected:
  void SetUp() override {
    CComTest::SetUp();
    // mkstemp creates the file and fills in the name. The descriptor is closed at once, and only
    // the path is kept for Write and Load.
    char name[] = "/tmp/card-dom-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path = name;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                               reinterpret_cast<void **>(&document)),
              S_OK);
  }
  void TearDown() override {
    // A test may release the document itself and null the pointer, so TearDown releases it only
    // when it is still held.
    if (document != nullptr) document->Release();
    unlink(path.c_str());
    CComTest::TearDown();
  }
  void Write(const std::string &text) { std::ofstream(path, std::ios::trunc) << text; }
  // load() of a path; the result as isSuccessful says.
  bool Load(const std::u16string &file) {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(file.c_str());
    // Seeded true so a failed load must write false. The check below ties the result to the flag:
    // S_OK with true, S_FALSE with false.
    VARIANT_BOOL ok = VARIANT_TRUE;
    HRESULT hr = document->load(source, &ok);
    VariantClear(&source);
    EXPECT_EQ(hr, ok == VARIANT_TRUE ? S_OK : S_FALSE);
    return ok == VARIANT_TRUE;
  }
  bool Load() { return Load(platform::Utf8ToWide(path)); }
  // The text of the node an XPath selects, or "<none>".
  std::u16string Select(IXMLDOMNode *from, const char16_t *xpath) {
    BSTR query = SysAllocString(xpath);
    IXMLDOMNode *node = reinterpret_cast<IXMLDOMNode *>(1);
    HRESULT hr = from->selectSingleNode(query, &node);
    SysFreeString(query);
    if (hr != S_OK) {
      EXPECT_EQ(node, nullptr);
      return u"<none>";
    }
    BSTR text = nullptr;
    node->get_text(&text);
    // The length is taken from the BSTR, so the text is copied by its counted length rather than
    // up to its first NUL.
    std::u16string out(text, SysStringLen(text));
    SysFreeString(text);
    node->Release();
    return out;
  }

  std::string path;
  IXMLDOMDocument *document = nullptr;
};

TEST_F(XmlDom, NodesAttributesAndXPath) {
  Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n"
        "  <Item Name=\"a\" Value=\"one &amp; &#x32;\">first</Item>\n"
        "  <Item Name=\"b\">second<Sub>inner</Sub></Item>\n</Root>\n");
  ASSERT_TRUE(Load());
  struct CASE {
    const char16_t *xpath;
    const char16_t *text;
  } cases[] = {
      {u"/Root/Item", u"first"},
      {u"/Root/Item[@Name='b']", u"secondinner"},
      {u"/Root/Item[@Name='b']/Sub", u"inner"},
      {u"/Root/Item[@Name='c']", u"<none>"},
      {u"/Root/Missing", u"<none>"},
      {u"/Item", u"<none>"},
      {u"/Root/Item[@Name='a']/@Value", u"one & 2"},
  };
  for (const CASE &c : cases) EXPECT_EQ(Select(document, c.xpath), c.text) << platform::WideToUtf8(c.xpath);

  BSTR query = SysAllocString(u"/Root/Item[@Name='a']");
  IXMLDOMNode *item = nullptr;
  ASSERT_EQ(document->selectSingleNode(query, &item), S_OK);
  SysFreeString(query);
  VARIANT value;
  ASSERT_EQ(item->get_nodeValue(&value), S_OK);
  // An element's node value is a VT_NULL variant, unlike the attribute's string read below.
  EXPECT_EQ(value.vt, VT_NULL);  // an element has no value
  IXMLDOMNamedNodeMap *attributes = nullptr;
  ASSERT_EQ(item->get_attributes(&attributes), S_OK);
  LONG count = 0;
  attributes->get_length(&count);
  EXPECT_EQ(count, 2);
  BSTR name = SysAllocString(u"Value");
  IXMLDOMNode *attribute = nullptr;
  ASSERT_EQ(attributes->getNamedItem(name, &attribute), S_OK);
  SysFreeString(name);
  ASSERT_EQ(attribute->get_nodeValue(&value), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(value.bstrVal, SysStringLen(value.bstrVal)), u"one & 2");
  VariantClear(&value);
  IXMLDOMNamedNodeMap *none = reinterpret_cast<IXMLDOMNamedNodeMap *>(1);
  // An attribute node has no attribute map, so the call returns S_FALSE and clears the seeded
  // pointer.
  EXPECT_EQ(attribute->get_attributes(&none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  attribute->Release();
  name = SysAllocString(u"value");  // names are case-sensitive
  EXPECT_EQ(attributes->getNamedItem(name, &attribute), S_FALSE);
  EXPECT_EQ(attribute, nullptr);
  SysFreeString(name);
  attributes->Release();

  // A node keeps its document alive after the document is released.
  document->Release();
  document = nullptr;
  // After the document is released, the item still answers relative queries: item a has no Sub
  // child, and its Name attribute reads "a".
  EXPECT_EQ(Select(item, u"Sub"), u"<none>");
  EXPECT_EQ(Select(item, u"@Name"), u"a");
  item->Release();
}

TEST_F(XmlDom, OnlyWellFormedLocalDocumentsWithoutDocumentType) {
  Write("<Root><A/></Root>");
  ASSERT_TRUE(Load());
  ASSERT_EQ(Select(document, u"/Root"), u"");
  struct CASE {
    const char *what;
    std::u16string file;
    const char *content;
  } cases[] = {
      {"URL", u"http://localhost/policy.xml", nullptr},
      {"file URL", u"file:///" + platform::Utf8ToWide(path), nullptr},
      {"share", u"\\\\server\\share\\policy.xml", nullptr},
      {"missing file", u"/nonexistent/policy.xml", nullptr},
      {"directory", u"/tmp", nullptr},
      {"not well formed", platform::Utf8ToWide(path), "<Root><A></Root>"},
      {"no element", platform::Utf8ToWide(path), "<?xml version=\"1.0\"?>"},
      {"document type", platform::Utf8ToWide(path), "<!DOCTYPE Root [<!ENTITY x SYSTEM \"/etc/passwd\">]><Root>&x;</Root>"},
      // What XML 1.0 forbids though the parser underneath lets it through.
      {"attribute twice", platform::Utf8ToWide(path), "<Root><A Copies=\"5\" Copies=\"7\"/></Root>"},
      {"attribute twice on the root", platform::Utf8ToWide(path), "<Root a='1' b='2' a='1'/>"},
      {"reference to a control character", platform::Utf8ToWide(path), "<Root><A Name=\"x&#01;y\"/></Root>"},
      {"reference to a control character in text", platform::Utf8ToWide(path), "<Root>&#x1F;</Root>"},
      {"raw control character", platform::Utf8ToWide(path), "<Root a='\x02'/>"},
      {"reference to U+FFFE", platform::Utf8ToWide(path), "<Root a='&#xFFFE;'/>"},
      {"reference to a surrogate", platform::Utf8ToWide(path), "<Root a='&#xD800;'/>"},
  };
  for (const CASE &c : cases) {
    // Cases without content reuse whatever file the previous case wrote. Even the file URL that
    // names the test's own path is refused.
    if (c.content != nullptr) Write(c.content);
    EXPECT_FALSE(Load(c.file)) << c.what;
    // A failed load leaves the document empty.
    EXPECT_EQ(Select(document, u"/Root"), u"<none>") << c.what;
  }
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  VARIANT_BOOL ok = VARIANT_TRUE;
  // A source that is not a string is refused with E_INVALIDARG, and the flag is set to false.
  EXPECT_EQ(document->load(number, &ok), E_INVALIDARG);
  EXPECT_EQ(ok, VARIANT_FALSE);
  BSTR bad = SysAllocString(u"/Root[");
  IXMLDOMNode *node = nullptr;
  Write("<Root/>");
  // A fresh successful load, so the malformed XPath is tried on a loaded document and fails with
  // E_FAIL.
  ASSERT_TRUE(Load());
  EXPECT_EQ(document->selectSingleNode(bad, &node), E_FAIL);
  EXPECT_EQ(node, nullptr);
  SysFreeString(bad);
}

TEST_F(XmlDom, WhiteSpaceAndLoadXml) {
  Write("<Root>  <A>  x  </A>  </Root>");
  ASSERT_TRUE(Load());
  // By default, text made only of white space is dropped, so only the A text remains. With
  // preservation on, reloading keeps the spaces around it as well.
  EXPECT_EQ(Select(document, u"/Root"), u"  x  ");
  document->put_preserveWhiteSpace(VARIANT_TRUE);
  VARIANT_BOOL preserve = VARIANT_FALSE;
  document->get_preserveWhiteSpace(&preserve);
  EXPECT_EQ(preserve, VARIANT_TRUE);
  ASSERT_TRUE(Load());
  EXPECT_EQ(Select(document, u"/Root"), u"    x    ");

  // loadXML takes the UTF-16 text directly, so the é needs no encoding declaration.
  BSTR xml = SysAllocString(u"<R a=\"\u00e9\"/>");
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(document->loadXML(xml, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  SysFreeString(xml);
  EXPECT_EQ(Select(document, u"/R/@a"), u"\u00e9");
  // Tab, line feed and carriage return by reference, and characters beyond U+FFFF, are allowed.
  xml = SysAllocString(u"<R a=\"&#9;&#10;&#13;\U0001F600\"/>");
  EXPECT_EQ(document->loadXML(xml, &ok), S_OK);
  SysFreeString(xml);
  EXPECT_EQ(Select(document, u"/R/@a"), u"\t\n\r\U0001F600");
}

// loadXML takes well-formed XML 1.0 only, the parser's leniency aside: each text
// that is not leaves the document empty; files in UTF-8 are held to the same.
TEST_F(XmlDom, LoadXmlTakesOnlyWellFormedText) {
  struct CASE {
    const char *what;
    std::u16string text;
    bool loads;
  };
  const CASE cases[] = {
      {"the driver's own form", u"<?xml version='1.0'?><PRINTER PrinterName=\"P\"><CARD Size=\"CR-80\"/></PRINTER>", true},
      {"a full declaration", u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes' ?>\n<R/>\n", true},
      {"a byte order mark", u"\uFEFF<R/>", true},
      {"comments, instructions, CDATA around and inside",
       u"<!-- a - b --><?app data?><R><!----><?x?><![CDATA[<&]]>t&lt;&#65;&#x10FFFF;&apos;</R><?app?>  ", true},
      {"a stylesheet instruction", u"<?xml-stylesheet href='s'?><R/>", true},
      {"names beyond ASCII", u"<\u00C9l \u00E9:a-1.b='x'/>", true},
      {"a reference to nothing", u"<R a='A&#0;B'/>", false},
      {"a reference above U+10FFFF", u"<R a='&#x110000;'/>", false},
      {"a reference that wraps to a letter", u"<R a='&#x100000041;'/>", false},
      {"a decimal reference that wraps", u"<R a='&#4294967361;'/>", false},
      {"an undefined entity", u"<R a='&foo;'/>", false},
      {"an undefined entity in text", u"<R>&foo;</R>", false},
      {"a bare ampersand", u"<R>a & b</R>", false},
      {"a reference without its end", u"<R a='&#65'/>", false},
      {"a forbidden character in a comment", u"<R><!-- \u0001 --></R>", false},
      {"a forbidden character in a comment after the root", u"<R/><!-- \u0001 -->", false},
      {"a forbidden character in an instruction", u"<?app \u0001?><R/>", false},
      {"a forbidden character in CDATA", u"<R><![CDATA[\u0001]]></R>", false},
      {"a second root element", u"<R/><S/>", false},
      {"text after the root", u"<R/>x", false},
      {"no root element", u"<!-- only -->", false},
      {"only white space", u"  ", false},
      {"nothing", u"", false},
      {"a declaration not at the start", u" <?xml version='1.0'?><R/>", false},
      {"a declaration after the root", u"<R/><?xml version='1.0'?>", false},
      {"another version", u"<?xml version='2.0'?><R/>", false},
      {"a declaration without a version", u"<?xml encoding='UTF-8'?><R/>", false},
      {"a double hyphen in a comment", u"<R><!-- a -- b --></R>", false},
      {"a comment ending in three hyphens", u"<R><!-- a ---></R>", false},
      {"a less-than sign in a value", u"<R a='<'/>", false},
      {"the end of CDATA in text", u"<R>]]></R>", false},
      {"attributes without space between", u"<R a='1'b='2'/>", false},
      {"an unquoted value", u"<R a=1/>", false},
      {"an attribute twice", u"<R a='1' a='1'/>", false},
      {"a name beginning with a digit", u"<1R/>", false},
      {"tags that do not match", u"<R><A></B></R>", false},
      {"an element left open", u"<R><A></R>", false},
      {"a lone surrogate", u"<R a='\xD800'/>", false},
      {"a document type", u"<!DOCTYPE R><R/>", false},
  };
  for (const CASE &c : cases) {
    // Built with an explicit length from the std::u16string, so the empty case gives a zero-length
    // BSTR and each text is passed exactly as written.
    BSTR text = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
    // The flag is seeded with the opposite of the expected result, so each case proves loadXML
    // wrote it.
    VARIANT_BOOL ok = c.loads ? VARIANT_FALSE : VARIANT_TRUE;
    EXPECT_EQ(document->loadXML(text, &ok), c.loads ? S_OK : S_FALSE) << c.what;
    SysFreeString(text);
    EXPECT_EQ(ok, c.loads ? VARIANT_TRUE : VARIANT_FALSE) << c.what;
    IXMLDOMElement *root = nullptr;
    // S_FALSE from get_documentElement confirms a refused text leaves the document with no
    // element, whatever the previous case loaded.
    EXPECT_EQ(document->get_documentElement(&root), c.loads ? S_OK : S_FALSE) << c.what;
    if (root) root->Release();
  }
  // A file in UTF-8 is held to the same; one in another encoding to the parser's checks.
  for (const char *file : {"<R a='&#0;'/>", "<R/><S/>", "<?xml version='1.0' encoding='utf-8'?><R>&foo;</R>"}) {
    Write(file);
    EXPECT_FALSE(Load()) << file;
  }
  Write("<?xml version='1.0' encoding='ISO-8859-1'?><R a='\xE9'/>");
  // The single byte is decoded by the declared ISO-8859-1 encoding, which is why the attribute
  // reads as é.
  ASSERT_TRUE(Load());
  EXPECT_EQ(Select(document, u"/R/@a"), u"\u00e9");
  // A null text with a null result pointer gives E_INVALIDARG.
  EXPECT_EQ(document->loadXML(nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
