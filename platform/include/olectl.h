// OLE pictures: IPicture and OleLoadPicture, which reads a picture (a BMP file's
// bytes) from a stream.
#pragma once

#include <objidl.h>

typedef UINT OLE_HANDLE;
typedef LONG OLE_XPOS_HIMETRIC;
typedef LONG OLE_YPOS_HIMETRIC;
typedef LONG OLE_XSIZE_HIMETRIC;
typedef LONG OLE_YSIZE_HIMETRIC;

#define PICTYPE_UNINITIALIZED (-1)
#define PICTYPE_NONE 0
#define PICTYPE_BITMAP 1

#define CTL_E_INVALIDPICTURE ((HRESULT)0x800A01E1L)

struct IPicture : IUnknown {
  STDMETHOD(get_Handle)(OLE_HANDLE *pHandle) PURE;
  STDMETHOD(get_hPal)(OLE_HANDLE *phPal) PURE;
  STDMETHOD(get_Type)(SHORT *pType) PURE;
  STDMETHOD(get_Width)(OLE_XSIZE_HIMETRIC *pWidth) PURE;
  STDMETHOD(get_Height)(OLE_YSIZE_HIMETRIC *pHeight) PURE;
  // Draws the source rectangle (HIMETRIC, y up from the bottom: ySrc = height and
  // cySrc = -height show the picture upright) into x, y, cx, cy of the DC.
  STDMETHOD(Render)(HDC hDC, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                    OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT pRcWBounds) PURE;
  STDMETHOD(set_hPal)(OLE_HANDLE hPal) PURE;
  STDMETHOD(get_CurDC)(HDC *phDC) PURE;
  STDMETHOD(SelectPicture)(HDC hDCIn, HDC *phDCOut, OLE_HANDLE *phBmpOut) PURE;
  STDMETHOD(get_KeepOriginalFormat)(BOOL *pKeep) PURE;
  STDMETHOD(put_KeepOriginalFormat)(BOOL keep) PURE;
  STDMETHOD(PictureChanged)() PURE;
  STDMETHOD(SaveAsFile)(LPSTREAM pStream, BOOL fSaveMemCopy, LONG *pCbSize) PURE;
  STDMETHOD(get_Attributes)(DWORD *pDwAttr) PURE;

 protected:
  ~IPicture() = default;
};
typedef IPicture *LPPICTURE;

extern "C" const IID IID_IPicture;

// Reads `lSize` bytes of the stream (0: to its end) as a picture. A picture's
// HIMETRIC size is its pixel size at 96 pixels per inch.
HRESULT WINAPI OleLoadPicture(LPSTREAM lpstream, LONG lSize, BOOL fRunmode, REFIID riid, LPVOID *lplpvObj);
