// What only the PostgreSQL back end has: tables that are not ours, a server that cannot be reached,
// and a connection that the server ends while a station works.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "keyed_test_util.h"
#include "records/records.h"
#include "runtime/term/keys.h"
#include "runtime/keyed/postgres/store.h"
#include "runtime/keyed/store/keyedstore.h"
#include "support/eventually.h"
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

// The server ends a station's session (an administrator, an idle time-out) or restarts: the next
// call of any kind gets a new session and does its work, and the file is as the calls left it.
TEST_F(PostgresFile, AStationGoesOnInANewSessionWhenItsSessionEnds) {
  std::int64_t r1 = 0;
  auto count = [&] { return place.sql("SELECT count(*) FROM {records}"); };
  struct Call {
    const char* what;
    std::function<void()> run;
    std::function<void()> check;
  };
  const Call calls[] = {
      {"get", [&] { file.get(r1); }, [&] { EXPECT_EQ(trimmed(rec.name, sizeof rec.name), "one"); }},
      {"next", [&] { file.setStart(1); file.next(); }, [&] { EXPECT_EQ(file.pointer(), r1); }},
      {"add", [&] { fill("two"); file.add(); }, [&] { EXPECT_EQ(count(), "2"); }},
      {"hold, get and put",
       [&] {
         file.hold();
         file.get(r1);
         setField(rec.note, sizeof rec.note, "changed");
         if (rt::errorCode() == 0) file.put();
       },
       [&] { EXPECT_EQ(place.sql("SELECT convert_from(substr(data, 16, 7), 'UTF8') FROM {records}"), "changed"); }},
      {"put", [&] { setField(rec.note, sizeof rec.note, "put"); file.put(); },
       [&] { EXPECT_EQ(place.sql("SELECT convert_from(substr(data, 16, 3), 'UTF8') FROM {records}"), "put"); }},
      {"erase", [&] { file.erase(); }, [&] { EXPECT_EQ(count(), "0"); }},
      {"records", [&] { EXPECT_EQ(file.records(0), 1); }, [] {}},
  };
  for (bool restart : {false, true}) {
    for (const Call& c : calls) {
      SCOPED_TRACE(std::string(c.what) + (restart ? " after a restart of the server" : " after the session was ended"));
      file.close();
      place.remove();
      file.create();
      file.open();
      fill("one");
      file.add();
      ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
      r1 = file.pointer();
      if (restart) {
        std::string why;
        ASSERT_TRUE(pgRestart(why)) << why;
      } else {
        endStations();
      }
      c.run();
      EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
      c.check();
      EXPECT_EQ(place.sql("SELECT count(*) FROM {holds}"), "0");
    }
  }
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
                      "$$BEGIN PERFORM pg_sleep(120); RETURN OLD; END$$; "
                      "CREATE TRIGGER slow BEFORE DELETE ON {holds} FOR EACH ROW EXECUTE FUNCTION slow()"),
            "");
  pid_t cutter = spawn([&] {
    // Another program ends the station's session while it waits there.
    rt::postgres::Connection c;
    if (c.connect(place.pg->conninfo()) != 0) return 2;
    // A minute at most: on a loaded machine the statement may be slow to reach its wait, which
    // outlasts that, so the outcome never depends on the machine's speed.
    return kz7test::eventually(
               [&] {
                 rt::postgres::Result r(PQexec(c.get(), "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                                        "WHERE wait_event = 'PgSleep'"));
                 return r.rows() == 1 && r.text(0, 0) == "1";
               },
               std::chrono::minutes(1))
               ? 0
               : 1;
  });
  file.hold();
  file.get(r1);
  ASSERT_EQ(rt::errorCode(), 0);
  setField(rec.note, sizeof rec.note, "after");
  file.put();
  EXPECT_EQ(rt::errorCode(), rt::err::ServerShutDown) << rt::errorText();
  EXPECT_EQ(waitExit(cutter), 0);
  EXPECT_EQ(place.sql("SELECT convert_from(substr(data, 16, 6), 'UTF8') FROM {records}"), "before");
  // The station goes on in a new session. The hold it took went with the old one, so the same
  // write again is refused (another station may have changed the record meanwhile); a fresh read
  // under a new hold lets it write.
  ASSERT_EQ(place.sql("DROP TRIGGER slow ON {holds}"), "");
  file.put();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable) << rt::errorText();
  EXPECT_EQ(place.sql("SELECT count(*) FROM {holds}"), "0");
  EXPECT_EQ(place.sql("SELECT convert_from(substr(data, 16, 6), 'UTF8') FROM {records}"), "before");
  file.hold();
  file.get(r1);
  setField(rec.note, sizeof rec.note, "after");
  file.put();
  EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
  EXPECT_EQ(place.sql("SELECT convert_from(substr(data, 16, 5), 'UTF8') FROM {records}"), "after");
}

