// The printer of the card-printing road: installed on the in-process
// spooler, its port on the simulated printer, and a card printed through
// the application-side GDI exactly as an application prints one.
#include <windows.h>
#include <winddi.h>
#include <winddiui.h>
#include <winspool.h>

#include <openssl/rand.h>
#include <platform/clock.h>
#include <platform/process_test.h>
#include <platform/text.h>
#include <platform/spooler_test.h>
#include <platform/usbmon.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <strings.h>

#include "cardprint.h"
#include "devmode.h"
#include "printersim/endpoint_adapter.h"
#include "printersim/sim_link.h"
#include "services.h"

namespace cardprint {
namespace {

constexpr char16_t kDriverName[] = u"VOREN Card Printer";
constexpr char16_t kMonitorFile[] = u"VORENLM.dll";
constexpr char16_t kFirmwareKey[] = u"FirmwareKey";
constexpr char16_t kProfileValue[] = u"ICMProfile";
constexpr size_t kMaxProfileBytes = 16u << 20;
// The user-interface library writes the card forms at install time.
constexpr const char kFormsWriter[] = "FormsWritePrinterData";

// By RIBBON_TYPE code: the command's name and the printer's own type number.
struct RIBBON_NAME {
  const char *name;
  uint16_t printerType;
};
const RIBBON_NAME kRibbons[] = {{"ymc", 10},   {"ymck", 18},    {"ymckk", 6}, {"ymckh", 11},
                                {"ymcki", 15}, {"ymckiki", 16}, {"kprm", 2}};

std::string Narrow(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::string ErrorText(const char *what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

struct PRINTER_HANDLE {
  HANDLE h = nullptr;
  ~PRINTER_HANDLE() {
    if (h) ClosePrinter(h);
  }
};

using PFN_FORMS_WRITE = BOOL (*)(HANDLE);
using PFN_CONVERT_DEVMODE = BOOL(WINAPI *)(LPWSTR, PDEVMODEW, PDEVMODEW, PLONG, DWORD);

// The printer's profile as GDI is to match colours to: the file the printer
// data names, or none (sRGB).
bool ApplyPrinterProfile(const std::u16string &printer, std::string &why) {
  PRINTER_HANDLE h;
  if (!OpenPrinterW(printer.c_str(), &h.h, nullptr)) {
    why = ErrorText("opening the printer");
    return false;
  }
  DWORD type = 0, needed = 0;
  std::vector<BYTE> data;
  if (GetPrinterDataW(h.h, kProfileValue, &type, nullptr, 0, &needed) == ERROR_MORE_DATA && needed) {
    data.resize(needed);
    if (GetPrinterDataW(h.h, kProfileValue, &type, data.data(), needed, &needed) != ERROR_SUCCESS) data.clear();
  }
  if (data.empty() || type != REG_SZ) {
    PlatformGdiSetDeviceProfile(printer.c_str(), nullptr, 0);
    return true;
  }
  std::u16string wide(data.size() / 2, u'\0');
  memcpy(wide.data(), data.data(), wide.size() * 2);
  wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
  const std::string path = platform::WideToUtf8(wide);
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) bytes.clear();
  if (bytes.size() < 128 || bytes.size() > kMaxProfileBytes) {
    why = "the printer's colour profile \"" + path + "\" is not a readable ICC profile";
    return false;
  }
  if (!PlatformGdiSetDeviceProfile(printer.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()))) {
    why = "the printer's colour profile cannot be used";
    return false;
  }
  return true;
}

}  // namespace

const char *RibbonName(LONG ribbon) {
  return ribbon >= 0 && ribbon < static_cast<LONG>(std::size(kRibbons)) ? kRibbons[ribbon].name : "unknown";
}

LONG RibbonFromName(const std::string &name) {
  for (size_t i = 0; i < std::size(kRibbons); ++i)
    if (strcasecmp(name.c_str(), kRibbons[i].name) == 0) return static_cast<LONG>(i);
  return -1;
}

uint16_t RibbonPrinterType(LONG ribbon) {
  return ribbon >= 0 && ribbon < static_cast<LONG>(std::size(kRibbons)) ? kRibbons[ribbon].printerType : 0;
}

LONG RibbonFromPrinterType(uint16_t type) {
  for (size_t i = 0; i < std::size(kRibbons); ++i)
    if (type != 0 && kRibbons[i].printerType == type) return static_cast<LONG>(i);
  return -1;
}

// A printer on the in-process spooler lives in this process only: the programs its driver
// starts (the status monitor with each document, the toolbox) could not reach it, so their
// starts are recorded instead of run. On the service they run, and reach it as this does.
CCardStation::CCardStation(std::string printerSocket, std::u16string port)
    : m_port(std::move(port)), m_printerSocket(std::move(printerSocket)) {
  const char *service = getenv("CARD_SPOOLER_SOCKET");
  platform::ProcessSetRecordOnly(!service || !*service);
}

CCardStation::~CCardStation() {
  if (!m_name.empty()) PlatformGdiSetDeviceProfile(m_name.c_str(), nullptr, 0);
  if (m_hUi) FreeLibrary(m_hUi);
}

// The printer's decoder reads with the key its printer data holds: the simulated printer
// here, and the printer process when there is one.
void CCardStation::KeepKey() {
  printersim::AesKey key{};
  memcpy(key.data(), m_key.data(), key.size());
  m_printer->Update([&](printersim::State &s) {
    s.firmwareKey = key;
    s.clock = [] { return platform::ClockNowMs(); };
    // With the printer process this one only reads what that one took (and refused).
    if (!m_printerSocket.empty()) s.refuseOtherRibbons = false;
  });
}

bool CCardStation::ReadKey(HANDLE admin, std::string &why) {
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(admin, kFirmwareKey, &type, m_key.data(), static_cast<DWORD>(m_key.size()), &needed) !=
          ERROR_SUCCESS ||
      type != REG_BINARY || needed != m_key.size()) {
    why = "the printer \"" + Narrow(m_name) + "\" has no firmware key of 32 bytes";
    return false;
  }
  return true;
}

