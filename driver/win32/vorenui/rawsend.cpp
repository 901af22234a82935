/*
 * Sends a file from the printer driver's directory to a printer as one RAW job, with a modeless
 * progress window that shows how much has been sent and offers Cancel. RawSendDriverFile builds
 * the path and passes it to Send inside a SEND holder. Send reads the file in pieces, writes each
 * piece, and pumps messages between pieces so that ProgressDlgProc can set the cancel flag it was
 * given. DlgButtonProc is a separate dialog procedure that ends on button ids 1 to 7.
 */
#include "rawsend.h"

#include <commctrl.h>
#include <winspool.h>

#include <cstring>

#include "localization.h"
#include "pagecommon.h"
#include "pageprocs.h"
#include "prnpaths.h"
#include "sheets.h"

namespace {

// LoadStringW receives this count, so a name loaded from a string id holds at most 30 characters
// plus its terminator.
constexpr DWORD kFileNameCch = 31;
constexpr DWORD kPathCch = MAX_PATH + 1;

// Closes what a send holds whichever way it ends.
struct SEND {
  LPWSTR pPath = nullptr;
  HANDLE hFile = INVALID_HANDLE_VALUE;
  HANDLE hPrinter = nullptr;
  // Set only after StartDocPrinterW succeeds, so EndDocPrinter is called only for a job that
  // started.
  BOOL bStarted = FALSE;
  HWND hProgress = nullptr;
  ~SEND() {
    if (pPath) LocalFree(pPath);
    if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
    // What was written is printed, also after Cancel or a failed write.
    if (bStarted) EndDocPrinter(hPrinter);
    if (hProgress) DestroyWindow(hProgress);
  }
};

// Lets the progress window see its Cancel between two pieces.
void PumpProgress(HWND hProgress) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (IsDialogMessageW(hProgress, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Returns 0 on success, or else the string id of the failure. The file is opened and sized before
// the job starts, so a missing or unreadable file leaves *pJob at 0 and queues no empty job.
int Send(SEND &s, HWND hOwner, DWORD *pJob) {
  s.hFile = CreateFileW(s.pPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                        nullptr);
  if (s.hFile == INVALID_HANDLE_VALUE) return UI_STR_NO_FILE;
  DWORD size = GetFileSize(s.hFile, nullptr);
  if (size == INVALID_FILE_SIZE) return UI_STR_CANNOT_READ;
  WCHAR document[] = u"Driver";
  WCHAR datatype[] = u"RAW";
  DOC_INFO_1W info = {document, nullptr, datatype};
  *pJob = StartDocPrinterW(s.hPrinter, 1, reinterpret_cast<LPBYTE>(&info));
  if (*pJob == 0) return UI_STR_COMMAND_INVALID;
  s.bStarted = TRUE;
  // ProgressDlgProc writes this through the pointer given as the dialog's init parameter, while
  // PumpProgress dispatches the Cancel click.
  volatile LONG cancel = 0;
  s.hProgress = CreateDialogParamW(UiModule(), MAKEINTRESOURCEW(DLG_PROGRESS), hOwner, ProgressDlgProc,
                                   reinterpret_cast<LPARAM>(&cancel));
  if (s.hProgress == nullptr) return UI_STR_NO_RESOURCE;
  SetDlgItemTextW(s.hProgress, IDC_PROGRESS_TEXT, s.pPath);
  SendDlgItemMessageW(s.hProgress, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessageW(s.hProgress, IDC_PROGRESS_BAR, PBM_SETPOS, 0, 0);
  ShowWindow(s.hProgress, SW_SHOW);
  BYTE piece[RAW_SEND_PIECE_BYTES];
  ULONGLONG sent = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(s.hFile, piece, sizeof(piece), &read, nullptr)) return UI_STR_CANNOT_READ;
    if (read == 0) return 0;
    DWORD written = 0;
    if (!WritePrinter(s.hPrinter, piece, read, &written) || written != read) return UI_STR_CANNOT_WRITE;
    sent += read;
    // 64 bits: a file of more than 42 MB overflows bytes x 100 in 32.
    WPARAM percent = size ? static_cast<WPARAM>(sent * 100 / size) : 100;
    // With 100-byte pieces and a 250-byte file, the bar moves to 40, then 80, then 100. A size of
    // 0 shows 100 instead of dividing by zero.
    SendDlgItemMessageW(s.hProgress, IDC_PROGRESS_BAR, PBM_SETPOS, percent, 0);
    PumpProgress(s.hProgress);
    // Cancel is seen only between pieces, so the piece just written stays in the job.
    if (cancel) return UI_STR_CANCELLED;
  }
}

}  // namespace

LPWSTR GetDriverFilePath(HANDLE hPrinter, LPCWSTR pFile) {
  WCHAR name[kFileNameCch + 1] = {};
  if (IS_INTRESOURCE(pFile)) {
    if (LoadStringW(UiModule(), static_cast<UINT>(reinterpret_cast<ULONG_PTR>(pFile)), name, kFileNameCch) == 0)
      return nullptr;
    pFile = name;
  }
  WCHAR printer[kPathCch] = {};
  WCHAR directory[kPathCch] = {};
  if (!PrnGetPrinterName(hPrinter, printer, kPathCch)) return nullptr;
  if (!PrnGetDriverDirectory(printer, directory, kPathCch)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The path is the directory, one backslash, the name and a terminator, so +2. For example, a
  // 4-character directory and a 5-character name take 4+1+5+1 = 11 WCHARs.
  size_t cchDir = lstrlenW(directory), cchFile = lstrlenW(pFile);
  auto *path = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (cchDir + cchFile + 2) * sizeof(WCHAR)));
  if (path == nullptr) return nullptr;
  memcpy(path, directory, cchDir * sizeof(WCHAR));
  path[cchDir] = u'\\';
  memcpy(path + cchDir + 1, pFile, cchFile * sizeof(WCHAR));
  path[cchDir + 1 + cchFile] = 0;
  return path;
}

