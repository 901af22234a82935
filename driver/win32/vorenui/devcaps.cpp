// The operating system's capability query, answered from a default device
// mode (merged with the caller's) and the printer's card forms.
#include <windows.h>
#include <winspool.h>
#include <winddiui.h>

#include <new>

#include "devmode.h"
#include "forms.h"
#include "platform/module.h"

namespace {

// Every failure answer is GDI_ERROR.
constexpr DWORD kCapError = GDI_ERROR;
constexpr UINT kBinNameString = 1200;
constexpr int kBinNameCch = 24;
constexpr int kPaperNameCch = 64;
constexpr LONG kMinExtentX = 25400, kMaxExtent = 32767;

// The printer's forms that resolve by their own name, passed one by one to `emit`.
template <typename EMIT>
DWORD ForEachPaper(HANDLE hPrinter, EMIT emit) {
  DWORD count = 0;
  FORM_INFO_1W *forms = FormsGetList(hPrinter, &count, FORM_LIST_PRINTER);
  if (!forms) return kCapError;
  DWORD accepted = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!FormsFind(hPrinter, &forms[i], TRUE, nullptr)) continue;
    emit(accepted, i, forms[i]);
    ++accepted;
  }
  LocalFree(forms);
  return accepted;
}

// x goes in the low word and y in the high word; 32767 fits in 16 bits.
DWORD PackPoint(LONG x, LONG y) { return static_cast<DWORD>(MAKELONG(x, y)); }

void PutPoint(void *out, LONG x, LONG y) {
  if (out) *static_cast<POINT *>(out) = {x, y};
}

// `out` may be null when a caller first asks for a count. Each branch then writes nothing but
// returns the same answer.
DWORD Answer(HANDLE hPrinter, WORD iDevCap, void *out, const CARD_DEVMODE &dm) {
  switch (iDevCap) {
    case DC_FIELDS:
      return dm.dmPublic.dmFields;
    case DC_PAPERS:
      return ForEachPaper(hPrinter, [out](DWORD n, DWORD i, const FORM_INFO_1W &) {
        // The paper id uses the list index i rather than n, so it maps back to the form's place in
        // the printer's list.
        if (out) static_cast<WORD *>(out)[n] = static_cast<WORD>(CARD_FORM_PAPER_BASE + i);
      });
    case DC_PAPERSIZE:
      return ForEachPaper(hPrinter, [out](DWORD n, DWORD, const FORM_INFO_1W &form) {
        // FORM_INFO_1 sizes are in thousandths of a millimetre, and dividing by 100 gives the
        // tenths that DC_PAPERSIZE uses.
        if (out) static_cast<POINT *>(out)[n] = {form.Size.cx / 100, form.Size.cy / 100};
      });
    case DC_MINEXTENT:
      PutPoint(out, kMinExtentX, kMaxExtent);
      return PackPoint(kMinExtentX, kMaxExtent);
    case DC_MAXEXTENT:
      PutPoint(out, kMaxExtent, kMaxExtent);
      return PackPoint(kMaxExtent, kMaxExtent);
    case DC_BINS:
      if (out) *static_cast<WORD *>(out) = DMBIN_USER;
      return 1;
    case DC_DUPLEX:
      return 1;
    case DC_SIZE:
      return dm.dmPublic.dmSize;
    case DC_EXTRA:
      return dm.dmPublic.dmDriverExtra;
    case DC_VERSION:
      return dm.dmPublic.dmSpecVersion;
    case DC_DRIVER:
      return dm.dmPublic.dmDriverVersion;
    case DC_BINNAMES:
      if (out) {
        WCHAR *name = static_cast<WCHAR *>(out);
        // The 24-character slot is zeroed first, so a shorter name is still terminated.
        memset(name, 0, kBinNameCch * sizeof(WCHAR));
        // Strings are loaded from the module that contains this function.
        HMODULE module = PlatformModuleOf(reinterpret_cast<const void *>(&DrvDeviceCapabilities));
        if (LoadStringW(module, kBinNameString, name, kBinNameCch) <= 0) return kCapError;
      }
      return 1;
    case DC_ENUMRESOLUTIONS:
      if (out) {
        // One resolution is reported, as an x, y pair of LONGs.
        static_cast<LONG *>(out)[0] = dm.dmPublic.dmPrintQuality;
        static_cast<LONG *>(out)[1] = dm.dmPublic.dmYResolution;
      }
      return 1;
    case DC_FILEDEPENDENCIES:
      // No entries: a caller sizes its buffer by this answer, so nothing may be written.
      return 0;
    case DC_TRUETYPE:
      return DMTT_BITMAP;
    case DC_PAPERNAMES:
    case DC_MEDIAREADY:
      // Fills 64-character slots and copies at most 63 characters after zeroing each one.
      // DC_MEDIAREADY is answered with the same names.
      return ForEachPaper(hPrinter, [out](DWORD n, DWORD, const FORM_INFO_1W &form) {
        if (!out) return;
        WCHAR *slot = static_cast<WCHAR *>(out) + static_cast<size_t>(n) * kPaperNameCch;
        memset(slot, 0, kPaperNameCch * sizeof(WCHAR));
        for (int c = 0; c < kPaperNameCch - 1 && form.pName[c]; ++c) slot[c] = form.pName[c];
      });
    case DC_ORIENTATION:
      // Landscape is portrait turned by 270 degrees.
      return 270;
    case DC_COPIES:
      return 10000;
    case DC_COLLATE:
      return 0;
    default:
      return kCapError;
  }
}

}  // namespace

extern "C" DWORD WINAPI DrvDeviceCapabilities(HANDLE hPrinter, PWSTR pDeviceName, WORD iDevCap, VOID *pvOutput,
                                              DEVMODEW *pDevMode) {
  // CARD_DEVMODE is allocated without throwing, and a failed allocation answers GDI_ERROR.
  CARD_DEVMODE *dm = new (std::nothrow) CARD_DEVMODE;
  if (!dm) return kCapError;
  DWORD answer = kCapError;
  // The printer's defaults come first, and then the caller's device mode when one is given. A
  // failure of either step answers GDI_ERROR.
  if (DmSetDefaults(hPrinter, dm, pDeviceName) && (!pDevMode || DmMerge(hPrinter, dm, pDevMode)))
    answer = Answer(hPrinter, iDevCap, pvOutput, *dm);
  delete dm;
  return answer;
}
