// The XML device mode through the programming interface: the document's shape,
// the lossless round trip over a table of device modes, and documents that fail
// anywhere leaving the caller's device mode as it was.
#include "sdkxml.h"

#include <pugixml.hpp>

#include <array>
#include <functional>
#include <sstream>

#include "localization.h"
#include "media.h"
#include "localized_printer.h"
#include "pageprocs.h"
#include "pagerules.h"
#include "platform/text.h"
#include "ribbon.h"
#include "sheet_fixture.h"
#include "support/sim_printer.h"

namespace {

constexpr DWORD kRotateFront = 0x100, kRotateBack = 0x40000000, kDisablePrinting = 0x40;

std::string Utf8(std::u16string_view s) { return platform::WideToUtf8(s); }

// Elements with their attribute names in document order, children in brackets.
std::string Shape(const pugi::xml_node &node) {
  std::string out = node.name();
  out += "(";
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    out += std::string(a.name()) + (a.next_attribute() ? "," : "");
  out += ")";
  std::string children;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) {
      if (!children.empty()) children += ' ';
      children += Shape(c);
    }
  if (!children.empty()) out.append("[").append(children).append("]");
  return out;
}

// The fields of the device mode the document covers on the pages of this build.
std::string Covered(const CARD_DEVMODE &dm) {
  const CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  std::ostringstream s;
  s << "form " << p.iForm << " mm " << (p.dwAreaFlags & 1) << " stock " << p.iCardType << " orient "
    << dm.dmPublic.dmOrientation << " copies " << dm.dmPublic.dmCopies << " ribbon " << p.iRibbonType << " detect "
    << ((p.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT) != 0) << " duplex " << dm.dmPublic.dmDuplex << " split "
    << ((p.dwDeviceOptions & DEVOPT_SPLIT) != 0) << " backOnFront " << ((p.dwPrintOptions & PRINTOPT_BACK_ON_FRONT) != 0)
    << " backOnly " << ((p.dwDeviceOptions & DEVOPT_BACK_SIDE_ONLY) != 0) << " rotate "
    << ((p.dwOptions & kRotateFront) != 0) << ((p.dwOptions & kRotateBack) != 0) << " disabled "
    << ((p.dwDeviceOptions & kDisablePrinting) != 0);
  if (p.iForm == 1) s << " custom " << p.iCustomWidth << "x" << p.iCustomLength;
  s << " intensity " << p.sIntensity << " offset " << p.iImageOffsetV << "," << p.iImageOffsetH << " transfer "
    << p.iTransferDwell[0] << "/" << p.iTransferTemp[0];
  s << " mag " << p.iMagDataSize << "/" << p.iMagCoercivity;
  // A custom density has no row of its own, so the density value is not compared.
  for (int t = 0; t < 3; ++t) s << " " << std::hex << p.dwMagTrack[t] << std::dec;
  // The units bit and the K-panel choices of both sides.
  const DWORD kChoices = 0x1 | 0x4 | 0x8 | 0x10 | (0x1Cu << 3) | 0x100 | 0x200;
  s << " areaFlags " << std::hex << (p.dwAreaFlags & kChoices) << std::dec;
  for (const CARD_AREA_SET *set : {&p.KAreaFront, &p.KAreaBack})
    for (const RECT &r : set->rc) s << " [" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
  return s.str();
}

