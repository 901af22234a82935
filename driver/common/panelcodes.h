// Panel codes and panel heats of the job records.
#pragma once

#include <windows.h>

#include "devmode.h"

#define PANEL_CODE_Y 1
#define PANEL_CODE_M 2
#define PANEL_CODE_C 3
#define PANEL_CODE_K 4
#define PANEL_CODE_H 6
#define PANEL_CODE_I 10

#define PANEL_HEAT_DYE 0
#define PANEL_HEAT_RESIN 3
#define PANEL_HEAT_OVERLAY 4

#define PANEL_HEAT_MIN (-99)
#define PANEL_HEAT_MAX 99

// Printer panel code of the panel at iPosition (0 = first printed) on side 1
// or 2; 0 for a position the ribbon does not print there.
LONG PanelCodeOf(const CARD_DEVMODE *pdm, LONG iSide, LONG iPosition);

// Heat value (-99..99) of a heat class on side 1 or 2.
LONG PanelHeatOf(const CARD_DEVMODE *pdm, LONG iSide, LONG iHeatClass);
