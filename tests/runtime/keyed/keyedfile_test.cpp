// Keyed files in one process, on both back ends: real files in a temporary folder (SQLite) and
// tables in a fresh schema of a throwaway cluster (PostgreSQL).
#include <sys/stat.h>

#include <climits>

#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "keyed_test_util.h"
#include "runtime/keyed/backends.h"
#include "support/other_user.h"

using namespace kz7test;

namespace {

// Fixture run once per back end: each test gets a fresh place from DataPlace, with a keyed file
// already created and opened there, and rec as the record area that file reads into and writes
// from. Every runtime call reports through the process-wide rt::errorCode and rt::errorText, so
// the tests check them right after each call.
class KeyedFileTest : public ::testing::TestWithParam<Backend> {
 protected:
  // ASSERT ends the test if create or open fails, since every test here assumes an open, empty
  // file.
  void SetUp() override {
    file.create();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    file.open();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  }

  // file was built over this address, so the buffer helpers and the file work on the same bytes of
  // rec.
  unsigned char* buf() { return reinterpret_cast<unsigned char*>(&rec); }

  // Clearing with Blank first gives every field not named here the blank pattern, so no byte from
  // an earlier read leaks into the key or into the record written next.
  void fill(const std::string& name, const std::string& note = "") {
    rt::clearRecord(def, buf(), rt::Clear::Blank);
    setField(rec.name, sizeof rec.name, name);
    setField(rec.note, sizeof rec.note, note);
  }

  // After a successful add, pointer() is the number given to the new record. EXPECT rather than
  // ASSERT lets a test go on and check what followed a failed add.
  std::int64_t add(const std::string& name, const std::string& note = "") {
    fill(name, note);
    file.add();
    EXPECT_EQ(rt::errorCode(), 0) << name << ": " << rt::errorText();
    return file.pointer();
  }

  std::string name() const { return trimmed(rec.name, sizeof rec.name); }

  // Names read from the position on in one direction until the read fails.
  std::vector<std::string> readOn(bool forward) {
    std::vector<std::string> out;
    for (;;) {
      forward ? file.next() : file.previous();
      if (rt::errorCode() != 0) break;
      out.push_back(name());
    }
    // The loop stops on any error, and this check fails the test for any error other than
    // RecordNotAvailable, such as damage. The position must already be set before the call.
    EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
    return out;
  }

  // The two-text form gives place.sql the SQLite and the PostgreSQL statement and the one-text
  // form serves both back ends. Tests expect an empty string back from statements that return no
  // row.
  std::string sql(const std::string& sqlite, const std::string& postgres) { return place.sql(sqlite, postgres); }
  std::string sql(const std::string& both) { return place.sql(both); }
  bool onSqlite() const { return place.backend == Backend::Sqlite; }

  // Members are initialised in declaration order. path copies place.path, def is built from path's
  // characters, and file takes def and rec's address. Moving any of these above the one it uses
  // would hand it an unbuilt object.
  DataPlace place{GetParam()};
  std::string path = place.path;
  rt::FileDef def = makeDef(path.c_str());
  Rec rec{};
  rt::KeyedFile file{def, buf()};
};

// backendName names each instance, so a failure shows which back end it came from.
INSTANTIATE_TEST_SUITE_P(Backends, KeyedFileTest, kBothBackends, backendName);

// Checks a fixed table of codes against their texts. Then every code from 1 to 99 must give at
// most 37 characters with no ASCII lowercase letter. Bytes above 127 pass the lowercase check.
TEST(ErrorState, TextsAreUpperCaseAndFitTheStopWindow) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {{2, "FILE NOT FOUND"},       {3, "PATH NOT FOUND"},          {5, "ACCESS DENIED"},
                        {33, "RECORD NOT AVAILABLE"}, {35, "RECORD NOT FOUND"},       {40, "CREATES DUPLICATE KEY"},
                        {46, "KEY FILE MUST BE REBUILT"}, {39, "DISK FULL"},          {80, "FILE ALREADY EXISTS"}};
  for (const auto& c : cases) EXPECT_EQ(rt::errorTextFor(c.code), c.text);
  for (int code = 1; code < 100; ++code) {
    std::string t = rt::errorTextFor(code);
    EXPECT_LE(t.size(), 37u) << code;
    for (char ch : t) EXPECT_FALSE(ch >= 'a' && ch <= 'z') << t;
  }
  // Code 7 is not in the table and comes back as the word ERROR followed by the number.
  EXPECT_EQ(rt::errorTextFor(7), "ERROR 7");
  // The error state is one value for the process: setError replaces it, and clearError empties
  // both the code and the text.
  rt::setError(35);
  EXPECT_EQ(rt::errorCode(), 35);
  EXPECT_EQ(rt::errorText(), "RECORD NOT FOUND");
  rt::clearError();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_TRUE(rt::errorText().empty());
}

// Clears the same record three ways and compares each field byte for byte. Text fields get one
// byte throughout, while the numeric fields get a pattern of their own for each mode.
TEST(ClearRecord, BlankLowAndHighFollowTheFieldTypes) {
  rt::FileDef def = makeDef("unused");
  Rec rec{};
  auto* b = reinterpret_cast<unsigned char*>(&rec);
  struct Case {
    rt::Clear how;
    unsigned char text, num;
    unsigned char sh[2];
    unsigned char lg[4];
  };
  const Case cases[] = {
      {rt::Clear::Blank, ' ', 0, {0, 0}, {0, 0, 0, 0}},
      {rt::Clear::Low, 0x00, 0, {0x00, 0x80}, {0, 0, 0, 0x80}},
      {rt::Clear::High, 0xFF, 0xFF, {0xFF, 0x7F}, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    // The filler byte differs from every expected value in the table, so a byte that clearRecord
    // skipped would fail the comparison.
    std::memset(b, 0x55, sizeof rec);
    rt::clearRecord(def, b, c.how);
    for (char ch : rec.name) EXPECT_EQ(static_cast<unsigned char>(ch), c.text);
    for (char ch : rec.note) EXPECT_EQ(static_cast<unsigned char>(ch), c.text);
    EXPECT_EQ(rec.num, c.num);
    EXPECT_EQ(0, std::memcmp(rec.sh, c.sh, 2));
    EXPECT_EQ(0, std::memcmp(rec.lg, c.lg, 4));
  }
}

// No fixture work here, because the test needs the file not to exist yet.
class KeyedFileOpen : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, KeyedFileOpen, kBothBackends, backendName);

