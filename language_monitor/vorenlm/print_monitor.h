// The per-port registry of value objects and the factory that builds them.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "data.h"
#include "data_device.h"
#include "data_status.h"

namespace vorenlm {

class CPrinterData;  // the port's transport to the printer

class CPrintMonitor {
 public:
  CPrintMonitor();
  CPrintMonitor(const CPrintMonitor &) = delete;
  CPrintMonitor &operator=(const CPrintMonitor &) = delete;
  virtual ~CPrintMonitor();

  virtual void OnStatusQueried();
  virtual BOOL IsJobDataIdle();
  virtual BOOL IsCopyStartPending();
  // The object of a value id (here only those already in the registry).
  virtual CData *GetData(DWORD id);
  // The object of a request, its parameters set; null for unknown names or refused
  // parameters.
  virtual CData *GetDataForRequest(LPCWSTR request);
  virtual CData *GetPasswordData(LPCWSTR machineName);
  virtual CPrinterData *GetPrinterDataObject();
  virtual CDataStatusZRQ *GetStatusData();
  virtual CData *FeedJobData(const BYTE *buffer, DWORD size);
  virtual BOOL ResetJobData(HANDLE port);
  virtual DWORD GetProtocolLevel();
  virtual DWORD GetProtocolVariant();
  virtual BOOL SaveValueAsPrinterData(HANDLE port, DWORD id);
  virtual DWORD GetValueId(LPCWSTR request);

  // Serialises use of the registry's map across the spooler's threads.
  std::recursive_mutex &Lock() { return m_lock; }

 protected:
  CData *FindData(DWORD id);
  // Takes ownership of object.
  void InsertData(DWORD id, CData *object);

  std::recursive_mutex m_lock;

 private:
  std::map<DWORD, std::unique_ptr<CData>> m_values;
};

class CPrintMonitorZRQ : public CPrintMonitor {
 public:
  // The transport stays owned by the caller and must outlive the registry.
  explicit CPrintMonitorZRQ(CPrinterData *transport = nullptr);
  ~CPrintMonitorZRQ() override;

  CData *GetData(DWORD id) override;
  CData *GetPasswordData(LPCWSTR machineName) override;
  CPrinterData *GetPrinterDataObject() override;
  CDataStatusZRQ *GetStatusData() override;
  DWORD GetProtocolLevel() override;
  DWORD GetProtocolVariant() override;

  void SetPrinterDataObject(CPrinterData *transport) { m_transport = transport; }

 protected:
  // Builds the object or chain of a value id; null when the id has none.
  virtual CData *CreateData(DWORD id);
  // Values whose objects are built in their own files.
  virtual CData *CreateJobData();
  virtual CData *CreateSettingsData(DWORD id);
  virtual CData *CreatePassthroughData(DWORD id);
  virtual CData *CreatePasswordData(DWORD id);

 private:
  CPrinterData *m_transport;
};

}  // namespace vorenlm
