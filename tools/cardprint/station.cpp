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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <strings.h>

#include "cardprint.h"
#include "devmode.h"
#include "printersim/endpoint_adapter.h"
#include "printersim/sim_link.h"

namespace cardprint {
namespace {

constexpr char16_t kDriverName[] = u"VOREN Card Printer";
constexpr char16_t kMonitorFile[] = u"VORENLM.dll";
constexpr char16_t kFirmwareKey[] = u"FirmwareKey";
constexpr char16_t kProfileValue[] = u"ICMProfile";
constexpr size_t kMaxProfileBytes = 16u << 20;
// The user-interface library writes the card forms at install time.
constexpr const char kFormsWriter[] = "FormsWritePrinterData";

const char *const kRibbons[] = {"ymc", "ymck", "ymckk", "ymckh", "ymcki", "ymckiki", "kprm"};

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
  return ribbon >= 0 && ribbon < static_cast<LONG>(std::size(kRibbons)) ? kRibbons[ribbon] : "unknown";
}

LONG RibbonFromName(const std::string &name) {
  for (size_t i = 0; i < std::size(kRibbons); ++i)
    if (strcasecmp(name.c_str(), kRibbons[i]) == 0) return static_cast<LONG>(i);
  return -1;
}

// A printer on the in-process spooler lives in this process only: the programs its driver
// starts (the status monitor with each document, the toolbox) could not reach it, so their
// starts are recorded instead of run. On the service they run, and reach it as this does.
CCardStation::CCardStation(std::string printerSocket) : m_printerSocket(std::move(printerSocket)) {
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

bool PrinterPaused(HANDLE h) {
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(h, 2, buffer.data(), needed, &needed)) return false;
  return (reinterpret_cast<const PRINTER_INFO_2W *>(buffer.data())->Status & PRINTER_STATUS_PAUSED) != 0;
}

// After EndDoc the job goes to the printer; it leaves the queue once the printer took all of
// it, and stays there failed when the port did not. True when it went out whole.
// `progress` counts what the printer took so far (0 when it is not known): a large job whose
// bytes still go out is not late.
bool JobReachedThePrinter(const std::u16string &printer, DWORD jobId, const std::function<uint64_t()> &progress,
                          std::string &why) {
  PRINTER_HANDLE h;
  if (!OpenPrinterW(printer.c_str(), &h.h, nullptr)) return true;  // nothing to wait for here
  // A spooler that despools on its own thread needs its time; this one is done at EndDoc.
  constexpr int kLooks = 6000;
  constexpr DWORD kPauseMs = 100;
  constexpr int kProgressLooks = 10;
  uint64_t taken = progress();
  for (int look = 0; look < kLooks; ++look) {
    if (look % kProgressLooks == kProgressLooks - 1) {
      const uint64_t now = progress();
      if (now > taken) look = 0;
      taken = now;
    }
    std::vector<BYTE> buffer(1024);
    DWORD needed = 0;
    BOOL got = GetJobW(h.h, jobId, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed);
    if (!got && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
      buffer.resize(needed);
      got = GetJobW(h.h, jobId, 1, buffer.data(), needed, &needed);
    }
    if (!got) return true;  // printed and gone
    const auto *job = reinterpret_cast<const JOB_INFO_1W *>(buffer.data());
    if (job->Status & JOB_STATUS_ERROR) {
      why = "the printer did not take the whole job";
      if (job->pStatus && *job->pStatus) why += " (" + Narrow(job->pStatus) + ")";
      why += "; the card was not printed, the job waits failed in the queue";
      return false;
    }
    // A held printer keeps its jobs until it is resumed: the job is queued, not failed.
    if (PrinterPaused(h.h)) return true;
    Sleep(kPauseMs);
  }
  why = "the job did not reach the printer in time; the card was not printed";
  return false;
}

}  // namespace

