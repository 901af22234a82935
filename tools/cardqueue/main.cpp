// cardqueue: the spooler service's queue as a person sees and acts on it. It lists each
// printer of the service that CARD_SPOOLER_SOCKET names with its jobs, and pauses, resumes,
// restarts or deletes a job and holds or releases a printer, through the winspool calls
// any program of the service makes. What the service refuses is said in one line.
#include <windows.h>
#include <winspool.h>

#include <platform/spooler_test.h>
#include <platform/text.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// These exit codes match the last line of the usage text; main returns 0 for success.
constexpr int kExitRefused = 1;
constexpr int kExitBadCommandLine = 2;
constexpr size_t kMaxPrinterName = 200;
constexpr char kSocketVariable[] = "CARD_SPOOLER_SOCKET";

// Printed after every command-line error and for --help.
const char kUsage[] =
    "usage: cardqueue [list] [--printer NAME]\n"
    "       cardqueue pause|resume|restart|delete JOB-ID [--printer NAME]\n"
    "       cardqueue hold|release [--printer NAME]\n"
    "Shows and acts on the queue of the spooler service that CARD_SPOOLER_SOCKET names.\n"
    "  list             each printer with its state and its jobs, oldest first (the default)\n"
    "  pause JOB-ID     the job is not sent until it is resumed (a job being sent goes out whole)\n"
    "  resume JOB-ID    a paused job goes on; a job held for its owner goes on with the cards\n"
    "                   after the one that may have printed\n"
    "  restart JOB-ID   the job prints again from its first card\n"
    "  delete JOB-ID    the job leaves the queue\n"
    "  hold             the printer takes no job until it is released; its jobs wait\n"
    "  release          the held printer's jobs go on\n"
    "  --printer NAME   the printer (needed when the service has more than one)\n"
    "  --help           this text\n"
    "Exit codes: 0 done, 1 refused (the line on the error output says why), 2 bad command line.\n";

enum class COMMAND { List, Pause, Resume, Restart, Delete, Hold, Release };

struct ACTION {
  const char *word;
  COMMAND command;
  // Passed unchanged to SetJobW for job actions or to SetPrinterW for printer actions. It is
  // unused for list.
  DWORD control;     // JOB_CONTROL_* or PRINTER_CONTROL_*
  const char *done;  // what the line says once it is done
  bool job;          // acts on a job (else on the printer)
};

// Parse matches a command word against `word`, and Act uses `control`, `done` and `job` from the
// matching row.
constexpr ACTION kActions[] = {
    {"list", COMMAND::List, 0, "", false},
    {"pause", COMMAND::Pause, JOB_CONTROL_PAUSE, "paused", true},
    {"resume", COMMAND::Resume, JOB_CONTROL_RESUME, "resumed", true},
    {"restart", COMMAND::Restart, JOB_CONTROL_RESTART, "restarted", true},
    {"delete", COMMAND::Delete, JOB_CONTROL_DELETE, "deleted", true},
    {"hold", COMMAND::Hold, PRINTER_CONTROL_PAUSE, "held", false},
    {"release", COMMAND::Release, PRINTER_CONTROL_RESUME, "released", false},
};

struct COMMAND_LINE {
  // With no command word on the line, the action is the first row, list.
  const ACTION *action = &kActions[0];
  DWORD jobId = 0;
  std::string printer;  // empty: the service's only printer, or every printer for list
  bool help = false;
};

// A job id as the spooler gives them: 1 to 0x7FFFFFFF, decimal digits only.
bool ParseJobId(const std::string &text, DWORD &id) {
  // The 10-digit limit keeps the value inside unsigned long long before the range check. "0" and
  // "2147483648" both pass the digit test and are then rejected by the range.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long v = strtoull(text.c_str(), nullptr, 10);
  if (v < 1 || v > 0x7FFFFFFF) return false;
  id = static_cast<DWORD>(v);
  return true;
}

