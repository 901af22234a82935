// The winspool client calls: argument checks and the packing of records into
// the caller's buffer. The state lives in the spooler core.
#include <windows.h>
#include <winspool.h>
#include <winddiui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/path.h"
#include "platform/text.h"
#include "spooler_core.h"
#include "spooler_persist.h"
#include "spooler_remote.h"

using namespace platform::spool;

namespace {

// Upper bound on how much of a caller's string Text and TextA read: TextA stops after 4096 bytes
// even without a terminator, and Text passes the same bound to WStrLenBounded.
constexpr size_t kMaxText = 4096;
// Key of the non-Ex printer-data calls, and the only key whose values can be forwarded to the
// language monitor or hold the guarded Password value.
constexpr char16_t kDriverDataKey[] = u"PrinterDriverData";

// The core's handle id is the handle's bit pattern. OpenPrinterW builds the handle from the id the
// reverse way, so the two round-trip.
HANDLE_ID IdOf(HANDLE h) { return reinterpret_cast<uintptr_t>(h); }

// A null pointer gives an empty string, so callers of Text cannot tell null from empty. NameOf
// exists for the write calls, where that difference matters.
std::u16string Text(const WCHAR *s) { return s ? std::u16string(s, platform::WStrLenBounded(s, kMaxText)) : std::u16string(); }
std::u16string TextA(const char *s) { return s ? platform::AnsiToWide(std::string_view(s, strnlen(s, kMaxText))) : std::u16string(); }

// Used by the BOOL-returning calls. The printer-data calls return their error code instead of
// setting the last error.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Lays records out at the start of the caller's buffer and their texts and
// blobs after them. The first pass (no buffer) only measures.
class CPacker {
 public:
  // `fixed` is the size of the record array at the buffer's start, so every text and blob is
  // placed after all records. A null base makes this a measuring packer that writes nothing.
  CPacker(uint8_t *base, size_t fixed) : m_base(base), m_used(fixed) {}
  size_t Used() const { return m_used; }

  // Writes the UTF-16 characters plus one zero character, aligned to 2. An empty string still
  // takes 2 bytes and gets a pointer to a lone terminator unless nullWhenEmpty asks for null. For
  // example, "AB" takes 4 bytes plus 2 zero bytes.
  LPWSTR Str(const std::u16string &s, bool nullWhenEmpty = false) {
    if (s.empty() && nullWhenEmpty) return nullptr;
    return reinterpret_cast<LPWSTR>(Put(s.data(), s.size() * sizeof(char16_t), 2, sizeof(char16_t)));
  }
  // A list of texts, each terminated, ended by an empty one.
  LPWSTR MultiStr(const std::vector<std::u16string> &list) {
    // An empty list gives a null field rather than a lone double terminator.
    if (list.empty()) return nullptr;
    // Each text carries its own zero and Str adds one more. For {"a","b"}, `all` is a,0,b,0 (4
    // characters), and Str stores 8 bytes plus 2 zero bytes, ending in two zeros.
    std::u16string all;
    for (auto &s : list) {
      all += s;
      all.push_back(0);
    }
    return Str(all);
  }
  // The ANSI calls' texts, in the ANSI code page.
  LPSTR StrA(const std::u16string &s, bool nullWhenEmpty = false) {
    if (s.empty() && nullWhenEmpty) return nullptr;
    // Sizes are measured after conversion, so the space taken is the ANSI byte count plus one zero
    // byte, with no alignment.
    std::string a = platform::WideToAnsi(s);
    return static_cast<LPSTR>(Put(a.data(), a.size(), 1, 1));
  }
  LPSTR MultiStrA(const std::vector<std::u16string> &list) {
    // Same layout as MultiStr in ANSI bytes: one zero after each converted text and a final zero
    // added by Put.
    if (list.empty()) return nullptr;
    std::string all;
    for (auto &s : list) {
      all += platform::WideToAnsi(s);
      all.push_back(0);
    }
    return static_cast<LPSTR>(Put(all.data(), all.size(), 1, 1));
  }
  // One record filler serves both widths: the field's type picks the text form.
  void Set(LPWSTR &field, const std::u16string &s, bool nullWhenEmpty = false) { field = Str(s, nullWhenEmpty); }
  // Taken for the ANSI record types, so FillJob and PackDriver write converted narrow texts
  // without separate fillers.
  void Set(LPSTR &field, const std::u16string &s, bool nullWhenEmpty = false) { field = StrA(s, nullWhenEmpty); }
  void SetMulti(LPWSTR &field, const std::vector<std::u16string> &list) { field = MultiStr(list); }
  void SetMulti(LPSTR &field, const std::vector<std::u16string> &list) { field = MultiStrA(list); }
  // Empty data gives a null field. Blobs get no terminator, and the default 8-byte alignment suits
  // structures such as devmodes. EnumPrinterDataExW passes 1 so data follows its name directly.
  void *Blob(const std::vector<uint8_t> &b, size_t align = 8) {
    if (b.empty()) return nullptr;
    return Put(b.data(), b.size(), align, 0);
  }

