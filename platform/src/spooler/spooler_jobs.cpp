// A job's life in the core: spooled (StartDoc to EndDoc, its bytes gathered into its spool
// file), handed out to be despooled and sent copy by copy, with how far it went kept in its
// one record (JOB_PROGRESS) and in the store, a failed try shown or held for its owner,
// paused, resumed, restarted or deleted (ControlJob), restored from the store after a
// restart, and listed in its printer's queue.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/text.h"
#include "spool_copies.h"
#include "spooler_core_internal.h"
#include "spooler_persist.h"
#include "spooler_remote.h"

namespace platform::spool {
namespace {

// What a job waiting for its owner with a copy that may have printed says in the queue: the
// copy's number `copy` (from 1) of its `copies`, and what ended its sending (`before`).
std::u16string MayHavePrinted(uint32_t copy, uint32_t copies, std::u16string_view before) {
  const auto number = [](uint32_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
  };
  return u"Card " + number(copy) + u" of " + number(std::max(copies, copy)) + u" may have printed before " +
         std::u16string(before) +
         u": resume the job to go on with the cards after it, restart it to print the whole job again, or delete it";
}

// A card's copy is over a megabyte in thousands of small writes: a quarter of one per
// write to the spool file keeps the file system's cost per call small. A piece of
// kSpoolDirect bytes or more goes to the file itself, after what was gathered.
constexpr size_t kSpoolGather = 256u << 10;
constexpr size_t kSpoolDirect = 64u << 10;

// Kept jobs whose spool files stay open; older ones are read into memory.
constexpr size_t kMaxKeptFiles = 16;

// The document of a handle is over (its job record may stay queued, not its writer).
void EndHandleDocLocked(CORE &c, HANDLE_ID handle) {
  c.handles[handle].jobId = 0;
  ForgetWriterLocked(c);
}

std::u16string MachineName(const CORE &c) {
  if (!c.clientMachine.empty()) return c.clientMachine;
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0 || !host[0]) strcpy(host, "localhost");
  return u"\\\\" + AnsiToWide(host);
}

JOB_RECORD *FindJob(PRINTER_RECORD &p, DWORD id) {
  for (auto &j : p.jobs)
    if (j.values.id == id) return &j;
  return nullptr;
}

// The job a despooler holds, with its printer in `p`.
JOB_RECORD *FindDespoolJob(CORE &c, const DESPOOL_JOB &job, PRINTER_RECORD *&p) {
  p = FindPrinter(c, job.target.printer);
  return p ? FindJob(*p, job.jobId) : nullptr;
}

// Until jobs are despooled through a port, a finished job's bytes are the printer's output.
// The job's spool file goes with the job record; its open descriptor stays for the takes.
void KeepOutputLocked(PRINTER_RECORD &p, JOB_RECORD &j) {
  p.kept.push_back(KEPT_JOB{j.values.document, j.values.datatype, j.values.machine, j.spoolFd, j.size, {}});
  j.spoolFd = -1;
  size_t open = 0;
  for (auto k = p.kept.rbegin(); k != p.kept.rend(); ++k)
    if (k->fd >= 0 && ++open > kMaxKeptFiles) k->Load();
}

void KeepJobStatus(CORE &c, const JOB_RECORD &j) {
  if (c.persist) c.persist->SetJobStatus(j.values.id, j.values.status);
}

// The job's record of how far it went, written to the store; false when it could not be kept.
bool KeepProgressLocked(CORE &c, const JOB_RECORD &j) {
  const JOB_STATE state = j.progress.ending ? JOB_STATE::Ending : JOB_STATE::Spooled;
  return !c.persist || c.persist->SetJobState(j.values.id, state, j.size, j.progress.copy);
}

// The copies of a whole job, for the queue's list; a file that cannot be read leaves none.
void CountCopiesLocked(CORE &c, JOB_RECORD &j) {
  const int fd = c.persist ? c.persist->OpenSpoolFile(j.values.id) : c.localSpool.Open(j.values.id);
  JOB_COPIES copies;
  if (fd >= 0 && ScanJobCopies(fd, j.size, copies)) j.copies = copies.Count();
  if (fd >= 0) close(fd);
}

// A job as the queue lists it at `index`, with its bytes so far and its copies.
JOB_VALUES ListedJob(const JOB_RECORD &j, size_t index) {
  JOB_VALUES v = j.values;
  v.position = static_cast<DWORD>(index) + 1;
  v.size = static_cast<DWORD>(std::min<uint64_t>(j.size + j.gathered.size(), 0xFFFFFFFFu));
  v.copies = j.copies;
  return v;
}

DWORD ResolveDoc(CORE &c, HANDLE_ID handle, PRINTER_RECORD *&p, JOB_RECORD *&job) {
  HANDLE_RECORD *h;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  job = h->jobId ? FindJob(*p, h->jobId) : nullptr;
  return job ? ERROR_SUCCESS : ERROR_SPL_NO_STARTDOC;
}

DWORD WriteSpoolFileLocked(JOB_RECORD &j, const uint8_t *data, size_t size) {
  if (j.spoolFd < 0 || j.spoolFailed) return ERROR_WRITE_FAULT;
  for (size_t done = 0; done < size;) {
    ssize_t n = write(j.spoolFd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A spool file that cannot take the bytes fails the job: later writes fail too.
    if (n <= 0) {
      j.spoolFailed = true;
      return ERROR_WRITE_FAULT;
    }
    done += static_cast<size_t>(n);
    j.size += static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

// The gathered bytes go to the spool file; before the file is read, closed or its size told.
DWORD FlushSpoolLocked(JOB_RECORD &j) {
  if (j.gathered.empty() || j.spoolFailed) return j.spoolFailed ? ERROR_WRITE_FAULT : ERROR_SUCCESS;
  DWORD e = WriteSpoolFileLocked(j, j.gathered.data(), j.gathered.size());
  j.gathered.clear();
  return e;
}

// Callers write a job in many small pieces (a packet's head, body and trailer each): they are
// gathered and reach the spool file a buffer at a time.
DWORD SpoolLocked(JOB_RECORD &j, const uint8_t *data, size_t size) {
  if (j.spoolFd < 0 || j.spoolFailed) return ERROR_WRITE_FAULT;
  if (size >= kSpoolDirect || size > kSpoolGather - j.gathered.size()) {
    if (DWORD e = FlushSpoolLocked(j)) return e;
    if (size >= kSpoolDirect) return WriteSpoolFileLocked(j, data, size);
  }
  if (j.gathered.capacity() < kSpoolGather) j.gathered.reserve(kSpoolGather);
  j.gathered.insert(j.gathered.end(), data, data + size);
  return ERROR_SUCCESS;
}

// What the despool of a queued job needs: its printer's port and monitor and where its bytes are.
void DespoolOfLocked(const PRINTER_RECORD &p, const SpoolerDriverSetup &d, JOB_RECORD &j, DESPOOL_JOB &despool) {
  j.queued = true;
  despool.target.printer = p.values.name;
  despool.target.port = p.values.port;
  despool.target.monitor = d.monitorName;
  despool.jobId = j.values.id;
  despool.document = j.values.document;
  despool.datatype = j.values.datatype;
  despool.size = j.size;
}

// The job's status shows `statusText` with JOB_STATUS_ERROR (nullptr: no error), and a
// change is kept and told.
void ShowFailureLocked(CORE &c, const PRINTER_RECORD &p, JOB_RECORD &j, const char16_t *statusText) {
  const DWORD before = j.values.status;
  const std::u16string text = statusText ? statusText : u"";
  if (statusText) j.values.status |= JOB_STATUS_ERROR;
  else j.values.status &= ~DWORD{JOB_STATUS_ERROR | JOB_STATUS_RESTART};
  if (j.values.status == before && j.values.statusText == text) return;
  j.values.statusText = text;
  KeepJobStatus(c, j);
  NotifyChange(p.id, PRINTER_CHANGE_SET_JOB);
}

}  // namespace

// Takes a job out of its printer's queue, with its kept record and spool file.
void DropJobLocked(CORE &c, PRINTER_RECORD &p, DWORD id) {
  auto it = std::find_if(p.jobs.begin(), p.jobs.end(), [&](const JOB_RECORD &r) { return r.values.id == id; });
  if (it == p.jobs.end()) return;
  ForgetWriterLocked(c);
  if (it->spoolFd >= 0) close(it->spoolFd);
  if (c.persist) c.persist->DeleteJob(id);
  else c.localSpool.Remove(id);
  p.jobs.erase(it);
}

void CloseSpoolFile(JOB_RECORD &j) {
  if (j.spoolFd >= 0) close(j.spoolFd);
  j.spoolFd = -1;
}

// Spooled: the caller writes the job into its spool file, and at its end the job is whole
// and handed out to be despooled, or kept as the output of a printer without a port.
DWORD StartDoc(HANDLE_ID handle, std::u16string_view document, std::u16string_view datatype, DWORD &jobId) {
  if (remote::Active()) return remote::StartDoc(handle, document, datatype, jobId);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  if (!(h->granted & (PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER))) return ERROR_ACCESS_DENIED;
  if (h->jobId) return ERROR_INVALID_PRINTER_STATE;
  if (!datatype.empty() && !WStrEqualI(datatype, u"RAW") && !WStrEqualI(datatype, u"NT EMF 1.008"))
    return ERROR_INVALID_DATATYPE;
  JOB_RECORD j;
  if (c.persist) {
    if (!c.persist->TakeJobId(j.values.id)) return ERROR_WRITE_FAULT;
  } else {
    j.values.id = c.nextJobId++;
  }
  j.values.printer = p->values.name;
  j.values.machine = MachineName(c);
  j.values.user = UserName();
  j.values.document = std::u16string(document);
  j.values.datatype = datatype.empty() ? p->values.datatype : std::u16string(datatype);
  j.values.status = JOB_STATUS_SPOOLING;
  GetSystemTime(&j.values.submitted);
  j.owner = handle;
  // The job's bytes go to its spool file as they come, not to memory.
  if (c.persist) {
    if (!c.persist->SaveJob(STORED_JOB{j.values, JOB_STATE::Spooling, 0}) ||
        (j.spoolFd = c.persist->CreateSpoolFile(j.values.id)) < 0) {
      c.persist->DeleteJob(j.values.id);
      return ERROR_WRITE_FAULT;
    }
  } else if ((j.spoolFd = c.localSpool.Create(j.values.id)) < 0) {
    return ERROR_WRITE_FAULT;
  }
  p->jobs.push_back(std::move(j));
  ForgetWriterLocked(c);
  h->jobId = p->jobs.back().values.id;
  jobId = h->jobId;
  NotifyChange(p->id, PRINTER_CHANGE_ADD_JOB);
  return ERROR_SUCCESS;
}

DWORD StartPage(HANDLE_ID handle) {
  if (remote::Active()) return remote::StartPage(handle);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p;
  JOB_RECORD *j;
  if (DWORD e = ResolveDoc(c, handle, p, j)) return e;
  return ERROR_SUCCESS;
}

DWORD WriteJob(HANDLE_ID handle, const uint8_t *data, size_t size) {
  if (remote::Active()) {
    CountWriteCall();
    return remote::WriteJob(handle, data, size);
  }
  CORE &c = Core();
  std::lock_guard g(c.lock);
  c.writeCalls++;
  LAST_WRITER &w = c.lastWriter;
  if (w.handle != handle || !w.handle) {
    PRINTER_RECORD *p;
    JOB_RECORD *j;
    if (DWORD e = ResolveDoc(c, handle, p, j)) return e;
    w = LAST_WRITER{handle, p, j};
  }
  PRINTER_RECORD *p = w.printer;
  JOB_RECORD *j = w.job;
  if (j->values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) return ERROR_PRINT_CANCELLED;
  if (p->writeError != ERROR_SUCCESS) {
    if (p->writeFailAfter == 0) return p->writeError;
    p->writeFailAfter--;
  }
  if (size) {
    if (DWORD e = SpoolLocked(*j, data, size)) return e;
    if (g_notifyWatchers.load(std::memory_order_relaxed)) NotifyChange(p->id, PRINTER_CHANGE_WRITE_JOB);
  }
  return ERROR_SUCCESS;
}

DWORD EndPage(HANDLE_ID handle) {
  if (remote::Active()) return remote::EndPage(handle);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p;
  JOB_RECORD *j;
  if (DWORD e = ResolveDoc(c, handle, p, j)) return e;
  j->values.totalPages++;
  return FlushSpoolLocked(*j);
}

DWORD EndDoc(HANDLE_ID handle, bool abort) {
  if (remote::Active()) return remote::EndDoc(handle, abort);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p;
  JOB_RECORD *j;
  if (DWORD e = ResolveDoc(c, handle, p, j)) return e;
  bool cancelled = abort || (j->values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED));
  // A job whose bytes did not all reach its spool file is not printed.
  const DWORD written = cancelled ? ERROR_SUCCESS : FlushSpoolLocked(*j);
  if (!cancelled && !written && !c.persist) KeepOutputLocked(*p, *j);
  DropJobLocked(c, *p, j->values.id);
  EndHandleDocLocked(c, handle);
  NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
  return written;
}

DWORD EndDocForDespool(HANDLE_ID handle, DESPOOL_JOB &despool) {
  despool.jobId = 0;
  // The service despools; the client only ends its document.
  if (remote::Active()) return remote::EndDoc(handle, false);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p;
  JOB_RECORD *j;
  if (DWORD e = ResolveDoc(c, handle, p, j)) return e;
  SpoolerDriverSetup *d = FindDriver(c, p->values.driver);
  bool cancelled = (j->values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0;
  if (DWORD e = cancelled ? ERROR_SUCCESS : FlushSpoolLocked(*j)) {
    DropJobLocked(c, *p, j->values.id);
    EndHandleDocLocked(c, handle);
    NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
    return e;
  }
  const bool monitored = d && !d->monitorName.empty();
  // A printer without a port monitor has no port: its output is kept for the tests.
  if (!cancelled && !c.persist && !monitored) KeepOutputLocked(*p, *j);
  if (!cancelled && monitored) {
    j->values.status &= ~DWORD{JOB_STATUS_SPOOLING};
    j->owner = 0;
    CloseSpoolFile(*j);
    CountCopiesLocked(c, *j);
    // From here the job is whole: it prints, after a restart of the service too.
    if (c.persist && !c.persist->SaveJob(STORED_JOB{j->values, JOB_STATE::Spooled, j->size})) {
      DropJobLocked(c, *p, j->values.id);
      EndHandleDocLocked(c, handle);
      NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
      return ERROR_WRITE_FAULT;
    }
    // A job paused while it was written waits until it is resumed.
    if (!(j->values.status & JOB_STATUS_PAUSED)) DespoolOfLocked(*p, *d, *j, despool);
    NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  } else {
    DropJobLocked(c, *p, j->values.id);
    NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
  }
  EndHandleDocLocked(c, handle);
  return ERROR_SUCCESS;
}

int OpenJobSpoolFile(DWORD jobId) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  return c.persist ? c.persist->OpenSpoolFile(jobId) : c.localSpool.Open(jobId);
}

// How far a job went: the rules of its one record. A document that goes on after copies
// that went sends the bytes before the first copy, then the job from its copy on.
uint64_t JOB_PROGRESS::Resume(const JOB_COPIES &copies, uint64_t at) const {
  if (copy == 0 || copy >= copies.Count() || at < copies.Preamble()) return at;
  return std::max(at, copies.copies[copy].begin);
}

uint64_t JOB_PROGRESS::SpanEnd(const JOB_COPIES &copies, uint64_t at) const {
  if (copy > 0 && at < copies.Preamble()) return copies.Preamble();
  if (copy >= copies.Count()) return copies.size;
  const JOB_COPY &c = copies.copies[copy];
  return at < c.endPart ? c.endPart : at < c.end ? c.end : copies.size;
}

JOB_PROGRESS JOB_PROGRESS::Before(const JOB_COPIES &copies, uint64_t at) const {
  return copy < copies.Count() && at == copies.copies[copy].endPart && !ending ? JOB_PROGRESS{copy, true} : *this;
}

JOB_PROGRESS JOB_PROGRESS::After(const JOB_COPIES &copies, uint64_t at) const {
  return copy < copies.Count() && at == copies.copies[copy].end ? JOB_PROGRESS{copy + 1, false} : *this;
}

// Sent copy by copy: each try of the despool begins here, records how far the job went
// before more of it goes out, and a failed try either shows why while the job is tried
// again, or holds the job for its owner when a copy may have printed.
DESPOOL_TURN BeginDespoolTry(const DESPOOL_JOB &job, JOB_PROGRESS &from) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = nullptr;
  JOB_RECORD *j = FindDespoolJob(c, job, p);
  if (!j || (j->values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))) return DESPOOL_TURN::Deleted;
  const DWORD before = j->values.status;
  if (j->values.status & JOB_STATUS_PAUSED) {
    // Nothing is wrong with it now: it waits for its owner, and goes on once resumed.
    j->queued = false;
    j->values.status &= ~DWORD{JOB_STATUS_PRINTING | JOB_STATUS_ERROR};
    j->values.statusText.clear();
  } else {
    j->values.status = (j->values.status & ~DWORD{JOB_STATUS_PRINTED}) | JOB_STATUS_PRINTING;
    from = j->progress;
  }
  if (j->values.status != before) {
    KeepJobStatus(c, *j);
    NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  }
  return (j->values.status & JOB_STATUS_PAUSED) ? DESPOOL_TURN::Paused : DESPOOL_TURN::Send;
}

