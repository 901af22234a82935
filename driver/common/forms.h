// The printer's own card forms ("CR-80", "Custom"), kept in printer data as
// normal and alternative forms, and the matching of paper requests to them.
#pragma once

#include <windows.h>
#include <winspool.h>

#include "devmode.h"

#define CARD_FORM_COUNT 2
#define CARD_FORM_RES_FORMS 3000      // RCDATA: n x {cx, cy, left, top, right, bottom}
#define CARD_FORM_RES_ALT_FORMS 3001
#define CARD_FORM_STR_FIRST 1216      // names of the forms, one string each
#define CARD_FORM_PAPER_BASE 257      // dmPaperSize of the printer's form 0
#define CARD_FORM_SIZE_TOLERANCE 353  // micrometres

// Stored image of the forms: the records (pName stored as 0), then the names.
typedef struct _PRINTER_FORMS_DATA {
  FORM_INFO_1W Forms[CARD_FORM_COUNT];
  WCHAR Names[CARD_FORM_COUNT][CARD_FORM_NAME_CCH];
} PRINTER_FORMS_DATA;

static_assert(sizeof(PRINTER_FORMS_DATA) == 208);

#define CARD_FORM_RECORD_BYTES (sizeof(FORM_INFO_1W) + CARD_FORM_NAME_CCH * sizeof(WCHAR))
// Largest stored forms data a reader accepts (far more forms than the printer has).
#define CARD_FORMS_DATA_MAX 0x10000u

typedef enum _FORM_LIST_KIND {
  FORM_LIST_SPOOLER = 0,
  FORM_LIST_PRINTER = 1,
  FORM_LIST_PRINTER_THEN_SPOOLER = 2,
  FORM_LIST_ALTERNATIVE = 3,
} FORM_LIST_KIND;

// Which stored forms FormsReadPrinterData reads (the PRINTER_DATA_INDEX of the data).
#define FORMS_WHICH_NORMAL 1
#define FORMS_WHICH_ALTERNATIVE 3

// Writes the shipped forms and alternative forms; TRUE only when all four writes succeed.
// Exported by name so that installation code can call it in the loaded library.
extern "C" BOOL FormsWritePrinterData(HANDLE hPrinter);

// Reads the stored forms into pBuffer (records first, then names) and points
// each record's pName at its name. A count of 0, one that the data does not
// hold, or sizes no stored forms can have make the forms unreadable
// (ERROR_INVALID_DATA).
BOOL FormsReadPrinterData(HANDLE hPrinter, LPDWORD pcForms, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbNeeded,
                          DWORD dwWhich);

// A FORM_INFO_1W array with its names in one block; the caller frees it with LocalFree.
FORM_INFO_1W *FormsGetList(HANDLE hPrinter, LPDWORD pcForms, DWORD dwKind);

// Resolves a request against the printer's forms: by name, else (unless
// bNameOnly with FORM_PRINTER in the request's Flags) by size.
BOOL FormsFind(HANDLE hPrinter, const FORM_INFO_1W *pRequest, BOOL bNameOnly, CARD_FORM_CACHE *pCache);

// Size and imageable area of the printer's form of that index, with the
// alternative margins and the custom-size clamp applied. pForm->pName is null.
BOOL FormsGetCardForm(HANDLE hPrinter, const CARD_DEVMODE *pdm, LONG iFormIndex, FORM_INFO_1W *pForm);

// The custom card size of the device mode applied to form 1.
void FormsClampCustomSize(const CARD_DEVMODE_PRIVATE *pPrivate, LONG iFormIndex, FORM_INFO_1W *pForm);
