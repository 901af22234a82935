// Halftoning and the thermal-history model of the print head: the arithmetic
// that turns the ink amounts of a print-head line into the heat levels of its
// dots. Every result here is printed, so the integer arithmetic (truncation
// toward zero) is part of the output and must not be "improved".
#pragma once

#include <windows.h>

// Panel state block, one per panel position: history bytes, then the thermal
// arrays A and B, then a third array of the same size that the model keeps
// spare. Blocks lie back to back in one work buffer, so cells are unaligned
// and are read through HtThermCell / HtSetThermCell only.
#define PANEL_STATE_SIZE 10166
#define PANEL_STATE_CELLS 782
#define PANEL_STATE_HISTORY 0  // the byte of dot x is byte x + 1; byte 0 is the spare
#define PANEL_STATE_THERM_A PANEL_STATE_CELLS
#define PANEL_STATE_THERM_B (PANEL_STATE_THERM_A + 4 * PANEL_STATE_CELLS)
#define PANEL_THERM_DYE_START 35000

// The spare array of a state block remembers a line that left the thermal
// state as it found it: the same line again would print the same levels and
// change nothing, so it is not computed. Zeroed with the block; anything that
// writes cells forgets it.
#define PANEL_STATE_REST (PANEL_STATE_THERM_B + 4 * PANEL_STATE_CELLS)
typedef struct _HT_REST {
  LONG cDots;  // dots of the line; 0 when the state is not known to be at rest
  LONG lValue;  // the value of every dot of the line
  LONG fResin;
  LONG lReserved;
  ULONGLONG ullGamma;  // the gamma table the levels went through (its address), 0 for none
  BYTE abLevels[768];  // what the line printed
} HT_REST;

#define HT_THERM_A 0
#define HT_THERM_B 1

// Dots of one print-head line; history and thermal cells are indexed by the
// image dot from 0, so no line may have more.
#define HT_LINE_DOTS 768

// Diffusion rows: two rows of i16 cells, the cell of dot x is x + 2.
#define DIFFUSION_ROW_CELLS 772
#define DIFFUSION_ROW_SIZE (DIFFUSION_ROW_CELLS * 2)

#define DITHER_MATRIX_SIZE 256
#define LUMINANCE_TABLES_SIZE 1536  // three tables of 256 WORD: 77 i, 151 i, 28 i

// Finishing modes of FinishPanelLine.
#define FINISH_DYE_Y 0
#define FINISH_DYE_M 1
#define FINISH_DYE_C 2
#define FINISH_RESIN 4
#define FINISH_FLAT 5

// Dye panel positions, which also select the gamma table.
#define HT_PANEL_Y 0
#define HT_PANEL_M 1
#define HT_PANEL_C 2

// Carry of one panel along one line, zeroed at the start of every line:
// ThermUpdate's r0..r3 and its results for the two dots before this one.
typedef struct _THERM_CARRY {
  LONG r[4];
  LONG lResult2;  // dot x - 2
  LONG lResult1;  // dot x - 1
} THERM_CARRY;

struct _CARD_PDEV;

extern const BYTE DITHER_MATRIX[16][16];

// Gamma table of a dye panel (HT_PANEL_Y, _M, _C) for "Enhanced" colour; NULL otherwise.
const BYTE *HtGammaTable(LONG iPanel);

// A or B cell i of a panel state block (0 for a cell outside the array).
LONG HtThermCell(const BYTE *pState, LONG iArray, LONG i);
void HtSetThermCell(BYTE *pState, LONG iArray, LONG i, LONG lValue);

// Forgets that the state is at rest (see HT_REST).
void HtForgetRest(BYTE *pState);
// Sets every cell of A and B of a dye panel's state to PANEL_THERM_DYE_START.
void HtStateInitDye(BYTE *pState);

// Fills the luminance tables (LUMINANCE_TABLES_SIZE bytes).
void HtLuminanceBuild(WORD *pTables);
// (77 red + 151 green + 28 blue) >> 8 of a surface pixel (red in the low byte).
LONG HtLuminance(const WORD *pTables, DWORD dwPixel);

// Level 0..255 of a value at dot x from the panel's thermal state.
LONG DotLevel(LONG lValue, const BYTE *pState, LONG x);

// Advances the thermal state at dot x for the level printed there. lPrev2 and
// lPrev1 are the results of dots x - 2 and x - 1 (0 where there is none); the
// result feeds the next two calls.
LONG ThermUpdate(BYTE *pState, LONG x, THERM_CARRY *pCarry, LONG lLevel, LONG lPrev2, LONG lPrev1);