// The answer to a COMMIT is lost with the session: the station asks a new session what became of
// the transaction, and reports the write as done exactly when it was written, so that the user
// neither writes it a second time nor believes it written when it was not.
TEST_F(PostgresFile, ACommitWhoseAnswerIsLostIsReportedAsItEnded) {
  struct Case {
    const char* what;
    std::vector<const char*> setUp;  // makes the COMMIT wait in the server, where the session is ended
    // The server is restarted after setUp and after tearDown: a changed setting reaches the
    // server's processes with a restart at once, with a reload only in their own time.
    bool restart;
    const char* waitFor;  // the wait event of that COMMIT
    std::vector<const char*> tearDown;
    int code;             // what the add reports
    const char* records;  // what the file holds afterwards
  };
  const Case cases[] = {
      // Written, then waiting for a standby that never answers.
      {"committed", {"ALTER SYSTEM SET synchronous_standby_names = 'nobody'"}, true, "SyncRep",
       {"ALTER SYSTEM RESET synchronous_standby_names"}, 0, "1"},
      // A check at COMMIT that is still running: the transaction ends without being written.
      {"rolled back",
       {"CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN PERFORM pg_sleep(120); RETURN NULL; END$$; "
       "CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON {records} DEFERRABLE INITIALLY DEFERRED "
       "FOR EACH ROW EXECUTE FUNCTION slow()"},
       false, "PgSleep", {"DROP FUNCTION slow() CASCADE"}, rt::err::ServerShutDown, "0"},
  };
  // The station waits for the standby (the test cluster does not, for speed).
  std::string conninfo = place.pg->conninfo();
  const std::string options = "options='";
  conninfo.insert(conninfo.find(options) + options.size(), "-c synchronous_commit=on ");
  auto station = rt::postgres::makeBackEnd(conninfo);
  rt::keyed::BackEndOverride use(*station);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file.close();
    place.remove();
    file.create();
    for (const char* sql : c.setUp) ASSERT_EQ(place.sql(sql).rfind("error", 0), std::string::npos) << place.sql(sql);
    std::string why;
    if (c.restart) {
      ASSERT_TRUE(pgRestart(why)) << why;
    }
    file.open();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    const std::string waitFor = c.waitFor;
    pid_t cutter = spawn([&] {
      rt::postgres::Connection other;
      if (other.connect(place.pg->conninfo()) != 0) return 2;
      // A minute at most: on a loaded machine the statement may be slow to reach its wait, which
      // outlasts that, so the outcome never depends on the machine's speed.
      return kz7test::eventually(
                 [&] {
                   rt::postgres::Result r(PQexec(other.get(), ("SELECT count(pg_terminate_backend(pid)) FROM "
                                                               "pg_stat_activity WHERE wait_event = '" + waitFor + "'")
                                                                  .c_str()));
                   return r.rows() == 1 && r.text(0, 0) == "1";
                 },
                 std::chrono::minutes(1))
                 ? 0
                 : 1;
    });
    fill("one");
    file.add();
    const int code = rt::errorCode();
    const int cut = waitExit(cutter);
    for (const char* sql : c.tearDown) EXPECT_EQ(place.sql(sql).rfind("error", 0), std::string::npos);
    if (c.restart) {
      EXPECT_TRUE(pgRestart(why)) << why;
    }
    EXPECT_EQ(cut, 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(place.sql("SELECT count(*) FROM {records}"), c.records);
    // The station goes on: its next add is stored once, beside what the first one left.
    fill("two");
    file.add();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    EXPECT_EQ(file.records(0), std::stoll(c.records) + 1);
  }
}

