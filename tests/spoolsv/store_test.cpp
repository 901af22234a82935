// The service's store: what it keeps survives closing and opening again, and a file that
// is not its database is refused and left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "spool_store.h"
#include "support/temp_dir.h"

using namespace platform::spool;

namespace {

// Each test gets its own directory and a store already opened there by SetUp, so a test can call
// Reopen mid-way to check what the database keeps rather than what the open object remembers.
class Store : public ::testing::Test {
 protected:
  std::string Dir() const { return m_dir.Path(); }
  std::string Db() const { return m_dir.Path() + "/spool.db"; }
  // Close comes first so the same CSpoolStore object is opened again on the same directory; a
  // failed Open fails the test with the reason the store gave.
  void Reopen() {
    m_store.Close();
    std::string why;
    ASSERT_EQ(m_store.Open(Dir(), why), STORE_OPEN::Ok) << why;
  }
  void SetUp() override { Reopen(); }

  // Members are destroyed in reverse order of declaration, so m_store goes before m_dir at the end
  // of each test.
  cardtest::CTempDir m_dir{"card-store"};
  CSpoolStore m_store;
};

// Every field is set, and devMode carries a zero byte in the middle, so a reload has to keep bytes
// past a zero.
PRINTER_VALUES Printer(const std::u16string &name) {
  PRINTER_VALUES p;
  p.name = name;
  p.port = u"USB001";
  p.driver = u"Card Printer";
  p.comment = u"front desk";
  p.devMode = {1, 2, 3, 0, 5};
  p.attributes = 0x40;
  p.status = 0;
  return p;
}

// Reads the whole file as raw bytes, so a file can be compared before and after the store has
// looked at it.
std::string ReadAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(Store, PrintersDriversDataAndFormsSurviveAReopen) {
  ASSERT_TRUE(m_store.SavePrinter(Printer(u"Card B")));
  // Card B is saved before Card A, and LoadPrinters returns them in that order, so printers[0] is
  // Card B and printers[1] is Card A.
  ASSERT_TRUE(m_store.SavePrinter(Printer(u"Card A")));
  PRINTER_VALUES changed = Printer(u"Card A");
  changed.comment = u"back office";
  // Saving under a name that is already stored replaces that printer: after the reopen there are
  // still two printers, and Card A has the later comment.
  ASSERT_TRUE(m_store.SavePrinter(changed));
  platform::SpoolerDriverSetup driver;
  driver.name = u"Card Printer";
  driver.monitorName = u"VORENLM.DLL";
  driver.dependentFiles = {u"a.dll", u"b.ini"};
  ASSERT_TRUE(m_store.SaveDriver(driver));
  // Values keep their types and bytes, empty ones included, in the order first written.
  ASSERT_TRUE(m_store.SaveData(u"Card A", u"PrinterDriverData", {u"FirmwareKey", REG_BINARY, {9, 8, 7}}));
  ASSERT_TRUE(m_store.SaveData(u"Card A", u"PrinterDriverData", {u"Empty", REG_BINARY, {}}));
  // Writing FirmwareKey again replaces its type and bytes but keeps its place ahead of Empty, so
  // LoadData gives FirmwareKey as REG_DWORD {1,0,0,0} first.
  ASSERT_TRUE(m_store.SaveData(u"Card A", u"PrinterDriverData", {u"FirmwareKey", REG_DWORD, {1, 0, 0, 0}}));
  ASSERT_TRUE(m_store.SaveData(u"Card A", u"PrinterDriverData\\Sub", {u"x", REG_SZ, {}}));
  // The subkey's only value goes with the deleted key, so LoadData later finds two values, not
  // three.
  ASSERT_TRUE(m_store.DeleteKey(u"Card A", u"PrinterDriverData\\Sub"));
  FORM_VALUES form;
  form.name = u"CR80";
  form.size = {85600, 53980};
  form.area = {0, 0, 85600, 53980};
  ASSERT_TRUE(m_store.SaveForm(form));
  Reopen();

  std::vector<PRINTER_VALUES> printers;
  ASSERT_TRUE(m_store.LoadPrinters(printers));
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0].name, u"Card B");
  EXPECT_EQ(printers[1].comment, u"back office");
  EXPECT_EQ(printers[1].devMode, (Bytes{1, 2, 3, 0, 5}));
  EXPECT_EQ(printers[1].attributes, 0x40u);
  std::vector<platform::SpoolerDriverSetup> drivers;
  ASSERT_TRUE(m_store.LoadDrivers(drivers));
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].monitorName, u"VORENLM.DLL");
  EXPECT_EQ(drivers[0].dependentFiles, (std::vector<std::u16string>{u"a.dll", u"b.ini"}));
  std::vector<STORED_DATA> data;
  ASSERT_TRUE(m_store.LoadData(u"Card A", data));
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].value.name, u"FirmwareKey");
  EXPECT_EQ(data[0].value.type, (DWORD)REG_DWORD);
  EXPECT_EQ(data[0].value.data, (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(data[1].value.name, u"Empty");
  EXPECT_TRUE(data[1].value.data.empty());
  std::vector<FORM_VALUES> forms;
  ASSERT_TRUE(m_store.LoadForms(forms));
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].size.cy, 53980);

  // A renamed printer keeps its data; a deleted one takes it along.
  PRINTER_VALUES renamed = printers[1];
  renamed.name = u"Card C";
  // The second argument is the old name, so this renames Card A to Card C; the two data values are
  // then found under Card C.
  ASSERT_TRUE(m_store.SavePrinter(renamed, u"Card A"));
  ASSERT_TRUE(m_store.LoadData(u"Card C", data));
  EXPECT_EQ(data.size(), 2u);
  ASSERT_TRUE(m_store.DeletePrinter(u"Card C"));
  // For a printer that is gone, LoadData still succeeds and leaves the vector empty, even though
  // it held two entries before the call.
  ASSERT_TRUE(m_store.LoadData(u"Card C", data));
  EXPECT_TRUE(data.empty());
}

