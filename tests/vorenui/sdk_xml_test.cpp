// The XML device mode through the programming interface: the document's shape,
// the lossless round trip over a table of device modes, and documents that fail
// anywhere leaving the caller's device mode as it was.
#include "sdkxml.h"

#include <commctrl.h>
#include <prsht.h>

#include <pugixml.hpp>

#include <array>
#include <functional>
#include <map>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <random>
#include <thread>

#include "areaedit.h"
#include "localization.h"
#include "media.h"
#include "localized_printer.h"
#include "pageprocs.h"
#include "pagerules.h"
#include "pagetabs.h"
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

// Every field of the device mode by name, as offset and size; the form
// cache's name pointer is left out, as it points into its own device mode.
struct DM_FIELD {
  const char *name;
  size_t offset, size;
  bool text;
};

#define PUBLIC_FIELD(f, t) {#f, offsetof(DEVMODEW, f), sizeof(DEVMODEW::f), t}
#define PRIVATE_FIELD(f, t) \
  {#f, CARD_DM_PUBLIC_SIZE + offsetof(CARD_DEVMODE_PRIVATE, f), sizeof(CARD_DEVMODE_PRIVATE::f), t}
#define FORM_FIELD(f) \
  {"FormCache." #f, CARD_DM_PUBLIC_SIZE + offsetof(CARD_DEVMODE_PRIVATE, FormCache) + offsetof(CARD_FORM_CACHE, f), \
   sizeof(CARD_FORM_CACHE::f), false}

const DM_FIELD kFields[] = {
    PUBLIC_FIELD(dmDeviceName, true), PUBLIC_FIELD(dmSpecVersion, false), PUBLIC_FIELD(dmDriverVersion, false),
    PUBLIC_FIELD(dmSize, false), PUBLIC_FIELD(dmDriverExtra, false), PUBLIC_FIELD(dmFields, false),
    PUBLIC_FIELD(dmOrientation, false), PUBLIC_FIELD(dmPaperSize, false), PUBLIC_FIELD(dmPaperLength, false),
    PUBLIC_FIELD(dmPaperWidth, false), PUBLIC_FIELD(dmScale, false), PUBLIC_FIELD(dmCopies, false),
    PUBLIC_FIELD(dmDefaultSource, false), PUBLIC_FIELD(dmPrintQuality, false), PUBLIC_FIELD(dmColor, false),
    PUBLIC_FIELD(dmDuplex, false), PUBLIC_FIELD(dmYResolution, false), PUBLIC_FIELD(dmTTOption, false),
    PUBLIC_FIELD(dmCollate, false), PUBLIC_FIELD(dmFormName, true), PUBLIC_FIELD(dmLogPixels, false),
    PUBLIC_FIELD(dmBitsPerPel, false),
    PUBLIC_FIELD(dmPelsWidth, false), PUBLIC_FIELD(dmPelsHeight, false), PUBLIC_FIELD(dmDisplayFlags, false),
    PUBLIC_FIELD(dmDisplayFrequency, false), PUBLIC_FIELD(dmICMMethod, false), PUBLIC_FIELD(dmICMIntent, false),
    PUBLIC_FIELD(dmMediaType, false), PUBLIC_FIELD(dmDitherType, false), PUBLIC_FIELD(dmReserved1, false),
    PUBLIC_FIELD(dmReserved2, false), PUBLIC_FIELD(dmPanningWidth, false), PUBLIC_FIELD(dmPanningHeight, false),
    PRIVATE_FIELD(dwSignature, false), PRIVATE_FIELD(dwCapsA, false), PRIVATE_FIELD(dwOptions, false),
    PRIVATE_FIELD(iForm, false), FORM_FIELD(dwFlags), FORM_FIELD(dwGap), FORM_FIELD(wszName),
    FORM_FIELD(iFormIndex), FORM_FIELD(Size), FORM_FIELD(ImageableArea), FORM_FIELD(RequestedSize),
    FORM_FIELD(RequestedArea), FORM_FIELD(dwGap2), PRIVATE_FIELD(iRibbonType, false),
    PRIVATE_FIELD(iResolution, false), PRIVATE_FIELD(sIntensity, false), PRIVATE_FIELD(wReserved162, false),
    PRIVATE_FIELD(iLamSide, false), PRIVATE_FIELD(iLamTypeFront, false), PRIVATE_FIELD(wLamSpeedFront, false),
    PRIVATE_FIELD(wLamSpeedBack, false), PRIVATE_FIELD(wLamTempFront, false), PRIVATE_FIELD(wLamTempBack, false),
    PRIVATE_FIELD(dwMagTrack, false), PRIVATE_FIELD(iColorMatching, false), PRIVATE_FIELD(sColorReserved, false),
    PRIVATE_FIELD(sContrast, false), PRIVATE_FIELD(sGamma, false), PRIVATE_FIELD(sYellowBalance, false),
    PRIVATE_FIELD(sMagentaBalance, false), PRIVATE_FIELD(sCyanBalance, false), PRIVATE_FIELD(sColorReserved2, false),
    PRIVATE_FIELD(iResinDither, false), PRIVATE_FIELD(iImageOffsetV, false), PRIVATE_FIELD(iImageOffsetH, false),
    PRIVATE_FIELD(dwReserved244, false), PRIVATE_FIELD(dwCapsB, false), PRIVATE_FIELD(dwDeviceOptions, false),
    PRIVATE_FIELD(iResinHeatFront, false), PRIVATE_FIELD(iMagDataSize, false), PRIVATE_FIELD(iLegacyOption, false),
    PRIVATE_FIELD(wLamSpeedAlt, false), PRIVATE_FIELD(wLamTempAlt, false), PRIVATE_FIELD(dwReserved304, false),
    PRIVATE_FIELD(dwCapsC, false), PRIVATE_FIELD(dwAreaFlags, false), PRIVATE_FIELD(iCustomWidth, false),
    PRIVATE_FIELD(iCustomLength, false), PRIVATE_FIELD(iMagCoercivity, false), PRIVATE_FIELD(iLamOffsetV, false),
    PRIVATE_FIELD(iLamOffsetH, false), PRIVATE_FIELD(iTransferDwell, false), PRIVATE_FIELD(iTransferTemp, false),
    PRIVATE_FIELD(iCustomTransfer, false), PRIVATE_FIELD(PrintAreaFront, false), PRIVATE_FIELD(PrintAreaBack, false),
    PRIVATE_FIELD(KAreaFront, false), PRIVATE_FIELD(KAreaBack, false), PRIVATE_FIELD(iCardThickness, false),
    PRIVATE_FIELD(iCardType, false), PRIVATE_FIELD(iResinHeatFrontExt, false),
    PRIVATE_FIELD(szCustomCardType1, true), PRIVATE_FIELD(szCustomCardType2, true), PRIVATE_FIELD(iSurface, false),
    PRIVATE_FIELD(dwCapsD, false), PRIVATE_FIELD(dwPrintOptions, false), PRIVATE_FIELD(iFilmType, false),
    PRIVATE_FIELD(iResinHeatBack, false), PRIVATE_FIELD(iResinHeatBackExt, false), PRIVATE_FIELD(iColorMode, false),
    PRIVATE_FIELD(iOverlayHeat, false), PRIVATE_FIELD(sSharpness, false), PRIVATE_FIELD(sMagDensity, false),
    PRIVATE_FIELD(dwReserved1044, false), PRIVATE_FIELD(iLamTypeBack, false), PRIVATE_FIELD(wLamSpeedAlt2, false),
    PRIVATE_FIELD(wLamTempAlt2, false), PRIVATE_FIELD(dwReserved1056, false), PRIVATE_FIELD(iMagTrackFormat, false),
    PRIVATE_FIELD(bReserved1072, false), PRIVATE_FIELD(wDefaultsBlock, false),
};

std::string FieldValue(const CARD_DEVMODE &dm, const DM_FIELD &f) {
  const BYTE *at = reinterpret_cast<const BYTE *>(&dm) + f.offset;
  if (f.text) {
    std::u16string text(f.size / 2, u'\0');
    memcpy(text.data(), at, f.size);
    text.resize(platform::WStrLenBounded(text.c_str(), text.size()));
    std::ostringstream quoted;
    quoted << '"' << Utf8(text) << '"';
    return quoted.str();
  }
  std::ostringstream s;
  for (size_t i = 0; i < f.size; i += 4) {
    LONG v = 0;
    memcpy(&v, at + i, f.size - i < 4 ? f.size - i : 4);
    if (f.size - i == 2) v = static_cast<SHORT>(v);
    s << (i ? "," : "") << v;
  }
  return s.str();
}

// The fields in which two device modes differ, one "name: a != b" a line.
std::string FieldDifferences(const CARD_DEVMODE &a, const CARD_DEVMODE &b) {
  std::string out;
  for (const DM_FIELD &f : kFields)
    if (memcmp(reinterpret_cast<const BYTE *>(&a) + f.offset, reinterpret_cast<const BYTE *>(&b) + f.offset, f.size))
      out += std::string(f.name) + ": " + FieldValue(a, f) + " != " + FieldValue(b, f) + "\n";
  return out;
}

TEST(SdkXmlFields, TheFieldTableCoversTheDeviceMode) {
  std::vector<int> covered(CARD_DM_TOTAL_SIZE, 0);
  for (const DM_FIELD &f : kFields)
    for (size_t i = 0; i < f.size; ++i) covered[f.offset + i]++;
  const size_t slot =
      CARD_DM_PUBLIC_SIZE + offsetof(CARD_DEVMODE_PRIVATE, FormCache) + offsetof(CARD_FORM_CACHE, pNameSlot);
  for (size_t i = 0; i < CARD_DM_TOTAL_SIZE; ++i) EXPECT_EQ(covered[i], i >= slot && i < slot + 8 ? 0 : 1) << i;
}

// The fields of the device mode the document covers on the pages of this build,
// by name, so that a comparison can leave out those a document does not carry.
std::map<std::string, std::string> Covered(const CARD_DEVMODE &dm) {
  const CARD_DEVMODE_PRIVATE &p = dm.dmPrivate;
  std::map<std::string, std::string> m;
  auto put = [&m](const char *name, auto value) {
    std::ostringstream s;
    s << value;
    m[name] = s.str();
  };
  put("form", p.iForm);
  put("mm", p.dwAreaFlags & 1);
  put("stock", p.iCardType);
  if (p.iCardType == 6) put("stock name", Utf8(p.szCustomCardType1));
  if (p.iCardType == 7) put("stock name", Utf8(p.szCustomCardType2));
  put("orientation", dm.dmPublic.dmOrientation);
  put("copies", dm.dmPublic.dmCopies);
  put("ribbon", p.iRibbonType);
  put("colour matching", p.iColorMatching);
  put("dither", p.iResinDither);
  put("detect", (p.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT) != 0);
  put("duplex", dm.dmPublic.dmDuplex);
  put("split", (p.dwDeviceOptions & DEVOPT_SPLIT) != 0);
  put("back on front", (p.dwPrintOptions & PRINTOPT_BACK_ON_FRONT) != 0);
  put("back only", (p.dwDeviceOptions & DEVOPT_BACK_SIDE_ONLY) != 0);
  put("rotate front", (p.dwOptions & kRotateFront) != 0);
  put("rotate back", (p.dwOptions & kRotateBack) != 0);
  put("disabled", (p.dwDeviceOptions & kDisablePrinting) != 0);
  if (p.iForm == 1) put("custom", std::to_string(p.iCustomWidth) + "x" + std::to_string(p.iCustomLength));
  put("intensity", p.sIntensity);
  // The sliders set the heats of the ribbon's resin kind only.
  LONG kind = RibbonGetResinKind(&dm);
  if (kind >= 0 && kind < 8) {
    put("heat front", kind < 4 ? p.iResinHeatFront[kind] : p.iResinHeatFrontExt[kind - 4]);
    put("heat back", kind < 4 ? p.iResinHeatBack[kind] : p.iResinHeatBackExt[kind - 4]);
  }
  put("offset", std::to_string(p.iImageOffsetV) + "," + std::to_string(p.iImageOffsetH));
  put("transfer", std::to_string(p.iTransferDwell[0]) + "/" + std::to_string(p.iTransferTemp[0]));
  put("mag", std::to_string(p.iMagDataSize) + "/" + std::to_string(p.iMagCoercivity));
  put("shift left", (p.dwDeviceOptions & 0x10) != 0);
  // A custom density has no row of its own, so the density value is not compared.
  std::ostringstream tracks;
  for (int t = 0; t < 3; ++t) tracks << " " << std::hex << p.dwMagTrack[t];
  put("tracks", tracks.str());
  // The units bit and the K-panel choices of both sides.
  const DWORD kChoices = 0x1 | 0x4 | 0x8 | 0x10 | (0x1Cu << 3) | 0x100 | 0x200;
  put("area flags", p.dwAreaFlags & kChoices);
  std::ostringstream areas;
  for (const CARD_AREA_SET *set : {&p.KAreaFront, &p.KAreaBack})
    for (const RECT &r : set->rc) areas << " [" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
  put("areas", areas.str());
  return m;
}

// The covered fields as text, without those named.
std::string CoveredText(const CARD_DEVMODE &dm, const std::vector<const char *> &without = {}) {
  std::map<std::string, std::string> m = Covered(dm);
  for (const char *name : without) m.erase(name);
  std::string out;
  for (const auto &[name, value] : m) out += name + " " + value + "; ";
  return out;
}

class SdkXml : public SheetTest {
 protected:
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
  // One side is printed with the default ribbon: the controls of the back, the
  // dither of a colour ribbon, the K-panel page (no K choice on this ribbon)
  // and the track lists and shift of ISO encoding are disabled and write
  // nothing; the Image Color page has no overlay heat. The elements stand all
  // the same, so KPANEL holds the empty Area elements only.
  const std::string areas = "Area(id) Area(id) Area(id) Area(id) Area(id)";
  EXPECT_EQ(Shape(doc.document_element()),
            "PRINTER(PrinterName,DriverName)["
            "CARD(Size,Units,Width,Length,Type,Orientation,Copies) "
            "DEVICE(Ribbon,ColorMatch,id,AutoDetect,BothSides,BacksideOnly,RotateFront,DisablePrint) "
            "IMAGE(IntensityYMC,KPanelHeatFront) TRANSFER(Vertical,Horizontal,DwellTime,TransferTemp) "
            "MAGENCODE(Mode,Coercivity)[Track(id) Track(id) Track(id)] "
            "KPANEL()[Front()[" + areas + "] Back()[" + areas + "]]]");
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
  EXPECT_STREQ(device.attribute("ColorMatch").value(), "System Color Management");
}

// Controls a device mode leaves disabled write no attribute; the same controls
// write theirs where the device mode enables them. The attributes of DEVICE
// keep the document's order though the Image Color page writes two of them.
TEST_F(SdkXml, OnlyEnabledControlsWriteTheirAttributes) {
  struct CASE {
    const char *name;
    std::function<void(CARD_DEVMODE &)> make;
    const char *xpath, *attributes;
  };
  auto both = [](CARD_DEVMODE &dm) { dm.dmPublic.dmDuplex = 2; };
  auto customMag = [](CARD_DEVMODE &dm) {
    dm.dmPrivate.iMagDataSize = 1;
    for (LONG &format : dm.dmPrivate.iMagTrackFormat) format = 1;
  };
  const CASE cases[] = {
      {"one side", [](CARD_DEVMODE &) {}, "/PRINTER/IMAGE", "IntensityYMC,KPanelHeatFront"},
      {"both sides", both, "/PRINTER/IMAGE", "IntensityYMC,KPanelHeatFront,KPanelHeatBack"},
      {"both sides", both, "/PRINTER/DEVICE",
       "Ribbon,ColorMatch,id,AutoDetect,BothSides,SplitRibbon,BackOnFront,BacksideOnly,RotateFront,RotateBack,"
       "DisablePrint"},
      {"ISO encoding", [](CARD_DEVMODE &) {}, "/PRINTER/MAGENCODE", "Mode,Coercivity"},
      {"ISO encoding", [](CARD_DEVMODE &) {}, "/PRINTER/MAGENCODE/Track[@id='2']", "id"},
      {"custom encoding", customMag, "/PRINTER/MAGENCODE", "Mode,Coercivity,ShiftLeft"},
      {"custom encoding", customMag, "/PRINTER/MAGENCODE/Track[@id='2']", "id,Density,Size,Offset,Character,LRC"},
      {"no K choice", both, "/PRINTER/KPANEL/Front", ""},
      {"full card K front",
       [](CARD_DEVMODE &dm) {
         dm.dmPublic.dmDuplex = 2;
         dm.dmPrivate.dwAreaFlags |= 0x4;
       },
       "/PRINTER/KPANEL/Front", "AllBlack,UnderColor"},
      {"monochrome ribbon", [](CARD_DEVMODE &dm) { dm.dmPrivate.iRibbonType = RIBBON_K_PRM; }, "/PRINTER/DEVICE",
       "Ribbon,id,AutoDetect,Dither,BothSides,BacksideOnly,RotateFront,DisablePrint"},
      {"split YMCKK",
       [](CARD_DEVMODE &dm) {
         dm.dmPrivate.iRibbonType = RIBBON_YMCKK;
         dm.dmPublic.dmDuplex = 2;
         dm.dmPrivate.dwDeviceOptions |= DEVOPT_SPLIT;
       },
       "/PRINTER/DEVICE",
       "Ribbon,ColorMatch,id,AutoDetect,Dither,BothSides,SplitRibbon,BackOnFront,BacksideOnly,RotateFront,RotateBack,"
       "DisablePrint"},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.xpath);
    CARD_DEVMODE dm = Defaults(kTestPrinter);
    c.make(dm);
    pugi::xml_document doc = Parse(ToXml(dm));
    pugi::xml_node node = doc.select_node(c.xpath).node();
    ASSERT_TRUE(node);
    std::string names;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
      names += std::string(names.empty() ? "" : ",") + a.name();
    EXPECT_EQ(names, c.attributes);
  }
}

