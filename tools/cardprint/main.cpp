// cardprint: prints an image file as a card through the whole driver stack
// onto the simulated printer and writes what the printer received.
#include <windows.h>
#include <winddi.h>

#include <platform/clock.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cardprint.h"
#include "monitor_watch.h"
#include "services.h"

namespace {

constexpr int kExitBadInput = 2;
constexpr int kExitFailed = 1;
constexpr long kMaxCopies = 99;
constexpr size_t kMaxPrinterName = 200;
constexpr long kMaxWaitSeconds = 86400;

const char kUsage[] =
    "usage: cardprint [options] FRONT-IMAGE [BACK-IMAGE]\n"
    "       cardprint --sample FILE\n"
    "Prints a PNG, JPEG or BMP image as a card on the simulated printer and writes\n"
    "what the printer received: job.bin, the decoded panels as PNG files and report.txt.\n"
    "  --ribbon NAME    ymc, ymck, ymckk, ymckh, ymcki (default), ymckiki or kprm: the ribbon the\n"
    "                   simulated printer of the run is loaded with (a printer the command did not\n"
    "                   start prints on the ribbon it holds, and the report says so)\n"
    "  --copies N       copies of the card, 1 to 99 (default 1)\n"
    "  --duplex         print both sides (implied by a back image; without one the back is blank)\n"
    "  --landscape      landscape card (default portrait)\n"
    "  --no-icm         no colour management by the driver\n"
    "  --profile FILE   ICC profile of the printer, named in its printer data (default sRGB)\n"
    "  --inhibit-front FILE, --inhibit-back FILE\n"
    "                   BMP print-inhibit image of a side (ribbons with an I panel:\n"
    "                   its black areas are where the I panel prints)\n"
    "  --text X,Y,SIZE,TEXT  a line of black text on the front, its top left at dots X,Y on the\n"
    "                   card (638 x 1011 dots portrait, 1011 x 638 landscape), SIZE dots high\n"
    "                   (4 to 600 dots); up to 16 lines; a line beginning ~1, ~2 or ~3 is a\n"
    "                   magnetic track, printed nowhere (its X,Y may be anything from 0 to 4096)\n"
    "  --printer NAME   name of the printer to install (default \"Card Printer\")\n"
    "  --out DIR        where the results go (default cardprint-out)\n"
    "  --in-process     run the spooler and the simulated printer inside this process\n"
    "  --follow-monitor follow the status monitor that the driver starts with the job: the\n"
    "                   job waits on the held printer until the monitor shows it, then\n"
    "                   prints, and the command waits for the monitor to end\n"
    "  --wait SECONDS   seconds to wait for a job the spooler tries again (default 120)\n"
    "  --sample FILE    write the sample card image as PNG and exit\n"
    "The card goes through the spooler service and the simulated printer as processes:\n"
    "those that CARD_SPOOLER_SOCKET and CARD_PRINTER_SOCKET name, or else both are started\n"
    "for the run in a private runtime directory and stopped afterwards.\n";

class CCommandLine {
 public:
  virtual ~CCommandLine() = default;

