// The spooler's bidirectional-communication client objects: a request carries one
// schema and its input data; the spooler object binds to a printer and sends requests
// to the printer's language monitor (SendRecvBidiData).
#pragma once

#include <objbase.h>
#include <windows.h>
#include <winsplp.h>

#ifndef E_HANDLE
#define E_HANDLE ((HRESULT)0x80070006L)
#endif

extern "C" const CLSID CLSID_BidiSpl;
extern "C" const CLSID CLSID_BidiRequest;
extern "C" const IID IID_IBidiSpl;
extern "C" const IID IID_IBidiRequest;
extern "C" const IID IID_IBidiRequestContainer;

struct IBidiRequest : IUnknown {
  STDMETHOD(SetSchema)(LPCWSTR pszSchema) PURE;
  STDMETHOD(SetInputData)(const DWORD dwType, const BYTE *pData, const UINT uSize) PURE;
  // The Win32 result of the request's answer, as an HRESULT.
  STDMETHOD(GetResult)(HRESULT *phr) PURE;
  // Schema text and data are allocated with CoTaskMemAlloc; the caller frees both.
  STDMETHOD(GetOutputData)(const DWORD dwIndex, LPWSTR *ppszSchema, DWORD *pdwType, BYTE **ppData,
                           ULONG *uSize) PURE;
  STDMETHOD(GetEnumCount)(DWORD *pdwTotal) PURE;

 protected:
  ~IBidiRequest() = default;
};

struct IBidiRequestContainer;

struct IBidiSpl : IUnknown {
  // dwAccess: BIDI_ACCESS_USER or BIDI_ACCESS_ADMINISTRATOR.
  STDMETHOD(BindDevice)(const LPCWSTR pszDeviceName, const DWORD dwAccess) PURE;
  STDMETHOD(UnbindDevice)() PURE;
  STDMETHOD(SendRecv)(const LPCWSTR pszAction, IBidiRequest *pRequest) PURE;
  // Not offered: E_NOTIMPL.
  STDMETHOD(MultiSendRecv)(const LPCWSTR pszAction, IBidiRequestContainer *pRequestContainer) PURE;

 protected:
  ~IBidiSpl() = default;
};
