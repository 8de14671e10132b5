// What only the PostgreSQL back end has: tables that are not ours, a server that cannot be reached,
// and a connection that the server ends while a station works.
#include <cstring>
#include <string>

#include "keyed_test_util.h"
#include "records/records.h"
#include "runtime/keys.h"
#include "runtime/postgres/store.h"
#include "support/headless_fixture.h"

using namespace kz7test;

namespace {

class PostgresFile : public ::testing::Test {
 protected:
  unsigned char* buf() { return reinterpret_cast<unsigned char*>(&rec); }
  void fill(const std::string& name) {
    rt::clearRecord(def, buf(), rt::Clear::Blank);
    setField(rec.name, sizeof rec.name, name);
  }
  // Ends the sessions of every station in the test's schema, as the server does when an
  // administrator ends them or the server stops.
  void endStations() {
    EXPECT_EQ(place.sql("SELECT count(pg_terminate_backend(pid)) > 0 FROM pg_stat_activity "
                        "WHERE application_name = 'kz7setup' AND pid <> pg_backend_pid()"),
              "t");
  }

  DataPlace place{Backend::Postgres};
  rt::FileDef def = makeDef(place.path.c_str());
  Rec rec{};
  rt::KeyedFile file{def, buf()};
};

TEST_F(PostgresFile, TablesThatAreNotOursGiveAClearError) {
  struct Case {
    const char* what;
    const char* sql;  // run on a fresh, good file KZ7TEST
    int open;         // what opening it gives
  };
  const Case cases[] = {
      {"a table of that name without our mark", "DELETE FROM kz7_files", rt::err::NotOurFile},
      {"another program's mark", "UPDATE kz7_files SET application = 7", rt::err::NotOurFile},
      {"a later layout", "UPDATE kz7_files SET version = 2", rt::err::NotOurFile},
      {"another record length", "UPDATE kz7_files SET record_length = 30", rt::err::BadRecordLength},
      {"the holds table gone", "DROP TABLE {holds}", rt::err::DamagedFile},
      {"no tables at all", "DROP TABLE {records}, {holds}, {count} CASCADE; DELETE FROM kz7_files", rt::err::FileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place.remove();
    file.create();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    EXPECT_EQ(place.sql(c.sql), "");
    file.open();
    EXPECT_EQ(rt::errorCode(), c.open) << rt::errorText();
    EXPECT_FALSE(file.isOpen());
  }
  // A table of our name that another program made is never replaced by a creation.
  place.remove();
  EXPECT_EQ(place.sql("CREATE TABLE {records}(x integer)"), "");
  file.create();
  EXPECT_EQ(rt::errorCode(), rt::err::FileExists);
}

TEST_F(PostgresFile, AServerThatCannotBeReachedIsAnErrorAtOnce) {
  auto nowhere = rt::postgres::makeBackEnd("host=" + place.dir.path() + " port=1 user=kz7 dbname=kz7test connect_timeout=2");
  rt::keyed::BackEndOverride use(*nowhere);
  file.open();
  EXPECT_EQ(rt::errorCode(), rt::err::CannotConnect);
  EXPECT_EQ(rt::errorText(), "CANNOT CONNECT TO THE DATABASE");
  file.create();
  EXPECT_EQ(rt::errorCode(), rt::err::CannotConnect);
}

// The server ends a station's session: every call after it fails at once with the server's reason
// (none waits for an answer that never comes), and the file stays as it was.
TEST_F(PostgresFile, ConnectionEndedByTheServerFailsEveryCallWithItsReason) {
  file.create();
  file.open();
  ASSERT_EQ(rt::errorCode(), 0);
  fill("one");
  file.add();
  const std::int64_t r1 = file.pointer();
  endStations();
  file.get(r1);
  EXPECT_EQ(rt::errorCode(), rt::err::ServerShutDown);
  EXPECT_EQ(rt::errorText(), "DATABASE SERVER ENDED THE CONNECTION");
  struct Call {
    const char* what;
    std::function<void()> run;
  };
  const Call calls[] = {{"get", [&] { file.get(r1); }},
                        {"next", [&] { file.setStart(1); file.next(); }},
                        {"add", [&] { fill("two"); file.add(); }},
                        {"put", [&] { file.put(); }},
                        {"hold", [&] { file.hold(); file.get(r1); }},
                        {"records", [&] { file.records(0); }}};
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    c.run();
    EXPECT_EQ(rt::errorCode(), rt::err::ConnectionLost);
    EXPECT_EQ(rt::errorText(), "DATABASE CONNECTION LOST");
  }
  file.close();
  file.open();  // a new connection
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(file.records(0), 1);
}

// A rewrite whose connection is ended half-way (the record changed, the hold not yet removed, the
// transaction not committed) leaves the record as it was before.
TEST_F(PostgresFile, ARewriteCutOffHalfWayLeavesTheRecordAsItWas) {
  file.create();
  file.open();
  fill("one");
  setField(rec.note, sizeof rec.note, "before");
  file.add();
  const std::int64_t r1 = file.pointer();
  // Removing the hold waits in the server, after the record has been rewritten.
  ASSERT_EQ(place.sql("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                      "$$BEGIN PERFORM pg_sleep(20); RETURN OLD; END$$; "
                      "CREATE TRIGGER slow BEFORE DELETE ON {holds} FOR EACH ROW EXECUTE FUNCTION slow()"),
            "");
  pid_t cutter = spawn([&] {
    // Another program ends the station's session while it waits there.
    rt::postgres::Connection c;
    if (c.connect(place.pg->conninfo()) != 0) return 2;
    for (int i = 0; i < 500; ++i) {
      rt::postgres::Result r(PQexec(c.get(), "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                             "WHERE wait_event = 'PgSleep'"));
      if (r.rows() == 1 && r.text(0, 0) == "1") return 0;
      usleep(10000);
    }
    return 1;
  });
  file.hold();
  file.get(r1);
  ASSERT_EQ(rt::errorCode(), 0);
  setField(rec.note, sizeof rec.note, "after");
  file.put();
  EXPECT_EQ(rt::errorCode(), rt::err::ServerShutDown) << rt::errorText();
  EXPECT_EQ(waitExit(cutter), 0);
  EXPECT_EQ(place.sql("SELECT convert_from(substr(data, 16, 6), 'UTF8') FROM {records}"), "before");
}

// The program-stop window shows the server's reason with the file's name.
class PostgresProgram : public WorkdirTest {};

TEST_F(PostgresProgram, StartingWithoutAServerStopsWithTheReason) {
  auto nowhere = rt::postgres::makeBackEnd("host=" + dir.path().string() + " port=1 user=kz7 dbname=kz7test");
  rt::keyed::BackEndOverride use(*nowhere);
  hb.check([] {
      EXPECT_NE(rt::screenDump().find("KZ7PNTR: CANNOT CONNECT TO THE DATABASE"), std::string::npos) << rt::screenDump();
      EXPECT_NE(rt::screenDump().find("Press Esc to quit program, Enter to continue"), std::string::npos);
    })
      .key(rt::key::Esc);
  EXPECT_EQ(run(kz7::G_OPENFILES), 1);
}

}  // namespace
