// Control classes of the framework and the dispatch of the extended message-map entries.
#include <afxcmn.h>

#include <algorithm>
#include <cstring>

#include "mfc/mfc_internal.h"

namespace {

// Each half of lParam is sign-extended through short, so a point left of or above the origin keeps
// its sign: lParam 0xFFFF0010 gives x 16, y -1.
POINT PointOf(LPARAM lParam) {
  return POINT{static_cast<short>(LOWORD(static_cast<DWORD>(lParam))), static_cast<short>(HIWORD(static_cast<DWORD>(lParam)))};
}

}  // namespace

// Reflection runs before the map walk. A WM_COMMAND from a control, a WM_NOTIFY or a WM_DRAWITEM
// is first offered to the sending child's own object as WM_REFLECT_BASE plus the message. Only if
// that child does not take it are the entries of map and its base maps tried, derived first. The
// first entry whose message and signature match runs, its result goes to pResult and TRUE comes
// back; FALSE means nothing handled the message.
BOOL AfxDispatchExtended(CWnd *wnd, const AFX_MSGMAP *map, UINT message, WPARAM wParam, LPARAM lParam,
                         LRESULT *pResult) {
  if (!wnd) return FALSE;
  LRESULT result = 0;
  // A child's notification goes back to the child's object first.
  HWND child = nullptr;
  // For WM_COMMAND a nonzero lParam is the control's handle; menu and accelerator commands carry
  // zero and skip reflection.
  if (message == WM_COMMAND && lParam) child = reinterpret_cast<HWND>(lParam);
  if (message == WM_NOTIFY && lParam) child = reinterpret_cast<const NMHDR *>(lParam)->hwndFrom;
  if (message == WM_DRAWITEM && lParam) child = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam)->hwndItem;
  // A window notifying itself is not reflected, otherwise its own message would come straight back
  // into this dispatch.
  if (child && child != wnd->m_hWnd) {
    if (CWnd *target = CWnd::FromHandlePermanent(child)) {
      if (target->OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, &result)) {
        if (pResult) *pResult = result;
        return TRUE;
      }
    }
  }
  // The base map comes from pfnGetBaseMap; a map without one ends the walk.
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    // Entry tables end at an AfxSig_end entry. A continue inside the switch moves on to the next
    // entry, so an entry whose code does not match lets a later or base-class entry handle the
    // message.
    for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
      if (e->nMessage != message || !e->pfn) continue;
      switch (e->nSig) {
        case AfxSig_l_wl: result = (wnd->*AfxMemberCast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(e->pfn))(wParam, lParam); break;
        case AfxSig_v_nmhdr: {
          const NMHDR *hdr = reinterpret_cast<const NMHDR *>(lParam);
          // A null header or a different notify code skips the entry; otherwise the handler gets
          // the header and may set result.
          if (!hdr || hdr->code != e->nCode) continue;
          (wnd->*AfxMemberCast<void (CWnd::*)(NMHDR *, LRESULT *)>(e->pfn))(const_cast<NMHDR *>(hdr), &result);
          break;
        }
        case AfxSig_v_v:
          // This signature only fires for a reflected command whose notification code, the high
          // word of wParam, equals the entry's code.
          if (message != WM_REFLECT_BASE + WM_COMMAND || HIWORD(wParam) != e->nCode) continue;
          (wnd->*AfxMemberCast<void (CWnd::*)()>(e->pfn))();
          break;
        case AfxSig_b_dc: {
          CDC dc;
          // wParam carries the device context; the temporary CDC borrows it, and m_hDC is cleared
          // again before dc goes out of scope so the handle stays with the sender.
          dc.m_hDC = reinterpret_cast<HDC>(wParam);
          result = (wnd->*AfxMemberCast<BOOL (CWnd::*)(CDC *)>(e->pfn))(&dc);
          dc.m_hDC = nullptr;
          break;
        }
        case AfxSig_v_imis:
          (wnd->*AfxMemberCast<void (CWnd::*)(int, LPMEASUREITEMSTRUCT)>(e->pfn))(
              static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
          break;
        // wParam becomes the UINT flags and lParam the point through PointOf.
        case AfxSig_v_upt: (wnd->*AfxMemberCast<void (CWnd::*)(UINT, POINT)>(e->pfn))(static_cast<UINT>(wParam), PointOf(lParam)); break;
        // The low and high words of wParam go as two UINTs, lParam as a window handle.
        case AfxSig_v_uuh:
          (wnd->*AfxMemberCast<void (CWnd::*)(UINT, UINT, HWND)>(e->pfn))(LOWORD(wParam), HIWORD(wParam),
                                                                       reinterpret_cast<HWND>(lParam));
          break;
        // The low word of wParam is passed as flags and the high word as a signed short, so a
        // wheel delta of -120 stays negative.
        case AfxSig_b_uspt:
          result = (wnd->*AfxMemberCast<BOOL (CWnd::*)(UINT, short, POINT)>(e->pfn))(
              LOWORD(wParam), static_cast<short>(HIWORD(wParam)), PointOf(lParam));
          break;
        // An unknown signature is skipped rather than treated as handled.
        default: continue;
      }
      if (pResult) *pResult = result;
      return TRUE;
    }
  }
  return FALSE;
}

