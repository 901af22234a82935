// The outside localisation server, as the programs and the driver's user
// interface call it.
#pragma once

#include <objbase.h>
#include <oleauto.h>

struct ILocalize : IDispatch {
  STDMETHOD(GetString)(UINT stringId, BSTR *text, LONG *missing) PURE;
  STDMETHOD(Reserved)() PURE;  // never called
  STDMETHOD(Initialize)(BSTR productWord, BSTR driverName, BSTR makerName, LONG *failed) PURE;

 protected:
  ~ILocalize() = default;
};

// {1B393C37-B93A-49BA-8C23-80BA9211AA34}
inline constexpr IID IID_ILocalize = {0x1B393C37, 0xB93A, 0x49BA, {0x8C, 0x23, 0x80, 0xBA, 0x92, 0x11, 0xAA, 0x34}};
// {1A3777F7-6D36-44BD-931F-166B0DCF98DB}
inline constexpr CLSID CLSID_Localize = {0x1A3777F7, 0x6D36, 0x44BD, {0x93, 0x1F, 0x16, 0x6B, 0x0D, 0xCF, 0x98, 0xDB}};
