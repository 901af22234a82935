// The framework's control classes, and the message-map entries that controls, pages and
// dialogs need beyond those of <afxwin.h>: user messages, the owner-draw and mouse
// messages, and notifications reflected to the control that sent them.
#pragma once

#include <afxwin.h>
#include <commctrl.h>

#include <vector>



// Notifications reflected back to the control that sent them.
#define WM_REFLECT_BASE 0xBC00

#define AfxSig_l_wl 20     // LRESULT (WPARAM, LPARAM): ON_MESSAGE
#define AfxSig_v_nmhdr 21  // void (NMHDR *, LRESULT *): ON_NOTIFY_REFLECT
#define AfxSig_b_dc 22     // BOOL (CDC *): WM_ERASEBKGND
#define AfxSig_v_imis 23   // void (int, LPMEASUREITEMSTRUCT): WM_MEASUREITEM
#define AfxSig_v_upt 24    // void (UINT, POINT): WM_LBUTTONDOWN
#define AfxSig_v_uuh 25    // void (UINT, UINT, HWND): WM_VSCROLL
#define AfxSig_b_uspt 26   // BOOL (UINT, short, POINT): WM_MOUSEWHEEL

#define ON_MESSAGE(message, memberFxn)                                  \
  {static_cast<UINT>(message), 0, 0, 0, AfxSig_l_wl,                    \
   AfxMsgPmsg(static_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(&ThisClass::memberFxn))},
#define ON_NOTIFY_REFLECT(code, memberFxn)                                   \
  {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, AfxSig_v_nmhdr, \
   AfxMsgPmsg(static_cast<void (CWnd::*)(NMHDR *, LRESULT *)>(&ThisClass::memberFxn))},
#define ON_CONTROL_REFLECT(code, memberFxn)                              \
  {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0, AfxSig_v_v, \
   AfxMsgPmsg(static_cast<void (CWnd::*)()>(&ThisClass::memberFxn))},
#define ON_EN_CHANGE_REFLECT(memberFxn) ON_CONTROL_REFLECT(EN_CHANGE, memberFxn)
#define ON_EN_KILLFOCUS_REFLECT(memberFxn) ON_CONTROL_REFLECT(EN_KILLFOCUS, memberFxn)
#define ON_WM_ERASEBKGND() \
  {WM_ERASEBKGND, 0, 0, 0, AfxSig_b_dc, AfxMsgPmsg(static_cast<BOOL (CWnd::*)(CDC *)>(&ThisClass::OnEraseBkgnd))},
#define ON_WM_MEASUREITEM()                    \
  {WM_MEASUREITEM, 0, 0, 0, AfxSig_v_imis,     \
   AfxMsgPmsg(static_cast<void (CWnd::*)(int, LPMEASUREITEMSTRUCT)>(&ThisClass::OnMeasureItem))},
#define ON_WM_LBUTTONDOWN() \
  {WM_LBUTTONDOWN, 0, 0, 0, AfxSig_v_upt, AfxMsgPmsg(static_cast<void (CWnd::*)(UINT, POINT)>(&ThisClass::OnLButtonDown))},
#define ON_WM_VSCROLL() \
  {WM_VSCROLL, 0, 0, 0, AfxSig_v_uuh, AfxMsgPmsg(static_cast<void (CWnd::*)(UINT, UINT, HWND)>(&ThisClass::OnVScroll))},
#define ON_WM_MOUSEWHEEL()                  \
  {WM_MOUSEWHEEL, 0, 0, 0, AfxSig_b_uspt, \
   AfxMsgPmsg(static_cast<BOOL (CWnd::*)(UINT, short, POINT)>(&ThisClass::OnMouseWheel))},

// The entries above for one message, from the class's map down to CWnd; also the
// reflection of WM_COMMAND, WM_NOTIFY and WM_DRAWITEM to a child with a framework object.
BOOL AfxDispatchExtended(CWnd *wnd, const AFX_MSGMAP *map, UINT message, WPARAM wParam, LPARAM lParam,
                         LRESULT *pResult);