class SdkXml : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    suppliesFlag_ = XmlSavedSuppliesFlag();
  }
  // DevmodeToXML as an application calls it; empty when nothing came back.
  std::u16string ToXml(const CARD_DEVMODE &dm) {
    BSTR xml = nullptr;
    CARD_DEVMODE copy = dm;
    EXPECT_EQ(QSDKDriverInterface(u"DevmodeToXML", nullptr, reinterpret_cast<LONG_PTR>(kTestPrinter),
                                  reinterpret_cast<LONG_PTR>(&xml), reinterpret_cast<LONG_PTR>(&copy)),
              0);
    EXPECT_EQ(memcmp(&copy, &dm, sizeof(dm)), 0) << "the input device mode is never written";
    std::u16string text = xml ? std::u16string(xml, SysStringLen(xml)) : u"";
    SysFreeString(xml);
    return text;
  }
  // XMLToDevmode; TRUE when the device mode changed or the document was taken.
  BOOL FromXml(std::u16string_view xml, CARD_DEVMODE *dm) {
    BSTR text = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
    BOOL ok = XmlDevmodeConvert(kTestPrinter, &text, reinterpret_cast<DEVMODEW *>(dm), XML_FROM_DOCUMENT);
    SysFreeString(text);
    return ok;
  }
  // What the pages make of a device mode when they run over it unchanged.
  CARD_DEVMODE Settled(const CARD_DEVMODE &dm) {
    CARD_DEVMODE out = dm;
    EXPECT_TRUE(FromXml(ToXml(dm), &out));
    return out;
  }
  static pugi::xml_document Parse(const std::u16string &xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(Utf8(xml).c_str(), pugi::parse_default | pugi::parse_declaration | pugi::parse_pi))
        << Utf8(xml);
    return doc;
  }
  // A document read back, with one attribute changed (or removed when value is null).
  static std::u16string Edited(const std::u16string &xml, const char *xpath, const char *attribute, const char *value) {
    pugi::xml_document doc = Parse(xml);
    pugi::xml_node node = doc.select_node(xpath).node();
    EXPECT_TRUE(node) << xpath;
    if (value) {
      if (!node.attribute(attribute)) node.append_attribute(attribute);
      node.attribute(attribute).set_value(value);
    } else {
      node.remove_attribute(attribute);
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return platform::Utf8ToWide(out.str());
  }
  void Modules(const char *text) {
    ASSERT_NO_FATAL_FAILURE(test_support::StoreValue(kTestPrinter, u"ConfigInfoDriver", text, strlen(text) + 1));
  }
  BOOL suppliesFlag_ = FALSE;
};

TEST_F(SdkXml, DefaultDocumentShapeAndValues) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  std::u16string xml = ToXml(dm);
  ASSERT_FALSE(xml.empty());
  pugi::xml_document doc = Parse(xml);
  pugi::xml_node first = doc.first_child();
  EXPECT_TRUE(first.type() == pugi::node_declaration || first.type() == pugi::node_pi);
  EXPECT_STREQ(first.name(), "xml");
  EXPECT_STREQ(first.attribute("version").value(), "1.0");
  // The Device Options template of this build has no colour-matching or dither
  // list, the Image Color page no overlay heat; no K-panel choice is made, the back is not printed and no area is
  // defined, so KPANEL holds the empty Area elements only.
  const std::string track = "Track(id,Density,Size,Offset,Character,LRC)";
  const std::string areas = "Area(id) Area(id) Area(id) Area(id) Area(id)";
  EXPECT_EQ(Shape(doc.document_element()),
            "PRINTER(PrinterName,DriverName)["
            "CARD(Size,Units,Width,Length,Type,Orientation,Copies) "
            "DEVICE(Ribbon,id,AutoDetect,BothSides,SplitRibbon,BackOnFront,BacksideOnly,RotateFront,RotateBack,"
            "DisablePrint) "
            "IMAGE(IntensityYMC,KPanelHeatFront,KPanelHeatBack) TRANSFER(Vertical,Horizontal,DwellTime,TransferTemp) "
            "MAGENCODE(Mode,Coercivity,ShiftLeft)[" + track + " " + track + " " + track + "] "
            "KPANEL(Units)[Front(UnderColor)[" + areas + "] Back()[" + areas + "]]]");
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.attribute("PrinterName").value(), "Card Printer");
  EXPECT_STREQ(root.attribute("DriverName").value(), "Card Printer Driver");
  pugi::xml_node card = root.child("CARD");
  EXPECT_STREQ(card.attribute("Units").value(), "inches");
  EXPECT_STREQ(card.attribute("Orientation").value(),
               dm.dmPublic.dmOrientation == DMORIENT_PORTRAIT ? "Portrait" : "Landscape");
  EXPECT_STREQ(card.attribute("Copies").value(), "1");
  pugi::xml_node device = root.child("DEVICE");
  EXPECT_STREQ(device.attribute("id").value(), "2434");
  EXPECT_STREQ(device.attribute("AutoDetect").value(),
               (dm.dmPrivate.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT) ? "TRUE" : "FALSE");
  EXPECT_STREQ(device.attribute("BothSides").value(), dm.dmPublic.dmDuplex == 2 ? "TRUE" : "FALSE");
}

