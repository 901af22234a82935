// Printer events: adding a printer tells its user-interface module, on a thread that acts
// for the caller, and the module can step into the spooler's own identity and back. A
// connection's printer tells it when the process caches it anew.
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/spooler_test.h"
#include "platform/text.h"

namespace {

constexpr char16_t kDriver[] = u"Event Driver";

class PrinterEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SpoolerReset();
    platform::SpoolerDriverSetup d;
    d.name = kDriver;
    d.configFile = u"CardTestUi.so";
    ASSERT_TRUE(platform::SpoolerAddDriver(d));
    ui = LoadLibraryW(u"CardTestUi.so");
    ASSERT_NE(ui, nullptr);
    take = reinterpret_cast<void (*)(std::vector<std::u16string> *)>(GetProcAddress(ui, "TestUiTakePrinterEvents"));
    onEvent = reinterpret_cast<void (*)(void (*)())>(GetProcAddress(ui, "TestUiOnPrinterEvent"));
    ASSERT_TRUE(take && onEvent);
    Seen();
  }
  void TearDown() override {
    if (onEvent) onEvent(nullptr);
    if (ui) FreeLibrary(ui);
    platform::SpoolerReset();
  }
  std::vector<std::u16string> Seen() {
    std::vector<std::u16string> seen;
    take(&seen);
    return seen;
  }
  static HANDLE Add(const char16_t *name, const char16_t *driver = kDriver) {
    PRINTER_INFO_2W info{};
    std::u16string n = name, d = driver, port = u"USB001";
    info.pPrinterName = n.data();
    info.pDriverName = d.data();
    info.pPortName = port.data();
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  }

  HMODULE ui = nullptr;
  void (*take)(std::vector<std::u16string> *) = nullptr;
  void (*onEvent)(void (*)()) = nullptr;
};