TEST_P(KeyedFileOpen, MissingFileFolderAndExistingFile) {
  DataPlace place(GetParam());
  std::string path = place.path;
  // A folder under the scratch place that is never made, so opening and creating there give
  // PathNotFound.
  std::string nofolder = place.dir.path() + "/nothere/KZ7TEST.DAT";
  rt::FileDef def = makeDef(path.c_str()), def2 = makeDef(nofolder.c_str());
  Rec rec{};
  rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&rec)), g(def2, reinterpret_cast<unsigned char*>(&rec));
  f.open();
  EXPECT_EQ(rt::errorCode(), rt::err::FileNotFound);
  EXPECT_EQ(rt::errorText(), "FILE NOT FOUND");
  EXPECT_FALSE(f.isOpen());
  if (GetParam() == Backend::Sqlite) {  // a database has no folders
    g.open();
    EXPECT_EQ(rt::errorCode(), rt::err::PathNotFound);
    g.create();
    EXPECT_EQ(rt::errorCode(), rt::err::PathNotFound);
  }
  // The first create succeeds and the second finds the file and gives FileExists. The file is then
  // opened by a separate call.
  f.create();
  EXPECT_EQ(rt::errorCode(), 0);
  f.create();
  EXPECT_EQ(rt::errorCode(), rt::err::FileExists);
  f.open();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(f.records(0), 0);
  f.next();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  // On an empty file, setStart leaves both end indicators true at once.
  f.setStart(1);
  EXPECT_TRUE(f.eof());
  EXPECT_TRUE(f.bof());
  // After close, every call that needs the file gives InvalidHandle. The lambdas capture f by
  // reference, so each one runs against the closed object.
  f.close();
  struct Call {
    const char* what;
    std::function<void()> run;
  };
  const Call calls[] = {{"get", [&] { f.get(1); }}, {"next", [&] { f.next(); }}, {"add", [&] { f.add(); }},
                        {"put", [&] { f.put(); }},  {"erase", [&] { f.erase(); }}, {"setStart", [&] { f.setStart(1); }}};
  for (const auto& c : calls) {
    c.run();
    EXPECT_EQ(rt::errorCode(), rt::err::InvalidHandle) << c.what;
  }
}

TEST_P(KeyedFileTest, AddGetPutEraseAndRecordNumbers) {
  auto r1 = add("alpha", "one");
  auto r2 = add("beta", "two");
  EXPECT_NE(r1, r2);
  EXPECT_EQ(file.records(0), 2);
  EXPECT_EQ(file.records(1), 2);

  file.get(r1);
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(name(), "alpha");
  EXPECT_EQ(file.pointer(), r1);

  // The copy lets memcmp prove that a failed get leaves the whole buffer untouched, not only the
  // key.
  Rec before = rec;
  file.get(999);
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound);
  EXPECT_EQ(0, std::memcmp(&before, &rec, sizeof rec));
  // Number 0 is never a record. Unlike the get of 999, this case also checks that the pointer is
  // reset to 0.
  file.get(0);
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound);
  EXPECT_EQ(file.pointer(), 0);

  // fill blanks note, so the lookup matches on name alone after case folding. The found record
  // overwrites the buffer, which is why note then reads two.
  fill("BETA");
  file.getByKey(1);
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(file.pointer(), r2);
  EXPECT_EQ(trimmed(rec.note, 9), "two");
  fill("gamma");
  file.getByKey(1);
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound);

  file.get(r2);
  setField(rec.note, 9, "changed");
  file.put();
  EXPECT_EQ(rt::errorCode(), 0);
  // Reading r1 between the rewrite and the read of r2 makes the final check come from the store,
  // not from what was left in rec.
  file.get(r1);
  file.get(r2);
  EXPECT_EQ(trimmed(rec.note, 9), "changed");

  // erase deletes the current record and leaves none current, so the erase and put that follow
  // have no record and give RecordNotFound.
  file.erase();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(file.pointer(), 0);
  file.get(r2);
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound);
  file.erase();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound);
  file.put();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound);

  // A deleted record's number is never given to a new record.
  auto r3 = add("delta");
  EXPECT_GT(r3, r2);
}

// A record put back under the number it had (the configuration file's record 1): the file keeps
// giving new records numbers above every one given, and a number in use is refused.
TEST_P(KeyedFileTest, AddUnderAGivenRecordNumber) {
  const auto r1 = add("alpha", "one");
  const auto r2 = add("beta", "two");
  file.get(r1);
  file.erase();
  ASSERT_EQ(rt::errorCode(), 0);

  fill("alpha", "again");
  // add with a number stores the record under that number when it is free. The count stays 2
  // because r1 was erased first.
  file.add(r1);
  EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
  EXPECT_EQ(file.pointer(), r1);
  EXPECT_EQ(file.records(0), 2);
  // Another record is read first, so the note checked below comes from the stored r1.
  file.get(r2);
  file.get(r1);
  EXPECT_EQ(trimmed(rec.note, 9), "again");

  fill("gamma");
  file.add(r2);  // taken
  EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
  EXPECT_EQ(file.records(0), 2);
  const auto r3 = add("gamma");
  EXPECT_GT(r3, r2);

  // Beyond every number given: the next new record comes after it.
  fill("delta");
  // Worked example: with r3 = 3, add(13) succeeds and the plain add after it gets 14, whatever
  // numbers lie between.
  file.add(r3 + 10);
  EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
  EXPECT_EQ(add("epsilon"), r3 + 11);
  // Five records: alpha, beta, gamma, delta and epsilon. The refused add(r2) added nothing.
  EXPECT_EQ(file.records(0), 5);
  fill("zeta");
  // Number 0 is refused. Only a nonzero code is required, not a particular one.
  file.add(0);
  EXPECT_NE(rt::errorCode(), 0);
}