// Each device mode d, written and read over the default and over a device mode
// that differs from d in every field the document covers, comes back as d.
struct ROUND_TRIP {
  const char *name;
  std::function<void(CARD_DEVMODE &)> make;
  // Attributes a user would set on the pages: {element path, attribute, value}.
  std::vector<std::array<const char *, 3>> edits = {};
  // What the device mode to read over holds instead on the other pages.
  std::vector<std::array<const char *, 3>> others = {{"/PRINTER/MAGENCODE", "Mode", "JIS"}};
};

void Stock(CARD_DEVMODE &dm, LONG stock) { dm.dmPrivate.iCardType = stock; }

const ROUND_TRIP kRoundTrips[] = {
    {"default", [](CARD_DEVMODE &) {}},
    {"millimetres", [](CARD_DEVMODE &dm) { dm.dmPrivate.dwAreaFlags |= 1; }},
    {"portrait, 7 copies",
     [](CARD_DEVMODE &dm) {
       dm.dmPublic.dmOrientation = DMORIENT_PORTRAIT;
       dm.dmPublic.dmCopies = 7;
     }},
    {"YMCKK both sides",
     [](CARD_DEVMODE &dm) {
       dm.dmPrivate.iRibbonType = RIBBON_YMCKK;
       dm.dmPublic.dmDuplex = 2;
       dm.dmPrivate.dwDeviceOptions |= DEVOPT_SPLIT;
     }},
    {"YMC back side only, rotated",
     [](CARD_DEVMODE &dm) {
       dm.dmPrivate.iRibbonType = RIBBON_YMC;
       dm.dmPublic.dmDuplex = 1;
       dm.dmPrivate.dwDeviceOptions |= DEVOPT_BACK_SIDE_ONLY;
       dm.dmPrivate.dwOptions |= kRotateBack;
     }},
    {"printing disabled", [](CARD_DEVMODE &dm) { dm.dmPrivate.dwDeviceOptions |= kDisablePrinting; }},
    {"custom size in mm",
     [](CARD_DEVMODE &dm) {
       dm.dmPrivate.dwAreaFlags |= 1;
       dm.dmPrivate.iForm = 1;
       dm.dmPrivate.iCustomWidth = 54000;
       dm.dmPrivate.iCustomLength = 86000;
     }},
    {"no detection", [](CARD_DEVMODE &dm) { dm.dmPrivate.dwPrintOptions &= ~DETECT_SUPPLIES_AT_PRINT; }},
    {"changed transfer dwell and temperature, image moved",
     [](CARD_DEVMODE &dm) {
       dm.dmPrivate.iTransferDwell[0] = 27;
       dm.dmPrivate.iTransferTemp[0] = 162;
       dm.dmPrivate.iImageOffsetV = 12;
       dm.dmPrivate.iImageOffsetH = -7;
     }},
    {"stock 1", [](CARD_DEVMODE &dm) { Stock(dm, 1); }},
    {"stock 2", [](CARD_DEVMODE &dm) { Stock(dm, 2); }},
    {"stock 3", [](CARD_DEVMODE &dm) { Stock(dm, 3); }},
    {"stock 4", [](CARD_DEVMODE &dm) { Stock(dm, 4); }},
    {"stock 5", [](CARD_DEVMODE &dm) { Stock(dm, 5); }},
    {"stock 6", [](CARD_DEVMODE &dm) { Stock(dm, 6); }},
    {"stock 7", [](CARD_DEVMODE &dm) { Stock(dm, 7); }},
    {"custom magnetic encoding with custom tracks",
     [](CARD_DEVMODE &) {},
     {{"/PRINTER/MAGENCODE", "Mode", "Custom Encoding"},
      {"/PRINTER/MAGENCODE", "Coercivity", "Low (300 Oe)"},
      {"/PRINTER/MAGENCODE", "ShiftLeft", "TRUE"},
      {"/PRINTER/MAGENCODE/Track[@id='1']", "Density", "75 BPI"},
      {"/PRINTER/MAGENCODE/Track[@id='1']", "Size", "5 Bits"},
      {"/PRINTER/MAGENCODE/Track[@id='2']", "Density", "210 BPI"},
      {"/PRINTER/MAGENCODE/Track[@id='2']", "Offset", "NULL"},
      {"/PRINTER/MAGENCODE/Track[@id='3']", "Size", "8 Bits"},
      {"/PRINTER/MAGENCODE/Track[@id='3']", "Character", "No Parity"}},
     {{"/PRINTER/MAGENCODE", "Mode", "Raw Binary Encoding"}}},
    {"K-panel defined areas on both sides",
     [](CARD_DEVMODE &dm) { dm.dmPublic.dmDuplex = 2; },
     {{"/PRINTER/KPANEL/Front", "AllBlack", "Defined Area(s)"},
      {"/PRINTER/KPANEL/Front", "UnderColor", "Print K Only"},
      {"/PRINTER/KPANEL/Front/Area[@id='1']", "Width", "0.500"},
      {"/PRINTER/KPANEL/Front/Area[@id='1']", "Height", "0.400"},
      {"/PRINTER/KPANEL/Front/Area[@id='1']", "XPosition", "0.100"},
      {"/PRINTER/KPANEL/Front/Area[@id='1']", "YPosition", "0.200"},
      {"/PRINTER/KPANEL/Front/Area[@id='2']", "Width", "1.000"},
      {"/PRINTER/KPANEL/Front/Area[@id='2']", "Height", "0.300"},
      {"/PRINTER/KPANEL/Front/Area[@id='2']", "XPosition", "1.000"},
      {"/PRINTER/KPANEL/Front/Area[@id='2']", "YPosition", "1.500"},
      {"/PRINTER/KPANEL/Back", "AllBlack", "Undefined Area(s)"},
      {"/PRINTER/KPANEL/Back/Area[@id='1']", "Width", "0.800"},
      {"/PRINTER/KPANEL/Back/Area[@id='1']", "Height", "0.600"},
      {"/PRINTER/KPANEL/Back/Area[@id='1']", "XPosition", "0.300"},
      {"/PRINTER/KPANEL/Back/Area[@id='1']", "YPosition", "0.700"}},
     // Read over in millimetres.
     {{"/PRINTER/KPANEL/Front", "AllBlack", "Undefined Area(s)"},
      {"/PRINTER/KPANEL/Front/Area[@id='1']", "Width", "30.0"},
      {"/PRINTER/KPANEL/Front/Area[@id='1']", "Height", "28.0"},
      {"/PRINTER/KPANEL/Front/Area[@id='1']", "XPosition", "10.0"},
      {"/PRINTER/KPANEL/Front/Area[@id='1']", "YPosition", "12.0"}}},
};

