// The printer as a process of its own and the records it keeps of the job streams its hosts
// send: each job keeps its last whole stream and its last try, a try that brought nothing
// leaves no record, the records of the last 1024 jobs stay whatever one job's tries, hosts
// that begin documents at once leave no stream open, and a document the printer never took
// leaves nothing behind at the port.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printersim/endpoint_adapter.h"
#include "printersim/sim_link.h"
#include "support/service_run.h"

using namespace printersim;

namespace {

// A document's first packet and nothing after it: read whole, a stream with no card to fault.
std::vector<uint8_t> DocumentStart() {
  std::vector<uint8_t> p;
  for (uint16_t w : {kMagicQs, uint16_t{1}, uint16_t{0}, kTrailer}) {
    p.push_back(static_cast<uint8_t>(w));
    p.push_back(static_cast<uint8_t>(w >> 8));
  }
  return p;
}
// Bytes that are no packet: a broken stream.
std::vector<uint8_t> Garbage() { return std::vector<uint8_t>(40, 0xAA); }

std::vector<uint8_t> Greeting(uint32_t job, const std::u16string &printer = u"Card Printer") {
  std::vector<uint8_t> greeting{static_cast<uint8_t>(LinkOp::Document)};
  PutU32(greeting, job);
  PutPrinterName(greeting, printer);
  return greeting;
}
const std::vector<uint8_t> kEnd{static_cast<uint8_t>(LinkOp::EndDocument)};

// One line of the printer's Streams answer, by its fields.
struct RECORD {
  uint64_t stream = 0, bytes = 0;
  uint32_t job = 0;
  std::string state, printer;
};

class PrinterProcess : public ::testing::Test {
 protected:
  // One document of `job` on a connection of its own: `bytes` written, then its end.
  void Document(uint32_t job, const std::vector<uint8_t> &bytes) {
    LinkClient usb(run.PrinterSocket());
    ASSERT_TRUE(usb.Greet(Greeting(job)));
    std::vector<uint8_t> answer;
    if (!bytes.empty()) {
      ASSERT_TRUE(usb.Call(LinkOp::Write, bytes, answer));
    }
    usb.Leave(kEnd);
  }
  // The records the printer keeps: of every job when `job` is null.
  std::vector<RECORD> Records(const uint32_t *job = nullptr) {
    std::vector<uint8_t> body, answer;
    if (job) {
      PutU32(body, *job);
      PutPrinterName(body, u"Card Printer");
    }
    LinkClient control(run.PrinterSocket());
    EXPECT_TRUE(control.Call(LinkOp::Streams, body, answer));
    std::vector<RECORD> records;
    std::istringstream lines(std::string(answer.begin(), answer.end()));
    for (std::string line; std::getline(lines, line);) {
      RECORD r;
      std::istringstream fields(line);
      for (std::string field; fields >> field;) {
        const size_t eq = field.find('=');
        const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        if (key == "stream") r.stream = std::stoull(value);
        else if (key == "bytes") r.bytes = std::stoull(value);
        else if (key == "job") r.job = static_cast<uint32_t>(std::stoul(value));
        else if (key == "state") r.state = value;
        else if (key == "printer") r.printer = line.substr(line.find("printer=") + 8);
      }
      records.push_back(r);
    }
    return records;
  }

  cardtest::CServiceRun run;
};

// A job that fails again and again, its tries bringing nothing or part of a card, leaves the
// printer its last whole stream and its last try, and the other jobs' records stay; a try
// that brought nothing is no record. A Streams request that names no job lists every one.
TEST_F(PrinterProcess, AJobTriedAgainAndAgainKeepsItsLastWholeStreamAndItsLastTry) {
  ASSERT_TRUE(run.StartPrinter());
  ASSERT_NO_FATAL_FAILURE(Document(7, DocumentStart()));
  ASSERT_NO_FATAL_FAILURE(Document(8, DocumentStart()));
  for (int tryNumber = 0; tryNumber < 1100; ++tryNumber)
    ASSERT_NO_FATAL_FAILURE(Document(8, tryNumber % 2 ? Garbage() : std::vector<uint8_t>{}));
  ASSERT_NO_FATAL_FAILURE(Document(8, {}));

  const uint32_t seven = 7, eight = 8, nine = 9;
  const std::vector<RECORD> sevens = Records(&seven), eights = Records(&eight);
  ASSERT_EQ(sevens.size(), 1u);
  EXPECT_EQ(sevens[0].state, "whole");
  EXPECT_EQ(sevens[0].bytes, DocumentStart().size());
  ASSERT_EQ(eights.size(), 2u);
  EXPECT_EQ(eights[0].state, "whole");
  EXPECT_EQ(eights[1].state, "broken");
  EXPECT_EQ(eights[1].bytes, Garbage().size());
  EXPECT_GT(eights[1].stream, eights[0].stream);

  // Tried once more, whole: the whole try is both its last whole stream and its last try.
  ASSERT_NO_FATAL_FAILURE(Document(8, DocumentStart()));
  const std::vector<RECORD> again = Records(&eight);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].state, "whole");
  EXPECT_GT(again[0].stream, eights[1].stream);

  // A job deleted before any byte of it went out: no record at all.
  ASSERT_NO_FATAL_FAILURE(Document(9, {}));
  EXPECT_TRUE(Records(&nine).empty());

  const std::vector<RECORD> all = Records();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].job, 7u);
  EXPECT_EQ(all[1].job, 8u);
  EXPECT_EQ(all[1].printer, "Card Printer");
  EXPECT_LT(all[0].stream, all[1].stream);
}

