// The device mode as an XML document and back, converted through the pages'
// own controls (the pages run hidden over a private sheet context), and the
// programming interface that outside applications call.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "sheets.h"

#define XML_PATH_ROWS 94
#define XML_VALUE_CCH 256
// The longest document an application may hand in, in characters.
#define XML_DOCUMENT_CCH_MAX (1u << 20)

// Kinds of XML_PATH_ENTRY.
#define XML_KIND_EDIT 0
#define XML_KIND_CHECK 1
#define XML_KIND_CHOICE 2
#define XML_KIND_LIST 3
#define XML_KIND_SLIDER 4

// Flags of XML_PATH_ENTRY.
#define XML_FLAG_FRONT 0x1
#define XML_FLAG_BACK 0x2
#define XML_FLAG_AREAS 0x4
#define XML_FLAG_TRACK_RADIOS 0x8
#define XML_FLAG_TRACKS 0x10
#define XML_FLAG_CARTRIDGES 0x20
#define XML_FLAG_SHOW_FIRST 0x40
#define XML_FLAG_DETECT 0x80

// Controls the rows rely on.
#define XML_CONTROL_FRONT 2136
#define XML_CONTROL_BACK 2137
#define XML_CONTROL_AREA_NUMBER 2148
#define XML_CONTROL_TRACK_TABS 2463
#define XML_CONTROL_CARTRIDGE_TABS 2505
#define XML_DETECT_ID 2434

#define XML_TO_DOCUMENT TRUE
#define XML_FROM_DOCUMENT FALSE

typedef struct _XML_PATH_ENTRY {
  DWORD dwTemplate;
  INT iControl;
  INT iKind;
  INT iFlags;
  LPCWSTR pPath;
} XML_PATH_ENTRY;

const XML_PATH_ENTRY *XmlPathTableRows(DWORD *pcRows);

// To the document: *pXml is freed and receives the document's text. From the
// document: *pXml is the text, and the caller's device mode is rewritten only
// when every page and row took the document. FALSE leaves both untouched.
BOOL XmlDevmodeConvert(LPCWSTR pPrinterName, BSTR *pXml, DEVMODEW *pdm, BOOL bToXml);
// The same; on FALSE *pRefusal says why, in a short English text that begins
// "Refused: ".
BOOL XmlDevmodeConvert(LPCWSTR pPrinterName, BSTR *pXml, DEVMODEW *pdm, BOOL bToXml, std::u16string *pRefusal);

// The ribbon dialog of the programming interface around the Device Options
// page procedure.
INT_PTR CALLBACK RibbonSetupDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
void CentreWindowOnDesktop(HWND hWnd);

extern "C" {
LONG WINAPI QSDKDriverInterface(LPCWSTR pCommand, BSTR *pResult, LONG_PTR lArg1, LONG_PTR lArg2, LONG_PTR lArg3);
}
