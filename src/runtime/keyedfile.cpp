// Keyed files on SQLite: one database per data file (docs/STORAGE.md describes the schema).
//
// Each key is a BLOB column holding the key field, ASCII letters folded to upper case, with a UNIQUE
// index of the key's own name. BLOBs compare with memcmp (https://www.sqlite.org/datatype3.html#sort_order),
// so the key order is plain byte order, bytes 0 and above 127 included. The sequential position is kept
// here as (folded key, record number) and every sequential read is a keyset query on row values
// (https://www.sqlite.org/rowvalue.html), so a page costs the same on 100 records and on 100,000.
#include "runtime/keyedfile.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "runtime/errors.h"

namespace rt {

namespace {

// "KZ7S": marks a database as one of our data files (https://www.sqlite.org/pragma.html#pragma_application_id).
constexpr int kApplicationId = 0x4B5A3753;
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;
constexpr auto kHoldPoll = std::chrono::milliseconds(30);

double g_holdTimeout = 60.0;

// Network file systems break SQLite's locking (https://www.sqlite.org/useovernet.html).
// Magic numbers of statfs(2): NFS, SMB, CIFS, SMB2.
constexpr unsigned long kNetworkMagics[] = {0x6969, 0x517B, 0xFF534D42, 0xFE534D42};

int codeForSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK: return 0;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return err::SharingViolation;
    case SQLITE_FULL: return err::DiskFull;
    case SQLITE_CORRUPT: return err::DamagedFile;
    case SQLITE_NOTADB: return err::NotOurFile;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return err::AccessDenied;
    // The file itself was found before SQLite is asked; what it cannot open is its journal beside it.
    case SQLITE_CANTOPEN: return err::AccessDenied;
    case SQLITE_CONSTRAINT: return err::DuplicateKey;
    default: return err::IoError;
  }
}

std::string quoted(const char* name) {
  std::string q = "\"";
  for (const char* p = name; *p; ++p) {
    if (*p == '"') q += '"';
    q += *p;
  }
  return q + "\"";
}

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), 0 when it is gone.
// The pid alone is not enough: the system may have given it to a new process since.
long long processStart(long long pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return 0;
  auto paren = line.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream rest(line.substr(paren + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(rest >> field)) return 0;
  return std::atoll(field.c_str());
}

// Computed again in a child process after fork(): the child has a start time of its own.
long long ownStart() {
  static pid_t pid = 0;
  static long long start = 0;
  if (pid != getpid()) {
    pid = getpid();
    start = processStart(pid);
  }
  return start;
}

bool processAlive(long long pid, long long start) {
  long long now = processStart(pid);
  return now != 0 && now == start;
}

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A station's identity in the holds table: random, so that two KeyedFile objects of one process,
// or two processes forked from one parent, never share it.
std::int64_t newOwner() {
  std::random_device rd;
  std::int64_t v;
  do v = static_cast<std::int64_t>(((static_cast<std::uint64_t>(rd()) << 32) ^ rd()) >> 1);
  while (v == 0);
  return v;
}

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt() = default;
  explicit Stmt(sqlite3_stmt* p) : s(p) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept : s(o.s) { o.s = nullptr; }
  ~Stmt() { sqlite3_finalize(s); }
};

// Binds a blob; an empty one must still be a blob, not NULL (sqlite3_bind_blob with no bytes binds NULL).
int bindBlob(sqlite3_stmt* s, int i, const unsigned char* p, int n) {
  if (n == 0) return sqlite3_bind_zeroblob(s, i, 0);
  return sqlite3_bind_blob(s, i, p, n, SQLITE_TRANSIENT);
}

using Bytes = std::vector<unsigned char>;

// Statement kinds, cached per key (key 0 = record-number order).
enum Kind {
  kNext, kNextIncl, kPrev, kPrevIncl,
  kProbeF, kProbeFIncl, kProbeB, kProbeBIncl,
  kByKey, kDup, kKindsPerKey
};

enum Global {
  gBegin, gCommit, gRollback, gGet, gInsert, gUpdate, gDelete,
  gHoldGet, gHoldPut, gHoldDropMine, gHoldDropOwner, gCount, gGlobals
};

struct OpenFiles;

}  // namespace

struct KeyedFile::Impl {
  FileDef def;
  unsigned char* buffer;
  sqlite3* db = nullptr;
  std::int64_t owner = newOwner();

  std::vector<sqlite3_stmt*> cache;  // [key * kKindsPerKey + kind], then the globals

  std::int64_t current = 0;   // pointer()
  std::int64_t held = 0;      // record this station holds, 0 when none
  bool holdNext = false;

  // Sequential position.
  int seqKey = 0;
  Bytes posKey;
  std::int64_t posRecno = 0;
  bool posInclusive = false;

  Impl* nextOpen = nullptr;   // list of open files, for removing holds at process exit
  Impl* prevOpen = nullptr;

  Impl(const FileDef& d, unsigned char* b) : def(d), buffer(b) {}

  // ---- SQL text -------------------------------------------------------------------------------

  std::string keyCol(int key) const { return key == 0 ? std::string("x''") : quoted(def.keys[key - 1].name); }