bool RecordDespoolProgress(const DESPOOL_JOB &job, const JOB_PROGRESS &progress) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = nullptr;
  JOB_RECORD *j = FindDespoolJob(c, job, p);
  if (!j) return false;
  const JOB_PROGRESS before = j->progress;
  j->progress = progress;
  if (KeepProgressLocked(c, *j)) return true;
  j->progress = before;
  return false;
}

void ShowDespoolFailure(const DESPOOL_JOB &job, const char16_t *statusText) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = nullptr;
  if (JOB_RECORD *j = FindDespoolJob(c, job, p)) ShowFailureLocked(c, *p, *j, statusText);
}

DESPOOL_FAILED FailDespoolTry(const DESPOOL_JOB &job, const char16_t *statusText, uint32_t copies) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = nullptr;
  JOB_RECORD *j = FindDespoolJob(c, job, p);
  // A job being deleted goes at the next try.
  if (!j || (j->values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))) return DESPOOL_FAILED::Again;
  if (!j->progress.ending) {
    ShowFailureLocked(c, *p, *j, statusText);
    return DESPOOL_FAILED::Again;
  }
  // Sending that copy again unasked could make a second card, going on after it could lose
  // one: its owner says which.
  j->queued = false;
  j->values.status = (j->values.status & ~DWORD{JOB_STATUS_PRINTING}) | JOB_STATUS_PAUSED | JOB_STATUS_ERROR;
  j->values.statusText = MayHavePrinted(j->progress.copy + 1, copies, u"the printer was lost");
  KeepJobStatus(c, *j);
  NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  return DESPOOL_FAILED::Held;
}

