/*
 * Checks the status tables and the status chain. The error class table is compared with a readable
 * grouped listing that ExpandGroups turns into type-to-class pairs, and the print state table is
 * compared with an explicit map. ScriptedDevice stands in for the printer and answers each command
 * and sub-command pair with bytes a test stores. The status tests use it to feed device text such
 * as "MEM:131072;ERR:1,145,0,1;" and then check the reduced text, device error, status code, error
 * class, busy and printing flags. They also check the PrinterError and CurrentActivity values
 * built on that reply.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "lm_test_util.h"
#include "print_monitor.h"

using namespace vorenlm;
using lmtest::Bytes;

namespace {

// The error classes as the printer's documentation groups them.
const char *const kGroupedClasses =
    "1: 12, 71, 92, 148, 151, 154, 156, 169, 171, 179-198, 239, 240, 242, 243\n"
    "2: 1, 4-10, 34, 38-43, 46, 64-67, 87-89, 98, 107, 114-117, 120, 129, 139, 140, 142-144, 150, "
    "153, 155, 160, 161, 178, 248-256, 267-289, 291-294, 301\n"
    "3: 36, 37, 152\n"
    "4: 47, 106, 147\n"
    "5: 136\n"
    "10: 76, 79, 80, 297\n"
    "11: 146, 265\n"
    "20: 13, 14, 20, 35, 73, 75, 77, 78, 81\n"
    "21: 15-19, 49, 68, 70, 72, 83, 110, 112, 137, 138, 200, 290, 295, 296, 300\n"
    "22: 82, 85, 86\n"
    "23: 74, 84\n"
    "24: 50, 51, 53, 55, 145, 212-216\n"
    "25: 118\n"
    "26: 69\n"
    "30: 44, 130-135, 199\n"
    "31: 45, 201\n"
    "40: 100, 101, 124-126\n"
    "41: 21, 93, 172\n"
    "42: 25\n"
    "43: 24, 90, 91\n"
    "44: 11, 22, 23, 99, 108, 109, 119\n"
    "45: 128, 141, 170\n"
    "46: 121\n"
    "47: 122, 123\n"
    "48: 94\n"
    "49: 95\n"
    "50: 96\n"
    "52: 97\n"
    "60: 31\n"
    "61: 30\n"
    "62: 127\n"
    "70: 33, 177, 203\n"
    "80: 32\n"
    "90: 2, 3, 102-105, 111\n"
    "110: 52, 54, 56, 60, 61, 207, 211, 217, 218, 245-247, 257-264, 266, 298, 299\n"
    "111: 48\n"
    "112: 62\n"
    "113: 59\n"
    "114: 63\n"
    "115: 57, 58, 219-228, 233-238\n"
    "116: 210\n"
    "117: 229, 230\n"
    "118: 231, 232, 241\n"
    "119: 208, 209\n"
    "120: 206\n"
    "121: 204\n"
    "122: 205\n"
    "130: 27, 157\n"
    "131: 29, 159\n"
    "132: 28, 167, 168, 174, 175\n"
    "133: 163, 173\n"
    "134: 162, 164-166\n"
    "135: 26, 113, 158, 176, 244\n";

// Each line is "class: items", with items separated by commas and written either as one type or as
// a range a-b; "2: 4-10" yields types 4 through 10, all in class 2. std::stoi skips the blank
// after each comma, but a blank line would make it throw, so the listing must contain no empty
// lines.
std::map<int, int> ExpandGroups(const char *groups) {
  std::map<int, int> classes;
  std::istringstream lines(groups);
  std::string line;
  while (std::getline(lines, line)) {
    int errorClass = std::stoi(line.substr(0, line.find(':')));
    std::istringstream items(line.substr(line.find(':') + 1));
    std::string item;
    while (std::getline(items, item, ',')) {
      size_t dash = item.find('-');
      int first = std::stoi(item.substr(0, dash));
      int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
      for (int type = first; type <= last; type++) {
        // emplace keeps the first class for a repeated type, and the failed insertion is reported
        // as a test failure rather than ignored.
        EXPECT_TRUE(classes.emplace(type, errorClass).second) << "type listed twice: " << type;
      }
    }
  }
  return classes;
}

TEST(ErrorClassTable, MatchesTheGroupedListing) {
  std::map<int, int> expected = ExpandGroups(kGroupedClasses);
  // The listing must expand to 299 distinct types, so a mistyped range shows up here before the
  // tables are compared.
  ASSERT_EQ(expected.size(), 299u);
  ASSERT_EQ(ERROR_CLASS_COUNT, 299u);
  std::map<int, int> table;
  std::set<int> classes;
  for (size_t i = 0; i < ERROR_CLASS_COUNT; i++) {
    // Each table type must appear once; a repeat fails this check.
    EXPECT_TRUE(table.emplace(ERROR_CLASS_TABLE[i].type, ERROR_CLASS_TABLE[i].errorClass).second);
    classes.insert(ERROR_CLASS_TABLE[i].errorClass);
  }
  EXPECT_EQ(table, expected);
  EXPECT_EQ(classes.size(), 53u);
  for (const auto &[type, errorClass] : expected) EXPECT_EQ(ErrorClassOfType(type), errorClass);
  // Types outside the table fall back to 1, the same value as the listed class 1 types.
  for (int absent : {0, 149, 202, 302, -1}) EXPECT_EQ(ErrorClassOfType(absent), 1);
}

// Every state from -5 to 59 is checked: states in the map give their activity and any other gives
// -2, e.g. 7 gives -2 and 51 gives 90.
TEST(ActivityTable, MapsPrintStates) {
  const std::map<int, int> expected = {
      {0, 0},   {1, 2},   {2, 20},  {3, 21},  {4, 22}, {5, 23}, {6, 24}, {10, 2}, {11, 30},
      {12, 31}, {13, 32}, {14, 33}, {15, 34}, {20, 2}, {21, 2}, {29, 3}, {30, 3}, {31, 5},
      {32, 1},  {33, 2},  {34, 2},  {35, 3},  {36, 3}, {37, 3}, {38, 6}, {39, 4}, {40, 2},
      {41, 2},  {42, 70}, {43, 71}, {44, 2},  {50, 2}, {51, 90}};
  ASSERT_EQ(ACTIVITY_COUNT, 33u);
  for (int state = -5; state < 60; state++) {
    auto found = expected.find(state);
    EXPECT_EQ(ActivityOfPrintState(state), found == expected.end() ? -2 : found->second) << state;
  }
}

// A device that answers each command with the data a test gives it.
struct ScriptedDevice {
  // Keyed by the command and sub-command read at offsets 14 and 18 of the command bytes; a missing
  // key answers with an empty reply.
  std::map<std::pair<uint32_t, uint32_t>, Bytes> replies;
  std::vector<Bytes> parts;
  size_t next = 0;
  // The lambdas capture this, so the ScriptedDevice must outlive the Device it returns.
  lmtest::Device Make() {
    return lmtest::Device{
        [this](const uint8_t *p, size_t n) {
          // Commands shorter than 40 bytes are refused, which fails the set.
          if (n < 40) return false;
          auto key = std::make_pair(ZrqReadDword(p + 14), ZrqReadDword(p + 18));
          auto found = replies.find(key);
          // Each set replaces the pending parts and restarts at the first, so a second exchange
          // never sees leftovers of the first.
          parts = lmtest::ReplyParts(found == replies.end() ? Bytes() : found->second);
          next = 0;
          return true;
        },
        [this](uint8_t *buf, size_t cap) -> size_t {
          // Returning 0 once the parts run out signals that the device has nothing more.
          if (next >= parts.size()) return 0;
          const Bytes &part = parts[next++];
          // A part larger than the buffer is cut to cap, and the rest of it is lost.
          size_t n = std::min(cap, part.size());
          std::copy(part.begin(), part.begin() + n, buf);
          return n;
        }};
  }
};

// A four-byte reply carrying the count; ShortCardCountFailsThePoll sends two bytes instead.
Bytes CountBytes(uint32_t count) {
  Bytes b(4);
  lmtest::PutDword(b, 0, count);
  return b;
}

// A text of nullptr skips the text check; deviceError, statusCode and errorClass are compared only
// when ok is true.
struct StatusCase {
  const char *device;
  bool ok;
  const char *text;
  int deviceError;
  int statusCode;
  int errorClass;
  bool busy;
  bool printing;
};

// Worked values: MEM 65535 is busy while 65536 is not, and "ERR:1,145,0,1" gives device error 145,
// class 24, printing and Print=1. Types 71 then 92 give status code 1, but 92 then 71 give 2, so
// entry order matters. Print= takes the fourth number of the first entry, as Print=32 in the
// 12-then-0 case shows.
TEST(StatusValue, ReducesTheDeviceText) {
  const StatusCase cases[] = {
      {"MEM:131072;", true, "Print=0;Count=5;Memory=131072;", 0, -1, 1, false, false},
      {"MEM:131072;ERR:0,0,0,32;", true, "Print=32;Count=5;Memory=131072;", 0, -1, 1, false, false},
      {"MEM:131072;ERR:1,145,0,1;", true, "Print=1;Count=5;Memory=131072;", 145, -1, 24, false,
       true},
      {"MEM:131072;ERR:0,71,1,32;ERR:0,92,1,32;", true, nullptr, 0, 1, 1, false, false},
      {"MEM:131072;ERR:0,92,1,32;ERR:0,71,1,32;", true, nullptr, 0, 2, 1, false, false},
      {"MEM:131072;ERR:0,156,1,32;", true, nullptr, 0, 3, 1, false, false},
      {"MEM:131072;ERR:0,239,1,32;ERR:0,240,1,32;", true, nullptr, 0, 4, 1, false, false},
      {"MEM:131072;ERR:0,240,1,32;", true, nullptr, 0, 5, 1, false, false},
      {"MEM:131072;ERR:0,12,1,29;", true, "Print=29;Count=5;Memory=131072;", 0, -1, 6, false, true},
      {"MEM:131072;ERR:0,12,1,32;ERR:0,0,0,29;", true, "Print=32;Count=5;Memory=131072;", 0, -1, 6,
       false, false},
      {"MEM:65535;", true, "Print=0;Count=5;Memory=65535;", 0, -1, 1, true, false},
      {"MEM:65536;", true, "Print=0;Count=5;Memory=65536;", 0, -1, 1, false, false},
      {"MEM:131072;ERR:0,999,7,1;", true, nullptr, 999, -1, 1, false, true},
      {"MEM:131072;ERR:0,4,5,1;", true, nullptr, 4, -1, 2, false, true},
      {"MEM:131072;ERR:0,32,3,10;ERR:2,4,6,1;", true, nullptr, 4, -1, 2, false, false},
      {"MEM:131072;ERR:0,55,0,39;", true, nullptr, 55, -1, 24, false, false},
      {"MEM:131072;ERR:0,62,0,32;", true, nullptr, 62, -1, 112, false, false},
      {"MEM:131072;ERR:0,152,9,1;", true, nullptr, 152, -1, 3, false, true},
      // Without "MEM:" first, the memory field takes what stands there.
      {"ERR:0,0,0,32;MEM:131072;", true, "Print=32;Count=5;Memory=ERR:0;0;0;32;131072;", 0, -1, 1,
       true, false},
      {"ERR:0,0,0,32;", false, nullptr, 0, 0, 0, false, false},
      {"", false, nullptr, 0, 0, 0, false, false},
  };
  for (const StatusCase &c : cases) {
    SCOPED_TRACE(c.device);
    CPrintMonitorZRQ registry;
    CData *chain = registry.GetData(VALUE_ID_STATUS);
    ASSERT_NE(chain, nullptr);
    ScriptedDevice device;
    // Each poll sends two commands: the card count under {4, 5} and the status under {50, 4}.
    device.replies[{4, 5}] = CountBytes(5);
    device.replies[{50, 4}] = lmtest::TextBytes(c.device);
    lmtest::Device link = device.Make();
    bool ok = lmtest::ExchangeChain(link, chain);
    EXPECT_EQ(ok, c.ok);
    // A failed poll leaves no status to inspect, so the remaining checks are skipped.
    if (!ok) continue;
    CDataStatusZRQ *status = registry.GetStatusData();
    ASSERT_NE(status, nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(std::string(status->GetResponse()), c.text);
    }
    // -7 is no expected value, so a GetDeviceError that leaves the variable untouched is caught.
    int deviceError = -7;
    EXPECT_TRUE(status->GetDeviceError(deviceError));
    EXPECT_EQ(deviceError, c.deviceError);
    EXPECT_EQ(status->GetStatusCode(), c.statusCode);
    EXPECT_EQ(status->GetErrorClass(), c.errorClass);
    EXPECT_EQ(status->IsBusy(), (BOOL)c.busy);
    EXPECT_EQ(status->IsPrinting(), (BOOL)c.printing);
    int errorClass = 0, statusCode = 0;
    // Evaluate reports success only for class 1 when not busy, but it fills in class and status
    // code in either case.
    EXPECT_EQ(status->Evaluate(errorClass, statusCode), (BOOL)(c.errorClass == 1 && !c.busy));
    EXPECT_EQ(errorClass, c.errorClass);
    EXPECT_EQ(statusCode, c.statusCode);
  }
}

// The status text is valid, yet the two-byte card count alone fails the whole poll.
TEST(StatusValue, ShortCardCountFailsThePoll) {
  CPrintMonitorZRQ registry;
  ScriptedDevice device;
  device.replies[{4, 5}] = Bytes{1, 0};
  device.replies[{50, 4}] = lmtest::TextBytes("MEM:131072;");
  lmtest::Device link = device.Make();
  EXPECT_FALSE(lmtest::ExchangeChain(link, registry.GetData(VALUE_ID_STATUS)));
}

// Reuses one chain for two polls. The first reply's second entry has type 4, and the second reply
// has only the type 0 entry, so the device error must drop to 0 and the entry list must end after
// one entry.
TEST(StatusValue, FewerEntriesDropStaleOnes) {
  CPrintMonitorZRQ registry;
  CData *chain = registry.GetData(VALUE_ID_STATUS);
  ScriptedDevice device;
  device.replies[{4, 5}] = CountBytes(1);
  device.replies[{50, 4}] = lmtest::TextBytes("MEM:131072;ERR:0,0,0,32;ERR:0,4,6,1;");
  lmtest::Device link = device.Make();
  ASSERT_TRUE(lmtest::ExchangeChain(link, chain));
  int type = 0;
  // The return value is ignored here; only the type it writes is compared.
  registry.GetStatusData()->GetDeviceError(type);
  EXPECT_EQ(type, 4);
  device.replies[{50, 4}] = lmtest::TextBytes("MEM:131072;ERR:0,0,0,32;");
  ASSERT_TRUE(lmtest::ExchangeChain(link, chain));
  registry.GetStatusData()->GetDeviceError(type);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(registry.GetStatusData()->FirstEntry().NextEntry(), nullptr);
}

struct ValueCase {
  const char16_t *request;
  const char *device;
  bool ok;
  const char *text;
};

// Only {50, 4} is scripted, so these values must need nothing but the status reply. "MEM:131072;"
// with no entries gives PrinterError 1 and CurrentActivity 0, and text without "MEM:" fails.
TEST(StatusValue, PrinterErrorAndActivity) {
  const ValueCase cases[] = {
      {u"PrinterError", "MEM:131072;ERR:1,145,0,1;", true, "24"},
      {u"PrinterError", "MEM:131072;ERR:0,12,1,29;", true, "6"},
      {u"PrinterError", "MEM:131072;", true, "1"},
      {u"PrinterError", "ERR:0,4,6,1;", false, ""},
      {u"CurrentActivity", "MEM:131072;ERR:0,0,0,32;", true, "1"},
      {u"CurrentActivity", "MEM:131072;ERR:0,0,0,7;", true, "-2"},
      {u"CurrentActivity", "MEM:131072;ERR:0,0,0,51;", true, "90"},
      {u"CurrentActivity", "MEM:131072;", true, "0"},
      {u"CurrentActivity", "no status", false, ""},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.device);
    CPrintMonitorZRQ registry;
    CData *value = registry.GetDataForRequest(c.request);
    ASSERT_NE(value, nullptr);
    ScriptedDevice device;
    device.replies[{50, 4}] = lmtest::TextBytes(c.device);
    lmtest::Device link = device.Make();
    EXPECT_EQ(lmtest::ExchangeChain(link, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(lmtest::ChainText(value), c.text);
    }
  }
}

}  // namespace
