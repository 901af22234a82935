/*
 * Tests DmResolveForm and FormsFind, which turn a device mode's paper request into one of the two
 * printer forms and record the choice in the private form cache. The request can be a size, a
 * paper number, a form name or nothing. A table gives each request and the expected public fields,
 * iForm and cache contents. The fixture adds a card-size user form to the spooler and learns its
 * number, so rows can refer to it as -1. Other tests check FormsFind's size tolerance and
 * name-only mode, and that resolution on a bare printer fails without undoing the fields.
 */
#include "devmode_fixture.h"

namespace {

// Both size bits, set together for a request by width and length.
constexpr DWORD kSize = DM_PAPERLENGTH | DM_PAPERWIDTH;

// Public sizes are in tenths of a millimetre while cache sizes are in thousandths, so a width of
// 561 shows as 56100 in requestCx.
struct RESOLVE_CASE {
  const char *label;
  DWORD fields;        // paper bits of the request
  short paperSize;     // 0: none; -1: the user's card-size spooler form; -2: its position by name
  short width, length; // tenths of a millimetre
  const char16_t *name;
  LONG iForm;
  // expected
  BOOL resolved;
  short outPaperSize;  // -1: the user form's number
  LONG outForm;
  const char16_t *outName;
  short outWidth, outLength;
  LONG cacheCx, cacheCy, requestCx, requestCy;
  DWORD cacheFlags;
};

// 561 x 876 lies within tolerance of CR-80 and keeps the requested size, while 570 x 880 goes to
// the next larger form, Custom. Custom's cache width is 62000, not the stored 62300. An
// out-of-range iForm of 7 falls back to form 0.
const RESOLVE_CASE kCases[] = {
    {"size near CR-80", kSize, 0, 561, 876, nullptr, 0,
     TRUE, 257, 0, u"CR-80", 561, 876, 56000, 87700, 56100, 87600, 2},
    {"size: nearest larger form", kSize, 0, 570, 880, nullptr, 0,
     TRUE, 258, 1, u"Custom", 570, 880, 62000, 94100, 57000, 88000, 2},
    {"size fits nothing: card form", kSize, 0, 700, 1000, nullptr, 0,
     TRUE, 257, 0, u"CR-80", 560, 877, 56000, 87700, 56000, 87700, 2},
    {"printer paper number", DM_PAPERSIZE, 258, 0, 0, nullptr, 0,
     TRUE, 258, 1, u"Custom", 620, 941, 62000, 94100, 62000, 94100, 2},
    {"spooler form of a card's size keeps its number", DM_PAPERSIZE, -1, 0, 0, nullptr, 0,
     TRUE, -1, 0, u"CR-80", 560, 877, 56000, 87700, 54000, 86000, 2},
    {"spooler Letter fits nothing", DM_PAPERSIZE, 1, 0, 0, nullptr, 1,
     TRUE, 258, 1, u"Custom", 620, 941, 62000, 94100, 62000, 94100, 2},
    {"size before number", kSize | DM_PAPERSIZE, 258, 561, 876, nullptr, 0,
     TRUE, 257, 0, u"CR-80", 561, 876, 56000, 87700, 56100, 87600, 2},
    {"printer form by name", DM_FORMNAME, 0, 0, 0, u"Custom", 0,
     TRUE, 258, 1, u"Custom", 620, 941, 62000, 94100, 62000, 94100, 0},
    {"spooler form by name", DM_FORMNAME, 0, 0, 0, u"Card 54 x 86", 0,
     TRUE, -1, 0, u"CR-80", 560, 877, 56000, 87700, 54000, 86000, 2},
    {"unknown name: card form", DM_FORMNAME, 0, 0, 0, u"Nope", 1,
     TRUE, 258, 1, u"Custom", 620, 941, 62000, 94100, 62000, 94100, 2},
    {"names are case-sensitive", DM_FORMNAME, 0, 0, 0, u"custom", 0,
     TRUE, 257, 0, u"CR-80", 560, 877, 56000, 87700, 56000, 87700, 2},
    {"no request: card form index", 0, 0, 0, 0, nullptr, 1,
     TRUE, 258, 1, u"Custom", 620, 941, 62000, 94100, 62000, 94100, 2},
    {"card form index out of range reads 0", 0, 0, 0, 0, nullptr, 7,
     TRUE, 257, 0, u"CR-80", 560, 877, 56000, 87700, 56000, 87700, 2},
};

}  // namespace

class FormResolutionTest : public CardPrinterTest {
 protected:
  void SetUp() override {
    CardPrinterTest::SetUp();
    // A spooler user form of 54 x 86 mm, which the rows expect to resolve to CR-80 under its own
    // number.
    FORM_INFO_1W user = {FORM_USER, const_cast<LPWSTR>(u"Card 54 x 86"), {54000, 86000}, {0, 0, 54000, 86000}};
    ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&user)));
    DWORD count = 0;
    FORM_INFO_1W *list = FormsGetList(printer_, &count, FORM_LIST_SPOOLER);
    ASSERT_NE(list, nullptr);
    for (DWORD i = 0; i < count; ++i)
      if (std::u16string(list[i].pName) == u"Card 54 x 86") userNumber_ = static_cast<short>(i + 1);
    LocalFree(list);
    ASSERT_GT(userNumber_, 0);
  }
  short userNumber_ = 0;
};