// Each device mode d, written and read over the default and over a device mode
// that differs from d in every field the document covers, comes back as d.
struct EDIT {
  const char *xpath, *attribute, *value;
  // What the document then holds, when not the value itself.
  const char *written = nullptr;
};

// Covered fields whose controls are disabled for d, so that the document does
// not carry them and the device mode read over keeps its own: a colour ribbon
// printed on one side has the dither and the back heat disabled.
using UNCARRIED = std::vector<const char *>;
const UNCARRIED kOneSide = {"dither", "heat back"};

struct ROUND_TRIP {
  const char *name;
  std::function<void(CARD_DEVMODE &)> make;
  UNCARRIED uncarried = kOneSide;
  // Attributes a user would set on the pages, or an application in a document.
  std::vector<EDIT> edits = {};
  // What the device mode to read over holds instead on the other pages.
  std::vector<EDIT> others = {{"/PRINTER/MAGENCODE", "Mode", "JIS"}};
};

void Stock(CARD_DEVMODE &dm, LONG stock) { dm.dmPrivate.iCardType = stock; }

// The heats of the ribbon's resin kind, as the sliders set them.
void SetResinHeats(CARD_DEVMODE &dm, LONG front, LONG back) {
  LONG kind = RibbonGetResinKind(&dm);
  ASSERT_TRUE(kind >= 0 && kind < 8);
  (kind < 4 ? dm.dmPrivate.iResinHeatFront[kind] : dm.dmPrivate.iResinHeatFrontExt[kind - 4]) = front;
  (kind < 4 ? dm.dmPrivate.iResinHeatBack[kind] : dm.dmPrivate.iResinHeatBackExt[kind - 4]) = back;
}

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
     },
     {}},
    {"YMC back side only, rotated",
     [](CARD_DEVMODE &dm) {
       dm.dmPrivate.iRibbonType = RIBBON_YMC;
       dm.dmPublic.dmDuplex = 1;
       dm.dmPrivate.dwDeviceOptions |= DEVOPT_BACK_SIDE_ONLY;
       dm.dmPrivate.dwOptions |= kRotateBack;
     },
     {"dither"}},
    // Disabled printing disables the ribbon, the lists and the sides.
    {"printing disabled", [](CARD_DEVMODE &dm) { dm.dmPrivate.dwDeviceOptions |= kDisablePrinting; },
     {"ribbon", "colour matching", "dither", "back on front", "rotate front", "heat back"}},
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
    {"stock 6 named",
     [](CARD_DEVMODE &dm) {
       Stock(dm, 6);
       platform::WStrCopy(dm.dmPrivate.szCustomCardType1, CARD_CUSTOM_NAME_CCH, u"My Stock");
     }},
    {"stock 7 named, stock 6 named too",
     [](CARD_DEVMODE &dm) {
       Stock(dm, 7);
       platform::WStrCopy(dm.dmPrivate.szCustomCardType1, CARD_CUSTOM_NAME_CCH, u"Other Stock");
       platform::WStrCopy(dm.dmPrivate.szCustomCardType2, CARD_CUSTOM_NAME_CCH, u"My Stock");
     }},
    {"colour matching off", [](CARD_DEVMODE &dm) { dm.dmPrivate.iColorMatching = 0; }},
    // A resin ribbon has no dye and no colour to match.
    {"resin dither on a monochrome ribbon",
     [](CARD_DEVMODE &dm) {
       dm.dmPrivate.iRibbonType = RIBBON_K_PRM;
       dm.dmPrivate.iResinDither = 1;
     },
     {"colour matching", "intensity", "heat back"}},
    {"resin dither on a split YMCKK card",
     [](CARD_DEVMODE &dm) {
       dm.dmPrivate.iRibbonType = RIBBON_YMCKK;
       dm.dmPublic.dmDuplex = 2;
       dm.dmPrivate.dwDeviceOptions |= DEVOPT_SPLIT;
       dm.dmPrivate.iResinDither = 1;
     },
     {}},
    {"back heat on both sides",
     [](CARD_DEVMODE &dm) {
       dm.dmPublic.dmDuplex = 2;
       SetResinHeats(dm, 12, -20);
     },
     {"dither"}},
    {"back heat disabled on one side", [](CARD_DEVMODE &dm) { SetResinHeats(dm, 12, -20); }},
    {"documents the controls take as they would",
     [](CARD_DEVMODE &dm) { dm.dmPrivate.dwPrintOptions &= ~DETECT_SUPPLIES_AT_PRINT; },
     {},
     {{"/PRINTER/DEVICE", "Ribbon", "ymckk", "YMCKK - Full Color/2 Resin Black"},
      {"/PRINTER/DEVICE", "BothSides", "TRUE"},
      {"/PRINTER/DEVICE", "SplitRibbon", "true", "TRUE"},
      {"/PRINTER/DEVICE", "AutoDetect", "True", "TRUE"},
      {"/PRINTER/DEVICE", "RotateFront", "yes", "FALSE"},
      {"/PRINTER/DEVICE", "RotateBack", "true", "TRUE"},
      {"/PRINTER/DEVICE", "Dither", "optimized for p", "Optimized for Photos"},
      {"/PRINTER/CARD", "Orientation", "Land", "Landscape"},
      {"/PRINTER/CARD", "Type", "brelk orbicard thin", "Brelk Orbicard Thin"},
      {"/PRINTER/IMAGE", "IntensityYMC", "80", "50"},
      {"/PRINTER/IMAGE", "KPanelHeatBack", "-4000000000", "-50"},
      {"/PRINTER/MAGENCODE", "Coercivity", "low", "Low (300 Oe)"}}},
    {"custom magnetic encoding with custom tracks",
     [](CARD_DEVMODE &) {},
     kOneSide,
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
     {"dither"},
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
  p.iColorMatching = q.iColorMatching ? 0 : 1;
  p.iResinDither = q.iResinDither ? 0 : 1;
  for (int k = 0; k < 4; ++k) {
    p.iResinHeatBack[k] = q.iResinHeatBack[k] + 7;
    p.iResinHeatBackExt[k] = q.iResinHeatBackExt[k] + 7;
  }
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
      for (const EDIT &e : c.edits) edited = Edited(edited, e.xpath, e.attribute, e.value);
      ASSERT_TRUE(FromXml(edited, &settled)) << Utf8(edited);
      for (const EDIT &e : c.edits)
        EXPECT_STREQ(Parse(ToXml(settled)).select_node(e.xpath).node().attribute(e.attribute).value(),
                     e.written ? e.written : e.value)
            << e.xpath << " " << e.attribute;
    }
    d = settled;
    std::u16string xml = ToXml(d);
    ASSERT_FALSE(xml.empty());
    CARD_DEVMODE opposite = Opposite(d, defaults);
    std::u16string other = ToXml(opposite);
    for (const EDIT &e : c.others) other = Edited(other, e.xpath, e.attribute, e.value);
    ASSERT_TRUE(FromXml(other, &opposite)) << Utf8(other);
    // Over the defaults d came from, every field comes back; over the other
    // device mode, every field the document carries.
    CARD_DEVMODE out = defaults;
    ASSERT_TRUE(FromXml(xml, &out)) << Utf8(xml);
    EXPECT_EQ(FieldDifferences(out, d), "") << Utf8(xml);
    EXPECT_EQ(ToXml(out), xml);
    out = opposite;
    ASSERT_TRUE(FromXml(xml, &out)) << Utf8(xml);
    EXPECT_EQ(CoveredText(out, c.uncarried), CoveredText(d, c.uncarried)) << Utf8(xml);
    for (const char *name : c.uncarried) EXPECT_EQ(Covered(out)[name], Covered(opposite)[name]) << name;
  }
}

