/*
 * Forwards spooler calls to a service over a Unix stream socket whenever the CARD_SPOOLER_SOCKET
 * environment variable names one. Each call builds a request that starts with an op code, usually
 * followed by a handle. It sends the request on a pooled connection and reads an answer whose
 * first word is the error, and Answer parses whatever follows, which must be consumed exactly.
 * WriteJob gathers each handle's bytes in CLIENT::pending, and Flush sends them ahead of any later
 * call on that handle so the service sees calls in order. Disconnect resets the pool and the
 * resolved path; ServeHere marks this process as the service so that no call is forwarded.
 */
#include "spooler_remote.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/spooler_test.h"
#include "platform/text.h"
#include "spooler_wire.h"

namespace platform::spool::remote {
namespace {

// Connections are pooled: a call takes an idle one (or opens one), so a thread waiting
// for a printer change never holds up another thread's calls. The service knows handles by
// the calling process, so any connection of the process may use any of its handles.
struct CLIENT {
  // Guards every other field of CLIENT; it is never held across socket I/O.
  std::mutex lock;
  // An empty path means calls are not forwarded.
  std::string path;
  // Set once the environment has been read, and cleared only by Disconnect so that the next call
  // reads it again.
  bool resolved = false;
  // Connected sockets not in use, taken from the back; a socket goes back only after a whole
  // answer arrived, so its stream stays in step.
  std::vector<int> idle;
  std::map<HANDLE_ID, Bytes> pending;  // WritePrinter bytes not yet sent, by handle
  bool serving = false;                // this process is the service
};

CLIENT &Client() {
  static CLIENT client;
  return client;
}

// Whether calls go to the service, asked on every call: 1 yes, 0 no, -1 not yet resolved.
std::atomic<int> g_active{-1};

// Reads the environment only on the first call after a reset, and never in the service. It also
// refreshes g_active on each call, which keeps Active in line with the path.
std::string SocketPath() {
  CLIENT &c = Client();
  std::lock_guard<std::mutex> g(c.lock);
  if (!c.resolved && !c.serving) {
    const char *path = getenv("CARD_SPOOLER_SOCKET");
    c.path = path ? path : "";
    c.resolved = true;
  }
  g_active.store(c.path.empty() ? 0 : 1, std::memory_order_release);
  return c.path;
}

// A connected socket, or -1 with `error` saying why: the service's refusal as it gave it.
int Connect(DWORD &error) {
  error = RPC_S_SERVER_UNAVAILABLE;
  std::string path = SocketPath();
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  // Copies the terminator too; the size check above keeps it inside sun_path.
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  std::vector<uint8_t> hello;
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
    if (errno == EACCES) error = ERROR_ACCESS_DENIED;  // a socket this account may not reach
    close(fd);
    return -1;
  }
  // The service greets each connection with a message that must hold exactly one word.
  if (!WireReceive(fd, hello)) {
    close(fd);
    return -1;
  }
  // The service's first word says whether it serves this connection at all.
  CWireReader r(hello);
  uint32_t refusal = 0;
  if (!r.U32(refusal) || !r.End() || refusal != ERROR_SUCCESS) {
    close(fd);
    // A greeting with no word or with extra bytes gives RPC_S_CALL_FAILED. Only a well-formed
    // nonzero word is passed on to the caller as the refusal.
    error = r.End() && refusal != ERROR_SUCCESS ? refusal : RPC_S_CALL_FAILED;
    return -1;
  }
  return fd;
}

// One request, one answer. The answer's error comes first; `answer` reads on from there.
DWORD Call(const CWireWriter &request, std::vector<uint8_t> &answer) {
  CLIENT &c = Client();
  int fd = -1;
  {
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.idle.empty()) {
      fd = c.idle.back();
      c.idle.pop_back();
    }
  }
  if (fd < 0) {
    DWORD refused = 0;
    fd = Connect(refused);
    if (fd < 0) return refused;
  }
  if (!WireSend(fd, request.Data()) || !WireReceive(fd, answer) || answer.size() < 4) {
    close(fd);
    return RPC_S_CALL_FAILED;
  }
  {
    std::lock_guard<std::mutex> g(c.lock);
    c.idle.push_back(fd);
  }
  CWireReader r(answer);
  uint32_t error = 0;
  // This read cannot fail, since the answer holds at least 4 bytes.
  r.U32(error);
  return error;
}

