// Printer settings values: the two settings tables, their text form, the objects that
// read CurrentSettings / DefaultSettings and those that write InitializeSettings back, and
// the check of a printer that a request names.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "data.h"
#include "data_device.h"

namespace vorenlm {

// One adjustable setting: its index in the printer's settings array, its name, its range
// and the class the settings editor shows it in. A table ends with a row whose id is -1.
struct SETTING_ENTRY {
  INT id;
  LPCSTR name;
  INT minimum;
  INT maximum;
  INT settingClass;
};

extern const SETTING_ENTRY PRINTER_SETTINGS_TABLE[];
extern const SETTING_ENTRY LAMINATION_SETTINGS_TABLE[];
inline constexpr DWORD PRINTER_SETTINGS_COUNT = 43;
inline constexpr DWORD LAMINATION_SETTINGS_COUNT = 6;
// Values of the printer's reply that are taken: 64 values of the first 128 bytes, of which
// ids 0 to 62 are settings; the lamination reply holds 12.
inline constexpr DWORD SETTINGS_REPLY_VALUES = 64;
inline constexpr DWORD SETTINGS_MAX_ID = 62;
inline constexpr DWORD LAM_SETTINGS_REPLY_VALUES = 12;

// "name=value,minimum,maximum,class;" per setting, in table order.
typedef std::string SETTINGS_TEXT;
BOOL SettingsTextAppend(SETTINGS_TEXT &text, const SETTING_ENTRY &row, int value);

// The printer a request names after its "/". Such a request runs inside the spooler with
// the spooler's rights, so the name is taken only when it is a printer of this machine on
// the port the request arrived at, and only for a caller who may administer it.
class CRequestPrinter {
 public:
  void SetName(std::u16string_view name) { m_name.assign(name); m_authorized = FALSE; }
  void Clear() { m_name.clear(); m_authorized = FALSE; }
  const std::u16string &GetName() const { return m_name; }
  void BindPort(LPCWSTR portName);
  BOOL IsAuthorized() const { return m_authorized; }
  // ERROR_INVALID_PARAMETER for a name that is not a printer on this port (nothing of
  // another server is opened), ERROR_ACCESS_DENIED for a caller without administer rights.
  BOOL Authorize();
  // Reads a printer-data value of the authorized printer: its bytes, without a terminating
  // zero. FALSE when the value is missing.
  BOOL ReadValue(LPCWSTR valueName, std::vector<BYTE> &bytes);

 private:
  BOOL OpenChecked(HANDLE &printer);

  std::u16string m_name;
  std::u16string m_port;
  BOOL m_authorized = FALSE;
};

// Values that make the printer act or change something. The request paths carry them out
// only for a caller who may administer the printer; reads stay open to every user.
BOOL ValueChangesPrinter(DWORD id);

// Binds the chain of a request to the port it arrived at and checks the printer it names
// (see CRequestPrinter). Chains that name no printer pass unchanged. The objects check it
// themselves before they send anything; calling this first lets the request path refuse
// without taking the device.
BOOL ValueAuthorizeRequest(CData *head, LPCWSTR portName);

// The base of the settings values: a table and the step that reads the CurrentSettings
// text that the settings editor stored for the named printer.
class CDataSettings : public CData {
 public:
  explicit CDataSettings(const SETTING_ENTRY *table);

  BOOL FormatResponse() override;
  const char *GetFieldName(DWORD n) override;

  virtual LPCWSTR GetPrinterName();
  virtual BOOL ReadCurrentSettings(std::string &text);

  const SETTING_ENTRY *GetTable() const { return m_table; }
  CRequestPrinter &RequestPrinter() { return m_printer; }

 protected:
  const SETTING_ENTRY *m_table;
  CRequestPrinter m_printer;
};

// CurrentSettings: GET_SETTINGS with Arg1 0, followed by the device information and the
// lamination settings, which it chains behind itself once.
class CDataSettingsZRQ : public CDataSettings {
 public:
  CDataSettingsZRQ();

