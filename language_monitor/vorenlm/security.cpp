#include "security.h"

#include <dpapi.h>
#include <winspool.h>

#include <memory>
#include <new>

#include "data_status.h"
#include "password.h"

namespace vorenlm {

CMonitorSecurity::~CMonitorSecurity() {
  // The status thread calls virtual operations: it stops before this part goes.
  StopStatusThread();
  delete m_policy;
}

BOOL CMonitorSecurity::ReadJobPrinterData(LM_PORT *port, LPCWSTR name, std::vector<BYTE> &bytes) {
  bytes.clear();
  HANDLE printer = GetPortJobPrinter(port);
  if (printer == nullptr) return FALSE;
  DWORD type = 0, needed = 0;
  DWORD e = GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
  if ((e != ERROR_SUCCESS && e != ERROR_MORE_DATA) || needed == 0) return FALSE;
  try {
    bytes.assign(needed, 0);
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  DWORD got = 0;
  if (GetPrinterDataW(printer, name, &type, bytes.data(), needed, &got) != ERROR_SUCCESS || got > needed) {
    PasswordWipe(bytes.data(), bytes.size());
    bytes.clear();
    return FALSE;
  }
  bytes.resize(got);
  return TRUE;
}

BOOL CMonitorSecurity::DeleteJobPrinterData(LM_PORT *port, LPCWSTR name) {
  HANDLE printer = GetPortJobPrinter(port);
  return printer != nullptr && DeletePrinterDataW(printer, name) == ERROR_SUCCESS;
}

BOOL CMonitorSecurity::SignalPasswordWanted(LM_PORT *port) {
  return SetPrinterDataNumber(GetPortJobPrinter(port), u"PrinterError", PRINTER_ERROR_PASSWORD);
}

BOOL CMonitorSecurity::GetJobMachine(LM_PORT *port, std::u16string &machine) {
  return GetPortJobMachineName(port, machine);
}

void CMonitorSecurity::LoadPolicy(LM_PORT *port) {
  std::vector<BYTE> bytes;
  if (!ReadJobPrinterData(port, u"ConfigurationFile", bytes)) {
    delete m_policy;
    m_policy = nullptr;
    return;
  }
  std::u16string path;
  try {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      char16_t c = (char16_t)(bytes[i] | (bytes[i + 1] << 8));
      if (c == 0) break;
      path.push_back(c);
    }
    if (m_policy == nullptr) m_policy = new CConfigPassword();
  } catch (const std::bad_alloc &) {
    delete m_policy;
    m_policy = nullptr;
    return;
  }
  if (path.empty() || !m_policy->Load(path.c_str())) {
    delete m_policy;
    m_policy = nullptr;
  }
}

BOOL CMonitorSecurity::StartDoc(LM_PORT *port) {
  m_failureStart = 0;
  m_queryRetryTimeout = SECURITY_QUERY_RETRY_DEFAULT;
  std::vector<BYTE> timeout;
  if (ReadJobPrinterData(port, u"QueryRetryTimeout", timeout) && timeout.size() >= 4)
    m_queryRetryTimeout = ZrqReadDword(timeout.data());
  m_revalidated = FALSE;
  m_afterKey = FALSE;
  m_inChunk = FALSE;
  m_gateOpen = FALSE;
  if (!CMonitor::StartDoc(port)) return FALSE;
  LoadPolicy(port);
  return TRUE;
}

BOOL CMonitorSecurity::QueryPasswordState(LM_PORT *port, BOOL &open) {
  open = TRUE;
  CData *info = m_registry != nullptr ? m_registry->GetData(VALUE_ID_SECURITY_INFO) : nullptr;
  if (info == nullptr) return FALSE;
  HANDLE mutex = AcquireDevice(port);
  if (mutex == nullptr) return FALSE;
  int password = 0;
  int validation = 0;
  BOOL ok = Exchange(port, info) && info->GetValue("Password", password);
  if (ok && password == 0) {
    m_released = FALSE;
  } else if (ok) {
    ok = info->GetValue("Validation", validation);
    if (ok) open = validation > 0;
  }
  ReleaseDevice(port, mutex);
  return ok;
}

BOOL CMonitorSecurity::SendPassword(LM_PORT *port, LPCWSTR text) {
  if (m_registry == nullptr) return FALSE;
  HANDLE mutex = AcquireDevice(port);
  if (mutex == nullptr) return FALSE;
  BOOL ok = FALSE;
  std::u16string machine;
  if (!GetJobMachine(port, machine) || machine.empty()) {
    // A job of no known machine keeps nothing: an empty name would pass for the unclaimed
    // first chain, and its password would go to the next machine that claims it.
    std::unique_ptr<CData> once(text != nullptr ? m_registry->GetPasswordData(nullptr) : nullptr);
    ok = once != nullptr && once->SetRequest(text) && Exchange(port, once.get());
    ReleaseDevice(port, mutex);
    return ok;
  }
  CData *chain = m_registry->GetPasswordData(machine.c_str());
  auto *command = chain != nullptr ? dynamic_cast<CDataZRQPassword *>(chain->GetNext()) : nullptr;
  if (command != nullptr) {
    if (text != nullptr) ok = chain->SetRequest(text);
    // Nothing kept for this machine: there is nothing to re-send.
    else ok = command->HasPassword();
    if (ok) ok = Exchange(port, chain);
  }
  ReleaseDevice(port, mutex);
  return ok;
}

BOOL CMonitorSecurity::RevalidateStoredPassword(LM_PORT *port) {
  if (m_policy == nullptr || m_policy->IsPasswordDue()) return FALSE;
  BOOL open = FALSE;
  if (!SendPassword(port, nullptr) || !QueryPasswordState(port, open) || !open) return FALSE;
  m_revalidated = TRUE;
  return TRUE;
}

BOOL CMonitorSecurity::ApplyPrinterDataPassword(LM_PORT *port) {
  std::vector<BYTE> blob;
  if (!ReadJobPrinterData(port, u"Password", blob)) return FALSE;
  DATA_BLOB in = {static_cast<DWORD>(blob.size()), blob.data()};
  DATA_BLOB out = {0, nullptr};
  BOOL unprotected = CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  WCHAR text[SECURITY_PASSWORD_MAX + 2];
  int length = 0;
  if (unprotected) {
    DWORD size = 0;
    while (size < out.cbData && out.pbData[size] != 0) size++;
    if (size > 0 && size <= SECURITY_PASSWORD_MAX) {
      length = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(out.pbData), (int)size, text + 1,
                                   (int)SECURITY_PASSWORD_MAX);
    }
    PasswordWipe(out.pbData, out.cbData);
    LocalFree(out.pbData);
  }
  BOOL sent = FALSE;
  if (length > 0) {
    text[0] = u'/';
    text[length + 1] = 0;
    sent = SendPassword(port, text);
  }
  PasswordWipe(text, sizeof(text));
  // The value is gone whatever came of it: it is never left waiting in printer data.
  DeleteJobPrinterData(port, u"Password");
  if (!sent) return FALSE;
  if (m_policy != nullptr) m_policy->SetValidated();
  return TRUE;
}

