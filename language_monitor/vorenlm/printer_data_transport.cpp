/*
 * Carries one value object's command to the printer and its reply back. Send asks the object for
 * its bytes and writes them by the object's send method. Receive reads by the object's receive
 * method, chunk by chunk, passing each chunk to the object's Parse, and Exchange runs the two in
 * that order. One buffer, m_buffer, serves receiving, vendor sends and printer-data reads alike,
 * so data handed out from it lasts only until the next of those calls. Failures return FALSE with
 * the last error set here or by the call that failed.
 */
#include "printer_data_transport.h"

#include <winspool.h>

#include <cstring>
#include <new>

namespace vorenlm {

CPrinterData::~CPrinterData() = default;

BOOL CPrinterData::Send(LM_PORT *port, CData *object) {
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD count = 0;
  const BYTE *bytes = object->GetCommand(count);
  DWORD sent = 0;
  // A null or empty command writes nothing, but still reports 0 to SetSentCount and waits the
  // object's delay.
  if (bytes != nullptr && count > 0) {
    switch (object->GetSendMethod()) {
      case DATA_SEND_WRITE_PORT: {
        if (port == nullptr || port->Monitor2.pfnWritePort == nullptr) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        DWORD written = 0;
        if (!port->Monitor2.pfnWritePort(port->hPort, const_cast<LPBYTE>(bytes), count, &written)) return FALSE;
        // A port monitor reporting more than was asked is clamped; for example, written 600 for
        // count 512 gives 512.
        sent = written > count ? count : written;
        break;
      }
      case DATA_SEND_VENDOR:
        if (!SendVendorCommand(port, bytes, count)) return FALSE;
        sent = count;
        break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
  }
  if (!object->SetSentCount(sent)) return FALSE;
  Sleep(object->GetDelay());
  return TRUE;
}

BOOL CPrinterData::Receive(LM_PORT *port, CData *object) {
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD method = object->GetReceiveMethod();
  // Print data read nothing; leaving the buffer alone keeps print chunks, which are
  // sent without the port mutex, off the buffer the request threads use.
  if (method == DATA_RECEIVE_NONE) return TRUE;
  try {
    // One spare byte lets each chunk be zero-terminated at buffer[read] even when a full 520 bytes
    // were read.
    m_buffer.assign(TRANSPORT_READ_SIZE + 1, 0);
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_OUTOFMEMORY);
    return FALSE;
  }
  BYTE *buffer = m_buffer.data();
  DWORD total = 0;
  // Each pass reads one chunk. A chunk shorter than TRANSPORT_READ_SIZE ends the reply, for
  // example 300 bytes, while a full 520 means another pass.
  for (;;) {
    DWORD read = 0;
    switch (method) {
      case DATA_RECEIVE_READ_PORT: {
        if (port == nullptr || port->Monitor2.pfnReadPort == nullptr) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        // ReadPort is polled every 10 ms for up to 3000 ms per chunk; the unsigned subtraction
        // keeps working when GetTickCount wraps.
        const DWORD start = GetTickCount();
        for (;;) {
          read = 0;
          if (port->Monitor2.pfnReadPort(port->hPort, buffer, TRANSPORT_READ_SIZE, &read) && read > 0) break;
          if (GetTickCount() - start >= 3000) {
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
          }
          Sleep(10);
        }
        break;
      }
      case DATA_RECEIVE_VENDOR: {
        BYTE head[TRANSPORT_VENDOR_HEAD] = {0, 0, 0};
        // Up to 10 GET attempts are made 100 ms apart, each sending the three-byte head of zeros.
        for (int tries = 0; tries < 10; tries++) {
          read = 0;
          BOOL ok = LMGetPrinterDataFromPort(port, IOCTL_USBPRINT_VENDOR_GET_COMMAND, nullptr,
                                             reinterpret_cast<LPWSTR>(head), sizeof(head),
                                             reinterpret_cast<LPWSTR>(buffer), TRANSPORT_READ_SIZE, &read);
          if (ok && read > 0) break;
          // A GET that worked but found nothing must not leave an older error behind.
          if (ok) SetLastError(ERROR_TIMEOUT);
          read = 0;
          Sleep(100);
        }
        // After the last attempt the error is the one left by the failing call, or ERROR_TIMEOUT.
        if (read == 0) return FALSE;
        break;
      }
      case DATA_RECEIVE_DEVICE_ID: {
        // Clearing the buffer gives strnlen a terminator, since at most 519 of the 520 bytes are
        // filled.
        memset(buffer, 0, TRANSPORT_READ_SIZE + 1);
        if (!LMGetPrinterDataFromPort(port, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                                      reinterpret_cast<LPWSTR>(buffer), TRANSPORT_DEVICE_ID_SIZE, &read) ||
            read == 0) {
          if (read == 0) SetLastError(ERROR_NO_DATA);
          return FALSE;
        }
        // The count becomes the text length, so bytes after the first zero are dropped. Because
        // read stays below 520, a device id always takes a single pass.
        read = static_cast<DWORD>(strnlen(reinterpret_cast<const char *>(buffer), TRANSPORT_DEVICE_ID_SIZE));
        break;
      }
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (read > TRANSPORT_READ_SIZE) read = TRANSPORT_READ_SIZE;  // never trust a reported count
    total += read;
    // The total covers every chunk so far; a reply that grows past the limit fails with
    // ERROR_INVALID_DATA.
    if (total > TRANSPORT_REPLY_MAX) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    if (read > 0) {
      buffer[read] = 0;
      if (!object->Parse(buffer, read)) return FALSE;
    }
    if (read < TRANSPORT_READ_SIZE) return TRUE;
  }
}

BOOL CPrinterData::Exchange(LM_PORT *port, CData *object) {
  if (!Send(port, object)) return FALSE;
  return Receive(port, object);
}

// The command is copied after TRANSPORT_VENDOR_HEAD zero bytes into m_buffer and sent as a SET. A
// 12-byte command makes a 15-byte request, and count 0 sends only the head.
BOOL CPrinterData::SendVendorCommand(LM_PORT *port, const BYTE *bytes, DWORD count) {
  if (bytes == nullptr && count > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    m_buffer.assign(static_cast<size_t>(count) + TRANSPORT_VENDOR_HEAD, 0);
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_OUTOFMEMORY);
    return FALSE;
  }
  if (count > 0) memcpy(m_buffer.data() + TRANSPORT_VENDOR_HEAD, bytes, count);
  DWORD returned = 0;
  return LMGetPrinterDataFromPort(port, IOCTL_USBPRINT_VENDOR_SET_COMMAND, nullptr,
                                  reinterpret_cast<LPWSTR>(m_buffer.data()),
                                  static_cast<DWORD>(m_buffer.size()), nullptr, 0, &returned);
}

// The first GetPrinterDataW call asks for the size, and the second fills needed + 1 bytes, the
// extra byte holding the zero. The size is reset to 0 first, so it stays 0 on failure, and an
// opened printer is closed on every path.
const BYTE *CPrinterData::ReadPrinterData(LPCWSTR printer, LPCWSTR value, DWORD *size) {
  if (size != nullptr) *size = 0;
  HANDLE h = nullptr;
  if (printer == nullptr || value == nullptr || !OpenPrinterW(printer, &h, nullptr)) return nullptr;
  const BYTE *result = nullptr;
  DWORD type = 0;
  DWORD needed = 0;
  DWORD e = GetPrinterDataW(h, value, &type, nullptr, 0, &needed);
  if (e == ERROR_SUCCESS || e == ERROR_MORE_DATA) {
    try {
      m_buffer.assign(static_cast<size_t>(needed) + 1, 0);
      DWORD got = 0;
      if (GetPrinterDataW(h, value, &type, m_buffer.data(), needed, &got) == ERROR_SUCCESS && got <= needed) {
        m_buffer[got] = 0;
        if (size != nullptr) *size = got;
        result = m_buffer.data();
      }
    } catch (const std::bad_alloc &) {
      result = nullptr;
    }
  }
  ClosePrinter(h);
  return result;
}

}  // namespace vorenlm