bool CCardStation::LoadUserInterface(HANDLE printer, std::string &why) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!needed || !GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
    why = ErrorText("reading the driver files");
    return false;
  }
  const DRIVER_INFO_2W *di = reinterpret_cast<const DRIVER_INFO_2W *>(info.data());
  if (!di->pConfigFile || !(m_hUi = LoadLibraryW(di->pConfigFile))) {
    why = ErrorText("loading the driver's user-interface library");
    return false;
  }
  return true;
}

bool CCardStation::Use(const std::u16string &printerName, std::string &why) {
  m_name = printerName;
  m_printer = std::make_shared<printersim::Printer>();
  PRINTER_HANDLE h;
  if (!OpenPrinterW(m_name.c_str(), &h.h, nullptr)) {
    why = ErrorText(("opening the printer \"" + Narrow(m_name) + "\"").c_str());
    return false;
  }
  return LoadUserInterface(h.h, why);
}

bool CCardStation::Install(const std::u16string &printerName, std::string &why) {
  m_name = printerName;
  m_printer = std::make_shared<printersim::Printer>();
  PRINTER_HANDLE admin;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!m_printerSocket.empty() && OpenPrinterW(m_name.c_str(), &admin.h, &all)) {
    // The service kept the printer from an earlier run: its key is the one to give the printer.
    if (!ReadKey(admin.h, why) || !LoadUserInterface(admin.h, why)) return false;
  } else {
    if (RAND_bytes(m_key.data(), static_cast<int>(m_key.size())) != 1) {
      why = "no random bytes for the firmware key";
      return false;
    }
    if (m_printerSocket.empty())
      platform::UsbMonAttach(m_port.c_str(), std::make_shared<printersim::CPrinterEndpoint>(m_printer));

    platform::SpoolerDriverSetup driver;
    driver.name = kDriverName;
    driver.monitorName = kMonitorFile;
    if (!platform::SpoolerAddDriver(driver)) {
      why = ErrorText("installing the driver");
      return false;
    }
    if (!platform::SpoolerAddPrinter(m_name, kDriverName, nullptr, m_port)) {
      why = "the printer \"" + Narrow(m_name) + "\" cannot be added (does it exist already?)";
      return false;
    }
    if (!OpenPrinterW(m_name.c_str(), &admin.h, &all)) {
      why = ErrorText("opening the printer");
      return false;
    }
    // The key is the printer's secret: printer data, never a file or the report.
    if (SetPrinterDataW(admin.h, kFirmwareKey, REG_BINARY, m_key.data(), static_cast<DWORD>(m_key.size())) !=
        ERROR_SUCCESS) {
      why = "storing the firmware key failed";
      return false;
    }
    if (!LoadUserInterface(admin.h, why)) return false;
    PFN_FORMS_WRITE writeForms = reinterpret_cast<PFN_FORMS_WRITE>(GetProcAddress(m_hUi, kFormsWriter));
    if (!writeForms || !writeForms(admin.h)) {
      why = ErrorText("writing the card forms");
      return false;
    }
  }
  KeepKey();
  if (!m_printerSocket.empty()) {
    printersim::LinkClient control(m_printerSocket);
    std::vector<uint8_t> answer;
    if (!control.Call(printersim::LinkOp::SetKey, std::vector<uint8_t>(m_key.begin(), m_key.end()), answer)) {
      why = "the simulated printer at " + m_printerSocket + " did not take its firmware key";
      return false;
    }
  }
  return true;
}

bool CCardStation::LoadRibbon(LONG ribbon, std::string &why) {
  const uint16_t type = RibbonPrinterType(ribbon);
  if (type == 0 || !m_printer) {
    why = "no ribbon to load";
    return false;
  }
  std::string part = "VR-";
  for (const char *c = RibbonName(ribbon); *c; ++c) part.push_back(static_cast<char>(toupper(*c)));
  part += "-500";
  if (m_printerSocket.empty()) {
    m_printer->Update([&](printersim::State &s) { s.LoadRibbon(type, part); });
    return true;
  }
  std::vector<uint8_t> body, answer;
  printersim::PutU32(body, static_cast<uint32_t>(type));
  for (char c : part) body.push_back(static_cast<uint8_t>(c));
  printersim::LinkClient control(m_printerSocket);
  if (!control.Call(printersim::LinkOp::Ribbon, body, answer)) {
    why = "the simulated printer at " + m_printerSocket + " did not take the ribbon " + RibbonName(ribbon);
    return false;
  }
  return true;
}