  const BYTE *GetCommand(DWORD &count) override;
  BOOL SetRequest(LPCWSTR request) override;
  BOOL SetSentCount(DWORD count) override;
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;
  BOOL StripResponse() override;
  BOOL FormatResponse() override;

  virtual BOOL GetSettingValue(DWORD id, SHORT &value);

 protected:
  CDataSettingsZRQ(const SETTING_ENTRY *table, const ZRQ_COMMAND &command);
  // The last object of the chain; null when it cannot be made.
  virtual CData *CreateLamination(CDataZRQDeviceInfo *device);
  BOOL IsExtraPart() const { return m_extraPart; }

  CPacketZRQControl m_packet;
  ZRQ_COMMAND m_command;

 private:
  BOOL m_chainBuilt = FALSE;
  BOOL m_replyTaken = FALSE;
  BOOL m_extraPart = FALSE;
};

// DefaultSettings: the same with Arg1 1.
class CDataSettingsDefaultZRQ : public CDataSettingsZRQ {
 public:
  CDataSettingsDefaultZRQ();

 protected:
  CData *CreateLamination(CDataZRQDeviceInfo *device) override;
};

// The lamination settings behind the device information. Whether the printer has a
// laminator is known only after the device information of a request has been read, so
// the table a request appends with is the one the previous request found.
class CDataSettingsZRQLam : public CDataSettingsZRQ {
 public:
  explicit CDataSettingsZRQLam(CDataZRQDeviceInfo *device);

  BOOL SetRequest(LPCWSTR request) override;
  BOOL StripResponse() override;
  BOOL GetSettingValue(DWORD id, SHORT &value) override;

  BOOL HasLaminator() const { return m_hasLaminator; }

 protected:
  CDataSettingsZRQLam(CDataZRQDeviceInfo *device, const ZRQ_COMMAND &command);

 private:
  CDataZRQDeviceInfo *m_device;  // an object of the same chain; not owned
  BOOL m_hasLaminator = TRUE;
};

class CDataSettingsDefaultZRQLam : public CDataSettingsZRQLam {
 public:
  explicit CDataSettingsDefaultZRQLam(CDataZRQDeviceInfo *device);
};

// InitializeSettings/<printer>: one object per setting row. Each sends its row's value
// from the printer's CurrentSettings text when the text names the row; the head of the
// chain reads that text once per request and hands it to the others. The text is kept
// apart from the reply text, so the request itself returns no data.
class CDataSettingsInit : public CDataSettings {
 public:
  CDataSettingsInit(const SETTING_ENTRY *table, DWORD row);

  const BYTE *GetCommand(DWORD &count) override;
  BOOL SetRequest(LPCWSTR request) override;
  DWORD GetDelay() override;
  BOOL SetSentCount(DWORD count) override;
  DWORD GetReceiveMethod() override;
  BOOL FormatResponse() override;
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;

  DWORD GetRow() const { return m_row; }
  BOOL IsReplyExpected() const { return m_replyExpected; }

 protected:
  // The packet that sets this row's setting to value.
  virtual const BYTE *BuildSetting(INT id, SHORT value, DWORD &count) = 0;

 private:
  BOOL PrepareRequest();

  DWORD m_row;
  BOOL m_head = FALSE;  // the object the request was handed to
  BOOL m_replyExpected = FALSE;
  BOOL m_failed = FALSE;
  BOOL m_hasText = FALSE;
  std::string m_settings;  // the CurrentSettings text of this request
};

class CDataSettingsInitZRQ : public CDataSettingsInit {
 public:
  explicit CDataSettingsInitZRQ(DWORD row);

 protected:
  const BYTE *BuildSetting(INT id, SHORT value, DWORD &count) override;

 private:
  CPacketZRQControl m_packet;
};

class CDataSettingsInitZRQLam : public CDataSettingsInit {
 public:
  explicit CDataSettingsInitZRQLam(DWORD row);

 protected:
  const BYTE *BuildSetting(INT id, SHORT value, DWORD &count) override;

 private:
  CPacketZRQControl m_packet;
};

// The InitializeSettings chain: every printer row, then every lamination row.
CData *SettingsCreateInitChain();

}  // namespace vorenlm
