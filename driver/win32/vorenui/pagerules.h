// Rules of the pages that change the working device mode, kept apart from the
// pages' controls so that hidden runs and the pages apply them alike.
#pragma once

#include <windows.h>

#include "sheets.h"

// Device Options page.
#define DEVOPT_BACK_SIDE_ONLY 0x2u
#define DEVOPT_SPLIT 0x4u
#define PRINTOPT_BACK_ON_FRONT 0x8u
#define DETECT_SUPPLIES_AT_PRINT 0x8000u
#define DETECT_LAMINATE_AT_PRINT 0x10000u
#define OPTIONS_BACK_OVERLAY 0x20000000u
#define AREA_BACK_IMAGE 0x10000000u
#define AREA_BACK_OVERLAY 0x20000000u
#define AREA_BACK_FULL_CARD 0x400000u
#define AREA_BACK_OTHER_CHOICES 0x0F800000u

// Results of the supply detections of the pages.
#define DETECT_CHANGED 2
#define DETECT_MATCHED 1
#define DETECT_NO_PRINTER 0
#define DETECT_NO_REPLY -1
#define DETECT_NO_TYPE -2
#define DETECT_NO_ADMIN -3

// Device Options: what a user's choice of each control does.
void DevOptRefresh(SHEET_CONTEXT *pContext);
void DevOptChooseRibbon(SHEET_CONTEXT *pContext, LONG iRibbonType);
void DevOptChooseFilm(SHEET_CONTEXT *pContext, LONG iFilmRow);
void DevOptSetBothSides(SHEET_CONTEXT *pContext, BOOL bChecked);
void DevOptSetSplit(SHEET_CONTEXT *pContext, BOOL bChecked);
int DlgPgDevOptDetectRibbon(HWND hPage, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext, int iQueryMode);
int DlgPgDevOptDetectFilm(HWND hPage, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext, int iQueryMode);

// Image Transfer: the media-defaults command for a sender (2436 the page's own
// button; 2048, 2054, 2057, 2201 from the other pages).
void ImgXferApplyMediaDefaults(SHEET_CONTEXT *pContext, int iSender);
// The card stock's media row: the last row in use for iCardType, NULL when there
// is none. Reading without a row gives 0; a write returns the old value and
// without a row does nothing.
MEDIA_INFO_DEFAULT *ImgXferMediaRow(SHEET_CONTEXT *pContext);
LONG MediaRowGetDwell(SHEET_CONTEXT *pContext);
LONG MediaRowSetDwell(SHEET_CONTEXT *pContext, LONG iValue);
LONG MediaRowGetTemp(SHEET_CONTEXT *pContext);
LONG MediaRowSetTemp(SHEET_CONTEXT *pContext, LONG iValue);
LONG CustomTransferSet(CARD_DEVMODE *pdm, LONG iValue);

// Lamination: cartridge 0 (front laminate) or 1 (back laminate).
int DlgPgLamDetectLaminate(HWND hPage, CARD_DEVMODE *pdm, SHEET_CONTEXT *pContext, int iCartridge, int iQueryMode);
