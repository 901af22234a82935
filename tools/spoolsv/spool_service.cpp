#include "spool_service.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <winddiui.h>
#include <winspool.h>
#include <winsplp.h>

#include "platform/clock.h"
#include "platform/spooler_test.h"
#include "platform/text.h"
#include "platform/usbmon.h"
#include "spooler_persist.h"

namespace platform::spool {
namespace {

constexpr char16_t kDriverDataKey[] = u"PrinterDriverData";

bool IsPasswordValue(std::u16string_view key, std::u16string_view value) {
  return WStrEqualI(key, kDriverDataKey) && WStrEqualI(value, u"Password");
}

// The largest value a client may ask the language monitor for in one read.
constexpr DWORD kMaxForwardBytes = 1u << 20;

// A reader that is not the language monitor: forwarded reads are the client's.
void NotTheMonitor() {}

// Out of descriptors, how long the accept loop waits for a connection to end before it
// tries again.
constexpr uint32_t kAcceptPauseMs = 1000;

// A client the service does not serve hears why, in place of the greeting.
void Refuse(int fd, DWORD error) {
  CWireWriter refusal;
  refusal.U32(error);
  WireSend(fd, refusal.Data());
  close(fd);
}

// The kept state back into the core. Jobs that were whole come back for despooling (a paused
// one, or one whose end may have reached the printer, waits in the queue); a job whose writer
// had not ended it when the service stopped is removed, as its client's next call fails.
DWORD RestoreFromStore(CSpoolStore &store, std::vector<DESPOOL_JOB> &pending) {
  std::vector<SpoolerDriverSetup> drivers;
  std::vector<PRINTER_VALUES> printers;
  std::vector<FORM_VALUES> forms;
  std::vector<STORED_JOB> jobs;
  if (!store.LoadDrivers(drivers) || !store.LoadPrinters(printers) || !store.LoadForms(forms) || !store.LoadJobs(jobs))
    return ERROR_INVALID_DATA;
  for (const SpoolerDriverSetup &d : drivers)
    if (DWORD e = RestoreDriver(d)) return e;
  for (const PRINTER_VALUES &p : printers) {
    if (DWORD e = RestorePrinter(p)) return e;
    std::vector<STORED_DATA> data;
    if (!store.LoadData(p.name, data)) return ERROR_INVALID_DATA;
    for (const STORED_DATA &d : data)
      if (DWORD e = RestoreData(p.name, d.key, d.value)) return e;
  }
  for (const FORM_VALUES &f : forms)
    if (DWORD e = RestoreForm(f)) return e;
  for (const STORED_JOB &j : jobs) {
    DESPOOL_JOB despool;
    if (j.state == JOB_STATE::Spooling || RestoreJob(j, despool) != ERROR_SUCCESS) {
      store.DeleteJob(j.values.id);
      continue;
    }
    if (despool.jobId) pending.push_back(std::move(despool));
  }
  return ERROR_SUCCESS;
}

}  // namespace

CSpoolService::~CSpoolService() {
  Stop();
  SetPersistence(nullptr);
}

bool CSpoolService::LoadAccounts(const std::string &path, std::string &why) {
  std::ifstream in(path);
  if (!in) {
    why = "the account table " + path + " cannot be read";
    return false;
  }
  std::vector<SERVICE_ACCOUNT> accounts;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string uid, role, name;
    if (!(fields >> uid)) continue;
    fields >> role >> name;
    char *end = nullptr;
    unsigned long value = strtoul(uid.c_str(), &end, 10);
    if (!end || *end || uid.empty() || value > 0x7FFFFFFFul || (role != "user" && role != "administrator")) {
      why = path + ":" + std::to_string(number) + ": expected \"<uid> user|administrator [name]\"";
      return false;
    }
    SERVICE_ACCOUNT a;
    a.uid = static_cast<uid_t>(value);
    a.administrator = role == "administrator";
    a.name = AnsiToWide(name.empty() ? uid : name);
    accounts.push_back(std::move(a));
  }
  m_accounts = std::move(accounts);
  m_haveAccounts = true;
  return true;
}

