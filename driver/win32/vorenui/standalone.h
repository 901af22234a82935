// Pages run without a sheet, over a private copy of a device mode: hidden for
// the supply detections, modal for the dialogs of the programming interface.
#pragma once

#include <windows.h>

#include "sheets.h"

#define STANDALONE_STYLE_MODAL 0x80C800C0u
#define STANDALONE_STYLE_HIDDEN 0xA0C800C0u

// TRUE when the page ran (hidden) or ended with OK (modal) and what the run
// changed in its copy was written over the device mode; FALSE, the device mode
// untouched, when the run's private result has no place in it.
BOOL RunPageStandalone(LPCWSTR pPrinterName, HANDLE hPrinter, int iTemplate, DLGPROC pfnDlgProc, DEVMODEW *pdm,
                       BOOL bModal);
// A moveable copy of one of the library's dialog templates with its style
// replaced, or null.
HGLOBAL StandaloneTemplateCopy(int iTemplate, DWORD dwStyle);
// TRUE when the caller's device mode holds our private part where its dmSize
// puts it: room for all of it, and our signature.
BOOL StandaloneHoldsOurPrivatePart(const DEVMODEW *pdm);
// Copies a run's device mode over the caller's, which must hold our private
// part: all of it over our own layout; over another public size the public
// fields that size holds and the private part at its dmSize, the caller's
// dmSize and dmDriverExtra kept.
void StandaloneWriteBack(const CARD_DEVMODE &copy, DEVMODEW *pdm);
// Writes over the caller's device mode only the words in which `after` differs
// from `before`, as far as the caller's layout holds our fields; FALSE, nothing
// written, when private words differ and the caller's private part is not ours.
BOOL StandaloneWriteChanges(const CARD_DEVMODE &before, const CARD_DEVMODE &after, DEVMODEW *pdm);
// The page procedure of a template in the page table, or null.
DLGPROC PageTableProcedure(int iTemplate);
