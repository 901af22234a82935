// Value and bidi requests through the spooler stand-in and the language monitor on the
// port, answered by the simulated printer.
#include <atomic>
#include <thread>

#include "data.h"
#include "port_fixture.h"

using lmport::PortTest;

namespace {

// Sets the ribbon and film the printer reports. The six fields of each appear, in this order, in
// the answer text: PartNumber, OEMPartNumber, Grade, Type, Material, PercentRemaining, each as
// "Name=value;". So the ribbon here reads back as kRibbonText.
void Supplies(printersim::State &s) {
  s.ribbon = {"800033-340", "OEM-R", "1", 15, "0", 85};
  s.film = {"800083-360", "OEM-F", "2", 1, "3", 40};
}

// Expected RibbonInfo answer. sizeof counts its terminating zero, which is the byte count the
// short-buffer test expects in needed.
const char kRibbonText[] =
    "PartNumber=800033-340;OEMPartNumber=OEM-R;Grade=1;Type=15;Material=0;PercentRemaining=85;";

// One read case: label names the generated test. request is passed to Read and may carry
// "/parameter". error and text are the expected READ_RESULT fields; failing cases expect empty
// text.
struct VALUE_CASE {
  const char *label;
  const char16_t *request;
  DWORD error;
  const char *text;
};

// Parameters print as their case, not as bytes.
void PrintTo(const VALUE_CASE &c, std::ostream *os) { *os << c.label; }

// PortTest's spooler, port and simulated printer, run once per VALUE_CASE.
class PortValueTest : public PortTest, public ::testing::WithParamInterface<VALUE_CASE> {};

// Every case sees the same printer state, so the expected texts in the table below depend only on
// these values.
TEST_P(PortValueTest, AnswersWithNoJobOpen) {
  printer->Update([](printersim::State &s) {
    Supplies(s);
    s.cardCount = 1234;
    s.stationCodes = {"5", "0", "12", "7"};
  });
  const VALUE_CASE &c = GetParam();
  lmport::READ_RESULT r = Read(c.request);
  EXPECT_EQ(r.error, c.error);
  EXPECT_EQ(r.text, c.text);
  // A channel was opened and closed around every exchange.
  EXPECT_EQ(platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::StartDocPort),
            platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::EndDocPort));
}

// The name generator turns each label into the test suffix, so labels must stay valid identifiers
// and unique. AnyCaseWithParameter expects the name to match in any case and the text after '/'
// not to change the answer. DeviceError, GetPots and ReadMagStrip all fail as absent.
INSTANTIATE_TEST_SUITE_P(
    Values, PortValueTest,
    ::testing::Values(VALUE_CASE{"RibbonInfo", u"RibbonInfo", ERROR_SUCCESS, kRibbonText},
                      VALUE_CASE{"AnyCaseWithParameter", u"ribbonINFO/whatever", ERROR_SUCCESS, kRibbonText},
                      VALUE_CASE{"FilmInfo", u"FilmInfo", ERROR_SUCCESS,
                                 "PartNumber=800083-360;OEMPartNumber=OEM-F;Grade=2;Type=1;Material=3;"
                                 "PercentRemaining=40;"},
                      VALUE_CASE{"SerialNumber", u"SerialNumber", ERROR_SUCCESS, "VS0012345"},
                      VALUE_CASE{"VersionInfo", u"VersionInfo", ERROR_SUCCESS, "Firmware=V2.01.07"},
                      VALUE_CASE{"CardCount", u"CardCount", ERROR_SUCCESS, "1234"},
                      VALUE_CASE{"LCDInfo", u"LCDInfo", ERROR_SUCCESS, "READY\r\nVOREN CARD\r\n"},
                      VALUE_CASE{"StationStatus", u"StationStatus/3", ERROR_SUCCESS, "4"},
                      VALUE_CASE{"DeviceErrorIsOnlyWritten", u"DeviceError", ERROR_FILE_NOT_FOUND, ""},
                      VALUE_CASE{"NotAValue", u"GetPots", ERROR_FILE_NOT_FOUND, ""},
                      VALUE_CASE{"ReadMagStrip", u"ReadMagStrip", ERROR_FILE_NOT_FOUND, ""}),
    [](const ::testing::TestParamInfo<VALUE_CASE> &info) { return std::string(info.param.label); });

