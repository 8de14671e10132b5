#include "runtime/keyed/store/keyedsql.h"

namespace rt::keyed {

std::string readSql(const Dialect& d, const std::string& keyColumn, ReadKind kind) {
  const bool byNumber = keyColumn.empty();
  const std::string k = byNumber ? d.emptyKey : keyColumn;
  auto p = [&](int n) { return std::string(1, d.param) + std::to_string(n); };
  auto after = [&](const char* op) {
    return byNumber ? std::string("recno ") + op + " " + p(2) : "(" + k + ", recno) " + op + " (" + p(1) + ", " + p(2) + ")";
  };
  const std::string forward = byNumber ? " ORDER BY recno" : " ORDER BY " + k + (d.orderByRecno ? ", recno" : "");
  const std::string backward =
      byNumber ? " ORDER BY recno DESC" : " ORDER BY " + k + " DESC" + (d.orderByRecno ? ", recno DESC" : "");
  const std::string read = "SELECT recno, " + k + ", data FROM " + d.table + " WHERE ";
  const std::string locate = "SELECT " + k + ", recno FROM " + d.table + " WHERE ";
  const std::string page = " LIMIT " + p(3) + " OFFSET " + p(4), one = " LIMIT 1 OFFSET " + p(3);
  switch (kind) {
    case kRead: return read + after(">") + forward + page;
    case kReadIncl: return read + after(">=") + forward + page;
    case kReadBack: return read + after("<") + backward + page;
    case kReadBackIncl: return read + after("<=") + backward + page;
    case kLocate: return locate + after(">") + forward + one;
    case kLocateIncl: return locate + after(">=") + forward + one;
    case kLocateBack: return locate + after("<") + backward + one;
    case kLocateBackIncl: return locate + after("<=") + backward + one;
    case kByKey: return read + k + " = " + p(1);
    case kTaken: return "SELECT 1 FROM " + d.table + " WHERE " + k + " = " + p(1) + " AND recno <> " + p(2);
    default: return {};
  }
}

}  // namespace rt::keyed
