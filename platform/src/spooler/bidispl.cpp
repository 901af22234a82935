// The bidi client classes on top of SendRecvBidiData. Registered in the COM class
// table at load, as the system registers them at installation.
#include <bidispl.h>
#include <platform/com.h>
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/text.h"

// Provides two COM classes: a bidi request that holds one schema and optional input and later
// receives its answer, and a spooler object that binds to a printer and sends one request through
// SendRecvBidiData. A caller creates both through the class table filled at load. It fills the
// request with SetSchema and SetInputData, binds the spooler object with BindDevice, then calls
// SendRecv, which copies the printer's responses into the request through SetAnswer. Only after
// that do GetResult, GetEnumCount and GetOutputData succeed. Reference counting and the
// live-object count come from one shared template base, and MultiSendRecv returns E_NOTIMPL.
extern "C" const CLSID CLSID_BidiSpl = {0x2A614240, 0xA4C5, 0x4C33, {0xBD, 0x87, 0x1B, 0xC7, 0x09, 0x33, 0x16, 0x39}};
extern "C" const CLSID CLSID_BidiRequest = {0xB9162A23, 0x45F9, 0x47CC, {0x80, 0xF5, 0xFE, 0x0F, 0xE9, 0xB9, 0xE1, 0xA2}};
extern "C" const IID IID_IBidiSpl = {0xD580DC0E, 0xDE39, 0x4649, {0xBA, 0xA8, 0xBF, 0x0B, 0x85, 0xA0, 0x3A, 0x97}};
extern "C" const IID IID_IBidiRequest = {0x8F348BD7, 0x4B47, 0x4755, {0x8A, 0x9D, 0x0F, 0x42, 0x2D, 0xF3, 0xDC, 0x89}};
extern "C" const IID IID_IBidiRequestContainer = {
    0xD752F6C0, 0x94A8, 0x4275, {0xA7, 0x7D, 0x8F, 0x1D, 0x1A, 0x11, 0x21, 0xAE}};

namespace {

constexpr size_t kMaxSchemaChars = 4096;
// Input data is capped at 1 << 20 bytes.
constexpr UINT kMaxInputBytes = 1u << 20;

// Reference counting and the live-object count shared by both classes.
template <typename INTERFACE>
class CComObject : public INTERFACE {
 public:
  CComObject() { platform::ComObjectCreated(); }
  virtual ~CComObject() { platform::ComObjectDestroyed(); }
  CComObject(const CComObject &) = delete;
  CComObject &operator=(const CComObject &) = delete;

  // Only IUnknown and the interface the derived class names through OwnIid are answered, both with
  // the same pointer and an added reference.
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, OwnIid())) {
      *ppv = static_cast<INTERFACE *>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual const IID &OwnIid() const = 0;

 private:
  // Starts at 1 so the creator owns the first reference; Make releases it once the caller's
  // reference has been added.
  std::atomic<ULONG> m_refs{1};
};

