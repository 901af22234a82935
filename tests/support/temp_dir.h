// A directory of its own for one test, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace cardtest {

class CTempDir {
 public:
  explicit CTempDir(const char *prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  CTempDir(const CTempDir &) = delete;
  CTempDir &operator=(const CTempDir &) = delete;
  ~CTempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  const std::string &Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace cardtest
