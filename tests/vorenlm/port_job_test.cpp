// Jobs despooled by the spooler stand-in through the language monitor to the simulated
// printer: pass-through cut at packet boundaries, the status thread, EndDoc.
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "lm_test_util.h"
#include "port_fixture.h"

using lmport::PortTest;
using lmtest::Bytes;

namespace {

// Packet types for lmtest::Packet: kQs starts a card, kQa is the key packet before and after the
// data, and kQg carries a data packet.
constexpr uint16_t kQg = 0x6751, kQs = 0x7351, kQa = 0x6151;

// A synthetic job stream: cards (start packet, key, data packets, key) and command
// packets between them, where a walk of the stream always ends before a command.
struct STREAM {
  // The whole spooled stream, with command packets and bulk packets interleaved.
  Bytes bytes;
  Bytes bulk;                  // what must arrive by WritePort
  std::vector<uint32_t> commands;  // command numbers that must arrive by vendor SET
};

// Appends the packet to both the stream and the expected bulk, so the bulk keeps the stream's
// order.
void AddBulk(STREAM &s, const Bytes &packet) {
  s.bytes.insert(s.bytes.end(), packet.begin(), packet.end());
  s.bulk.insert(s.bulk.end(), packet.begin(), packet.end());
}

STREAM RandomStream(std::mt19937 &rng, int cards) {
  STREAM s;
  // Bodies start with a word from 1 to 90; the bytes from offset 4 on are replaced with random
  // ones, so that leading word is kept.
  auto body = [&](size_t size) {
    Bytes b = lmtest::Body(1 + rng() % 90, size);  // first word never 0 or 99
    for (size_t i = 4; i < b.size(); i++) b[i] = (uint8_t)rng();
    return b;
  };
  for (int card = 0; card < cards; card++) {
    // About half the cards are preceded by a command packet; it goes into bytes and commands but
    // never into bulk, since it must leave by vendor SET.
    if (rng() % 2) {
      Bytes command = printersim::MakeCommandPacket(4, 5, 0, 0, nullptr, 0);
      s.bytes.insert(s.bytes.end(), command.begin(), command.end());
      s.commands.push_back(4);
    }
    AddBulk(s, lmtest::Packet(kQs, 1, lmtest::Body(0, 16)));
    AddBulk(s, lmtest::Packet(kQa, 1, body(32)));
    // Each card has one to six data packets.
    int packets = 1 + rng() % 6;
    for (int i = 0; i < packets; i++) {
      // Mostly job-sized packets, now and then one far longer than a WritePort buffer.
      size_t size = rng() % 8 == 0 ? 1500 + rng() % 2500 : 8 + rng() % 505;
      AddBulk(s, lmtest::Packet(kQg, 1, body(size)));
    }
    AddBulk(s, lmtest::Packet(kQa, 1, body(32)));
  }
  return s;
}

// Cuts the stream into WritePrinter buffers of random length, so packet boundaries fall inside
// buffers and one packet can span several buffers.
std::vector<Bytes> Split(std::mt19937 &rng, const Bytes &bytes) {
  std::vector<Bytes> buffers;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t kind = rng() % 4;
    // Each buffer is 1–5, 6–65, 100–999 or 2000–7999 bytes with equal chance; the min clips the
    // last one, so with 37 bytes left and 500 drawn it takes 37.
    size_t n = kind == 0 ? 1 + rng() % 5 : kind == 1 ? 6 + rng() % 60 : kind == 2 ? 100 + rng() % 900 : 2000 + rng() % 6000;
    n = std::min(n, bytes.size() - at);
    buffers.emplace_back(bytes.begin() + at, bytes.begin() + at + n);
    at += n;
  }
  return buffers;
}

TEST_F(PortTest, RandomStreamsArriveByteExact) {
  std::mt19937 rng(20261216);
  // Twelve rounds of 1 to 4 cards (round % 4 + 1); events and the simulated job are reset each
  // round, so BulkBytes and the counts cover this job only.
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    printer->ClearEvents();
    printer->Update([](printersim::State &s) { s.job = printersim::JobState{}; });
    STREAM stream = RandomStream(rng, 1 + round % 4);
    // The status thread polls card counts too, so commands are counted on a private number.
    for (size_t i = 0; i < stream.commands.size(); i++) stream.commands[i] = 4;
    // The count is taken as a difference from before the job, and EXPECT_GE allows more commands
    // than the stream itself holds.
    uint32_t before = Commands(4, 5);
    PrintJob(Split(rng, stream.bytes));
    EXPECT_EQ(BulkBytes(), stream.bulk);
    EXPECT_GE(Commands(4, 5) - before, stream.commands.size());
  }
}