// ---- subclassed controls ----

CCtrlWnd::~CCtrlWnd() {
  // The handle is saved first because UnsubclassWindow detaches and clears m_hWnd; restoring the
  // original procedure before DestroyWindow keeps the destroy messages away from CtrlProc while
  // this object is being torn down.
  if (m_hWnd) {
    HWND h = m_hWnd;
    UnsubclassWindow();
    ::DestroyWindow(h);
  }
}

// Attach comes first so CtrlProc can find this object from the first message after the procedure
// swap. A null handle or an object already holding a window fails at once.
BOOL CCtrlWnd::SubclassWindow(HWND hWnd) {
  if (!hWnd || m_hWnd || !Attach(hWnd)) return FALSE;
  m_pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CtrlProc)));
  // SetWindowLongPtrW returns zero on failure, and then the attachment is undone and the window
  // keeps its old procedure.
  if (!m_pfnSuper) {
    Detach();
    return FALSE;
  }
  return TRUE;
}

BOOL CCtrlWnd::SubclassDlgItem(UINT nID, CWnd *pParent) {
  // The parent must already have a window; a missing dialog item gives a null handle, which
  // SubclassWindow refuses.
  return pParent && pParent->m_hWnd && SubclassWindow(::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID)));
}

HWND CCtrlWnd::UnsubclassWindow() {
  if (!m_hWnd) return nullptr;
  // The original procedure is put back only if one was saved; m_pfnSuper is cleared either way, so
  // a second call just returns null.
  if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CCtrlWnd::CreateControl(const WCHAR *className, DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
  // rect is in the parent's client coordinates and is turned into width and height for
  // CreateWindowExW: left 10 and right 110 give width 100.
  if (m_hWnd || !pParentWnd || !pParentWnd->m_hWnd) return FALSE;
  HWND h = ::CreateWindowExW(0, className, u"", dwStyle, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, pParentWnd->m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), nullptr, nullptr);
  // Once created, the control takes the parent's current font and is then subclassed; if
  // subclassing fails the new window is destroyed so no unbound control remains.
  if (!h) return FALSE;
  ::SendMessageW(h, WM_SETFONT, ::SendMessageW(pParentWnd->m_hWnd, WM_GETFONT, 0, 0), FALSE);
  if (!SubclassWindow(h)) {
    ::DestroyWindow(h);
    return FALSE;
  }
  return TRUE;
}

// A reflected WM_DRAWITEM always goes to DrawItem and counts as handled with TRUE as result. Other
// messages try the extended map first. Menu commands (lParam zero) go on to CWnd, while control
// commands and reflected codes left unhandled return FALSE so the parent's dispatch keeps going.
BOOL CCtrlWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult) {
  if (message == WM_REFLECT_BASE + WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult) *pResult = TRUE;
    return TRUE;
  }
  if (AfxDispatchExtended(this, GetMessageMap(), message, wParam, lParam, pResult)) return TRUE;
  if (message == WM_COMMAND && !lParam) return CWnd::OnWndMsg(message, wParam, lParam, pResult);
  if (message == WM_COMMAND || message >= WM_REFLECT_BASE) return FALSE;
  return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

