// One reading of the printer's error code and the table from codes to the texts
// and help topic the status dialog shows.
#pragma once

#include <afx.h>

#include "localize.h"

struct STATUS_TEXT_ENTRY {
  INT StatusCode;
  INT TitleId;
  INT DescriptionId;
  INT RemedyId;
  INT HelpMapId;
};

extern const STATUS_TEXT_ENTRY STATUS_TEXT_TABLE[];
extern const size_t STATUS_TEXT_ROWS;
// The code whose row answers for codes without one.
#define STATUS_FALLBACK_CODE 2
#define STATUS_PASSWORD_CODE 100

extern const LOCALIZE_ENTRY *const MONITOR_LOCALIZE_TABLE;
extern const size_t MONITOR_LOCALIZE_ROWS;
// The program's one localisation object.
extern CLocalize theLocalize;

class CStatusString : public CStringA {
 public:
  CStatusString() = default;
  CStatusString(const char *text) : CStringA(text ? text : "") {}
  virtual ~CStatusString();
  using CStringA::operator=;

  // The row of the code (searched from the last row), else the fallback row.
  virtual void Lookup(int code, int *titleId, int *descriptionId, int *remedyId, int *helpMapId);
  // The text is a decimal number (at least one character converted) other than 1.
  BOOL IsError() const;
  // FALSE when the text is no number or one of the three texts is empty.
  BOOL GetStrings(CStringA &title, CStringA &description, CStringA &remedy, CStringA &helpMapId);

  // The base-10 value of the text; FALSE when no character converts.
  BOOL GetCode(int *code) const;
};
