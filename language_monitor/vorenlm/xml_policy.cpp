#include "xml_policy.h"

#include <fcntl.h>
#include <platform/text.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <pugixml.hpp>
#include <vector>

namespace vorenlm {

namespace {

struct DELAY_ENTRY {
  const char *text;
  DWORD milliseconds;
};

const DELAY_ENTRY kDelays[] = {
    {"10 minutes", 600000},
    {"30 minutes", 1800000},
    {"1 hour", 3600000},
    {"4 hours", 14400000},
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Paths that name something other than a file of this machine.
bool IsRemotePath(const std::string &path) {
  if (path.rfind("//", 0) == 0 || path.rfind("\\\\", 0) == 0) return true;
  size_t colon = path.find(':');
  size_t slash = path.find_first_of("/\\");
  return colon != std::string::npos && (slash == std::string::npos || colon < slash) && colon != 1;
}

}  // namespace

CXmlDocument::CXmlDocument() = default;
CXmlDocument::~CXmlDocument() = default;

BOOL CXmlDocument::Create() {
  if (m_document) return TRUE;
  try {
    m_document.reset(new pugi::xml_document());
  } catch (const std::bad_alloc &) {
    return Fail(ERROR_OUTOFMEMORY);
  }
  return TRUE;
}

BOOL CXmlDocument::LoadFile(LPCWSTR path) {
  if (path == nullptr || *path == 0 || !m_document) return Fail(ERROR_INVALID_PARAMETER);
  try {
    std::string name = platform::WideToUtf8(std::u16string_view(path, platform::WStrLenBounded(path, 32767)));
    if (IsRemotePath(name) || name.find('\0') != std::string::npos) return Fail(ERROR_INVALID_PARAMETER);
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(ERROR_FILE_NOT_FOUND);
    struct stat st {};
    std::vector<char> bytes;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              (size_t)st.st_size <= XML_POLICY_MAX_SIZE;
    if (ok) {
      bytes.resize((size_t)st.st_size);
      size_t got = 0;
      while (ok && got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) ok = false;
        else got += (size_t)n;
      }
    }
    close(fd);
    if (!ok) return Fail(ERROR_INVALID_DATA);
    pugi::xml_parse_result parsed =
        m_document->load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed) return Fail(ERROR_INVALID_DATA);
  } catch (const std::exception &) {
    return Fail(ERROR_OUTOFMEMORY);
  }
  return TRUE;
}

BOOL CXmlDocument::SelectSingleNode(const char *xpath, pugi::xml_node &node) {
  if (!m_document || xpath == nullptr) return FALSE;
  try {
    node = m_document->select_node(xpath).node();
  } catch (const std::exception &) {
    return FALSE;
  }
  return node ? TRUE : FALSE;
}

BOOL CXmlDocument::GetAttribute(const pugi::xml_node &node, const char *name, std::string &value) {
  value.clear();
  if (!node || name == nullptr) return FALSE;
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return FALSE;
  try {
    value = attribute.value();
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

BOOL CXmlPassword::Load(LPCWSTR path) {
  if (!Create()) return FALSE;
  return LoadFile(path);
}

BOOL CXmlPassword::IsEnabled(const char *xpath, int &enabled) {
  enabled = 0;
  pugi::xml_node node;
  if (!SelectSingleNode(xpath, node)) return TRUE;
  std::string text;
  if (!GetAttribute(node, "Enabled", text)) return FALSE;
  enabled = text == "True" ? 1 : 0;
  return TRUE;
}

BOOL CXmlPassword::IsOnFirstCardEnabled(int &enabled) { return IsEnabled(PASSWORD_XPATH_FIRST_CARD, enabled); }
BOOL CXmlPassword::IsAfterDelayEnabled(int &enabled) { return IsEnabled(PASSWORD_XPATH_AFTER_DELAY, enabled); }

DWORD CXmlPassword::GetDelayTime() {
  pugi::xml_node node;
  if (!SelectSingleNode(PASSWORD_XPATH_DELAY_HOURS, node)) return 0;
  std::string text;
  if (!GetAttribute(node, "DelayTime", text)) return 0;
  for (const DELAY_ENTRY &entry : kDelays) {
    if (text == entry.text) return entry.milliseconds;
  }
  return 0;
}

}  // namespace vorenlm