// The op code goes out as 16 bits.
CWireWriter Request(SPOOL_OP op) {
  CWireWriter w;
  w.U16(static_cast<uint16_t>(op));
  return w;
}

// The handle follows the op code as 64 bits.
CWireWriter Request(SPOOL_OP op, HANDLE_ID handle) {
  CWireWriter w = Request(op);
  w.U64(handle);
  return w;
}

// Reads the fields after the error; a short or long answer is the service's fault.
template <typename READ>
DWORD Answer(DWORD error, const std::vector<uint8_t> &answer, READ read) {
  if (error != ERROR_SUCCESS) return error;
  CWireReader r(answer.data() + 4, answer.size() - 4);
  return read(r) && r.End() ? ERROR_SUCCESS : RPC_S_CALL_FAILED;
}

DWORD Simple(const CWireWriter &request) {
  std::vector<uint8_t> answer;
  return Call(request, answer);
}

// Splits the bytes into WriteJob requests of at most kWireMaxWrite each. For example, 2.5 times
// that size goes out as two full requests and one half-size one. It stops at the first error, and
// the unsent rest is lost because the caller already removed it from pending.
DWORD SendPending(HANDLE_ID handle, const uint8_t *data, size_t size) {
  while (size > 0) {
    size_t n = std::min(size, kWireMaxWrite);
    CWireWriter w = Request(SPOOL_OP::WriteJob, handle);
    w.Bytes(data, n);
    if (DWORD e = Simple(w)) return e;
    data += n;
    size -= n;
  }
  return ERROR_SUCCESS;
}

// What a handle gathered goes before any other call on it, so the service sees the calls
// in the order they were made.
DWORD Flush(HANDLE_ID handle) {
  Bytes bytes;
  {
    CLIENT &c = Client();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.pending.find(handle);
    if (it == c.pending.end()) return ERROR_SUCCESS;
    bytes.swap(it->second);
    c.pending.erase(it);
  }
  return SendPending(handle, bytes.data(), bytes.size());
}

}  // namespace

// Until the path is resolved, SocketPath decides the answer and stores it for later calls.
bool Active() {
  const int active = g_active.load(std::memory_order_acquire);
  return active < 0 ? !SocketPath().empty() : active != 0;
}

// Clears the path and sets serving, so later calls to SocketPath, even after a Disconnect, keep it
// empty and Active stays false.
void ServeHere() {
  CLIENT &c = Client();
  std::lock_guard<std::mutex> g(c.lock);
  c.serving = true;
  c.path.clear();
  g_active.store(0, std::memory_order_release);
}

// Bytes still pending are dropped without being sent.
void Disconnect() {
  CLIENT &c = Client();
  std::lock_guard<std::mutex> g(c.lock);
  for (int fd : c.idle) close(fd);
  c.idle.clear();
  c.pending.clear();
  c.resolved = false;
  g_active.store(-1, std::memory_order_release);
}

DWORD Open(const char16_t *name, ACCESS_MASK desired, HANDLE_ID &handle) {
  CWireWriter w = Request(SPOOL_OP::Open);
  // A flag tells the service whether the name was null, since a null name and an empty one both
  // send empty text. The name is cut at kWireMaxText characters.
  w.U32(name ? 1 : 0).Text(name ? std::u16string_view(name, WStrLenBounded(name, kWireMaxText)) : u"").U32(desired);
  std::vector<uint8_t> answer;
  return Answer(Call(w, answer), answer, [&](CWireReader &r) { return r.U64(handle); });
}

