// Control ids and commands of the Lamination page (template 118) and its
// cartridge panels (173, 174), for the page and its tests.
#pragma once

enum {
  IDC_LAM_FIRST_PICTURE = 2304,
  IDC_LAM_PICTURE = 2305,
  IDC_LAM_OFFSET_H = 2203,
  IDC_LAM_OFFSET_SPIN = 2204,
  IDC_LAM_DWELL_TEXT = 2100,
  IDC_LAM_DWELL = 2101,
  IDC_LAM_SIDE = 2207,
  IDC_LAM_TABS = 2505,
  IDC_LAM_DEFAULT = 2436,
  IDC_LAM_AUTO_DETECT = 2434,
  IDC_LAM_NOTE = 2504,
  // In the panels.
  IDC_LAM_TYPE_FRONT = 2208,
  IDC_LAM_TYPE_BACK = 2506,
  IDC_LAM_TEMP_TEXT = 2102,
  IDC_LAM_TEMP = 2103,
  // Commands the page and its panels send themselves.
  CMD_LAM_SHOW_DWELL = 2161,
  CMD_LAM_SHOW_TEMP = 2162,
  CMD_LAM_DRAW_PICTURE = 2163,
  CMD_LAM_QUERY_CHOSEN = 2209,
  // The lamination position pictures: files named by strings, built-in bitmaps as the fallback.
  UI_STR_LAM_PORTRAIT = 1611,
  UI_STR_LAM_PORTRAIT_ROTATED = 1612,
  UI_STR_LAM_LANDSCAPE = 1613,
  UI_STR_LAM_LANDSCAPE_ROTATED = 1614,
  IDB_LAM_LANDSCAPE = 130,
  IDB_LAM_LANDSCAPE_ROTATED = 131,
  IDB_LAM_PORTRAIT = 132,
  IDB_LAM_PORTRAIT_ROTATED = 133,
};

#define LAM_TEMPLATE_PANEL_FRONT 173
#define LAM_TEMPLATE_PANEL_BACK 174
#define LAM_SPEED_MIN 8
#define LAM_SPEED_MAX 54
#define LAM_TEMP_MIN 500
#define LAM_TEMP_MAX 1700
#define LAM_OFFSET_LIMIT 100
