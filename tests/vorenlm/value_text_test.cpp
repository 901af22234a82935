/*
 * Checks how values turn device bytes into text and how requests reach them. CNamedText drives
 * Parse directly with chosen field names, and NameValueListGetInt and ValueRequestGetId are
 * checked on their own. The registry's chain for each id is checked by its types, and each request
 * by the 40-byte vendor command it builds. The envelope tests use lmtest::CannedDevice to split
 * replies into parts. They check that a reply is gathered across reads, that the next exchange
 * replaces it, and that a reply which never ends is refused.
 */
#include <gtest/gtest.h>
#include <platform/text.h>

#include <climits>
#include <thread>

#include "lm_test_util.h"
#include "print_monitor.h"

using namespace vorenlm;
using lmtest::Bytes;

namespace {

// A value with the field names a test gives it.
class CNamedText : public CData {
 public:
  // Stores only the name pointers, so they must outlive the object; the tests pass string
  // literals.
  explicit CNamedText(std::vector<const char *> names) : m_names(std::move(names)) {}
  // Returns no command, so this class is used only through Parse and never in an exchange.
  const BYTE *GetCommand(DWORD &count) override {
    count = 0;
    return nullptr;
  }
  // Past the last name it returns nullptr, and the fields beyond the names appear without a name,
  // as the "A,B,C,D;" case shows.
  const char *GetFieldName(DWORD n) override { return n < m_names.size() ? m_names[n] : nullptr; }

