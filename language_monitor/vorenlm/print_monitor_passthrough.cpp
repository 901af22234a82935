// The registry's passthrough values.
#include "print_monitor.h"

namespace vorenlm {

CData *CPrintMonitorZRQ::CreatePassthroughData(DWORD) { return nullptr; }

}  // namespace vorenlm
