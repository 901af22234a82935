// The site's printer-password policy: when a password kept from an earlier entry may be
// re-sent and when the user must type it again.
#pragma once

#include <windows.h>

namespace vorenlm {

class CConfig {
 public:
  CConfig() = default;
  CConfig(const CConfig &) = delete;
  CConfig &operator=(const CConfig &) = delete;
  virtual ~CConfig();
  virtual BOOL Load(LPCWSTR path);
};

// Milliseconds from a to b (negative when b is earlier); both are local times.
LONGLONG SystemTimeDifferenceMs(const SYSTEMTIME &a, const SYSTEMTIME &b);

class CConfigPassword : public CConfig {
 public:
  BOOL Load(LPCWSTR path) override;
  virtual BOOL IsPasswordDue();

  // A password entry has been sent now.
  void SetValidated();
  BOOL IsPending() const { return m_pending; }
  BOOL IsFirstCard() const { return m_firstCard; }
  DWORD GetDelay() const { return m_delay; }
  const SYSTEMTIME &GetValidationTime() const { return m_validation; }

 private:
  BOOL m_pending = TRUE;
  BOOL m_firstCard = FALSE;
  SYSTEMTIME m_validation = {};  // wYear 0: none yet
  DWORD m_delay = 0;
};

}  // namespace vorenlm
