#include "printersim/sim_link.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "printersim/decoder.h"

namespace printersim {
namespace {

// How often a call that waits for the printer asks whether it may wait on.
constexpr int kLookMs = 10;

// Until `fd` is ready for `events`; without patience at once (the call that follows blocks).
// False once the patience says no (`gaveUp`) or the poll fails.
bool AwaitReady(int fd, short events, const std::function<bool()> *patience, bool &gaveUp) {
  if (!patience) return true;
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, kLookMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (!(*patience)()) {
      gaveUp = true;
      return false;
    }
  }
}

// With patience, neither a peer that reads nothing nor one that stops in the middle of an
// answer holds the call beyond it.
bool SendAll(int fd, const uint8_t *p, size_t n, const std::function<bool()> *patience = nullptr,
             bool *gaveUp = nullptr) {
  bool gave = false;
  while (n > 0) {
    if (!AwaitReady(fd, POLLOUT, patience, gave)) {
      if (gaveUp) *gaveUp = gave;
      return false;
    }
    ssize_t sent = send(fd, p, n, MSG_NOSIGNAL | (patience ? MSG_DONTWAIT : 0));
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReceiveAll(int fd, uint8_t *p, size_t n, const std::function<bool()> *patience = nullptr,
                bool *gaveUp = nullptr) {
  bool gave = false;
  while (n > 0) {
    if (!AwaitReady(fd, POLLIN, patience, gave)) {
      if (gaveUp) *gaveUp = gave;
      return false;
    }
    ssize_t got = recv(fd, p, n, patience ? MSG_DONTWAIT : 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool GetU32(const std::vector<uint8_t> &in, size_t at, uint32_t &v) {
  if (in.size() < at + 4) return false;
  v = 0;
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  return true;
}

// Whether an answer has begun to come on `fd`.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

bool SendMessage(int fd, const std::vector<uint8_t> &message, const std::function<bool()> *patience, bool *gaveUp) {
  if (message.size() > kLinkMaxMessage) return false;
  // One write, its length with it: a printer stopped between two writes would leave the
  // host a length and no message.
  std::vector<uint8_t> whole;
  whole.reserve(4 + message.size());
  PutU32(whole, static_cast<uint32_t>(message.size()));
  whole.insert(whole.end(), message.begin(), message.end());
  return SendAll(fd, whole.data(), whole.size(), patience, gaveUp);
}

bool ReceiveMessage(int fd, std::vector<uint8_t> &message, const std::function<bool()> *patience, bool *gaveUp) {
  uint8_t head[4];
  if (!ReceiveAll(fd, head, 4, patience, gaveUp)) return false;
  uint32_t n = static_cast<uint32_t>(head[0]) | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
  if (n > kLinkMaxMessage) return false;
  message.resize(n);
  return ReceiveAll(fd, message.data(), n, patience, gaveUp);
}

}  // namespace

bool LinkSend(int fd, const std::vector<uint8_t> &message) { return SendMessage(fd, message, nullptr, nullptr); }

bool LinkReceive(int fd, std::vector<uint8_t> &message) { return ReceiveMessage(fd, message, nullptr, nullptr); }

namespace {

// A job stream as the printer process reads it: counted, its panels never drawn.
void NewStream(State &s) {
  s.job = JobState{};
  s.job.decoder.config().keepLevels = false;
}

}  // namespace

LinkServer::LinkServer(std::shared_ptr<Printer> printer) : printer_(std::move(printer)) {
  printer_->KeepEvents(false);
  printer_->Update([this](State &s) {
    NewStream(s);
    s.keepBytes = [this](const uint8_t *data, size_t size) { received_.Append(data, size); };
  });
}

LinkServer::~LinkServer() {
  printer_->Update([](State &s) { s.keepBytes = nullptr; });
}

bool LinkServer::Listen(const std::string &path, std::string &why) {
  sockaddr_un addr{};
  if (path.size() >= sizeof(addr.sun_path)) {
    why = "the socket path is too long";
    return false;
  }
  const size_t slash = path.rfind('/');
  if (!received_.Open(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash), why)) return false;
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
  mode_t old = umask(077);
  bool ok = listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 &&
            listen(listen_, 64) == 0;
  umask(old);
  if (!ok) why = "cannot listen on " + path + ": " + strerror(errno);
  return ok;
}

void LinkServer::Run() {
  while (!stopping_) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Only the account that runs the printer reaches it.
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
      close(fd);
      continue;
    }
    {
      std::lock_guard<std::mutex> g(lock_);
      open_.insert(fd);
      live_++;
    }
    std::thread(&LinkServer::Serve, this, fd).detach();
  }
  close(listen_);
  std::unique_lock<std::mutex> g(lock_);
  for (int fd : open_) shutdown(fd, SHUT_RDWR);
  written_.notify_all();
  ended_.wait(g, [this] { return live_ == 0; });
}

void LinkServer::BreakAt(uint64_t byte, bool hang) {
  std::lock_guard<std::mutex> g(lock_);
  breakAt_ = byte;
  breakHang_ = hang;
}

uint32_t LinkServer::FinishedCards() const {
  std::lock_guard<std::mutex> g(lock_);
  return finished_.cards;
}

StreamTotals &StreamTotals::operator+=(const StreamTotals &other) {
  cards += other.cards;
  copies += other.copies;
  errors += other.errors;
  dropped += other.dropped;
  cut += other.cut;
  refused += other.refused;
  waiting += other.waiting;
  waitingCopies += other.waitingCopies;
  bytes += other.bytes;
  return *this;
}

void StreamTotals::Release() {
  cards += waiting;
  copies += waitingCopies;
  waiting = waitingCopies = 0;
}

StreamTotals CountStream(const JobDecode &job) {
  StreamTotals t;
  size_t brokenAt = SIZE_MAX;
  for (const Document &d : job.documents)
    for (const Card &c : d.cards) {
      const bool refused = std::any_of(c.copies.begin(), c.copies.end(), [](const Copy &copy) { return copy.refused; });
      if (!c.closed && refused) {
        // Refused as it began: none of it prints, whether the rest of it comes or not.
        t.dropped++;
        t.refused++;
        continue;
      }
      if (!c.closed) {
        // The printer printed each copy it had whole; only the copy that was cut is lost.
        t.dropped++;
        bool begun = false;
        for (const Copy &copy : c.copies) {
          if (copy.endOfCard) {
            t.copies++;
            continue;
          }
          begun = begun || copy.started;
          brokenAt = std::min(brokenAt, copy.offset);
        }
        if (begun) t.cut++;
        continue;
      }
      // A card made for another ribbon than the printer held is dropped: none of it printed.
      if (refused) {
        t.dropped++;
        t.refused++;
        continue;
      }
      if (c.waiting) {
        t.waiting++;
        t.waitingCopies += static_cast<uint32_t>(c.copies.size());
        continue;
      }
      t.cards++;
      t.copies += static_cast<uint32_t>(c.copies.size());
    }
  // A card still coming (or cut off) is not an error of the cards before it.
  for (const DecodeError &e : job.errors)
    if (t.dropped == 0 ||
        (e.kind != DecodeErrorKind::NotClosed && e.kind != DecodeErrorKind::Truncated && e.offset < brokenAt))
      t.errors++;
  t.bytes = job.bytes;
  return t;
}

LinkServer::TOTALS LinkServer::CurrentStream() const {
  TOTALS t;
  printer_->Update([&](State &s) {
    t = settled_;
    t += CountStream(s.job.decoder.Finish());
  });
  return t;
}

void LinkServer::Settle() {
  printer_->Update([&](State &s) {
    JobDecode settled;
    if (s.job.decoder.TakeSettled(settled)) settled_ += CountStream(settled);
  });
}

void LinkServer::ReleaseWaiting() {
  {
    std::lock_guard<std::mutex> counting(totals_);
    printer_->Update([&](State &) { settled_.Release(); });
    std::lock_guard<std::mutex> g(lock_);
    finished_.Release();
    for (STREAM &s : streams_) s.totals.Release();
  }
  Changed();
}

LinkServer::HELD LinkServer::Held() const {
  HELD held;
  printer_->Update([&](State &s) {
    const JobDecode &job = s.job.decoder.result();
    held.bytes = s.job.carry.size();
    held.cards = job.CardCount();
    for (const Document &d : job.documents)
      for (const Card &c : d.cards) held.copies += c.copies.size();
  });
  return held;
}

LinkServer::TOTALS LinkServer::AllStreamsLocked() const {
  TOTALS all = CurrentStream();
  std::lock_guard<std::mutex> g(lock_);
  all += finished_;
  return all;
}

std::string LinkServer::SummaryText() {
  TOTALS now;
  {
    std::lock_guard<std::mutex> t(totals_);
    now = AllStreamsLocked();
  }
  return "cards=" + std::to_string(now.cards) + " copies=" + std::to_string(now.copies) +
         " errors=" + std::to_string(now.errors) + " bytes=" + std::to_string(now.bytes);
}

uint64_t LinkServer::OpenStreamLocked() const {
  return !streams_.empty() && streams_.back().open ? streams_.back().id : 0;
}

void LinkServer::EndStream(uint64_t id) {
  std::lock_guard<std::mutex> counting(totals_);
  TOTALS t;
  printer_->Update([&](State &s) {
    t = settled_;
    t += CountStream(s.job.decoder.Finish());
    settled_ = TOTALS{};
    NewStream(s);
  });
  {
    std::lock_guard<std::mutex> g(lock_);
    finished_ += t;
    // By its id: a host that left late must not close the stream of the one after it.
    for (auto s = streams_.rbegin(); s != streams_.rend(); ++s) {
      if (s->id != id) continue;
      if (s->open) {
        s->open = false;
        s->end = received_.Size();
        s->totals = t;
        // A try of which the printer took nothing is no record of the job.
        if (s->end == s->from)
          streams_.erase(std::next(s).base());
        else
          KeepJobsLastLocked(*s);
      }
      break;
    }
    ++changes_;
  }
  written_.notify_all();
}

namespace {

bool SameJob(uint32_t job, const std::string &printer, uint32_t otherJob, const std::string &otherPrinter) {
  return job == otherJob && printer == otherPrinter;
}

}  // namespace

void LinkServer::KeepJobsLastLocked(const STREAM &ended) {
  const uint32_t job = ended.job;
  const std::string printer = ended.printer;
  const uint64_t id = ended.id;
  uint64_t whole = ended.totals.Whole() ? id : 0;
  for (const STREAM &s : streams_)
    if (whole != id && s.id < id && !s.open && s.totals.Whole() && SameJob(s.job, s.printer, job, printer))
      whole = s.id;
  std::erase_if(streams_, [&](const STREAM &s) {
    return s.id < id && s.id != whole && !s.open && SameJob(s.job, s.printer, job, printer);
  });
}

void LinkServer::KeepLastJobsLocked() {
  // No more records than jobs kept: nothing to drop.
  if (streams_.size() <= kMaxStreamJobs) return;
  // The jobs by their newest record, newest first: the first kMaxStreamJobs stay.
  std::set<std::pair<uint32_t, std::string>> kept, dropped;
  for (auto s = streams_.rbegin(); s != streams_.rend(); ++s) {
    std::pair<uint32_t, std::string> key{s->job, s->printer};
    if (kept.count(key) || dropped.count(key)) continue;
    (kept.size() < kMaxStreamJobs ? kept : dropped).insert(std::move(key));
  }
  if (!dropped.empty())
    std::erase_if(streams_, [&](const STREAM &s) { return dropped.count({s.job, s.printer}) != 0; });
}

void LinkServer::BeginStream(int fd, uint32_t job, std::string printer) {
  std::lock_guard<std::mutex> turn(turns_);
  bool other = false;
  uint64_t open = 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    other = streamHost_ >= 0;
    open = OpenStreamLocked();
  }
  // A stream still open (another host's, or this one's own earlier document) breaks off here.
  if (other) EndStream(open);
  std::lock_guard<std::mutex> g(lock_);
  streamHost_ = fd;
  STREAM stream;
  stream.id = ++lastStream_;
  stream.job = job;
  stream.printer = std::move(printer);
  stream.from = stream.end = received_.Size();
  streams_.push_back(std::move(stream));
  KeepLastJobsLocked();
}

void LinkServer::EndStreamOf(int fd) {
  std::lock_guard<std::mutex> turn(turns_);
  uint64_t stream = 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (streamHost_ != fd) return;
    streamHost_ = -1;
    stream = OpenStreamLocked();
  }
  EndStream(stream);
}