bool CCardStation::SetProfile(const std::string &path, std::string &why) {
  std::error_code ec;
  const std::string full = std::filesystem::absolute(path, ec).string();
  if (ec || !std::filesystem::is_regular_file(full, ec)) {
    why = "\"" + path + "\" is not a file";
    return false;
  }
  PRINTER_HANDLE admin;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(m_name.c_str(), &admin.h, &all)) {
    why = ErrorText("opening the printer");
    return false;
  }
  const std::u16string wide = platform::Utf8ToWide(full);
  if (SetPrinterDataW(admin.h, kProfileValue, REG_SZ, reinterpret_cast<const BYTE *>(wide.c_str()),
                      static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS) {
    why = "storing the colour profile's name failed";
    return false;
  }
  return true;
}

bool CCardStation::SetInhibitImage(bool back, const std::string &path, std::string &why) {
  std::error_code ec;
  const std::string full = std::filesystem::absolute(path, ec).string();
  char magic[2] = {};
  std::ifstream in(full, std::ios::binary);
  if (ec || !std::filesystem::is_regular_file(full, ec) || !in.read(magic, 2) || magic[0] != 'B' || magic[1] != 'M') {
    why = "\"" + path + "\" is not a BMP file";
    return false;
  }
  PRINTER_HANDLE admin;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(m_name.c_str(), &admin.h, &all)) {
    why = ErrorText("opening the printer");
    return false;
  }
  const std::u16string wide = platform::Utf8ToWide(full);
  if (SetPrinterDataW(admin.h, back ? u"InhibitImageFileBack" : u"InhibitImageFileFront", REG_SZ,
                      reinterpret_cast<const BYTE *>(wide.c_str()),
                      static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS) {
    why = "storing the inhibit image's name failed";
    return false;
  }
  return true;
}

bool CCardStation::ApplyProfile(std::string &why) { return ApplyPrinterProfile(m_name, why); }

bool CCardStation::DeviceMode(const CARD_OPTIONS &options, std::vector<BYTE> &devmode, std::string &why) {
  auto convert = m_hUi ? reinterpret_cast<PFN_CONVERT_DEVMODE>(GetProcAddress(m_hUi, "DrvConvertDevMode")) : nullptr;
  if (!convert) {
    why = "the user-interface library offers no device mode";
    return false;
  }
  devmode.assign(CARD_DM_TOTAL_SIZE, 0);
  LONG cb = static_cast<LONG>(devmode.size());
  std::u16string name = m_name;
  if (!convert(name.data(), nullptr, reinterpret_cast<PDEVMODEW>(devmode.data()), &cb, CDM_DRIVER_DEFAULT)) {
    why = ErrorText("building the default device mode");
    return false;
  }
  CARD_DEVMODE *dm = reinterpret_cast<CARD_DEVMODE *>(devmode.data());
  dm->dmPublic.dmFields |= DM_COPIES | DM_DUPLEX | DM_ORIENTATION | DM_ICMMETHOD;
  dm->dmPublic.dmCopies = static_cast<short>(options.copies);
  dm->dmPublic.dmDuplex = options.duplex ? DMDUP_VERTICAL : DMDUP_SIMPLEX;
  dm->dmPublic.dmOrientation = options.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm->dmPublic.dmICMMethod = options.deviceIcm ? DMICMMETHOD_DRIVER : DMICMMETHOD_NONE;
  dm->dmPrivate.iRibbonType = options.ribbon;
  return true;
}

namespace {

// The image stretched over the whole printable card.
bool DrawImage(HDC hdc, const IMAGE &image, std::string &why) {
  const int cx = GetDeviceCaps(hdc, HORZRES), cy = GetDeviceCaps(hdc, VERTRES);
  if (cx <= 0 || cy <= 0) {
    why = "the printer reports no printable area";
    return false;
  }
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = image.cx;
  bmi.bmiHeader.biHeight = image.cy;  // bottom-up
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> rows(image.pixels.size());
  for (LONG y = 0; y < image.cy; ++y)
    memcpy(&rows[static_cast<size_t>(image.cy - 1 - y) * static_cast<size_t>(image.cx)],
           &image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.cx)], static_cast<size_t>(image.cx) * 4);
  if (StretchDIBits(hdc, 0, 0, cx, cy, 0, 0, image.cx, image.cy, rows.data(), &bmi, DIB_RGB_COLORS, SRCCOPY) == 0) {
    why = ErrorText("drawing the image");
    return false;
  }
  return true;
}

