// Test helpers for keyed files: a temporary folder, a small record layout and raw SQL on a data file.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "runtime/files/errors.h"
#include "runtime/keyed/keyedfile.h"
#include "support/pg_cluster.h"

namespace kz7test {

// A record of 24 bytes: NAME STRING(8) (key, letter case ignored), NUM BYTE, SH SHORT, LG LONG,
// NOTE STRING(9).
struct Rec {
  char name[8];
  unsigned char num;
  unsigned char sh[2];
  unsigned char lg[4];
  char note[9];
};
static_assert(sizeof(Rec) == 24);

inline rt::FileDef makeDef(const char* path, int recordLength = 24) {
  return rt::FileDef{"KZ7TEST",
                     path,
                     recordLength,
                     {{"NAME", 0, 8, rt::FieldType::String},
                      {"NUM", 8, 1, rt::FieldType::Byte},
                      {"SH", 9, 2, rt::FieldType::Short},
                      {"LG", 11, 4, rt::FieldType::Long},
                      {"NOTE", 15, 9, rt::FieldType::String}},
                     {{"NAME_KEY", 0, 8, true}}};
}

inline void setField(char* field, std::size_t n, const std::string& text) {
  std::memset(field, ' ', n);
  std::memcpy(field, text.data(), std::min(n, text.size()));
}

inline std::string trimmed(const char* field, std::size_t n) {
  std::string s(field, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/kz7keyedXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs SQL on a data file with a connection of its own; returns the first column of the last row.
inline std::string sql(const std::string& file, const std::string& statements) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    char* msg = nullptr;
    sqlite3_exec(
        db, statements.c_str(),
        [](void* out, int n, char** values, char**) {
          *static_cast<std::string*>(out) = n > 0 && values[0] ? values[0] : "";
          return 0;
        },
        &result, &msg);
    if (msg) {
      result = std::string("error: ") + msg;
      sqlite3_free(msg);
    }
  }
  sqlite3_close(db);
  return result;
}

// Where a test's data file KZ7TEST lives: a file in a scratch folder, or on PostgreSQL the tables of
// a fresh schema, whose back end serves every data file while the object lives.
class DataPlace {
 public:
  explicit DataPlace(Backend b) : backend(b) {
    if (b == Backend::Postgres) pg = std::make_unique<PgSchema>();
  }

  // Runs SQL on the data file, the statements written for its back end. In them {records},
  // {holds}, {count}, {duplicate}, {index} and {key} stand for the file's own names.
  std::string sql(const std::string& sqlite, const std::string& postgres) {
    if (backend == Backend::Sqlite) return kz7test::sql(path, names(sqlite));
    return pg && pg->ok() ? pg->sql(names(postgres)) : "error: no database";
  }
  std::string sql(const std::string& both) { return sql(both, both); }

  // Removes the data file (no station may have it open).
  void remove() {
    if (backend == Backend::Sqlite) {
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    } else {
      sql("", "DROP TABLE IF EXISTS {records}, {holds}, {count}, {duplicate} CASCADE; "
              "DROP FUNCTION IF EXISTS kz7test_counted() CASCADE; DELETE FROM kz7_files");
    }
  }

  const Backend backend;
  ScratchDir dir;
  const std::string path = dir.path() + "/KZ7TEST.DAT";
  std::unique_ptr<PgSchema> pg;

 private:
  std::string names(std::string text) const {
    const bool lite = backend == Backend::Sqlite;
    const std::pair<const char*, const char*> names[] = {
        {"{records}", lite ? "records" : "kz7test"},         {"{holds}", lite ? "holds" : "kz7test_holds"},
        {"{count}", lite ? "record_count" : "kz7test_count"}, {"{duplicate}", lite ? "records_duplicate" : "kz7test_duplicate"},
        {"{index}", lite ? "NAME_KEY" : "kz7test_name_key"},  {"{key}", lite ? "NAME_KEY" : "name_key"}};
    for (const auto& [from, to] : names)
      for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::strlen(from), to);
    return text;
  }
};

// Runs fn in a child process and returns its exit status (the child never returns into the test
// framework: it leaves with _exit).
inline pid_t spawn(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = fn();
    } catch (...) {
      code = 99;
    }
    _exit(code);
  }
  return pid;
}

inline int waitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kz7test
