// The Card page: sizes typed in millimetres and inches, copies, card stocks, the
// test print with the files sent through the spooler, About and diagnostics.
#include <commctrl.h>
#include <winspool.h>

#include <cstring>

#include "page_fixture.h"
#include "platform/registry_test.h"
#include "platform/user_test.h"
#include "rawsend.h"

namespace {

// Control identifiers on the Card page's dialog. The tests find each control by these numbers, so
// they must match the page's resource.
enum {
  IDC_SIZE_LIST = 2046,
  IDC_MM = 2147,
  IDC_INCHES = 2146,
  IDC_WIDTH = 2138,
  IDC_LENGTH = 2140,
  IDC_WIDTH_SPIN = 2139,
  IDC_LENGTH_SPIN = 2141,
  IDC_CARD_STOCK = 2048,
  IDC_COPIES = 2051,
  IDC_COPIES_SPIN = 2052,
  IDC_LANDSCAPE = 2050,
  IDC_TEST_PRINT = 2024,
  IDC_DIAGNOSTICS = 2402,
};

// Fixture that opens the Card page through DlgPgStpProc and collects the message boxes the
// platform layer records.
class CardPage : public PageTest {
 protected:
  // A fatal failure inside OpenPage is raised again here. With no printer handle given, OpenPage
  // gets nullptr.
  void Open(HANDLE hPrinter = nullptr) { ASSERT_NO_FATAL_FAILURE(OpenPage(113, DlgPgStpProc, hPrinter)); }
  // Typing into the card stock field, one keystroke at a time.
  void TypeStock(const std::u16string &text) {
    // Sets each prefix in turn and sends CBN_EDITUPDATE after each one, as real typing would. "Ab"
    // sends "A" and then "Ab". Empty text sends nothing.
    for (size_t i = 1; i <= text.size(); ++i) {
      SetWindowTextW(Item(IDC_CARD_STOCK), text.substr(0, i).c_str());
      SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_CARD_STOCK, CBN_EDITUPDATE),
                   reinterpret_cast<LPARAM>(Item(IDC_CARD_STOCK)));
    }
    // Lets messages the page posted while handling the edits run before the caller checks
    // anything.
    Pump();
  }
  // Returns every box recorded so far, not only the new ones. Callers compare sizes before and
  // after to find the new boxes.
  std::vector<platform::UserMessageBoxRecord> Boxes() { return platform::UserMessageBoxes(); }
};

// A size as the page shows it, from tenths of a millimetre.
std::u16string SizeShown(LONG tenths, bool mm) {
  char text[16];
  // Millimetres split the value into whole and tenth: 941 gives "94.1". Inches divide by 254
  // tenths per inch and truncate the thousandths instead of rounding. 560 gives 560/254 = 2, then
  // 52*1000/254 = 204, so "2.204", as the page shows for CR-80.
  if (mm)
    snprintf(text, sizeof(text), "%ld.%ld", static_cast<long>(tenths / 10), static_cast<long>(tenths % 10));
  else
    snprintf(text, sizeof(text), "%ld.%03ld", static_cast<long>(tenths / 254), static_cast<long>((tenths % 254) * 1000 / 254));
  // Widens each char to char16_t. This works because the formatted text holds only ASCII digits
  // and a point.
  return std::u16string(text, text + strlen(text));
}