// Every covered field other than d's, as a user could set them together.
CARD_DEVMODE Opposite(const CARD_DEVMODE &d, const CARD_DEVMODE &defaults) {
  CARD_DEVMODE o = defaults;
  CARD_DEVMODE_PRIVATE &p = o.dmPrivate;
  const CARD_DEVMODE_PRIVATE &q = d.dmPrivate;
  p.dwAreaFlags = (p.dwAreaFlags & ~1u) | (~q.dwAreaFlags & 1u);
  if (q.iForm == 1) {
    p.iForm = 0;
  } else {
    p.iForm = 1;
    p.iCustomWidth = 53000;
    p.iCustomLength = 85000;
  }
  p.iCardType = (q.iCardType + 3) % 8;
  o.dmPublic.dmOrientation = d.dmPublic.dmOrientation == DMORIENT_PORTRAIT ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  o.dmPublic.dmCopies = static_cast<short>(d.dmPublic.dmCopies + 4);
  p.iRibbonType = q.iRibbonType == RIBBON_YMCK ? RIBBON_YMCKI : RIBBON_YMCK;
  p.dwPrintOptions ^= (p.dwPrintOptions ^ ~q.dwPrintOptions) & (DETECT_SUPPLIES_AT_PRINT | PRINTOPT_BACK_ON_FRONT);
  // Rotating a side is a choice only where that side is printed.
  BOOL backOnly = (q.dwDeviceOptions & DEVOPT_BACK_SIDE_ONLY) != 0;
  BOOL back = d.dmPublic.dmDuplex == 2 || backOnly;
  p.dwOptions ^= (p.dwOptions ^ ~q.dwOptions) & ((backOnly ? 0 : kRotateFront) | (back ? kRotateBack : 0));
  BOOL disabled = (q.dwDeviceOptions & kDisablePrinting) != 0;
  p.dwDeviceOptions &= ~(kDisablePrinting | DEVOPT_SPLIT | DEVOPT_BACK_SIDE_ONLY);
  if (!disabled) p.dwDeviceOptions |= kDisablePrinting;
  o.dmPublic.dmDuplex = d.dmPublic.dmDuplex == 2 ? 1 : 2;
  p.iTransferDwell[0] = q.iTransferDwell[0] > 20 ? 12 : 29;
  p.iTransferTemp[0] = q.iTransferTemp[0] > 170 ? 151 : 189;
  p.iImageOffsetV = q.iImageOffsetV + 5;
  p.iImageOffsetH = q.iImageOffsetH - 3;
  p.sIntensity = static_cast<SHORT>(q.sIntensity > 0 ? q.sIntensity - 5 : q.sIntensity + 5);
  return o;
}

