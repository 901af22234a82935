// The pictures the pages show beside their fields: the direction the card travels
// (turned with the card on the area pages, beside its label on the Image Transfer
// and Lamination pages), the area fields' icons, the card's orientation on the
// Card page and the About box's banner; and the area editor's "(0,0) " label,
// whole in both orientations.
#include <commctrl.h>

#include <algorithm>

#include "area_page_fixture.h"
#include "areaedit.h"
#include "page_kpanel_ids.h"
#include "platform/user_draw.h"

namespace {

enum { kHeight = 123, kWidth = 124, kX = 125, kY = 126, kLandscape = 127, kPortrait = 128 };
enum { kCardPortrait = 121, kCardLandscape = 122, kBanner = 198 };
enum { IDC_CARD_PORTRAIT = 2049, IDC_CARD_LANDSCAPE = 2050, IDC_LAM_TRAVEL_LABEL = 2417, IDC_LAM_POSITION = 2305 };
constexpr COLORREF kBlue = RGB(30, 90, 200), kWhite = RGB(255, 255, 255), kDark = RGB(80, 80, 80);
constexpr COLORREF kBand = RGB(20, 60, 150);

// What an icon's rectangle on the drawn page holds.
struct SEEN {
  int blue = 0, dark = 0, band = 0, white = 0;
  LONG whiteCx = 0, whiteCy = 0;  // the white card's extent
};

class PageIcons : public AreaPageTest {
 protected:
  // The icon static that shows resource `id`, or none.
  HWND IconShowing(int id) {
    HICON icon = LoadIconW(UiModule(), MAKEINTRESOURCEW(id));
    if (!icon) return nullptr;
    for (HWND c = GetWindow(page_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
          reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0)) == icon)
        return c;
    return nullptr;
  }
  // What the drawing of `window` (the page when none) shows where `icon` is.
  SEEN Look(HWND icon, HWND window = nullptr) {
    SEEN s;
    if (window == nullptr) window = page_;
    platform::USER_PICTURE pic;
    EXPECT_TRUE(platform::UserDrawWindowPixels(window, &pic));
    RECT r{};
    GetWindowRect(icon, &r);
    POINT at{r.left, r.top};
    ScreenToClient(window, &at);
    LONG left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    for (LONG y = 0; y < r.bottom - r.top; ++y)
      for (LONG x = 0; x < r.right - r.left; ++x) {
        COLORREF c = pic.At(pic.client.left + at.x + x, pic.client.top + at.y + y);
        s.blue += c == kBlue;
        s.dark += c == kDark;
        s.band += c == kBand;
        s.white += c == kWhite;
        if (c == kWhite) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    if (right >= 0) s.whiteCx = right - left + 1, s.whiteCy = bottom - top + 1;
    return s;
  }
  void ExpectFieldIcons() {
    for (int id : {kHeight, kWidth, kX, kY}) {
      SCOPED_TRACE(id);
      HWND icon = IconShowing(id);
      ASSERT_NE(icon, nullptr);
      RECT r{};
      GetWindowRect(icon, &r);
      // Small beside its field, and drawn: its blue arrow shows.
      EXPECT_LE(r.right - r.left, 20);
      EXPECT_GE(r.right - r.left, 12);
      EXPECT_GT(Look(icon).blue, 4);
    }
  }

  // An area page: the field icons, and the card's direction turning with the card.
  void ExpectAreaPageIcons(int iTemplate, DLGPROC proc) {
    ASSERT_NO_FATAL_FAILURE(OpenPage(iTemplate, proc));
    ExpectFieldIcons();
    // Portrait: the card stands tall beside its arrow.
    EXPECT_EQ(IconShowing(kPortrait), Item(IDC_AREA_ICON));
    SEEN tall = Look(Item(IDC_AREA_ICON));
    EXPECT_GT(tall.whiteCy, tall.whiteCx);
    EXPECT_GT(tall.blue, 8);
    // Landscape: the same place shows the card lying wide.
    Dm().dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0);
    EXPECT_EQ(IconShowing(kLandscape), Item(IDC_AREA_ICON));
    SEEN wide = Look(Item(IDC_AREA_ICON));
    EXPECT_GT(wide.whiteCx, wide.whiteCy);
    EXPECT_GT(wide.blue, 8);
  }
};

TEST_F(PageIcons, KPanelResinPage) { ExpectAreaPageIcons(120, DlgPgKPanelProc); }

TEST_F(PageIcons, PrintAreaPage) {
  // No sheet of this build shows the page: here the document sheet does.
  DWORD oldBits = PageTableSetBits(119, PAGE_BIT_DOCUMENT | PAGE_BIT_HELP);
  ExpectAreaPageIcons(119, DlgPgPrintAreaProc);
  PageTableSetBits(119, oldBits);
}

TEST_F(PageIcons, ImageTransferShowsTheWideCardBesideItsLabel) {
  ASSERT_NO_FATAL_FAILURE(OpenPage(116, DlgPgImgXferProc));
  HWND icon = IconShowing(kLandscape);
  ASSERT_NE(icon, nullptr);
  SEEN wide = Look(icon);
  EXPECT_GT(wide.whiteCx, wide.whiteCy);
  EXPECT_GT(wide.blue, 8);
}

