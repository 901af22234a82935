// CARD_PDEV: the graphics driver's record per device context, and the work
// buffers it owns. Every entry point checks the record (PdevCheck) before use.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "devmode.h"
#include "drvcontext.h"
#include "panelline.h"

#define CARD_PDEV_SIGNATURE 0x4F454D50u  // bytes "PMEO"

// State flags (CARD_PDEV dwState).
#define PDEV_STATE_DOC_OPEN 0x00000001u
#define PDEV_STATE_PAGE_OPEN 0x00000002u
#define PDEV_STATE_CARRIED 0x00000004u     // buffers carried over from the previous device (DrvResetPDEV)
#define PDEV_STATE_BLANK_BACK 0x00000008u  // blank back page of DrvEndDoc in progress
#define PDEV_STATE_PT_INPUT1 0x00000020u   // input flags of the PASSTHROUGH escape
#define PDEV_STATE_PT_INPUT2 0x00000040u
#define PDEV_STATE_KEEP_COPY 0x00000100u   // the copy being written goes into wbCopyStore as well

// A work buffer: cElements blocks of cbElement bytes each at pv.
typedef struct _WORK_BUFFER {
  DWORD cElements;
  DWORD cbElement;
  PVOID pv;
} WORK_BUFFER, *PWORK_BUFFER;

// Sizes of the fixed-size work-buffer blocks.
#define WB_LINE_BYTES 3072          // one line of 768 32-bit dots
#define WB_PANEL_LINE_BYTES 777     // one panel line record
#define WB_DITHER_BYTES 256         // 16 x 16 threshold matrix
#define WB_DIFFUSION_BYTES 1544     // 772 i16 error accumulators
#define WB_PANEL_STATE_BYTES 10166  // per-panel dot history and thermal state
#define WB_LUMINANCE_BYTES 1536     // three tables of 256 u16
#define WB_DATA_TEXT_BYTES 512
#define WB_PACKET_BYTES 1024
#define WB_PACKET_BYTES_TEXT 0x6000  // when the black-text option borrows it as scratch
#define WB_INHIBIT_DOT_BYTES 4       // inhibit mask line: one u32 per dot

#define CARD_MAX_LINE_DOTS 768
#define CARD_RENDER_SLOTS 5
#define CARD_MAX_PANELS 8

typedef struct _CARD_AES_SCHEDULE {
  BYTE abRoundKeys[512];
  DWORD cRounds;
} CARD_AES_SCHEDULE;

typedef struct _CARD_PDEV {
  struct _CARD_PDEV *pSelf;  // == this block
  DWORD dwSignature;         // CARD_PDEV_SIGNATURE
  HANDLE hPrinter;           // spooler printer handle (hDriver of DrvEnablePDEV)
  HANDLE hModule;            // EngLoadModule of the driver's own file
  HDEV hEngineDevice;        // from DrvCompletePDEV

  CARD_DEVMODE dm;  // merged device mode

  // Page geometry in dots of dmPrintQuality x dmYResolution (300 dpi).
  DWORD cxCard;            // card width
  DWORD cyCard;            // card length
  RECTL rcImageable;       // imageable area of the form
  RECTL rcImageableAlt;    // second copy (kept in step with rcImageable)
  DWORD cxPhysical;        // requested (physical) page width
  DWORD cyPhysical;        // requested (physical) page length
  RECTL rcPrintable;       // requested area clipped to the imageable area
  LONG cxPrintableUm;      // printable width, micrometres
  LONG cyPrintableUm;      // printable length, micrometres

  HPALETTE hpalDefault;     // DEVINFO palette
  LPWSTR pwszDataFile;      // copy of the driver's data-file path

  HSURF hsurfCard;          // 32-bpp card surface
  HSURF hsurfText;          // 1-bpp black-text surface, or NULL

  // Work buffers.
  WORK_BUFFER wbLine;         // line gather buffer
  WORK_BUFFER wbPanelLines;   // panel line records, current and previous per panel
  WORK_BUFFER wbPanelStores;  // chained store descriptors, one per panel
  WORK_BUFFER wbDither;       // dither matrix
  WORK_BUFFER wbDiffusion;    // diffusion rows
  WORK_BUFFER wbPanelState;   // panel state blocks
  WORK_BUFFER wbLuminance;    // luminance tables
  WORK_BUFFER wbInhibitLine;  // inhibit mask line
  WORK_BUFFER wbMagTracks;    // magnetic track buffers
  WORK_BUFFER wbDataText;     // data text
  WORK_BUFFER wbPacket;       // PACKET_BUFFER
  WORK_BUFFER wbOutStore;     // passthrough / magnetic output store (one store descriptor)
  WORK_BUFFER wbCopyStore;    // the packets of a card's first copy before encryption (one store descriptor)
  DRV_CONTEXT ctx;            // device mode, colour tables and sharpen block
  // The front of a two-sided card renders its panels apart, while the
  // application draws the back: its own panel line records and panel state
  // blocks (sized as wbPanelLines and wbPanelState), and its lines as the
  // colour steps left them, one line block each.
  WORK_BUFFER wbSideLines;
  WORK_BUFFER wbSideState;
  WORK_BUFFER wbSidePage;
  // Sharpen blocks for the chunks of a page's lines that are sharpened on
  // threads other than the one the device's own block serves.
  WORK_BUFFER wbSharpenRings;
  struct _RENDER_SIDE *pSideRender;  // that side's render, once one has run

  LPWSTR pwszDocName;  // copy of the document name
  DWORD dwState;       // PDEV_STATE_*
  RECTL rcDrawable;    // drawable rectangle in surface coordinates
  DWORD cPagesSent;    // pages sent in the document

  // Renderer state.
  DWORD dwLineCounter;
  PBYTE apRawLine[CARD_RENDER_SLOTS];
  PBYTE apCodedLine[CARD_RENDER_SLOTS];
  PANEL_LINES PanelLines;  // over wbPanelLines, set up at DrvEnableSurface
  DWORD cRenderPanels;
  DWORD adwPanelLines[CARD_MAX_PANELS];
  DWORD adwPanelFlags[CARD_MAX_PANELS];

  // Escape scanner state.
  DWORD dwEscActive;
  LONG iEscTop;
  LONG iEscBottom;
  WORD wEscLetter;
  LONG aiEscIntro[2];
  LPWSTR pwszPendingInhibit;

  // Card-template state.
  DWORD cbTemplateRow;
  PVOID apTemplateBuf[2];
  HANDLE ahTemplateBitmap[2];

  HANDLE hColorTransform;  // ICM transform

  struct _CARD_PDEV *pSelf2;  // == this block

  CARD_AES_SCHEDULE aesBuiltIn;
  CARD_AES_SCHEDULE aesSession;

  // Inhibit state.
  LONG aiInhibitPos[2];
  LONG iInhibitTextX;
  DWORD cbMaskRow;
  PBYTE pMaskRow;
  HSURF hsurfInhibitMask;
} CARD_PDEV, *PCARD_PDEV;