// Close is sent even when flushing failed. The Close error is reported first, and the flush error
// only if Close succeeded.
DWORD Close(HANDLE_ID handle) {
  DWORD flushed = Flush(handle);
  DWORD e = Simple(Request(SPOOL_OP::Close, handle));
  return e ? e : flushed;
}

DWORD GetPrinter(HANDLE_ID handle, PRINTER_VALUES &out, bool injected) {
  CWireWriter w = Request(SPOOL_OP::GetPrinter, handle);
  w.U32(injected ? 1 : 0);
  std::vector<uint8_t> answer;
  return Answer(Call(w, answer), answer, [&](CWireReader &r) { return WireGet(r, out); });
}

DWORD SetPrinter2(HANDLE_ID handle, const PRINTER_VALUES &in, bool setSecurity) {
  CWireWriter w = Request(SPOOL_OP::SetPrinter2, handle);
  WirePut(w, in);
  w.U32(setSecurity ? 1 : 0);
  return Simple(w);
}

DWORD SetPrinter5(HANDLE_ID handle, const PRINTER_VALUES &in) {
  CWireWriter w = Request(SPOOL_OP::SetPrinter5, handle);
  WirePut(w, in);
  return Simple(w);
}

DWORD ControlPrinter(HANDLE_ID handle, DWORD command) {
  CWireWriter w = Request(SPOOL_OP::ControlPrinter, handle);
  w.U32(command);
  return Simple(w);
}

DWORD ListPrinters(std::vector<PRINTER_VALUES> &out) {
  std::vector<uint8_t> answer;
  return Answer(Call(Request(SPOOL_OP::ListPrinters), answer), answer,
                [&](CWireReader &r) { return WireGetList(r, out); });
}

DWORD GetDriver(HANDLE_ID handle, const char16_t *environment, SpoolerDriverSetup &out) {
  CWireWriter w = Request(SPOOL_OP::GetDriver, handle);
  w.U32(environment ? 1 : 0)
      .Text(environment ? std::u16string_view(environment, WStrLenBounded(environment, kWireMaxText)) : u"");
  std::vector<uint8_t> answer;
  return Answer(Call(w, answer), answer, [&](CWireReader &r) { return WireGet(r, out); });
}

// An ERROR_MORE_DATA answer carries only the size needed, which is stored only when needed is not
// null. Any other answer is parsed as a value.
DWORD GetData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DATA_VALUE &out, bool forward,
              DWORD size, DWORD *needed) {
  CWireWriter w = Request(SPOOL_OP::GetData, handle);
  w.Text(key).Text(value).U32(size).U32(forward ? 1 : 0);
  std::vector<uint8_t> answer;
  DWORD e = Call(w, answer);
  if (e == ERROR_MORE_DATA) {
    CWireReader r(answer.data() + 4, answer.size() - 4);
    uint32_t n = 0;
    if (!r.U32(n) || !r.End()) return RPC_S_CALL_FAILED;
    if (needed) *needed = n;
    return e;
  }
  return Answer(e, answer, [&](CWireReader &r) { return WireGet(r, out); });
}

DWORD SetData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value, DWORD type, Bytes data) {
  CWireWriter w = Request(SPOOL_OP::SetData, handle);
  w.Text(key).Text(value).U32(type).Bytes(data);
  return Simple(w);
}

DWORD DeleteData(HANDLE_ID handle, std::u16string_view key, std::u16string_view value) {
  CWireWriter w = Request(SPOOL_OP::DeleteData, handle);
  w.Text(key).Text(value);
  return Simple(w);
}

DWORD DeleteKey(HANDLE_ID handle, std::u16string_view key) {
  CWireWriter w = Request(SPOOL_OP::DeleteKey, handle);
  w.Text(key);
  return Simple(w);
}