// A record's line at its longest: the words and the numbers at their widest, and the name.
constexpr size_t kMaxStreamLine = 200 + kMaxPrinterNameBytes / 2;
// Each job keeps at most two records, and one more stream may be open: all of them fit one
// answer, so that a request for every stream is always answered.
static_assert((2 * kMaxStreamJobs + 1) * kMaxStreamLine < kLinkMaxMessage);

std::string LinkServer::StreamsText(bool named, uint32_t job, const std::string &printer) {
  std::lock_guard<std::mutex> counting(totals_);
  const TOTALS now = CurrentStream();
  std::lock_guard<std::mutex> g(lock_);
  std::string text;
  for (const STREAM &s : streams_) {
    if (named && (s.job != job || s.printer != printer)) continue;
    const TOTALS &t = s.open ? now : s.totals;
    const uint64_t end = s.open ? received_.Size() : s.end;
    text += "stream=" + std::to_string(s.id) + " ";
    text += "from=" + std::to_string(s.from) + " bytes=" + std::to_string(end - s.from) +
            " cards=" + std::to_string(t.cards) + " copies=" + std::to_string(t.copies) +
            " errors=" + std::to_string(t.errors) + " dropped=" + std::to_string(t.dropped) +
            " cut=" + std::to_string(t.cut) + " refused=" + std::to_string(t.refused) +
            " waiting=" + std::to_string(t.waiting) +
            " state=" + (s.open ? "open" : t.Whole() ? "whole" : "broken") +
            " job=" + std::to_string(s.job) + " printer=";
    for (size_t i = 0; i + 1 < s.printer.size(); i += 2) {
      const unsigned c = static_cast<uint8_t>(s.printer[i]) | static_cast<uint8_t>(s.printer[i + 1]) << 8;
      text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    text += "\n";
  }
  return text;
}

void LinkServer::Changed() {
  {
    std::lock_guard<std::mutex> g(lock_);
    ++changes_;
  }
  written_.notify_all();
}

bool LinkServer::Received(uint64_t offset, size_t cap, std::vector<uint8_t> &answer) {
  cap = std::min(cap, kLinkMaxPart);
  const uint64_t total = received_.Size();
  for (int i = 0; i < 8; i++) answer.push_back(static_cast<uint8_t>(total >> (8 * i)));
  if (offset >= total) return received_.Whole();
  return received_.Read(offset, static_cast<size_t>(std::min<uint64_t>(cap, total - offset)), answer) &&
         received_.Whole();
}

void LinkServer::Serve(int fd) {
  std::vector<uint8_t> request, answer;
  bool usb = false;
  while (LinkReceive(fd, request)) {
    answer.clear();
    if (!Handle(fd, request, answer, usb) || !LinkSend(fd, answer)) break;
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    open_.erase(fd);
  }
  // Only the host whose stream it is cuts it off by leaving; a host that left late (a
  // killed spooler whose end is seen after its successor began) ends nothing of another's.
  // Ended before the descriptor is closed, so that a new connection cannot take its number.
  if (usb) EndStreamOf(fd);
  close(fd);
  std::lock_guard<std::mutex> g(lock_);
  live_--;
  ended_.notify_all();
}

bool LinkServer::AwaitTaking(int fd) {
  if (!stalled_ || stopping_) return !stopping_;
  // Counted while it is held, for whoever waits for a write to be held.
  const auto count = [this](int change) {
    {
      std::lock_guard<std::mutex> g(lock_);
      heldWrites_ = static_cast<uint32_t>(static_cast<int>(heldWrites_) + change);
      ++changes_;
    }
    written_.notify_all();
  };
  count(+1);
  bool taken = true;
  while (stalled_ && !stopping_) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    const int ready = poll(&p, 1, 50);
    // A host waits for the answer and sends nothing: anything from it now is its end.
    if ((ready < 0 && errno != EINTR) || ready > 0) {
      taken = false;
      break;
    }
  }
  count(-1);
  return taken && !stopping_;
}

