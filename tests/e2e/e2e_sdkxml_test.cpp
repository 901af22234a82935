// An application that keeps its print settings as the driver's XML document:
// the device mode read back from the document prints the same card as the one
// the document was written from.
#include <gtest/gtest.h>

#include <winspool.h>

#include <oleauto.h>

#include <cstring>
#include <string>

#include "devmode.h"
#include "e2e_fixture.h"

namespace {

using e2e::RoadTest;

// The print options bit that asks the printer for its ribbon at every job.
constexpr DWORD kDetectSuppliesAtPrint = 0x8000;

typedef LONG(WINAPI *PFN_SDK)(LPCWSTR, BSTR *, LONG_PTR, LONG_PTR, LONG_PTR);

class SdkRoad : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    // The printer's default device mode, as the spooler keeps one for every printer.
    std::vector<BYTE> defaults;
    std::string why;
    ASSERT_TRUE(station->DeviceMode({}, defaults, why)) << why;
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(e2e::kPrinter), &h, &all));
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> printer(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, printer.data(), needed, &needed));
    reinterpret_cast<PRINTER_INFO_2W *>(printer.data())->pDevMode = reinterpret_cast<DEVMODEW *>(defaults.data());
    ASSERT_TRUE(SetPrinterW(h, 2, printer.data(), 0));
    needed = 0;
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, info.data(), needed, &needed));
    ClosePrinter(h);
    ui_ = LoadLibraryW(reinterpret_cast<DRIVER_INFO_2W *>(info.data())->pConfigFile);
    ASSERT_NE(ui_, nullptr);
    sdk_ = reinterpret_cast<PFN_SDK>(GetProcAddress(ui_, "QSDKDriverInterface"));
    ASSERT_NE(sdk_, nullptr);
  }
  void TearDown() override {
    if (ui_) FreeLibrary(ui_);
    RoadTest::TearDown();
  }
  LONG_PTR Name() const { return reinterpret_cast<LONG_PTR>(e2e::kPrinter); }

  // The document of a device mode (the caller frees it), null when none came.
  BSTR Document(std::vector<BYTE> &dm) {
    BSTR xml = nullptr;
    EXPECT_EQ(sdk_(u"DevmodeToXML", nullptr, Name(), reinterpret_cast<LONG_PTR>(&xml),
                   reinterpret_cast<LONG_PTR>(dm.data())),
              0);
    EXPECT_NE(xml, nullptr);
    return xml;
  }

  // The document of a device mode, read back over the printer's default one
  // (changed by `editTarget` first); the result string stays as it was.
  std::vector<BYTE> ThroughTheDocument(std::vector<BYTE> &original, void (*editTarget)(CARD_DEVMODE &) = nullptr) {
    BSTR xml = Document(original);
    std::vector<BYTE> rebuilt;
    std::string why;
    EXPECT_TRUE(station->DeviceMode({}, rebuilt, why)) << why;
    EXPECT_EQ(rebuilt.size(), sizeof(CARD_DEVMODE));
    if (editTarget && rebuilt.size() == sizeof(CARD_DEVMODE)) editTarget(*reinterpret_cast<CARD_DEVMODE *>(rebuilt.data()));
    EXPECT_NE(rebuilt, original);
    BSTR result = SysAllocString(u"untouched");
    EXPECT_EQ(sdk_(u"XMLToDevmode", &result, Name(), reinterpret_cast<LONG_PTR>(xml),
                   reinterpret_cast<LONG_PTR>(rebuilt.data())),
              0);
    EXPECT_EQ(std::u16string(result), u"untouched");
    SysFreeString(result);
    SysFreeString(xml);
    return rebuilt;
  }

  // Everything the printer decoded of one document but the session keys.
  std::string Print(std::vector<BYTE> &dm) {
    station->Printer()->Update([](printersim::State &s) { s.job = printersim::JobState{}; });
    std::string why;
    EXPECT_TRUE(station->ApplyProfile(why)) << why;
    HDC hdc = CreateDCW(nullptr, e2e::kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    EXPECT_NE(hdc, nullptr);
    if (hdc == nullptr) return {};
    StartDocument(hdc);
    for (int side = 0; side < 2; ++side) {
      EXPECT_GT(StartPage(hdc), 0);
      Fill(hdc, RECT{60 + side * 200, 80, 400, 300}, RGB(0x20, 0x90, 0xD0));
      Fill(hdc, RECT{100, 400, 300 + side * 100, 460}, RGB(0, 0, 0));
      // Bars of grey and of colour, where the halftoning and the colour matching show.
      for (int i = 0; i < 16; ++i) {
        const BYTE level = static_cast<BYTE>(i * 17);
        Fill(hdc, RECT{40 + i * 30, 500, 70 + i * 30, 560}, RGB(level, level, level));
        Fill(hdc, RECT{40 + i * 30, 580, 70 + i * 30, 640}, RGB(level, 255 - level, 128));
      }
      EXPECT_GT(EndPage(hdc), 0);
    }
    EXPECT_GT(EndDoc(hdc), 0);
    DeleteDC(hdc);
    const printersim::JobDecode job = Job();
    EXPECT_TRUE(job.Ok()) << job.ErrorText();
    std::string out;
    for (size_t n = 0; const printersim::Copy *c = job.CopyAt(n); ++n) {
      out += "copy " + std::to_string(n) + " ribbon " + std::to_string(c->RibbonCode()) + "\n";
      for (const printersim::JobRecord &r : c->records) {
        out += "record " + std::to_string(r.type) + " " + std::to_string(r.length) + " ";
        out.append(r.payload.begin(), r.payload.end());
        out += "\n";
      }
      // The dots of each panel, by a digest that a difference shows in.
      for (const printersim::Panel &p : c->panels) {
        uint64_t digest = 14695981039346656037ull;
        for (uint8_t level : p.levels) digest = (digest ^ level) * 1099511628211ull;
        out += "panel " + std::to_string(p.code) + " side " + std::to_string(p.sideCode) + " heat " +
               std::to_string(p.heat) + " lines " + std::to_string(p.lineCount) + " dots " + std::to_string(digest) +
               "\n";
      }
      for (const printersim::SideGroup &s : c->sides)
        out += "side " + std::to_string(s.sideCode) + " panels " + std::to_string(s.panels.size()) + "\n";
    }
    return out;
  }

  HMODULE ui_ = nullptr;
  PFN_SDK sdk_ = nullptr;
};