// A size typed key by key from CR-80 or from the size list's Custom (over a
// device mode without a custom size: 62.0 x 94.1 shown).
struct TYPED_SIZE {
  // custom starts from the size list's Custom row (selection 1) instead of CR-80. mm selects
  // millimetres before typing; otherwise inches stay shown.
  bool custom, mm;
  // Control the keys go into. It is 0 on rows that press an arrow instead.
  int field;
  const char16_t *keys;  // or the arrow of `spin` pressed `steps` times
  // Up-down control and the number of presses. A negative count presses down.
  int spin, steps;
  LONG width, length;  // micrometres stored
};
// In each row the dimension not typed keeps its start value: 56000/87700 from CR-80, 62000/94100
// from Custom. Inch text is stored rounded to a tenth of a millimetre: 2.125 in is 53.975 mm and
// is stored as 54000, and 3.149 in is 79.98 mm and is stored as 80000. One arrow step is 0.1 mm,
// so 62.0 down one step stores 61900.
const TYPED_SIZE kTypedSizes[] = {
    {false, true, IDC_LENGTH, u"85.6", 0, 0, 56000, 85600},
    {false, true, IDC_WIDTH, u"50.5", 0, 0, 50500, 87700},
    {false, true, IDC_LENGTH, u"94.1", 0, 0, 56000, 94100},
    {false, true, IDC_WIDTH, u"62.0", 0, 0, 62000, 87700},
    {false, false, IDC_LENGTH, u"3.500", 0, 0, 56000, 88900},
    {false, false, IDC_WIDTH, u"2.125", 0, 0, 54000, 87700},
    {true, true, IDC_LENGTH, u"80.0", 0, 0, 62000, 80000},
    {true, true, IDC_WIDTH, u"50.5", 0, 0, 50500, 94100},
    {true, false, IDC_LENGTH, u"3.149", 0, 0, 62000, 80000},
    {true, true, 0, nullptr, IDC_WIDTH_SPIN, -1, 61900, 94100},
    {true, true, 0, nullptr, IDC_LENGTH_SPIN, -1, 62000, 94000},
};
// Builds the trace label for a row, such as "from CR-80, mm, length 85.6" or "from Custom, mm,
// width arrow -1".
std::string Name(const TYPED_SIZE &c) {
  std::string name = c.custom ? "from Custom, " : "from CR-80, ";
  name += c.mm ? "mm, " : "inches, ";
  if (c.keys)
    name += (c.field == IDC_WIDTH ? "width " : "length ") + platform::WideToUtf8(c.keys);
  else
    name += (c.spin == IDC_WIDTH_SPIN ? "width arrow " : "length arrow ") + std::to_string(c.steps);
  return name;
}

TEST_F(CardPage, OpensWithTheDeviceModeShown) {
  Open();
  // Selection 0 is CR-80. The default device mode shows inches.
  EXPECT_EQ(Selection(IDC_SIZE_LIST), 0);
  EXPECT_EQ(Text(IDC_WIDTH), u"2.204");  // CR-80: 56.0 x 87.7 mm, in inches
  EXPECT_EQ(Text(IDC_LENGTH), u"3.452");
  EXPECT_EQ(Text(IDC_COPIES), u"1");
  EXPECT_EQ(Text(IDC_CARD_STOCK), u"Brelk Orbicard Premium (or III)");
  // UDM_GETRANGE returns the upper limit in the low word and the lower limit in the high word, so
  // copies run from 1 to 10000.
  EXPECT_EQ(SendMessageW(Item(IDC_COPIES_SPIN), UDM_GETRANGE, 0, 0), MAKELONG(10000, 1));
  // Without UDS_NOTHOUSANDS the up-down would write "10,000", which the copies check would not
  // read as 10000.
  EXPECT_NE(GetWindowLongW(Item(IDC_COPIES_SPIN), GWL_STYLE) & UDS_NOTHOUSANDS, 0);
  Draw(page_, "card_page");
}

TEST_F(CardPage, LengthTypedInMillimetresMakesTheSizeCustom) {
  Open();
  // Switching to millimetres rewrites the shown length from the same stored 87700 micrometres.
  Click(IDC_MM);
  EXPECT_EQ(Text(IDC_LENGTH), u"87.7");
  Type(IDC_LENGTH, u"9");
  // Below the minimum: the user is still typing; the width comes from CR-80.
  EXPECT_EQ(Dm().dmPrivate.iForm, 1);
  EXPECT_EQ(Selection(IDC_SIZE_LIST), 1);
  EXPECT_EQ(Dm().dmPrivate.iCustomWidth, 56000);
  EXPECT_EQ(Text(IDC_LENGTH), u"9");
  // The length is read again at each change: "90" becomes 90000 micrometres at once, before the
  // field is left.
  Type(IDC_LENGTH, u"90");
  EXPECT_EQ(Dm().dmPrivate.iCustomLength, 90000);
  EXPECT_EQ(Text(IDC_LENGTH), u"90");
  // Leaving the field reformats both sizes to one decimal. The width shows the CR-80 value that
  // was carried into the custom size.
  KillFocus(IDC_LENGTH);
  EXPECT_EQ(Text(IDC_LENGTH), u"90.0");
  EXPECT_EQ(Text(IDC_WIDTH), u"56.0");
}

