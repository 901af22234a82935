// The password-policy file: an XML document read with pugixml, which never loads a DTD
// or an external entity. Only local regular files of a bounded size are read.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace vorenlm {

inline constexpr char PASSWORD_XPATH_FIRST_CARD[] =
    "/Configurations/Configuration[@ModuleName='Password Protection']/PassWordOnfirstCard";
inline constexpr char PASSWORD_XPATH_AFTER_DELAY[] =
    "/Configurations/Configuration[@ModuleName='Password Protection']/PassWordAfterDelay";
inline constexpr char PASSWORD_XPATH_DELAY_HOURS[] =
    "/Configurations/Configuration[@ModuleName='Password Protection']/PassWordAfterDelay/DelayHours";
inline constexpr size_t XML_POLICY_MAX_SIZE = 1 << 20;

class CXmlDocument {
 public:
  CXmlDocument();
  CXmlDocument(const CXmlDocument &) = delete;
  CXmlDocument &operator=(const CXmlDocument &) = delete;
  virtual ~CXmlDocument();

  virtual BOOL Create();
  // The attribute's text; FALSE when the node has no such attribute.
  virtual BOOL GetAttribute(const pugi::xml_node &node, const char *name, std::string &value);

 protected:
  // Parses a local file; FALSE (with a last error) when it cannot be read or parsed.
  BOOL LoadFile(LPCWSTR path);
  // The first node an XPath selects; FALSE when none does.
  BOOL SelectSingleNode(const char *xpath, pugi::xml_node &node);

  std::unique_ptr<pugi::xml_document> m_document;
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
  BOOL IsEnabled(const char *xpath, int &enabled);
};

}  // namespace vorenlm