// Options may appear anywhere. The first plain word is the command, and a job action takes exactly
// one plain word after it as its id; any further word is refused.
bool Parse(int argc, char **argv, COMMAND_LINE &cmd, std::string &why) {
  bool haveCommand = false, haveJob = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      cmd.help = true;
    } else if (arg == "--printer") {
      // The comma operator sets `why` and returns false in one statement. The same form is used
      // throughout Parse.
      if (i + 1 >= argc || !*argv[i + 1]) return why = "--printer needs a printer's name", false;
      cmd.printer = argv[++i];
      if (cmd.printer.size() > kMaxPrinterName)
        return why = "--printer takes at most " + std::to_string(kMaxPrinterName) + " bytes", false;
      for (unsigned char c : cmd.printer)
        if (c < 0x20 || c == 0x7F) return why = "--printer takes no control characters", false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return why = "unknown option " + arg, false;
    } else if (!haveCommand) {
      const ACTION *found = nullptr;
      for (const ACTION &a : kActions)
        if (arg == a.word) found = &a;
      if (!found) return why = "unknown command \"" + arg + "\"", false;
      cmd.action = found;
      haveCommand = true;
    } else if (cmd.action->job && !haveJob) {
      if (!ParseJobId(arg, cmd.jobId)) return why = "a job id is a number from 1 to 2147483647, not \"" + arg + "\"", false;
      haveJob = true;
    } else {
      return why = "unexpected \"" + arg + "\"", false;
    }
  }
  // --help excuses a missing job id, so "pause --help" prints the usage and exits 0.
  if (!cmd.help && cmd.action->job && !haveJob) return why = std::string(cmd.action->word) + " needs a JOB-ID", false;
  return true;
}

// A null pointer from a spooler structure becomes an empty string.
std::string Narrow(const WCHAR *text) { return text ? platform::WideToUtf8(text) : std::string(); }

// A spooler error in words, for the refusals.
std::string ErrorWords(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_PRINTER_NAME: return "no such printer";
    case ERROR_WRITE_FAULT: return "the service cannot record it";
    case ERROR_NOT_ENOUGH_QUOTA: return "this account has too many connections to the service";
    // Both RPC failures mean the service did not answer, and ServiceLost treats them alike.
    case RPC_S_SERVER_UNAVAILABLE:
    case RPC_S_CALL_FAILED: return "the service does not answer";
    default: return "error " + std::to_string(error);
  }
}

// Refuse uses this to report a lost service as unreachable rather than as a refusal of the
// request.
bool ServiceLost(DWORD error) { return error == RPC_S_SERVER_UNAVAILABLE || error == RPC_S_CALL_FAILED; }

class CQueue {
 public:
  // The socket path is kept for messages and handed to the platform layer once Reach succeeds.
  explicit CQueue(std::string socket) : m_socket(std::move(socket)) {}

