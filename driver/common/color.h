// Colour-adjustment tables: contrast, gamma and the three colour balances of
// the device mode, applied to every pixel of a card line through per-channel
// offset, gain and balance tables.
#pragma once

#include <windows.h>

#include "devmode.h"
#include "drvcontext.h"

#define CLR_CHANNELS 4  // Y, M, C, K
#define CLR_CHANNEL_Y 0
#define CLR_CHANNEL_M 1
#define CLR_CHANNEL_C 2
#define CLR_CHANNEL_K 3
#define CLR_TABLE_ENTRIES 256
#define CLR_TONE_CURVE_SIZE (CLR_TABLE_ENTRIES * 2)

#pragma pack(push, 2)
// One ribbon's colour record as stored in the driver's resources (13 little-endian i16).
typedef struct _COLOR_ADJUST_RECORD {
  SHORT sRibbonType;
  SHORT sBase[CLR_CHANNELS];     // Y, M, C, K
  SHORT sGain[CLR_CHANNELS];
  SHORT sBalance[CLR_CHANNELS];
} COLOR_ADJUST_RECORD;
#pragma pack(pop)
static_assert(sizeof(COLOR_ADJUST_RECORD) == 26);

// Per channel (Y, M, C, K): offset table O, gain table G, balance table U.
// Arithmetic on them is 16-bit and wraps; the printer's output depends on it.
typedef struct _COLOR_CHANNEL_TABLES {
  SHORT sOffset[CLR_TABLE_ENTRIES];
  SHORT sGain[CLR_TABLE_ENTRIES];
  SHORT sBalance[CLR_TABLE_ENTRIES];
} COLOR_CHANNEL_TABLES;

typedef struct _COLOR_TABLES {
  COLOR_CHANNEL_TABLES Channel[CLR_CHANNELS];
} COLOR_TABLES, *PCOLOR_TABLES;
static_assert(sizeof(COLOR_TABLES) == 6144);

// Allocates the context's tables once and builds them; a second call succeeds
// only while the block exists with the same size.
BOOL ClrTablesAlloc(DRV_CONTEXT *pCtx);
void ClrTablesFree(DRV_CONTEXT *pCtx);
// Builds the tables for the context's device mode; ERROR_INVALID_DATA when the
// resources or the ribbon's record are missing.
BOOL ClrTablesLoad(const DRV_CONTEXT *pCtx, COLOR_TABLES *pTables);
// The same from a record and a tone curve already at hand.
BOOL ClrTablesBuild(const COLOR_ADJUST_RECORD *pRecord, const WORD *pwCurve, COLOR_TABLES *pTables);
// The colour record of a ribbon from the context's resources.
BOOL ClrFindRibbonRecord(const DRV_CONTEXT *pCtx, LONG iRibbonType, COLOR_ADJUST_RECORD *pRecord);
// Applies the device mode's colour settings to a copy of a ribbon record.
BOOL ClrApplyAdjust(COLOR_ADJUST_RECORD *pRecord, const CARD_DEVMODE *pDevmode);
// Converts 32-bit pixels (red low byte, then green, blue, top byte resin K) in place.
BOOL ClrConvertPixels(const COLOR_TABLES *pTables, DWORD *pdwPixels, DWORD cPixels);
// TRUE when ClrConvertPixels would leave every pixel as it is (the shipped
// records with no adjustment), so the conversion can be skipped.
BOOL ClrTablesIdentity(const COLOR_TABLES *pTables);
// The 256 points of the Y channel's curve inside a rectangle.
BOOL ClrCurvePoints(const COLOR_TABLES *pTables, const RECT *prc, POINT *pPoints);
// Draws the Y channel's curve for the Advanced Image Color dialog. The
// context-less form reads the user interface's own resources.
BOOL ClrDrawCurveEx(HDC hdc, const RECT *prc, const DRV_CONTEXT *pCtx);
BOOL ClrDrawCurve(HDC hdc, const RECT *prc, const CARD_DEVMODE *pDevmode);
