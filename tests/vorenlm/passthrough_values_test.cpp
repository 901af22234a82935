// The passthrough values against the simulated printer: bytes from a bidi blob or from
// the printer data PassthroughIn, the raw and the APDU forms, and the refusals.
#include <gtest/gtest.h>
#include <platform/spooler_test.h>
#include <printersim/printersim.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "data_passthrough.h"
#include "lm_test_util.h"
#include "print_monitor.h"

using namespace vorenlm;

namespace {

// The printer under test is on USB001, the port every authorization check is made for; SetUp adds
// a second printer on USB002 for the refusals.
constexpr char16_t kPrinter[] = u"Card Printer";
constexpr char16_t kPort[] = u"USB001";

// Forwards the exchange's SETs and GETs to the simulated printer, which is captured by reference,
// so the printer must outlive the returned Device.
lmtest::Device Link(printersim::Printer &printer) {
  return lmtest::Device{[&printer](const uint8_t *p, size_t n) { return printer.VendorSet(p, n); },
                        [&printer](uint8_t *buf, size_t cap) { return printer.VendorGet(buf, cap); }};
}

// Writes two upper-case hex digits per byte, the form that PassthroughIn and the PassthroughOut
// reply text use.
std::string Hex(const std::vector<uint8_t> &bytes) {
  std::string text;
  char pair[3];
  for (uint8_t b : bytes) {
    snprintf(pair, sizeof(pair), "%.2X", b);
    text += pair;
  }
  return text;
}

// The request of an APDU: the 20-byte command record and its payload.
std::vector<uint8_t> Apdu(uint32_t command, uint32_t subCommand, uint32_t arg1, uint32_t arg2,
                          const std::vector<uint8_t> &payload, long long payloadLength = -1) {
  // payloadLength overrides the recorded PayloadLength, so a request can claim more or fewer bytes
  // than it carries: Apdu(4, 2, 0, 59, {151, 0, 9, 9}, 2) is 24 bytes that record 2.
  std::vector<uint8_t> b(20 + payload.size());
  lmtest::PutDword(b, 0, command);
  lmtest::PutDword(b, 4, subCommand);
  lmtest::PutDword(b, 8, arg1);
  lmtest::PutDword(b, 12, arg2);
  lmtest::PutDword(b, 16, payloadLength >= 0 ? (uint32_t)payloadLength : (uint32_t)payload.size());
  std::copy(payload.begin(), payload.end(), b.begin() + 20);
  return b;
}

// The entry points at the caller's bytes without copying them, so the vector must stay alive while
// the entry is used.
BIDI_REQUEST_DATA Blob(std::vector<uint8_t> &bytes) {
  BIDI_REQUEST_DATA entry{};
  entry.data.dwBidiType = BIDI_BLOB;
  entry.data.u.biData.cbBuf = (DWORD)bytes.size();
  entry.data.u.biData.pData = bytes.data();
  return entry;
}

class PassthroughTest : public ::testing::Test {
 protected:
  // Every test starts with a fresh spooler holding both printers. The serial number set here is
  // the "VS01,77" that the replies to command 4/4 carry in the checks below.
  void SetUp() override {
    platform::SpoolerReset();
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, u"Card Driver", nullptr, kPort));
    ASSERT_TRUE(platform::SpoolerAddPrinter(u"Other Printer", u"Card Driver", nullptr, u"USB002"));
    device = Link(printer);
    printer.state().serialNumber = "VS01,77";
  }
  void TearDown() override { platform::SpoolerReset(); }

  // Writes the hex text with its terminating zero as binary printer data, through a handle opened
  // with administer access.
  void StoreIn(const char16_t *printerName, const std::string &hex) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    ASSERT_TRUE(OpenPrinterW(printerName, &h, &admin));
    ASSERT_EQ(SetPrinterDataW(h, PASSTHROUGH_IN_VALUE, REG_BINARY, (const BYTE *)hex.c_str(), (DWORD)hex.size() + 1),
              (DWORD)ERROR_SUCCESS);
    ClosePrinter(h);
  }

  // A printer-data request as the request path runs it.
  bool Request(const char16_t *request, std::string *text = nullptr, CData **made = nullptr) {
    // The made pointer hands back the object even when a later step fails, so a test can inspect
    // what the request produced.
    CData *object = registry.GetDataForRequest(request);
    if (made) *made = object;
    if (object == nullptr) return false;
    // Authorization for kPort is checked before anything is sent, so a refusal ends the request
    // with no SET.
    if (!ValueAuthorizeRequest(object, kPort)) return false;
    if (!lmtest::ExchangeChain(device, object)) return false;
    if (text) *text = lmtest::ChainText(object);
    return true;
  }

  // A bidi request: the object of the schema takes the entry, then the exchange.
  bool Bidi(DWORD id, const BIDI_REQUEST_DATA &entry, BOOL get, std::vector<uint8_t> *reply = nullptr) {
    // Only passthrough values accept a bidi entry; any other object for that id fails the cast and
    // the request.
    auto *value = dynamic_cast<CDataPassthrough *>(registry.GetData(id));
    if (value == nullptr || !value->SetBidiRequest(entry, get)) return false;
    if (!lmtest::ExchangeChain(device, value)) return false;
    if (reply) {
      DWORD size = 0;
      const BYTE *bytes = value->GetReplyBytes(size);
      reply->assign(bytes, bytes + size);
    }
    return true;
  }

  // Malformed packets count as SETs too, so a refused request must leave this list empty, not just
  // free of commands.
  std::vector<printersim::Event> Sets() {
    std::vector<printersim::Event> out;
    for (const auto &e : printer.events())
      if (e.kind == printersim::EventKind::Command || e.kind == printersim::EventKind::BadPacket) out.push_back(e);
    return out;
  }

  printersim::Printer printer;
  lmtest::Device device;
  CPrintMonitorZRQ registry;
};

