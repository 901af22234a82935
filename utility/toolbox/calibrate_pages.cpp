/*
 * Holds the toolbox's maintenance pages. Three calibration pages share one class, whose virtual
 * ids pick the packet, help topic and instructions; a cleaning page adds a picture. Each action
 * loads a raw packet from the program's BINARY resources and sends it to the printer as a raw job
 * through SendMaintenancePacket.
 */
#include "calibrate_pages.h"

#include "app.h"
#include "brektlx.h"
#include "message_dlgs.h"
#include "printer.h"
#include "resource.h"
#include "toolbox_tables.h"

// Returns FALSE when the resource is missing or empty; otherwise it returns whatever SendRawJob
// reports.
BOOL SendMaintenancePacket(LPCTSTR printerName, UINT packetId) {
  DWORD size = 0;
  LPVOID bytes = LoadCustomResource(packetId, _T("BINARY"), size);
  if (!bytes || size == 0) return FALSE;
  CPrinter printer(printerName);
  return printer.SendRawJob(static_cast<const BYTE *>(bytes), size);
}

namespace {

// The page's own instructions stand until the localisation has a text for them.
void ShowInstructions(CWnd *page, int controlId, UINT stringId) {
  // A page without the control is skipped silently.
  if (CWnd *text = page->GetDlgItem(controlId)) text->SetWindowText(ToolboxOwnString(stringId));
}

}  // namespace

// ---- calibration pages ----

BEGIN_MESSAGE_MAP(CDlgCalibrateRibbon, CPropertyPage)
ON_COMMAND(ID_HELP, OnHelpPage)
ON_BN_CLICKED(IDC_CALIBRATE, OnCalibrate)
END_MESSAGE_MAP()

CDlgCalibrateRibbon::CDlgCalibrateRibbon(LPCTSTR printerName, UINT templateId)
    : CPropertyPage(templateId), m_strPrinterName(printerName ? printerName : _T("")) {}

CDlgCalibrateRibbon::~CDlgCalibrateRibbon() = default;

BOOL CDlgCalibrateRibbon::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // This must come before LocalizeDialog. In the other order, the resource text would overwrite a
  // localised one.
  ShowInstructions(this, IDC_TEXT2, InstructionsId());
  // m_nIDTemplate is the template given to the constructor, so the film and laminator pages are
  // localised by their own ids.
  theLocalize.LocalizeDialog(m_hWnd, static_cast<INT>(m_nIDTemplate));
  return TRUE;
}

BOOL CDlgCalibrateRibbon::OnSetActive() {
  // The button is enabled again whenever the page becomes active.
  if (CWnd *button = GetDlgItem(IDC_CALIBRATE)) button->EnableWindow(TRUE);
  return CPropertyPage::OnSetActive();
}

// PacketId is virtual, so the film and laminator pages send their own packets through this one
// method.
BOOL CDlgCalibrateRibbon::Calibrate() { return SendMaintenancePacket(m_strPrinterName, PacketId()); }

void CDlgCalibrateRibbon::OnCalibrate() { Calibrate(); }

void CDlgCalibrateRibbon::OnHelpPage() { ShowHelp(m_strPrinterName, m_hWnd, HelpId()); }

UINT CDlgCalibrateRibbon::PacketId() const { return IDR_CALIBRATE_RIBBON; }
int CDlgCalibrateRibbon::HelpId() const { return HELP_CALIBRATE_RIBBON; }
UINT CDlgCalibrateRibbon::InstructionsId() const { return IDS_RIBBON_TEXT; }

// The film and laminator pages differ only in template, packet, help topic and instruction ids.
CDlgCalibrateFilm::CDlgCalibrateFilm(LPCTSTR printerName) : CDlgCalibrateRibbon(printerName, IDD_CALIBRATE_FILM) {}
CDlgCalibrateFilm::~CDlgCalibrateFilm() = default;
UINT CDlgCalibrateFilm::PacketId() const { return IDR_CALIBRATE_FILM; }
int CDlgCalibrateFilm::HelpId() const { return HELP_CALIBRATE_FILM; }
UINT CDlgCalibrateFilm::InstructionsId() const { return IDS_FILM_TEXT; }

CDlgCalibrateLam::CDlgCalibrateLam(LPCTSTR printerName) : CDlgCalibrateRibbon(printerName, IDD_CALIBRATE_LAMINATOR) {}
CDlgCalibrateLam::~CDlgCalibrateLam() = default;
UINT CDlgCalibrateLam::PacketId() const { return IDR_CALIBRATE_LAMINATOR; }
int CDlgCalibrateLam::HelpId() const { return HELP_CALIBRATE_LAMINATOR; }
UINT CDlgCalibrateLam::InstructionsId() const { return IDS_LAMINATOR_TEXT; }

// ---- cleaning page ----

BEGIN_MESSAGE_MAP(CDlgClean, CPropertyPage)
ON_WM_ERASEBKGND()
ON_COMMAND(ID_HELP, OnHelpPage)
ON_BN_CLICKED(IDC_CLEAN, OnClean)
END_MESSAGE_MAP()

CDlgClean::CDlgClean(LPCTSTR printerName) : CPropertyPage(IDD_CLEAN), m_strPrinterName(printerName ? printerName : _T("")) {}

CDlgClean::~CDlgClean() = default;

BOOL CDlgClean::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  ShowInstructions(this, IDC_TEXT1, IDS_CLEAN_TEXT);
  DWORD size = 0;
  // A missing picture leaves m_picture unloaded, and OnEraseBkgnd then draws nothing over the
  // background.
  if (LPVOID picture = LoadCustomResource(IDR_CLEANING_CARD_PICTURE, _T("JPEG_IMAGE"), size))
    m_picture.Load(static_cast<const BYTE *>(picture), size);
  theLocalize.LocalizeDialog(m_hWnd, IDD_CLEAN);
  UpdateData(FALSE);
  ForceForeground(m_hWnd);
  return TRUE;
}

BOOL CDlgClean::Calibrate() { return SendMaintenancePacket(m_strPrinterName, IDR_CLEAN_PRINTER); }

void CDlgClean::OnClean() {
  // Both counters are reset before the packet is sent, so they are zeroed even when sending fails.
  ToolboxWriteProfileString(m_strPrinterName, _T("CleanCount"), _T("0"));
  ToolboxWriteProfileString(m_strPrinterName, _T("RemindCount"), _T("0"));
  if (!Calibrate()) {
    CSetErrorDlg error(IDS_COMMUNICATION_FAILED, this);
    error.DoModal();
  }
  // Shown alone rather than inside a sheet, the page ends its dialog after the attempt.
  if (!GetSheet()) OnOK();
}

void CDlgClean::OnHelpPage() { ShowHelp(m_strPrinterName, m_hWnd, HELP_CLEAN); }

BOOL CDlgClean::OnEraseBkgnd(CDC *pDC) {
  // The default erase runs first. The picture is then drawn over it at the top-left corner of the
  // placeholder control, converted from screen to page coordinates.
  BOOL erased = static_cast<BOOL>(Default());
  CWnd *place = GetDlgItem(IDC_PICTURE_PLACE);
  if (!place || !m_picture.IsLoaded()) return erased;
  RECT r{};
  place->GetWindowRect(&r);
  ScreenToClient(&r);
  m_picture.Render(pDC, r.left, r.top);
  return erased;
}
