// Ribbon and panel model: which panels a ribbon prints on each side of a
// card, which resin heat slot it uses, and the printer's ribbon numbers.
#pragma once

#include <windows.h>

#include "devmode.h"

// Codes 0..6 are the ribbons a device mode may carry; the negative codes name
// other ribbons a printer can report.
typedef enum _RIBBON_TYPE {
  RIBBON_YMCFK = -19,
  RIBBON_CODE_M18 = -18,
  RIBBON_CODE_M17 = -17,
  RIBBON_CODE_M16 = -16,
  RIBBON_YMCFKOK = -15,
  RIBBON_YMCFKK = -14,
  RIBBON_YMCFKO = -13,
  RIBBON_KO = -12,
  RIBBON_YMCKHKH = -11,
  RIBBON_OVERLAMINATE = -10,
  RIBBON_YMCKOK = -9,
  RIBBON_YMCKO = -8,
  RIBBON_YMCBO = -7,
  RIBBON_BO = -6,
  RIBBON_K_SCR = -5,
  RIBBON_K_MET = -4,
  RIBBON_CODE_M3 = -3,
  RIBBON_K_CLR = -2,
  RIBBON_K_STD = -1,
  RIBBON_YMC = 0,
  RIBBON_YMCK = 1,
  RIBBON_YMCKK = 2,
  RIBBON_YMCKH = 3,
  RIBBON_YMCKI = 4,
  RIBBON_YMCKIKI = 5,
  RIBBON_K_PRM = 6,
} RIBBON_TYPE;

#define RIBBON_FIRST_SELECTABLE RIBBON_YMC
#define RIBBON_LAST_SELECTABLE RIBBON_K_PRM

// Panel kinds, a bit mask. PANEL_ALL is the mask 3 (print + overlay + H + F + I).
typedef enum _PANEL_KIND {
  PANEL_PRINT = 1,    // printed from the image: Y, M, C, B, K
  PANEL_OVERLAY = 2,  // O
  PANEL_DYE = 4,      // Y, M, C, B
  PANEL_RESIN = 8,    // K
  PANEL_UNUSED = 16,  // no panel answers it
  PANEL_H = 32,
  PANEL_F = 64,
  PANEL_I = 128,
  PANEL_ALL = 3,
} PANEL_KIND;

#define PANEL_PRINT_F (PANEL_PRINT | PANEL_F)                   // 65
#define PANEL_F_I (PANEL_F | PANEL_I)                           // 192
#define PANEL_PRINT_F_I (PANEL_PRINT | PANEL_F | PANEL_I)       // 193

// Sides as the ribbon model counts them.
#define RIBBON_SIDE_FRONT 1
#define RIBBON_SIDE_BACK 2
#define RIBBON_SIDE_BOTH 3
#define RIBBON_SIDE_OF_PAGE 4

// Bits of the device mode that the model reads.
#define RIBBON_CAPSB_DUPLEX 0x1u
#define RIBBON_OPTION_BACK_ONLY 0x2u
#define RIBBON_OPTION_SPLIT 0x4u
#define RIBBON_OPTION_NO_PRINT 0x40u

// Number of panels of the kinds in iKinds on the side (1, 2, 3 or 4 = the
// side of page iPage). 0 for a null device mode or a code outside 0..6.
LONG RibbonCountPanels(const CARD_DEVMODE *pdm, LONG iKinds, LONG iSide, LONG iPage = 0);

// More than one print panel on the side; side 3 asks either side.
BOOL RibbonHasColorPanels(const CARD_DEVMODE *pdm, LONG iSide, LONG iPage = 0);

// K panels the split option can move to the back (1 or 2), else 0.
LONG RibbonCountResinK(const CARD_DEVMODE *pdm);

// Index of the resin heat slot (0..3, 4..7 in the extended slots); -1 for none.
LONG RibbonGetResinKind(const CARD_DEVMODE *pdm);

// Printer ribbon number to code; -1 when unknown (and for type 1, K standard).
LONG RibbonFromPrinterType(LONG iPrinterType);

// Code of the device mode to the printer's number; 0 while printing is disabled.
LONG RibbonToPrinterType(const CARD_DEVMODE *pdm);

// Side actually printed: side 4 resolved for iPage, 1 or 2 otherwise passed through.
LONG RibbonResolveSide(const CARD_DEVMODE *pdm, LONG iSide, LONG iPage);

// TRUE when the device mode prints two sides (duplex capable and dmDuplex not 1).
BOOL RibbonIsTwoSided(const CARD_DEVMODE *pdm);

// TRUE when the split option applies (option set and dmDuplex not 1).
BOOL RibbonIsSplit(const CARD_DEVMODE *pdm);