bool LinkServer::AwaitHeldWrites(uint32_t count, uint32_t ms) {
  std::unique_lock<std::mutex> g(lock_);
  return written_.wait_for(g, std::chrono::milliseconds(ms), [&] { return heldWrites_ >= count || stopping_; }) &&
         heldWrites_ >= count;
}

void LinkServer::TakeStream(int fd) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (streamHost_ == fd) return;
  }
  // Another host's stream was still open: as on a cable pulled and plugged into another
  // host, its card breaks off and the new host's bytes start a stream of their own.
  BeginStream(fd, 0, {});
}

bool LinkServer::Handle(int fd, const std::vector<uint8_t> &request, std::vector<uint8_t> &answer, bool &usb) {
  if (request.empty()) return false;
  const uint8_t *body = request.data() + 1;
  size_t size = request.size() - 1;
  auto done = [&](bool ok) { answer.insert(answer.begin(), ok ? 1 : 0); };
  switch (static_cast<LinkOp>(request[0])) {
    case LinkOp::VendorSet:
      usb = true;
      done(printer_->VendorSet(body, size));
      return true;
    case LinkOp::VendorGet: {
      uint32_t cap = 0;
      if (!GetU32(request, 1, cap) || size != 4) return false;
      usb = true;
      bool gone = false;
      printer_->Update([&](State &s) { gone = s.faults.disconnected; });
      std::vector<uint8_t> part(std::min<size_t>(cap, 520));
      size_t got = gone ? 0 : printer_->VendorGet(part.data(), part.size());
      part.resize(got);
      answer = part;
      done(!gone);
      return true;
    }
    case LinkOp::Write: {
      usb = true;
      if (!AwaitTaking(fd)) return false;
      TakeStream(fd);
      size_t offer = size;
      bool breaking = false, hang = false;
      {
        std::lock_guard<std::mutex> g(lock_);
        const uint64_t before = received_.Size();
        if (breakAt_ > before && size >= breakAt_ - before) {
          offer = static_cast<size_t>(breakAt_ - before);
          breaking = true;
          hang = breakHang_;
          breakAt_ = 0;
        }
      }
      size_t taken = 0;
      bool ok = printer_->Write(body, offer, taken);
      Settle();
      if (breaking) {
        Changed();
        while (hang && !stopping_) {
          pollfd p{fd, POLLIN, 0};
          if (poll(&p, 1, 200) != 0) break;  // the host left (or sent what nobody reads)
        }
        return false;
      }
      PutU32(answer, static_cast<uint32_t>(taken));
      done(ok);
      Changed();
      return true;
    }
    case LinkOp::Read: {
      uint32_t cap = 0;
      if (!GetU32(request, 1, cap) || size != 4) return false;
      bool gone = false;
      printer_->Update([&](State &s) { gone = s.faults.disconnected; });
      done(!gone);  // the printer sends nothing on its bulk IN pipe
      return true;
    }
    case LinkOp::DeviceId: {
      std::string id = printer_->DeviceId();
      answer.assign(id.begin(), id.end());
      done(!id.empty());
      return true;
    }
    case LinkOp::SetKey: {
      if (size != AesKey().size()) return false;
      AesKey key{};
      memcpy(key.data(), body, key.size());
      printer_->Update([&](State &s) { s.firmwareKey = key; });
      done(true);
      return true;
    }
    case LinkOp::Summary: {
      if (size != 0) return false;
      std::string text = SummaryText();
      answer.assign(text.begin(), text.end());
      done(true);
      return true;
    }
    case LinkOp::WaitCards: {
      uint32_t cards = 0, ms = 0;
      if (size != 8 || !GetU32(request, 1, cards) || !GetU32(request, 5, ms)) return false;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      bool reached = false;
      for (;;) {
        uint64_t seen = 0;
        {
          std::lock_guard<std::mutex> g(lock_);
          seen = changes_;
        }
        bool enough = false;
        {
          std::lock_guard<std::mutex> counting(totals_);
          enough = AllStreamsLocked().cards >= cards;
        }
        if (enough) {
          reached = true;
          break;
        }
        std::unique_lock<std::mutex> g(lock_);
        if (stopping_ || !written_.wait_until(g, deadline, [&] { return changes_ != seen || stopping_; })) break;
      }
      std::string text = SummaryText();
      answer.assign(text.begin(), text.end());
      done(reached);
      return true;
    }
    case LinkOp::HeldWrites: {
      uint32_t count = 0, ms = 0;
      if (size != 8 || !GetU32(request, 1, count) || !GetU32(request, 5, ms)) return false;
      const bool reached = AwaitHeldWrites(count, ms);
      std::lock_guard<std::mutex> g(lock_);
      PutU32(answer, heldWrites_);
      done(reached);
      return true;
    }
    case LinkOp::Received: {
      uint32_t low = 0, high = 0, cap = 0;
      if (size != 12 || !GetU32(request, 1, low) || !GetU32(request, 5, high) || !GetU32(request, 9, cap)) return false;
      done(Received(static_cast<uint64_t>(high) << 32 | low, cap, answer));
      return true;
    }
    case LinkOp::Ribbon: {
      uint32_t type = 0;
      if (size < 5 || size > 4 + 32 || !GetU32(request, 1, type) || type > 0xFFFF) return false;
      std::string part(reinterpret_cast<const char *>(body + 4), size - 4);
      for (unsigned char c : part)
        if (c < 0x20 || c >= 0x7F || c == ',' || c == ';') return false;
      printer_->Update([&](State &s) { s.LoadRibbon(static_cast<int>(type), part); });
      done(true);
      return true;
    }
    case LinkOp::Document: {
      uint32_t job = 0;
      if (size < 4 || size > 4 + kMaxPrinterNameBytes || size % 2 != 0 || !GetU32(request, 1, job)) return false;
      usb = true;
      // A host that left before its greeting was read (it gave up on a printer that was
      // stopped) begins nothing: its document would break off the stream of one that came
      // after it.
      pollfd p{fd, POLLRDHUP, 0};
      if (poll(&p, 1, 0) > 0) return false;
      BeginStream(fd, job, std::string(reinterpret_cast<const char *>(body + 4), size - 4));
      done(true);
      Changed();
      return true;
    }
    case LinkOp::EndDocument: {
      if (size != 0) return false;
      EndStreamOf(fd);
      done(true);
      return true;
    }
    case LinkOp::Streams: {
      uint32_t job = 0;
      if ((size != 0 && size < 4) || size > 4 + kMaxPrinterNameBytes || (size != 0 && !GetU32(request, 1, job)))
        return false;
      const std::string text =
          StreamsText(size != 0, job, size ? std::string(reinterpret_cast<const char *>(body + 4), size - 4) : "");
      if (text.size() > kLinkMaxMessage - 1) return false;
      answer.assign(text.begin(), text.end());
      done(true);
      return true;
    }
    case LinkOp::Fault: {
      if (size < 2) return false;
      std::string name(reinterpret_cast<const char *>(body), size - 1);
      bool on = body[size - 1] != 0;
      if (name == "stalled") {
        stalled_ = on;
        done(true);
        return true;
      }
      bool known = true, released = false;
      Condition condition{};
      printer_->Update([&](State &s) {
        const uint64_t releases = s.releases;
        if (name == "silent") s.faults.noReply = on;
        else if (name == "busy") s.SetBusy(on);
        else if (name == "disconnected") s.faults.disconnected = on;
        else if (ConditionFromName(name, condition)) on ? s.Raise(condition) : s.Clear(condition);
        else known = false;
        released = s.releases != releases;
      });
      if (released) ReleaseWaiting();
      done(known);
      return true;
    }
  }
  return false;
}

