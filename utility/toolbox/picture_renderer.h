// A picture from the program's resources, drawn at its natural size.
#pragma once

#include <afxwin.h>
#include <olectl.h>

class CPictureRenderer {
 public:
  CPictureRenderer();
  ~CPictureRenderer();
  CPictureRenderer(const CPictureRenderer &) = delete;
  CPictureRenderer &operator=(const CPictureRenderer &) = delete;

  // Copies the bytes into global memory and loads the picture from a stream on it.
  BOOL Load(const BYTE *bytes, DWORD size);
  BOOL IsLoaded() const { return m_pPicture != nullptr; }
  // Draws the picture upright with its top left at x, y.
  BOOL Render(CDC *pDC, int x, int y);

 private:
  IPicture *m_pPicture;
};