// A window made by a control class of the system, with a framework object: the object
// takes its messages first (SubclassWindow), the control's own procedure the rest.
class CCtrlWnd : public CWnd {
 public:
  CCtrlWnd() = default;
  ~CCtrlWnd() override;

  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd *pParent);
  HWND UnsubclassWindow();
  // A child control of the class; subclassed like a template's control.
  BOOL CreateControl(const WCHAR *className, DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult) override;
  // Reflected WM_DRAWITEM.
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

 protected:
  static LRESULT CALLBACK CtrlProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  WNDPROC m_pfnSuper = nullptr;
};

class CButton : public CCtrlWnd {
 public:
  int GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
  void SetCheck(int nCheck) { ::SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0); }
};

class CEdit : public CCtrlWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CreateControl(u"Edit", dwStyle, rect, pParentWnd, nID);
  }
  void LimitText(int nChars) { ::SendMessageW(m_hWnd, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0); }
};

class CSpinButtonCtrl : public CCtrlWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CreateControl(UPDOWN_CLASSW, dwStyle, rect, pParentWnd, nID);
  }
  void SetRange32(int nLower, int nUpper) { ::SendMessageW(m_hWnd, UDM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
  void GetRange32(int &nLower, int &nUpper) const {
    ::SendMessageW(m_hWnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&nLower), reinterpret_cast<LPARAM>(&nUpper));
  }
};

class CComboBox : public CCtrlWnd {
 public:
  void ResetContent() { ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0); }
  int AddString(const WCHAR *text) {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : u"")));
  }
  int AddString(const char *text) { return AddString(CStringW(text ? text : "").GetString()); }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(::SendMessageW(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  }
  int SetCurSel(int index) { return static_cast<int>(::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0)); }
  int GetCurSel() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0)); }
  int GetCount() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)); }
};

class CListCtrl : public CCtrlWnd {
 public:
  DWORD SetExtendedStyle(DWORD dwNewStyle) {
    return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
  }
  int InsertColumn(int nCol, const WCHAR *heading, int nFormat = LVCFMT_LEFT, int nWidth = -1);
  int InsertColumn(int nCol, const char *heading, int nFormat = LVCFMT_LEFT, int nWidth = -1) {
    return InsertColumn(nCol, CStringW(heading ? heading : "").GetString(), nFormat, nWidth);
  }
  BOOL DeleteColumn(int nCol) { return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETECOLUMN, static_cast<WPARAM>(nCol), 0)); }
  int GetColumnCount() const;
  BOOL SetColumnWidth(int nCol, int cx) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), cx));
  }
  int GetColumnWidth(int nCol) const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol), 0));
  }
  // A row at `nItem` with its text and item data; its index or -1.
  int InsertItem(int nItem, const WCHAR *text, LPARAM lParam);
  BOOL SetItemText(int nItem, int nSubItem, const WCHAR *text);
  CStringW GetItemText(int nItem, int nSubItem) const;
  DWORD_PTR GetItemData(int nItem) const;
  int GetItemCount() const { return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0)); }
  int FindItemByParam(LPARAM lParam) const;
  BOOL GetItemRect(int nItem, LPRECT rect, UINT nCode) const;
  BOOL EnsureVisible(int nItem, BOOL bPartialOK) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
  }
  // The row under a point of the client area, or -1.
  int HitTest(LVHITTESTINFO *pHitTestInfo) const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
  }
  int HitTest(POINT pt, UINT *pFlags = nullptr) const {
    LVHITTESTINFO info{};
    info.pt = pt;
    int row = HitTest(&info);
    if (pFlags) *pFlags = info.flags;
    return row;
  }
  // The check-box state image of the row.
  BOOL GetCheck(int nItem) const;
  BOOL SetCheck(int nItem, BOOL bCheck = TRUE);
};

void DDX_Control(CDataExchange *pDX, int nIDC, CCtrlWnd &rControl);
// The radio group that starts at nIDC: the index of the ticked button, -1 for none.
void DDX_Radio(CDataExchange *pDX, int nIDC, int &value);

// A message box owned by the active window, captioned with the program's name.
int AfxMessageBox(const WCHAR *lpszText, UINT nType = MB_OK);
