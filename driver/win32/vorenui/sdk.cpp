// The programming interface of card-issuing applications: supply detection,
// the ribbon dialog and the XML device mode, each by running the driver's own
// pages over a private copy of the caller's device mode.
#include <prsht.h>
#include <winspool.h>

#include "docevents.h"
#include "localization.h"
#include "pageprocs.h"
#include "platform/text.h"
#include "prnpaths.h"
#include "sdkxml.h"
#include "standalone.h"

namespace {

// The count includes the terminator, so a name is accepted only when a terminator falls within 261
// characters, that is, at most 260 characters.
constexpr DWORD kPrinterNameCch = 261;

// Each operation gets the caller's optional result string and three arguments; every shown
// operation returns 0.
typedef LONG (*SDK_OPERATION)(BSTR *pResult, LONG_PTR lArg1, LONG_PTR lArg2, LONG_PTR lArg3);

typedef struct _SDK_COMMAND {
  LPCWSTR pName;
  SDK_OPERATION pfnOperation;
} SDK_COMMAND;

// Applications pass -1 for an argument they leave out; a null one is as absent.
BOOL Present(LONG_PTR lArg) { return lArg != 0 && static_cast<DWORD>(lArg) != 0xFFFFFFFFu; }

// Any earlier result is freed before it is replaced, so *pResult must be null or a BSTR; a null
// pResult reports nothing.
void SetResult(BSTR *pResult, LPCWSTR pText) {
  if (pResult == nullptr) return;
  SysFreeString(*pResult);
  *pResult = SysAllocString(pText);
}

LONG RunPage(LONG_PTR lName, LONG_PTR lPrinter, LONG_PTR lDevmode, int iTemplate, DLGPROC pfnProc, BOOL bModal) {
  // The name, the printer handle and the device mode are all required. A missing one returns 0 as
  // success does, so a caller cannot tell whether the page ran.
  if (!Present(lName) || !Present(lPrinter) || !Present(lDevmode)) return 0;
  auto name = reinterpret_cast<LPCWSTR>(lName);
  auto printer = reinterpret_cast<HANDLE>(lPrinter);
  if (platform::WStrLenBounded(name, kPrinterNameCch) >= kPrinterNameCch) return 0;
  WCHAR own[kPrinterNameCch] = {};
  // Localisation uses the name the handle reports, not the caller's name, and it is released only
  // when both steps succeeded.
  BOOL localized = PrnGetPrinterName(printer, own, kPrinterNameCch) && LocalizeInitForPrinter(own);
  RunPageStandalone(name, printer, iTemplate, pfnProc, reinterpret_cast<DEVMODEW *>(lDevmode), bModal);
  if (localized) LocalizeRelease();
  return 0;
}

LONG AutoRibbonSelect(BSTR *, LONG_PTR a1, LONG_PTR a2, LONG_PTR a3) {
  // The detection pages run modeless (FALSE); only RibbonSetup runs its page modal.
  return RunPage(a1, a2, a3, 114, DetectRibbonPageProc, FALSE);
}
LONG AutoFilmSelect(BSTR *, LONG_PTR a1, LONG_PTR a2, LONG_PTR a3) {
  return RunPage(a1, a2, a3, 114, DetectFilmPageProc, FALSE);
}
LONG AutoLaminateSelect(BSTR *, LONG_PTR a1, LONG_PTR a2, LONG_PTR a3) {
  return RunPage(a1, a2, a3, 118, DetectLaminatePageProc, FALSE);
}
LONG RibbonSetup(BSTR *, LONG_PTR a1, LONG_PTR a2, LONG_PTR a3) {
  return RunPage(a1, a2, a3, 172, RibbonSetupDialogProc, TRUE);
}
// The arguments are ignored and "Success" is always reported.
LONG LanguageSupport(BSTR *pResult, LONG_PTR, LONG_PTR, LONG_PTR) {
  SetResult(pResult, u"Success");
  return 0;
}

// Used only to choose the wording of a refusal.
BOOL PrinterOpens(LPCWSTR pName) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(pName), &printer, nullptr)) return FALSE;
  ClosePrinter(printer);
  return TRUE;
}

