// DRV_CONTEXT: the part of a device that the colour tables and the sharpening
// filter work on. The graphics library embeds it in its PDEV; the user
// interface builds one on the stack for a preview. Both libraries read the
// same resources from different places, so resource access is one function
// pointer and the table code stays one.
#pragma once

#include <windows.h>

#include "devmode.h"

#define DRV_CONTEXT_SIGNATURE 0x58434452u  // bytes "RDCX"

typedef enum _DRV_RESOURCE_ID {
  DRV_RES_COLOR_RECORDS = 0,  // per-ribbon colour records
  DRV_RES_TONE_CURVE = 1,     // 256 u16
} DRV_RESOURCE_ID;

struct _DRV_CONTEXT;

// Finds one of the driver's resources. On success *ppData points into the
// module's resource data (read-only, alive as long as the module) and
// *pcbData holds its size.
typedef BOOL (*PFN_DRV_LOAD_RESOURCE)(const struct _DRV_CONTEXT *pCtx, DRV_RESOURCE_ID id,
                                      const void **ppData, DWORD *pcbData);

typedef struct _DRV_CONTEXT {
  DWORD cbSize;                           // sizeof(DRV_CONTEXT)
  DWORD dwSignature;                      // DRV_CONTEXT_SIGNATURE
  const CARD_DEVMODE *pDevmode;           // settings the tables and the filter are built from
  LONG cxLine;                            // dots per line (imageable width, or height in landscape)
  PFN_DRV_LOAD_RESOURCE pfnLoadResource;  // DrvCtxUserResource or DrvCtxEngineResource
  HANDLE hResourceModule;                 // HMODULE (user) or EngLoadModule handle (engine)
  PVOID pColorTables;                     // COLOR_TABLES, owned (ClrTablesAlloc/ClrTablesFree)
  DWORD cbColorTables;
  DWORD dwReserved;
  PVOID pSharpen;                         // sharpen block, owned (SharpenAlloc/SharpenFree)
  DWORD cbSharpen;
  DWORD dwReserved2;
} DRV_CONTEXT, *PDRV_CONTEXT;

// Sets up an empty context (no tables, no sharpen block).
BOOL DrvCtxInit(DRV_CONTEXT *pCtx, const CARD_DEVMODE *pDevmode, LONG cxLine,
                PFN_DRV_LOAD_RESOURCE pfnLoadResource, HANDLE hResourceModule);
// Frees what the context owns (tables, sharpen block) and clears it.
void DrvCtxRelease(DRV_CONTEXT *pCtx);
// TRUE when pCtx is a set-up context; otherwise FALSE with ERROR_INVALID_PARAMETER.
BOOL DrvCtxCheck(const DRV_CONTEXT *pCtx);
// Loads a resource through the context's function; FALSE with ERROR_INVALID_DATA when absent.
BOOL DrvCtxLoadResource(const DRV_CONTEXT *pCtx, DRV_RESOURCE_ID id, const void **ppData,
                        DWORD *pcbData);

// The user interface: FindResourceW / LoadResource, RT_RCDATA 3100 and 3101, from
// hResourceModule (an HMODULE, e.g. PlatformModuleOf(own function)).
BOOL DrvCtxUserResource(const DRV_CONTEXT *pCtx, DRV_RESOURCE_ID id, const void **ppData,
                        DWORD *pcbData);
// The graphics library: EngFindResource, type 257, ids 600 and 700, from
// hResourceModule (the handle EngLoadModule returned for the driver's own file).
BOOL DrvCtxEngineResource(const DRV_CONTEXT *pCtx, DRV_RESOURCE_ID id, const void **ppData,
                          DWORD *pcbData);

#define DRV_RES_USER_COLOR_RECORDS 3100
#define DRV_RES_USER_TONE_CURVE 3101
#define DRV_RES_ENGINE_TYPE 257
#define DRV_RES_ENGINE_COLOR_RECORDS 600
#define DRV_RES_ENGINE_TONE_CURVE 700
