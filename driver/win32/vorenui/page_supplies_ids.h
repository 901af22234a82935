// Control ids of the Supplies page (template 167, laid out as template 175),
// for the page and its tests.
#pragma once

enum {
  IDC_SUPPLY_RIBBON_GROUP = 2417,
  IDC_SUPPLY_FILM_GROUP = 2418,
  IDC_SUPPLY_LAMINATE0_GROUP = 2420,
  IDC_SUPPLY_LAMINATE1_GROUP = 2421,
};

// The lines of one supply group: type, reorder number, remaining bar and its
// "Full" and "Empty" labels. Supply 0 ribbon, 1 film, 2 lower and 3 upper laminate.
struct SUPPLY_GROUP_IDS {
  int iType, iReorder, iBar, iFull, iEmpty;
};
inline constexpr SUPPLY_GROUP_IDS kSupplyGroupIds[4] = {
    {2226, 2227, 2215, 2228, 2229},
    {2230, 2231, 2232, 2233, 2234},
    {2235, 2236, 2237, 2238, 2239},
    {2240, 2241, 2242, 2243, 2244},
};

// The template whose layout the page takes at every activation.
inline constexpr int DLG_SUPPLIES_LAYOUT = 175;
