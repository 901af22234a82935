/*
 * Models, for ribbon codes 0..6, the panels of each kind printed on each side, the resin heat
 * slot, the K panels a split can move and the printer's ribbon number, plus a reverse table from
 * printer numbers to codes. Every count starts at RibbonRow, which rejects other codes. The device
 * mode's duplex and split flags then choose the full set or a split half, and decide whether a
 * back side or an odd page exists.
 */
#include "ribbon.h"


namespace {

// Panels of one side: print / dye / resin / overlay / H / F / I.
struct SIDE_PANELS {
  LONG cPrint, cDye, cResin, cOverlay, cH, cF, cI;
};

// iPrinterType must be the index of this code in kFromPrinterType, as it is for all seven rows, so
// the two tables convert both ways.
struct RIBBON_ROW {
  SIDE_PANELS Full;       // one side without split
  SIDE_PANELS SplitFront;
  SIDE_PANELS SplitBack;
  LONG iPrinterType;
  LONG cResinK;
  LONG iResinKind;
};

// Print counts every image panel, and dye plus resin split it into colour and K, so dye plus resin
// equals print in each set here.
constexpr SIDE_PANELS YMC{3, 3, 0, 0, 0, 0, 0};
constexpr SIDE_PANELS YMCK{4, 3, 1, 0, 0, 0, 0};
constexpr SIDE_PANELS K{1, 0, 1, 0, 0, 0, 0};
constexpr SIDE_PANELS YMCKH{4, 3, 1, 0, 1, 0, 0};
constexpr SIDE_PANELS YMCI{3, 3, 0, 0, 0, 0, 1};
constexpr SIDE_PANELS YMCKI{4, 3, 1, 0, 0, 0, 1};
constexpr SIDE_PANELS KI{1, 0, 1, 0, 0, 0, 1};

constexpr RIBBON_ROW kRibbons[] = {
    {YMC, YMC, YMC, 10, 0, -1},          // RIBBON_YMC
    {YMCK, YMC, K, 18, 1, 2},            // RIBBON_YMCK
    {YMCK, YMCK, K, 6, 2, 2},            // RIBBON_YMCKK
    {YMCKH, YMCKH, YMCKH, 11, 0, 2},     // RIBBON_YMCKH: the H ribbon has no K to split
    {YMCKI, YMCI, KI, 15, 1, 2},         // RIBBON_YMCKI
    {YMCKI, YMCKI, KI, 16, 2, 2},        // RIBBON_YMCKIKI
    {K, K, K, 2, 0, 2},                  // RIBBON_K_PRM
};

// Printer ribbon numbers 0..22 read backwards; 0 and 17 are unknown, and 1
// (K standard) shares -1 with them.
constexpr LONG kFromPrinterType[] = {
    -1,               // 0
    RIBBON_K_STD,     // 1
    RIBBON_K_PRM,     // 2
    RIBBON_K_CLR,     // 3
    RIBBON_K_MET,     // 4
    RIBBON_KO,        // 5
    RIBBON_YMCKK,     // 6
    RIBBON_YMCKO,     // 7
    RIBBON_YMCKOK,    // 8
    RIBBON_BO,        // 9
    RIBBON_YMC,       // 10
    RIBBON_YMCKH,     // 11
    RIBBON_YMCBO,     // 12
    RIBBON_CODE_M16,  // 13
    RIBBON_CODE_M18,  // 14
    RIBBON_YMCKI,     // 15
    RIBBON_YMCKIKI,   // 16
    -1,               // 17
    RIBBON_YMCK,      // 18
    RIBBON_YMCFKO,    // 19
    RIBBON_YMCFKOK,   // 20
    RIBBON_YMCFK,     // 21
    RIBBON_YMCFKK,    // 22
};

const RIBBON_ROW *RibbonRow(const CARD_DEVMODE *pdm) {
  if (pdm == nullptr) return nullptr;
  LONG iCode = pdm->dmPrivate.iRibbonType;
  if (iCode < RIBBON_FIRST_SELECTABLE || iCode > RIBBON_LAST_SELECTABLE) return nullptr;
  return &kRibbons[iCode];
}

LONG CountKinds(const SIDE_PANELS &s, LONG iKinds) {
  // This is an equality test, done first: mask 3 alone also adds H, F and I, while dye and resin
  // stay out as parts of print, so YMCKH gives 4 + 1 = 5. Any other mask sums its bits, so print
  // combined with dye or resin counts those panels twice.
  if (iKinds == PANEL_ALL) return s.cPrint + s.cOverlay + s.cH + s.cF + s.cI;
  LONG c = 0;
  if (iKinds & PANEL_PRINT) c += s.cPrint;
  if (iKinds & PANEL_OVERLAY) c += s.cOverlay;
  if (iKinds & PANEL_DYE) c += s.cDye;
  if (iKinds & PANEL_RESIN) c += s.cResin;
  if (iKinds & PANEL_H) c += s.cH;
  if (iKinds & PANEL_F) c += s.cF;
  if (iKinds & PANEL_I) c += s.cI;
  return c;
}

LONG CountSide(const CARD_DEVMODE *pdm, const RIBBON_ROW &row, LONG iKinds, LONG iSide) {
  BOOL fSplit = RibbonIsSplit(pdm);
  const SIDE_PANELS &s = !fSplit ? row.Full : (iSide == RIBBON_SIDE_BACK ? row.SplitBack : row.SplitFront);
  return CountKinds(s, iKinds);
}

}  // namespace