LinkClient::~LinkClient() { Close(); }

void LinkClient::Close() {
  std::lock_guard<std::mutex> g(lock_);
  CutLocked(false);
}

void LinkClient::CutLocked(bool gaveUp) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  owed_ = 0;
  greetingOwed_ = false;
  gaveUp_ = gaveUp;
}

bool LinkClient::ConnectLocked(const std::function<bool()> *patience, bool hold) {
  if (fd_ >= 0) return true;
  sockaddr_un addr{};
  if (path_.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  // A printer that takes no connections (one that is stopped) has its backlog full at last:
  // a host that waits only so long asks again while its patience lasts, and gives up then.
  for (;;) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (patience ? SOCK_NONBLOCK : 0), 0);
    if (fd_ < 0) return false;
    if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) break;
    const bool full = patience && errno == EAGAIN;
    CutLocked(false);
    if (!full) return false;
    if (!(*patience)()) {
      gaveUp_ = true;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
  }
  if (patience && fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
    CutLocked(false);
    return false;
  }
  std::vector<uint8_t> answer;
  if (!greeting_.empty() && (!ExchangeLocked(greeting_, answer, patience, hold) || answer[0] != 1)) {
    // A greeting that holds the connection is owed its answer, and the next one like it
    // looks whether it came.
    if (hold && gaveUp_ && fd_ >= 0 && owed_ > 0) {
      greetingOwed_ = true;
      return false;
    }
    CutLocked(gaveUp_);
    return false;
  }
  return true;
}

