// Puts the simulated printer behind a USB port of the platform's port monitor:
//   platform::UsbMonAttach(u"USB001", std::make_shared<printersim::CPrinterEndpoint>(printer));
// Header-only, so the simulator itself stays free of platform code.
#pragma once

#include <algorithm>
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

  bool VendorSet(const uint8_t *data, size_t len) override {
    return printer_.VendorSet(data, len);
  }
  bool VendorGet(uint8_t *buf, size_t cap, size_t &got) override {
    got = 0;
    if (Disconnected()) return false;
    got = printer_.VendorGet(buf, cap);
    return true;
  }
  bool WriteData(const uint8_t *data, size_t len, size_t &taken) override {
    taken = 0;
    return printer_.Write(data, len, taken);
  }
  // The printer sends nothing on its bulk IN pipe; every answer comes by vendor GET.
  bool ReadData(uint8_t *, size_t, size_t &got) override {
    got = 0;
    return !Disconnected();
  }
  bool DeviceId(std::string &id) override {
    id = printer_.DeviceId();
    return !id.empty();
  }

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

  bool VendorSet(const uint8_t *data, size_t len) override {
    std::vector<uint8_t> answer;
    return Call(LinkOp::VendorSet, std::vector<uint8_t>(data, data + len), answer);
  }
  bool VendorGet(uint8_t *buf, size_t cap, size_t &got) override {
    got = 0;
    std::vector<uint8_t> answer;
    if (!Call(LinkOp::VendorGet, Word(cap), answer) || answer.size() > cap) return false;
    if (!answer.empty()) memcpy(buf, answer.data(), answer.size());
    got = answer.size();
    return true;
  }
  bool WriteData(const uint8_t *data, size_t len, size_t &taken) override {
    bool gaveUp = false;
    return WriteDataWithin(data, len, taken, nullptr, gaveUp);
  }
  // A write the printer does not answer in time: its connection is cut under it (the
  // printer drops the card it was reading), and the link stays broken until the document
  // ends.
  bool WriteDataWithin(const uint8_t *data, size_t len, size_t &taken, const std::function<bool()> &patience,
                       bool &gaveUp) override {
    taken = 0;
    gaveUp = false;
    std::vector<uint8_t> answer;
    bool ok = Call(LinkOp::Write, std::vector<uint8_t>(data, data + len), answer, patience ? &patience : nullptr,
                   &gaveUp);
    if (!ok || answer.size() != 4) return false;
    size_t n = answer[0] | answer[1] << 8 | answer[2] << 16 | static_cast<size_t>(answer[3]) << 24;
    if (n > len) return false;
    taken = n;
    return true;
  }
  bool ReadData(uint8_t *, size_t cap, size_t &got) override {
    got = 0;
    std::vector<uint8_t> answer;
    return Call(LinkOp::Read, Word(cap), answer) && answer.empty();
  }
  bool DeviceId(std::string &id) override {
    std::vector<uint8_t> answer;
    if (!Call(LinkOp::DeviceId, {}, answer)) return false;
    id.assign(answer.begin(), answer.end());
    return !id.empty();
  }
  // Each document goes over a connection of its own that names the job, so that the printer
  // keeps each job's stream apart and whoever printed it finds its own bytes. A link that
  // breaks inside a document stays broken until the document ends: nothing of a cut stream
  // may reach a printer that comes back.
  bool StartDocument(uint32_t jobId, const std::u16string &printer) override {
    std::vector<uint8_t> greeting{static_cast<uint8_t>(LinkOp::Document)};
    PutU32(greeting, jobId);
    PutPrinterName(greeting, printer);
    std::lock_guard<std::mutex> g(lock_);
    broken_ = false;
    // A document the printer did not take is not open: the port ends none, and the calls
    // after it go out as calls of no document.
    document_ = link_.Greet(std::move(greeting));
    return document_;
  }
  void EndDocument() override {
    std::lock_guard<std::mutex> g(lock_);
    link_.Leave({static_cast<uint8_t>(LinkOp::EndDocument)});
    document_ = false;
    broken_ = false;
  }

 private:
  // One call at a time (the link takes them so anyway), so that no call of another thread
  // connects again between a failure and the mark that the link broke.
  bool Call(LinkOp op, const std::vector<uint8_t> &body, std::vector<uint8_t> &answer,
            const std::function<bool()> *patience = nullptr, bool *gaveUp = nullptr) {
    std::lock_guard<std::mutex> g(lock_);
    if (document_ && broken_) return false;
    if (link_.Call(op, body, answer, patience, gaveUp)) return true;
    if (document_ && !link_.Connected()) broken_ = true;
    return false;
  }
  static std::vector<uint8_t> Word(size_t v) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(v, UINT32_MAX));
    return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
  }
  std::mutex lock_;
  LinkClient link_;
  bool document_ = false, broken_ = false;
};

}  // namespace printersim