 private:
  // Rounds the offset up first: with m_used 13 and align 8, (13+7)/8*8 gives 16. The measuring
  // pass advances m_used exactly as the writing pass does, so both passes place every field at the
  // same offset as long as the fillers make the same calls in the same order.
  void *Put(const void *data, size_t size, size_t align, size_t zeros) {
    // The alignment is of the offset from the buffer's start, so `align` must be nonzero.
    m_used = (m_used + align - 1) / align * align;
    // Null in the measuring pass, so fillers get null pointers there; the record built in that
    // pass is thrown away.
    uint8_t *at = m_base ? m_base + m_used : nullptr;
    if (at) {
      if (size) memcpy(at, data, size);
      memset(at + size, 0, zeros);
    }
    m_used += size + zeros;
    return at;
  }
  uint8_t *m_base;
  size_t m_used;
};

// Two passes over the same filler: the first measures the whole layout, the second writes it.
template <typename RECORD, typename FILL>
BOOL PackRecords(size_t count, LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded, FILL fill) {
  // The measuring packer starts past `count` records, so texts and blobs are counted after the
  // array.
  CPacker measure(nullptr, count * sizeof(RECORD));
  for (size_t i = 0; i < count; ++i) {
    // Zero-initialised, so fields a filler leaves alone are zero or null in the caller's buffer.
    RECORD r{};
    fill(measure, i, r);
  }
  // The size must fit the DWORD that *pcbNeeded reports.
  if (measure.Used() > 0xFFFFFFFFu) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  *pcbNeeded = static_cast<DWORD>(measure.Used());
  // *pcbNeeded is already set here, so a caller whose buffer is too small learns the size it must
  // pass next time.
  if (!buffer || cbBuf < measure.Used()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  CPacker pack(buffer, count * sizeof(RECORD));
  for (size_t i = 0; i < count; ++i) {
    RECORD r{};
    fill(pack, i, r);
    // The record is built locally and copied into slot i; its pointers already aim past the array
    // into the caller's buffer.
    memcpy(buffer + i * sizeof(RECORD), &r, sizeof(RECORD));
  }
  return TRUE;
}

// The description joins name, driver and location with commas. For example, "P1", "D1" and "Lab"
// give "P1,D1,Lab", and empty parts still leave their commas.
void FillPrinter1(CPacker &p, const PRINTER_VALUES &v, PRINTER_INFO_1W &r) {
  constexpr DWORD kEnumIcon8 = 0x00040000;
  r.Flags = kEnumIcon8;
  r.pDescription = p.Str(v.name + u"," + v.driver + u"," + v.location);
  r.pName = p.Str(v.name);
  r.pComment = p.Str(v.comment);
}

// Optional texts become null when empty. Name, port, driver, print processor and datatype always
// get a pointer, possibly to an empty string. The server name is always null.
void FillPrinter2(CPacker &p, const PRINTER_VALUES &v, PRINTER_INFO_2W &r) {
  r.pServerName = nullptr;
  r.pPrinterName = p.Str(v.name);
  r.pShareName = p.Str(v.share, true);
  r.pPortName = p.Str(v.port);
  r.pDriverName = p.Str(v.driver);
  r.pComment = p.Str(v.comment, true);
  r.pLocation = p.Str(v.location, true);
  // Devmode and security descriptor are copied as raw bytes at 8-byte alignment, or left null when
  // the core holds none.
  r.pDevMode = static_cast<LPDEVMODEW>(p.Blob(v.devMode));
  r.pSepFile = p.Str(v.sepFile, true);
  r.pPrintProcessor = p.Str(v.printProcessor);
  r.pDatatype = p.Str(v.datatype);
  r.pParameters = p.Str(v.parameters, true);
  r.pSecurityDescriptor = p.Blob(v.security);
  r.Attributes = v.attributes;
  r.Priority = v.priority;
  r.DefaultPriority = v.defaultPriority;
  r.StartTime = v.startTime;
  r.UntilTime = v.untilTime;
  r.Status = v.status;
  r.cJobs = v.jobs;
  r.AveragePPM = v.averagePpm;
}

// Only the name and attributes; the server name is always null.
void FillPrinter4(CPacker &p, const PRINTER_VALUES &v, PRINTER_INFO_4W &r) {
  r.pPrinterName = p.Str(v.name);
  r.pServerName = nullptr;
  r.Attributes = v.attributes;
}

void FillPrinter5(CPacker &p, const PRINTER_VALUES &v, PRINTER_INFO_5W &r) {
  r.pPrinterName = p.Str(v.name);
  r.pPortName = p.Str(v.port);
  r.Attributes = v.attributes;
  r.DeviceNotSelectedTimeout = v.notSelectedTimeout;
  r.TransmissionRetryTimeout = v.retryTimeout;
}

// Picks the record type of the level. Only levels 1, 2, 4 and 5 pack; any other fails with
// ERROR_INVALID_LEVEL.
BOOL PackPrinters(const std::vector<PRINTER_VALUES> &list, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
  switch (level) {
    case 1:
      return PackRecords<PRINTER_INFO_1W>(list.size(), buf, cb, needed,
                                          [&](CPacker &p, size_t i, PRINTER_INFO_1W &r) { FillPrinter1(p, list[i], r); });
    case 2:
      return PackRecords<PRINTER_INFO_2W>(list.size(), buf, cb, needed,
                                          [&](CPacker &p, size_t i, PRINTER_INFO_2W &r) { FillPrinter2(p, list[i], r); });
    case 4:
      return PackRecords<PRINTER_INFO_4W>(list.size(), buf, cb, needed,
                                          [&](CPacker &p, size_t i, PRINTER_INFO_4W &r) { FillPrinter4(p, list[i], r); });
    case 5:
      return PackRecords<PRINTER_INFO_5W>(list.size(), buf, cb, needed,
                                          [&](CPacker &p, size_t i, PRINTER_INFO_5W &r) { FillPrinter5(p, list[i], r); });
    default: return Fail(ERROR_INVALID_LEVEL);
  }
}

// The same set PackPrinters handles, checked by callers before they pack.
bool ValidLevel(DWORD level) { return level == 1 || level == 2 || level == 4 || level == 5; }

// Printer-data reads share one contract: the error code is the result,
// *pcbNeeded is always set, and the type is reported with ERROR_MORE_DATA too.
DWORD ReturnValue(const DATA_VALUE &v, const std::vector<uint8_t> &bytes, LPDWORD pType, LPBYTE pData, DWORD nSize,
                  LPDWORD pcbNeeded) {
  // The size must fit the DWORD of *pcbNeeded.
  if (bytes.size() > 0xFFFFFFFFu) return ERROR_NOT_ENOUGH_MEMORY;
  *pcbNeeded = static_cast<DWORD>(bytes.size());
  if (pType) *pType = v.type;
  // Too small a buffer copies nothing. Zero bytes succeed with nothing copied, so pData may then
  // be null.
  if (nSize < bytes.size()) return ERROR_MORE_DATA;
  if (!bytes.empty()) memcpy(pData, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

// The printer password the status monitor hands over waits in `Password`: anyone who may
// set printer data may write or delete it, but only the port's language monitor reads it.
bool IsPasswordValue(const std::u16string &key, std::u16string_view value) {
  // Key and value name both match without regard to case.
  return platform::WStrEqualI(key, kDriverDataKey) && platform::WStrEqualI(value, u"Password");
}

// `caller`: the return address of the winspool call; values that are not stored are asked
// of the printer's language monitor, unless the monitor itself is asking.
DWORD ReadValue(HANDLE h, const std::u16string &key, const std::u16string &value, LPDWORD pType, LPBYTE pData,
                DWORD nSize, LPDWORD pcbNeeded, bool ansi, const void *caller = nullptr) {
  // The checks run in this order: missing size pointer, data pointer missing for a nonzero size,
  // empty key, Password access, then the lookup.
  if (!pcbNeeded) return RPC_X_NULL_REF_POINTER;
  *pcbNeeded = 0;
  if (!pData && nSize) return RPC_X_NULL_REF_POINTER;
  if (key.empty()) return ERROR_INVALID_PARAMETER;
  // Only the Password value is guarded; any other value of any key is read by any handle that
  // GetData accepts.
  if (IsPasswordValue(key, value) && !CallerIsPortMonitor(IdOf(h), caller)) return ERROR_ACCESS_DENIED;
  DATA_VALUE v;
  if (DWORD e = GetData(IdOf(h), key, value, v)) {
    // Forwarded only when the value is missing, the caller's address is known, the key is
    // PrinterDriverData and a value is named. GetPrinterDataExA passes no address, so its reads
    // are never forwarded.
    if (e == ERROR_FILE_NOT_FOUND && caller && platform::WStrEqualI(key, kDriverDataKey) && !value.empty())
      return ForwardRead(IdOf(h), value, caller, pType, pData, nSize, pcbNeeded);
    return e;
  }
  // Stored strings are UTF-16. The bytes are taken two at a time as characters, so an odd trailing
  // byte is dropped, and the size reported is that of the ANSI text.
  if (ansi && (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ)) {
    std::u16string wide(v.data.size() / 2, u'\0');
    if (!wide.empty()) memcpy(wide.data(), v.data.data(), wide.size() * 2);
    std::string narrow = platform::WideToAnsi(wide);
    return ReturnValue(v, std::vector<uint8_t>(narrow.begin(), narrow.end()), pType, pData, nSize, pcbNeeded);
  }
  return ReturnValue(v, v.data, pType, pData, nSize, pcbNeeded);
}

DWORD WriteValue(HANDLE h, const std::u16string &key, const std::u16string *value, DWORD type, const BYTE *data,
                 DWORD cb, bool ansi = false) {
  // A null value name is refused, but an empty one names a value.
  if (!value || key.empty()) return ERROR_INVALID_PARAMETER;
  // Zero bytes with a null pointer stores an empty value.
  if (!data && cb) return RPC_X_NULL_REF_POINTER;
  std::vector<uint8_t> bytes;
  if (cb) bytes.assign(data, data + cb);
  // ANSI string data is widened before storing, so the store always holds UTF-16 text and the
  // stored size differs from cbData: a plain ASCII byte becomes two bytes.
  if (ansi && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
    std::u16string wide = platform::AnsiToWide(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    bytes.assign(reinterpret_cast<const uint8_t *>(wide.data()),
                 reinterpret_cast<const uint8_t *>(wide.data()) + wide.size() * sizeof(char16_t));
  }
  return SetData(IdOf(h), key, *value, type, std::move(bytes));
}

// Value names of the write calls: none is an error, unlike for the reads.
std::optional<std::u16string> NameOf(const WCHAR *s) {
  // An empty string is kept as a name; only null is missing.
  if (!s) return std::nullopt;
  return Text(s);
}
std::optional<std::u16string> NameOfA(const char *s) {
  if (!s) return std::nullopt;
  return TextA(s);
}

void FillForm(CPacker &p, const FORM_VALUES &f, FORM_INFO_1W &r) {
  r.Flags = f.flags;
  r.pName = p.Str(f.name);
  r.Size = f.size;
  r.ImageableArea = f.area;
}

// The record is copied out of the caller's memory before its fields are read. A null form name
// becomes an empty name.
bool ReadForm(LPBYTE pForm, FORM_VALUES &f) {
  if (!pForm) return false;
  FORM_INFO_1W in;
  memcpy(&in, pForm, sizeof(in));
  f.flags = in.Flags;
  f.name = Text(in.pName);
  f.size = in.Size;
  f.area = in.ImageableArea;
  return true;
}

// Serves JOB_INFO_1W, JOB_INFO_1A and the shared part of JOB_INFO_2W. The Set overloads pick wide
// or ANSI texts from the field types, and the status text is null when empty.
template <typename JOB_INFO>
void FillJob(CPacker &p, const JOB_VALUES &j, JOB_INFO &r) {
  r.JobId = j.id;
  p.Set(r.pPrinterName, j.printer);
  p.Set(r.pMachineName, j.machine);
  p.Set(r.pUserName, j.user);
  p.Set(r.pDocument, j.document);
  p.Set(r.pDatatype, j.datatype);
  p.Set(r.pStatus, j.statusText, true);
  r.Status = j.status;
  r.Priority = j.priority;
  r.Position = j.position;
  r.TotalPages = j.totalPages;
  r.PagesPrinted = j.pagesPrinted;
  r.Submitted = j.submitted;
}

// Level 2 adds the job's bytes and, once the spooler counted them, its copies.
void FillJob2(CPacker &p, const JOB_VALUES &j, JOB_INFO_2W &r) {
  FillJob(p, j, r);
  // The notify name is the job's user.
  p.Set(r.pNotifyName, j.user);
  r.Size = j.size;
  // With no copies counted, pDevMode stays null from the zeroed record.
  if (!j.copies) return;
  DEVMODEW dm{};
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_COPIES;
  // dmCopies is a short, so larger counts are clamped: 40000 copies are reported as 32767.
  dm.dmCopies = static_cast<short>(std::min<DWORD>(j.copies, 0x7FFF));
  const auto *b = reinterpret_cast<const uint8_t *>(&dm);
  r.pDevMode = static_cast<LPDEVMODEW>(p.Blob(std::vector<uint8_t>(b, b + sizeof dm)));
}

// Levels 1 and 2 of the job calls.
BOOL PackJobs(const std::vector<JOB_VALUES> &list, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (Level == 2)
    return PackRecords<JOB_INFO_2W>(list.size(), pJob, cbBuf, pcbNeeded,
                                    [&](CPacker &p, size_t i, JOB_INFO_2W &r) { FillJob2(p, list[i], r); });
  return PackRecords<JOB_INFO_1W>(list.size(), pJob, cbBuf, pcbNeeded,
                                  [&](CPacker &p, size_t i, JOB_INFO_1W &r) { FillJob(p, list[i], r); });
}

// One template for the wide and ANSI driver records, with the Set overloads choosing the text
// form. It always packs exactly one record.
template <typename INFO1, typename INFO2, typename INFO3>
BOOL PackDriver(const platform::SpoolerDriverSetup &d, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                LPDWORD pcbNeeded) {
  auto common = [&](CPacker &p, auto &r) {
    r.cVersion = d.version;
    p.Set(r.pName, d.name);
    p.Set(r.pEnvironment, d.environment);
    p.Set(r.pDriverPath, d.driverPath);
    p.Set(r.pDataFile, d.dataFile);
    p.Set(r.pConfigFile, d.configFile);
  };
  switch (Level) {
    case 1:
      // Level 1 carries only the driver name.
      return PackRecords<INFO1>(1, pDriverInfo, cbBuf, pcbNeeded, [&](CPacker &p, size_t, INFO1 &r) { p.Set(r.pName, d.name); });
    case 2:
      return PackRecords<INFO2>(1, pDriverInfo, cbBuf, pcbNeeded, [&](CPacker &p, size_t, INFO2 &r) { common(p, r); });
    case 3:
      // Level 3 adds optional texts, null when empty, and the dependent files as a multi-string,
      // null when there are none.
      return PackRecords<INFO3>(1, pDriverInfo, cbBuf, pcbNeeded, [&](CPacker &p, size_t, INFO3 &r) {
        common(p, r);
        p.Set(r.pHelpFile, d.helpFile, true);
        p.SetMulti(r.pDependentFiles, d.dependentFiles);
        p.Set(r.pMonitorName, d.monitorName, true);
        p.Set(r.pDefaultDataType, d.defaultDataType, true);
      });
    default: return Fail(ERROR_INVALID_LEVEL);
  }
}

// `pack(list)` packs the jobs at the caller's level, or fails.
template <typename PACK>
BOOL EnumJobsOf(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, bool wide, LPDWORD pcbNeeded,
                LPDWORD pcReturned, PACK pack) {
  // Both counts are zeroed before anything else, so every failure after this leaves them at zero.
  if (!pcbNeeded || !pcReturned) return Fail(RPC_X_NULL_REF_POINTER);
  *pcbNeeded = 0;
  *pcReturned = 0;
  std::vector<JOB_VALUES> list;
  // Handle and range errors from ListJobs come before the level check.
  if (DWORD e = ListJobs(IdOf(hPrinter), FirstJob, NoJobs, list)) return Fail(e);
  // Level 2 is offered only by the wide call.
  if (Level != 1 && (Level != 2 || !wide)) return Fail(ERROR_INVALID_LEVEL);
  // An empty list succeeds with zero needed and never reaches the packer, so a null buffer is fine
  // here.
  if (list.empty()) return TRUE;
  // The returned count is set only once packing succeeded; on ERROR_INSUFFICIENT_BUFFER it stays
  // zero while *pcbNeeded holds the size.
  if (!pack(list)) return FALSE;
  *pcReturned = static_cast<DWORD>(list.size());
  return TRUE;
}

// Overloads for StartDocOf's template, so one body reads both DOC_INFO_1W and DOC_INFO_1A texts.
std::u16string TextOf(const WCHAR *s) { return Text(s); }
std::u16string TextOf(const char *s) { return TextA(s); }

// Returns the new job id, or 0 with the last error set. Only the document name and datatype of the
// record are passed on.
template <typename DOC_INFO>
DWORD StartDocOf(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  if (!pDocInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The record is copied out of the caller's memory before its pointers are read.
  DOC_INFO in;
  memcpy(&in, pDocInfo, sizeof(in));
  DWORD jobId = 0;
  if (DWORD e = StartDoc(IdOf(hPrinter), TextOf(in.pDocName), TextOf(in.pDatatype), jobId)) {
    SetLastError(e);
    return 0;
  }
  return jobId;
}

}  // namespace

BOOL WINAPI OpenPrinterW(LPCWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  // Counted before any argument check, so refused calls are counted too.
  CountCall("OpenPrinterW");
  // The handle out-parameter is cleared before any further check, so every later failure leaves it
  // null.
  if (!phPrinter) return Fail(RPC_X_NULL_REF_POINTER);
  *phPrinter = nullptr;
  // Only the RAW and NT EMF 1.008 datatypes are accepted, without regard to case, and they are
  // checked before the printer is opened. A null datatype skips the check.
  if (pDefault && pDefault->pDatatype) {
    std::u16string dt = Text(pDefault->pDatatype);
    if (!platform::WStrEqualI(dt, u"RAW") && !platform::WStrEqualI(dt, u"NT EMF 1.008"))
      return Fail(ERROR_INVALID_DATATYPE);
  }
  HANDLE_ID id;
  // Without defaults the open asks for access 0.
  if (DWORD e = Open(pPrinterName, pDefault ? pDefault->DesiredAccess : 0, id)) return Fail(e);
  std::u16string name = Text(pPrinterName);
  if (SplitConnectionName(name, nullptr)) RefreshConnectionCache(name, false);
  *phPrinter = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id));
  return TRUE;
}

HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
  CountCall("AddPrinterW");
  // Failures return a null handle with the last error set.
  auto refuse = [](DWORD e) -> HANDLE {
    SetLastError(e);
    return nullptr;
  };
  if (pName && *pName) return refuse(ERROR_INVALID_NAME);  // this machine's spooler only
  // Only level 2 records are accepted.
  if (Level != 2) return refuse(ERROR_INVALID_LEVEL);
  if (!pPrinter) return refuse(RPC_X_NULL_REF_POINTER);
  const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(pPrinter);
  std::u16string name = Text(info->pPrinterName), driver = Text(info->pDriverName), port = Text(info->pPortName);
  // Name and port are required whether the printer is added locally or remotely. The driver is
  // checked only locally, where the caller must also be allowed to administer.
  if (name.empty() || port.empty()) return refuse(ERROR_INVALID_PARAMETER);
  if (!remote::Active()) {
    if (!CallerMayAdminister()) return refuse(ERROR_ACCESS_DENIED);
    if (driver.empty() || !DriverInstalled(driver)) return refuse(ERROR_UNKNOWN_PRINTER_DRIVER);
  }
  const DEVMODEW *dm = info->pDevMode;
  // dmSize must reach dmFields, and dmSize plus dmDriverExtra may be at most 65536. The sum is
  // taken in size_t, so for example 60000 plus 6000 is 66000 and is refused instead of wrapping.
  if (dm && (dm->dmSize < offsetof(DEVMODEW, dmFields) || size_t{dm->dmSize} + dm->dmDriverExtra > (1u << 16)))
    return refuse(ERROR_INVALID_PARAMETER);
  // The spooler that holds the printer tells its user interface; the service says why it
  // refuses a printer.
  if (remote::Active()) {
    if (DWORD e = remote::AddPrinter(name, driver, dm, port)) return refuse(e);
    remote::InitializePrinter(name);
  } else {
    if (!platform::SpoolerAddPrinter(name, driver, dm, port)) return refuse(ERROR_PRINTER_ALREADY_EXISTS);
    RunPrinterEvent(name, PRINTER_EVENT_INITIALIZE);
  }
  // The new printer is opened with full access. If that open fails, the call returns null with
  // OpenPrinterW's last error.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  return OpenPrinterW(name.c_str(), &h, &all) ? h : nullptr;
}

BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
  CountCall("AddPrinterDriverExW");
  (void)dwFileCopyFlags;  // the files are where the driver names them
  if (pName && *pName) return Fail(ERROR_INVALID_NAME);  // this machine's spooler only
  if (Level != 2 && Level != 3) return Fail(ERROR_INVALID_LEVEL);
  if (!pDriverInfo) return Fail(RPC_X_NULL_REF_POINTER);
  // Zeroed, and level 2 copies only the DRIVER_INFO_2W prefix, so the level-3 fields stay null for
  // it.
  DRIVER_INFO_3W in{};
  memcpy(&in, pDriverInfo, Level == 3 ? sizeof(DRIVER_INFO_3W) : sizeof(DRIVER_INFO_2W));
  platform::SpoolerDriverSetup d;
  d.name = Text(in.pName);
  if (in.pEnvironment && *in.pEnvironment) d.environment = Text(in.pEnvironment);
  // An environment that is null or empty is left as the setup's own value, and whatever results
  // must match "Windows x64" without regard to case.
  if (!platform::WStrEqualI(d.environment, u"Windows x64")) return Fail(ERROR_INVALID_ENVIRONMENT);
  d.version = in.cVersion;
  d.driverPath = Text(in.pDriverPath);
  d.dataFile = Text(in.pDataFile);
  d.configFile = Text(in.pConfigFile);
  // Name, driver file, data file and configuration file are required.
  if (d.name.empty() || d.driverPath.empty() || d.dataFile.empty() || d.configFile.empty())
    return Fail(ERROR_INVALID_PARAMETER);
  if (Level == 3) {
    d.helpFile = Text(in.pHelpFile);
    // Walks the caller's multi-string: each step moves past one text and its zero. The walk stops
    // at an empty text or after 256 entries.
    for (const WCHAR *at = in.pDependentFiles; at && *at && d.dependentFiles.size() < 256;) {
      d.dependentFiles.push_back(Text(at));
      at += d.dependentFiles.back().size() + 1;
    }
    d.monitorName = Text(in.pMonitorName);
    // An empty default datatype is not copied, so the setup keeps its own value.
    if (in.pDefaultDataType && *in.pDefaultDataType) d.defaultDataType = Text(in.pDefaultDataType);
  }
  // Input is checked before access, so a malformed record reports its own error even to a caller
  // who may not administer.
  if (!remote::Active() && !CallerMayAdminister()) return Fail(ERROR_ACCESS_DENIED);
  // A driver of the same name is replaced, and each of its printers brought up to date.
  if (remote::Active()) {
    if (DWORD e = remote::AddDriver(d)) return Fail(e);
  } else if (!platform::SpoolerAddDriver(d)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return TRUE;
}

BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  // Same as the Ex call with no copy flags; the Ex call ignores them anyway.
  return AddPrinterDriverExW(pName, Level, pDriverInfo, 0);
}

BOOL WINAPI OpenPrinterA(LPCSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault) {
  // The converted strings live until OpenPrinterW returns, so the pointers handed on stay valid.
  std::u16string name = TextA(pPrinterName), datatype = pDefault ? TextA(pDefault->pDatatype) : u"";
  // A null ANSI datatype stays null, which skips OpenPrinterW's datatype check. The wide defaults
  // carry no devmode.
  PRINTER_DEFAULTSW d{pDefault && pDefault->pDatatype ? datatype.data() : nullptr, nullptr,
                      pDefault ? pDefault->DesiredAccess : 0};
  // A null name stays null instead of becoming an empty string.
  return OpenPrinterW(pPrinterName ? name.c_str() : nullptr, phPrinter, pDefault ? &d : nullptr);
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  CountCall("ClosePrinter");
  // The core's Close decides what an unknown handle gives.
  if (DWORD e = Close(IdOf(hPrinter))) return Fail(e);
  return TRUE;
}

BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  CountCall("GetPrinterW");
  // *pcbNeeded is zeroed first, so failures report zero needed.
  if (!pcbNeeded) return Fail(RPC_X_NULL_REF_POINTER);
  *pcbNeeded = 0;
  PRINTER_VALUES v;
  // Handle errors come before level errors.
  if (DWORD e = GetPrinter(IdOf(hPrinter), v, true)) return Fail(e);
  if (!ValidLevel(Level)) return Fail(ERROR_INVALID_LEVEL);
  // A one-element list packs as a single record.
  return PackPrinters({v}, Level, pPrinter, cbBuf, pcbNeeded);
}

BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  CountCall("SetPrinterW");
  HANDLE_ID id = IdOf(hPrinter);
  PRINTER_VALUES v;
  // The current values are read first, so levels 2 and 5 change a copy and keep what their records
  // do not carry.
  if (DWORD e = GetPrinter(id, v)) return Fail(e);
  if (Level == 2 || Level == 5) {
    if (!pPrinter) return Fail(ERROR_INVALID_PARAMETER);
    DWORD e;
    if (Level == 2) {
      PRINTER_INFO_2W in;
      memcpy(&in, pPrinter, sizeof(in));
      // Port, driver and print processor are required. A null printer name keeps the current name,
      // while any other null text clears its value, since Text gives an empty string.
      if (!in.pPortName || !in.pDriverName || !in.pPrintProcessor) return Fail(ERROR_INVALID_PARAMETER);
      if (in.pPrinterName) v.name = Text(in.pPrinterName);
      v.share = Text(in.pShareName);
      v.port = Text(in.pPortName);
      v.driver = Text(in.pDriverName);
      v.comment = Text(in.pComment);
      v.location = Text(in.pLocation);
      v.sepFile = Text(in.pSepFile);
      v.printProcessor = Text(in.pPrintProcessor);
      // A missing datatype becomes RAW.
      v.datatype = in.pDatatype ? Text(in.pDatatype) : std::u16string(u"RAW");
      v.parameters = Text(in.pParameters);
      v.attributes = in.Attributes;
      v.priority = in.Priority;
      v.defaultPriority = in.DefaultPriority;
      v.startTime = in.StartTime;
      v.untilTime = in.UntilTime;
      if (in.pDevMode) {
        // The public part must reach through dmFields for the sizes to mean anything.
        if (in.pDevMode->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
        const uint8_t *b = reinterpret_cast<const uint8_t *>(in.pDevMode);
        // The copy covers the public part and the driver's private bytes as the caller's devmode
        // sizes them.
        v.devMode.assign(b, b + in.pDevMode->dmSize + in.pDevMode->dmDriverExtra);
      }
      if (in.pSecurityDescriptor) {
        // A descriptor whose length comes back 0 is refused.
        size_t len = SecurityDescriptorLength(in.pSecurityDescriptor);
        if (!len) return Fail(ERROR_INVALID_PARAMETER);
        const uint8_t *b = static_cast<const uint8_t *>(in.pSecurityDescriptor);
        v.security.assign(b, b + len);
      }
      // Tells the core whether a descriptor was given, so v.security is used only then.
      e = SetPrinter2(id, v, in.pSecurityDescriptor != nullptr);
    } else {
      PRINTER_INFO_5W in;
      memcpy(&in, pPrinter, sizeof(in));
      if (!in.pPortName) return Fail(ERROR_INVALID_PARAMETER);
      v.port = Text(in.pPortName);
      v.attributes = in.Attributes;
      v.notSelectedTimeout = in.DeviceNotSelectedTimeout;
      v.retryTimeout = in.TransmissionRetryTimeout;
      e = SetPrinter5(id, v);
    }
    if (e) return Fail(e);
  } else if (Level != 0) {
    return Fail(ERROR_INVALID_LEVEL);
  } else if (Command == 0) {
    return Fail(ERROR_INVALID_PRINTER_COMMAND);
  }
  // Runs for levels 2 and 5 as well, with whatever Command they pass. Only level 0 refuses a zero
  // command.
  if (DWORD e = ControlPrinter(id, Command)) return Fail(e);
  return TRUE;
}