// A dye dot (Y, M or C) at dot x: its level, or the gamma entry of the level
// when pGamma is set; the state advances with the level.
BYTE HtDyeDot(BYTE *pState, LONG x, THERM_CARRY *pCarry, LONG lValue, const BYTE *pGamma);
// A resin dot at dot x from the history centred on position x - 1 (the
// caller has updated the history); the state advances with the history value.
BYTE HtResinDot(BYTE *pState, LONG x, THERM_CARRY *pCarry);

// One panel line through the thermal model, the same as DotLevel then
// ThermUpdate dot after dot from dot 0: plValue holds the cDots values, pbOut
// receives the levels (or their entries of pGamma). The state advances with
// the level of a dye panel, with the value of a resin panel (fResin).
void HtThermLine(BYTE *pState, const LONG *plValue, LONG cDots, BOOL fResin, const BYTE *pGamma, BYTE *pbOut);
// The same for a dye panel whose values are 255 minus the byte at bit iBit
// of each surface pixel; TRUE when any dot has ink.
BOOL HtDyeLine(BYTE *pState, const DWORD *pLine, LONG cDots, LONG iBit, const BYTE *pGamma, BYTE *pbOut);
// The values of a resin line from its history bytes as they stand after the
// line's update: dot x takes the history centred on position x - 1.
void HtResinValues(const BYTE *pState, LONG cDots, LONG *plValue);
// FALSE keeps HtThermLine on its portable code even where the processor has
// wider vectors; returns the previous choice.
BOOL HtAllowVectorPath(BOOL fAllow);
// The widest vector code the line functions may use, where the processor has
// it; the default is the widest. Returns the previous limit.
#define HT_VECTOR_PORTABLE 0
#define HT_VECTOR_AVX2 1
#define HT_VECTOR_AVX512 2
LONG HtLimitVectorPath(LONG iWidest);
// The vector code in use: the widest the processor has within the limit. The
// panel line coder follows it as well.
LONG HtVectorPath(void);

// Value for DotLevel of a resin dot from its on/off history byte and its neighbours'.
LONG ResinLevelFromHistory(BYTE bCentre, BYTE bLeft, BYTE bRight);

// One single-resin panel line into pRecord (a 777-byte panel line record): the
// header, iShift blank dots, min(cDots, 768 - iShift) levels, blanks to 768,
// and the margin fill. *pfBlank tells whether no dot was on. pLine holds cDots
// surface pixels in print order.
BOOL ResinDiffuse(BYTE *pRecord, BYTE *pState, SHORT *pRow1, SHORT *pRow2, const WORD *pLuminance,
                  const DWORD *pLine, LONG cDots, LONG iShift, BOOL *pfBlank);
BOOL ResinDither(BYTE *pRecord, BYTE *pState, const BYTE *pMatrix, const WORD *pLuminance,
                 const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine, BOOL *pfBlank);

// The I panel line from the inhibit mask line (one DWORD per dot, non-zero top
// byte = marked). *pfBlank tells whether no dot was marked.
BOOL InhibitPanelLine(BYTE *pRecord, BYTE *pState, const DWORD *pMask, LONG cDots, LONG iShift,
                      BOOL *pfBlank);

// Margin fill of a panel line record whose image dots start at byte 8 + iShift.
BOOL FinishPanelLine(BYTE *pRecord, LONG cImageDots, LONG iShift, LONG iMode, LONG iImageableLeft,
                     LONG iImageOffsetV);

// The same on a device: the single resin panel is position 0 with state block 0;
// the I panel takes the position after the side's print panels and its own
// state block. Each sets the position's new line and counts a blank line.
BOOL ResinDiffuse(struct _CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine);
BOOL ResinDither(struct _CARD_PDEV *pdev, const DWORD *pLine, LONG cDots, LONG iShift, LONG iLine);
BOOL InhibitPanelLine(struct _CARD_PDEV *pdev, const DWORD *pMask, LONG cDots, LONG iShift);
BOOL FinishPanelLine(const struct _CARD_PDEV *pdev, BYTE *pRecord, LONG cImageDots, LONG iShift, LONG iMode);
// Panel position of the I line on the device's current page, or -1 when the side has no I panel.
LONG HtInhibitPosition(const struct _CARD_PDEV *pdev);