// Reads every name in VALUE_NAME_TABLE. Each must succeed with non-empty text or be absent, except
// Password, which must be refused. The final check shows every channel opened for a read was
// closed again, failed reads included.
TEST_F(PortTest, EveryValueNameGetsAnAnswerOrAnError) {
  printer->Update(Supplies);
  for (size_t i = 0; i < vorenlm::VALUE_NAME_COUNT; i++) {
    const char16_t *name = vorenlm::VALUE_NAME_TABLE[i].name;
    // Copies each char16_t code unit into a char, which is enough for the ASCII value names.
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    lmport::READ_RESULT r = Read(name);
    // The password value is never read back by a client, not even through the monitor.
    if (std::u16string_view(name) == u"Password") {
      EXPECT_EQ(r.error, DWORD(ERROR_ACCESS_DENIED));
      continue;
    }
    // Any other error fails and prints its code.
    EXPECT_TRUE(r.error == ERROR_SUCCESS || r.error == ERROR_FILE_NOT_FOUND) << r.error;
    if (r.error == ERROR_SUCCESS) {
      EXPECT_FALSE(r.text.empty());
    }
  }
  EXPECT_EQ(platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::StartDocPort),
            platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::EndDocPort));
}

// Plain values are stored as printer data after the first read; parameterized requests and
// supplies are not.
TEST_F(PortTest, AnswersAreKeptUnlessTheRequestHasParametersOrIsASupply) {
  printer->Update(Supplies);
  ASSERT_EQ(Read(u"SerialNumber").text, "VS0012345");
  ASSERT_EQ(Read(u"StationStatus/3").error, ERROR_SUCCESS);
  // VendorSet is counted around the second SerialNumber read. An unchanged count shows it was
  // answered from the stored value without asking the printer.
  uint32_t sets = platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorSet);
  EXPECT_EQ(Read(u"SerialNumber").text, "VS0012345");
  EXPECT_EQ(platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorSet), sets);
  EXPECT_EQ(Stored(u"SerialNumber"), "VS0012345");
  // The earlier StationStatus/3 read left nothing stored because it has a parameter.
  EXPECT_EQ(Stored(u"StationStatus/3"), "<absent>");
  // A reader that wants a fresh answer deletes the value first.
  ASSERT_EQ(DeletePrinterDataW(handle, u"SerialNumber"), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(Read(u"SerialNumber").text, "VS0012345");
  EXPECT_GT(platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorSet), sets);
  // The supplies are asked of the printer at every read, and a written one is refused:
  // it would never be read.
  for (const char16_t *supply : {u"RibbonInfo", u"FilmInfo", u"LaminateInfo_0", u"LaminateInfo_1"}) {
    const std::u16string name(supply);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    ASSERT_EQ(Read(supply).error, ERROR_SUCCESS);
    sets = platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorSet);
    ASSERT_EQ(Read(supply).error, ERROR_SUCCESS);
    EXPECT_GT(platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorSet), sets);
    EXPECT_EQ(Stored(supply), "<absent>");
    // sizeof includes the terminating zero, so all 8 bytes are offered.
    const BYTE kept[] = "Type=6;";
    EXPECT_EQ(SetPrinterDataW(handle, supply, REG_BINARY, kept, sizeof kept), (DWORD)ERROR_ACCESS_DENIED);
  }
  // A change on the printer shows up at the next read, because supplies are never served from
  // stored data.
  printer->Update([](printersim::State &s) { s.ribbon.type = 18; });
  EXPECT_NE(Read(u"RibbonInfo").text.find("Type=18;"), std::string::npos);
}

