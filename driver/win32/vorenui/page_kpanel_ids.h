// Controls and device-mode bits of the K Panel Resin page (template 120), for
// the page and its tests.
#pragma once

enum {
  IDC_KPANEL_FULL = 2151,
  IDC_KPANEL_DEFINED = 2152,
  IDC_KPANEL_UNDEFINED = 2153,
  IDC_KPANEL_K_ONLY = 2154,
  IDC_KPANEL_YMC_UNDER_K = 2155,
};

// dwAreaFlags: the front's all-black choices; the back's are three bits up.
#define KPANEL_FRONT_FULL 0x4u
#define KPANEL_FRONT_DEFINED 0x8u
#define KPANEL_FRONT_UNDEFINED 0x10u
#define KPANEL_BACK_FULL 0x20u
#define KPANEL_BACK_DEFINED 0x40u
#define KPANEL_BACK_UNDEFINED 0x80u
#define KPANEL_FRONT_K_ONLY 0x100u
#define KPANEL_BACK_K_ONLY 0x200u
// dwDeviceOptions the page clears without a flipper.
#define KPANEL_DEVOPT_BACK_ONLY 0x2u
#define KPANEL_DEVOPT_SPLIT 0x4u
