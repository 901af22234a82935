// Property sheets: the pages, the sheet header, the notifications a page receives and
// the messages a page sends its sheet (platform/src/user_propsheet*.cpp).
// Records follow the 64-bit Windows layout.
#pragma once

#include <cstddef>

#include <winuser.h>

// HPROPSHEETPAGE points to a type that is only declared here, so a caller cannot look inside a
// page; it can only pass the handle to DestroyPropertySheetPage, to a sheet header's phpage array
// or to the PSM_ page messages.
struct _PSP;
typedef struct _PSP *HPROPSHEETPAGE;

// The Windows limit on the number of pages in one sheet.
#define MAXPROPPAGES 100

// Page flags.
#define PSP_DEFAULT 0x00000000
// With this flag the union at offset 16 is read as pResource, a dialog template in memory; without
// it, as pszTemplate, a resource name or id.
#define PSP_DLGINDIRECT 0x00000001
// PSP_USEHICON reads the icon union as hIcon and PSP_USEICONID reads it as pszIcon; only one of
// the two should be set.
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
// Without this flag pszTitle is not read.
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
// Reported as PropSheetPageInfo::hasHelp by the test read-back.
#define PSP_HASHELP 0x00000020
// pcRefParent is read only under this flag, and pfnCallback only under PSP_USECALLBACK.
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400
#define PSP_HIDEHEADER 0x00000800
#define PSP_USEHEADERTITLE 0x00001000
#define PSP_USEHEADERSUBTITLE 0x00002000
#define PSP_USEFUSIONCONTEXT 0x00004000

// Page callback messages.
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

struct _PROPSHEETPAGEW;
struct _PROPSHEETPAGEA;
typedef UINT(CALLBACK *LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEW *ppsp);
typedef UINT(CALLBACK *LPFNPSPCALLBACKA)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEA *ppsp);

// The field order and padding must match 64-bit Windows exactly, because callers fill this record
// and the static_asserts below pin every offset.
typedef struct _PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCWSTR pszTemplate;
    LPCDLGTEMPLATEW pResource;
  };
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT *pcRefParent;
  // The two header texts begin the version-2 part; a record whose dwSize is PROPSHEETPAGEW_V1_SIZE
  // ends just before them.
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
  // hActCtx begins the version-3 part and the header bitmap union the version-4 part.
  HANDLE hActCtx;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW *LPCPROPSHEETPAGEW;

// Same layout as the wide record with narrow texts; every pointer is 8 bytes either way, so both
// are 104 bytes.
typedef struct _PROPSHEETPAGEA {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCSTR pszTemplate;
    LPCDLGTEMPLATEA pResource;
  };
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKA pfnCallback;
  UINT *pcRefParent;
  LPCSTR pszHeaderTitle;
  LPCSTR pszHeaderSubTitle;
  HANDLE hActCtx;
  union {
    HBITMAP hbmHeader;
    LPCSTR pszbmHeader;
  };
} PROPSHEETPAGEA, *LPPROPSHEETPAGEA;
typedef const PROPSHEETPAGEA *LPCPROPSHEETPAGEA;

// The sizes of the earlier versions of the page record.
#define PROPSHEETPAGEW_V1_SIZE offsetof(PROPSHEETPAGEW, pszHeaderTitle)
#define PROPSHEETPAGEA_V1_SIZE offsetof(PROPSHEETPAGEA, pszHeaderTitle)
#define PROPSHEETPAGEW_V2_SIZE offsetof(PROPSHEETPAGEW, hActCtx)
#define PROPSHEETPAGEA_V2_SIZE offsetof(PROPSHEETPAGEA, hActCtx)
#define PROPSHEETPAGEW_V3_SIZE offsetof(PROPSHEETPAGEW, hbmHeader)
#define PROPSHEETPAGEA_V3_SIZE offsetof(PROPSHEETPAGEA, hbmHeader)
#define PROPSHEETPAGEW_V4_SIZE sizeof(PROPSHEETPAGEW)
#define PROPSHEETPAGEA_V4_SIZE sizeof(PROPSHEETPAGEA)

