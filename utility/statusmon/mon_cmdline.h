// The status monitor's command line: "-p" and the printer name, "-s", and the job
// id after "-ID" (which the application cuts off before parsing matters).
//
// This is the monitor's own class of that name, with 8-bit text and no function name.
#pragma once

#include <afxwin.h>

// The monitor's classes keep their names beside the class library's in a namespace
// of their own, so both may end up in one link.
inline namespace statusmon {

class CPrinterCmdLine : public CCommandLineInfo {
 public:
  enum { TARGET_NONE = 0, TARGET_PRINTER = 1 };

  CPrinterCmdLine();
  ~CPrinterCmdLine() override;

  void ParseParam(const char *pszParam, BOOL bFlag, BOOL bLast) override;
  // A switch without its "-" or "/"; the letter is case-sensitive.
  void ParseFlag(const char *token);

  const CStringA &GetPrinterName() const { return m_strPrinterName; }
  BOOL GetSFlag() const { return m_bSFlag; }

 protected:
  int m_nTarget;
  BOOL m_bSFlag;  // set by -s; nothing reads it
};

}  // namespace statusmon
