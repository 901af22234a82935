// The USB port monitor: the MONITOR2 under a language monitor, carrying bulk data and the
// USB printing-class device controls to the DeviceEndpoint attached to each port.
//
//   OpenPort      the port must exist (UsbMonAttach); ERROR_FILE_NOT_FOUND otherwise.
//   StartDocPort  levels 1 and 2 (a DI_CHANNEL channel included), any printer name;
//                 ERROR_BUSY while a document is open, ERROR_DEVICE_NOT_CONNECTED
//                 without a device or when the device cannot be opened for the document
//                 (DeviceEndpoint::StartDocument, which is told the job and the printer),
//                 ERROR_TIMEOUT when it did not answer in time.
//   WritePort     inside a document: hands the bytes to the device, which may take fewer.
//                 A device that takes none of them in time fails the call with
//                 ERROR_TIMEOUT; the write is given up and every later write of the
//                 document fails the same way until it ends.
//   ReadPort      inside a document: whatever the device has (possibly 0 bytes).
//   EndDocPort    ends the document and tells the device (also when a failure switch
//                 makes it fail, or the device does not answer in time);
//                 ClosePort ends it too and frees the handle.
// How long a call waits for a device that does not answer: the start, the writes and the end
// of a job's document the port's transmission time-out (kUsbMonWriteTimeoutMs); a channel
// and every device control, ReadPort included, kUsbMonControlWaitMs, so that the language
// monitor's reads of a printer that does not answer end as they do for a silent one. A wait
// for a job that is being deleted, and every wait once UsbMonStop was called, give up at
// once with ERROR_OPERATION_ABORTED.
//   GetPrinterDataFromPort, inside a document, with a ControlID and no value name:
//     IOCTL_USBPRINT_VENDOR_SET_COMMAND  input = request byte, value word (3 bytes), then
//                                        the command packet, which goes to the device;
//     IOCTL_USBPRINT_VENDOR_GET_COMMAND  input = the same 3 bytes; output = one reply part
//                                        of at most 520 bytes (0 bytes: nothing yet);
//     IOCTL_PAR_QUERY_DEVICE_ID          output = the device id, zero-terminated.
//     Value names are not this monitor's business: ERROR_NOT_SUPPORTED.
//   SendRecvBidiDataFromPort  ERROR_NOT_SUPPORTED for every request.
// A closed or forged handle fails with ERROR_INVALID_HANDLE; a routine used outside a
// document fails with ERROR_INVALID_HANDLE (the device is opened per document).
#pragma once

#include <windows.h>
#include <winsplp.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/device_endpoint.h"

namespace platform {

// How long a write may wait for the device to take a byte: the port's transmission time-out.
inline constexpr DWORD kUsbMonWriteTimeoutMs = 90000;
// How long a device control, a read or a channel waits for the device's answer: ten
// vendor-get tries of a device that does not answer still cost about a second.
inline constexpr DWORD kUsbMonControlWaitMs = 200;
// On a scaled clock a wait also lasts at least this long on the wall, so that a slow moment
// of a busy machine does not pass for a device that does not answer.
inline constexpr DWORD kUsbMonWallFloorMs = 5000;
inline constexpr DWORD kUsbMonControlWallFloorMs = 200;

// The port monitor's table (cbSize 160) and its monitor handle for OpenPort.
LPMONITOR2 UsbMonInitialize(PMONITORINIT init, PHANDLE phMonitor);

// Makes a port exist with this device (or with none: the printer is unplugged). A device
// attached again replaces the previous one; open handles see the new one at once.
void UsbMonAttach(LPCWSTR portName, std::shared_ptr<DeviceEndpoint> device);
// Removes a port; its open handles fail from then on.
void UsbMonRemovePort(LPCWSTR portName);
// Removes every port, switch, count and open handle (between tests), and undoes UsbMonStop.
void UsbMonReset();
// The process stops: every call that waits for a device gives up now, and every later wait
// at once, so that no stop waits for a printer that does not answer.
void UsbMonStop();

enum class UsbMonCall {
  OpenPort,
  StartDocPort,
  WritePort,
  ReadPort,
  EndDocPort,
  ClosePort,
  GetPrinterDataFromPort,  // every ControlID
  VendorSet,               // IOCTL_USBPRINT_VENDOR_SET_COMMAND
  VendorGet,               // IOCTL_USBPRINT_VENDOR_GET_COMMAND
  DeviceId,                // IOCTL_PAR_QUERY_DEVICE_ID
  SendRecvBidi,
  Count
};

// Port names are compared without case. Switches and counts belong to the port and
// survive Attach.
// WritePort hands at most this many bytes per call to the device (0: no limit).
void UsbMonSetWriteLimit(LPCWSTR portName, DWORD maxBytes);
// The next `times` calls of `call` fail with `error` before doing anything (UINT32_MAX:
// until cleared with times 0). The three device controls count both as themselves and as
// GetPrinterDataFromPort, and either switch fails them.
void UsbMonFailCall(LPCWSTR portName, UsbMonCall call, DWORD error, uint32_t times = 1);
// Calls made on the port so far (failed ones included).
uint32_t UsbMonCallCount(LPCWSTR portName, UsbMonCall call);
// Runs before every routine of the port, on the caller's thread and without any lock of
// the monitor held (a test can delete a job in the middle of a write, for example).
void UsbMonSetCallHook(LPCWSTR portName, std::function<void(UsbMonCall)> hook);

}  // namespace platform