// Two DWORDs fill bytes 0 to 7, so hInstance starts at 8 and each later pointer or union takes 8
// bytes: 16, 24, 32 and so on up to pcRefParent at 64.
static_assert(sizeof(PROPSHEETPAGEW) == 104);
static_assert(sizeof(PROPSHEETPAGEA) == 104);
static_assert(offsetof(PROPSHEETPAGEW, hInstance) == 8);
static_assert(offsetof(PROPSHEETPAGEW, pszTemplate) == 16);
static_assert(offsetof(PROPSHEETPAGEW, hIcon) == 24);
static_assert(offsetof(PROPSHEETPAGEW, pszTitle) == 32);
static_assert(offsetof(PROPSHEETPAGEW, pfnDlgProc) == 40);
static_assert(offsetof(PROPSHEETPAGEW, lParam) == 48);
static_assert(offsetof(PROPSHEETPAGEW, pfnCallback) == 56);
static_assert(offsetof(PROPSHEETPAGEW, pcRefParent) == 64);
// 64 for pcRefParent plus its 8 bytes gives 72.
static_assert(PROPSHEETPAGEW_V1_SIZE == 72);
// 72 plus the two 8-byte header texts gives 88.
static_assert(PROPSHEETPAGEW_V2_SIZE == 88);
// 88 plus the 8-byte hActCtx gives 96; the header bitmap union brings the full size to 104.
static_assert(PROPSHEETPAGEW_V3_SIZE == 96);

// Sheet flags.
#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
// Selects ppsp, an array of page records, over phpage, an array of page handles, in the header's
// union at offset 56.
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARDHASFINISH 0x00000010
#define PSH_WIZARD 0x00000020
// Selects pStartPage, a page named by title, over nStartPage, an index, in the union at offset 48.
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_RTLREADING 0x00000800
#define PSH_WIZARDCONTEXTHELP 0x00001000
#define PSH_WATERMARK 0x00008000
#define PSH_USEHBMWATERMARK 0x00010000
#define PSH_USEHPLWATERMARK 0x00020000
#define PSH_STRETCHWATERMARK 0x00040000
#define PSH_HEADER 0x00080000
#define PSH_USEHBMHEADER 0x00100000
#define PSH_USEPAGELANG 0x00200000
#define PSH_WIZARD_LITE 0x00400000
#define PSH_WIZARD97 0x01000000
#define PSH_NOCONTEXTHELP 0x02000000

// Sheet callback messages.
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2
#define PSCB_BUTTONPRESSED 3

typedef int(CALLBACK *PFNPROPSHEETCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam);

// Like the page record, this layout is pinned by static_asserts to the 64-bit Windows offsets.
typedef struct _PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  // nPages is 4 bytes at offset 40; the next union contains a pointer, so 4 bytes of padding put
  // it at 48.
  UINT nPages;
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;
  };
  union {
    LPCPROPSHEETPAGEW ppsp;
    HPROPSHEETPAGE *phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  // The watermark union begins the version-2 part of the header.
  union {
    HBITMAP hbmWatermark;
    LPCWSTR pszbmWatermark;
  };
  HPALETTE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW *LPCPROPSHEETHEADERW;

typedef struct _PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCSTR pStartPage;
  };
  union {
    LPCPROPSHEETPAGEA ppsp;
    HPROPSHEETPAGE *phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  union {
    HBITMAP hbmWatermark;
    LPCSTR pszbmWatermark;
  };
  HPALETTE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCSTR pszbmHeader;
  };
} PROPSHEETHEADERA, *LPPROPSHEETHEADERA;
typedef const PROPSHEETHEADERA *LPCPROPSHEETHEADERA;

// Version 1 ends at hbmWatermark, at offset 72; version 2 adds three 8-byte members for 96.
#define PROPSHEETHEADERW_V1_SIZE offsetof(PROPSHEETHEADERW, hbmWatermark)
#define PROPSHEETHEADERA_V1_SIZE offsetof(PROPSHEETHEADERA, hbmWatermark)
#define PROPSHEETHEADERW_V2_SIZE sizeof(PROPSHEETHEADERW)
#define PROPSHEETHEADERA_V2_SIZE sizeof(PROPSHEETHEADERA)

static_assert(sizeof(PROPSHEETHEADERW) == 96);
static_assert(sizeof(PROPSHEETHEADERA) == 96);
static_assert(offsetof(PROPSHEETHEADERW, hwndParent) == 8);
static_assert(offsetof(PROPSHEETHEADERW, hInstance) == 16);
static_assert(offsetof(PROPSHEETHEADERW, hIcon) == 24);
static_assert(offsetof(PROPSHEETHEADERW, pszCaption) == 32);
static_assert(offsetof(PROPSHEETHEADERW, nPages) == 40);
static_assert(offsetof(PROPSHEETHEADERW, nStartPage) == 48);
static_assert(offsetof(PROPSHEETHEADERW, ppsp) == 56);
static_assert(offsetof(PROPSHEETHEADERW, pfnCallback) == 64);
static_assert(PROPSHEETHEADERW_V1_SIZE == 72);

