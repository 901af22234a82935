// The password-policy file, read through the XML DOM document class. The DOM reads
// local files only and refuses a document type declaration, so no DTD and no
// external entity is ever loaded.
#pragma once

#include <msxml.h>
#include <windows.h>

namespace vorenlm {

inline constexpr WCHAR PASSWORD_XPATH_FIRST_CARD[] =
    u"/Configurations/Configuration[@ModuleName='Password Protection']/PassWordOnfirstCard";
inline constexpr WCHAR PASSWORD_XPATH_AFTER_DELAY[] =
    u"/Configurations/Configuration[@ModuleName='Password Protection']/PassWordAfterDelay";
inline constexpr WCHAR PASSWORD_XPATH_DELAY_HOURS[] =
    u"/Configurations/Configuration[@ModuleName='Password Protection']/PassWordAfterDelay/DelayHours";

class CXmlDocument {
 public:
  CXmlDocument();
  CXmlDocument(const CXmlDocument &) = delete;
  CXmlDocument &operator=(const CXmlDocument &) = delete;
  virtual ~CXmlDocument();

  // Initialises COM on the calling thread and makes the document once.
  virtual BOOL Create();
  // The attribute's value as a VT_BSTR variant (cleared first); FALSE when the
  // node has no such attribute. The caller clears the variant.
  virtual BOOL GetAttribute(IXMLDOMNode *node, LPCWSTR name, VARIANT &value);

 protected:
  // The first node an XPath selects, or null; the caller releases it.
  IXMLDOMNode *SelectSingleNode(LPCWSTR xpath);

  IXMLDOMDocument *m_document = nullptr;
};

class CXmlPassword : public CXmlDocument {
 public:
  virtual BOOL Load(LPCWSTR path);
  // A missing node: TRUE, disabled. A node without "Enabled": FALSE.
  virtual BOOL IsOnFirstCardEnabled(int &enabled);
  virtual BOOL IsAfterDelayEnabled(int &enabled);
  // The delay in milliseconds; 0 for a missing node or a text not in the list.
  virtual DWORD GetDelayTime();

 private:
  BOOL IsEnabled(LPCWSTR xpath, int &enabled);
};

}  // namespace vorenlm