// A custom stock named by the user, read over a fresh default device mode whose
// list lacks the name: the name goes to the first stock of the user's own
// without a name, whichever is chosen there. Everything else the document
// carries comes back; the device name becomes the driver's, as the printer's
// default device mode gives it, and the lamination stays as the default had it.
TEST_F(SdkXml, NamedStocksReadBackOverAFreshDefault) {
  struct CASE {
    LONG stock, targetStock, landsIn;
  };
  const CASE cases[] = {{6, 0, 6}, {7, 0, 6}, {7, 7, 6}, {6, 7, 6}};
  for (const CASE &c : cases) {
    SCOPED_TRACE("stock " + std::to_string(c.stock) + " over stock " + std::to_string(c.targetStock));
    CARD_DEVMODE d = Defaults(kTestPrinter);
    d.dmPrivate.iCardType = c.stock;
    platform::WStrCopy(c.stock == 6 ? d.dmPrivate.szCustomCardType1 : d.dmPrivate.szCustomCardType2,
                       CARD_CUSTOM_NAME_CCH, u"My Stock");
    d.dmPublic.dmCopies = 3;
    d.dmPublic.dmOrientation = DMORIENT_PORTRAIT;
    d.dmPrivate.dwOptions |= kRotateFront;
    d.dmPrivate.sIntensity = 17;
    const std::u16string xml = ToXml(d);
    EXPECT_STREQ(Parse(xml).select_node("/PRINTER/CARD").node().attribute("Type").value(), "My Stock");
    const CARD_DEVMODE fresh = Defaults();
    CARD_DEVMODE out = fresh;
    out.dmPrivate.iCardType = c.targetStock;
    ASSERT_TRUE(FromXml(xml, &out)) << Utf8(xml);
    CARD_DEVMODE expected = d;
    platform::WStrCopy(expected.dmPublic.dmDeviceName, CCHDEVICENAME, kTestDriver);
    expected.dmPrivate.iCardType = c.landsIn;
    CARD_DEVMODE_PRIVATE &names = expected.dmPrivate;
    memcpy(names.szCustomCardType1, fresh.dmPrivate.szCustomCardType1, sizeof(names.szCustomCardType1));
    memcpy(names.szCustomCardType2, fresh.dmPrivate.szCustomCardType2, sizeof(names.szCustomCardType2));
    platform::WStrCopy(c.landsIn == 6 ? expected.dmPrivate.szCustomCardType1 : expected.dmPrivate.szCustomCardType2,
                       CARD_CUSTOM_NAME_CCH, u"My Stock");
    EXPECT_EQ(FieldDifferences(out, expected), "");
    for (const char *field : {"iLamSide", "iLamTypeFront", "wLamSpeedFront", "wLamTempFront", "iLamTypeBack"})
      EXPECT_EQ(FieldDifferences(out, fresh).find(field), std::string::npos) << field;
    EXPECT_EQ(ToXml(out), xml);
  }
  // The longest name the page keeps is taken whole.
  CARD_DEVMODE d = Defaults(kTestPrinter);
  d.dmPrivate.iCardType = 7;
  const std::u16string longest(CARD_CUSTOM_NAME_CCH - 1, u'n');
  platform::WStrCopy(d.dmPrivate.szCustomCardType2, CARD_CUSTOM_NAME_CCH, longest.c_str());
  CARD_DEVMODE out = Defaults();
  ASSERT_TRUE(FromXml(ToXml(d), &out));
  EXPECT_EQ(out.dmPrivate.iCardType, 6);
  EXPECT_EQ(std::u16string(out.dmPrivate.szCustomCardType1), longest);
}

// A custom size is kept only as a whole pair (every merge drops half of one).
// The driver's own documents of a custom size at one of the maxima come back
// whole in both units, also through the merge of a print; a document that gives
// one dimension of a custom size takes the other as the Card page shows it.
TEST_F(SdkXml, CustomSizesComeBackWhole) {
  const CARD_DEVMODE defaults = Defaults(kTestPrinter);
  auto expectWhole = [&](const CARD_DEVMODE &dm, LONG width, LONG length) {
    EXPECT_EQ(dm.dmPrivate.iForm, 1);
    EXPECT_EQ(dm.dmPrivate.iCustomWidth, width);
    EXPECT_EQ(dm.dmPrivate.iCustomLength, length);
    CARD_DEVMODE merged = defaults;
    ASSERT_TRUE(DmMerge(printer_, &merged, &dm.dmPublic));
    EXPECT_EQ(merged.dmPrivate.iCustomWidth, width);
    EXPECT_EQ(merged.dmPrivate.iCustomLength, length);
    EXPECT_EQ(merged.dmPublic.dmPaperWidth, width / 100);
    EXPECT_EQ(merged.dmPublic.dmPaperLength, length / 100);
  };
  struct OWN {
    bool mm;
    LONG width, length;
  };
  const OWN own[] = {{true, 62000, 80000}, {true, 50000, 94100}, {false, 62000, 80000}, {false, 50000, 94100}};
  for (const OWN &c : own) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length) + (c.mm ? " mm" : " inches"));
    CARD_DEVMODE d = defaults;
    d.dmPrivate.dwAreaFlags = c.mm ? d.dmPrivate.dwAreaFlags | 1 : d.dmPrivate.dwAreaFlags & ~1u;
    d.dmPrivate.iForm = 1;
    d.dmPrivate.iCustomWidth = c.width;
    d.dmPrivate.iCustomLength = c.length;
    d.dmPublic.dmPaperSize = 258;
    ASSERT_TRUE(DmFinish(printer_, &d));
    const std::u16string xml = ToXml(d);
    CARD_DEVMODE out = defaults;
    ASSERT_TRUE(FromXml(xml, &out)) << Utf8(xml);
    expectWhole(out, c.width, c.length);
    EXPECT_EQ(ToXml(out), xml);
  }
  struct DOCUMENT {
    const char *name;
    const char16_t *card;
    LONG width, length;
  };
  const DOCUMENT documents[] = {
      {"length alone", u"<CARD Size='Custom' Units='mm' Length='80.0'/>", 62000, 80000},
      {"width alone", u"<CARD Size='Custom' Units='mm' Width='50.0'/>", 50000, 94100},
      {"length alone in inches", u"<CARD Size='Custom' Units='inches' Length='3.149'/>", 62000, 80000},
      {"width alone in inches", u"<CARD Size='Custom' Units='inches' Width='1.968'/>", 50000, 94100},
  };
  for (const DOCUMENT &c : documents) {
    SCOPED_TRACE(c.name);
    const std::u16string xml = std::u16string(u"<?xml version='1.0'?><PRINTER>") + c.card + u"</PRINTER>";
    CARD_DEVMODE out = defaults;
    ASSERT_TRUE(FromXml(xml, &out)) << Utf8(xml);
    expectWhole(out, c.width, c.length);
  }
}