TEST_F(PortTest, CommandPacketsOfARawJobGoByVendorCommand) {
  Bytes command = printersim::MakeCommandPacket(18, 0, 3, 0, nullptr, 0);  // a command no poll sends
  PrintJob({command});
  // A job of one command packet reaches the printer as one vendor command, and nothing goes by
  // WritePort.
  EXPECT_EQ(Commands(18, 0), 1u);
  EXPECT_TRUE(BulkBytes().empty());
}

TEST_F(PortTest, DataAfterACommandPacketThatLoseTheFramingGoByWritePort) {
  Bytes command = printersim::MakeCommandPacket(18, 0, 3, 0, nullptr, 0);
  Bytes garbage(200, 0xEE);
  // The first buffer holds the command packet followed by 200 unframed 0xEE bytes, and the second
  // repeats those bytes; the command still goes by vendor command and all 400 bytes go by
  // WritePort in order.
  PrintJob({lmtest::Concat({command, garbage}), garbage});
  EXPECT_EQ(Commands(18, 0), 1u);
  EXPECT_EQ(BulkBytes(), lmtest::Concat({garbage, garbage}));
}

TEST_F(PortTest, DataWithoutFramingPassesWhole) {
  Bytes raw(3000);
  // Fills 3000 bytes with the low byte of i*7+1 and then sets the first byte to 'X'.
  for (size_t i = 0; i < raw.size(); i++) raw[i] = (uint8_t)(i * 7 + 1);
  raw[0] = 'X';
  // The three buffers are 4, 1196 and 1800 bytes, and the printer must receive the bytes
  // unchanged.
  PrintJob({Bytes(raw.begin(), raw.begin() + 4), Bytes(raw.begin() + 4, raw.begin() + 1200),
            Bytes(raw.begin() + 1200, raw.end())});
  EXPECT_EQ(BulkBytes(), raw);
}

