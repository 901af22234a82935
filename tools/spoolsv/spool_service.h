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
  // The socket is made reachable by the service's account alone (mode 0600).
  bool Listen(const std::string &socketPath, std::string &why);
  // Accepts connections until Stop.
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
  void Serve(int fd, SERVICE_ACCOUNT account, pid_t pid);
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
  std::string m_socketPath;
  std::atomic<bool> m_stopping{false};
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::map<std::u16string, PRINTER_QUEUE> m_queues;  // by printer name
  std::set<int> m_open;                              // sockets being served
  std::map<pid_t, std::shared_ptr<SESSION>> m_sessions;
  int m_live = 0;                                    // connection threads still running
  std::condition_variable m_ended;
};

}  // namespace platform::spool
