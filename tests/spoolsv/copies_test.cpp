// Where the copies of a job lie in its spool bytes, as the despool and the store find them:
// a copy from its key packet followed by a copy-start packet up to the next key packet; any
// job that is not the framing throughout, or has no copy start, is one copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "spool_copies.h"

namespace {

using platform::spool::JOB_COPIES;
using platform::spool::JOB_COPY;
using platform::spool::kJobEndPart;

// A packet of the framing with `body` bytes (their value does not matter to the scan).
void Packet(std::vector<uint8_t> &job, uint16_t magic, uint16_t length) {
  const size_t body = length & 0xFFFu;
  job.insert(job.end(), {static_cast<uint8_t>(magic), static_cast<uint8_t>(magic >> 8), 1, 0,
                         static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
  job.insert(job.end(), body, 0xA5);
  job.insert(job.end(), {0x65, 0x50});
}

constexpr uint16_t kQg = 0x6751, kQs = 0x7351, kQa = 0x6151;
constexpr uint16_t kKey = 0xC030, kCopyStart = 0x8010, kData = 0x0200;

// A start packet, then `cards` cards of `copies` copies, each of three data packets.
std::vector<uint8_t> Job(int cards, int copies) {
  std::vector<uint8_t> job;
  Packet(job, kQs, 0);
  for (int card = 0; card < cards; card++) {
    for (int copy = 0; copy < copies; copy++) {
      Packet(job, kQa, kKey);
      Packet(job, kQs, kCopyStart);
      for (int i = 0; i < 3; i++) Packet(job, kQg, kData);
    }
    Packet(job, kQa, kKey);
  }
  return job;
}

constexpr uint64_t kKeySize = 56, kCopyStartSize = 24, kDataSize = 520;
constexpr uint64_t kCopySize = kKeySize + kCopyStartSize + 3 * kDataSize;

JOB_COPIES WholeJob(uint64_t size) {
  JOB_COPIES whole;
  whole.size = size;
  whole.copies.push_back(JOB_COPY{0, size > kJobEndPart ? size - kJobEndPart : 0, size});
  return whole;
}

void ExpectCopies(const JOB_COPIES &found, const JOB_COPIES &expected) {
  EXPECT_EQ(found.size, expected.size);
  ASSERT_EQ(found.copies.size(), expected.copies.size());
  for (size_t i = 0; i < found.copies.size(); i++) {
    SCOPED_TRACE("copy " + std::to_string(i));
    EXPECT_EQ(found.copies[i].begin, expected.copies[i].begin);
    EXPECT_EQ(found.copies[i].endPart, expected.copies[i].endPart);
    EXPECT_EQ(found.copies[i].end, expected.copies[i].end);
  }
}

TEST(JobCopies, EachCopyRunsFromItsKeyPacketToTheNextKeyPacketAndEndsWithItsLastPacket) {
  struct CASE {
    int cards, copies;
  };
  for (const CASE c : {CASE{1, 1}, CASE{1, 3}, CASE{2, 1}, CASE{2, 2}}) {
    SCOPED_TRACE(std::to_string(c.cards) + " cards of " + std::to_string(c.copies) + " copies");
    const std::vector<uint8_t> job = Job(c.cards, c.copies);
    JOB_COPIES expected;
    expected.size = job.size();
    uint64_t at = 8;
    for (int card = 0; card < c.cards; card++) {
      for (int copy = 0; copy < c.copies; copy++, at += kCopySize)
        expected.copies.push_back(JOB_COPY{at, at + kCopySize - kDataSize, at + kCopySize});
      at += kKeySize;  // the card's closing key packet belongs to no copy
    }
    const JOB_COPIES found = platform::spool::ScanJobCopies(job.data(), job.size());
    ExpectCopies(found, expected);
    EXPECT_EQ(found.Preamble(), 8u);

    // The same from a spool file.
    char path[] = "/tmp/job_copies_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(write(fd, job.data(), job.size()), static_cast<ssize_t>(job.size()));
    JOB_COPIES fromFile;
    EXPECT_TRUE(platform::spool::ScanJobCopies(fd, job.size(), fromFile));
    ExpectCopies(fromFile, expected);
    // A file shorter than the job says: it cannot be read.
    EXPECT_FALSE(platform::spool::ScanJobCopies(fd, job.size() + 100, fromFile));
    close(fd);
  }
}

// A spool file cut short (its job's row whole, the file cut after a crash) cannot be read,
// also when the bytes it lacks lie in the body of the job's last packet, past every head the
// scan reads, and when the job is not the framing at all.
TEST(JobCopies, AFileShorterThanItsJobCannotBeRead) {
  // The heads are read through a window of 64 KiB: here the last packet begins in the first
  // window and ends past it.
  constexpr uint64_t kWindow = 64u << 10, kBig = 0x0FFF + 8;
  std::vector<uint8_t> framed = Job(1, 2);
  while (framed.size() + kBig < kWindow - kBig) Packet(framed, kQg, 0x0FFF);
  while (framed.size() < kWindow - kBig + 8) Packet(framed, kQg, 32);
  Packet(framed, kQg, 0x0FFF);
  ASSERT_GT(framed.size(), kWindow);
  ASSERT_LT(framed.size() - kBig, kWindow - 6);
  for (const std::vector<uint8_t> &job : {framed, std::vector<uint8_t>(20000, 0x20)}) {
    char path[] = "/tmp/job_copies_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(write(fd, job.data(), job.size() - 3), static_cast<ssize_t>(job.size() - 3));
    JOB_COPIES found;
    EXPECT_FALSE(platform::spool::ScanJobCopies(fd, job.size(), found)) << job.size() << " bytes";
    close(fd);
  }
}

// Anything but the framing throughout, or no copy start, and the job is one copy whose last
// part is its last 4 KiB.
TEST(JobCopies, AJobThatIsNotTheFramingOrHasNoCopyStartIsOneCopy) {
  struct CASE {
    const char *what;
    std::vector<uint8_t> job;
  };
  std::vector<uint8_t> badMagic = Job(2, 2);
  badMagic[8 + kCopySize] = 'X';
  std::vector<uint8_t> cut = Job(1, 2);
  cut.resize(cut.size() - 1);
  std::vector<uint8_t> commands;
  for (int i = 0; i < 3; i++) Packet(commands, kQg, 32);
  std::vector<uint8_t> startWithoutKey;
  Packet(startWithoutKey, kQs, 0);
  Packet(startWithoutKey, kQs, kCopyStart);
  for (int i = 0; i < 10; i++) Packet(startWithoutKey, kQg, kData);
  std::vector<uint8_t> shortHead = Job(1, 1);
  shortHead.insert(shortHead.end(), {0x51, 0x67, 1});
  const CASE cases[] = {
      {"a head that is no packet", badMagic},
      {"a last packet cut short", cut},
      {"bytes after the last packet", shortHead},
      {"command packets only", commands},
      {"a copy-start packet without its key packet", startWithoutKey},
      {"raw bytes", std::vector<uint8_t>(9000, 0x1B)},
      {"one byte", std::vector<uint8_t>(1, 0x51)},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.what);
    ExpectCopies(platform::spool::ScanJobCopies(c.job.data(), c.job.size()), WholeJob(c.job.size()));
  }
  EXPECT_TRUE(platform::spool::ScanJobCopies(nullptr, 0).copies.empty());
}

}  // namespace
