// Settings and passthrough values through the spooler stand-in, the language monitor on
// its port and the simulated printer.
#include <algorithm>
#include <cstdio>
#include <string>

#include "data_settings.h"
#include "port_fixture.h"

namespace {

using namespace vorenlm;

class SettingsPortTest : public lmport::PortTest {
 protected:
  // A fresh answer, as the settings editor asks: the kept value is deleted first.
  lmport::READ_RESULT Fresh(const char16_t *name) {
    DeletePrinterDataW(handle, name);
    return Read(name);
  }

  std::string Expected(bool laminator) {
    SETTINGS_TEXT text;
    printer->Update([&](printersim::State &s) {
      for (const SETTING_ENTRY *row = PRINTER_SETTINGS_TABLE; row->id >= 0; row++)
        SettingsTextAppend(text, *row, s.settings[row->id]);
      if (laminator)
        for (const SETTING_ENTRY *row = LAMINATION_SETTINGS_TABLE; row->id >= 0; row++)
          SettingsTextAppend(text, *row, s.lamSettings[row->id]);
    });
    return text;
  }

  void SetLaminator(int present) {
    printer->Update([present](printersim::State &s) { s.device.lamModule = present; });
  }
};

TEST_F(SettingsPortTest, CurrentSettingsFollowTheLaminator) {
  printer->Update([](printersim::State &s) {
    s.settings[2] = -12;
    s.lamSettings[9] = 7;
  });
  struct Step {
    int laminator;
    DWORD error;
    bool lamination;
  } steps[] = {{1, ERROR_SUCCESS, true}, {0, ERROR_SUCCESS, false}, {0, ERROR_SUCCESS, false},
               {1, ERROR_INVALID_PARAMETER, false}, {1, ERROR_SUCCESS, true}};
  int n = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(n++);
    SetLaminator(step.laminator);
    lmport::READ_RESULT r = Fresh(u"CurrentSettings");
    if (step.error != ERROR_SUCCESS) {
      EXPECT_NE(r.error, (DWORD)ERROR_SUCCESS);
      continue;
    }
    ASSERT_EQ(r.error, (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(r.text, Expected(step.lamination));
  }
}

TEST_F(SettingsPortTest, DefaultSettingsAskForTheDefaults) {
  printer->Update([](printersim::State &s) { s.defaultSettings[59] = 120; });
  lmport::READ_RESULT r = Fresh(u"DefaultSettings");
  ASSERT_EQ(r.error, (DWORD)ERROR_SUCCESS);
  EXPECT_NE(r.text.find(";StandbyTemp=120,0,190,1;"), std::string::npos);
  EXPECT_GE(Commands(4, 1), 1u);  // the size query and the read each ask
  for (const auto &e : printer->EventsSnapshot())
    if (e.command == 4 && e.subCommand == 1) {
      EXPECT_EQ(e.arg1, 1u);
    }
}

// The settings editor's store: the changed entries as bytes, then InitializeSettings.
// Needs the request path to check the named printer (ValueAuthorizeRequest) first.
TEST_F(SettingsPortTest, InitializeSettingsWritesWhatTheEditorStored) {
  const std::string stored = "StandbyTemp=150,0,190,1;Lamination Top Takeup=-4,-128,127,1;";
  printer->Update([](printersim::State &s) { s.settings[59] = 100; });
  ASSERT_EQ(SetPrinterDataW(handle, u"CurrentSettings", REG_BINARY, (const BYTE *)stored.data(), (DWORD)stored.size()),
            (DWORD)ERROR_SUCCESS);
  printer->ClearEvents();
  lmport::READ_RESULT r = Fresh(u"InitializeSettings/Card Printer");
  EXPECT_NE(r.error, (DWORD)ERROR_SUCCESS);  // no reply text
  EXPECT_EQ(Commands(4, 2), 1u);
  EXPECT_EQ(Commands(19, 3), 1u);
  printer->Update([](printersim::State &s) {
    EXPECT_EQ(s.settings[59], 150);
    EXPECT_EQ(s.lamSettings[9], -4);
  });
}

// The old passthrough road: the packet as hex in PassthroughIn, the reply read as
// "PassthroughOut/<printer>". Needs the same check of the named printer as above.
TEST_F(SettingsPortTest, PassthroughInAndOutThroughPrinterData) {
  const std::vector<uint8_t> packet = printersim::MakeCommandPacket(4, 4, 0, 0, nullptr, 0);
  std::string hex;
  char pair[3];
  for (uint8_t b : packet) {
    snprintf(pair, sizeof(pair), "%.2X", b);
    hex += pair;
  }
  ASSERT_EQ(SetPrinterDataW(handle, u"PassthroughIn", REG_BINARY, (const BYTE *)hex.c_str(), (DWORD)hex.size() + 1),
            (DWORD)ERROR_SUCCESS);
  printer->ClearEvents();
  lmport::READ_RESULT r = Fresh(u"PassthroughOut/Card Printer");
  ASSERT_EQ(r.error, (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(r.text.substr(0, 4), "5167");  // the reply packet's head, in hex
  EXPECT_GE(Commands(4, 4), 1u);
  EXPECT_EQ(Stored(u"PassthroughOut/Card Printer"), "<absent>");
}

// A bidi "Set" of an APDU changes a setting and reads nothing back.
TEST_F(SettingsPortTest, BidiApduSetWritesASetting) {
  std::vector<BYTE> apdu(22, 0);
  const DWORD words[5] = {4, 2, 0, 52, 2};
  for (int i = 0; i < 5; i++)
    for (int b = 0; b < 4; b++) apdu[i * 4 + b] = (BYTE)(words[i] >> (8 * b));
  apdu[20] = 33;
  BIDI_REQUEST_CONTAINER request{};
  request.Version = 1;
  request.Count = 1;
  request.aData[0].pSchema = const_cast<LPWSTR>(u"\\Printer.Brelk.Passthrough:APDU");
  request.aData[0].data.dwBidiType = BIDI_BLOB;
  request.aData[0].data.u.biData.cbBuf = (DWORD)apdu.size();
  request.aData[0].data.u.biData.pData = apdu.data();
  // Two bytes short of 24: refused before anything is sent.
  PBIDI_RESPONSE_CONTAINER response = nullptr;
  printer->ClearEvents();
  EXPECT_NE(SendRecvBidiData(handle, u"Set", &request, &response),
            (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(Commands(4, 2), 0u);
  apdu.resize(24, 0);
  request.aData[0].data.u.biData.cbBuf = (DWORD)apdu.size();
  request.aData[0].data.u.biData.pData = apdu.data();
  ASSERT_EQ(SendRecvBidiData(handle, u"Set", &request, &response),
            (DWORD)ERROR_SUCCESS);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->aData[0].data.dwBidiType, (DWORD)BIDI_NULL);
  RouterFreeBidiResponseContainer(response);
  EXPECT_EQ(Commands(4, 2), 1u);
  printer->Update([](printersim::State &s) { EXPECT_EQ(s.settings[52], 33); });
}

}  // namespace
