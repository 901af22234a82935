// Property pages and sheets of the framework, on the window manager's property sheets.
#include <afxdlgs.h>

#include <cstring>

namespace {

// The sheet whose DoModal is starting on this thread, for its callback.
thread_local CPropertySheet *t_startingSheet = nullptr;

}  // namespace

// ---- property pages ----

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CDialog(nIDTemplate) {
  // PSP_HASHELP is set for every page, and lParam carries this page so PageProc can find it from
  // the record the sheet hands over. A nonzero nIDCaption is used as a resource ID for the tab
  // title.
  m_psp.dwSize = sizeof(m_psp);
  m_psp.dwFlags = PSP_HASHELP;
  m_psp.hInstance = AfxGetResourceHandle();
  m_psp.pszTemplate = MAKEINTRESOURCEW(nIDTemplate);
  m_psp.pfnDlgProc = &CPropertyPage::PageProc;
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
  if (nIDCaption) {
    m_psp.dwFlags |= PSP_USETITLE;
    m_psp.pszTitle = MAKEINTRESOURCEW(nIDCaption);
  }
}

CPropertyPage::~CPropertyPage() = default;

// A page's template is a child window's; alone it runs as a popup dialog of its own.
INT_PTR CPropertyPage::DoModal() {
  // Clearing m_pSheet makes OnOK and OnCancel end this dialog. The template is loaded and copied
  // so its style can change without touching the resource.
  m_pSheet = nullptr;
  if (m_hWnd || !m_nIDTemplate) return -1;
  HINSTANCE instance = AfxGetResourceHandle();
  HRSRC found = ::FindResourceW(instance, MAKEINTRESOURCEW(m_nIDTemplate), MAKEINTRESOURCEW(5));
  HGLOBAL loaded = found ? ::LoadResource(instance, found) : nullptr;
  const BYTE *bytes = loaded ? static_cast<const BYTE *>(::LockResource(loaded)) : nullptr;
  DWORD size = found ? ::SizeofResource(instance, found) : 0;
  // Anything shorter than 16 bytes is refused with -1, so the style read at offset 0 or 12 stays
  // inside the copy.
  if (!bytes || size < 16) return -1;
  std::vector<BYTE> copy(bytes, bytes + size);
  // When bytes 2 and 3 are both 0xFF the template is taken as the extended form, whose style sits
  // 12 bytes in; otherwise the style is the first four bytes.
  bool extended = copy[2] == 0xFF && copy[3] == 0xFF;
  size_t at = extended ? 12 : 0;
  DWORD style = 0;
  std::memcpy(&style, copy.data() + at, sizeof(style));
  // The child and control bits are cleared and popup, caption, system menu and modal frame are
  // added, so the page shows as a modal dialog of its own.
  style &= ~static_cast<DWORD>(WS_CHILD | WS_DISABLED | DS_CONTROL);
  style |= WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  std::memcpy(copy.data() + at, &style, sizeof(style));
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  // The page goes as its CDialog base, which is what CDialog::DialogProc casts lParam back to.
  INT_PTR result = ::DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), parent,
                                             &CDialog::DialogProc, reinterpret_cast<LPARAM>(static_cast<CDialog *>(this)));
  if (m_hWnd) Detach();
  return result;
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
// Leaving a page validates its data; FALSE keeps the sheet on this page.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
BOOL CPropertyPage::OnApply() {
  // In a sheet OnOK does nothing, so Apply succeeds unless overridden.
  OnOK();
  return TRUE;
}
void CPropertyPage::OnReset() { OnCancel(); }

// In a sheet the sheet ends itself; a page run alone ends as a dialog.
void CPropertyPage::OnOK() {
  if (!m_pSheet) CDialog::OnOK();
}
void CPropertyPage::OnCancel() {
  if (!m_pSheet) CDialog::OnCancel();
}

void CPropertyPage::SetModified(BOOL bChanged) {
  // Only a page with a window, in a sheet that has a window, tells the sheet; PSM_CHANGED enables
  // Apply and PSM_UNCHANGED withdraws the page's change.
  if (!m_hWnd || !m_pSheet || !m_pSheet->m_hWnd) return;
  ::SendMessageW(m_pSheet->m_hWnd, bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

BOOL CPropertyPage::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult) {
  if (message == WM_NOTIFY && lParam) {
    const NMHDR *hdr = reinterpret_cast<const NMHDR *>(lParam);
    // Notifications from the sheet, the page's parent, become the page's virtual calls.
    // PSN_SETACTIVE answers 0 to accept or -1 to refuse, PSN_KILLACTIVE TRUE to keep the page, and
    // PSN_APPLY PSNRET_INVALID_NOCHANGEPAGE to stay. The answer goes to DWLP_MSGRESULT, where a
    // dialog procedure leaves a WM_NOTIFY result. Other sheet codes return FALSE without a map
    // lookup.
    if (hdr->hwndFrom == ::GetParent(m_hWnd)) {
      LRESULT result = 0;
      switch (hdr->code) {
        case PSN_SETACTIVE: result = OnSetActive() ? 0 : -1; break;
        case PSN_KILLACTIVE: result = OnKillActive() ? FALSE : TRUE; break;
        case PSN_APPLY: result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE; break;
        case PSN_RESET: OnReset(); break;
        case PSN_HELP: OnCmdMsg(ID_HELP, CN_COMMAND); break;
        default: return FALSE;
      }
      ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
      if (pResult) *pResult = result;
      return TRUE;
    }
  }
  if (AfxDispatchExtended(this, GetMessageMap(), message, wParam, lParam, pResult)) {
    // Notify results from the message map are stored the same way.
    if (message == WM_NOTIFY && pResult) ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, *pResult);
    return TRUE;
  }
  return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

INT_PTR CALLBACK CPropertyPage::PageProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // In a sheet the page's record comes; alone, the page itself.
    const PROPSHEETPAGEW *psp = reinterpret_cast<const PROPSHEETPAGEW *>(lParam);
    // The record is accepted only when its procedure is PageProc and it is full size; its lParam
    // is the page the constructor stored. Anything else passes null, which DialogProc refuses.
    CDialog *page = psp && psp->pfnDlgProc == &CPropertyPage::PageProc && psp->dwSize >= sizeof(PROPSHEETPAGEW)
                        ? reinterpret_cast<CPropertyPage *>(psp->lParam)
                        : nullptr;
    return CDialog::DialogProc(hDlg, message, wParam, reinterpret_cast<LPARAM>(page));
  }
  return CDialog::DialogProc(hDlg, message, wParam, lParam);
}

