// The registry's settings values.
#include <memory>

#include "data_settings.h"
#include "print_monitor.h"

namespace vorenlm {

// Current and default settings are single objects, while initialize settings is a chain from
// SettingsCreateInitChain. Other ids give null.
CData *CPrintMonitorZRQ::CreateSettingsData(DWORD id) {
  switch (id) {
    case VALUE_ID_CURRENT_SETTINGS:
      return new CDataSettingsZRQ();
    case VALUE_ID_DEFAULT_SETTINGS:
      return new CDataSettingsDefaultZRQ();
    case VALUE_ID_INITIALIZE_SETTINGS:
      return SettingsCreateInitChain();
    default:
      return nullptr;
  }
}

}  // namespace vorenlm
