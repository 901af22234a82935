// CARD_DEVMODE: the printer's device mode, DEVMODEW followed by the driver's
// private part. The byte layout is a stored format (printer defaults, job
// files, older drivers): every offset is checked at compile time.
#pragma once

#include <windows.h>

#define CARD_DM_SIGNATURE 0x4F454D44u  // bytes "DMEO"
#define CARD_DM_DRIVER_VERSION 0x153
#define CARD_DM_PUBLIC_SIZE 220
#define CARD_DM_PRIVATE_SIZE 1136
#define CARD_DM_TOTAL_SIZE (CARD_DM_PUBLIC_SIZE + CARD_DM_PRIVATE_SIZE)
// The same layout in the 32-bit build: the form cache holds a 4-byte pointer,
// so every field from iRibbonType on lies 12 bytes earlier.
#define CARD_DM_PRIVATE_SIZE_32 1124
#define CARD_DM_TOTAL_SIZE_32 (CARD_DM_PUBLIC_SIZE + CARD_DM_PRIVATE_SIZE_32)

#define CARD_DM_DEFAULT_FIELDS 0x05817F03u
#define CARD_CAPS_A 0x60008D00u
#define CARD_CAPS_B 0x835930D7u
#define CARD_CAPS_C 0x40003802u
#define CARD_CAPS_D 0x0011800Au

#define CARD_FORM_NAME_CCH 32
#define CARD_CUSTOM_NAME_CCH 64
#define CARD_AREA_COUNT 5

#pragma pack(push, 4)

// The resolved form. Rebuilt on every completion; a stored cache is never trusted.
typedef struct _CARD_FORM_CACHE {
  DWORD dwFlags;           // FORM_INFO_1 Flags of the resolved form (0 when found by name)
  DWORD dwGap;             // alignment gap of the 64-bit layout
  ULONGLONG pNameSlot;     // address of wszName, meaningful only in the process that wrote it
  WCHAR wszName[CARD_FORM_NAME_CCH];
  LONG iFormIndex;         // position in the list the form came from
  SIZEL Size;              // card size, micrometres
  RECTL ImageableArea;     // micrometres
  SIZEL RequestedSize;
  RECTL RequestedArea;
  DWORD dwGap2;
} CARD_FORM_CACHE;

// Five rectangles in 300-dpi dots of the printable card; all-zero is an empty slot.
typedef struct _CARD_AREA_SET {
  RECT rc[CARD_AREA_COUNT];
} CARD_AREA_SET;

typedef struct _CARD_DEVMODE_PRIVATE {
  DWORD dwSignature;          // 0
  DWORD dwCapsA;              // 4
  DWORD dwOptions;            // 8
  LONG iForm;                 // 12
  CARD_FORM_CACHE FormCache;  // 16..151
  LONG iRibbonType;           // 152
  LONG iResolution;           // 156
  SHORT sIntensity;           // 160
  WORD wReserved162;
  LONG iLamSide;              // 164
  LONG iLamTypeFront;         // 168
  WORD wLamSpeedFront;        // 172
  WORD wLamSpeedBack;         // 174
  WORD wLamTempFront;         // 176
  WORD wLamTempBack;          // 178
  DWORD dwMagTrack[3];        // 180
  LONG iColorMatching;        // 192
  SHORT sColorReserved[12];   // 196
  SHORT sContrast;            // 220
  SHORT sGamma;               // 222
  SHORT sYellowBalance;       // 224
  SHORT sMagentaBalance;      // 226
  SHORT sCyanBalance;         // 228
  SHORT sColorReserved2;      // 230
  LONG iResinDither;          // 232
  LONG iImageOffsetV;         // 236
  LONG iImageOffsetH;         // 240
  LONG dwReserved244;         // 244
  DWORD dwCapsB;              // 248
  DWORD dwDeviceOptions;      // 252
  LONG iResinHeatFront[4];    // 256
  LONG iMagDataSize;          // 272
  LONG iLegacyOption[6];      // 276
  WORD wLamSpeedAlt;          // 300
  WORD wLamTempAlt;           // 302
  LONG dwReserved304[3];      // 304
  DWORD dwCapsC;              // 316
  DWORD dwAreaFlags;          // 320
  LONG iCustomWidth;          // 324
  LONG iCustomLength;         // 328
  LONG iMagCoercivity;        // 332
  LONG iLamOffsetV;           // 336
  LONG iLamOffsetH;           // 340
  LONG iTransferDwell[3];     // 344
  LONG iTransferTemp[3];      // 356
  LONG iCustomTransfer[3];    // 368
  CARD_AREA_SET PrintAreaFront;  // 380
  CARD_AREA_SET PrintAreaBack;   // 460
  CARD_AREA_SET KAreaFront;      // 540
  CARD_AREA_SET KAreaBack;       // 620
  LONG iCardThickness;        // 700
  LONG iCardType;             // 704
  LONG iResinHeatFrontExt[4]; // 708
  WCHAR szCustomCardType1[CARD_CUSTOM_NAME_CCH];  // 724
  WCHAR szCustomCardType2[CARD_CUSTOM_NAME_CCH];  // 852
  LONG iSurface;              // 980
  DWORD dwCapsD;              // 984
  DWORD dwPrintOptions;       // 988
  LONG iFilmType;             // 992
  LONG iResinHeatBack[4];     // 996
  LONG iResinHeatBackExt[4];  // 1012
  LONG iColorMode;            // 1028
  LONG iOverlayHeat;          // 1032
  SHORT sSharpness;           // 1036
  SHORT sMagDensity[3];       // 1038
  DWORD dwReserved1044;       // 1044
  LONG iLamTypeBack;          // 1048
  WORD wLamSpeedAlt2;         // 1052
  WORD wLamTempAlt2;          // 1054
  DWORD dwReserved1056;       // 1056
  LONG iMagTrackFormat[3];    // 1060
  BYTE bReserved1072[40];     // 1072
  WORD wDefaultsBlock[12];    // 1112
} CARD_DEVMODE_PRIVATE;