BOOL WINAPI EnumPrintersW(DWORD Flags, LPCWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
  CountCall("EnumPrintersW");
  // Both counts are zeroed before the level check, so every failure reports zero.
  if (!pcbNeeded || !pcReturned) return Fail(RPC_X_NULL_REF_POINTER);
  *pcbNeeded = 0;
  *pcReturned = 0;
  if (!ValidLevel(Level)) return Fail(ERROR_INVALID_LEVEL);
  std::vector<PRINTER_VALUES> list;
  // A service that cannot be asked is an error, not a spooler without printers.
  if ((Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME | PRINTER_ENUM_DEFAULT)) && (!Name || !*Name))
    if (DWORD e = ListPrinters(list)) return Fail(e);
  // The default printer is the first one listed.
  if ((Flags & PRINTER_ENUM_DEFAULT) && list.size() > 1) list.resize(1);
  if (!PackPrinters(list, Level, pPrinterEnum, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = static_cast<DWORD>(list.size());
  return TRUE;
}

BOOL WINAPI GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer) {
  CountCall("GetDefaultPrinterW");
  if (!pcchBuffer) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<PRINTER_VALUES> list;
  // A listing error is not reported as such; it leaves the list empty and gives
  // ERROR_FILE_NOT_FOUND.
  ListPrinters(list);
  if (list.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  // Counted in characters with the terminator: a printer named "P1" needs 3.
  DWORD need = static_cast<DWORD>(list[0].name.size() + 1);
  if (!pszBuffer || *pcchBuffer < need) {
    *pcchBuffer = need;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  memcpy(pszBuffer, list[0].name.c_str(), need * sizeof(WCHAR));
  *pcchBuffer = need;
  return TRUE;
}

BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
  CountCall("GetPrinterDriverDirectoryW");
  if (!pcbNeeded) return Fail(RPC_X_NULL_REF_POINTER);
  *pcbNeeded = 0;
  // Only this machine's spooler answers.
  if (pName != nullptr && *pName != 0) return Fail(ERROR_INVALID_NAME);
  if (pEnvironment != nullptr && *pEnvironment != 0 &&
      !platform::WStrEqualI(pEnvironment, u"Windows x64"))
    return Fail(ERROR_INVALID_ENVIRONMENT);
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  const char *given = std::getenv("CARD_DRIVER_DIR");
  // The variable is used only when it names an absolute host path starting with '/'; otherwise the
  // binary directory is used.
  std::string host = given != nullptr && given[0] == '/' ? given : platform::BinDirectory();
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  std::u16string path = platform::PathFromHost(host);
  // Counted in bytes with the terminator: a 10-character path needs 22 bytes.
  DWORD need = static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR));
  *pcbNeeded = need;
  if (!pDriverDirectory || cbBuf < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  memcpy(pDriverDirectory, path.c_str(), need);
  return TRUE;
}

BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPCWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded) {
  CountCall("GetPrinterDriverW");
  if (!pcbNeeded) return Fail(RPC_X_NULL_REF_POINTER);
  *pcbNeeded = 0;
  platform::SpoolerDriverSetup d;
  // The driver is looked up before the level is checked inside PackDriver, so handle and
  // environment errors come first.
  if (DWORD e = GetDriver(IdOf(hPrinter), pEnvironment, d)) return Fail(e);
  return PackDriver<DRIVER_INFO_1W, DRIVER_INFO_2W, DRIVER_INFO_3W>(d, Level, pDriverInfo, cbBuf, pcbNeeded);
}

BOOL WINAPI GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded) {
  CountCall("GetPrinterDriverA");
  if (!pcbNeeded) return Fail(RPC_X_NULL_REF_POINTER);
  *pcbNeeded = 0;
  std::u16string environment = TextA(pEnvironment);
  platform::SpoolerDriverSetup d;
  // A null ANSI environment stays null instead of becoming an empty string.
  if (DWORD e = GetDriver(IdOf(hPrinter), pEnvironment ? environment.c_str() : nullptr, d)) return Fail(e);
  // The ANSI record types make PackDriver write narrow texts.
  return PackDriver<DRIVER_INFO_1A, DRIVER_INFO_2A, DRIVER_INFO_3A>(d, Level, pDriverInfo, cbBuf, pcbNeeded);
}

DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) {
  CountCall("GetPrinterDataW");
  // The return address is that of this call's caller. ReadValue uses it to let the port's language
  // monitor read Password and to forward missing values.
  return ReadValue(hPrinter, kDriverDataKey, Text(pValueName), pType, pData, nSize, pcbNeeded, false,
                   __builtin_return_address(0));
}

DWORD WINAPI GetPrinterDataA(HANDLE hPrinter, LPCSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) {
  CountCall("GetPrinterDataA");
  // ANSI string data is narrowed in ReadValue, so sizes are ANSI byte counts.
  return ReadValue(hPrinter, kDriverDataKey, TextA(pValueName), pType, pData, nSize, pcbNeeded, true,
                   __builtin_return_address(0));
}

DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, DWORD Type, const BYTE *pData, DWORD cbData) {
  CountCall("SetPrinterDataW");
  auto name = NameOf(pValueName);
  // NameOf keeps a null name apart from an empty one, so WriteValue can refuse it.
  return WriteValue(hPrinter, kDriverDataKey, name ? &*name : nullptr, Type, pData, cbData);
}

DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                               DWORD nSize, LPDWORD pcbNeeded) {
  CountCall("GetPrinterDataExW");
  return ReadValue(hPrinter, Text(pKeyName), Text(pValueName), pType, pData, nSize, pcbNeeded, false,
                   __builtin_return_address(0));
}