TEST_F(SdkXml, RoundTripIsLossless) {
  const CARD_DEVMODE defaults = Defaults(kTestPrinter);
  for (const ROUND_TRIP &c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    CARD_DEVMODE d = defaults;
    c.make(d);
    // What a sheet would make of d: the page rules applied, then the user's edits.
    CARD_DEVMODE settled = defaults;
    ASSERT_TRUE(FromXml(ToXml(d), &settled));
    if (!c.edits.empty()) {
      std::u16string edited = ToXml(settled);
      for (const auto &e : c.edits) edited = Edited(edited, e[0], e[1], e[2]);
      ASSERT_TRUE(FromXml(edited, &settled)) << Utf8(edited);
      for (const auto &e : c.edits)
        EXPECT_STREQ(Parse(ToXml(settled)).select_node(e[0]).node().attribute(e[1]).value(), e[2]) << e[0] << e[1];
    }
    d = settled;
    std::u16string xml = ToXml(d);
    ASSERT_FALSE(xml.empty());
    CARD_DEVMODE opposite = Opposite(d, defaults);
    std::u16string other = ToXml(opposite);
    for (const auto &e : c.others) other = Edited(other, e[0], e[1], e[2]);
    ASSERT_TRUE(FromXml(other, &opposite)) << Utf8(other);
    for (const CARD_DEVMODE &start : {defaults, opposite}) {
      CARD_DEVMODE out = start;
      ASSERT_TRUE(FromXml(xml, &out)) << Utf8(xml);
      EXPECT_EQ(Covered(out), Covered(d)) << Utf8(xml);
      EXPECT_EQ(ToXml(out), xml);
    }
  }
}

