// The simulated printer as a process of its own: its USB side and a control channel over a
// local stream socket. Each message is a 32-bit little-endian length and that many bytes;
// a request starts with its operation byte, an answer with 1 (done) or 0 (refused).
//
//   USB side (the port monitor's endpoint):
//     VendorSet  <command packet>            VendorGet  u32 cap -> <reply part>
//     Write      <bytes> -> u32 taken         Read       u32 cap -> <bytes>
//     DeviceId   -> <IEEE 1284 id>
//   Control (tests, the card-printing command):
//     SetKey     <32 bytes>                   the firmware key
//     Summary    -> text "cards=<n> copies=<n> errors=<n> bytes=<n>"
//     WaitCards  u32 cards, u32 ms -> as Summary, once that many cards are whole (or the time
//                is up: the test's safety net, never its clock)
//     HeldWrites u32 count, u32 ms -> u32 writes the stalled printer holds unanswered, once
//                they are that many (refused when the time was up first)
//     Fault      <name> 0|1                    "silent", "busy", "disconnected", a condition (ConditionFromName),
//                                              "stalled" (writes wait unanswered until it is cleared, and a
//                                              host that leaves meanwhile has nothing taken: a printer
//                                              that accepts the link and never takes a byte)
//     Received   u64 offset, u32 cap -> u64 total, then at most cap (and kLinkMaxPart) bytes from
//                offset of every byte the printer took, over all its connections in order;
//                refused once the printer could not keep them all
//     Ribbon     u32 type, <part number>       loads a fresh ribbon of the printer's type code
//     Streams    [u32 job, <printer, UTF-16LE>] -> text, one line per job stream the printer
//                keeps (oldest first; every one when no job is named, else only that job's):
//                "stream=<n> from=<n> bytes=<n> cards=<n> copies=<n> errors=<n> dropped=<n>
//                cut=<n> refused=<n> waiting=<n> state=<s> job=<n> printer=<name>" (StreamTotals),
//                waiting counting its whole cards the printer holds while an error stops it; stream numbering
//                the streams from 1 in the order they began, from and bytes placing its bytes
//                among those of Received; state "open" while it goes on, "whole" when it
//                ended with every card closed and nothing to fault, else "broken"
//   Document (the port, for each document it opens the device for):
//     Document   u32 job, <printer, UTF-16LE>   this connection's job stream begins
//     EndDocument                               and ends here
//
// The printer reads one job stream per USB connection, or per document where the port names
// them. When that stream ends, the cards it finished are kept and counted; of a card whose
// stream broke off only the copies that came whole are counted, the one that was cut is
// dropped. It keeps what it took in a file of its
// own beside its socket, and of what it read only the counts of the cards it finished and
// the records of the streams of its last kMaxStreamJobs jobs: its memory does not grow with
// the jobs. Of each job (a job number and printer name; the streams of hosts that name no
// document count as one job) it keeps its last whole stream and its last try; a try of which
// it took no byte leaves no record, so a job tried again and again pushes out no other
// job's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "printersim/byte_file.h"
#include "printersim/printersim.h"