const SERVICE_ACCOUNT *CSpoolService::AccountOf(uid_t uid) const {
  for (const SERVICE_ACCOUNT &a : m_accounts)
    if (a.uid == uid) return &a;
  return nullptr;
}

bool CSpoolService::Start(const std::string &directory, std::string &why) {
  if (!m_haveAccounts) {
    SERVICE_ACCOUNT self;
    self.uid = geteuid();
    self.administrator = true;
    const char *user = getenv("USER");
    self.name = AnsiToWide(user && *user ? user : "spooler");
    m_accounts = {self};
    m_haveAccounts = true;
  }
  STORE_OPEN opened = m_store.Open(directory, why);
  if (opened != STORE_OPEN::Ok) return false;
  std::vector<DESPOOL_JOB> pending;
  if (DWORD e = RestoreFromStore(m_store, pending)) {
    why = "the spooler database could not be read back (error " + std::to_string(e) + ")";
    return false;
  }
  SetPersistence(&m_store);
  for (DESPOOL_JOB &job : pending) Queue(std::move(job));
  return true;
}

bool CSpoolService::Listen(const std::string &socketPath, std::string &why) {
  sockaddr_un addr{};
  if (socketPath.size() >= sizeof(addr.sun_path)) {
    why = "the socket path is too long";
    return false;
  }
  m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) {
    why = std::string("no socket: ") + strerror(errno);
    return false;
  }
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // A socket left by a service that died is replaced; a live one is not.
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe >= 0 && connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
    close(probe);
    why = "a spooler service already listens on " + socketPath;
    return false;
  }
  if (probe >= 0) close(probe);
  struct stat st {};
  if (lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(socketPath.c_str());
  // Bound owner-only and opened up afterwards: the umask is the process's, and the store's
  // files are being made by other threads.
  mode_t old = umask(077);
  int rc = bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
  umask(old);
  if (rc != 0 || chmod(socketPath.c_str(), 0666) != 0 || listen(m_listen, 64) != 0) {
    why = "cannot listen on " + socketPath + ": " + strerror(errno);
    return false;
  }
  m_socketPath = socketPath;
  m_reserve = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return true;
}

void CSpoolService::Run() {
  while (!m_stopping) {
    pollfd p{m_listen, POLLIN, 0};
    int ready = poll(&p, 1, 200);
    if (ready <= 0) continue;
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // The client stays queued, and accept would fail on it again at once.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) OutOfDescriptors();
      continue;
    }
    ucred cred{};
    socklen_t len = sizeof(cred);
    const SERVICE_ACCOUNT *account = nullptr;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred))
      account = AccountOf(cred.uid);
    if (!account) {
      // An account the service does not know is not served at all.
      Refuse(fd, ERROR_ACCESS_DENIED);
      continue;
    }
    std::lock_guard<std::mutex> g(m_lock);
    int &connections = m_accountConnections[account->uid];
    if (connections >= kMaxAccountConnections) {
      Refuse(fd, ERROR_NOT_ENOUGH_QUOTA);
      continue;
    }
    std::shared_ptr<CWireBudget> &budget = m_accountBudgets[account->uid];
    if (!budget) budget = std::make_shared<CWireBudget>(kMaxAccountMessageBytes);
    try {
      // It starts serving once this lock is let go.
      std::thread(&CSpoolService::Serve, this, fd, *account, cred.pid, budget).detach();
    } catch (const std::system_error &) {
      if (connections == 0) {
        m_accountConnections.erase(account->uid);
        m_accountBudgets.erase(account->uid);
      }
      Refuse(fd, ERROR_NO_SYSTEM_RESOURCES);
      continue;
    }
    connections++;
    m_open.insert(fd);
    m_live++;
  }
}

