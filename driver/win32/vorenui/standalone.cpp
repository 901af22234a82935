#include "standalone.h"

#include <cstring>

#include "pagecommon.h"

namespace {

bool OwnLayout(const DEVMODEW *pdm) {
  if (pdm->dmSize != CARD_DM_PUBLIC_SIZE || pdm->dmDriverExtra < CARD_DM_PRIVATE_SIZE) return false;
  const auto *p = reinterpret_cast<const CARD_DEVMODE_PRIVATE *>(reinterpret_cast<const BYTE *>(pdm) + pdm->dmSize);
  return p->dwSignature == CARD_DM_SIGNATURE;
}

}  // namespace

BOOL StandaloneHoldsOurPrivatePart(const DEVMODEW *pdm) {
  if (pdm->dmDriverExtra < CARD_DM_PRIVATE_SIZE) return FALSE;
  // A foreign public size may leave the caller's private part unaligned.
  DWORD signature = 0;
  memcpy(&signature, reinterpret_cast<const BYTE *>(pdm) + pdm->dmSize, sizeof(signature));
  return signature == CARD_DM_SIGNATURE;
}

// Our own layout takes the run's copy whole; another public size takes the
// public fields it has room for and the private part where its dmSize puts it,
// its sizes kept, so that every setting of the run arrives.
void StandaloneWriteBack(const CARD_DEVMODE &copy, DEVMODEW *pdm) {
  if (OwnLayout(pdm)) {
    memcpy(pdm, &copy, sizeof(copy));
    return;
  }
  BYTE *out = reinterpret_cast<BYTE *>(pdm);
  const size_t publicBytes = pdm->dmSize < CARD_DM_PUBLIC_SIZE ? pdm->dmSize : CARD_DM_PUBLIC_SIZE;
  const WORD size = pdm->dmSize, extra = pdm->dmDriverExtra;
  memcpy(out, &copy, publicBytes);
  pdm->dmSize = size;
  pdm->dmDriverExtra = extra;
  memcpy(out + size, &copy.dmPrivate, CARD_DM_PRIVATE_SIZE);
}

// Only what the run changed in its copy goes back, placed in the caller's
// layout; the rest of the caller's bytes (its name, fields the copy does not
// carry) stay. A word goes back whole, so that a field the validation had
// corrected is never left half the caller's. A run whose private result the
// caller's private part cannot take (not ours) writes nothing: its public
// consequences alone (the sides of a detected ribbon) would contradict the
// settings the caller keeps.
BOOL StandaloneWriteChanges(const CARD_DEVMODE &before, const CARD_DEVMODE &after, DEVMODEW *pdm) {
  const BYTE *was = reinterpret_cast<const BYTE *>(&before);
  const BYTE *now = reinterpret_cast<const BYTE *>(&after);
  BYTE *out = reinterpret_cast<BYTE *>(pdm);
  size_t publicBytes = pdm->dmSize < CARD_DM_PUBLIC_SIZE ? pdm->dmSize : CARD_DM_PUBLIC_SIZE;
  BOOL privateHeld = StandaloneHoldsOurPrivatePart(pdm);
  if (!privateHeld && memcmp(was + CARD_DM_PUBLIC_SIZE, now + CARD_DM_PUBLIC_SIZE, CARD_DM_PRIVATE_SIZE) != 0)
    return FALSE;
  for (size_t word = 0; word < sizeof(CARD_DEVMODE); word += sizeof(DWORD)) {
    if (memcmp(was + word, now + word, sizeof(DWORD)) == 0) continue;
    for (size_t i = word; i < word + sizeof(DWORD); ++i) {
      if (i < CARD_DM_PUBLIC_SIZE) {
        if (i < publicBytes) out[i] = now[i];
      } else if (privateHeld) {
        out[pdm->dmSize + i - CARD_DM_PUBLIC_SIZE] = now[i];
      }
    }
  }
  return TRUE;
}

HGLOBAL StandaloneTemplateCopy(int iTemplate, DWORD dwStyle) {
  HMODULE module = UiModule();
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(iTemplate), MAKEINTRESOURCEW(5));
  HGLOBAL resource = info ? LoadResource(module, info) : nullptr;
  const void *bytes = resource ? LockResource(resource) : nullptr;
  HGLOBAL copy = bytes ? DuplicateDialogTemplate(bytes, SizeofResource(module, info)) : nullptr;
  if (resource) FreeResource(resource);
  if (copy == nullptr) return nullptr;
  BYTE *tmpl = static_cast<BYTE *>(GlobalLock(copy));
  WORD version = 0, signature = 0;
  memcpy(&version, tmpl, sizeof(WORD));
  memcpy(&signature, tmpl + 2, sizeof(WORD));
  memcpy(tmpl + (version == 1 && signature == 0xFFFF ? 12 : 0), &dwStyle, sizeof(dwStyle));
  GlobalUnlock(copy);
  return copy;
}

DLGPROC PageTableProcedure(int iTemplate) {
  DWORD rows = 0;
  const PAGE_TABLE_ROW *table = PageTableRows(&rows);
  for (DWORD i = 0; i < rows; ++i)
    if (table[i].wTemplate == iTemplate) return table[i].pfnDlgProc;
  return nullptr;
}

BOOL RunPageStandalone(LPCWSTR pPrinterName, HANDLE hPrinter, int iTemplate, DLGPROC pfnDlgProc, DEVMODEW *pdm,
                       BOOL bModal) {
  if (pdm == nullptr || pfnDlgProc == nullptr) return FALSE;
  if (static_cast<DWORD>(pdm->dmSize) + pdm->dmDriverExtra < CARD_DM_TOTAL_SIZE) return FALSE;
  SHEET_CONTEXT ctx = {};
  ctx.pSelf = ctx.pSelf2 = &ctx;
  ctx.hPrinter = hPrinter;
  ctx.pPrinterName = const_cast<LPWSTR>(pPrinterName);
  // The pages see only a validated, complete copy, whatever layout came in.
  if (!DmSetDefaults(hPrinter, &ctx.dm, nullptr) || !DmMerge(hPrinter, &ctx.dm, pdm)) return FALSE;
  const CARD_DEVMODE validated = ctx.dm;
  PROPSHEETPAGEW page = {};
  page.dwSize = PAGE_RECORD_SIZE;
  page.hInstance = UiModule();
  page.pszTemplate = MAKEINTRESOURCEW(iTemplate);
  page.pfnDlgProc = pfnDlgProc;
  page.lParam = reinterpret_cast<LPARAM>(&ctx);
  HMODULE module = UiModule();
  HGLOBAL copy = StandaloneTemplateCopy(iTemplate, bModal ? STANDALONE_STYLE_MODAL : STANDALONE_STYLE_HIDDEN);
  if (copy == nullptr) return FALSE;
  BYTE *tmpl = static_cast<BYTE *>(GlobalLock(copy));
  BOOL ran = FALSE;
  if (bModal) {
    ran = DialogBoxIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl), nullptr, pfnDlgProc,
                                  reinterpret_cast<LPARAM>(&page)) == IDOK;
  } else {
    HWND h = CreateDialogIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl), nullptr, pfnDlgProc,
                                        reinterpret_cast<LPARAM>(&page));
    if (h) {
      DestroyWindow(h);
      ran = TRUE;
    }
  }
  GlobalUnlock(copy);
  GlobalFree(copy);
  SheetFreeRows(&ctx);
  if (ran) ran = StandaloneWriteChanges(validated, ctx.dm, pdm);
  ctx.pSelf = ctx.pSelf2 = nullptr;
  return ran;
}