// Beside each orientation choice of the Card page, the card as it stands.
TEST_F(PageIcons, CardPageShowsTheOrientationBesideItsChoice) {
  ASSERT_NO_FATAL_FAILURE(OpenPage(113, DlgPgStpProc));
  struct CASE {
    int icon, radio;
    bool tall;
  } const cases[] = {{kCardPortrait, IDC_CARD_PORTRAIT, true}, {kCardLandscape, IDC_CARD_LANDSCAPE, false}};
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.icon);
    HWND icon = IconShowing(c.icon);
    ASSERT_NE(icon, nullptr);
    // Just left of its radio button, level with it.
    RECT ri{}, rb{};
    GetWindowRect(icon, &ri);
    GetWindowRect(Item(c.radio), &rb);
    EXPECT_LE(ri.right, rb.left);
    EXPECT_LT(rb.left - ri.right, 8);
    EXPECT_LT(ri.top, rb.bottom);
    EXPECT_GT(ri.bottom, rb.top);
    // The white card with its blue photo and dark text lines, tall or wide.
    SEEN seen = Look(icon);
    EXPECT_GT(seen.blue, 40);
    EXPECT_GT(seen.dark, 40);
    EXPECT_EQ(seen.whiteCy > seen.whiteCx, c.tall) << seen.whiteCx << " x " << seen.whiteCy;
  }
  // The other icons of the page are not these.
  EXPECT_NE(IconShowing(kCardPortrait), IconShowing(kCardLandscape));
}

// The Lamination page shows the direction of travel beside its label, above the position picture.
TEST_F(PageIcons, LaminationShowsTheDirectionBesideItsLabel) {
  DWORD oldBits = PageTableSetBits(118, PAGE_BIT_DOCUMENT);
  ASSERT_NO_FATAL_FAILURE(OpenPage(118, DlgPgLamProc));
  HWND icon = IconShowing(kLandscape);
  ASSERT_NE(icon, nullptr);
  RECT ri{}, rl{}, rp{};
  GetWindowRect(icon, &ri);
  GetWindowRect(Item(IDC_LAM_TRAVEL_LABEL), &rl);
  GetWindowRect(Item(IDC_LAM_POSITION), &rp);
  EXPECT_LE(ri.right, rl.left);
  EXPECT_LT(ri.top, rl.bottom);
  EXPECT_GT(ri.bottom, rl.top);
  EXPECT_LE(ri.bottom, rp.top);
  SEEN wide = Look(icon);
  EXPECT_GT(wide.whiteCx, wide.whiteCy);
  EXPECT_GT(wide.blue, 8);
  ClosePage();
  PageTableSetBits(118, oldBits);
}

// The About box opens with the maker's banner over its texts, not an empty picture.
TEST_F(PageIcons, AboutBoxShowsItsBanner) {
  ASSERT_NO_FATAL_FAILURE(OpenPage(113, DlgPgStpProc));
  SEEN seen;
  RECT banner{}, text{};
  platform::UserScriptCall(
      [&](HWND about) {
        for (HWND c = GetWindow(about, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
          if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
            GetWindowRect(c, &banner);
            seen = Look(c, about);
          }
        GetWindowRect(GetDlgItem(about, 2260), &text);
        Draw(about, "180 About box");
      },
      180);
  DlgPgStpShowAbout(page_, record_);
  ASSERT_GT(banner.right, banner.left);
  EXPECT_LE(banner.bottom, text.top);
  // The band fills most of it, the maker's word is drawn in white on it.
  const LONG area = (banner.right - banner.left) * (banner.bottom - banner.top);
  EXPECT_GT(seen.band, area / 2);
  EXPECT_GT(seen.white, 300);
  EXPECT_GT(seen.whiteCx, (banner.right - banner.left) / 4);
}

// The label of the origin on the page's own card picture, the card shown tall and wide.
TEST_F(PageIcons, OriginLabelShowsWholeInBothOrientations) {
  ASSERT_NO_FATAL_FAILURE(OpenPage(120, DlgPgKPanelProc));
  Click(IDC_KPANEL_DEFINED);
  for (short orientation : {DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE}) {
    SCOPED_TRACE(orientation);
    Dm().dmPublic.dmOrientation = orientation;
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(CMD_PAGE_REFRESH, 0), 0);
    AREA_EDITOR *e = Editor();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(AreaEdDraw(e));
    const LONG cx = e->rcClient.right - e->rcClient.left, cy = e->rcClient.bottom - e->rcClient.top;
    RECT label = AreaEdOriginLabelRect(e), card = AreaEdCardRect(e), shown{};
    EXPECT_GE(label.left, 0);
    EXPECT_LE(label.bottom, cy);
    EXPECT_GT(label.right - label.left, 10);
    EXPECT_FALSE(IntersectRect(&shown, &label, &card));
    // Its text is drawn inside that rectangle, on the button face beside the card.
    int black = 0;
    for (LONG y = label.top; y < label.bottom; ++y)
      for (LONG x = label.left; x < label.right; ++x) black += GetPixel(e->hdcPicture, x, y) == RGB(0, 0, 0);
    EXPECT_GT(black, 10);
    // The card keeps its place: the label moved, not the card.
    EXPECT_GE(card.left, cx / 10);
    EXPECT_GE(cy - card.bottom, cy / 10);
    DrawWithCard(orientation == DMORIENT_PORTRAIT ? "120_origin_portrait" : "120_origin_landscape");
  }
}

}  // namespace