// The despool's end (and its status reads on the way): a job given up stays queued, failed;
// one sent or deleted goes.
DWORD KeepFailedJob(DESPOOL_JOB &job, std::u16string_view statusText) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = nullptr;
  JOB_RECORD *j = FindDespoolJob(c, job, p);
  if (!j) return ERROR_INVALID_PARAMETER;
  j->values.status = (j->values.status & ~DWORD{JOB_STATUS_PRINTING | JOB_STATUS_RESTART}) | JOB_STATUS_ERROR;
  j->values.statusText = std::u16string(statusText);
  j->queued = false;
  KeepJobStatus(c, *j);
  NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  return ERROR_SUCCESS;
}

DWORD ChangeJobStatus(std::u16string_view printer, DWORD jobId, DWORD set, DWORD clear, DWORD *status) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = FindPrinter(c, printer);
  JOB_RECORD *j = p ? FindJob(*p, jobId) : nullptr;
  if (!j) return ERROR_INVALID_PARAMETER;
  DWORD before = j->values.status;
  j->values.status = (j->values.status & ~clear) | set;
  if (status) *status = j->values.status;
  if (j->values.status != before) {
    KeepJobStatus(c, *j);
    NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  }
  return ERROR_SUCCESS;
}

void RemoveJob(std::u16string_view printer, DWORD jobId) {
  CORE &c = Core();
  std::lock_guard g(c.lock);
  if (PRINTER_RECORD *p = FindPrinter(c, printer)) {
    size_t before = p->jobs.size();
    DropJobLocked(c, *p, jobId);
    if (p->jobs.size() != before) NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
  }
}