// Values the controls take though the stricter reading refused them: each
// document gives the device mode that an equivalent one gives, which both
// readings take (or, with no equivalent, the document without the attribute).
TEST_F(SdkXml, ValuesAreTakenAsTheControlsTakeThem) {
  CARD_DEVMODE start = Defaults(kTestPrinter);
  start.dmPublic.dmDuplex = 2;
  start.dmPublic.dmOrientation = DMORIENT_PORTRAIT;
  start.dmPrivate.dwOptions |= kRotateFront;
  start.dmPrivate.dwPrintOptions &= ~DETECT_SUPPLIES_AT_PRINT;
  start.dmPrivate.iCardType = 3;
  start = Settled(start);
  const std::u16string base = ToXml(start);
  struct CASE {
    const char *name, *xpath, *attribute, *value, *equivalent;
  };
  const CASE cases[] = {
      {"slider beyond its top", "/PRINTER/IMAGE", "IntensityYMC", "80", "50"},
      {"slider below its bottom", "/PRINTER/IMAGE", "KPanelHeatFront", "-1000", "-50"},
      {"slider beyond any number", "/PRINTER/IMAGE", "KPanelHeatBack", "99999999999999999999", "50"},
      {"slider with a sign", "/PRINTER/TRANSFER", "DwellTime", "+25", "25"},
      {"check box in lower case", "/PRINTER/DEVICE", "RotateBack", "true", "TRUE"},
      {"check box yes", "/PRINTER/DEVICE", "RotateFront", "yes", "FALSE"},
      {"check box maybe", "/PRINTER/DEVICE", "BothSides", "maybe", "FALSE"},
      {"detection in mixed case", "/PRINTER/DEVICE", "AutoDetect", "True", "TRUE"},
      {"list by the start of an entry", "/PRINTER/DEVICE", "Ribbon", "YMCKK", "YMCKK - Full Color/2 Resin Black"},
      {"list by a start in another case", "/PRINTER/DEVICE", "Ribbon", "ymc -", "YMC - Full Color"},
      {"card stock in another case", "/PRINTER/CARD", "Type", "brelk orbicard", "Brelk Orbicard"},
      {"coercivity by its start", "/PRINTER/MAGENCODE", "Coercivity", "low", "Low (300 Oe)"},
      {"colour matching by its start", "/PRINTER/DEVICE", "ColorMatch", "none", "None"},
      {"list entry none begins with", "/PRINTER/DEVICE", "Ribbon", "YMCKQ", nullptr},
      {"choice within the caption", "/PRINTER/CARD", "Orientation", "Land", "Landscape"},
      {"choice holding the caption", "/PRINTER/CARD", "Orientation", "Landscape card", "Landscape"},
      {"choice naming none", "/PRINTER/CARD", "Orientation", "Sideways", nullptr},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    CARD_DEVMODE taken = start, equivalent = start;
    std::u16string xml = Edited(base, c.xpath, c.attribute, c.value);
    ASSERT_TRUE(FromXml(xml, &taken)) << Utf8(xml);
    xml = Edited(base, c.xpath, c.attribute, c.equivalent);
    ASSERT_TRUE(FromXml(xml, &equivalent)) << Utf8(xml);
    EXPECT_EQ(FieldDifferences(taken, equivalent), "");
    // Each equivalent changes the device mode.
    if (c.equivalent) {
      EXPECT_NE(FieldDifferences(equivalent, start), "");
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
  EXPECT_EQ(FieldDifferences(out, d), "");
}

// A document that fails anywhere hands nothing back.
TEST_F(SdkXml, BadDocumentsLeaveTheDeviceModeUntouched) {
  const CARD_DEVMODE defaults = Defaults(kTestPrinter);
  CARD_DEVMODE other = defaults;
  other.dmPublic.dmCopies = 9;
  other.dmPublic.dmDuplex = 2;
  // A front K-panel area in millimetres, so that the last page has rows to read.
  other.dmPrivate.dwAreaFlags |= 1 | 0x8;
  other.dmPrivate.KAreaFront.rc[0] = RECT{30, 60, 150, 180};
  const std::u16string good = ToXml(other);
  struct BAD {
    const char *name;
    std::u16string xml;
  };
  const BAD cases[] = {
      {"malformed", u"<PRINTER><CARD Copies='2'></PRINTER>"},
      {"empty", u""},
      {"document type", u"<!DOCTYPE PRINTER [<!ENTITY e 'x'>]><PRINTER><CARD Copies='2'/></PRINTER>"},
      {"copies out of range", Edited(good, "/PRINTER/CARD", "Copies", "10001")},
      {"copies not a number", Edited(good, "/PRINTER/CARD", "Copies", "two")},
      {"value longer than an edit holds", Edited(good, "/PRINTER/CARD", "Copies", std::string(300, '1').c_str())},
      {"slider not a number", Edited(good, "/PRINTER/IMAGE", "IntensityYMC", "hot")},
      {"slider with a fraction", Edited(good, "/PRINTER/IMAGE", "IntensityYMC", "12.5")},
      {"slider empty", Edited(good, "/PRINTER/TRANSFER", "DwellTime", "")},
      {"slider sign alone", Edited(good, "/PRINTER/TRANSFER", "TransferTemp", "-")},
      {"stock name longer than the page keeps", Edited(good, "/PRINTER/CARD", "Type", std::string(64, 'n').c_str())},
      // A row of the last page is the one that fails.
      {"bad row on the last page", Edited(good, "/PRINTER/KPANEL/Front/Area[@id='1']", "YPosition", "far")},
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

// Two threads converting at once: one thread's conversions stop in the Card
// page (before the Device Options rows) and in the Image Transfer page (after
// them), and there wait until the other thread has written and read a whole
// document of its own. The turns are handed over, never timed, so each run
// interleaves the same way.
class CTurns {
 public:
  // On the pausing thread: let the other convert once and wait until it has.
  void Pause() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (std::this_thread::get_id() != m_pausing || m_inTurn) return;
    m_inTurn = true;
    ++m_asked;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_done == m_asked; });
    m_inTurn = false;
  }
  // On the other thread: wait for a turn; false when there are no more.
  bool WaitTurn() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_asked > m_done || m_finished; });
    return m_asked > m_done;
  }
  void TurnDone() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_done;
    m_changed.notify_all();
  }
  void Start() { m_pausing = std::this_thread::get_id(); }
  void Finish() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_finished = true;
    m_changed.notify_all();
  }
  int Turns() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_done;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::thread::id m_pausing;
  bool m_inTurn = false, m_finished = false;
  int m_asked = 0, m_done = 0;
};

CTurns *g_turns;

INT_PTR CALLBACK PausingCardProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) g_turns->Pause();
  return DlgPgStpProc(hDlg, uMsg, wParam, lParam);
}

INT_PTR CALLBACK PausingTransferProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) g_turns->Pause();
  return DlgPgImgXferProc(hDlg, uMsg, wParam, lParam);
}

TEST_F(SdkXml, ConcurrentConversionsKeepTheirOwnDetection) {
  CTurns turns;
  g_turns = &turns;
  CPageProcedure card(113, PausingCardProc), transfer(116, PausingTransferProc);
  const CARD_DEVMODE defaults = Defaults(kTestPrinter);
  // One round trip: the document's AutoDetect and the bit read back.
  auto roundTrip = [&](BOOL detect) {
    CARD_DEVMODE dm = defaults;
    dm.dmPrivate.dwPrintOptions &= ~DETECT_SUPPLIES_AT_PRINT;
    if (detect) dm.dmPrivate.dwPrintOptions |= DETECT_SUPPLIES_AT_PRINT;
    std::u16string xml = ToXml(dm);
    std::string written = Parse(xml).select_node("/PRINTER/DEVICE").node().attribute("AutoDetect").value();
    CARD_DEVMODE out = defaults;
    out.dmPrivate.dwPrintOptions ^= DETECT_SUPPLIES_AT_PRINT;
    BOOL read = FromXml(xml, &out) && (out.dmPrivate.dwPrintOptions & DETECT_SUPPLIES_AT_PRINT) != 0;
    return written == (detect ? "TRUE" : "FALSE") && read == detect;
  };
  constexpr int kRoundTrips = 5;
  int otherWrong = 0;
  std::thread other([&] {
    while (turns.WaitTurn()) {
      if (!roundTrip(FALSE)) ++otherWrong;
      turns.TurnDone();
    }
  });
  turns.Start();
  int wrong = 0;
  for (int i = 0; i < kRoundTrips; ++i)
    if (!roundTrip(TRUE)) ++wrong;
  turns.Finish();
  other.join();
  // Each conversion of the first thread paused twice.
  EXPECT_EQ(turns.Turns(), kRoundTrips * 2 * 2);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(otherWrong, 0);
}

