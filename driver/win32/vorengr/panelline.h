// Panel line records, their run-length coder, the merging of equal lines and
// the panel stores the coded records go to.
#pragma once

#include <windows.h>

#include "devmode.h"
#include "store.h"

// A panel line record lives in a 777-byte buffer: lead byte, number of lines
// less one, then either coded data from byte 2 (PANEL_LINE_RLE) or, while the
// line is being built, the 768 dot levels at bytes 8..775 (PANEL_LINE_RAW).
#define PANEL_LINE_RAW 0xA1
#define PANEL_LINE_RLE 0xA2
#define PANEL_LINE_RLE_ALT 0xA4  // read, never written
#define PANEL_LINE_RECORD_SIZE 777
#define PANEL_LINE_DOTS 768
#define PANEL_LINE_DOT_OFFSET 8
#define PANEL_LINE_CODE_OFFSET 2
#define PANEL_LINE_RAW_LENGTH 770  // record length the separation sets for a new line
#define PANEL_LINE_BLANK_SIZE 14
#define PANEL_LINE_LOW_ENERGY 777  // added to the length of a low-energy line
#define PANEL_LINE_LOW_LEVEL 100   // every dot below this: low energy
#define PANEL_LINE_MAX_LINES 256
#define PANEL_LINE_BLANK_ANSWER 2  // CodePanelLine's answer for a blank line
#define PANEL_POSITION_COUNT 5

// The line state of one panel position. pbLine is the buffer the separation
// fills; once coded, it holds the record that became final until
// StorePanelLines has written it. pbPrevious is the record still open for
// merging with the next equal line.
typedef struct _PANEL_LINE_SLOT {
  BYTE *pbLine;
  BYTE *pbPrevious;
  DWORD cbLine;       // PANEL_LINE_RAW_LENGTH when pbLine holds a new line, else 0
  DWORD dwPrevious;   // CodePanelLine's answer for pbPrevious
  DWORD dwFinal;      // CodePanelLine's answer for the final record in pbLine; 0 = none
  DWORD cRun;         // lines pbPrevious stands for when it is a blank or low-energy run
  DWORD cFinalRun;    // the same for the final record
  DWORD cBlankLines;  // lines of the page on which this position got no ink
} PANEL_LINE_SLOT;

typedef struct _PANEL_LINES {
  DWORD cbSize;  // sizeof(PANEL_LINES)
  DWORD cSlots;  // positions with buffers, at most PANEL_POSITION_COUNT
  PANEL_LINE_SLOT aSlot[PANEL_POSITION_COUNT];
} PANEL_LINES;

// The panel stores as the device holds them: cStores descriptors of cbStore bytes each.
typedef struct _PANEL_STORE_SET {
  DWORD cStores;
  DWORD cbStore;
  BYTE *pbStores;
} PANEL_STORE_SET;

// Hands cRecords record buffers (cbRecord bytes each, at least 777) to the
// positions: the first half are the positions' line buffers, the second half
// their previous records. Every buffer starts as a blank coded line.
BOOL PanelLinesInit(PANEL_LINES *pLines, BYTE *pbRecords, DWORD cRecords, DWORD cbRecord);
// Page start: every position back to a blank previous record, counters 0.
BOOL PanelLinesReset(PANEL_LINES *pLines);

// Writes the blank coded line (14 bytes, lines = 1) into a record buffer.
void PanelLineSetBlank(BYTE *pRecord);

// Codes the 768 dots at bytes 8..775 into coded data from byte 2 and sets
// byte 0 to PANEL_LINE_RLE. Returns the record length, PANEL_LINE_BLANK_ANSWER
// for a blank line, or the length + PANEL_LINE_LOW_ENERGY when fMarking is set
// and every dot is below PANEL_LINE_LOW_LEVEL.
DWORD CodePanelLine(BYTE *pRecord, BOOL fMarking);

// The same for one position; the positions share nothing, so each may be
// coded and stored on a thread of its own.
BOOL CodePanelSlot(PANEL_LINE_SLOT *pSlot, BOOL fMarking);
BOOL StorePanelSlot(PANEL_LINE_SLOT *pSlot, STORE_DESCRIPTOR *pStore);

// Bit i set: low-energy marking is on for position i on this page.
DWORD PanelLineMarking(const CARD_DEVMODE *pdm, LONG iPage);

// Codes and merges the new line of every position that has one.
BOOL CodePanelLines(PANEL_LINES *pLines, DWORD dwMarking);

// Store of position 0 on this page: after the front's stores on the back of a
// two-sided card, else 0.
DWORD PanelStoreBase(const CARD_DEVMODE *pdm, LONG iPage);
STORE_DESCRIPTOR *PanelStoreAt(const PANEL_STORE_SET *pStores, DWORD iStore);

// Appends the records that became final to stores iFirstStore + position.
BOOL StorePanelLines(PANEL_LINES *pLines, const PANEL_STORE_SET *pStores, DWORD iFirstStore);

// End of page: stores what is pending except trailing blank and low-energy
// runs, then empties the stores of the cSidePanels positions that got no ink
// on any of the page's cPageLines lines. The positions start afresh.
BOOL FlushPanelLines(PANEL_LINES *pLines, const PANEL_STORE_SET *pStores, DWORD iFirstStore,
                     LONG cSidePanels, DWORD cPageLines);

// TRUE when stores iFirstStore .. iFirstStore + cCount - 1 are all empty.
// FALSE with ERROR_INVALID_DATA for a negative count or stores out of the set.
BOOL PanelStoresEmpty(const PANEL_STORE_SET *pStores, LONG iFirstStore, LONG cCount);

// The same on a device, for its current page (page counter, line counter).
struct _CARD_PDEV;
BOOL CodePanelLines(struct _CARD_PDEV *pdev);
BOOL StorePanelLines(struct _CARD_PDEV *pdev);
BOOL FlushPanelLines(struct _CARD_PDEV *pdev);
// Codes and stores the new line of one position only.
BOOL CodeStorePanelSlot(struct _CARD_PDEV *pdev, DWORD iPosition);
// Side 0 front, 1 back: every print panel store of the side is empty.
BOOL PanelStoresEmpty(const struct _CARD_PDEV *pdev, LONG iSide);
// Page start: empties the stores of the page's side and starts the line state afresh.
BOOL PanelStoresStartPage(struct _CARD_PDEV *pdev);
// The overlay panel store of side 0 (front) or 1 (back); NULL with
// ERROR_INVALID_DATA when the side has no overlay panel.
STORE_DESCRIPTOR *BuildOverlayPanel(struct _CARD_PDEV *pdev, LONG iSide);