// Each key of a size notifies the page: the text typed is left as it stands
// (also after the decimal point), and the size stored is the whole pair that
// the page shows when the field is left.
TEST_F(CardPage, SizeTypedKeyByKeyIsStoredWhole) {
  for (const TYPED_SIZE &c : kTypedSizes) {
    // Arrow rows have no keys. SizeTypedOnTheSheetSurvivesOk covers them.
    if (c.keys == nullptr) continue;
    SCOPED_TRACE(Name(c));
    // Each row starts from a freshly opened page, so earlier rows leave no units, form or size
    // behind.
    ClosePage();
    Open();
    if (c.mm) Click(IDC_MM);
    if (c.custom) {
      Choose(IDC_SIZE_LIST, 1);
      EXPECT_EQ(Text(IDC_WIDTH), SizeShown(620, c.mm));
      EXPECT_EQ(Text(IDC_LENGTH), SizeShown(941, c.mm));
    }
    // Keys returns the field text after each keystroke. Matching the prefixes shows the page never
    // rewrote a partial entry such as "85." while it was being typed.
    EXPECT_EQ(Keys(c.field, c.keys), Prefixes(c.keys));
    EXPECT_EQ(Dm().dmPrivate.iForm, 1);
    EXPECT_EQ(Selection(IDC_SIZE_LIST), 1);
    EXPECT_EQ(Dm().dmPrivate.iCustomWidth, c.width);
    EXPECT_EQ(Dm().dmPrivate.iCustomLength, c.length);
    KillFocus(c.field);
    // Dividing micrometres by 100 gives the tenths SizeShown takes: 85600 gives 856, shown as
    // "85.6".
    EXPECT_EQ(Text(IDC_WIDTH), SizeShown(c.width / 100, c.mm));
    EXPECT_EQ(Text(IDC_LENGTH), SizeShown(c.length / 100, c.mm));
  }
}

// Only a decimal point right after the whole units is waited for: any other
// text the number does not fill is put back at once.
TEST_F(CardPage, OtherUnreadSizeTextsArePutBack) {
  Open();
  Click(IDC_MM);
  Type(IDC_WIDTH, u"50.0");
  // A lone point, a second point, a minus before the point, a doubled point and a whole part too
  // long for the field. The page reads none of these as a number, so each is replaced by the
  // stored 50.0 at once.
  for (const char16_t *typed : {u".", u"50.5.", u"-.", u"50..", u"123456."}) {
    Type(IDC_WIDTH, typed);
    EXPECT_EQ(Text(IDC_WIDTH), u"50.0") << platform::WideToUtf8(typed);
    EXPECT_EQ(Dm().dmPrivate.iCustomWidth, 50000);
  }
  // A point after a whole number that is too large puts the stored width back too.
  Type(IDC_WIDTH, u"70.");
  EXPECT_EQ(Text(IDC_WIDTH), u"50.0");
  EXPECT_EQ(Dm().dmPrivate.iCustomWidth, 50000);
}

TEST_F(CardPage, InchTextOfALengthReadsBackAsTheSameValue) {
  Open();
  Click(IDC_MM);
  // 85.6 mm is 856 tenths. In inches that shows 856/254 = 3 and 94*1000/254 = 370, so "3.370".
  Type(IDC_LENGTH, u"85.6");
  ASSERT_EQ(Dm().dmPrivate.iCustomLength, 85600);
  Click(IDC_INCHES);
  EXPECT_EQ(Text(IDC_LENGTH), u"3.370");
  // A byte-for-byte snapshot. 3.37 in is 85.598 mm, which rounds back to 85.6, so typing either
  // inch text must change nothing.
  CARD_DEVMODE before = Dm();
  Type(IDC_LENGTH, u"3.37");
  Type(IDC_LENGTH, u"3.370");
  EXPECT_EQ(memcmp(&before, &Dm(), sizeof(before)), 0);
  EXPECT_EQ(Selection(IDC_SIZE_LIST), 1);
}

TEST_F(CardPage, TooLargeOrUnreadableSizeIsPutBackAtOnce) {
  struct CASE {
    const char16_t *typed;
  } cases[] = {{u"700.0"}, {u"-5"}, {u"5x"}};
  Open();
  Click(IDC_MM);
  Type(IDC_WIDTH, u"50.0");
  ASSERT_EQ(Dm().dmPrivate.iCustomWidth, 50000);
  for (const CASE &c : cases) {
    Type(IDC_WIDTH, c.typed);
    EXPECT_EQ(Text(IDC_WIDTH), u"50.0") << platform::WideToUtf8(c.typed);
    EXPECT_EQ(Dm().dmPrivate.iCustomWidth, 50000);
    // The length stays at the CR-80 value carried into the custom size, and the form stays custom.
    EXPECT_EQ(Dm().dmPrivate.iCustomLength, 87700);
    EXPECT_EQ(Dm().dmPrivate.iForm, 1);
  }
}

