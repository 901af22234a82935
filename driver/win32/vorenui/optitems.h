// The item tree that the common sheet host can draw in place of our pages,
// built only when the capability words ask for it.
#pragma once

#include <windows.h>
#include <compstui.h>

#include "sheets.h"

#define OPTITEM_TEMPLATE_MARKER 0x5449  // "IT"
#define OPTITEM_CALLER_VERSION 0x153
#define OPTITEM_ITEM_VERSION 0x212

// Results of ApplyOptItems.
#define OPTITEMS_UNCHANGED 0
#define OPTITEMS_CHANGED 1

// None while dwCapsC has 0x800 (this build's setting).
PCOMPROPSHEETUI BuildOptItemSheet(SHEET_CONTEXT *pContext, int iSheetKind);
// Writes the fields of the items (UserData = item id) into the context's device mode.
LONG ApplyOptItems(SHEET_CONTEXT *pContext, POPTITEM pItems, DWORD cItems, PCPSUICBPARAM pParam);
// The sheets' callback: bDocument for the document sheets, else the device sheet.
LONG OptItemCallback(PCPSUICBPARAM pParam, BOOL bDocument);
