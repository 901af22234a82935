// Puts the simulated printer behind a USB port of the platform's port monitor:
//   platform::UsbMonAttach(u"USB001", std::make_shared<printersim::CPrinterEndpoint>(printer));
// Header-only, so the simulator itself stays free of platform code.
#pragma once

#include <memory>
#include <string>

#include "platform/device_endpoint.h"
#include "printersim/printersim.h"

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

}  // namespace printersim
