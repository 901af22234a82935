/*
 * Exchanges one packet with the printer through the language monitor and builds the language
 * commands on top of it. The path is fixed at construction. On the bidi path an IBidiSpl is bound
 * to the printer on first use and each packet goes as a BLOB request. On the printer-data path the
 * packet is written as hex text and the reply text is read back. Either way the reply sits in one
 * CoTaskMemAlloc block, m_reply, freed at the next reply or at destruction. SendCommand wraps a
 * command in a control packet, parses the reply and copies its data into the CPrinter buffer,
 * which CPassthroughLanguage reads.
 */
#include "passthrough.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr WCHAR kSchema[] = u"\\Printer.Brelk.Passthrough";
constexpr WORD kEnglish = 1033;

// Windows NT 4.0 and Windows 2000 have no bidi schema for the passthrough.
BOOL HasBidiPassthrough() {
  OSVERSIONINFOEXW v = {};
  v.dwOSVersionInfoSize = sizeof(v);
  v.dwMajorVersion = 4;
  ULONGLONG major = VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL);
  // VER_EQUAL on the major version alone matches NT 4.0; the second test matches 5.0 exactly;
  // every other version has the bidi path.
  if (VerifyVersionInfoW(&v, VER_MAJORVERSION, major)) return FALSE;
  v.dwMajorVersion = 5;
  v.dwMinorVersion = 0;
  ULONGLONG both = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL), VER_MINORVERSION, VER_EQUAL);
  return !VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION, both);
}


TSTRING FromAnsi(const char *text, size_t length) {
#ifdef UNICODE
  if (length == 0) return TSTRING();
  // The first call measures and the second fills; the explicit length means the text need not end
  // with a NUL, and unconvertible input gives an empty string.
  int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (n <= 0) return TSTRING();
  TSTRING wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), n);
  return wide;
#else
  return TSTRING(text, length);
#endif
}

// -1 marks any character that is not a hex digit, which makes SendRecvPrinterData fail.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

CPassthrough::CPassthrough(LPCTSTR printerName) : CPrinter(printerName), m_bidi(HasBidiPassthrough()) {}

CPassthrough::~CPassthrough() {
  Unbind();
  FreeReply();
}

void CPassthrough::FreeReply() {
  if (m_reply) CoTaskMemFree(m_reply);
  m_reply = nullptr;
}

void CPassthrough::Unbind() {
  if (m_request) {
    m_request->Release();
    m_request = nullptr;
  }
  if (m_spl) {
    // CoUninitialize pairs with the CoInitialize done when this binding succeeded.
    m_spl->UnbindDevice();
    m_spl->Release();
    m_spl = nullptr;
    CoUninitialize();
  }
}

BOOL CPassthrough::SendRecv(const BYTE *bytes, DWORD length, BYTE **reply, DWORD *replyLength) {
  return m_bidi ? SendRecvBidi(bytes, length, reply, replyLength) : SendRecvPrinterData(bytes, length, reply, replyLength);
}

BOOL CPassthrough::SendRecvBidi(const BYTE *bytes, DWORD length, BYTE **reply, DWORD *replyLength) {
  // Binding happens once per object; a failed attempt releases COM again, so each later call
  // retries from the start.
  if (!m_spl) {
    if (FAILED(CoInitialize(nullptr))) return FALSE;
    IBidiSpl *spl = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_BidiSpl, nullptr, CLSCTX_INPROC_SERVER, IID_IBidiSpl, reinterpret_cast<void **>(&spl));
    if (SUCCEEDED(hr)) {
      try {
        // The language monitor carries out passthrough commands for administrators only.
        hr = spl->BindDevice(WideOf(m_printerName.c_str()).c_str(), BIDI_ACCESS_ADMINISTRATOR);
      } catch (const std::bad_alloc &) {
        hr = E_OUTOFMEMORY;
      }
    }
    if (FAILED(hr)) {
      if (spl) spl->Release();
      CoUninitialize();
      return FALSE;
    }
    m_spl = spl;
  }
  // Each exchange uses a fresh request; the previous one is released first.
  if (m_request) {
    m_request->Release();
    m_request = nullptr;
  }
  if (FAILED(CoCreateInstance(CLSID_BidiRequest, nullptr, CLSCTX_INPROC_SERVER, IID_IBidiRequest,
                              reinterpret_cast<void **>(&m_request)))) {
    m_request = nullptr;
    return FALSE;
  }
  if (FAILED(m_request->SetSchema(kSchema))) return FALSE;
  if (bytes && FAILED(m_request->SetInputData(BIDI_BLOB, bytes, length))) return FALSE;
  // Without a reply pointer the packet is only set; with one, the request is a get and its output
  // is read.
  if (FAILED(m_spl->SendRecv(reply ? BIDI_ACTION_GET : BIDI_ACTION_SET, m_request))) return FALSE;
  if (!reply) return TRUE;
  FreeReply();
  LPWSTR schema = nullptr;
  DWORD type = BIDI_NULL;
  BYTE *data = nullptr;
  ULONG size = 0;
  // Only output entry 0 is read; its schema string is freed and its data are kept in m_reply until
  // the next FreeReply.
  if (FAILED(m_request->GetOutputData(0, &schema, &type, &data, &size))) return FALSE;
  CoTaskMemFree(schema);
  m_reply = data;
  *reply = data;
  if (replyLength) *replyLength = size;
  return TRUE;
}

