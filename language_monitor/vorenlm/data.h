// Value requests: the value names the language monitor answers, the request and reply
// text forms, and the value-object base classes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "zrq_command.h"
#include "zrq_packet.h"

namespace vorenlm {

// Ids of the values; 24 and 33 have no name and serve the monitor itself.
enum VALUE_ID : DWORD {
  VALUE_ID_NONE = 0,
  VALUE_ID_CANCEL_PRINT = 1,
  VALUE_ID_CARD_COUNT = 2,
  VALUE_ID_CONFIG_INFO = 3,
  VALUE_ID_DEVICE_ERROR = 4,
  VALUE_ID_FILM_INFO = 5,
  VALUE_ID_LAMINATE_INFO_0 = 6,
  VALUE_ID_LAMINATE_INFO_1 = 7,
  VALUE_ID_RIBBON_INFO = 8,
  VALUE_ID_PASSTHROUGH_OUT = 9,
  VALUE_ID_PASSTHROUGH_APDU = 10,
  VALUE_ID_PASSWORD = 11,
  VALUE_ID_DISABLE_PASSWORD = 12,
  VALUE_ID_ENABLE_PASSWORD = 13,
  VALUE_ID_SET_ADMIN_PASSWORD = 14,
  VALUE_ID_SET_USER_PASSWORD = 15,
  VALUE_ID_CURRENT_ACTIVITY = 16,
  VALUE_ID_PRINTER_ERROR = 17,
  VALUE_ID_SECURITY_INFO = 18,
  VALUE_ID_SERIAL_NUMBER = 20,
  VALUE_ID_CURRENT_SETTINGS = 21,
  VALUE_ID_DEFAULT_SETTINGS = 22,
  VALUE_ID_INITIALIZE_SETTINGS = 23,
  VALUE_ID_STATUS = 24,
  VALUE_ID_HOPPER_SELECT = 25,
  VALUE_ID_MOVE_TO = 26,
  VALUE_ID_STATION_STATUS = 27,
  VALUE_ID_LCD_INFO = 28,
  VALUE_ID_SIMULATE_BUTTON_PRESS = 29,
  VALUE_ID_READ_MAG_STRIP = 30,
  VALUE_ID_READ_MAG_STRIP_EX = 31,
  VALUE_ID_MAG_DATA = 32,
  VALUE_ID_JOB_DATA = 33,
  VALUE_ID_UTILITY_COMMAND = 34,
  VALUE_ID_VERSION_INFO = 35,
  VALUE_ID_SENSOR_STATUS = 36,
  VALUE_ID_MOVE_TO_EX = 37,
};

struct VALUE_NAME_ENTRY {
  DWORD id;
  LPCWSTR name;
};

// The named values only: a nameless row would match an empty request name.
extern const VALUE_NAME_ENTRY VALUE_NAME_TABLE[];
extern const size_t VALUE_NAME_COUNT;

// A value name with its parameters: name[/p1[/p2]]; only the name selects the value.
typedef LPCWSTR VALUE_REQUEST;
inline constexpr size_t VALUE_REQUEST_MAX = 255;
// The id of a request (case-insensitive on the part before the first "/"), 0 when unknown.
DWORD ValueRequestGetId(VALUE_REQUEST request);
// The text after the first "/" of a request; FALSE when it has none.
BOOL ValueRequestGetParameters(VALUE_REQUEST request, std::u16string &parameters);

// The reply text: "name=value;" pairs, or a bare text for counts and codes.
typedef std::string NAME_VALUE_LIST;
// The value of a whole field name, up to the next "," or ";" (which must exist).
BOOL NameValueListFind(std::string_view text, std::string_view key, std::string_view &value);
BOOL NameValueListGetInt(std::string_view text, std::string_view key, int &value);

// atoi and _wtoi as the device texts need them: leading blanks, a sign, digits; out-of-range
// numbers saturate.
int TextToInt(std::string_view text);
int WideTextToInt(std::u16string_view text);

// How a value object reaches the printer.
inline constexpr DWORD DATA_SEND_WRITE_PORT = 1;
inline constexpr DWORD DATA_SEND_VENDOR = 2;
inline constexpr DWORD DATA_RECEIVE_NONE = 0;
inline constexpr DWORD DATA_RECEIVE_READ_PORT = 1;
inline constexpr DWORD DATA_RECEIVE_VENDOR = 2;
inline constexpr DWORD DATA_RECEIVE_DEVICE_ID = 3;

// One value or command. Objects of a chain each make their own text; the reply is the
// concatenation of the chain's texts.
class CData {
 public:
  CData();
  CData(const CData &) = delete;
  CData &operator=(const CData &) = delete;
  virtual ~CData();

