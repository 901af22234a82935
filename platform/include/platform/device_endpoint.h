// The device behind a USB printer port: what the USB port monitor exchanges with it.
// The simulated printer plugs in here (tools/printersim/endpoint_adapter.h); the platform
// itself never knows what is on the other side. Calls may come from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Asked now and then by a call that waits for the device: whether it may wait on. Once it
// says no the call gives up and fails. A device whose calls never wait never asks.
using Patience = std::function<bool()>;

class DeviceEndpoint {
 public:
  virtual ~DeviceEndpoint() = default;
  // USB printing-class vendor SET: one command packet. False: the device refused it.
  virtual bool VendorSet(const uint8_t *data, size_t len, const Patience &patience) = 0;
  // USB vendor GET: the next part of the device's reply, at most `cap` bytes, into `got`
  // (0 when nothing is ready yet). False: the transfer failed.
  virtual bool VendorGet(uint8_t *buf, size_t cap, size_t &got, const Patience &patience) = 0;
  // Bulk OUT: the device takes `taken` of the `len` bytes (possibly fewer). False: failed;
  // `gaveUp` when the patience ran out first: nothing more of the document may then reach
  // the device until the document ends.
  virtual bool WriteData(const uint8_t *data, size_t len, size_t &taken, const Patience &patience, bool &gaveUp) = 0;
  // Bulk IN: up to `cap` bytes into `got`. False: failed.
  virtual bool ReadData(uint8_t *buf, size_t cap, size_t &got, const Patience &patience) = 0;
  // The IEEE 1284 device id text. False: the device has none (or is gone).
  virtual bool DeviceId(std::string &id, const Patience &patience) = 0;
  // A document of the port opens the device, naming the job and the printer it was started
  // with, and ends it. A device whose link broke inside a document stays unreachable until
  // that document ends, so that nothing of a cut stream reaches it again; the next document
  // opens it afresh. False: it cannot be opened now (`gaveUp`: it did not answer in time).
  // A `channel` carries value requests, no job.
  virtual bool StartDocument(uint32_t jobId, const std::u16string &printer, bool channel, const Patience &patience,
                             bool &gaveUp) {
    (void)jobId;
    (void)printer;
    (void)channel;
    (void)patience;
    gaveUp = false;
    return true;
  }
  virtual void EndDocument(const Patience &patience) { (void)patience; }
};

}  // namespace platform
