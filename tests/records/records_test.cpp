// The record layouts themselves are checked at compile time (records.h). These tests check the file
// definitions the run time works from and the control-string table against the record layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/records.h"

namespace {

using kz7::CONTROL_STRINGS;

// Every byte of the record belongs to exactly one field, in record order, so clearing a record and
// comparing records cover the whole of it.
void expectFieldsTileRecord(const rt::FileDef& def) {
  SCOPED_TRACE(def.shortName);
  int at = 0;
  for (const rt::FieldDef& f : def.fields) {
    EXPECT_EQ(f.offset, at) << f.name;
    EXPECT_GT(f.length, 0) << f.name;
    at = f.offset + f.length;
  }
  EXPECT_EQ(at, def.recordLength);
}

TEST(FileDefs, NamesPathsAndRecordLengths) {
  struct Expect {
    const rt::FileDef& def;
    std::string shortName, path;
    int length;
    std::size_t fields;
  };
  const Expect all[] = {
      {kz7::KZ7PNTR_DEF(), "KZ7PNTR", "data/KZ7PNTR.DAT", 690, 71},
      {kz7::KZ7PORT_DEF(), "KZ7PORT", "data/KZ7PORT.DAT", 4, 1},
      {kz7::KZ7TOKN_DEF(), "KZ7TOKN", "data/KZ7TOKN.DAT", 70, 35},
      {kz7::KZ7CNFG_DEF(), "KZ7CNFG", "data/KZ7CNFG.DAT", 157, 13},
  };
  for (const Expect& e : all) {
    EXPECT_EQ(e.def.shortName, e.shortName);
    EXPECT_EQ(e.def.path, e.path);
    EXPECT_EQ(e.def.recordLength, e.length);
    EXPECT_EQ(e.def.fields.size(), e.fields) << e.shortName;
    expectFieldsTileRecord(e.def);
  }
}

TEST(FileDefs, KeysOnNameFieldsIgnoringCase) {
  const auto& pntr = kz7::KZ7PNTR_DEF().keys;
  ASSERT_EQ(pntr.size(), 1u);
  const rt::KeyDef& pk = pntr[kz7::PNTR_KEY - 1];
  EXPECT_STREQ(pk.name, "PNTR_KEY");
  EXPECT_EQ(pk.offset, 0);
  EXPECT_EQ(pk.length, 20);
  EXPECT_TRUE(pk.ignoreCase);

  const auto& port = kz7::KZ7PORT_DEF().keys;
  ASSERT_EQ(port.size(), 1u);
  const rt::KeyDef& ok = port[kz7::PORT_KEY - 1];
  EXPECT_STREQ(ok.name, "PORT_KEY");
  EXPECT_EQ(ok.offset, 0);
  EXPECT_EQ(ok.length, 4);
  EXPECT_TRUE(ok.ignoreCase);

  EXPECT_TRUE(kz7::KZ7TOKN_DEF().keys.empty());
  EXPECT_TRUE(kz7::KZ7CNFG_DEF().keys.empty());
}

// Length bytes are numbers (cleared to 0), everything else text (cleared to blanks).
TEST(FileDefs, PrinterFieldTypesFollowTheControlStrings) {
  const auto& fields = kz7::KZ7PNTR_DEF().fields;
  auto at = [&](int offset) {
    return std::find_if(fields.begin(), fields.end(), [&](const rt::FieldDef& f) { return f.offset == offset; });
  };
  EXPECT_EQ(fields.front().type, rt::FieldType::String);
  for (const auto& c : CONTROL_STRINGS) {
    auto len = at(c.lengthOffset);
    auto txt = at(c.textOffset);
    ASSERT_NE(len, fields.end()) << c.number;
    ASSERT_NE(txt, fields.end()) << c.number;
    EXPECT_EQ(len->type, rt::FieldType::Byte) << c.number;
    EXPECT_EQ(len->length, 1) << c.number;
    EXPECT_EQ(std::string(len->name), std::string("PRN:") + c.lengthField);
    EXPECT_EQ(txt->type, rt::FieldType::String) << c.number;
    EXPECT_EQ(txt->length, c.bytes) << c.number;
    EXPECT_EQ(std::string(txt->name), std::string("PRN:") + c.textField);
  }
  const int strings = static_cast<int>(std::count_if(fields.begin(), fields.end(), [](const rt::FieldDef& f) {
    return f.type == rt::FieldType::String;
  }));
  EXPECT_EQ(strings, 36);
}

TEST(FileDefs, OtherRecordsAreAllText) {
  for (const rt::FileDef* def : {&kz7::KZ7PORT_DEF(), &kz7::KZ7TOKN_DEF(), &kz7::KZ7CNFG_DEF()})
    for (const rt::FieldDef& f : def->fields) EXPECT_EQ(f.type, rt::FieldType::String) << def->shortName << " " << f.name;
}

TEST(DataFiles, BoundToTheirBuffersAndDefinitions) {
  EXPECT_EQ(kz7::KZ7PNTR().buffer(), reinterpret_cast<unsigned char*>(&kz7::PRN));
  EXPECT_EQ(kz7::KZ7PORT().buffer(), reinterpret_cast<unsigned char*>(&kz7::POR));
  EXPECT_EQ(kz7::KZ7TOKN().buffer(), reinterpret_cast<unsigned char*>(&kz7::TOK));
  EXPECT_EQ(kz7::KZ7CNFG().buffer(), reinterpret_cast<unsigned char*>(&kz7::CFG));
  EXPECT_STREQ(kz7::KZ7PNTR().def().path, "data/KZ7PNTR.DAT");
  EXPECT_STREQ(kz7::KZ7CNFG().def().path, "data/KZ7CNFG.DAT");
  EXPECT_EQ(&kz7::KZ7PNTR(), &kz7::KZ7PNTR());  // one object for the whole run
}

// In the record the underline pair follows italics; in the numbering it follows high speed.
TEST(ControlStrings, NumberingDiffersFromRecordOrderOnlyForUnderline) {
  std::vector<int> byRecordOrder;
  for (const auto& c : CONTROL_STRINGS) byRecordOrder.push_back(c.number);
  std::sort(byRecordOrder.begin(), byRecordOrder.end(), [](int a, int b) {
    return CONTROL_STRINGS[a - 1].textOffset < CONTROL_STRINGS[b - 1].textOffset;
  });
  const std::vector<int> expected = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                     22, 23, 19, 20, 21, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
  EXPECT_EQ(byRecordOrder, expected);

  EXPECT_EQ(kz7::controlString(22)->lengthOffset, 358);
  EXPECT_STREQ(kz7::controlString(22)->displayName, "UND_BEG_TXT");
  EXPECT_EQ(kz7::controlString(23)->textOffset, 375);
  EXPECT_EQ(kz7::controlString(19)->lengthOffset, 390);
  EXPECT_STREQ(kz7::controlString(19)->textField, "UTLX");
}

TEST(ControlStrings, WidthsAndCoverage) {
  int covered = static_cast<int>(sizeof kz7::PRN.ID);
  for (const auto& c : CONTROL_STRINGS) {
    const int bytes = c.number <= 2 ? 40 : c.number <= 23 ? 15 : 20;
    EXPECT_EQ(c.bytes, bytes) << c.number;
    EXPECT_EQ(c.displayWidth, 4 * bytes) << c.number;
    covered += 1 + c.bytes;
  }
  EXPECT_EQ(covered, 690);  // name + 35 pairs: the whole printer record
  EXPECT_EQ(kz7::controlString(0), nullptr);
  EXPECT_EQ(kz7::controlString(36), nullptr);
}

TEST(ControlStrings, AccessorsReachTheNamedFields) {
  kz7::PrnRecord r{};
  kz7::ctlLength(r, *kz7::controlString(3)) = 7;
  kz7::ctlText(r, *kz7::controlString(22))[0] = 'U';
  kz7::ctlText(r, *kz7::controlString(35))[19] = 'Z';
  EXPECT_EQ(r.PICAL, 7);
  EXPECT_EQ(r.UND_BEGX[0], 'U');
  EXPECT_EQ(r.USR4_ENDX[19], 'Z');
}

}  // namespace