TEST_F(SdkXml, RoundTripKeepsWhatTheDocumentDoesNotCover) {
  CARD_DEVMODE d = Defaults(kTestPrinter);
  d.dmPrivate.iLamTypeFront = 2;
  d.dmPrivate.wLamSpeedFront = 31;
  d.dmPrivate.wLamTempFront = 1400;
  d.dmPrivate.iFilmType = 1;
  CARD_DEVMODE out = d;
  ASSERT_TRUE(FromXml(ToXml(d), &out));
  d = Settled(d);
  EXPECT_EQ(out.dmPrivate.iLamTypeFront, 2);
  EXPECT_EQ(out.dmPrivate.wLamSpeedFront, 31);
  EXPECT_EQ(out.dmPrivate.wLamTempFront, 1400);
  EXPECT_EQ(out.dmPrivate.iFilmType, 1);
  EXPECT_EQ(Covered(out), Covered(d));
}

// A document that fails anywhere hands nothing back.
TEST_F(SdkXml, BadDocumentsLeaveTheDeviceModeUntouched) {
  const CARD_DEVMODE defaults = Defaults(kTestPrinter);
  CARD_DEVMODE other = defaults;
  other.dmPublic.dmCopies = 9;
  other.dmPrivate.dwAreaFlags |= 1;
  const std::u16string good = ToXml(other);
  struct BAD {
    const char *name;
    std::u16string xml;
  };
  const BAD cases[] = {
      {"malformed", u"<PRINTER><CARD Copies='2'></PRINTER>"},
      {"empty", u""},
      {"document type", u"<!DOCTYPE PRINTER [<!ENTITY e 'x'>]><PRINTER><CARD Copies='2'/></PRINTER>"},
      {"card stock that is only a prefix", Edited(good, "/PRINTER/CARD", "Type", "Brelk")},
      {"ribbon not in the list", Edited(good, "/PRINTER/DEVICE", "Ribbon", "YMCKQ")},
      {"copies out of range", Edited(good, "/PRINTER/CARD", "Copies", "10001")},
      {"copies not a number", Edited(good, "/PRINTER/CARD", "Copies", "two")},
      {"units naming no choice", Edited(good, "/PRINTER/CARD", "Units", "cubits")},
      {"check box neither true nor false", Edited(good, "/PRINTER/DEVICE", "RotateFront", "maybe")},
      {"value longer than an edit holds", Edited(good, "/PRINTER/CARD", "Copies", std::string(300, '1').c_str())},
      // The last row of the document is the one that fails.
      {"bad last row", Edited(good, "/PRINTER/DEVICE", "DisablePrint", "perhaps")},
  };
  for (const BAD &c : cases) {
    SCOPED_TRACE(c.name);
    CARD_DEVMODE dm = defaults;
    EXPECT_FALSE(FromXml(c.xml, &dm));
    EXPECT_EQ(memcmp(&dm, &defaults, sizeof(dm)), 0);
  }
}

TEST_F(SdkXml, DocumentWithoutDeviceAppliesTheOtherPages) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  CARD_DEVMODE portrait = dm;
  portrait.dmPublic.dmOrientation = DMORIENT_PORTRAIT;
  portrait.dmPrivate.iRibbonType = RIBBON_YMC;
  pugi::xml_document doc = Parse(ToXml(portrait));
  doc.document_element().remove_child("DEVICE");
  std::ostringstream out;
  doc.save(out);
  ASSERT_TRUE(FromXml(platform::Utf8ToWide(out.str()), &dm));
  EXPECT_EQ(dm.dmPublic.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(dm.dmPrivate.iRibbonType, Defaults(kTestPrinter).dmPrivate.iRibbonType);
}

TEST_F(SdkXml, AutoDetectSetsTheSupplyDetectionBit) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  dm.dmPrivate.dwPrintOptions &= ~DETECT_SUPPLIES_AT_PRINT;
  std::u16string xml = ToXml(dm);
  CARD_DEVMODE out = dm;
  ASSERT_TRUE(FromXml(Edited(xml, "/PRINTER/DEVICE", "AutoDetect", "true"), &out));
  EXPECT_NE(out.dmPrivate.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT, 0u);
  ASSERT_TRUE(FromXml(Edited(xml, "/PRINTER/DEVICE", "AutoDetect", "FALSE"), &out));
  EXPECT_EQ(out.dmPrivate.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT, 0u);
}