 private:
  std::vector<const char *> m_names;
};

struct FormatCase {
  std::string device;
  std::vector<const char *> names;
  BOOL ok;
  std::string text;
};

// Commas and semicolons both separate fields, and each becomes ";", so "A,B,C;" with X, Y and Z
// gives "X=A;Y=B;Z=C;". Fewer fields than names fail and extra fields are appended bare. An empty
// device text with one name still gives "X=".
TEST(ValueText, FormatInsertsFieldNames) {
  const FormatCase cases[] = {
      {"A,B,C;", {"X", "Y", "Z"}, TRUE, "X=A;Y=B;Z=C;"},
      {"A,B,C", {"X", "Y", "Z"}, TRUE, "X=A;Y=B;Z=C"},
      {"A,B;", {"X", "Y", "Z"}, FALSE, ""},  // the second ";" is the last character
      {"A;", {"X", "Y"}, FALSE, ""},
      {"A", {"X", "Y"}, FALSE, ""},  // too few ";"
      {"A,B,C,D;", {"X", "Y"}, TRUE, "X=A;Y=B;C;D;"},
      {"A", {"X"}, TRUE, "X=A"},
      {"", {"X"}, TRUE, "X="},
      {"a,b;", {}, TRUE, "a;b;"},
      {"1;2;3;", {"P", "Q", "R"}, TRUE, "P=1;Q=2;R=3;"},
  };
  for (const FormatCase &c : cases) {
    CNamedText value(c.names);
    // The length is passed explicitly, so the text needs no terminator.
    BOOL ok = value.Parse((const BYTE *)c.device.data(), (DWORD)c.device.size());
    EXPECT_EQ(ok, c.ok) << c.device;
    if (c.ok) {
      EXPECT_EQ(std::string(value.GetResponse()), c.text) << c.device;
    }
  }
}

// The zero byte ends the text, so 'C' and the last comma never appear and no separator trails
// "A;B".
TEST(ValueText, AppendStopsAtZeroByte) {
  CNamedText value({});
  const BYTE bytes[] = {'A', ',', 'B', 0, 'C', ','};
  ASSERT_TRUE(value.Parse(bytes, sizeof(bytes)));
  EXPECT_EQ(std::string(value.GetResponse()), "A;B");
}

// A key matches only a whole field name, so "RibbonCal" does not match inside "RibbonCalK" or
// "XRibbonCal". The value needs a following ';' or ','. Text that is not a number reads as 0 with
// success, out-of-range numbers clamp to INT_MAX or INT_MIN, and a leading blank is skipped.
TEST(ValueText, GetValueMatchesWholeFieldNames) {
  struct Case {
    const char *text;
    const char *key;
    BOOL ok;
    int value;
  } cases[] = {
      {"RibbonCal=1;RibbonCalK=5;", "RibbonCalK", TRUE, 5},
      {"RibbonCal=1;RibbonCalK=5;", "RibbonCal", TRUE, 1},
      {"RibbonCalK=5,-128,127,2;", "RibbonCal", FALSE, 0},
      {"XRibbonCal=3;", "RibbonCal", FALSE, 0},
      {"A=1;B=-7,0,1;", "B", TRUE, -7},
      {"A=12", "A", FALSE, 0},  // no delimiter after the value
      {"A=x;", "A", TRUE, 0},
      {"A=99999999999;", "A", TRUE, INT_MAX},
      {"A=-99999999999;", "A", TRUE, INT_MIN},
      {"A= 42;", "A", TRUE, 42},
      {"", "A", FALSE, 0},
  };
  for (const Case &c : cases) {
    // value is reset for each case but compared only when the lookup succeeds.
    int value = 0;
    EXPECT_EQ(NameValueListGetInt(c.text, c.key, value), c.ok) << c.text << " " << c.key;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Matching ignores case and everything from the first '/', so "RibbonInfo/any text" still selects
// ribbon info, while "RibbonInfoX" selects nothing.
TEST(ValueRequest, SelectsByNameBeforeSlash) {
  struct Case {
    std::u16string request;
    DWORD id;
  } cases[] = {
      {u"ribbonINFO", VALUE_ID_RIBBON_INFO},
      {u"RibbonInfo/any text", VALUE_ID_RIBBON_INFO},
      {u"MoveTo/3", VALUE_ID_MOVE_TO},
      {u"MoveToEx/3", VALUE_ID_MOVE_TO_EX},
      {u"DeviceError", VALUE_ID_DEVICE_ERROR},
      {u"SetAdminPassword/a/b", VALUE_ID_SET_ADMIN_PASSWORD},
      {u"GetPots", VALUE_ID_NONE},
      {u"", VALUE_ID_NONE},
      {u"/x", VALUE_ID_NONE},  // the monitor's own nameless values are not reachable
      {u"RibbonInfoX", VALUE_ID_NONE},
      {std::u16string(300, u'a'), VALUE_ID_NONE},
  };
  for (const Case &c : cases) EXPECT_EQ(ValueRequestGetId(c.request.c_str()), c.id);
  // A name that only starts within the first 255 characters is cut there.
  std::u16string longName = u"CardCount" + std::u16string(250, u'x');
  EXPECT_EQ(ValueRequestGetId(longName.c_str()), VALUE_ID_NONE);
  // A null request selects nothing rather than being read.
  EXPECT_EQ(ValueRequestGetId(nullptr), VALUE_ID_NONE);

  // The table: ids 1-37, without 19 and the nameless 24 and 33, each name once.
  EXPECT_EQ(VALUE_NAME_COUNT, 34u);
  // Each table name must map back to its own id, and ids 19, STATUS and JOB_DATA must never be
  // named.
  for (size_t i = 0; i < VALUE_NAME_COUNT; i++) {
    EXPECT_EQ(ValueRequestGetId(VALUE_NAME_TABLE[i].name), VALUE_NAME_TABLE[i].id);
    EXPECT_NE(VALUE_NAME_TABLE[i].id, 19u);
    EXPECT_NE(VALUE_NAME_TABLE[i].id, (DWORD)VALUE_ID_STATUS);
    EXPECT_NE(VALUE_NAME_TABLE[i].id, (DWORD)VALUE_ID_JOB_DATA);
  }
}

// dynamic_cast yields null for a null pointer or a wrong type, so Is is false in either case.
template <typename T>
bool Is(CData *object) {
  return dynamic_cast<T *>(object) != nullptr;
}

TEST(ValueFactory, BuildsTheChainOfEveryId) {
  CPrintMonitorZRQ registry;
  EXPECT_TRUE(Is<CDataZRQCancel>(registry.GetData(VALUE_ID_CANCEL_PRINT)));
  EXPECT_TRUE(Is<CDataZRQCardCount>(registry.GetData(VALUE_ID_CARD_COUNT)));
  CData *config = registry.GetData(VALUE_ID_CONFIG_INFO);
  // The second check keeps ConfigInfo apart from SecurityInfo's type.
  EXPECT_TRUE(Is<CDataZRQDeviceInfo>(config) && !Is<CDataZRQSecurity>(config));
  EXPECT_TRUE(Is<CDataZRQSecurity>(registry.GetData(VALUE_ID_SECURITY_INFO)));
  EXPECT_TRUE(Is<CDataZRQSerialNumber>(registry.GetData(VALUE_ID_SERIAL_NUMBER)));

  struct Supply {
    DWORD id;
    int type;
  } supplies[] = {{VALUE_ID_RIBBON_INFO, SUPPLY_RIBBON},
                  {VALUE_ID_FILM_INFO, SUPPLY_FILM},
                  {VALUE_ID_LAMINATE_INFO_0, SUPPLY_LAMINATE_1},
                  {VALUE_ID_LAMINATE_INFO_1, SUPPLY_LAMINATE_2}};
  // Each supply is an envelope around a CDataRibbon that carries its supply type, with nothing
  // chained after it.
  for (const Supply &s : supplies) {
    auto *envelope = dynamic_cast<CDataZRQ *>(registry.GetData(s.id));
    ASSERT_NE(envelope, nullptr);
    auto *ribbon = dynamic_cast<CDataRibbon *>(envelope->GetRecord());
    ASSERT_NE(ribbon, nullptr);
    EXPECT_EQ(ribbon->GetSupplyType(), s.type);
    EXPECT_EQ(envelope->GetNext(), nullptr);
  }

  struct Enveloped {
    DWORD id;
    bool (*is)(CData *);
  } enveloped[] = {
      {VALUE_ID_HOPPER_SELECT, Is<CDataHopperSelect>},
      {VALUE_ID_MOVE_TO, Is<CDataMoveTo>},
      {VALUE_ID_STATION_STATUS, Is<CDataStationStatusARM>},
      {VALUE_ID_LCD_INFO, Is<CDataLCDDump>},
      {VALUE_ID_SIMULATE_BUTTON_PRESS, Is<CDataButtonPress>},
      {VALUE_ID_MAG_DATA, Is<CDataMagZRQ>},
      {VALUE_ID_UTILITY_COMMAND, Is<CDataSendCommand>},
      {VALUE_ID_VERSION_INFO, Is<CDataVersionInfo>},
      {VALUE_ID_SENSOR_STATUS, Is<CDataSensorStatus>},
      {VALUE_ID_MOVE_TO_EX, Is<CDataMoveToEx>},
  };
  // These values are envelopes whose record has the listed type.
  for (const Enveloped &e : enveloped) {
    auto *envelope = dynamic_cast<CDataZRQ *>(registry.GetData(e.id));
    ASSERT_NE(envelope, nullptr) << e.id;
    EXPECT_TRUE(e.is(envelope->GetRecord())) << e.id;
  }

  // PrinterError and CurrentActivity each hold a status object.
  auto *activity = dynamic_cast<CDataActivity *>(registry.GetData(VALUE_ID_CURRENT_ACTIVITY));
  ASSERT_NE(activity, nullptr);
  EXPECT_NE(activity->GetStatus(), nullptr);
  auto *info = dynamic_cast<CDataStatusInfo *>(registry.GetData(VALUE_ID_PRINTER_ERROR));
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->GetStatus(), nullptr);

  // The status chain is the card count first, then the status object, then nothing; GetStatusData
  // hands out that same second object.
  CData *status = registry.GetData(VALUE_ID_STATUS);
  EXPECT_TRUE(Is<CDataZRQCardCount>(status));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(Is<CDataStatusZRQ>(status->GetNext()));
  EXPECT_EQ(registry.GetStatusData(), status->GetNext());
  EXPECT_EQ(status->GetNext()->GetNext(), nullptr);

  // Unused ids, including 4, 19, 30, 31 and ids past 37, give no object.
  for (DWORD id : {0u, 4u, 19u, 30u, 31u, 38u, 1000u})
    EXPECT_EQ(registry.GetData(id), nullptr) << id;
  // Objects live in the registry and are handed out again.
  EXPECT_EQ(registry.GetData(VALUE_ID_RIBBON_INFO), registry.GetData(VALUE_ID_RIBBON_INFO));
  EXPECT_EQ(registry.GetProtocolLevel(), 1u);
}

TEST(ValueFactory, RequestsSetParameters) {
  CPrintMonitorZRQ registry;
  // DeviceError has an id but no object, so a request with a known name can still yield null.
  EXPECT_EQ(registry.GetDataForRequest(u"DeviceError"), nullptr);
  EXPECT_EQ(registry.GetDataForRequest(u"GetPots"), nullptr);
  EXPECT_EQ(registry.GetDataForRequest(u"ReadMagStrip"), nullptr);
  // Parameterised values need the number after the slash before an object is built.
  EXPECT_EQ(registry.GetDataForRequest(u"MoveTo"), nullptr);  // a number is needed
  EXPECT_NE(registry.GetDataForRequest(u"MoveTo/2"), nullptr);
  EXPECT_NE(registry.GetDataForRequest(u"RibbonInfo/ignored"), nullptr);
}

// Eight threads each fetch three objects at once, and every slot must hold the same pointer as
// thread 0's. The registry therefore creates one object per value even under concurrent first use.
// Each thread writes its own pre-sized slots, so seen needs no lock.
TEST(ValueFactory, ThreadsShareOneObjectPerValue) {
  CPrintMonitorZRQ registry;
  std::vector<CData *> seen(8 * 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&registry, &seen, t] {
      seen[t * 3] = registry.GetDataForRequest(u"RibbonInfo");
      seen[t * 3 + 1] = registry.GetData(VALUE_ID_STATUS);
      seen[t * 3 + 2] = registry.GetStatusData();
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < 8; t++) {
    for (int k = 0; k < 3; k++) {
      EXPECT_NE(seen[t * 3 + k], nullptr);
      EXPECT_EQ(seen[t * 3 + k], seen[k]);
    }
  }
}

struct CommandCase {
  const char16_t *request;
  bool sends;
  ZRQ_COMMAND command;
  DWORD delay;
};

// MoveTo/0 to /5 differ only in Arg1, and MoveTo/6 uses another command. HopperSelect/4 and /5
// send the same bytes, while /3 and /6 are refused. Delays are 250 except UtilityCommand/9 at
// 10000 and MagData at 750.
TEST(CommandSet, RequestsMapToCommands) {
  const CommandCase cases[] = {
      {u"MoveTo/0", true, {18, 0, 2, 0, 0}, 250},
      {u"MoveTo/1", true, {18, 0, 3, 0, 0}, 250},
      {u"MoveTo/2", true, {18, 0, 10, 0, 0}, 250},
      {u"MoveTo/3", true, {18, 0, 9, 0, 0}, 250},
      {u"MoveTo/4", true, {18, 0, 8, 0, 0}, 250},
      {u"MoveTo/5", true, {18, 0, 7, 0, 0}, 250},
      {u"MoveTo/6", true, {15, 1, 0, 0, 0}, 250},
      {u"MoveTo/7", false, {}, 250},
      {u"MoveTo/-1", false, {}, 250},
      {u"HopperSelect/0", true, {11, 4, 1, 0, 0}, 250},
      {u"HopperSelect/1", true, {11, 4, 2, 0, 0}, 250},
      {u"HopperSelect/2", true, {11, 4, 0, 0, 0}, 250},
      {u"HopperSelect/3", false, {}, 250},
      {u"HopperSelect/4", true, {11, 4, 3, 0, 0}, 250},
      {u"HopperSelect/5", true, {11, 4, 3, 0, 0}, 250},
      {u"HopperSelect/6", false, {}, 250},
      {u"SimulateButtonPress/0", true, {5, 1, 0, 0, 0}, 250},
      {u"SimulateButtonPress/5", true, {5, 1, 5, 0, 0}, 250},
      {u"SimulateButtonPress/6", false, {}, 250},
      {u"UtilityCommand/1", true, {17, 0, 0, 0, 0}, 250},
      {u"UtilityCommand/2", true, {11, 5, 0, 0, 0}, 250},
      {u"UtilityCommand/9", true, {50, 0, 1, 1, 0}, 10000},
      {u"UtilityCommand/3", false, {}, 250},
      {u"MoveToEx/12", true, {11, 1, 12, 0, 0}, 250},
      {u"StationStatus/3", true, {0, 10, 0, 0, 0}, 250},
      {u"RibbonInfo", true, {7, 0, 0, 0, 0}, 250},
      {u"FilmInfo", true, {7, 0, 0, 1, 0}, 250},
      {u"LaminateInfo_0", true, {19, 4, 0, 0, 0}, 250},
      {u"LaminateInfo_1", true, {19, 4, 0, 1, 0}, 250},
      {u"VersionInfo", true, {4, 4, 3, 0, 0}, 250},
      {u"SerialNumber", true, {4, 4, 0, 0, 0}, 250},
      {u"CardCount", true, {4, 5, 0, 0, 0}, 250},
      {u"CancelPrint", true, {50, 6, 0, 0, 0}, 250},
      {u"ConfigInfo", true, {8, 0, 0, 0, 0}, 250},
      {u"SecurityInfo", true, {8, 0, 0, 0, 0}, 250},
      {u"LCDInfo", true, {5, 0, 0, 0, 0}, 250},
      {u"SensorStatus", true, {3, 0, 0, 0, 0}, 250},
      {u"MagData", true, {15, 0, 0, 0, 0}, 750},
      {u"PrinterError", true, {50, 4, 1, 1, 0}, 250},
      {u"CurrentActivity", true, {50, 4, 1, 1, 0}, 250},
  };
  CPrintMonitorZRQ registry;
  for (const CommandCase &c : cases) {
    std::string name = platform::WideToUtf8(c.request);
    CData *object = registry.GetDataForRequest(c.request);
    ASSERT_NE(object, nullptr) << name;
    DWORD count = 0;
    const BYTE *bytes = object->GetCommand(count);
    if (!c.sends) {
      EXPECT_EQ(bytes, nullptr) << name;
      EXPECT_FALSE(object->SetSentCount(0)) << name;  // so the exchange fails
      continue;
    }
    ASSERT_NE(bytes, nullptr) << name;
    // Every sent command is 40 bytes. A magic word comes first, then Command, SubCommand, Arg1 and
    // Arg2 as dwords at offsets 14, 18, 22 and 26, and a zero dword at 30.
    ASSERT_EQ(count, 40u) << name;
    EXPECT_EQ(ZrqReadWord(bytes), ZRQ_MAGIC_QG);
    EXPECT_EQ(ZrqReadDword(bytes + 14), c.command.Command) << name;
    EXPECT_EQ(ZrqReadDword(bytes + 18), c.command.SubCommand) << name;
    EXPECT_EQ(ZrqReadDword(bytes + 22), c.command.Arg1) << name;
    EXPECT_EQ(ZrqReadDword(bytes + 26), c.command.Arg2) << name;
    EXPECT_EQ(ZrqReadDword(bytes + 30), 0u) << name;
    EXPECT_EQ(object->GetDelay(), c.delay) << name;
    // Both directions go over the vendor channel.
    EXPECT_EQ(object->GetSendMethod(), DATA_SEND_VENDOR) << name;
    EXPECT_EQ(object->GetReceiveMethod(), DATA_RECEIVE_VENDOR) << name;
  }
}

// 1000 bytes split at 464 data bytes per part give three parts, 464 + 464 + 72. The letters cycle
// from a to z, so a part out of order would change the text. The second exchange reuses the
// envelope and must return only "short".
TEST(Envelope, CollectsEveryPart) {
  std::string text(1000, 'x');
  for (size_t i = 0; i < text.size(); i++) text[i] = (char)('a' + i % 26);
  lmtest::CannedDevice device;
  device.parts = lmtest::ReplyParts(lmtest::TextBytes(text));
  ASSERT_EQ(device.parts.size(), 3u);
  CDataZRQ envelope(new CDataSensorStatus());
  lmtest::Device link = device.Make();
  lmtest::ExchangeLog log;
  ASSERT_TRUE(lmtest::ExchangeChain(link, &envelope, &log));
  EXPECT_EQ(log.reads, 3u);
  EXPECT_EQ(std::string(envelope.GetResponse()), text);
  // The next exchange starts afresh.
  device.parts = lmtest::ReplyParts(lmtest::TextBytes("short"));
  ASSERT_TRUE(lmtest::ExchangeChain(link, &envelope));
  EXPECT_EQ(std::string(envelope.GetResponse()), "short");
}

TEST(Envelope, LastPartOfExactly520BytesFails) {
  // 464 data bytes fill a whole part; the reader reads again and the printer has nothing.
  lmtest::CannedDevice device;
  // The second argument is the total the part announces; set equal to its 464 bytes, the part
  // looks full.
  device.parts = {lmtest::ReplyPart(Bytes(464, 'a'), 464)};
  CDataZRQ envelope(new CDataSensorStatus());
  lmtest::Device link = device.Make();
  EXPECT_FALSE(lmtest::ExchangeChain(link, &envelope));
}

TEST(Envelope, RefusesEndlessReplies) {
  // A printer that claims more data than any value holds is cut off.
  lmtest::CannedDevice device;
  // 200 full parts each announce 0x7FFFFFFF bytes; the exchange must fail and leave no partial
  // text behind.
  for (int i = 0; i < 200; i++)
    device.parts.push_back(lmtest::ReplyPart(Bytes(464, 'a'), 0x7FFFFFFF));
  CDataZRQ envelope(new CDataSensorStatus());
  lmtest::Device link = device.Make();
  EXPECT_FALSE(lmtest::ExchangeChain(link, &envelope));
  EXPECT_EQ(std::string(envelope.GetResponse()), "");
}

}  // namespace
