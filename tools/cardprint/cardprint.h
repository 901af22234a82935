// The card-printing road as one process runs it: a printer installed on the
// spooler with the graphics driver, the language monitor and a USB port on
// the simulated printer; a card drawn through GDI; and what the printer
// received. Used by the cardprint command and by the end-to-end tests.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "printersim/printersim.h"
#include "text.h"

namespace cardprint {

// An image as 32-bit pixels B, G, R, 0, rows from the top.
struct IMAGE {
  LONG cx = 0;
  LONG cy = 0;
  std::vector<uint32_t> pixels;  // cx * cy
  uint32_t At(LONG x, LONG y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(cx) + static_cast<size_t>(x)]; }
};

// Largest image side and pixel count accepted from a file.
inline constexpr LONG kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImagePixels = 64ull * 1024 * 1024;

// Reads a PNG, JPEG or BMP file (told apart by their first bytes).
bool LoadImageFile(const std::string &path, IMAGE &image, std::string &why);
bool SavePng(const IMAGE &image, const std::string &path, std::string &why);
// The sample card: a colour photo-like gradient with a dark band and a
// black bar of text-like marks, in the card's proportions.
IMAGE MakeSampleCard(LONG cx = 638, LONG cy = 1011);

struct CARD_OPTIONS {
  LONG ribbon = 4;  // RIBBON_TYPE code 0..6
  LONG copies = 1;
  bool duplex = false;
  bool backImage = false;  // two-sided with an image of its own on the back (else a blank back)
  bool landscape = false;
  bool deviceIcm = true;  // colour matching by the driver
  std::vector<CARD_TEXT> frontTexts;  // drawn over the front image
};
inline constexpr size_t kMaxCardTexts = 16;

// The ribbon names the command accepts, by RIBBON_TYPE code.
const char *RibbonName(LONG ribbon);
// Code of a ribbon name (case-insensitive), or -1.
LONG RibbonFromName(const std::string &name);
// The printer's own type number of a ribbon code (0 for none), and the code of a type the
// printer names (-1 for a ribbon the command has no name for).
uint16_t RibbonPrinterType(LONG ribbon);
LONG RibbonFromPrinterType(uint16_t type);

// What became of the job a station printed last.
enum class JOB_OUTCOME {
  None,        // nothing printed yet
  Printed,     // it left the queue and the printer read its card whole
  Queued,      // it still waits in the queue (a held printer, a paused job, a printer error)
  Retrying,    // the spooler still tries it again after the printer or its link failed
  OwnerHold,   // it waits in the queue for its owner: a card of it may have printed
  Waiting,     // the printer has its card whole and holds it while it reports an error
  Deleted,     // it left the queue (or was deleted) before its card reached the printer
  Cut,         // it left the queue with its card broken off at the printer
  Refused,     // the printer refused its card (made for another ribbon)
  Unreadable,  // the printer took it whole but could not read it
};

// The printer's values as the command read them once, when it decided what became of the
// job: the error read from the printer itself, never a value kept from an earlier poll.
struct PRINTER_READING {
  bool read = false;      // false: the printer's error could not be read now
  std::string error;      // PrinterError, the printer's error class
  std::string status;     // PrinterStatus, as the language monitor's last poll left it
  std::string cardCount;  // CardCount
};

// How long a job that the spooler tries again is waited for by default.
inline constexpr uint64_t kDefaultRetryWaitMs = 120000;

// One job stream as the printer process reports it over its control channel.
struct PRINTER_STREAM {
  uint64_t stream = 0;  // its number, from 1 in the order the printer's streams began
  uint64_t from = 0, bytes = 0;
  uint32_t cards = 0, copies = 0, errors = 0, dropped = 0, cut = 0;
  uint32_t refused = 0;  // cards it dropped because they were made for another ribbon
  uint32_t waiting = 0;  // whole cards it holds, unprinted, while it reports an error that stops it
  std::string state;  // "open", "whole" or "broken"
};

// One printer, its port served by the language monitor over the USB port monitor on a
// simulated printer: on the in-process spooler with the printer in this process, or, given
// the printer process's socket, on the spooler service (this process its client) with the
// printer behind the service's port.
class CCardStation {
 public:
  // `port`: the printer's port (the service's port of that printer's socket).
  explicit CCardStation(std::string printerSocket = {}, std::u16string port = u"USB001");
  virtual ~CCardStation();
  CCardStation(const CCardStation &) = delete;
  CCardStation &operator=(const CCardStation &) = delete;

  // Installs a fresh printer: driver with its language monitor, port, the
  // card forms, a new random FirmwareKey (given to the simulated printer
  // too) and, when given, the colour profile the printer's data names.
  // With the printer process, a printer of that name that the service keeps already is
  // used as it is, with its key.
  virtual bool Install(const std::u16string &printerName, std::string &why);
  // Prints on a printer installed before (by another process), without changing it.
  virtual bool Use(const std::u16string &printerName, std::string &why);
  const std::u16string &PrinterName() const { return m_name; }
  std::shared_ptr<printersim::Printer> Printer() const { return m_printer; }

  // Names an ICC profile file as the printer's colour profile (printer data
  // "ICMProfile"); each print matches colours to the profile named there, or
  // to sRGB when none is.
  virtual bool SetProfile(const std::string &path, std::string &why);
  // Hands GDI the profile the printer's data names (none: sRGB); PrintCard
  // does it before every print.
  virtual bool ApplyProfile(std::string &why);
  // Names a BMP file as the print-inhibit image of a side (printer data
  // "InhibitImageFileFront" / "InhibitImageFileBack"): on a ribbon with an I
  // panel its black areas are where the I panel prints.
  virtual bool SetInhibitImage(bool back, const std::string &path, std::string &why);

