// The printer-password gate: before a copy opens, the printer is asked whether it wants
// its password and whether one is validated; the copy waits until it is.
#pragma once

#include <string>
#include <vector>

#include "config.h"
#include "monitor.h"

namespace vorenlm {

inline constexpr DWORD SECURITY_QUERY_RETRY_DEFAULT = 5000;
// Characters of a password taken from printer data.
inline constexpr DWORD SECURITY_PASSWORD_MAX = 254;

// The port's monitor with the password gate before every copy that opens.
class CMonitorSecurity : public CMonitor {
 public:
  explicit CMonitorSecurity(CPrintMonitor *registry) : CMonitor(registry) {}
  ~CMonitorSecurity() override;

  BOOL StartDoc(LM_PORT *port) override;
  // Holds the chunk that opens a copy until the gate lets it go.
  BOOL WritePort(LM_PORT *port, LPBYTE buffer, DWORD size, LPDWORD written) override;

  // FALSE when the exchange with the printer failed.
  virtual BOOL QueryPasswordState(LM_PORT *port, BOOL &open);
  virtual BOOL RevalidateStoredPassword(LM_PORT *port);
  virtual BOOL ApplyPrinterDataPassword(LM_PORT *port);
  // text: "/" and the password, or null to re-send the password kept for the machine.
  virtual BOOL SendPassword(LM_PORT *port, LPCWSTR text);
  // open = TRUE lets the pending copy go.
  virtual BOOL PasswordGate(LM_PORT *port, BOOL &open);

  CConfigPassword *GetPolicy() const { return m_policy; }
  DWORD GetQueryRetryTimeout() const { return m_queryRetryTimeout; }
  BOOL IsReleased() const { return m_released; }
  BOOL IsPassed() const { return m_passed; }
  BOOL IsRevalidated() const { return m_revalidated; }

 protected:
  // TRUE: the copy may go to the printer now.
  virtual BOOL RunPasswordGate(LM_PORT *port);
  // The copy that opened under the gate has been sent.
  virtual void OnCopyReleased(LM_PORT *port);

  // The job's printer data and client machine.
  virtual BOOL ReadJobPrinterData(LM_PORT *port, LPCWSTR name, std::vector<BYTE> &bytes);
  virtual BOOL DeleteJobPrinterData(LM_PORT *port, LPCWSTR name);
  virtual BOOL SignalPasswordWanted(LM_PORT *port);
  virtual BOOL GetJobMachine(LM_PORT *port, std::u16string &machine);

  void LoadPolicy(LM_PORT *port);
  // Takes note of a chunk that has become pending.
  void NoteChunk();

  CConfigPassword *m_policy = nullptr;
  BOOL m_released = FALSE;
  BOOL m_passed = FALSE;
  BOOL m_revalidated = FALSE;
  BOOL m_gateOpen = FALSE;     // the pending copy passed the gate and is being sent
  DWORD m_failureStart = 0;
  DWORD m_queryRetryTimeout = SECURITY_QUERY_RETRY_DEFAULT;
  // A copy opens with a start packet with a body right after a key packet. The key
  // state alone misses every copy after the second of a card (it flips at every key), so
  // the gate looks at the packets themselves.
  BOOL m_afterKey = FALSE;     // the last chunk sent ended with a key packet
  BOOL m_inChunk = FALSE;      // a chunk is pending
  BOOL m_chunkEndsKey = FALSE;
  BOOL m_chunkOpensCopy = FALSE;
};

}  // namespace vorenlm
