/*
 * Provides the strict integer parser shared with the settings code, the in-place editor with its
 * up-down control, and the owner-drawn list that opens and closes the editor. A click on a row
 * posts a request to open an editor over that row's Current cell, and the list keeps at most one
 * editor in m_pEdit. Each change in the editor is sent to the list, which tells the page only when
 * the text is a whole number in the row's range. Losing focus posts a close. On close the list
 * either stores the text in the cell or shows a range message and asks the page to come forward.
 */
#include "settings_list.h"

#include <climits>

#include "brektlx.h"
#include "resource.h"
#include "toolbox_tables.h"

namespace {

constexpr int kColumns = 3;
constexpr COLORREF kChangedColour = RGB(255, 0, 0);
constexpr DWORD kSpinStyle = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_NOTHOUSANDS;

BOOL HasDigit(const CStringW &text) {
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] >= u'0' && text[i] <= u'9') return TRUE;
  return FALSE;
}

}  // namespace

// Digits build up in a long long and stop once past INT_MAX + 1, so long input cannot overflow.
// "-2147483648" is kept because 2147483648 is allowed before negation, while "2147483648" passes
// the loop and fails the final range check. "", "-", "+5", " 5" and "5x" all fail.
BOOL ParseSettingValue(const WCHAR *text, int &value) {
  if (!text) return FALSE;
  const WCHAR *p = text;
  bool negative = *p == u'-';
  if (negative) ++p;
  if (*p == 0) return FALSE;
  long long v = 0;
  for (; *p; ++p) {
    if (*p < u'0' || *p > u'9') return FALSE;
    v = v * 10 + (*p - u'0');
    if (v > static_cast<long long>(INT_MAX) + 1) return FALSE;
  }
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return FALSE;
  value = static_cast<int>(v);
  return TRUE;
}

// ---- the in-place editor ----

BEGIN_MESSAGE_MAP(CListSpinEdit, CEdit)
ON_EN_CHANGE_REFLECT(OnChange)
ON_EN_KILLFOCUS_REFLECT(OnKillFocus)
ON_MESSAGE(WM_CHAR, OnChar)
END_MESSAGE_MAP()

CListSpinEdit::CListSpinEdit(int row) : m_nRow(row) {}

CListSpinEdit::~CListSpinEdit() = default;

// The editor and the up-down control are both children of the list. UDS_AUTOBUDDY pairs the
// control with the editor created just before it, and UDS_SETBUDDYINT makes its arrows write the
// number into the editor.
BOOL CListSpinEdit::Open(CListCtrlEx *list, const RECT &cell, int minimum, int maximum, const CStringW &text) {
  if (!list || !Create(WS_CHILD | WS_VISIBLE | WS_BORDER, cell, list, 0)) return FALSE;
  if (!m_spin.Create(WS_CHILD | kSpinStyle, RECT{0, 0, 0, 0}, list, 0)) return FALSE;
  LimitText(maximum);
  ::SetFocus(m_hWnd);
  // GetRange later reads this range back to validate the typed text.
  m_spin.SetRange32(minimum, maximum);
  m_spin.ShowWindow(SW_SHOW);
  SetWindowText(text.GetString());
  return TRUE;
}

void CListSpinEdit::OnChange() {
  HWND list = ::GetParent(m_hWnd);
  // Sent rather than posted, so the list checks the text while the editor still exists.
  if (list) ::SendMessageW(list, WM_LIST_EDIT_CHANGED, 0, m_nRow);
}

// The editor goes in the list's handler, not inside its own notification.
void CListSpinEdit::OnKillFocus() {
  HWND list = ::GetParent(m_hWnd);
  if (list) ::PostMessageW(list, WM_LIST_CLOSE_EDIT, 0, m_nRow);
}

LRESULT CListSpinEdit::OnChar(WPARAM wParam, LPARAM) {
  WCHAR c = static_cast<WCHAR>(wParam);
  bool digit = c >= u'0' && c <= u'9';
  bool control = c < 0x20;
  bool minus = false;
  if (c == u'-') {
    DWORD start = 0, end = 0;
    ::SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    CStringW text;
    GetWindowTextW(text);
    minus = start == 0 && (text.GetLength() == 0 || text[0] != u'-' || end > 0);
  }
  if (digit || control || minus) m_bDefaulted = TRUE;
  return 0;
}

// ---- the list ----

