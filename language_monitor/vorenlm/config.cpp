/*
 * Holds the printer-password policy and decides when a password must be entered again.
 * CConfigPassword::Load reads the XML policy, which can enable a same-day rule ("first card") and
 * a delay. Whenever either setting changes, the last validation time is cleared. IsPasswordDue
 * compares the current local time with the time recorded by SetValidated. To do this, both times
 * are converted to milliseconds since 1970-01-01 through a day count.
 */
#include "config.h"

#include "xml_policy.h"

namespace vorenlm {

CConfig::~CConfig() = default;
BOOL CConfig::Load(LPCWSTR) { return TRUE; }

static LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day falls at the end of a year. For example,
  // 1970-01-01 gives 0.
  y -= m <= 2;
  const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = (unsigned)(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (LONGLONG)doe - 719468;
}

static LONGLONG ToMs(const SYSTEMTIME &t) {
  LONGLONG days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  return ((days * 24 + t.wHour) * 60 + t.wMinute) * 60000LL + t.wSecond * 1000LL + t.wMilliseconds;
}

LONGLONG SystemTimeDifferenceMs(const SYSTEMTIME &a, const SYSTEMTIME &b) { return ToMs(b) - ToMs(a); }

BOOL CConfigPassword::Load(LPCWSTR path) {
  // Every load makes a password pending again, until the next SetValidated.
  m_pending = TRUE;
  CXmlPassword xml;
  if (!xml.Load(path)) return FALSE;
  int firstCard = 0;
  if (!xml.IsOnFirstCardEnabled(firstCard)) firstCard = 0;
  int afterDelay = 0;
  DWORD delay = 0;
  if (xml.IsAfterDelayEnabled(afterDelay) && afterDelay) {
    delay = xml.GetDelayTime();
    // A delay the policy turns on but does not name refuses the whole file.
    if (delay == 0) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
  }
  BOOL first = firstCard ? TRUE : FALSE;
  // A policy that changes forgets the last validation, so the next check asks for a password.
  if (first != m_firstCard || delay != m_delay) {
    m_firstCard = first;
    m_delay = delay;
    m_validation = SYSTEMTIME{};
  }
  return TRUE;
}

BOOL CConfigPassword::IsPasswordDue() {
  // With neither rule enabled, a password is due only until the first validation.
  if (!m_firstCard && m_delay == 0) return m_pending;
  if (m_validation.wYear == 0) return TRUE;
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  BOOL due = TRUE;
  if (m_firstCard && now.wYear == m_validation.wYear && now.wMonth == m_validation.wMonth &&
      now.wDay == m_validation.wDay)
    due = FALSE;
  if (m_delay != 0) {
    LONGLONG passed = SystemTimeDifferenceMs(m_validation, now);
    // The difference is taken as a distance, so a clock set back is also measured. The delay is
    // compared as milliseconds. For example, with m_delay 60000, validated at 10:00:00 and checked
    // at 10:00:30, 30000 is below 60000, so no password is due.
    if (passed < 0) passed = -passed;
    if (passed < (LONGLONG)m_delay) due = FALSE;
  }
  return due;
}

void CConfigPassword::SetValidated() {
  m_pending = FALSE;
  GetLocalTime(&m_validation);
}

}  // namespace vorenlm
