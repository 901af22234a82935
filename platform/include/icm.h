// Image colour management: colour profiles, transforms between them and the
// translation of bitmap bits (platform/src/icm.cpp). Include after <windows.h>.
//
// Profiles and transforms are ICC processing by a real colour engine. In the
// quad formats the fourth byte of each pixel is never a colour: it is copied
// from input to output unchanged.
#pragma once

typedef HANDLE HPROFILE;
typedef HPROFILE *PHPROFILE;
typedef HANDLE HTRANSFORM;

#define PROFILE_FILENAME 1
#define PROFILE_MEMBUFFER 2

#define PROFILE_READ 1
#define PROFILE_READWRITE 2

typedef struct tagPROFILE {
  DWORD dwType;
  PVOID pProfileData;
  DWORD cbDataSize;
} PROFILE, *PPROFILE, *LPPROFILE;

// Bitmap formats: the name gives the channel order of a pixel read as a
// little-endian number, so BM_xBGRQUADS holds the bytes R, G, B, x.
typedef enum {
  BM_x555RGB = 0x0000,
  BM_RGBTRIPLETS = 0x0002,
  BM_BGRTRIPLETS = 0x0004,
  BM_xRGBQUADS = 0x0008,
  BM_xBGRQUADS = 0x0010,
  BM_GRAY = 0x0103,
} BMFORMAT;

typedef BOOL(WINAPI *PBMCALLBACKFN)(ULONG ulMax, ULONG ulCurrent, LPARAM ulCallbackData);

// CreateColorTransformW flags.
#define PROOF_MODE 0x00000001
#define NORMAL_MODE 0x00000002
#define BEST_MODE 0x00000003
#define ENABLE_GAMUT_CHECKING 0x00010000
#define USE_RELATIVE_COLORIMETRIC 0x00020000
#define FAST_TRANSLATE 0x00040000

// dwShareMode / dwCreationMode of OpenColorProfileW (the file-sharing values).
#ifndef FILE_SHARE_READ
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#endif
#ifndef CREATE_NEW
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#endif

HPROFILE WINAPI OpenColorProfileW(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationMode);
BOOL WINAPI CloseColorProfile(HPROFILE hProfile);
// The source is the colour space: its lcsFilename names a profile file when it
// is not empty, else LCS_sRGB or LCS_CALIBRATED_RGB (endpoints and gammas) say
// what it is. hTargetProfile (optional) is the device simulated on the destination.
HTRANSFORM WINAPI CreateColorTransformW(LPLOGCOLORSPACEW pLogColorSpace, HPROFILE hDestProfile,
                                        HPROFILE hTargetProfile, DWORD dwFlags);
BOOL WINAPI DeleteColorTransform(HTRANSFORM hColorTransform);
// Strides of 0 mean rows of dwWidth pixels padded to 4 bytes. Source and
// destination may be the same memory.
BOOL WINAPI TranslateBitmapBits(HTRANSFORM hColorTransform, PVOID pSrcBits, BMFORMAT bmInput, DWORD dwWidth,
                                DWORD dwHeight, DWORD dwInputStride, PVOID pDestBits, BMFORMAT bmOutput,
                                DWORD dwOutputStride, PBMCALLBACKFN pfnCallBack, LPARAM ulCallbackData);
// One result byte per pixel: 0 in gamut, else how far out (1..255).
BOOL WINAPI CheckBitmapBits(HTRANSFORM hColorTransform, PVOID pSrcBits, BMFORMAT bmInput, DWORD dwWidth,
                            DWORD dwHeight, DWORD dwStride, PBYTE paResult, PBMCALLBACKFN pfnCallback,
                            LPARAM lpCallbackData);

// Platform extension for tests: live profiles and transforms of the process.
void PlatformIcmCounts(ULONG *pcProfiles, ULONG *pcTransforms);
