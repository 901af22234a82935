/*
 * Reads the printer's settings text into heap items and list rows, writes changed rows back, and
 * checks each write by reading the text again. It also hosts them in a property page with a
 * magnetic-stripe verification switch. CPrinterCalibrate splits the text into ';'-ended entries of
 * the form name=value,min,max,class and keeps one item per well-formed entry; each list row points
 * at its item. The page reads when it opens alone or when it is activated with an empty list. It
 * writes on Apply or OK and reports failures with an error dialog.
 */
#include "settings_editor.h"

#include <cstdlib>

#include "brektlx.h"
#include "message_dlgs.h"
#include "passthrough.h"
#include "resource.h"
#include "toolbox_tables.h"

namespace {

// Pairs a setting name as the printer spells it with a localisation string id.
struct DISPLAY_NAME {
  const WCHAR *name;
  UINT stringId;
};

const DISPLAY_NAME kDisplayNames[] = {
    {u"Image Darkness", 80},           {u"Print Top of Form", 81},          {u"Print End of Form", 82},
    {u"Print Left of Form", 83},       {u"Mag Hi-Co Voltage Offset", 84},   {u"Mag Lo-Co Voltage Offset", 85},
    {u"Mag Top of Form", 86},          {u"Ribbon Tension", 87},             {u"Resin Heat Adjust", 88},
    {u"Flipper Home Offset", 89},      {u"Flipper Center Offset", 90},      {u"Flipper Smart Angle Offset", 91},
    {u"Flipper Prox Offset", 92},      {u"Flipper Prox Angle Offset", 93},
};

constexpr int kSetOptionCommand = 4;
constexpr int kSetOptionSubCommand = 7;
constexpr int kMagVerifyOption = 14;

// The localised name of a setting; the printer's own name when there is none.
CStringW DisplayName(const CStringW &name) {
  // Searched from the last row back. A name that is not in the table, or whose localised string is
  // empty, comes back unchanged.
  for (size_t i = sizeof(kDisplayNames) / sizeof(kDisplayNames[0]); i > 0; --i) {
    if (name != kDisplayNames[i - 1].name) continue;
    CStringW text(theLocalize.GetString(kDisplayNames[i - 1].stringId));
    return text.IsEmpty() ? name : text;
  }
  return name;
}

// The entry of the text whose name is `name`.
BOOL FindEntryByName(const CStringW &text, const CStringW &name, CStringW &entry) {
  CStringW candidate, candidateName;
  // Walks entries from 0 until GetEntry fails, so the search stops at the first entry without a
  // closing ';'. Entries without '=' are passed over, and the first whose name matches wins.
  for (int k = 0; CPrinterCalibrate::GetEntry(text, k, candidate); ++k) {
    if (CPrinterCalibrate::GetEntryName(candidate, candidateName) && candidateName == name) {
      entry = candidate;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

// ---- reading and writing the settings text ----

CPrinterCalibrate::CPrinterCalibrate(LPCTSTR printerName) : CPrinter(printerName) {}

CPrinterCalibrate::~CPrinterCalibrate() { DeleteItems(); }

// The list's rows hold raw pointers to these items, so the list must be emptied along with them,
// as ReadSettings does right after this call.
void CPrinterCalibrate::DeleteItems() {
  while (!m_items.empty()) m_items.pop_back();
}

// Each skip moves past one ';', and an entry is returned only when a ';' closes it. For
// "A=1,0,9,1;B=2,0,9,1;" index 1 gives "B=2,0,9,1", while index 2 gives FALSE because no ';'
// follows.
BOOL CPrinterCalibrate::GetEntry(const CStringW &text, int index, CStringW &entry) {
  int start = 0;
  for (int k = 0; k < index; ++k) {
    int semicolon = text.Find(u';', start);
    if (semicolon < 0) return FALSE;
    start = semicolon + 1;
  }
  int end = text.Find(u';', start);
  if (end < 0) return FALSE;
  entry = text.Mid(start, end - start);
  return TRUE;
}

BOOL CPrinterCalibrate::GetEntryName(const CStringW &entry, CStringW &name) {
  int equals = entry.Find(u'=');
  if (equals < 0) return FALSE;
  name = entry.Left(equals);
  return TRUE;
}

// Starts after the first '=', skips one ',' per field, then takes text up to the next ',' or the
// end. For "B=2,0,9,1", field 3 skips three commas and reads "1". Text that is not a number still
// returns TRUE with atoi's result, 0 when no digits lead.
BOOL CPrinterCalibrate::GetEntryField(const CStringW &entry, int field, int &value) {
  int at = entry.Find(u'=');
  if (at < 0) return FALSE;
  ++at;
  for (int n = 0; n < field; ++n) {
    int comma = entry.Find(u',', at);
    if (comma < 0) return FALSE;
    at = comma + 1;
  }
  int end = entry.Find(u',', at);
  CStringA digits(entry.Mid(at, end < 0 ? entry.GetLength() - at : end - at));
  value = std::atoi(digits.GetString());
  return TRUE;
}

// The value passes through an int, so text such as "07" comes back as "7".
BOOL CPrinterCalibrate::GetEntryValueText(const CStringW &entry, CStringW &text) {
  int value = 0;
  if (!GetEntryField(entry, 0, value)) return FALSE;
  text.Format(u"%d", value);
  return TRUE;
}

BOOL CPrinterCalibrate::GetEntryMinimum(const CStringW &entry, int &value) { return GetEntryField(entry, 1, value); }
BOOL CPrinterCalibrate::GetEntryMaximum(const CStringW &entry, int &value) { return GetEntryField(entry, 2, value); }
BOOL CPrinterCalibrate::GetEntryClass(const CStringW &entry, int &value) { return GetEntryField(entry, 3, value); }

// k counts every entry, skipped ones too, so m_nEntry stays the entry's position and GetEntry can
// find the same position in the defaults text. Entries lacking a name, minimum, maximum or class
// are skipped; the value field is not checked here. Items are appended, so callers clear m_items
// first.
BOOL CPrinterCalibrate::BuildItems(const CStringW &text) {
  try {
    CStringW entry;
    for (int k = 0; GetEntry(text, k, entry); ++k) {
      auto item = std::make_unique<CListLParam>();
      if (!GetEntryName(entry, item->m_strName) || !GetEntryMinimum(entry, item->m_nMin) ||
          !GetEntryMaximum(entry, item->m_nMax) || !GetEntryClass(entry, item->m_nClass))
        continue;
      item->m_nEntry = k;
      m_items.push_back(std::move(item));
    }
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

BOOL CPrinterCalibrate::ReadText(LPCTSTR valueName, CStringW &text) {
  LPSTR bytes = GetPrinterData(valueName, TRUE, TRUE);
  // A null result from GetPrinterData counts as a failed read.
  if (!bytes) return FALSE;
  text = CStringW(bytes);
  return TRUE;
}

BOOL CPrinterCalibrate::ReadSettings(CListCtrlEx &list) {
  // Items and rows are cleared first, so a failed read leaves an empty list, which lets
  // OnSetActive try again.
  DeleteItems();
  list.DeleteAllItems();
  CStringW current, defaults;
  if (!ReadText(_T("CurrentSettings"), current)) return FALSE;
  if (!ReadText(_T("DefaultSettings"), defaults)) return FALSE;
  if (!BuildItems(current) || !list.InsertColumns(IDS_COLUMN_SETTING, IDS_COLUMN_DEFAULT, IDS_COLUMN_CURRENT)) return FALSE;
  BOOL result = TRUE;
  for (auto &item : m_items) {
    // Only class 1 settings get a row. Other items have none, and WriteSettings skips them because
    // FindSettingRow finds no row.
    if (item->m_nClass != 1) continue;
    CStringW entry, currentText, defaultText;
    if (!GetEntry(current, item->m_nEntry, entry) || !GetEntryValueText(entry, currentText)) {
      result = FALSE;
      break;
    }
    // A setting missing from the defaults shows "N/A", which RestoreDefaults leaves alone because
    // it has no digit. A default entry that exists but lacks '=' fails the whole read.
    if (!GetEntry(defaults, item->m_nEntry, entry)) {
      defaultText = u"N/A";
    } else if (!GetEntryValueText(entry, defaultText)) {
      result = FALSE;
      break;
    }
    // This text is the baseline WriteSettings compares each row against to find changes.
    item->m_strValue = currentText;
    if (!list.InsertSettingRow(item.get(), DisplayName(item->m_strName).GetString(), defaultText.GetString(),
                               currentText.GetString())) {
      result = FALSE;
      break;
    }
  }
  // Columns get a half, a quarter and a quarter of the client width: 400 pixels gives 200, 100 and
  // 100. The widths are set even after a failed row.
  RECT client{};
  list.GetClientRect(&client);
  int width = static_cast<int>(client.right - client.left);
  list.SetColumnWidth(0, width / 2);
  list.SetColumnWidth(1, width / 4);
  list.SetColumnWidth(2, width / 4);
  return result;
}

BOOL CPrinterCalibrate::WriteSettings(CListCtrlEx &list) {
  CStringA buffer;
  struct WRITTEN {
    CListLParam *item;
    CStringW text;
    int value;
  };
  std::vector<WRITTEN> written;
  try {
    // Only rows whose Current text differs from the value last read or confirmed are written. The
    // buffer therefore holds just the changed entries, each ending in ';'.
    for (size_t i = m_items.size(); i > 0; --i) {
      CListLParam *item = m_items[i - 1].get();
      CStringW defaultText, currentText;
      if (!list.FindSettingRow(item, defaultText, currentText)) continue;
      if (currentText == item->m_strValue) continue;
      // The number itself is written, never the typed text.
      int value = 0;
      // Text that does not parse ends the write before anything is sent.
      if (!ParseSettingValue(currentText.GetString(), value)) return FALSE;
      CStringW entry;
      entry.Format(u"%s=%d,%d,%d,%d;", item->m_strName.GetString(), value, item->m_nMin, item->m_nMax, item->m_nClass);
      // Each wide character keeps only its low byte, because the value is written as single-byte
      // text.
      for (int c = 0; c < entry.GetLength(); ++c) buffer += static_cast<char>(entry[c] & 0xFF);
      written.push_back({item, currentText, value});
    }
  } catch (...) {
    return FALSE;
  }
  // When nothing changed, nothing is sent and the write counts as done.
  if (buffer.IsEmpty()) return TRUE;
  if (!SetPrinterData(_T("CurrentSettings"), reinterpret_cast<const BYTE *>(buffer.GetString()),
                      static_cast<DWORD>(buffer.GetLength())))
    return FALSE;
  CString initialize(_T("InitializeSettings/"));
  initialize += GetPrinterName();
  // The text this call returns is not looked at; only the later read of CurrentSettings decides
  // success.
  GetPrinterData(initialize, TRUE, TRUE);
  // What the printer holds now decides: every written value must be back.
  CStringW after;
  if (!ReadText(_T("CurrentSettings"), after)) return FALSE;
  BOOL confirmed = TRUE;
  for (WRITTEN &w : written) {
    CStringW entry;
    int value = 0;
    // Entries are matched by name rather than position, so the check does not depend on the order
    // of entries in the text read back.
    if (!FindEntryByName(after, w.item->m_strName, entry) || !GetEntryField(entry, 0, value) || value != w.value) {
      confirmed = FALSE;
      continue;
    }
    // Only confirmed items take the new text as their baseline. Unconfirmed rows still differ from
    // their items, so the next Apply sends them again.
    w.item->m_strValue = w.text;
  }
  return confirmed;
}

// ---- the page ----

BEGIN_MESSAGE_MAP(CDlgEESettings, CPropertyPage)
ON_WM_QUERYDRAGICON()
ON_WM_MEASUREITEM()
ON_WM_LBUTTONDOWN()
ON_BN_CLICKED(IDC_RESTORE_DEFAULTS, OnRestoreDefaults)
ON_BN_CLICKED(IDC_APPLY, OnApplyButton)
ON_BN_CLICKED(IDC_MAG_VERIFY, OnMagVerify)
ON_MESSAGE(WM_LIST_EDIT_CHANGED, OnEnableApply)
ON_MESSAGE(WM_PAGE_REFUSED_VALUE, OnReactivate)
ON_COMMAND(ID_HELP, OnHelpPage)
END_MESSAGE_MAP()

CDlgEESettings::CDlgEESettings(LPCTSTR printerName, CWnd *pParent)
    : CPropertyPage(IDD_EE_SETTINGS),
      m_strPrinterName(printerName ? printerName : _T("")),
      m_calibrate(printerName),
      m_hIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TOOLBOX))) {
  m_pParentWnd = pParent;
}

CDlgEESettings::~CDlgEESettings() = default;

void CDlgEESettings::DoDataExchange(CDataExchange *pDX) {
  CPropertyPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_SETTINGS_LIST, m_list);
}

BOOL CDlgEESettings::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  theLocalize.LocalizeDialog(m_hWnd, IDD_EE_SETTINGS);
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  CString caption;
  caption.Format(theLocalize.GetString(IDS_SETTINGS_CAPTION), m_strPrinterName.GetString());
  SetWindowText(caption);
  // The stripe box may be absent from the template. Its stored state counts as ticked (1) when the
  // profile has no value.
  if (GetDlgItem(IDC_MAG_VERIFY))
    CheckDlgButton(m_hWnd, IDC_MAG_VERIFY, ToolboxGetProfileInt(m_strPrinterName, _T("MagVerify"), 1) ? BST_CHECKED : BST_UNCHECKED);
  // Alone, no sheet activates the page: it reads as it opens.
  if (!GetSheet()) ReadIntoList();
  return TRUE;
}

void CDlgEESettings::ReadIntoList() {
  BOOL read = m_calibrate.ReadSettings(m_list);
  // Restore Defaults can be used only after a successful read.
  if (CWnd *restore = GetDlgItem(IDC_RESTORE_DEFAULTS)) restore->EnableWindow(read);
  if (!read) {
    CSetErrorDlg error(IDS_COMMUNICATION_FAILED, this);
    error.DoModal();
  }
}

BOOL CDlgEESettings::OnSetActive() {
  // Reading only into an empty list keeps unapplied edits when the user switches tabs and back,
  // and it retries after a failed read.
  if (m_list.m_hWnd && m_list.GetItemCount() == 0) ReadIntoList();
  return CPropertyPage::OnSetActive();
}

BOOL CDlgEESettings::ApplyStep() {
  // Any open editor is closed first, so its text reaches column 2, which WriteSettings reads.
  m_list.CommitEdit();
  // The button's window, not a passing CWnd object: the message dialog's end may free those.
  HWND apply = ::GetDlgItem(m_hWnd, IDC_APPLY);
  if (apply) ::EnableWindow(apply, FALSE);
  // After a success Apply stays disabled until an edit enables it again through OnEnableApply.
  if (m_calibrate.WriteSettings(m_list)) return TRUE;
  CSetErrorDlg error(IDS_WRITE_FAILED, this);
  error.DoModal();
  if (apply) ::EnableWindow(apply, TRUE);
  return FALSE;
}

void CDlgEESettings::OnApplyButton() { ApplyStep(); }

BOOL CDlgEESettings::ApplyMagVerify() {
  if (!GetDlgItem(IDC_MAG_VERIFY)) return TRUE;
  // The profile value is what the printer was last told successfully, so an unchanged box sends
  // nothing.
  int stored = static_cast<int>(ToolboxGetProfileInt(m_strPrinterName, _T("MagVerify"), 1));
  int ticked = IsDlgButtonChecked(m_hWnd, IDC_MAG_VERIFY) == BST_CHECKED ? 1 : 0;
  if (stored == ticked) return TRUE;
  CPassthrough passthrough(m_strPrinterName);
  BYTE *reply = nullptr;
  DWORD replyLength = 0;
  if (!passthrough.SendCommand(kSetOptionCommand, kSetOptionSubCommand, kMagVerifyOption, static_cast<DWORD>(ticked), 0,
                               nullptr, &reply, &replyLength))
    return FALSE;
  // The profile is updated only after the command went through, so a failed send keeps the old
  // state for the next comparison.
  ToolboxWriteProfileInt(m_strPrinterName, _T("MagVerify"), ticked);
  return TRUE;
}

void CDlgEESettings::OnOK() {
  // The page closes through the base OnOK whatever either step returns. A failed settings write
  // has already been reported by ApplyStep's dialog.
  ApplyStep();
  ApplyMagVerify();
  CPropertyPage::OnOK();
}

void CDlgEESettings::OnMagVerify() {
  // In the tab dialog the sheet's OK applies the box; alone the page has no OK, so the
  // click itself does.
  if (GetSheet()) return;
  if (ApplyMagVerify()) return;
  CSetErrorDlg error(IDS_COMMUNICATION_FAILED, this);
  error.DoModal();
  // The box shows what the printer was last told.
  CheckDlgButton(m_hWnd, IDC_MAG_VERIFY,
                 ToolboxGetProfileInt(m_strPrinterName, _T("MagVerify"), 1) ? BST_CHECKED : BST_UNCHECKED);
}

void CDlgEESettings::OnRestoreDefaults() {
  CSetVerify verify(this);
  // Rows change only after the confirmation returns IDOK, and nothing is written until Apply or
  // OK.
  if (verify.DoModal() == IDOK) m_list.RestoreDefaults();
}

HCURSOR CDlgEESettings::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

void CDlgEESettings::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT measure) {
  if (nIDCtl != IDC_SETTINGS_LIST || !measure) return;
  LOGFONTW font{};
  CFont *pageFont = GetFont();
  // Rows are twice the page font's height: an lfHeight of -12 gives 24-pixel rows. Without a font
  // the height is left as it was.
  if (pageFont && pageFont->GetLogFont(&font)) measure->itemHeight = static_cast<UINT>(2 * std::abs(font.lfHeight));
}

// Taking focus to the page makes an open editor lose focus, and its kill-focus handler then closes
// it.
void CDlgEESettings::OnLButtonDown(UINT, POINT) { ::SetFocus(m_hWnd); }

LRESULT CDlgEESettings::OnEnableApply(WPARAM, LPARAM) {
  // The list sends this after a valid change or a restored default.
  if (CWnd *apply = GetDlgItem(IDC_APPLY)) apply->EnableWindow(TRUE);
  return 0;
}

LRESULT CDlgEESettings::OnReactivate(WPARAM, LPARAM) {
  // The list sends this after refusing a typed value, so this page comes back to the front of its
  // sheet.
  if (GetSheet()) GetSheet()->SetActivePage(this);
  return 0;
}

void CDlgEESettings::OnHelpPage() { ShowHelp(m_strPrinterName, m_hWnd, HELP_ADVANCED_SETTINGS); }