bool PrintPage(HDC hdc, const IMAGE &image, const std::vector<CARD_TEXT> &texts, std::string &why) {
  if (StartPage(hdc) <= 0) {
    why = ErrorText("StartPage");
    return false;
  }
  if (!DrawImage(hdc, image, why)) return false;
  if (!texts.empty() && !DrawCardTexts(hdc, texts, why)) return false;
  if (EndPage(hdc) <= 0) {
    why = ErrorText("EndPage");
    return false;
  }
  return true;
}

// The job's JOB_INFO_1 in `buffer`, or `gone` when the queue does not hold the job (the only
// answer that says so); false, with why, when the spooler cannot say (the service is not
// reached, the handle is no longer good).
bool QueuedJob(HANDLE h, DWORD jobId, std::vector<BYTE> &buffer, bool &gone, std::string &why) {
  gone = false;
  buffer.resize(1024);
  DWORD needed = 0;
  BOOL got = GetJobW(h, jobId, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed);
  if (!got && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
    buffer.resize(needed);
    got = GetJobW(h, jobId, 1, buffer.data(), needed, &needed);
  }
  if (got) return true;
  if (GetLastError() == ERROR_INVALID_PARAMETER) {
    gone = true;
    return true;
  }
  why = "the spooler cannot say what became of job " + std::to_string(jobId) + ": " + ErrorText("GetJob");
  return false;
}

bool PrinterPaused(HANDLE h) {
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(h, 2, buffer.data(), needed, &needed)) return false;
  return (reinterpret_cast<const PRINTER_INFO_2W *>(buffer.data())->Status & PRINTER_STATUS_PAUSED) != 0;
}

}  // namespace

bool CCardStation::PrintCard(const CARD_OPTIONS &options, const IMAGE &front, const IMAGE *back, std::string &why) {
  std::vector<BYTE> devmode;
  if (!DeviceMode(options, devmode, why) || !ApplyProfile(why)) return false;
  m_jobId = 0;
  m_outcome = JOB_OUTCOME::None;
  m_outcomeWhy.clear();
  m_receivedFrom = m_printerSocket.empty() ? m_printer->ReceivedSize() : 0;
  // The job's own streams at the printer process are the ones that begin after this.
  m_streamsBefore = 0;
  if (!m_printerSocket.empty() && !NewestStream(m_printerSocket, m_streamsBefore, why)) return false;
  HDC hdc = CreateDCW(nullptr, m_name.c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(devmode.data()));
  if (!hdc) {
    why = ErrorText("CreateDC");
    return false;
  }
  DOCINFOW doc{sizeof(DOCINFOW), u"Card", nullptr, nullptr, 0};
  int jobId = 0;
  {
    // The driver starts its programs for the job (the status monitor) at StartDoc; when they
    // may outlive the command they get none of its terminal or pipes.
    std::optional<CDetachedOutput> detached;
    if (m_detachPrograms) detached.emplace();
    jobId = StartDocW(hdc, &doc);
  }
  bool ok = jobId > 0;
  if (ok) m_jobId = static_cast<DWORD>(jobId);
  if (!ok) why = ErrorText("StartDoc");
  ok = ok && PrintPage(hdc, front, options.frontTexts, why);
  // A two-sided card without a back image gets the driver's blank back.
  if (ok && options.duplex && back) ok = PrintPage(hdc, *back, {}, why);
  if (ok && EndDoc(hdc) <= 0) {
    why = ErrorText("EndDoc");
    ok = false;
  }
  if (!ok && GetLastError() == ERROR_INVALID_DATA) {
    // The driver refuses a card whose stripe it cannot write as asked: say what to mend.
    const CARD_DEVMODE *dm = reinterpret_cast<const CARD_DEVMODE *>(devmode.data());
    std::string problem =
        MagTrackTextProblem(options.frontTexts, dm->dmPrivate.iMagTrackFormat, dm->dmPrivate.dwMagTrack);
    if (problem.empty())
      for (const CARD_TEXT &t : options.frontTexts)
        if (t.text.size() >= 2 && t.text[0] == u'~')
          problem = "the driver refused the card's data, perhaps a magnetic track's text longer than the track holds";
    if (!problem.empty()) why += ": " + problem + "; the card was not printed";
  }
  if (!ok) AbortDoc(hdc);
  DeleteDC(hdc);
  return ok && WaitForJob(why);
}

namespace {

// A value's data as text: a number written as text (REG_BINARY or REG_SZ), cut at its zero.
std::string ValueText(const std::vector<BYTE> &data, DWORD type) {
  std::string text;
  const bool wide = type == REG_SZ && data.size() >= 2 && data[1] == 0;
  for (size_t i = 0; i < data.size(); i += wide ? 2 : 1) {
    const unsigned c = data[i] | (wide && i + 1 < data.size() ? data[i + 1] << 8 : 0);
    if (c == 0) break;
    text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return text;
}

// A printer-data value of `h` as text; false when it cannot be read.
bool ReadValue(HANDLE h, const char16_t *name, std::string &text) {
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(h, name, &type, nullptr, 0, &needed) != ERROR_MORE_DATA || needed == 0) return false;
  std::vector<BYTE> data(needed);
  if (GetPrinterDataW(h, name, &type, data.data(), needed, &needed) != ERROR_SUCCESS) return false;
  data.resize(needed);
  text = ValueText(data, type);
  return true;
}

// The status text the service gives a job that waits for its owner because a card of it may
// have printed ("Card k of n may have printed before ...").
bool WaitsForItsOwner(const std::string &text) {
  return text.rfind("Card ", 0) == 0 && text.find(" may have printed before ") != std::string::npos;
}

bool IsErrorNumber(const std::string &error) {
  return !error.empty() && error.find_first_not_of("-0123456789") == std::string::npos;
}

}  // namespace

