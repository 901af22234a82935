// Pages run without a sheet, over a private copy of a device mode: hidden for
// the supply detections, modal for the dialogs of the programming interface.
#pragma once

#include <windows.h>

#include "sheets.h"

#define STANDALONE_STYLE_MODAL 0x80C800C0u
#define STANDALONE_STYLE_HIDDEN 0xA0C800C0u

// TRUE when the page ran (hidden) or ended with OK (modal); the device mode is
// then rewritten from the run's copy.
BOOL RunPageStandalone(LPCWSTR pPrinterName, HANDLE hPrinter, int iTemplate, DLGPROC pfnDlgProc, DEVMODEW *pdm,
                       BOOL bModal);
// The page procedure of a template in the page table, or null.
DLGPROC PageTableProcedure(int iTemplate);