// A read while another request holds the printer for longer than the port's mutex may be
// waited for fails with ERROR_BUSY, not as a value that is not there.
TEST_F(PortTest, AReadWhileThePortStaysTakenIsBusyNotAbsent) {
  // Virtual clock: the hook's 20000 ms wait and the port mutex's 5000 ms wait pass in platform
  // time, not wall time.
  platform::ClockSetMode(platform::ClockMode::Virtual);
  HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr), done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // exchange(false) lets only the first GetPrinterDataFromPort call block. Any later call passes
  // straight through.
  std::atomic<bool> armed{true};
  platform::UsbMonSetCallHook(lmport::kPort, [&](platform::UsbMonCall call) {
    if (call != platform::UsbMonCall::GetPrinterDataFromPort || !armed.exchange(false)) return;
    SetEvent(holding);
    WaitForSingleObject(done, 20000);  // the printer takes its time to answer
  });
  lmport::READ_RESULT first, second;
  // The holder's SerialNumber read blocks inside the port call, keeping the port taken.
  lmport::CPlatformThread holder([&] { first = Read(u"SerialNumber"); });
  uint64_t waited = 0;
  // Starts only after the holder is inside. It times the competing read, then releases the holder
  // through done. The holder is joined afterwards, so done is always set before the holder's wait
  // could be the only thing left running.
  lmport::CPlatformThread([&] {
    WaitForSingleObject(holding, INFINITE);
    const uint64_t start = platform::ClockNowMs();
    second = Read(u"CardCount");
    waited = platform::ClockNowMs() - start;
    SetEvent(done);
  }).Join();
  holder.Join();
  platform::UsbMonSetCallHook(lmport::kPort, nullptr);
  CloseHandle(holding);
  CloseHandle(done);
  // The held request still completes. The one that timed out reports ERROR_BUSY, not
  // ERROR_FILE_NOT_FOUND, after at least the full mutex wait.
  EXPECT_EQ(first.text, "VS0012345");
  EXPECT_EQ(second.error, DWORD(ERROR_BUSY));
  EXPECT_GE(waited, 5000u);
}

// Example: if kRibbonText holds N characters, needed must be N+1 and the buffer offers N. The call
// must return ERROR_MORE_DATA, leave every 0xAA byte in place, and store nothing.
TEST_F(PortTest, ShortBufferGetsMoreDataAndIsLeftUntouched) {
  printer->Update(Supplies);
  DWORD type = 0, needed = 0;
  std::vector<BYTE> buffer(sizeof(kRibbonText) - 1, 0xAA);  // one byte short of the text and its zero
  EXPECT_EQ(GetPrinterDataW(handle, u"RibbonInfo", &type, buffer.data(), (DWORD)buffer.size(), &needed),
            (DWORD)ERROR_MORE_DATA);
  EXPECT_EQ(needed, sizeof(kRibbonText));
  EXPECT_EQ(buffer, std::vector<BYTE>(buffer.size(), 0xAA));
  EXPECT_EQ(Stored(u"RibbonInfo"), "<absent>");
}

// A reply whose last part is full, with no part after it, must fail as absent rather than return a
// partial ribbon text.
TEST_F(PortTest, FullLastPartFollowedBySilenceFails) {
  printer->Update([](printersim::State &s) {
    Supplies(s);
    s.faults.lastPartFull = true;
  });
  uint32_t gets = platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorGet);
  EXPECT_EQ(Read(u"RibbonInfo").error, (DWORD)ERROR_FILE_NOT_FOUND);
  // The full part, then ten tries that find nothing.
  EXPECT_EQ(platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorGet) - gets, 11u);
}

