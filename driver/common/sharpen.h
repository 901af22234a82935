// Sharpening filter: each line is filtered in place as it arrives, from the
// line and the two lines before it, kept in a ring of four line buffers of
// precomputed neighbour terms.
#pragma once

#include <windows.h>

#include "devmode.h"
#include "drvcontext.h"

#define SHARPEN_RING_LINES 4
#define SHARPEN_BYTES_PER_DOT 16  // four i32 neighbour terms: red, green, blue, top byte

typedef struct _SHARPEN_HEADER {
  LONG iRing;    // slot the next line goes to
  LONG cLines;   // lines filtered with the block; 0 until the first one
  LONG lCentre[256];
  LONG lNeighbour[256];
  ULONGLONG ulLineOffset[SHARPEN_RING_LINES];  // byte offsets of the ring's line buffers in the block
} SHARPEN_HEADER;
static_assert(sizeof(SHARPEN_HEADER) == 2088);

// Bytes of a block for lines of cx dots; 0 when cx is out of range.
DWORD SharpenBlockSize(LONG cx);
// The sharpness the filter uses: values of 100 and above act as 99.
LONG SharpenEffectiveSharpness(SHORT sSharpness);
BOOL SharpenAlloc(DRV_CONTEXT *pCtx);
void SharpenFree(DRV_CONTEXT *pCtx);
BOOL SharpenInit(const DRV_CONTEXT *pCtx, PVOID pBlock, DWORD cbBlock);
// TRUE when the block's filter leaves every line as it is (sharpness 0).
BOOL SharpenIsIdentity(const void *pBlock);
// Filters one line of 32-bit pixels in place; a line longer than the block
// was made for is refused with ERROR_INVALID_DATA.
BOOL SharpenLine(PVOID pBlock, DWORD *pdwPixels, DWORD cPixels);
// What filtering the line would leave in the block, with the line itself
// left as it is: a copy of a block, fed the two lines before some line,
// filters that line and the lines after it as the block would have.
BOOL SharpenFeedLine(PVOID pBlock, const DWORD *pdwPixels, DWORD cPixels);
// Moves the block on by cLines lines without their contents, as a copy does
// before it is fed the two lines it needs; their terms must not be read.
BOOL SharpenSkipLines(PVOID pBlock, DWORD cLines);