TEST_P(KeyedFileTest, KeysDifferingOnlyInCaseAreDuplicates) {
  auto r1 = add("Printer");
  auto r2 = add("other");
  fill("PRINTER");
  file.add();
  EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
  EXPECT_EQ(rt::errorText(), "CREATES DUPLICATE KEY");
  // The failed add leaves the pointer on the last record added and the count unchanged.
  EXPECT_EQ(file.pointer(), r2);
  EXPECT_EQ(file.records(0), 2);

  // duplicate(): another record than the current one has the buffer's key value.
  struct Case {
    std::int64_t current;
    const char* value;
    bool duplicate;
  };
  // duplicate(1) is true only when a record other than the current one holds the folded value.
  // With r2 current, printer matches r1; with r1 current, printer is its own key and gives false.
  const Case cases[] = {{r2, "printer", true}, {r1, "printer", false}, {r1, "OTHER", true}, {r1, "new", false}};
  for (const auto& c : cases) {
    file.get(c.current);
    setField(rec.name, 8, c.value);
    EXPECT_EQ(file.duplicate(1), c.duplicate) << c.value;
    // duplicate answers through its return value and sets no error.
    EXPECT_EQ(rt::errorCode(), 0);
  }

  // A rewrite onto another record's key fails and leaves both records as they were.
  file.get(r2);
  setField(rec.name, 8, "pRINTER");
  file.put();
  EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
  file.get(r2);
  EXPECT_EQ(name(), "other");
  // Rewriting a record with its own key in another case is allowed.
  setField(rec.name, 8, "OTHER");
  file.put();
  EXPECT_EQ(rt::errorCode(), 0);
}

// Keys fold to upper case, so zulu becomes ZULU and sorts before [, which it would not do if
// folded to lower case. A\0B sorts before A B because the zero byte is compared rather than taken
// as an end. Both accented names are added without a duplicate error and sort by their raw first
// bytes, so bytes above 127 are not folded.
TEST_P(KeyedFileTest, KeyOrderIsByteOrderOfTheFoldedKey) {
  const std::string names[] = {std::string("\xE9t\xE9", 3), std::string("A\0B", 3), "zulu", std::string("\x7F", 1),
                               std::string("\xC9T\xC9", 3), "Mike", std::string("A B", 3), "alpha", "ALPHA2", "["};
  for (const auto& n : names) add(n);
  file.setStart(1);
  auto got = readOn(true);
  const std::vector<std::string> want = {std::string("A\0B", 3), "A B", "alpha", "ALPHA2", "Mike", "zulu", "[",
                                         std::string("\x7F", 1), std::string("\xC9T\xC9", 3), std::string("\xE9t\xE9", 3)};
  EXPECT_EQ(got, want);
  // setEnd followed by previous reads must give exactly the reverse of the forward reads.
  file.setEnd(1);
  got = readOn(false);
  EXPECT_EQ(got, std::vector<std::string>(want.rbegin(), want.rend()));
}

// Three records with keys BB, DD, FF (stored in mixed case) and every way of positioning.
class PositionTest : public KeyedFileTest {
 protected:
  // The record numbers are kept for the cases that position on a key together with a record
  // number.
  void SetUp() override {
    KeyedFileTest::SetUp();
    rb = add("bb");
    rd = add("DD");
    rf = add("Ff");
  }
  std::int64_t rb = 0, rd = 0, rf = 0;
};
INSTANTIATE_TEST_SUITE_P(Backends, PositionTest, kBothBackends, backendName);

// How a case positions: setStart or setEnd on the key order, set on the key in the buffer, or set
// on that key together with a record number.
enum class At { Start, End, Value, ValueRecno };
struct PositionCase {
  const char* what;
  At at;
  const char* value;
  int recno;        // 1, 2, 3 = the records bb, DD, Ff; other values as given
  // A count handed to skip after positioning; 0 means no skip.
  int skip;
  const char* next; // "" = no record (33)
  const char* prev;
  // The end indicators expected right after positioning and skipping, before any read.
  bool eof, bof;
};

// A key position sits before the first key not below it, and a key with its own record number sits
// on that record, so next and previous both read it. A skip of n passes n records as n reads
// would: start skip 3 passes bb, DD and Ff, and previous then gives DD. A skip beyond the records
// leaves the plain end or start, so after start skip 4, previous gives Ff. INT_MAX and INT_MIN act
// as such skips.
const PositionCase kPositions[] = {
    {"start", At::Start, "", 0, 0, "bb", "", false, true},
    {"end", At::End, "", 0, 0, "", "Ff", true, false},
    {"below the first", At::Value, "A", 0, 0, "bb", "", false, true},
    {"at the first, other case", At::Value, "BB", 0, 0, "bb", "", false, true},
    {"between keys", At::Value, "c", 0, 0, "DD", "bb", false, false},
    {"at a key", At::Value, "dd", 0, 0, "DD", "bb", false, false},
    {"beyond the last", At::Value, "G", 0, 0, "", "Ff", true, false},
    {"bytes above 127", At::Value, "\xFF", 0, 0, "", "Ff", true, false},
    {"key and its record", At::ValueRecno, "dd", 2, 0, "DD", "DD", false, false},
    {"first key and its record", At::ValueRecno, "bb", 1, 0, "bb", "bb", false, false},
    {"key and a later number", At::ValueRecno, "DD", 999, 0, "Ff", "DD", false, false},
    {"key and number 0", At::ValueRecno, "DD", 0, 0, "DD", "bb", false, false},
    {"start, skip 1", At::Start, "", 0, 1, "DD", "", false, true},
    {"start, skip 3", At::Start, "", 0, 3, "", "DD", true, false},
    {"start, skip past the end", At::Start, "", 0, 4, "", "Ff", true, false},
    {"end, skip -1", At::End, "", 0, -1, "", "DD", true, false},
    {"end, skip -3", At::End, "", 0, -3, "DD", "", false, true},
    {"end, skip before the start", At::End, "", 0, -5, "bb", "", false, true},
    {"start, skip the largest count", At::Start, "", 0, INT_MAX, "", "Ff", true, false},
    {"end, skip the largest count back", At::End, "", 0, INT_MIN, "bb", "", false, true},
    {"between keys, skip 1", At::Value, "C", 0, 1, "Ff", "bb", false, false},
    {"between keys, skip -1", At::Value, "C", 0, -1, "DD", "", false, true},
    {"key and record, skip 1", At::ValueRecno, "DD", 2, 1, "Ff", "bb", false, false},
    {"key and record, skip -1", At::ValueRecno, "DD", 2, -1, "Ff", "bb", false, false},
};

