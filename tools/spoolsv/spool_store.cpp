/*
 * Keeps the spooler's printers, drivers, printer data, forms and jobs in one SQLite database, and
 * each job's bytes in a spool file under the service's directory. Open must come first. It checks
 * that the directory belongs to the service and opens the database. CheckExisting then sorts the
 * file into empty, ours, foreign, damaged or newer, after which Open creates the schema for an
 * empty file or runs Upgrade for an older one. Every later method goes through Prepare and Run,
 * which turn a failed prepare or step into false, and changes of several rows run inside a
 * CTransaction. The Load methods refuse rows whose text or blob exceeds the caps below, while
 * LoadJobs and Upgrade count a job's copies by scanning its spool file.
 */
#include "spool_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "spool_copies.h"

namespace platform::spool {
namespace {

// What a stored row may hold; a row beyond it is damage, not data.
constexpr size_t kMaxTextChars = 4096;
// 16u << 20 is 16,777,216 bytes, so a devmode, security blob or data value read back may be at
// most that long.
constexpr size_t kMaxBlobBytes = 16u << 20;

// Run once by CreateSchema inside its transaction. With foreign_keys on, deleting or renaming a
// printer cascades to its printer_data and jobs rows, and deleting a driver cascades to its
// driver_files. The counter is seeded with 1, which TakeJobId hands out as the first job id.
const char kSchema[] =
    "CREATE TABLE printers(name TEXT NOT NULL UNIQUE, share TEXT, port TEXT, driver TEXT, comment TEXT,"
    " location TEXT, sep_file TEXT, print_processor TEXT, datatype TEXT, parameters TEXT, devmode BLOB,"
    " security BLOB, attributes INTEGER, priority INTEGER, default_priority INTEGER, start_time INTEGER,"
    " until_time INTEGER, status INTEGER, not_selected_timeout INTEGER, retry_timeout INTEGER);"
    "CREATE TABLE drivers(name TEXT PRIMARY KEY NOT NULL, environment TEXT, version INTEGER, driver_path TEXT,"
    " data_file TEXT, config_file TEXT, help_file TEXT, monitor_name TEXT, default_datatype TEXT) WITHOUT ROWID;"
    "CREATE TABLE driver_files(driver TEXT NOT NULL REFERENCES drivers(name) ON DELETE CASCADE,"
    " position INTEGER NOT NULL, file TEXT NOT NULL, PRIMARY KEY(driver, position)) WITHOUT ROWID;"
    "CREATE TABLE printer_data(seq INTEGER PRIMARY KEY, printer TEXT NOT NULL REFERENCES printers(name)"
    " ON DELETE CASCADE ON UPDATE CASCADE, key TEXT NOT NULL, value TEXT NOT NULL, type INTEGER NOT NULL,"
    " data BLOB, UNIQUE(printer, key, value));"
    "CREATE TABLE forms(name TEXT PRIMARY KEY NOT NULL, flags INTEGER, cx INTEGER, cy INTEGER, left INTEGER,"
    " top INTEGER, right INTEGER, bottom INTEGER) WITHOUT ROWID;"
    "CREATE TABLE jobs(id INTEGER PRIMARY KEY, printer TEXT NOT NULL REFERENCES printers(name)"
    " ON DELETE CASCADE ON UPDATE CASCADE, machine TEXT, user TEXT, document TEXT, datatype TEXT,"
    " status INTEGER, priority INTEGER, total_pages INTEGER, submitted BLOB, state INTEGER NOT NULL,"
    " size INTEGER NOT NULL, copy INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE counters(name TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO counters VALUES('next_job_id', 1);";

// CheckExisting probes each of these names, so a table the store reads must be listed here for a
// file without it to count as damaged.
const char *kTables[] = {"printers", "drivers", "driver_files", "printer_data", "forms", "jobs", "counters"};

void BindText(sqlite3_stmt *s, int i, const std::u16string &text) {
  // The length is given in bytes without a terminator. SQLITE_TRANSIENT makes SQLite copy the text
  // at once, so the string may change or die after the bind.
  sqlite3_bind_text16(s, i, text.data(), static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

// An empty byte vector is stored as NULL, so it reads back as empty through ColumnBlob.
void BindBlob(sqlite3_stmt *s, int i, const Bytes &bytes) {
  if (bytes.empty()) sqlite3_bind_null(s, i);
  else sqlite3_bind_blob(s, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// Reads one column; false when it is longer than any value the service writes.
bool ColumnText(sqlite3_stmt *s, int i, std::u16string &out) {
  // The text is fetched before its size, so the byte count is that of the UTF-16 form just
  // produced. A NULL column gives a null pointer and is read as the empty string.
  const void *p = sqlite3_column_text16(s, i);
  size_t bytes = static_cast<size_t>(sqlite3_column_bytes16(s, i));
  // Example: 8194 bytes are 4097 characters, one above the cap, so the row is refused.
  if (bytes / sizeof(char16_t) > kMaxTextChars) return false;
  out.assign(p ? static_cast<const char16_t *>(p) : u"", p ? bytes / sizeof(char16_t) : 0);
  return true;
}

bool ColumnBlob(sqlite3_stmt *s, int i, Bytes &out) {
  // A NULL or zero-length blob gives a null pointer, and assigning the range from b to b then
  // leaves `out` empty.
  const void *p = sqlite3_column_blob(s, i);
  size_t bytes = static_cast<size_t>(sqlite3_column_bytes(s, i));
  if (bytes > kMaxBlobBytes) return false;
  const uint8_t *b = static_cast<const uint8_t *>(p);
  out.assign(b, b ? b + bytes : b);
  return true;
}

// The 64-bit value is cast, not range-checked; a NULL column reads as 0.
DWORD ColumnDword(sqlite3_stmt *s, int i) { return static_cast<DWORD>(sqlite3_column_int64(s, i)); }

// A change of several rows commits whole or not at all.
class CTransaction {
 public:
  // IMMEDIATE takes the write lock at the start, so a busy database is waited for (up to the busy
  // timeout) before any statement runs, not found out halfway through.
  explicit CTransaction(sqlite3 *db) : m_db(db) {
    m_open = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Any transaction not committed is rolled back here, so each early `return false` in a caller
  // undoes every row it changed.
  ~CTransaction() {
    if (m_open) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool Open() const { return m_open; }
  // The flag is cleared before COMMIT, so the destructor issues no ROLLBACK after a commit was
  // tried.
  bool Commit() {
    if (!m_open) return false;
    m_open = false;
    return sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3 *m_db;
  bool m_open;
};

}  // namespace

CSpoolStore::~CSpoolStore() { Close(); }

void CSpoolStore::Close() {
  if (m_db) sqlite3_close(m_db);
  m_db = nullptr;
}

bool CSpoolStore::Exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// sqlite3_finalize on a null statement does nothing, so this also covers a failure that left none.
// Callers pass the null result straight to Run, which returns false for it.
sqlite3_stmt *CSpoolStore::Prepare(const char *sql) {
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return nullptr;
  }
  return s;
}

// Any rows produced are discarded. The statement is finalized on every path, and only a run that
// reached SQLITE_DONE counts as success.
bool CSpoolStore::Run(sqlite3_stmt *s) {
  if (!s) return false;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
  }
  sqlite3_finalize(s);
  return rc == SQLITE_DONE;
}

STORE_OPEN CSpoolStore::CheckExisting(std::string &why) {
  // Reading the header is the first real access: a file that is not a database fails here.
  sqlite3_stmt *s = Prepare("PRAGMA application_id");
  if (!s || sqlite3_step(s) != SQLITE_ROW) {
    sqlite3_finalize(s);
    why = "the spooler database is damaged or is not a database: " + std::string(sqlite3_errmsg(m_db));
    return STORE_OPEN::Damaged;
  }
  // Only read here; the next checks compare it with kApplicationId.
  uint32_t appId = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  s = Prepare("PRAGMA user_version");
  int version = (s && sqlite3_step(s) == SQLITE_ROW) ? sqlite3_column_int(s, 0) : -1;
  sqlite3_finalize(s);
  // Counts the tables, indexes and other schema objects; a brand-new file has none.
  s = Prepare("SELECT count(*) FROM sqlite_schema");
  int objects = (s && sqlite3_step(s) == SQLITE_ROW) ? sqlite3_column_int(s, 0) : -1;
  sqlite3_finalize(s);
  if (objects < 0 || version < 0) {
    why = "the spooler database is damaged: " + std::string(sqlite3_errmsg(m_db));
    return STORE_OPEN::Damaged;
  }
  // A freshly created file has all three at zero; Open then builds the schema in it.
  if (appId == 0 && version == 0 && objects == 0) return STORE_OPEN::Ok;  // new, empty
  // Checked before the version, so a foreign file with an unrelated user_version is reported as
  // not ours rather than as newer or damaged.
  if (appId != kApplicationId) {
    why = "the file is a database of another program, not the spooler's; it was left unchanged";
    return STORE_OPEN::NotOurs;
  }
  if (version > kSchemaVersion) {
    why = "the spooler database was written by a newer spooler (schema " + std::to_string(version) +
          "); it was left unchanged";
    return STORE_OPEN::Newer;
  }
  if (version < kFirstSchemaVersion) {
    why = "the spooler database has an unknown schema version " + std::to_string(version);
    return STORE_OPEN::Damaged;
  }
  // quick_check answers with a single row "ok" when it finds nothing wrong; any other first row
  // fails.
  s = Prepare("PRAGMA quick_check");
  bool ok = s && sqlite3_step(s) == SQLITE_ROW &&
            strcmp(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "ok") == 0;
  sqlite3_finalize(s);
  for (const char *table : kTables) {
    // LIMIT 0 returns no rows, but preparing the statement fails when the table is missing, so
    // each required table is proved present.
    std::string sql = std::string("SELECT 1 FROM ") + table + " LIMIT 0";
    ok = ok && Run(Prepare(sql.c_str()));
  }
  if (!ok) {
    why = "the spooler database is damaged; it was left unchanged";
    return STORE_OPEN::Damaged;
  }
  return STORE_OPEN::Ok;
}

bool CSpoolStore::CreateSchema() {
  CTransaction t(m_db);
  std::string header = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                       "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
  return t.Open() && Exec(kSchema) && Exec(header.c_str()) && t.Commit();
}

bool CSpoolStore::Upgrade() {
  CTransaction t(m_db);
  const std::string version = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
  // The new column starts at 0 for every job; only the rows picked below get another value.
  if (!t.Open() || !Exec("ALTER TABLE jobs ADD COLUMN copy INTEGER NOT NULL DEFAULT 0")) return false;
  // Before the copy a job goes on from was kept, a job whose end was on its way had sent
  // every copy but its last, whose last part that was: the last copy its spool file holds.
  // One whose file cannot be scanned stays at its first.
  std::vector<std::pair<DWORD, uint64_t>> ending;
  // Rows are first gathered and the statement finalized, so no read of jobs is still open while
  // those rows are updated.
  sqlite3_stmt *s = Prepare("SELECT id, size FROM jobs WHERE state = 2");
  if (!s) return false;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    if (sqlite3_column_int64(s, 1) >= 0)
      ending.emplace_back(ColumnDword(s, 0), static_cast<uint64_t>(sqlite3_column_int64(s, 1)));
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return false;
  for (const auto &[id, size] : ending) {
    const uint32_t copies = CopiesOf(id, size);
    // Example: a spool file with 3 copies sets copy to 2. A file with 1 copy, or one that could
    // not be scanned (0), keeps the default 0.
    if (copies < 2) continue;
    sqlite3_stmt *u = Prepare("UPDATE jobs SET copy = ?2 WHERE id = ?1");
    if (!u) return false;
    sqlite3_bind_int64(u, 1, id);
    sqlite3_bind_int64(u, 2, copies - 1);
    if (!Run(u)) return false;
  }
  // The version is raised only after every row was set, in the same transaction, so a failed
  // upgrade is retried whole at the next Open.
  return Exec(version.c_str()) && t.Commit();
}

uint32_t CSpoolStore::CopiesOf(DWORD jobId, uint64_t size) const {
  JOB_COPIES copies;
  const int fd = OpenSpoolFile(jobId);
  // A missing spool file counts as 0 copies, the same as one whose scan fails.
  if (fd < 0) return 0;
  const bool scanned = ScanJobCopies(fd, size, copies);
  close(fd);
  return scanned ? copies.Count() : 0;
}

STORE_OPEN CSpoolStore::Open(const std::string &directory, std::string &why) {
  Close();
  m_directory = directory;
  // The result is ignored: an existing directory is fine, and the lstat below catches every other
  // case.
  mkdir(directory.c_str(), 0700);
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in place of the directory fails the S_ISDIR
  // test. The owner must be the process's effective uid.
  if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    why = "the spooler directory " + directory + " is missing or not the service's own";
    return STORE_OPEN::Failed;
  }
  // Only the service's account reaches its database and spool files.
  chmod(directory.c_str(), 0700);
  std::string jobs = directory + "/jobs";
  mkdir(jobs.c_str(), 0700);
  std::string path = directory + "/spool.db";
  // With umask 077, a database file created by this open gets no group or other permissions. The
  // old mask is restored right after.
  mode_t old = umask(077);
  // FULLMUTEX serializes use of this one connection, since the service calls the store from
  // several threads.
  int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  umask(old);
  if (rc != SQLITE_OK) {
    why = "the spooler database cannot be opened: " + std::string(m_db ? sqlite3_errmsg(m_db) : "out of memory");
    Close();
    return STORE_OPEN::Failed;
  }
  // A lock held by another connection is waited on for up to 5000 ms before a statement fails with
  // busy.
  sqlite3_busy_timeout(m_db, 5000);
  sqlite3_extended_result_codes(m_db, 1);
  STORE_OPEN checked = CheckExisting(why);
  if (checked != STORE_OPEN::Ok) {
    Close();
    return checked;
  }
  // Read again because CheckExisting keeps its result to itself. 0 means an empty file, which gets
  // the schema; versions from kFirstSchemaVersion up to one below kSchemaVersion are upgraded;
  // kSchemaVersion itself needs nothing.
  sqlite3_stmt *s = Prepare("PRAGMA user_version");
  const int version = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
  sqlite3_finalize(s);
  // The first schema differs only in the job states it knew, the second in the copy a job
  // goes on from; a spooler that knows no more than those refuses this one as newer, rather
  // than misreading a job.
  if (!Exec("PRAGMA journal_mode = WAL") || !Exec("PRAGMA synchronous = NORMAL") ||
      !Exec("PRAGMA foreign_keys = ON") || (version == 0 && !CreateSchema()) ||
      (version != 0 && version < kSchemaVersion && !Upgrade())) {
    why = "the spooler database cannot be set up: " + std::string(sqlite3_errmsg(m_db));
    Close();
    return STORE_OPEN::Failed;
  }
  return STORE_OPEN::Ok;
}

bool CSpoolStore::SavePrinter(const PRINTER_VALUES &p, const std::u16string &oldName) {
  CTransaction t(m_db);
  if (!t.Open()) return false;
  // The rename runs first, so the cascade moves the printer's data and jobs to the new name, and
  // the insert below then meets that row and updates it.
  if (!oldName.empty() && oldName != p.name) {
    sqlite3_stmt *r = Prepare("UPDATE printers SET name = ?2 WHERE name = ?1");
    if (!r) return false;
    BindText(r, 1, oldName);
    BindText(r, 2, p.name);
    if (!Run(r)) return false;
  }
  // The upsert keeps the row's rowid, so LoadPrinters, which orders by rowid, returns printers in
  // the order they were first saved.
  sqlite3_stmt *s = Prepare(
      "INSERT INTO printers VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20)"
      " ON CONFLICT(name) DO UPDATE SET share=?2, port=?3, driver=?4, comment=?5, location=?6, sep_file=?7,"
      " print_processor=?8, datatype=?9, parameters=?10, devmode=?11, security=?12, attributes=?13,"
      " priority=?14, default_priority=?15, start_time=?16, until_time=?17, status=?18,"
      " not_selected_timeout=?19, retry_timeout=?20");
  if (!s) return false;
  const std::u16string *texts[] = {&p.name,    &p.share,    &p.port,           &p.driver,   &p.comment,
                                   &p.location, &p.sepFile, &p.printProcessor, &p.datatype, &p.parameters};
  for (int i = 0; i < 10; i++) BindText(s, i + 1, *texts[i]);
  BindBlob(s, 11, p.devMode);
  BindBlob(s, 12, p.security);
  const DWORD numbers[] = {p.attributes, p.priority, p.defaultPriority, p.startTime,
                           p.untilTime,  p.status,   p.notSelectedTimeout, p.retryTimeout};
  // Bound to parameters 13 to 20, while LoadPrinters reads them from columns 12 to 19, because
  // binds count from 1 and columns from 0.
  for (int i = 0; i < 8; i++) sqlite3_bind_int64(s, 13 + i, numbers[i]);
  return Run(s) && t.Commit();
}

bool CSpoolStore::DeletePrinter(const std::u16string &name) {
  // The jobs are listed before the delete, because the cascade removes their rows and their ids
  // would then be unknown for unlinking the spool files.
  std::vector<STORED_JOB> jobs;
  if (!LoadJobs(jobs)) return false;
  sqlite3_stmt *s = Prepare("DELETE FROM printers WHERE name = ?1");
  if (!s) return false;
  BindText(s, 1, name);
  if (!Run(s)) return false;
  for (const STORED_JOB &j : jobs)
    if (j.values.printer == name) unlink(SpoolPath(j.values.id).c_str());
  return true;
}

bool CSpoolStore::LoadPrinters(std::vector<PRINTER_VALUES> &out) {
  out.clear();
  sqlite3_stmt *s = Prepare("SELECT * FROM printers ORDER BY rowid");
  if (!s) return false;
  bool ok = true;
  int rc;
  // The loop stops at the first bad row and false is returned. `out` then holds the rows read so
  // far, the bad one included.
  while (ok && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    PRINTER_VALUES p;
    std::u16string *texts[] = {&p.name,    &p.share,    &p.port,           &p.driver,   &p.comment,
                               &p.location, &p.sepFile, &p.printProcessor, &p.datatype, &p.parameters};
    for (int i = 0; i < 10; i++) ok = ok && ColumnText(s, i, *texts[i]);
    ok = ok && ColumnBlob(s, 10, p.devMode) && ColumnBlob(s, 11, p.security);
    DWORD *numbers[] = {&p.attributes, &p.priority, &p.defaultPriority, &p.startTime,
                        &p.untilTime,  &p.status,   &p.notSelectedTimeout, &p.retryTimeout};
    for (int i = 0; i < 8; i++) *numbers[i] = ColumnDword(s, 12 + i);
    out.push_back(std::move(p));
  }
  sqlite3_finalize(s);
  return ok && rc == SQLITE_DONE;
}

bool CSpoolStore::SaveDriver(const SpoolerDriverSetup &d) {
  CTransaction t(m_db);
  if (!t.Open()) return false;
  // The driver row is written whole. Its dependent files are then deleted and inserted again in
  // list order, with positions 0 to n-1, so the stored list always matches `d`.
  sqlite3_stmt *s = Prepare("INSERT OR REPLACE INTO drivers VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
  if (!s) return false;
  const std::u16string *texts[] = {&d.name, &d.environment};
  BindText(s, 1, *texts[0]);
  BindText(s, 2, *texts[1]);
  sqlite3_bind_int64(s, 3, d.version);
  const std::u16string *files[] = {&d.driverPath, &d.dataFile, &d.configFile, &d.helpFile, &d.monitorName,
                                   &d.defaultDataType};
  for (int i = 0; i < 6; i++) BindText(s, 4 + i, *files[i]);
  if (!Run(s)) return false;
  sqlite3_stmt *del = Prepare("DELETE FROM driver_files WHERE driver = ?1");
  if (!del) return false;
  BindText(del, 1, d.name);
  if (!Run(del)) return false;
  for (size_t i = 0; i < d.dependentFiles.size(); i++) {
    sqlite3_stmt *f = Prepare("INSERT INTO driver_files VALUES(?1,?2,?3)");
    if (!f) return false;
    BindText(f, 1, d.name);
    sqlite3_bind_int64(f, 2, static_cast<sqlite3_int64>(i));
    BindText(f, 3, d.dependentFiles[i]);
    if (!Run(f)) return false;
  }
  return t.Commit();
}

bool CSpoolStore::LoadDrivers(std::vector<SpoolerDriverSetup> &out) {
  out.clear();
  sqlite3_stmt *s = Prepare("SELECT * FROM drivers");
  if (!s) return false;
  bool ok = true;
  int rc;
  while (ok && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    SpoolerDriverSetup d;
    ok = ColumnText(s, 0, d.name) && ColumnText(s, 1, d.environment);
    d.version = ColumnDword(s, 2);
    std::u16string *files[] = {&d.driverPath, &d.dataFile, &d.configFile, &d.helpFile, &d.monitorName,
                               &d.defaultDataType};
    for (int i = 0; i < 6; i++) ok = ok && ColumnText(s, 3 + i, *files[i]);
    out.push_back(std::move(d));
  }
  sqlite3_finalize(s);
  if (!ok || rc != SQLITE_DONE) return false;
  // A second pass, run after the driver statement is finalized, fills each driver's file list in
  // position order.
  for (SpoolerDriverSetup &d : out) {
    sqlite3_stmt *f = Prepare("SELECT file FROM driver_files WHERE driver = ?1 ORDER BY position");
    if (!f) return false;
    BindText(f, 1, d.name);
    while (ok && (rc = sqlite3_step(f)) == SQLITE_ROW) {
      std::u16string file;
      ok = ColumnText(f, 0, file);
      d.dependentFiles.push_back(std::move(file));
    }
    sqlite3_finalize(f);
    if (!ok || rc != SQLITE_DONE) return false;
  }
  return true;
}

bool CSpoolStore::SaveData(const std::u16string &printer, const std::u16string &key, const DATA_VALUE &value) {
  sqlite3_stmt *s = Prepare(
      "INSERT INTO printer_data(printer, key, value, type, data) VALUES(?1,?2,?3,?4,?5)"
      " ON CONFLICT(printer, key, value) DO UPDATE SET type = ?4, data = ?5");
  if (!s) return false;
  BindText(s, 1, printer);
  BindText(s, 2, key);
  BindText(s, 3, value.name);
  sqlite3_bind_int64(s, 4, value.type);
  // An empty value is stored as an empty blob, not as no data.
  sqlite3_bind_blob(s, 5, value.data.empty() ? "" : static_cast<const void *>(value.data.data()),
                    static_cast<int>(value.data.size()), SQLITE_TRANSIENT);
  return Run(s);
}

// Deleting a value that is not there still reaches SQLITE_DONE, so it returns true.
bool CSpoolStore::DeleteData(const std::u16string &printer, const std::u16string &key, const std::u16string &value) {
  sqlite3_stmt *s = Prepare("DELETE FROM printer_data WHERE printer = ?1 AND key = ?2 AND value = ?3");
  if (!s) return false;
  BindText(s, 1, printer);
  BindText(s, 2, key);
  BindText(s, 3, value);
  return Run(s);
}

bool CSpoolStore::DeleteKey(const std::u16string &printer, const std::u16string &key) {
  sqlite3_stmt *s = Prepare("DELETE FROM printer_data WHERE printer = ?1 AND key = ?2");
  if (!s) return false;
  BindText(s, 1, printer);
  BindText(s, 2, key);
  return Run(s);
}

bool CSpoolStore::LoadData(const std::u16string &printer, std::vector<STORED_DATA> &out) {
  out.clear();
  sqlite3_stmt *s = Prepare("SELECT key, value, type, data FROM printer_data WHERE printer = ?1 ORDER BY seq");
  if (!s) return false;
  BindText(s, 1, printer);
  bool ok = true;
  int rc;
  while (ok && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    STORED_DATA d;
    ok = ColumnText(s, 0, d.key) && ColumnText(s, 1, d.value.name) && ColumnBlob(s, 3, d.value.data);
    d.value.type = ColumnDword(s, 2);
    out.push_back(std::move(d));
  }
  sqlite3_finalize(s);
  return ok && rc == SQLITE_DONE;
}

bool CSpoolStore::SaveForm(const FORM_VALUES &f, const std::u16string &oldName) {
  CTransaction t(m_db);
  if (!t.Open()) return false;
  // The old row is deleted in the same transaction as the insert, so a failed insert brings it
  // back. Forms have no dependent rows to carry along.
  if (!oldName.empty() && oldName != f.name && !DeleteForm(oldName)) return false;
  sqlite3_stmt *s = Prepare("INSERT OR REPLACE INTO forms VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
  if (!s) return false;
  BindText(s, 1, f.name);
  const int64_t numbers[] = {f.flags, f.size.cx, f.size.cy, f.area.left, f.area.top, f.area.right, f.area.bottom};
  for (int i = 0; i < 7; i++) sqlite3_bind_int64(s, 2 + i, numbers[i]);
  return Run(s) && t.Commit();
}

bool CSpoolStore::DeleteForm(const std::u16string &name) {
  sqlite3_stmt *s = Prepare("DELETE FROM forms WHERE name = ?1");
  if (!s) return false;
  BindText(s, 1, name);
  return Run(s);
}

bool CSpoolStore::LoadForms(std::vector<FORM_VALUES> &out) {
  out.clear();
  sqlite3_stmt *s = Prepare("SELECT * FROM forms");
  if (!s) return false;
  bool ok = true;
  int rc;
  while (ok && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    FORM_VALUES f;
    ok = ColumnText(s, 0, f.name);
    f.flags = ColumnDword(s, 1);
    f.size.cx = static_cast<LONG>(sqlite3_column_int64(s, 2));
    f.size.cy = static_cast<LONG>(sqlite3_column_int64(s, 3));
    f.area.left = static_cast<LONG>(sqlite3_column_int64(s, 4));
    f.area.top = static_cast<LONG>(sqlite3_column_int64(s, 5));
    f.area.right = static_cast<LONG>(sqlite3_column_int64(s, 6));
    f.area.bottom = static_cast<LONG>(sqlite3_column_int64(s, 7));
    out.push_back(std::move(f));
  }
  sqlite3_finalize(s);
  return ok && rc == SQLITE_DONE;
}

bool CSpoolStore::SaveJob(const STORED_JOB &job) {
  // INSERT OR REPLACE keyed by id, so saving a job again rewrites its whole row.
  sqlite3_stmt *s = Prepare("INSERT OR REPLACE INTO jobs VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)");
  if (!s) return false;
  const JOB_VALUES &v = job.values;
  sqlite3_bind_int64(s, 1, v.id);
  BindText(s, 2, v.printer);
  BindText(s, 3, v.machine);
  BindText(s, 4, v.user);
  BindText(s, 5, v.document);
  BindText(s, 6, v.datatype);
  sqlite3_bind_int64(s, 7, v.status);
  sqlite3_bind_int64(s, 8, v.priority);
  sqlite3_bind_int64(s, 9, v.totalPages);
  // The submitted time is stored as the raw bytes of its struct; LoadJobs copies them back only
  // when the length matches exactly.
  sqlite3_bind_blob(s, 10, &v.submitted, sizeof(v.submitted), SQLITE_TRANSIENT);
  sqlite3_bind_int(s, 11, static_cast<int>(job.state));
  sqlite3_bind_int64(s, 12, static_cast<sqlite3_int64>(job.size));
  sqlite3_bind_int64(s, 13, job.copy);
  return Run(s);
}

// An id with no row matches nothing and still returns true.
bool CSpoolStore::SetJobState(DWORD jobId, JOB_STATE state, uint64_t size, uint32_t copy) {
  sqlite3_stmt *s = Prepare("UPDATE jobs SET state = ?2, size = ?3, copy = ?4 WHERE id = ?1");
  if (!s) return false;
  sqlite3_bind_int64(s, 1, jobId);
  sqlite3_bind_int(s, 2, static_cast<int>(state));
  sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(size));
  sqlite3_bind_int64(s, 4, copy);
  return Run(s);
}

bool CSpoolStore::SetJobStatus(DWORD jobId, DWORD status) {
  sqlite3_stmt *s = Prepare("UPDATE jobs SET status = ?2 WHERE id = ?1");
  if (!s) return false;
  sqlite3_bind_int64(s, 1, jobId);
  sqlite3_bind_int64(s, 2, status);
  return Run(s);
}

bool CSpoolStore::DeleteJob(DWORD jobId) {
  sqlite3_stmt *s = Prepare("DELETE FROM jobs WHERE id = ?1");
  if (!s) return false;
  sqlite3_bind_int64(s, 1, jobId);
  bool ok = Run(s);
  // The file is unlinked whatever the row delete returned; the result reports only the row.
  unlink(SpoolPath(jobId).c_str());
  return ok;
}

bool CSpoolStore::LoadJobs(std::vector<STORED_JOB> &out) {
  out.clear();
  // Ids come from TakeJobId's rising counter, so ordering by id gives the order jobs were queued.
  sqlite3_stmt *s = Prepare("SELECT * FROM jobs ORDER BY id");
  if (!s) return false;
  bool ok = true;
  int rc;
  while (ok && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    STORED_JOB j;
    JOB_VALUES &v = j.values;
    v.id = ColumnDword(s, 0);
    ok = ColumnText(s, 1, v.printer) && ColumnText(s, 2, v.machine) && ColumnText(s, 3, v.user) &&
         ColumnText(s, 4, v.document) && ColumnText(s, 5, v.datatype);
    v.status = ColumnDword(s, 6);
    v.priority = ColumnDword(s, 7);
    v.totalPages = ColumnDword(s, 8);
    if (sqlite3_column_bytes(s, 9) == sizeof(v.submitted)) memcpy(&v.submitted, sqlite3_column_blob(s, 9), sizeof(v.submitted));
    int state = sqlite3_column_int(s, 10);
    // A state outside the enum range Spooling to Ending, a negative size or a copy that does not
    // fit in 32 bits marks the row as damage and ends the load.
    ok = ok && state >= static_cast<int>(JOB_STATE::Spooling) && state <= static_cast<int>(JOB_STATE::Ending);
    j.state = static_cast<JOB_STATE>(state);
    sqlite3_int64 size = sqlite3_column_int64(s, 11);
    ok = ok && size >= 0;
    j.size = static_cast<uint64_t>(size);
    sqlite3_int64 copy = sqlite3_column_int64(s, 12);
    ok = ok && copy >= 0 && copy <= UINT32_MAX;
    j.copy = static_cast<uint32_t>(copy);
    // How many copies it holds, for what the queue says of a copy that may have printed.
    if (ok) j.copies = CopiesOf(v.id, j.size);
    out.push_back(std::move(j));
  }
  sqlite3_finalize(s);
  return ok && rc == SQLITE_DONE;
}

bool CSpoolStore::TakeJobId(DWORD &id) {
  CTransaction t(m_db);
  if (!t.Open()) return false;
  // The update returns the value before the increment: with the counter at 7 it becomes 8 and id 7
  // is handed out. The increment commits only with the id, so no id is given twice.
  sqlite3_stmt *s = Prepare("UPDATE counters SET value = value + 1 WHERE name = 'next_job_id' RETURNING value - 1");
  if (!s) return false;
  bool ok = sqlite3_step(s) == SQLITE_ROW;
  sqlite3_int64 value = ok ? sqlite3_column_int64(s, 0) : 0;
  sqlite3_finalize(s);
  // 0, a missing counter row or a value above 0x7FFFFFFF gives no id, and the transaction rolls
  // back.
  if (!ok || value <= 0 || value > 0x7FFFFFFF) return false;
  id = static_cast<DWORD>(value);
  return t.Commit();
}

std::string CSpoolStore::SpoolPath(DWORD jobId) const {
  char name[32];
  // Zero-padded to eight digits: id 42 gives "/jobs/00000042.spl". Larger ids take more digits,
  // and the 32-byte buffer holds any 10-digit id.
  snprintf(name, sizeof(name), "/jobs/%08u.spl", static_cast<unsigned>(jobId));
  return m_directory + name;
}

int CSpoolStore::CreateSpoolFile(DWORD jobId) const {
  // O_NOFOLLOW makes the open fail when the name is a symbolic link. O_TRUNC empties a file left
  // by an earlier try with the same id. O_APPEND makes every write land at the end.
  return open(SpoolPath(jobId).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int CSpoolStore::OpenSpoolFile(DWORD jobId) const {
  return open(SpoolPath(jobId).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace platform::spool