DWORD WINAPI GetPrinterDataExA(HANDLE hPrinter, LPCSTR pKeyName, LPCSTR pValueName, LPDWORD pType, LPBYTE pData,
                               DWORD nSize, LPDWORD pcbNeeded) {
  CountCall("GetPrinterDataExA");
  // No return address is passed, so values of this call are never forwarded.
  return ReadValue(hPrinter, TextA(pKeyName), TextA(pValueName), pType, pData, nSize, pcbNeeded, true);
}

DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, const BYTE *pData,
                               DWORD cbData) {
  CountCall("SetPrinterDataExW");
  auto name = NameOf(pValueName);
  return WriteValue(hPrinter, Text(pKeyName), name ? &*name : nullptr, Type, pData, cbData);
}

DWORD WINAPI SetPrinterDataA(HANDLE hPrinter, LPCSTR pValueName, DWORD Type, const BYTE *pData, DWORD cbData) {
  CountCall("SetPrinterDataA");
  auto name = NameOfA(pValueName);
  // ANSI string data is widened before it is stored.
  return WriteValue(hPrinter, kDriverDataKey, name ? &*name : nullptr, Type, pData, cbData, true);
}

DWORD WINAPI SetPrinterDataExA(HANDLE hPrinter, LPCSTR pKeyName, LPCSTR pValueName, DWORD Type, const BYTE *pData,
                               DWORD cbData) {
  CountCall("SetPrinterDataExA");
  auto name = NameOfA(pValueName);
  return WriteValue(hPrinter, TextA(pKeyName), name ? &*name : nullptr, Type, pData, cbData, true);
}

DWORD WINAPI DeletePrinterDataA(HANDLE hPrinter, LPCSTR pValueName) {
  CountCall("DeletePrinterDataA");
  // A null name is refused; an empty one names a value.
  if (!pValueName) return ERROR_INVALID_PARAMETER;
  return DeleteData(IdOf(hPrinter), kDriverDataKey, TextA(pValueName));
}

DWORD WINAPI DeletePrinterDataExA(HANDLE hPrinter, LPCSTR pKeyName, LPCSTR pValueName) {
  CountCall("DeletePrinterDataExA");
  // A key is required here, unlike in the non-Ex call, which always uses PrinterDriverData.
  if (!pKeyName || !*pKeyName || !pValueName) return ERROR_INVALID_PARAMETER;
  return DeleteData(IdOf(hPrinter), TextA(pKeyName), TextA(pValueName));
}

DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPCWSTR pValueName) {
  CountCall("DeletePrinterDataW");
  if (!pValueName) return ERROR_INVALID_PARAMETER;
  return DeleteData(IdOf(hPrinter), kDriverDataKey, Text(pValueName));
}

DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName) {
  CountCall("DeletePrinterDataExW");
  if (!pKeyName || !*pKeyName || !pValueName) return ERROR_INVALID_PARAMETER;
  return DeleteData(IdOf(hPrinter), Text(pKeyName), Text(pValueName));
}

DWORD WINAPI DeletePrinterKeyW(HANDLE hPrinter, LPCWSTR pKeyName) {
  CountCall("DeletePrinterKeyW");
  // An empty key name is refused as well as a null one.
  if (!pKeyName || !*pKeyName) return ERROR_INVALID_PARAMETER;
  return DeleteKey(IdOf(hPrinter), Text(pKeyName));
}

DWORD WINAPI EnumPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPBYTE pEnumValues, DWORD cbEnumValues,
                                LPDWORD pcbEnumValues, LPDWORD pnEnumValues) {
  CountCall("EnumPrinterDataExW");
  // Both counts are zeroed before the key check, so every failure reports zero.
  if (!pcbEnumValues || !pnEnumValues) return RPC_X_NULL_REF_POINTER;
  *pcbEnumValues = 0;
  *pnEnumValues = 0;
  if (!pKeyName || !*pKeyName) return ERROR_INVALID_PARAMETER;
  std::vector<DATA_VALUE> list;
  if (DWORD e = EnumData(IdOf(hPrinter), Text(pKeyName), list)) return e;
  const std::u16string key = Text(pKeyName);
  // The Password value is dropped before packing, so it is neither listed nor counted in the size.
  std::erase_if(list, [&](const DATA_VALUE &v) { return IsPasswordValue(key, v.name); });
  BOOL ok = PackRecords<PRINTER_ENUM_VALUESW>(
      list.size(), pEnumValues, cbEnumValues, pcbEnumValues, [&](CPacker &p, size_t i, PRINTER_ENUM_VALUESW &r) {
        r.pValueName = p.Str(list[i].name);
        // The name's size is in bytes and includes the terminator: "ab" gives 6.
        r.cbValueName = static_cast<DWORD>((list[i].name.size() + 1) * sizeof(WCHAR));
        r.dwType = list[i].type;
        // Alignment 1 puts the data right after the preceding text; empty data gives a null
        // pointer and a zero size.
        r.pData = static_cast<LPBYTE>(p.Blob(list[i].data, 1));
        r.cbData = static_cast<DWORD>(list[i].data.size());
      });
  // Too small a buffer is reported as ERROR_MORE_DATA, as the data reads do, with *pcbEnumValues
  // holding the size needed.
  if (!ok) return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ERROR_MORE_DATA : GetLastError();
  *pnEnumValues = static_cast<DWORD>(list.size());
  return ERROR_SUCCESS;
}

