// Runs the test child program with "--steps" (see child/card_child.cpp) and reads what
// each step answered.
#pragma once

#include <gtest/gtest.h>
#include <processthreadsapi.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/text.h"

namespace card_test {

class StepChild {
 public:
  // Starts the child; `environment` entries are set for it alone.
  explicit StepChild(const std::vector<std::string> &steps,
                     const std::vector<std::pair<std::string, std::string>> &environment = {}) {
    // mkstemp fills in the X's and creates the file so the name stays reserved; on failure the
    // constructor returns with no child, and started() reports false.
    char name[] = "/tmp/card-steps-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return;
    close(fd);
    out_ = name;
    std::u16string program = platform::PathFromHost(platform::BinDirectory() + "/CardChild.exe");
    // Steps are joined with single spaces and no quoting, so a step that contains a space reaches
    // the child as two arguments.
    std::u16string line = u"CardChild.exe --steps";
    for (const std::string &s : steps) line += u" " + platform::Utf8ToWide(s);
    std::vector<std::pair<std::string, std::string>> saved;
    // The old value is saved with a leading "=", so an empty variable ("=") can be told apart from
    // an unset one (""), which is restored by unsetenv.
    auto set = [&saved](const std::string &key, const std::string &value) {
      const char *old = getenv(key.c_str());
      saved.emplace_back(key, old != nullptr ? std::string("=") + old : std::string());
      setenv(key.c_str(), value.c_str(), 1);
    };
    set("CARD_CHILD_OUT", out_);
    // The variables are set on this process so the child inherits them, and they are restored once
    // it has started.
    for (const auto &[key, value] : environment) set(key, value);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      process_ = pi.hProcess;
      CloseHandle(pi.hThread);
    }
    // Restoring in reverse means a key set twice, such as CARD_CHILD_OUT listed again in
    // environment, ends at its original value.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second.empty()) unsetenv(it->first.c_str());
      else setenv(it->first.c_str(), it->second.c_str() + 1, 1);
    }
  }
  // A child that is still running is killed and waited for, so the output file is removed only
  // after nothing writes to it.
  ~StepChild() {
    if (process_ != nullptr) {
      TerminateProcess(process_, 9);
      WaitForSingleObject(process_, INFINITE);
      CloseHandle(process_);
    }
    if (!out_.empty()) unlink(out_.c_str());
  }
  StepChild(const StepChild &) = delete;
  StepChild &operator=(const StepChild &) = delete;

  bool started() const { return process_ != nullptr; }
  HANDLE process() const { return process_; }
  // Waits for the child to end and returns its exit code.
  DWORD Finish() {
    EXPECT_EQ(WaitForSingleObject(process_, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process_, &code));
    CloseHandle(process_);
    process_ = nullptr;
    return code;
  }
  void Kill() {
    EXPECT_TRUE(TerminateProcess(process_, 9));
    Finish();
  }
  // Every step's answer ("step=answer" lines), in order.
  std::vector<std::pair<std::string, std::string>> Answers() const {
    std::vector<std::pair<std::string, std::string>> all;
    std::ifstream in(out_);
    std::string line;
    while (std::getline(in, line)) {
      // The line splits at its last "=", and lines without one are skipped.
      size_t eq = line.rfind('=');
      if (eq != std::string::npos) all.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return all;
  }
  // The step must match the argument exactly, timeout included (for example "wait:E:100"), and a
  // repeated step gives its answers in order.
  std::vector<std::string> AnswersTo(const std::string &step) const {
    std::vector<std::string> found;
    for (const auto &[s, answer] : Answers())
      if (s == step) found.push_back(answer);
    return found;
  }

 private:
  std::string out_;
  HANDLE process_ = nullptr;
};

}  // namespace card_test
