// Our (dialog, control) pairs and own string numbers, and the text numbers of
// the outside library that stand for them. Grouped by dialog; the pages add the
// rows of their controls beside their captions.
#include "localization.h"
#include "sheets.h"

namespace {

const LOCALIZE_ROW kLocalizeTable[] = {
    // Device Options
    {114, CONTROL_CAPTION, 14},
    {114, 2417, 15},
    // ribbon selection
    {172, CONTROL_CAPTION, 165},
    // Image Color
    {115, CONTROL_CAPTION, 25},
    // Advanced Image Color
    {169, CONTROL_CAPTION, 634},
    // Image Transfer
    {116, CONTROL_CAPTION, 711},
    // K Panel Resin
    {120, CONTROL_CAPTION, 81},
    // Lamination
    {118, CONTROL_CAPTION, 648},
    // Magnetic Encoding
    {117, CONTROL_CAPTION, 43},
    // Card
    {113, CONTROL_CAPTION, 1},
    // Print Area
    {119, CONTROL_CAPTION, 69},
    // Device Settings
    {112, CONTROL_CAPTION, 178},
    // Calibration
    {163, CONTROL_CAPTION, 179},
    // Settings
    {164, CONTROL_CAPTION, 37},
    // Supplies
    {167, CONTROL_CAPTION, 630},
    // own strings
    {0, 1200, 98},
    {0, 1216, 192},
    {0, 1217, 662},
    {0, 1248, 657},
};

}  // namespace

const LOCALIZE_ROW *LocalizeTableRows(DWORD *pcRows) {
  *pcRows = sizeof(kLocalizeTable) / sizeof(kLocalizeTable[0]);
  return kLocalizeTable;
}
