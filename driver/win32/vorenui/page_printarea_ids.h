// Controls and device-mode bits of the Print Area page (template 119), for the
// page and its tests.
#pragma once

enum {
  IDC_PRINTAREA_LIST = 2175,
  IDC_PRINTAREA_DIMSHADE = 2180,
  IDC_UV_YES = 1,
  IDC_UV_NO = 4,
};

// dwAreaFlags of the front; the back's are eight bits up.
#define PRINTAREA_FULL 0x4000u
#define PRINTAREA_DEFINED 0x8000u
#define PRINTAREA_UNDEFINED 0x10000u
#define PRINTAREA_OMIT_CHIP 0x20000u
#define PRINTAREA_OMIT_STRIPE 0x40000u
#define PRINTAREA_OMIT_SIGNATURE 0x80000u
#define PRINTAREA_IMAGE 0x100000u
#define PRINTAREA_OVERLAY 0x200000u
// dwOptions: the overlay panel printed on a side.
#define PRINTAREA_OPTIONS_FRONT_OVERLAY 0x400u
#define PRINTAREA_OPTIONS_BACK_OVERLAY 0x20000000u
// dwDeviceOptions.
#define PRINTAREA_DEVOPT_BACK_ONLY 0x2u
#define PRINTAREA_DEVOPT_SPLIT 0x4u
#define PRINTAREA_DEVOPT_DISABLE_PRINTING 0x40u
#define PRINTAREA_DEVOPT_FRONT_DIMSHADE 0x80000u
#define PRINTAREA_DEVOPT_BACK_DIMSHADE 0x100000u
// dwPrintOptions: the front's visual-security mark, its corner and its size.
#define PRINTAREA_SECURITY_CORNERS 0x3C0u
#define PRINTAREA_SECURITY_SMALL 0x10u
#define PRINTAREA_SECURITY_LARGE 0x20u
// dwCapsC: this build never asks the UV question.
#define PRINTAREA_CAPSC_NO_UV_CHECK 0x40000000u
