// The road with the spooler as a service process: this process's spooler calls reach the
// service a test started, the printer is installed through it, and what the road leaves
// (the driver's programs, the station, the in-process spooler) is undone afterwards.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>

#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <memory>
#include <string>

#include "cardprint.h"
#include "services.h"
#include "support/command_run.h"
#include "support/service_run.h"

namespace e2e {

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
