// Record-form tests: a private working directory with real, empty data files, the program's globals
// reset, and helpers to put records into the files and read them back.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forms/forms.h"
#include "forms/prsetupx.h"
#include "frame/globals.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "support/headless_fixture.h"
#include "support/pg_cluster.h"
#include "support/screen_rows.h"

namespace kz7test {

inline void setText(char* field, std::size_t n, std::string_view text) {
  std::memset(field, ' ', n);
  std::memcpy(field, text.data(), std::min(n, text.size()));
}

inline std::string trimmedText(const char* field, std::size_t n) {
  std::string s(field, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A printer record with a name and some control strings (number, bytes), the length bytes set.
inline kz7::PrnRecord printer(std::string_view name, std::vector<std::pair<int, std::string>> strings = {}) {
  kz7::PrnRecord r;
  std::memset(&r, ' ', sizeof r);
  for (const kz7::ControlString& c : kz7::CONTROL_STRINGS) kz7::ctlLength(r, c) = 0;
  setText(r.ID, sizeof r.ID, name);
  for (const auto& [number, bytes] : strings) {
    const kz7::ControlString& c = *kz7::controlString(number);
    setText(kz7::ctlText(r, c), static_cast<std::size_t>(c.bytes), bytes);
    kz7::ctlLength(r, c) = static_cast<unsigned char>(bytes.size());
  }
  return r;
}

inline std::string ctl(const kz7::PrnRecord& r, int number) {
  const kz7::ControlString& c = *kz7::controlString(number);
  return trimmedText(kz7::ctlText(r, c), static_cast<std::size_t>(c.bytes));
}

// Every data file the forms use, closed; a forked station opens its own.
inline void closeDataFiles() {
  kz7::KZ7PNTR().close();
  kz7::KZ7PORT().close();
  kz7::KZ7CNFG().close();
}

inline void openDataFiles() {
  kz7::KZ7PNTR().open();
  kz7::KZ7PORT().open();
  kz7::KZ7CNFG().open();
}

class FormTest : public WorkdirTest {
 protected:
  // On PostgreSQL the data files are tables in a fresh schema instead of files in data/.
  explicit FormTest(Backend backend = Backend::Sqlite)
      : pg_(backend == Backend::Postgres ? std::make_unique<PgSchema>() : nullptr) {
    closeDataFiles();
    std::filesystem::create_directory("data");
    for (rt::KeyedFile* f : {&kz7::KZ7PNTR(), &kz7::KZ7PORT(), &kz7::KZ7CNFG()}) {
      f->create();
      f->close();
      f->open();
      EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    }
    resetGlobals();
  }
  ~FormTest() override { closeDataFiles(); }

  std::unique_ptr<PgSchema> pg_;

  static void resetGlobals() {
    kz7::PRN = printer("");
    std::memset(&kz7::POR, ' ', sizeof kz7::POR);
    std::memset(&kz7::CFG, ' ', sizeof kz7::CFG);
    std::memset(&kz7::CODE_TEXTS, ' ', sizeof kz7::CODE_TEXTS);
    kz7::ASCII_MODE = 0;
    kz7::ACTION = 0;
    std::memset(kz7::FORM_MESSAGE, ' ', sizeof kz7::FORM_MESSAGE);
  }

  // Stores a record as a new printer; returns its record number. The buffer is left blank.
  static std::int64_t addPrinter(const kz7::PrnRecord& r) {
    kz7::PRN = r;
    kz7::KZ7PNTR().add();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    std::int64_t n = kz7::KZ7PNTR().pointer();
    kz7::PRN = printer("");
    return n;
  }
  static std::int64_t addPort(std::string_view name) {
    setText(kz7::POR.NAME, 4, name);
    kz7::KZ7PORT().add();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    std::int64_t n = kz7::KZ7PORT().pointer();
    setText(kz7::POR.NAME, 4, "");
    return n;
  }

  // Every record of a file in record-number order (the record buffer is left as it was).
  template <class R>
  static std::vector<R> all(rt::KeyedFile& f, R& buffer) {
    R keep = buffer;
    std::vector<R> out;
    f.setPhysical();
    for (f.next(); rt::errorCode() == 0; f.next()) out.push_back(buffer);
    buffer = keep;
    return out;
  }
  static std::vector<kz7::PrnRecord> printers() { return all(kz7::KZ7PNTR(), kz7::PRN); }
  static std::vector<std::string> ports() {
    std::vector<std::string> names;
    for (const kz7::PorRecord& p : all(kz7::KZ7PORT(), kz7::POR)) names.push_back(trimmedText(p.NAME, 4));
    return names;
  }

  // The list's part before a change or delete: the record read into the buffer, so it is current.
  static void readPrinter(std::int64_t recno) {
    kz7::KZ7PNTR().get(recno);
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  }
  static void readPort(std::int64_t recno) {
    kz7::KZ7PORT().get(recno);
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  }
  // The list's part before an add: a blank buffer and no current record.
  static void newPrinter() {
    kz7::PRN = printer("");
    kz7::KZ7PNTR().get(0);
  }
  static void newPort() {
    setText(kz7::POR.NAME, 4, "");
    kz7::KZ7PORT().get(0);
  }
};

// Whole rows of page 1 of the printer form (white on blue, labels light magenta), with a name or a
// control string's text in its field. The name is selected (black on light grey) unless told, as it
// is when the form opens and after a change by another station; the other fields are not.
inline std::string padded(std::string s) {
  s.resize(80, ' ');
  return s;
}
inline Row nameRow(const std::string& name, const std::string& mode, bool selected = true) {
  return {padded(padded("            Printer Name   : " + name).substr(0, 55) + mode),
          selected ? "1:1F 13:1D 26:1F 28:1D 29:1F 30:70 47:1F" : "1:1F 13:1D 26:1F 28:1D 29:1F"};
}
inline Row setupRow(const std::string& text) {
  return {padded("            Setup String   : " + text), "1:1F 13:1D 25:1F 28:1D 29:1F"};
}
inline Row picaRow(const std::string& text) {
  return {padded("            Pica        : " + text), "1:1F 13:1D 17:1F 25:1D 26:1F"};
}
inline Row eliteRow(const std::string& text) {
  return {padded("            Elite       : " + text), "1:1F 13:1D 18:1F 25:1D 26:1F"};
}
// Screen rows of these (the form opens at row 3).
inline constexpr int NAME_ROW = 6, SETUP_ROW = 7, PICA_ROW = 10, ELITE_ROW = 11;

// What a text on screen reads without its surrounding blanks.
inline std::string shown(int row, int col, int len) {
  std::string s = rt::screenText(row, col, len);
  std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace kz7test
