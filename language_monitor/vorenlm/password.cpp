/*
 * Holds a password request under in-process memory protection and turns it into printer commands
 * that prove knowledge of the password. PasswordCreateChain links a challenge object ahead of a
 * password command. An exchange walking the chain first sends the get-challenge packet, and
 * AppendResponse stores the challenge from the reply. The command's BuildCommand then enciphers
 * that challenge with a key made from the current password, and sends the result as its payload.
 * Set commands also append the new password. Each plaintext field, key and payload is wiped as
 * soon as it has been used, and the challenge is cleared after one command.
 */
#include "password.h"

#include <dpapi.h>

#include <cstring>
#include <memory>
#include <new>

#include "zrq_command.h"

namespace vorenlm {

// Runs 32 cycles on the two words in place. The key word is chosen from the low bits of sum, then
// from bits 11-12. Byte order is left to the callers, which read and write the words through
// ZrqReadDword and ZrqWriteDword.
void XteaEncipher(DWORD block[2], const DWORD key[4]) {
  DWORD v0 = block[0], v1 = block[1], sum = 0;
  const DWORD delta = 0x9E3779B9u;
  for (int cycle = 0; cycle < 32; cycle++) {
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    sum += delta;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
  }
  block[0] = v0;
  block[1] = v1;
}

// The volatile writes keep the compiler from dropping the wipe as a dead store on buffers that are
// about to go out of scope.
void PasswordWipe(void *memory, size_t size) {
  volatile BYTE *p = static_cast<volatile BYTE *>(memory);
  while (size-- > 0) *p++ = 0;
}

// ---- CPassword ----

static_assert(sizeof(WCHAR) * (PASSWORD_REQUEST_MAX + 1) % CRYPTPROTECTMEMORY_BLOCK_SIZE == 0);

CPassword::CPassword() {
  memset(m_request, 0, sizeof(m_request));
  memset(m_field, 0, sizeof(m_field));
}

CPassword::~CPassword() { Clear(); }

void CPassword::Clear() {
  PasswordWipe(m_request, sizeof(m_request));
  PasswordWipe(m_field, sizeof(m_field));
  m_hasRequest = FALSE;
}

// Keeps only the text after the first slash, scanning at most VALUE_REQUEST_MAX characters, so
// "x/old/new" stores "old/new". A request with no slash fails before Clear, so the password held
// before stays.
BOOL CPassword::SetRequest(LPCWSTR text) {
  if (text == nullptr) return FALSE;
  size_t length = 0;
  while (length < VALUE_REQUEST_MAX && text[length] != 0) length++;
  size_t slash = 0;
  while (slash < length && text[slash] != u'/') slash++;
  if (slash == length) return FALSE;
  Clear();
  size_t n = 0;
  // At most PASSWORD_REQUEST_MAX characters are copied into a buffer one longer, already zeroed by
  // Clear, so the stored text always ends in a zero.
  for (size_t i = slash + 1; i < length && n < PASSWORD_REQUEST_MAX; i++) m_request[n++] = text[i];
  // Without the memory protection the text is not kept at all.
  if (!CryptProtectMemory(m_request, sizeof(m_request), CRYPTPROTECTMEMORY_SAME_PROCESS)) {
    Clear();
    return FALSE;
  }
  m_hasRequest = TRUE;
  return TRUE;
}

const char *CPassword::GetCurrent() { return GetField(0); }
const char *CPassword::GetNew() { return GetField(1); }

// Decrypts a copy, so m_request itself stays protected. Field n is found by skipping n slashes: on
// "old/new", n=0 gives "old" and n=1 gives "new". On "old", n=1 finds no slash and returns null.
// The result lives in m_field until the next GetField or WipeField.
const char *CPassword::GetField(DWORD n) {
  PasswordWipe(m_field, sizeof(m_field));
  if (!m_hasRequest) return nullptr;
  WCHAR text[PASSWORD_REQUEST_MAX + 1];
  memcpy(text, m_request, sizeof(text));
  const char *result = nullptr;
  if (CryptUnprotectMemory(text, sizeof(text), CRYPTPROTECTMEMORY_SAME_PROCESS)) {
    // Ensures the slash scans below stop inside the buffer.
    text[PASSWORD_REQUEST_MAX] = 0;
    const WCHAR *at = text;
    bool found = true;
    for (DWORD i = 0; i < n && found; i++) {
      while (*at != 0 && *at != u'/') at++;
      if (*at == 0) found = false;
      else at++;
    }
    if (found) {
      int count = 0;
      while (at[count] != 0 && at[count] != u'/' && count < (int)PASSWORD_FIELD_SIZE - 1) count++;
      int bytes = count == 0 ? 0
                             : WideCharToMultiByte(CP_ACP, 0, at, count, m_field, (int)PASSWORD_FIELD_SIZE - 1,
                                                   nullptr, nullptr);
      if (count == 0 || bytes > 0) {
        m_field[bytes] = 0;
        Pad();
        result = m_field;
      }
    }
  }
  PasswordWipe(text, sizeof(text));
  if (result == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
  return result;
}

// A field shorter than PASSWORD_PAD_LENGTH gets '0' characters appended up to that length; a
// longer one is left as it is.
void CPassword::Pad() {
  size_t length = strnlen(m_field, PASSWORD_FIELD_SIZE - 1);
  while (length < PASSWORD_PAD_LENGTH) m_field[length++] = '0';
  m_field[length] = 0;
}

// ---- CDataSecurityToken ----

CDataSecurityToken::CDataSecurityToken() = default;

CDataSecurityToken::~CDataSecurityToken() {
  // The machine list is taken apart one by one rather than by recursion.
  CDataSecurityToken *next = m_nextMachine;
  m_nextMachine = nullptr;
  // Each node is unlinked before its delete, so its own destructor walks nothing. A long list
  // costs no stack depth.
  while (next != nullptr) {
    CDataSecurityToken *after = next->m_nextMachine;
    next->m_nextMachine = nullptr;
    delete next;
    next = after;
  }
  PasswordWipe(m_token, sizeof(m_token));
}

// The caller becomes the owner of the returned list; this object no longer deletes it.
CDataSecurityToken *CDataSecurityToken::TakeNextMachine() {
  CDataSecurityToken *next = m_nextMachine;
  m_nextMachine = nullptr;
  return next;
}

void CDataSecurityToken::SetNextMachine(CDataSecurityToken *next) {
  // Setting the same pointer again must not delete the node it keeps.
  if (next == m_nextMachine) return;
  delete m_nextMachine;
  m_nextMachine = next;
}

void CDataSecurityToken::ClearChallenge() {
  memset(m_challenge, 0, sizeof(m_challenge));
  m_hasChallenge = FALSE;
}

const BYTE *CDataSecurityToken::GetCommand(DWORD &count) {
  count = 0;
  return nullptr;
}

BOOL CDataSecurityToken::SetRequest(LPCWSTR request) {
  m_sentCount = 0;
  // The sent count restarts for a new request. The request itself goes to the next object in the
  // chain, the password command, which holds the password.
  return GetNext() != nullptr ? GetNext()->SetRequest(request) : TRUE;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The older reply form: "Latchguard:" and the challenge in hex digits up to ";".
BOOL CDataSecurityToken::StripResponse() {
  // Clearing first means a failed parse leaves no earlier challenge behind.
  ClearChallenge();
  size_t at = m_text.find("Latchguard:");
  if (at == std::string::npos) return FALSE;
  at += strlen("Latchguard:");
  size_t end = m_text.find(';', at);
  if (end == std::string::npos) end = m_text.size();
  DWORD n = 0;
  // Reads pairs of hex digits up to the ';' or the end: ":0A1B;" gives bytes 0x0A and 0x1B. A
  // non-hex character fails the reply. An odd last digit is ignored, and reading stops after
  // PASSWORD_TOKEN_SIZE bytes.
  for (size_t i = at; i + 1 < end && n < PASSWORD_TOKEN_SIZE; i += 2) {
    int high = HexDigit(m_text[i]), low = HexDigit(m_text[i + 1]);
    if (high < 0 || low < 0) return FALSE;
    m_challenge[n++] = (BYTE)(high * 16 + low);
  }
  m_hasChallenge = n > 0;
  return m_hasChallenge;
}

BOOL CDataSecurityToken::GetChallenge(BYTE *buffer, DWORD size) {
  if (buffer == nullptr || size < PASSWORD_TOKEN_SIZE || !m_hasChallenge) return FALSE;
  memcpy(buffer, m_challenge, PASSWORD_TOKEN_SIZE);
  return TRUE;
}

const BYTE *CDataSecurityToken::ComputeToken(const char *password, DWORD &size) {
  size = 0;
  BYTE challenge[PASSWORD_TOKEN_SIZE];
  // Returns null when no challenge is held, so a command cannot be built before the challenge
  // exchange.
  if (password == nullptr || !GetChallenge(challenge, sizeof(challenge))) return nullptr;
  BYTE key[PASSWORD_KEY_SIZE];
  // The key is the password padded with '0' characters to PASSWORD_KEY_SIZE, with longer passwords
  // cut. The first sixteen bytes become the four key words.
  memset(key, '0', sizeof(key));
  size_t length = strnlen(password, PASSWORD_KEY_SIZE);
  memcpy(key, password, length);
  DWORD words[4];
  for (int i = 0; i < 4; i++) words[i] = ZrqReadDword(key + 4 * i);
  DWORD block[2] = {ZrqReadDword(challenge), ZrqReadDword(challenge + 4)};
  XteaEncipher(block, words);
  ZrqWriteDword(m_token, block[0]);
  ZrqWriteDword(m_token + 4, block[1]);
  PasswordWipe(key, sizeof(key));
  PasswordWipe(words, sizeof(words));
  size = PASSWORD_TOKEN_SIZE;
  return m_token;
}

// ---- CDataSecurityTokenZRQ ----

BOOL CDataSecurityTokenZRQ::BuildCommand() {
  const ZRQ_COMMAND &c = ZRQ_CMD_GET_CHALLENGE;
  return m_packet.Build(c.Command, c.SubCommand, c.Arg1, c.Arg2, 0, nullptr);
}

const BYTE *CDataSecurityTokenZRQ::GetCommand(DWORD &count) {
  count = 0;
  // Drops any earlier reply and challenge, so that the bytes collected next belong only to this
  // command.
  ClearResponse();
  ClearChallenge();
  m_reply.clear();
  m_packet.ResetRemaining();
  if (!BuildCommand() || m_packet.GetPacket() == nullptr) return nullptr;
  count = m_packet.GetLength();
  return m_packet.GetPacket();
}

BOOL CDataSecurityTokenZRQ::SetSentCount(DWORD count) { return DataKeepSentCount(m_sentCount, count); }

BOOL CDataSecurityTokenZRQ::AppendResponse(const BYTE *bytes, DWORD size) {
  BOOL complete = FALSE;
  // Replies may arrive in parts; the challenge is taken only once the reply is complete. Bytes
  // beyond PASSWORD_TOKEN_SIZE are ignored.
  if (!ZrqCollectReplyPart(m_packet, bytes, size, m_reply, complete)) return FALSE;
  if (!complete) return TRUE;
  // A reply without a whole challenge fails the value rather than sending a token over
  // made-up bytes.
  if (m_reply.size() < PASSWORD_TOKEN_SIZE) {
    m_reply.clear();
    return FALSE;
  }
  memcpy(m_challenge, m_reply.data(), PASSWORD_TOKEN_SIZE);
  m_hasChallenge = TRUE;
  m_reply.clear();
  // The challenge never shows in a reply text.
  m_text.clear();
  return TRUE;
}

// ---- CDataZRQPassword ----

CDataZRQPassword::CDataZRQPassword(CDataSecurityToken *challenge) : m_challenge(challenge) {
  memset(m_payload, 0, sizeof(m_payload));
}

CDataZRQPassword::~CDataZRQPassword() { PasswordWipe(m_payload, sizeof(m_payload)); }

BOOL CDataZRQPassword::SetRequest(LPCWSTR request) {
  m_sentCount = 0;
  if (request == nullptr) return TRUE;
  // A refused request leaves the password held before untouched.
  CPassword probe;
  // Checks that the last field this command needs is present, so a two-field command refuses
  // "x/old".
  if (!probe.SetRequest(request) || probe.GetField(GetFieldCount() - 1) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return m_password.SetRequest(request);
}

ZRQ_COMMAND CDataZRQPassword::GetPasswordCommand() { return ZRQ_CMD_VALIDATE_PASSWORD; }

BOOL CDataZRQPassword::SendPayload(const ZRQ_COMMAND &command, DWORD size) {
  BOOL built = m_packet.Build(command.Command, command.SubCommand, command.Arg1, command.Arg2, size, m_payload);
  // The payload is wiped once it is in the packet. Clearing the challenge forces a fresh one for
  // the next command.
  PasswordWipe(m_payload, sizeof(m_payload));
  // The challenge answers one command only.
  if (m_challenge != nullptr) {
    m_challenge->ClearResponse();
    m_challenge->ClearChallenge();
  }
  return built;
}

BOOL CDataZRQPassword::BuildCommand() {
  if (m_challenge == nullptr) return FALSE;
  DWORD size = 0;
  const BYTE *token = m_challenge->ComputeToken(m_password.GetCurrent(), size);
  // Wiped at once, so the plaintext current password does not stay in m_field.
  m_password.WipeField();
  if (token == nullptr || size != PASSWORD_TOKEN_SIZE) return FALSE;
  memcpy(m_payload, token, PASSWORD_TOKEN_SIZE);
  return SendPayload(GetPasswordCommand(), PASSWORD_TOKEN_SIZE);
}

BOOL CDataZRQPassword::TakeReply(const BYTE *data, DWORD size) {
  // The command packet may have carried a new password.
  m_packet.Build(0, 0, 0, 0, 0, nullptr);
  return CDataZRQ::TakeReply(data, size);
}

ZRQ_COMMAND CDataZRQPasswordDisable::GetPasswordCommand() { return ZrqCommand(ZRQ_CMD_SET_PASSWORD_MODE, 0, 0); }
ZRQ_COMMAND CDataZRQPasswordEnable::GetPasswordCommand() { return ZrqCommand(ZRQ_CMD_SET_PASSWORD_MODE, 1, 0); }
ZRQ_COMMAND CDataZRQPasswordSet::GetPasswordCommand() { return ZrqCommand(ZRQ_CMD_SET_PASSWORD, 1, 0); }
ZRQ_COMMAND CDataZRQPasswordSetUser::GetPasswordCommand() { return ZrqCommand(ZRQ_CMD_SET_PASSWORD, 0, 0); }

BOOL CDataZRQPasswordSet::BuildSetPayload() {
  if (m_challenge == nullptr) return FALSE;
  DWORD size = 0;
  const BYTE *token = m_challenge->ComputeToken(m_password.GetCurrent(), size);
  m_password.WipeField();
  if (token == nullptr || size != PASSWORD_TOKEN_SIZE) return FALSE;
  // The payload is the token, then the new password cut to fit the space left, with '0' in the
  // remaining bytes.
  memset(m_payload, '0', sizeof(m_payload));
  memcpy(m_payload, token, PASSWORD_TOKEN_SIZE);
  const char *fresh = m_password.GetNew();
  if (fresh == nullptr) {
    PasswordWipe(m_payload, sizeof(m_payload));
    return FALSE;
  }
  memcpy(m_payload + PASSWORD_TOKEN_SIZE, fresh, strnlen(fresh, sizeof(m_payload) - PASSWORD_TOKEN_SIZE));
  m_password.WipeField();
  return TRUE;
}

BOOL CDataZRQPasswordSet::BuildCommand() {
  if (!BuildSetPayload()) return FALSE;
  return SendPayload(GetPasswordCommand(), PASSWORD_SET_PAYLOAD);
}

// ---- chains ----

CDataSecurityToken *PasswordCreateChain(DWORD id) {
  // An unknown id returns null. On bad_alloc the unique_ptr frees the challenge, and null is
  // returned.
  try {
    std::unique_ptr<CDataSecurityToken> challenge(new CDataSecurityTokenZRQ());
    CDataZRQPassword *command = nullptr;
    switch (id) {
      case VALUE_ID_PASSWORD:
        // Each command keeps a pointer to the challenge object, which it reads from when building
        // its token.
        command = new CDataZRQPassword(challenge.get());
        break;
      case VALUE_ID_DISABLE_PASSWORD:
        command = new CDataZRQPasswordDisable(challenge.get());
        break;
      case VALUE_ID_ENABLE_PASSWORD:
        command = new CDataZRQPasswordEnable(challenge.get());
        break;
      case VALUE_ID_SET_ADMIN_PASSWORD:
        command = new CDataZRQPasswordSet(challenge.get());
        break;
      case VALUE_ID_SET_USER_PASSWORD:
        command = new CDataZRQPasswordSetUser(challenge.get());
        break;
      default:
        return nullptr;
    }
    // The challenge heads the chain because an exchange walks it from the head, so the challenge
    // is fetched before the command computes its token.
    challenge->SetNext(command);
    return challenge.release();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace vorenlm
