/*
 * Encodes the spooler's wire messages and moves them over a stream socket. CWireWriter appends
 * fields as little-endian bytes. CWireReader reads them back with bounds checks that turn every
 * later read into a failure once one fails. WireSend and WireReceive frame a payload with a
 * four-byte length; receiving waits through AwaitBytes against the platform clock and grows the
 * buffer in steps charged to an optional CWireBudget, which WireRelease pays back. The rest writes
 * and reads the spooler records in a fixed field order, and converts bidi entries between caller
 * containers and owned BIDI_VALUEs.
 */
#include "spooler_wire.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/text.h"

namespace platform::spool {
namespace {

// Appends the low `bytes` bytes of v, least significant first, dropping the rest; v = 0x1234 with
// 2 bytes pushes 0x34 then 0x12.
void PutLe(std::vector<uint8_t> &out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The inverse of PutLe: the first byte is the lowest. The caller must ensure p holds `bytes`
// bytes.
uint64_t GetLe(const uint8_t *p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Every byte of the pieces, in as few writes as the socket takes them.
bool SendAll(int fd, iovec *piece, size_t count) {
  for (;;) {
    // Skips empty pieces so sendmsg is never handed an empty first piece; a list that is all empty
    // returns true without writing.
    while (count > 0 && piece->iov_len == 0) {
      ++piece;
      --count;
    }
    if (count == 0) return true;
    msghdr m{};
    m.msg_iov = piece;
    m.msg_iovlen = count;
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // process.
    ssize_t sent = sendmsg(fd, &m, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A send of zero bytes counts as failure, as does any error other than EINTR.
    if (sent <= 0) return false;
    // Advances the caller's iovecs past a partial send: with pieces of 4 and 100 bytes and sent =
    // 50, the first is emptied and the second moves to offset 46 with 54 bytes left.
    for (size_t n = static_cast<size_t>(sent); n > 0;) {
      const size_t took = std::min(n, piece->iov_len);
      piece->iov_base = static_cast<uint8_t *>(piece->iov_base) + took;
      piece->iov_len -= took;
      n -= took;
      if (piece->iov_len == 0) {
        ++piece;
        --count;
      }
    }
  }
}

// Until `fd` has bytes, has ended or has broken (recv tells which); false once none came for
// `stallMs` of platform time, or once the platform clock reached `wholeBy` (0: never). Virtual
// time moves only with this process's own sleeps, so there a silent peer is waited for as
// without a limit.
bool AwaitBytes(int fd, uint32_t stallMs, uint64_t wholeBy) {
  // With neither limit it returns at once, so the recv that follows blocks for as long as it
  // takes.
  if (stallMs == 0 && wholeBy == 0) return true;
  // The nearer of the two limits wins: stallMs 30000 at time 1000 with wholeBy 20000 gives a
  // deadline of 20000.
  uint64_t deadline = stallMs ? ClockNowMs() + stallMs : wholeBy;
  if (wholeBy) deadline = std::min(deadline, wholeBy);
  for (;;) {
    const uint64_t now = ClockNowMs();
    if (now >= deadline) return false;
    const uint64_t wall = ClockToWallMs(deadline - now);
    pollfd p{fd, POLLIN, 0};
    // A wall time of 0 makes poll wait without a timeout (-1); larger values are capped at
    // INT_MAX.
    int rc = poll(&p, 1, wall == 0 ? -1 : static_cast<int>(std::min<uint64_t>(wall, INT_MAX)));
    if (rc > 0) return true;
    // On EINTR the loop runs again and works out the time left from the clock afresh.
    if (rc < 0 && errno != EINTR) return false;
  }
}

// Fills exactly n bytes. The stall deadline restarts before each recv, while wholeBy stays fixed
// for the whole message.
bool ReceiveAll(int fd, uint8_t *p, size_t n, uint32_t stallMs, uint64_t wholeBy = 0) {
  while (n > 0) {
    if (!AwaitBytes(fd, stallMs, wholeBy)) return false;
    ssize_t got = recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    // A return of 0 means the peer closed before all n bytes came.
    if (got <= 0) return false;
    // Bytes that come after the message's time are too late, however they come.
    if (wholeBy && ClockNowMs() >= wholeBy) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

CWireWriter &CWireWriter::U16(uint16_t v) {
  PutLe(m_data, v, 2);
  return *this;
}

CWireWriter &CWireWriter::U32(uint32_t v) {
  PutLe(m_data, v, 4);
  return *this;
}

CWireWriter &CWireWriter::U64(uint64_t v) {
  PutLe(m_data, v, 8);
  return *this;
}

// A four-byte length, then the raw bytes; CWireReader::Bytes reads the same layout.
CWireWriter &CWireWriter::Bytes(const uint8_t *data, size_t size) {
  PutLe(m_data, size, 4);
  if (size) m_data.insert(m_data.end(), data, data + size);
  return *this;
}

// The count is in UTF-16 units and each unit takes two bytes, so "ab" takes 4 + 4 = 8 bytes.
CWireWriter &CWireWriter::Text(std::u16string_view s) {
  PutLe(m_data, s.size(), 4);
  for (char16_t c : s) PutLe(m_data, c, 2);
  return *this;
}

bool CWireReader::Take(void *out, size_t n) {
  // m_pos never passes m_size, so the subtraction cannot wrap. Setting m_ok makes every later read
  // fail and keeps End() false.
  if (!m_ok || m_size - m_pos < n) {
    m_ok = false;
    return false;
  }
  if (n) memcpy(out, m_data + m_pos, n);
  m_pos += n;
  return true;
}

bool CWireReader::U16(uint16_t &v) {
  uint8_t b[2];
  if (!Take(b, 2)) return false;
  v = static_cast<uint16_t>(GetLe(b, 2));
  return true;
}

bool CWireReader::U32(uint32_t &v) {
  uint8_t b[4];
  if (!Take(b, 4)) return false;
  v = static_cast<uint32_t>(GetLe(b, 4));
  return true;
}

bool CWireReader::U64(uint64_t &v) {
  uint8_t b[8];
  if (!Take(b, 8)) return false;
  v = GetLe(b, 8);
  return true;
}

bool CWireReader::Bytes(std::vector<uint8_t> &out, size_t limit) {
  uint32_t n = 0;
  if (!U32(n)) return false;
  // The length is checked against the limit and against what is left before anything is copied, so
  // a forged length allocates nothing.
  if (n > limit || n > m_size - m_pos) {
    m_ok = false;
    return false;
  }
  out.assign(m_data + m_pos, m_data + m_pos + n);
  m_pos += n;
  return true;
}

bool CWireReader::Text(std::u16string &out, size_t limit) {
  uint32_t n = 0;
  if (!U32(n)) return false;
  // What is left is halved because each character is two bytes: with 7 bytes left, at most 3
  // characters pass.
  if (n > limit || n > (m_size - m_pos) / 2) {
    m_ok = false;
    return false;
  }
  out.resize(n);
  for (uint32_t i = 0; i < n; i++) out[i] = static_cast<char16_t>(GetLe(m_data + m_pos + 2 * i, 2));
  m_pos += 2 * static_cast<size_t>(n);
  return true;
}

bool CWireReader::Count(uint32_t &n, size_t minItemBytes) {
  if (!U32(n)) return false;
  // With 40 bytes left and items of at least 4 bytes, a count above 10 is refused before any list
  // is reserved; minItemBytes 0 skips this check.
  if (n > kWireMaxList || (minItemBytes && n > (m_size - m_pos) / minItemBytes)) {
    m_ok = false;
    return false;
  }
  return true;
}

bool WireSend(int fd, const std::vector<uint8_t> &payload) {
  // An oversized payload is refused before any byte is written, so the stream stays framed.
  if (payload.size() > kWireMaxMessage) return false;
  uint8_t head[4];
  for (int i = 0; i < 4; i++) head[i] = static_cast<uint8_t>(payload.size() >> (8 * i));
  // Length and payload go in one write: the receiver bears only so much silence inside a
  // message, and a sender held up between two writes would leave one there.
  iovec pieces[2] = {{head, sizeof head}, {const_cast<uint8_t *>(payload.data()), payload.size()}};
  return SendAll(fd, pieces, 2);
}

bool CWireBudget::Take(size_t bytes) {
  size_t held = m_held.load();
  do {
    // Written as held > limit - bytes so the sum cannot overflow; when the exchange fails, held is
    // reloaded and checked again, so concurrent takers cannot go above the limit together.
    if (bytes > m_limit || held > m_limit - bytes) return false;
  } while (!m_held.compare_exchange_weak(held, held + bytes));
  return true;
}

// The older form: no time for the whole message and no budget.
bool WireReceive(int fd, std::vector<uint8_t> &payload, size_t limit, uint32_t stallMs) {
  WIRE_RECEIVE how;
  how.limit = limit;
  how.stallMs = stallMs;
  return WireReceive(fd, payload, how);
}

bool WireReceive(int fd, std::vector<uint8_t> &payload, const WIRE_RECEIVE &how) {
  uint8_t head[4];
  // The first byte is awaited with no limit; only after it do the stall and whole-message clocks
  // run.
  if (!ReceiveAll(fd, head, 1, 0)) return false;
  const uint64_t wholeBy = how.wholeMs ? ClockNowMs() + how.wholeMs : 0;
  if (!ReceiveAll(fd, head + 1, 3, how.stallMs, wholeBy)) return false;
  size_t n = static_cast<size_t>(GetLe(head, 4));
  // A length beyond the limit is refused before any memory is taken.
  if (n > how.limit) return false;
  // Each step at most doubles what arrived, so a client that only announces a length
  // holds one step of the service's memory.
  payload.clear();
  while (payload.size() < n) {
    // Step sizes for n = 300 KiB are 64, 64, 128 and then the last 44 KiB, so the buffer never
    // exceeds twice what has arrived.
    const size_t have = payload.size(), step = std::min(n - have, std::max(kWireGrowStep, have));
    const size_t held = payload.capacity();
    // Only growth beyond the capacity already held is charged; a buffer kept from an earlier
    // message already carries its charge.
    if (have + step > held) {
      // The budget is charged before the memory is taken, with all the buffer then holds.
      if (how.budget && !how.budget->Take(have + step - held)) return false;
      payload.reserve(have + step);
      // reserve may hand out more than was asked, and that excess is charged too. If it cannot be,
      // everything the buffer was charged with, its old capacity plus the new growth, is given
      // back and the buffer is freed.
      if (how.budget && payload.capacity() > have + step && !how.budget->Take(payload.capacity() - have - step)) {
        how.budget->Give(have + step);
        std::vector<uint8_t>().swap(payload);
        return false;
      }
    }
    payload.resize(have + step);
    // A failure here leaves the buffer and its charge in place for WireRelease.
    if (!ReceiveAll(fd, payload.data() + have, step, how.stallMs, wholeBy)) return false;
  }
  return true;
}

bool WireRelease(std::vector<uint8_t> &payload, CWireBudget *budget, size_t keep) {
  // A buffer of at most `keep` bytes stays allocated and charged for reuse by the next receive.
  if (payload.capacity() <= keep) return false;
  // Gives back the whole capacity, matching the charges WireReceive made as the buffer grew.
  if (budget) budget->Give(payload.capacity());
  std::vector<uint8_t>().swap(payload);
  return true;
}

}  // namespace platform::spool

namespace platform::spool {
namespace {

constexpr size_t kMaxRecordBlob = 1u << 20;  // device modes and security descriptors

// Eight 16-bit fields in SYSTEMTIME order; GetTime reads them in the same order.
void PutTime(CWireWriter &w, const SYSTEMTIME &t) {
  for (WORD v : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) w.U16(v);
}

bool GetTime(CWireReader &r, SYSTEMTIME &t) {
  WORD *fields[] = {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond, &t.wMilliseconds};
  for (WORD *f : fields)
    if (!r.U16(*f)) return false;
  return true;
}

// Keeps the 32-bit pattern, so a negative value survives: -1 travels as 0xFFFFFFFF and reads back
// as -1.
bool GetLong(CWireReader &r, LONG &v) {
  uint32_t u = 0;
  if (!r.U32(u)) return false;
  v = static_cast<LONG>(u);
  return true;
}

}  // namespace

// Ten texts, two blobs, then ten numbers; WireGet must read them in exactly this order.
void WirePut(CWireWriter &w, const PRINTER_VALUES &p) {
  for (const std::u16string *s : {&p.name, &p.share, &p.port, &p.driver, &p.comment, &p.location, &p.sepFile,
                                  &p.printProcessor, &p.datatype, &p.parameters})
    w.Text(*s);
  w.Bytes(p.devMode).Bytes(p.security);
  for (DWORD v : {p.attributes, p.priority, p.defaultPriority, p.startTime, p.untilTime, p.status, p.jobs, p.averagePpm,
                  p.notSelectedTimeout, p.retryTimeout})
    w.U32(v);
}

bool WireGet(CWireReader &r, PRINTER_VALUES &p) {
  std::u16string *texts[] = {&p.name,    &p.share,          &p.port,     &p.driver,     &p.comment,
                             &p.location, &p.sepFile, &p.printProcessor, &p.datatype, &p.parameters};
  for (std::u16string *s : texts)
    if (!r.Text(*s)) return false;
  // The device mode and security blobs are each held to kMaxRecordBlob, while the texts keep the
  // default kWireMaxText.
  if (!r.Bytes(p.devMode, kMaxRecordBlob) || !r.Bytes(p.security, kMaxRecordBlob)) return false;
  DWORD *numbers[] = {&p.attributes, &p.priority, &p.defaultPriority, &p.startTime, &p.untilTime,
                      &p.status,     &p.jobs,     &p.averagePpm,      &p.notSelectedTimeout, &p.retryTimeout};
  for (DWORD *v : numbers)
    if (!r.U32(*v)) return false;
  return true;
}

// The id comes first and the submit time last, mirrored by the reader below.
void WirePut(CWireWriter &w, const JOB_VALUES &j) {
  w.U32(j.id);
  for (const std::u16string *s : {&j.printer, &j.machine, &j.user, &j.document, &j.datatype, &j.statusText}) w.Text(*s);
  for (DWORD v : {j.status, j.priority, j.position, j.totalPages, j.pagesPrinted, j.size, j.copies}) w.U32(v);
  PutTime(w, j.submitted);
}

bool WireGet(CWireReader &r, JOB_VALUES &j) {
  if (!r.U32(j.id)) return false;
  std::u16string *texts[] = {&j.printer, &j.machine, &j.user, &j.document, &j.datatype, &j.statusText};
  for (std::u16string *s : texts)
    if (!r.Text(*s)) return false;
  DWORD *numbers[] = {&j.status, &j.priority, &j.position, &j.totalPages, &j.pagesPrinted, &j.size, &j.copies};
  for (DWORD *v : numbers)
    if (!r.U32(*v)) return false;
  return GetTime(r, j.submitted);
}

void WirePut(CWireWriter &w, const FORM_VALUES &f) {
  w.U32(f.flags).Text(f.name);
  // The signed sizes and margins are sent as their 32-bit patterns and restored by GetLong.
  for (LONG v : {f.size.cx, f.size.cy, f.area.left, f.area.top, f.area.right, f.area.bottom}) w.U32(static_cast<uint32_t>(v));
}

bool WireGet(CWireReader &r, FORM_VALUES &f) {
  return r.U32(f.flags) && r.Text(f.name) && GetLong(r, f.size.cx) && GetLong(r, f.size.cy) &&
         GetLong(r, f.area.left) && GetLong(r, f.area.top) && GetLong(r, f.area.right) && GetLong(r, f.area.bottom);
}

void WirePut(CWireWriter &w, const DATA_VALUE &v) { w.Text(v.name).U32(v.type).Bytes(v.data); }

// The data blob takes the default limit, the whole-message maximum.
bool WireGet(CWireReader &r, DATA_VALUE &v) { return r.Text(v.name) && r.U32(v.type) && r.Bytes(v.data); }

void WirePut(CWireWriter &w, const SpoolerDriverSetup &d) {
  w.Text(d.name).Text(d.environment).U32(d.version);
  for (const std::u16string *s : {&d.driverPath, &d.dataFile, &d.configFile, &d.helpFile, &d.monitorName,
                                  &d.defaultDataType})
    w.Text(*s);
  // The dependent files go as a count and then each name.
  w.U32(static_cast<uint32_t>(d.dependentFiles.size()));
  for (const std::u16string &f : d.dependentFiles) w.Text(f);
}

bool WireGet(CWireReader &r, SpoolerDriverSetup &d) {
  if (!r.Text(d.name) || !r.Text(d.environment) || !r.U32(d.version)) return false;
  std::u16string *texts[] = {&d.driverPath, &d.dataFile, &d.configFile, &d.helpFile, &d.monitorName,
                             &d.defaultDataType};
  for (std::u16string *s : texts)
    if (!r.Text(*s)) return false;
  uint32_t n = 0;
  // Each name is at least its four-byte length, so the count is bounded by what is left before the
  // list is sized.
  if (!r.Count(n, 4)) return false;
  d.dependentFiles.assign(n, std::u16string());
  for (std::u16string &f : d.dependentFiles)
    if (!r.Text(f)) return false;
  return true;
}

void WirePut(CWireWriter &w, const PORT_TARGET &t) {
  w.Text(t.printer).Text(t.port).Text(t.monitor).U32(t.administer ? 1 : 0);
}

bool WireGet(CWireReader &r, PORT_TARGET &t) {
  uint32_t administer = 0;
  // Only 0 or 1 is accepted for the flag; any other value makes the record malformed.
  if (!r.Text(t.printer) || !r.Text(t.port) || !r.Text(t.monitor) || !r.U32(administer) || administer > 1) return false;
  t.administer = administer != 0;
  return true;
}

namespace {

// Text types carry a string; scalar types carry a 32-bit value.
bool BidiTypeIsText(DWORD type) { return type == BIDI_STRING || type == BIDI_TEXT || type == BIDI_ENUM; }
bool BidiTypeIsScalar(DWORD type) { return type == BIDI_INT || type == BIDI_BOOL || type == BIDI_FLOAT; }

// A copy of a string that the router's free releases.
LPWSTR RouterString(const std::u16string &s) {
  // Room for a terminator is added; null is returned when allocation fails.
  auto *out = static_cast<LPWSTR>(malloc((s.size() + 1) * sizeof(WCHAR)));
  if (!out) return nullptr;
  if (!s.empty()) memcpy(out, s.data(), s.size() * sizeof(WCHAR));
  out[s.size()] = 0;
  return out;
}

}  // namespace

void WirePut(CWireWriter &w, const BIDI_VALUE &v) {
  w.U32(v.number).U32(v.result).U32(v.hasSchema ? 1 : 0).Text(v.schema).U32(v.type);
  // The payload depends on the type; a type in none of these sets, such as BIDI_NULL, ends the
  // entry after its type.
  if (BidiTypeIsScalar(v.type)) w.U32(v.scalar);
  else if (BidiTypeIsText(v.type)) w.Text(v.text);
  else if (v.type == BIDI_BLOB) w.Bytes(v.blob);
}

bool WireGet(CWireReader &r, BIDI_VALUE &v) {
  uint32_t hasSchema = 0;
  if (!r.U32(v.number) || !r.U32(v.result) || !r.U32(hasSchema) || hasSchema > 1 || !r.Text(v.schema) ||
      !r.U32(v.type) || v.type > BIDI_BLOB)
    return false;
  v.hasSchema = hasSchema != 0;
  if (BidiTypeIsScalar(v.type)) return r.U32(v.scalar);
  if (BidiTypeIsText(v.type)) return r.Text(v.text);
  if (v.type == BIDI_BLOB) return r.Bytes(v.blob, kWireMaxBidiBlob);
  return true;
}

bool BidiValueFrom(DWORD number, LPCWSTR schema, const BIDI_DATA &data, BIDI_VALUE &out) {
  out = BIDI_VALUE{};
  out.number = number;
  auto text = [](LPCWSTR s, std::u16string &to) {
    // The length is measured only up to kWireMaxText + 1 characters, so a long string is never
    // scanned to its end.
    size_t n = WStrLenBounded(s, kWireMaxText + 1);
    if (n > kWireMaxText) return false;
    to.assign(s, n);
    return true;
  };
  if (schema) {
    out.hasSchema = true;
    if (!text(schema, out.schema)) return false;
  }
  out.type = data.dwBidiType;
  if (out.type > BIDI_BLOB) return false;
  // A float's bits are copied into scalar unchanged, not converted.
  if (out.type == BIDI_INT) out.scalar = static_cast<uint32_t>(data.u.iData);
  else if (out.type == BIDI_BOOL) out.scalar = data.u.bData ? 1 : 0;
  else if (out.type == BIDI_FLOAT) memcpy(&out.scalar, &data.u.fData, sizeof(out.scalar));
  else if (BidiTypeIsText(out.type) && data.u.sData && !text(data.u.sData, out.text)) return false;
  else if (out.type == BIDI_BLOB) {
    const BINARY_CONTAINER &b = data.u.biData;
    if (b.cbBuf > kWireMaxBidiBlob || (b.cbBuf && !b.pData)) return false;
    if (b.cbBuf) out.blob.assign(b.pData, b.pData + b.cbBuf);
  }
  return true;
}

void BidiDataPointingInto(BIDI_VALUE &v, BIDI_DATA &data) {
  // The strings and blob point into v, so v must outlive data and stay unchanged while data is
  // used.
  data = BIDI_DATA{};
  data.dwBidiType = v.type;
  if (v.type == BIDI_INT) data.u.iData = static_cast<LONG>(v.scalar);
  else if (v.type == BIDI_BOOL) data.u.bData = v.scalar ? TRUE : FALSE;
  else if (v.type == BIDI_FLOAT) memcpy(&data.u.fData, &v.scalar, sizeof(v.scalar));
  else if (BidiTypeIsText(v.type)) data.u.sData = v.text.data();
  else if (v.type == BIDI_BLOB) {
    data.u.biData.cbBuf = static_cast<DWORD>(v.blob.size());
    data.u.biData.pData = v.blob.empty() ? nullptr : v.blob.data();
  }
}

bool BidiResponseEntryFrom(const BIDI_VALUE &v, BIDI_RESPONSE_DATA &out) {
  out = BIDI_RESPONSE_DATA{};
  out.dwResult = v.result;
  out.dwReqNumber = v.number;
  if (v.hasSchema && !(out.pSchema = RouterString(v.schema))) return false;
  // The local copy supplies only the scalar fields; every pointer into it is replaced below before
  // it goes out of scope.
  BIDI_VALUE copy = v;
  BidiDataPointingInto(copy, out.data);
  if (BidiTypeIsText(v.type)) {
    if (!(out.data.u.sData = RouterString(v.text))) return false;
  } else if (v.type == BIDI_BLOB) {
    // Cleared first so an empty blob leaves a null pointer instead of one into the copy.
    out.data.u.biData.pData = nullptr;
    if (!v.blob.empty()) {
      out.data.u.biData.pData = static_cast<BYTE *>(malloc(v.blob.size()));
      if (!out.data.u.biData.pData) return false;
      memcpy(out.data.u.biData.pData, v.blob.data(), v.blob.size());
    }
  }
  return true;
}

}  // namespace platform::spool
