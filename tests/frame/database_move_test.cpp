// Moving an office's data between a data folder and a PostgreSQL database with the program's own
// --import and --export, and --init on a database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/setup_dir.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/keyed/keyed_test_util.h"
#include "support/bounded_child.h"
#include "support/bytes_compare.h"
#include "support/headless_fixture.h"
#include "support/pg_cluster.h"

namespace fs = std::filesystem;

namespace {

// Runs the program with KZ7_DATABASE set to the schema's database.
kz7test::ChildOutcome program(const kz7test::PgSchema& db, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {KZ7_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  setenv("KZ7_DATABASE", db.conninfo().c_str(), 1);
  kz7test::ChildOutcome o = kz7test::runProgramBounded(argv, 60000);
  unsetenv("KZ7_DATABASE");
  return o;
}

// Every record of a data file in a folder, as "recno:hex" lines, and the highest number given.
std::string contents(const std::string& path) {
  return kz7test::sql(path, "SELECT group_concat(recno || ':' || hex(data), ' ') FROM (SELECT * FROM records ORDER BY recno)") +
         " last " + kz7test::sql(path, "SELECT seq FROM sqlite_sequence WHERE name = 'records'");
}

class DatabaseMove : public kz7test::WorkdirTest {
 protected:
  // The schema exists, but the files of this process stay in folders: only the program run with
  // KZ7_DATABASE uses the database.
  ~DatabaseMove() override {
    for (rt::KeyedFile* f : {&kz7::KZ7PNTR(), &kz7::KZ7PORT(), &kz7::KZ7TOKN(), &kz7::KZ7CNFG()}) f->close();
  }
  kz7test::PgSchema db;
  std::unique_ptr<rt::keyed::BackEndOverride> use_ = std::make_unique<rt::keyed::BackEndOverride>(rt::keyed::folderBackEnd());
};

TEST_F(DatabaseMove, ExportAfterImportGivesBackEveryByteOfEveryRecord) {
  ASSERT_TRUE(db.ok());
  std::vector<std::string> report;
  ASSERT_TRUE(kz7::initWorkdir(".", report));
  // Printers holding every byte value, some deleted (the last one too: its number is never given
  // again), ports, and the configuration.
  rt::KeyedFile& prn = kz7::KZ7PNTR();
  prn.create();
  prn.open();
  ASSERT_EQ(rt::errorCode(), 0);
  std::vector<std::int64_t> numbers;
  for (int i = 0; i < 40; ++i) {
    auto* bytes = reinterpret_cast<unsigned char*>(&kz7::PRN);
    for (std::size_t b = 0; b < sizeof kz7::PRN; ++b) bytes[b] = static_cast<unsigned char>(b * 7 + i * 13);
    const std::string name = "P" + std::to_string(100 + i).substr(1);
    std::memset(kz7::PRN.ID, ' ', sizeof kz7::PRN.ID);
    std::memcpy(kz7::PRN.ID, name.data(), name.size());
    prn.add();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    numbers.push_back(prn.pointer());
  }
  for (std::size_t i : {3u, 17u, 39u}) {
    prn.get(numbers[i]);
    prn.erase();
  }
  rt::KeyedFile& por = kz7::KZ7PORT();
  por.create();
  por.open();
  for (const char* name : {"LPT1", "com2", "\xFF\x01\x00Z"}) {
    std::memcpy(kz7::POR.NAME, name, 4);
    por.add();
  }
  rt::KeyedFile& cfg = kz7::KZ7CNFG();
  cfg.create();
  cfg.open();
  std::memset(&kz7::CFG, 'C', sizeof kz7::CFG);
  cfg.add();
  for (rt::KeyedFile* f : {&prn, &por, &cfg}) f->close();
  const char* files[] = {"KZ7PNTR.DAT", "KZ7PORT.DAT", "KZ7TOKN.DAT", "KZ7CNFG.DAT"};

  kz7test::ChildOutcome o = program(db, {"--import", "data"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.out,
            "copied 37 records from data/KZ7PNTR.DAT to table kz7pntr of the database\n"
            "copied 3 records from data/KZ7PORT.DAT to table kz7port of the database\n"
            "copied 1 records from data/KZ7TOKN.DAT to table kz7tokn of the database\n"
            "copied 1 records from data/KZ7CNFG.DAT to table kz7cnfg of the database\n");
  // The database has them now: a second import replaces nothing.
  o = program(db, {"--import", "data"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("failed data/KZ7PNTR.DAT to table kz7pntr of the database: FILE ALREADY EXISTS"), std::string::npos)
      << o.out;

  fs::create_directory("back");
  o = program(db, {"--export", "back"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  for (const char* f : files) {
    SCOPED_TRACE(f);
    const std::string before = contents(std::string("data/") + f), after = contents(std::string("back/") + f);
    EXPECT_SAME_BYTES(before, after);
    EXPECT_NE(before.find(':'), std::string::npos);
  }
  EXPECT_NE(contents("back/KZ7PNTR.DAT").find(" last " + std::to_string(numbers.back())), std::string::npos);
  // The copied printer file works: its keys were made afresh, and the next printer gets a new number.
  rt::FileDef def = kz7::KZ7PNTR_DEF();
  def.path = "back/KZ7PNTR.DAT";
  rt::KeyedFile copy(def, reinterpret_cast<unsigned char*>(&kz7::PRN));
  copy.open();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  std::memcpy(kz7::PRN.ID, "p05                 ", 20);
  copy.getByKey(1);
  EXPECT_EQ(copy.pointer(), numbers[5]);
  std::memcpy(kz7::PRN.ID, "NEW                 ", 20);
  copy.add();
  EXPECT_EQ(copy.pointer(), numbers.back() + 1);
}

// The order the README gives for a new office server: --init makes the tables and the token
// record, then --import fills them from the data folder. Tables that hold anything else stay.
TEST_F(DatabaseMove, ImportFillsTheTablesThatInitMade) {
  ASSERT_TRUE(db.ok());
  std::vector<std::string> report;
  ASSERT_TRUE(kz7::initWorkdir(".", report));  // the old office: a data folder, with a token file
  rt::KeyedFile& prn = kz7::KZ7PNTR();
  prn.create();
  prn.open();
  for (const char* name : {"EPSON", "IBM"}) {
    std::memset(&kz7::PRN, 'x', sizeof kz7::PRN);
    std::memset(kz7::PRN.ID, ' ', sizeof kz7::PRN.ID);
    std::memcpy(kz7::PRN.ID, name, std::strlen(name));
    prn.add();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  }
  rt::KeyedFile& cfg = kz7::KZ7CNFG();
  cfg.create();
  cfg.open();
  std::memset(&kz7::CFG, 'C', sizeof kz7::CFG);
  cfg.add();
  prn.close();
  cfg.close();
  rt::KeyedFile& por = kz7::KZ7PORT();
  por.create();

  kz7test::ChildOutcome o = program(db, {"--init", "office"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  o = program(db, {"--import", "data"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.out,
            "copied 2 records from data/KZ7PNTR.DAT to table kz7pntr of the database\n"
            "copied 0 records from data/KZ7PORT.DAT to table kz7port of the database\n"
            "copied 1 records from data/KZ7TOKN.DAT to table kz7tokn of the database\n"
            "copied 1 records from data/KZ7CNFG.DAT to table kz7cnfg of the database\n");
  EXPECT_EQ(db.sql("SELECT string_agg(recno || ':' || convert_from(substr(data, 1, 5), 'UTF8'), ' ' ORDER BY recno) FROM kz7pntr"),
            "1:EPSON 2:IBM  ");
  EXPECT_EQ(db.sql("SELECT n || ' ' || last FROM kz7pntr_count"), "2 2");
  EXPECT_EQ(db.sql("SELECT encode(substr(data, 1, 4), 'hex') FROM kz7tokn WHERE recno = 1"), "07010702");
  EXPECT_EQ(db.sql("SELECT count(*) FROM kz7tokn"), "1");

  // Now the tables hold the office's data: a second import is refused where it would replace a
  // record (the token record is the one --init writes, the port table is still empty), and so is
  // one into tables with a record left by a station, or a token record that differs.
  o = program(db, {"--import", "data"});
  EXPECT_EQ(o.status, 1);
  for (const char* file : {"KZ7PNTR", "KZ7CNFG"})
    EXPECT_NE(o.out.find("failed data/" + std::string(file) + ".DAT to table "), std::string::npos) << o.out;
  EXPECT_EQ(db.sql("SELECT count(*) FROM kz7pntr"), "2");
  EXPECT_EQ(db.sql("DELETE FROM kz7pntr WHERE recno = 2; UPDATE kz7tokn SET data = overlay(data placing '\\x08'::bytea from 1); "
                   "DELETE FROM kz7cnfg; SELECT 1"),
            "1");
  o = program(db, {"--import", "data"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("failed data/KZ7PNTR.DAT to table kz7pntr of the database: FILE ALREADY EXISTS"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("failed data/KZ7TOKN.DAT to table kz7tokn of the database: FILE ALREADY EXISTS"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("copied 1 records from data/KZ7CNFG.DAT"), std::string::npos) << o.out;
  EXPECT_EQ(db.sql("SELECT count(*) FROM kz7pntr"), "1");
  EXPECT_EQ(db.sql("SELECT encode(substr(data, 1, 1), 'hex') FROM kz7tokn"), "08");
}

TEST_F(DatabaseMove, InitMakesTheTablesAndTheTokenRecordInTheDatabase) {
  ASSERT_TRUE(db.ok());
  kz7test::ChildOutcome o = program(db, {"--init", "office"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.out.substr(0, o.out.find("office: made   KZ7SETUP.HLP")),
            "office: made   table kz7tokn of the database\n"
            "office: made   table kz7pntr of the database\n"
            "office: made   table kz7port of the database\n"
            "office: made   table kz7cnfg of the database\n");
  EXPECT_FALSE(fs::exists("office/data"));
  EXPECT_EQ(db.sql("SELECT count(*) FROM kz7_files"), "4");
  EXPECT_EQ(db.sql("SELECT encode(substr(data, 1, 4), 'hex') FROM kz7tokn WHERE recno = 1"), "07010702");
  // Again, with the samples: the tables stay, the samples go into them.
  o = program(db, {"--init", "office", "--samples"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("office: kept   table kz7pntr of the database (already there)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("office: added  3 sample printers to table kz7pntr of the database"), std::string::npos) << o.out;
  EXPECT_EQ(db.sql("SELECT count(*) FROM kz7pntr"), "3");
  // Without a database there is nothing to copy.
  o = kz7test::runProgramBounded({KZ7_BINARY, "--export", "office"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "failed: KZ7_DATABASE is not set, so there is no database to copy from\n");
}

}  // namespace