namespace printersim {

enum class LinkOp : uint8_t {
  VendorSet = 1,
  VendorGet,
  Write,
  Read,
  DeviceId,
  SetKey = 16,
  Summary,
  Fault,
  WaitCards,
  Received,
  Ribbon,
  Streams,
  Document,
  EndDocument,
  HeldWrites,
};

inline constexpr size_t kLinkMaxMessage = 1u << 20;
inline constexpr size_t kLinkMaxPart = 512u << 10;
inline constexpr size_t kMaxStreamJobs = 1024;
inline constexpr size_t kMaxPrinterNameBytes = 512;

// Numbers go over the link little-endian; a printer name as UTF-16LE, cut to
// kMaxPrinterNameBytes, which is all the printer takes of it.
inline void PutU32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutPrinterName(std::vector<uint8_t> &out, const std::u16string &name) {
  for (size_t i = 0; i < name.size() && i < kMaxPrinterNameBytes / 2; ++i) {
    out.push_back(static_cast<uint8_t>(name[i]));
    out.push_back(static_cast<uint8_t>(name[i] >> 8));
  }
}

bool LinkSend(int fd, const std::vector<uint8_t> &message);
bool LinkReceive(int fd, std::vector<uint8_t> &message);

// What a job stream (or a part of one) holds: only cards that were closed count as cards. A
// card that broke off is dropped, but each of its copies that came whole was printed and
// counts as a copy; the card was cut when a copy of it began and did not come whole, and the
// faults from that copy on are its own, not the stream's.
struct StreamTotals {
  uint32_t cards = 0, copies = 0, errors = 0;
  uint32_t dropped = 0, cut = 0;
  uint32_t refused = 0;  // of the dropped cards, those made for another ribbon than the one held
  // Whole cards (and their copies) the printer holds, unprinted, while an error stops it; not
  // among the cards and copies until they print.
  uint32_t waiting = 0, waitingCopies = 0;
  uint64_t bytes = 0;
  StreamTotals &operator+=(const StreamTotals &other);
  // The cards that waited have printed.
  void Release();
  bool Whole() const { return errors == 0 && dropped == 0; }
};
StreamTotals CountStream(const JobDecode &job);

// Serves one printer on a listening socket until Stop.
class LinkServer {
 public:
  explicit LinkServer(std::shared_ptr<Printer> printer);
  ~LinkServer();
  LinkServer(const LinkServer &) = delete;
  LinkServer &operator=(const LinkServer &) = delete;
  bool Listen(const std::string &path, std::string &why);
  void Run();
  void Stop() { stopping_ = true; }
  // The link breaks in the write that brings the bytes the printer took to `byte`: it takes
  // the bytes up to that one and never answers the write. With `hang` it holds the connection
  // until the host leaves (a printer that hangs), else it closes it at once (a cable pulled).
  // Once; the printer goes on serving and counting.
  void BreakAt(uint64_t byte, bool hang);
  // The cards of every job stream that ended whole.
  uint32_t FinishedCards() const;
  // What the printer holds in memory of the jobs it took: the bytes of a packet not yet
  // whole and the cards and copies its decoder still keeps (at most the card being read).
  struct HELD {
    size_t bytes = 0, cards = 0, copies = 0;
  };
  HELD Held() const;

 private:
  void Serve(int fd);
  bool Handle(int fd, const std::vector<uint8_t> &request, std::vector<uint8_t> &answer, bool &usb);
  // Makes `fd` the host whose job stream the printer reads.
  void TakeStream(int fd);
  // Holds a write while the printer is stalled; false when its host left meanwhile.
  bool AwaitTaking(int fd);
  // Waits (for `ms` at most) until `count` writes are held unanswered.
  bool AwaitHeldWrites(uint32_t count, uint32_t ms);
  using TOTALS = StreamTotals;
  // One job stream: where its bytes lie among all the printer took, and what it held.
  struct STREAM {
    uint64_t id = 0;  // from 1, in the order the streams began
    uint32_t job = 0;
    std::string printer;  // UTF-16LE, as the port named it
    uint64_t from = 0, end = 0;
    TOTALS totals;
    bool open = true;
  };
  // Begins the stream of `fd`, ending any other; `job` and `printer` name its document.
  void BeginStream(int fd, uint32_t job, std::string printer);
  // Ends the stream of `fd` when it is the host that writes the job stream.
  void EndStreamOf(int fd);
  // Of the records of the job of the stream `ended`, drops every earlier one but the job's
  // last whole one. Under lock_.
  void KeepJobsLastLocked(const STREAM &ended);
  // Drops the records of the jobs beyond the newest kMaxStreamJobs. Under lock_.
  void KeepLastJobsLocked();
  std::string StreamsText(bool named, uint32_t job, const std::string &printer);
  // What the stream read so far holds.
  TOTALS CurrentStream() const;
  // What every stream holds, the one being read among them; under totals_.
  TOTALS AllStreamsLocked() const;
  // Counts the cards read whole and lets the decoder forget them.
  void Settle();
  // The cards that waited at the printer have printed: every count says so.
  void ReleaseWaiting();
  std::string SummaryText();
  // The open stream, by its id (0: none); under lock_, with the host that writes it.
  uint64_t OpenStreamLocked() const;
  // Ends the decoder's stream and closes the record `id` (when it is still open).
  void EndStream(uint64_t id);
  // Wakes the waiters for cards after a write.
  void Changed();
  // The count of bytes taken, then bytes [offset, offset + cap) of them; false when they
  // cannot be handed out whole.
  bool Received(uint64_t offset, size_t cap, std::vector<uint8_t> &answer);