// Does nothing by default; owner-drawn controls override it.
void CCtrlWnd::DrawItem(LPDRAWITEMSTRUCT) {}

LRESULT CALLBACK CCtrlWnd::CtrlProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // dynamic_cast gives null for a window whose permanent object is not a CCtrlWnd, and such
  // windows get default processing.
  CCtrlWnd *wnd = dynamic_cast<CCtrlWnd *>(CWnd::FromHandlePermanent(hWnd));
  if (!wnd) return ::DefWindowProcW(hWnd, message, wParam, lParam);
  WNDPROC super = wnd->m_pfnSuper;
  // The original procedure is read before unsubclassing, since UnsubclassWindow clears m_pfnSuper,
  // so the final message still reaches it.
  if (message == WM_NCDESTROY) {
    wnd->UnsubclassWindow();
    return super ? ::CallWindowProcW(super, hWnd, message, wParam, lParam) : 0;
  }
  LRESULT result = 0;
  BOOL handled = FALSE;
  // m_bDefaulted is saved and cleared so a nested message during the handler starts fresh, and the
  // outer value is restored afterwards. A handler that sets it asks for the original procedure to
  // run as well.
  BOOL savedDefaulted = wnd->m_bDefaulted;
  wnd->m_bDefaulted = FALSE;
  try {
    handled = wnd->OnWndMsg(message, wParam, lParam, &result);
  } catch (...) {
    // An exception from a handler is swallowed and the message is passed on as if unhandled.
    handled = FALSE;
  }
  // A handler may have destroyed the window and its object.
  if (!::IsWindow(hWnd) || CWnd::FromHandlePermanent(hWnd) != wnd) return result;
  BOOL defaulted = wnd->m_bDefaulted;
  wnd->m_bDefaulted = savedDefaulted;
  // Only a handled message that did not ask for the default stops here; everything else goes to
  // the original procedure, or to DefWindowProcW if none was saved.
  if (handled && !defaulted) return result;
  return super ? ::CallWindowProcW(super, hWnd, message, wParam, lParam) : ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// ---- list view ----

int CListCtrl::InsertColumn(int nCol, const WCHAR *heading, int nFormat, int nWidth) {
  // A negative nWidth leaves LVCF_WIDTH out so the control picks the width, and a null heading
  // becomes empty text. The return is the new column's index or -1.
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_TEXT | (nWidth >= 0 ? LVCF_WIDTH : 0);
  column.fmt = nFormat;
  column.cx = nWidth;
  column.pszText = const_cast<LPWSTR>(heading ? heading : u"");
  return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&column)));
}

int CListCtrl::GetColumnCount() const {
  // The count comes from asking for columns 0, 1, 2 and so on until a request fails; three columns
  // stop at index 3 and return 3.
  int n = 0;
  LVCOLUMNW column{};
  column.mask = LVCF_FMT;
  while (::SendMessageW(m_hWnd, LVM_GETCOLUMNW, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&column))) ++n;
  return n;
}

