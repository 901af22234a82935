/*
 * Supplies localized dialog texts. Each lookup tries a COM localization server first, then a
 * resource library beside the driver files, then the caller's module, and finally a fixed
 * fallback. The server, library and COM initialization live in one process-wide state guarded by a
 * critical section and counted by references. The first LocalizeInit sets them up and clears the
 * page-title cache, and the matching last LocalizeRelease tears them down. A text is found by its
 * (dialog, control) pair, which a table maps to the number asked of the server and the library.
 */
#include "localization.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <string>

#include "ilocalize.h"
#include "prnpaths.h"
#include "sheets.h"

namespace {

struct LOCALIZE_STATE {
  CRITICAL_SECTION lock;
  LONG cReferences = 0;
  ILocalize *pServer = nullptr;
  HMODULE hResources = nullptr;
  BOOL bComInitialized = FALSE;
  LOCALIZE_STATE() { InitializeCriticalSection(&lock); }
};

LOCALIZE_STATE &State() {
  // The state lives for the rest of the process. As a function-local static, it is created once
  // even when the first calls run at the same time.
  static LOCALIZE_STATE *state = new LOCALIZE_STATE;
  return *state;
}

constexpr DWORD kDriverNameLimit = 256;
constexpr DWORD kDirectoryLimit = 254;
constexpr size_t kLibraryPathLimit = 256;

ILocalize *CreateServer(LPCWSTR pProductWord, LPCWSTR pPrinterName, LPCWSTR pMakerName, BOOL *pbResult) {
  ILocalize *server = nullptr;
  // Both a failed HRESULT and a null pointer mean no server.
  if (FAILED(CoCreateInstance(CLSID_Localize, nullptr, CLSCTX_INPROC_SERVER, IID_ILocalize,
                              reinterpret_cast<void **>(&server))) ||
      server == nullptr)
    return nullptr;
  WCHAR driver[kDriverNameLimit] = {};
  if (!PrnGetDriverNameByName(pPrinterName, driver, kDriverNameLimit)) {
    // Without the driver's name the server cannot be told which texts we need.
    *pbResult = FALSE;
    server->Release();
    return nullptr;
  }
  // A null product word or maker name is sent as an empty string.
  BSTR product = SysAllocString(pProductWord ? pProductWord : u"");
  BSTR name = SysAllocString(driver);
  BSTR maker = SysAllocString(pMakerName ? pMakerName : u"");
  LONG failed = 0;
  // If any string could not be allocated, hr becomes E_OUTOFMEMORY. A nonzero failed flag also
  // rejects the server.
  HRESULT hr = product && name && maker ? server->Initialize(product, name, maker, &failed) : E_OUTOFMEMORY;
  SysFreeString(product);
  SysFreeString(name);
  SysFreeString(maker);
  if (FAILED(hr) || failed) {
    server->Release();
    return nullptr;
  }
  return server;
}

HMODULE LoadResourceLibrary(LPCWSTR pPrinterName, BOOL *pbResult) {
  WCHAR directory[MAX_PATH] = {};
  // A driver directory of 254 characters or more sets *pbResult to FALSE.
  if (!PrnGetDriverDirectory(pPrinterName, directory, MAX_PATH) ||
      std::char_traits<char16_t>::length(directory) >= kDirectoryLimit) {
    *pbResult = FALSE;
    return nullptr;
  }
  WCHAR file[64] = {};
  // A missing library file name gives no library but leaves *pbResult as it was.
  if (LoadStringW(UiModule(), UI_STR_RESOURCE_LIBRARY, file, 64) <= 0) return nullptr;
  std::u16string path = std::u16string(directory) + u"\\" + file;
  if (path.size() >= kLibraryPathLimit) return nullptr;
  return LoadLibraryW(path.c_str());
}

int CopyText(LPCWSTR text, size_t length, LPWSTR pBuffer, int cchBuffer) {
  if (cchBuffer <= 0 || pBuffer == nullptr) return 0;
  // The room excludes the terminator. With length 10 and cchBuffer 5, four characters are copied
  // and 5 is returned.
  size_t room = static_cast<size_t>(cchBuffer) - 1;
  size_t n = length < room ? length : room;
  memcpy(pBuffer, text, n * sizeof(WCHAR));
  pBuffer[n] = 0;
  // One more than copied when the text was cut: callers compare it with their size.
  return static_cast<int>(length < static_cast<size_t>(cchBuffer) ? length : static_cast<size_t>(cchBuffer));
}

int TextNumber(int iDialog, int iControl) {
  DWORD rows = 0;
  const LOCALIZE_ROW *table = LocalizeTableRows(&rows);
  // The table is scanned backwards, so the last matching row wins. 0 means no row matched.
  for (DWORD i = rows; i-- > 0;)
    if (table[i].iDialog == iDialog && table[i].iControl == iControl) return table[i].iText;
  return 0;
}

}  // namespace

