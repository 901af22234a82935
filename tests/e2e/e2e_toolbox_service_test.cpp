// A printer added through the spooler service is initialised there: the driver's user
// interface starts the toolbox for its silent device configuration, as a program of its
// own, and that program reaches the service and the printer behind it.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/service_run.h"
#include "support/sim_printer.h"

namespace {

constexpr char16_t kPrinter[] = u"Card Printer";
constexpr char16_t kDriver[] = u"VOREN Card Printer";
// Only a toolbox that hangs comes near this.
constexpr int kSafetyMs = 60000;

// "pid (name) state ppid ...": the name and the parent of a process, if it still exists.
bool ProcessOf(pid_t pid, std::string &name, pid_t &parent) {
  std::string stat;
  try {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure &) {
    return false;  // it ended while its entry was read
  }
  size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || close + 4 > stat.size()) return false;
  name = stat.substr(open + 1, close - open - 1);
  parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
  return true;
}

// The programs of this name that a program this test started has started.
std::vector<pid_t> StartedByOurPrograms(const std::string &program) {
  std::vector<pid_t> found;
  DIR *proc = opendir("/proc");
  if (!proc) return found;
  while (dirent *e = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    std::string name, parentName;
    pid_t parent = 0, grandparent = 0;
    if (pid <= 0 || !ProcessOf(pid, name, parent) || name != program) continue;
    if (ProcessOf(parent, parentName, grandparent) && grandparent == getpid()) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// Waits for the process to end (one that has ended already is not found).
bool WaitForEnd(pid_t pid) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, kSafetyMs);
  } while (ready < 0 && errno == EINTR);
  close(fd);
  return ready == 1;
}

// The pairs "Key=value;" of a stored flag text, as the service keeps it.
std::map<std::string, std::string> StoredPairs(const char16_t *value) {
  std::map<std::string, std::string> pairs;
  std::string text = test_support::StoredValue(kPrinter, value);
  if (text == "<absent>" || text == "<no printer>") return pairs;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at), equals = text.find('=', at);
    if (end == std::string::npos || equals == std::string::npos || equals > end) break;
    pairs[text.substr(at, equals - at)] = text.substr(equals + 1, end - equals - 1);
    at = end + 1;
  }
  return pairs;
}

class ToolboxThroughTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClockSetMode(platform::ClockMode::Scaled, 200.0);
    platform::SpoolerReset();
    platform::UsbMonReset();
    ASSERT_TRUE(run.StartPrinter());
    ASSERT_TRUE(run.StartService()) << run.ServiceErrors();
    platform::SpoolerUseService(run.Socket().c_str());
    platform::SpoolerDriverSetup driver;
    driver.name = kDriver;
    driver.monitorName = u"VORENLM.dll";
    ASSERT_TRUE(platform::SpoolerAddDriver(driver));
  }
  void TearDown() override {
    platform::SpoolerUseService(nullptr);
    platform::SpoolerReset();
    platform::UsbMonReset();
    platform::ClockSetMode(platform::ClockMode::Real);
  }

  // Installs the printer on the service's port; the service runs the toolbox's device
  // configuration for it before it answers, and the toolbox ends on its own.
  void AddPrinterOnThePort() {
    PRINTER_INFO_2W info{};
    std::u16string name = kPrinter, driver = kDriver, port = u"USB001";
    info.pPrinterName = name.data();
    info.pDriverName = driver.data();
    info.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
    for (pid_t toolbox : StartedByOurPrograms("VORENTlx.exe")) ASSERT_TRUE(WaitForEnd(toolbox));
  }

  cardtest::CServiceRun run;
};

TEST_F(ToolboxThroughTheService, InitialisingThePrinterRunsTheToolboxsDeviceConfiguration) {
  EXPECT_TRUE(StoredPairs(u"ConfigInfoDriver").empty());
  ASSERT_NO_FATAL_FAILURE(AddPrinterOnThePort());
  // The printer on the service's port reports a flipper and a magnetic encoder and no
  // laminator: the toolbox wrote that as the driver's configuration.
  std::map<std::string, std::string> modules = StoredPairs(u"ConfigInfoDriver");
  EXPECT_EQ(modules["FlipperModule"], "1");
  EXPECT_EQ(modules["MagModule"], "1");
  EXPECT_EQ(modules["LamModule"], "0");
}

// The toolbox's Advanced Settings tab opened right after Calibrate Film: the maintenance
// job goes out through the service and the language monitor, and the tab's refreshed read
// (delete the value, read it again) of the printer's settings gets the printer's answer
// at whatever moment of the job's end it comes (or "busy" while the port stays taken), never
// "not found".
TEST_F(ToolboxThroughTheService, ARefreshedReadRightAfterAMaintenanceJobGetsThePrintersAnswer) {
  ASSERT_NO_FATAL_FAILURE(AddPrinterOnThePort());
  std::u16string name = kPrinter;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  const std::vector<uint8_t> calibrate = printersim::MakeCommandPacket(17, 0, 0, 0, nullptr, 0);
  for (int round = 1; round <= 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, &all));
    std::u16string document = u"Support Services", type = u"RAW";
    DOC_INFO_1W doc{document.data(), nullptr, type.data()};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u) << GetLastError();
    ASSERT_TRUE(StartPagePrinter(h));
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, const_cast<uint8_t *>(calibrate.data()), static_cast<DWORD>(calibrate.size()),
                             &written));
    ASSERT_TRUE(EndPagePrinter(h));
    ASSERT_TRUE(EndDocPrinter(h));
    // Read again and again while the job leaves: each read is one of the moments after it. A
    // port that a loaded machine keeps taken for the monitor's whole wait (a few real
    // milliseconds at the service's clock) is busy, and the read is made again.
    for (int read = 1; read <= 3; ++read) {
      DWORD result = ERROR_BUSY, valueType = 0, needed = 0;
      std::vector<BYTE> buffer(16384);
      for (int attempt = 1; attempt <= 100 && result == ERROR_BUSY; ++attempt) {
        DeletePrinterDataW(h, u"CurrentSettings");
        result = GetPrinterDataW(h, u"CurrentSettings", &valueType, buffer.data(), static_cast<DWORD>(buffer.size()),
                                 &needed);
      }
      EXPECT_EQ(result, DWORD{ERROR_SUCCESS}) << "read " << read;
      const std::string text(reinterpret_cast<const char *>(buffer.data()),
                             strnlen(reinterpret_cast<const char *>(buffer.data()), std::min<DWORD>(needed, 16384)));
      EXPECT_NE(text.find("=2900,"), std::string::npos) << "read " << read << ": " << text.substr(0, 80);
    }
    ClosePrinter(h);
  }
}

}  // namespace