BEGIN_MESSAGE_MAP(CListCtrlEx, CListCtrl)
ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
ON_MESSAGE(WM_LIST_OPEN_EDIT, OnOpenEdit)
ON_MESSAGE(WM_LIST_CLOSE_EDIT, OnCloseEdit)
ON_MESSAGE(WM_LIST_EDIT_CHANGED, OnEditChanged)
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CListCtrlEx::CListCtrlEx() : m_pEdit(nullptr) {}

CListCtrlEx::~CListCtrlEx() { delete m_pEdit; }

BOOL CListCtrlEx::InsertColumns(UINT nameId, UINT defaultId, UINT currentId) {
  if (GetColumnCount() >= kColumns) return TRUE;
  const UINT ids[kColumns] = {nameId, defaultId, currentId};
  for (int i = 0; i < kColumns; ++i) {
    // Each column must land at its own index, because the rest of the list reads column 1 as the
    // default and column 2 as the current value.
    if (InsertColumn(i, CStringW(theLocalize.GetString(ids[i])).GetString(), LVCFMT_LEFT) != i) return FALSE;
  }
  return TRUE;
}

BOOL CListCtrlEx::InsertSettingRow(CListLParam *item, const WCHAR *name, const WCHAR *defaultText, const WCHAR *currentText) {
  // The row's item data is the raw item pointer, which FindSettingRow and RowItem rely on, so the
  // item must outlive the row.
  int row = InsertItem(GetItemCount(), name, reinterpret_cast<LPARAM>(item));
  if (row < 0) return FALSE;
  return SetItemText(row, 1, defaultText) && SetItemText(row, 2, currentText);
}

BOOL CListCtrlEx::FindSettingRow(CListLParam *item, CStringW &defaultText, CStringW &currentText) const {
  int row = FindItemByParam(reinterpret_cast<LPARAM>(item));
  if (row < 0) return FALSE;
  defaultText = GetItemText(row, 1);
  currentText = GetItemText(row, 2);
  return TRUE;
}

void CListCtrlEx::RestoreDefaults() {
  for (int row = 0; row < GetItemCount(); ++row) {
    CStringW defaultText = GetItemText(row, 1);
    // Rows already at their default, and defaults without a digit such as "N/A", are left alone.
    // The page is told once for each changed row.
    if (GetItemText(row, 2) == defaultText || !HasDigit(defaultText)) continue;
    NotifyPage(WM_LIST_EDIT_CHANGED);
    SetItemText(row, 2, defaultText.GetString());
  }
}

// Starts from the label rect moved 2 pixels left, then adds the widths of the earlier columns.
// With a label left of 10 and columns 100 and 50 wide, column 2 starts at 8 + 150 = 158. Column 0
// keeps the label's right edge.
RECT CListCtrlEx::GetCellRect(int row, int column) const {
  RECT label{};
  GetItemRect(row, &label, LVIR_LABEL);
  RECT cell = label;
  cell.left -= 2;
  if (column > 0) {
    int left = cell.left;
    for (int i = 0; i < column; ++i) left += GetColumnWidth(i);
    cell.left = left;
    cell.right = left + GetColumnWidth(column);
  }
  return cell;
}

void CListCtrlEx::DrawItem(LPDRAWITEMSTRUCT draw) {
  if (!draw || !draw->hDC) return;
  int row = static_cast<int>(draw->itemID);
  COLORREF remembered = ::GetTextColor(draw->hDC);
  CStringW defaultText = GetItemText(row, 1);
  for (int column = 0; column < kColumns; ++column) {
    RECT cell = GetCellRect(row, column);
    cell.top = draw->rcItem.top;
    cell.bottom = draw->rcItem.bottom;
    ::Rectangle(draw->hDC, cell.left, cell.top, cell.right, cell.bottom);
    CStringW text = GetItemText(row, column);
    // A current value that differs from the row's default text is drawn in red, and the original
    // colour is restored after the row.
    if (column == 2 && text != defaultText) ::SetTextColor(draw->hDC, kChangedColour);
    RECT inner{cell.left + 2, cell.top + 1, cell.right, cell.bottom};
    // Only the name column may wrap; DT_VCENTER takes effect only with DT_SINGLELINE.
    UINT format = column == 0 ? DT_VCENTER : DT_VCENTER | DT_SINGLELINE;
    ::DrawTextW(draw->hDC, text.GetString(), text.GetLength(), &inner, format);
  }
  ::SetTextColor(draw->hDC, remembered);
}

void CListCtrlEx::CommitEdit() {
  // Sent, so the editor is closed and its value stored before this returns, unlike the posted
  // close that follows a loss of focus.
  if (m_pEdit) SendMessageW(WM_LIST_CLOSE_EDIT, 0, m_pEdit->GetRow());
}