void CCardStation::ReadPrinter() {
  m_reading = PRINTER_READING{};
  PRINTER_HANDLE h;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(m_name.c_str(), &h.h, &all)) return;
  // A kept value is what the language monitor's last poll left; without it the spooler asks
  // the language monitor, which asks the printer.
  const auto fresh = [&](const char16_t *name, std::string &text) {
    const DWORD deleted = DeletePrinterDataW(h.h, name);
    return (deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) && ReadValue(h.h, name, text);
  };
  m_reading.read = fresh(u"PrinterError", m_reading.error) && IsErrorNumber(m_reading.error);
  if (!fresh(u"CardCount", m_reading.cardCount)) m_reading.cardCount.clear();
  if (!ReadValue(h.h, u"PrinterStatus", m_reading.status)) m_reading.status.clear();
}

bool CCardStation::LatestStream(PRINTER_STREAM &stream) const {
  std::vector<PRINTER_STREAM> streams;
  std::string ignored;
  if (m_printerSocket.empty() || m_jobId == 0 ||
      !JobStreams(m_printerSocket, m_jobId, m_name, streams, ignored, m_streamsBefore) || streams.empty())
    return false;
  stream = streams.back();
  return true;
}

namespace {

constexpr char kRefusedWhy[] =
    "the printer refused its card, which was made for another ribbon than the one it holds (status 41, "
    "\"Wrong Ribbon Installed\")";

// The rest of the line of a card the printer holds while it reports an error.
std::string WaitingWhy(const PRINTER_READING &reading) {
  return "the printer has the card and holds it while it reports " +
         (reading.read ? "error " + reading.error : std::string("an error (the printer's error could not be read now)")) +
         "; it prints when the error clears";
}

}  // namespace

JOB_OUTCOME CCardStation::PrinterErrorOutcome(std::string &why) const {
  PRINTER_STREAM stream;
  const bool recorded = LatestStream(stream);
  if (recorded && stream.refused > 0 && stream.cards == 0) {
    why = kRefusedWhy;
    return JOB_OUTCOME::Refused;
  }
  if (!m_reading.read) {
    why = "the printer reports an error, and the printer's error could not be read now";
    return JOB_OUTCOME::Queued;
  }
  if (m_reading.error == "1" || m_reading.error == "100") return JOB_OUTCOME::None;
  if (recorded && stream.waiting > 0) {
    why = WaitingWhy(m_reading);
    return JOB_OUTCOME::Waiting;
  }
  why = "the printer reports error " + m_reading.error;
  return JOB_OUTCOME::Queued;
}

