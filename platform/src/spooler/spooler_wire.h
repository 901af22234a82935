// The messages between the winspool client and the spooler service over a local stream
// socket: each is a 32-bit little-endian length, then that many bytes. A request starts
// with its operation, an answer with its Win32 error; fields follow in a fixed order.
// Both sides read every field through CWireReader, which checks it against what is left
// of the message and against the field's own limit; a message that does not read whole
// is malformed and ends its connection.
#pragma once

#include <windows.h>
#include <winsplp.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::spool {

constexpr size_t kWireMaxMessage = (16u << 20) + (64u << 10);  // the largest value, with room
constexpr size_t kWireMaxText = 4096;                           // characters
constexpr size_t kWireMaxList = 65536;                          // items of a list
constexpr size_t kWireMaxCopyFileSets = 256;                    // sets a connection copies
constexpr size_t kWireMaxWrite = 1u << 20;                      // job bytes in one message
constexpr size_t kWireWriteBuffer = 64u << 10;                  // what a client gathers before sending
constexpr uint32_t kWireStallMs = 30000;                        // silence inside a message the service bears
constexpr uint32_t kWireWholeMs = 120000;                       // a message's first byte to its last, in the service
constexpr size_t kWireGrowStep = 64u << 10;                     // what a message's buffer first grows by
constexpr size_t kWireKeptBuffer = 2 * kWireGrowStep;           // a buffer kept for the next message

class CWireWriter {
 public:
  CWireWriter &U16(uint16_t v);
  CWireWriter &U32(uint32_t v);
  CWireWriter &U64(uint64_t v);
  CWireWriter &Bytes(const uint8_t *data, size_t size);
  CWireWriter &Bytes(const std::vector<uint8_t> &b) { return Bytes(b.data(), b.size()); }
  CWireWriter &Text(std::u16string_view s);
  const std::vector<uint8_t> &Data() const { return m_data; }
  std::vector<uint8_t> &Data() { return m_data; }

 private:
  std::vector<uint8_t> m_data;
};

class CWireReader {
 public:
  CWireReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
  explicit CWireReader(const std::vector<uint8_t> &b) : CWireReader(b.data(), b.size()) {}
  bool U16(uint16_t &v);
  bool U32(uint32_t &v);
  bool U64(uint64_t &v);
  // At most `limit` bytes.
  bool Bytes(std::vector<uint8_t> &out, size_t limit = kWireMaxMessage);
  bool Text(std::u16string &out, size_t limit = kWireMaxText);
  // A count of items that follow, each at least `minItemBytes` long.
  bool Count(uint32_t &n, size_t minItemBytes);
  // True when every field read and nothing is left over.
  bool End() const { return m_ok && m_pos == m_size; }
  bool Ok() const { return m_ok; }

 private:
  bool Take(void *out, size_t n);
  const uint8_t *m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_ok = true;
};

// What the messages received on a group of connections (one account's, in the service) may
// hold together: a message's buffer is charged as it grows, and given back when it is freed.
class CWireBudget {
 public:
  explicit CWireBudget(size_t limit) : m_limit(limit) {}
  // False, taking nothing, when `bytes` more would go above the limit.
  bool Take(size_t bytes);
  void Give(size_t bytes) { m_held -= bytes; }
  size_t Held() const { return m_held; }

 private:
  const size_t m_limit;
  std::atomic<size_t> m_held{0};
};

// How a message is received: its largest length; the silence inside it that is borne and the
// time from its first byte to its last (on the platform clock, 0: none); and the budget its
// buffer is charged to (none: no bound but the length).
struct WIRE_RECEIVE {
  size_t limit = kWireMaxMessage;
  uint32_t stallMs = 0;
  uint32_t wholeMs = 0;
  CWireBudget *budget = nullptr;
};

// Whole-message transfer on a connected stream socket. False on a closed, broken or
// malformed stream (a length beyond `limit`), with the connection left for closing.
// A message's buffer grows with the bytes that arrive, never ahead of them to the length
// it announces. With `stallMs`, a message whose bytes stop coming for that long on the
// platform clock is abandoned (false); the wait for a message to begin is never limited.
bool WireSend(int fd, const std::vector<uint8_t> &payload);
bool WireReceive(int fd, std::vector<uint8_t> &payload, size_t limit = kWireMaxMessage, uint32_t stallMs = 0);
// The same within `how`: a message that does not come whole within its time, or whose buffer
// would take the budget above its limit, is abandoned (false). A buffer received under a
// budget stays charged with all it holds until WireRelease frees it.
bool WireReceive(int fd, std::vector<uint8_t> &payload, const WIRE_RECEIVE &how);
// Frees a message's buffer that holds more than `keep` bytes and gives its charge back to
// `budget` (when given); true when it freed one.
bool WireRelease(std::vector<uint8_t> &payload, CWireBudget *budget, size_t keep = 0);

}  // namespace platform::spool