  std::string sqlFor(int key, int kind) const {
    const std::string k = keyCol(key);
    const bool phys = key == 0;
    auto cond = [&](const char* op) {
      return phys ? std::string("recno ") + op + " ?2" : "(" + k + ", recno) " + op + " (?1, ?2)";
    };
    const std::string fwd = phys ? " ORDER BY recno" : " ORDER BY " + k + ", recno";
    const std::string back = phys ? " ORDER BY recno DESC" : " ORDER BY " + k + " DESC, recno DESC";
    const std::string read = "SELECT recno, " + k + ", data FROM records WHERE ";
    const std::string probe = "SELECT " + k + ", recno FROM records WHERE ";
    switch (kind) {
      case kNext: return read + cond(">") + fwd + " LIMIT 1";
      case kNextIncl: return read + cond(">=") + fwd + " LIMIT 1";
      case kPrev: return read + cond("<") + back + " LIMIT 1";
      case kPrevIncl: return read + cond("<=") + back + " LIMIT 1";
      case kProbeF: return probe + cond(">") + fwd + " LIMIT 1 OFFSET ?3";
      case kProbeFIncl: return probe + cond(">=") + fwd + " LIMIT 1 OFFSET ?3";
      case kProbeB: return probe + cond("<") + back + " LIMIT 1 OFFSET ?3";
      case kProbeBIncl: return probe + cond("<=") + back + " LIMIT 1 OFFSET ?3";
      case kByKey: return read + k + " = ?1";
      case kDup: return "SELECT 1 FROM records WHERE " + k + " = ?1 AND recno <> ?2";
      default: return {};
    }
  }

  std::string sqlGlobal(int g) const {
    std::string cols, params, sets;
    for (std::size_t i = 0; i < def.keys.size(); ++i) {
      cols += ", " + quoted(def.keys[i].name);
      params += ", ?" + std::to_string(i + 3);
      sets += ", " + quoted(def.keys[i].name) + " = ?" + std::to_string(i + 3);
    }
    switch (g) {
      case gBegin: return "BEGIN IMMEDIATE";
      case gCommit: return "COMMIT";
      case gRollback: return "ROLLBACK";
      case gGet: return "SELECT recno, x'', data FROM records WHERE recno = ?1";
      case gInsert: return "INSERT INTO records(data" + cols + ") VALUES(?2" + params + ")";
      case gUpdate: return "UPDATE records SET data = ?2" + sets + " WHERE recno = ?1";
      case gDelete: return "DELETE FROM records WHERE recno = ?1";
      case gHoldGet: return "SELECT owner, pid, pstart FROM holds WHERE recno = ?1";
      case gHoldPut:
        return "INSERT OR REPLACE INTO holds(recno, owner, pid, pstart, since) VALUES(?1, ?2, ?3, ?4, ?5)";
      case gHoldDropMine: return "DELETE FROM holds WHERE recno = ?1 AND owner = ?2";
      case gHoldDropOwner: return "DELETE FROM holds WHERE owner = ?1";
      case gCount: return "SELECT count(*) FROM records";
      default: return {};
    }
  }

  // A cached statement, reset and with its bindings cleared; nullptr (error set) when it cannot be
  // prepared, for example when another program changed the schema.
  sqlite3_stmt* stmt(int slot, const std::string& sql) {
    if (slot >= static_cast<int>(cache.size())) cache.resize(slot + 1, nullptr);
    sqlite3_stmt*& s = cache[slot];
    if (!s) {
      int rc = sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(s);
        s = nullptr;
        setError(codeForSqlite(rc));
        return nullptr;
      }
    } else {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
    return s;
  }
  sqlite3_stmt* keyStmt(int key, int kind) { return stmt(key * kKindsPerKey + kind, sqlFor(key, kind)); }
  sqlite3_stmt* globalStmt(int g) {
    return stmt(static_cast<int>(def.keys.size() + 1) * kKindsPerKey + g, sqlGlobal(g));
  }

  void dropStatements() {
    for (auto* s : cache) sqlite3_finalize(s);
    cache.clear();
  }

  // ---- small helpers --------------------------------------------------------------------------

  Bytes keyOf(int key, const unsigned char* rec, int recLen) const {
    const KeyDef& k = def.keys[key - 1];
    Bytes out(k.length, ' ');
    for (int i = 0; i < k.length; ++i) {
      int at = k.offset + i;
      if (at < recLen) out[i] = rec[at];
    }
    if (k.ignoreCase)
      for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return out;
  }
  Bytes bufferKey(int key) const { return keyOf(key, buffer, def.recordLength); }

  bool validKey(int key) const { return key >= 0 && key <= static_cast<int>(def.keys.size()); }

