/*
 * Maps a device mode to the printer code of the panel at each print position of side 1 or 2, and
 * to the heat a panel class uses there. Codes come from a table indexed by ribbon code 0..6 whose
 * full and split sequences match the ribbon model's panel sets. Heats are chosen by asking that
 * model for the side's resin and print panels and its resin slot, then clamped.
 */
#include "panelcodes.h"

#include "ribbon.h"

namespace {

// Codes of one side in printing order, ended by 0.
struct PANEL_SEQUENCE {
  LONG aCodes[6];
};

// Full serves both sides while the split option is off; the split sequences apply only while it is
// on.
struct PANEL_CODE_ROW {
  PANEL_SEQUENCE Full;
  PANEL_SEQUENCE SplitFront;
  PANEL_SEQUENCE SplitBack;
};

constexpr LONG Y = PANEL_CODE_Y, M = PANEL_CODE_M, C = PANEL_CODE_C, K = PANEL_CODE_K, H = PANEL_CODE_H,
               I = PANEL_CODE_I;

// The H ribbon has no K to split: both sides print its full set, like the
// ribbon model counts it.
constexpr PANEL_CODE_ROW kPanelCodes[] = {
    {{{Y, M, C}}, {{Y, M, C}}, {{Y, M, C}}},                          // RIBBON_YMC
    {{{Y, M, C, K}}, {{Y, M, C}}, {{K}}},                             // RIBBON_YMCK
    {{{Y, M, C, K}}, {{Y, M, C, K}}, {{K}}},                          // RIBBON_YMCKK
    {{{Y, M, C, K, H}}, {{Y, M, C, K, H}}, {{Y, M, C, K, H}}},        // RIBBON_YMCKH
    {{{Y, M, C, K, I}}, {{Y, M, C, I}}, {{K, I}}},                    // RIBBON_YMCKI
    {{{Y, M, C, K, I}}, {{Y, M, C, K, I}}, {{K, I}}},                 // RIBBON_YMCKIKI
    {{{K}}, {{K}}, {{K}}},                                            // RIBBON_K_PRM
};

// Six positions per side. Codes a row leaves out are zero-filled, so any position past the last
// code answers 0: the split back of RIBBON_YMCK gives K at position 0 and 0 at position 1.
constexpr LONG kSequenceLength = static_cast<LONG>(sizeof(PANEL_SEQUENCE::aCodes) / sizeof(LONG));

LONG ClampHeat(LONG iHeat) {
  if (iHeat < PANEL_HEAT_MIN) return PANEL_HEAT_MIN;
  if (iHeat > PANEL_HEAT_MAX) return PANEL_HEAT_MAX;
  return iHeat;
}

}  // namespace

LONG PanelCodeOf(const CARD_DEVMODE *pdm, LONG iSide, LONG iPosition) {
  if (pdm == nullptr || iPosition < 0 || iPosition >= kSequenceLength) return 0;
  if (iSide != RIBBON_SIDE_FRONT && iSide != RIBBON_SIDE_BACK) return 0;
  LONG iCode = pdm->dmPrivate.iRibbonType;
  if (iCode < RIBBON_FIRST_SELECTABLE || iCode > RIBBON_LAST_SELECTABLE) return 0;
  // A one-sided card prints nothing on the back.
  if (iSide == RIBBON_SIDE_BACK && !RibbonIsTwoSided(pdm)) return 0;
  const PANEL_CODE_ROW &row = kPanelCodes[iCode];
  const PANEL_SEQUENCE &seq =
      !RibbonIsSplit(pdm) ? row.Full : (iSide == RIBBON_SIDE_BACK ? row.SplitBack : row.SplitFront);
  return seq.aCodes[iPosition];
}

LONG PanelHeatOf(const CARD_DEVMODE *pdm, LONG iSide, LONG iHeatClass) {
  if (pdm == nullptr || (iSide != RIBBON_SIDE_FRONT && iSide != RIBBON_SIDE_BACK)) return 0;
  const CARD_DEVMODE_PRIVATE &p = pdm->dmPrivate;
  // Only the resin slot follows the back-only swap; the panel counts below still use the side that
  // was asked for.
  LONG iHeatSide = iSide;
  if (p.dwDeviceOptions & RIBBON_OPTION_BACK_ONLY)
    iHeatSide = (iSide == RIBBON_SIDE_FRONT) ? RIBBON_SIDE_BACK : RIBBON_SIDE_FRONT;

  if (iHeatClass == PANEL_HEAT_OVERLAY) return ClampHeat(p.iOverlayHeat);

  // A side without a resin panel takes sIntensity, and so does any class but resin on a side with
  // several print panels. Unsplit RIBBON_YMCK on the front gives sIntensity for class 0 and its
  // resin slot for class 3. RIBBON_K_PRM, with one print panel, sends every class but overlay to
  // the resin slot.
  if (RibbonCountPanels(pdm, PANEL_RESIN, iSide) == 0 ||
      (RibbonCountPanels(pdm, PANEL_PRINT, iSide) > 1 && iHeatClass != PANEL_HEAT_RESIN))
    return ClampHeat(p.sIntensity);

  // Kinds 0..3 and 4..7 index the base and extended arrays; any other kind leaves the heat at 0.
  LONG k = RibbonGetResinKind(pdm);
  LONG iHeat = 0;
  if (k >= 0 && k < 4)
    iHeat = (iHeatSide == RIBBON_SIDE_FRONT) ? p.iResinHeatFront[k] : p.iResinHeatBack[k];
  else if (k >= 4 && k < 8)
    iHeat = (iHeatSide == RIBBON_SIDE_FRONT) ? p.iResinHeatFrontExt[k - 4] : p.iResinHeatBackExt[k - 4];
  return ClampHeat(iHeat);
}
