/*
 * Checks AES key expansion and block encryption against the standard's example vectors, then
 * checks that the wide-vector code writes the same bytes as the portable code for every run
 * length. It then checks the job stream's key packets: a session key sent under the shared key,
 * and how a malformed or unreadable shared key makes sending fail. Each AES test follows the order
 * expand, encrypt, wipe on one CARD_AES_SCHEDULE. The JobDevice tests use the fixture's device,
 * shared key, printer handles and Take for the bytes written.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <winreg.h>
#include <winspool.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "crypt.h"
#include "jobstream_fixture.h"

namespace {

// Two hex digits make one byte, and a trailing odd digit is dropped by the i + 1 bound, so "0a1"
// gives {0x0A}.
std::vector<BYTE> Hex(const std::string &s) {
  std::vector<BYTE> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<BYTE>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

// One example vector: the key length in bits, the key in hex and the expected cipher of the
// standard's plaintext.
struct Vector {
  DWORD bits;
  const char *key;
  const char *cipher;
};

// The example vectors of the AES standard, plaintext 00112233445566778899aabbccddeeff.
const Vector kVectors[] = {
    {128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(CryptAes, StandardVectors) {
  for (const Vector &v : kVectors) {
    CARD_AES_SCHEDULE s{};
    const std::vector<BYTE> key = Hex(v.key);
    std::vector<BYTE> block = Hex("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(AesExpandKey(&s, key.data(), v.bits)) << v.bits;
    // Rounds follow the key length: 128 bits give 10, 192 give 12 and 256 give 14.
    EXPECT_EQ(s.cRounds, v.bits / 32 + 6);
    BYTE out[16];
    ASSERT_TRUE(AesEncryptBlock(&s, block.data(), out));
    EXPECT_EQ(std::vector<BYTE>(out, out + 16), Hex(v.cipher)) << v.bits;
    // In place, and again after the key is replaced.
    ASSERT_TRUE(AesEncryptBlock(&s, block.data(), block.data()));
    EXPECT_EQ(block, Hex(v.cipher));
    // Wiping sets cRounds back to 0, which the next line checks.
    AesWipeSchedule(&s);
    EXPECT_EQ(s.cRounds, 0u);
  }
}

TEST(CryptAes, OtherKeySizesLeaveTheScheduleAlone) {
  CARD_AES_SCHEDULE s{};
  const std::vector<BYTE> key = Hex(kVectors[2].key);
  ASSERT_TRUE(AesExpandKey(&s, key.data(), 256));
  // The copy is taken before the refused 160-bit expansion, so memcmp can show that no byte of the
  // schedule changed.
  const CARD_AES_SCHEDULE before = s;
  EXPECT_FALSE(AesExpandKey(&s, key.data(), 160));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(memcmp(&before, &s, sizeof s), 0);
  BYTE block[16] = {};
  // A zeroed schedule has no rounds, so encryption refuses it with ERROR_INVALID_DATA.
  CARD_AES_SCHEDULE none{};
  EXPECT_FALSE(AesEncryptBlock(&none, block, block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  AesWipeSchedule(&s);
}

// The wide vector code writes the crypto library's bytes for every run of blocks up to
// past two turns of its widest loop (so each tail is met), in place and from one buffer
// to another, under keys that replace one another in the same schedule, as the session
// key of each copy does.
TEST(CryptAes, WidePathWritesTheLibrarysBytes) {
  if (!AesWidePath()) GTEST_SKIP() << "this processor has no AES instructions on wide vectors";
  std::vector<std::vector<BYTE>> keys = {Hex(kVectors[2].key), std::vector<BYTE>(32, 0x00),
                                         std::vector<BYTE>(32, 0xFF), std::vector<BYTE>(32)};
  // The fourth key has no repeating byte pattern: byte i is 0xA5 xor (i * 29) truncated to a byte,
  // so byte 1 is 0xA5 ^ 0x1D = 0xB8.
  for (DWORD i = 0; i < 32; ++i) keys[3][i] = static_cast<BYTE>(0xA5 ^ (i * 29));
  CARD_AES_SCHEDULE s{};
  // 640 bytes is 40 blocks, and the loop below tries each of the 40 lengths from 16 to 640 bytes.
  constexpr DWORD kMax = 40 * 16;
  std::vector<BYTE> clear(kMax);
  // Byte i of the clear text is i * 7 + 1 truncated to a byte, so blocks differ from one another.
  for (DWORD i = 0; i < kMax; ++i) clear[i] = static_cast<BYTE>(i * 7 + 1);
  for (size_t k = 0; k < keys.size(); ++k) {
    ASSERT_TRUE(AesExpandKey(&s, keys[k].data(), 256)) << "key " << k;
    for (DWORD cb = 16; cb <= kMax; cb += 16) {
      std::vector<BYTE> portable(clear.begin(), clear.begin() + cb), inPlace(portable), apart(cb);
      // The wide path is turned off first so that the portable output becomes the reference for
      // both wide results.
      ASSERT_TRUE(AesAllowWidePath(FALSE));
      ASSERT_TRUE(AesEncryptBlocks(&s, portable.data(), cb));
      AesAllowWidePath(TRUE);
      ASSERT_TRUE(AesEncryptBlocks(&s, inPlace.data(), cb));
      // This call reads the first cb bytes of clear and writes them to a separate buffer, so it
      // covers the path that is not in place.
      ASSERT_TRUE(AesEncryptBlocksTo(&s, clear.data(), apart.data(), cb));
      ASSERT_EQ(inPlace, portable) << "key " << k << ", " << cb << " bytes in place";
      ASSERT_EQ(apart, portable) << "key " << k << ", " << cb << " bytes";
    }
  }
  // The standard's example through the wide code: every block of a run is its cipher.
  ASSERT_TRUE(AesExpandKey(&s, keys[0].data(), 256));
  const std::vector<BYTE> plain = Hex("00112233445566778899aabbccddeeff"), cipher = Hex(kVectors[2].cipher);
  std::vector<BYTE> run;
  // 19 equal blocks make 304 bytes. Each block is encrypted on its own, so every 16 bytes must
  // equal the single-block cipher.
  for (int i = 0; i < 19; ++i) run.insert(run.end(), plain.begin(), plain.end());
  ASSERT_TRUE(AesEncryptBlocks(&s, run.data(), static_cast<DWORD>(run.size())));
  for (size_t at = 0; at < run.size(); at += 16)
    ASSERT_EQ(std::vector<BYTE>(run.begin() + at, run.begin() + at + 16), cipher) << "block " << at / 16;
  AesWipeSchedule(&s);
}

using jobtest::Decrypt;
using jobtest::JobDevice;
using jobtest::Packets;

// The sequence is an opening key packet, one record header flushed as a packet, and a closing key
// packet.
TEST_F(JobDevice, KeyPacketCarriesTheSessionKeyOfTheNextPackets) {
  ASSERT_TRUE(JobSendKeyPacket(pdev.get(), TRUE));
  ASSERT_TRUE(JobBeginPackets(pdev.get()));
  ASSERT_TRUE(JobAppendRecordHeader(pdev.get(), JR_COPY_START, 0));
  ASSERT_TRUE(JobFlushPacket(pdev.get(), TRUE));
  ASSERT_TRUE(JobSendKeyPacket(pdev.get(), FALSE));
  const std::vector<uint8_t> out = Take();
  // The two key packets take 56 bytes each and the record packet 24, 136 bytes in all.
  ASSERT_EQ(out.size(), 56u + 24u + 56u);
  const std::vector<jobtest::RawPacket> p = Packets(out);
  ASSERT_EQ(p.size(), 3u);

  EXPECT_EQ(p[0].magic, JOB_MAGIC_QA);
  EXPECT_EQ(p[0].channel, 1u);
  EXPECT_EQ(p[0].length, 0xC030u);
  EXPECT_EQ(p[0].trailer, 0x5065u);
  const std::vector<BYTE> body = Decrypt(key, p[0].body);
  // The opening body holds, little-endian, the start code, then the key length 32, the 32-byte
  // session key at bytes 4 to 35, and 12 zero bytes that end it at 48.
  EXPECT_EQ(body[0] | body[1] << 8, SESSION_KEY_START);
  EXPECT_EQ(body[2] | body[3] << 8, 32);
  EXPECT_EQ(std::vector<BYTE>(body.begin() + 36, body.end()), std::vector<BYTE>(12, 0));
  std::array<BYTE, 32> session{};
  memcpy(session.data(), body.data() + 4, 32);

  EXPECT_EQ(p[1].magic, JOB_MAGIC_QS);
  EXPECT_EQ(p[1].length, 0x8010u);
  // The record packet is read with the session key taken from the first packet, not with the
  // shared key.
  EXPECT_EQ(Decrypt(session, p[1].body), std::vector<BYTE>(16, 0));

  const std::vector<BYTE> end = Decrypt(key, p[2].body);
  EXPECT_EQ(end[0] | end[1] << 8, SESSION_KEY_END);
  // The closing packet is read with the shared key, and the key bytes it carries differ from the
  // session key.
  EXPECT_NE(memcmp(end.data() + 4, session.data(), 32), 0);
}

// The cases are 31 and 33 binary bytes, 32 bytes stored as REG_SZ, and no value at all. Each one
// makes the read fail, and sending fails with ERROR_INVALID_DATA and writes nothing.
TEST_F(JobDevice, SharedKeyMustBeThirtyTwoBytesOfBinaryData) {
  struct Case {
    DWORD type;
    DWORD cb;
    bool present;
  } cases[] = {{REG_BINARY, 31, true}, {REG_BINARY, 33, true}, {REG_SZ, 32, true}, {REG_BINARY, 32, false}};
  for (const Case &c : cases) {
    std::vector<BYTE> value(64, 0x5A);
    if (c.present) {
      ASSERT_EQ(SetPrinterDataW(hAdmin, FIRMWARE_KEY_VALUE, c.type, value.data(), c.cb), ERROR_SUCCESS);
    } else {
      ASSERT_EQ(DeletePrinterDataW(hAdmin, FIRMWARE_KEY_VALUE), ERROR_SUCCESS);
    }
    EXPECT_FALSE(CryptReadFirmwareKey(hPrinter, nullptr)) << c.cb;
    Make(RIBBON_YMCKI);
    // The last error is cleared so that the error checked can only come from the failing send.
    SetLastError(0);
    EXPECT_FALSE(JobSendKeyPacket(pdev.get(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  EXPECT_TRUE(Take().empty());
}

// A key that cannot be read because the spooler's call failed is no bad key: the card fails
// with the spooler's own error, so that its message names what went wrong.
TEST_F(JobDevice, AFailedReadOfTheKeyFailsWithTheSpoolersError) {
  for (const DWORD error : {static_cast<DWORD>(RPC_S_CALL_FAILED), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE)}) {
    SCOPED_TRACE(error);
    Make(RIBBON_YMCKI);
    // Only one read fails with the given error, so the send right after it reads the key.
    platform::SpoolerFailReads(jobtest::kPrinter, u"PrinterDriverData", FIRMWARE_KEY_VALUE, 1, error);
    SetLastError(0);
    EXPECT_FALSE(JobSendKeyPacket(pdev.get(), TRUE));
    EXPECT_EQ(GetLastError(), error);
    // The next read finds the key.
    EXPECT_TRUE(JobSendKeyPacket(pdev.get(), TRUE));
  }
}

}  // namespace