  // false with a message for anything the command cannot use.
  virtual bool Parse(int argc, char **argv, std::string &why) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      auto value = [&](std::string &out) {
        if (i + 1 >= argc || argv[i + 1][0] == 0) {
          why = "option " + arg + " needs a value";
          return false;
        }
        out = argv[++i];
        return true;
      };
      std::string v;
      if (arg == "-h" || arg == "--help") {
        help = true;
      } else if (arg == "--ribbon") {
        if (!value(v)) return false;
        options.ribbon = cardprint::RibbonFromName(v);
        if (options.ribbon < 0) {
          why = "unknown ribbon \"" + v + "\" (ymc, ymck, ymckk, ymckh, ymcki, ymckiki, kprm)";
          return false;
        }
      } else if (arg == "--copies") {
        if (!value(v)) return false;
        errno = 0;
        char *end = nullptr;
        const long n = strtol(v.c_str(), &end, 10);
        if (errno || end == v.c_str() || *end || n < 1 || n > kMaxCopies) {
          why = "--copies takes a number from 1 to " + std::to_string(kMaxCopies) + ", not \"" + v + "\"";
          return false;
        }
        options.copies = n;
      } else if (arg == "--duplex") {
        options.duplex = true;
      } else if (arg == "--landscape") {
        options.landscape = true;
      } else if (arg == "--no-icm") {
        options.deviceIcm = false;
      } else if (arg == "--profile") {
        if (!value(profile)) return false;
      } else if (arg == "--inhibit-front") {
        if (!value(inhibit[0])) return false;
      } else if (arg == "--inhibit-back") {
        if (!value(inhibit[1])) return false;
      } else if (arg == "--printer") {
        if (!value(v)) return false;
        if (v.size() > kMaxPrinterName) {
          why = "--printer takes at most " + std::to_string(kMaxPrinterName) + " characters";
          return false;
        }
        for (unsigned char c : v)
          if (c < 0x20 || c >= 0x7F || c == '\\' || c == ',') {
            why = "--printer takes printable ASCII characters other than \\ and ,";
            return false;
          }
        printer.assign(v.begin(), v.end());
      } else if (arg == "--text") {
        if (!value(v)) return false;
        if (options.frontTexts.size() >= cardprint::kMaxCardTexts) {
          why = "at most " + std::to_string(cardprint::kMaxCardTexts) + " --text lines";
          return false;
        }
        cardprint::CARD_TEXT text;
        if (!cardprint::ParseCardText(v, text, why)) return false;
        options.frontTexts.push_back(text);
      } else if (arg == "--out") {
        if (!value(outDir)) return false;
      } else if (arg == "--in-process") {
        inProcess = true;
      } else if (arg == "--follow-monitor") {
        followMonitor = true;
      } else if (arg == "--sample") {
        if (!value(sample)) return false;
      } else if (arg == "--wait") {
        if (!value(v)) return false;
        errno = 0;
        char *end = nullptr;
        const long n = strtol(v.c_str(), &end, 10);
        if (errno || end == v.c_str() || *end || n < 0 || n > kMaxWaitSeconds) {
          why = "--wait takes a number of seconds from 0 to " + std::to_string(kMaxWaitSeconds) + ", not \"" + v + "\"";
          return false;
        }
        waitMs = static_cast<uint64_t>(n) * 1000;
      } else if (arg.size() > 1 && arg[0] == '-') {
        why = "unknown option " + arg;
        return false;
      } else {
        positional.push_back(arg);
      }
    }
    if (help || !sample.empty()) return true;
    if (followMonitor && inProcess) {
      why = "--follow-monitor needs the spooler service: the status monitor is a process of its own";
      return false;
    }
    if (positional.empty()) {
      why = "no image to print";
      return false;
    }
    if (positional.size() > 2) {
      why = "at most two images: the front and the back";
      return false;
    }
    // Where --landscape may come after the lines: the card's orientation is known only now.
    if (const std::string off = cardprint::OffCardText(options.frontTexts, options.landscape); !off.empty()) {
      why = off;
      return false;
    }
    front = positional[0];
    if (positional.size() == 2) {
      back = positional[1];
      options.duplex = true;
      options.backImage = true;
    }
    return true;
  }

  cardprint::CARD_OPTIONS options;
  std::string front, back, profile, sample, outDir = "cardprint-out";
  std::string inhibit[2];  // front, back
  std::u16string printer = u"Card Printer";
  bool help = false;
  bool inProcess = false;
  bool followMonitor = false;
  uint64_t waitMs = cardprint::kDefaultRetryWaitMs;  // of the wall's clock
};

