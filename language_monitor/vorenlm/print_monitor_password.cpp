// The registry's password values and the password chains of the client machines.
#include "password.h"
#include "print_monitor.h"

#include <platform/text.h>

namespace vorenlm {

CData *CPrintMonitorZRQ::CreatePasswordData(DWORD id) { return PasswordCreateChain(id); }

CData *CPrintMonitorZRQ::GetPasswordData(LPCWSTR machineName) {
  if (machineName == nullptr) return PasswordCreateChain(VALUE_ID_PASSWORD);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto *head = dynamic_cast<CDataSecurityToken *>(GetData(VALUE_ID_PASSWORD));
  if (head == nullptr) return nullptr;
  try {
    std::u16string name(machineName, platform::WStrLenBounded(machineName, VALUE_REQUEST_MAX));
    if (head->GetMachineName().empty()) {
      head->SetMachineName(name);
      return head;
    }
    // Names are compared exactly: each spelling is a machine of its own.
    DWORD kept = 1;
    for (CDataSecurityToken *chain = head;; chain = chain->GetNextMachine(), kept++) {
      if (chain->GetMachineName() == name) return chain;
      if (chain->GetNextMachine() == nullptr) {
        CDataSecurityToken *added = PasswordCreateChain(VALUE_ID_PASSWORD);
        if (added == nullptr) return nullptr;
        added->SetMachineName(name);
        // Every user of a chain holds the port mutex, as the caller does now: none is in use.
        if (kept >= PASSWORD_MACHINES_MAX && head->GetNextMachine() != nullptr) {
          CDataSecurityToken *oldest = head->TakeNextMachine();
          if (oldest == chain) chain = head;
          head->SetNextMachine(oldest->TakeNextMachine());
          delete oldest;
        }
        chain->SetNextMachine(added);
        return added;
      }
    }
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace vorenlm