TEST_F(SdkRoad, DeviceModeFromTheDocumentPrintsTheSameCard) {
  cardprint::CARD_OPTIONS options;
  options.ribbon = 2;  // YMCKK, both sides from one panel set
  options.duplex = true;
  options.landscape = true;
  options.copies = 2;
  std::vector<BYTE> original;
  std::string why;
  ASSERT_TRUE(station->DeviceMode(options, original, why)) << why;

  std::vector<BYTE> rebuilt = ThroughTheDocument(original);

  std::string expected = Print(original);
  ASSERT_NE(expected.find("copy 1"), std::string::npos) << "two copies";
  EXPECT_EQ(Print(rebuilt), expected);
}

// Settings the document carries that the printed card shows: the resin dither
// (with the ribbon as chosen, not detected at print time), and copies on a
// stock the user named.
TEST_F(SdkRoad, DitherAndNamedStockPrintTheSameCard) {
  struct CASE {
    const char *name;
    cardprint::CARD_OPTIONS options;
    void (*edit)(CARD_DEVMODE &);
  };
  cardprint::CARD_OPTIONS resin, copies;
  resin.ribbon = 6;  // K premium
  copies.copies = 3;
  const CASE cases[] = {
      {"photo dither on a resin ribbon", resin,
       [](CARD_DEVMODE &dm) {
         dm.dmPrivate.dwPrintOptions &= ~kDetectSuppliesAtPrint;
         dm.dmPrivate.iResinDither = 1;
       }},
      {"three copies on a named stock", copies,
       [](CARD_DEVMODE &dm) {
         dm.dmPrivate.iCardType = 6;
         const char16_t name[] = u"My Stock";
         memcpy(dm.dmPrivate.szCustomCardType1, name, sizeof(name));
       }},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> original;
    std::string why;
    // The printer holds the ribbon the card is made for: it refuses a card for another one.
    ASSERT_TRUE(station->LoadRibbon(c.options.ribbon, why)) << why;
    ASSERT_TRUE(station->DeviceMode(c.options, original, why)) << why;
    ASSERT_EQ(original.size(), sizeof(CARD_DEVMODE));
    c.edit(*reinterpret_cast<CARD_DEVMODE *>(original.data()));
    std::vector<BYTE> rebuilt = ThroughTheDocument(original);
    EXPECT_EQ(Print(rebuilt), Print(original));
  }
}

// The front's K printed in defined areas only.
constexpr DWORD kFrontDefined = 0x8;

