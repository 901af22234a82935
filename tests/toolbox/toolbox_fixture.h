// A printer served by the language monitor with the simulated printer on its port, a
// plain printer without one, and the toolbox's application object with its profile.
#pragma once

#include <afxwin.h>
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/process_test.h>
#include <platform/propsheet_test.h>
#include <platform/registry_test.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>
#include <platform/user_draw.h>
#include <platform/user_test.h>
#include <printersim/printersim.h>
#include <windows.h>
#include <winspool.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "brektlx.h"
#include "support/sim_printer.h"

namespace toolbox_test {

inline constexpr char16_t kPrinter[] = u"Card Printer";
inline constexpr char16_t kPlain[] = u"Plain Printer";
inline constexpr char16_t kPort[] = u"USB001";

class ToolboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::RegistryReset();
    platform::UserReset();
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
    ASSERT_NO_FATAL_FAILURE(test_support::AddSimulatedPrinter(kPrinter, kPort, printer));
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPlain, u"Plain Driver", nullptr, u"FILE:"));
    NewApp(u"");
  }

  void TearDown() override {
    EXPECT_TRUE(platform::UserScriptErrors().empty()) << platform::UserScriptErrors()[0];
    EXPECT_EQ(platform::UserScriptRemaining(), 0u);
    app.reset();
    platform::UserReset();
    platform::ProcessTestReset();
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::RegistryReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  // A fresh application object (the process's one) with the command-line text after the
  // program's name; its profile is the toolbox's.
  void NewApp(const std::u16string &commandLine) {
    app.reset();
    line.assign(commandLine.begin(), commandLine.end());
    line.push_back(0);
    app = std::make_unique<CBrekTlxApp>();
    app->InitApplicationInstance(GetModuleHandleW(nullptr), line.data(), SW_SHOW);
    app->m_pszAppName = u"VORENTlx";
    app->SetRegistryKey(u"Brelk Electronics, Inc");
  }

  // Runs the program's start for the command line, as a new process would.
  void Run(const std::u16string &commandLine) {
    NewApp(commandLine);
    app->m_pszAppName = u"VORENTlx";
    EXPECT_FALSE(app->InitInstance());
  }

  static std::string Stored(const char16_t *printerName, const char16_t *name) {
    return test_support::StoredText(printerName, name);
  }
  // Text with its NUL, as the language monitor stores its values.
  static void Store(const char16_t *printerName, const char16_t *name, const std::string &text, bool nul = true) {
    test_support::StoreValue(printerName, name, text.c_str(), static_cast<DWORD>(text.size() + (nul ? 1 : 0)));
  }

  std::vector<printersim::Event> Commands() const {
    std::vector<printersim::Event> out;
    for (const printersim::Event &e : printer->EventsSnapshot())
      if (e.kind == printersim::EventKind::Command || e.kind == printersim::EventKind::BulkCommand) out.push_back(e);
    return out;
  }
  // The commands with this command and sub-command number.
  std::vector<printersim::Event> Commands(uint32_t command, uint32_t subCommand) const {
    std::vector<printersim::Event> out;
    for (const printersim::Event &e : Commands())
      if (e.command == command && e.subCommand == subCommand) out.push_back(e);
    return out;
  }

  std::shared_ptr<printersim::Printer> printer;
  std::unique_ptr<CBrekTlxApp> app;
  std::vector<char16_t> line;
};

// A dialog picture for the eye, when CARD_DRAW_DIR is set.
inline void DrawPicture(HWND window, const char *name) {
  const char *dir = std::getenv("CARD_DRAW_DIR");
  if (!dir || !window) return;
  std::string path = std::string(dir) + "/toolbox_" + name + ".png";
  platform::UserDrawWindow(window, path);
}

}  // namespace toolbox_test