BOOL WINAPI EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  CountCall("EnumFormsW");
  if (!pcbNeeded || !pcReturned) return Fail(RPC_X_NULL_REF_POINTER);
  *pcbNeeded = 0;
  *pcReturned = 0;
  std::vector<FORM_VALUES> list;
  // The handle is checked through the listing before the level.
  if (DWORD e = EnumForms(IdOf(hPrinter), list)) return Fail(e);
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!PackRecords<FORM_INFO_1W>(list.size(), pForm, cbBuf, pcbNeeded,
                                 [&](CPacker &p, size_t i, FORM_INFO_1W &r) { FillForm(p, list[i], r); }))
    return FALSE;
  *pcReturned = static_cast<DWORD>(list.size());
  return TRUE;
}

BOOL WINAPI GetFormW(HANDLE hPrinter, LPCWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded) {
  CountCall("GetFormW");
  if (!pcbNeeded) return Fail(RPC_X_NULL_REF_POINTER);
  *pcbNeeded = 0;
  // A null form name is refused before the lookup; an empty one reaches GetForm.
  if (!pFormName) return Fail(ERROR_INVALID_PARAMETER);
  FORM_VALUES f;
  if (DWORD e = GetForm(IdOf(hPrinter), Text(pFormName), f)) return Fail(e);
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  return PackRecords<FORM_INFO_1W>(1, pForm, cbBuf, pcbNeeded,
                                   [&](CPacker &p, size_t, FORM_INFO_1W &r) { FillForm(p, f, r); });
}

BOOL WINAPI AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm) {
  CountCall("AddFormW");
  // The level is checked before the record is read.
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  FORM_VALUES f;
  if (!ReadForm(pForm, f)) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = AddForm(IdOf(hPrinter), f)) return Fail(e);
  return TRUE;
}

BOOL WINAPI SetFormW(HANDLE hPrinter, LPCWSTR pFormName, DWORD Level, LPBYTE pForm) {
  CountCall("SetFormW");
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  FORM_VALUES f;
  // The name given and the name inside the record both reach the core's SetForm.
  if (!pFormName || !ReadForm(pForm, f)) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = SetForm(IdOf(hPrinter), Text(pFormName), f)) return Fail(e);
  return TRUE;
}

BOOL WINAPI DeleteFormW(HANDLE hPrinter, LPCWSTR pFormName) {
  CountCall("DeleteFormW");
  if (!pFormName) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = DeleteForm(IdOf(hPrinter), Text(pFormName))) return Fail(e);
  return TRUE;
}

DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  CountCall("StartDocPrinterW");
  // The wide and ANSI calls share StartDocOf; the ANSI texts are widened by TextOf.
  return StartDocOf<DOC_INFO_1W>(hPrinter, Level, pDocInfo);
}

DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  CountCall("StartDocPrinterA");
  return StartDocOf<DOC_INFO_1A>(hPrinter, Level, pDocInfo);
}

BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
  CountCall("StartPagePrinter");
  if (DWORD e = StartPage(IdOf(hPrinter))) return Fail(e);
  return TRUE;
}

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  // Bad arguments are refused before the byte count is touched.
  if (!pcWritten || (!pBuf && cbBuf)) {
    CountWriteCall();
    return Fail(RPC_X_NULL_REF_POINTER);
  }
  *pcWritten = 0;
  if (DWORD e = WriteJob(IdOf(hPrinter), static_cast<const uint8_t *>(pBuf), cbBuf)) return Fail(e);
  *pcWritten = cbBuf;
  // The write hook runs only after a successful write, with the full byte count.
  platform::SpoolerRunWriteHook(cbBuf);
  return TRUE;
}

BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
  CountCall("EndPagePrinter");
  if (DWORD e = EndPage(IdOf(hPrinter))) return Fail(e);
  return TRUE;
}

BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
  CountCall("EndDocPrinter");
  DESPOOL_JOB job;
  // Ends the document and fills in the job to send. A zero job id means there is nothing to
  // despool.
  if (DWORD e = EndDocForDespool(IdOf(hPrinter), job)) return Fail(e);
  if (job.jobId) Despool(job);
  return TRUE;
}

BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
  CountCall("AbortPrinter");
  // The core's EndDoc with its flag set. No despool follows, unlike EndDocPrinter.
  if (DWORD e = EndDoc(IdOf(hPrinter), true)) return Fail(e);
  return TRUE;
}

BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  CountCall("GetJobW");
  if (!pcbNeeded) return Fail(RPC_X_NULL_REF_POINTER);
  *pcbNeeded = 0;
  JOB_VALUES j;
  if (DWORD e = GetJob(IdOf(hPrinter), JobId, j)) return Fail(e);
  // Levels 1 and 2 are checked after the job lookup, so an unknown job reports its own error
  // first.
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  return PackJobs({j}, Level, pJob, cbBuf, pcbNeeded);
}

BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE, DWORD Command) {
  CountCall("SetJobW");
  // Only level 0 commands; a job record is never read.
  if (Level != 0) return Fail(ERROR_INVALID_LEVEL);
  DESPOOL_JOB restart;
  if (DWORD e = ControlJob(IdOf(hPrinter), JobId, Command, &restart)) return Fail(e);
  // ControlJob may hand back a job to send again, which is despooled after the command has been
  // applied.
  if (restart.jobId) Despool(restart);
  return TRUE;
}

BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned) {
  CountCall("EnumJobsW");
  // The wide call offers levels 1 and 2.
  return EnumJobsOf(hPrinter, FirstJob, NoJobs, Level, true, pcbNeeded, pcReturned,
                    [&](const std::vector<JOB_VALUES> &list) { return PackJobs(list, Level, pJob, cbBuf, pcbNeeded); });
}

BOOL WINAPI EnumJobsA(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned) {
  CountCall("EnumJobsA");
  // Passing false limits the ANSI call to level 1, and JOB_INFO_1A makes FillJob write narrow
  // texts.
  return EnumJobsOf(hPrinter, FirstJob, NoJobs, Level, false, pcbNeeded, pcReturned, [&](const std::vector<JOB_VALUES> &list) {
    return PackRecords<JOB_INFO_1A>(list.size(), pJob, cbBuf, pcbNeeded,
                                    [&](CPacker &p, size_t i, JOB_INFO_1A &r) { FillJob(p, list[i], r); });
  });
}