// Export keeps both detection bits as they were; the laminate bit is its own.
TEST_F(SdkXml, ExportKeepsTheDetectionBits) {
  for (DWORD bits : {DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT, DETECT_LAMINATE_AT_PRINT}) {
    CARD_DEVMODE dm = Defaults(kTestPrinter);
    dm.dmPrivate.dwPrintOptions = (dm.dmPrivate.dwPrintOptions & ~(DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT)) | bits;
    pugi::xml_document doc = Parse(ToXml(dm));
    EXPECT_STREQ(doc.document_element().child("DEVICE").attribute("AutoDetect").value(),
                 (bits & DETECT_SUPPLIES_AT_PRINT) ? "TRUE" : "FALSE");
    EXPECT_EQ(XmlSavedLaminateFlag(), TRUE);
    CARD_DEVMODE out = Defaults(kTestPrinter);
    ASSERT_TRUE(FromXml(ToXml(dm), &out));
    EXPECT_EQ(out.dmPrivate.dwPrintOptions & (DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT),
              (bits & DETECT_SUPPLIES_AT_PRINT) | (Defaults(kTestPrinter).dmPrivate.dwPrintOptions & DETECT_LAMINATE_AT_PRINT));
  }
}

TEST_F(SdkXml, ShortOrAbsentDeviceModesAreNotWritten) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  std::u16string xml = Edited(ToXml(dm), "/PRINTER/CARD", "Copies", "3");
  CARD_DEVMODE small = dm;
  small.dmPublic.dmDriverExtra = 100;
  CARD_DEVMODE before = small;
  EXPECT_FALSE(FromXml(xml, &small));
  EXPECT_EQ(memcmp(&small, &before, sizeof(small)), 0);
  BSTR text = SysAllocString(xml.c_str());
  EXPECT_FALSE(XmlDevmodeConvert(kTestPrinter, &text, nullptr, XML_FROM_DOCUMENT));
  EXPECT_FALSE(XmlDevmodeConvert(nullptr, &text, reinterpret_cast<DEVMODEW *>(&dm), XML_FROM_DOCUMENT));
  EXPECT_FALSE(XmlDevmodeConvert(u"No Such Printer", &text, reinterpret_cast<DEVMODEW *>(&dm), XML_FROM_DOCUMENT));
  SysFreeString(text);
  EXPECT_EQ(dm.dmPublic.dmCopies, 1);
}

// Outside documents: any root name, ids walked among same-name siblings,
// choices compared whole and without case, a check box set, not toggled.
TEST_F(SdkXml, OutsideDocumentsAreReadAsTheyStand) {
  CARD_DEVMODE dm = Defaults(kTestPrinter);
  dm.dmPrivate.dwOptions |= kRotateFront;
  std::u16string xml =
      u"<?xml version='1.0'?><Settings><Other/><DEVICE AutoDetect='TRUE' RotateFront='true'/>"
      u"<DEVICE id='2434' AutoDetect='FALSE'/><CARD Orientation='portrait' Units='&amp;MM'/></Settings>";
  ASSERT_TRUE(FromXml(xml, &dm));
  // The first DEVICE, without an id, takes 2434; the RotateFront box stays checked.
  EXPECT_NE(dm.dmPrivate.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT, 0u);
  EXPECT_NE(dm.dmPrivate.dwOptions & kRotateFront, 0u);
  EXPECT_EQ(dm.dmPublic.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(dm.dmPrivate.dwAreaFlags & 1, 1u);
}

// A localisation whose text for a choice is missing shows the placeholder; the
// document then carries the template's own caption, and reads back the same.
INT_PTR CALLBACK PlaceholderCardProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  INT_PTR r = DlgPgStpProc(hDlg, uMsg, wParam, lParam);
  if (uMsg == WM_INITDIALOG)
    for (int id : {2146, 2147, 2049, 2050}) SetDlgItemTextW(hDlg, id, LOCALIZE_FALLBACK_TEXT);
  return r;
}