TEST_P(PositionTest, NextPreviousEofBofAfterEachPositioning) {
  // Maps 1, 2 and 3 to the numbers given in SetUp and passes any other value, such as 999 or 0,
  // through as a record number.
  auto recnoOf = [&](int r) -> std::int64_t { return r == 1 ? rb : r == 2 ? rd : r == 3 ? rf : r; };
  auto position = [&](const PositionCase& c) {
    fill(c.value);
    switch (c.at) {
      case At::Start: file.setStart(1); break;
      case At::End: file.setEnd(1); break;
      case At::Value: file.set(1); break;
      case At::ValueRecno: file.set(1, recnoOf(c.recno)); break;
    }
    // An ASSERT inside the lambda returns only from the lambda, so a failed positioning is
    // reported and the loop goes on.
    ASSERT_EQ(rt::errorCode(), 0);
    if (c.skip) {
      // The buffer is filled before the skip, so the check after it shows that skip moves the
      // position without reading into the buffer.
      fill("skipped");
      file.skip(c.skip);
      EXPECT_EQ(name(), "skipped") << c.what;
    }
  };
  for (const auto& c : kPositions) {
    SCOPED_TRACE(c.what);
    position(c);
    EXPECT_EQ(file.eof(), c.eof);
    EXPECT_EQ(file.bof(), c.bof);
    // A read that finds nothing must leave the buffer as it was, and the filler name makes that
    // visible.
    fill("unchngd");
    file.next();
    EXPECT_EQ(rt::errorCode() == 0 ? name() : std::string(), c.next);
    if (*c.next == 0) {
      EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
      EXPECT_EQ(name(), "unchngd");
    }
    // The next read moved the position, so the case is positioned again before previous is tried.
    position(c);
    fill("unchngd");
    file.previous();
    EXPECT_EQ(rt::errorCode() == 0 ? name() : std::string(), c.prev);
    if (*c.prev == 0) {
      EXPECT_EQ(name(), "unchngd");
    }
  }
}

TEST_P(PositionTest, ReadsMoveFromTheRecordReadAndEndIndicatorsFollow) {
  // Trace: next reads bb and then DD, and previous moves back from DD to bb. eof and bof follow
  // the record read last, not a position between records.
  file.setStart(1);
  file.next();
  file.next();
  EXPECT_EQ(name(), "DD");
  file.previous();
  EXPECT_EQ(name(), "bb");
  EXPECT_TRUE(file.bof());  // the first record has been read
  EXPECT_FALSE(file.eof());
  file.next();
  file.next();
  EXPECT_EQ(name(), "Ff");
  EXPECT_TRUE(file.eof());  // the last record has been read
  file.next();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  EXPECT_EQ(name(), "Ff");
  EXPECT_TRUE(file.eof());
  // The failed read did not move the position: previous gives the one before the last record read.
  file.previous();
  EXPECT_EQ(name(), "DD");
  EXPECT_EQ(file.pointer(), rd);
}

// Reading by number or by key does not move the key-order position. After bb, reading Ff by number
// still leaves next at DD. After DD, reading bb by key leaves next at Ff.
TEST_P(PositionTest, ReadingByNumberKeepsTheSequentialPosition) {
  file.setStart(1);
  file.next();
  file.get(rf);
  EXPECT_EQ(name(), "Ff");
  EXPECT_EQ(file.pointer(), rf);
  file.next();
  EXPECT_EQ(name(), "DD");
  fill("bb");
  file.getByKey(1);
  file.next();
  EXPECT_EQ(name(), "Ff");
}

// The position is kept as a key, not as rows fetched earlier, so cc, added after bb was read, is
// the next record.
TEST_P(PositionTest, ChangesOfOtherRecordsShowInTheNextRead) {
  file.setStart(1);
  file.next();  // bb
  auto rc = add("cc");
  file.next();
  EXPECT_EQ(file.pointer(), rc);
  // Erasing DD, made current by get, does not break the sequence: next continues from cc to Ff.
  file.get(rd);
  file.erase();
  file.next();
  EXPECT_EQ(name(), "Ff");
  // The record at a key-and-number position was deleted: the reads give its neighbours.
  fill("cc");
  file.set(1, rc);
  file.get(rc);
  file.erase();
  file.next();
  EXPECT_EQ(name(), "Ff");
  fill("cc");
  file.set(1, rc);
  file.previous();
  EXPECT_EQ(name(), "bb");
}

// aa was added last, so it comes last in record-number order although its key sorts first.
TEST_P(PositionTest, PhysicalOrderIsRecordNumberOrder) {
  auto ra = add("aa");
  file.setPhysical();
  std::vector<std::int64_t> seen;
  for (file.next(); rt::errorCode() == 0; file.next()) seen.push_back(file.pointer());
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{rb, rd, rf, ra}));
  // Order 0 with a record number sits on that record, so previous reads the record itself, as a
  // key-and-record position does.
  file.set(0, rd);
  file.previous();
  EXPECT_EQ(file.pointer(), rd);
  file.previous();
  EXPECT_EQ(file.pointer(), rb);
  // Trace: from the end, skip -2 passes aa and Ff, and next then moves forward from Ff to aa.
  file.setEnd(0);
  file.skip(-2);
  file.next();
  EXPECT_EQ(file.pointer(), ra);
}