void CSpoolService::OutOfDescriptors() {
  // The descriptor held back takes the client, which is told why it is not served.
  if (m_reserve >= 0) {
    close(m_reserve);
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) Refuse(fd, ERROR_NO_SYSTEM_RESOURCES);
    m_reserve = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && m_reserve >= 0) return;
  }
  // Another thread took it: the next try waits until a connection ends, or a while.
  std::unique_lock<std::mutex> g(m_lock);
  const int live = m_live;
  m_ended.wait_for(g, std::chrono::milliseconds(std::max<uint64_t>(ClockToWallMs(kAcceptPauseMs), 1)),
                   [&] { return m_stopping || m_live < live; });
  g.unlock();
  if (m_reserve < 0) m_reserve = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void CSpoolService::Stop() {
  m_stopping = true;
  // A write, a value request or a document's start waiting for a printer that takes nothing
  // gives up now: the stop waits for no printer.
  UsbMonStop();
  if (m_listen >= 0) {
    close(m_listen);
    m_listen = -1;
    if (!m_socketPath.empty()) unlink(m_socketPath.c_str());
  }
  if (m_reserve >= 0) {
    close(m_reserve);
    m_reserve = -1;
  }
  std::unique_lock<std::mutex> g(m_lock);
  for (int fd : m_open) shutdown(fd, SHUT_RDWR);
  m_ended.wait(g, [&] { return m_live == 0; });
  m_wake.notify_all();
  g.unlock();
  for (auto &[name, q] : m_queues)
    if (q.worker.joinable()) q.worker.join();
}

void CSpoolService::Serve(int fd, SERVICE_ACCOUNT account, pid_t pid, std::shared_ptr<CWireBudget> budget) {
  CONNECTION c;
  c.fd = fd;
  c.account = account;
  {
    std::lock_guard<std::mutex> g(m_lock);
    std::shared_ptr<SESSION> &session = m_sessions[pid];
    if (!session) session = std::make_shared<SESSION>();
    session->connections++;
    c.session = session;
  }
  CALLER caller{account.name, account.administrator};
  CCallerScope scope(caller);
  CWireWriter hello;
  hello.U32(ERROR_SUCCESS);
  bool alive = WireSend(fd, hello.Data());
  std::vector<uint8_t> request;
  WIRE_RECEIVE how;
  how.stallMs = kWireStallMs;
  how.wholeMs = kWireWholeMs;
  how.budget = budget.get();
  while (alive && !m_stopping && WireReceive(fd, request, how)) {
    if (IsNotifyOpen(request)) {
      ServeChanges(c, request);  // the connection is the feed until it ends
      break;
    }
    CWireWriter answer;
    if (!Handle(c, request, answer)) break;  // malformed: this connection ends, nothing else
    // A large message's buffer goes once it is served: between messages a connection keeps
    // a small one.
    WireRelease(request, budget.get(), kWireKeptBuffer);
    alive = WireSend(fd, answer.Data());
  }
  WireRelease(request, budget.get());
  std::set<HANDLE_ID> orphans;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (--c.session->connections == 0) {
      std::lock_guard<std::mutex> s(c.session->lock);
      orphans.swap(c.session->handles);
      m_sessions.erase(pid);
    }
  }
  // What the client process left open goes with it; a job it was still writing is removed.
  for (HANDLE_ID h : orphans) Close(h);
  std::lock_guard<std::mutex> g(m_lock);
  // Closed under the lock: the accept loop may be given the same number at once.
  close(fd);
  m_open.erase(fd);
  if (--m_accountConnections[account.uid] == 0) {
    m_accountConnections.erase(account.uid);
    m_accountBudgets.erase(account.uid);
  }
  m_live--;
  m_ended.notify_all();
}