// Held for its owner, resumed, restarted or deleted.
DWORD ControlJob(HANDLE_ID handle, DWORD jobId, DWORD command, DESPOOL_JOB *restart) {
  if (restart) restart->jobId = 0;
  if (remote::Active()) return remote::ControlJob(handle, jobId, command);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  JOB_RECORD *j = FindJob(*p, jobId);
  if (!j) return ERROR_INVALID_PARAMETER;
  // The job's owner controls it from any handle, as the handle that started it does.
  if (j->owner != handle && j->values.user != UserName() && !CanAdminister(*h)) return ERROR_ACCESS_DENIED;
  // A job that no despool holds (failed at the port, or paused) waits for nobody: deleting
  // it removes it now. So does a job queued on a held printer that no despool began: the
  // despool that takes it up once the printer is released finds it gone.
  constexpr DWORD kDespooling = JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING;
  const bool held = (p->values.status & PRINTER_STATUS_PAUSED) != 0;
  if ((command == JOB_CONTROL_CANCEL || command == JOB_CONTROL_DELETE) && (!j->queued || held) &&
      !(j->values.status & kDespooling)) {
    DropJobLocked(c, *p, jobId);
    NotifyChange(p->id, PRINTER_CHANGE_DELETE_JOB);
    return ERROR_SUCCESS;
  }
  if (command != 0) NotifyChange(p->id, PRINTER_CHANGE_SET_JOB);
  struct KEEP {
    CORE &c;
    JOB_RECORD &j;
    DWORD before;
    ~KEEP() {
      if (j.values.status != before) KeepJobStatus(c, j);
    }
  } keep{c, *j, j->values.status};
  // The job's driver when the job may go to a despooler now: none holds it, nothing ends it.
  const auto despoolable = [&]() -> SpoolerDriverSetup * {
    constexpr DWORD kBusy = kDespooling | JOB_STATUS_DELETING | JOB_STATUS_DELETED;
    if (!restart || j->queued || (j->values.status & kBusy)) return nullptr;
    SpoolerDriverSetup *d = FindDriver(c, p->values.driver);
    return d && !d->monitorName.empty() ? d : nullptr;
  };
  switch (command) {
    case 0: return ERROR_SUCCESS;
    // A job being sent goes out to its end: its stream cannot be cut without the printer
    // dropping the card. A paused job that waits is handed out again when it is resumed.
    case JOB_CONTROL_PAUSE: j->values.status |= JOB_STATUS_PAUSED; return ERROR_SUCCESS;
    // A job that waits with a copy that may have printed goes on with the copies after it.
    // Its record goes to the store now too; one the store cannot keep is written again by
    // the despool before it sends, and until then the store holds the job as waiting.
    case JOB_CONTROL_RESUME:
      j->values.status &= ~DWORD{JOB_STATUS_PAUSED};
      if (j->progress.ending && (j->values.status & JOB_STATUS_ERROR)) {
        if (SpoolerDriverSetup *d = despoolable()) {
          j->progress = JOB_PROGRESS{j->progress.copy + 1, false};
          KeepProgressLocked(c, *j);
          j->values.status &= ~DWORD{JOB_STATUS_ERROR};
          j->values.statusText.clear();
          DespoolOfLocked(*p, *d, *j, *restart);
        }
      } else if (!(j->values.status & JOB_STATUS_ERROR)) {
        if (SpoolerDriverSetup *d = despoolable()) DespoolOfLocked(*p, *d, *j, *restart);
      }
      return ERROR_SUCCESS;
    // A job that no despool holds prints again from its first byte: at once when its despool
    // failed or it waits with a copy that may have printed, once resumed when it is paused.
    // One being sent goes out to its end.
    case JOB_CONTROL_RESTART:
      j->values.status |= JOB_STATUS_RESTART;
      if (j->values.status & JOB_STATUS_ERROR) {
        if (SpoolerDriverSetup *d = despoolable()) {
          j->values.status &= ~DWORD{JOB_STATUS_ERROR | JOB_STATUS_PAUSED};
          j->values.statusText.clear();
          j->progress = JOB_PROGRESS{};
          KeepProgressLocked(c, *j);
          DespoolOfLocked(*p, *d, *j, *restart);
        }
      } else if (!j->queued && !(j->values.status & (kDespooling | JOB_STATUS_DELETING | JOB_STATUS_DELETED))) {
        j->progress = JOB_PROGRESS{};
        KeepProgressLocked(c, *j);
      }
      return ERROR_SUCCESS;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE: j->values.status |= JOB_STATUS_DELETING; return ERROR_SUCCESS;
    case JOB_CONTROL_SENT_TO_PRINTER: j->values.status |= JOB_STATUS_PRINTED; return ERROR_SUCCESS;
    case JOB_CONTROL_LAST_PAGE_EJECTED: j->values.status |= JOB_STATUS_COMPLETE; return ERROR_SUCCESS;
    default: return ERROR_INVALID_PARAMETER;
  }
}