// Digits are taken two at a time through strtol and a trailing odd digit is dropped. More than
// PASSTHROUGH_MAX_REQUEST bytes of digits are refused.
TEST(PassthroughHex, PairsByStrtolAndOddDigitDropped) {
  struct Case {
    const char *text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"", {}},
      {"0A1b", {0x0A, 0x1B}},
      {"FF0", {0xFF}},
      {"7", {}},
      {"G1", {0x00}},  // strtol stops at the first non-digit
      {"1G", {0x01}},
  };
  for (const Case &c : cases) {
    std::vector<BYTE> bytes;
    ASSERT_TRUE(PassthroughDecodeHex(c.text, strlen(c.text), bytes)) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  std::string tooLong((PASSTHROUGH_MAX_REQUEST + 1) * 2, '0');
  std::vector<BYTE> bytes;
  EXPECT_FALSE(PassthroughDecodeHex(tooLong.data(), tooLong.size(), bytes));
}

// The settings editor's old road: a whole packet as hex in PassthroughIn, the reply as hex.
TEST_F(PassthroughTest, PassthroughOutFromPrinterData) {
  // With no payload this is the 40-byte control packet, stored as hex in PassthroughIn.
  std::vector<uint8_t> packet = printersim::MakeCommandPacket(4, 4, 0, 0, nullptr, 0);
  ASSERT_EQ(packet.size(), 40u);
  const std::vector<std::vector<uint8_t>> parts =
      printersim::MakeReplyParts(4, 4, 0, (const uint8_t *)"VS01,77", 7);
  // The trailing odd digit "F" is dropped, so both runs send the same 40-byte packet.
  for (const char *odd : {"", "F"}) {
    SCOPED_TRACE(odd);
    printer.ClearEvents();
    StoreIn(kPrinter, Hex(packet) + odd);
    std::string text;
    ASSERT_TRUE(Request(u"PassthroughOut/Card Printer", &text));
    auto sets = Sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].kind, printersim::EventKind::Command);
    EXPECT_EQ(sets[0].bytes, 40u);
    EXPECT_EQ(sets[0].command, 4u);
    // The raw reads, packet heads included, in upper-case hex.
    EXPECT_EQ(text, Hex(parts[0]));
  }
}

