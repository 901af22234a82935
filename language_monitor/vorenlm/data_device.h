// Supplies, device information and command values.
#pragma once

#include <string>

#include "data.h"

namespace vorenlm {

// Supply types of CDataRibbon.
enum SUPPLY_TYPE : int {
  SUPPLY_RIBBON = 0,
  SUPPLY_FILM = 1,
  SUPPLY_LAMINATE_1 = 2,
  SUPPLY_LAMINATE_2 = 3,
};

// RibbonInfo, FilmInfo, LaminateInfo_0, LaminateInfo_1.
class CDataRibbon : public CDataCommandRecord {
 public:
  explicit CDataRibbon(int supplyType);
  BOOL StripResponse() override;
  BOOL FormatResponse() override;
  const char *GetFieldName(DWORD n) override;
  int GetSupplyType() const { return m_supplyType; }

 private:
  int m_supplyType;
};

// VersionInfo: Firmware=<device text>.
class CDataVersionInfo : public CDataCommandRecord {
 public:
  CDataVersionInfo();
  const char *GetFieldName(DWORD n) override;
};

// LCDInfo: one display line per CR LF.
class CDataLCDDump : public CDataCommandRecord {
 public:
  CDataLCDDump();
  BOOL FormatResponse() override;
};

// SensorStatus: the device text unchanged.
class CDataSensorStatus : public CDataCommandRecord {
 public:
  CDataSensorStatus();
  BOOL FormatResponse() override;
};

// Magnetic track data in the older "TRK1:".."TRK3:" form.
class CDataMag : public CDataCommandRecord {
 public:
  CDataMag();
  DWORD GetDelay() override;
  BOOL StripResponse() override;
  const char *GetFieldName(DWORD n) override;
};

// MagData: the tracks after "MAG:".
class CDataMagZRQ : public CDataMag {
 public:
  BOOL StripResponse() override;
};

// UtilityCommand and the base of the numbered command values. The request's parameters
// follow its first "/"; the reply text is emptied, so the request returns no data.
class CDataSendCommand : public CDataCommandRecord {
 public:
  CDataSendCommand();
  const BYTE *GetCommand(DWORD &count) override;
  BOOL SetRequest(LPCWSTR request) override;
  DWORD GetDelay() override;
  BOOL FormatResponse() override;

  // The number in the n-th "/"-separated field of the parameters; -1 when there is none.
  virtual int GetParameter(DWORD n);
  // The command for the present parameters; FALSE when they name none.
  virtual BOOL MapCommand(ZRQ_COMMAND &command, DWORD &delay);

 private:
  std::u16string m_parameters;
  BOOL m_hasRequest = FALSE;
};

class CDataButtonPress : public CDataSendCommand {
 public:
  BOOL MapCommand(ZRQ_COMMAND &command, DWORD &delay) override;
};

class CDataHopperSelect : public CDataSendCommand {
 public:
  BOOL MapCommand(ZRQ_COMMAND &command, DWORD &delay) override;
};

class CDataMoveTo : public CDataSendCommand {
 public:
  BOOL MapCommand(ZRQ_COMMAND &command, DWORD &delay) override;
};

class CDataMoveToEx : public CDataSendCommand {
 public:
  BOOL MapCommand(ZRQ_COMMAND &command, DWORD &delay) override;
};

struct STATION_ENTRY {
  INT code;
  LPCSTR text;
};
extern const STATION_ENTRY STATION_TABLE[];
extern const size_t STATION_COUNT;

// StationStatus/n: the code of one station section.
class CDataStationStatusARM : public CDataSendCommand {
 public:
  BOOL MapCommand(ZRQ_COMMAND &command, DWORD &delay) override;
  BOOL FormatResponse() override;
};

// CancelPrint: the reply data as text.
class CDataZRQCancel : public CDataZRQ {
 public:
  BOOL BuildCommand() override;
};

// CardCount: the first u32 of the reply data.
class CDataZRQCardCount : public CDataZRQ {
 public:
  BOOL BuildCommand() override;
  BOOL GetCount(int &count) const;

 protected:
  BOOL TakeReply(const BYTE *data, DWORD size) override;

 private:
  int m_count = 0;
  BOOL m_hasCount = FALSE;
};

// SerialNumber: the reply data as text.
class CDataZRQSerialNumber : public CDataZRQ {
 public:
  BOOL BuildCommand() override;
};

// ConfigInfo: the eleven device-information fields.
class CDataZRQDeviceInfo : public CDataZRQ {
 public:
  BOOL BuildCommand() override;
  BOOL StripResponse() override;
  const char *GetFieldName(DWORD n) override;
  BOOL HasLaminator();

  static constexpr DWORD FIELD_COUNT = 11;
};

// SecurityInfo: the device information with the password fields named.
class CDataZRQSecurity : public CDataZRQDeviceInfo {
 public:
  const char *GetFieldName(DWORD n) override;
};

}  // namespace vorenlm