DWORD RawSendDriverFile(HANDLE hPrinter, LPCWSTR pFile, HWND hOwner) {
  DWORD job = 0;
  int failure = 0;
  {
    // The braces end the holder before ErrorBox runs, so the file, the job and the progress window
    // are released before the error box appears over the owner.
    SEND s;
    s.hPrinter = hPrinter;
    s.pPath = GetDriverFilePath(hPrinter, pFile);
    failure = s.pPath ? Send(s, hOwner, &job) : UI_STR_NO_PATH;
  }
  if (failure) ErrorBox(hOwner, failure);
  // The job id is returned even when the send failed or was cancelled after the job started.
  return job;
}

INT_PTR CALLBACK ProgressDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      SetFocus(GetDlgItem(hDlg, IDCANCEL));
      // FALSE tells the dialog manager that focus was already set here, on Cancel.
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        auto *cancel = reinterpret_cast<volatile LONG *>(GetWindowLongPtrW(hDlg, DWLP_USER));
        // Only the flag is set; the window stays open until the send's holder destroys it.
        if (cancel) *cancel = 1;
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK DlgButtonProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // As the device sheet's page it also takes part in the sheet's common
  // handling, so that a read-only sheet shows disabled and OK confirms it.
  auto *page = reinterpret_cast<PROPSHEETPAGEW *>(uMsg == WM_INITDIALOG ? lParam : GetWindowLongPtrW(hDlg, DWLP_USER));
  BOOL isPage = SheetContextOfPage(page) != nullptr;
  switch (uMsg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      if (isPage) {
        LocalizePageTexts(hDlg, PageTemplateOf(page));
        PageDisableIfReadOnly(hDlg, page);
      }
      return TRUE;
    case WM_COMMAND:
      // Ids 1 through 7 run from IDOK to IDNO; the pressed id becomes the dialog's result.
      if (LOWORD(wParam) >= IDOK && LOWORD(wParam) <= 7) {
        EndDialog(hDlg, LOWORD(wParam));
        return TRUE;
      }
      // As a page, a validation request is always accepted, by writing the answer into the LONG
      // that lParam points to.
      if (isPage && LOWORD(wParam) == CMD_PAGE_VALIDATE && lParam) {
        *reinterpret_cast<LONG *>(lParam) = PAGE_ANSWER_ACCEPT;
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: return isPage ? PageCommonNotify(hDlg, reinterpret_cast<NMHDR *>(lParam), nullptr) : FALSE;
    default: return FALSE;
  }
}
