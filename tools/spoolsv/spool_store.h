// The spooler service's store: printers, drivers, printer data, forms and jobs in one
// SQLite database (WAL, one transaction per change), and each job's bytes in a spool file
// named after the job id, in the service's own directory. The database carries an
// application id and a schema version; a file that is not ours, is damaged or comes from a
// newer service is refused and left as it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "spooler_persist.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::spool {

enum class STORE_OPEN { Ok, Failed, NotOurs, Damaged, Newer };

struct STORED_DATA {
  std::u16string key;
  DATA_VALUE value;
};

class CSpoolStore : public ISpoolPersist {
 public:
  static constexpr int kSchemaVersion = 3;
  static constexpr int kFirstSchemaVersion = 1;  // it and the ones after it are brought up to date
  static constexpr uint32_t kApplicationId = 0x56535031;  // "VSP1"

  CSpoolStore() = default;
  CSpoolStore(const CSpoolStore &) = delete;
  CSpoolStore &operator=(const CSpoolStore &) = delete;
  ~CSpoolStore() override;

  // Opens (or creates) `directory`/spool.db and `directory`/jobs. The directory is made
  // owner-only. `why` says in words what was wrong when the result is not Ok.
  STORE_OPEN Open(const std::string &directory, std::string &why);
  void Close();
  bool IsOpen() const { return m_db != nullptr; }

  bool SavePrinter(const PRINTER_VALUES &printer, const std::u16string &oldName = std::u16string()) override;
  bool DeletePrinter(const std::u16string &name) override;  // with its data and jobs
  bool LoadPrinters(std::vector<PRINTER_VALUES> &out);

  bool SaveDriver(const SpoolerDriverSetup &driver) override;
  bool LoadDrivers(std::vector<SpoolerDriverSetup> &out);

  bool SaveData(const std::u16string &printer, const std::u16string &key, const DATA_VALUE &value) override;
  bool DeleteData(const std::u16string &printer, const std::u16string &key, const std::u16string &value) override;
  bool DeleteKey(const std::u16string &printer, const std::u16string &key) override;
  // In the order the values were first written.
  bool LoadData(const std::u16string &printer, std::vector<STORED_DATA> &out);

  bool SaveForm(const FORM_VALUES &form, const std::u16string &oldName = std::u16string()) override;
  bool DeleteForm(const std::u16string &name) override;
  bool LoadForms(std::vector<FORM_VALUES> &out);

  bool SaveJob(const STORED_JOB &job) override;
  bool SetJobState(DWORD jobId, JOB_STATE state, uint64_t size, uint32_t copy) override;
  bool SetJobStatus(DWORD jobId, DWORD status) override;
  bool DeleteJob(DWORD jobId) override;  // and its spool file
  // In the order they were queued.
  bool LoadJobs(std::vector<STORED_JOB> &out);
  // The next job id (ids are never given twice, across restarts too).
  bool TakeJobId(DWORD &id) override;

  // Spool files. Their names come from the job id alone.
  std::string SpoolPath(DWORD jobId) const;
  // Empty (created or truncated), owner-only, for appending; -1 on failure.
  int CreateSpoolFile(DWORD jobId) const override;
  // For reading; -1 when it is not there.
  int OpenSpoolFile(DWORD jobId) const override;

 private:
  bool Exec(const char *sql);
  sqlite3_stmt *Prepare(const char *sql);
  bool Run(sqlite3_stmt *stmt);  // steps to the end and finalizes
  STORE_OPEN CheckExisting(std::string &why);
  bool CreateSchema();
  bool Upgrade();  // an earlier schema brought up to this one
  // The copies over all its cards that a job's spool file holds; 0 when it cannot be scanned.
  uint32_t CopiesOf(DWORD jobId, uint64_t size) const;

  sqlite3 *m_db = nullptr;
  std::string m_directory;
};

}  // namespace platform::spool
