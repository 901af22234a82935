/*
 * Stores the printer's card forms in printer data and builds, matches and clamps form lists from
 * it. FormsWritePrinterData writes the shipped geometry and names as a normal and an alternative
 * PRINTER_FORMS_DATA image, each followed by a count, and FormsReadPrinterData reads one image
 * back, pointing each record's name into the caller's buffer. FormsGetList gathers entries from
 * that data, from the spooler's form list or from both, and PackForms copies them into one
 * LocalAlloc block that the caller frees. FormsFind and FormsGetCardForm work on that list by
 * name, size or index, and FormsGetCardForm ends with the custom-size clamp.
 */
#include "forms.h"

#include <new>
#include <vector>

#include "platform/module.h"
#include "platform/text.h"
#include "printerdata.h"

namespace {

constexpr DWORD kFormLongs = 6;  // cx, cy, left, top, right, bottom

// An entry copies a form record but keeps its name as a pointer and length into a buffer owned by
// the caller of the Append functions, so those buffers must stay alive until PackForms has copied
// the names.
struct FORM_ENTRY {
  FORM_INFO_1W info;
  const WCHAR *name;
  size_t cchName;
};

// One block: the records, then each name with a terminator.
FORM_INFO_1W *PackForms(const std::vector<FORM_ENTRY> &entries, LPDWORD pcForms) {
  // Example: two entries with names of 5 and 6 characters need two records plus (6 + 7) *
  // sizeof(WCHAR) = 26 bytes of names.
  size_t bytes = entries.size() * sizeof(FORM_INFO_1W);
  for (const FORM_ENTRY &e : entries) bytes += (e.cchName + 1) * sizeof(WCHAR);
  // LPTR zeroes the block; with no entries one byte is allocated, so an empty list still returns a
  // non-null block with a count of 0.
  BYTE *block = static_cast<BYTE *>(LocalAlloc(LPTR, bytes ? bytes : 1));
  if (!block) return nullptr;
  FORM_INFO_1W *records = reinterpret_cast<FORM_INFO_1W *>(block);
  // Names start right after the last record, so the record array's size keeps them WCHAR-aligned.
  WCHAR *name = reinterpret_cast<WCHAR *>(block + entries.size() * sizeof(FORM_INFO_1W));
  for (size_t i = 0; i < entries.size(); ++i) {
    records[i] = entries[i].info;
    if (entries[i].cchName) memcpy(name, entries[i].name, entries[i].cchName * sizeof(WCHAR));
    name[entries[i].cchName] = 0;
    // Each record's pName is repointed into this block, because the pointer copied from the source
    // would lead into buffers that are freed when FormsGetList returns.
    records[i].pName = name;
    name += entries[i].cchName + 1;
  }
  *pcForms = static_cast<DWORD>(entries.size());
  return records;
}

// Adds the stored forms (normal or alternative) to the entries; the buffer
// holding their names is kept in `storage`.
BOOL AppendPrinterForms(HANDLE hPrinter, DWORD dwWhich, std::vector<FORM_ENTRY> &entries,
                        std::vector<ULONGLONG> &storage) {
  DWORD count = 0, needed = 0;
  // ULONGLONG elements keep the buffer 8-byte aligned, which FormsReadPrinterData demands for the
  // records it writes in place; the first try uses the size FormsWritePrinterData stores, and a
  // larger stored value is retried once at the size it reports, rounded up to whole elements.
  storage.assign((sizeof(PRINTER_FORMS_DATA) + 7) / 8, 0);
  if (!FormsReadPrinterData(hPrinter, &count, storage.data(), sizeof(PRINTER_FORMS_DATA), &needed, dwWhich)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
    storage.assign((static_cast<size_t>(needed) + 7) / 8, 0);
    if (!FormsReadPrinterData(hPrinter, &count, storage.data(), needed, &needed, dwWhich)) return FALSE;
  }
  const FORM_INFO_1W *records = reinterpret_cast<const FORM_INFO_1W *>(storage.data());
  // Stored names sit in fixed slots of CARD_FORM_NAME_CCH characters and need not be terminated,
  // so each length is bounded by the slot.
  for (DWORD i = 0; i < count; ++i)
    entries.push_back({records[i], records[i].pName, platform::WStrLenBounded(records[i].pName, CARD_FORM_NAME_CCH)});
  return TRUE;
}

BOOL AppendSpoolerForms(HANDLE hPrinter, std::vector<FORM_ENTRY> &entries, std::vector<ULONGLONG> &storage) {
  DWORD needed = 0, returned = 0;
  // A first call without a buffer that succeeds means the spooler has no forms to return; any
  // error but ERROR_INSUFFICIENT_BUFFER is a failure.
  if (EnumFormsW(hPrinter, 1, nullptr, 0, &needed, &returned)) return TRUE;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
  storage.assign((static_cast<size_t>(needed) + 7) / 8, 0);
  BYTE *buffer = reinterpret_cast<BYTE *>(storage.data());
  if (!EnumFormsW(hPrinter, 1, buffer, needed, &needed, &returned)) return FALSE;
  // The record array must fit inside the bytes the spooler filled before any record is read; the
  // product is taken in 64 bits so a large count cannot wrap.
  if (static_cast<ULONGLONG>(returned) * sizeof(FORM_INFO_1W) > needed) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const BYTE *end = buffer + needed;
  const FORM_INFO_1W *records = reinterpret_cast<const FORM_INFO_1W *>(buffer);
  for (DWORD i = 0; i < returned; ++i) {
    const BYTE *name = reinterpret_cast<const BYTE *>(records[i].pName);
    size_t cch = 0;
    // A name is measured only when it points inside the buffer, and never past its end; otherwise
    // its length is 0 and PackForms gives it an empty name.
    if (name && name >= buffer && name < end)
      cch = platform::WStrLenBounded(records[i].pName, static_cast<size_t>(end - name) / sizeof(WCHAR));
    entries.push_back({records[i], records[i].pName, cch});
  }
  return TRUE;
}

bool NamesEqual(const WCHAR *a, const WCHAR *b) {
  // Both lengths are bounded at one more than a slot, so at most CARD_FORM_NAME_CCH + 1 characters
  // of either name are read and compared.
  size_t la = platform::WStrLenBounded(a, CARD_FORM_NAME_CCH + 1);
  size_t lb = platform::WStrLenBounded(b, CARD_FORM_NAME_CCH + 1);
  return la == lb && memcmp(a, b, la * sizeof(WCHAR)) == 0;
}

// Differences are taken in 64 bits so that extreme LONG sizes cannot overflow. Example: a form
// 54000 wide against a request 54300 wide gives -300, within the tolerance of 353.
LONGLONG Distance(LONG a, LONG b) { return static_cast<LONGLONG>(a) - static_cast<LONGLONG>(b); }
bool WithinTolerance(LONGLONG d) { return d >= -CARD_FORM_SIZE_TOLERANCE && d <= CARD_FORM_SIZE_TOLERANCE; }

BOOL LoadShippedForms(HMODULE module, UINT id, LONG (*values)[kFormLongs]) {
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (!res) return FALSE;
  DWORD size = SizeofResource(module, res);
  HGLOBAL loaded = LoadResource(module, res);
  const void *bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return FALSE;
  // The resource must hold CARD_FORM_COUNT rows of six LONGs; a shorter one fails with
  // ERROR_INVALID_DATA and extra bytes are ignored.
  if (size < sizeof(LONG) * kFormLongs * CARD_FORM_COUNT) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  memcpy(values, bytes, sizeof(LONG) * kFormLongs * CARD_FORM_COUNT);
  return TRUE;
}

void SetFormGeometry(FORM_INFO_1W *form, const LONG *v) {
  form->Size = {v[0], v[1]};
  form->ImageableArea = {v[2], v[3], v[4], v[5]};
}

BOOL WriteForms(HANDLE hPrinter, const PRINTER_FORMS_DATA &data, DWORD dataIndex, DWORD countIndex) {
  DWORD count = CARD_FORM_COUNT;
  // The count written is always CARD_FORM_COUNT; it is written even when the data write failed,
  // and the result is TRUE only when both writes succeed.
  BOOL ok = PdWrite(hPrinter, &data, sizeof(data), dataIndex);
  return PdWrite(hPrinter, &count, sizeof(count), countIndex) && ok;
}

}  // namespace

