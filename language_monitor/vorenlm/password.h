// The printer's password commands: each is a chain of a challenge object, which fetches
// the printer's 8-byte challenge, and a command object, which answers it with the token
// (the challenge enciphered with XTEA under a key made from the password).
#pragma once

#include <string>

#include "data.h"

namespace vorenlm {

inline constexpr DWORD PASSWORD_FIELD_SIZE = 256;
inline constexpr DWORD PASSWORD_PAD_LENGTH = 15;
inline constexpr DWORD PASSWORD_KEY_SIZE = 16;
inline constexpr DWORD PASSWORD_TOKEN_SIZE = 8;
inline constexpr DWORD PASSWORD_PAYLOAD_SIZE = 512;
inline constexpr DWORD PASSWORD_SET_PAYLOAD = 24;
// Characters kept of a request's text after its first "/".
inline constexpr DWORD PASSWORD_REQUEST_MAX = 255;
// Client machines whose password chain is kept; a new machine past this drops the oldest
// kept after the first, so that a stream of machine names cannot grow memory without end.
inline constexpr DWORD PASSWORD_MACHINES_MAX = 32;

// XTEA, 32 cycles, on one block of two words.
void XteaEncipher(DWORD block[2], const DWORD key[4]);
// Zeroes memory that held a secret; the compiler may not drop it.
void PasswordWipe(void *memory, size_t size);

// The "/"-separated fields of a password request. The text is held encrypted in memory
// and every buffer that saw it is wiped when it is dropped.
class CPassword {
 public:
  CPassword();
  CPassword(const CPassword &) = delete;
  CPassword &operator=(const CPassword &) = delete;
  virtual ~CPassword();

  // FALSE without "/"; else keeps the text after the first "/".
  virtual BOOL SetRequest(LPCWSTR text);
  virtual const char *GetCurrent();
  virtual const char *GetNew();
  // The n-th field as 8-bit characters padded with "0" to 15; null when it is missing.
  // The buffer is valid until the next call.
  virtual const char *GetField(DWORD n);
  virtual void Pad();

  BOOL HasRequest() const { return m_hasRequest; }
  void Clear();
  // Wipes the field buffer once its text has been used.
  void WipeField() { PasswordWipe(m_field, sizeof(m_field)); }

 private:
  // UTF-16 text, zero-terminated, encrypted in place while kept.
  WCHAR m_request[PASSWORD_REQUEST_MAX + 1];
  BOOL m_hasRequest = FALSE;
  char m_field[PASSWORD_FIELD_SIZE];
};

class CDataSecurityToken : public CData {
 public:
  CDataSecurityToken();
  ~CDataSecurityToken() override;

  const BYTE *GetCommand(DWORD &count) override;
  BOOL SetRequest(LPCWSTR request) override;
  BOOL StripResponse() override;
  BOOL FormatResponse() override { return TRUE; }

  // The token for the present challenge; size = 8. Null when there is no challenge.
  virtual const BYTE *ComputeToken(const char *password, DWORD &size);
  // The challenge of the last reply; FALSE when the reply gave none.
  virtual BOOL GetChallenge(BYTE *buffer, DWORD size);

  const std::u16string &GetMachineName() const { return m_machine; }
  void SetMachineName(const std::u16string &machine) { m_machine = machine; }
  CDataSecurityToken *GetNextMachine() const { return m_nextMachine; }
  // Takes ownership.
  void SetNextMachine(CDataSecurityToken *next);
  // Unlinks the machines behind this one and hands them to the caller.
  CDataSecurityToken *TakeNextMachine();
  // Forgets the last challenge, so that a command object uses it only once.
  void ClearChallenge();

 protected:
  BYTE m_challenge[PASSWORD_TOKEN_SIZE] = {};
  BOOL m_hasChallenge = FALSE;

 private:
  std::u16string m_machine;
  CDataSecurityToken *m_nextMachine = nullptr;
  BYTE m_token[PASSWORD_TOKEN_SIZE] = {};
};

// ZRQ_CMD_GET_CHALLENGE. The challenge is taken from the raw reply bytes: read as text,
// a zero byte would cut it and a comma would turn into ";".
class CDataSecurityTokenZRQ : public CDataSecurityToken {
 public:
  const BYTE *GetCommand(DWORD &count) override;
  BOOL SetSentCount(DWORD count) override;
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;
  BOOL StripResponse() override { return TRUE; }
  virtual BOOL BuildCommand();

 private:
  CPacketZRQControl m_packet;
  std::vector<BYTE> m_reply;
};

// Password: ZRQ_CMD_VALIDATE_PASSWORD with the token.
class CDataZRQPassword : public CDataZRQ {
 public:
  explicit CDataZRQPassword(CDataSecurityToken *challenge);
  ~CDataZRQPassword() override;

  BOOL SetRequest(LPCWSTR request) override;
  BOOL BuildCommand() override;

  CDataSecurityToken *GetChallengeObject() const { return m_challenge; }
  CPassword &GetPassword() { return m_password; }
  BOOL HasPassword() const { return m_password.HasRequest(); }

 protected:
  // The command of this class; the token goes first in the payload.
  virtual ZRQ_COMMAND GetPasswordCommand();
  // Fields the request must carry: 1, or 2 with a new password.
  virtual DWORD GetFieldCount() { return 1; }
  BOOL SendPayload(const ZRQ_COMMAND &command, DWORD size);
  // The packet that carried the payload is wiped once the reply is in.
  BOOL TakeReply(const BYTE *data, DWORD size) override;

  CPassword m_password;
  CDataSecurityToken *m_challenge;
  BYTE m_payload[PASSWORD_PAYLOAD_SIZE];
};

class CDataZRQPasswordDisable : public CDataZRQPassword {
 public:
  using CDataZRQPassword::CDataZRQPassword;

 protected:
  ZRQ_COMMAND GetPasswordCommand() override;
};

class CDataZRQPasswordEnable : public CDataZRQPassword {
 public:
  using CDataZRQPassword::CDataZRQPassword;

 protected:
  ZRQ_COMMAND GetPasswordCommand() override;
};

class CDataZRQPasswordSet : public CDataZRQPassword {
 public:
  using CDataZRQPassword::CDataZRQPassword;
  BOOL BuildCommand() override;
  // Token, then the new password padded with "0" to 16 bytes.
  virtual BOOL BuildSetPayload();

 protected:
  ZRQ_COMMAND GetPasswordCommand() override;
  DWORD GetFieldCount() override { return 2; }
};

class CDataZRQPasswordSetUser : public CDataZRQPasswordSet {
 public:
  using CDataZRQPasswordSet::CDataZRQPasswordSet;

 protected:
  ZRQ_COMMAND GetPasswordCommand() override;
};

// A challenge object followed by the command object of the value id; null on failure.
CDataSecurityToken *PasswordCreateChain(DWORD id);

}  // namespace vorenlm
