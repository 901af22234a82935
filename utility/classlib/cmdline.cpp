/*
 * Parses the toolbox's command line. A switch letter picks the printer or function target, and
 * either the rest of that switch or a following plain argument becomes the name.
 */
#include "cmdline.h"

CPrinterCmdLine::CPrinterCmdLine() : m_nTarget(TARGET_NONE), m_bSFlag(FALSE) {}

CPrinterCmdLine::~CPrinterCmdLine() {}

void CPrinterCmdLine::ParseParam(const TCHAR *pszParam, BOOL bFlag, BOOL bLast) {
  (void)bLast;
  if (!pszParam) return;
  if (bFlag) {
    ParseFlag(pszParam);
  } else {
    StoreParam(pszParam);
  }
}

void CPrinterCmdLine::ParseFlag(const TCHAR *token) {
  if (!token || token[0] == 0) return;
  switch (token[0]) {
    case 'p':
      m_nTarget = TARGET_PRINTER;
      break;
    case 's':
      m_bSFlag = TRUE;
      break;
    case 'f':
      m_nTarget = TARGET_FUNCTION;
      break;
    default:
      break;
  }
  // For example "-fToolBox" arrives as "fToolBox": 'f' selects the function and "ToolBox" is
  // stored as its name.
  if (token[1] != 0) StoreParam(token + 1);
}

void CPrinterCmdLine::StoreParam(const TCHAR *token) {
  if (!token) return;
  if (m_nTarget == TARGET_PRINTER) {
    m_strPrinterName = token;
  } else if (m_nTarget == TARGET_FUNCTION) {
    m_strFunctionName = token;
  }
}