BOOL LocalizeInit(LPCWSTR pProductWord, LPCWSTR pPrinterName, LPCWSTR pMakerName, BOOL bSkipServer) {
  LOCALIZE_STATE &s = State();
  BOOL result = TRUE;
  EnterCriticalSection(&s.lock);
  // A count at or below zero starts setup afresh, and a negative count is reset to zero.
  if (s.cReferences <= 0) {
    s.cReferences = 0;
    HRESULT hr = CoInitialize(nullptr);
    s.bComInitialized = SUCCEEDED(hr);
    // The server is created only when COM initialized and the caller did not skip it. The library
    // is loaded in both cases.
    if (!bSkipServer && s.bComInitialized)
      s.pServer = CreateServer(pProductWord, pPrinterName, pMakerName, &result);
    s.hResources = LoadResourceLibrary(pPrinterName, &result);
    PageTitleCacheClear();
  }
  // The count rises even when setup reported FALSE, so each LocalizeInit needs a matching
  // LocalizeRelease.
  ++s.cReferences;
  LeaveCriticalSection(&s.lock);
  return result;
}

void LocalizeRelease() {
  LOCALIZE_STATE &s = State();
  EnterCriticalSection(&s.lock);
  // A release at a count of zero does nothing.
  if (s.cReferences > 0 && --s.cReferences == 0) {
    if (s.hResources) FreeLibrary(s.hResources);
    s.hResources = nullptr;
    if (s.pServer) s.pServer->Release();
    s.pServer = nullptr;
    // CoUninitialize is called only when CoInitialize succeeded, which balances S_FALSE as well.
    if (s.bComInitialized) CoUninitialize();
    s.bComInitialized = FALSE;
  }
  LeaveCriticalSection(&s.lock);
}

LONG LocalizeReferenceCount() {
  LOCALIZE_STATE &s = State();
  EnterCriticalSection(&s.lock);
  LONG n = s.cReferences;
  LeaveCriticalSection(&s.lock);
  return n;
}

BOOL LocalizeInitForPrinter(LPCWSTR pPrinterName) {
  WCHAR product[32] = {}, maker[128] = {};
  if (pPrinterName == nullptr || LoadStringW(UiModule(), UI_STR_PRODUCT_WORD, product, 32) <= 0 ||
      LoadStringW(UiModule(), UI_STR_MAKER_NAME, maker, 128) <= 0)
    return FALSE;
  // LocalizeInit's result is ignored. TRUE only means both strings loaded and setup was attempted.
  LocalizeInit(product, pPrinterName, maker, FALSE);
  return TRUE;
}

int LoadLocalizedString(HMODULE hOwnModule, int iControl, LPWSTR pBuffer, int cchBuffer, int iDialog) {
  if (pBuffer == nullptr || cchBuffer <= 0) return 0;
  LOCALIZE_STATE &s = State();
  // An unmapped pair gives text number 0, which is still asked of the server and the library.
  int text = TextNumber(iDialog, iControl);
  if (ILocalize *server = s.pServer) {
    BSTR value = nullptr;
    LONG missing = 0;
    // Only a found, nonempty string is taken from the server. Anything else falls through to the
    // library.
    if (SUCCEEDED(server->GetString(static_cast<UINT>(text), &value, &missing)) && !missing && value &&
        SysStringLen(value) > 0) {
      int n = CopyText(value, SysStringLen(value), pBuffer, cchBuffer);
      SysFreeString(value);
      return n;
    }
    // SysFreeString accepts null, covering the calls where no string came back.
    SysFreeString(value);
  }
  if (s.hResources) {
    int n = LoadStringW(s.hResources, static_cast<UINT>(text), pBuffer, cchBuffer);
    if (n > 0) return n;
  }
  if (hOwnModule) {
    // The caller's module is searched by control id, not by text number.
    int n = LoadStringW(hOwnModule, static_cast<UINT>(iControl), pBuffer, cchBuffer);
    if (n > 0) return n;
  }
  const WCHAR fallback[] = LOCALIZE_FALLBACK_TEXT;
  // The count excludes the terminator; CopyText caps it at cchBuffer.
  return CopyText(fallback, sizeof(fallback) / sizeof(WCHAR) - 1, pBuffer, cchBuffer);
}

void LocalizePageTexts(HWND hDlg, int iTemplate) {
  if (hDlg == nullptr) return;
  DWORD rows = 0;
  const LOCALIZE_ROW *table = LocalizeTableRows(&rows);
  // Rows are walked backwards. When two rows name one control, the earlier row's text is set last
  // and stays.
  for (DWORD i = rows; i-- > 0;) {
    if (table[i].iDialog != iTemplate) continue;
    WCHAR text[LOCALIZE_TEXT_CCH] = {};
    // A null module skips the caller's-module source.
    LoadLocalizedString(nullptr, table[i].iControl, text, LOCALIZE_TEXT_CCH, iTemplate);
    // The caption row sets the dialog's own title rather than a control's text.
    if (table[i].iControl == CONTROL_CAPTION) {
      SetWindowTextW(hDlg, text);
    } else if (HWND control = GetDlgItem(hDlg, table[i].iControl)) {
      SetWindowTextW(control, text);
    }
  }
}