CListLParam *CListCtrlEx::RowItem(int row) const { return reinterpret_cast<CListLParam *>(GetItemData(row)); }

void CListCtrlEx::NotifyPage(UINT message) {
  HWND page = ::GetParent(m_hWnd);
  if (page) ::SendMessageW(page, message, 0, 0);
}

// The row is the one under the click's point.
void CListCtrlEx::OnClick(NMHDR *pNMHDR, LRESULT *pResult) {
  if (pResult) *pResult = 0;
  const NMITEMACTIVATE *click = reinterpret_cast<const NMITEMACTIVATE *>(pNMHDR);
  if (!click) return;
  int row = HitTest(click->ptAction);
  if (row < 0 || row >= GetItemCount()) return;
  EnsureVisible(row, FALSE);
  ::PostMessageW(m_hWnd, WM_LIST_OPEN_EDIT, 0, row);
}

LRESULT CListCtrlEx::OnOpenEdit(WPARAM, LPARAM lParam) {
  int row = static_cast<int>(lParam);
  // A second open while an editor exists is ignored, so only one editor is open at a time.
  if (m_pEdit || row < 0 || row >= GetItemCount()) return 0;
  CListLParam *item = RowItem(row);
  if (!item) return 0;
  CListSpinEdit *edit = new (std::nothrow) CListSpinEdit(row);
  if (!edit) return 0;
  m_pEdit = edit;
  if (!edit->Open(this, GetCellRect(row, 2), item->m_nMin, item->m_nMax, GetItemText(row, 2))) {
    // The pointer is cleared before the delete, so no handler sees a freed editor.
    m_pEdit = nullptr;
    delete edit;
  }
  return 0;
}

LRESULT CListCtrlEx::OnEditChanged(WPARAM, LPARAM lParam) {
  if (!m_pEdit) return 0;
  int row = static_cast<int>(lParam);
  CStringW text;
  m_pEdit->GetWindowTextW(text);
  int minimum = 0, maximum = 0, value = 0;
  m_pEdit->GetRange(minimum, maximum);
  // The page hears of a change only for a whole number in range that differs from the stored cell.
  // Any other text waits quietly until the editor closes.
  if (ParseSettingValue(text.GetString(), value) && text != GetItemText(row, 2) && value >= minimum && value <= maximum)
    NotifyPage(WM_LIST_EDIT_CHANGED);
  return 0;
}

LRESULT CListCtrlEx::OnCloseEdit(WPARAM, LPARAM) {
  if (!m_pEdit) return 0;
  CListSpinEdit *edit = m_pEdit;
  // m_pEdit is cleared, and the text and range are copied, before the editor is destroyed. Both
  // live in its windows, and later messages must find no editor.
  m_pEdit = nullptr;
  int row = edit->GetRow();
  CStringW text;
  edit->GetWindowTextW(text);
  int minimum = 0, maximum = 0, value = 0;
  edit->GetRange(minimum, maximum);
  delete edit;
  // Unchanged text, or a row that no longer exists, closes without a message.
  if (row < 0 || row >= GetItemCount() || text == GetItemText(row, 2)) return 0;
  // Only one whole number in range is taken; anything else is refused.
  if (!ParseSettingValue(text.GetString(), value) || value < minimum || value > maximum) {
    CStringW message;
    // The format string receives the maximum first, then the minimum.
    message.Format(CStringW(ToolboxOwnString(IDS_OUT_OF_RANGE)).GetString(), maximum, minimum);
    AfxMessageBox(message.GetString(), MB_ICONINFORMATION);
    NotifyPage(WM_PAGE_REFUSED_VALUE);
    return 0;
  }
  SetItemText(row, 2, text.GetString());
  NotifyPage(WM_LIST_EDIT_CHANGED);
  return 0;
}

void CListCtrlEx::OnVScroll(UINT nSBCode, UINT, HWND) {
  // Scrolling would move the rows under the editor, so a kill-focus message closes it first.
  // Thumb-position and end-scroll codes leave it open.
  if (m_pEdit && nSBCode != SB_THUMBPOSITION && nSBCode != SB_ENDSCROLL) m_pEdit->SendMessageW(WM_KILLFOCUS, 0, 0);
  Default();
}

BOOL CListCtrlEx::OnMouseWheel(UINT, short, POINT) {
  // Any wheel turn closes the editor the same way before the list scrolls.
  if (m_pEdit) m_pEdit->SendMessageW(WM_KILLFOCUS, 0, 0);
  Default();
  return TRUE;
}