// The XML commands read only the library's own resource library, never the
// localisation server. A document that XMLToDevmode refuses sets the result to
// the reason; a document taken leaves it as it was.
LONG ConvertXml(BSTR *pResult, LONG_PTR lName, BSTR *pXml, LONG_PTR lDevmode, BOOL bToXml) {
  if (!Present(lName)) return 0;
  auto name = reinterpret_cast<LPCWSTR>(lName);
  std::u16string refusal;
  if (platform::WStrLenBounded(name, kPrinterNameCch) >= kPrinterNameCch) {
    refusal = u"Refused: the printer's name is too long";
  } else {
    WCHAR product[32] = {}, maker[128] = {};
    LoadStringW(UiModule(), UI_STR_PRODUCT_WORD, product, 32);
    LoadStringW(UiModule(), UI_STR_MAKER_NAME, maker, 128);
    // LocalizeRelease below runs whether or not this init succeeded.
    if (!LocalizeInit(product, name, maker, TRUE))
      refusal = PrinterOpens(name) ? u"Refused: the driver's texts could not be loaded for the printer"
                                   : u"Refused: the printer could not be opened";
    else if (pXml && Present(lDevmode))
      XmlDevmodeConvert(name, pXml, reinterpret_cast<DEVMODEW *>(lDevmode), bToXml, &refusal);
    LocalizeRelease();
  }
  // A refusal is reported only when reading a document. A missing document or device mode converts
  // nothing and leaves the result untouched.
  if (!bToXml && !refusal.empty()) SetResult(pResult, refusal.c_str());
  return 0;
}

// A null text is a document that is not there, and refused as such; only -1
// leaves the text out.
LONG XmlToDevmode(BSTR *pResult, LONG_PTR a1, LONG_PTR a2, LONG_PTR a3) {
  if (a2 != 0 && !Present(a2)) return 0;
  // The pointer is copied into a local, so the conversion reads the document through &text and
  // cannot replace the caller's string.
  BSTR text = reinterpret_cast<BSTR>(a2);
  return ConvertXml(pResult, a1, &text, a3, XML_FROM_DOCUMENT);
}
LONG DevmodeToXml(BSTR *, LONG_PTR a1, LONG_PTR a2, LONG_PTR a3) {
  if (!Present(a2)) return 0;
  // a2 is the address of the caller's BSTR, which receives the new document. No result is passed,
  // so a refusal here is never reported.
  return ConvertXml(nullptr, a1, reinterpret_cast<BSTR *>(a2), a3, XML_TO_DOCUMENT);
}

// Command names must match exactly, as lstrcmpW compares them with case.
const SDK_COMMAND SDK_COMMAND_TABLE[] = {
    {u"AutoRibbonSelect", AutoRibbonSelect}, {u"AutoFilmSelect", AutoFilmSelect},
    {u"AutoLaminateSelect", AutoLaminateSelect}, {u"RibbonSetup", RibbonSetup},
    {u"LanguageSupport", LanguageSupport},   {u"XMLToDevmode", XmlToDevmode},
    {u"DevmodeToXML", DevmodeToXml},
};

}  // namespace

void CentreWindowOnDesktop(HWND hWnd) {
  RECT window = {}, desktop = {};
  if (!GetWindowRect(hWnd, &window) || !GetWindowRect(GetDesktopWindow(), &desktop)) return;
  int width = window.right - window.left, height = window.bottom - window.top;
  // With a desktop from 0 to 1920 and a window 400 wide, x = (1920 - 400) / 2 = 760. A window
  // wider than the desktop gets a negative offset.
  int x = desktop.left + (desktop.right - desktop.left - width) / 2;
  int y = desktop.top + (desktop.bottom - desktop.top - height) / 2;
  SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK RibbonSetupDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    INT_PTR r = DlgPgDevOptProc(hDlg, uMsg, wParam, lParam);
    if (r == 0) return r;
    // No property sheet hosts the page here, so the activation notice is sent by hand after a
    // successful init. A zero init result skips this step and the centring.
    NMHDR header = {hDlg, 0, static_cast<UINT>(PSN_SETACTIVE)};
    DlgPgDevOptProc(hDlg, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    CentreWindowOnDesktop(hDlg);
    return r;
  }
  // OK and Cancel end the dialog here, so DlgPgDevOptProc never sees them. Each ends with its own
  // id.
  if (uMsg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(hDlg, LOWORD(wParam));
    return TRUE;
  }
  return DlgPgDevOptProc(hDlg, uMsg, wParam, lParam);
}

extern "C" LONG WINAPI QSDKDriverInterface(LPCWSTR pCommand, BSTR *pResult, LONG_PTR lArg1, LONG_PTR lArg2,
                                           LONG_PTR lArg3) {
  constexpr size_t rows = sizeof(SDK_COMMAND_TABLE) / sizeof(SDK_COMMAND_TABLE[0]);
  // The table is searched from its last row to its first. A null or unknown command falls through
  // and reports "Unsupported".
  if (pCommand != nullptr)
    for (size_t i = rows; i-- > 0;)
      if (lstrcmpW(pCommand, SDK_COMMAND_TABLE[i].pName) == 0)
        return SDK_COMMAND_TABLE[i].pfnOperation(pResult, lArg1, lArg2, lArg3);
  SetResult(pResult, u"Unsupported");
  return 0;
}
