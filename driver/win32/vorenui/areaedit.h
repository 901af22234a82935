// The card area editor: up to five areas per side in card dots, their fields
// in inches or millimetres, and the drawn card on which the areas are dragged.
// The K Panel Resin and Print Area pages share it over different area sets.
#pragma once

#include <windows.h>
#include <prsht.h>

#include "devmode.h"
#include "sheets.h"

#define AREA_EDITOR_SIZE 128
#define AREA_EDITOR_SIGNATURE 0x44524744u  // "DGRD"
#define AREA_MIN_DOTS 60

// Handles of an area on the picture: corners and edges clockwise from the top
// left, 9 the inside.
enum {
  AREA_HANDLE_NONE = 0,
  AREA_HANDLE_TOP_LEFT = 1,
  AREA_HANDLE_TOP = 2,
  AREA_HANDLE_TOP_RIGHT = 3,
  AREA_HANDLE_RIGHT = 4,
  AREA_HANDLE_BOTTOM_RIGHT = 5,
  AREA_HANDLE_BOTTOM = 6,
  AREA_HANDLE_BOTTOM_LEFT = 7,
  AREA_HANDLE_LEFT = 8,
  AREA_HANDLE_MOVE = 9,
};

// The fields of an area as the user sees them, origin at the displayed card's
// lower-left corner.
enum AREA_FIELD { AREA_FIELD_X, AREA_FIELD_Y, AREA_FIELD_WIDTH, AREA_FIELD_HEIGHT, AREA_FIELD_COUNT };

typedef struct _AREA_EDITOR {
  DWORD cbSize;
  DWORD dwSignature;
  HGLOBAL hSelf;
  HDC hdcPicture;
  RECT rcClient;  // after a drawing: left / top are the page-to-picture offset
  LONG bPortrait;
  LONG bMillimetres;
  LONG bFull;
  LONG bDefined;
  LONG bUndefined;
  LONG bDragging;
  LONG xResolution;
  LONG yResolution;
  LONG cxCard;  // W: across the card in its portrait position
  LONG cyCard;  // L: along it
  LONG cAreas;
  CARD_AREA_SET *pAreas;
  LONG iSelected;
  LONG iHandle;
  POINT ptLast;
  RECT rcClipSaved;
} AREA_EDITOR;

AREA_EDITOR *AreaEdCreate();
void AreaEdFree(AREA_EDITOR *pEditor);
BOOL AreaEdValid(const AREA_EDITOR *pEditor);

// Card size in dots of a device mode, W across and L along.
void AreaCardSize(const CARD_DEVMODE *pdm, LONG *pW, LONG *pL);
// The 60 x 60 area at the displayed lower-left corner.
RECT AreaDefault(BOOL bPortrait, LONG W, LONG L);
BOOL AreaEmpty(const RECT *pArea);
// A field's value in dots, and the resolution it is shown with.
LONG AreaFieldValue(const RECT *pArea, AREA_FIELD field, BOOL bPortrait, LONG W, LONG L);
LONG AreaFieldResolution(AREA_FIELD field, BOOL bPortrait, LONG xResolution, LONG yResolution);
// Dots as tenths of a millimetre or thousandths of an inch, and that as text.
LONG AreaDotsToUnit(LONG dots, LONG dpi, BOOL bMillimetres);
LONG AreaUnitToDots(LONG value, LONG dpi, BOOL bMillimetres);
void AreaUnitText(LONG dots, LONG dpi, BOOL bMillimetres, LPWSTR pText, DWORD cch);

// Why the set is packed, by the lParam of the packing command.
#define AREA_PACK_OPENED 0
#define AREA_PACK_NUMBER 2149
#define AREA_PACK_DELETED 2150
// Moves the filled areas to the front in their order; returns how many there
// are and corrects the selected number (1-based) as `iReason` says.
LONG AreaPack(CARD_AREA_SET *pSet, LONG *piSelected, LPARAM iReason);

// A field's text in the unit (tenths of a millimetre or thousandths of an inch):
// FALSE when the text is not one number of the unit to its end.
BOOL AreaParseUnitText(LPCWSTR pText, BOOL bMillimetres, LONG *pValue);
// The area of four field values (dots, as the fields show them) of any size
// above 0. AREA_FIELD_COUNT when it lies within the card; otherwise the field
// that puts it off the card (a size larger than the card, else the position),
// and the area is left as it was.
AREA_FIELD AreaFromFields(const LONG dots[AREA_FIELD_COUNT], BOOL bPortrait, LONG W, LONG L, RECT *pArea);

// Outcome of a typed field value.
enum AREA_TYPED { AREA_TYPED_LEFT, AREA_TYPED_SAME, AREA_TYPED_STORED, AREA_TYPED_REFUSED };
// Applies a typed text to the area (the default area when it is empty).
AREA_TYPED AreaApplyTypedText(RECT *pArea, AREA_FIELD field, LPCWSTR pText, BOOL bMillimetres, BOOL bPortrait,
                              LONG W, LONG L, LONG xResolution, LONG yResolution);
// Applies an up-down position (dots) to the area.
void AreaApplyUpDown(RECT *pArea, AREA_FIELD field, LONG position, BOOL bPortrait, LONG W, LONG L);
// The range (from, to) and position of a field's up-down.
void AreaUpDownRange(const RECT *pArea, AREA_FIELD field, BOOL bPortrait, LONG W, LONG L, LONG *pFrom, LONG *pTo,
                     LONG *pPosition);
// Clamps an area into the card; TRUE when it changed. An area left without width
// or height becomes empty.
BOOL AreaClamp(RECT *pArea, LONG W, LONG L);

// Picture geometry and mouse handling.
RECT AreaEdMargins(const AREA_EDITOR *pEditor);
BOOL AreaEdScale(const AREA_EDITOR *pEditor, double *pxScale, double *pyScale);
RECT AreaEdCardRect(const AREA_EDITOR *pEditor);
RECT AreaEdDotsToPixels(const AREA_EDITOR *pEditor, const RECT *pArea);
RECT AreaEdPixelsToDots(const AREA_EDITOR *pEditor, const RECT *pPixels);
int AreaEdHitTest(const RECT *pRect, POINT pt);
LPCWSTR AreaEdCursor(int iHandle);
int AreaEdDragHandle(int iHandle, RECT *pRect, POINT pt, POINT ptLast);
RECT AreaEdClipRect(HWND hPage, POINT pt, const AREA_EDITOR *pEditor);
BOOL AreaEdMouseDown(HWND hPage, AREA_EDITOR *pEditor, POINT pt);
BOOL AreaEdMouseMove(HWND hPage, AREA_EDITOR *pEditor, POINT pt);
// Ends a drag: the cursor clipping from before it is given back, and the
// capture released. A press during a drag ends it the same way.
BOOL AreaEdMouseUp(AREA_EDITOR *pEditor);
// Ends a drag whose capture went elsewhere, leaving the capture where it is.
BOOL AreaEdCaptureLost(AREA_EDITOR *pEditor);
BOOL AreaEdDraw(AREA_EDITOR *pEditor);
// Where the drawing puts the "(0,0) " label, in picture pixels.
RECT AreaEdOriginLabelRect(const AREA_EDITOR *pEditor);
// The grid's pitch in pixels across (or down) the picture.
double AreaEdGridPitch(const AREA_EDITOR *pEditor, BOOL bDown);
// Integer square root, rounded to within a half, as the grid's corners use it.
LONG AreaEdSqrt(LONG value);