int CListCtrl::InsertItem(int nItem, const WCHAR *text, LPARAM lParam) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = nItem;
  // Null text becomes empty; lParam is stored with the item and is what FindItemByParam and
  // GetItemData read back.
  item.pszText = const_cast<LPWSTR>(text ? text : u"");
  item.lParam = lParam;
  return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const WCHAR *text) {
  LVITEMW item{};
  item.iSubItem = nSubItem;
  item.pszText = const_cast<LPWSTR>(text ? text : u"");
  return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

CStringW CListCtrl::GetItemText(int nItem, int nSubItem) const {
  CStringW text;
  // The buffer grows through 64, 256, 1024, 4096, 16384 and 65536 until the returned length is
  // below size - 1, a sign the text was not cut. A 100-character text returns 63 at size 64, then
  // 100 at size 256, and stops. Longer texts end truncated at the last size.
  for (int size = 64; size <= 65536; size *= 4) {
    LVITEMW item{};
    item.iSubItem = nSubItem;
    item.cchTextMax = size;
    item.pszText = text.GetBuffer(size);
    int n = static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
    text.ReleaseBuffer(n > 0 ? n : 0);
    if (n < size - 1) break;
  }
  return text;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = nItem;
  // Returns 0 when the item does not exist, the same as for an item whose stored value is 0.
  if (!::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return static_cast<DWORD_PTR>(item.lParam);
}

int CListCtrl::FindItemByParam(LPARAM lParam) const {
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = lParam;
  // Start index -1 searches from the first item; -1 comes back when no item holds lParam.
  return static_cast<int>(::SendMessageW(m_hWnd, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

BOOL CListCtrl::GetItemRect(int nItem, LPRECT rect, UINT nCode) const {
  if (!rect) return FALSE;
  // LVM_GETITEMRECT reads the requested portion from rect->left on input, so nCode is put there
  // before the call.
  rect->left = static_cast<LONG>(nCode);
  return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(rect)));
}

BOOL CListCtrl::GetCheck(int nItem) const {
  UINT state = static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), LVIS_STATEIMAGEMASK));
  // The state image index sits in bits 12 and up. Index 2 reads as checked and anything else,
  // including no state image, as unchecked, matching the indexes SetCheck writes.
  return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

BOOL CListCtrl::SetCheck(int nItem, BOOL bCheck) {
  LVITEMW item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  // Index 2 for checked, 1 for unchecked.
  item.state = INDEXTOSTATEIMAGEMASK(bCheck ? 2 : 1);
  return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

// ---- data exchange ----

void DDX_Control(CDataExchange *pDX, int nIDC, CCtrlWnd &rControl) {
  // A control already attached is left alone, so repeated UpdateData calls do not subclass it
  // twice; a missing item is skipped silently.
  if (!pDX || pDX->m_bFailed || rControl.m_hWnd) return;
  HWND control = pDX->PrepareCtrl(nIDC);
  if (control) rControl.SubclassWindow(control);
}

// The group starts at nIDC and follows the dialog's group order until it wraps back to the first
// button or reaches the next button with WS_GROUP. Saving sets value to the index of the checked
// button, or -1 if none is: with three buttons and the second checked, value is 1. Loading checks
// the button at position value and clears the rest.
void DDX_Radio(CDataExchange *pDX, int nIDC, int &value) {
  if (!pDX || pDX->m_bFailed) return;
  HWND first = pDX->PrepareCtrl(nIDC);
  if (!first) return;
  HWND dialog = ::GetParent(first);
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  HWND button = first;
  do {
    if (pDX->m_bSaveAndValidate) {
      if (::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageW(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
    button = ::GetNextDlgGroupItem(dialog, button, FALSE);
  } while (button && button != first && !(::GetWindowLongPtrW(button, GWL_STYLE) & WS_GROUP));
}

// Captioned with the program's name (the framework's application name without a title
// string); the application object itself is of the caller's text width.
int AfxMessageBox(const WCHAR *lpszText, UINT nType) {
  WCHAR path[MAX_PATH + 1] = {};
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  CStringW caption;
  // n equal to MAX_PATH means the path may be cut, and then no caption is built. From
  // "dir\\tool.exe" the part after the last slash or backslash is "tool.exe", and the last dot, at
  // index 4, cuts it to "tool"; a name starting with a dot keeps it. An empty caption goes to
  // MessageBoxW as null.
  if (n > 0 && n < MAX_PATH) {
    caption = CStringW(path, static_cast<int>(n));
    caption = caption.Mid(std::max(caption.ReverseFind(u'\\'), caption.ReverseFind(u'/')) + 1);
    int dot = caption.ReverseFind(u'.');
    if (dot > 0) caption = caption.Left(dot);
  }
  return ::MessageBoxW(::GetActiveWindow(), lpszText ? lpszText : u"", caption.IsEmpty() ? nullptr : caption.GetString(), nType);
}