BOOL CMonitorSecurity::PasswordGate(LM_PORT *port, BOOL &open) {
  open = FALSE;
  if (!QueryPasswordState(port, open)) {
    open = FALSE;
    DWORD now = GetTickCount();
    if (m_failureStart == 0) {
      m_failureStart = now != 0 ? now : 1;
    } else if (now - m_failureStart > m_queryRetryTimeout) {
      // The printer enforces its password itself: a printer that stops answering does
      // not hold the job for ever.
      open = TRUE;
    }
    Sleep(MONITOR_BUSY_PAUSE);
    return TRUE;
  }
  if (!open) {
    m_released = FALSE;
    // A password just sent is asked about again at once, without a pause.
    if (!RevalidateStoredPassword(port) && !ApplyPrinterDataPassword(port)) {
      SignalPasswordWanted(port);
      Sleep(MONITOR_BUSY_PAUSE);
    }
    open = FALSE;
    m_failureStart = 0;
    return FALSE;
  }
  if (m_released && m_revalidated) {
    // The previous copy used this validation: wait until the printer has taken it.
    open = FALSE;
    Sleep(MONITOR_BUSY_PAUSE);
  } else {
    m_passed = TRUE;
  }
  m_failureStart = 0;
  return TRUE;
}

void CMonitorSecurity::NoteChunk() {
  if (m_inChunk || m_current == nullptr || m_current->GetChunkCount() == 0) return;
  m_inChunk = TRUE;
  m_chunkEndsKey = FALSE;
  m_chunkOpensCopy = FALSE;
  DWORD count = 0;
  const BYTE *chunk = m_current->GetCommand(count);
  if (chunk == nullptr || m_current->GetMode() != PRINT_JOB_MODE_PACKETS) return;
  DWORD at = 0;
  WORD last = 0;
  while (count - at >= ZRQ_FRAME_OVERHEAD) {
    last = ZrqReadWord(chunk + at);
    DWORD packet = (ZrqReadWord(chunk + at + 4) & ZRQ_LENGTH_MASK) + ZRQ_FRAME_OVERHEAD;
    if (at == 0) m_chunkOpensCopy = m_afterKey && last == ZRQ_MAGIC_QS && packet > ZRQ_FRAME_OVERHEAD;
    if (packet > count - at) break;
    at += packet;
  }
  m_chunkEndsKey = at == count && last == ZRQ_MAGIC_QA;
}

BOOL CMonitorSecurity::WritePort(LM_PORT *port, LPBYTE buffer, DWORD size, LPDWORD written) {
  *written = 0;
  NoteChunk();
  if (m_inChunk && m_chunkOpensCopy && !m_gateOpen) {
    HANDLE mutex = AcquireDevice(port);
    if (mutex == nullptr) {
      // A port that other exchanges kept taken for the whole wait holds the copy back, as
      // a closed gate does: the spooler offers the same bytes again.
      if (GetLastError() == ERROR_BUSY) return TRUE;
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    SuspendStatusThread();
    ReleaseDevice(port, mutex);
    // The gate takes the device for each of its exchanges and pauses between them without
    // it, so that value requests are not shut out while a copy is held.
    if (!RunPasswordGate(port)) return TRUE;
    m_gateOpen = TRUE;
  }
  BOOL result = CMonitor::WritePort(port, buffer, size, written);
  if (m_inChunk && (m_current == nullptr || m_current->GetChunkCount() == 0)) {
    m_inChunk = FALSE;
    m_afterKey = m_chunkEndsKey;
    if (m_gateOpen) {
      m_gateOpen = FALSE;
      OnCopyReleased(port);
    }
  }
  return result;
}

BOOL CMonitorSecurity::RunPasswordGate(LM_PORT *port) {
  BOOL open = FALSE;
  PasswordGate(port, open);
  return open;
}

void CMonitorSecurity::OnCopyReleased(LM_PORT *) {
  m_passed = FALSE;
  m_released = TRUE;
}

}  // namespace vorenlm