// TRUE when pdev is a live device (not null, both self pointers, signature);
// else FALSE with ERROR_INVALID_DATA.
BOOL PdevCheck(const CARD_PDEV *pdev);
// The device of a surface GDI passes to a drawing or document entry point:
// a checked device whose surface has bits, BMF_32BPP and STYPE_BITMAP; else
// NULL with ERROR_INVALID_DATA.
CARD_PDEV *PdevFromSurface(SURFOBJ *pso);
// Copies the printer's name (PRINTER_INFO_5) into a 512-character buffer.
BOOL PrinterGetName(HANDLE hPrinter, WCHAR *pwszName /* [512] */);
#define PRINTER_NAME_CCH 512

// TRUE when the ribbon of the device mode prints on both sides (dwCapsB 0x1, dmDuplex not 1).
BOOL PdevIsTwoSided(const CARD_DEVMODE *pdm);
// Landscape: dmFields has DM_ORIENTATION and dmOrientation is 2.
BOOL PdevIsLandscape(const CARD_DEVMODE *pdm);
// Whether page iPage is printed turned by 180 degrees (the side's rotate
// option, inverted once for landscape or for the back of a two-sided card).
BOOL PdevPageRotated(const CARD_DEVMODE *pdm, LONG iPage);
// Black text goes to the resin panel: dwOptions 0x10 and more than three
// print panels on the side of the device's current page.
BOOL TextToResinWanted(const CARD_PDEV *pdev);

// Work buffers. WorkBufAlloc creates cElements zeroed blocks of cbElement
// bytes; a buffer that already exists is accepted only when the device
// carries buffers over (PDEV_STATE_CARRIED), its block size is cbElement and
// it has at least cElements blocks; else FALSE with ERROR_INVALID_DATA. A
// count of 0 leaves the buffer empty.
BOOL WorkBufAlloc(const CARD_PDEV *pdev, WORK_BUFFER *pwb, DWORD cElements, DWORD cbElement);
// Frees the blocks and zeroes the triple; FALSE with ERROR_INVALID_DATA when
// the count is non-zero but the pointer missing.
BOOL WorkBufFree(WORK_BUFFER *pwb);
// Zeroes every block (page start).
void WorkBufClear(WORK_BUFFER *pwb);
// Block i, or NULL when out of range.
PVOID WorkBufElement(const WORK_BUFFER *pwb, DWORD i);
// Moves a buffer from one device to another (the source becomes empty); the
// target must be empty (its owner releases it first), else ERROR_INVALID_DATA.
BOOL WorkBufMove(WORK_BUFFER *pwbTo, WORK_BUFFER *pwbFrom);

// Entry points of the device (DDI table).
extern "C" {
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW *pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF *phsurfPatterns,
                              ULONG cjCaps, ULONG *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev,
                              LPWSTR pwszDeviceName, HANDLE hDriver);
VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev);
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev);
VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev);
BOOL APIENTRY DrvEndDoc(SURFOBJ *pso, FLONG fl);
}