// Four threads each open their own printer handle and read the four requests in a rotated order
// (t+i)%4. In each round every thread asks for a different value, so mixed-up parameters show as
// wrong texts.
TEST_F(PortTest, ConcurrentRequestsKeepTheirOwnParameters) {
  // The threads race for the port's mutex, whose wait is 5000 ms of platform time: on the
  // real clock no load of the machine makes the queue of four requests that long.
  platform::ClockSetMode(platform::ClockMode::Real);
  printer->Update([](printersim::State &s) { s.stationCodes = {"5", "0", "12", "7"}; });
  const std::pair<const char16_t *, const char *> expected[] = {
      {u"StationStatus/2", "5"}, {u"StationStatus/3", "4"}, {u"StationStatus/4", "10"}, {u"SerialNumber", "VS0012345"}};
  std::vector<std::thread> threads;
  // One counter per thread, each written only by its own thread. 100 marks a failed OpenPrinterW.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      HANDLE h = nullptr;
      if (!OpenPrinterW(lmport::kPrinter, &h, nullptr)) {
        wrong[t] = 100;
        return;
      }
      for (int i = 0; i < 4; i++) {
        const auto &[request, text] = expected[(t + i) % 4];
        char buffer[64] = {};
        DWORD type = 0, needed = 0;
        // One byte less than the buffer is offered, so the zero at the end always terminates the
        // string built below.
        DWORD e = GetPrinterDataW(h, request, &type, reinterpret_cast<LPBYTE>(buffer), sizeof(buffer) - 1, &needed);
        if (e != ERROR_SUCCESS || std::string(buffer) != text) wrong[t]++;
        // Deleting SerialNumber after reading it makes the next thread's read go to the printer
        // instead of to the stored value.
        if (std::u16string_view(request) == u"SerialNumber") DeletePrinterDataW(h, request);
      }
      ClosePrinter(h);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// ---- bidi ----

struct BIDI_REQUEST {
  // Owns the bytes of the variable-length request container.
  std::vector<BYTE> storage;
  PBIDI_REQUEST_CONTAINER container() { return reinterpret_cast<PBIDI_REQUEST_CONTAINER>(storage.data()); }
};

BIDI_REQUEST MakeRequest(const std::vector<std::pair<const char16_t *, std::vector<BYTE> *>> &entries) {
  BIDI_REQUEST r;
  // Zero-filled room for the header plus one element more than entries. For example, 2 entries
  // take offsetof(aData) + 3 elements, and an empty request still has one whole zeroed element.
  r.storage.assign(offsetof(BIDI_REQUEST_CONTAINER, aData) + sizeof(BIDI_REQUEST_DATA) * (entries.size() + 1), 0);
  PBIDI_REQUEST_CONTAINER c = r.container();
  c->Version = 1;
  c->Count = static_cast<DWORD>(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    c->aData[i].dwReqNumber = static_cast<DWORD>(i);
    // The schema and blob pointers refer to the caller's strings and vectors, which must outlive
    // the returned request.
    c->aData[i].pSchema = const_cast<LPWSTR>(entries[i].first);
    c->aData[i].data.dwBidiType = BIDI_BLOB;
    c->aData[i].data.u.biData.cbBuf = static_cast<DWORD>(entries[i].second->size());
    c->aData[i].data.u.biData.pData = entries[i].second->data();
  }
  return r;
}

std::vector<BYTE> CardCountPacket() { return printersim::MakeCommandPacket(4, 5, 0, 0, nullptr, 0); }

// A 24-byte blob carrying the same two command numbers, 4 and 5, as CardCountPacket, at bytes 0
// and 4. Commands(4, 5) therefore counts both forms.
std::vector<BYTE> CardCountApdu() {
  std::vector<BYTE> apdu(24, 0);
  apdu[0] = 4;
  apdu[4] = 5;
  return apdu;
}

// An unknown schema fails the whole call with ERROR_NOT_SUPPORTED and leaves response null.
TEST_F(PortTest, BidiOtherSchemaIsNotSupported) {
  std::vector<BYTE> packet = CardCountPacket();
  BIDI_REQUEST r = MakeRequest({{u"\\Printer.Other", &packet}});
  PBIDI_RESPONSE_CONTAINER response = nullptr;
  EXPECT_EQ(SendRecvBidiData(handle, u"Get", r.container(), &response), (DWORD)ERROR_NOT_SUPPORTED);
  EXPECT_EQ(response, nullptr);
}

// Zero entries still get an allocated container, Version 1 and Count 0, which the caller frees.
TEST_F(PortTest, BidiEmptyRequestGetsEmptyContainer) {
  BIDI_REQUEST r = MakeRequest({});
  PBIDI_RESPONSE_CONTAINER response = nullptr;
  ASSERT_EQ(SendRecvBidiData(handle, u"Get", r.container(), &response), (DWORD)ERROR_SUCCESS);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->Count, 0u);
  EXPECT_EQ(response->Version, 1u);
  RouterFreeBidiResponseContainer(response);
}