// After EndDoc the job goes to the printer; it leaves the queue once the printer took all of
// it, and stays there while it waits: on a held printer, a paused job, a printer that reports
// an error (an open cover), for its owner (a card of it may have printed), or while the
// spooler tries it again after the printer or its link failed, which is waited for up to the
// retry wait. A job whose bytes still go out, that waits for the printer's password (the
// status monitor asks for it), for a busy printer, or that is being deleted is waited for.
// What the command names of the printer comes from one read of the printer, made when it
// decides.
bool CCardStation::WaitForJob(std::string &why) {
  if (m_jobId == 0) return true;
  m_outcome = JOB_OUTCOME::None;
  m_outcomeWhy.clear();
  m_reading = PRINTER_READING{};
  PRINTER_HANDLE h;
  if (!OpenPrinterW(m_name.c_str(), &h.h, nullptr)) {
    why = "the printer's queue cannot be read: " + ErrorText("opening the printer");
    return false;
  }
  const auto progress = [this]() -> uint64_t {
    uint64_t total = 0;
    std::string ignored;
    if (m_printerSocket.empty()) return m_printer->ReceivedSize();
    return ReceivedBytes(m_printerSocket, 0, UINT64_MAX, total, nullptr, ignored) ? total : 0;
  };
  bool readingMade = false;  // ReadPrinter ran for this decision
  const auto settle = [&](JOB_OUTCOME outcome, std::string reason) {
    m_outcome = outcome;
    m_outcomeWhy = std::move(reason);
    if (!readingMade) ReadPrinter();
    return true;
  };
  // A safety net for a job that neither moves nor says why, in the time of the wall: the
  // platform's clock may run far faster than whoever holds the job.
  constexpr auto kPatience = std::chrono::seconds(60);
  constexpr DWORD kPauseMs = 100;
  uint64_t taken = progress();
  auto movedAt = std::chrono::steady_clock::now();
  std::vector<BYTE> buffer;
  bool retrying = false;
  uint64_t retryFrom = 0;
  std::string told;
  for (int look = 0;; ++look) {
    bool gone = false;
    if (!QueuedJob(h.h, m_jobId, buffer, gone, why)) return false;
    if (gone) {
      // It left the queue; what the printer made of it tells the rest.
      ReadPrinter();
      return true;
    }
    const auto *job = reinterpret_cast<const JOB_INFO_1W *>(buffer.data());
    const std::string text = job->pStatus ? Narrow(job->pStatus) : std::string();
    if (WaitsForItsOwner(text)) return settle(JOB_OUTCOME::OwnerHold, text);
    const bool held = PrinterPaused(h.h);
    if (job->Status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) {
      // Deleted: it is never sent again. On a held printer it leaves once the printer is
      // resumed; otherwise it leaves as soon as its write ends, and the printer tells the rest.
      if (held) return settle(JOB_OUTCOME::Deleted, "its job was deleted on the held printer before its card reached it");
    } else if (held) {
      // A held printer keeps its jobs until it is resumed: the job is queued, not failed.
      return settle(JOB_OUTCOME::Queued, "the printer is held");
    } else if (job->Status & JOB_STATUS_PAUSED) {
      return settle(JOB_OUTCOME::Queued, "the job is paused");
    } else if ((job->Status & JOB_STATUS_ERROR) && !(job->Status & JOB_STATUS_PRINTING)) {
      // The spooler gave the job up (a spool file it cannot read, or the in-process spooler
      // after its tries): it waits failed until it is restarted or deleted.
      settle(JOB_OUTCOME::Queued, "the job failed");
      why = "the printer did not take the whole job" + (text.empty() ? std::string() : " (" + text + ")") +
            "; the card was not printed: queued, not printed yet, the job waits failed in the queue";
      return false;
    } else if (job->Status & JOB_STATUS_ERROR) {
      // The spooler tries the job again, its despool still going, after a failure of the
      // printer's link or the port.
      if (!retrying) retryFrom = platform::ClockNowMs();
      retrying = true;
      if (text != told && m_tell) m_tell("the spooler keeps trying" + (text.empty() ? std::string() : ": " + text));
      told = text;
      if (platform::ClockNowMs() - retryFrom >= m_retryWaitMs) return settle(JOB_OUTCOME::Retrying, text);
    } else if (look % 10 == 9 && (job->Status & JOB_STATUS_PRINTING)) {
      // The language monitor keeps the printer's error class while it sends a job; 1 is no
      // error and 100 a password the status monitor asks for. An error it kept is asked of
      // the printer again before the command names it.
      const std::string kept = PrinterValue(u"PrinterError");
      if (IsErrorNumber(kept) && kept != "1" && kept != "100") {
        ReadPrinter();
        readingMade = true;
        std::string reason;
        const JOB_OUTCOME outcome = PrinterErrorOutcome(reason);
        if (outcome != JOB_OUTCOME::None) return settle(outcome, reason);
        readingMade = false;
      }
    }
    if (look % 10 == 9) {
      const uint64_t now = progress();
      if (now != taken) movedAt = std::chrono::steady_clock::now();
      taken = now;
      if (std::chrono::steady_clock::now() - movedAt > kPatience)
        return settle(JOB_OUTCOME::Queued, "the job has not reached the printer yet");
    }
    Sleep(kPauseMs);
  }
}

std::string CCardStation::PrinterValue(const char16_t *name) const {
  PRINTER_HANDLE h;
  std::string text;
  if (!OpenPrinterW(m_name.c_str(), &h.h, nullptr) || !ReadValue(h.h, name, text)) return "";
  return text;
}

bool ReceivedBytes(const std::string &socket, uint64_t from, uint64_t until, uint64_t &total,
                   const std::function<bool(const uint8_t *data, size_t size)> &take, std::string &why) {
  printersim::LinkClient control(socket);
  const std::string refused = "the simulated printer at " + socket + " does not say what it received";
  for (uint64_t at = from;;) {
    const uint32_t wanted =
        take && at < until ? static_cast<uint32_t>(std::min<uint64_t>(printersim::kLinkMaxPart, until - at)) : 0;
    std::vector<uint8_t> body, answer;
    for (int i = 0; i < 8; i++) body.push_back(static_cast<uint8_t>(at >> (8 * i)));
    printersim::PutU32(body, wanted);
    if (!control.Call(printersim::LinkOp::Received, body, answer) || answer.size() < 8 ||
        answer.size() - 8 > wanted) {
      why = refused;
      return false;
    }
    total = 0;
    for (int i = 0; i < 8; i++) total |= static_cast<uint64_t>(answer[static_cast<size_t>(i)]) << (8 * i);
    if (!take || at >= std::min(total, until)) return true;
    // Every byte up to the count, in order: a part that brings none before it is a fault.
    if (answer.size() == 8 || at + (answer.size() - 8) > total) {
      why = refused;
      return false;
    }
    if (!take(answer.data() + 8, answer.size() - 8)) return false;
    at += answer.size() - 8;
  }
}