TEST_F(PortTest, JobEndsSentToPrinterWithPrinterErrorOne) {
  // A set card count and a raised condition give the stored values below something to check.
  printer->Update([](printersim::State &s) {
    s.cardCount = 42;
    s.Raise(printersim::Condition::RibbonLow);
  });
  DWORD status = 0;
  // Reads the first job's status at the port's EndDocPort; the status != 0 guard keeps later calls
  // from overwriting it.
  platform::UsbMonSetCallHook(lmport::kPort, [&](platform::UsbMonCall call) {
    if (call != platform::UsbMonCall::EndDocPort || status != 0) return;
    DWORD needed = 0, returned = 0;
    BYTE buffer[512];
    if (EnumJobsW(handle, 0, 1, 1, buffer, sizeof(buffer), &needed, &returned) && returned == 1)
      status = reinterpret_cast<JOB_INFO_1W *>(buffer)->Status;
  });
  std::mt19937 rng(7);
  PrintJob({RandomStream(rng, 1).bytes});
  platform::UsbMonSetCallHook(lmport::kPort, nullptr);
  EXPECT_TRUE(status & JOB_STATUS_PRINTED) << status;
  EXPECT_EQ(Stored(u"PrinterError"), "1");
  EXPECT_EQ(Stored(u"PrinterStatus"), "2");
  EXPECT_EQ(Stored(u"DeviceError"), "0");
  EXPECT_EQ(Stored(u"CardCount"), "42");
  // The queue is empty again.
  DWORD needed = 0, returned = 0;
  // With no buffer, the enumeration must still succeed and report that no job is left.
  EXPECT_TRUE(EnumJobsW(handle, 0, 4, 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(returned, 0u);
}

TEST_F(PortTest, PrintingJobShowsPrintingStatus) {
  DWORD status = 0;
  // Takes the job status at the first WritePort, while the job's data is being sent.
  platform::UsbMonSetCallHook(lmport::kPort, [&](platform::UsbMonCall call) {
    if (call != platform::UsbMonCall::WritePort || status != 0) return;
    DWORD needed = 0, returned = 0;
    BYTE buffer[512];
    if (EnumJobsW(handle, 0, 1, 1, buffer, sizeof(buffer), &needed, &returned) && returned == 1)
      status = reinterpret_cast<JOB_INFO_1W *>(buffer)->Status;
  });
  std::mt19937 rng(8);
  PrintJob({RandomStream(rng, 1).bytes});
  platform::UsbMonSetCallHook(lmport::kPort, nullptr);
  EXPECT_TRUE(status & JOB_STATUS_PRINTING) << status;
}

TEST_F(PortTest, DeletedJobIsCancelledExactlyOnce) {
  std::mt19937 rng(9);
  STREAM stream = RandomStream(rng, 3);
  DWORD jobId = 0;
  int writes = 0;
  platform::UsbMonSetCallHook(lmport::kPort, [&](platform::UsbMonCall call) {
    // Deletes the job at the second WritePort; jobId is captured by reference and is set by
    // StartJob before any write.
    if (call == platform::UsbMonCall::WritePort && ++writes == 2) SetJobW(handle, jobId, 0, nullptr, JOB_CONTROL_DELETE);
  });
  jobId = StartJob(handle);
  ASSERT_NE(jobId, 0u);
  Write(handle, Split(rng, stream.bytes));
  EXPECT_TRUE(EndDocPrinter(handle));
  platform::UsbMonSetCallHook(lmport::kPort, nullptr);
  // The deletion must lead to exactly one command 50 with sub-command 6, and the bulk must stop
  // short of the whole stream.
  EXPECT_EQ(Commands(50, 6), 1u);
  EXPECT_LT(BulkBytes().size(), stream.bulk.size());
  EXPECT_EQ(Stored(u"PrinterError"), "1");
}

TEST_F(PortTest, SecondQueuedJobEndsTheWaitAtOnce) {
  // A printer that would report printing for ever.
  printer->Update([](printersim::State &s) {
    // A huge poll count with no time limit keeps the simulated printer reporting printing.
    s.print.printingPolls = 1000000;
    s.print.printingMs = 0;
  });
  std::mt19937 rng(10);
  HANDLE second = nullptr;
  // A second handle lets a second job be queued while the first one is still open.
  ASSERT_TRUE(OpenPrinterW(lmport::kPrinter, &second, nullptr));
  DWORD first = StartJob(handle, u"first");
  Write(handle, {RandomStream(rng, 1).bytes});
  DWORD next = StartJob(second, u"second");
  ASSERT_NE(next, 0u);
  Write(second, {RandomStream(rng, 1).bytes});
  // Ending the first job returns although the printer still reports printing, because the second
  // job is waiting in the queue.
  EXPECT_TRUE(EndDocPrinter(handle));
  (void)first;
  // The second job is the only one now: its end waits until the printer stops printing.
  printer->Update([](printersim::State &s) { s.print.printingPolls = 1; });
  // With printingPolls set to 1 the printer stops reporting printing after one poll, so the second
  // job's end can finish.
  EXPECT_TRUE(EndDocPrinter(second));
  ClosePrinter(second);
  EXPECT_EQ(Stored(u"PrinterError"), "1");
}

TEST_F(PortTest, SilentPrinterEndsTheWait) {
  std::mt19937 rng(11);
  STREAM stream = RandomStream(rng, 1);
  // The printer keeps reporting printing and gives no reply to command 50 with sub-command 4; the
  // job must still end with all its bulk delivered.
  printer->Update([](printersim::State &s) {
    s.print.printingPolls = 1000000;
    s.faults.noReply = true;
    s.faults.target = printersim::CommandFilter{50, 4};
  });
  PrintJob({stream.bytes});
  EXPECT_EQ(BulkBytes(), stream.bulk);
  EXPECT_EQ(Stored(u"PrinterError"), "1");
  // Because no reply ever arrives, no PrinterStatus is stored.
  EXPECT_EQ(Stored(u"PrinterStatus"), "<absent>");
}

TEST_F(PortTest, BusyPrinterHoldsPrintDataButNotCommands) {
  std::mt19937 rng(12);
  STREAM stream = RandomStream(rng, 2);
  // The printer starts busy; the hook below holds the first WritePort until two commands 50/4 have
  // been seen, then at the first GetPrinterDataFromPort after four it records the bulk received so
  // far and clears busy.
  printer->Update([](printersim::State &s) { s.SetBusy(true); });
  size_t bulkAtRelease = SIZE_MAX;
  int writes = 0;
  platform::UsbMonSetCallHook(lmport::kPort, [&](platform::UsbMonCall call) {
    if (call == platform::UsbMonCall::WritePort && ++writes == 1) {
      // Let the status thread finish its first poll, which finds the printer busy.
      while (Commands(50, 4) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (call == platform::UsbMonCall::GetPrinterDataFromPort && bulkAtRelease == SIZE_MAX && Commands(50, 4) >= 4) {
      bulkAtRelease = BulkBytes().size();
      printer->Update([](printersim::State &s) { s.SetBusy(false); });
    }
  });
  platform::ClockResetStats();
  PrintJob(Split(rng, stream.bytes));
  platform::UsbMonSetCallHook(lmport::kPort, nullptr);
  EXPECT_EQ(BulkBytes(), stream.bulk);
  // Receiving less than the whole stream before release shows that data was held while busy, and
  // all of it still arrives afterwards.
  EXPECT_LT(bulkAtRelease, stream.bulk.size());
}

}  // namespace

namespace {

// A fault case sets either a printer fault on the simulator or, when printerFault is null, a port
// call that fails; the printer cases pass UsbMonCall::Count.
struct PORT_FAULT {
  const char *label;
  std::function<void(printersim::State &)> printerFault;  // switched on at the second write
  platform::UsbMonCall failedCall;                          // or a call of the port that fails for good
};

// Lets gtest print a case by its label.
void PrintTo(const PORT_FAULT &c, std::ostream *os) { *os << c.label; }

class PortFaultTest : public PortTest, public ::testing::WithParamInterface<PORT_FAULT> {};

}  // namespace

TEST_P(PortFaultTest, JobCutOffAtThePortIsNotReportedSent) {
  const PORT_FAULT &c = GetParam();
  std::mt19937 rng(21);
  STREAM stream = RandomStream(rng, 2);
  int writes = 0;
  DWORD statusAtEnd = 0;
  platform::UsbMonSetCallHook(lmport::kPort, [&](platform::UsbMonCall call) {
    // At the second WritePort the fault is switched on: the printer fault if there is one,
    // otherwise the port call failing with ERROR_GEN_FAILURE.
    if (call == platform::UsbMonCall::WritePort && ++writes == 2) {
      if (c.printerFault) printer->Update(c.printerFault);
      else platform::UsbMonFailCall(lmport::kPort, c.failedCall, ERROR_GEN_FAILURE, UINT32_MAX);
    }
    if (call == platform::UsbMonCall::EndDocPort && statusAtEnd == 0) {
      DWORD needed = 0, returned = 0;
      BYTE buffer[512];
      if (EnumJobsW(handle, 0, 1, 1, buffer, sizeof(buffer), &needed, &returned) && returned == 1)
        statusAtEnd = reinterpret_cast<JOB_INFO_1W *>(buffer)->Status | 0x80000000u;
    }
  });
  PrintJob(Split(rng, stream.bytes));
  platform::UsbMonSetCallHook(lmport::kPort, nullptr);
  // Clears the port failure after the job.
  platform::UsbMonFailCall(lmport::kPort, c.failedCall, ERROR_SUCCESS, 0);
  ASSERT_GE(writes, 2);
  // Some bulk must be missing, and the job must not be marked printed at its end.
  EXPECT_LT(BulkBytes().size(), stream.bulk.size());
  EXPECT_NE(statusAtEnd, 0u);
  EXPECT_FALSE(statusAtEnd & JOB_STATUS_PRINTED) << statusAtEnd;
  // The printer could not be reached: the status monitor shows that, not "no error".
  EXPECT_EQ(Stored(u"PrinterError"), "7");
}

// Three cases named by their labels: the printer's writes fail, the printer is disconnected, and
// the port monitor's WritePort fails.
INSTANTIATE_TEST_SUITE_P(
    Faults, PortFaultTest,
    ::testing::Values(PORT_FAULT{"PrinterWritesFail", [](printersim::State &s) { s.faults.writeFail = true; },
                                 platform::UsbMonCall::Count},
                      PORT_FAULT{"PrinterDisconnected", [](printersim::State &s) { s.faults.disconnected = true; },
                                 platform::UsbMonCall::Count},
                      PORT_FAULT{"PortMonitorWritesFail", nullptr, platform::UsbMonCall::WritePort}),
    [](const ::testing::TestParamInfo<PORT_FAULT> &info) { return std::string(info.param.label); });

TEST_F(PortTest, PortThatCannotStartTheJobLeavesTheFailureShowing) {
  // StartDocPort fails on every call, so nothing reaches the printer, and the stored error must
  // match the cut-off cases above.
  platform::UsbMonFailCall(lmport::kPort, platform::UsbMonCall::StartDocPort, ERROR_GEN_FAILURE, UINT32_MAX);
  std::mt19937 rng(22);
  PrintJob({RandomStream(rng, 1).bytes});
  platform::UsbMonFailCall(lmport::kPort, platform::UsbMonCall::StartDocPort, ERROR_SUCCESS, 0);
  EXPECT_TRUE(BulkBytes().empty());
  EXPECT_EQ(Stored(u"PrinterError"), "7");
}