// Answers keep their request numbers in order, and each schema reaches the printer once. The test
// skips when the call reports ERROR_NOT_SUPPORTED.
TEST_F(PortTest, BidiBothSchemasAnswerWithBlobs) {
  printer->Update([](printersim::State &s) { s.cardCount = 77; });
  std::vector<BYTE> packet = CardCountPacket(), apdu = CardCountApdu();
  BIDI_REQUEST r = MakeRequest({{u"\\Printer.Brelk.Passthrough", &packet}, {u"\\Printer.Brelk.Passthrough:APDU", &apdu}});
  PBIDI_RESPONSE_CONTAINER response = nullptr;
  DWORD e = SendRecvBidiData(handle, u"Get", r.container(), &response);
  if (e == ERROR_NOT_SUPPORTED) GTEST_SKIP() << "the passthrough values are not in the registry yet";
  ASSERT_EQ(e, (DWORD)ERROR_SUCCESS);
  ASSERT_NE(response, nullptr);
  ASSERT_EQ(response->Count, 2u);
  for (DWORD i = 0; i < 2; i++) {
    EXPECT_EQ(response->aData[i].dwReqNumber, i);
    EXPECT_EQ(response->aData[i].data.dwBidiType, (DWORD)BIDI_BLOB);
    EXPECT_GT(response->aData[i].data.u.biData.cbBuf, 0u);
  }
  EXPECT_EQ(Commands(4, 5), 2u);
  RouterFreeBidiResponseContainer(response);
}

// Lower-case "get" only sends. The answer entry is BIDI_NULL, the command goes out once, and the
// VendorGet count does not move.
TEST_F(PortTest, BidiLowerCaseGetSendsWithoutReading) {
  std::vector<BYTE> packet = CardCountPacket();
  BIDI_REQUEST r = MakeRequest({{u"\\Printer.Brelk.Passthrough", &packet}});
  PBIDI_RESPONSE_CONTAINER response = nullptr;
  uint32_t gets = platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorGet);
  DWORD e = SendRecvBidiData(handle, u"get", r.container(), &response);
  if (e == ERROR_NOT_SUPPORTED) GTEST_SKIP() << "the passthrough values are not in the registry yet";
  ASSERT_EQ(e, (DWORD)ERROR_SUCCESS);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->aData[0].data.dwBidiType, (DWORD)BIDI_NULL);
  EXPECT_EQ(Commands(4, 5), 1u);
  EXPECT_EQ(platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorGet), gets);
  RouterFreeBidiResponseContainer(response);
}

}  // namespace

// Defined outside the anonymous namespace. The printer answers command 7,0 with endless full
// parts. delayHook counts its calls and disconnects the printer at 2000 as a backstop. The monitor
// must give up well before that (under 200), fail the read, and free the port.
TEST_F(PortTest, EndlessReplyPartsEndTheExchangeAndFreeThePort) {
  uint32_t gets = 0;
  printer->Update([&](printersim::State &s) {
    Supplies(s);
    s.faults.lastPartFull = true;
    s.faults.endlessParts = true;
    s.faults.target = printersim::CommandFilter{7, 0};
    // A monitor that reads for ever is cut off here, so that the test ends either way.
    s.faults.delayHook = [&](uint32_t, uint32_t) {
      if (++gets == 2000) printer->Update([](printersim::State &t) { t.faults.disconnected = true; });
    };
  });
  const uint32_t set = Commands(7, 0);
  lmport::READ_RESULT r = Read(u"RibbonInfo");
  EXPECT_NE(r.error, (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(Commands(7, 0), set + 1) << "the request was not sent as expected";
  EXPECT_LT(gets, 200u);
  // The port is free again for the next request.
  printer->Update([](printersim::State &s) { s.faults = printersim::Faults{}; });
  EXPECT_EQ(Read(u"SerialNumber").text, "VS0012345");
}

// "RibbonInfo/" is 11 characters, so the request is 300 long. It must fail before anything is
// sent, with the VendorSet count unchanged.
TEST_F(PortTest, OverlongRequestFailsInsteadOfBeingCut) {
  printer->Update(Supplies);
  std::u16string request = u"RibbonInfo/" + std::u16string(300 - 11, u'x');
  const uint32_t sets = platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorSet);
  EXPECT_NE(Read(request.c_str()).error, (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(platform::UsbMonCallCount(lmport::kPort, platform::UsbMonCall::VendorSet), sets);
  // The longest request that fits is still answered.
  request.resize(vorenlm::VALUE_REQUEST_MAX);
  EXPECT_EQ(Read(request.c_str()).text, kRibbonText);
}