// Reading several records at once ends exactly where as many single reads end: the same records,
// the same position afterwards, the same current record, end indicators and error state.
TEST_P(PositionTest, ReadingSeveralAtOnceIsLikeReadingOneByOne) {
  struct Case {
    const char* what;
    std::function<void()> position;
    bool forward;
    int count;
  };
  const Case cases[] = {
      {"start, two", [&] { file.setStart(1); }, true, 2},
      {"start, all and more", [&] { file.setStart(1); }, true, 5},
      {"end, back two", [&] { file.setEnd(1); }, false, 2},
      {"end, back all and more", [&] { file.setEnd(1); }, false, 4},
      {"at DD and its record, one", [&] { fill("dd"); file.set(1, rd); }, true, 1},
      {"after a skip, two", [&] { file.setStart(1); file.skip(1); }, true, 2},
      {"after a skip back, back two", [&] { file.setEnd(1); file.skip(-1); }, false, 2},
      {"past the end", [&] { file.setStart(1); file.skip(3); }, true, 2},
      {"physical order", [&] { file.setPhysical(); }, true, 2},
  };
  struct Outcome {
    std::vector<std::string> names;
    std::int64_t pointer;
    int code;
    bool eof, bof;
    std::string next;
  };
  auto finish = [&](std::vector<std::string> names) {
    // The outcome is taken before the extra next. That read then records what a further read
    // gives, or (none) when it fails.
    Outcome o{std::move(names), file.pointer(), rt::errorCode(), file.eof(), file.bof(), ""};
    file.next();
    o.next = rt::errorCode() == 0 ? name() : "(none)";
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.position();
    std::vector<std::string> single;
    for (int i = 0; i < c.count; ++i) {
      c.forward ? file.next() : file.previous();
      if (rt::errorCode() != 0) break;
      single.push_back(name());
    }
    Outcome one = finish(single);
    c.position();
    std::vector<std::string> batch;
    auto each = [&] { batch.push_back(name()); };
    // readNext and readPrevious call each with every record as it lands in rec, and return how
    // many they read.
    int n = c.forward ? file.readNext(c.count, each) : file.readPrevious(c.count, each);
    EXPECT_EQ(n, static_cast<int>(batch.size()));
    Outcome many = finish(batch);
    // The one-by-one loop may end on a failed read, so its error code is not compared. The batch's
    // code is checked against its own rule below.
    EXPECT_EQ(many.names, one.names);
    EXPECT_EQ(many.pointer, one.pointer);
    EXPECT_EQ(many.eof, one.eof);
    EXPECT_EQ(many.bof, one.bof);
    EXPECT_EQ(many.next, one.next);
    // A batch that read something ends without an error, as the last single read that found one.
    EXPECT_EQ(many.code, batch.empty() ? rt::err::RecordNotAvailable : 0);
  }
}

