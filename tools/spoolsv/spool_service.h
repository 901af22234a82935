// The spooler service: the spooler core behind a local stream socket. Every connection is
// served on a thread of its own; the caller is known from the socket's peer credentials and
// mapped to an account by the service's own table, never by what the client says. Each
// printer's jobs are despooled on a thread of that printer; what the core changes is kept
// in the store, so printers, their data and spooled jobs outlive the process.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "spool_store.h"
#include "spooler_core.h"
#include "spooler_wire.h"

namespace platform::spool {

struct SERVICE_ACCOUNT {
  uid_t uid = 0;
  bool administrator = false;
  std::u16string name;
};

class CSpoolService {
 public:
  static constexpr int kMaxAccountConnections = 256;
  // What the messages of one account's connections may hold together while they come and
  // are served; a message that would take its account above it ends its connection.
  static constexpr size_t kMaxAccountMessageBytes = 64u << 20;

  CSpoolService() = default;
  CSpoolService(const CSpoolService &) = delete;
  CSpoolService &operator=(const CSpoolService &) = delete;
  ~CSpoolService();

  // Lines "<uid> user|administrator [name]"; '#' starts a comment. Without a table the
  // service's own account is its administrator and nobody else is served.
  bool LoadAccounts(const std::string &path, std::string &why);
  // Opens the store in `directory` and puts its printers, data and jobs back into the core;
  // jobs that were whole are queued again, jobs cut off in spooling are removed.
  bool Start(const std::string &directory, std::string &why);
  // Every local account may connect (mode 0666); what each may do is decided from the
  // peer's credentials and the account table, and an account the table does not name is
  // refused at once.
  bool Listen(const std::string &socketPath, std::string &why);
  // Accepts connections until Stop. An account has at most kMaxAccountConnections at a
  // time; a further one is refused with ERROR_NOT_ENOUGH_QUOTA, and one that comes while the
  // process has no descriptor left with ERROR_NO_SYSTEM_RESOURCES. A message whose bytes
  // stop for kWireStallMs, that is not whole kWireWholeMs after its first byte, or that would
  // take its account above kMaxAccountMessageBytes ends its connection.
  void Run();
  // Safe in a signal handler: Run returns at its next look.
  void RequestStop() { m_stopping = true; }
  void Stop();

 private:
  // The handles of one client process, whichever of its connections opened them; they
  // are closed when its last connection ends.
  struct SESSION {
    std::mutex lock;
    std::set<HANDLE_ID> handles;
    int connections = 0;
  };
  struct CONNECTION {
    int fd = -1;
    SERVICE_ACCOUNT account;
    std::shared_ptr<SESSION> session;
  };
  struct PRINTER_QUEUE {
    std::deque<DESPOOL_JOB> jobs;
    std::thread worker;
    bool busy = false;
  };

  const SERVICE_ACCOUNT *AccountOf(uid_t uid) const;
  // The next client after accept failed for want of descriptors.
  void OutOfDescriptors();
  void Serve(int fd, SERVICE_ACCOUNT account, pid_t pid, std::shared_ptr<CWireBudget> budget);
  // False: the request was malformed; the connection ends.
  bool Handle(CONNECTION &c, const std::vector<uint8_t> &request, CWireWriter &answer);
  static bool IsNotifyOpen(const std::vector<uint8_t> &request);
  // Sends the printer's changes on this connection until the client closes it or ends.
  void ServeChanges(CONNECTION &c, const std::vector<uint8_t> &request);
  void Queue(DESPOOL_JOB job);
  void DespoolLoop(std::u16string printer);

  std::vector<SERVICE_ACCOUNT> m_accounts;
  bool m_haveAccounts = false;
  CSpoolStore m_store;
  int m_listen = -1;
  int m_reserve = -1;  // held back to answer a client with when descriptors run out
  std::string m_socketPath;
  std::atomic<bool> m_stopping{false};
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::map<std::u16string, PRINTER_QUEUE> m_queues;  // by printer name
  std::set<int> m_open;                              // sockets being served
  std::map<pid_t, std::shared_ptr<SESSION>> m_sessions;
  std::map<uid_t, int> m_accountConnections;
  std::map<uid_t, std::shared_ptr<CWireBudget>> m_accountBudgets;  // while the account is connected
  int m_live = 0;                                    // connection threads still running
  std::condition_variable m_ended;                   // a connection thread ended
};

}  // namespace platform::spool