// Notifications a page receives (WM_NOTIFY with a PSHNOTIFY).
#define PSN_FIRST (0U - 200U)
#define PSN_LAST (0U - 299U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
// No code is defined here for PSN_FIRST - 4 or PSN_FIRST - 11.
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
#define PSN_GETOBJECT (PSN_FIRST - 10)
#define PSN_TRANSLATEACCELERATOR (PSN_FIRST - 12)
#define PSN_QUERYINITIALFOCUS (PSN_FIRST - 13)

// Values a page gives back for PSN_APPLY or PSN_KILLACTIVE through its dialog result; the nonzero
// ones tell the sheet to keep the page.
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2
#define PSNRET_MESSAGEHANDLED 3

// NMHDR takes 24 bytes on 64 bit (HWND 8, UINT_PTR 8, UINT 4 plus 4 of padding), and the LPARAM
// adds 8 for 32.
typedef struct _PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;
static_assert(sizeof(PSHNOTIFY) == 32);

// Messages to the sheet.
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
// The narrow and wide title messages are distinct codes, and PSM_SETTITLE below picks one of them
// by UNICODE.
#define PSM_SETTITLEA (WM_USER + 111)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_SETFINISHTEXTA (WM_USER + 115)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_INSERTPAGE (WM_USER + 119)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_SETFINISHTEXTW (WM_USER + 121)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_PAGETOINDEX (WM_USER + 131)
#define PSM_INDEXTOPAGE (WM_USER + 132)
#define PSM_IDTOINDEX (WM_USER + 133)
#define PSM_INDEXTOID (WM_USER + 134)
#define PSM_GETRESULT (WM_USER + 135)

// Buttons for PSM_PRESSBUTTON.
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

// Results of a modal sheet beyond 0 and 1.
#define ID_PSRESTARTWINDOWS 0x2
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)
#define WIZ_CXDLG 276
#define WIZ_CYDLG 140

