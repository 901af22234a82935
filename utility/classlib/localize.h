// Texts of the programs in the driver's language: the outside localisation
// server first, then the resource library, then the program's own string table.
#pragma once

#include <afx.h>
#include <objbase.h>
#include <oleauto.h>
#include <tchar.h>
#include <windows.h>

#include "ilocalize.h"

// One row of a program's table. DialogId 0: ControlId is a program string id.
struct LOCALIZE_ENTRY {
  INT DialogId;
  INT ControlId;
  INT StringId;  // a resource-library string id
};


#define LOCALIZE_NO_STRING 0xFFFFFFFFu
// The toolbox's caption pseudo-id, which also names the tabs of its sheet.
#define LOCALIZE_TAB_CAPTION_ID 1035

class CLocalize {
 public:
  // The table stays the caller's; captionId stands for the dialog window itself.
  CLocalize(const LOCALIZE_ENTRY *table, size_t rows, INT captionId);
  virtual ~CLocalize();
  CLocalize(const CLocalize &) = delete;
  CLocalize &operator=(const CLocalize &) = delete;

  // TRUE when the resource library was loaded; COM must be initialised first.
  BOOL Init(LPCTSTR productWord, LPCTSTR driverName, LPCTSTR makerName);
  // Valid until the next GetString or GetStringNoLocalize.
  LPCTSTR GetString(UINT id);
  LPCTSTR GetStringNoLocalize(UINT id);
  BOOL LocalizeDialog(HWND window, INT dialogId);
  BOOL LocalizeTabs(HWND tabControl, INT dialogId, int tabIndex);
  int LoadText(UINT id, LPTSTR buffer, int size);
  UINT MapStringId(UINT id) const;

 private:
  BOOL ServerText(UINT libraryId, CString &text);
  BOOL RowText(UINT libraryId, CString &text);
  void ReleaseServer();

  HMODULE m_hResource;
  ILocalize *m_pLocalize;
  CString m_strBuffer;
  const LOCALIZE_ENTRY *m_pTable;
  size_t m_nRows;
  INT m_nCaptionId;
};