  bool exec(int g) {
    sqlite3_stmt* s = globalStmt(g);
    if (!s) return false;
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      setError(codeForSqlite(rc));
      return false;
    }
    return true;
  }
  bool begin() { return exec(gBegin); }
  bool commit() {
    if (exec(gCommit)) return true;
    int code = errorCode();
    if (!sqlite3_get_autocommit(db)) exec(gRollback);
    setError(code);
    return false;
  }
  void rollback() {
    if (sqlite3_get_autocommit(db)) return;
    int code = errorCode();
    std::string text = errorText();
    exec(gRollback);
    setError(code, text);
  }

  // ---- positions ------------------------------------------------------------------------------

  void positionStart(int key) {
    seqKey = key;
    posKey.clear();
    posRecno = 0;
    posInclusive = false;
  }
  void positionEnd(int key) {
    seqKey = key;
    // One byte longer than any key and all 0xFF: above every key value in memcmp order.
    posKey.assign(key == 0 ? 0 : def.keys[key - 1].length + 1, 0xFF);
    posRecno = key == 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    posInclusive = false;
  }

  void bindPosition(sqlite3_stmt* s) {
    if (seqKey != 0) bindBlob(s, 1, posKey.data(), static_cast<int>(posKey.size()));
    sqlite3_bind_int64(s, 2, posRecno);
  }

  // The (key, recno) that lies `offset` records ahead of (forward) or behind the position.
  enum class Probe { Found, None, Failed };
  Probe probe(bool forward, std::int64_t offset, Bytes& k, std::int64_t& recno) {
    int kind = forward ? (posInclusive ? kProbeFIncl : kProbeF) : (posInclusive ? kProbeBIncl : kProbeB);
    sqlite3_stmt* s = keyStmt(seqKey, kind);
    if (!s) return Probe::Failed;
    bindPosition(s);
    sqlite3_bind_int64(s, 3, offset);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s, 0));
      k.assign(p, p + sqlite3_column_bytes(s, 0));
      recno = sqlite3_column_int64(s, 1);
      sqlite3_reset(s);
      return Probe::Found;
    }
    sqlite3_reset(s);
    if (rc == SQLITE_DONE) return Probe::None;
    setError(codeForSqlite(rc));
    return Probe::Failed;
  }

  // ---- holds ----------------------------------------------------------------------------------

  enum class Hold { Taken, Wait, Failed };

  // Inside a write transaction: takes the hold on recno unless another live station holds it.
  Hold takeHold(std::int64_t recno, bool timedOut) {
    sqlite3_stmt* s = globalStmt(gHoldGet);
    if (!s) return Hold::Failed;
    sqlite3_bind_int64(s, 1, recno);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      std::int64_t who = sqlite3_column_int64(s, 0);
      long long pid = sqlite3_column_int64(s, 1), start = sqlite3_column_int64(s, 2);
      sqlite3_reset(s);
      if (who != owner && processAlive(pid, start) && !timedOut) return Hold::Wait;
    } else {
      sqlite3_reset(s);
      if (rc != SQLITE_DONE) {
        setError(codeForSqlite(rc));
        return Hold::Failed;
      }
    }
    if (held != 0 && held != recno && !dropHold(held)) return Hold::Failed;
    s = globalStmt(gHoldPut);
    if (!s) return Hold::Failed;
    sqlite3_bind_int64(s, 1, recno);
    sqlite3_bind_int64(s, 2, owner);
    sqlite3_bind_int64(s, 3, getpid());
    sqlite3_bind_int64(s, 4, ownStart());
    sqlite3_bind_double(s, 5, wallClock());
    rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
      setError(codeForSqlite(rc));
      return Hold::Failed;
    }
    return Hold::Taken;
  }

  bool dropHold(std::int64_t recno) {
    sqlite3_stmt* s = globalStmt(gHoldDropMine);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, recno);
    sqlite3_bind_int64(s, 2, owner);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
      setError(codeForSqlite(rc));
      return false;
    }
    return true;
  }

  // Inside a write transaction, before a rewrite or delete of recno: may this station write it?
  // Not when another live station holds it, nor when this station held it and lost the hold.
  bool mayWrite(std::int64_t recno) {
    sqlite3_stmt* s = globalStmt(gHoldGet);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, recno);
    int rc = sqlite3_step(s);
    bool row = rc == SQLITE_ROW;
    std::int64_t who = row ? sqlite3_column_int64(s, 0) : 0;
    long long pid = row ? sqlite3_column_int64(s, 1) : 0, start = row ? sqlite3_column_int64(s, 2) : 0;
    sqlite3_reset(s);
    if (!row && rc != SQLITE_DONE) {
      setError(codeForSqlite(rc));
      return false;
    }
    if (held == recno) {
      if (row && who == owner) return true;
      held = 0;  // our hold was cleared by a station that waited too long
      setError(err::RecordNotAvailable);
      return false;
    }
    if (row && who != owner && processAlive(pid, start)) {
      setError(err::RecordNotAvailable);
      return false;
    }
    return true;
  }

  // ---- reads ----------------------------------------------------------------------------------

  // Runs a read statement prepared by `prepare`; on a row, fills the buffer. With a pending hold the
  // read runs in a write transaction that also takes the hold, waiting while another station holds
  // the record. notFound is the code for "no row".
  template <class Prepare>
  bool read(Prepare prepare, int notFound, Bytes* keyOut, std::int64_t* recnoOut) {
    const bool holding = holdNext;
    holdNext = false;
    std::chrono::steady_clock::time_point waitStart{};
    bool waiting = false;
    for (;;) {
      if (holding && !begin()) return false;
      sqlite3_stmt* s = prepare();
      if (!s) {
        if (holding) rollback();
        return false;
      }
      int rc = sqlite3_step(s);
      if (rc != SQLITE_ROW) {
        sqlite3_reset(s);
        setError(rc == SQLITE_DONE ? notFound : codeForSqlite(rc));
        if (holding) rollback();
        return false;
      }
      std::int64_t recno = sqlite3_column_int64(s, 0);
      if (sqlite3_column_bytes(s, 2) != def.recordLength) {
        sqlite3_reset(s);
        setError(err::BadRecordLength);
        if (holding) rollback();
        return false;
      }
      if (holding) {
        bool timedOut = waiting && g_holdTimeout > 0 &&
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count() >=
                            g_holdTimeout;
        Hold h = takeHold(recno, timedOut);
        if (h == Hold::Failed) {
          sqlite3_reset(s);
          rollback();
          return false;
        }
        if (h == Hold::Wait) {
          sqlite3_reset(s);
          rollback();
          if (!waiting) {
            waiting = true;
            waitStart = std::chrono::steady_clock::now();
          }
          std::this_thread::sleep_for(kHoldPoll);
          continue;
        }
      }
      std::memcpy(buffer, sqlite3_column_blob(s, 2), def.recordLength);
      if (keyOut) {
        auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s, 1));
        keyOut->assign(p, p + sqlite3_column_bytes(s, 1));
      }
      sqlite3_reset(s);
      if (holding) {
        if (!commit()) return false;
        held = recno;
      }
      current = recno;
      if (recnoOut) *recnoOut = recno;
      clearError();
      return true;
    }
  }

  bool readSequential(bool forward) {
    if (!db) {
      setError(err::InvalidHandle);
      return false;
    }
    int kind = forward ? (posInclusive ? kNextIncl : kNext) : (posInclusive ? kPrevIncl : kPrev);
    Bytes k;
    std::int64_t recno = 0;
    bool ok = read(
        [&] {
          sqlite3_stmt* s = keyStmt(seqKey, kind);
          if (s) bindPosition(s);
          return s;
        },
        err::RecordNotAvailable, &k, &recno);
    if (ok) {
      posKey = std::move(k);
      if (seqKey == 0) posKey.clear();
      posRecno = recno;
      posInclusive = false;
    }
    return ok;
  }

  // ---- schema ---------------------------------------------------------------------------------

  std::string indexSql(const KeyDef& k) const {
    return "CREATE UNIQUE INDEX " + quoted(k.name) + " ON records(" + quoted(k.name) + ")";
  }

  static bool queryText(sqlite3* d, const std::string& sql, const std::string& arg, std::string& out, int& rc) {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(d, sql.c_str(), -1, &s, nullptr);
    if (rc != SQLITE_OK) return false;
    sqlite3_bind_text(s, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(s);
    bool found = rc == SQLITE_ROW;
    if (found) {
      const unsigned char* t = sqlite3_column_text(s, 0);
      out = t ? reinterpret_cast<const char*>(t) : "";
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    return found;
  }

  static bool pragmaInt(sqlite3* d, const char* sql, long long& out, int& rc) {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(d, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        out = sqlite3_column_int64(s, 0);
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(s);
    return rc == SQLITE_OK;
  }

  static int recordColumns(sqlite3* d, std::set<std::string>& columns) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(d, "SELECT name FROM pragma_table_info('records')", -1, &s, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
      columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
      rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  static int execSql(sqlite3* d, const std::string& sql) { return sqlite3_exec(d, sql.c_str(), nullptr, nullptr, nullptr); }

  // Checks the folder: 3 when it is missing, 93 on a network file system.
  static int checkFolder(const std::string& path) {
    std::string dir = folderOf(path);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return errno == EACCES ? err::AccessDenied : err::PathNotFound;
    if (!S_ISDIR(st.st_mode)) return err::PathNotFound;
    struct statfs fs {};
    if (statfs(dir.c_str(), &fs) == 0) {
      // f_type is a signed word: compare its low 32 bits.
      unsigned long magic = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
      for (unsigned long m : kNetworkMagics)
        if (magic == m) return err::NetworkFolder;
    }
    return 0;
  }

  // Looks at the file itself before SQLite does: a missing, unreadable, foreign or cut-off file.
  static int checkFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return err::FileNotFound;
      if (errno == ENOTDIR) return err::PathNotFound;
      return err::AccessDenied;
    }
    if (S_ISDIR(st.st_mode)) return err::AccessDenied;
    if (!S_ISREG(st.st_mode)) return err::NotOurFile;
    if (access(path.c_str(), R_OK | W_OK) != 0) return err::AccessDenied;
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return err::AccessDenied;
    unsigned char head[100] = {};
    std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // The database header: https://www.sqlite.org/fileformat.html#the_database_header
    if (n < 16 || std::memcmp(head, "SQLite format 3", 16) != 0) return err::NotOurFile;
    if (n < sizeof head) return err::DamagedFile;
    long long pageSize = (head[16] << 8) | head[17];
    if (pageSize == 1) pageSize = 65536;
    long long pages = (static_cast<long long>(head[28]) << 24) | (head[29] << 16) | (head[30] << 8) | head[31];
    bool sizeValid = std::memcmp(head + 24, head + 92, 4) == 0;
    struct stat wal {};
    bool walPresent = stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
    if (sizeValid && !walPresent && pages * pageSize > st.st_size) return err::DamagedFile;
    return 0;
  }

  // Opens and checks the database. With checkKeys false a missing or wrong key index is no error
  // (rebuilding keys opens the file this way).
  int openDb(bool checkKeys) {
    const std::string path = def.path;
    if (int c = checkFolder(path)) return c;
    if (int c = checkFile(path)) return c;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return failOpen(codeForSqlite(rc));
    if (sqlite3_db_readonly(db, "main") == 1) return failOpen(err::AccessDenied);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    long long appId = 0, version = 0;
    if (!pragmaInt(db, "PRAGMA application_id", appId, rc)) return failOpen(codeForSqlite(rc));
    if (appId != kApplicationId) return failOpen(err::NotOurFile);
    if (!pragmaInt(db, "PRAGMA user_version", version, rc)) return failOpen(codeForSqlite(rc));
    if (version != kSchemaVersion) return failOpen(err::NotOurFile);

    std::string tableSql, unused;
    if (!queryText(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", "records", tableSql, rc))
      return failOpen(rc ? codeForSqlite(rc) : err::DamagedFile);
    if (!queryText(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", "holds", unused, rc))
      return failOpen(rc ? codeForSqlite(rc) : err::DamagedFile);
    const std::string lengthMark = "CHECK(length(data) = ";
    auto at = tableSql.find(lengthMark);
    if (at == std::string::npos) return failOpen(err::DamagedFile);
    if (std::atol(tableSql.c_str() + at + lengthMark.size()) != def.recordLength) return failOpen(err::BadRecordLength);

    if (checkKeys) {
      std::set<std::string> columns;
      if ((rc = recordColumns(db, columns)) != SQLITE_OK) return failOpen(codeForSqlite(rc));
      for (const KeyDef& k : def.keys) {
        std::string sql;
        if (!columns.count(k.name)) return failOpen(err::RebuildKeys);
        if (!queryText(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1", k.name, sql, rc))
          return failOpen(rc ? codeForSqlite(rc) : err::RebuildKeys);
        if (sql != indexSql(k)) return failOpen(err::RebuildKeys);
      }
    }
    // WAL lets readers go on while a station writes; FULL makes every commit durable
    // (https://www.sqlite.org/wal.html, https://www.sqlite.org/pragma.html#pragma_synchronous).
    rc = execSql(db, "PRAGMA journal_mode = WAL");
    if (rc != SQLITE_OK) return failOpen(codeForSqlite(rc));
    rc = execSql(db, "PRAGMA synchronous = FULL");
    if (rc != SQLITE_OK) return failOpen(codeForSqlite(rc));
    return 0;
  }

  int failOpen(int code) {
    sqlite3_close_v2(db);
    db = nullptr;
    return code;
  }

  // Removes holds left by stations whose process is gone, and this station's own.
  void sweepHolds() {
    std::vector<std::int64_t> stale;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT recno, owner, pid, pstart FROM holds", -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW)
        if (sqlite3_column_int64(s, 1) == owner ||
            !processAlive(sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3)))
          stale.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    if (stale.empty()) return;
    if (execSql(db, "BEGIN IMMEDIATE") != SQLITE_OK) return;
    for (auto r : stale)
      execSql(db, "DELETE FROM holds WHERE recno = " + std::to_string(r));
    if (execSql(db, "COMMIT") != SQLITE_OK) execSql(db, "ROLLBACK");
  }

  void dropOwnHolds() {
    if (!db) return;
    sqlite3_stmt* s = globalStmt(gHoldDropOwner);
    if (!s) return;
    sqlite3_bind_int64(s, 1, owner);
    sqlite3_step(s);
    sqlite3_reset(s);
    held = 0;
  }

  void closeDb() {
    if (!db) return;
    int code = errorCode();
    std::string text = errorText();
    dropOwnHolds();
    setError(code, text);
    dropStatements();
    sqlite3_close_v2(db);
    db = nullptr;
    unlinkOpen();
  }

  void linkOpen();
  void unlinkOpen();

  // Recomputes every key column from the record bytes and recreates the key indexes, in one
  // transaction. Records whose key value another (lower-numbered) record already has are not
  // dropped: they move to the table records_duplicate, and the result is 40.
  int rebuild() {
    int rc = execSql(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return codeForSqlite(rc);
    auto fail = [&](int r) {
      execSql(db, "ROLLBACK");
      return codeForSqlite(r);
    };
    std::set<std::string> columns;
    if ((rc = recordColumns(db, columns)) != SQLITE_OK) return fail(rc);
    for (const KeyDef& k : def.keys) {
      if ((rc = execSql(db, "DROP INDEX IF EXISTS " + quoted(k.name))) != SQLITE_OK) return fail(rc);
      if (!columns.count(k.name) &&
          (rc = execSql(db, "ALTER TABLE records ADD COLUMN " + quoted(k.name) + " BLOB NOT NULL DEFAULT x''")) !=
              SQLITE_OK)
        return fail(rc);
    }
    struct Row {
      std::int64_t recno;
      std::vector<Bytes> keys;
    };
    std::vector<Row> rows;
    {
      sqlite3_stmt* s = nullptr;
      rc = sqlite3_prepare_v2(db, "SELECT recno, data FROM records ORDER BY recno", -1, &s, nullptr);
      while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        Row r{sqlite3_column_int64(s, 0), {}};
        auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s, 1));
        int n = sqlite3_column_bytes(s, 1);
        for (std::size_t k = 0; k < def.keys.size(); ++k) r.keys.push_back(keyOf(static_cast<int>(k + 1), p, n));
        rows.push_back(std::move(r));
        rc = SQLITE_OK;
      }
      sqlite3_finalize(s);
      if (rc != SQLITE_DONE) return fail(rc);
    }
    std::vector<std::set<std::string>> seen(def.keys.size());
    std::string sets;
    for (std::size_t k = 0; k < def.keys.size(); ++k)
      sets += std::string(k ? ", " : "") + quoted(def.keys[k].name) + " = ?" + std::to_string(k + 2);
    Stmt update, keep, remove;
    if (!def.keys.empty()) {
      if ((rc = sqlite3_prepare_v2(db, ("UPDATE records SET " + sets + " WHERE recno = ?1").c_str(), -1, &update.s,
                                   nullptr)) != SQLITE_OK)
        return fail(rc);
    }
    bool duplicates = false;
    for (const Row& r : rows) {
      bool dup = false;
      std::vector<std::string> keys;
      for (const Bytes& k : r.keys) keys.emplace_back(k.begin(), k.end());
      for (std::size_t k = 0; k < keys.size(); ++k) dup = dup || seen[k].count(keys[k]);
      if (dup) {
        if (!duplicates) {
          duplicates = true;
          rc = execSql(db,
                       "CREATE TABLE IF NOT EXISTS records_duplicate(id INTEGER PRIMARY KEY, recno INTEGER NOT NULL, "
                       "data BLOB NOT NULL)");
          if (rc != SQLITE_OK) return fail(rc);
          if ((rc = sqlite3_prepare_v2(db,
                                       "INSERT INTO records_duplicate(recno, data) SELECT recno, data FROM records "
                                       "WHERE recno = ?1",
                                       -1, &keep.s, nullptr)) != SQLITE_OK ||
              (rc = sqlite3_prepare_v2(db, "DELETE FROM records WHERE recno = ?1", -1, &remove.s, nullptr)) !=
                  SQLITE_OK)
            return fail(rc);
        }
        for (sqlite3_stmt* s : {keep.s, remove.s}) {
          sqlite3_bind_int64(s, 1, r.recno);
          rc = sqlite3_step(s);
          sqlite3_reset(s);
          if (rc != SQLITE_DONE) return fail(rc);
        }
        continue;
      }
      for (std::size_t k = 0; k < keys.size(); ++k) seen[k].insert(std::move(keys[k]));
      if (!update.s) continue;
      sqlite3_bind_int64(update.s, 1, r.recno);
      for (std::size_t k = 0; k < r.keys.size(); ++k)
        bindBlob(update.s, static_cast<int>(k + 2), r.keys[k].data(), static_cast<int>(r.keys[k].size()));
      rc = sqlite3_step(update.s);
      sqlite3_reset(update.s);
      if (rc != SQLITE_DONE) return fail(rc);
    }
    for (const KeyDef& k : def.keys)
      if ((rc = execSql(db, indexSql(k))) != SQLITE_OK) return fail(rc);
    if ((rc = execSql(db, "COMMIT")) != SQLITE_OK) return fail(rc);
    return duplicates ? err::DuplicateKey : 0;
  }
};

namespace {
KeyedFile::Impl* g_openFiles = nullptr;
bool g_exitHookSet = false;

// At process exit, a best effort to leave no holds behind. Only deletes rows; the connections are
// closed by their owners.
void dropHoldsAtExit() {
  for (auto* f = g_openFiles; f; f = f->nextOpen) f->dropOwnHolds();
}
}  // namespace

void KeyedFile::Impl::linkOpen() {
  if (!g_exitHookSet) {
    g_exitHookSet = true;
    std::atexit(dropHoldsAtExit);
  }
  nextOpen = g_openFiles;
  prevOpen = nullptr;
  if (g_openFiles) g_openFiles->prevOpen = this;
  g_openFiles = this;
}

void KeyedFile::Impl::unlinkOpen() {
  if (prevOpen) prevOpen->nextOpen = nextOpen;
  else if (g_openFiles == this) g_openFiles = nextOpen;
  if (nextOpen) nextOpen->prevOpen = prevOpen;
  nextOpen = prevOpen = nullptr;
}

// ---- free functions -----------------------------------------------------------------------------

void setHoldTimeout(double seconds) { g_holdTimeout = seconds; }
double holdTimeout() { return g_holdTimeout; }

namespace {
void putLittleEndian(unsigned char* p, int length, std::int64_t v) {
  for (int i = 0; i < length; ++i) p[i] = static_cast<unsigned char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
}
}  // namespace

void clearRecord(const FileDef& def, unsigned char* buffer, Clear how) {
  const unsigned char fill = how == Clear::Blank ? ' ' : how == Clear::Low ? 0x00 : 0xFF;
  std::memset(buffer, fill, def.recordLength);
  for (const FieldDef& f : def.fields) {
    if (f.offset < 0 || f.length <= 0 || f.offset + f.length > def.recordLength) continue;
    std::int64_t lo = 0, hi = 0;
    switch (f.type) {
      case FieldType::String: continue;
      case FieldType::Byte: lo = 0; hi = 0xFF; break;
      case FieldType::Short: lo = std::numeric_limits<std::int16_t>::min(); hi = std::numeric_limits<std::int16_t>::max(); break;
      case FieldType::Long: lo = std::numeric_limits<std::int32_t>::min(); hi = std::numeric_limits<std::int32_t>::max(); break;
    }
    putLittleEndian(buffer + f.offset, f.length, how == Clear::Blank ? 0 : how == Clear::Low ? lo : hi);
  }
}

// ---- KeyedFile ----------------------------------------------------------------------------------

KeyedFile::KeyedFile(const FileDef& def, unsigned char* buffer) : impl_(std::make_unique<Impl>(def, buffer)) {}

KeyedFile::~KeyedFile() { impl_->closeDb(); }

const FileDef& KeyedFile::def() const { return impl_->def; }
unsigned char* KeyedFile::buffer() const { return impl_->buffer; }
bool KeyedFile::isOpen() const { return impl_->db != nullptr; }
std::int64_t KeyedFile::pointer() const { return impl_->current; }

void KeyedFile::open() {
  Impl& m = *impl_;
  m.closeDb();
  int code = m.openDb(true);
  if (code) {
    setError(code);
    return;
  }
  m.linkOpen();
  m.sweepHolds();
  m.current = 0;
  m.held = 0;
  m.holdNext = false;
  m.positionStart(0);
  clearError();
}

void KeyedFile::create() {
  const FileDef& d = impl_->def;
  if (int c = Impl::checkFolder(d.path)) {
    setError(c);
    return;
  }
  // O_EXCL: create never replaces a file, not even one another station makes at the same moment.
  int fd = ::open(d.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    setError(errno == EEXIST ? err::FileExists : errno == ENOSPC ? err::DiskFull : errno == ENOENT ? err::PathNotFound
                                                                                                   : err::AccessDenied);
    return;
  }
  ::close(fd);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(d.path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::string sql = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                    "; PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                    "; PRAGMA journal_mode = WAL; BEGIN IMMEDIATE;"
                    " CREATE TABLE records(recno INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL CHECK(length(data) = " +
                    std::to_string(d.recordLength) + ")";
  for (const KeyDef& k : d.keys) sql += ", " + quoted(k.name) + " BLOB NOT NULL";
  sql += "); CREATE TABLE holds(recno INTEGER PRIMARY KEY, owner INTEGER NOT NULL, pid INTEGER NOT NULL,"
         " pstart INTEGER NOT NULL, since REAL NOT NULL);";
  for (const KeyDef& k : d.keys) sql += impl_->indexSql(k) + ";";
  sql += " COMMIT;";
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    rc = Impl::execSql(db, sql);
  }
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) {
    std::remove(d.path);
    std::remove((std::string(d.path) + "-wal").c_str());
    std::remove((std::string(d.path) + "-shm").c_str());
    setError(codeForSqlite(rc));
    return;
  }
  clearError();
}

void KeyedFile::buildKeys() {
  Impl& m = *impl_;
  if (m.db) {
    m.dropStatements();
    int code = m.rebuild();
    setError(code);
    return;
  }
  int code = m.openDb(false);
  if (code) {
    setError(code);
    return;
  }
  code = m.rebuild();
  m.dropStatements();
  sqlite3_close_v2(m.db);
  m.db = nullptr;
  setError(code);
}

void KeyedFile::close() {
  impl_->closeDb();
  impl_->current = 0;
  clearError();
}

void KeyedFile::get(std::int64_t recno) {
  Impl& m = *impl_;
  if (!m.db) return setError(err::InvalidHandle);
  if (recno <= 0) {
    m.holdNext = false;
    m.current = 0;
    return setError(err::RecordNotFound);
  }
  m.read(
      [&] {
        sqlite3_stmt* s = m.globalStmt(gGet);
        if (s) sqlite3_bind_int64(s, 1, recno);
        return s;
      },
      err::RecordNotFound, nullptr, nullptr);
}

void KeyedFile::getByKey(int key) {
  Impl& m = *impl_;
  if (!m.db) return setError(err::InvalidHandle);
  if (key < 1 || !m.validKey(key)) return setError(err::RecordNotFound);
  Bytes k = m.bufferKey(key);
  m.read(
      [&] {
        sqlite3_stmt* s = m.keyStmt(key, kByKey);
        if (s) bindBlob(s, 1, k.data(), static_cast<int>(k.size()));
        return s;
      },
      err::RecordNotFound, nullptr, nullptr);
}

void KeyedFile::setStart(int key) {
  if (!impl_->db) return setError(err::InvalidHandle);
  if (!impl_->validKey(key)) return setError(err::RecordNotFound);
  impl_->positionStart(key);
  clearError();
}

void KeyedFile::setEnd(int key) {
  if (!impl_->db) return setError(err::InvalidHandle);
  if (!impl_->validKey(key)) return setError(err::RecordNotFound);
  impl_->positionEnd(key);
  clearError();
}

void KeyedFile::set(int key) {
  Impl& m = *impl_;
  if (!m.db) return setError(err::InvalidHandle);
  if (!m.validKey(key)) return setError(err::RecordNotFound);
  if (key == 0) return setStart(0);
  m.seqKey = key;
  m.posKey = m.bufferKey(key);
  m.posRecno = 0;  // record numbers start at 1: (value, 0) lies before every record with that value
  m.posInclusive = false;
  clearError();
}

void KeyedFile::set(int key, std::int64_t recno) {
  Impl& m = *impl_;
  if (!m.db) return setError(err::InvalidHandle);
  if (!m.validKey(key)) return setError(err::RecordNotFound);
  m.seqKey = key;
  if (key == 0) m.posKey.clear();
  else m.posKey = m.bufferKey(key);
  m.posRecno = recno;
  m.posInclusive = true;
  clearError();
}

void KeyedFile::setPhysical() { setStart(0); }

void KeyedFile::next() { impl_->readSequential(true); }
void KeyedFile::previous() { impl_->readSequential(false); }

void KeyedFile::skip(int count) {
  Impl& m = *impl_;
  if (!m.db) return setError(err::InvalidHandle);
  if (count == 0) return clearError();
  Bytes k;
  std::int64_t recno = 0;
  bool forward = count > 0;
  std::int64_t steps = forward ? count : -static_cast<std::int64_t>(count);
  auto found = m.probe(forward, steps - 1, k, recno);
  if (found == Impl::Probe::Failed) return;
  if (found == Impl::Probe::None) {
    if (forward) m.positionEnd(m.seqKey);
    else m.positionStart(m.seqKey);
  } else {
    m.posKey = m.seqKey == 0 ? Bytes{} : std::move(k);
    m.posRecno = recno;
    m.posInclusive = false;
  }
  clearError();
}

bool KeyedFile::eof() {
  Impl& m = *impl_;
  if (!m.db) return true;
  int code = errorCode();
  std::string text = errorText();
  Bytes k;
  std::int64_t recno = 0;
  bool none = m.probe(true, 0, k, recno) != Impl::Probe::Found;
  setError(code, text);
  return none;
}

bool KeyedFile::bof() {
  Impl& m = *impl_;
  if (!m.db) return true;
  int code = errorCode();
  std::string text = errorText();
  Bytes k;
  std::int64_t recno = 0;
  bool none = m.probe(false, 0, k, recno) != Impl::Probe::Found;
  setError(code, text);
  return none;
}

namespace {
// Binds the record and its key columns (parameters 2, 3, ...).
void bindRecord(KeyedFile::Impl& m, sqlite3_stmt* s) {
  bindBlob(s, 2, m.buffer, m.def.recordLength);
  for (std::size_t k = 0; k < m.def.keys.size(); ++k) {
    Bytes key = m.bufferKey(static_cast<int>(k + 1));
    bindBlob(s, static_cast<int>(k + 3), key.data(), static_cast<int>(key.size()));
  }
}

// A constraint failure is a duplicate key (the UNIQUE key indexes and the length CHECK are the only
// constraints; the record length is always right from the buffer).
int writeCode(int rc) { return (rc & 0xFF) == SQLITE_CONSTRAINT ? err::DuplicateKey : codeForSqlite(rc); }
}  // namespace

void KeyedFile::add() {
  Impl& m = *impl_;
  if (!m.db) return setError(err::InvalidHandle);
  if (!m.begin()) return;
  sqlite3_stmt* s = m.globalStmt(gInsert);
  if (!s) return m.rollback();
  bindRecord(m, s);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) {
    setError(writeCode(rc));
    return m.rollback();
  }
  std::int64_t recno = sqlite3_last_insert_rowid(m.db);
  if (!m.commit()) return;
  m.current = recno;
  clearError();
}

namespace {

// A rewrite (UPDATE) or delete of the current record, in one write transaction: refused when another
// station holds the record or ours was cleared (33), 35 when the record is gone, and this station's
// hold on it ends with the write.
void writeCurrent(KeyedFile::Impl& m, int statement) {
  if (!m.db) return setError(err::InvalidHandle);
  if (m.current == 0) return setError(err::RecordNotFound);
  if (!m.begin()) return;
  if (!m.mayWrite(m.current)) return m.rollback();
  sqlite3_stmt* s = m.globalStmt(statement);
  if (!s) return m.rollback();
  sqlite3_bind_int64(s, 1, m.current);
  if (statement == gUpdate) bindRecord(m, s);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) {
    setError(writeCode(rc));
    return m.rollback();
  }
  if (sqlite3_changes(m.db) == 0) {
    setError(err::RecordNotFound);
    return m.rollback();
  }
  if (!m.dropHold(m.current)) return m.rollback();
  if (!m.commit()) return;
  if (m.held == m.current) m.held = 0;
  if (statement == gDelete) m.current = 0;
  clearError();
}

}  // namespace

void KeyedFile::put() { writeCurrent(*impl_, gUpdate); }

void KeyedFile::erase() { writeCurrent(*impl_, gDelete); }

void KeyedFile::hold() {
  if (!impl_->db) return setError(err::InvalidHandle);
  impl_->holdNext = true;
  clearError();
}

void KeyedFile::release() {
  Impl& m = *impl_;
  if (!m.db) return setError(err::InvalidHandle);
  m.holdNext = false;
  if (m.held == 0) return setError(err::RecordNotAvailable);
  if (!m.begin()) return;
  if (!m.dropHold(m.held)) return m.rollback();
  if (!m.commit()) return;
  m.held = 0;
  clearError();
}

std::int64_t KeyedFile::records(int key) {
  Impl& m = *impl_;
  if (!m.db) {
    setError(err::InvalidHandle);
    return 0;
  }
  (void)key;  // every record has an entry in every key
  sqlite3_stmt* s = m.globalStmt(gCount);
  if (!s) return 0;
  int rc = sqlite3_step(s);
  std::int64_t n = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
  sqlite3_reset(s);
  if (rc != SQLITE_ROW) setError(codeForSqlite(rc));
  else clearError();
  return n;
}

bool KeyedFile::duplicate(int key) {
  Impl& m = *impl_;
  if (!m.db) {
    setError(err::InvalidHandle);
    return false;
  }
  if (key < 1 || !m.validKey(key)) {
    clearError();
    return false;
  }
  Bytes k = m.bufferKey(key);
  sqlite3_stmt* s = m.keyStmt(key, kDup);
  if (!s) return false;
  bindBlob(s, 1, k.data(), static_cast<int>(k.size()));
  sqlite3_bind_int64(s, 2, m.current);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    setError(codeForSqlite(rc));
    return false;
  }
  clearError();
  return rc == SQLITE_ROW;
}

}  // namespace rt