// A store's read hands its rows over one at a time and ends when the receiver says stop: no row
// after that reaches it, however many the read asked for.
TEST_P(KeyedFileTest, AStoreReadEndsWhenItsReceiverSaysStop) {
  std::vector<std::int64_t> recnos;
  for (const char* n : {"bb", "aa", "dd", "cc", "ee"}) recnos.push_back(add(n));
  std::unique_ptr<rt::keyed::Store> store;
  // Opens the back end's store for def directly, beside the runtime file, so that readOn can be
  // called on it.
  ASSERT_EQ(rt::keyed::backEnd().open(def, false, store), 0);
  // The two end positions hold the largest record number or a key of nine 0xFF bytes. Every stored
  // key sorts before that key, so a backward read starts at the last record.
  const rt::keyed::Position start{}, startOfKey{1, {}, 0, false}, end{0, {}, std::numeric_limits<std::int64_t>::max(), false},
      endOfKey{1, rt::keyed::Bytes(9, 0xFF), 0, false};
  struct Case {
    const char* what;
    rt::keyed::Position from;
    bool forward;
    int stopAfter;
    std::vector<std::int64_t> handed;
  };
  const Case cases[] = {
      {"record numbers, first of five", start, true, 1, {recnos[0]}},
      {"record numbers, three of five", start, true, 3, {recnos[0], recnos[1], recnos[2]}},
      {"record numbers backward, two", end, false, 2, {recnos[4], recnos[3]}},
      {"the key, two", startOfKey, true, 2, {recnos[1], recnos[0]}},
      {"the key backward, three", endOfKey, false, 3, {recnos[4], recnos[2], recnos[3]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::int64_t> handed;
    // Each read asks for five rows, and the receiver returns false on the stopAfter-th row. With
    // stopAfter 1, the size after the first row is 1, which is not below 1, so reading stops
    // there. readOn still returns 0 when stopped this way.
    EXPECT_EQ(store->readOn(c.from, c.forward, 5, [&](const rt::keyed::Row& r) {
      handed.push_back(r.recno);
      return static_cast<int>(handed.size()) < c.stopAfter;
    }),
              0);
    EXPECT_EQ(handed, c.handed);
  }
}

// Skips add up in one direction; a skip the other way starts from where the first one ended.
TEST_P(PositionTest, SkipsAddUpAndTurnBack) {
  struct Case {
    std::vector<int> skips;
    const char* next;
    const char* previous;
  };
  const Case cases[] = {
      {{1, 1}, "Ff", "bb"},
      {{2, -1}, "DD", ""},
      {{3, -1}, "Ff", "bb"},
      {{5, -2}, "Ff", "bb"},
      {{-1, 2}, "Ff", "bb"},
  };
  // Trace: {2, -1} passes bb and DD, then the skip back starts from DD and passes bb, so next
  // gives DD and previous gives nothing. {5, -2} goes past the end, then back over Ff and DD. {-1,
  // 2} finds nothing before the start, then passes bb and DD.
  for (const Case& c : cases) {
    for (bool forward : {true, false}) {
      std::string trace;
      for (int k : c.skips) trace += std::to_string(k) + " ";
      SCOPED_TRACE(trace + (forward ? "then next" : "then previous"));
      // Each run starts from setStart, so earlier runs leave nothing behind.
      file.setStart(1);
      for (int k : c.skips) file.skip(k);
      forward ? file.next() : file.previous();
      EXPECT_EQ(rt::errorCode() == 0 ? name() : std::string(), forward ? c.next : c.previous);
    }
  }
}

// ---- the key index ------------------------------------------------------------------------------

TEST_P(KeyedFileTest, DroppedKeyIndexIsRebuilt) {
  add("one", "1");
  add("Two", "2");
  add("three", "3");
  file.close();
  // One text serves both back ends, and the braces are handed to place.sql as they stand.
  EXPECT_EQ(sql("DROP INDEX {index}"), "");
  file.open();
  // With the index gone, the file refuses to open and stays closed until buildKeys has run.
  // buildKeys works on the closed file.
  EXPECT_EQ(rt::errorCode(), rt::err::RebuildKeys);
  EXPECT_EQ(rt::errorText(), "KEY FILE MUST BE REBUILT");
  EXPECT_FALSE(file.isOpen());
  file.buildKeys();
  EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
  file.open();
  ASSERT_EQ(rt::errorCode(), 0);
  file.setStart(1);
  // Key order of the folded names: ONE, THREE, TWO.
  EXPECT_EQ(readOn(true), (std::vector<std::string>{"one", "three", "Two"}));
  fill("TWO");
  file.add();
  // The rebuilt index is unique again on the folded key.
  EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
}

// The record count belongs to the key file: missing, or out of step with the records, it is rebuilt
// like a lost index, and the count is right again.
TEST_P(KeyedFileTest, RecordCountOutOfStepIsRebuilt) {
  const std::pair<const char*, const char*> damage[] = {
      {"DROP TRIGGER record_added; DROP TRIGGER record_removed; DROP TABLE record_count", "DROP TABLE {count}"},
      {"UPDATE record_count SET n = n + 1", "UPDATE {count} SET n = n + 1"},
      {"DROP TRIGGER record_removed; DELETE FROM records WHERE recno = 1",
       "ALTER TABLE {records} DISABLE TRIGGER kz7test_counted; DELETE FROM {records} WHERE recno = 1"},
      {"DROP TRIGGER record_added", "DROP TRIGGER kz7test_counted ON {records}"},
  };
  for (const auto& [sqlite, postgres] : damage) {
    SCOPED_TRACE(sqlite);
    // Each damage starts from a new file of three records, so one case's damage does not carry
    // into the next.
    file.close();
    place.remove();
    file.create();
    file.open();
    add("one");
    add("two");
    add("three");
    file.close();
    EXPECT_EQ(sql(sqlite, postgres), "");
    // The count is taken straight from the table after the damage, as the value the rebuilt count
    // must match.
    const std::int64_t records = std::stoll(sql("SELECT count(*) FROM {records}"));
    file.open();
    EXPECT_EQ(rt::errorCode(), rt::err::RebuildKeys);
    file.buildKeys();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    file.open();
    ASSERT_EQ(rt::errorCode(), 0);
    EXPECT_EQ(file.records(0), records);
    // Adding and erasing after the rebuild checks that the count keeps following the records.
    // Record 1 is already gone after the third damage, hence the guard on the erase.
    add("four");
    file.get(1);
    if (rt::errorCode() == 0) file.erase();
    EXPECT_EQ(file.records(0), std::stoll(sql("SELECT count(*) FROM {records}")));
  }
}

TEST_P(KeyedFileTest, KeyColumnsOutOfStepWithTheRecordsAreRecomputed) {
  add("one");
  add("two");
  file.close();
  // Another program rewrote the key column, and the index is replaced by a plain one.
  EXPECT_EQ(sql("DROP INDEX {index}; UPDATE {records} SET {key} = x'00'; CREATE INDEX {index} ON {records}({key})",
                "DROP INDEX {index}; UPDATE {records} SET {key} = '\\x00'; CREATE INDEX {index} ON {records}({key})"),
            "");
  file.open();
  EXPECT_EQ(rt::errorCode(), rt::err::RebuildKeys);
  file.buildKeys();
  EXPECT_EQ(rt::errorCode(), 0);
  file.open();
  fill("TWO");
  // TWO finds two only if buildKeys recomputed the key column from the record data rather than
  // keeping the rewritten values.
  file.getByKey(1);
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(name(), "two");
}

TEST_P(KeyedFileTest, RebuildWithDuplicateKeysKeepsEveryRecord) {
  auto r1 = add("same");
  add("other");
  file.close();
  // A record with the same key (other case) slipped in while there was no index.
  std::string data(24, ' ');
  // A 24-byte record holding SAME and blanks, written as upper-case hex for the SQL blob literal.
  // The key column is given a wrong value and left to the rebuild.
  data.replace(0, 4, "SAME");
  std::string hex;
  for (unsigned char c : data) {
    char h[3];
    // Each byte becomes two hex digits, and a buffer of three holds them and the terminator.
    std::snprintf(h, sizeof h, "%02X", c);
    hex += h;
  }
  EXPECT_EQ(sql("DROP INDEX {index}; INSERT INTO records(data, NAME_KEY) VALUES(x'" + hex + "', x'00')",
                "DROP INDEX {index}; INSERT INTO {records}(recno, data, {key}) VALUES(100, '\\x" + hex + "', '\\x00')"),
            "");
  file.open();
  EXPECT_EQ(rt::errorCode(), rt::err::RebuildKeys);
  file.buildKeys();
  // The rebuild reports DuplicateKey yet leaves the file usable: it opens, holds two records, and
  // the extra record sits in the duplicate table.
  EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
  file.open();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(file.records(0), 2);
  fill("SAME");
  file.getByKey(1);
  EXPECT_EQ(file.pointer(), r1);  // the lower record number stays
  file.close();
  EXPECT_EQ(sql("SELECT count(*) FROM {duplicate}"), "1");
  if (onSqlite()) {
    EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
  }
}

TEST_P(KeyedFileTest, RebuildOfAnOpenFile) {
  add("b");
  add("a");
  // buildKeys on an open file leaves it open and readable in key order.
  file.buildKeys();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_TRUE(file.isOpen());
  file.setStart(1);
  EXPECT_EQ(readOn(true), (std::vector<std::string>{"a", "b"}));
}

// ---- files that are not ours or are damaged ------------------------------------------------------

TEST(KeyedFileBad, EachBadFileGivesAClearError) {
  // SQLite only: files are written byte by byte and opened with sqlite3 directly.
  ScratchDir dir;
  std::string path = dir.path() + "/KZ7TEST.DAT";
  rt::FileDef def = makeDef(path.c_str());
  Rec rec{};
  // Builds a valid file of 300 records. The checkpoint with TRUNCATE moves all pages into the main
  // file, so cutting that file damages real data.
  auto good = [&] {
    std::filesystem::remove(path);
    rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&rec));
    f.create();
    f.open();
    for (int i = 0; i < 300; ++i) {
      rt::clearRecord(def, reinterpret_cast<unsigned char*>(&rec), rt::Clear::Blank);
      setField(rec.name, 8, "N" + std::to_string(i));
      f.add();
    }
    f.close();
    sql(path, "PRAGMA wal_checkpoint(TRUNCATE)");
  };
  // Replaces the file with exactly the given bytes.
  auto write = [&](const std::string& bytes) {
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    int code;
  };
  const Case cases[] = {
      // An empty file is what a creation killed before its first write leaves: it holds no record,
      // so it counts as no file at all and the file can be created afresh.
      {"empty file", [&] { write(""); }, rt::err::FileNotFound},
      {"garbage bytes", [&] { write(std::string(5000, '\x5A') + "junk\0\xFF"); }, rt::err::NotOurFile},
      {"text file", [&] { write("SQLite format 2\nhello"); }, rt::err::NotOurFile},
      {"cut-off header", [&] { write(std::string("SQLite format 3\0", 16) + "xx"); }, rt::err::DamagedFile},
      {"another program's database",
       [&] {
         std::filesystem::remove(path);
         sql(path, "");
         sqlite3* db;
         // A working SQLite database holding only an unrelated table, so opening it gives
         // NotOurFile rather than DamagedFile.
         sqlite3_open(path.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       rt::err::NotOurFile},
      {"truncated database",
       [&] {
         good();
         // Halving the size keeps the header but cuts off pages, which gives DamagedFile rather
         // than NotOurFile.
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
       },
       rt::err::DamagedFile},
      {"other record length",
       [&] {
         std::filesystem::remove(path);
         // Created with another record length (30) and otherwise sound, so only the length differs
         // from def.
         rt::FileDef other = makeDef(path.c_str(), 30);
         rt::KeyedFile f(other, reinterpret_cast<unsigned char*>(&rec));
         f.create();
       },
       rt::err::BadRecordLength},
      {"a folder", [&] { std::filesystem::remove(path); std::filesystem::create_directory(path); },
       rt::err::AccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all also removes the folder left by the last case. The -wal and -shm side files are
    // removed so that no case inherits another's journal.
    std::filesystem::remove_all(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    c.make();
    rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&rec));
    f.open();
    EXPECT_EQ(rt::errorCode(), c.code) << rt::errorText();
    EXPECT_FALSE(f.isOpen());
    // Whatever the damage, the error text fits the same 37 characters, and buildKeys on such a
    // file fails too.
    EXPECT_LE(rt::errorText().size(), 37u);
    f.buildKeys();
    EXPECT_NE(rt::errorCode(), 0);
  }
}

// Pages damaged while a station has the file open: a read that meets them fails with 91 instead of
// ending the file early, and the next open finds the damage at once.
TEST(KeyedFileBad, DamageFoundWhileReadingIsAnErrorAndTheNextOpenFindsIt) {
  ScratchDir dir;
  std::string path = dir.path() + "/KZ7TEST.DAT";
  rt::FileDef def = makeDef(path.c_str());
  Rec rec{};
  auto* b = reinterpret_cast<unsigned char*>(&rec);
  rt::KeyedFile f(def, b);
  f.create();
  // The 2000 rows go in through SQL, past the runtime, with data and key padded to 24 and 8
  // characters. The checkpoint leaves them all in the main file.
  sql(path,
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000) "
      "INSERT INTO records(data, NAME_KEY) SELECT cast(printf('%-24s', 'N' || i) AS BLOB), "
      "cast(printf('%-8s', 'N' || i) AS BLOB) FROM c; PRAGMA wal_checkpoint(TRUNCATE)");
  f.open();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  // Scribble over pages in the middle of the file, keeping the header intact; then another station
  // writes, so that this one reads the file afresh instead of from its cache.
  {
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    // The junk starts at the middle of the file, so the header at its start is kept.
    io.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / 2));
    std::string junk(8192, '\xA5');
    io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // The row is added and removed at once, so the holds table ends as it began.
  sql(path, "INSERT INTO holds VALUES(1, 1, 1, 1, 1); DELETE FROM holds");
  int errors = 0;
  // Reads the whole file in key order (1) and in physical order (0). Each pass must either read
  // all 2000 records or fail with DamagedFile, and at least one of the two must meet the damage.
  for (int key : {1, 0}) {
    f.setStart(key);
    int read = 0;
    for (f.next(); rt::errorCode() == 0; f.next()) ++read;
    if (rt::errorCode() == rt::err::RecordNotAvailable) {
      EXPECT_EQ(read, 2000) << "order " << key << " ended early without an error";
    } else {
      ++errors;
      EXPECT_EQ(rt::errorCode(), rt::err::DamagedFile);
    }
  }
  EXPECT_GT(errors, 0);
  f.close();
  f.open();
  // Closing and opening again must report the damage at once.
  EXPECT_EQ(rt::errorCode(), rt::err::DamagedFile);
}