TEST_F(PrinterEventTest, AddingAPrinterInitialisesItThroughItsUserInterface) {
  HANDLE h = Add(u"Added");
  ASSERT_NE(h, nullptr) << GetLastError();
  ClosePrinter(h);
  // Initialise (3), for the new printer; the module stepped out and back.
  EXPECT_EQ(Seen(), (std::vector<std::u16string>{u"3:Added:11111"}));
  // Only an administrator adds a printer, with a driver that is installed, once.
  EXPECT_EQ(Add(u"Added"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
  EXPECT_EQ(Add(u"Other", u"No Such Driver"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  platform::SpoolerSetFullAccessAllowed(false);
  EXPECT_EQ(Add(u"Other"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Seen().empty());
}

TEST_F(PrinterEventTest, TheModuleActsAsTheSpoolerOnlyBetweenRevertAndImpersonate) {
  // The caller turns out to be an ordinary user once the event runs: what the module opens
  // for administration it opens only as the spooler.
  onEvent([] { platform::SpoolerSetFullAccessAllowed(false); });
  HANDLE h = Add(u"Added");
  EXPECT_EQ(h, nullptr) << "the ordinary user gets no administrator's handle";
  EXPECT_EQ(Seen(), (std::vector<std::u16string>{u"3:Added:01110"}));
  // A thread that acts for nobody has nothing to step out of.
  EXPECT_EQ(RevertToPrinterSelf(), nullptr);
  int other = 0;
  EXPECT_FALSE(ImpersonatePrinterClient(&other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A connection to the printer "Shared" of the one print server, with its event text.
constexpr char16_t kConnection[] = u"\\\\server\\Shared";
constexpr char16_t kRefreshed[] = u"5:\\\\server\\Shared:11111";

class ConnectionEventTest : public PrinterEventTest {
 protected:
  void SetUp() override {
    PrinterEventTest::SetUp();
    HANDLE h = Add(u"Shared");
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
    Seen();
  }
  static bool OpenAndClose(const char16_t *name) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(name, &h, nullptr)) return false;
    ClosePrinter(h);
    return true;
  }
  static BOOL Connect(const char16_t *name) { return AddPrinterConnectionW(const_cast<LPWSTR>(name)); }
  static BOOL Disconnect(const char16_t *name) { return DeletePrinterConnectionW(const_cast<LPWSTR>(name)); }
};

TEST_F(ConnectionEventTest, MakingAConnectionRefreshesItsCacheOnce) {
  ASSERT_TRUE(Connect(kConnection)) << GetLastError();
  // Cache refresh (5), by the connection's name; the module stepped out and back.
  EXPECT_EQ(Seen(), (std::vector<std::u16string>{kRefreshed}));
  // The process has the cache now: opening the connection, by any case, tells nobody.
  EXPECT_TRUE(OpenAndClose(kConnection));
  EXPECT_TRUE(OpenAndClose(u"\\\\SERVER\\shared"));
  EXPECT_TRUE(Seen().empty());
  // Made again, it is cached again.
  ASSERT_TRUE(Connect(kConnection));
  EXPECT_EQ(Seen(), (std::vector<std::u16string>{kRefreshed}));
  // Deleted, the connection's cache goes with it; the next open makes it anew.
  ASSERT_TRUE(Disconnect(kConnection));
  EXPECT_FALSE(Disconnect(kConnection));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_TRUE(OpenAndClose(kConnection));
  EXPECT_TRUE(OpenAndClose(kConnection));
  EXPECT_EQ(Seen(), (std::vector<std::u16string>{kRefreshed}));
}

TEST_F(ConnectionEventTest, TheFirstOpenOfAConnectionInAProcessRefreshesItsCache) {
  // The printer by its own name is no connection.
  EXPECT_TRUE(OpenAndClose(u"Shared"));
  EXPECT_TRUE(Seen().empty());
  EXPECT_TRUE(OpenAndClose(kConnection));
  EXPECT_TRUE(OpenAndClose(kConnection));
  EXPECT_EQ(Seen(), (std::vector<std::u16string>{kRefreshed}));
  // The spooler starts afresh: so does the cache.
  TearDown();
  SetUp();
  EXPECT_TRUE(OpenAndClose(kConnection));
  EXPECT_EQ(Seen(), (std::vector<std::u16string>{kRefreshed}));
}

TEST_F(ConnectionEventTest, ABadConnectionIsRefusedAndTellsNobody) {
  struct CASE {
    const char16_t *name;
    DWORD error;
  } const cases[] = {
      {nullptr, RPC_X_NULL_REF_POINTER},
      {u"Shared", ERROR_INVALID_PRINTER_NAME},
      {u"\\\\server\\", ERROR_INVALID_PRINTER_NAME},
      {u"\\\\\\Shared", ERROR_INVALID_PRINTER_NAME},
      {u"\\\\server", ERROR_INVALID_PRINTER_NAME},
      {u"\\\\server\\Shared\\more", ERROR_INVALID_PRINTER_NAME},
      {u"\\\\server\\No Such Printer", ERROR_INVALID_PRINTER_NAME},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name ? platform::WideToUtf8(c.name) : "null");
    SetLastError(0);
    EXPECT_FALSE(Connect(c.name));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_FALSE(Disconnect(kConnection));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_TRUE(Seen().empty());
}

// A driver added again over the installed one: each printer of it hears DrvUpgradePrinter
// from the new driver's module with the old driver's directory; a printer whose upgrade
// fails stops neither the others nor the driver's installation.
TEST_F(PrinterEventTest, ReplacingTheDriverUpgradesEachOfItsPrinters) {
  auto takeUpgrades = reinterpret_cast<void (*)(std::vector<std::u16string> *)>(GetProcAddress(ui, "TestUiTakeUpgrades"));
  auto refuse = reinterpret_cast<void (*)(const char16_t *)>(GetProcAddress(ui, "TestUiRefuseUpgrade"));
  ASSERT_TRUE(takeUpgrades && refuse);
  platform::SpoolerDriverSetup other;
  other.name = u"Other Driver";
  ASSERT_TRUE(platform::SpoolerAddDriver(other));
  for (HANDLE h : {Add(u"One"), Add(u"Two"), Add(u"Elsewhere", u"Other Driver")}) {
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"One", &h, nullptr));
  std::vector<BYTE> before(4096);
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, before.data(), static_cast<DWORD>(before.size()), &needed));
  const std::u16string oldPath = reinterpret_cast<DRIVER_INFO_3W *>(before.data())->pDriverPath;
  const std::u16string oldDirectory = oldPath.substr(0, oldPath.rfind(u'\\'));
  std::vector<std::u16string> upgrades;
  takeUpgrades(&upgrades);
  refuse(u"One");

  std::u16string name = kDriver, path = u"C:\\Drivers\\New\\VORENGR.dll", data = u"C:\\Drivers\\New\\VORENGR.gpd",
                 config = u"CardTestUi.so";
  DRIVER_INFO_2W info{3, name.data(), nullptr, path.data(), data.data(), config.data()};
  EXPECT_TRUE(AddPrinterDriverExW(nullptr, 2, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
  takeUpgrades(&upgrades);
  EXPECT_EQ(upgrades, (std::vector<std::u16string>{u"1:One:" + oldDirectory, u"1:Two:" + oldDirectory}));
  std::vector<BYTE> after(4096);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, after.data(), static_cast<DWORD>(after.size()), &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<DRIVER_INFO_2W *>(after.data())->pDriverPath), path);
  ClosePrinter(h);
  refuse(u"");

  // Only administrators replace drivers; nothing is upgraded then.
  platform::SpoolerSetFullAccessAllowed(false);
  EXPECT_FALSE(AddPrinterDriverExW(nullptr, 2, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  takeUpgrades(&upgrades);
  EXPECT_TRUE(upgrades.empty());
}

}  // namespace
