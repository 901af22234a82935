// Challenge tokens: XTEA (32 cycles) over the 8-byte challenge, key from the password.
#include "firmware.h"

namespace printersim {

// Copies the password bytes into the key and fills the rest with the character '0', not zero
// bytes. A password longer than the key is cut, so passwords that share the key-length prefix give
// the same key.
Key KeyFromPassword(std::string_view password) {
  Key k;
  k.fill('0');
  for (size_t i = 0; i < password.size() && i < k.size(); ++i) k[i] = static_cast<uint8_t>(password[i]);
  return k;
}

// Reads the key as four little-endian words and the challenge as two, runs 32 rounds, and writes
// both words back little-endian. The token depends only on challenge and key.
Block ChallengeToken(const Block &challenge, const Key &key) {
  uint32_t k[4];
  for (int i = 0; i < 4; ++i) k[i] = fw::Get32(key.data() + 4 * i);
  uint32_t v0 = fw::Get32(challenge.data());
  uint32_t v1 = fw::Get32(challenge.data() + 4);
  uint32_t sum = 0;
  const uint32_t delta = 0x9E3779B9u;
  for (int cycle = 0; cycle < 32; ++cycle) {
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
    sum += delta;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
  }
  Block out;
  fw::Put32(out.data(), v0);
  fw::Put32(out.data() + 4, v1);
  return out;
}

}  // namespace printersim
