// The printer's status: error entries, the status value and the codes made from it.
#pragma once

#include <memory>

#include "data.h"

namespace vorenlm {

// PRINTER_STATUS_CODE, from the type of the first entry that has one of these types.
enum PRINTER_STATUS_CODE : int {
  PRINTER_STATUS_NONE = -1,
  PRINTER_STATUS_CLEANING_DUE = 1,   // type 71
  PRINTER_STATUS_RIBBON_LOW = 2,     // type 92
  PRINTER_STATUS_FILM_LOW = 3,       // type 156
  PRINTER_STATUS_LAMINATE1_LOW = 4,  // type 239
  PRINTER_STATUS_LAMINATE2_LOW = 5,  // type 240
};

// PRINTER_ERROR_CODE: these, or the error class of the device error type.
enum PRINTER_ERROR_CODE : int {
  PRINTER_ERROR_NONE = 1,
  PRINTER_ERROR_NOT_CONNECTED = 7,  // the port failed: the printer could not be reached
  PRINTER_ERROR_STATUS_29 = 6,   // no class, but the first entry not at status 32 is at 29
  PRINTER_ERROR_PASSWORD = 100,  // the printer wants its password
};

struct ERROR_CLASS_ENTRY {
  INT type;
  INT errorClass;
};
extern const ERROR_CLASS_ENTRY ERROR_CLASS_TABLE[];
extern const size_t ERROR_CLASS_COUNT;
// The class of a device error type (searched from the last row); 1 when it is not listed.
int ErrorClassOfType(int type);

struct ACTIVITY_ENTRY {
  INT printState;
  INT activity;
};
extern const ACTIVITY_ENTRY ACTIVITY_TABLE[];
extern const size_t ACTIVITY_COUNT;
// The activity code of a print state; -2 when it is not listed.
int ActivityOfPrintState(int printState);

// One "ERR:" entry (source, type, level, status); it owns the entry after it.
class CDataErrorZRQ : public CData {
 public:
  CDataErrorZRQ();
  ~CDataErrorZRQ() override;
  const BYTE *GetCommand(DWORD &count) override;
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;
  BOOL StripResponse() override;
  const char *GetFieldName(DWORD n) override;

  virtual CDataErrorZRQ *GetNextEntry();
  CDataErrorZRQ *NextEntry() const { return m_nextEntry.get(); }
  // An entry exists when its text holds an entry.
  BOOL IsPresent() const { return !m_text.empty(); }
  int Field(const char *name, int missing);

 private:
  std::unique_ptr<CDataErrorZRQ> m_nextEntry;
};

// Base of the status objects.
class CDataStatus : public CData {
 public:
  BOOL StripResponse() override;
  const char *GetFieldName(DWORD n) override;

  virtual BOOL IsPrinting();
  virtual BOOL GetDeviceError(int &type);
  virtual BOOL IsBusy();
  virtual BOOL GetPrintState(int &state);
  virtual int GetErrorClass();
  virtual int GetStatusCode();

  // Ready = error class 1 and not busy.
  BOOL Evaluate(int &errorClass, int &statusCode);
};

class CDataZRQCardCount;

// The status value: sends GET_STATUS and reduces the reply to Print=..;Count=..;Memory=..;
class CDataStatusZRQ : public CDataStatus {
 public:
  explicit CDataStatusZRQ(CDataZRQCardCount *cardCount = nullptr);
  const BYTE *GetCommand(DWORD &count) override;
  BOOL SetSentCount(DWORD count) override;
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;
  BOOL StripResponse() override;
  const char *GetFieldName(DWORD n) override;

  BOOL GetDeviceError(int &type) override;
  BOOL IsBusy() override;
  BOOL GetPrintState(int &state) override;
  int GetStatusCode() override;
  virtual BOOL GetMemory(int &memory);

  CDataErrorZRQ &FirstEntry() { return m_firstEntry; }
  void SetCardCount(CDataZRQCardCount *cardCount) { m_cardCount = cardCount; }

 private:
  CPacketZRQControl m_packet;
  CDataErrorZRQ m_firstEntry;
  CDataZRQCardCount *m_cardCount;  // the object before this one in the status chain
};

// Value PrinterError: the selected number of the status (0 error class, 1 device error
// type, 2 status code).
class CDataStatusInfo : public CData {
 public:
  CDataStatusInfo(CDataStatusZRQ *status, int selector);
  ~CDataStatusInfo() override;
  const BYTE *GetCommand(DWORD &count) override;
  BOOL SetRequest(LPCWSTR request) override;
  DWORD GetDelay() override;
  BOOL SetSentCount(DWORD count) override;
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;

  CDataStatusZRQ *GetStatus() const { return m_status; }

 private:
  CDataStatusZRQ *m_status;
  int m_selector;
};

// Value CurrentActivity: the activity code of the status's print state.
class CDataActivity : public CData {
 public:
  explicit CDataActivity(CDataStatusZRQ *status);
  ~CDataActivity() override;
  const BYTE *GetCommand(DWORD &count) override;
  DWORD GetSendMethod() override;
  DWORD GetReceiveMethod() override;
  BOOL SetSentCount(DWORD count) override;
  BOOL AppendResponse(const BYTE *bytes, DWORD size) override;

  CDataStatusZRQ *GetStatus() const { return m_status; }

 private:
  CDataStatusZRQ *m_status;
};

}  // namespace vorenlm