typedef struct _CARD_DEVMODE {
  DEVMODEW dmPublic;
  CARD_DEVMODE_PRIVATE dmPrivate;
} CARD_DEVMODE, *PCARD_DEVMODE;

#pragma pack(pop)

static_assert(sizeof(CARD_FORM_CACHE) == 136);
static_assert(sizeof(CARD_AREA_SET) == 80);
static_assert(sizeof(CARD_DEVMODE_PRIVATE) == CARD_DM_PRIVATE_SIZE);
static_assert(sizeof(CARD_DEVMODE) == CARD_DM_TOTAL_SIZE);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, FormCache) == 16);
static_assert(offsetof(CARD_FORM_CACHE, pNameSlot) == 8);
static_assert(offsetof(CARD_FORM_CACHE, wszName) == 16);
static_assert(offsetof(CARD_FORM_CACHE, iFormIndex) == 80);
static_assert(offsetof(CARD_FORM_CACHE, RequestedArea) == 116);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iRibbonType) == 152);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, sIntensity) == 160);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iLamSide) == 164);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, dwMagTrack) == 180);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iColorMatching) == 192);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, sColorReserved) == 196);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, sContrast) == 220);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iResinDither) == 232);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, dwCapsB) == 248);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iResinHeatFront) == 256);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iMagDataSize) == 272);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, wLamSpeedAlt) == 300);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, dwCapsC) == 316);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iCustomWidth) == 324);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iMagCoercivity) == 332);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iTransferDwell) == 344);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iCustomTransfer) == 368);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, PrintAreaFront) == 380);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, KAreaBack) == 620);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iCardThickness) == 700);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iResinHeatFrontExt) == 708);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, szCustomCardType1) == 724);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, szCustomCardType2) == 852);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iSurface) == 980);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, dwCapsD) == 984);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iFilmType) == 992);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iResinHeatBack) == 996);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iResinHeatBackExt) == 1012);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iColorMode) == 1028);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iOverlayHeat) == 1032);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, sSharpness) == 1036);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, sMagDensity) == 1038);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iLamTypeBack) == 1048);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, wLamSpeedAlt2) == 1052);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, iMagTrackFormat) == 1060);
static_assert(offsetof(CARD_DEVMODE_PRIVATE, wDefaultsBlock) == 1112);

// The private part of any device mode that carries one is found through dmSize.
inline CARD_DEVMODE_PRIVATE *DmPrivate(CARD_DEVMODE *pdm) { return &pdm->dmPrivate; }
inline const CARD_DEVMODE_PRIVATE *DmPrivate(const CARD_DEVMODE *pdm) { return &pdm->dmPrivate; }

// Lowest driver versions whose device modes carry each group of private fields.
#define CARD_DM_VERSION_BASE 0x100
#define CARD_DM_VERSION_OFFSETS 0x110
#define CARD_DM_VERSION_DEVICE 0x120
#define CARD_DM_VERSION_AREAS 0x140
#define CARD_DM_VERSION_NAMES 0x150
#define CARD_DM_VERSION_BACK_HEATS 0x153

// dwCapsB / dwDeviceOptions bits that the common code tests.
#define CARD_CAPSB_ALT_FORMS 0x00006000u
#define CARD_CAPSB_CUSTOM_CLAMP 0x80000000u
#define CARD_DEVOPT_ALT_FORMS 0x00004000u

// A source device mode must hold at least dmFields before anything is taken from it.
#define CARD_DM_MIN_SOURCE_SIZE (offsetof(DEVMODEW, dmFields) + sizeof(DWORD))

// All operations take a spooler printer handle and answer nonzero on success.

// Fills all 1356 bytes with the defaults, names the device (at most 32
// characters) and completes it; TRUE even when no form can be resolved.
BOOL DmSetDefaults(HANDLE hPrinter, CARD_DEVMODE *pdm, LPCWSTR pDeviceName);
// Resolves the form, then sets the resolution and the colour-matching method.
BOOL DmFinish(HANDLE hPrinter, CARD_DEVMODE *pdm);
// Fills the form cache and the paper fields from the first request the
// printer's forms satisfy.
BOOL DmResolveForm(HANDLE hPrinter, CARD_DEVMODE *pdm);
// GetPrinterW, retried while the spooler is busy; a too-small buffer ends at once.
BOOL GetPrinterRetry(HANDLE hPrinter, DWORD dwLevel, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Merges the printer's stored default device mode into pdm and names it after the driver.
BOOL DmReadPrinterDefault(HANDLE hPrinter, CARD_DEVMODE *pdm);
// Stores pdm as the printer's default device mode, leaving its security alone.
BOOL DmWritePrinterDefault(HANDLE hPrinter, CARD_DEVMODE *pdm);
// Copies the 18 colour adjustments of a source private part that are in range.
void DmClampColorAdjust(CARD_DEVMODE_PRIVATE *pTarget, const void *pSourcePrivate);

// Takes every accepted field of any source device mode over a complete
// target, then completes the target. FALSE only for null pointers.
BOOL DmMerge(HANDLE hPrinter, CARD_DEVMODE *pTarget, const DEVMODEW *pSource);
// The one paper request of the source: size, paper number or form name.
BOOL DmMergePaper(CARD_DEVMODE *pTarget, const DEVMODEW *pSource);