DWORD EnumData(HANDLE_ID handle, std::u16string_view key, std::vector<DATA_VALUE> &out) {
  CWireWriter w = Request(SPOOL_OP::EnumData, handle);
  w.Text(key);
  std::vector<uint8_t> answer;
  return Answer(Call(w, answer), answer, [&](CWireReader &r) { return WireGetList(r, out); });
}

DWORD EnumForms(HANDLE_ID handle, std::vector<FORM_VALUES> &out) {
  std::vector<uint8_t> answer;
  return Answer(Call(Request(SPOOL_OP::EnumForms, handle), answer), answer,
                [&](CWireReader &r) { return WireGetList(r, out); });
}

DWORD GetForm(HANDLE_ID handle, std::u16string_view name, FORM_VALUES &out) {
  CWireWriter w = Request(SPOOL_OP::GetForm, handle);
  w.Text(name);
  std::vector<uint8_t> answer;
  return Answer(Call(w, answer), answer, [&](CWireReader &r) { return WireGet(r, out); });
}

DWORD AddForm(HANDLE_ID handle, const FORM_VALUES &form) {
  CWireWriter w = Request(SPOOL_OP::AddForm, handle);
  WirePut(w, form);
  return Simple(w);
}

DWORD SetForm(HANDLE_ID handle, std::u16string_view name, const FORM_VALUES &form) {
  CWireWriter w = Request(SPOOL_OP::SetForm, handle);
  w.Text(name);
  WirePut(w, form);
  return Simple(w);
}

DWORD DeleteForm(HANDLE_ID handle, std::u16string_view name) {
  CWireWriter w = Request(SPOOL_OP::DeleteForm, handle);
  w.Text(name);
  return Simple(w);
}

DWORD StartDoc(HANDLE_ID handle, std::u16string_view document, std::u16string_view datatype, DWORD &jobId) {
  CWireWriter w = Request(SPOOL_OP::StartDoc, handle);
  w.Text(document).Text(datatype);
  std::vector<uint8_t> answer;
  DWORD e = Call(w, answer);
  return Answer(e, answer, [&](CWireReader &r) { return r.U32(jobId); });
}

DWORD StartPage(HANDLE_ID handle) {
  if (DWORD e = Flush(handle)) return e;
  return Simple(Request(SPOOL_OP::StartPage, handle));
}

// Bytes are only gathered until the handle holds kWireWriteBuffer of them, and success is returned
// meanwhile. A later send failure therefore surfaces on a later WriteJob or on the call that
// flushes.
DWORD WriteJob(HANDLE_ID handle, const uint8_t *data, size_t size) {
  Bytes full;
  {
    CLIENT &c = Client();
    std::lock_guard<std::mutex> g(c.lock);
    Bytes &pending = c.pending[handle];
    if (size) pending.insert(pending.end(), data, data + size);
    if (pending.size() < kWireWriteBuffer) return ERROR_SUCCESS;
    full.swap(pending);
    // The entry is erased, so that Flush finds nothing left for this handle.
    c.pending.erase(handle);
  }
  return SendPending(handle, full.data(), full.size());
}

DWORD EndPage(HANDLE_ID handle) {
  if (DWORD e = Flush(handle)) return e;
  return Simple(Request(SPOOL_OP::EndPage, handle));
}

// Aborting discards the gathered bytes unsent. A failed flush makes the service abort the job, and
// the flush error is returned ahead of EndDoc's own.
DWORD EndDoc(HANDLE_ID handle, bool abort) {
  DWORD flushed = abort ? ERROR_SUCCESS : Flush(handle);
  if (abort) {
    CLIENT &c = Client();
    std::lock_guard<std::mutex> g(c.lock);
    c.pending.erase(handle);
  }
  CWireWriter w = Request(SPOOL_OP::EndDoc, handle);
  // A job whose bytes did not all arrive is not printed: it is aborted.
  w.U32(abort || flushed ? 1 : 0);
  DWORD e = Simple(w);
  return flushed ? flushed : e;
}

