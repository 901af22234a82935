// A card printer whose driver files are this build's, for the sheets and events
// of the user-interface library: the printer's default device mode stored, the
// launches recorded, the window manager and the clock virtual.
#pragma once

#include <windows.h>
#include <winspool.h>
#include <winddiui.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/devmode_fixture.h"
#include "localization.h"
#include "platform/process_test.h"
#include "platform/propsheet_test.h"
#include "platform/user_test.h"
#include "sheets.h"

class SheetTest : public CardPrinterTest {
 protected:
  void SetUp() override {
    platform::UserReset();
    platform::ProcessTestReset();
    platform::ProcessSetRecordOnly(true);
    CardPrinterTest::SetUp();
    // The printer's default device mode, as the spooler keeps one for every printer.
    CARD_DEVMODE dm = Defaults(kTestPrinter);
    PRINTER_INFO_2W *info = PrinterInfo2();
    ASSERT_NE(info, nullptr);
    info->pDevMode = reinterpret_cast<DEVMODEW *>(&dm);
    ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<BYTE *>(info), 0));
    info2_.clear();
    localizeStart_ = LocalizeReferenceCount();
  }
  void TearDown() override {
    for (const std::string &e : platform::UserScriptErrors()) ADD_FAILURE() << e;
    EXPECT_EQ(LocalizeReferenceCount(), localizeStart_);
    platform::UserReset();
    platform::ProcessTestReset();
    CardPrinterTest::TearDown();
  }
  PRINTER_INFO_2W *PrinterInfo2() {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    info2_.assign(needed, 0);
    if (!GetPrinterW(printer_, 2, info2_.data(), needed, &needed)) return nullptr;
    return reinterpret_cast<PRINTER_INFO_2W *>(info2_.data());
  }
  // A printer-data value under a key, empty when absent.
  std::vector<BYTE> Stored(LPCWSTR key, LPCWSTR value) {
    DWORD type = 0, needed = 0;
    GetPrinterDataExW(printer_, key, value, &type, nullptr, 0, &needed);
    std::vector<BYTE> data(needed);
    if (needed == 0 || GetPrinterDataExW(printer_, key, value, &type, data.data(), needed, &needed) != ERROR_SUCCESS)
      return {};
    return data;
  }
  static std::u16string Launched() {
    std::u16string all;
    for (const auto &s : platform::ProcessStarts()) all += s.commandLine + u"\n";
    return all;
  }

  // A handle of an ordinary user: no administration, no printer-data writes.
  HANDLE UserHandle() {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(kTestPrinter, &h, nullptr));
    return h;
  }

  std::vector<BYTE> info2_;
  LONG localizeStart_ = 0;
};

// Puts a test's page procedure in a page-table row for the test's life.
class CPageProcedure {
 public:
  CPageProcedure(int iTemplate, DLGPROC proc) : m_template(iTemplate), m_old(PageTableSetProcedure(iTemplate, proc)) {}
  ~CPageProcedure() { PageTableSetProcedure(m_template, m_old); }
  CPageProcedure(const CPageProcedure &) = delete;
  CPageProcedure &operator=(const CPageProcedure &) = delete;

 private:
  int m_template;
  DLGPROC m_old;
};