// Restored: a job the store kept comes back after a restart of the spooler.
DWORD RestoreJob(const STORED_JOB &job, DESPOOL_JOB &despool) {
  despool.jobId = 0;
  CORE &c = Core();
  std::lock_guard g(c.lock);
  PRINTER_RECORD *p = FindPrinter(c, job.values.printer);
  if (!p || FindJob(*p, job.values.id)) return ERROR_INVALID_DATA;
  SpoolerDriverSetup *d = FindDriver(c, p->values.driver);
  if (!d || d->monitorName.empty()) return ERROR_INVALID_DATA;
  // Its owner had deleted it: it does not come back.
  if (job.values.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) return ERROR_PRINT_CANCELLED;
  JOB_RECORD j;
  j.values = job.values;
  j.size = job.size;
  j.copies = job.copies;
  const bool interrupted = (j.values.status & JOB_STATUS_PRINTING) != 0;
  j.values.status &= ~DWORD{JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING | JOB_STATUS_PRINTED};
  j.progress = JOB_PROGRESS{job.copy, job.state == JOB_STATE::Ending};
  if (j.progress.ending) {
    // The end of a copy was on its way to the printer: printing it again unasked could make
    // a second card. It waits for its owner to resume, restart or delete it.
    j.values.status |= JOB_STATUS_PAUSED | JOB_STATUS_ERROR;
    j.values.statusText = MayHavePrinted(job.copy + 1, job.copies, u"the spooler stopped");
  } else if (interrupted) {
    // Cut off while it was sent (and perhaps failing): it goes on from the copy it was in.
    j.values.status &= ~DWORD{JOB_STATUS_ERROR};
  }
  p->jobs.push_back(j);
  ForgetWriterLocked(c);
  // A job that failed at the port stays failed until it is restarted or deleted; a paused
  // one waits until it is resumed.
  if (!(j.values.status & (JOB_STATUS_ERROR | JOB_STATUS_PAUSED))) DespoolOfLocked(*p, *d, p->jobs.back(), despool);
  return ERROR_SUCCESS;
}

// The queue as its readers see it.
DWORD GetJob(HANDLE_ID handle, DWORD jobId, JOB_VALUES &out) {
  if (remote::Active()) return remote::GetJob(handle, jobId, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  JOB_RECORD *j = FindJob(*p, jobId);
  if (!j) return ERROR_INVALID_PARAMETER;
  out = ListedJob(*j, static_cast<size_t>(j - p->jobs.data()));
  return ERROR_SUCCESS;
}

DWORD ListJobs(HANDLE_ID handle, DWORD first, DWORD count, std::vector<JOB_VALUES> &out) {
  if (remote::Active()) return remote::ListJobs(handle, first, count, out);
  CORE &c = Core();
  std::lock_guard g(c.lock);
  HANDLE_RECORD *h;
  PRINTER_RECORD *p;
  if (DWORD e = Resolve(c, handle, h, &p)) return e;
  out.clear();
  for (size_t i = first; i < p->jobs.size() && out.size() < count; ++i) out.push_back(ListedJob(p->jobs[i], i));
  return ERROR_SUCCESS;
}

}  // namespace platform::spool
