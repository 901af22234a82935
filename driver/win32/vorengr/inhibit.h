// Print-inhibit mask of a page whose side has an I panel: a 1-bpp DIB
// section of the printable area (exchanged in landscape), white at first.
// A black (0) pixel marks the dot for the renderer. The mask's handle is
// also an engine surface handle, so the renderer locks it with
// EngLockSurface; its rows are the printable width x 4 bytes long in the
// row buffer (pMaskRow / cbMaskRow) that comes with it.
#pragma once

#include <windows.h>
#include <winddi.h>

struct _CARD_PDEV;

#define INHIBIT_NAME_BYTES 521   // pending "~i" file name: 259 characters and the terminator, zeroed
#define INHIBIT_NAME_CCH 259
#define INHIBIT_VALUE_BYTES 1040  // the printer-data image path as read
// Largest inhibit image file read: a 32-bit image of 2048 x 2048 pixels, far
// more than a card's printable area, which is all of an image that is used.
#define INHIBIT_IMAGE_MAX_BYTES (16 * 1024 * 1024)

#define INHIBIT_VALUE_FRONT u"InhibitImageFileFront"
#define INHIBIT_VALUE_BACK u"InhibitImageFileBack"

// Orientations of an image against the mask.
#define INHIBIT_WIDE_ON_WIDE 0
#define INHIBIT_TALL_ON_WIDE 1  // turned by 90 degrees
#define INHIBIT_TALL_ON_TALL 2
#define INHIBIT_WIDE_ON_TALL 3  // turned by 270 degrees

// Page start: builds the mask, applies the side's printer-data image and
// sets up the name and row buffers. TRUE without doing anything when the
// page's side has no I panel; a failure leaves the page without a mask.
BOOL InhibitBuild(struct _CARD_PDEV *pdev);
// Deletes the mask and frees the name and row buffers. Always TRUE.
BOOL InhibitRelease(struct _CARD_PDEV *pdev);
// Applies the image named by InhibitImageFileFront / InhibitImageFileBack
// (back for the back page of a two-sided card): TRUE when none is set.
BOOL InhibitApplyPrinterImage(struct _CARD_PDEV *pdev);
// ANDs the bitmap file into the mask at the world position, turned as the
// orientation says; with fAlign an image smaller than its target is moved
// against the right and bottom edges of the printable area.
BOOL InhibitApplyImage(struct _CARD_PDEV *pdev, LPCWSTR pwszFile, HSURF hsurfMask, POINTL ptPos,
                       LONG iOrientation, BOOL fAlign);
// Draws cch characters black into the mask in the rectangle, in a font made
// like the engine font (its IFIMETRICS and transform).
BOOL InhibitDrawText(HSURF hsurfMask, LPCWSTR pwszText, INT cch, FONTOBJ *pfo, const RECTL *prcl);
// The bitmap of an inhibit image file, opened once and checked on that
// handle: only a regular file (no directory, link, pipe or device) of at
// most INHIBIT_IMAGE_MAX_BYTES is read, and its bytes are decoded as BMP.
// Null with the reason in the last error otherwise; the caller deletes it.
HBITMAP InhibitImageLoad(LPCWSTR pwszPath);
// The world transform of the mask's device context for an orientation.
BOOL MaskSetOrientation(LONG cyMask, LONG cxMask, HDC hdc, LONG iOrientation);

// The "~i" route: a pending file name (pwszPendingInhibit) is applied at the
// saved position (aiInhibitPos), orientation 0, no alignment, and cleared.
// Called when the next escape begins and before the page is rendered. A
// name that InhibitNameResolve refuses is dropped unopened, like a missing
// file. TRUE when nothing is pending.
BOOL InhibitApplyPending(struct _CARD_PDEV *pdev);
// A "~i" name is taken only inside the directory of the side's own
// printer-data image (InhibitImageLoad then reads only a regular file
// there): a plain file name is looked for in that directory; a full path
// must lie directly in it.
// Without that value every name is refused. The resolved path goes into
// pwszOut (cchOut characters). FALSE with ERROR_ACCESS_DENIED when refused.
BOOL InhibitNameResolve(struct _CARD_PDEV *pdev, LPCWSTR pwszName, WCHAR *pwszOut, size_t cchOut);
// Reads the side's printer-data image path (zero-terminated) into a buffer
// of INHIBIT_VALUE_BYTES; FALSE when it is not set, not text or empty.
BOOL InhibitReadSideValue(struct _CARD_PDEV *pdev, WCHAR *pwszValue);

// Card template overlay of ribbons with an F panel, which no device mode
// reaches: nothing to build and nothing to release for any other ribbon.
BOOL TemplateBuild(struct _CARD_PDEV *pdev);
BOOL TemplateRelease(struct _CARD_PDEV *pdev);