BOOL FormsWritePrinterData(HANDLE hPrinter) {
  // Resources are taken from the module that holds this function's code, found by its address.
  HMODULE module = PlatformModuleOf(reinterpret_cast<const void *>(&FormsWritePrinterData));
  LONG forms[CARD_FORM_COUNT][kFormLongs], altForms[CARD_FORM_COUNT][kFormLongs];
  if (!LoadShippedForms(module, CARD_FORM_RES_FORMS, forms) ||
      !LoadShippedForms(module, CARD_FORM_RES_ALT_FORMS, altForms))
    return FALSE;

  PRINTER_FORMS_DATA data;
  memset(&data, 0, sizeof(data));
  for (UINT i = 0; i < CARD_FORM_COUNT; ++i) {
    WCHAR name[CARD_FORM_NAME_CCH + 1] = {};
    // The buffer leaves room for a terminator, but only CARD_FORM_NAME_CCH characters are copied
    // into the slot below, so a name of full slot length is stored unterminated. A failed load
    // that leaves no error code gets ERROR_RESOURCE_NAME_NOT_FOUND so the caller sees a reason.
    if (LoadStringW(module, CARD_FORM_STR_FIRST + i, name, CARD_FORM_NAME_CCH + 1) <= 0) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return FALSE;
    }
    memcpy(data.Names[i], name, sizeof(data.Names[i]));
    // pName stays 0 from the memset; FormsReadPrinterData rebuilds it from the name slots.
    data.Forms[i].Flags = FORM_PRINTER;
    SetFormGeometry(&data.Forms[i], forms[i]);
  }
  BOOL ok = WriteForms(hPrinter, data, PDI_FORMS, PDI_FORMS_COUNT);
  // The alternative image reuses the names and flags and replaces only the geometry; both images
  // are written even when the first write failed.
  for (UINT i = 0; i < CARD_FORM_COUNT; ++i) SetFormGeometry(&data.Forms[i], altForms[i]);
  return WriteForms(hPrinter, data, PDI_ALT_FORMS, PDI_ALT_FORMS_COUNT) && ok;
}