  std::shared_ptr<Printer> printer_;
  int listen_ = -1;
  std::atomic<bool> stopping_{false};  // set by a signal handler
  std::atomic<bool> stalled_{false};   // the printer takes no byte
  uint32_t heldWrites_ = 0;            // writes the stalled printer holds unanswered; lock_
  mutable std::mutex lock_;
  // Held while a stream begins or ends, outside lock_ and the printer's lock: a stream's
  // end and the next one's beginning are one step, so that two hosts that begin documents
  // at once each end the other's stream in turn and none stays open.
  std::mutex turns_;
  // Held while a stream's counts move from the decoder into finished_, and by whoever adds
  // the two, before the printer's lock and lock_: a stream that ends meanwhile is then
  // counted once, neither twice nor not at all.
  mutable std::mutex totals_;
  std::condition_variable written_;
  // Counts what a waiter must look at again (a write, a stream's end), under lock_, so
  // that a change made while a waiter counts outside the lock still wakes it.
  uint64_t changes_ = 0;
  // The connections being served, and how many serving threads still run: Run returns only
  // once they have all ended, so none outlives the server.
  std::set<int> open_;
  int live_ = 0;
  int streamHost_ = -1;  // the connection that writes the job stream
  std::condition_variable ended_;
  TOTALS finished_;
  TOTALS settled_;    // the cards of the current stream its decoder forgot; the printer's lock
  std::deque<STREAM> streams_;  // the last ones, the open one (if any) at the back
  uint64_t lastStream_ = 0;      // the id of the newest stream
  ByteFile received_;  // every byte taken, in order
  uint64_t breakAt_ = 0;  // BreakAt's byte, 0 when none; under lock_
  bool breakHang_ = false;
};

// The host's end of the link: one connection, calls made one at a time. Every call may be
// given a patience, asked every few milliseconds while the printer keeps it waiting (to be
// reached, to take the request, to answer); once it says no the call gives up (`gaveUp`).
// A call given up cuts the connection, and the printer drops what it was reading, except a
// call that holds it (`hold`, for requests that are not part of a job stream): its answer is
// then owed, and later calls that hold the connection fail at once until it has come, while
// those that do not wait for it first. Without a patience a call waits for ever.
class LinkClient {
 public:
  explicit LinkClient(std::string path) : path_(std::move(path)) {}
  ~LinkClient();
  LinkClient(const LinkClient &) = delete;
  LinkClient &operator=(const LinkClient &) = delete;
  // False when the printer cannot be reached, refused or did not answer in time; `answer`
  // holds what followed the status byte.
  bool Call(LinkOp op, const std::vector<uint8_t> &body, std::vector<uint8_t> &answer,
            const std::function<bool()> *patience = nullptr, bool *gaveUp = nullptr, bool hold = false);
  // Ends the connection: the printer closes the job stream it was reading.
  void Close();
  // Begins a new connection whose first request is `greeting` (an operation and its body),
  // as is every later one's until Leave: a link that breaks and is made again says again
  // whose it is. False when the printer cannot be reached now, refused it or did not answer
  // in time; the greeting is then forgotten, except one that holds the connection: the same
  // greeting again then looks whether the answer came, and fails at once while it did not.
  bool Greet(std::vector<uint8_t> greeting, const std::function<bool()> *patience = nullptr, bool *gaveUp = nullptr,
             bool hold = false);
  // Sends `farewell` on the connection there is, ends it, and greets no more. False when
  // there was none or the printer did not answer it (in time).
  bool Leave(const std::vector<uint8_t> &farewell, const std::function<bool()> *patience = nullptr);

  bool Connected();

 private:
  bool ConnectLocked(const std::function<bool()> *patience, bool hold);
  bool ExchangeLocked(const std::vector<uint8_t> &request, std::vector<uint8_t> &answer,
                      const std::function<bool()> *patience, bool hold);
  void CutLocked(bool gaveUp);

  std::string path_;
  std::mutex lock_;
  int fd_ = -1;
  size_t owed_ = 0;  // answers the printer owes on fd_, of requests given up
  bool greetingOwed_ = false;  // the one owed is the greeting's
  std::vector<uint8_t> greeting_;
  bool gaveUp_ = false;
};

}  // namespace printersim