BOOL RibbonIsTwoSided(const CARD_DEVMODE *pdm) {
  return pdm != nullptr && (pdm->dmPrivate.dwCapsB & RIBBON_CAPSB_DUPLEX) != 0 &&
         pdm->dmPublic.dmDuplex != DMDUP_SIMPLEX;
}

BOOL RibbonIsSplit(const CARD_DEVMODE *pdm) {
  return pdm != nullptr && (pdm->dmPrivate.dwDeviceOptions & RIBBON_OPTION_SPLIT) != 0 &&
         pdm->dmPublic.dmDuplex != DMDUP_SIMPLEX;
}

LONG RibbonResolveSide(const CARD_DEVMODE *pdm, LONG iSide, LONG iPage) {
  if (iSide != RIBBON_SIDE_OF_PAGE) return iSide;
  // Odd pages are backs when the card prints two sides, or when a split ribbon has a K to move.
  // For a two-sided job, page 3 is a back and page 2 a front.
  BOOL fBackPages = RibbonIsTwoSided(pdm) || (RibbonIsSplit(pdm) && RibbonCountResinK(pdm) > 0);
  return (fBackPages && (iPage & 1) != 0) ? RIBBON_SIDE_BACK : RIBBON_SIDE_FRONT;
}

LONG RibbonCountPanels(const CARD_DEVMODE *pdm, LONG iKinds, LONG iSide, LONG iPage) {
  const RIBBON_ROW *row = RibbonRow(pdm);
  if (row == nullptr) return 0;
  iSide = RibbonResolveSide(pdm, iSide, iPage);
  // Without two-sided printing the back counts 0, even when side 4 resolved to it through the
  // split branch, and side 3 counts only the front.
  if (!RibbonIsTwoSided(pdm)) {
    if (iSide == RIBBON_SIDE_BACK) return 0;
    if (iSide == RIBBON_SIDE_BOTH) iSide = RIBBON_SIDE_FRONT;
  }
  switch (iSide) {
    case RIBBON_SIDE_FRONT:
    case RIBBON_SIDE_BACK:
      return CountSide(pdm, *row, iKinds, iSide);
    case RIBBON_SIDE_BOTH:
      // Both sides add up: an unsplit two-sided RIBBON_YMCK counts 8 print panels, and split it
      // counts 3 + 1.
      return CountSide(pdm, *row, iKinds, RIBBON_SIDE_FRONT) + CountSide(pdm, *row, iKinds, RIBBON_SIDE_BACK);
    default:
      return 0;
  }
}

BOOL RibbonHasColorPanels(const CARD_DEVMODE *pdm, LONG iSide, LONG iPage) {
  if (iSide == RIBBON_SIDE_BOTH) {
    return RibbonCountPanels(pdm, PANEL_PRINT, RIBBON_SIDE_FRONT, iPage) > 1 ||
           RibbonCountPanels(pdm, PANEL_PRINT, RIBBON_SIDE_BACK, iPage) > 1;
  }
  return RibbonCountPanels(pdm, PANEL_PRINT, iSide, iPage) > 1;
}

LONG RibbonCountResinK(const CARD_DEVMODE *pdm) {
  const RIBBON_ROW *row = RibbonRow(pdm);
  return row == nullptr ? 0 : row->cResinK;
}

LONG RibbonGetResinKind(const CARD_DEVMODE *pdm) {
  const RIBBON_ROW *row = RibbonRow(pdm);
  return row == nullptr ? -1 : row->iResinKind;
}

LONG RibbonFromPrinterType(LONG iPrinterType) {
  constexpr LONG cTypes = static_cast<LONG>(sizeof(kFromPrinterType) / sizeof(kFromPrinterType[0]));
  // Numbers outside 0..22 give -1, like the table's own -1 entries.
  if (iPrinterType < 0 || iPrinterType >= cTypes) return -1;
  return kFromPrinterType[iPrinterType];
}

LONG RibbonToPrinterType(const CARD_DEVMODE *pdm) {
  // The no-print option answers 0, the same as a code without a row; converted back, 0 gives -1.
  if (pdm == nullptr || (pdm->dmPrivate.dwDeviceOptions & RIBBON_OPTION_NO_PRINT) != 0) return 0;
  const RIBBON_ROW *row = RibbonRow(pdm);
  return row == nullptr ? 0 : row->iPrinterType;
}
