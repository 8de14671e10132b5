// What every list shares, whichever way it holds its page: the window with its entry field (1),
// locator field (2) and table field (a point field, 3; 2 in a list without a locator field), the
// main loop with its alerted keys, the way in and out through the entry and locator fields, the
// locator text, and the select-mode contract (ACTION 4 on the call; 0 on return when a record was
// chosen, which is then in the record buffer; the caller's ACTION after any other way out).
//
// The page-buffer list (pagelist.h) and the lookup list (lookuplist.h) each add how the page is
// filled and what the table field's keys do.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/keyed/keyedfile.h"
#include "runtime/screen/screen.h"

namespace kz7 {

class ListExtras;

struct ListSettings {
  rt::KeyedFile* file = nullptr;
  int key = 1;               // key number that orders the list
  int keyOffset = 0;         // the key field within the record buffer
  int keyLength = 0;
  int rows = 1;              // rows per page (N)
  int tableField = 3;        // field number of the table field
  char* locator = nullptr;   // locator text (shown through the screen slot bound to it); nullptr: none
  int locatorLength = 0;     // its maximum length
  int textCol = 1;           // window column where a row's key value is shown
  int textWidth = 0;         // characters of the key value shown
  void (*form)() = nullptr;  // update form, or none (page-buffer lists only)
  ListExtras* extras = nullptr;  // page-buffer lists only
};

class ListWindow {
 public:
  ListWindow(const ListWindow&) = delete;
  ListWindow& operator=(const ListWindow&) = delete;
  virtual ~ListWindow() = default;

  rt::Screen& screen() { return screen_; }
  int currentRow() const { return currentRow_; }
  bool selectMode() const { return savedAction_ == 4; }

 protected:
  // Opening: the caller's request is kept for the whole call, the screen opens with the cursor
  // hidden and the bar on the first line.
  ListWindow(const rt::ScreenDef& def, const ListSettings& settings);

  // The main loop; returns when the list closes.
  void loop();

  // The top of every pass; true closes the list.
  virtual bool passStart() = 0;
  // Keys of the list's own: alerted before each accept and acted on right after it (true: acted
  // on, the loop starts over).
  virtual void alertKeys() {}
  virtual bool ownKey(int /*field*/, int /*code*/) { return false; }
  // The table field completed with a key; true closes the list.
  virtual bool tableCompleted(int code) = 0;

  // The locator text after a key: characters build it, Backspace takes one back, every other key
  // clears it; the cursor goes after the text and the trimmed text into the key field. True when a
  // character or Backspace is already waiting: the search waits until the typing pauses.
  bool typeLocator(int code);
  std::string locatorText() const;

  void showRow(int line, const std::string& key);
  void blankRows(int from);  // the table lines from `from` to the last, the full width
  void scrollRows(int count);  // > 0 up, < 0 down
  void clearBuffer(rt::Clear how);
  void setKeyField(const std::string& text);
  std::string keyField() const;
  // Reading on stops at the end of the file (33) and at nothing else: any other failure is an error
  // the user must see, never a shorter list. Enter in the stop window goes on with the rows read.
  static void stopOnReadError();

  // The list state comes first: the screen's table field is bound to currentRow_.
  ListSettings set_;
  rt::KeyedFile& file_;
  unsigned char* buf_;
  int currentRow_ = 1;
  int savedAction_ = 0;
  int stayFlag_ = 1;
  int locatorLen_ = 0;
  int tableTop_ = 1, tableLeft_ = 1, tableWidth_ = 0;
  rt::Screen screen_;

 private:
  void showLocator();
  void locatorCursor();
};

}  // namespace kz7
