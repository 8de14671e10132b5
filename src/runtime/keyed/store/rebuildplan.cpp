#include "runtime/keyed/store/rebuildplan.h"

#include <algorithm>
#include <set>
#include <string>

namespace rt::keyed {

Bytes foldedKey(const KeyDef& key, const unsigned char* record, int length) {
  Bytes out(static_cast<std::size_t>(key.length), ' ');
  for (int i = 0; i < key.length; ++i) {
    int at = key.offset + i;
    if (at < length) out[static_cast<std::size_t>(i)] = record[at];
  }
  if (key.ignoreCase)
    for (auto& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  return out;
}

RebuildPlan planKeyRebuild(const FileDef& def, std::vector<StoredRecord> records) {
  auto byNumber = [](const StoredRecord& a, const StoredRecord& b) { return a.recno < b.recno; };
  if (!std::is_sorted(records.begin(), records.end(), byNumber)) std::sort(records.begin(), records.end(), byNumber);
  RebuildPlan plan;
  // The key values met so far, per key (as strings: g++ 12 at -O3 warns wrongly about sets of vectors).
  std::vector<std::set<std::string>> seen(def.keys.size());
  for (const StoredRecord& r : records) {
    RebuildPlan::Kept row{r.recno, {}};
    bool taken = false;
    for (std::size_t k = 0; k < def.keys.size(); ++k) {
      row.keys.push_back(foldedKey(def.keys[k], r.data, r.length));
      taken = taken || seen[k].count(std::string(row.keys[k].begin(), row.keys[k].end())) > 0;
    }
    if (taken) {
      plan.setAside.push_back(r.recno);
      continue;
    }
    for (std::size_t k = 0; k < row.keys.size(); ++k) seen[k].insert(std::string(row.keys[k].begin(), row.keys[k].end()));
    plan.kept.push_back(std::move(row));
  }
  return plan;
}

}  // namespace rt::keyed