TEST_F(CardPage, TooLargeWidthOnCr80SwitchesToCustomWithItsLength) {
  Open();
  Click(IDC_MM);
  // 700.0 is over the maximum. The form still switches to custom, taking CR-80's length.
  Type(IDC_WIDTH, u"700.0");
  EXPECT_EQ(Dm().dmPrivate.iForm, 1);
  EXPECT_EQ(Dm().dmPrivate.iCustomLength, 87700);
  // The custom width had never been set: the text shows the width the form now has.
  LONG width = 0, length = 0;
  // The printable size comes back in tenths of a millimetre, so the CR-80 length is 877.
  ASSERT_TRUE(DlgPgStpGetPrintableSize(&Dm(), ctx_, &width, &length));
  EXPECT_EQ(length, 877);
  // Formats the width as whole.tenth, the way the page shows millimetres.
  EXPECT_EQ(Text(IDC_WIDTH), platform::Utf8ToWide(std::to_string(width / 10) + "." + std::to_string(width % 10)));
}

TEST_F(CardPage, ClearedWidthStaysEmptyUntilTheFieldIsLeft) {
  Open();
  // An empty field counts as still typing: the form turns custom, but no width is stored and the
  // text is not refilled.
  Type(IDC_WIDTH, u"");
  EXPECT_EQ(Dm().dmPrivate.iForm, 1);
  EXPECT_EQ(Text(IDC_WIDTH), u"");
  EXPECT_EQ(Dm().dmPrivate.iCustomLength, 87700);
  // Only leaving the field puts a value back into the empty text.
  KillFocus(IDC_WIDTH);
  EXPECT_NE(Text(IDC_WIDTH), u"");
}

TEST_F(CardPage, UpDownArrowStoresTheCustomWidth) {
  Open();
  Click(IDC_MM);
  // A thumb position of 500 from the width up-down means 500 tenths, so 50.0 mm is stored as 50000
  // micrometres.
  SendMessageW(page_, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 500), reinterpret_cast<LPARAM>(Item(IDC_WIDTH_SPIN)));
  EXPECT_EQ(Dm().dmPrivate.iCustomWidth, 50000);
  EXPECT_EQ(Dm().dmPrivate.iCustomLength, 87700);
  EXPECT_EQ(Dm().dmPrivate.iForm, 1);
  EXPECT_EQ(Text(IDC_WIDTH), u"50.0");
}

// One arrow click from CR-80, then OK on the whole document sheet: the caller
// gets the custom form with the size the page showed.
TEST_F(CardPage, ArrowClickFromCr80SurvivesOk) {
  struct CASE {
    int spin, steps;
    // One press moves a dimension by one tenth: 560 goes to 561 or 559.
    short width, length;  // tenths of a millimetre
  } const cases[] = {
      {IDC_WIDTH_SPIN, 1, 561, 877},
      {IDC_WIDTH_SPIN, -1, 559, 877},
      {IDC_LENGTH_SPIN, 1, 560, 878},
      {IDC_LENGTH_SPIN, -1, 560, 876},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(testing::Message() << c.spin << " by " << c.steps);
    // Defaults returns the printer's default device mode. The assertion below requires it to be on
    // CR-80 (form 0).
    CARD_DEVMODE in = Defaults(kTestPrinter);
    ASSERT_EQ(in.dmPrivate.iForm, 0);
    CARD_DEVMODE out = {};
    std::u16string shownWidth, shownLength;
    // Queued script steps that play in order when DocumentPropertiesW opens the sheet: pick the
    // first page, press the arrow, read both texts, then press OK.
    platform::PropSheetScriptChoosePage(0);
    platform::UserScriptSpin(c.spin, c.steps);
    platform::UserScriptCall([&](HWND sheet) {
      // Only the first case saves a picture, so the image name stays unique.
      if (&c == &cases[0]) Draw(sheet, "card_sheet_width_arrow");
      HWND page = platform::PropSheetPages().at(0).hwnd;
      WCHAR text[32] = {};
      GetDlgItemTextW(page, IDC_WIDTH, text, 32);
      shownWidth = text;
      GetDlgItemTextW(page, IDC_LENGTH, text, 32);
      shownLength = text;
    });
    platform::PropSheetScriptOk();
    // DM_IN_PROMPT shows the sheet, so the queued script runs inside this call. The edited mode
    // comes back in out.
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, &out.dmPublic, &in.dmPublic,
                                  DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(out.dmPrivate.iForm, 1);
    EXPECT_EQ(out.dmPublic.dmPaperSize, 258);
    EXPECT_EQ(out.dmPublic.dmPaperWidth, c.width);
    EXPECT_EQ(out.dmPublic.dmPaperLength, c.length);
    // Inches, as the page shows them.
    auto inches = [](short tenths) {
      char text[16];
      snprintf(text, sizeof(text), "%d.%03d", tenths / 254, (tenths % 254) * 1000 / 254);
      return std::u16string(text, text + strlen(text));
    };
    EXPECT_EQ(shownWidth, inches(c.width));
    EXPECT_EQ(shownLength, inches(c.length));
  }
}