  // Whether anything listens at the socket: the reason in words when not.
  bool Reach() {
    sockaddr_un addr{};
    // The `>=` leaves room for the terminating NUL that memcpy copies with the path.
    if (m_socket.size() >= sizeof addr.sun_path) return Unreachable("the path is too long for a socket");
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Unreachable(strerror(errno));
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, m_socket.c_str(), m_socket.size() + 1);
    // The connection is only a probe and is closed at once. errno is saved before close, which may
    // change it.
    const bool connected = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    const int error = errno;
    close(fd);
    if (!connected) return Unreachable(strerror(error));
    // Only after a successful probe are the winspool calls pointed at this service. main calls
    // Reach before any other member.
    platform::SpoolerUseService(m_socket.c_str());
    return true;
  }

  // The service's printers, in its order.
  bool Printers(std::vector<std::string> &names, std::vector<DWORD> &status) {
    DWORD needed = 0, count = 0;
    std::vector<BYTE> buffer;
    // This is the usual two-call sizing: the first call with no buffer reports `needed`, and the
    // second fills a buffer of that size. A first call that succeeds means no printers, and count
    // stays 0.
    BOOL ok = EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(needed);
      ok = EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count);
    }
    // Access denied on enumeration means the service refuses the account altogether, so it is
    // worded as unreachable.
    if (!ok && GetLastError() == ERROR_ACCESS_DENIED)
      return Unreachable("it does not serve this account (access denied: the account is not in its accounts table)");
    if (!ok) return Refuse(GetLastError(), "the service's printers");
    const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(buffer.data());
    // `names` and `status` are parallel: entry i of each describes the same printer.
    for (DWORD i = 0; i < count; ++i) {
      names.push_back(Narrow(info[i].pPrinterName));
      status.push_back(info[i].Status);
    }
    return true;
  }

  // The printer named, or the only one; false having said why.
  bool Choose(std::string &printer, bool &badCommandLine) {
    badCommandLine = false;
    std::vector<std::string> names;
    std::vector<DWORD> status;
    if (!Printers(names, status)) return false;
    if (!printer.empty()) {
      for (const std::string &name : names)
        if (platform::WStrEqualI(platform::Utf8ToWide(name), platform::Utf8ToWide(printer))) return printer = name, true;
      return Say("no printer " + printer + " on the spooler service at " + m_socket);
    }
    // With no name given, a single printer is chosen without asking.
    if (names.size() == 1) return printer = names[0], true;
    if (names.empty()) return Say("the spooler service at " + m_socket + " has no printer");
    badCommandLine = true;
    return Say("the service has " + std::to_string(names.size()) + " printers: name one with --printer NAME");
  }

  // Opened with what the caller may have: administration when the account may manage the
  // printer, else the use that acts on its own jobs.
  HANDLE Open(const std::string &printer, bool manage, DWORD &error) {
    const std::u16string name = platform::Utf8ToWide(printer);
    HANDLE h = nullptr;
    // Full access is tried first, because an administrator may act on any job.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (OpenPrinterW(name.c_str(), &h, &all)) return h;
    error = GetLastError();
    // A printer action (manage) needs full access and gets no fallback. Any error other than
    // access denied also ends the attempt.
    if (manage || error != ERROR_ACCESS_DENIED) return nullptr;
    PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
    // For job actions only, use access is the fallback; with it the spooler lets the account act
    // on its own jobs. `error` keeps the last failure.
    if (OpenPrinterW(name.c_str(), &h, &use)) return h;
    error = GetLastError();
    return nullptr;
  }

  // `only` empty lists every printer; otherwise only the printer matching it case-insensitively.
  int List(const std::string &only) {
    std::vector<std::string> names;
    std::vector<DWORD> status;
    if (!Printers(names, status)) return kExitRefused;
    bool listed = false;
    for (size_t i = 0; i < names.size(); ++i) {
      if (!only.empty() && !platform::WStrEqualI(platform::Utf8ToWide(names[i]), platform::Utf8ToWide(only))) continue;
      listed = true;
      std::vector<BYTE> jobs;
      DWORD count = 0;
      // A failure to read one printer's jobs ends the whole listing with exit code 1, after
      // whatever was already printed.
      if (!Jobs(names[i], jobs, count)) return kExitRefused;
      std::cout << "printer " << names[i] << ": " << PrinterState(status[i]) << "\n";
      if (count == 0) std::cout << "  no job in the queue\n";
      const auto *job = reinterpret_cast<const JOB_INFO_2W *>(jobs.data());
      for (DWORD k = 0; k < count; ++k) PrintJob(job[k]);
    }
    // A named printer that matched nothing is a refusal, reported with the service's socket.
    if (!listed && !only.empty()) return Say("no printer " + only + " on the spooler service at " + m_socket), kExitRefused;
    // With no printers and no name, the listing is an informational line and exit code 0.
    if (names.empty()) std::cout << "The spooler service at " << m_socket << " has no printer.\n";
    return 0;
  }

  int Act(const ACTION &action, DWORD jobId, const std::string &printer) {
    DWORD error = 0;
    // `manage` is true for hold and release only; see Open.
    HANDLE h = Open(printer, !action.job, error);
    const std::string what = action.job ? "job " + std::to_string(jobId) : "printer " + printer;
    if (!h) {
      if (error == ERROR_ACCESS_DENIED && !action.job)
        return Say(what + ": access denied: this account may not manage the printer"), kExitRefused;
      return Refuse(error, what), kExitRefused;
    }
    const BOOL ok = action.job ? SetJobW(h, jobId, 0, nullptr, action.control)
                               : SetPrinterW(h, 0, nullptr, action.control);
    // The error is taken before ClosePrinter, which could overwrite the last error.
    error = ok ? ERROR_SUCCESS : GetLastError();
    ClosePrinter(h);
    if (ok) {
      std::cout << what << ": " << action.done << "\n";
      return 0;
    }
    // The spooler's ERROR_INVALID_PARAMETER for a job id is reported as a missing job.
    if (action.job && error == ERROR_INVALID_PARAMETER)
      return Say("no job " + std::to_string(jobId) + " on printer " + printer), kExitRefused;
    if (action.job && error == ERROR_ACCESS_DENIED)
      return Say(what + " on printer " + printer +
                 ": access denied: it is another account's job and this account may not manage the printer"),
             kExitRefused;
    return Refuse(error, what + " on printer " + printer), kExitRefused;
  }

 private:
  // Fills `buffer` with JOB_INFO_2W entries and `count` with how many there are. It is false once
  // the reason has been printed.
  bool Jobs(const std::string &printer, std::vector<BYTE> &buffer, DWORD &count) {
    DWORD error = 0;
    HANDLE h = Open(printer, false, error);
    if (!h) return Refuse(error, "printer " + printer);
    // A queue that grows between the two calls is asked again with its new size.
    BOOL ok = FALSE;
    // The first call uses the empty buffer to learn the size. Up to 5 calls cover a queue that
    // keeps growing between them; starting at 0 with 0xFFFFFFFF asks for every job.
    for (int tries = 0; tries < 5 && !ok; ++tries) {
      DWORD needed = 0;
      ok = EnumJobsW(h, 0, 0xFFFFFFFF, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count);
      if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) buffer.resize(needed);
      else if (!ok) break;
    }
    // After the loop, `ok` false carries the last call's error; it is read before ClosePrinter.
    error = ok ? ERROR_SUCCESS : GetLastError();
    ClosePrinter(h);
    return ok || Refuse(error, "the jobs of printer " + printer);
  }

  struct STATUS_WORD {
    DWORD bit;
    const char *word;
  };
  // The status bits set, as words; `none` when no bit is.
  template <size_t N>
  static std::string Words(DWORD status, const STATUS_WORD (&words)[N], const char *none) {
    std::string text;
    for (const STATUS_WORD &w : words)
      if (status & w.bit) text += (text.empty() ? "" : ", ") + std::string(w.word);
    return text.empty() ? none : text;
  }

  static std::string PrinterState(DWORD status) {
    static const STATUS_WORD kWords[] = {
        {PRINTER_STATUS_PAUSED, "held"},          {PRINTER_STATUS_ERROR, "in error"},
        {PRINTER_STATUS_OFFLINE, "offline"},      {PRINTER_STATUS_DOOR_OPEN, "door open"},
        {PRINTER_STATUS_PAPER_OUT, "out of cards"}, {PRINTER_STATUS_BUSY, "busy"},
        {PRINTER_STATUS_PRINTING, "printing"},    {PRINTER_STATUS_USER_INTERVENTION, "needs a person"},
        {PRINTER_STATUS_PENDING_DELETION, "being deleted"}};
    return Words(status, kWords, "ready");
  }

  static std::string JobState(DWORD status) {
    static const STATUS_WORD kWords[] = {
        {JOB_STATUS_PAUSED, "paused"},     {JOB_STATUS_ERROR, "error"},
        {JOB_STATUS_DELETING, "deleting"}, {JOB_STATUS_SPOOLING, "spooling"},
        {JOB_STATUS_PRINTING, "printing"}, {JOB_STATUS_OFFLINE, "offline"},
        {JOB_STATUS_PAPEROUT, "out of cards"}, {JOB_STATUS_PRINTED, "printed"},
        {JOB_STATUS_DELETED, "deleted"},   {JOB_STATUS_BLOCKED_DEVQ, "blocked"},
        {JOB_STATUS_USER_INTERVENTION, "needs a person"}, {JOB_STATUS_RESTART, "restarting"},
        {JOB_STATUS_COMPLETE, "complete"}};
    return Words(status, kWords, "waiting");
  }

  static void PrintJob(const JOB_INFO_2W &j) {
    char when[40];
    const SYSTEMTIME &t = j.Submitted;
    // The 40-byte buffer holds the 23 characters of this format. The spooler gives Submitted in
    // UTC.
    snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    std::cout << "  job " << j.JobId << ": \"" << Narrow(j.pDocument) << "\", owner " << Narrow(j.pUserName)
              << ", submitted " << when << ", " << j.Size << " bytes, ";
    // A copy count is shown only when the job's DEVMODE says dmCopies is set.
    if (j.pDevMode && (j.pDevMode->dmFields & DM_COPIES))
      std::cout << j.pDevMode->dmCopies << (j.pDevMode->dmCopies == 1 ? " copy" : " copies");
    else
      std::cout << "copies not counted yet";
    std::cout << ": " << JobState(j.Status) << "\n";
    // The status text is what a person must read: whole, on a line of its own.
    if (j.pStatus && *j.pStatus) std::cout << "    " << Narrow(j.pStatus) << "\n";
  }

  // Say always returns false, so these helpers let callers write `return Refuse(...)` and still
  // signal failure.
  bool Unreachable(const std::string &reason) {
    return Say("cannot reach the spooler service at " + m_socket + ": " + reason);
  }
  bool Refuse(DWORD error, const std::string &what) {
    // A lost service gets the "cannot reach" wording whatever the request was.
    if (ServiceLost(error)) return Unreachable(ErrorWords(error));
    return Say(what + ": " + ErrorWords(error));
  }
  static bool Say(const std::string &line) {
    // Every refusal is one line on the error output, prefixed with the program's name.
    std::cerr << "cardqueue: " << line << "\n";
    return false;
  }

  std::string m_socket;
};

}  // namespace

