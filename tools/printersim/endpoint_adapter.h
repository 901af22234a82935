// Puts the simulated printer behind a USB port of the platform's port monitor:
//   platform::UsbMonAttach(u"USB001", std::make_shared<printersim::CPrinterEndpoint>(printer));
// Header-only, so the simulator itself stays free of platform code.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/device_endpoint.h"
#include "printersim/printersim.h"
#include "printersim/sim_link.h"

namespace printersim {

class CPrinterEndpoint : public platform::DeviceEndpoint {
 public:
  // The printer must outlive the endpoint, or be shared with it.
  explicit CPrinterEndpoint(Printer &printer) : printer_(printer) {}
  explicit CPrinterEndpoint(std::shared_ptr<Printer> printer)
      : owned_(std::move(printer)), printer_(*owned_) {}

  // The printer in this process answers every call at once: no call waits for it.
  bool VendorSet(const uint8_t *data, size_t len, const platform::Patience &) override {
    return printer_.VendorSet(data, len);
  }
  bool VendorGet(uint8_t *buf, size_t cap, size_t &got, const platform::Patience &) override {
    got = 0;
    if (Disconnected()) return false;
    got = printer_.VendorGet(buf, cap);
    return true;
  }
  bool WriteData(const uint8_t *data, size_t len, size_t &taken, const platform::Patience &, bool &gaveUp) override {
    taken = 0;
    gaveUp = false;
    return Intake(data, len, taken);
  }
  // The printer sends nothing on its bulk IN pipe; every answer comes by vendor GET.
  bool ReadData(uint8_t *, size_t, size_t &got, const platform::Patience &) override {
    got = 0;
    return !Disconnected();
  }
  bool DeviceId(std::string &id, const platform::Patience &) override {
    id = printer_.DeviceId();
    return !id.empty();
  }

 protected:
  // The bulk write itself, for an endpoint that stands in for the printer's intake.
  virtual bool Intake(const uint8_t *data, size_t len, size_t &taken) { return printer_.Write(data, len, taken); }

 private:
  bool Disconnected() {
    bool gone = false;
    printer_.Update([&](State &s) { gone = s.faults.disconnected; });
    return gone;
  }

  std::shared_ptr<Printer> owned_;
  Printer &printer_;
};

// The same, with the printer in a process of its own (printersim --socket <path>). The
// printer reads one job stream per connection, and each document of the port is one
// connection: a document that ends cut leaves the printer a stream that ends cut, whose card
// it drops; once the link broke inside a document every call fails until the document ends,
// so the rest of a cut stream never reaches the printer as a stream of its own.
class CLinkEndpoint : public platform::DeviceEndpoint {
 public:
  explicit CLinkEndpoint(std::string socketPath) : link_(std::move(socketPath)) {}