// The records of the last 1024 jobs stay, and a job's earlier whole stream with them; the
// jobs whose newest record is oldest go first.
TEST_F(PrinterProcess, KeepsTheRecordsOfItsLast1024Jobs) {
  ASSERT_TRUE(run.StartPrinter());
  constexpr uint32_t kJobs = kMaxStreamJobs + 6, kLateTryAfter = 1000;
  for (uint32_t job = 1; job <= kJobs; ++job) {
    ASSERT_NO_FATAL_FAILURE(Document(job, DocumentStart()));
    // Job 1 is tried again, broken, late: it is among the newest jobs, with both its records.
    if (job == kLateTryAfter) {
      ASSERT_NO_FATAL_FAILURE(Document(1, Garbage()));
    }
  }
  const std::vector<RECORD> all = Records();
  ASSERT_EQ(all.size(), kMaxStreamJobs + 1);
  std::vector<uint32_t> jobs;
  for (const RECORD &r : all) jobs.push_back(r.job);
  EXPECT_EQ(jobs[0], 1u);
  EXPECT_EQ(all[0].state, "whole");
  EXPECT_EQ(jobs[1], 8u) << "jobs 2 to 7 are the oldest";
  EXPECT_EQ(jobs[kLateTryAfter - 7], kLateTryAfter);
  EXPECT_EQ(jobs[kLateTryAfter - 6], 1u);
  EXPECT_EQ(all[kLateTryAfter - 6].state, "broken");
  EXPECT_EQ(jobs.back(), kJobs);
}

// Hosts that begin documents at the same moment each end the stream before theirs: when
// they are done, no stream stays open.
TEST_F(PrinterProcess, HostsThatBeginDocumentsAtOnceLeaveNoStreamOpen) {
  ASSERT_TRUE(run.StartPrinter());
  constexpr int kHosts = 8, kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<LinkClient>> hosts;
    for (int h = 0; h < kHosts; ++h) hosts.push_back(std::make_unique<LinkClient>(run.PrinterSocket()));
    std::atomic<int> ready{0};
    std::atomic<bool> greeted[kHosts] = {};
    std::vector<std::thread> threads;
    for (int h = 0; h < kHosts; ++h)
      threads.emplace_back([&, h] {
        ready++;
        while (ready.load() < kHosts) std::this_thread::yield();
        greeted[h] = hosts[static_cast<size_t>(h)]->Greet(Greeting(static_cast<uint32_t>(round * kHosts + h + 1)));
        std::vector<uint8_t> answer;
        hosts[static_cast<size_t>(h)]->Call(LinkOp::Write, DocumentStart(), answer);
      });
    for (std::thread &t : threads) t.join();
    for (int h = 0; h < kHosts; ++h) EXPECT_TRUE(greeted[h]) << "round " << round << " host " << h;
    // Each leaves; whichever stream is still the printer's is ended by its host.
    for (auto &host : hosts) host->Leave(kEnd);
  }
  size_t open = 0;
  for (const RECORD &r : Records()) open += r.state == "open" ? 1 : 0;
  EXPECT_EQ(open, 0u);
}

// The port begins a document while the printer is away: the printer takes no document, and
// once it is back the port's calls (its status polls) begin none for the job that failed.
TEST_F(PrinterProcess, ADocumentTheLinkDidNotTakeLeavesNoDocumentBehind) {
  CLinkEndpoint port(run.PrinterSocket());
  bool gaveUp = false;
  EXPECT_FALSE(port.StartDocument(5, u"Card Printer", false, nullptr, gaveUp));
  EXPECT_FALSE(gaveUp);
  ASSERT_TRUE(run.StartPrinter());
  std::string id;
  EXPECT_TRUE(port.DeviceId(id, nullptr));
  EXPECT_FALSE(id.empty());
  const uint32_t five = 5;
  EXPECT_TRUE(Records(&five).empty());
  EXPECT_TRUE(Records().empty());
}

}  // namespace