int main(int argc, char **argv) {
  COMMAND_LINE cmd;
  std::string why;
  // A bad command line prints the reason and then the usage, and exits with 2 before the
  // environment is looked at.
  if (!Parse(argc, argv, cmd, why)) {
    std::cerr << "cardqueue: " << why << "\n" << kUsage;
    return kExitBadCommandLine;
  }
  if (cmd.help) {
    std::cout << kUsage;
    return 0;
  }
  const char *socket = getenv(kSocketVariable);
  // An empty value counts as unset; no socket path is assumed.
  if (!socket || !*socket) {
    std::cerr << "cardqueue: " << kSocketVariable
              << " is not set: set it to the socket of the spooler service to ask (there is no default service)\n";
    return kExitRefused;
  }
  CQueue queue(socket);
  // Reach must succeed before any winspool call, because it binds those calls to this service.
  if (!queue.Reach()) return kExitRefused;
  // List skips Choose, because a missing --printer there means every printer.
  if (cmd.action->command == COMMAND::List) return queue.List(cmd.printer);
  bool badCommandLine = false;
  std::string printer = cmd.printer;
  if (!queue.Choose(printer, badCommandLine)) {
    if (badCommandLine) std::cerr << kUsage;
    // Only the ambiguous-printer case counts as a bad command line.
    return badCommandLine ? kExitBadCommandLine : kExitRefused;
  }
  return queue.Act(*cmd.action, cmd.jobId, printer);
}
