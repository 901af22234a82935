// Binding a language to the printers of the driver (on the print server) and
// following it on a client that connects.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "printer.h"

inline constexpr WCHAR PNP_COPYFILES_KEY[] = u"CopyFiles\\Localize";
inline constexpr WCHAR PNP_LOCALIZE_DIRECTORY[] = u"Localize";
inline constexpr WCHAR PNP_LOCALIZE_SERVER[] = u"LocalizeInterface.dll";
// The programs' resource library (their product word and "res.dll").
inline constexpr WCHAR PNP_RESOURCE_LIBRARY[] = u"VORENres.dll";
// How long the server's registration may take.
inline constexpr DWORD PNP_REGISTER_WAIT_MS = 60000;
// The "Language" value holds at most this many bytes, its NUL included.
inline constexpr size_t PNP_LANGUAGE_BYTES = 32;
// The names of "Files" and their NULs stay below this many characters.
inline constexpr size_t PNP_FILES_LIST_LIMIT = 510;

class CPointAndPrint : public CPrinter {
 public:
  explicit CPointAndPrint(LPCWSTR printerName);
  ~CPointAndPrint() override;

  virtual BOOL SyncLanguage();
  virtual BOOL AssociateLanguage(LPCWSTR language, LPCWSTR file1, LPCWSTR file2);
  BOOL SetLanguage(LPCWSTR language);
  BOOL CopyLocalizeFile(LPCWSTR path);
  BOOL GetLocalizeDirectory(std::u16string &path);
  BOOL SetCopyFilesModule();
  BOOL SetCopyFilesDirectory();
  BOOL SetCopyFilesList(const std::vector<std::u16string> &names);
  BOOL RegisterServer(LPCWSTR path);

 private:
  // The printer's "Language" in 16-bit text; FALSE when it has none.
  BOOL ReadLanguage(std::u16string &language, BOOL refresh);
  BOOL SetCopyFilesValue(LPCWSTR value, DWORD type, const std::u16string &data);
};

// The local printers of a driver (every local printer for null), in the reverse of
// the spooler's order; empty on any failure.
std::vector<std::u16string> GetPrintersForDriver(LPCWSTR driverName);
