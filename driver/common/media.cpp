/*
 * Supplies transfer settings per card type and laminator settings per laminate pair, each read
 * from printer data when a long enough value is stored and otherwise copied from built-in tables.
 * The laminator tables are built at compile time from four rules, one row per pair of laminate
 * types, and a card type selects its table by position. Loaded rows are LocalAlloc blocks that the
 * caller frees; the Find functions search them from the end, the Store functions copy a device
 * mode's values into the matching row, and LamSettingsSave writes rows back under a value named
 * after the card type.
 */
#include "media.h"

#include <winspool.h>

#include <array>
#include <cstdio>

namespace {

// Built-in transfer rows, returned as they are by MediaGetBuiltinTable and copied by MediaInfoLoad
// when no usable stored value exists.
constexpr MEDIA_INFO_DEFAULT kMediaRows[MEDIA_BUILTIN_ROWS] = {
    {1, 0, 20, 175},   {0, 0, 20, 175},   {-1, 0, 18, 168}, {-2, 0, 18, 168}, {-3, 0, 18, 168},
    {-4, 0, 18, 168},  {-5, 0, 18, 168},  {-6, 0, 18, 168}, {-7, 0, 18, 168}, {-8, 0, 18, 168},
    {-9, 0, 18, 168},  {-10, 0, 18, 168}, {4, 0, 18, 168},  {5, 0, 18, 168},  {6, 0, 20, 175},
    {7, 0, 20, 175},   {2, 0, 18, 168},   {3, 0, 18, 168},
};

// The laminator tables: one row per laminate pair, the temperature of a side
// set by that side's laminate type.
struct LAM_TABLE_RULE {
  LONG iSpeed;
  // Indexed by the laminate type index 0..6 that LaminateTypeToIndex returns.
  LONG aTempFront[LAM_LAMINATE_TYPES];
  LONG aTempBack[LAM_LAMINATE_TYPES];
};

constexpr LAM_TABLE_RULE kTableA{20,
                                 {1300, 1412, 1454, 1454, 1250, 1250, 961},
                                 {1500, 1412, 1454, 1454, 1250, 1250, 961}};
constexpr LAM_TABLE_RULE kTableB{20,
                                 {1306, 1412, 1454, 1454, 1250, 1250, 961},
                                 {1306, 1412, 1454, 1454, 1250, 1250, 961}};
constexpr LAM_TABLE_RULE kTableC{20,
                                 {1300, 1412, 1412, 1412, 1250, 1250, 961},
                                 {1300, 1412, 1412, 1412, 1250, 1250, 961}};
constexpr LAM_TABLE_RULE kTableD{15,
                                 {1300, 1412, 1412, 1412, 1252, 1252, 961},
                                 {1300, 1412, 1412, 1412, 1250, 1252, 961}};

// Order of laminate type indices in every table: rows run by front type in this order and, within
// each front type, by back type, so the first rows are (5,5), (5,0), (5,1).
constexpr LONG kLamOrder[LAM_LAMINATE_TYPES] = {5, 0, 1, 2, 3, 4, 6};

using LAM_TABLE = std::array<LAMINATOR_SETTING, LAM_TABLE_ROWS>;

constexpr LAM_TABLE BuildLamTable(const LAM_TABLE_RULE &rule) {
  LAM_TABLE t{};
  size_t n = 0;
  for (LONG iFront : kLamOrder) {
    for (LONG iBack : kLamOrder) {
      // Both sides run at the rule's one speed, and each side's temperature comes from its own
      // laminate type. Example from table A: the row with front 5 and back 0 gets 1250 at the
      // front and 1500 at the back.
      t[n++] = LAMINATOR_SETTING{iFront, iBack, rule.iSpeed, rule.iSpeed, rule.aTempFront[iFront],
                                 rule.aTempBack[iBack]};
    }
  }
  return t;
}

// Two rows of table D break the rule that a side's temperature follows its laminate.
constexpr LAM_TABLE BuildLamTableD() {
  LAM_TABLE t = BuildLamTable(kTableD);
  for (LAMINATOR_SETTING &r : t) {
    // These two pairs take the back temperature of another type: 1252 where index 4 gives 1250,
    // and 1250 where index 5 gives 1252.
    if (r.iLamTypeFront == 6 && r.iLamTypeBack == 4) r.iTempBack = 1252;
    if (r.iLamTypeFront == 2 && r.iLamTypeBack == 5) r.iTempBack = 1250;
  }
  return t;
}

// The four tables are constants built by the compiler, so the built-in rows need no setup at run
// time and are never freed.
constexpr LAM_TABLE kLamA = BuildLamTable(kTableA);
constexpr LAM_TABLE kLamB = BuildLamTable(kTableB);
constexpr LAM_TABLE kLamC = BuildLamTable(kTableC);
constexpr LAM_TABLE kLamD = BuildLamTableD();

// Indexed by card type plus LAM_CARD_TYPE_OFFSET; LamGetBuiltinTable falls back to table A for
// positions outside this array.
constexpr const LAM_TABLE *kLamByPosition[LAM_POSITION_COUNT] = {
    &kLamA, &kLamA, &kLamA, &kLamA, &kLamA, &kLamC, &kLamD, &kLamC, &kLamD, &kLamC, &kLamD,
    &kLamC, &kLamD, &kLamC, &kLamD, &kLamA, &kLamB, &kLamC, &kLamD, &kLamD, &kLamC,
};

// Reads a binary value whole. *ppData is NULL (and the result ERROR_SUCCESS)
// when the value is absent or shorter than cbMin; the caller frees it with LocalFree.
DWORD ReadBinaryValue(HANDLE hPrinter, LPCWSTR pKey, LPCWSTR pValue, DWORD cbMin, BYTE **ppData, DWORD *pcbData) {
  // After the size query at most four reads are made: each time the value has grown, the new size
  // is tried, and a fifth ERROR_MORE_DATA gives up.
  constexpr int kTries = 4;
  *ppData = nullptr;
  *pcbData = 0;
  DWORD cbNeeded = 0;
  DWORD dwType = 0;
  DWORD dwResult = GetPrinterDataExW(hPrinter, pKey, pValue, &dwType, nullptr, 0, &cbNeeded);
  // The value may grow between the size query and the read; then try again.
  // One that keeps growing cannot be read whole, and the built-in rows stand
  // in as for a value that is not there.
  for (int iTry = 0;; ++iTry) {
    if (dwResult == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (dwResult == ERROR_MORE_DATA && iTry == kTries) return ERROR_SUCCESS;
    if (dwResult != ERROR_SUCCESS && dwResult != ERROR_MORE_DATA) return dwResult;
    // A value shorter than cbMin, an empty one included, counts as absent.
    if (cbNeeded < cbMin) return ERROR_SUCCESS;
    BYTE *pData = static_cast<BYTE *>(LocalAlloc(LPTR, cbNeeded));
    if (pData == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD cbRead = 0;
    dwResult = GetPrinterDataExW(hPrinter, pKey, pValue, &dwType, pData, cbNeeded, &cbRead);
    // A read is kept only when it succeeded and its size lies between cbMin and the size
    // allocated.
    if (dwResult == ERROR_SUCCESS && cbRead >= cbMin && cbRead <= cbNeeded) {
      *ppData = pData;
      *pcbData = cbRead;
      return ERROR_SUCCESS;
    }
    LocalFree(pData);
    if (dwResult == ERROR_SUCCESS) return ERROR_SUCCESS;  // shrank below the minimum meanwhile
    // On ERROR_MORE_DATA cbRead holds the value's new size, which the next try allocates; any
    // other error is returned at the top of the loop.
    cbNeeded = cbRead;
  }
}

template <typename ROW>
ROW *CopyRows(const ROW *pRows, DWORD cRows) {
  // The built-in rows are copied so that every result of LoadRows is a LocalAlloc block the caller
  // frees the same way.
  ROW *pCopy = static_cast<ROW *>(LocalAlloc(LPTR, sizeof(ROW) * cRows));
  if (pCopy == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  memcpy(pCopy, pRows, sizeof(ROW) * cRows);
  return pCopy;
}

// Stored rows when the value holds at least cMinRows of them, else a copy of the built-in rows.
template <typename ROW>
ROW *LoadRows(HANDLE hPrinter, LPCWSTR pKey, LPCWSTR pValue, const ROW *pBuiltin, DWORD cBuiltin, DWORD *pcRows) {
  *pcRows = 0;
  BYTE *pData = nullptr;
  DWORD cbData = 0;
  // The minimum is the built-in table's size, so a stored value must hold at least as many rows as
  // the built-in table; a shorter one gives way to the built-in rows.
  DWORD dwResult = ReadBinaryValue(hPrinter, pKey, pValue, static_cast<DWORD>(sizeof(ROW) * cBuiltin), &pData, &cbData);
  if (dwResult != ERROR_SUCCESS) {
    SetLastError(dwResult);
    return nullptr;
  }
  if (pData == nullptr) {
    ROW *pCopy = CopyRows(pBuiltin, cBuiltin);
    if (pCopy != nullptr) *pcRows = cBuiltin;
    return pCopy;
  }
  // A trailing partial row is not a row.
  *pcRows = cbData / static_cast<DWORD>(sizeof(ROW));
  // The block from ReadBinaryValue is handed over as it is, and the caller frees it with
  // LocalFree.
  return reinterpret_cast<ROW *>(pData);
}

void LamValueName(LONG iCardType, WCHAR szName[16]) {
  char sz[16];
  // Example: card type -3 gives "Media-3". The name is at most 15 characters, and its ASCII
  // characters are widened to WCHAR one by one.
  int n = snprintf(sz, sizeof(sz), "Media%d", static_cast<int>(iCardType));
  int i = 0;
  for (; i < n && i < 15; ++i) szName[i] = static_cast<WCHAR>(sz[i]);
  szName[i] = 0;
}

}  // namespace

const MEDIA_INFO_DEFAULT *MediaGetBuiltinTable(DWORD *pcRows) {
  // The static table itself is returned, not a copy; the caller must not free it.
  if (pcRows != nullptr) *pcRows = MEDIA_BUILTIN_ROWS;
  return kMediaRows;
}

const MEDIA_INFO_DEFAULT *MediaFindRow(const MEDIA_INFO_DEFAULT *pRows, DWORD cRows, LONG iCardType) {
  if (pRows == nullptr) return nullptr;
  // Searching from the end makes the last matching row win when stored rows repeat a card type;
  // rows whose iFlag is nonzero never match.
  for (DWORD i = cRows; i-- > 0;) {
    if (pRows[i].iFlag == 0 && pRows[i].iCardType == iCardType) return &pRows[i];
  }
  return nullptr;
}

MEDIA_INFO_DEFAULT *MediaInfoLoad(HANDLE hPrinter, DWORD *pcRows) {
  if (pcRows == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadRows(hPrinter, MEDIA_KEY, MEDIA_VALUE, kMediaRows, MEDIA_BUILTIN_ROWS, pcRows);
}

BOOL MediaInfoStoreDevmode(MEDIA_INFO_DEFAULT *pRows, DWORD cRows, const CARD_DEVMODE *pdm) {
  if (pRows == nullptr || pdm == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The row is found by the device mode's card type; pRows is modifiable, so the const that
  // MediaFindRow adds is removed.
  MEDIA_INFO_DEFAULT *pRow = const_cast<MEDIA_INFO_DEFAULT *>(MediaFindRow(pRows, cRows, pdm->dmPrivate.iCardType));
  if (pRow == nullptr) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  // Only element 0 of the device mode's dwell and temperature arrays is stored.
  pRow->iTransferDwell = pdm->dmPrivate.iTransferDwell[0];
  pRow->iTransferTemp = pdm->dmPrivate.iTransferTemp[0];
  return TRUE;
}

const LAMINATOR_SETTING *LamGetBuiltinTable(DWORD *pcRows, LONG iPosition) {
  if (pcRows != nullptr) *pcRows = LAM_TABLE_ROWS;
  // A position outside the table falls back to table A; every table has LAM_TABLE_ROWS rows.
  if (iPosition < 0 || iPosition >= LAM_POSITION_COUNT) return kLamA.data();
  return kLamByPosition[iPosition]->data();
}

const LAMINATOR_SETTING *LamGetBuiltinTableOfCardType(DWORD *pcRows, LONG iCardType) {
  // Checked before adding the offset, so that no card type overflows it.
  if (iCardType < -LAM_CARD_TYPE_OFFSET || iCardType >= LAM_POSITION_COUNT - LAM_CARD_TYPE_OFFSET)
    return LamGetBuiltinTable(pcRows, -1);
  // Example: a card type of -LAM_CARD_TYPE_OFFSET maps to position 0.
  return LamGetBuiltinTable(pcRows, iCardType + LAM_CARD_TYPE_OFFSET);
}

LAMINATOR_SETTING *LamSettingsLoad(HANDLE hPrinter, DWORD *pcRows, LONG iCardType) {
  if (pcRows == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WCHAR szValue[16];
  // The stored value is named after the card type, and that card type's built-in table serves both
  // as the fallback and as the minimum size a stored value must reach.
  LamValueName(iCardType, szValue);
  DWORD cBuiltin = 0;
  const LAMINATOR_SETTING *pBuiltin = LamGetBuiltinTableOfCardType(&cBuiltin, iCardType);
  return LoadRows(hPrinter, LAM_KEY, szValue, pBuiltin, cBuiltin, pcRows);
}

BOOL LamSettingsSave(LPCWSTR pPrinterName, const LAMINATOR_SETTING *pRows, DWORD cRows, LONG iCardType) {
  // The row limit keeps the byte count within a DWORD so the size cannot wrap; a null array is
  // accepted only with zero rows.
  if (pPrinterName == nullptr || (pRows == nullptr && cRows != 0) ||
      cRows > 0xFFFFFFFFu / sizeof(LAMINATOR_SETTING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PRINTER_DEFAULTSW defaults{};
  // The function opens its own handle with PRINTER_ALL_ACCESS for the write and closes it before
  // reporting the result.
  defaults.DesiredAccess = PRINTER_ALL_ACCESS;
  HANDLE hPrinter = nullptr;
  if (!OpenPrinterW(pPrinterName, &hPrinter, &defaults)) return FALSE;
  WCHAR szValue[16];
  LamValueName(iCardType, szValue);
  // Zero rows store an empty value, which LamSettingsLoad treats as too short and replaces with
  // the built-in rows.
  DWORD dwResult = SetPrinterDataExW(hPrinter, LAM_KEY, szValue, REG_BINARY, reinterpret_cast<const BYTE *>(pRows),
                                     cRows * static_cast<DWORD>(sizeof(LAMINATOR_SETTING)));
  // The handle is closed before SetLastError so that closing cannot replace the write's error
  // code.
  ClosePrinter(hPrinter);
  if (dwResult != ERROR_SUCCESS) {
    SetLastError(dwResult);
    return FALSE;
  }
  return TRUE;
}

const LAMINATOR_SETTING *LamFindRow(const LAMINATOR_SETTING *pRows, DWORD cRows, LONG iFront, LONG iBack) {
  if (pRows == nullptr) return nullptr;
  // As in MediaFindRow, the last row of a pair wins.
  for (DWORD i = cRows; i-- > 0;) {
    if (pRows[i].iLamTypeFront == iFront && pRows[i].iLamTypeBack == iBack) return &pRows[i];
  }
  return nullptr;
}

namespace {

// The built-in row of a card type's laminate pair, or NULL.
const LAMINATOR_SETTING *LamDefaultRow(LONG iCardType, LONG iFront, LONG iBack) {
  DWORD cRows = 0;
  const LAMINATOR_SETTING *pTable = LamGetBuiltinTableOfCardType(&cRows, iCardType);
  return LamFindRow(pTable, cRows, iFront, iBack);
}

}  // namespace

LONG LamGetDefaultSpeed(LONG iCardType, LONG iFront, LONG iBack, LONG iSide) {
  const LAMINATOR_SETTING *pRow = LamDefaultRow(iCardType, iFront, iBack);
  // A result of 0 means no setting: the pair is not in the card type's built-in table, or iSide is
  // neither 0 (front) nor 1 (back).
  if (pRow == nullptr || (iSide != 0 && iSide != 1)) return 0;
  return iSide == 0 ? pRow->iSpeedFront : pRow->iSpeedBack;
}

LONG LamGetDefaultTemperature(LONG iCardType, LONG iFront, LONG iBack, LONG iSide) {
  const LAMINATOR_SETTING *pRow = LamDefaultRow(iCardType, iFront, iBack);
  if (pRow == nullptr || (iSide != 0 && iSide != 1)) return 0;
  return iSide == 0 ? pRow->iTempFront : pRow->iTempBack;
}

BOOL LamStoreDevmodeRow(LAMINATOR_SETTING *pRows, DWORD cRows, const CARD_DEVMODE *pdm) {
  if (pRows == nullptr || pdm == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  LAMINATOR_SETTING *pRow = const_cast<LAMINATOR_SETTING *>(LamFindRow(pRows, cRows, p.iLamTypeFront, p.iLamTypeBack));
  if (pRow == nullptr) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  // Speeds and temperatures of both sides come from the device mode; the laminate types serve only
  // as the key.
  pRow->iSpeedFront = p.wLamSpeedFront;
  pRow->iSpeedBack = p.wLamSpeedBack;
  pRow->iTempFront = p.wLamTempFront;
  pRow->iTempBack = p.wLamTempBack;
  return TRUE;
}

// Maps a printer's laminate code to the table index 0..6 that the rule arrays and kLamOrder use;
// code -1 maps to index 6 and unknown codes to -1.
LONG LaminateTypeToIndex(LONG iPrinterType) {
  switch (iPrinterType) {
    case 0: return 0;
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7: return 5;
    case -1: return 6;
    default: return -1;
  }
}

// Maps the device mode's laminate type of one side to the printer's code. Example: type 2 gives
// code 4, and LaminateTypeToIndex(4) gives index 2; a type outside 0..5, a null device mode or a
// bad side gives -1, which LaminateTypeToIndex maps to index 6.
LONG LaminateCodeOfSide(const CARD_DEVMODE *pdm, LONG iSide) {
  if (pdm == nullptr || (iSide != 0 && iSide != 1)) return -1;
  LONG iType = (iSide == 0) ? pdm->dmPrivate.iLamTypeFront : pdm->dmPrivate.iLamTypeBack;
  switch (iType) {
    case 0: return 0;
    case 1: return 3;
    case 2: return 4;
    case 3: return 5;
    case 4: return 6;
    case 5: return 7;
    default: return -1;
  }
}