DWORD GetJob(HANDLE_ID handle, DWORD jobId, JOB_VALUES &out) {
  CWireWriter w = Request(SPOOL_OP::GetJob, handle);
  w.U32(jobId);
  std::vector<uint8_t> answer;
  return Answer(Call(w, answer), answer, [&](CWireReader &r) { return WireGet(r, out); });
}

DWORD ControlJob(HANDLE_ID handle, DWORD jobId, DWORD command) {
  CWireWriter w = Request(SPOOL_OP::ControlJob, handle);
  w.U32(jobId).U32(command);
  return Simple(w);
}

DWORD ListJobs(HANDLE_ID handle, DWORD first, DWORD count, std::vector<JOB_VALUES> &out) {
  CWireWriter w = Request(SPOOL_OP::ListJobs, handle);
  w.U32(first).U32(count);
  std::vector<uint8_t> answer;
  return Answer(Call(w, answer), answer, [&](CWireReader &r) { return WireGetList(r, out); });
}

DWORD GetPortTarget(HANDLE_ID handle, PORT_TARGET &out) {
  std::vector<uint8_t> answer;
  return Answer(Call(Request(SPOOL_OP::GetPortTarget, handle), answer), answer,
                [&](CWireReader &r) { return WireGet(r, out); });
}

DWORD PrinterIdOf(HANDLE_ID handle, uint64_t &printerId) {
  std::vector<uint8_t> answer;
  return Answer(Call(Request(SPOOL_OP::PrinterId, handle), answer), answer,
                [&](CWireReader &r) { return r.U64(printerId); });
}

// The feed's first answer is the error word alone. On any failure the socket is closed and fd is
// set to -1.
DWORD Subscribe(HANDLE_ID handle, DWORD filter, int &fd) {
  // Not from the pool: this connection carries nothing but the feed.
  DWORD refused = 0;
  fd = Connect(refused);
  if (fd < 0) return refused;
  CWireWriter w = Request(SPOOL_OP::NotifyOpen, handle);
  w.U32(filter);
  std::vector<uint8_t> answer;
  DWORD e = RPC_S_CALL_FAILED;
  if (WireSend(fd, w.Data()) && WireReceive(fd, answer)) {
    CWireReader r(answer);
    uint32_t error = 0;
    e = r.U32(error) && r.End() ? error : RPC_S_CALL_FAILED;
  }
  if (e != ERROR_SUCCESS) {
    close(fd);
    fd = -1;
  }
  return e;
}

// Each message must be exactly one word of change bits. False means the feed broke or sent
// something else.
bool ReceiveChange(int fd, DWORD &change) {
  std::vector<uint8_t> message;
  if (!WireReceive(fd, message, 64)) return false;
  CWireReader r(message);
  uint32_t bits = 0;
  if (!r.U32(bits) || !r.End()) return false;
  change = bits;
  return true;
}

