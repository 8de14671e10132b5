// The decision of a key rebuild: which records keep their keys and which are set aside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/keyed/store/rebuildplan.h"

namespace {

using rt::keyed::Bytes;

// Records of 6 bytes: key A on bytes 0-2, letter case ignored; key B on bytes 3-5, case kept.
const rt::FileDef kTwoKeys{"KZ7TEST",
                           "KZ7TEST.DAT",
                           6,
                           {{"A", 0, 3, rt::FieldType::String}, {"B", 3, 3, rt::FieldType::String}},
                           {{"A_KEY", 0, 3, true}, {"B_KEY", 3, 3, false}}};

struct Record {
  std::int64_t recno;
  std::string data;
};

struct Plan {
  std::vector<std::int64_t> kept, setAside;
};

Plan plan(const rt::FileDef& def, const std::vector<Record>& records, rt::keyed::RebuildPlan* whole = nullptr) {
  std::vector<rt::keyed::StoredRecord> stored;
  for (const Record& r : records)
    stored.push_back({r.recno, reinterpret_cast<const unsigned char*>(r.data.data()), static_cast<int>(r.data.size())});
  rt::keyed::RebuildPlan p = rt::keyed::planKeyRebuild(def, stored);
  Plan out;
  for (const auto& k : p.kept) out.kept.push_back(k.recno);
  out.setAside = p.setAside;
  if (whole) *whole = std::move(p);
  return out;
}

TEST(KeyRebuildPlan, TheLowestRecordNumberKeepsAKeyValueAndLaterOnesAreSetAside) {
  struct Case {
    const char* what;
    std::vector<Record> records;
    std::vector<std::int64_t> kept, setAside;
  };
  const Case cases[] = {
      {"an empty file", {}, {}, {}},
      {"no value twice", {{1, "abc111"}, {2, "abd112"}, {3, "xyz113"}}, {1, 2, 3}, {}},
      {"the same value of the first key", {{1, "abc111"}, {2, "abc222"}, {3, "abc333"}}, {1}, {2, 3}},
      {"the first key's values differ only in case", {{1, "abc111"}, {2, "ABC222"}}, {1}, {2}},
      {"the same value of the second key", {{1, "abc111"}, {2, "xyz111"}}, {1}, {2}},
      {"the second key's values differ only in case", {{1, "abcxyz"}, {2, "defXYZ"}}, {1, 2}, {}},
      {"given in another order: the number decides", {{7, "abc222"}, {3, "ABC111"}, {5, "xyz111"}}, {3}, {5, 7}},
      {"numbers far apart", {{1000000, "abc111"}, {2, "abc222"}}, {2}, {1000000}},
      {"blank keys are values too", {{1, "      "}, {2, "   222"}, {3, "abc   "}}, {1}, {2, 3}},
      {"a short record counts blanks beyond its end", {{1, "ab"}, {2, "ab 111"}, {3, "ab    "}}, {1}, {2, 3}},
      // A record set aside does not claim its other key values.
      {"a set-aside record leaves its values free", {{1, "abc111"}, {2, "abc222"}, {3, "xyz222"}}, {1, 3}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Plan p = plan(kTwoKeys, c.records);
    EXPECT_EQ(p.kept, c.kept);
    EXPECT_EQ(p.setAside, c.setAside);
  }
}

TEST(KeyRebuildPlan, KeptRecordsCarryTheirFoldedKeysInKeyOrder) {
  rt::keyed::RebuildPlan whole;
  plan(kTwoKeys, {{2, "aBc\xe4yZ"}, {1, "q"}}, &whole);
  ASSERT_EQ(whole.kept.size(), 2u);
  EXPECT_EQ(whole.kept[0].recno, 1);
  EXPECT_EQ(whole.kept[0].keys, (std::vector<Bytes>{{'Q', ' ', ' '}, {' ', ' ', ' '}}));
  EXPECT_EQ(whole.kept[1].recno, 2);
  // Only ASCII letters are folded, and only on a key that ignores case.
  EXPECT_EQ(whole.kept[1].keys, (std::vector<Bytes>{{'A', 'B', 'C'}, {0xE4, 'y', 'Z'}}));
}

TEST(KeyRebuildPlan, AFileWithoutKeysKeepsEveryRecord) {
  const rt::FileDef none{"KZ7TEST", "KZ7TEST.DAT", 6, {}, {}};
  rt::keyed::RebuildPlan whole;
  const Plan p = plan(none, {{2, "abc111"}, {1, "abc111"}}, &whole);
  EXPECT_EQ(p.kept, (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(p.setAside.empty());
  EXPECT_TRUE(whole.kept[0].keys.empty());
}

}  // namespace
