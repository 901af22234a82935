// The job stream: packets counted across any write boundaries, copies and the validation
// they use up, the printing time, command packets inside jobs, write faults, and the bytes
// taken, kept in a file and read back.
#include "sim_helpers.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

using namespace printersim;

namespace {

// Appends one packet with its body filled with 0xA5. The body size takes only the low 12 bits of
// Length, while the header keeps all 16: 0xC030 gives a 48-byte body in a 56-byte packet.
void Packet(std::vector<uint8_t> &out, uint16_t magic, uint16_t length, uint16_t channel = 1) {
  size_t body = length & 0xFFF;
  size_t at = out.size();
  out.resize(at + body + 8, 0xA5);
  out[at] = static_cast<uint8_t>(magic);
  out[at + 1] = static_cast<uint8_t>(magic >> 8);
  out[at + 2] = static_cast<uint8_t>(channel);
  out[at + 3] = 0;
  out[at + 4] = static_cast<uint8_t>(length);
  out[at + 5] = static_cast<uint8_t>(length >> 8);
  out[at + 6 + body] = 0x65;
  out[at + 7 + body] = 0x50;
}

// A document start and `copies` copies of one card, as the graphics driver writes them.
std::vector<uint8_t> CardJob(int copies) {
  // The packet sizes are 8 for the document start, then per copy 56 + 24 + 520 + 88 = 688, then a
  // closing 56. Two copies give 1440 bytes in 10 packets.
  std::vector<uint8_t> s;
  Packet(s, kMagicQs, 0);
  for (int i = 0; i < copies; ++i) {
    Packet(s, kMagicQa, 0xC030);
    Packet(s, kMagicQs, 0x8010);
    Packet(s, kMagicQg, 0x0200);
    Packet(s, kMagicQg, 0x4050);
  }
  Packet(s, kMagicQa, 0xC030);
  return s;
}

// Writes in `chunk`-sized pieces, the last possibly shorter. Every piece must be taken whole.
void WriteAll(Printer &printer, const std::vector<uint8_t> &data, size_t chunk) {
  for (size_t off = 0; off < data.size(); off += chunk) {
    size_t n = std::min(chunk, data.size() - off);
    ASSERT_EQ(printer.WriteData(data.data() + off, n), n);
  }
}

std::string Status(Printer &printer) { return simtest::Text(printer.Transact(50, 4, 1, 1).data); }

// Chunks of 1, 7 and 57 split packets across writes. The counts must still match and nothing may
// stay in carry.
TEST(Job, PacketsAreCountedWhateverTheWriteBoundaries) {
  auto job = CardJob(2);
  for (size_t chunk : {job.size(), size_t{1}, size_t{7}, size_t{57}}) {
    Printer printer;
    WriteAll(printer, job, chunk);
    const JobState &j = printer.state().job;
    SCOPED_TRACE(chunk);
    std::vector<uint8_t> taken;
    EXPECT_TRUE(printer.ReceivedBytes(taken));
    EXPECT_EQ(taken, job);
    EXPECT_EQ(j.packets, 10u);
    EXPECT_EQ(j.startPackets, 3u);
    EXPECT_EQ(j.keyPackets, 3u);
    EXPECT_EQ(j.dataPackets, 4u);
    EXPECT_EQ(j.copies, 2u);
    EXPECT_TRUE(j.carry.empty());
    EXPECT_EQ(j.streamErrors, 0u);
    EXPECT_EQ(printer.state().cardCount, 2u);
  }
}

// Bytes 0–64 are the document start and the first key packet. Bytes 64–88 are the first copy's
// 24-byte start packet, which opens the copy and uses up the validation.
TEST(Job, EachCopyUsesUpTheValidation) {
  Printer printer;
  State &s = printer.state();
  s.password.protection = true;
  s.password.validated = true;
  auto job = CardJob(2);
  const size_t secondCopy = 8 + 56 + 24 + 520 + 88;
  WriteAll(printer, {job.begin(), job.begin() + 8 + 56}, 64);
  EXPECT_TRUE(s.password.validated) << "a key packet alone opens no copy";
  WriteAll(printer, {job.begin() + 8 + 56, job.begin() + 8 + 56 + 24}, 64);
  EXPECT_FALSE(s.password.validated) << "taken by the first copy";
  EXPECT_EQ(s.cardCount, 1u);
  // This write runs from 88 to 776: the rest of copy one, then copy two's key and start packets.
  // Copy two is counted, but it is refused and prints no card.
  WriteAll(printer, {job.begin() + 8 + 56 + 24, job.begin() + secondCopy + 56 + 24}, 4096);
  EXPECT_EQ(s.job.copies, 2u);
  EXPECT_EQ(s.job.copiesRefused, 1u) << "second copy came without a fresh validation";
  EXPECT_EQ(s.cardCount, 1u);

  s.password.validated = true;
  // The remaining 664 bytes are copy two's data and the closing key packet. That packet opens no
  // copy, so the fresh validation stays.
  WriteAll(printer, {job.begin() + secondCopy + 56 + 24, job.end()}, 4096);
  EXPECT_TRUE(s.password.validated) << "the closing key packet opens no copy";

  Printer open;
  WriteAll(open, job, job.size());
  EXPECT_EQ(open.state().job.copiesRefused, 0u) << "no protection, no validation needed";
}

// The bytes taken are kept in a file of the printer's own, not in memory, and read back in
// pieces of a bounded size; a new job starts with none.
TEST(Job, TheBytesTakenAreReadBackFromTheFileInBoundedPieces) {
  Printer printer;
  auto job = CardJob(2);
  WriteAll(printer, job, 7);
  ASSERT_EQ(printer.ReceivedSize(), job.size());
  EXPECT_TRUE(printer.ReceivedWhole());
  std::vector<uint8_t> back;
  // The reads append: 100-byte pieces, and 40 bytes for the last one at 1400, rebuild the
  // 1440-byte job.
  for (uint64_t at = 0; at < job.size(); at += 100)
    ASSERT_TRUE(printer.ReadReceived(at, static_cast<size_t>(std::min<uint64_t>(100, job.size() - at)), back));
  EXPECT_EQ(back, job);
  std::vector<uint8_t> refused;
  // Reads past the end or larger than kMaxReadBack fail and append nothing.
  EXPECT_FALSE(printer.ReadReceived(job.size() - 1, 2, refused)) << "past the end";
  EXPECT_FALSE(printer.ReadReceived(0, Printer::kMaxReadBack + 1, refused)) << "more than one read may take";
  EXPECT_TRUE(refused.empty());

  // A fresh JobState starts a new job with no bytes taken.
  printer.Update([](State &s) { s.job = JobState{}; });
  EXPECT_EQ(printer.ReceivedSize(), 0u);
  EXPECT_TRUE(printer.ReceivedBytes(refused));
  EXPECT_TRUE(refused.empty());
}

// The file has no name in its directory and only its owner may read it.
TEST(Job, TheBytesFileIsUnnamedAndOwnerOnly) {
  // After an append the directory has no entries, yet a descriptor of this process points into it.
  // That means the file is unlinked.
  cardtest::CTempDir dir("card-bytes");
  ByteFile file;
  std::string why;
  ASSERT_TRUE(file.Open(dir.Path(), why)) << why;
  const std::vector<uint8_t> bytes{1, 2, 3, 4, 5};
  ASSERT_TRUE(file.Append(bytes.data(), bytes.size()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // The descriptor of this process that leads into the directory is the file's.
  int found = 0;
  for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    struct stat st {};
    // Descriptors whose link can't be read, or that point outside the directory, are skipped. stat
    // through /proc/self/fd reaches the file itself.
    if (ec || target.rfind(dir.Path() + "/", 0) != 0 || stat(fd.path().c_str(), &st) != 0) continue;
    found++;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << target;
    EXPECT_EQ(st.st_nlink, 0u) << target;
  }
  EXPECT_EQ(found, 1);
  std::vector<uint8_t> back;
  ASSERT_TRUE(file.Read(0, bytes.size(), back));
  EXPECT_EQ(back, bytes);
}

// Where no file can be made the printer still reads the job, and says that it kept nothing.
TEST(Job, APrinterThatCannotKeepTheBytesSaysSo) {
  // TMPDIR points at a directory that does not exist while the printer is built and the job
  // written. It is restored before the checks so that later tests see the original value.
  const char *old = getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent-card-printer-directory", 1);
  Printer printer;
  auto job = CardJob(1);
  WriteAll(printer, job, job.size());
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_EQ(printer.state().job.copies, 1u);
  EXPECT_FALSE(printer.ReceivedWhole());
  std::vector<uint8_t> none;
  EXPECT_FALSE(printer.ReceivedBytes(none));
  EXPECT_TRUE(none.empty());
}

// Printing needs both the 2 polls and the 5000 ms to pass. After two polls it still shows its ERR
// entry, and it ends only once the clock moves on by 5000.
TEST(Job, PrintingLastsTheConfiguredPollsAndTime) {
  Printer printer;
  uint64_t now = 1000;
  State &s = printer.state();
  s.clock = [&now] { return now; };
  s.print.printingPolls = 2;
  s.print.printingMs = 5000;
  EXPECT_EQ(Status(printer), "MEM:131072;");
  auto job = CardJob(1);
  WriteAll(printer, job, job.size());
  EXPECT_EQ(Status(printer), "MEM:131072;ERR:0,0,0,1;");
  EXPECT_EQ(Status(printer), "MEM:131072;ERR:0,0,0,1;");
  EXPECT_EQ(Status(printer), "MEM:131072;ERR:0,0,0,1;") << "polls used up, time not";
  now += 5000;
  EXPECT_EQ(Status(printer), "MEM:131072;");
  EXPECT_FALSE(s.print.printing);

  // With no time set, printingStatus 7 shows in the printing entry, which is listed before the
  // RibbonLow entry. The cancel command 50/6 ends printing at once.
  s.print.printingMs = 0;
  s.print.printingStatus = 7;
  s.Raise(Condition::RibbonLow);
  WriteAll(printer, job, job.size());
  EXPECT_EQ(Status(printer), "MEM:131072;ERR:0,0,0,7;ERR:0,92,1,32;") << "printing entry first";
  printer.Transact(50, 6);
  EXPECT_EQ(Status(printer), "MEM:131072;ERR:0,92,1,32;") << "cancel stops printing";
}

// The 40-byte CLEAN packet is written as job data. It is carried out as a bulk command, clearing
// the raised condition, and it starts no printing.
TEST(Job, CommandPacketsInAJobAreCarriedOutWithoutTouchingThePendingReply) {
  Printer printer;
  printer.state().Raise(Condition::CleaningDue);
  auto count = MakeCommandPacket(4, 5, 0, 0, nullptr, 0);
  ASSERT_TRUE(printer.VendorSet(count.data(), count.size()));
  auto clean = MakeCommandPacket(20, 8, 0, 0, nullptr, 0);
  ASSERT_EQ(clean.size(), 40u);
  ASSERT_EQ(printer.WriteData(clean.data(), clean.size()), 40u);

  EXPECT_TRUE(printer.state().errors.empty());
  EXPECT_EQ(printer.state().job.commandPackets, 1u);
  EXPECT_FALSE(printer.state().print.printing);
  ASSERT_EQ(printer.events().size(), 3u);
  EXPECT_EQ(printer.events()[1].kind, EventKind::DataWrite);
  EXPECT_EQ(printer.events()[2].kind, EventKind::BulkCommand);
  EXPECT_EQ(printer.events()[2].command, 20u);
  EXPECT_STREQ(printer.events()[2].name, "CLEAN");
  uint8_t buf[kMaxPart];
  // The count reply set before the write is still pending.
  ASSERT_EQ(printer.VendorGet(buf, sizeof buf), 60u) << "card count reply still there";
  EXPECT_EQ(simtest::Le32(&buf[14]), 4u);
}

// An 8-byte header with magic XX follows the first packet. Only that first packet is counted, the
// rest of the write is dropped as one stream error, and all of its bytes are still recorded.
TEST(Job, BadMagicDropsTheRest) {
  Printer printer;
  auto job = CardJob(1);
  std::vector<uint8_t> broken(job.begin(), job.begin() + 8);
  broken.insert(broken.end(), {'X', 'X', 1, 0, 0, 0, 0, 0});
  broken.insert(broken.end(), job.begin() + 8, job.end());
  WriteAll(printer, broken, broken.size());
  EXPECT_EQ(printer.state().job.packets, 1u);
  EXPECT_EQ(printer.state().job.streamErrors, 1u);
  EXPECT_TRUE(printer.state().job.carry.empty());
  EXPECT_EQ(printer.ReceivedSize(), broken.size()) << "every byte taken is recorded";
}

// writeLimit takes only the first 100 bytes. writeFail makes Write fail, with taken reset from 99
// to 0 and nothing recorded.
TEST(Job, WriteFaults) {
  Printer printer;
  auto job = CardJob(1);
  printer.state().faults.writeLimit = 100;
  EXPECT_EQ(printer.WriteData(job.data(), job.size()), 100u);
  EXPECT_EQ(printer.ReceivedSize(), 100u);

  printer.state().faults.writeFail = true;
  size_t taken = 99;
  EXPECT_FALSE(printer.Write(job.data() + 100, job.size() - 100, taken));
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(printer.ReceivedSize(), 100u);

  printer.state().faults = Faults{};
  // With the faults cleared the stream resumes at byte 100, so the copy is still completed.
  EXPECT_TRUE(printer.Write(job.data() + 100, job.size() - 100, taken));
  EXPECT_EQ(taken, job.size() - 100);
  EXPECT_EQ(printer.state().job.copies, 1u);

  const auto &ev = printer.events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].bytes, 100u);
  // The failed write is logged with kStatusDenied, between the two successful writes.
  EXPECT_EQ(ev[1].replyStatus, kStatusDenied);
  EXPECT_EQ(ev[2].bytes, job.size() - 100);
}

}  // namespace