  // Requests that are no part of the job stream hold the link when the printer does not
  // answer in time: the next one fails at once while the answer is still owed, and the link
  // serves on once it came.
  bool VendorSet(const uint8_t *data, size_t len, const platform::Patience &patience) override {
    std::vector<uint8_t> answer;
    return Call(LinkOp::VendorSet, std::vector<uint8_t>(data, data + len), answer, patience, nullptr, true);
  }
  bool VendorGet(uint8_t *buf, size_t cap, size_t &got, const platform::Patience &patience) override {
    got = 0;
    std::vector<uint8_t> answer;
    if (!Call(LinkOp::VendorGet, Word(cap), answer, patience, nullptr, true) || answer.size() > cap) return false;
    if (!answer.empty()) memcpy(buf, answer.data(), answer.size());
    got = answer.size();
    return true;
  }
  // A write the printer does not answer in time: its connection is cut under it (the
  // printer drops the card it was reading), and the link stays broken until the document
  // ends.
  bool WriteData(const uint8_t *data, size_t len, size_t &taken, const platform::Patience &patience,
                 bool &gaveUp) override {
    taken = 0;
    gaveUp = false;
    std::vector<uint8_t> answer;
    bool ok = Call(LinkOp::Write, std::vector<uint8_t>(data, data + len), answer, patience, &gaveUp, false);
    if (!ok || answer.size() != 4) return false;
    size_t n = answer[0] | answer[1] << 8 | answer[2] << 16 | static_cast<size_t>(answer[3]) << 24;
    if (n > len) return false;
    taken = n;
    return true;
  }
  bool ReadData(uint8_t *, size_t cap, size_t &got, const platform::Patience &patience) override {
    got = 0;
    std::vector<uint8_t> answer;
    return Call(LinkOp::Read, Word(cap), answer, patience, nullptr, true) && answer.empty();
  }
  bool DeviceId(std::string &id, const platform::Patience &patience) override {
    std::vector<uint8_t> answer;
    if (!Call(LinkOp::DeviceId, {}, answer, patience, nullptr, true)) return false;
    id.assign(answer.begin(), answer.end());
    return !id.empty();
  }
  // Each document goes over a connection of its own that names the job, so that the printer
  // keeps each job's stream apart and whoever printed it finds its own bytes. A link that
  // breaks inside a document stays broken until the document ends: nothing of a cut stream
  // may reach a printer that comes back.
  // A channel's greeting the printer did not answer in time is owed its answer, like a
  // value request's: the next channel fails at once until it came, so that value requests
  // of a printer that does not answer hold its port for a moment only.
  bool StartDocument(uint32_t jobId, const std::u16string &printer, bool channel, const platform::Patience &patience,
                     bool &gaveUp) override {
    std::vector<uint8_t> greeting{static_cast<uint8_t>(LinkOp::Document)};
    PutU32(greeting, jobId);
    PutPrinterName(greeting, printer);
    gaveUp = false;
    std::unique_lock<std::timed_mutex> g(lock_, std::defer_lock);
    if (!Take(g, patience)) {
      gaveUp = true;
      return false;
    }
    broken_ = false;
    // A document the printer did not take is not open: the port ends none, and the calls
    // after it go out as calls of no document.
    document_ = link_.Greet(std::move(greeting), patience ? &patience : nullptr, &gaveUp, channel);
    return document_;
  }
  // A printer that does not answer the end in time is left: it took every byte of the
  // document, and the connection's end ends the stream as well.
  void EndDocument(const platform::Patience &patience) override {
    std::unique_lock<std::timed_mutex> g(lock_);
    link_.Leave({static_cast<uint8_t>(LinkOp::EndDocument)}, patience ? &patience : nullptr);
    document_ = false;
    broken_ = false;
  }

 private:
  // One call at a time (the link takes them so anyway), so that no call of another thread
  // connects again between a failure and the mark that the link broke. A call waits for
  // another's end only while its patience lasts.
  bool Call(LinkOp op, const std::vector<uint8_t> &body, std::vector<uint8_t> &answer,
            const platform::Patience &patience, bool *gaveUp, bool hold) {
    std::unique_lock<std::timed_mutex> g(lock_, std::defer_lock);
    if (!Take(g, patience)) {
      if (gaveUp) *gaveUp = true;
      return false;
    }
    if (document_ && broken_) return false;
    if (link_.Call(op, body, answer, patience ? &patience : nullptr, gaveUp, hold)) return true;
    if (document_ && !link_.Connected()) broken_ = true;
    return false;
  }
  static bool Take(std::unique_lock<std::timed_mutex> &g, const platform::Patience &patience) {
    if (!patience) {
      g.lock();
      return true;
    }
    while (!g.try_lock_for(std::chrono::milliseconds(10)))
      if (!patience()) return false;
    return true;
  }
  static std::vector<uint8_t> Word(size_t v) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(v, UINT32_MAX));
    return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
  }
  std::timed_mutex lock_;
  LinkClient link_;
  bool document_ = false, broken_ = false;
};

}  // namespace printersim
