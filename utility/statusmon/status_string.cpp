/*
 * Reads the status text as a decimal code and maps it through STATUS_TEXT_TABLE to the string ids
 * and help topic the status dialog shows. A code without its own row gets the row of
 * STATUS_FALLBACK_CODE.
 */
#include "status_string.h"

#include <climits>
#include <cstdlib>

CStatusString::~CStatusString() = default;

BOOL CStatusString::GetCode(int *code) const {
  const char *text = GetString();
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  // strtol skips leading blanks and stops at the first non-digit, so "12abc" gives 12; only text
  // with no convertible characters fails.
  if (end == text) return FALSE;
  // Codes beyond an int have no row; they keep their sign and fall back.
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  if (code) *code = static_cast<int>(value);
  return TRUE;
}

BOOL CStatusString::IsError() const {
  int code = 0;
  // Code 1 is the only number that is not an error; text that is no number is not an error either.
  return GetCode(&code) && code != 1;
}

void CStatusString::Lookup(int code, int *titleId, int *descriptionId, int *remedyId, int *helpMapId) {
  const STATUS_TEXT_ENTRY *fallback = nullptr;
  const STATUS_TEXT_ENTRY *found = nullptr;
  // Scanning from the last row means the later of two duplicate rows wins, and the loop stops at
  // the first match.
  for (size_t i = STATUS_TEXT_ROWS; i > 0 && !found; --i) {
    const STATUS_TEXT_ENTRY &row = STATUS_TEXT_TABLE[i - 1];
    if (row.StatusCode == STATUS_FALLBACK_CODE) fallback = &row;
    if (row.StatusCode == code) found = &row;
  }
  if (!found) found = fallback;
  // With neither row, the outputs keep the caller's values, which are zeros when called from
  // GetStrings.
  if (!found) return;
  if (titleId) *titleId = found->TitleId;
  if (descriptionId) *descriptionId = found->DescriptionId;
  if (remedyId) *remedyId = found->RemedyId;
  if (helpMapId) *helpMapId = found->HelpMapId;
}

BOOL CStatusString::GetStrings(CStringA &title, CStringA &description, CStringA &remedy, CStringA &helpMapId) {
  int code = 0;
  if (!GetCode(&code)) return FALSE;
  int titleId = 0, descriptionId = 0, remedyId = 0, helpId = 0;
  Lookup(code, &titleId, &descriptionId, &remedyId, &helpId);
  // Each text is copied at once: the lookup's buffer holds one text at a time.
  title = theLocalize.GetString(static_cast<UINT>(titleId));
  description = theLocalize.GetString(static_cast<UINT>(descriptionId));
  remedy = theLocalize.GetString(static_cast<UINT>(remedyId));
  helpMapId.Format("%d", helpId);
  // helpMapId is filled even when FALSE is returned because one of the texts is empty.
  return !title.IsEmpty() && !description.IsEmpty() && !remedy.IsEmpty();
}
