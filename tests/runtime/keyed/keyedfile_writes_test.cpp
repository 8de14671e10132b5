// Writes made together or not at all (beginWrites, commitWrites, rollbackWrites), on both back ends:
// the writer's own reads see them at once, another station only after the commit, and a rollback
// or a close leaves the file as it was.
#include <vector>

#include "keyed_test_util.h"

using namespace kz7test;

namespace {

class KeyedWrites : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    file.create();
    file.open();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    other.open();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  }
  void add(rt::KeyedFile& f, Rec& r, const std::string& name) {
    rt::clearRecord(def, reinterpret_cast<unsigned char*>(&r), rt::Clear::Blank);
    setField(r.name, sizeof r.name, name);
    f.add();
  }
  // The names of the file in key order, as a station reads them.
  static std::vector<std::string> names(rt::KeyedFile& f, Rec& r) {
    std::vector<std::string> out;
    f.setStart(1);
    for (f.next(); rt::errorCode() == 0; f.next()) out.push_back(trimmed(r.name, sizeof r.name));
    return out;
  }

  DataPlace place{GetParam()};
  rt::FileDef def = makeDef(place.path.c_str());
  Rec rec{}, otherRec{};
  rt::KeyedFile file{def, reinterpret_cast<unsigned char*>(&rec)};
  rt::KeyedFile other{def, reinterpret_cast<unsigned char*>(&otherRec)};  // another station
  using Names = std::vector<std::string>;
};

INSTANTIATE_TEST_SUITE_P(Backends, KeyedWrites, kBothBackends, backendName);

TEST_P(KeyedWrites, TheOtherStationSeesThemOnlyAfterTheCommit) {
  add(file, rec, "KEEP");
  file.beginWrites();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  add(file, rec, "ONE");
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  add(file, rec, "TWO");
  setField(rec.name, sizeof rec.name, "KEEP");
  file.getByKey(1);
  setField(rec.note, sizeof rec.note, "changed");
  file.put();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  EXPECT_EQ(names(file, rec), (Names{"KEEP", "ONE", "TWO"}));
  EXPECT_EQ(names(other, otherRec), (Names{"KEEP"}));
  file.commitWrites();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  EXPECT_EQ(names(other, otherRec), (Names{"KEEP", "ONE", "TWO"}));
  setField(otherRec.name, sizeof otherRec.name, "KEEP");
  other.getByKey(1);
  EXPECT_EQ(trimmed(otherRec.note, sizeof otherRec.note), "changed");
}

TEST_P(KeyedWrites, ARollbackOrACloseLeavesTheFileAsItWas) {
  add(file, rec, "KEEP");
  for (const bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "close" : "rollback");
    file.beginWrites();
    add(file, rec, "ONE");
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    add(file, rec, "keep");  // the key of another record: refused, the error state tells
    EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
    if (byClose) {
      file.close();
      file.open();
    } else {
      file.rollbackWrites();
      EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);  // what the rollback followed stays told
    }
    EXPECT_EQ(names(file, rec), (Names{"KEEP"}));
    EXPECT_EQ(names(other, otherRec), (Names{"KEEP"}));
  }
  // Single writes after it are their own transactions again.
  add(file, rec, "TWO");
  EXPECT_EQ(names(other, otherRec), (Names{"KEEP", "TWO"}));
}

TEST_P(KeyedWrites, ARecordHeldElsewhereIsRefusedInsteadOfWaitedFor) {
  add(file, rec, "HELD");
  setField(otherRec.name, sizeof otherRec.name, "HELD");
  other.hold();
  other.getByKey(1);
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  file.beginWrites();
  setField(rec.name, sizeof rec.name, "HELD");
  file.getByKey(1);
  file.put();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  file.hold();
  file.getByKey(1);
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  file.rollbackWrites();
  other.release();
}

}  // namespace