// The driver files and the service's programs lie beside this program unless the caller
// says otherwise.
std::string FindDriverFiles() {
  if (!getenv("CARD_BIN_DIR")) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) setenv("CARD_BIN_DIR", self.parent_path().c_str(), 1);
  }
  const char *bin = getenv("CARD_BIN_DIR");
  return bin ? bin : ".";
}

// An ICC profile file carries "acsp" at byte 36 of its 128-byte header.
bool LooksLikeProfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  char header[128];
  return in.read(header, sizeof header) && memcmp(header + 36, "acsp", 4) == 0;
}

bool HoldPrinter(const std::u16string &printer, bool hold, std::string &why) {
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  const bool ok = OpenPrinterW(printer.c_str(), &h, &all) &&
                  SetPrinterW(h, 0, nullptr, hold ? PRINTER_CONTROL_PAUSE : PRINTER_CONTROL_RESUME);
  if (h) ClosePrinter(h);
  if (!ok) why = std::string(hold ? "holding" : "resuming") + " the printer failed (error " + std::to_string(GetLastError()) + ")";
  return ok;
}

// The driver starts the status monitor at StartDoc, a process of its own reaching the same
// service. The printer is held, so the job waits in the queue until the monitor shows it;
// then it prints, and the monitor ends once the job is done.
bool PrintFollowingMonitor(const CCommandLine &cmd, cardprint::CCardStation &station, const std::string &runDir,
                           const cardprint::IMAGE &front, const cardprint::IMAGE *back, std::string &why) {
  cardprint::CMonitorWatch watch;
  watch.seen = [](const std::string &line) { std::cout << "status monitor: " << line << std::endl; };
  if (!watch.Open(runDir, why) || !HoldPrinter(cmd.printer, true, why)) return false;
  std::cout << "The printer is held; printing the card starts the status monitor." << std::endl;
  if (!station.PrintCard(cmd.options, front, back, why)) return false;
  const auto showsTheJob = [&](const std::string &line) {
    return watch.JobId() > 0 && line.rfind("jobs=" + std::to_string(watch.JobId()), 0) == 0;
  };
  if (!watch.ReadUntil(showsTheJob, why)) return false;
  std::cout << "The status monitor (process " << watch.Pid() << ") shows job " << watch.JobId()
            << " in the queue; the printer is resumed." << std::endl;
  if (!HoldPrinter(cmd.printer, false, why) ||
      !watch.ReadUntil([](const std::string &line) { return line == "end"; }, why) || !watch.WaitExit(why) ||
      !station.WaitForJob(why))
    return false;
  std::cout << "The job is done and the status monitor (process " << watch.Pid() << ") has ended." << std::endl;
  return true;
}

// The monitor's pipe goes beside the processes started for the run, or else with the results.
std::string RunDirectory(const cardprint::CServiceProcesses &services, const std::string &outDir) {
  if (services.StartedHere()) return services.Directory();
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  return outDir;
}