// K printed in defined areas: the document's areas are the card's after the
// read, also over a device mode with other areas of its own, and the card prints
// the same; the result string stays as it was. A small area is among them, and
// areas a drag leaves on the card's edge kept in millimetres: the right edge of
// the 661-dot card and its top, where each field written rounded to 0.1 mm
// reads back a dot beyond the card.
TEST_F(SdkRoad, KAreasFromTheDocumentPrintTheSameCard) {
  struct CASE {
    const char *name;
    DWORD units;
    short orientation;  // 0: the printer's
    RECT areas[2];
  };
  const CASE cases[] = {
      // 30 x 30 dots, below the page's typed minimum.
      {"a small area", 0, 0, {RECT{110, 410, 140, 440}, RECT{60, 70, 300, 250}}},
      {"areas on the card's edge in millimetres", 0x1, DMORIENT_PORTRAIT,
       {RECT{629, 305, 661, 774}, RECT{100, 0, 180, 47}}},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> original;
    std::string why;
    ASSERT_TRUE(station->DeviceMode({}, original, why)) << why;
    ASSERT_EQ(original.size(), sizeof(CARD_DEVMODE));
    auto *dm = reinterpret_cast<CARD_DEVMODE *>(original.data());
    if (c.orientation) dm->dmPublic.dmOrientation = c.orientation;
    dm->dmPrivate.dwPrintOptions &= ~kDetectSuppliesAtPrint;
    dm->dmPrivate.dwAreaFlags |= kFrontDefined | c.units;
    dm->dmPrivate.KAreaFront = CARD_AREA_SET{};
    dm->dmPrivate.KAreaFront.rc[0] = c.areas[0];
    dm->dmPrivate.KAreaFront.rc[1] = c.areas[1];
    std::vector<BYTE> rebuilt = ThroughTheDocument(original, [](CARD_DEVMODE &target) {
      target.dmPrivate.dwAreaFlags |= kFrontDefined;
      for (LONG i = 0; i < CARD_AREA_COUNT; ++i)
        target.dmPrivate.KAreaFront.rc[i] = RECT{i * 100, 500, i * 100 + 90, 590};
    });
    auto *target = reinterpret_cast<CARD_DEVMODE *>(rebuilt.data());
    EXPECT_EQ(memcmp(&target->dmPrivate.KAreaFront, &dm->dmPrivate.KAreaFront, sizeof(CARD_AREA_SET)), 0);
    EXPECT_EQ(Print(rebuilt), Print(original));
  }
}

// An application that keeps a device mode of an older public size, 212 bytes,
// with the driver's private part after it: the document is applied whole, and
// that device mode prints the card the document was written from.
TEST_F(SdkRoad, ADeviceModeOfAnotherPublicSizeTakesTheWholeDocument) {
  cardprint::CARD_OPTIONS options;
  options.ribbon = 2;  // YMCKK, both sides from one panel set
  options.duplex = true;
  options.copies = 2;
  std::vector<BYTE> original;
  std::string why;
  // The printer holds the ribbon the card is made for, which the document names.
  ASSERT_TRUE(station->LoadRibbon(options.ribbon, why)) << why;
  ASSERT_TRUE(station->DeviceMode(options, original, why)) << why;
  ASSERT_EQ(original.size(), sizeof(CARD_DEVMODE));
  reinterpret_cast<CARD_DEVMODE *>(original.data())->dmPrivate.dwPrintOptions &= ~kDetectSuppliesAtPrint;
  BSTR xml = Document(original);
  ASSERT_NE(xml, nullptr);
  std::vector<BYTE> defaults;
  ASSERT_TRUE(station->DeviceMode({}, defaults, why)) << why;
  constexpr WORD kOlderSize = 212;
  std::vector<BYTE> older(kOlderSize + CARD_DM_PRIVATE_SIZE);
  memcpy(older.data(), defaults.data(), kOlderSize);
  memcpy(older.data() + kOlderSize, defaults.data() + CARD_DM_PUBLIC_SIZE, CARD_DM_PRIVATE_SIZE);
  reinterpret_cast<DEVMODEW *>(older.data())->dmSize = kOlderSize;
  BSTR result = SysAllocString(u"untouched");
  EXPECT_EQ(sdk_(u"XMLToDevmode", &result, Name(), reinterpret_cast<LONG_PTR>(xml),
                 reinterpret_cast<LONG_PTR>(older.data())),
            0);
  const std::u16string said(result);
  SysFreeString(result);
  SysFreeString(xml);
  // A device mode the document did not reach would print another card, or none.
  ASSERT_EQ(said, u"untouched");
  const auto *header = reinterpret_cast<const DEVMODEW *>(older.data());
  EXPECT_EQ(header->dmSize, kOlderSize);
  EXPECT_EQ(header->dmDriverExtra, CARD_DM_PRIVATE_SIZE);
  EXPECT_EQ(header->dmCopies, 2);
  EXPECT_EQ(Print(older), Print(original));
}

}  // namespace