class CBidiRequest final : public CComObject<IBidiRequest> {
 public:
  STDMETHODIMP SetSchema(LPCWSTR pszSchema) override {
    if (!pszSchema) return E_POINTER;
    // Bounding at one past the limit lets an overlong schema show up as n greater than
    // kMaxSchemaChars, so it is rejected instead of cut; an empty schema is rejected too.
    size_t n = platform::WStrLenBounded(pszSchema, kMaxSchemaChars + 1);
    if (n == 0 || n > kMaxSchemaChars) return E_INVALIDARG;
    m_schema.assign(pszSchema, n);
    return S_OK;
  }
  STDMETHODIMP SetInputData(const DWORD dwType, const BYTE *pData, const UINT uSize) override {
    // Null data is allowed only with size zero, and then the stored input becomes empty.
    if (dwType > BIDI_BLOB || uSize > kMaxInputBytes || (!pData && uSize)) return E_INVALIDARG;
    m_inputType = dwType;
    m_input.assign(pData, pData + uSize);
    return S_OK;
  }
  STDMETHODIMP GetResult(HRESULT *phr) override {
    if (!phr) return E_POINTER;
    // Before SendRecv has stored an answer, these queries report E_HANDLE.
    if (!m_answered) return E_HANDLE;
    *phr = m_result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(m_result);
    return S_OK;
  }
  STDMETHODIMP GetOutputData(const DWORD dwIndex, LPWSTR *ppszSchema, DWORD *pdwType, BYTE **ppData,
                             ULONG *uSize) override {
    // The out values are cleared first, so every later failure leaves the caller with null
    // pointers, size 0 and BIDI_NULL.
    if (!ppszSchema || !pdwType || !ppData || !uSize) return E_POINTER;
    *ppszSchema = nullptr;
    *ppData = nullptr;
    *uSize = 0;
    *pdwType = BIDI_NULL;
    if (!m_answered || dwIndex >= m_outputs.size()) return E_INVALIDARG;
    const OUTPUT &out = m_outputs[dwIndex];
    // Both buffers come from CoTaskMemAlloc, so the caller frees them with CoTaskMemFree; the
    // schema copy includes its terminator.
    auto *schema = static_cast<LPWSTR>(CoTaskMemAlloc((out.schema.size() + 1) * sizeof(WCHAR)));
    if (!schema) return E_OUTOFMEMORY;
    memcpy(schema, out.schema.c_str(), (out.schema.size() + 1) * sizeof(WCHAR));
    BYTE *data = nullptr;
    // Empty data is returned as a null pointer with size 0.
    if (!out.data.empty()) {
      data = static_cast<BYTE *>(CoTaskMemAlloc(out.data.size()));
      if (!data) {
        CoTaskMemFree(schema);
        return E_OUTOFMEMORY;
      }
      memcpy(data, out.data.data(), out.data.size());
    }
    *ppszSchema = schema;
    *ppData = data;
    *uSize = static_cast<ULONG>(out.data.size());
    *pdwType = out.type;
    return S_OK;
  }
  STDMETHODIMP GetEnumCount(DWORD *pdwTotal) override {
    if (!pdwTotal) return E_POINTER;
    if (!m_answered) return E_HANDLE;
    *pdwTotal = static_cast<DWORD>(m_outputs.size());
    return S_OK;
  }

  // For the spooler object.
  struct OUTPUT {
    std::u16string schema;
    DWORD type = BIDI_NULL;
    std::vector<BYTE> data;
  };
  const std::u16string &Schema() const { return m_schema; }
  DWORD InputType() const { return m_inputType; }
  // Non-const so SendRecv can point the container at the request's own bytes without copying them.
  std::vector<BYTE> &Input() { return m_input; }
  // Replaces any earlier answer, so a request sent again reports only the latest responses.
  void SetAnswer(DWORD result, std::vector<OUTPUT> outputs) {
    m_answered = true;
    m_result = result;
    m_outputs = std::move(outputs);
  }

 protected:
  const IID &OwnIid() const override { return IID_IBidiRequest; }

 private:
  std::u16string m_schema;
  DWORD m_inputType = BIDI_NULL;
  std::vector<BYTE> m_input;
  bool m_answered = false;
  DWORD m_result = ERROR_SUCCESS;
  std::vector<OUTPUT> m_outputs;
};