int Run(const CCommandLine &cmd) {
  std::string why;
  cardprint::IMAGE front, back;
  if (!cardprint::LoadImageFile(cmd.front, front, why) || (!cmd.back.empty() && !cardprint::LoadImageFile(cmd.back, back, why))) {
    std::cerr << "cardprint: " << why << "\n";
    return kExitBadInput;
  }
  if (!cmd.profile.empty() && !LooksLikeProfile(cmd.profile)) {
    std::cerr << "cardprint: \"" << cmd.profile << "\" is not an ICC profile\n";
    return kExitBadInput;
  }

  const std::string binDir = FindDriverFiles();
  // The language monitor polls the printer every few seconds; the simulation need not wait for them.
  constexpr double kClockScale = 100.0;
  platform::ClockSetMode(platform::ClockMode::Scaled, kClockScale);
  platform::SpoolerReset();
  platform::UsbMonReset();
  int rc = 0;
  {
    cardprint::CServiceProcesses services;
    // The processes started for the run (the service, the printer, the status monitor) keep
    // this clock, so the monitor's polls come as soon as the rest.
    if (!cmd.inProcess) platform::ClockShare();
    if (cmd.inProcess) {
      platform::SpoolerUseService(nullptr);
    } else if (!services.FindOrStart(binDir, kClockScale, why)) {
      std::cerr << "cardprint: " << why << "\n";
      rc = kExitFailed;
    }
    cardprint::CCardStation station(cmd.inProcess ? std::string() : services.PrinterSocket());
    // --wait counts the wall's seconds, which a user and a kept service's tries go by; the
    // run's clock goes kClockScale times as fast.
    station.SetRetryWait(static_cast<uint64_t>(static_cast<double>(cmd.waitMs) * kClockScale));
    // On a service the user keeps, the status monitor follows a job left in the queue after
    // the command ends, so it must hold none of the command's output.
    station.SetDetachPrograms(!cmd.inProcess && !services.StartedHere());
    station.SetProgress([](const std::string &line) { std::cerr << "cardprint: " << line << std::endl; });
    std::string report;
    if (rc != 0) {
      // nothing runs to print with
    } else if (!station.Install(cmd.printer, why)) {
      std::cerr << "cardprint: installing the printer: " << why << "\n";
      rc = kExitFailed;
    } else if ((cmd.inProcess || services.StartedHere()) && !station.LoadRibbon(cmd.options.ribbon, why)) {
      // The printer is the run's own: it holds the ribbon asked for, which the driver finds there.
      std::cerr << "cardprint: " << why << "\n";
      rc = kExitFailed;
    } else if (!cmd.profile.empty() && !station.SetProfile(cmd.profile, why)) {
      std::cerr << "cardprint: " << why << "\n";
      rc = kExitBadInput;
    } else if ((!cmd.inhibit[0].empty() && !station.SetInhibitImage(false, cmd.inhibit[0], why)) ||
               (!cmd.inhibit[1].empty() && !station.SetInhibitImage(true, cmd.inhibit[1], why))) {
      std::cerr << "cardprint: " << why << "\n";
      rc = kExitBadInput;
    } else if (!(cmd.followMonitor
                     ? PrintFollowingMonitor(cmd, station, RunDirectory(services, cmd.outDir), front,
                                             cmd.back.empty() ? nullptr : &back, why)
                     : station.PrintCard(cmd.options, front, cmd.back.empty() ? nullptr : &back, why)) ||
               !station.CollectJob(why)) {
      std::cerr << "cardprint: printing: " << why << "\n";
      rc = kExitFailed;
    } else if (!cardprint::WriteReport(station, cmd.options, cmd.outDir, report, why)) {
      std::cout << report;
      std::cerr << "cardprint: " << why << "\n";
      rc = kExitFailed;
    } else {
      std::cout << report;
    }
    // On a service the user keeps, the status monitor follows a job left in the queue until
    // it leaves; on the service of the run it would outlive what it reaches.
    if (!cmd.inProcess) cardprint::EndDriverPrograms(!services.StartedHere());
  }
  platform::SpoolerReset();
  platform::UsbMonReset();
  platform::ClockUnshare();
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  CCommandLine cmd;
  std::string why;
  if (!cmd.Parse(argc, argv, why)) {
    std::cerr << "cardprint: " << why << "\n" << kUsage;
    return kExitBadInput;
  }
  if (cmd.help) {
    std::cout << kUsage;
    return 0;
  }
  if (!cmd.sample.empty()) {
    if (!cardprint::SavePng(cardprint::MakeSampleCard(), cmd.sample, why)) {
      std::cerr << "cardprint: " << why << "\n";
      return kExitFailed;
    }
    std::cout << "sample card written to " << cmd.sample << "\n";
    return 0;
  }
  try {
    return Run(cmd);
  } catch (const std::exception &e) {
    std::cerr << "cardprint: " << e.what() << "\n";
    return kExitFailed;
  }
}