  // The driver's default device mode with the options applied.
  virtual bool DeviceMode(const CARD_OPTIONS &options, std::vector<BYTE> &devmode, std::string &why);
  // Loads the printer with a fresh ribbon of a kind (a RIBBON_TYPE code): the simulated
  // printer in this process, or the printer process. Only for a printer the caller owns.
  virtual bool LoadRibbon(LONG ribbon, std::string &why);
  // Prints one document of one card (front, and back when given) through GDI and waits
  // until the job left the queue, or until it waits there on something (a held printer, a
  // printer error); false when it was not printed and waits failed.
  virtual bool PrintCard(const CARD_OPTIONS &options, const IMAGE &front, const IMAGE *back, std::string &why);
  // Waits again for the job PrintCard left queued (after the printer was resumed, say).
  virtual bool WaitForJob(std::string &why);
  // What became of that job, once CollectJob read what the printer made of it, and why in
  // words (the reason it waits, what the printer received of a card that broke off).
  JOB_OUTCOME Outcome() const { return m_outcome; }
  const std::string &OutcomeWhy() const { return m_outcomeWhy; }
  // What the printer said when the command decided.
  const PRINTER_READING &Reading() const { return m_reading; }
  // How long WaitForJob waits for a job the spooler tries again (platform clock).
  void SetRetryWait(uint64_t ms) { m_retryWaitMs = ms; }
  // Told each new status text of a job that the spooler tries again, once.
  void SetProgress(std::function<void(const std::string &)> tell) { m_tell = std::move(tell); }
  // The programs the driver starts with a job get none of this process's terminal or pipes.
  void SetDetachPrograms(bool detach) { m_detachPrograms = detach; }

  // A printer-data value as text ("" when absent).
  std::string PrinterValue(const char16_t *name) const;
  // Reads what the printer made of the last PrintCard's job and settles Outcome. With the
  // printer process: fetches over its control channel, piece by piece, the bytes of that
  // job's own stream (every byte it took, when nothing was printed here) and reads them with
  // the printer's own decoder and key, so that JobBytes and DecodedJob tell what that
  // process received of it. The printer here keeps the bytes in a file of its own (as the
  // one in this process does), never whole in memory.
  bool CollectJob(std::string &why);
  // The bytes the printer took (their count, them whole when they are at most
  // printersim::Printer::kMaxReadBack and empty otherwise, or them into a file) and the job
  // as its firmware read them.
  uint64_t JobSize() const;
  std::vector<uint8_t> JobBytes() const;
  bool WriteJobBytes(const std::string &path, std::string &why) const;
  printersim::JobDecode DecodedJob() const;

 private:
  bool LoadUserInterface(HANDLE printer, std::string &why);
  bool ReadKey(HANDLE admin, std::string &why);
  void KeepKey();
  // Reads the printer's error from the printer (its kept value deleted first) into m_reading.
  void ReadPrinter();
  // The printer's record of the job's latest stream (false: none, or it cannot say).
  bool LatestStream(PRINTER_STREAM &stream) const;
  // The outcome of a job in the queue whose printer reports an error, from m_reading and the
  // printer's record of it: None while the printer's own read finds no error.
  JOB_OUTCOME PrinterErrorOutcome(std::string &why) const;

  std::u16string m_name;
  std::shared_ptr<printersim::Printer> m_printer;
  std::u16string m_port;
  std::array<uint8_t, 32> m_key{};
  HMODULE m_hUi = nullptr;
  std::string m_printerSocket;  // the printer process, or empty
  uint64_t m_receivedFrom = 0;  // what the printer here had taken when the last print began
  uint64_t m_streamsBefore = 0; // the printer process's newest stream when the last print began
  DWORD m_jobId = 0;            // the last print's job
  JOB_OUTCOME m_outcome = JOB_OUTCOME::None;
  std::string m_outcomeWhy;
  PRINTER_READING m_reading;
  uint64_t m_retryWaitMs = kDefaultRetryWaitMs;
  std::function<void(const std::string &)> m_tell;
  bool m_detachPrograms = false;
};

// The streams the printer at `socket` keeps of a printer's job that began after its stream
// `after`, oldest first: a job number of a spooler that started again on a fresh store may
// name an earlier run's stream too.
bool JobStreams(const std::string &socket, DWORD jobId, const std::u16string &printer,
                std::vector<PRINTER_STREAM> &streams, std::string &why, uint64_t after = 0);
// The number of the newest stream the printer at `socket` keeps (0: none).
bool NewestStream(const std::string &socket, uint64_t &newest, std::string &why);

// What the printer process at `socket` took: `total` is its count of bytes, and `take` (when
// given) gets the bytes from `from` up to that count (or to `until`), in parts, in order.
bool ReceivedBytes(const std::string &socket, uint64_t from, uint64_t until, uint64_t &total,
                   const std::function<bool(const uint8_t *data, size_t size)> &take, std::string &why);

// Writes job.bin, the panels as PNG files and report.txt into outDir and
// returns the report text.
bool WriteReport(const CCardStation &station, const CARD_OPTIONS &options, const std::string &outDir,
                 std::string &report, std::string &why);

}  // namespace cardprint
