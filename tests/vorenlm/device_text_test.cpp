// Reply texts of the supply, device-information, track and selector values for device texts
// the simulated printer does not produce.
#include <gtest/gtest.h>

#include <functional>

#include "lm_test_util.h"
#include "print_monitor.h"

using namespace vorenlm;

namespace {

// One row of the reply-text table: make builds a fresh chain head, device is the canned reply
// text, ok is the expected exchange result, and text is the expected chain text, which is checked
// only when ok is true.
struct TextCase {
  const char *name;
  std::function<CData *()> make;
  std::string device;
  bool ok;
  std::string text;
};

CData *Ribbon() { return new CDataZRQ(new CDataRibbon(SUPPLY_RIBBON)); }
CData *Lam() { return new CDataZRQ(new CDataRibbon(SUPPLY_LAMINATE_2)); }
CData *Device() { return new CDataZRQDeviceInfo(); }
CData *OldMag() { return new CDataZRQ(new CDataMag()); }
CData *Lcd() { return new CDataZRQ(new CDataLCDDump()); }
// Per the cases below, selector 1 answers the second ERR value (4 from ERR:0,4,6,1), and an
// unhandled selector such as 9 answers -1.
CData *Info(int selector) { return new CDataStatusInfo(new CDataStatusZRQ(), selector); }

TEST(DeviceText, ReplyTexts) {
  // Device fields are named by position, not by tag: GM lands on unknown, and only the first tag
  // is stripped, so PE:LM:1 reads as unknown=LM:1. Ribbon values past the sixth are written
  // without a name.
  const TextCase cases[] = {
      {"RibbonFieldsAsFarAsTheTextGoes", Ribbon, "Ribbon Info:A,B,C;", true,
       "PartNumber=A;OEMPartNumber=B;Grade=C;"},
      {"RibbonMoreFields", Ribbon, "Ribbon Info:1,2,3,4,5,6,7;", true,
       "PartNumber=1;OEMPartNumber=2;Grade=3;Type=4;Material=5;PercentRemaining=6;7;"},
      {"RibbonTagLater", Ribbon, "xx Ribbon Info:P,O,G,15,M,50;", true,
       "PartNumber=P;OEMPartNumber=O;Grade=G;Type=15;Material=M;PercentRemaining=50;"},
      {"RibbonEmptyAfterTag", Ribbon, "Ribbon Info:", true, ""},
      {"RibbonWrongTag", Ribbon, "Film Info:A,B;", false, ""},
      {"LaminateTag", Lam, "Lam Info:L,O,1,2,3,4;", true,
       "PartNumber=L;OEMPartNumber=O;Grade=1;Type=2;Material=3;PercentRemaining=4;"},
      {"DeviceTenValues", Device, "1,0,1,0,0,0,0,0,0,0;", false, ""},
      {"DeviceTagsOnlyFirstRemoved", Device,
       "LM:2,FL:0,MG:1,LG:0,GM:0,DS:0,SC:0,MF:0,VR:0,KE:0,PE:LM:1;", true,
       "LamModule=2;FlipperModule=0;MagModule=1;Glintmark=0;unknown=0;DockingStation=0;SmartCard=0;"
       "MifareEncoder=0;ProxEncoder=0;KestraEncoder=0;unknown=LM:1;"},
      {"OldTrackForm", OldMag, "TRK1:aaa;TRK2:bbb;TRK3:ccc;rest", true,
       "Track1=aaa;Track2=bbb;Track3=ccc"},
      {"OldTrackFormMissing", OldMag, "TRK1:aaa;TRK3:ccc;", false, ""},
      {"LcdKeepsCommas", Lcd, "A,B;C;", true, "A,B\r\nC\r\n"},
      {"InfoDeviceError", [] { return Info(1); }, "MEM:131072;ERR:0,4,6,1;", true, "4"},
      {"InfoStatusCode", [] { return Info(2); }, "MEM:131072;ERR:0,156,1,32;", true, "3"},
      {"InfoOtherSelector", [] { return Info(9); }, "MEM:131072;", true, "-1"},
  };
  // Each case gets its own object and device, so no parsed state carries between rows. The short
  // texts fit in one reply part under 520 bytes, which ends the read loop of ExchangeOne after a
  // single GET.
  for (const TextCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CData> value(c.make());
    // The value must accept a null request before any exchange is tried.
    ASSERT_TRUE(value->SetRequest(nullptr));
    lmtest::CannedDevice device;
    device.parts = lmtest::ReplyParts(lmtest::TextBytes(c.device));
    lmtest::Device link = device.Make();
    EXPECT_EQ(lmtest::ExchangeChain(link, value.get()), c.ok);
    if (c.ok) {
      EXPECT_EQ(lmtest::ChainText(value.get()), c.text);
    }
  }
}

// Only HasLaminator is checked and the exchange result is ignored: the tagged form with LM:1
// reports a laminator, and the untagged eleven-value form does not.
TEST(DeviceText, LaminatorFromDeviceInformation) {
  struct Case {
    const char *device;
    BOOL laminator;
  } cases[] = {
      {"LM:1,FL:0,MG:1,LG:0,GM:0,DS:0,SC:0,MF:0,VR:0,KE:0,PE:0;", TRUE},
      {"0,1,1,0,0,0,0,0,0,0,0;", FALSE},
  };
  for (const Case &c : cases) {
    CDataZRQDeviceInfo info;
    lmtest::CannedDevice device;
    device.parts = lmtest::ReplyParts(lmtest::TextBytes(c.device));
    lmtest::Device link = device.Make();
    lmtest::ExchangeChain(link, &info);
    EXPECT_EQ(info.HasLaminator(), c.laminator) << c.device;
  }
}

// The base status object reads its own field names.
class CStatusText : public CDataStatus {
 public:
  // GetCommand is the only override. It sends no bytes, and the test feeds Parse directly instead
  // of running an exchange.
  const BYTE *GetCommand(DWORD &count) override {
    count = 0;
    return nullptr;
  }
};

TEST(DeviceText, BaseStatusFields) {
  CStatusText status;
  // The six ERR values map in order to Busy, Error, Status, Print, Secure and Count, as the
  // expected response shows.
  const std::string device = "ERR:1,92,29,3,0,8;";
  ASSERT_TRUE(status.Parse((const BYTE *)device.data(), (DWORD)device.size()));
  EXPECT_EQ(std::string(status.GetResponse()),
            "Busy=1;Error=92;Status=29;Print=3;Secure=0;Count=8;");
  EXPECT_TRUE(status.IsBusy());
  int value = 0;
  EXPECT_TRUE(status.GetDeviceError(value));
  EXPECT_EQ(value, 92);
  EXPECT_EQ(status.GetStatusCode(), PRINTER_STATUS_RIBBON_LOW);
  EXPECT_TRUE(status.GetPrintState(value));
  EXPECT_EQ(value, 3);
  EXPECT_TRUE(status.IsPrinting());
  EXPECT_EQ(status.GetErrorClass(), 1);  // 92 is class 1 and the print state is not 29
  // A reply without the ERR tag is refused.
  EXPECT_FALSE(status.Parse((const BYTE *)"MEM:1;", 6));
}

}  // namespace
