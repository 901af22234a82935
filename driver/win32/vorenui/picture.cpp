#include "picture.h"

#include "pagecommon.h"
#include "sheets.h"

static_assert(sizeof(void *) != 8 || sizeof(PREVIEW_PICTURE) == 104);
static_assert(sizeof(void *) != 8 || sizeof(PREVIEW_HOLDER) == 40);

namespace {

constexpr DWORD kPathCch = MAX_PATH;

// Moveable zeroed memory, locked for the record's whole life so that its address holds.
template <typename T>
T *LockedAlloc() {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(T));
  T *p = memory ? static_cast<T *>(GlobalLock(memory)) : nullptr;
  if (p == nullptr) {
    if (memory) GlobalFree(memory);
    return nullptr;
  }
  p->cbSize = sizeof(T);
  p->hMem = memory;
  return p;
}

void LockedFree(HGLOBAL memory) {
  GlobalUnlock(memory);
  GlobalFree(memory);
}

BOOL HolderCheck(const PREVIEW_HOLDER *p) {
  return p != nullptr && p->cbSize == sizeof(PREVIEW_HOLDER) && p->cbSizeEnd == sizeof(PREVIEW_HOLDER);
}

// The file of the library's own directory; FALSE when the path would not stay
// below kPathCch characters.
BOOL LibraryPath(LPCWSTR pName, LPWSTR pPath) {
  DWORD n = GetModuleFileNameW(UiModule(), pPath, kPathCch);
  if (n == 0 || n >= kPathCch) return FALSE;
  while (n > 0 && pPath[n - 1] != L'\\') --n;
  if (n == 0) pPath[n++] = L'\\';
  DWORD cchName = static_cast<DWORD>(lstrlenW(pName));
  if (n + cchName >= kPathCch) return FALSE;
  for (DWORD i = 0; i < cchName; ++i) pPath[n + i] = pName[i];
  pPath[n + cchName] = 0;
  return TRUE;
}

// A memory DC with one bitmap selected, both released whichever way a drawing ends.
struct MEMORY_PICTURE {
  HDC hdc = nullptr;
  HGDIOBJ hOld = nullptr;
  HBITMAP hOwned = nullptr;
  MEMORY_PICTURE(HDC hdcLike, HBITMAP hbm, BOOL bOwned) {
    hdc = hbm ? CreateCompatibleDC(hdcLike) : nullptr;
    hOld = hdc ? SelectObject(hdc, hbm) : nullptr;
    if (bOwned) hOwned = hbm;
  }
  ~MEMORY_PICTURE() {
    if (hOld) SelectObject(hdc, hOld);
    if (hdc) DeleteDC(hdc);
    if (hOwned) DeleteObject(hOwned);
  }
  MEMORY_PICTURE(const MEMORY_PICTURE &) = delete;
  MEMORY_PICTURE &operator=(const MEMORY_PICTURE &) = delete;
  bool Ok() const { return hOld != nullptr; }
};

}  // namespace

BOOL PreviewCheck(const PREVIEW_PICTURE *pPicture) {
  return pPicture != nullptr && pPicture->cbSize == sizeof(PREVIEW_PICTURE) &&
         pPicture->dwSignature == PREVIEW_SIGNATURE;
}

PREVIEW_PICTURE *PreviewCreate(HWND hDlg, int iControl) {
  HWND control = GetDlgItem(hDlg, iControl);
  RECT rc{};
  if (control == nullptr || !GetClientRect(control, &rc) || rc.right <= rc.left || rc.bottom <= rc.top) return nullptr;
  auto *p = LockedAlloc<PREVIEW_PICTURE>();
  if (p == nullptr) return nullptr;
  p->dwSignature = PREVIEW_SIGNATURE;
  p->hDlg = hDlg;
  p->iControl = iControl;
  p->hControl = control;
  p->rcClient = rc;
  HDC hdcControl = GetDC(control);
  if (hdcControl) {
    p->hdcMem = CreateCompatibleDC(hdcControl);
    p->hbmMem = CreateCompatibleBitmap(hdcControl, rc.right - rc.left, rc.bottom - rc.top);
    ReleaseDC(control, hdcControl);
  }
  p->hbrFace = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  if (p->hdcMem && p->hbmMem && p->hbrFace) {
    p->hbmOld = SelectObject(p->hdcMem, p->hbmMem);
    p->hbrOld = SelectObject(p->hdcMem, p->hbrFace);
  }
  if (!p->hbmOld || !p->hbrOld || !PreviewClear(p)) {
    PreviewDestroy(p);
    return nullptr;
  }
  return p;
}

