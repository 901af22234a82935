// Film transfer (media) and lamination tables: built-in defaults and the
// edited rows that the property sheets keep per printer in printer data.
#pragma once

#include <windows.h>

#include "devmode.h"

#pragma pack(push, 4)

// One row of the stored "Defaults" value (16 bytes).
typedef struct _MEDIA_INFO_DEFAULT {
  LONG iCardType;
  LONG iFlag;           // 0: the row is used
  LONG iTransferDwell;  // tenths of a second per inch
  LONG iTransferTemp;   // degrees Celsius
} MEDIA_INFO_DEFAULT;

// One row of a stored "Media%d" value (24 bytes).
typedef struct _LAMINATOR_SETTING {
  LONG iLamTypeFront;
  LONG iLamTypeBack;
  LONG iSpeedFront;
  LONG iSpeedBack;
  LONG iTempFront;  // tenths of a degree Celsius
  LONG iTempBack;
} LAMINATOR_SETTING;

#pragma pack(pop)

static_assert(sizeof(MEDIA_INFO_DEFAULT) == 16);
static_assert(sizeof(LAMINATOR_SETTING) == 24);

#define MEDIA_BUILTIN_ROWS 18
#define LAM_TABLE_ROWS 49
#define LAM_LAMINATE_TYPES 7
#define LAM_POSITION_COUNT 21
#define LAM_CARD_TYPE_OFFSET 15  // position of a card type = card type + 15

#define MEDIA_KEY u"PrinterDriverData\\Media\\Info"
#define MEDIA_VALUE u"Defaults"
#define LAM_KEY u"PrinterDriverData\\Laminator\\Settings"

// The built-in media rows (18). Never freed.
const MEDIA_INFO_DEFAULT *MediaGetBuiltinTable(DWORD *pcRows);

// The last row (searched from the end) with flag 0 and the card type, or NULL.
const MEDIA_INFO_DEFAULT *MediaFindRow(const MEDIA_INFO_DEFAULT *pRows, DWORD cRows, LONG iCardType);

// Stored rows, or a copy of the built-in rows when the value is absent or too
// short. The caller frees the array with LocalFree. NULL (last error set) on
// a read error or when memory runs out.
MEDIA_INFO_DEFAULT *MediaInfoLoad(HANDLE hPrinter, DWORD *pcRows);

// The device mode's transfer dwell and temperature go into the row of its card type.
BOOL MediaInfoStoreDevmode(MEDIA_INFO_DEFAULT *pRows, DWORD cRows, const CARD_DEVMODE *pdm);

// The built-in laminator table of a position (card type + 15; outside 0..20 table A).
const LAMINATOR_SETTING *LamGetBuiltinTable(DWORD *pcRows, LONG iPosition);

// The built-in table of a card type.
const LAMINATOR_SETTING *LamGetBuiltinTableOfCardType(DWORD *pcRows, LONG iCardType);

// Stored "Media%d" rows of the card type, or a copy of its built-in table when
// the value is absent or shorter than that table. Freed with LocalFree.
LAMINATOR_SETTING *LamSettingsLoad(HANDLE hPrinter, DWORD *pcRows, LONG iCardType);

// Writes the rows as "Media%d" through a handle opened with full access.
BOOL LamSettingsSave(LPCWSTR pPrinterName, const LAMINATOR_SETTING *pRows, DWORD cRows, LONG iCardType);

// The last row (searched from the end) of the laminate pair, or NULL.
const LAMINATOR_SETTING *LamFindRow(const LAMINATOR_SETTING *pRows, DWORD cRows, LONG iFront, LONG iBack);

// Speed / temperature of a side (0 front, 1 back) from the card type's built-in
// table; 0 when the pair has no row or the side is above 1.
LONG LamGetDefaultSpeed(LONG iCardType, LONG iFront, LONG iBack, LONG iSide);
LONG LamGetDefaultTemperature(LONG iCardType, LONG iFront, LONG iBack, LONG iSide);

// The device mode's lamination speeds and temperatures go into the row of its laminate pair.
BOOL LamStoreDevmodeRow(LAMINATOR_SETTING *pRows, DWORD cRows, const CARD_DEVMODE *pdm);

// Printer laminate type to laminate index (0..6), -1 when unknown.
LONG LaminateTypeToIndex(LONG iPrinterType);

// Printer laminate code of iLamTypeFront (side 0) or iLamTypeBack (side 1); -1 when none.
LONG LaminateCodeOfSide(const CARD_DEVMODE *pdm, LONG iSide);