// Export keeps both detection bits as they were; the laminate bit is its own.
TEST_F(SdkXml, ExportKeepsTheDetectionBits) {
  for (DWORD bits : {DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT, DETECT_LAMINATE_AT_PRINT}) {
    CARD_DEVMODE dm = Defaults(kTestPrinter);
    dm.dmPrivate.dwPrintOptions = (dm.dmPrivate.dwPrintOptions & ~(DETECT_SUPPLIES_AT_PRINT | DETECT_LAMINATE_AT_PRINT)) | bits;
    pugi::xml_document doc = Parse(ToXml(dm));
    EXPECT_STREQ(doc.document_element().child("DEVICE").attribute("AutoDetect").value(),
                 (bits & DETECT_SUPPLIES_AT_PRINT) ? "TRUE" : "FALSE");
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
    EXPECT_EQ(CoveredText(out), CoveredText(d));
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
  EXPECT_EQ(CoveredText(out), CoveredText(d)) << Utf8(text);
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

// ---- what an application meets when it hands the driver's own documents back ----

constexpr DWORD kFrontDefined = 0x8, kBackDefined = 0x40, kBackUndefined = 0x80;

class SdkXmlRead : public SdkXml {
 protected:
  // XMLToDevmode through the programming interface; the result text afterwards.
  std::u16string Command(std::u16string_view xml, CARD_DEVMODE *dm) {
    BSTR result = SysAllocString(u"untouched");
    BSTR text = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
    EXPECT_EQ(QSDKDriverInterface(u"XMLToDevmode", &result, reinterpret_cast<LONG_PTR>(kTestPrinter),
                                  reinterpret_cast<LONG_PTR>(text), reinterpret_cast<LONG_PTR>(dm)),
              0);
    std::u16string out(result, SysStringLen(result));
    SysFreeString(result);
    SysFreeString(text);
    return out;
  }
  // The document with the children of KPANEL/<side> replaced by `areas`, or
  // without that element when `areas` is null.
  static std::u16string WithSide(const std::u16string &xml, const char *side, const char *areas) {
    pugi::xml_document doc = Parse(xml);
    pugi::xml_node kpanel = doc.select_node("/PRINTER/KPANEL").node();
    pugi::xml_node element = kpanel.child(side);
    EXPECT_TRUE(element) << side;
    if (areas == nullptr) {
      kpanel.remove_child(element);
    } else {
      while (element.first_child()) element.remove_child(element.first_child());
      if (*areas) {
        EXPECT_TRUE(element.append_buffer(areas, strlen(areas))) << areas;
      }
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return platform::Utf8ToWide(out.str());
  }
  // The Area elements of a side that carry fields: "id:Width,Height,XPosition,YPosition".
  static std::string AreasOf(const std::u16string &xml, const char *side) {
    pugi::xml_document doc = Parse(xml);
    std::string out;
    for (pugi::xml_node a : doc.select_node("/PRINTER/KPANEL").node().child(side).children("Area")) {
      if (!a.attribute("Width")) continue;
      out += std::string(out.empty() ? "" : " ") + a.attribute("id").value() + ":" + a.attribute("Width").value() +
             "," + a.attribute("Height").value() + "," + a.attribute("XPosition").value() + "," +
             a.attribute("YPosition").value();
    }
    return out;
  }
  // An area in thousandths of an inch as the fields show it in portrait.
  static RECT Inches(const CARD_DEVMODE &dm, LONG x, LONG y, LONG w, LONG h) {
    LONG W = 0, L = 0;
    AreaCardSize(&dm, &W, &L);
    auto dots = [](LONG thousandths) { return thousandths * 300 / 1000; };
    return RECT{dots(x), L - dots(y) - dots(h), dots(x) + dots(w), L - dots(y)};
  }
  // Both sides printed in portrait and inches, K in defined areas: three areas
  // on the front, one on the back.
  CARD_DEVMODE AreaTarget() {
    CARD_DEVMODE dm = Defaults(kTestPrinter);
    dm.dmPublic.dmDuplex = 2;
    dm.dmPublic.dmOrientation = DMORIENT_PORTRAIT;
    dm.dmPrivate.dwAreaFlags = (dm.dmPrivate.dwAreaFlags & ~1u) | kFrontDefined | kBackDefined;
    dm.dmPrivate.KAreaFront.rc[0] = Inches(dm, 100, 200, 500, 400);
    dm.dmPrivate.KAreaFront.rc[1] = Inches(dm, 1500, 1000, 200, 300);
    dm.dmPrivate.KAreaFront.rc[2] = Inches(dm, 100, 2000, 300, 300);
    dm.dmPrivate.KAreaBack.rc[0] = Inches(dm, 300, 700, 800, 600);
    return Settled(dm);
  }
};

// Each K area is read whole: its four fields together, any size above 0, in the
// units and orientation the document sets, a missing field from the target's
// area of that id (or the default area); the side's Area elements with fields
// are its areas after the read, in id order. An area off the card refuses the
// document and the result says which value.
TEST_F(SdkXmlRead, AreasAreReadWholeAndReplaceTheSides) {
  const CARD_DEVMODE target = AreaTarget();
  const std::u16string base = ToXml(target);
  ASSERT_EQ(AreasOf(base, "Front"), "1:0.500,0.400,0.100,0.200 2:0.200,0.300,1.500,1.000 3:0.300,0.300,0.100,2.000");
  ASSERT_EQ(AreasOf(base, "Back"), "1:0.800,0.600,0.300,0.700");
  struct CASE {
    const char *name;
    std::vector<EDIT> edits;
    const char *side, *areas;
    // The side's areas in the document written from the result, or the refusal;
    // null: the side keeps the areas of the device mode read over.
    const char *expected;
    // Read over the target only: the document leaves fields to the target's areas.
    bool targetOnly = false;
  };
  // The document in millimetres, the back's area given in them too.
  const std::vector<EDIT> kMillimetres = {{"/PRINTER/KPANEL", "Units", "mm"},
                                          {"/PRINTER/KPANEL/Back/Area[@id='1']", "Width", "20.3"},
                                          {"/PRINTER/KPANEL/Back/Area[@id='1']", "Height", "15.2"},
                                          {"/PRINTER/KPANEL/Back/Area[@id='1']", "XPosition", "7.6"},
                                          {"/PRINTER/KPANEL/Back/Area[@id='1']", "YPosition", "17.8"}};
  const CASE cases[] = {
      {"a small area", {}, "Front",
       "<Area id='1' Width='0.010' Height='0.003' XPosition='1.000' YPosition='1.000'/>", "1:0.010,0.003,1.000,1.000"},
      {"a small area in millimetres",
       {{"/PRINTER/KPANEL", "Units", "mm"},
        {"/PRINTER/KPANEL/Back/Area[@id='1']", "Width", "20.3"},
        {"/PRINTER/KPANEL/Back/Area[@id='1']", "Height", "15.2"},
        {"/PRINTER/KPANEL/Back/Area[@id='1']", "XPosition", "7.6"},
        {"/PRINTER/KPANEL/Back/Area[@id='1']", "YPosition", "17.8"}},
       "Front",
       "<Area id='1' Width='4.4' Height='1.0' XPosition='10.0' YPosition='20.0'/>", "1:4.4,1.0,10.0,20.0"},
      {"a width that fits only at the document's position", {}, "Front",
       "<Area id='2' Width='0.810' XPosition='1.000'/>", "1:0.810,0.300,1.000,1.000", true},
      {"a field taken from the target's area", {}, "Front", "<Area id='1' Width='0.700'/>",
       "1:0.700,0.400,0.100,0.200", true},
      {"fields of an empty slot from the default area", {}, "Front", "<Area id='4' XPosition='0.500'/>",
       "1:0.200,0.200,0.500,0.000"},
      {"fewer areas than the target", {}, "Front",
       "<Area id='1' Width='0.500' Height='0.400' XPosition='0.100' YPosition='0.200'/>",
       "1:0.500,0.400,0.100,0.200"},
      {"areas in id order, packed", {}, "Front",
       "<Area id='3' Width='0.300' Height='0.300' XPosition='1.000' YPosition='2.000'/>"
       "<Area id='1' Width='0.600' Height='0.100' XPosition='0.000' YPosition='0.000'/>",
       "1:0.600,0.100,0.000,0.000 2:0.300,0.300,1.000,2.000"},
      {"Area elements without fields", {}, "Front", "<Area id='1'/><Area id='2'/>", ""},
      {"a side element without Area elements", {}, "Back", "", ""},
      {"a side element left out", {}, "Front", nullptr, nullptr},
      {"a side without area fields", {{"/PRINTER/KPANEL/Front", "AllBlack", "Full Card"}}, "Front",
       "<Area id='1' Width='0.100' Height='0.100' XPosition='0.100' YPosition='0.100'/>", nullptr},
      {"the back side, undefined areas", {{"/PRINTER/KPANEL/Back", "AllBlack", "Undefined Area(s)"}}, "Back",
       "<Area id='2' Width='0.040' Height='2.000' XPosition='2.000' YPosition='0.000'/>", "1:0.040,2.000,2.000,0.000"},
      {"landscape", {{"/PRINTER/CARD", "Orientation", "Landscape"}}, "Front",
       "<Area id='1' Width='3.000' Height='0.500' XPosition='0.200' YPosition='1.500'/>", "1:3.000,0.500,0.200,1.500"},
      // The position is named when the size alone fits the card.
      {"an area off the card", {}, "Front", "<Area id='1' Width='0.500' XPosition='2.000'/>",
       "Refused: PRINTER/KPANEL/Front/Area/XPosition 1 \"2.000\" is not accepted"},
      {"a width larger than the card", {}, "Front", "<Area id='1' Width='2.300' XPosition='0.000'/>",
       "Refused: PRINTER/KPANEL/Front/Area/Width 1 \"2.300\" is not accepted"},
      // Written in millimetres from (629,305)-(661,774) on the 661 x 1035-dot card,
      // the fields read 630 + 32 dots across: within a unit of the edge, it is
      // the area written.
      {"an area on the card's edge by the fields' rounding", kMillimetres, "Front",
       "<Area id='1' Width='2.7' Height='39.7' XPosition='53.3' YPosition='22.1'/>", "1:2.7,39.7,53.3,22.1"},
      {"an area past the edge by more than a unit", kMillimetres, "Front",
       "<Area id='1' Width='2.7' Height='1.0' XPosition='53.4' YPosition='0.0'/>",
       "Refused: PRINTER/KPANEL/Front/Area/XPosition 1 \"53.4\" is not accepted"},
      // 1035 dots are 87.63 mm: 87.7 reads 1036 dots, 87.8 reads 1037.
      {"a height past the top by less than a unit", kMillimetres, "Front",
       "<Area id='1' Width='1.0' Height='87.7' XPosition='0.0' YPosition='0.0'/>", "1:1.0,87.6,0.0,0.0"},
      {"a height past the top by more than a unit", kMillimetres, "Front",
       "<Area id='1' Width='1.0' Height='87.8' XPosition='0.0' YPosition='0.0'/>",
       "Refused: PRINTER/KPANEL/Front/Area/Height 1 \"87.8\" is not accepted"},
      {"an area off the card by a field the document gave", {}, "Front", "<Area id='2' XPosition='2.500'/>",
       "Refused: PRINTER/KPANEL/Front/Area/XPosition 2 \"2.500\" is not accepted"},
      {"no height", {}, "Front", "<Area id='1' Height='0.000'/>",
       "Refused: PRINTER/KPANEL/Front/Area/Height 1 \"0.000\" is not accepted"},
      {"a negative position", {}, "Back", "<Area id='1' YPosition='-0.100'/>",
       "Refused: PRINTER/KPANEL/Back/Area/YPosition 1 \"-0.100\" is not accepted"},
      {"no number", {}, "Front", "<Area id='3' YPosition='far'/>",
       "Refused: PRINTER/KPANEL/Front/Area/YPosition 3 \"far\" is not accepted"},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string xml = base;
    for (const EDIT &e : c.edits) xml = Edited(xml, e.xpath, e.attribute, e.value);
    xml = WithSide(xml, c.side, c.areas);
    for (const CARD_DEVMODE &start : {target, Defaults(kTestPrinter)}) {
      if (c.targetOnly && memcmp(&start, &target, sizeof(start)) != 0) continue;
      CARD_DEVMODE out = start;
      const std::u16string result = Command(xml, &out);
      if (c.expected && std::string(c.expected).rfind("Refused: ", 0) == 0) {
        EXPECT_EQ(Utf8(result), c.expected);
        EXPECT_EQ(memcmp(&out, &start, sizeof(out)), 0);
        continue;
      }
      EXPECT_EQ(Utf8(result), "untouched");
      const CARD_AREA_SET &now = std::string(c.side) == "Front" ? out.dmPrivate.KAreaFront : out.dmPrivate.KAreaBack;
      const CARD_AREA_SET &had =
          std::string(c.side) == "Front" ? start.dmPrivate.KAreaFront : start.dmPrivate.KAreaBack;
      if (c.expected) {
        EXPECT_EQ(AreasOf(ToXml(out), c.side), c.expected) << Utf8(xml);
      } else {
        EXPECT_EQ(memcmp(&now, &had, sizeof(now)), 0);
      }
    }
  }
}

// Areas as drags leave them at every edge of the card, five a side on both
// sides, in both units and orientations, on the CR-80 card and a custom size:
// the driver's own document read back over the device mode it came from is
// taken and writes itself again; in inches every area comes back to the dot,
// and so does the area whose millimetres put it a dot off the 661-dot card.
TEST_F(SdkXmlRead, AreasAtTheCardsEdgesReadBackAsWritten) {
  struct SIZE_CASE {
    const char *name;
    LONG customWidth, customLength;  // micrometres; 0: CR-80
  };
  const SIZE_CASE sizes[] = {{"CR-80", 0, 0}, {"custom 50.8 x 80.0 mm", 50800, 80000}};
  int documents = 0;
  for (const SIZE_CASE &size : sizes)
    for (const bool landscape : {false, true})
      for (const bool mm : {false, true}) {
        SCOPED_TRACE(std::string(size.name) + (landscape ? " landscape" : " portrait") + (mm ? " mm" : " inches"));
        CARD_DEVMODE dm = Defaults(kTestPrinter);
        dm.dmPublic.dmDuplex = 2;
        dm.dmPublic.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dm.dmPrivate.dwAreaFlags = (dm.dmPrivate.dwAreaFlags & ~1u) | (mm ? 1u : 0u) | kFrontDefined | kBackDefined;
        if (size.customWidth) {
          dm.dmPublic.dmPaperSize = 258;
          dm.dmPrivate.iForm = 1;
          dm.dmPrivate.iCustomWidth = size.customWidth;
          dm.dmPrivate.iCustomLength = size.customLength;
        }
        dm = Settled(dm);
        LONG W = 0, L = 0;
        AreaCardSize(&dm, &W, &L);
        ASSERT_GT(W, 300);
        if (size.customWidth) {
          EXPECT_LT(W, 661);
        }
        ASSERT_GT(L, 600);
        // Right and top edges with sizes a rounding step apart, then the left
        // and bottom edges, the corners and the whole card.
        std::vector<RECT> areas;
        for (LONG i = 0; i < 10; ++i) {
          const LONG w = 20 + 7 * i, h = 20 + 7 * i;
          areas.push_back(RECT{W - w, 100 + 40 * i, W, 150 + 40 * i + i});
          areas.push_back(RECT{20 + 25 * i, 0, 61 + 25 * i + i, h});
        }
        for (LONG i = 0; i < 5; ++i) {
          areas.push_back(RECT{0, 90 + 60 * i, 21 + 9 * i, 140 + 60 * i});
          areas.push_back(RECT{40 + 50 * i, L - 23 - 9 * i, 85 + 50 * i, L});
        }
        areas.push_back(RECT{W - 33, 0, W, 47});
        areas.push_back(RECT{0, L - 29, 31, L});
        areas.push_back(RECT{W - 41, L - 38, W, L});
        areas.push_back(RECT{0, 0, 26, 35});
        areas.push_back(RECT{0, 0, W, L});
        if (W == 661) areas.push_back(RECT{629, 305, 661, 774});
        for (size_t first = 0; first < areas.size(); first += 2 * CARD_AREA_COUNT) {
          CARD_DEVMODE d = dm;
          d.dmPrivate.KAreaFront = CARD_AREA_SET{};
          d.dmPrivate.KAreaBack = CARD_AREA_SET{};
          for (size_t i = first; i < areas.size() && i < first + 2 * CARD_AREA_COUNT; ++i)
            (i - first < CARD_AREA_COUNT ? d.dmPrivate.KAreaFront : d.dmPrivate.KAreaBack).rc[(i - first) % CARD_AREA_COUNT] =
                areas[i];
          const std::u16string xml = ToXml(d);
          ASSERT_FALSE(xml.empty());
          CARD_DEVMODE out = d;
          EXPECT_EQ(Utf8(Command(xml, &out)), "untouched") << Utf8(xml);
          EXPECT_EQ(ToXml(out), xml);
          for (int side = 0; side < 2; ++side) {
            const CARD_AREA_SET &had = side ? d.dmPrivate.KAreaBack : d.dmPrivate.KAreaFront;
            const CARD_AREA_SET &now = side ? out.dmPrivate.KAreaBack : out.dmPrivate.KAreaFront;
            for (int i = 0; i < CARD_AREA_COUNT; ++i) {
              const RECT &a = had.rc[i], &b = now.rc[i];
              const bool same = a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
              if (!mm || (W == 661 && a.left == 629 && a.top == 305 && a.right == 661 && a.bottom == 774)) {
                EXPECT_TRUE(same) << "(" << a.left << "," << a.top << ")-(" << a.right << "," << a.bottom << ") read as ("
                                  << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
              }
            }
          }
          ++documents;
        }
      }
  EXPECT_EQ(documents, 2 * 2 * 2 * 4);
}

// A caller whose device mode is not our own layout: with our private part after
// a public part of another size, the document is applied whole, the public
// fields that size holds and the private part at its dmSize, its sizes and its
// own bytes beyond ours kept; with another driver's private part, or one
// shorter than ours, the document is refused and no byte changes.
TEST_F(SdkXmlRead, OtherLayoutsTakeTheWholeDocumentOrNothing) {
  const CARD_DEVMODE defaults = Defaults(kTestPrinter);
  CARD_DEVMODE settings = defaults;
  settings.dmPublic.dmCopies = 3;
  settings.dmPublic.dmOrientation =
      defaults.dmPublic.dmOrientation == DMORIENT_PORTRAIT ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  settings.dmPrivate.iRibbonType = RIBBON_YMCKK;
  settings.dmPrivate.dwAreaFlags |= 1;
  settings.dmPrivate.iCardType = 3;
  const std::u16string xml = ToXml(settings);
  // What our own layout makes of the document.
  CARD_DEVMODE own = defaults;
  ASSERT_EQ(Command(xml, &own), u"untouched");
  ASSERT_EQ(own.dmPublic.dmCopies, 3);
  ASSERT_EQ(own.dmPrivate.iRibbonType, RIBBON_YMCKK);
  // The form cache's name pointer points into the device mode that was resolved.
  const size_t slot = offsetof(CARD_DEVMODE_PRIVATE, FormCache) + offsetof(CARD_FORM_CACHE, pNameSlot);
  auto privateBytes = [slot](const BYTE *at) {
    std::vector<BYTE> bytes(at, at + CARD_DM_PRIVATE_SIZE);
    memset(bytes.data() + slot, 0, sizeof(ULONGLONG));
    return bytes;
  };
  const std::vector<BYTE> ownPrivate = privateBytes(reinterpret_cast<const BYTE *>(&own.dmPrivate));
  constexpr size_t kFieldsEnd = offsetof(DEVMODEW, dmSize);
  struct CASE {
    WORD publicSize;
    bool ours;
    WORD extra;
  };
  const CASE cases[] = {{188, true, 1136},  {212, true, 1136},  {220, true, 1136},  {240, true, 1136},
                        {212, true, 1200},  {188, false, 1136}, {212, false, 1136}, {220, false, 1136},
                        {240, false, 1136}, {220, true, 1100},  {240, true, 1000}};
  const std::string refused = "Refused: the device mode's private part cannot hold the document's settings";
  for (const CASE &c : cases) {
    SCOPED_TRACE(std::to_string(c.publicSize) + (c.ours ? " with ours, " : " with another driver's, ") +
                 std::to_string(c.extra));
    // The caller's bytes: our public fields as far as its size goes, its own after them.
    std::vector<BYTE> buffer(c.publicSize + c.extra + 16u);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<BYTE>(0x5A + i * 7);
    memcpy(buffer.data(), &defaults, std::min<size_t>(c.publicSize, CARD_DM_PUBLIC_SIZE));
    auto *header = reinterpret_cast<DEVMODEW *>(buffer.data());
    header->dmSize = c.publicSize;
    header->dmDriverExtra = c.extra;
    if (c.ours)
      memcpy(buffer.data() + c.publicSize, &defaults.dmPrivate, std::min<size_t>(c.extra, CARD_DM_PRIVATE_SIZE));
    const std::vector<BYTE> before = buffer;
    const std::u16string result = Command(xml, reinterpret_cast<CARD_DEVMODE *>(buffer.data()));
    if (!c.ours || c.extra < CARD_DM_PRIVATE_SIZE) {
      EXPECT_EQ(Utf8(result), refused);
      EXPECT_EQ(buffer, before);
      continue;
    }
    EXPECT_EQ(Utf8(result), "untouched");
    EXPECT_EQ(header->dmSize, c.publicSize);
    EXPECT_EQ(header->dmDriverExtra, c.extra);
    const size_t publicBytes = std::min<size_t>(c.publicSize, CARD_DM_PUBLIC_SIZE);
    EXPECT_EQ(memcmp(buffer.data(), &own, kFieldsEnd), 0);
    EXPECT_EQ(memcmp(buffer.data() + kFieldsEnd + 4, reinterpret_cast<const BYTE *>(&own) + kFieldsEnd + 4,
                     publicBytes - kFieldsEnd - 4),
              0);
    EXPECT_EQ(memcmp(buffer.data() + publicBytes, before.data() + publicBytes, c.publicSize - publicBytes), 0);
    EXPECT_EQ(privateBytes(buffer.data() + c.publicSize), ownPrivate);
    const size_t end = c.publicSize + CARD_DM_PRIVATE_SIZE;
    EXPECT_EQ(std::vector<BYTE>(buffer.begin() + static_cast<ptrdiff_t>(end), buffer.end()),
              std::vector<BYTE>(before.begin() + static_cast<ptrdiff_t>(end), before.end()));
  }
}

// The card stock list takes a value as it stands: an entry's text (case ignored)
// chooses that entry, any other value is the name of a stock of the user's own:
// the first without a name, else the chosen one when it is one of them, else 6.
TEST_F(SdkXmlRead, CardStockNames) {
  const std::u16string longest(CARD_CUSTOM_NAME_CCH - 1, u'n');
  struct CASE {
    const char *name;
    LONG targetStock;
    const char16_t *name6, *name7;
    std::u16string value;
    // The stock chosen after the read and the two names; stock -1: refused.
    LONG stock;
    const char16_t *after6, *after7;
  };
  const CASE cases[] = {
      {"a name that begins like an entry", 0, u"", u"", u"Brelk", 6, u"Brelk", u""},
      {"a name that begins like a row without a name", 0, u"", u"", u"Custom", 6, u"Custom", u""},
      {"a name that begins like the other stock's name", 6, u"Gold Card", u"", u"Gold", 7, u"Gold Card", u"Gold"},
      {"a stock's name in another case", 0, u"Gold Card", u"", u"gold card", 6, u"Gold Card", u""},
      {"an entry", 6, u"Gold Card", u"", u"Brelk Orbicard", 1, u"Gold Card", u""},
      {"a row without a name", 0, u"", u"", u"custom 2", 7, u"", u""},
      {"both named, a custom one chosen", 7, u"First", u"Second", u"Third", 7, u"First", u"Third"},
      {"both named, a branded one chosen", 3, u"First", u"Second", u"Third", 6, u"Third", u"Second"},
      {"blanks kept", 0, u"", u"", u" \tSpaced  ", 6, u" \tSpaced  ", u""},
      {"the longest name", 0, u"", u"", longest, 6, longest.c_str(), u""},
      {"a name too long", 0, u"", u"", longest + u"n", -1, u"", u""},
      {"a name of 300 characters", 0, u"", u"", std::u16string(300, u'n'), -1, u"", u""},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    CARD_DEVMODE target = Defaults(kTestPrinter);
    target.dmPrivate.iCardType = c.targetStock;
    platform::WStrCopy(target.dmPrivate.szCustomCardType1, CARD_CUSTOM_NAME_CCH, c.name6);
    platform::WStrCopy(target.dmPrivate.szCustomCardType2, CARD_CUSTOM_NAME_CCH, c.name7);
    target.dmPublic.dmCopies = 2;
    pugi::xml_document doc = Parse(ToXml(target));
    doc.select_node("/PRINTER/CARD").node().attribute("Type").set_value(Utf8(c.value).c_str());
    doc.select_node("/PRINTER/CARD").node().attribute("Copies").set_value("5");
    std::ostringstream text;
    doc.save(text, "", pugi::format_raw);
    CARD_DEVMODE out = target;
    const std::u16string result = Command(platform::Utf8ToWide(text.str()), &out);
    if (c.stock < 0) {
      EXPECT_EQ(result, u"Refused: PRINTER/CARD/Type \"" + c.value + u"\" is not accepted");
      EXPECT_EQ(memcmp(&out, &target, sizeof(out)), 0);
      continue;
    }
    EXPECT_EQ(result, u"untouched");
    EXPECT_EQ(out.dmPrivate.iCardType, c.stock);
    EXPECT_EQ(std::u16string(out.dmPrivate.szCustomCardType1), c.after6);
    EXPECT_EQ(std::u16string(out.dmPrivate.szCustomCardType2), c.after7);
    EXPECT_EQ(out.dmPublic.dmCopies, 5);
    // A name comes back exactly as written.
    if (c.stock >= 6 && (c.stock == 6 ? c.after6 : c.after7) == c.value) {
      EXPECT_EQ(Parse(ToXml(out)).select_node("/PRINTER/CARD").node().attribute("Type").value(), Utf8(c.value));
    }
  }
}

// Of the choices that meet a value the one whose caption is the value wins, then
// one that begins with it, then the first in table order; only it is clicked.
TEST_F(SdkXmlRead, ChoicesPickOne) {
  CARD_DEVMODE target = Defaults(kTestPrinter);
  target.dmPublic.dmDuplex = 2;
  target.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  target.dmPrivate.dwAreaFlags |= 0x4;  // the front's K on the full card
  target = Settled(target);
  const std::u16string base = ToXml(target);
  struct CASE {
    const char *xpath, *attribute, *value, *written;
  };
  const CASE cases[] = {
      {"/PRINTER/KPANEL/Front", "AllBlack", "Defined", "Defined Area(s)"},
      {"/PRINTER/KPANEL/Front", "AllBlack", "Area", "Defined Area(s)"},
      {"/PRINTER/KPANEL/Front", "AllBlack", "undefined", "Undefined Area(s)"},
      {"/PRINTER/KPANEL/Front", "AllBlack", "&Undefined Area(s)", "Undefined Area(s)"},
      // Both captions lie within the value: the first in table order.
      {"/PRINTER/KPANEL/Front", "AllBlack", "Undefined Area(s) please", "Defined Area(s)"},
      {"/PRINTER/KPANEL/Front", "AllBlack", "Defined Area(s)", "Defined Area(s)"},
      {"/PRINTER/KPANEL/Front", "AllBlack", "Area(s) Defined", "Full Card"},
      {"/PRINTER/KPANEL/Front", "UnderColor", "k only", "Print K Only"},
      {"/PRINTER/CARD", "Orientation", "a", "Portrait"},
      {"/PRINTER/CARD", "Orientation", "scape", "Landscape"},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + " " + c.value);
    CARD_DEVMODE out = target;
    EXPECT_EQ(Command(Edited(base, c.xpath, c.attribute, c.value), &out), u"untouched");
    EXPECT_STREQ(Parse(ToXml(out)).select_node(c.xpath).node().attribute(c.attribute).value(), c.written);
  }
}

// Every value but a custom stock's name is read without the blanks around it;
// a value of 256 characters or more reads as any other of its kind.
TEST_F(SdkXmlRead, BlanksAndLongValues) {
  CARD_DEVMODE start = Defaults(kTestPrinter);
  start.dmPublic.dmDuplex = 2;
  start.dmPublic.dmOrientation = DMORIENT_PORTRAIT;
  start.dmPrivate.dwPrintOptions &= ~DETECT_SUPPLIES_AT_PRINT;
  start.dmPrivate.dwAreaFlags |= kFrontDefined;
  start.dmPrivate.KAreaFront.rc[0] = Inches(start, 100, 100, 500, 500);
  start = Settled(start);
  const std::u16string base = ToXml(start);
  const std::string longText(300, 'x'), longTrue = "TRUE" + std::string(300, ' ') + "x";
  const std::string longSlider = std::string(297, ' ') + "20", digits(300, '1'), longWidth = "0.700" + std::string(295, '0');
  struct CASE {
    const char *name, *xpath, *attribute, *value;
    // The document the value reads as (null: without the attribute), or refused.
    const char *equivalent;
    bool refused = false;
  };
  const CASE cases[] = {
      {"slider", "/PRINTER/IMAGE", "IntensityYMC", " 20", "20"},
      {"slider with a tab and line feed", "/PRINTER/TRANSFER", "DwellTime", "\t25\n", "25"},
      {"edit", "/PRINTER/CARD", "Copies", " 7\r\n", "7"},
      {"check box", "/PRINTER/DEVICE", "RotateBack", " TRUE", "TRUE"},
      {"detection", "/PRINTER/DEVICE", "AutoDetect", "true ", "TRUE"},
      {"list", "/PRINTER/DEVICE", "Ribbon", "  YMCKK\t", "YMCKK - Full Color/2 Resin Black"},
      {"choice", "/PRINTER/CARD", "Orientation", "\nLandscape ", "Landscape"},
      {"area field", "/PRINTER/KPANEL/Front/Area[@id='1']", "Width", " 0.700 ", "0.700"},
      {"list of 300 characters", "/PRINTER/DEVICE", "Ribbon", longText.c_str(), nullptr},
      {"choice of 300 characters", "/PRINTER/CARD", "Orientation", longText.c_str(), nullptr},
      {"check box of 300 characters", "/PRINTER/DEVICE", "BothSides", longTrue.c_str(), "FALSE"},
      {"edit of 300 characters", "/PRINTER/CARD", "Copies", longText.c_str(), nullptr, true},
      {"slider of 300 characters", "/PRINTER/IMAGE", "IntensityYMC", longSlider.c_str(), "20"},
      {"slider of 300 digits", "/PRINTER/IMAGE", "IntensityYMC", digits.c_str(), nullptr, true},
      {"area field of 300 characters", "/PRINTER/KPANEL/Front/Area[@id='1']", "Width",
       longWidth.c_str(), nullptr, true},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    CARD_DEVMODE taken = start, equivalent = start;
    const std::u16string result = Command(Edited(base, c.xpath, c.attribute, c.value), &taken);
    if (c.refused) {
      EXPECT_EQ(Utf8(result).rfind(std::string("Refused: PRINTER/") , 0), 0u) << Utf8(result);
      EXPECT_EQ(memcmp(&taken, &start, sizeof(taken)), 0);
      continue;
    }
    EXPECT_EQ(result, u"untouched");
    ASSERT_TRUE(FromXml(Edited(base, c.xpath, c.attribute, c.equivalent), &equivalent));
    EXPECT_EQ(FieldDifferences(taken, equivalent), "");
  }
}

// Characters XML 1.0 forbids: what a text a device mode holds would need is
// written as U+FFFD, so that any parser reads the driver's document and the
// reading gives the document again; a document that holds one, or an attribute
// twice, is refused as malformed.
TEST_F(SdkXmlRead, DocumentsAreWellFormedBothWays) {
  CARD_DEVMODE d = Defaults(kTestPrinter);
  d.dmPrivate.iCardType = 6;
  const char16_t name[] = {u'A', 0x1, u'B', 0xFFFF, 0xD800, u'C', u'\t', 0xDBFF, 0xDFFF, 0x1F, 0};
  platform::WStrCopy(d.dmPrivate.szCustomCardType1, CARD_CUSTOM_NAME_CCH, name);
  const std::u16string xml = ToXml(d);  // which checks that d is left as it was
  ASSERT_FALSE(xml.empty());
  // Only characters XML 1.0 allows, by reference too.
  for (size_t i = 0; i < xml.size(); ++i) {
    const char16_t c = xml[i];
    EXPECT_TRUE(c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE) ||
                (c >= 0xD800 && c < 0xDC00 && i + 1 < xml.size() && xml[i + 1] >= 0xDC00 && xml[i + 1] < 0xE000 && ++i))
        << "at " << i;
  }
  for (size_t at = xml.find(u"&#"); at != std::u16string::npos; at = xml.find(u"&#", at + 2)) {
    const bool hex = xml[at + 2] == u'x';
    const long code = std::stol(Utf8(xml.substr(at + (hex ? 3 : 2), 8)), nullptr, hex ? 16 : 10);
    EXPECT_TRUE(code == 9 || code == 10 || code == 13 || code >= 0x20) << code;
  }
  const std::u16string written = {u'A', 0xFFFD, u'B', 0xFFFD, 0xFFFD, u'C', u'\t', 0xDBFF, 0xDFFF, 0xFFFD};
  EXPECT_EQ(platform::Utf8ToWide(Parse(xml).select_node("/PRINTER/CARD").node().attribute("Type").value()), written);
  CARD_DEVMODE out = Defaults(kTestPrinter);
  ASSERT_EQ(Command(xml, &out), u"untouched");
  EXPECT_EQ(out.dmPrivate.iCardType, 6);
  EXPECT_EQ(std::u16string(out.dmPrivate.szCustomCardType1), written);
  EXPECT_EQ(ToXml(out), xml);

  // Texts that are not XML, each else read as a document of some kind.
  const CARD_DEVMODE defaults = Defaults(kTestPrinter);
  const std::u16string card = u"<PRINTER><CARD Copies=\"2\"/>";
  const std::u16string notXml[] = {
      u"<PRINTER><CARD Copies=\"5\" Copies=\"7\"/></PRINTER>",
      u"<PRINTER><CARD Type=\"A&#01;B\"/></PRINTER>",
      u"<PRINTER><CARD Type=\"&#xFFFF;\"/></PRINTER>",
      card + u"<CARD Type=\"Brelk&#0;Orbicard\"/></PRINTER>",
      card + u"<CARD Type=\"A&#x110000;B\"/></PRINTER>",
      card + u"<CARD Type=\"&#x100000041;\"/></PRINTER>",
      card + u"<CARD Type=\"&foo;\"/></PRINTER>",
      card + u"<!-- \u0001 --></PRINTER>",
      card + u"<?note \u0001?></PRINTER>",
      card + u"</PRINTER><PRINTER><CARD Copies=\"3\"/></PRINTER>",
  };
  for (const std::u16string &bad : notXml) {
    CARD_DEVMODE dm = defaults;
    EXPECT_EQ(Utf8(Command(bad, &dm)), "Refused: the document is not well-formed XML") << Utf8(bad);
    EXPECT_EQ(memcmp(&dm, &defaults, sizeof(dm)), 0);
  }
  // No text at all, and an empty one.
  for (const BSTR text : {static_cast<BSTR>(nullptr), SysAllocString(u"")}) {
    CARD_DEVMODE dm = defaults;
    BSTR result = SysAllocString(u"untouched");
    EXPECT_EQ(QSDKDriverInterface(u"XMLToDevmode", &result, reinterpret_cast<LONG_PTR>(kTestPrinter),
                                  reinterpret_cast<LONG_PTR>(text), reinterpret_cast<LONG_PTR>(&dm)),
              0);
    EXPECT_EQ(std::u16string(result), u"Refused: there is no document");
    EXPECT_EQ(memcmp(&dm, &defaults, sizeof(dm)), 0);
    SysFreeString(result);
    SysFreeString(text);
  }
}

// XMLToDevmode returns 0 whatever happens; a refused document sets the result to
// why, a document taken leaves it as it was.
TEST_F(SdkXmlRead, ARefusedDocumentSaysWhy) {
  const CARD_DEVMODE defaults = Defaults(kTestPrinter);
  const std::u16string good = ToXml(defaults);
  struct CASE {
    const char *name;
    std::u16string xml;
    const char *result;
    void (*edit)(CARD_DEVMODE &) = nullptr;
  };
  const CASE cases[] = {
      {"taken", Edited(good, "/PRINTER/CARD", "Copies", "3"), "untouched"},
      {"a value refused", Edited(good, "/PRINTER/CARD", "Copies", "0"),
       "Refused: PRINTER/CARD/Copies \"0\" is not accepted"},
      {"a value refused as written", Edited(good, "/PRINTER/CARD", "Copies", " 10001\t"),
       "Refused: PRINTER/CARD/Copies \" 10001\t\" is not accepted"},
      {"a slider's value", Edited(good, "/PRINTER/IMAGE", "IntensityYMC", "hot"),
       "Refused: PRINTER/IMAGE/IntensityYMC \"hot\" is not accepted"},
      {"malformed", u"<PRINTER><CARD Copies='2'></PRINTER>", "Refused: the document is not well-formed XML"},
      {"empty", u"", "Refused: there is no document"},
      {"a document type", u"<!DOCTYPE PRINTER><PRINTER><CARD Copies='2'/></PRINTER>",
       "Refused: the document has a document type declaration"},
      {"a short private part", Edited(good, "/PRINTER/CARD", "Copies", "3"),
       "Refused: the device mode's private part cannot hold the document's settings",
       [](CARD_DEVMODE &dm) { dm.dmPublic.dmDriverExtra = 100; }},
      {"a public part shorter than its header", Edited(good, "/PRINTER/CARD", "Copies", "3"),
       "Refused: the device mode is too short", [](CARD_DEVMODE &dm) { dm.dmPublic.dmSize = 60; }},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    CARD_DEVMODE dm = defaults;
    if (c.edit) c.edit(dm);
    const CARD_DEVMODE before = dm;
    EXPECT_EQ(Utf8(Command(c.xml, &dm)), c.result);
    if (std::string(c.result) == "untouched") {
      EXPECT_EQ(dm.dmPublic.dmCopies, 3);
    } else {
      EXPECT_EQ(memcmp(&dm, &before, sizeof(dm)), 0);
    }
  }
  // A printer that is not there.
  BSTR result = SysAllocString(u"untouched"), text = SysAllocString(good.c_str());
  CARD_DEVMODE dm = defaults;
  EXPECT_EQ(QSDKDriverInterface(u"XMLToDevmode", &result, reinterpret_cast<LONG_PTR>(u"No Such Printer"),
                                reinterpret_cast<LONG_PTR>(text), reinterpret_cast<LONG_PTR>(&dm)),
            0);
  EXPECT_EQ(std::u16string(result), u"Refused: the printer could not be opened");
  // DevmodeToXML leaves the result as it was, and so does XMLToDevmode without a place for it.
  SysFreeString(result);
  result = SysAllocString(u"untouched");
  BSTR xml = nullptr;
  EXPECT_EQ(QSDKDriverInterface(u"DevmodeToXML", &result, reinterpret_cast<LONG_PTR>(kTestPrinter),
                                reinterpret_cast<LONG_PTR>(&xml), reinterpret_cast<LONG_PTR>(&dm)),
            0);
  EXPECT_EQ(std::u16string(result), u"untouched");
  BSTR malformed = SysAllocString(u"<PRINTER");
  EXPECT_EQ(QSDKDriverInterface(u"XMLToDevmode", nullptr, reinterpret_cast<LONG_PTR>(kTestPrinter),
                                reinterpret_cast<LONG_PTR>(malformed), reinterpret_cast<LONG_PTR>(&dm)),
            0);
  SysFreeString(malformed);
  SysFreeString(xml);
  SysFreeString(result);
  SysFreeString(text);
}

// ---- device modes a user makes on the pages ----

// A user of the document sheet's pages with a seeded hand: every control that
// the document covers, on every page in sheet order, is set at random where it
// is enabled (twice over, as a choice may enable another), both stocks of the
// user's own are named, and the K areas of both sides are what drags leave:
// any size from a dot up, anywhere on the card.
class CPageUser {
 public:
  CPageUser(HANDLE hPrinter, uint32_t seed) : m_printer(hPrinter), m_rng(seed) {}

  CARD_DEVMODE Make(const CARD_DEVMODE &start) {
    CARD_DEVMODE out = start;
    SHEET_CONTEXT *ctx = SheetContextCreate(m_printer, reinterpret_cast<const DEVMODEW *>(&start));
    EXPECT_NE(ctx, nullptr);
    if (ctx == nullptr) return out;
    EXPECT_GT(BuildPropSheetPages(ctx, SHEET_KIND_DOCUMENT), 0);
    HWND sheet = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    for (DWORD i = 0; i < ctx->cPages; ++i) {
      PROPSHEETPAGEW *record = &ctx->pPages[i];
      const int iTemplate = PageTemplateOf(record);
      if (iTemplate == 120) Areas(ctx->dm);
      ctx->bMayChange = TRUE;
      HWND page = CreateDialogParamW(UiModule(), MAKEINTRESOURCEW(iTemplate), sheet, record->pfnDlgProc,
                                     reinterpret_cast<LPARAM>(record));
      if (page == nullptr) continue;
      NMHDR header = {sheet, 0, static_cast<UINT>(PSN_SETACTIVE)};
      SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
      Pump();
      if (iTemplate == 113) NameStocks(page);
      for (int round = 0; round < 2; ++round) Act(page, iTemplate);
      DestroyWindow(page);
    }
    DestroyWindow(sheet);
    DWORD &options = ctx->dm.dmPrivate.dwPrintOptions;
    options = Coin() ? options | DETECT_SUPPLIES_AT_PRINT : options & ~DETECT_SUPPLIES_AT_PRINT;
    SheetCopyMediaRow(ctx);
    memcpy(&out, &ctx->dm, sizeof(out));
    SheetContextDestroy(ctx);
    return out;
  }

 private:
  static void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  bool Coin() { return m_rng() % 2 == 0; }
  LONG Between(LONG low, LONG high) { return low + static_cast<LONG>(m_rng() % static_cast<uint32_t>(high - low + 1)); }
  static void Command(HWND hControl, UINT code) {
    SendMessageW(GetParent(hControl), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hControl), code),
                 reinterpret_cast<LPARAM>(hControl));
    Pump();
  }
  static void Choose(HWND hControl, LONG row) {
    SendMessageW(hControl, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    Command(hControl, CBN_SELCHANGE);
  }
  static void Type(HWND hControl, const std::u16string &text) {
    SetWindowTextW(hControl, text.c_str());
    Pump();
    Command(hControl, EN_KILLFOCUS);
  }
  // A name of 1 to 63 characters, blanks around it now and then.
  std::u16string Name() {
    static const char16_t kLetters[] = u"abcdefghijKLMNOPQRST 0123456789-.()&<>\"'";
    std::u16string name;
    const LONG length = Coin() ? Between(1, 12) : Between(1, CARD_CUSTOM_NAME_CCH - 1);
    for (LONG i = 0; i < length; ++i) name += kLetters[m_rng() % (sizeof(kLetters) / sizeof(kLetters[0]) - 1)];
    if (m_rng() % 8 == 0) name[0] = u' ';
    return name;
  }
  void NameStocks(HWND hPage) {
    HWND stock = GetDlgItem(hPage, 2048);
    for (LONG row : {6, 7}) {
      Choose(stock, row);
      SetWindowTextW(stock, Name().c_str());
      Command(stock, CBN_EDITUPDATE);
    }
  }
  // Up to five areas a side, as drags leave them.
  void Areas(CARD_DEVMODE &dm) {
    LONG W = 0, L = 0;
    AreaCardSize(&dm, &W, &L);
    for (CARD_AREA_SET *set : {&dm.dmPrivate.KAreaFront, &dm.dmPrivate.KAreaBack}) {
      *set = CARD_AREA_SET{};
      const LONG n = Between(0, CARD_AREA_COUNT);
      for (LONG i = 0; i < n; ++i) {
        const LONG w = Coin() ? Between(1, AREA_MIN_DOTS) : Between(1, W), h = Coin() ? Between(1, AREA_MIN_DOTS) : Between(1, L);
        const LONG x = Between(0, W - w), y = Between(0, L - h);
        set->rc[i] = RECT{x, y, x + w, y + h};
      }
    }
  }
  void Act(HWND hPage, int iTemplate) {
    DWORD rows = 0;
    const XML_PATH_ENTRY *table = XmlPathTableRows(&rows);
    for (DWORD i = 0; i < rows; ++i) {
      const XML_PATH_ENTRY &row = table[i];
      if (row.dwTemplate != static_cast<DWORD>(iTemplate) || (row.iFlags & (XML_FLAG_DETECT | XML_FLAG_AREAS))) continue;
      if (row.iFlags & (XML_FLAG_FRONT | XML_FLAG_BACK)) {
        HWND side = GetDlgItem(hPage, (row.iFlags & XML_FLAG_FRONT) ? XML_CONTROL_FRONT : XML_CONTROL_BACK);
        if (side == nullptr || !IsWindowEnabled(side)) continue;
        SendMessageW(side, BM_CLICK, 0, 0);
        Pump();
      }
      if (row.iFlags & XML_FLAG_TRACKS) {
        for (DWORD t = 0; t < 3; ++t)
          if (HWND panel = TabPanel(hPage, XML_CONTROL_TRACK_TABS, t)) Set(GetDlgItem(panel, row.iControl), row);
      } else {
        Set(GetDlgItem(hPage, row.iControl), row);
      }
    }
  }
  void Set(HWND hControl, const XML_PATH_ENTRY &row) {
    if (hControl == nullptr || !IsWindowEnabled(hControl)) return;
    switch (row.iKind) {
      case XML_KIND_LIST: {
        const LRESULT count = SendMessageW(hControl, CB_GETCOUNT, 0, 0);
        if (count > 0 && Coin()) Choose(hControl, Between(0, static_cast<LONG>(count) - 1));
        return;
      }
      case XML_KIND_CHECK:
      case XML_KIND_CHOICE:
        if (m_rng() % 3 == 0) {
          SendMessageW(hControl, BM_CLICK, 0, 0);
          Pump();
        }
        return;
      case XML_KIND_SLIDER: {
        if (!Coin()) return;
        const LONG low = static_cast<LONG>(SendMessageW(hControl, TBM_GETRANGEMIN, 0, 0));
        const LONG high = static_cast<LONG>(SendMessageW(hControl, TBM_GETRANGEMAX, 0, 0));
        SendMessageW(hControl, TBM_SETPOS, TRUE, Between(low, high));
        SendMessageW(GetParent(hControl), WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), reinterpret_cast<LPARAM>(hControl));
        Pump();
        return;
      }
      case XML_KIND_EDIT: {
        if (!Coin()) return;
        char text[32];
        const bool mm = IsDlgButtonChecked(GetParent(hControl), 2147) == BST_CHECKED;
        switch (row.iControl) {
          case 2051: snprintf(text, sizeof(text), "%ld", static_cast<long>(Between(1, 10000))); break;
          case 2138:
          case 2140: {
            // A printable size within the page's range, in tenths of a millimetre,
            // its largest included (what the page shows for an unset size).
            const LONG tenths = row.iControl == 2138 ? Between(254, 620) : Between(762, 941);
            if (mm)
              snprintf(text, sizeof(text), "%ld.%ld", static_cast<long>(tenths / 10), static_cast<long>(tenths % 10));
            else
              snprintf(text, sizeof(text), "%.3f", tenths / 254.0);
            break;
          }
          default: snprintf(text, sizeof(text), "%ld", static_cast<long>(Between(-20, 20))); break;
        }
        Type(hControl, platform::Utf8ToWide(text));
        return;
      }
      default: return;
    }
  }

  HANDLE m_printer;
  std::mt19937 m_rng;
};

