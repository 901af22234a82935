/*
 * Finds program texts in three sources, in order: the ILocalize server if Init got one running and
 * initialised, the "<productWord>res.dll" resource library, and then the program's own resources.
 * The caller's LOCALIZE_ENTRY table links the two id spaces. Rows with DialogId 0 map program
 * string ids to library ids for GetString and LoadText. Other rows give a dialog's controls,
 * caption or tabs their library string. Init must run after COM is initialised and before the
 * server or library can answer; GetString and GetStringNoLocalize return pointers into one shared
 * buffer.
 */
#include "localize.h"

#include <commctrl.h>
#include <winuser.h>

namespace {

// Growth step, in characters, for the buffers of LoadGrowing and GetString.
constexpr int kStep = 256;
// No program text comes near this; it bounds the growth loops.
constexpr int kMaxText = 1 << 20;

// LoadString into a growing buffer; empty when the string does not exist.
CString LoadGrowing(HINSTANCE module, UINT id) {
  CString text;
  // LoadString truncates to size-1 characters, so a result of size-1 may be cut and the buffer
  // grows by 256 for another read; a 300-character string gives 255 at size 256, then 300 at size
  // 512, which ends the loop.
  for (int size = kStep; size <= kMaxText; size += kStep) {
    int n = LoadString(module, id, text.GetBuffer(size), size);
    text.ReleaseBuffer(n > 0 ? n : 0);
    if (n < size - 1) break;
  }
  return text;
}

}  // namespace

// A null table counts as zero rows, so the lookups never touch it.
CLocalize::CLocalize(const LOCALIZE_ENTRY *table, size_t rows, INT captionId)
    : m_hResource(NULL), m_pLocalize(NULL), m_pTable(table), m_nRows(table ? rows : 0), m_nCaptionId(captionId) {}

CLocalize::~CLocalize() {
  if (m_hResource) FreeLibrary(m_hResource);
  m_strBuffer.Empty();
  ReleaseServer();
}

void CLocalize::ReleaseServer() {
  if (m_pLocalize) m_pLocalize->Release();
  m_pLocalize = NULL;
}