bool CSpoolService::Handle(CONNECTION &c, const std::vector<uint8_t> &request, CWireWriter &a) {
  CWireReader r(request);
  uint16_t opCode = 0;
  if (!r.U16(opCode) || opCode == 0 || opCode >= static_cast<uint16_t>(SPOOL_OP::Last)) return false;
  SPOOL_OP op = static_cast<SPOOL_OP>(opCode);
  // Every request but the first names a handle this connection opened.
  HANDLE_ID h = 0;
  if (op != SPOOL_OP::Open && op != SPOOL_OP::ListPrinters && op != SPOOL_OP::AddDriver &&
      op != SPOOL_OP::AddPrinter && op != SPOOL_OP::DeletePrinter && op != SPOOL_OP::InitializePrinter) {
    if (!r.U64(h)) return false;
    std::lock_guard<std::mutex> g(c.session->lock);
    if (!c.session->handles.count(h)) {
      a.U32(ERROR_INVALID_HANDLE);
      return true;
    }
  }
  switch (op) {
    case SPOOL_OP::Open: {
      uint32_t present = 0, desired = 0;
      std::u16string name;
      if (!r.U32(present) || present > 1 || !r.Text(name) || !r.U32(desired) || !r.End()) return false;
      HANDLE_ID opened = 0;
      DWORD e = Open(present ? name.c_str() : nullptr, desired, opened);
      if (!e) {
        std::lock_guard<std::mutex> g(c.session->lock);
        c.session->handles.insert(opened);
      }
      a.U32(e).U64(opened);
      return true;
    }
    case SPOOL_OP::Close: {
      if (!r.End()) return false;
      DWORD e = Close(h);
      std::lock_guard<std::mutex> g(c.session->lock);
      c.session->handles.erase(h);
      a.U32(e);
      return true;
    }
    case SPOOL_OP::GetPrinter: {
      uint32_t injected = 0;
      if (!r.U32(injected) || !r.End()) return false;
      PRINTER_VALUES p;
      DWORD e = GetPrinter(h, p, injected != 0);
      a.U32(e);
      if (!e) WirePut(a, p);
      return true;
    }
    case SPOOL_OP::SetPrinter2: {
      PRINTER_VALUES p;
      uint32_t setSecurity = 0;
      if (!WireGet(r, p) || !r.U32(setSecurity) || !r.End()) return false;
      a.U32(SetPrinter2(h, p, setSecurity != 0));
      return true;
    }
    case SPOOL_OP::SetPrinter5: {
      PRINTER_VALUES p;
      if (!WireGet(r, p) || !r.End()) return false;
      a.U32(SetPrinter5(h, p));
      return true;
    }
    case SPOOL_OP::ControlPrinter: {
      uint32_t command = 0;
      if (!r.U32(command) || !r.End()) return false;
      a.U32(ControlPrinter(h, command));
      m_wake.notify_all();  // a resumed printer's jobs go on
      return true;
    }
    case SPOOL_OP::ListPrinters: {
      if (!r.End()) return false;
      std::vector<PRINTER_VALUES> list;
      DWORD e = ListPrinters(list);
      a.U32(e);
      if (!e) WirePutList(a, list);
      return true;
    }
    case SPOOL_OP::GetDriver: {
      uint32_t present = 0;
      std::u16string environment;
      if (!r.U32(present) || present > 1 || !r.Text(environment) || !r.End()) return false;
      SpoolerDriverSetup d;
      DWORD e = GetDriver(h, present ? environment.c_str() : nullptr, d);
      a.U32(e);
      if (!e) WirePut(a, d);
      return true;
    }
    case SPOOL_OP::GetData: {
      std::u16string key, value;
      uint32_t size = 0, forward = 0;
      if (!r.Text(key) || !r.Text(value) || !r.U32(size) || !r.U32(forward) || forward > 1 || !r.End()) return false;
      // The password waits for the port's language monitor, which runs here, not in a client.
      if (IsPasswordValue(key, value)) {
        a.U32(ERROR_ACCESS_DENIED);
        return true;
      }
      DATA_VALUE v;
      DWORD e = GetData(h, key, value, v);
      if (e == ERROR_FILE_NOT_FOUND && forward && WStrEqualI(key, kDriverDataKey) && !value.empty()) {
        // Asked of the language monitor, under the caller's identity (this thread's).
        std::vector<uint8_t> buffer(std::min(size, kMaxForwardBytes));
        DWORD type = REG_BINARY, needed = 0;
        e = ForwardRead(h, value, reinterpret_cast<const void *>(&NotTheMonitor), &type, buffer.data(),
                        static_cast<DWORD>(buffer.size()), &needed);
        a.U32(e);
        if (e == ERROR_SUCCESS) {
          buffer.resize(needed);
          WirePut(a, DATA_VALUE{value, type, buffer});
        } else if (e == ERROR_MORE_DATA) {
          a.U32(needed);
        }
        return true;
      }
      a.U32(e);
      if (!e) WirePut(a, v);
      return true;
    }
    case SPOOL_OP::SetData: {
      std::u16string key, value;
      uint32_t type = 0;
      Bytes data;
      if (!r.Text(key) || !r.Text(value) || !r.U32(type) || !r.Bytes(data) || !r.End()) return false;
      a.U32(SetData(h, key, value, type, std::move(data)));
      return true;
    }
    case SPOOL_OP::DeleteData: {
      std::u16string key, value;
      if (!r.Text(key) || !r.Text(value) || !r.End()) return false;
      a.U32(DeleteData(h, key, value));
      return true;
    }
    case SPOOL_OP::DeleteKey: {
      std::u16string key;
      if (!r.Text(key) || !r.End()) return false;
      a.U32(DeleteKey(h, key));
      return true;
    }
    case SPOOL_OP::EnumData: {
      std::u16string key;
      if (!r.Text(key) || !r.End()) return false;
      std::vector<DATA_VALUE> list;
      DWORD e = EnumData(h, key, list);
      // The password is never handed out, not even in a list.
      std::erase_if(list, [&](const DATA_VALUE &v) { return IsPasswordValue(key, v.name); });
      a.U32(e);
      if (!e) WirePutList(a, list);
      return true;
    }
    case SPOOL_OP::EnumForms: {
      if (!r.End()) return false;
      std::vector<FORM_VALUES> list;
      DWORD e = EnumForms(h, list);
      a.U32(e);
      if (!e) WirePutList(a, list);
      return true;
    }
    case SPOOL_OP::GetForm: {
      std::u16string name;
      if (!r.Text(name) || !r.End()) return false;
      FORM_VALUES f;
      DWORD e = GetForm(h, name, f);
      a.U32(e);
      if (!e) WirePut(a, f);
      return true;
    }
    case SPOOL_OP::AddForm: {
      FORM_VALUES f;
      if (!WireGet(r, f) || !r.End()) return false;
      a.U32(AddForm(h, f));
      return true;
    }
    case SPOOL_OP::SetForm: {
      std::u16string name;
      FORM_VALUES f;
      if (!r.Text(name) || !WireGet(r, f) || !r.End()) return false;
      a.U32(SetForm(h, name, f));
      return true;
    }
    case SPOOL_OP::DeleteForm: {
      std::u16string name;
      if (!r.Text(name) || !r.End()) return false;
      a.U32(DeleteForm(h, name));
      return true;
    }
    case SPOOL_OP::StartDoc: {
      std::u16string document, datatype;
      if (!r.Text(document) || !r.Text(datatype) || !r.End()) return false;
      DWORD jobId = 0;
      DWORD e = StartDoc(h, document, datatype, jobId);
      a.U32(e).U32(jobId);
      return true;
    }
    case SPOOL_OP::StartPage:
      if (!r.End()) return false;
      a.U32(StartPage(h));
      return true;
    case SPOOL_OP::EndPage:
      if (!r.End()) return false;
      a.U32(EndPage(h));
      return true;
    case SPOOL_OP::WriteJob: {
      Bytes data;
      if (!r.Bytes(data, kWireMaxWrite) || !r.End()) return false;
      a.U32(WriteJob(h, data.data(), data.size()));
      return true;
    }
    case SPOOL_OP::EndDoc: {
      uint32_t abort = 0;
      if (!r.U32(abort) || abort > 1 || !r.End()) return false;
      if (abort) {
        a.U32(EndDoc(h, true));
        return true;
      }
      DESPOOL_JOB job;
      DWORD e = EndDocForDespool(h, job);
      if (!e && job.jobId) Queue(std::move(job));
      a.U32(e);
      return true;
    }
    case SPOOL_OP::GetJob: {
      uint32_t jobId = 0;
      if (!r.U32(jobId) || !r.End()) return false;
      JOB_VALUES j;
      DWORD e = GetJob(h, jobId, j);
      a.U32(e);
      if (!e) WirePut(a, j);
      return true;
    }
    case SPOOL_OP::ControlJob: {
      uint32_t jobId = 0, command = 0;
      if (!r.U32(jobId) || !r.U32(command) || !r.End()) return false;
      DESPOOL_JOB restart;
      DWORD e = ControlJob(h, jobId, command, &restart);
      if (!e && restart.jobId) Queue(std::move(restart));
      a.U32(e);
      return true;
    }
    case SPOOL_OP::ListJobs: {
      uint32_t first = 0, count = 0;
      if (!r.U32(first) || !r.U32(count) || !r.End()) return false;
      std::vector<JOB_VALUES> list;
      DWORD e = ListJobs(h, first, count, list);
      a.U32(e);
      if (!e) WirePutList(a, list);
      return true;
    }
    case SPOOL_OP::GetPortTarget: {
      if (!r.End()) return false;
      PORT_TARGET t;
      DWORD e = GetPortTarget(h, t);
      a.U32(e);
      if (!e) WirePut(a, t);
      return true;
    }
    case SPOOL_OP::PrinterId: {
      if (!r.End()) return false;
      uint64_t id = 0;
      DWORD e = PrinterIdOf(h, id);
      a.U32(e).U64(id);
      return true;
    }
    case SPOOL_OP::AddDriver: {
      SpoolerDriverSetup d;
      if (!WireGet(r, d) || !r.End()) return false;
      if (!c.account.administrator) {
        a.U32(ERROR_ACCESS_DENIED);
        return true;
      }
      a.U32(SpoolerAddDriver(d) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
      return true;
    }
    case SPOOL_OP::AddPrinter: {
      std::u16string name, driver, port;
      Bytes devMode;
      if (!r.Text(name) || !r.Text(driver) || !r.Bytes(devMode, 1u << 16) || !r.Text(port) || !r.End()) return false;
      if (!c.account.administrator) {
        a.U32(ERROR_ACCESS_DENIED);
        return true;
      }
      // The device mode must be whole: its own sizes say how long it is.
      const DEVMODEW *dm = nullptr;
      if (!devMode.empty()) {
        DEVMODEW head{};
        if (devMode.size() < offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD)) {
          a.U32(ERROR_INVALID_PARAMETER);
          return true;
        }
        memcpy(&head, devMode.data(), std::min(devMode.size(), sizeof(head)));
        if (size_t(head.dmSize) + head.dmDriverExtra != devMode.size() || head.dmSize < offsetof(DEVMODEW, dmFields)) {
          a.U32(ERROR_INVALID_PARAMETER);
          return true;
        }
        dm = reinterpret_cast<const DEVMODEW *>(devMode.data());
      }
      a.U32(SpoolerAddPrinter(name, driver, dm, port) ? ERROR_SUCCESS : ERROR_PRINTER_ALREADY_EXISTS);
      return true;
    }
    case SPOOL_OP::InitializePrinter: {
      std::u16string name;
      if (!r.Text(name) || !r.End()) return false;
      if (!c.account.administrator) {
        a.U32(ERROR_ACCESS_DENIED);
        return true;
      }
      // The user interface runs here, on this thread acting for the caller, as in the spooler.
      a.U32(RunPrinterEvent(name, PRINTER_EVENT_INITIALIZE) ? ERROR_SUCCESS : ERROR_GEN_FAILURE);
      return true;
    }
    case SPOOL_OP::DeletePrinter: {
      std::u16string name;
      if (!r.Text(name) || !r.End()) return false;
      if (!c.account.administrator) {
        a.U32(ERROR_ACCESS_DENIED);
        return true;
      }
      a.U32(SpoolerDeletePrinter(name) ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME);
      return true;
    }
    case SPOOL_OP::CopyConnectionFiles: {
      std::u16string connection;
      if (!r.Text(connection) || !r.End()) return false;
      // The client's spooler copies the files; here that is the service, acting for the caller.
      std::vector<COPY_FILE_SET> sets;
      DWORD e = CopyConnectionFiles(h, connection, sets);
      if (!e && sets.size() > kWireMaxCopyFileSets) e = ERROR_INSUFFICIENT_BUFFER;
      a.U32(e);
      if (!e) {
        a.U32(static_cast<uint32_t>(sets.size()));
        for (const COPY_FILE_SET &set : sets) a.Text(set.key).Text(set.module);
      }
      return true;
    }
    case SPOOL_OP::SendRecvBidi: {
      std::u16string action;
      uint32_t version = 0, flags = 0, count = 0;
      if (!r.Text(action) || !r.U32(version) || !r.U32(flags) || !r.Count(count, 20) || count > kWireMaxBidiEntries)
        return false;
      std::vector<BIDI_VALUE> entries(count);
      for (BIDI_VALUE &v : entries)
        if (!WireGet(r, v)) return false;
      if (!r.End()) return false;
      // The container the language monitor reads, pointing into the values read here.
      std::vector<uint8_t> storage(offsetof(BIDI_REQUEST_CONTAINER, aData) +
                                   sizeof(BIDI_REQUEST_DATA) * std::max<size_t>(count, 1));
      auto *container = reinterpret_cast<BIDI_REQUEST_CONTAINER *>(storage.data());
      container->Version = version;
      container->Flags = flags;
      container->Count = count;
      for (uint32_t i = 0; i < count; i++) {
        BIDI_REQUEST_DATA &entry = container->aData[i];
        entry.dwReqNumber = entries[i].number;
        entry.pSchema = entries[i].hasSchema ? entries[i].schema.data() : nullptr;
        BidiDataPointingInto(entries[i], entry.data);
      }
      PBIDI_RESPONSE_CONTAINER response = nullptr;
      // Under the caller's identity (this thread's): the access the monitor is told comes
      // from the handle the caller opened.
      DWORD e = SendRecvBidiData(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)), action.c_str(), container,
                                 &response);
      std::vector<BIDI_VALUE> answers;
      if (!e && response) {
        if (response->Count > kWireMaxBidiEntries) e = ERROR_INVALID_DATA;
        for (DWORD i = 0; !e && i < response->Count; i++) {
          const BIDI_RESPONSE_DATA &d = response->aData[i];
          BIDI_VALUE v;
          if (!BidiValueFrom(d.dwReqNumber, d.pSchema, d.data, v)) e = ERROR_INVALID_DATA;
          v.result = d.dwResult;
          answers.push_back(std::move(v));
        }
      }
      if (response) {
        version = response->Version;
        flags = response->Flags;
        RouterFreeBidiResponseContainer(response);
      }
      CWireWriter body;
      body.U32(version).U32(flags).U32(static_cast<uint32_t>(answers.size()));
      for (const BIDI_VALUE &v : answers) WirePut(body, v);
      // An answer the wire cannot carry is refused whole rather than cut.
      if (!e && body.Data().size() + 4 > kWireMaxMessage) e = ERROR_INVALID_DATA;
      a.U32(e);
      if (!e) a.Data().insert(a.Data().end(), body.Data().begin(), body.Data().end());
      return true;
    }
    case SPOOL_OP::NotifyOpen:  // served by ServeChanges
    case SPOOL_OP::Last: break;
  }
  return false;
}