TEST_F(Store, JobsKeepTheirStateAndSpoolFileAndIdsAreNeverReused) {
  ASSERT_TRUE(m_store.SavePrinter(Printer(u"Card A")));
  DWORD first = 0, second = 0;
  // An id is taken before any job row exists; the job is then saved under that id.
  ASSERT_TRUE(m_store.TakeJobId(first));
  STORED_JOB job;
  job.values.id = first;
  job.values.printer = u"Card A";
  job.values.document = u"badge";
  job.values.status = JOB_STATUS_SPOOLING;
  job.values.submitted.wYear = 2026;
  ASSERT_TRUE(m_store.SaveJob(job));
  // CreateSpoolFile hands back a file descriptor for the caller to write to and close; the store
  // records the job's size only through SetJobState.
  int fd = m_store.CreateSpoolFile(first);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "card", 4), 4);
  close(fd);
  // The arguments are the state, the size in bytes (4 for "card") and the copy, which the schema
  // test below reads back as jobs[0].copy.
  ASSERT_TRUE(m_store.SetJobState(first, JOB_STATE::Spooled, 4, 0));
  ASSERT_TRUE(m_store.SetJobStatus(first, JOB_STATUS_ERROR));
  struct stat st {};
  ASSERT_EQ(stat(m_store.SpoolPath(first).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Reopen();

  ASSERT_TRUE(m_store.TakeJobId(second));
  // Even after a reopen, the next id is larger than the last one handed out, so ids do not restart
  // with the open object.
  EXPECT_GT(second, first);
  std::vector<STORED_JOB> jobs;
  ASSERT_TRUE(m_store.LoadJobs(jobs));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, JOB_STATE::Spooled);
  EXPECT_EQ(jobs[0].size, 4u);
  EXPECT_EQ(jobs[0].values.status, (DWORD)JOB_STATUS_ERROR);
  EXPECT_EQ(jobs[0].values.document, u"badge");
  EXPECT_EQ(jobs[0].values.submitted.wYear, 2026);
  EXPECT_EQ(ReadAll(m_store.SpoolPath(first)), "card");
  ASSERT_TRUE(m_store.DeleteJob(first));
  // Deleting the job also removes its spool file from disk.
  EXPECT_NE(access(m_store.SpoolPath(first).c_str(), F_OK), 0);
  ASSERT_TRUE(m_store.LoadJobs(jobs));
  EXPECT_TRUE(jobs.empty());
}

