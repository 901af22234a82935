// Test controls of the in-process spooler: printers, access, failure
// injection and call counts. Programs never call these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace platform {

// Drops every printer, driver, user form, open handle, injection and call
// count; full access is allowed again.
void SpoolerReset();

// Files of an installed driver (DRIVER_INFO_2/3). Empty members get defaults:
// the driver file names of this package under $CARD_BIN_DIR.
struct SpoolerDriverSetup {
  std::u16string name;
  std::u16string environment = u"Windows x64";
  DWORD version = 3;
  std::u16string driverPath;
  std::u16string dataFile;
  std::u16string configFile;
  std::u16string helpFile;
  std::vector<std::u16string> dependentFiles;
  std::u16string monitorName;
  std::u16string defaultDataType = u"RAW";
};
bool SpoolerAddDriver(const SpoolerDriverSetup &driver);

// Creates a printer; `devMode` (optional) is copied, dmSize + dmDriverExtra
// bytes, as its default device mode. The driver is added with defaults when
// it is not installed yet. Fails when the name exists.
bool SpoolerAddPrinter(std::u16string_view name, std::u16string_view driverName,
                       const DEVMODEW *devMode = nullptr, std::u16string_view portName = u"USB001");
// Open handles to a deleted printer fail afterwards with ERROR_INVALID_HANDLE.
bool SpoolerDeletePrinter(std::u16string_view name);

// The client machine that jobs started from now on record (JOB_INFO_1 pMachineName),
// as when a job comes from another computer; empty: this host ("\\" + host name).
// Reset by SpoolerReset.
void SpoolerSetClientMachine(std::u16string_view machine);

// Change notifications opened with FindFirstPrinterChangeNotification and not yet closed.
size_t SpoolerOpenChangeNotifications();

// Whether the current user may open printers with administrative access
// (PRINTER_ALL_ACCESS / PRINTER_ACCESS_ADMINISTER). Allowed by default.
void SpoolerSetFullAccessAllowed(bool allowed);

// Makes a printer-data value read as absent (ERROR_FILE_NOT_FOUND) while set,
// whatever is stored. `key` is the Ex key; the non-Ex calls use "PrinterDriverData".
void SpoolerSetValueAbsent(std::u16string_view printer, std::u16string_view key, std::u16string_view value,
                           bool absent);
// The next `times` reads of the value fail with `error`; later reads succeed.
void SpoolerFailReads(std::u16string_view printer, std::u16string_view key, std::u16string_view value,
                      DWORD times, DWORD error);
// The next `times` GetPrinterW calls (any level, size queries included) fail with `error`.
void SpoolerFailGetPrinter(std::u16string_view printer, DWORD times, DWORD error);
// After `afterWrites` more WritePrinter calls succeed, every later one fails with `error`
// (nothing of it is kept); ERROR_SUCCESS ends the failures.
void SpoolerFailWrites(std::u16string_view printer, DWORD afterWrites, DWORD error);

// Called after every WritePrinter that succeeded, with the bytes written, on the
// writer's thread (a test acts "while the job is being sent"). Reset by SpoolerReset.
void SpoolerSetWriteHook(std::function<void(DWORD cbWritten)> hook);

// Calls of a winspool function since the last reset, by its name
// ("GetPrinterW", "GetPrinterDataW", "GetPrinterDataExW", "EnumFormsW", ...).
uint64_t SpoolerCallCount(std::string_view api);
void SpoolerResetCallCounts();

// Despooling through a printer's language monitor (a driver with a monitor name):
// the job is read from its spool file and handed to WritePort in buffers of maxBuffer
// bytes (0: 64 KB), whatever its WritePrinter calls were. Reset by SpoolerReset and
// SpoolerClosePorts.
struct DESPOOL_SETTINGS {
  size_t maxBuffer = 0;
};
void SpoolerSetDespool(const DESPOOL_SETTINGS &settings);
// Closes every port opened for a language monitor and unloads the monitors (SpoolerReset
// does this first).
void SpoolerClosePorts();

// Makes this process a client of the spooler service listening on `socketPath` (nullptr:
// the in-process spooler again). Programs started from now on inherit the choice
// (CARD_SPOOLER_SOCKET). The other controls here act on the in-process spooler only, except
// SpoolerAddDriver, SpoolerAddPrinter and SpoolerDeletePrinter, which go to the service as
// an administrator's requests.
void SpoolerUseService(const char *socketPath);

// Bytes written by WritePrinter to the printer's jobs since the last take.
std::vector<uint8_t> SpoolerTakeOutput(std::u16string_view printer);

// The jobs of a printer that ended (EndDocPrinter, not aborted or cancelled) since the
// last take, in order.
struct SPOOLED_DOCUMENT {
  std::u16string document, datatype, machine;
  std::vector<uint8_t> data;
};
std::vector<SPOOLED_DOCUMENT> SpoolerTakeDocuments(std::u16string_view printer);

}  // namespace platform