// The device mode to read a document over, with what the document cannot carry
// taken from the device mode it was written from: with printing disabled the
// sides and the ribbon, and a side's K choice when none of the three is chosen
// (only a chosen one is written).
CARD_DEVMODE WithUncarried(CARD_DEVMODE over, const CARD_DEVMODE &d, const pugi::xml_document &doc) {
  pugi::xml_node device = doc.select_node("/PRINTER/DEVICE").node();
  CARD_DEVMODE_PRIVATE &p = over.dmPrivate;
  if (!device.attribute("BothSides")) {
    over.dmPublic.dmDuplex = d.dmPublic.dmDuplex;
    const DWORD sides = DEVOPT_BACK_SIDE_ONLY | DEVOPT_SPLIT;
    p.dwDeviceOptions = (p.dwDeviceOptions & ~sides) | (d.dmPrivate.dwDeviceOptions & sides);
  }
  if (!device.attribute("Ribbon")) p.iRibbonType = d.dmPrivate.iRibbonType;
  pugi::xml_node kpanel = doc.select_node("/PRINTER/KPANEL").node();
  const DWORD front = 0x4 | 0x8 | 0x10 | 0x100, back = 0x20 | 0x40 | 0x80 | 0x200;
  if (!kpanel.child("Front").attribute("AllBlack"))
    p.dwAreaFlags = (p.dwAreaFlags & ~front) | (d.dmPrivate.dwAreaFlags & front);
  if (!kpanel.child("Back").attribute("AllBlack"))
    p.dwAreaFlags = (p.dwAreaFlags & ~back) | (d.dmPrivate.dwAreaFlags & back);
  return over;
}

