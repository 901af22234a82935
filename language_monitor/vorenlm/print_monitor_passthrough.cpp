// The registry's passthrough values.
#include "data_passthrough.h"
#include "print_monitor.h"

namespace vorenlm {

// Only the two passthrough ids get an object; any other id gives null.
CData *CPrintMonitorZRQ::CreatePassthroughData(DWORD id) {
  switch (id) {
    case VALUE_ID_PASSTHROUGH_OUT:
      return new CDataPassthrough();
    case VALUE_ID_PASSTHROUGH_APDU:
      return new CDataPassthroughSPacket();
    default:
      return nullptr;
  }
}

}  // namespace vorenlm