BOOL CPassthrough::SendRecvPrinterData(const BYTE *bytes, DWORD length, BYTE **reply, DWORD *replyLength) {
  try {
    if (bytes) {
      std::string hex;
      hex.reserve(size_t{length} * 2 + 1);
      for (DWORD i = 0; i < length; i++) {
        char pair[3];
        // Each byte becomes two upper-case hex digits: bytes 0x51 and 0x67 give "5167".
        snprintf(pair, sizeof(pair), "%.2X", bytes[i]);
        hex += pair;
      }
      // Stored with its NUL, 2 × length + 1 bytes.
      if (!SetPrinterData(_T("PassthroughIn"), reinterpret_cast<const BYTE *>(hex.c_str()),
                          static_cast<DWORD>(hex.size() + 1)))
        return FALSE;
    }
    TSTRING name = _T("PassthroughOut/");
    name += m_printerName;
    // Full access with refresh, so CPrinter::GetPrinterData deletes any stored value before it
    // reads.
    LPSTR text = GetPrinterData(name.c_str(), TRUE, TRUE);
    // When no reply is wanted, the exchange succeeds even if the read failed.
    if (!reply) return TRUE;
    if (!text) return FALSE;
    // Two characters per byte, a lone last character ignored: "0A1F" gives 0x0A and 0x1F.
    size_t count = strlen(text) / 2;
    FreeReply();
    BYTE *block = static_cast<BYTE *>(CoTaskMemAlloc(count));
    if (!block) return FALSE;
    for (size_t i = 0; i < count; i++) {
      int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
      if (high < 0 || low < 0) {
        CoTaskMemFree(block);
        return FALSE;
      }
      block[i] = static_cast<BYTE>(high << 4 | low);
    }
    m_reply = block;
    *reply = block;
    if (replyLength) *replyLength = static_cast<DWORD>(count);
    return TRUE;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

BOOL CPassthrough::SendCommand(DWORD command, DWORD subCommand, DWORD arg1, DWORD arg2, DWORD payloadLength,
                               const BYTE *payload, BYTE **replyData, DWORD *replyLength) {
  CPacketZRQControl request;
  if (!request.Build(command, subCommand, arg1, arg2, payloadLength, payload)) return FALSE;
  BYTE *reply = nullptr;
  DWORD replySize = 0;
  if (!SendRecv(request.GetPacket(), static_cast<DWORD>(request.GetLength()), &reply, &replySize)) return FALSE;
  CPacketZRQControl answer;
  // When no reply data are wanted, an unparsed reply still returns TRUE.
  BOOL received = answer.Receive(reply, replySize);
  if (!replyData) return TRUE;
  if (!received) return FALSE;
  DWORD size = 0;
  const BYTE *data = answer.GetData(size);
  // Two extra zero bytes follow the data, so text replies can be scanned with strstr and strchr;
  // the pointer stays valid until the next call that resizes m_buffer.
  if (!data || !SizeBuffer(size_t{size} + 2)) return FALSE;
  memcpy(m_buffer.data(), data, size);
  *replyData = m_buffer.data();
  if (replyLength) *replyLength = size;
  return TRUE;
}

CPassthroughLanguage::CPassthroughLanguage(LPCTSTR printerName) : CPassthrough(printerName) {}

CPassthroughLanguage::~CPassthroughLanguage() = default;

BOOL CPassthroughLanguage::GetLanguage(WORD *languageId) {
  BYTE *data = nullptr;
  DWORD size = 0;
  if (!SendCommand(8, 15, 0, 0, 0, nullptr, &data, &size) || size < 2) return FALSE;
  // Low byte first; a stored 0 is reported as 1033.
  WORD id = static_cast<WORD>(data[0] | (data[1] << 8));
  if (languageId) *languageId = id == 0 ? kEnglish : id;
  return TRUE;
}

BOOL CPassthroughLanguage::SetLanguage(WORD languageId) {
  // English is sent as 0, matching GetLanguage's reading of 0.
  return SendCommand(20, 7, languageId == kEnglish ? 0 : languageId, 0, 0, nullptr, nullptr, nullptr);
}

BOOL CPassthroughLanguage::GetLanguages(std::vector<TSTRING> *names, std::vector<WORD> *ids) {
  BYTE *data = nullptr;
  DWORD size = 0;
  if (!SendCommand(20, 9, 0, 0, 0, nullptr, &data, &size)) return FALSE;
  const char *text = reinterpret_cast<const char *>(data);
  try {
    // Example: "LANG:1033,English;LANG:1031,Deutsch" gives ids 1033 and 1031 and names "English"
    // and "Deutsch"; the last name runs to the zero bytes SendCommand appended.
    for (const char *at = strstr(text, "LANG:"); at; ) {
      at += 5;
      const char *comma = strchr(at, ',');
      // An entry without its name ends the list; ids and names stay in pairs.
      if (!comma) return FALSE;
      // atol stops at the comma; an id without digits becomes 0.
      if (ids) ids->push_back(static_cast<WORD>(atol(at)));
      const char *name = comma + 1;
      const char *end = strchr(name, ';');
      size_t length = end ? static_cast<size_t>(end - name) : strlen(name);
      if (names) names->push_back(FromAnsi(name, length));
      at = strstr(name, "LANG:");
    }
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}