BOOL PreviewDestroy(PREVIEW_PICTURE *pPicture) {
  if (!PreviewCheck(pPicture)) return FALSE;
  if (pPicture->hdcMem) {
    if (pPicture->hbrOld) SelectObject(pPicture->hdcMem, pPicture->hbrOld);
    if (pPicture->hbmOld) SelectObject(pPicture->hdcMem, pPicture->hbmOld);
    DeleteDC(pPicture->hdcMem);
  }
  if (pPicture->hbmMem) DeleteObject(pPicture->hbmMem);
  if (pPicture->hbrFace) DeleteObject(pPicture->hbrFace);
  pPicture->dwSignature = 0;
  LockedFree(pPicture->hMem);
  return TRUE;
}

BOOL PreviewClear(PREVIEW_PICTURE *pPicture) {
  if (!PreviewCheck(pPicture)) return FALSE;
  return FillRect(pPicture->hdcMem, &pPicture->rcClient, pPicture->hbrFace) != 0;
}

HBITMAP PreviewLoadBitmap(PREVIEW_PICTURE *pPicture, LPCWSTR pFile, LPCWSTR pResource) {
  if (!PreviewCheck(pPicture)) return nullptr;
  HBITMAP hbm = nullptr;
  WCHAR name[kPathCch] = {};
  LPCWSTR file = pFile;
  if (pFile && IS_INTRESOURCE(pFile)) {
    file = LoadStringW(UiModule(), static_cast<UINT>(reinterpret_cast<ULONG_PTR>(pFile)), name, kPathCch) > 0
               ? name
               : nullptr;
  }
  WCHAR path[kPathCch] = {};
  if (file && file[0] && LibraryPath(file, path))
    hbm = static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (hbm == nullptr && pResource)
    hbm = static_cast<HBITMAP>(LoadImageW(UiModule(), pResource, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  return hbm;
}

BOOL PreviewDrawBitmap(PREVIEW_PICTURE *pPicture, HBITMAP hBitmap, COLORREF crKey, int x, int y, int cx, int cy,
                       int xSrc, int ySrc, int cxSrc, int cySrc) {
  if (!PreviewCheck(pPicture) || hBitmap == nullptr || cx <= 0 || cy <= 0 || cxSrc <= 0 || cySrc <= 0) return FALSE;
  HDC target = pPicture->hdcMem;
  MEMORY_PICTURE source(target, hBitmap, FALSE);
  MEMORY_PICTURE work(target, CreateCompatibleBitmap(target, cx, cy), TRUE);
  MEMORY_PICTURE mask(target, CreateBitmap(cx, cy, 1, 1, nullptr), TRUE);
  if (!source.Ok() || !work.Ok() || !mask.Ok()) return FALSE;
  if (!StretchBlt(work.hdc, 0, 0, cx, cy, source.hdc, xSrc, ySrc, cxSrc, cySrc, SRCCOPY)) return FALSE;
  // The mask is white where the picture has the key colour.
  SetBkColor(work.hdc, crKey);
  if (!BitBlt(mask.hdc, 0, 0, cx, cy, work.hdc, 0, 0, SRCCOPY)) return FALSE;
  // picture ^ face, kept only where the key is, ^ picture: the face under the
  // key, the picture everywhere else.
  COLORREF oldText = SetTextColor(target, RGB(0, 0, 0));
  COLORREF oldBk = SetBkColor(target, RGB(255, 255, 255));
  BOOL ok = BitBlt(target, x, y, cx, cy, work.hdc, 0, 0, SRCINVERT) &&
            BitBlt(target, x, y, cx, cy, mask.hdc, 0, 0, SRCAND) &&
            BitBlt(target, x, y, cx, cy, work.hdc, 0, 0, SRCINVERT);
  SetTextColor(target, oldText);
  SetBkColor(target, oldBk);
  return ok;
}

BOOL PreviewShowBitmap(PREVIEW_PICTURE *pPicture, LPCWSTR pFile, LPCWSTR pResource) {
  if (!PreviewClear(pPicture)) return FALSE;
  HBITMAP picture = PreviewLoadBitmap(pPicture, pFile, pResource);
  BITMAP bm{};
  BOOL drawn = picture && GetObjectW(picture, sizeof bm, &bm) == static_cast<int>(sizeof bm) &&
               PreviewDrawBitmap(pPicture, picture, PREVIEW_KEY_COLOR, 0, 0, pPicture->rcClient.right,
                                 pPicture->rcClient.bottom, 0, 0, bm.bmWidth, bm.bmHeight);
  if (picture) DeleteObject(picture);
  InvalidateRect(pPicture->hControl, nullptr, TRUE);
  return drawn;
}

BOOL PreviewShowPosition(PREVIEW_PICTURE *pPicture, const PREVIEW_POSITIONS &ids, BOOL bLandscape, BOOL bRotated) {
  const int i = (bLandscape ? 2 : 0) + (bRotated ? 1 : 0);
  return PreviewShowBitmap(pPicture, MAKEINTRESOURCEW(ids.iFile[i]), MAKEINTRESOURCEW(ids.iBitmap[i]));
}

BOOL PreviewPaint(PREVIEW_PICTURE *pPicture) {
  if (!PreviewCheck(pPicture)) return FALSE;
  InvalidateRect(pPicture->hControl, nullptr, TRUE);
  UpdateWindow(pPicture->hControl);
  HDC hdc = GetDC(pPicture->hControl);
  if (hdc == nullptr) return FALSE;
  const RECT &rc = pPicture->rcClient;
  BOOL ok = BitBlt(hdc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, pPicture->hdcMem, rc.left, rc.top,
                   SRCCOPY);
  ReleaseDC(pPicture->hControl, hdc);
  return ok;
}

PREVIEW_HOLDER *PreviewHolderCreate(HWND hDlg, const PROPSHEETPAGEW *pPage, const int *pControls, int cControls) {
  if (pControls == nullptr || cControls <= 0 || cControls > PREVIEW_HOLDER_PICTURES) return nullptr;
  auto *holder = LockedAlloc<PREVIEW_HOLDER>();
  if (holder == nullptr) return nullptr;
  holder->cbSizeEnd = sizeof(PREVIEW_HOLDER);
  BOOL ok = TRUE;
  for (int i = 0; i < cControls && ok && pControls[i]; ++i) {
    if (GetDlgItem(hDlg, pControls[i]) == nullptr) continue;
    holder->pPicture[i] = PreviewCreate(hDlg, pControls[i]);
    ok = holder->pPicture[i] != nullptr;
  }
  if (!ok || !PageDataSet(pPage, holder)) {
    for (PREVIEW_PICTURE *p : holder->pPicture) PreviewDestroy(p);
    LockedFree(holder->hMem);
    return nullptr;
  }
  return holder;
}

PREVIEW_HOLDER *PreviewHolderOf(const PROPSHEETPAGEW *pPage) {
  LPVOID data = nullptr;
  if (pPage == nullptr || !PageDataGet(pPage, &data)) return nullptr;
  auto *holder = static_cast<PREVIEW_HOLDER *>(data);
  return HolderCheck(holder) ? holder : nullptr;
}

PREVIEW_PICTURE *PreviewHolderPicture(const PROPSHEETPAGEW *pPage, int iControl) {
  PREVIEW_HOLDER *holder = PreviewHolderOf(pPage);
  if (holder == nullptr) return nullptr;
  for (PREVIEW_PICTURE *p : holder->pPicture)
    if (PreviewCheck(p) && p->iControl == iControl) return p;
  return nullptr;
}

void PreviewHolderDestroy(const PROPSHEETPAGEW *pPage) {
  PREVIEW_HOLDER *holder = PreviewHolderOf(pPage);
  if (holder == nullptr) return;
  for (PREVIEW_PICTURE *p : holder->pPicture) PreviewDestroy(p);
  holder->cbSize = holder->cbSizeEnd = 0;
  LockedFree(holder->hMem);
  PageDataSet(pPage, nullptr);
}

void PreviewHolderPaint(const PROPSHEETPAGEW *pPage) {
  PREVIEW_HOLDER *holder = PreviewHolderOf(pPage);
  if (holder == nullptr) return;
  for (PREVIEW_PICTURE *p : holder->pPicture) PreviewPaint(p);
}