// Another program stores a record of the wrong length while the file is open: reading it is an
// error, and the next open finds the file damaged.
TEST_P(KeyedFileTest, RecordOfTheWrongLengthIsAnErrorOnReadAndAtTheNextOpen) {
  auto r1 = add("good");
  // The constraint that keeps the data length is switched off on each back end, so a two-byte
  // record can be stored beside the good one.
  EXPECT_EQ(sql("PRAGMA ignore_check_constraints = ON; INSERT INTO records(data, NAME_KEY) VALUES(x'4142', x'4142')",
                "ALTER TABLE {records} DROP CONSTRAINT kz7test_data_check; "
                "INSERT INTO {records} VALUES(50, '\\x4142', '\\x4142')"),
            "");
  fill("keep");
  // Physical order gives r1 first and then the short record. The failed read leaves good in the
  // buffer, not keep.
  file.setPhysical();
  file.next();
  EXPECT_EQ(file.pointer(), r1);
  file.next();
  EXPECT_EQ(rt::errorCode(), rt::err::BadRecordLength);
  EXPECT_EQ(name(), "good");
  // The file is still open from the fixture, and opening it again reports the short record as
  // damage.
  file.open();
  EXPECT_EQ(rt::errorCode(), rt::err::DamagedFile);
}

TEST(KeyedFileBad, UnreadableFileIsAccessDenied) {
  ScratchDir dir;
  std::string path = dir.path() + "/KZ7TEST.DAT";
  rt::FileDef def = makeDef(path.c_str());
  Rec rec{};
  {
    // The file object lives only in this block, so it is closed and gone before the rights are
    // taken away.
    rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&rec));
    f.create();
    f.close();
  }
  // Mode 0 removes every right on the file while the folder stays passable, so open fails on the
  // file itself and not on the path.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the folder lets everyone through
  // Root reads every file: the file is opened by a user without root's rights.
  kz7test::withoutRootsRights([&] {
    rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&rec));
    f.open();
    EXPECT_EQ(rt::errorCode(), rt::err::AccessDenied) << rt::errorText();
  });
}