namespace {

// The streams the printer at `socket` lists for a Streams request of `body`.
bool PrinterStreams(const std::string &socket, const std::vector<uint8_t> &body, std::vector<PRINTER_STREAM> &streams,
                    std::string &why) {
  streams.clear();
  std::vector<uint8_t> answer;
  printersim::LinkClient control(socket);
  if (!control.Call(printersim::LinkOp::Streams, body, answer)) {
    why = "the simulated printer at " + socket + " does not say what became of the job";
    return false;
  }
  std::istringstream lines(std::string(answer.begin(), answer.end()));
  for (std::string line; std::getline(lines, line);) {
    PRINTER_STREAM s;
    std::istringstream fields(line);
    for (std::string field; fields >> field;) {
      const size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      const uint64_t n = strtoull(value.c_str(), nullptr, 10);
      if (key == "stream") s.stream = n;
      else if (key == "from") s.from = n;
      else if (key == "bytes") s.bytes = n;
      else if (key == "cards") s.cards = static_cast<uint32_t>(n);
      else if (key == "copies") s.copies = static_cast<uint32_t>(n);
      else if (key == "errors") s.errors = static_cast<uint32_t>(n);
      else if (key == "dropped") s.dropped = static_cast<uint32_t>(n);
      else if (key == "cut") s.cut = static_cast<uint32_t>(n);
      else if (key == "refused") s.refused = static_cast<uint32_t>(n);
      else if (key == "waiting") s.waiting = static_cast<uint32_t>(n);
      else if (key == "state") s.state = value;
      else if (key == "printer") break;  // the name comes last and was asked for
    }
    streams.push_back(s);
  }
  return true;
}

}  // namespace

bool JobStreams(const std::string &socket, DWORD jobId, const std::u16string &printer,
                std::vector<PRINTER_STREAM> &streams, std::string &why, uint64_t after) {
  std::vector<uint8_t> body;
  printersim::PutU32(body, jobId);
  printersim::PutPrinterName(body, printer);
  if (!PrinterStreams(socket, body, streams, why)) return false;
  std::erase_if(streams, [&](const PRINTER_STREAM &s) { return s.stream <= after; });
  return true;
}

bool NewestStream(const std::string &socket, uint64_t &newest, std::string &why) {
  newest = 0;
  std::vector<PRINTER_STREAM> streams;
  if (!PrinterStreams(socket, {}, streams, why)) return false;
  for (const PRINTER_STREAM &s : streams) newest = std::max(newest, s.stream);
  return true;
}

namespace {

constexpr char kNeverReachedThePrinter[] = "its job left the queue before its card reached the printer";

// What a job's stream at the printer says became of the job that left the queue: a card
// announced and dropped before any of its records came never reached the printer; a whole
// card that the printer holds while it reports an error waits there.
JOB_OUTCOME OutcomeOf(const PRINTER_STREAM &s, const PRINTER_READING &reading, std::string &why) {
  if (s.state == "whole" && s.waiting > 0) {
    why = WaitingWhy(reading);
    return JOB_OUTCOME::Waiting;
  }
  if (s.state == "whole" && s.cards > 0) return JOB_OUTCOME::Printed;
  if (s.refused > 0 && s.cards == 0) {
    why = kRefusedWhy;
    return JOB_OUTCOME::Refused;
  }
  if (s.state != "open" && s.cut == 0 && s.errors == 0 && s.cards == 0) {
    why = kNeverReachedThePrinter;
    return JOB_OUTCOME::Deleted;
  }
  if (s.state == "open" || s.cut > 0) {
    why = "its job left the queue with the card broken off: the printer received " + std::to_string(s.bytes) +
          " bytes of it and dropped the card";
    return JOB_OUTCOME::Cut;
  }
  why = "the printer could not read the job";
  return JOB_OUTCOME::Unreadable;
}

// The same, read from a decode of the job's own bytes, as the printer counts a stream.
PRINTER_STREAM StreamOf(const printersim::JobDecode &job, uint64_t bytes) {
  const printersim::StreamTotals t = printersim::CountStream(job);
  PRINTER_STREAM s;
  s.bytes = bytes;
  s.cards = t.cards;
  s.copies = t.copies;
  s.errors = t.errors;
  s.dropped = t.dropped;
  s.cut = t.cut;
  s.refused = t.refused;
  s.waiting = t.waiting;
  s.state = t.Whole() ? "whole" : "broken";
  return s;
}

}  // namespace

