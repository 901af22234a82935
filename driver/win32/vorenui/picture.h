// Pictures that pages draw into: a memory picture the size of a static control,
// filled with the button face, that bitmaps are drawn into (grey transparent)
// and that WM_PAINT copies into the control. A page keeps up to two of them in a
// holder in its data slot.
#pragma once

#include <windows.h>
#include <prsht.h>

#define PREVIEW_SIGNATURE 0x4F424744u  // "DGBO"
#define PREVIEW_KEY_COLOR RGB(128, 128, 128)
#define PREVIEW_HOLDER_PICTURES 2
// A page with pictures draws them again on this command.
#define CMD_PAGE_PICTURES 2163

typedef struct _PREVIEW_PICTURE {
  DWORD cbSize;       // sizeof(PREVIEW_PICTURE)
  DWORD dwSignature;  // PREVIEW_SIGNATURE
  HGLOBAL hMem;       // the moveable memory this record is locked in
  HWND hDlg;          // the owning page or dialog
  INT iControl;       // the control's id
  HWND hControl;
  RECT rcClient;      // the control's client rectangle: the memory picture's size
  HDC hdcMem;         // compatible with the control
  HGDIOBJ hbmOld;     // what the memory picture replaced in hdcMem
  HBITMAP hbmMem;
  HGDIOBJ hbrOld;     // what the face brush replaced in hdcMem
  HBRUSH hbrFace;     // button face
  LPVOID pOwnerData;  // the owning page's own use
} PREVIEW_PICTURE;

typedef struct _PREVIEW_HOLDER {
  DWORD cbSize;  // sizeof(PREVIEW_HOLDER), here and at the end
  HGLOBAL hMem;
  PREVIEW_PICTURE *pPicture[PREVIEW_HOLDER_PICTURES];
  DWORD cbSizeEnd;
} PREVIEW_HOLDER;

// The picture of a control of `hDlg`, or NULL (no such control, an empty one,
// or no memory).
PREVIEW_PICTURE *PreviewCreate(HWND hDlg, int iControl);
BOOL PreviewDestroy(PREVIEW_PICTURE *pPicture);
// TRUE for a record of the right size and signature; every operation asks first.
BOOL PreviewCheck(const PREVIEW_PICTURE *pPicture);
// A file of the library's own directory (pFile a name, or a string id of the
// library's table through MAKEINTRESOURCEW) as a DIB section at its own size;
// failing that, the library's bitmap resource pResource when one is named.
HBITMAP PreviewLoadBitmap(PREVIEW_PICTURE *pPicture, LPCWSTR pFile, LPCWSTR pResource);
// Stretches the bitmap's (xSrc, ySrc, cxSrc, cySrc) over (x, y, cx, cy) of the
// memory picture, pixels of `crKey` left out so the picture below shows.
BOOL PreviewDrawBitmap(PREVIEW_PICTURE *pPicture, HBITMAP hBitmap, COLORREF crKey, int x, int y, int cx, int cy,
                       int xSrc, int ySrc, int cxSrc, int cySrc);
// The picture anew: the button face, and over the whole of it the bitmap that
// PreviewLoadBitmap finds, stretched with grey left out; then the control is
// invalidated. FALSE when no bitmap was found (the face alone shows).
BOOL PreviewShowBitmap(PREVIEW_PICTURE *pPicture, LPCWSTR pFile, LPCWSTR pResource);
// The card's picture in one of its four positions, by PreviewShowBitmap: file-name
// strings and built-in bitmaps, each portrait, portrait rotated, landscape, landscape rotated.
struct PREVIEW_POSITIONS {
  int iFile[4];
  int iBitmap[4];
};
BOOL PreviewShowPosition(PREVIEW_PICTURE *pPicture, const PREVIEW_POSITIONS &ids, BOOL bLandscape, BOOL bRotated);
// Fills the memory picture with the button face again.
BOOL PreviewClear(PREVIEW_PICTURE *pPicture);
// Lets the control paint itself, then copies the memory picture into it.
BOOL PreviewPaint(PREVIEW_PICTURE *pPicture);

// The holder of a page: one picture for each of the controls that exists (0
// ends the list early), kept in the page's data slot. NULL, with nothing kept,
// when a picture cannot be made or the slot cannot be had.
PREVIEW_HOLDER *PreviewHolderCreate(HWND hDlg, const PROPSHEETPAGEW *pPage, const int *pControls, int cControls);
PREVIEW_HOLDER *PreviewHolderOf(const PROPSHEETPAGEW *pPage);
// The holder's picture of a control, NULL when it has none.
PREVIEW_PICTURE *PreviewHolderPicture(const PROPSHEETPAGEW *pPage, int iControl);
// Destroys the pictures and the holder and clears the page's data slot.
void PreviewHolderDestroy(const PROPSHEETPAGEW *pPage);
// WM_PAINT of a page with a holder: every picture into its control.
void PreviewHolderPaint(const PROPSHEETPAGEW *pPage);
