// Styles of the Image Color templates beyond the pages' shared ones.
#pragma once

#include "page_styles_rc.h"
#include "page_imgcolor_ids.h"

#define SS_RIGHT 0x2L
#define TBS_AUTOTICKS 0x0001
#define TBS_NOTICKS 0x0010
#define WS_EX_STATICEDGE 0x00020000L