BOOL FormsReadPrinterData(HANDLE hPrinter, LPDWORD pcForms, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbNeeded,
                          DWORD dwWhich) {
  // The records are fixed up in place, so pBuffer must be aligned for FORM_INFO_1W.
  if (!pcForms || !pcbNeeded || (dwWhich != FORMS_WHICH_NORMAL && dwWhich != FORMS_WHICH_ALTERNATIVE) ||
      reinterpret_cast<ULONG_PTR>(pBuffer) % alignof(FORM_INFO_1W) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcForms = 0;
  *pcbNeeded = 0;
  DWORD dataIndex = dwWhich == FORMS_WHICH_NORMAL ? PDI_FORMS : PDI_ALT_FORMS;
  // The count is read from the index that follows the data's index.
  DWORD countIndex = dataIndex + 1;
  DWORD count = 0, countBytes = 0;
  // The count must be exactly four bytes; a value of another size is damaged data.
  if (!PdReadData(hPrinter, &count, sizeof(count), &countBytes, countIndex)) {
    // A count that does not fit a u32 is damaged, not a reason to ask for a larger buffer.
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (countBytes != sizeof(count)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  DWORD dataBytes = 0;
  if (!PdReadData(hPrinter, pBuffer, cbBuffer, &dataBytes, dataIndex)) {
    // The size value is only a claim: a caller must not be sent to allocate
    // whatever a damaged or forged one says.
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && dataBytes > CARD_FORMS_DATA_MAX) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    *pcbNeeded = dataBytes;
    // Below the limit the reported size is passed on and PdReadData's error is left in place;
    // AppendPrinterForms retries with this size on ERROR_INSUFFICIENT_BUFFER.
    return FALSE;
  }
  // Printer data can be written by any administrator: the count must fit the data.
  if (count == 0 || count > dataBytes / CARD_FORM_RECORD_BYTES) {
    // Example: the image FormsWritePrinterData stores is 208 bytes, two records of 104 bytes each
    // (a FORM_INFO_1W plus a name slot), so a count of 1 or 2 passes and 3 fails.
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  FORM_INFO_1W *records = static_cast<FORM_INFO_1W *>(pBuffer);
  // Names are taken to start right after count records, in slots of CARD_FORM_NAME_CCH characters,
  // which is the PRINTER_FORMS_DATA layout when count is CARD_FORM_COUNT; the pointers lead into
  // pBuffer, which must outlive them.
  WCHAR *names = reinterpret_cast<WCHAR *>(static_cast<BYTE *>(pBuffer) + count * sizeof(FORM_INFO_1W));
  for (DWORD i = 0; i < count; ++i) records[i].pName = names + i * CARD_FORM_NAME_CCH;
  *pcForms = count;
  *pcbNeeded = dataBytes;
  return TRUE;
}

FORM_INFO_1W *FormsGetList(HANDLE hPrinter, LPDWORD pcForms, DWORD dwKind) {
  // dwKind is unsigned, so one comparison rejects every value outside the four kinds.
  if (!pcForms || dwKind > FORM_LIST_ALTERNATIVE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *pcForms = 0;
  // The vectors throw std::bad_alloc when they cannot grow, and that becomes
  // ERROR_NOT_ENOUGH_MEMORY.
  try {
    std::vector<FORM_ENTRY> entries;
    // The storage vectors hold the buffers the entries' names point into and live until PackForms
    // has copied the names.
    std::vector<ULONGLONG> printerStorage, spoolerStorage;
    BOOL ok = TRUE;
    switch (dwKind) {
      case FORM_LIST_SPOOLER:
        ok = AppendSpoolerForms(hPrinter, entries, spoolerStorage);
        break;
      case FORM_LIST_PRINTER:
        ok = AppendPrinterForms(hPrinter, FORMS_WHICH_NORMAL, entries, printerStorage);
        break;
      case FORM_LIST_PRINTER_THEN_SPOOLER:
        // The printer's forms come first, so their indices here match those of FORM_LIST_PRINTER;
        // a failure of either read fails the whole list.
        ok = AppendPrinterForms(hPrinter, FORMS_WHICH_NORMAL, entries, printerStorage) &&
             AppendSpoolerForms(hPrinter, entries, spoolerStorage);
        break;
      case FORM_LIST_ALTERNATIVE:
        ok = AppendPrinterForms(hPrinter, FORMS_WHICH_ALTERNATIVE, entries, printerStorage);
        break;
    }
    if (!ok) return nullptr;
    return PackForms(entries, pcForms);
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL FormsFind(HANDLE hPrinter, const FORM_INFO_1W *pRequest, BOOL bNameOnly, CARD_FORM_CACHE *pCache) {
  if (!pRequest) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD count = 0;
  FORM_INFO_1W *forms = FormsGetList(hPrinter, &count, FORM_LIST_PRINTER);
  if (!forms) return FALSE;

  LONG found = -1;
  // A name match wins, the first in list order; a null or empty name skips this step.
  if (pRequest->pName && pRequest->pName[0]) {
    for (DWORD i = 0; i < count && found < 0; ++i)
      if (NamesEqual(forms[i].pName, pRequest->pName)) found = static_cast<LONG>(i);
  }
  // Size matching is skipped only when the request allows a name match alone and marks itself
  // FORM_PRINTER. A near match needs both dimensions within CARD_FORM_SIZE_TOLERANCE, and the
  // first such form in list order is taken.
  if (found < 0 && !(bNameOnly && (pRequest->Flags & FORM_PRINTER))) {
    const LONG rcx = pRequest->Size.cx, rcy = pRequest->Size.cy;
    for (DWORD i = 0; i < count && found < 0; ++i) {
      LONGLONG dx = Distance(forms[i].Size.cx, rcx), dy = Distance(forms[i].Size.cy, rcy);
      if (WithinTolerance(dx) && WithinTolerance(dy)) found = static_cast<LONG>(i);
    }
    // Without a near match, the chosen form is at least as large in both dimensions and exceeds
    // the request by the least total, the earlier form winning a tie. Example: for a request of
    // 50000 x 80000, a form of 54000 x 86000 (excess 10000) beats one of 62000 x 94100 (excess
    // 26100), and a form narrower than 50000 is never chosen.
    if (found < 0) {
      LONGLONG best = 0;
      LONG bestIndex = -1;
      for (DWORD i = 0; i < count; ++i) {
        LONGLONG dx = Distance(forms[i].Size.cx, rcx), dy = Distance(forms[i].Size.cy, rcy);
        if (dx < 0 || dy < 0) continue;
        if (bestIndex < 0 || dx + dy < best) {
          best = dx + dy;
          bestIndex = static_cast<LONG>(i);
        }
      }
      found = bestIndex;
    }
  }
  // This is also reached when no form is at least as large as the request.
  if (found < 0) {
    LocalFree(forms);
    SetLastError(ERROR_INVALID_FORM_SIZE);
    return FALSE;
  }
  if (pCache) {
    const FORM_INFO_1W &form = forms[found];
    pCache->dwFlags = form.Flags;
    pCache->dwGap = 0;
    // The slot keeps its place in the layout, but no process address goes into
    // a device mode that is stored and handed between processes.
    pCache->pNameSlot = 0;
    // The name field is zeroed first, so everything after the at most CARD_FORM_NAME_CCH copied
    // characters is zero.
    memset(pCache->wszName, 0, sizeof(pCache->wszName));
    memcpy(pCache->wszName, form.pName,
           platform::WStrLenBounded(form.pName, CARD_FORM_NAME_CCH) * sizeof(WCHAR));
    // The index refers to the FORM_LIST_PRINTER list that was searched.
    pCache->iFormIndex = found;
    pCache->Size = form.Size;
    pCache->ImageableArea = form.ImageableArea;
    // The request's own size and area are kept beside those of the matched form.
    pCache->RequestedSize = pRequest->Size;
    pCache->RequestedArea = pRequest->ImageableArea;
    pCache->dwGap2 = 0;
  }
  LocalFree(forms);
  return TRUE;
}

BOOL FormsGetCardForm(HANDLE hPrinter, const CARD_DEVMODE *pdm, LONG iFormIndex, FORM_INFO_1W *pForm) {
  if (!pdm || !pForm || iFormIndex < 0 || iFormIndex >= CARD_FORM_COUNT) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Alternative forms apply only to a device mode with the driver's signature, at least the device
  // version, at least 400 bytes of private data, the alternative-forms capability and the matching
  // device option.
  const CARD_DEVMODE_PRIVATE *priv = DmPrivate(pdm);
  bool alternative = priv->dwSignature == CARD_DM_SIGNATURE &&
                     pdm->dmPublic.dmDriverVersion >= CARD_DM_VERSION_DEVICE && pdm->dmPublic.dmDriverExtra >= 400 &&
                     (priv->dwCapsB & CARD_CAPSB_ALT_FORMS) == CARD_CAPSB_ALT_FORMS &&
                     (priv->dwDeviceOptions & CARD_DEVOPT_ALT_FORMS);
  DWORD kinds[2] = {FORM_LIST_PRINTER, FORM_LIST_ALTERNATIVE};
  // The second pass overwrites the flags and geometry of the first, so with alternative forms the
  // result comes from the alternative list, yet the index must exist in both lists.
  for (int pass = 0; pass < (alternative ? 2 : 1); ++pass) {
    DWORD count = 0;
    FORM_INFO_1W *forms = FormsGetList(hPrinter, &count, kinds[pass]);
    // Every failure here, a failed list read included, is reported as ERROR_INVALID_DATA.
    if (!forms || static_cast<DWORD>(iFormIndex) >= count) {
      if (forms) LocalFree(forms);
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    pForm->Flags = forms[iFormIndex].Flags;
    pForm->pName = nullptr;
    pForm->Size = forms[iFormIndex].Size;
    pForm->ImageableArea = forms[iFormIndex].ImageableArea;
    LocalFree(forms);
  }
  FormsClampCustomSize(priv, iFormIndex, pForm);
  return TRUE;
}

namespace {

// One dimension of the custom clamp: size and the two margins of that axis.
void ClampAxis(LONG requested, LONG minimum, LONG maximum, LONG *size, LONG *lo, LONG *hi) {
  LONGLONG formSize = *size;
  // A requested size of 0 keeps the form's own size; the value is then held within the bounds.
  LONGLONG value = requested ? requested : formSize;
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  LONGLONG marginLo = *lo;
  // The high margin is measured from the far edge of the old size, so each margin keeps its width
  // when the size changes.
  LONGLONG marginHi = formSize - *hi;
  if (marginHi < 0) marginHi = 0;
  // Margins wider than the new size collapse the imageable area to its middle: with margins of
  // 20000 each and a size of 25400, both edges become 12700. Example without collapse: a form
  // 54000 wide with edges at 1000 and 53000, requested at 30000, keeps its 1000 margins and gets
  // edges 1000 and 29000.
  if (marginLo + marginHi > value) {
    *lo = *hi = static_cast<LONG>(value / 2);
  } else {
    *lo = static_cast<LONG>(marginLo);
    *hi = static_cast<LONG>(value - marginHi);
  }
  *size = static_cast<LONG>(value);
}

}  // namespace

void FormsClampCustomSize(const CARD_DEVMODE_PRIVATE *pPrivate, LONG iFormIndex, FORM_INFO_1W *pForm) {
  // Only form 1 is clamped, and only with the custom-clamp capability; the width is held within
  // 25400 to 62000 and the length within 76200 to 94100, in the micrometres the form sizes use.
  if (!pPrivate || !pForm || iFormIndex != 1 || !(pPrivate->dwCapsB & CARD_CAPSB_CUSTOM_CLAMP)) return;
  ClampAxis(pPrivate->iCustomWidth, 25400, 62000, &pForm->Size.cx, &pForm->ImageableArea.left,
            &pForm->ImageableArea.right);
  ClampAxis(pPrivate->iCustomLength, 76200, 94100, &pForm->Size.cy, &pForm->ImageableArea.top,
            &pForm->ImageableArea.bottom);
}
