// The registry's password values and the password chains of the client machines.
#include "print_monitor.h"

namespace vorenlm {

CData *CPrintMonitorZRQ::CreatePasswordData(DWORD) { return nullptr; }

CData *CPrintMonitorZRQ::GetPasswordData(LPCWSTR) { return nullptr; }

}  // namespace vorenlm