// The same sizes typed (or the arrows pressed) on the whole document sheet,
// then OK: the caller's device mode holds the size the page showed, and a sheet
// opened over it shows it again.
TEST_F(CardPage, SizeTypedOnTheSheetSurvivesOk) {
  // Returns a callback that writes into the given strings. This lets the same reader serve both
  // the first sheet and the one reopened over its result.
  auto shown = [](std::u16string *width, std::u16string *length) {
    return [width, length](HWND) {
      HWND page = platform::PropSheetPages().at(0).hwnd;
      WCHAR text[32] = {};
      GetDlgItemTextW(page, IDC_WIDTH, text, 32);
      *width = text;
      GetDlgItemTextW(page, IDC_LENGTH, text, 32);
      *length = text;
    };
  };
  // Unlike the page test, arrow rows run here too. They go through UserScriptSpin instead of typed
  // keys.
  for (const TYPED_SIZE &c : kTypedSizes) {
    SCOPED_TRACE(Name(c));
    CARD_DEVMODE in = Defaults(kTestPrinter);
    CARD_DEVMODE out = {};
    std::u16string width, length;
    platform::PropSheetScriptChoosePage(0);
    if (c.mm) platform::UserScriptClick(IDC_MM);
    if (c.custom) platform::UserScriptChoose(IDC_SIZE_LIST, 1);
    if (c.keys)
      platform::UserScriptType(c.field, c.keys);
    else
      platform::UserScriptSpin(c.spin, c.steps);
    platform::UserScriptCall([&](HWND sheet) {
      if (&c == &kTypedSizes[0]) Draw(sheet, "card_sheet_typed_length");
      shown(&width, &length)(sheet);
    });
    platform::PropSheetScriptOk();
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, &out.dmPublic, &in.dmPublic,
                                  DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(width, SizeShown(c.width / 100, c.mm));
    EXPECT_EQ(length, SizeShown(c.length / 100, c.mm));
    EXPECT_EQ(out.dmPrivate.iForm, 1);
    EXPECT_EQ(out.dmPrivate.iCustomWidth, c.width);
    EXPECT_EQ(out.dmPrivate.iCustomLength, c.length);
    // The public paper size is in tenths of a millimetre: 85600 micrometres gives 856.
    EXPECT_EQ(out.dmPublic.dmPaperWidth, c.width / 100);
    EXPECT_EQ(out.dmPublic.dmPaperLength, c.length / 100);
    // A sheet over what came back.
    CARD_DEVMODE again = {};
    std::u16string widthAgain, lengthAgain;
    platform::PropSheetScriptChoosePage(0);
    platform::UserScriptCall(shown(&widthAgain, &lengthAgain));
    platform::PropSheetScriptOk();
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, &again.dmPublic, &out.dmPublic,
                                  DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(widthAgain, width);
    EXPECT_EQ(lengthAgain, length);
    EXPECT_EQ(again.dmPrivate.iCustomWidth, c.width);
    EXPECT_EQ(again.dmPrivate.iCustomLength, c.length);
  }
}

TEST_F(CardPage, CopiesOutsideTheRangeAreReplacedByTheStoredValue) {
  Open();
  Type(IDC_COPIES, u"25");
  EXPECT_EQ(Dm().dmPublic.dmCopies, 25);
  // Zero, one above the up-down's upper limit, and empty. Each is outside 1..10000 and is replaced
  // by the stored 25.
  for (const char16_t *typed : {u"0", u"10001", u""}) {
    Type(IDC_COPIES, typed);
    EXPECT_EQ(Text(IDC_COPIES), u"25") << platform::WideToUtf8(typed);
    EXPECT_EQ(Dm().dmPublic.dmCopies, 25);
  }
  // The upper limit itself is accepted and shown unchanged.
  Type(IDC_COPIES, u"10000");
  EXPECT_EQ(Dm().dmPublic.dmCopies, 10000);
  EXPECT_EQ(Text(IDC_COPIES), u"10000");
}

