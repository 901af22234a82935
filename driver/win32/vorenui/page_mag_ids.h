// Control ids and commands of the Magnetic Encoding page (template 117) and its
// track panel (171), for the page and its tests.
#pragma once

enum {
  IDC_MAG_MODE = 2460,
  IDC_MAG_COERCIVITY = 2462,
  IDC_MAG_SHIFT_LEFT = 2130,
  IDC_MAG_TABS = 2463,
  // In a track panel.
  IDC_MAG_TRACK_1 = 2112,
  IDC_MAG_TRACK_3 = 2114,
  IDC_MAG_TRACK_MODE = 2461,
  IDC_MAG_DENSITY = 2454,
  IDC_MAG_CUSTOM_DENSITY = 2455,
  IDC_MAG_DENSITY_SPIN = 2254,
  IDC_MAG_CHAR_SIZE = 2456,
  IDC_MAG_OFFSET = 2457,
  IDC_MAG_LRC = 2459,
  IDC_MAG_PARITY = 2458,
  IDC_MAG_REVERSE_BITS = 2465,
  IDC_MAG_LEADING_ZEROS = 2466,
  IDC_MAG_DEFAULT = 2436,
  // Commands.
  CMD_MAG_ENABLE = 2164,
  CMD_MAG_SHOW_TRACK = 2165,
};

#define MAG_TEMPLATE_PANEL 171
#define MAG_DENSITY_MIN 75
#define MAG_DENSITY_MAX 210