// The spooler's records on the wire, written and read the same way by both sides.
#include "spooler_core.h"

namespace platform::spool {

enum class SPOOL_OP : uint16_t {
  Open = 1,
  Close,
  GetPrinter,
  SetPrinter2,
  SetPrinter5,
  ControlPrinter,
  ListPrinters,
  GetDriver,
  GetData,
  SetData,
  DeleteData,
  DeleteKey,
  EnumData,
  EnumForms,
  GetForm,
  AddForm,
  SetForm,
  DeleteForm,
  StartDoc,
  StartPage,
  WriteJob,
  EndPage,
  EndDoc,
  GetJob,
  ControlJob,
  ListJobs,
  GetPortTarget,
  PrinterId,
  AddDriver,
  AddPrinter,
  DeletePrinter,
  InitializePrinter,
  // The connection becomes the printer's change feed: after the answer the service sends
  // a message of change bits for each matching change, until either side closes it.
  NotifyOpen,
  SendRecvBidi,
  // The client spooler's part of a connection: u64 handle, text connection name ->
  // u32 count, then each copied set's key and module.
  CopyConnectionFiles,
  Last
};

void WirePut(CWireWriter &w, const PRINTER_VALUES &p);
bool WireGet(CWireReader &r, PRINTER_VALUES &p);
void WirePut(CWireWriter &w, const JOB_VALUES &j);
bool WireGet(CWireReader &r, JOB_VALUES &j);
void WirePut(CWireWriter &w, const FORM_VALUES &f);
bool WireGet(CWireReader &r, FORM_VALUES &f);
void WirePut(CWireWriter &w, const DATA_VALUE &v);
bool WireGet(CWireReader &r, DATA_VALUE &v);
void WirePut(CWireWriter &w, const SpoolerDriverSetup &d);
bool WireGet(CWireReader &r, SpoolerDriverSetup &d);
void WirePut(CWireWriter &w, const PORT_TARGET &t);
bool WireGet(CWireReader &r, PORT_TARGET &t);

// One entry of a bidi request or response, its values owned. Strings and blobs keep to
// the wire's limits: a longer one is refused, never cut.
constexpr size_t kWireMaxBidiEntries = 256;
constexpr size_t kWireMaxBidiBlob = 1u << 20;
struct BIDI_VALUE {
  DWORD number = 0;  // dwReqNumber
  DWORD result = 0;  // a response's dwResult
  bool hasSchema = false;
  std::u16string schema;
  DWORD type = 0;       // BIDI_NULL ... BIDI_BLOB
  uint32_t scalar = 0;  // BIDI_INT, BIDI_BOOL, BIDI_FLOAT (its bits)
  std::u16string text;  // BIDI_STRING, BIDI_TEXT, BIDI_ENUM
  Bytes blob;           // BIDI_BLOB
};
void WirePut(CWireWriter &w, const BIDI_VALUE &v);
bool WireGet(CWireReader &r, BIDI_VALUE &v);
// From a caller's container entry; false when a field is beyond the limits or malformed.
bool BidiValueFrom(DWORD number, LPCWSTR schema, const BIDI_DATA &data, BIDI_VALUE &out);
// Into a container entry whose strings and blob point into `v` (a request in the service).
void BidiDataPointingInto(BIDI_VALUE &v, BIDI_DATA &data);
// Into a response entry allocated as the router allocates (RouterFreeBidiResponseContainer
// frees it); false when memory runs out.
bool BidiResponseEntryFrom(const BIDI_VALUE &v, BIDI_RESPONSE_DATA &out);

// Lists: a count, then the items.
template <typename T>
void WirePutList(CWireWriter &w, const std::vector<T> &list) {
  w.U32(static_cast<uint32_t>(list.size()));
  for (const T &item : list) WirePut(w, item);
}
template <typename T>
bool WireGetList(CWireReader &r, std::vector<T> &list) {
  uint32_t n = 0;
  if (!r.Count(n, 4)) return false;
  list.clear();
  list.reserve(n);
  for (uint32_t i = 0; i < n; i++) {
    list.emplace_back();
    if (!WireGet(r, list.back())) return false;
  }
  return true;
}

}  // namespace platform::spool