bool CSpoolService::IsNotifyOpen(const std::vector<uint8_t> &request) {
  CWireReader r(request);
  uint16_t op = 0;
  return r.U16(op) && op == static_cast<uint16_t>(SPOOL_OP::NotifyOpen);
}

void CSpoolService::ServeChanges(CONNECTION &c, const std::vector<uint8_t> &request) {
  CWireReader r(request);
  uint16_t op = 0;
  HANDLE_ID h = 0;
  uint32_t filter = 0;
  if (!r.U16(op) || !r.U64(h) || !r.U32(filter) || !r.End()) return;
  CWireWriter answer;
  uint64_t printerId = 0;
  DWORD e = ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> g(c.session->lock);
    if (!c.session->handles.count(h)) e = ERROR_INVALID_HANDLE;
  }
  if (!e) e = PrinterIdOf(h, printerId);
  // The core's changes wake this thread through an event counter; the socket tells when
  // the client closes the feed or ends, and Stop shuts the socket down.
  int wake = e ? -1 : eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!e && wake < 0) e = ERROR_NOT_ENOUGH_MEMORY;
  answer.U32(e);
  if (e) {
    WireSend(c.fd, answer.Data());
    if (wake >= 0) close(wake);
    return;
  }
  struct FEED {
    std::mutex lock;
    DWORD pending = 0;
  };
  auto feed = std::make_shared<FEED>();
  // Subscribed before the answer: the client acts on the printer as soon as it has the
  // answer, and a change made then must reach the feed.
  uint64_t subscription = NotifySubscribe(printerId, filter, [feed, wake](DWORD bits) {
    std::lock_guard<std::mutex> g(feed->lock);
    feed->pending |= bits;
    uint64_t one = 1;
    ssize_t ignored = write(wake, &one, sizeof(one));  // a full counter is still a wake
    (void)ignored;
  });
  bool serving = WireSend(c.fd, answer.Data());
  while (serving) {
    pollfd p[2] = {{c.fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The client sends nothing on a feed: anything readable is its end.
    if (p[0].revents) break;
    uint64_t count = 0;
    ssize_t ignored = read(wake, &count, sizeof(count));
    (void)ignored;
    DWORD bits = 0;
    {
      std::lock_guard<std::mutex> g(feed->lock);
      std::swap(bits, feed->pending);
    }
    if (!bits) continue;
    CWireWriter change;
    change.U32(bits);
    if (!WireSend(c.fd, change.Data())) break;
  }
  NotifyUnsubscribe(subscription);
  close(wake);
}

void CSpoolService::Queue(DESPOOL_JOB job) {
  std::lock_guard<std::mutex> g(m_lock);
  std::u16string printer = job.target.printer;
  PRINTER_QUEUE &q = m_queues[printer];
  q.jobs.push_back(std::move(job));
  if (!q.worker.joinable()) q.worker = std::thread(&CSpoolService::DespoolLoop, this, printer);
  m_wake.notify_all();
}

void CSpoolService::DespoolLoop(std::u16string printer) {
  std::unique_lock<std::mutex> g(m_lock);
  for (;;) {
    PRINTER_QUEUE &q = m_queues[printer];
    // A paused printer's jobs wait, as they do on any spooler.
    m_wake.wait(g, [&] { return m_stopping || (!q.jobs.empty() && !PrinterIsPaused(printer)); });
    if (m_stopping) return;
    DESPOOL_JOB job = std::move(q.jobs.front());
    q.jobs.pop_front();
    q.busy = true;
    g.unlock();
    // A job the printer does not take is tried again until it goes out, is deleted or paused,
    // or the service stops: the service has no caller to give up for.
    Despool(job, &m_stopping);
    g.lock();
    q.busy = false;
  }
}

}  // namespace platform::spool
