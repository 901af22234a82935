// The registry's settings values.
#include "print_monitor.h"

namespace vorenlm {

CData *CPrintMonitorZRQ::CreateSettingsData(DWORD) { return nullptr; }

}  // namespace vorenlm
