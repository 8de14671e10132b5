#include "runtime/keyed/keyedcopy.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "runtime/files/errors.h"

namespace rt::keyed {

namespace {

// Inside the copy's transaction: whether the target holds exactly the fresh records, and if so
// removes them. 80 when it holds anything else.
int clearFresh(Store& target, const FileDef& def, const std::vector<Bytes>& fresh) {
  std::int64_t records = 0;
  if (int code = target.count(records)) return code;
  if (records != static_cast<std::int64_t>(fresh.size())) return err::FileExists;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const auto recno = static_cast<std::int64_t>(i + 1);
    bool same = false;
    int code = target.readNumber(recno, [&](const Row& r) {
      same = r.dataLength == def.recordLength && fresh[i].size() == static_cast<std::size_t>(r.dataLength) &&
             std::equal(fresh[i].begin(), fresh[i].end(), r.data);
      return false;
    });
    if (code) return code;
    if (!same) return err::FileExists;
  }
  std::vector<Hold> holds;
  if (int code = target.holds(holds)) return code;
  if (!holds.empty()) return err::FileExists;  // a station is at work on it
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    bool found = false;
    if (int code = target.remove(static_cast<std::int64_t>(i + 1), found)) return code;
  }
  return 0;
}

}  // namespace

int copyDataFile(BackEnd& from, const FileDef& fromDef, BackEnd& to, const FileDef& toDef, std::int64_t& copied,
                 const std::vector<Bytes>* fresh) {
  copied = 0;
  if (fromDef.recordLength != toDef.recordLength) return err::BadRecordLength;
  std::unique_ptr<Store> source, target;
  if (int code = from.open(fromDef, false, source)) return code;
  std::int64_t last = 0;
  if (int code = source->lastNumber(last)) return code;
  int made = to.create(toDef);
  if (made && !(made == err::FileExists && fresh)) return made;
  if (int code = to.open(toDef, true, target)) return made ? made : code;
  if (int code = target->begin()) return code;
  int code = made ? clearFresh(*target, toDef, *fresh) : 0;
  if (code) {
    target->rollback();
    return code;
  }
  // Record-number order, all at once.
  const Position start{};
  int read = source->readOn(start, true, std::numeric_limits<int>::max(), [&](const Row& r) {
    if (r.dataLength != toDef.recordLength) {
      code = err::BadRecordLength;
      return false;
    }
    std::vector<Bytes> keys;
    for (const KeyDef& k : toDef.keys) keys.push_back(foldedKey(k, r.data, r.dataLength));
    code = target->insertAt(r.recno, r.data, keys);
    if (code == 0) ++copied;
    return code == 0;
  });
  if (code == 0) code = read;
  if (code == 0) code = target->keepLastNumber(last);
  if (code == 0) code = target->commit();
  if (code) {
    target->rollback();
    copied = 0;
  }
  return code;
}

}  // namespace rt::keyed