TEST_F(FormResolutionTest, CaseTable) {
  for (const RESOLVE_CASE &c : kCases) {
    SCOPED_TRACE(c.label);
    CARD_DEVMODE dm = Defaults();
    DEVMODEW &pub = dm.dmPublic;
    // Clears every paper bit before setting the row's, so no request left by the defaults
    // survives.
    pub.dmFields = (pub.dmFields & ~(kSize | DM_PAPERSIZE | DM_FORMNAME)) | c.fields;
    pub.dmPaperSize = c.paperSize == -1 ? userNumber_ : c.paperSize;
    pub.dmPaperWidth = c.width;
    pub.dmPaperLength = c.length;
    memset(pub.dmFormName, 0, sizeof(pub.dmFormName));
    // The name is copied without a terminator. The memset above supplies one.
    if (c.name) memcpy(pub.dmFormName, c.name, std::char_traits<char16_t>::length(c.name) * 2);
    dm.dmPrivate.iForm = c.iForm;

    ASSERT_EQ(DmResolveForm(printer_, &dm), c.resolved);
    EXPECT_EQ(pub.dmPaperSize, c.outPaperSize == -1 ? userNumber_ : c.outPaperSize);
    EXPECT_EQ(dm.dmPrivate.iForm, c.outForm);
    EXPECT_EQ(Name32(pub.dmFormName), c.outName);
    EXPECT_EQ(pub.dmPaperWidth, c.outWidth);
    EXPECT_EQ(pub.dmPaperLength, c.outLength);
    // Every resolution clears both size bits.
    EXPECT_EQ(pub.dmFields & kSize, 0u);
    const CARD_FORM_CACHE &cache = dm.dmPrivate.FormCache;
    EXPECT_EQ(cache.Size.cx, c.cacheCx);
    EXPECT_EQ(cache.Size.cy, c.cacheCy);
    EXPECT_EQ(cache.RequestedSize.cx, c.requestCx);
    EXPECT_EQ(cache.RequestedSize.cy, c.requestCy);
    EXPECT_EQ(cache.iFormIndex, c.outForm);
    EXPECT_EQ(cache.dwFlags, c.cacheFlags);
    // The cached name follows the chosen form.
    EXPECT_EQ(Name32(cache.wszName), c.outForm ? u"Custom" : u"CR-80");
    const ULONGLONG slot = cache.pNameSlot;  // the slot is not 8-aligned in the packed layout
    EXPECT_EQ(slot, 0u);
  }
}

// Matches are expected up to 353 over CR-80 in either direction (56353 or 88053) but not at 354. A
// request larger than both forms is not found, and a small one gets the smallest form.
TEST_F(FormResolutionTest, FindMatchesBySizeWithinToleranceElseNearestLarger) {
  struct {
    LONG cx, cy;
    BOOL found;
    LONG index;
  } cases[] = {
      {56100, 87600, TRUE, 0}, {56353, 88053, TRUE, 0}, {56354, 87700, TRUE, 1},
      {57000, 88000, TRUE, 1}, {70000, 100000, FALSE, -1}, {10000, 10000, TRUE, 0},
  };
  for (const auto &c : cases) {
    FORM_INFO_1W request = {0, nullptr, {c.cx, c.cy}, {0, 0, c.cx, c.cy}};
    CARD_FORM_CACHE cache = {};
    EXPECT_EQ(FormsFind(printer_, &request, FALSE, &cache), c.found) << c.cx << "x" << c.cy;
    if (c.found) {
      EXPECT_EQ(cache.iFormIndex, c.index) << c.cx << "x" << c.cy;
    }
  }
  // A name-only request of a printer form does not fall back to its size.
  FORM_INFO_1W byName = {FORM_PRINTER, const_cast<LPWSTR>(u"Other"), {56000, 87700}, {0, 0, 56000, 87700}};
  // With the name-only flag, "Other" is not found although its size equals CR-80's.
  EXPECT_FALSE(FormsFind(printer_, &byName, TRUE, nullptr));
  EXPECT_TRUE(FormsFind(printer_, &byName, FALSE, nullptr));
}

// On the bare printer, resolution fails yet leaves the paper number and iForm as they were set.
TEST_F(BarePrinterTest, UnresolvableDeviceModeKeepsWhatTheStepsLeft) {
  CARD_DEVMODE dm;
  ASSERT_TRUE(DmSetDefaults(printer_, &dm, nullptr));
  dm.dmPublic.dmPaperSize = 258;
  dm.dmPrivate.iForm = 1;
  EXPECT_FALSE(DmResolveForm(printer_, &dm));
  EXPECT_EQ(dm.dmPublic.dmPaperSize, 258);
  EXPECT_EQ(dm.dmPrivate.iForm, 1);
}