class CBidiSpl final : public CComObject<IBidiSpl> {
 public:
  ~CBidiSpl() override {
    if (m_printer) ClosePrinter(m_printer);
  }
  STDMETHODIMP BindDevice(const LPCWSTR pszDeviceName, const DWORD dwAccess) override {
    if (!pszDeviceName) return E_POINTER;
    if (dwAccess != BIDI_ACCESS_USER && dwAccess != BIDI_ACCESS_ADMINISTRATOR) return E_INVALIDARG;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr,
                                  dwAccess == BIDI_ACCESS_ADMINISTRATOR ? DWORD{PRINTER_ACCESS_ADMINISTER}
                                                                        : DWORD{PRINTER_ACCESS_USE}};
    HANDLE printer = nullptr;
    // The previous handle is closed only after the new open succeeds, so a failed BindDevice keeps
    // the old binding.
    if (!OpenPrinterW(pszDeviceName, &printer, &defaults)) return HRESULT_FROM_WIN32(GetLastError());
    if (m_printer) ClosePrinter(m_printer);
    m_printer = printer;
    return S_OK;
  }
  STDMETHODIMP UnbindDevice() override {
    if (!m_printer) return E_HANDLE;
    ClosePrinter(m_printer);
    m_printer = nullptr;
    return S_OK;
  }
  STDMETHODIMP SendRecv(const LPCWSTR pszAction, IBidiRequest *pRequest) override {
    if (!pszAction || !pRequest) return E_POINTER;
    if (!m_printer) return E_HANDLE;
    // Only requests of this module's CBidiRequest class can be sent; any other IBidiRequest fails
    // the cast and gets E_INVALIDARG.
    auto *request = dynamic_cast<CBidiRequest *>(pRequest);
    if (!request || request->Schema().empty()) return E_INVALIDARG;
    std::u16string action(pszAction, platform::WStrLenBounded(pszAction, kMaxSchemaChars));
    // A local copy that entry.pSchema points into for the call, and also the schema given to
    // responses that carry none.
    std::u16string schema = request->Schema();
    // Exactly one entry, numbered 0; the response loop keeps only entries with that number.
    BIDI_REQUEST_CONTAINER container{};
    container.Version = 1;
    container.Count = 1;
    BIDI_REQUEST_DATA &entry = container.aData[0];
    entry.dwReqNumber = 0;
    entry.pSchema = schema.data();
    entry.data.dwBidiType = request->InputType();
    std::vector<BYTE> &input = request->Input();
    // Only a BLOB carries its bytes; any other type is sent with the zero-initialized value union.
    if (entry.data.dwBidiType == BIDI_BLOB) {
      entry.data.u.biData.cbBuf = static_cast<DWORD>(input.size());
      entry.data.u.biData.pData = input.empty() ? nullptr : input.data();
    }
    PBIDI_RESPONSE_CONTAINER response = nullptr;
    DWORD e = SendRecvBidiData(m_printer, action.c_str(), &container, &response);
    // Any container returned with an error is still freed, and the request stays unanswered.
    if (e != ERROR_SUCCESS) {
      if (response) RouterFreeBidiResponseContainer(response);
      return HRESULT_FROM_WIN32(e);
    }
    try {
      std::vector<CBidiRequest::OUTPUT> outputs;
      DWORD result = ERROR_SUCCESS;
      // A null response on success gives an empty answer with ERROR_SUCCESS; with several matching
      // entries, the result kept is the last one's.
      for (DWORD i = 0; response && i < response->Count; i++) {
        const BIDI_RESPONSE_DATA &r = response->aData[i];
        if (r.dwReqNumber != 0) continue;
        result = r.dwResult;
        CBidiRequest::OUTPUT out;
        out.schema = r.pSchema ? std::u16string(r.pSchema, platform::WStrLenBounded(r.pSchema, kMaxSchemaChars)) : schema;
        out.type = r.data.dwBidiType;
        // Only BLOB bytes are copied; other types keep just their type.
        if (out.type == BIDI_BLOB && r.data.u.biData.pData)
          out.data.assign(r.data.u.biData.pData, r.data.u.biData.pData + r.data.u.biData.cbBuf);
        outputs.push_back(std::move(out));
      }
      request->SetAnswer(result, std::move(outputs));
    } catch (const std::bad_alloc &) {
      RouterFreeBidiResponseContainer(response);
      return E_OUTOFMEMORY;
    }
    if (response) RouterFreeBidiResponseContainer(response);
    return S_OK;
  }
  STDMETHODIMP MultiSendRecv(const LPCWSTR, IBidiRequestContainer *) override { return E_NOTIMPL; }

 protected:
  const IID &OwnIid() const override { return IID_IBidiSpl; }

 private:
  HANDLE m_printer = nullptr;
};

template <typename CLASS>
HRESULT Make(REFIID riid, void **ppv) {
  // On success the caller holds the only reference after the Release below; on a failed query that
  // Release deletes the object.
  CLASS *object = new (std::nothrow) CLASS;
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// Runs during static initialization of this file, mapping each CLSID to its factory before any
// creation request.
const bool g_registered = [] {
  platform::ComRegisterClass(CLSID_BidiSpl, Make<CBidiSpl>);
  platform::ComRegisterClass(CLSID_BidiRequest, Make<CBidiRequest>);
  return true;
}();

}  // namespace
