/*
 * Drives the job packet writer of a test device through its fixture: first a key packet, then
 * record packets built by appending bytes and flushing. Each record packet is read back by
 * decrypting it with the session key carried in the first packet. Its pad bytes are then stripped
 * before the payload is compared. Other tests check that an empty buffer writes nothing until the
 * final flush, that bad buffers and arguments are refused, and that a flush empties the buffer
 * even when a write fails.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "jobstream_fixture.h"

namespace {

using jobtest::Decrypt;
using jobtest::JobDevice;
using jobtest::Packets;
using jobtest::RawPacket;

// Decrypts the key packet's body with the device key and takes the 32 bytes from offset 4 as the
// session key for the record packets that follow.
std::array<BYTE, 32> SessionKeyOf(const std::array<BYTE, 32> &key, const RawPacket &p) {
  std::array<BYTE, 32> session{};
  const std::vector<BYTE> body = Decrypt(key, p.body);
  memcpy(session.data(), body.data() + 4, 32);
  return session;
}

TEST_F(JobDevice, PayloadLengthsAndPadding) {
  // The loop reads the top four bits of each length as the pad count. In every case the low twelve
  // bits equal data plus pad, e.g. 0x40C0 is 188 bytes plus 4 pad bytes, 0xC0 = 192.
  struct Case {
    DWORD cbAppend;
    std::vector<WORD> lengths;  // of the record packets that follow
  } cases[] = {
      {8, {0x8010}},
      {500, {0xC200}},
      {512, {0x0200}},           // sent by the append itself, nothing left to flush
      {700, {0x0200, 0x40C0}},   // crosses into a second packet: 188 + 4 pad bytes
      {1024, {0x0200, 0x0200}},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(JobSendKeyPacket(pdev.get(), TRUE));
    ASSERT_TRUE(JobBeginPackets(pdev.get()));
    std::vector<BYTE> payload(c.cbAppend);
    // A pattern that depends on position, so bytes placed in the wrong order or the wrong packet
    // fail the comparison at the end.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<BYTE>(i * 7 + 1);
    DWORD written = 0;
    ASSERT_TRUE(JobAppendBytes(pdev.get(), payload.data(), c.cbAppend, &written));
    EXPECT_EQ(written, c.cbAppend);
    ASSERT_TRUE(JobFlushPacket(pdev.get(), FALSE));
    const std::vector<RawPacket> p = Packets(Take());
    ASSERT_EQ(p.size(), 1 + c.lengths.size()) << c.cbAppend;
    const std::array<BYTE, 32> session = SessionKeyOf(key, p[0]);
    std::vector<BYTE> joined;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      const RawPacket &q = p[1 + i];
      EXPECT_EQ(q.magic, JOB_MAGIC_QG);
      EXPECT_EQ(q.length, c.lengths[i]) << c.cbAppend;
      std::vector<BYTE> plain = Decrypt(session, q.body);
      const size_t pad = q.length >> 12;
      EXPECT_EQ(std::vector<BYTE>(plain.end() - static_cast<long>(pad), plain.end()), std::vector<BYTE>(pad, 0))
          << "pad bytes are 0";
      joined.insert(joined.end(), plain.begin(), plain.end() - static_cast<long>(pad));
    }
    EXPECT_EQ(joined, payload);
    StartJob();
  }
}

TEST_F(JobDevice, EmptyBufferSendsOnlyTheStartPacket) {
  ASSERT_TRUE(JobBeginPackets(pdev.get()));
  // Resets the write count and makes no call fail, so the counts below measure only these flushes.
  jobtest::FailWritesFrom(-1, 0);
  ASSERT_TRUE(JobFlushPacket(pdev.get(), FALSE));
  EXPECT_EQ(jobtest::WriteCalls(), 0);
  ASSERT_TRUE(JobFlushPacket(pdev.get(), TRUE));
  EXPECT_EQ(jobtest::WriteCalls(), 3) << "head, empty body, trailer";
  const std::vector<uint8_t> out = Take();
  EXPECT_EQ(out, (std::vector<uint8_t>{0x51, 0x73, 0x01, 0x00, 0x00, 0x00, 0x65, 0x50}));
}

TEST_F(JobDevice, PacketBufferAndArgumentsAreChecked) {
  EXPECT_FALSE(JobBeginPackets(nullptr));
  // Kept so it can be restored after the two bad buffers are tried.
  WORK_BUFFER saved = pdev->wbPacket;
  pdev->wbPacket.cbElement = PACKET_BUFFER_MIN - 1;
  EXPECT_FALSE(JobBeginPackets(pdev.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  pdev->wbPacket = WORK_BUFFER{};
  EXPECT_FALSE(JobBeginPackets(pdev.get()));
  pdev->wbPacket = saved;
  ASSERT_TRUE(JobBeginPackets(pdev.get()));
  BYTE b = 0;
  DWORD written = 1;
  // A zero count is refused and still reports zero bytes written.
  EXPECT_FALSE(JobAppendBytes(pdev.get(), &b, 0, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(JobAppendBytes(pdev.get(), &b, 1, nullptr));
  EXPECT_FALSE(JobAppendBytes(pdev.get(), nullptr, 1, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // Record packets need a session key.
  ASSERT_TRUE(JobAppendBytes(pdev.get(), &b, 1, &written));
  EXPECT_FALSE(JobFlushPacket(pdev.get(), FALSE));
  EXPECT_EQ(reinterpret_cast<PACKET_BUFFER *>(packet.data())->cbFill, 0u) << "emptied whatever the outcome";
}

TEST_F(JobDevice, FailedFlushStillEmptiesTheBuffer) {
  ASSERT_TRUE(JobSendKeyPacket(pdev.get(), TRUE));
  ASSERT_TRUE(JobBeginPackets(pdev.get()));
  BYTE b[20] = {};
  DWORD written = 0;
  ASSERT_TRUE(JobAppendBytes(pdev.get(), b, sizeof b, &written));
  jobtest::FailWritesFrom(1, ERROR_WRITE_FAULT);  // the body
  EXPECT_FALSE(JobFlushPacket(pdev.get(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_EQ(reinterpret_cast<PACKET_BUFFER *>(packet.data())->cbFill, 0u);
}

}  // namespace
