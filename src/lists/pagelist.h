// The page-buffer list: one page of a keyed file in a window, a highlight bar on the current row,
// paging and scrolling, an optional locator, and an optional update form for Ins, Enter and Del.
//
// The row table holds the key value and the record number of every row on the page; every movement
// re-positions the file from a row of that table, so a key press costs the same whatever the size of
// the file. A list is one call of run() with its settings and its screen; the screen's fields are the
// entry field (1), the locator field (2) and the table field (a point field, 3; 2 in a list without
// a locator field).
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "lists/listwindow.h"

namespace kz7 {

class PageList;

// What a list adds to the engine: displays refreshed on every pass, keys of its own, the count of
// records kept in step with its form calls. Every hook does nothing by default.
class ListExtras {
 public:
  virtual ~ListExtras() = default;
  virtual void open(PageList&) {}                   // when the list opens, before the first page
  virtual void refresh(PageList&) {}                // at the top of every pass of the main loop
  virtual void alertKeys(rt::Screen&) {}            // the list's own alerted keys
  // A key of the list's own, right after the accept; true when it was acted on (the loop starts over).
  virtual bool key(PageList&, int /*field*/, int /*code*/) { return false; }
  virtual void beforeForm(int /*request*/) {}       // a form call with ACTION 1, 2 or 3 follows
  virtual void afterForm(int /*request*/, bool /*done*/) {}
  virtual void targetPainted() {}                   // the page paint found the target record
};

class PageList : public ListWindow {
 public:
  struct Row {
    std::string key;  // copy of the record's key field
    std::int64_t recno;
  };

  // Opens the list on its screen and runs it until it closes. ACTION on return: the caller's value,
  // or 0 when a record was chosen in select mode (it is then in the record buffer).
  static void run(const rt::ScreenDef& def, const ListSettings& settings);

  PageList(const rt::ScreenDef& def, const ListSettings& settings);

  // The page operations.
  void PAGE_FIRST();
  void PAGE_LAST();
  void PAGE_AT_TARGET();
  void PAGE_REFILL();
  void PAGE_FORWARD();
  void PAGE_BACK();
  void STEP_AFTER_LAST();
  void STEP_BEFORE_FIRST();
  void ROW_APPEND();
  void ROW_PREPEND();
  void PAGE_PAINT();
  void ROW_READ();
  // Up to `count` ROW_APPENDs (ROW_PREPENDs) in one read of the file; the number that found a record.
  int appendRows(int count);
  int prependRows(int count);

  const std::deque<Row>& rows() const { return rows_; }

 private:
  bool passStart() override;
  void alertKeys() override;
  bool ownKey(int field, int code) override;
  bool tableCompleted(int code) override;
  bool locate(int code);  // true: a key is already waiting, back to the top of the loop
  void callForm(int request);
  void positionAt(const Row& row);
  Row makeRow() const;

  std::deque<Row> rows_;
  std::int64_t targetRecord_ = 0;
  bool found_ = false;
};

}  // namespace kz7