// Device modes made on the pages, each read over a fresh default and over the
// device mode made before it: no document is refused, and the document written
// from each result is the one read, every field as written (areas the document
// lacks would show there too). The cases run in parts, each with its own seed.
class SdkXmlPageMade : public SdkXml, public ::testing::WithParamInterface<int> {};

TEST_P(SdkXmlPageMade, DocumentsComeBackAsWritten) {
  constexpr int kCases = 30;
  const CARD_DEVMODE fresh = Defaults(kTestPrinter);
  CPageUser user(printer_, 0x5DC0u + static_cast<uint32_t>(GetParam()));
  CARD_DEVMODE previous = user.Make(fresh);
  int smallAreas = 0, named = 0;
  for (int n = 0; n < kCases; ++n) {
    SCOPED_TRACE("case " + std::to_string(n));
    CARD_DEVMODE start = fresh;
    start.dmPublic.dmDuplex = static_cast<short>(n % 2 ? 2 : 1);
    const CARD_DEVMODE d = user.Make(start);
    const std::u16string xml = ToXml(d);
    ASSERT_FALSE(xml.empty());
    pugi::xml_document doc = Parse(xml);
    for (const char *side : {"Front", "Back"})
      for (pugi::xml_node a : doc.select_node("/PRINTER/KPANEL").node().child(side).children("Area"))
        if (a.attribute("Width") && (std::string(a.attribute("Width").value()) < "0.200" ||
                                     std::string(a.attribute("Height").value()) < "0.200"))
          ++smallAreas;
    if (d.dmPrivate.iCardType >= 6) ++named;
    for (const bool overFresh : {true, false}) {
      CARD_DEVMODE out = WithUncarried(overFresh ? fresh : previous, d, doc);
      BSTR result = nullptr;
      BSTR text = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
      EXPECT_EQ(QSDKDriverInterface(u"XMLToDevmode", &result, reinterpret_cast<LONG_PTR>(kTestPrinter),
                                    reinterpret_cast<LONG_PTR>(text), reinterpret_cast<LONG_PTR>(&out)),
                0);
      SysFreeString(text);
      EXPECT_EQ(result, nullptr) << Utf8(std::u16string(result ? result : u"")) << "\n" << Utf8(xml);
      SysFreeString(result);
      EXPECT_EQ(ToXml(out), xml) << (overFresh ? "over a fresh default" : "over another device mode");
    }
    previous = d;
  }
  // The hand reaches what the cases are about.
  EXPECT_GT(smallAreas, 0);
  EXPECT_GT(named, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SdkXmlPageMade, ::testing::Range(0, 8));

}  // namespace