bool LinkClient::Connected() {
  std::lock_guard<std::mutex> g(lock_);
  return fd_ >= 0;
}

bool LinkClient::ExchangeLocked(const std::vector<uint8_t> &request, std::vector<uint8_t> &answer,
                                const std::function<bool()> *patience, bool hold) {
  bool gaveUp = false;
  // The answers the printer still owes come first, in their order. A call that holds the
  // connection waits for none of them: while the printer has not answered, neither will it
  // answer this one.
  while (owed_ > 0) {
    if (hold && !Readable(fd_)) {
      gaveUp_ = true;
      return false;
    }
    std::vector<uint8_t> late;
    if (!ReceiveMessage(fd_, late, patience, &gaveUp)) {
      CutLocked(gaveUp);
      return false;
    }
    owed_--;
  }
  if (!SendMessage(fd_, request, patience, &gaveUp)) {
    CutLocked(gaveUp);
    return false;
  }
  if (!AwaitReady(fd_, POLLIN, patience, gaveUp)) {
    // The request went whole: its answer is owed, and the connection can serve on once it
    // came. Otherwise the printer is cut off, and drops whatever it was reading.
    if (hold && gaveUp) {
      owed_++;
      gaveUp_ = true;
    } else {
      CutLocked(gaveUp);
    }
    return false;
  }
  if (!ReceiveMessage(fd_, answer, patience, &gaveUp) || answer.empty()) {
    CutLocked(gaveUp);
    return false;
  }
  return true;
}