// A job whose copy's end is on its way keeps that state and that copy; a database of the
// first schema, which knew only the states before it and no copies, is read as it was and
// brought up to date.
TEST_F(Store, AJobWhoseEndIsSentKeepsItsStateAndAFirstSchemaIsBroughtUpToDate) {
  ASSERT_TRUE(m_store.SavePrinter(Printer(u"Card A")));
  DWORD id = 0;
  ASSERT_TRUE(m_store.TakeJobId(id));
  STORED_JOB job;
  job.values.id = id;
  job.values.printer = u"Card A";
  job.state = JOB_STATE::Spooled;
  job.size = 4;
  ASSERT_TRUE(m_store.SaveJob(job));
  // The store's own connection is closed before sqlite3 opens the file directly, so only one
  // connection changes it.
  m_store.Close();
  {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
    // As the first schema had it: no copy a job goes on from.
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE jobs DROP COLUMN copy; PRAGMA user_version = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  Reopen();
  std::vector<STORED_JOB> jobs;
  ASSERT_TRUE(m_store.LoadJobs(jobs));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, JOB_STATE::Spooled);
  // A first-schema job has no copy, so copy reads as 0 after the upgrade.
  EXPECT_EQ(jobs[0].copy, 0u);
  ASSERT_TRUE(m_store.SetJobState(id, JOB_STATE::Ending, 4, 2));
  Reopen();
  ASSERT_TRUE(m_store.LoadJobs(jobs));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, JOB_STATE::Ending);
  EXPECT_EQ(jobs[0].copy, 2u);
  m_store.Close();
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
  sqlite3_stmt *s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  // The upgrade is written to the file: user_version now holds the store's current schema version.
  EXPECT_EQ(sqlite3_column_int(s, 0), CSpoolStore::kSchemaVersion);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST_F(Store, TheDirectoryAndDatabaseAreTheServicesAlone) {
  struct stat st {};
  ASSERT_EQ(stat(Dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(Db().c_str(), &st), 0);
  // The mask 0077 checks only the group and other bits, so any owner bits pass.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

// Each file is put where the database would be; the store refuses it and leaves it unchanged.
TEST(StoreRefuses, FilesThatAreNotItsDatabase) {
  // Each case names itself, gives the result Open should report and gives a function that writes
  // the file at the database's path.
  struct CASE {
    const char *what;
    STORE_OPEN expected;
    std::function<void(const std::string &path)> make;
  };
  // Builds a maker that creates a database at the path and runs the given statements in it.
  auto sql = [](const char *statements) {
    return [statements](const std::string &path) {
      sqlite3 *db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    };
  };
  // A text file is Damaged. A database without the application id that the other cases use is
  // NotOurs. That id with user_version 99 is Newer. That id at version 1 but with only a printers
  // table is Damaged.
  const CASE cases[] = {
      {"text", STORE_OPEN::Damaged,
       [](const std::string &path) { std::ofstream(path) << std::string(8192, 'x'); }},
      {"another program's database", STORE_OPEN::NotOurs, sql("CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine');")},
      {"a newer schema", STORE_OPEN::Newer,
       sql("PRAGMA application_id = 1448300593; PRAGMA user_version = 99; CREATE TABLE x(y);")},
      {"ours with a table gone", STORE_OPEN::Damaged,
       sql("PRAGMA application_id = 1448300593; PRAGMA user_version = 1; CREATE TABLE printers(name);")},
  };
  for (const CASE &c : cases) {
    // A fresh directory for each case keeps one case's file out of the next.
    cardtest::CTempDir dir("card-store");
    std::string path = dir.Path() + "/spool.db";
    c.make(path);
    // The bytes are taken before Open, so any change the store makes to a file it refuses shows up
    // as a mismatch.
    std::string before = ReadAll(path);
    CSpoolStore store;
    std::string why;
    EXPECT_EQ(store.Open(dir.Path(), why), c.expected) << c.what;
    // Each refusal comes with a reason and leaves the store closed.
    EXPECT_FALSE(why.empty()) << c.what;
    EXPECT_FALSE(store.IsOpen()) << c.what;
    EXPECT_EQ(ReadAll(path), before) << c.what;
  }
}

TEST(StoreRefuses, ADamagedPage) {
  cardtest::CTempDir dir("card-store");
  {
    CSpoolStore store;
    std::string why;
    ASSERT_EQ(store.Open(dir.Path(), why), STORE_OPEN::Ok);
    for (int i = 0; i < 200; i++) {
      // Names are "Card " plus a letter plus i copies of x, so each one differs in length, and
      // together the 200 rows fill more than three 4096-byte blocks.
      PRINTER_VALUES p = Printer(u"Card " + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i, u'x'));
      ASSERT_TRUE(store.SavePrinter(p));
    }
  }
  // Leave the WAL checkpointed into the main file, then overwrite a page in the middle.
  {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.Path() + "/spool.db").c_str(), &db), SQLITE_OK);
    // The WAL's contents are moved into the main file and the journal mode is set back to DELETE,
    // so the overwritten block is the only copy of that data; the result of this call is not
    // checked.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::string path = dir.Path() + "/spool.db";
  std::string bytes = ReadAll(path);
  // More than three blocks means the block at offset 2*4096, the third one, lies wholly inside the
  // file and after the first block.
  ASSERT_GT(bytes.size(), 3u * 4096);
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string junk(4096, '\x5a');
  ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 2 * 4096), 4096);
  close(fd);
  CSpoolStore store;
  std::string why;
  // The overwritten block makes Open report Damaged rather than open the store.
  EXPECT_EQ(store.Open(dir.Path(), why), STORE_OPEN::Damaged) << why;
}

}  // namespace