bool CCardStation::PrintCard(const CARD_OPTIONS &options, const IMAGE &front, const IMAGE *back, std::string &why) {
  std::vector<BYTE> devmode;
  if (!DeviceMode(options, devmode, why) || !ApplyProfile(why)) return false;
  if (!m_printerSocket.empty() && !ReceivedBytes(m_printerSocket, 0, m_receivedFrom, nullptr, why)) return false;
  HDC hdc = CreateDCW(nullptr, m_name.c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(devmode.data()));
  if (!hdc) {
    why = ErrorText("CreateDC");
    return false;
  }
  DOCINFOW doc{sizeof(DOCINFOW), u"Card", nullptr, nullptr, 0};
  const int jobId = StartDocW(hdc, &doc);
  bool ok = jobId > 0;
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
        if (t.text.size() >= 2 && t.text[0] == u'~') problem = "a magnetic track's text is longer than the track holds";
    if (!problem.empty()) why += ": " + problem + "; the card was not printed";
  }
  if (!ok) AbortDoc(hdc);
  DeleteDC(hdc);
  const auto progress = [this]() -> uint64_t {
    uint64_t total = 0;
    std::string ignored;
    return !m_printerSocket.empty() && ReceivedBytes(m_printerSocket, 0, total, nullptr, ignored) ? total : 0;
  };
  return ok && JobReachedThePrinter(m_name, static_cast<DWORD>(jobId), progress, why);
}

std::string CCardStation::PrinterValue(const char16_t *name) const {
  PRINTER_HANDLE h;
  if (!OpenPrinterW(m_name.c_str(), &h.h, nullptr)) return "";
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(h.h, name, &type, nullptr, 0, &needed) != ERROR_MORE_DATA || needed == 0) return "";
  std::vector<BYTE> data(needed);
  if (GetPrinterDataW(h.h, name, &type, data.data(), needed, &needed) != ERROR_SUCCESS) return "";
  data.resize(needed);
  std::string text;
  const bool wide = type == REG_SZ && data.size() >= 2 && data[1] == 0;
  for (size_t i = 0; i < data.size(); i += wide ? 2 : 1) {
    const unsigned c = data[i] | (wide && i + 1 < data.size() ? data[i + 1] << 8 : 0);
    if (c == 0) break;
    text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return text;
}

bool ReceivedBytes(const std::string &socket, uint64_t from, uint64_t &total,
                   const std::function<bool(const uint8_t *data, size_t size)> &take, std::string &why) {
  printersim::LinkClient control(socket);
  const std::string refused = "the simulated printer at " + socket + " does not say what it received";
  for (uint64_t at = from;;) {
    const uint32_t wanted = take ? static_cast<uint32_t>(printersim::kLinkMaxPart) : 0;
    std::vector<uint8_t> body, answer;
    for (int i = 0; i < 8; i++) body.push_back(static_cast<uint8_t>(at >> (8 * i)));
    for (int i = 0; i < 4; i++) body.push_back(static_cast<uint8_t>(wanted >> (8 * i)));
    if (!control.Call(printersim::LinkOp::Received, body, answer) || answer.size() < 8 ||
        answer.size() - 8 > wanted) {
      why = refused;
      return false;
    }
    total = 0;
    for (int i = 0; i < 8; i++) total |= static_cast<uint64_t>(answer[static_cast<size_t>(i)]) << (8 * i);
    if (!take || at >= total) return true;
    // Every byte up to the count, in order: a part that brings none before it is a fault.
    if (answer.size() == 8 || at + (answer.size() - 8) > total) {
      why = refused;
      return false;
    }
    if (!take(answer.data() + 8, answer.size() - 8)) return false;
    at += answer.size() - 8;
  }
}

bool CCardStation::CollectJob(std::string &why) {
  if (m_printerSocket.empty()) return true;
  m_printer = std::make_shared<printersim::Printer>();
  m_printer->KeepEvents(false);
  KeepKey();
  uint64_t total = 0;
  const auto take = [&](const uint8_t *data, size_t size) {
    size_t taken = 0;
    if (m_printer->Write(data, size, taken) && taken == size && m_printer->ReceivedWhole()) return true;
    why = m_printer->ReceivedWhole() ? "the printer's decoder did not take the bytes it received"
                                     : "the bytes the printer received cannot be kept";
    return false;
  };
  return ReceivedBytes(m_printerSocket, m_receivedFrom, total, take, why);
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