BOOL CLocalize::Init(LPCTSTR productWord, LPCTSTR driverName, LPCTSTR makerName) {
  if (!productWord || !driverName || !makerName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Calling Init again frees the previous library before the new one is loaded.
  if (m_hResource) FreeLibrary(m_hResource);
  CStringW file(productWord);
  file += u"res.dll";
  m_hResource = LoadLibraryW(file.GetString());
  // Without the library Init fails before the server is tried.
  if (!m_hResource) return FALSE;

  ReleaseServer();
  IUnknown *unknown = NULL;
  // A server that cannot be created, started or queried is not a failure: Init still returns TRUE
  // and texts come from the library.
  if (FAILED(CoCreateInstance(CLSID_Localize, NULL, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<LPVOID *>(&unknown))) ||
      !unknown)
    return TRUE;
  if (SUCCEEDED(OleRun(unknown))) {
    ILocalize *server = NULL;
    if (SUCCEEDED(unknown->QueryInterface(IID_ILocalize, reinterpret_cast<void **>(&server)))) m_pLocalize = server;
  }
  unknown->Release();
  if (!m_pLocalize) return TRUE;

  CStringW product(productWord), driver(driverName), maker(makerName);
  BSTR b1 = SysAllocString(product.GetString());
  BSTR b2 = SysAllocString(driver.GetString());
  BSTR b3 = SysAllocString(maker.GetString());
  BOOL result = TRUE;
  if (!b1 || !b2 || !b3) {
    ReleaseServer();
    result = FALSE;
  } else {
    LONG failed = 0;
    // A failed Initialize drops the server but Init still returns TRUE; only a failed BSTR
    // allocation returns FALSE.
    if (FAILED(m_pLocalize->Initialize(b1, b2, b3, &failed)) || failed != 0) ReleaseServer();
  }
  SysFreeString(b1);
  SysFreeString(b2);
  SysFreeString(b3);
  return result;
}

UINT CLocalize::MapStringId(UINT id) const {
  // Searches from the last row to the first, so a later row for the same program id wins; an
  // unmapped id gives LOCALIZE_NO_STRING.
  for (size_t i = m_nRows; i > 0; --i) {
    const LOCALIZE_ENTRY &row = m_pTable[i - 1];
    if (row.DialogId == 0 && static_cast<UINT>(row.ControlId) == id) return static_cast<UINT>(row.StringId);
  }
  return LOCALIZE_NO_STRING;
}

BOOL CLocalize::ServerText(UINT libraryId, CString &text) {
  if (!m_pLocalize) return FALSE;
  BSTR answer = NULL;
  LONG missing = 0;
  HRESULT hr = m_pLocalize->GetString(libraryId, &answer, &missing);
  // An empty answer counts as not found, so the caller falls back to the library.
  BOOL found = SUCCEEDED(hr) && missing == 0 && answer && SysStringLen(answer) > 0;
  if (found) text = CStringW(answer, static_cast<int>(SysStringLen(answer)));
  if (answer) SysFreeString(answer);
  return found;
}

// The text of a dialog row: the server's, else the resource library's.
BOOL CLocalize::RowText(UINT libraryId, CString &text) {
  if (ServerText(libraryId, text)) return TRUE;
  if (!m_hResource) return FALSE;
  // LoadGrowing returns empty for a missing string, so empty means not found here.
  text = LoadGrowing(m_hResource, libraryId);
  return !text.IsEmpty();
}

int CLocalize::LoadText(UINT id, LPTSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // An unmapped id is still passed as LOCALIZE_NO_STRING to the server and library; only the last
  // source gets the original id.
  UINT libraryId = MapStringId(id);
  CString text;
  if (ServerText(libraryId, text)) {
    // Copies at most size-1 characters and terminates: a 10-character text with size 5 copies 4
    // and returns 4.
    int n = text.GetLength() < size - 1 ? text.GetLength() : size - 1;
    for (int i = 0; i < n; ++i) buffer[i] = text[i];
    buffer[n] = 0;
    return n;
  }
  if (m_hResource) {
    int n = LoadString(m_hResource, libraryId, buffer, size);
    if (n > 0) return n;
  }
  // Last source is the program's own table with the unmapped id; on failure the buffer is emptied
  // so callers see an empty string.
  int n = LoadString(AfxGetResourceHandle(), id, buffer, size);
  if (n <= 0) buffer[0] = 0;
  return n > 0 ? n : 0;
}

LPCTSTR CLocalize::GetString(UINT id) {
  m_strBuffer.Empty();
  // Same growth rule as LoadGrowing, but each round goes through all three sources again in
  // LoadText.
  for (int size = kStep; size <= kMaxText; size += kStep) {
    int n = LoadText(id, m_strBuffer.GetBuffer(size), size);
    m_strBuffer.ReleaseBuffer(n);
    if (n < size - 1) break;
  }
  return m_strBuffer.GetString();
}

LPCTSTR CLocalize::GetStringNoLocalize(UINT id) {
  // Reads only the program's own resources, skipping the table, server and library.
  m_strBuffer = LoadGrowing(AfxGetResourceHandle(), id);
  return m_strBuffer.GetString();
}

BOOL CLocalize::LocalizeDialog(HWND window, INT dialogId) {
  for (size_t i = m_nRows; i > 0; --i) {
    const LOCALIZE_ENTRY &row = m_pTable[i - 1];
    if (row.DialogId != dialogId) continue;
    // The caption pseudo-id sets the dialog's own title; rows whose control is not found are
    // skipped.
    HWND target = row.ControlId == m_nCaptionId ? window : GetDlgItem(window, row.ControlId);
    if (!target) continue;
    CString text;
    // Rows without text leave the control's current text, and because rows run last to first, the
    // earliest table row for a control is applied last.
    if (RowText(static_cast<UINT>(row.StringId), text)) SetWindowText(target, text.GetString());
  }
  return TRUE;
}

BOOL CLocalize::LocalizeTabs(HWND tabControl, INT dialogId, int tabIndex) {
  for (size_t i = m_nRows; i > 0; --i) {
    const LOCALIZE_ENTRY &row = m_pTable[i - 1];
    // Every caption row of the dialog sets the same tab item; in reverse order, the first such row
    // in the table wins.
    if (row.DialogId != dialogId || row.ControlId != LOCALIZE_TAB_CAPTION_ID) continue;
    CString text;
    if (!RowText(static_cast<UINT>(row.StringId), text)) continue;
    TCITEM item = {};
    item.mask = TCIF_TEXT;
    // TCITEM wants a writable pointer, which GetBuffer supplies until ReleaseBuffer after the
    // send.
    item.pszText = text.GetBuffer();
    SendMessage(tabControl, TCM_SETITEM, static_cast<WPARAM>(tabIndex), reinterpret_cast<LPARAM>(&item));
    text.ReleaseBuffer();
  }
  return TRUE;
}