bool CCardStation::CollectJob(std::string &why) {
  // A job that waited may have gone since; one that still waits is read as far as it came.
  bool inQueue = false;
  if (m_jobId != 0) {
    PRINTER_HANDLE h;
    if (!OpenPrinterW(m_name.c_str(), &h.h, nullptr)) {
      why = "the printer's queue cannot be read: " + ErrorText("opening the printer");
      return false;
    }
    std::vector<BYTE> buffer;
    bool gone = false;
    if (!QueuedJob(h.h, m_jobId, buffer, gone, why)) return false;
    inQueue = !gone;
  }
  // What WaitForJob found of a job that still waits stands; a job found gone since is read
  // from what the printer made of it.
  if (inQueue && (m_outcome == JOB_OUTCOME::None || m_outcome == JOB_OUTCOME::Printed)) {
    m_outcome = JOB_OUTCOME::Queued;
    m_outcomeWhy = "the job is still in the queue";
  }
  if (!inQueue && m_outcome != JOB_OUTCOME::None) {
    m_outcome = JOB_OUTCOME::None;
    ReadPrinter();
  }
  if (m_printerSocket.empty()) {
    // A job still queued stays so; the printer here keeps what it took for JobBytes.
    if (m_jobId == 0 || inQueue) return true;
    // This printer took only this process's jobs: the last one is what came since it began,
    // read as a stream of its own (as the printer process reads each document), in pieces.
    printersim::Printer own;
    own.KeepEvents(false);
    printersim::AesKey key{};
    memcpy(key.data(), m_key.data(), key.size());
    own.Update([&](printersim::State &s) {
      s.firmwareKey = key;
      s.refuseOtherRibbons = false;  // the printer here did that already
      s.job.decoder.config().keepLevels = false;
      s.keepBytes = [](const uint8_t *, size_t) {};
    });
    constexpr size_t kPiece = 1u << 20;
    const uint64_t size = m_printer->ReceivedSize();
    std::vector<uint8_t> piece;
    for (uint64_t at = std::min(size, m_receivedFrom); at < size; at += piece.size()) {
      piece.clear();
      size_t taken = 0;
      if (!m_printer->ReadReceived(at, static_cast<size_t>(std::min<uint64_t>(kPiece, size - at)), piece) ||
          !own.Write(piece.data(), piece.size(), taken) || taken != piece.size()) {
        why = "the bytes the printer received cannot be read back";
        return false;
      }
    }
    const printersim::JobDecode mine = own.DecodedJob();
    const uint64_t bytes = size - std::min(size, m_receivedFrom);
    PRINTER_STREAM stream = StreamOf(mine, bytes);
    m_printer->Update([&](printersim::State &s) { stream.waiting = s.cardsWaiting; });
    m_outcome = OutcomeOf(stream, m_reading, m_outcomeWhy);
    return true;
  }
  // A job that waits for the printer to come back, or for its owner, is reported in one
  // line: nothing of it is read from the printer, which may not answer.
  if (inQueue && (m_outcome == JOB_OUTCOME::Retrying || m_outcome == JOB_OUTCOME::OwnerHold)) return true;
  uint64_t from = 0, until = UINT64_MAX;
  PRINTER_STREAM own;
  if (m_jobId != 0) {
    std::vector<PRINTER_STREAM> streams;
    if (!JobStreams(m_printerSocket, m_jobId, m_name, streams, why, m_streamsBefore)) return false;
    if (streams.empty()) {
      until = 0;
      if (!inQueue) {
        m_outcome = JOB_OUTCOME::Deleted;
        m_outcomeWhy = kNeverReachedThePrinter;
      }
    } else {
      // A job sent again after its link broke is the last of its streams.
      own = streams.back();
      from = own.from;
      until = own.from + own.bytes;
      std::string outcomeWhy;
      const JOB_OUTCOME outcome = OutcomeOf(own, m_reading, outcomeWhy);
      if (!inQueue) {
        m_outcome = outcome;
        m_outcomeWhy = outcomeWhy;
      }
    }
  }
  m_printer = std::make_shared<printersim::Printer>();
  m_printer->KeepEvents(false);
  KeepKey();
  if (until <= from) return true;
  uint64_t total = 0;
  const auto take = [&](const uint8_t *data, size_t size) {
    size_t taken = 0;
    if (m_printer->Write(data, size, taken) && taken == size && m_printer->ReceivedWhole()) return true;
    why = m_printer->ReceivedWhole() ? "the printer's decoder did not take the bytes it received"
                                     : "the bytes the printer received cannot be kept";
    return false;
  };
  return ReceivedBytes(m_printerSocket, from, until, total, take, why);
}

uint64_t CCardStation::JobSize() const { return m_printer->ReceivedSize(); }

std::vector<uint8_t> CCardStation::JobBytes() const {
  std::vector<uint8_t> bytes;
  if (!m_printer->ReceivedBytes(bytes)) bytes.clear();
  return bytes;
}

bool CCardStation::WriteJobBytes(const std::string &path, std::string &why) const {
  std::ofstream out(path, std::ios::binary);
  constexpr size_t kPiece = 1u << 20;
  std::vector<uint8_t> piece;
  for (uint64_t at = 0, size = m_printer->ReceivedSize(); out && at < size; at += piece.size()) {
    piece.clear();
    if (!m_printer->ReadReceived(at, static_cast<size_t>(std::min<uint64_t>(kPiece, size - at)), piece)) {
      why = "the bytes the printer received cannot be read back";
      return false;
    }
    out.write(reinterpret_cast<const char *>(piece.data()), static_cast<std::streamsize>(piece.size()));
  }
  out.flush();
  if (!out) why = "cannot write \"" + path + "\"";
  return static_cast<bool>(out);
}

printersim::JobDecode CCardStation::DecodedJob() const { return m_printer->DecodedJob(); }

}  // namespace cardprint