TEST_F(CardPage, UpDownsOfOtherIdsAreRefused) {
  Open();
  // UDN_DELTAPOS from the copies up-down returns 0 and lets the step happen. From any other id,
  // here 2441, it returns 1 and the step is refused.
  EXPECT_EQ(Notify(UDN_DELTAPOS, IDC_COPIES_SPIN), 0);
  EXPECT_EQ(Notify(UDN_DELTAPOS, 2441), 1);
}

TEST_F(CardPage, BrandedCardStockSnapsBackWhenTyped) {
  Open();
  // Pump lets the selection change the page posted take effect before the stored stock is read.
  Choose(IDC_CARD_STOCK, 3);
  Pump();
  EXPECT_EQ(Dm().dmPrivate.iCardType, 3);
  TypeStock(u"Mine");
  // Text typed into a listed stock does not stick. The edit snaps back to the chosen entry's name.
  EXPECT_EQ(Text(IDC_CARD_STOCK), u"Brelk Orbicard Adhesive Back");
}

TEST_F(CardPage, CustomCardStockNameIsStoredAtEachKeystroke) {
  Open();
  // Row 6 is an editable stock named "Custom 1".
  Choose(IDC_CARD_STOCK, 6);
  Pump();
  EXPECT_EQ(Text(IDC_CARD_STOCK), u"Custom 1");
  TypeStock(u"Ab");
  EXPECT_EQ(std::u16string(Dm().dmPrivate.szCustomCardType1), u"Ab");
  TypeStock(u"Abc");
  EXPECT_EQ(std::u16string(Dm().dmPrivate.szCustomCardType1), u"Abc");
  // The list row is renamed as well, so the drop-down shows the typed name.
  EXPECT_EQ(platform::UserItems(113, IDC_CARD_STOCK).at(6), u"Abc");
  // The rows of the laminator follow the card stock.
  EXPECT_NE(ctx_->pLamRows, nullptr);
}

TEST_F(CardPage, OrientationIsStored) {
  Open();
  Click(IDC_LANDSCAPE);
  EXPECT_EQ(Dm().dmPublic.dmOrientation, DMORIENT_LANDSCAPE);
}

TEST_F(CardPage, TestPrintSendsTheRibbonsFileAndStartsTheMonitor) {
  HANDLE printer = AddPrinterWithDriverFolder();
  // Ribbon 4's file name. The page sends it by name from the driver folder, and the test keeps the
  // 250 bytes to compare with the job.
  std::vector<BYTE> bytes = WriteDriverFile("VOREN_YMCKI_Tst.PRN", 250);
  WriteDriverFile("VORENMon.exe", 0);
  Open(printer);
  Dm().dmPrivate.iRibbonType = 4;
  platform::SpoolerResetCallCounts();
  Click(IDC_TEST_PRINT);
  // Files go out in pieces of 100 bytes, so 250 bytes take 100, 100 and 50: three writes.
  EXPECT_EQ(platform::SpoolerCallCount("WritePrinter"), 3u);
  std::vector<platform::SPOOLED_DOCUMENT> jobs = platform::SpoolerTakeDocuments(kFilesPrinter);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].document, u"Driver");
  EXPECT_EQ(jobs[0].datatype, u"RAW");
  EXPECT_EQ(jobs[0].data, bytes);
  // The monitor is started with -p and the quoted printer name, followed by -ID.
  EXPECT_NE(Launched().find(u"-p\"Card Printer Files\" -ID"), std::u16string::npos) << platform::WideToUtf8(Launched());
  // A successful test print shows no box.
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(CardPage, MissingTestPrintFileNamesTheRibbon) {
  struct CASE {
    LONG ribbon;
    const char16_t *text;
  } cases[] = {
      {4, u"Test print for\n\nPrinter: VOREN\nRibbon Type: YMCKI\n\nNot Supported"},
      {5, u"Test print for\n\nPrinter: VOREN\nRibbon Type: \n\nNot Supported"},
      {-1, u"DlgPgStpTestPrint(): Unsupported Ribbon <-1>"},
  };
  HANDLE printer = AddPrinterWithDriverFolder();
  Open(printer);
  for (const CASE &c : cases) {
    Dm().dmPrivate.iRibbonType = c.ribbon;
    size_t before = Boxes().size();
    // Called directly, so the return value can be checked. Each case adds exactly one warning box.
    EXPECT_FALSE(DlgPgStpTestPrint(page_, ctx_));
    std::vector<platform::UserMessageBoxRecord> boxes = Boxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, c.text);
    EXPECT_EQ(boxes.back().caption, kFilesPrinter);
    EXPECT_EQ(boxes.back().type & MB_ICONMASK, UINT{MB_ICONWARNING});
  }
  // None of the failed cases spools anything.
  EXPECT_TRUE(platform::SpoolerTakeDocuments(kFilesPrinter).empty());
}

