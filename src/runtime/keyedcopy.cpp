#include "runtime/keyedcopy.h"

#include <limits>
#include <vector>

#include "runtime/errors.h"

namespace rt::keyed {

int copyDataFile(BackEnd& from, const FileDef& fromDef, BackEnd& to, const FileDef& toDef, std::int64_t& copied) {
  copied = 0;
  if (fromDef.recordLength != toDef.recordLength) return err::BadRecordLength;
  std::unique_ptr<Store> source, target;
  if (int code = from.open(fromDef, false, source)) return code;
  std::int64_t last = 0;
  if (int code = source->lastNumber(last)) return code;
  if (int code = to.create(toDef)) return code;
  if (int code = to.open(toDef, true, target)) return code;
  if (int code = target->begin()) return code;
  int code = 0;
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
