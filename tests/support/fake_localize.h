// The outside localisation server as the tests stand it in: a COM class whose
// texts, failures and calls a test sets and reads through g_server.
#pragma once

#include <objbase.h>
#include <oleauto.h>

#include <map>
#include <string>
#include <vector>

#include "ilocalize.h"
#include "platform/com.h"

namespace test_support {

// The outside localisation server as a test stands it in.
struct SERVER_STATE {
  // Looked up by id in GetString; an id with no entry comes back as missing with a null text.
  std::map<UINT, std::u16string> texts;
  // Copied into the `failed` out-parameter of every Initialize call.
  LONG initFailed = 0;
  // The three Initialize arguments joined as "product|driver|maker".
  std::u16string initArgs;
  // Every id GetString was asked for, in call order, found or not.
  std::vector<UINT> asked;
};
// GetString and Initialize dereference this without a check, so a test must point it at a
// SERVER_STATE before either can run.
inline SERVER_STATE *g_server = nullptr;

// Its reference count starts at 1, and each object's life is bracketed by ComObjectCreated and
// ComObjectDestroyed.
class CFakeLocalize final : public ILocalize {
 public:
  CFakeLocalize() { platform::ComObjectCreated(); }
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    // IUnknown, IDispatch and ILocalize all get the same pointer.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_ILocalize)) {
      *ppv = static_cast<ILocalize *>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG r = --refs_;
    if (r == 0) {
      platform::ComObjectDestroyed();
      delete this;
    }
    return r;
  }
  // The IDispatch methods are all E_NOTIMPL, so the fake is reached only through the ILocalize
  // vtable.
  STDMETHODIMP GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, tagDISPPARAMS *, VARIANT *, tagEXCEPINFO *, UINT *) override {
    return E_NOTIMPL;
  }
  // The call always succeeds; a missing text shows only in `*missing`.
  STDMETHODIMP GetString(UINT id, BSTR *text, LONG *missing) override {
    g_server->asked.push_back(id);
    auto it = g_server->texts.find(id);
    *missing = it == g_server->texts.end();
    *text = *missing ? nullptr : SysAllocString(it->second.c_str());
    return S_OK;
  }
  STDMETHODIMP Reserved() override { return E_NOTIMPL; }
  STDMETHODIMP Initialize(BSTR product, BSTR driver, BSTR maker, LONG *failed) override {
    g_server->initArgs = std::u16string(product) + u"|" + driver + u"|" + maker;
    *failed = g_server->initFailed;
    return S_OK;
  }

 private:
  // Private, so the object is deleted only by the Release that drops the count to 0.
  ~CFakeLocalize() = default;
  ULONG refs_ = 1;
};

// The creation reference is released after the query. On success the caller holds the only
// reference (1+1-1). On failure the count falls to 0, the object is deleted, and `*ppv` is null.
inline HRESULT MakeFake(REFIID riid, void **ppv) {
  CFakeLocalize *object = new CFakeLocalize;
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace test_support