bool LinkClient::Call(LinkOp op, const std::vector<uint8_t> &body, std::vector<uint8_t> &answer,
                      const std::function<bool()> *patience, bool *gaveUp, bool hold) {
  std::lock_guard<std::mutex> g(lock_);
  gaveUp_ = false;
  if (gaveUp) *gaveUp = false;
  std::vector<uint8_t> request;
  request.reserve(body.size() + 1);
  request.push_back(static_cast<uint8_t>(op));
  request.insert(request.end(), body.begin(), body.end());
  if (!ConnectLocked(patience, hold) || !ExchangeLocked(request, answer, patience, hold)) {
    if (gaveUp) *gaveUp = gaveUp_;
    return false;
  }
  bool ok = answer[0] == 1;
  answer.erase(answer.begin());
  return ok;
}

bool LinkClient::Greet(std::vector<uint8_t> greeting, const std::function<bool()> *patience, bool *gaveUp,
                       bool hold) {
  std::lock_guard<std::mutex> g(lock_);
  if (gaveUp) *gaveUp = false;
  // The same greeting, still owed its answer: greeted once the answer came, else given up
  // at once, as the printer still does not answer.
  if (hold && greetingOwed_ && fd_ >= 0 && owed_ == 1 && greeting == greeting_) {
    bool late = false;
    std::vector<uint8_t> answer;
    if (!Readable(fd_)) {
      if (gaveUp) *gaveUp = true;
      return false;
    }
    if (ReceiveMessage(fd_, answer, patience, &late) && !answer.empty() && answer[0] == 1) {
      owed_ = 0;
      greetingOwed_ = false;
      return true;
    }
    if (gaveUp) *gaveUp = late;
    CutLocked(late);
    greeting_.clear();
    return false;
  }
  CutLocked(false);
  greeting_ = std::move(greeting);
  const bool greeted = ConnectLocked(patience, hold);
  if (gaveUp) *gaveUp = gaveUp_;
  if (greeted) return true;
  // Refused or not reached: a later call connects as a host that names no document.
  if (!greetingOwed_) greeting_.clear();
  return false;
}

bool LinkClient::Leave(const std::vector<uint8_t> &farewell, const std::function<bool()> *patience) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<uint8_t> answer;
  const bool answered = fd_ >= 0 && ExchangeLocked(farewell, answer, patience, false);
  CutLocked(false);
  greeting_.clear();
  return answered;
}

}  // namespace printersim