DWORD SendRecvBidi(HANDLE_ID handle, std::u16string_view action, const BIDI_REQUEST_CONTAINER &request,
                   PBIDI_RESPONSE_CONTAINER *response) {
  // The entry count is checked before anything is built. An entry that BidiValueFrom cannot
  // convert refuses the whole request.
  if (request.Count > kWireMaxBidiEntries) return ERROR_INVALID_PARAMETER;
  CWireWriter w = Request(SPOOL_OP::SendRecvBidi, handle);
  w.Text(action).U32(request.Version).U32(request.Flags).U32(request.Count);
  for (DWORD i = 0; i < request.Count; i++) {
    const BIDI_REQUEST_DATA &entry = request.aData[i];
    BIDI_VALUE v;
    if (!BidiValueFrom(entry.dwReqNumber, entry.pSchema, entry.data, v)) return ERROR_INVALID_PARAMETER;
    WirePut(w, v);
  }
  std::vector<uint8_t> answer;
  DWORD e = Call(w, answer);
  if (e != ERROR_SUCCESS) return e;
  CWireReader r(answer.data() + 4, answer.size() - 4);
  uint32_t version = 0, flags = 0, count = 0;
  // The answer's count is bounded by the same limit as the request's count, so no oversized
  // container is allocated.
  if (!r.U32(version) || !r.U32(flags) || !r.Count(count, 20) || count > kWireMaxBidiEntries) return RPC_S_CALL_FAILED;
  std::vector<BIDI_VALUE> entries(count);
  for (BIDI_VALUE &v : entries)
    if (!WireGet(r, v)) return RPC_S_CALL_FAILED;
  if (!r.End()) return RPC_S_CALL_FAILED;
  // The container comes from the router's zeroing allocator, so the caller frees it with
  // RouterFreeBidiResponseContainer. If one entry fails, the whole container is freed here, and
  // entries not yet filled are freed as null pointers.
  PBIDI_RESPONSE_CONTAINER out = RouterAllocBidiResponseContainer(count);
  if (!out) return ERROR_OUTOFMEMORY;
  out->Version = version;
  out->Flags = flags;
  for (uint32_t i = 0; i < count; i++)
    if (!BidiResponseEntryFrom(entries[i], out->aData[i])) {
      RouterFreeBidiResponseContainer(out);
      return ERROR_OUTOFMEMORY;
    }
  *response = out;
  return ERROR_SUCCESS;
}

// Sets are appended to what the caller passed in, up to kWireMaxCopyFileSets of them, each read as
// a key then a module.
DWORD CopyConnectionFiles(HANDLE_ID handle, std::u16string_view connection, std::vector<COPY_FILE_SET> &sets) {
  CWireWriter w = Request(SPOOL_OP::CopyConnectionFiles, handle);
  w.Text(connection);
  std::vector<uint8_t> answer;
  return Answer(Call(w, answer), answer, [&](CWireReader &r) {
    uint32_t count = 0;
    if (!r.U32(count) || count > kWireMaxCopyFileSets) return false;
    for (uint32_t i = 0; i < count; i++) {
      COPY_FILE_SET set;
      if (!r.Text(set.key) || !r.Text(set.module)) return false;
      sets.push_back(std::move(set));
    }
    return true;
  });
}

DWORD AddDriver(const SpoolerDriverSetup &driver) {
  CWireWriter w = Request(SPOOL_OP::AddDriver);
  WirePut(w, driver);
  return Simple(w);
}

DWORD AddPrinter(std::u16string_view name, std::u16string_view driver, const DEVMODEW *devMode,
                 std::u16string_view port) {
  CWireWriter w = Request(SPOOL_OP::AddPrinter);
  w.Text(name).Text(driver);
  // The DEVMODE goes out as dmSize plus dmDriverExtra bytes; a null one goes out as empty bytes.
  if (devMode) w.Bytes(reinterpret_cast<const uint8_t *>(devMode), size_t(devMode->dmSize) + devMode->dmDriverExtra);
  else w.Bytes(nullptr, 0);
  w.Text(port);
  return Simple(w);
}

DWORD DeletePrinter(std::u16string_view name) {
  CWireWriter w = Request(SPOOL_OP::DeletePrinter);
  w.Text(name);
  return Simple(w);
}

DWORD InitializePrinter(std::u16string_view name) {
  CWireWriter w = Request(SPOOL_OP::InitializePrinter);
  w.Text(name);
  return Simple(w);
}

}  // namespace platform::spool::remote

namespace platform {

// Disconnect comes first, so the next call reads the new variable on a fresh connection. A null
// path removes the variable, and calls stay local from then on.
void SpoolerUseService(const char *socketPath) {
  spool::remote::Disconnect();
  if (socketPath) setenv("CARD_SPOOLER_SOCKET", socketPath, 1);
  else unsetenv("CARD_SPOOLER_SOCKET");
}

}  // namespace platform