// ---- holds between two stations of one process ---------------------------------------------------

class HoldTest : public KeyedFileTest {
 protected:
  // Two stations: file and other share def, but each has its own record buffer. Holds are rows in
  // the file's holds table, which holdRows counts directly.
  void SetUp() override {
    KeyedFileTest::SetUp();
    r1 = add("one", "first");
    other.open();
    ASSERT_EQ(rt::errorCode(), 0);
    // The hold time-out is process-wide. SetUp and TearDown set it to 60, so the lowered value in
    // one test reaches no other.
    rt::setHoldTimeout(60);
  }
  void TearDown() override { rt::setHoldTimeout(60); }
  int holdRows() { return std::stoi(sql("SELECT count(*) FROM {holds}")); }
  Rec rec2{};
  rt::KeyedFile other{def, reinterpret_cast<unsigned char*>(&rec2)};
  std::int64_t r1 = 0;
};
INSTANTIATE_TEST_SUITE_P(Backends, HoldTest, kBothBackends, backendName);

TEST_P(HoldTest, HeldRecordCannotBeWrittenByAnotherStation) {
  // hold() applies to the read that follows, and that read takes the hold.
  file.hold();
  file.get(r1);
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(holdRows(), 1);
  other.get(r1);  // reading without a hold is not blocked
  EXPECT_EQ(rt::errorCode(), 0);
  setField(rec2.note, 9, "other");
  other.put();
  // Another station may read the held record, but its put, erase and release all fail with
  // RecordNotAvailable.
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  other.erase();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  other.release();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  // A successful rewrite releases the writer's hold.
  setField(rec.note, 9, "mine");
  file.put();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(holdRows(), 0);
  // The put already released the hold, so nothing is left to release.
  file.release();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  other.get(r1);
  EXPECT_EQ(trimmed(rec2.note, 9), "mine");
}

TEST_P(HoldTest, ReleaseAndCloseRemoveTheHold) {
  file.hold();
  file.setStart(1);
  file.next();
  EXPECT_EQ(holdRows(), 1);
  // hold works with next and with getByKey as well as get, and both release and close remove the
  // row.
  file.release();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(holdRows(), 0);
  file.hold();
  fill("ONE");
  file.getByKey(1);
  EXPECT_EQ(holdRows(), 1);
  file.close();
  EXPECT_EQ(holdRows(), 0);
}

TEST_P(HoldTest, HoldOnlyAppliesToTheNextRead) {
  file.hold();
  file.get(r1);
  file.release();
  file.get(r1);
  // The first hold was released, and the plain get after it takes none.
  EXPECT_EQ(holdRows(), 0);
  // A second hold moves the station's hold to the record read.
  auto r2 = add("two");
  file.hold();
  file.get(r1);
  file.hold();
  file.get(r2);
  // Only r2's number is listed: the station's hold moved from r1 to r2, leaving one row.
  EXPECT_EQ(sql("SELECT group_concat(recno) FROM holds", "SELECT string_agg(recno::text, ',') FROM {holds}"), std::to_string(r2));
}

TEST_P(HoldTest, WaitingReaderClearsAHoldAfterTheTimeOut) {
  // Lowered so the waiting read gives up on the other station's hold quickly; TearDown restores
  // it.
  rt::setHoldTimeout(0.3);
  file.hold();
  file.get(r1);
  other.hold();
  other.get(r1);  // waits, then clears the hold and takes it
  ASSERT_EQ(rt::errorCode(), 0);
  // The station that lost its hold cannot write over the record.
  setField(rec.note, 9, "late");
  file.put();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  file.erase();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  setField(rec2.note, 9, "winner");
  other.put();
  EXPECT_EQ(rt::errorCode(), 0);
  file.get(r1);
  EXPECT_EQ(trimmed(rec.note, 9), "winner");
}

TEST_P(HoldTest, RewriteAfterTheRecordWasDeletedElsewhere) {
  // Both stations read r1 without holds, so other's erase goes through. file's rewrite then finds
  // no record and adds none back.
  file.get(r1);
  other.get(r1);
  other.erase();
  file.put();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound);
  EXPECT_EQ(file.records(0), 0);
}

}  // namespace
