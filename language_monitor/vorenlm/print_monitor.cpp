/*
 * Keeps one owned value object, or chain of objects, per value id behind a recursive mutex. The
 * base registry only returns objects already stored. The ZRQ registry builds a missing object
 * through CreateData on its first GetData, primes it with SetRequest(nullptr) and stores it.
 * GetDataForRequest maps a request to its id, fetches that object and passes it the request text.
 * Many ids wrap a record object in a CDataZRQ envelope, and the status id holds a card-count
 * object followed by a status object.
 */
#include "print_monitor.h"

#include <new>

namespace vorenlm {

// ---- CPrintMonitor ----

CPrintMonitor::CPrintMonitor() = default;
CPrintMonitor::~CPrintMonitor() = default;

void CPrintMonitor::OnStatusQueried() {}

CData *CPrintMonitor::FindData(DWORD id) {
  // The mutex is recursive because callers such as GetDataForRequest and CPrintMonitorZRQ::GetData
  // already hold it when they reach here.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  auto found = m_values.find(id);
  return found == m_values.end() ? nullptr : found->second.get();
}

void CPrintMonitor::InsertData(DWORD id, CData *object) {
  // Ownership is taken before locking, so the object is freed if the map insert throws; an object
  // already stored under the same id is destroyed when it is replaced.
  std::unique_ptr<CData> owned(object);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_values[id] = std::move(owned);
}

CData *CPrintMonitor::GetData(DWORD id) { return FindData(id); }

DWORD CPrintMonitor::GetValueId(LPCWSTR request) { return ValueRequestGetId(request); }

CData *CPrintMonitor::GetDataForRequest(LPCWSTR request) {
  // The name is resolved outside the lock, but fetching and setting the request happen under it,
  // so both steps act on one object. A refused request returns null and leaves the object stored.
  DWORD id = GetValueId(request);
  if (id == VALUE_ID_NONE) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  CData *object = GetData(id);
  if (object == nullptr || !object->SetRequest(request)) return nullptr;
  return object;
}

CData *CPrintMonitor::GetPasswordData(LPCWSTR) { return nullptr; }
CPrinterData *CPrintMonitor::GetPrinterDataObject() { return nullptr; }

CDataStatusZRQ *CPrintMonitor::GetStatusData() {
  // This only looks up and builds nothing. It walks the chain from the status id's head and
  // returns the first link that is a CDataStatusZRQ.
  for (CData *object = FindData(VALUE_ID_STATUS); object != nullptr; object = object->GetNext()) {
    if (auto *status = dynamic_cast<CDataStatusZRQ *>(object)) return status;
  }
  return nullptr;
}

DWORD CPrintMonitor::GetProtocolLevel() { return 4; }
DWORD CPrintMonitor::GetProtocolVariant() { return 0; }

// ---- CPrintMonitorZRQ ----

CPrintMonitorZRQ::CPrintMonitorZRQ(CPrinterData *transport) : m_transport(transport) {}
CPrintMonitorZRQ::~CPrintMonitorZRQ() = default;

CPrinterData *CPrintMonitorZRQ::GetPrinterDataObject() { return m_transport; }
DWORD CPrintMonitorZRQ::GetProtocolLevel() { return 1; }
DWORD CPrintMonitorZRQ::GetProtocolVariant() { return 1; }

CDataStatusZRQ *CPrintMonitorZRQ::GetStatusData() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // GetData here may build the status chain. Only the second link is tried, because CreateData
  // puts the status object after the card-count head.
  CData *cardCount = GetData(VALUE_ID_STATUS);
  return cardCount != nullptr ? dynamic_cast<CDataStatusZRQ *>(cardCount->GetNext()) : nullptr;
}

// A command-record object inside its envelope; the envelope owns the record.
static CData *Enveloped(CData *record) {
  // The record is held until the envelope exists, so a failed allocation frees it. It is released
  // only after the CDataZRQ constructor has returned.
  std::unique_ptr<CData> owned(record);
  CData *envelope = new CDataZRQ(owned.get());
  owned.release();
  return envelope;
}

// Each call builds new objects that the caller then owns. The password id goes through
// GetPasswordData with no machine name, which builds a fresh chain.
CData *CPrintMonitorZRQ::CreateData(DWORD id) {
  switch (id) {
    case VALUE_ID_CANCEL_PRINT:
      return new CDataZRQCancel();
    case VALUE_ID_CARD_COUNT:
      return new CDataZRQCardCount();
    case VALUE_ID_CONFIG_INFO:
      return new CDataZRQDeviceInfo();
    case VALUE_ID_FILM_INFO:
      return Enveloped(new CDataRibbon(SUPPLY_FILM));
    case VALUE_ID_LAMINATE_INFO_0:
      return Enveloped(new CDataRibbon(SUPPLY_LAMINATE_1));
    case VALUE_ID_LAMINATE_INFO_1:
      return Enveloped(new CDataRibbon(SUPPLY_LAMINATE_2));
    case VALUE_ID_RIBBON_INFO:
      return Enveloped(new CDataRibbon(SUPPLY_RIBBON));
    case VALUE_ID_PASSTHROUGH_OUT:
    case VALUE_ID_PASSTHROUGH_APDU:
      return CreatePassthroughData(id);
    case VALUE_ID_PASSWORD:
      return GetPasswordData(nullptr);
    case VALUE_ID_DISABLE_PASSWORD:
    case VALUE_ID_ENABLE_PASSWORD:
    case VALUE_ID_SET_ADMIN_PASSWORD:
    case VALUE_ID_SET_USER_PASSWORD:
      return CreatePasswordData(id);
    case VALUE_ID_CURRENT_ACTIVITY: {
      std::unique_ptr<CDataStatusZRQ> status(new CDataStatusZRQ());
      CData *activity = new CDataActivity(status.get());
      status.release();
      return activity;
    }
    case VALUE_ID_PRINTER_ERROR: {
      std::unique_ptr<CDataStatusZRQ> status(new CDataStatusZRQ());
      CData *info = new CDataStatusInfo(status.get(), 0);
      status.release();
      return info;
    }
    case VALUE_ID_SECURITY_INFO:
      return new CDataZRQSecurity();
    case VALUE_ID_SERIAL_NUMBER:
      return new CDataZRQSerialNumber();
    case VALUE_ID_CURRENT_SETTINGS:
    case VALUE_ID_DEFAULT_SETTINGS:
    case VALUE_ID_INITIALIZE_SETTINGS:
      return CreateSettingsData(id);
    case VALUE_ID_STATUS: {
      // The head is the card-count object and the status object is its next link; GetStatusData of
      // this class relies on that order.
      std::unique_ptr<CDataZRQCardCount> cardCount(new CDataZRQCardCount());
      cardCount->SetNext(new CDataStatusZRQ(cardCount.get()));
      return cardCount.release();
    }
    case VALUE_ID_HOPPER_SELECT:
      return Enveloped(new CDataHopperSelect());
    case VALUE_ID_MOVE_TO:
      return Enveloped(new CDataMoveTo());
    case VALUE_ID_STATION_STATUS:
      return Enveloped(new CDataStationStatusARM());
    case VALUE_ID_LCD_INFO:
      return Enveloped(new CDataLCDDump());
    case VALUE_ID_SIMULATE_BUTTON_PRESS:
      return Enveloped(new CDataButtonPress());
    case VALUE_ID_MAG_DATA:
      return Enveloped(new CDataMagZRQ());
    case VALUE_ID_JOB_DATA:
      return CreateJobData();
    case VALUE_ID_UTILITY_COMMAND:
      return Enveloped(new CDataSendCommand());
    case VALUE_ID_VERSION_INFO:
      return Enveloped(new CDataVersionInfo());
    case VALUE_ID_SENSOR_STATUS:
      return Enveloped(new CDataSensorStatus());
    case VALUE_ID_MOVE_TO_EX:
      return Enveloped(new CDataMoveToEx());
    default:
      return nullptr;  // DeviceError, ReadMagStrip, ReadMagStripEx and unknown ids
  }
}

CData *CPrintMonitorZRQ::GetData(DWORD id) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (CData *existing = FindData(id)) return existing;
  // Lookup, build, priming and insert all share one lock, so two threads never build the same id.
  // An object that refuses SetRequest(nullptr) is dropped and nothing is stored.
  std::unique_ptr<CData> object;
  try {
    object.reset(CreateData(id));
    if (!object || !object->SetRequest(nullptr)) return nullptr;
    CData *made = object.get();
    InsertData(id, object.release());
    return made;
  } catch (const std::bad_alloc &) {
    // Whatever was built goes with it; a half-built chain is never handed out.
    return nullptr;
  }
}

}  // namespace vorenlm
