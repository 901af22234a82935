// Styles of the page templates beyond the frame's, for the resource compiler.
#pragma once

#include "pages_rc.h"

#define WS_GROUP 0x00020000L
#define BS_AUTORADIOBUTTON 0x9L
#define WS_VISIBLE 0x10000000L
#define WS_BORDER 0x00800000L
#define DS_CENTER 0x800L
#define DS_3DLOOK 0x04L
#define ES_AUTOHSCROLL 0x0080L
#define ES_MULTILINE 0x0004L
#define ES_READONLY 0x0800L
#define ES_NUMBER 0x2000L
#define ES_CENTER 0x0001L
#define CBS_DROPDOWN 0x2L
#define CBS_AUTOHSCROLL 0x40L
#define CBS_OWNERDRAWFIXED 0x10L
#define CBS_HASSTRINGS 0x200L
#define SS_BITMAP 0xEL
#define SS_ICON 0x3L
#define SS_CENTERIMAGE 0x200L
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define PBS_SMOOTH 0x01
#define IDCANCEL 2

// Up-downs beside their edit; every one of them with a numeric buddy shows no
// thousands separators, which its edit could not read back.
#define UDS_BESIDE_EDIT UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS
