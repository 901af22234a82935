/*
 * Turns the monitor's command line into a printer name and the s flag; a "p" switch either carries
 * the name itself or makes the next plain parameter the name.
 */
#include "mon_cmdline.h"

#include <cstring>

CPrinterCmdLine::CPrinterCmdLine() : m_nTarget(TARGET_NONE), m_bSFlag(FALSE) {}

CPrinterCmdLine::~CPrinterCmdLine() = default;

void CPrinterCmdLine::ParseFlag(const char *token) {
  // Each switch resets the target, so only a plain parameter right after -p names the printer.
  m_nTarget = TARGET_NONE;
  if (!token || !*token) return;
  if (token[0] == 'p') {
    m_nTarget = TARGET_PRINTER;
  } else if (token[0] == 's') {
    m_bSFlag = TRUE;
  }
  if (std::strlen(token) > 1 && m_nTarget == TARGET_PRINTER) m_strPrinterName = token + 1;
}

void CPrinterCmdLine::ParseParam(const char *pszParam, BOOL bFlag, BOOL bLast) {
  (void)bLast;
  if (!pszParam) return;
  if (bFlag) {
    ParseFlag(pszParam);
  } else if (m_nTarget == TARGET_PRINTER) {
    m_strPrinterName = pszParam;
  }
}
