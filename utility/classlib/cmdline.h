// The toolbox's command line: "-p" printer name, "-f" function name, "-s".
#pragma once

#include <afxwin.h>
#include <tchar.h>

class CPrinterCmdLine : public CCommandLineInfo {
 public:
  // Where plain arguments go.
  enum { TARGET_PRINTER = 0, TARGET_FUNCTION = 1, TARGET_NONE = -1 };

  CPrinterCmdLine();
  ~CPrinterCmdLine() override;

  void ParseParam(const TCHAR *pszParam, BOOL bFlag, BOOL bLast) override;
  // A switch without its "-" or "/": the letter (case-sensitive) selects, and any
  // characters after it are a value for the selected target.
  void ParseFlag(const TCHAR *token);
  void StoreParam(const TCHAR *token);

  const CString &GetPrinterName() const { return m_strPrinterName; }
  const CString &GetFunctionName() const { return m_strFunctionName; }
  BOOL GetSFlag() const { return m_bSFlag; }

 protected:
  int m_nTarget;
  BOOL m_bSFlag;  // set by -s; nothing reads it
  CString m_strFunctionName;
};