  virtual const char *GetResponse();
  // The bytes to send and their count; null (count 0) when there is nothing to send.
  virtual const BYTE *GetCommand(DWORD &count) = 0;
  virtual BOOL SetRequest(LPCWSTR request);
  virtual DWORD GetDelay();
  virtual void ClearResponse();
  virtual DWORD GetSendMethod();
  virtual BOOL SetSentCount(DWORD count);
  virtual DWORD GetReceiveMethod();
  virtual BOOL FormatResponse();
  virtual BOOL AppendResponse(const BYTE *bytes, DWORD size);
  virtual BOOL StripResponse();
  virtual const char *GetFieldName(DWORD n);
  virtual BOOL InsertFieldName(DWORD n, const char *name);

  // Append, strip, format; TRUE only when all three succeed.
  BOOL Parse(const BYTE *bytes, DWORD size);
  BOOL GetValue(const char *key, int &value);

  size_t GetResponseLength() const { return m_text.size(); }
  const NAME_VALUE_LIST &GetText() const { return m_text; }
  DWORD GetSentCount() const { return m_sentCount; }

  CData *GetNext() const { return m_next; }
  // Takes ownership of next; an earlier next object is deleted.
  void SetNext(CData *next);
  CData *DetachNext();
  // The last object of the chain that starts here.
  CData *GetLast();

 protected:
  NAME_VALUE_LIST m_text;
  DWORD m_sentCount = 0;

 private:
  CData *m_next = nullptr;
};

// The envelope that sends a command-record object it owns and collects every part of the
// reply before handing it on. Subclasses that build their own packets override BuildCommand.
class CDataZRQ : public CData {
 public:
  explicit CDataZRQ(CData *record = nullptr);
  ~CDataZRQ() override;

  const BYTE *GetCommand(DWORD &count) override;
  BOOL SetRequest(LPCWSTR request) override;
  DWORD GetDelay() override;
  DWORD GetSendMethod() override { return DATA_SEND_VENDOR; }
  BOOL SetSentCount(DWORD count) override;
  DWORD GetReceiveMethod() override { return DATA_RECEIVE_VENDOR; }
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;
  BOOL StripResponse() override;
  BOOL FormatResponse() override;
  virtual BOOL BuildCommand();

  CData *GetRecord() const { return m_record; }

  // Replies larger than this are refused; no value of the printer comes near it.
  static constexpr size_t MAX_REPLY = 65536;

 protected:
  // The whole reply data of one request (followed by a zero byte in memory).
  virtual BOOL TakeReply(const BYTE *data, DWORD size);
  BOOL IsReplyPending() const { return m_pending; }

  CPacketZRQControl m_packet;

 private:
  CData *m_record;
  std::vector<BYTE> m_reply;
  BOOL m_pending = FALSE;
};

// Takes one read of a reply: walks it with `packet` and adds its reply data to `reply`.
// complete = TRUE once every part of a multi-part reply is in. FALSE for a read that is
// no reply packet or a reply longer than CDataZRQ::MAX_REPLY.
BOOL ZrqCollectReplyPart(CPacketZRQControl &packet, const BYTE *bytes, DWORD size, std::vector<BYTE> &reply,
                         BOOL &complete);

// Keeps the sent count; nothing sent means nothing to read, so the exchange fails there.
BOOL DataKeepSentCount(DWORD &kept, DWORD count);

// A command-record object: its ZRQ_COMMAND is what the envelope sends.
class CDataCommandRecord : public CData {
 public:
  explicit CDataCommandRecord(const ZRQ_COMMAND &command) : m_command(command) {}
  const BYTE *GetCommand(DWORD &count) override;

 protected:
  ZRQ_COMMAND m_command;
};

}  // namespace vorenlm