// ---- property sheets ----

CPropertySheet::CPropertySheet(const WCHAR *caption, CWnd *pParentWnd, UINT iSelectPage)
    : m_strCaption(caption ? caption : u""), m_pParentWnd(pParentWnd) {
  // nStartPage is kept as given until DoModal clamps it.
  m_psh.dwSize = sizeof(m_psh);
  m_psh.nStartPage = iSelectPage;
}

// Converts the caption to wide text and delegates; a null caption becomes empty.
CPropertySheet::CPropertySheet(const char *caption, CWnd *pParentWnd, UINT iSelectPage)
    : CPropertySheet(CStringW(caption ? caption : "").GetString(), pParentWnd, iSelectPage) {}

// Pages may go before their sheet: the sheet does not touch them here.
CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::AddPage(CPropertyPage *pPage) {
  if (!pPage) return;
  try {
    // The page is linked to the sheet only once it is stored, so a failed push_back leaves it
    // unlinked.
    m_pages.push_back(pPage);
  } catch (...) {
    return;
  }
  pPage->m_pSheet = this;
}

CPropertyPage *CPropertySheet::GetPage(int nPage) const {
  // An index out of range gives null.
  return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<size_t>(nPage)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage *pPage) const {
  for (size_t i = 0; i < m_pages.size(); ++i)
    if (m_pages[i] == pPage) return static_cast<int>(i);
  return -1;
}

int CPropertySheet::GetActiveIndex() const {
  // Before the sheet is shown, the active index is the stored start page.
  if (!m_hWnd) return static_cast<int>(m_psh.nStartPage);
  HWND current = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
  return static_cast<int>(::SendMessageW(m_hWnd, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(current), 0));
}

BOOL CPropertySheet::SetActivePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
  // Without a window the index only becomes the start page; with one, PSM_SETCURSEL switches tabs.
  if (!m_hWnd) {
    m_psh.nStartPage = static_cast<UINT>(nPage);
    return TRUE;
  }
  return static_cast<BOOL>(::SendMessageW(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(nPage), 0));
}

CWnd *CPropertySheet::GetTabControl() const {
  return m_hWnd ? CWnd::FromHandle(reinterpret_cast<HWND>(::SendMessageW(m_hWnd, PSM_GETTABCONTROL, 0, 0))) : nullptr;
}

BOOL CPropertySheet::OnInitDialog() { return TRUE; }

int CALLBACK CPropertySheet::SheetCallback(HWND hWnd, UINT message, LPARAM) {
  if (message != PSCB_INITIALIZED) return 0;
  // The pointer is taken and cleared on PSCB_INITIALIZED, so only the sheet that DoModal set up
  // gets attached; its OnInitDialog runs once and any exception is dropped.
  CPropertySheet *sheet = t_startingSheet;
  t_startingSheet = nullptr;
  if (!sheet || !sheet->Attach(hWnd)) return 0;
  try {
    sheet->OnInitDialog();
  } catch (...) {
  }
  return 0;
}

INT_PTR CPropertySheet::DoModal() {
  if (m_hWnd) return -1;
  // A sheet without pages shows nothing and returns IDCANCEL.
  if (m_pages.empty()) return IDCANCEL;
  std::vector<PROPSHEETPAGEW> pages;
  try {
    // Each page's record is copied into one contiguous array, and the copies keep lParam pointing
    // at the pages.
    for (CPropertyPage *page : m_pages) pages.push_back(page->m_psp);
  } catch (...) {
    return -1;
  }
  PROPSHEETHEADERW header = m_psh;
  header.dwSize = sizeof(header);
  // PSH_USECALLBACK routes creation to SheetCallback, which reads t_startingSheet.
  header.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK | PSH_NOCONTEXTHELP;
  header.hwndParent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  header.hInstance = AfxGetResourceHandle();
  header.pszCaption = m_strCaption.GetString();
  header.nPages = static_cast<UINT>(pages.size());
  header.ppsp = pages.data();
  header.pfnCallback = &CPropertySheet::SheetCallback;
  // A start page out of range falls back to the first: with 3 pages, start 5 becomes 0.
  if (header.nStartPage >= header.nPages) header.nStartPage = 0;
  t_startingSheet = this;
  INT_PTR result = ::PropertySheetW(&header);
  t_startingSheet = nullptr;
  if (m_hWnd) Detach();
  AfxDeleteTempMaps();
  // The run is over: the pages no longer sit in a sheet.
  for (CPropertyPage *page : m_pages)
    if (page->m_pSheet == this) page->m_pSheet = nullptr;
  // A negative PropertySheetW result becomes -1, a positive one IDOK and zero IDCANCEL.
  if (result < 0) return -1;
  return result > 0 ? IDOK : IDCANCEL;
}