TEST_F(CardPage, DiagnosticsWithoutItsProgramSaysSo) {
  Open();
  Click(IDC_DIAGNOSTICS);
  std::vector<platform::UserMessageBoxRecord> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The diagnostics program is absent, so an information box is shown instead.
  EXPECT_EQ(boxes[0].text, u"The Diagnostic Utility is currently unavailable.");
  EXPECT_EQ(boxes[0].caption, kTestPrinter);
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT{MB_ICONINFORMATION});
}

TEST_F(CardPage, AboutShowsVersionDateAndPrinter) {
  Open();
  std::u16string version, date, device;
  platform::UserScriptCall(
      [&](HWND about) {
        // The script is bound to dialog 180, so it runs when the About box appears and reads its
        // three controls.
        version = platform::UserControlText(180, 2267);
        date = platform::UserControlText(180, 2268);
        device = platform::UserControlText(180, 2266);
        Draw(about, "about_box");
      },
      180);
  DlgPgStpShowAbout(page_, record_);
  EXPECT_EQ(version, u"1.3.5.4");
  EXPECT_EQ(date, u"01/12/2010");
  // The device shown is the device mode's name, converted by Name32.
  EXPECT_EQ(device, Name32(Dm().dmPublic.dmDeviceName));
}

TEST_F(CardPage, ValidationAlwaysAccepts) {
  Open();
  // Starts at 3 so the test can tell an untouched answer from one the page wrote.
  LONG answer = 3;
  // With another page's window, as the sheet's apply calls every page.
  DlgPgStpProc(sheet_, WM_COMMAND, MAKEWPARAM(CMD_PAGE_VALIDATE, 0), reinterpret_cast<LPARAM>(&answer));
  EXPECT_EQ(answer, 3);
  // Only the page's own window answers, and it writes 1.
  DlgPgStpProc(page_, WM_COMMAND, MAKEWPARAM(CMD_PAGE_VALIDATE, 0), reinterpret_cast<LPARAM>(&answer));
  EXPECT_EQ(answer, 1);
}

// RAW sends of the driver folder's files.
class RawSend : public PageTest {};

// Files go out in pieces of 100 bytes. An empty file still opens and ends one job with no writes,
// and still returns a nonzero result.
TEST_F(RawSend, FileIsSentInPiecesOfAHundredBytes) {
  struct CASE {
    size_t size;
    uint64_t writes;
  } cases[] = {{0, 0}, {250, 3}, {300, 3}};
  HANDLE printer = AddPrinterWithDriverFolder();
  for (const CASE &c : cases) {
    std::vector<BYTE> bytes = WriteDriverFile("send.prn", c.size);
    platform::SpoolerResetCallCounts();
    EXPECT_GT(RawSendDriverFile(printer, u"send.prn", nullptr), 0u);
    EXPECT_EQ(platform::SpoolerCallCount("WritePrinter"), c.writes);
    std::vector<platform::SPOOLED_DOCUMENT> jobs = platform::SpoolerTakeDocuments(kFilesPrinter);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].data, bytes);
  }
  EXPECT_TRUE(platform::UserMessageBoxes().empty());
}