TEST_F(PassthroughTest, PassthroughApduFromPrinterData) {
  // Twenty record bytes plus four zero bytes reach the 24-byte minimum of the APDU form, as the
  // 23-byte case below shows.
  StoreIn(kPrinter, Hex(Apdu(4, 4, 0, 0, {})) + "00000000");
  std::string text;
  ASSERT_TRUE(Request(u"PassthroughAPDU/Card Printer", &text));
  // The reply data as text, with the base format's ";" for ",".
  EXPECT_EQ(text, "VS01;77");
}

TEST_F(PassthroughTest, ApduBuildsTheControlPacket) {
  struct Case {
    const char *name;
    std::vector<uint8_t> request;
    bool ok;
    size_t packetSize;
  } cases[] = {
      {"24 bytes with PayloadLength 4", Apdu(4, 2, 0, 59, {150, 0, 0, 0}), true, 44},
      {"payload of 2 with 2 more bytes behind", Apdu(4, 2, 0, 59, {151, 0, 9, 9}, 2), true, 42},
      {"23 bytes", Apdu(4, 2, 0, 59, {150, 0, 0}), false, 0},
      {"payload longer than given", Apdu(4, 2, 0, 59, {150, 0, 0, 0}, 5), false, 0},
      {"payload above 480", Apdu(4, 2, 0, 59, std::vector<uint8_t>(481, 0)), false, 0},
      {"huge PayloadLength", Apdu(4, 2, 0, 59, {1, 2, 3, 4}, 0xFFFFFFF0LL), false, 0},
  };
  // The rows run in order against one printer. The first writes 150 to setting 59, and the second
  // overwrites it with 151, the first payload byte under PayloadLength 2. A 44-byte packet is 40
  // bytes plus 4 payload bytes.
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    printer.ClearEvents();
    std::vector<uint8_t> reply;
    EXPECT_EQ(Bidi(VALUE_ID_PASSTHROUGH_APDU, Blob(c.request), TRUE, &reply), c.ok);
    auto sets = Sets();
    // A refused request sends nothing at all, not even a malformed packet.
    ASSERT_EQ(sets.size(), c.ok ? 1u : 0u);
    if (!c.ok) continue;
    EXPECT_EQ(sets[0].bytes, c.packetSize);
    // Command and sub-command are checked together: 4 * 100 + 2 = 402.
    EXPECT_EQ(sets[0].command * 100 + sets[0].subCommand, 402u);
    EXPECT_EQ(sets[0].arg2, 59u);
    EXPECT_EQ(reply, std::vector<uint8_t>{});  // a setting write answers without data
  }
  EXPECT_EQ(printer.state().settings[59], 151);
}

TEST_F(PassthroughTest, BidiGetReadsAndSetDoesNot) {
  std::vector<uint8_t> packet = printersim::MakeCommandPacket(4, 4, 0, 0, nullptr, 0);
  std::vector<uint8_t> apdu = Apdu(4, 4, 0, 0, {});
  // Resized to 24 bytes so the APDU meets its minimum length.
  apdu.resize(24);
  struct Case {
    DWORD id;
    std::vector<uint8_t> *request;
    BOOL get;
    std::vector<uint8_t> reply;
  } cases[] = {
      {VALUE_ID_PASSTHROUGH_OUT, &packet, TRUE, printersim::MakeReplyParts(4, 4, 0, (const uint8_t *)"VS01,77", 7)[0]},
      {VALUE_ID_PASSTHROUGH_APDU, &apdu, TRUE, {'V', 'S', '0', '1', ',', '7', '7'}},
      {VALUE_ID_PASSTHROUGH_OUT, &packet, FALSE, {}},
      {VALUE_ID_PASSTHROUGH_APDU, &apdu, FALSE, {}},
  };
  for (auto &c : cases) {
    // The trace shows id * 10 + get, which tells the four rows apart.
    SCOPED_TRACE(c.id * 10 + c.get);
    printer.ClearEvents();
    lmtest::ExchangeLog log;
    auto *value = dynamic_cast<CDataPassthrough *>(registry.GetData(c.id));
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->SetBidiRequest(Blob(*c.request), c.get));
    ASSERT_TRUE(lmtest::ExchangeChain(device, value, &log));
    EXPECT_EQ(log.sent.size(), 1u);
    // A get sends one packet and reads one part. A set sends the same packet but reads nothing and
    // leaves the reply empty. The Out reply is the raw first part, while the APDU reply is only
    // its data, with the comma kept.
    EXPECT_EQ(log.reads, c.get ? 1u : 0u);
    EXPECT_EQ(value->GetReply(), c.reply);
    EXPECT_EQ(Sets().size(), 1u);
  }
}