TEST_F(SdkXml, PlaceholderCaptionsWriteTheTemplatesOwn) {
  CPageProcedure placeholder(113, PlaceholderCardProc);
  CARD_DEVMODE d = Defaults(kTestPrinter);
  d.dmPrivate.dwAreaFlags |= 1;
  d.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  d = Settled(d);
  pugi::xml_document doc = Parse(ToXml(d));
  pugi::xml_node card = doc.document_element().child("CARD");
  EXPECT_STREQ(card.attribute("Units").value(), "mm");
  EXPECT_STREQ(card.attribute("Orientation").value(), "Landscape");
  for (const CARD_DEVMODE &start : {Defaults(kTestPrinter), d}) {
    CARD_DEVMODE out = start;
    ASSERT_TRUE(FromXml(ToXml(d), &out));
    EXPECT_EQ(Covered(out), Covered(d));
  }
}

// Written and read where the second language is installed: the document carries
// that language's texts, and the same installation reads them back.
TEST_F(SdkXml, SecondLanguageDocumentReadsWhereItsLanguageIs) {
  const char16_t kLocalized[] = u"Localized Printer";
  HANDLE localized = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddLocalizedPrinter(printer_, kLocalized, &localized));
  CARD_DEVMODE d = Defaults(kTestPrinter);
  d.dmPrivate.dwAreaFlags |= 1;
  d.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  d.dmPublic.dmCopies = 3;
  d = Settled(d);
  BSTR xml = nullptr;
  QSDKDriverInterface(u"DevmodeToXML", nullptr, reinterpret_cast<LONG_PTR>(kLocalized),
                      reinterpret_cast<LONG_PTR>(&xml), reinterpret_cast<LONG_PTR>(&d));
  ASSERT_NE(xml, nullptr);
  std::u16string text(xml, SysStringLen(xml));
  pugi::xml_document doc = Parse(text);
  EXPECT_EQ(doc.document_element().attribute("PrinterName").value(), std::string("Localized Printer"));
  EXPECT_STREQ(doc.document_element().child("CARD").attribute("Orientation").value(), "Paysage");
  CARD_DEVMODE out = Defaults(kTestPrinter);
  QSDKDriverInterface(u"XMLToDevmode", nullptr, reinterpret_cast<LONG_PTR>(kLocalized),
                      reinterpret_cast<LONG_PTR>(xml), reinterpret_cast<LONG_PTR>(&out));
  SysFreeString(xml);
  EXPECT_EQ(Covered(out), Covered(d)) << Utf8(text);
  ClosePrinter(localized);
}

// The transfer dwell and temperature live in the card stock's media row while
// the pages run; without TRANSFER in the document the device mode takes the
// row of the stock the document chose, as the sheet's OK does.
TEST_F(SdkXml, TransferValuesComeFromTheChosenStocksMediaRow) {
  CARD_DEVMODE d = Defaults(kTestPrinter);
  d.dmPrivate.iCardType = 3;
  pugi::xml_document doc = Parse(ToXml(d));
  doc.document_element().remove_child("TRANSFER");
  std::ostringstream text;
  doc.save(text);
  std::u16string xml = platform::Utf8ToWide(text.str());
  CARD_DEVMODE out = Defaults(kTestPrinter);
  out.dmPrivate.iTransferDwell[0] = 1;
  out.dmPrivate.iTransferTemp[0] = 2;
  ASSERT_TRUE(FromXml(xml, &out));
  DWORD rows = 0;
  MEDIA_INFO_DEFAULT *media = MediaInfoLoad(printer_, &rows);
  ASSERT_NE(media, nullptr);
  const MEDIA_INFO_DEFAULT *row = MediaFindRow(media, rows, 3);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(out.dmPrivate.iCardType, 3);
  EXPECT_EQ(out.dmPrivate.iTransferDwell[0], row->iTransferDwell);
  EXPECT_EQ(out.dmPrivate.iTransferTemp[0], row->iTransferTemp);
  LocalFree(media);
}

}  // namespace
