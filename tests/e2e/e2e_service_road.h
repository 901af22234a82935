// The road with the spooler as a service process: this process's spooler calls reach the
// service a test started, the printer is installed through it, and what the road leaves
// (the driver's programs, the station, the in-process spooler) is undone afterwards.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <winspool.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cardprint.h"
#include "services.h"
#include "support/command_run.h"
#include "support/job_queue.h"
#include "support/service_run.h"

namespace e2e {

// A test of the service and the printer as processes runs on a scaled clock that the
// processes it starts share, with a spooler and a port monitor fresh for it.
inline void ShareScaledClock(double scale = 200.0) {
  platform::ClockSetMode(platform::ClockMode::Scaled, scale);
  platform::ClockShare();
  platform::SpoolerReset();
  platform::UsbMonReset();
}

inline void EndSharedClock() {
  platform::ClockUnshare();
  platform::ClockSetMode(platform::ClockMode::Real);
}

// Starts the service (again, after a kill) and has this process's calls reach it.
inline ::testing::AssertionResult ReachService(cardtest::CServiceRun &run) {
  if (!run.StartService()) return ::testing::AssertionFailure() << run.ServiceErrors();
  platform::SpoolerUseService(run.Socket().c_str());
  return ::testing::AssertionSuccess();
}

// Installs `printer` through the service, on the printer behind the run's socket.
inline ::testing::AssertionResult InstallThroughService(cardtest::CServiceRun &run,
                                                        std::unique_ptr<cardprint::CCardStation> &station,
                                                        const char16_t *printer) {
  station = std::make_unique<cardprint::CCardStation>(run.PrinterSocket());
  std::string why;
  if (!station->Install(printer, why)) return ::testing::AssertionFailure() << why;
  return ::testing::AssertionSuccess();
}

// Holds a printer (its jobs wait in the queue) or lets it go on.
inline ::testing::AssertionResult HoldPrinter(const char16_t *printer, bool hold) {
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer, &h, &all)) return ::testing::AssertionFailure() << "OpenPrinter: " << GetLastError();
  const bool held = SetPrinterW(h, 0, nullptr, hold ? PRINTER_CONTROL_PAUSE : PRINTER_CONTROL_RESUME);
  const DWORD e = GetLastError();
  ClosePrinter(h);
  if (!held) return ::testing::AssertionFailure() << "SetPrinter: " << e;
  return ::testing::AssertionSuccess();
}

// Looks at a printer's queue every `pauseMs` until `done` says so; false when it did not
// within `looks` looks.
inline bool WaitQueue(const char16_t *printer, const std::function<bool(const std::vector<cardtest::QUEUED_JOB> &)> &done,
                      int looks, DWORD pauseMs) {
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer, &h, &all)) return false;
  bool reached = false;
  for (int look = 0; look < looks && !reached; look++) {
    reached = done(cardtest::QueueOf(h));
    if (!reached) Sleep(pauseMs);
  }
  ClosePrinter(h);
  return reached;
}

// The station's sample card, queued on its printer, which is held for it: the job's id.
inline ::testing::AssertionResult QueueHeldCard(cardprint::CCardStation &station, const char16_t *printer, DWORD &id) {
  if (::testing::AssertionResult held = HoldPrinter(printer, true); !held) return held;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer, &h, &all)) return ::testing::AssertionFailure() << "OpenPrinter: " << GetLastError();
  const size_t before = cardtest::QueueOf(h).size();
  std::string why;
  station.PrintCard(cardprint::CARD_OPTIONS{}, cardprint::MakeSampleCard(), nullptr, why);
  const std::vector<cardtest::QUEUED_JOB> queue = cardtest::QueueOf(h);
  ClosePrinter(h);
  if (queue.size() != before + 1) return ::testing::AssertionFailure() << "the card was not queued: " << why;
  id = queue.back().id;
  return ::testing::AssertionSuccess();
}

// The driver's programs run for real against the service; none outlives the test.
inline void LeaveService(std::unique_ptr<cardprint::CCardStation> &station, const char16_t *printer) {
  cardprint::EndDriverPrograms();
  station.reset();
  PlatformGdiSetDeviceProfile(printer, nullptr, 0);
  platform::SpoolerUseService(nullptr);
  platform::SpoolerReset();
  platform::UsbMonReset();
}

// The cardqueue command run as a person runs it on the run's service, with `args` (and
// `environment` before it, which may set CARD_SPOOLER_SOCKET otherwise).
inline support::COMMAND_RUN Cardqueue(const cardtest::CServiceRun &run, const std::string &args,
                                      const std::string &environment = "") {
  const char *bin = getenv("CARD_BIN_DIR");
  const std::string program = std::string(bin ? bin : ".") + "/cardqueue";
  const std::string env = environment.empty() ? "CARD_SPOOLER_SOCKET='" + run.Socket() + "'" : environment;
  return support::FinishCommand(support::StartCommand(env + " '" + program + "' " + args));
}

}  // namespace e2e