// Every helper except PropSheet_SetTitleA sends through SendMessageW, whatever UNICODE says.
#define PropSheet_SetCurSel(hDlg, hpage, index) \
  SendMessageW((hDlg), PSM_SETCURSEL, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_RemovePage(hDlg, index, hpage) \
  SendMessageW((hDlg), PSM_REMOVEPAGE, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_AddPage(hDlg, hpage) SendMessageW((hDlg), PSM_ADDPAGE, 0, (LPARAM)(hpage))
#define PropSheet_Changed(hDlg, hwnd) SendMessageW((hDlg), PSM_CHANGED, (WPARAM)(hwnd), 0)
#define PropSheet_UnChanged(hDlg, hwnd) SendMessageW((hDlg), PSM_UNCHANGED, (WPARAM)(hwnd), 0)
#define PropSheet_RestartWindows(hDlg) SendMessageW((hDlg), PSM_RESTARTWINDOWS, 0, 0)
#define PropSheet_RebootSystem(hDlg) SendMessageW((hDlg), PSM_REBOOTSYSTEM, 0, 0)
// Posted, not sent: the sheet acts on it only after the current handler returns to the message
// loop. PropSheet_PressButton is posted the same way.
#define PropSheet_CancelToClose(hDlg) PostMessageW((hDlg), PSM_CANCELTOCLOSE, 0, 0)
#define PropSheet_QuerySiblings(hDlg, wParam, lParam) \
  SendMessageW((hDlg), PSM_QUERYSIBLINGS, (WPARAM)(wParam), (LPARAM)(lParam))
#define PropSheet_Apply(hDlg) SendMessageW((hDlg), PSM_APPLY, 0, 0)
#define PropSheet_SetTitleW(hDlg, wStyle, lpszText) \
  SendMessageW((hDlg), PSM_SETTITLEW, (WPARAM)(wStyle), (LPARAM)(LPCWSTR)(lpszText))
// The only helper that sends through SendMessageA, with the narrow title message.
#define PropSheet_SetTitleA(hDlg, wStyle, lpszText) \
  SendMessageA((hDlg), PSM_SETTITLEA, (WPARAM)(wStyle), (LPARAM)(LPCSTR)(lpszText))
#define PropSheet_PressButton(hDlg, iButton) PostMessageW((hDlg), PSM_PRESSBUTTON, (WPARAM)(iButton), 0)
#define PropSheet_SetCurSelByID(hDlg, id) SendMessageW((hDlg), PSM_SETCURSELID, 0, (LPARAM)(id))
#define PropSheet_GetTabControl(hDlg) ((HWND)SendMessageW((hDlg), PSM_GETTABCONTROL, 0, 0))
#define PropSheet_IsDialogMessage(hDlg, pMsg) \
  ((BOOL)SendMessageW((hDlg), PSM_ISDIALOGMESSAGE, 0, (LPARAM)(pMsg)))
#define PropSheet_GetCurrentPageHwnd(hDlg) ((HWND)SendMessageW((hDlg), PSM_GETCURRENTPAGEHWND, 0, 0))
#define PropSheet_InsertPage(hDlg, index, hpage) \
  SendMessageW((hDlg), PSM_INSERTPAGE, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_HwndToIndex(hDlg, hwnd) ((int)SendMessageW((hDlg), PSM_HWNDTOINDEX, (WPARAM)(hwnd), 0))
#define PropSheet_IndexToHwnd(hDlg, i) ((HWND)SendMessageW((hDlg), PSM_INDEXTOHWND, (WPARAM)(i), 0))
#define PropSheet_PageToIndex(hDlg, hpage) ((int)SendMessageW((hDlg), PSM_PAGETOINDEX, 0, (LPARAM)(hpage)))
#define PropSheet_IndexToPage(hDlg, i) ((HPROPSHEETPAGE)SendMessageW((hDlg), PSM_INDEXTOPAGE, (WPARAM)(i), 0))
#define PropSheet_IdToIndex(hDlg, id) ((int)SendMessageW((hDlg), PSM_IDTOINDEX, 0, (LPARAM)(id)))
#define PropSheet_IndexToId(hDlg, i) SendMessageW((hDlg), PSM_INDEXTOID, (WPARAM)(i), 0)
#define PropSheet_GetResult(hDlg) SendMessageW((hDlg), PSM_GETRESULT, 0, 0)

extern "C" {
// Takes a page record whose dwSize tells which version it is, and returns an opaque page handle.
HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer);
HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA constPropSheetPagePointer);
BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPage);
// For a modal sheet the result is 0 or 1, or ID_PSRESTARTWINDOWS or ID_PSREBOOTSYSTEM.
INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph);
INT_PTR WINAPI PropertySheetA(LPCPROPSHEETHEADERA lppsph);
}

#ifdef UNICODE
#define PROPSHEETPAGE PROPSHEETPAGEW
#define LPPROPSHEETPAGE LPPROPSHEETPAGEW
#define LPCPROPSHEETPAGE LPCPROPSHEETPAGEW
#define PROPSHEETHEADER PROPSHEETHEADERW
#define LPPROPSHEETHEADER LPPROPSHEETHEADERW
#define LPCPROPSHEETHEADER LPCPROPSHEETHEADERW
#define LPFNPSPCALLBACK LPFNPSPCALLBACKW
#define PSM_SETTITLE PSM_SETTITLEW
#define PSM_SETFINISHTEXT PSM_SETFINISHTEXTW
#define PropSheet_SetTitle PropSheet_SetTitleW
#define CreatePropertySheetPage CreatePropertySheetPageW
#define PropertySheet PropertySheetW
#else
#define PROPSHEETPAGE PROPSHEETPAGEA
#define LPPROPSHEETPAGE LPPROPSHEETPAGEA
#define LPCPROPSHEETPAGE LPCPROPSHEETPAGEA
#define PROPSHEETHEADER PROPSHEETHEADERA
#define LPPROPSHEETHEADER LPPROPSHEETHEADERA
#define LPCPROPSHEETHEADER LPCPROPSHEETHEADERA
#define LPFNPSPCALLBACK LPFNPSPCALLBACKA
#define PSM_SETTITLE PSM_SETTITLEA
#define PSM_SETFINISHTEXT PSM_SETFINISHTEXTA
#define PropSheet_SetTitle PropSheet_SetTitleA
#define CreatePropertySheetPage CreatePropertySheetPageA
#define PropertySheet PropertySheetA
#endif
