// G_OPENFILES on data folders that are not simply ready: stations that start together on an empty
// folder, printer files with damaged pages, and a key rebuild that finds two equal keys.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/keyed/keyed_test_util.h"
#include "runtime/term/keys.h"
#include "support/headless_fixture.h"

using namespace rt;
using kz7test::sql;
namespace fs = std::filesystem;

namespace {

void closeAll() {
  for (rt::KeyedFile* f : {&kz7::KZ7PNTR(), &kz7::KZ7PORT(), &kz7::KZ7TOKN(), &kz7::KZ7CNFG()}) f->close();
}

// The token file as it is shipped: one record of 35 markers.
void makeTokenFile() {
  rt::KeyedFile& f = kz7::KZ7TOKN();
  f.create();
  f.open();
  for (int n = 1; n <= 35; ++n) {
    kz7::TOK.T[n - 1][0] = 0x07;
    kz7::TOK.T[n - 1][1] = static_cast<char>(n);
  }
  f.add();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  f.close();
}

// A printer file of the given names, written in one transaction by another program.
void makePrinterFile(const std::vector<std::string>& names) {
  kz7::KZ7PNTR().create();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  std::string statements = "BEGIN;";
  for (const std::string& n : names) {
    std::string upper = n;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    statements += "INSERT INTO records(data, \"PNTR_KEY\") VALUES(cast(printf('%-690s', '" + n +
                  "') AS BLOB), cast(printf('%-20s', '" + upper + "') AS BLOB));";
  }
  statements += "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);";
  ASSERT_EQ(sql("data/KZ7PNTR.DAT", statements), "0");
}

std::vector<std::string> numbered(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) {
    char b[24];
    std::snprintf(b, sizeof b, "PRINTER %03d", i);
    v.emplace_back(b);
  }
  return v;
}

class OpenFiles : public kz7test::WorkdirTest {
 protected:
  OpenFiles() {
    closeAll();
    fs::create_directory("data");
  }
  ~OpenFiles() override { closeAll(); }
};

// ---- Stations that start together on an empty data folder ---------------------------------------

TEST_F(OpenFiles, FourStationsStartingTogetherAllOpenTheFilesOneOfThemCreates) {
  constexpr int kRounds = 60, kStations = 4;
  makeTokenFile();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path where = fs::path("round" + std::to_string(round));
    fs::create_directories(where / "data");
    fs::copy_file("data/KZ7TOKN.DAT", where / "data/KZ7TOKN.DAT");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> pids;
    for (int s = 0; s < kStations; ++s) {
      pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        char c;
        while (read(go[0], &c, 1) > 0) {
        }
        int code = 0;
        try {
          fs::current_path(where);
          rt::resetScreens();
          rt::HeadlessConsole hb;  // no keys: a program stop ends the script
          kz7::G_OPENFILES();
          std::memset(&kz7::PRN, ' ', sizeof kz7::PRN);
          std::string name = "STATION " + std::to_string(s);
          std::memcpy(kz7::PRN.ID, name.data(), name.size());
          kz7::KZ7PNTR().add();
          code = rt::errorCode() == 0 ? 0 : 21;
          closeAll();
        } catch (const rt::ScriptEnd&) {
          // A program stop: say which, so that a failure shows its cause.
          std::fprintf(stderr, "station %d stopped: %d %s\n", s, rt::errorCode(), rt::errorText().c_str());
          code = 20;
        } catch (...) {
          code = 22;
        }
        _exit(code);
      }
      pids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);  // all stations start now
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station ended with status " << status;
    }
    const std::string printers = (where / "data/KZ7PNTR.DAT").string();
    EXPECT_EQ(sql(printers, "SELECT count(*) FROM records"), std::to_string(kStations));
    EXPECT_EQ(sql(printers, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sql((where / "data/KZ7PORT.DAT").string(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sql((where / "data/KZ7CNFG.DAT").string(), "PRAGMA integrity_check"), "ok");
    if (HasFailure()) break;
  }
}

// ---- Damaged pages ------------------------------------------------------------------------------

struct DamagedPage {
  const char* what;
  const char* page;  // SQL that gives the page number to scribble over
};

void PrintTo(const DamagedPage& p, std::ostream* os) { *os << p.what; }

class DamagedPrinterFile : public OpenFiles, public ::testing::WithParamInterface<DamagedPage> {};

TEST_P(DamagedPrinterFile, StopsAtStartInsteadOfShowingFewerPrinters) {
  makeTokenFile();
  makePrinterFile(numbered(200));
  const std::string page = sql("data/KZ7PNTR.DAT", GetParam().page);
  const int pageSize = std::stoi(sql("data/KZ7PNTR.DAT", "PRAGMA page_size"));
  ASSERT_GT(std::stoi(page), 1) << page;
  {
    std::fstream io("data/KZ7PNTR.DAT", std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(static_cast<std::streamoff>(std::stoi(page) - 1) * pageSize);
    const std::string junk(static_cast<std::size_t>(pageSize), '\xA5');
    io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  hb.check([] {
      EXPECT_NE(screenDump().find("KZ7PNTR: DATA FILE IS DAMAGED"), std::string::npos) << screenDump();
    })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::G_OPENFILES), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DamagedPrinterFile,
    ::testing::Values(
        DamagedPage{"RecordsRoot", "SELECT rootpage FROM sqlite_master WHERE name = 'records'"},
        DamagedPage{"RecordsMiddle",
                    "SELECT pageno FROM dbstat WHERE name = 'records' AND pagetype = 'leaf' ORDER BY pageno "
                    "LIMIT 1 OFFSET (SELECT count(*) / 2 FROM dbstat WHERE name = 'records' AND pagetype = 'leaf')"},
        DamagedPage{"KeyIndexRoot", "SELECT rootpage FROM sqlite_master WHERE name = 'PNTR_KEY'"}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- A key rebuild that finds two equal keys ------------------------------------------------------

TEST_F(OpenFiles, RecordSetAsideByAKeyRebuildIsReportedAndEnterGoesOn) {
  makeTokenFile();
  makePrinterFile({"EPSON FX", "OKIDATA"});
  // While the key index was gone, another program stored a second "Epson FX".
  ASSERT_EQ(sql("data/KZ7PNTR.DAT",
                "DROP INDEX \"PNTR_KEY\"; INSERT INTO records(data, \"PNTR_KEY\") "
                "VALUES(cast(printf('%-690s', 'Epson FX') AS BLOB), x'00'); SELECT 'done'"),
            "done");
  hb.check([] {
      const std::string want = "KZ7PNTR: DUPLICATE KEY: 1 RECORD SET ASIDE";
      EXPECT_NE(screenDump().find(want), std::string::npos) << screenDump();
      EXPECT_NE(screenDump().find("Press Esc to quit program, Enter to continue"), std::string::npos);
    })
      .key(key::Enter);
  EXPECT_EQ(run(kz7::G_OPENFILES), -2);
  EXPECT_TRUE(kz7::KZ7PNTR().isOpen());
  EXPECT_EQ(kz7::KZ7PNTR().records(0), 2);
  closeAll();
  EXPECT_EQ(sql("data/KZ7PNTR.DAT", "SELECT cast(substr(data, 1, 8) AS TEXT) FROM records_duplicate"), "Epson FX");
}

}  // namespace