TEST_F(PassthroughTest, BidiEntriesOtherThanABlob) {
  auto *value = dynamic_cast<CDataPassthrough *>(registry.GetData(VALUE_ID_PASSTHROUGH_OUT));
  ASSERT_NE(value, nullptr);
  BIDI_REQUEST_DATA entry{};
  entry.data.dwBidiType = BIDI_STRING;
  // Only a blob carries request bytes, so a string entry is refused at once.
  EXPECT_FALSE(value->SetBidiRequest(entry, TRUE));
  // A null entry names no printer, so an earlier printer-data request is not reused.
  StoreIn(kPrinter, Hex(printersim::MakeCommandPacket(4, 4, 0, 0, nullptr, 0)));
  ASSERT_TRUE(Request(u"PassthroughOut/Card Printer"));
  printer.ClearEvents();
  entry.data.dwBidiType = BIDI_NULL;
  // The null entry is accepted here, but the exchange then fails without any SET.
  ASSERT_TRUE(value->SetBidiRequest(entry, TRUE));
  EXPECT_FALSE(lmtest::ExchangeChain(device, value));
  EXPECT_TRUE(Sets().empty());
}

TEST_F(PassthroughTest, PrinterDataRefusals) {
  StoreIn(u"Other Printer", Hex(printersim::MakeCommandPacket(4, 4, 0, 0, nullptr, 0)));
  struct Case {
    const char *name;
    const char16_t *request;
    bool allowAdmin;
    std::string stored;  // "" leaves PassthroughIn absent
    DWORD error;         // of the check, 0 when the check passes
  } cases[] = {
      {"no printer name", u"PassthroughOut", true, "", ERROR_INVALID_PARAMETER},
      {"no PassthroughIn", u"PassthroughOut/Card Printer", true, "", 0},
      {"one digit only", u"PassthroughOut/Card Printer", true, "4", 0},
      {"printer of another port", u"PassthroughOut/Other Printer", true, "", ERROR_INVALID_PARAMETER},
      {"printer of another server", u"PassthroughAPDU/\\\\elsewhere\\Card Printer", true, "",
       ERROR_INVALID_PARAMETER},
      {"ordinary user", u"PassthroughOut/Card Printer", false, "5167", ERROR_ACCESS_DENIED},
      {"ordinary user, APDU", u"PassthroughAPDU/Card Printer", false, "5167", ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh spooler so that one row's PassthroughIn cannot reach the next.
    platform::SpoolerReset();
    ASSERT_TRUE(platform::SpoolerAddPrinter(kPrinter, u"Card Driver", nullptr, kPort));
    ASSERT_TRUE(platform::SpoolerAddPrinter(u"Other Printer", u"Card Driver", nullptr, u"USB002"));
    if (!c.stored.empty()) StoreIn(kPrinter, c.stored);
    // Access is limited only after StoreIn has opened the printer with administer rights, so the
    // limit applies to the check alone.
    platform::SpoolerSetFullAccessAllowed(c.allowAdmin);
    printer.ClearEvents();
    // When no object is made, the row's expected refusal must be ERROR_INVALID_PARAMETER.
    CData *object = registry.GetDataForRequest(c.request);
    if (object != nullptr) {
      BOOL checked = ValueAuthorizeRequest(object, kPort);
      DWORD error = checked ? 0 : GetLastError();
      EXPECT_EQ(error, c.error);
      // The exchange fails even when the check passes, as with no PassthroughIn or a single digit
      // that decodes to no bytes.
      EXPECT_FALSE(lmtest::ExchangeChain(device, object));
    } else {
      EXPECT_EQ(c.error, (DWORD)ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(Sets().empty());
    // Full access is restored so the next row's StoreIn can write.
    platform::SpoolerSetFullAccessAllowed(true);
  }
}

}  // namespace