// A transaction in which a statement failed is over on the server: its COMMIT is answered with
// ROLLBACK and nothing of it is written. The store reports that as a failure, and its next write
// goes through.
TEST_F(PostgresFile, ACommitAnsweredWithRollbackIsAFailure) {
  file.create();
  std::unique_ptr<rt::keyed::Store> store;
  ASSERT_EQ(rt::keyed::backEnd().open(def, false, store), 0);
  fill("one");
  const std::vector<rt::keyed::Bytes> keys{rt::keyed::foldedKey(def.keys[0], buf(), def.recordLength)};
  std::int64_t recno = 0;
  ASSERT_EQ(store->begin(), 0);
  ASSERT_EQ(store->insert(buf(), keys, recno), 0);
  EXPECT_EQ(store->insert(buf(), keys, recno), rt::err::DuplicateKey);
  EXPECT_NE(store->commit(), 0);
  EXPECT_EQ(place.sql("SELECT count(*) FROM {records}"), "0");
  ASSERT_EQ(store->begin(), 0);
  ASSERT_EQ(store->insert(buf(), keys, recno), 0);
  EXPECT_EQ(store->commit(), 0);
  EXPECT_EQ(place.sql("SELECT count(*) FROM {records}"), "1");
}

// A child made by fork() has a copy of the station's open files; closing them there (or its end)
// leaves the station's session alone: the station's hold stays, and its write goes through.
TEST_F(PostgresFile, AForkedChildsCloseLeavesTheParentsSessionAlone) {
  file.create();
  file.open();
  fill("one");
  file.add();
  const std::int64_t r1 = file.pointer();
  file.hold();
  file.get(r1);
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  const pid_t child = spawn([&] {
    file.close();
    return rt::errorCode();
  });
  ASSERT_EQ(waitExit(child), 0);
  // Another station still finds the record held.
  Rec other{};
  rt::KeyedFile second(def, reinterpret_cast<unsigned char*>(&other));
  second.open();
  second.get(r1);
  second.erase();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable) << rt::errorText();
  setField(rec.note, sizeof rec.note, "after");
  file.put();
  EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
  EXPECT_EQ(place.sql("SELECT convert_from(substr(data, 16, 5), 'UTF8') FROM {records}"), "after");
}

// A hold names the session that took it by its server process: the pid and the moment that
// process started. The server gives the pid of an ended session to later ones; such a session
// does not keep the hold alive, so the record may be written and the next open sweeps the hold.
TEST_F(PostgresFile, AHoldWhoseServerPidWasGivenToAnotherSessionIsNotLive) {
  struct Case {
    const char* what;
    const char* started;  // the hold's backend_start, beside the live session of its pid
    int erase;            // what another station's erase of the record gives
    const char* holdsAfterOpen;
  };
  const Case cases[] = {
      {"the holding session still runs", "backend_start", rt::err::RecordNotAvailable, "1"},
      {"another session has its pid now", "backend_start - interval '1 hour'", 0, "0"},
  };
  file.create();
  file.open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill("one");
    file.add();
    const std::int64_t r1 = file.pointer();
    // The test's own session stands for the holder, the pid of the hold being its own.
    ASSERT_EQ(place.sql("INSERT INTO {holds}(recno, owner, backend, backend_start, pid, since) SELECT " +
                        std::to_string(r1) + ", 4242, pid, " + c.started +
                        ", 4242, extract(epoch FROM now()) FROM pg_stat_activity WHERE pid = pg_backend_pid()"),
              "");
    file.get(r1);
    file.erase();
    EXPECT_EQ(rt::errorCode(), c.erase) << rt::errorText();
    file.open();
    EXPECT_EQ(place.sql("SELECT count(*) FROM {holds}"), c.holdsAfterOpen);
    EXPECT_EQ(place.sql("DELETE FROM {holds}; DELETE FROM {records}"), "");
  }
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