TEST_F(RawSend, FailuresAreShownOnceInAnErrorBox) {
  HANDLE printer = AddPrinterWithDriverFolder();
  WriteDriverFile("send.prn", 250);
  // A missing file returns 0 and shows one box.
  EXPECT_EQ(RawSendDriverFile(printer, u"absent.prn", nullptr), 0u);
  platform::SpoolerFailWrites(kFilesPrinter, 1, ERROR_NOT_ENOUGH_MEMORY);
  // The write failure still returns nonzero, because a job was started. Its box is the second one
  // recorded.
  EXPECT_GT(RawSendDriverFile(printer, u"send.prn", nullptr), 0u);
  // Clears the forced failure so later sends write normally.
  platform::SpoolerFailWrites(kFilesPrinter, 0, ERROR_SUCCESS);
  std::vector<platform::UserMessageBoxRecord> boxes = platform::UserMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"The System Cannot Find the File Specified");
  EXPECT_EQ(boxes[1].text, u"The System Cannot Write to the Specified Device");
  // Both failures use the same system-modal error box.
  for (const auto &b : boxes) EXPECT_EQ(b.type, UINT{MB_OK | MB_SYSTEMMODAL | MB_ICONERROR});
  // The job of the failed write is still ended, with what was written.
  std::vector<platform::SPOOLED_DOCUMENT> jobs = platform::SpoolerTakeDocuments(kFilesPrinter);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].data.size(), 100u);
}

TEST_F(RawSend, DriverPathWithoutAFolderHasNoPath) {
  platform::SpoolerDriverSetup driver;
  driver.name = u"Bare Driver";
  // A driver path with no folder part, so no file path can be built from it.
  driver.driverPath = u"VORENGR.so";
  ASSERT_TRUE(platform::SpoolerAddDriver(driver));
  ASSERT_TRUE(platform::SpoolerAddPrinter(u"Bare", driver.name));
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Bare", &h, nullptr));
  // Clearing the error first shows that GetDriverFilePath itself set ERROR_INVALID_DATA.
  SetLastError(0);
  EXPECT_EQ(GetDriverFilePath(h, u"x.prn"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
  // The send fails on the path and shows the only box this test records.
  EXPECT_EQ(RawSendDriverFile(h, u"x.prn", nullptr), 0u);
  ClosePrinter(h);
  ASSERT_EQ(platform::UserMessageBoxes().size(), 1u);
  EXPECT_EQ(platform::UserMessageBoxes()[0].text, u"The System Cannot Find the Path Specified");
}

TEST_F(RawSend, CancelDuringTheSendEndsTheJobWithWhatWasWritten) {
  HANDLE printer = AddPrinterWithDriverFolder();
  WriteDriverFile("send.prn", 1000);
  int writes = 0;
  // The hook runs on each write. Only the second write presses Cancel.
  platform::SpoolerSetWriteHook([&](DWORD) {
    if (++writes != 2) return;
    HWND progress = platform::UserFindDialog(DLG_PROGRESS);
    Draw(progress, "print_progress");
    // The user presses Cancel; the click waits in the queue for the send's pump.
    PostMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
  });
  EXPECT_GT(RawSendDriverFile(printer, u"send.prn", nullptr), 0u);
  platform::SpoolerSetWriteHook(nullptr);
  std::vector<platform::UserMessageBoxRecord> boxes = platform::UserMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The Operation Was Cancelled by the User");
  std::vector<platform::SPOOLED_DOCUMENT> jobs = platform::SpoolerTakeDocuments(kFilesPrinter);
  ASSERT_EQ(jobs.size(), 1u);
  // Two pieces of 100 bytes had gone out before the cancel was handled. The job ends with those
  // 200 bytes.
  EXPECT_EQ(jobs[0].data.size(), 200u);
  // The progress dialog is closed once the send returns.
  EXPECT_EQ(platform::UserFindDialog(DLG_PROGRESS), nullptr);
}

}  // namespace

namespace {

class DeviceInformation : public PageTest {};

TEST_F(DeviceInformation, PageShowsThePrinterAndChangesNothing) {
  // Opened modeless over the sheet with DlgButtonProc, so its text can be read before it is
  // destroyed.
  HWND page = CreateDialogParamW(UiModule(), MAKEINTRESOURCEW(112), sheet_, DlgButtonProc, 0);
  ASSERT_NE(page, nullptr);
  WCHAR text[128] = {};
  GetDlgItemTextW(page, 2012, text, 128);
  EXPECT_EQ(std::u16string(text), u"Card Printer\nRaster Printer Driver");
  Draw(page, "device_settings");
  DestroyWindow(page);
}

TEST_F(DeviceInformation, ButtonDialogEndsWithThePressedButton) {
  // The dialog ends with whichever command id was clicked, including an id other than OK or
  // Cancel.
  for (int button : {IDOK, IDCANCEL, 7}) {
    platform::UserScriptCall([button](HWND dlg) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0); });
    EXPECT_EQ(DialogBoxParamW(UiModule(), MAKEINTRESOURCEW(180), nullptr, DlgButtonProc, 0), button);
  }
}

}  // namespace
