// Automation strings and variants.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

namespace {

// The block holds 4 spare bytes, the byte length, the characters and a NUL, so
// the characters keep the allocator's alignment less 8.
constexpr size_t kHeader = 8;
constexpr UINT kMaxChars = 0x3FFFFFF0;

}  // namespace

// Lays out one block as 4 spare bytes, a DWORD byte count, the characters and a NUL, and returns a
// pointer to the characters, so that SysStringLen can read the count just before them. With a
// two-byte OLECHAR and ui = 3, bytes is 6 and the block is 8 + 6 + 2 = 16 bytes.
BSTR WINAPI SysAllocStringLen(const OLECHAR *strIn, UINT ui) {
  // The cap keeps the byte count in a DWORD: 0x3FFFFFF0 characters are 0x7FFFFFE0 bytes.
  if (ui > kMaxChars) return nullptr;
  size_t bytes = (size_t)ui * sizeof(OLECHAR);
  auto *block = static_cast<BYTE *>(std::malloc(kHeader + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  DWORD length = (DWORD)bytes;
  std::memcpy(block + kHeader - sizeof(DWORD), &length, sizeof(length));
  auto *text = reinterpret_cast<OLECHAR *>(block + kHeader);
  // With no source the characters are zeroed, so the string holds ui NULs.
  if (strIn != nullptr) std::memcpy(text, strIn, bytes);
  else std::memset(text, 0, bytes);
  text[ui] = 0;
  return text;
}

BSTR WINAPI SysAllocString(const OLECHAR *psz) {
  if (psz == nullptr) return nullptr;
  size_t n = 0;
  while (psz[n] != 0) {
    // Returns null rather than scanning past the largest length SysAllocStringLen accepts.
    if (++n > kMaxChars) return nullptr;
  }
  return SysAllocStringLen(psz, (UINT)n);
}

void WINAPI SysFreeString(BSTR bstrString) {
  // Steps back over the header to the pointer malloc returned.
  if (bstrString != nullptr) std::free(reinterpret_cast<BYTE *>(bstrString) - kHeader);
}

UINT WINAPI SysStringLen(BSTR pbstr) {
  if (pbstr == nullptr) return 0;
  DWORD length = 0;
  std::memcpy(&length, reinterpret_cast<BYTE *>(pbstr) - sizeof(DWORD), sizeof(length));
  // The header holds bytes, so the count is halved back to characters.
  return length / sizeof(OLECHAR);
}

void WINAPI VariantInit(VARIANTARG *pvarg) {
  if (pvarg == nullptr) return;
  std::memset(pvarg, 0, sizeof(*pvarg));
  pvarg->vt = VT_EMPTY;
}

HRESULT WINAPI VariantClear(VARIANTARG *pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  // Only strings and interface pointers own anything; every other type is dropped by the reset
  // below.
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  // The copy is built before the destination is cleared, so a failed string allocation leaves the
  // destination as it was.
  VARIANT copy = *pvargSrc;
  if (copy.vt == VT_BSTR && copy.bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal != nullptr) {
    copy.punkVal->AddRef();
  }
  VariantClear(pvargDest);
  *pvargDest = copy;
  return S_OK;
}
