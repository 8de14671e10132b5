#include "lists/pagelist.h"

#include <algorithm>
#include <cstring>

#include "frame/globals.h"
#include "runtime/errors.h"
#include "runtime/keys.h"

namespace kz7 {

namespace {

// The screen as the procedure laid it out, with the table field's repeat bound to the list's current
// row, so that the bar's row goes to it whenever the table field ends.
rt::ScreenDef bindTable(rt::ScreenDef def, int tableField, int* currentRow) {
  if (tableField >= 1 && tableField <= static_cast<int>(def.fields.size()))
    def.fields[static_cast<std::size_t>(tableField - 1)].index = currentRow;
  return def;
}

bool isLocatorChar(int code) { return code > 31 && code < 255; }

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void PageList::run(const rt::ScreenDef& def, const ListSettings& settings) {
  PageList list(def, settings);
  list.loop();
}

// Opening: the caller's request is kept for the whole call, the screen opens with the cursor hidden,
// and the first page is either the start of the file or, in select mode, the caller's record.
PageList::PageList(const rt::ScreenDef& def, const ListSettings& settings)
    : set_(settings),
      file_(*settings.file),
      buf_(settings.file->buffer()),
      savedAction_(ACTION),
      screen_(bindTable(def, settings.tableField, &currentRow_)) {
  rt::hideCursor();
  currentRow_ = 1;
  const rt::Field& table = screen_.def().fields[static_cast<std::size_t>(set_.tableField - 1)];
  tableTop_ = screen_.fieldRow(set_.tableField);
  tableLeft_ = screen_.fieldCol(set_.tableField);
  tableWidth_ = table.width;
  stayFlag_ = 1;
  if (set_.extras != nullptr) set_.extras->open(*this);
  if (ACTION == 4) {
    targetRecord_ = file_.pointer();
    if (targetRecord_ == 0) {
      file_.set(set_.key);
      file_.next();
      targetRecord_ = rt::errorText().empty() ? file_.pointer() : 0;
    }
    PAGE_AT_TARGET();
  } else {
    currentRow_ = 1;
    PAGE_FIRST();
  }
}

void PageList::loop() {
  const int locatorField = set_.tableField == 3 ? 2 : 0;
  for (;;) {
    ACTION = static_cast<std::int16_t>(savedAction_);
    if (set_.extras != nullptr) set_.extras->refresh(*this);

    screen_.clearAlerts();
    screen_.alert(rt::key::CtrlEsc);
    screen_.alert(rt::key::CtrlEnter);
    if (set_.extras != nullptr) set_.extras->alertKeys(screen_);

    int field = screen_.accept();
    int code = rt::keycode();

    if (set_.extras != nullptr && set_.extras->key(*this, field, code)) continue;
    if (code == rt::key::CtrlEsc) break;
    if (code == rt::key::CtrlEnter && field != set_.tableField) {
      screen_.update();
      screen_.selectCurrent();
      screen_.complete();
      continue;
    }

    if (field == 1) {
      if (code == rt::key::Esc || stayFlag_ == 0) break;
      continue;  // the accept goes on to the locator field
    }
    if (field == locatorField) {
      if (code == rt::key::Esc) {
        // Backing out of the table: the next pass through the entry field closes the list.
        screen_.select(1);
        if (set_.locator != nullptr) {
          std::memset(set_.locator, ' ', static_cast<std::size_t>(set_.locatorLength));
          showLocator();
          rt::hideCursor();
        }
      } else {
        // Just opened, or Shift-Tab out of the table: straight back into it with an empty locator.
        // What was typed before stays on the screen until the next key replaces it.
        screen_.select(set_.tableField);
        if (set_.locator != nullptr) {
          locatorLen_ = 0;
          for (const rt::Slot& sl : screen_.def().slots)
            if (sl.v.str == set_.locator) screen_.setCursor(sl.row, sl.col);
          rt::showCursor();
        }
      }
      continue;
    }
    if (field == set_.tableField && tableCompleted(code)) break;
  }
  rows_.clear();
}

void PageList::callForm(int request) {
  if (set_.extras != nullptr) set_.extras->beforeForm(request);
  ACTION = static_cast<std::int16_t>(request);
  set_.form();
  if (set_.extras != nullptr) set_.extras->afterForm(request, ACTION == 0);
}

bool PageList::tableCompleted(int code) {
  // An empty list starts an add at once; still empty afterwards, it closes on the next pass.
  if (rows_.empty()) {
    clearBuffer(rt::Clear::Blank);
    ACTION = 1;
    file_.get(0);
    if (set_.form != nullptr) callForm(1);
    targetRecord_ = file_.pointer();
    PAGE_FIRST();
    if (rows_.empty()) {
      stayFlag_ = 0;
      screen_.select(1);
    }
    return false;
  }

  if (set_.locator != nullptr && locate(code)) return false;

  switch (code) {
    case rt::key::Ins:
      if (set_.form != nullptr) {
        clearBuffer(rt::Clear::Blank);
        file_.get(0);
        callForm(1);
        if (ACTION == 0) {
          targetRecord_ = file_.pointer();
          PAGE_AT_TARGET();
        }
      }
      break;

    case rt::key::Enter:
    case rt::key::CtrlEnter: {
      ROW_READ();
      bool read = rt::errorText().empty();
      // A row whose record can no longer be read is never handed back as the chosen one: the page is
      // rebuilt below and the user chooses again.
      if (selectMode() && code == rt::key::Enter && read) {
        ACTION = 0;
        return true;
      }
      if (read) {
        if (set_.form != nullptr) {
          callForm(2);
          if (ACTION == 0) {
            targetRecord_ = file_.pointer();
            PAGE_AT_TARGET();
          }
        }
      } else {
        // The record is gone: no record is current, and the page is rebuilt around its key value
        // with the bar on the record that follows it.
        targetRecord_ = 0;
        PAGE_AT_TARGET();
      }
      break;
    }

    case rt::key::Del:
      ROW_READ();
      if (rt::errorText().empty() && set_.form != nullptr) {
        callForm(3);
        if (ACTION == 0) {
          int kept = currentRow_;
          PAGE_REFILL();
          currentRow_ = kept;
        }
      }
      break;

    case rt::key::Down: {
      STEP_AFTER_LAST();
      bool full = static_cast<int>(rows_.size()) >= set_.rows;
      ROW_APPEND();
      if (found_) {
        if (full) {
          screen_.scroll(tableTop_, tableLeft_, set_.rows, tableWidth_, 1);
          showRow(currentRow_, rows_.back());
        } else {
          // The page was short (another station added a record since): the new row goes below the
          // others instead of scrolling the page.
          currentRow_ = static_cast<int>(rows_.size());
          showRow(currentRow_, rows_.back());
        }
      }
      break;
    }

    case rt::key::Up:
      STEP_BEFORE_FIRST();
      ROW_PREPEND();
      if (found_) {
        screen_.scroll(tableTop_, tableLeft_, set_.rows, tableWidth_, -1);
        showRow(currentRow_, rows_.front());
      }
      break;

    case rt::key::PgDn:
      STEP_AFTER_LAST();
      PAGE_FORWARD();
      break;

    case rt::key::PgUp:
      STEP_BEFORE_FIRST();
      PAGE_BACK();
      break;

    case rt::key::CtrlPgDn:
      PAGE_LAST();
      currentRow_ = static_cast<int>(rows_.size());
      break;

    case rt::key::CtrlPgUp:
      PAGE_FIRST();
      currentRow_ = 1;
      break;

    default:
      break;
  }
  return false;
}

// The locator: characters build the text, Backspace takes one back, every other key clears it. The
// search waits until the user pauses, so that fast typing costs one search for all its characters.
bool PageList::locate(int code) {
  auto max = static_cast<std::size_t>(set_.locatorLength);
  auto len = static_cast<std::size_t>(locatorLen_);
  if (isLocatorChar(code)) {
    if (locatorLen_ < set_.locatorLength) {
      std::memset(set_.locator + len, ' ', max - len);
      set_.locator[len] = static_cast<char>(code);
      ++locatorLen_;
    }
  } else if (code == rt::key::Backspace) {
    if (locatorLen_ > 0) {
      --locatorLen_;
      std::memset(set_.locator + locatorLen_, ' ', max - static_cast<std::size_t>(locatorLen_));
    }
  } else {
    locatorLen_ = 0;
    std::memset(set_.locator, ' ', max);
  }
  showLocator();
  for (const rt::Slot& sl : screen_.def().slots)
    if (sl.v.str == set_.locator) screen_.setCursor(sl.row, sl.col + locatorLen_);
  rt::showCursor();

  std::string text = trimRight(std::string(set_.locator, max));
  setKeyField(text);

  int waiting = rt::peekKey();
  if (isLocatorChar(waiting) || waiting == rt::key::Backspace) return true;

  if (locatorLen_ > 0) {
    setKeyField(text);
    file_.set(set_.key);
    file_.next();
    if (!rt::errorText().empty() && file_.eof()) {
      // Nothing at or after the text: the last record.
      file_.setEnd(set_.key);
      file_.previous();
    }
    targetRecord_ = rt::errorText().empty() ? file_.pointer() : 0;
    if (targetRecord_ != 0) file_.skip(-1);
    rows_.clear();
    PAGE_FORWARD();
  }
  return false;
}

void PageList::showLocator() {
  for (const rt::Slot& sl : screen_.def().slots)
    if (sl.v.str == set_.locator)
      screen_.show(sl.row, sl.col, std::string(set_.locator, static_cast<std::size_t>(set_.locatorLength)),
                   sl.attr);
}

// ---- Page operations -----------------------------------------------------------------------------

void PageList::PAGE_FIRST() {
  screen_.blank(tableTop_, tableLeft_, set_.rows, tableWidth_);
  rows_.clear();
  clearBuffer(rt::Clear::Low);
  file_.setStart(set_.key);
  appendRows(set_.rows);
  currentRow_ = 1;
  PAGE_PAINT();
}

void PageList::PAGE_LAST() {
  int kept = currentRow_;
  screen_.blank(tableTop_, tableLeft_, set_.rows, tableWidth_);
  rows_.clear();
  clearBuffer(rt::Clear::High);
  file_.setEnd(set_.key);
  prependRows(set_.rows);
  currentRow_ = kept;
  PAGE_PAINT();
}

void PageList::PAGE_AT_TARGET() {
  file_.set(set_.key, targetRecord_);
  if (targetRecord_ == 0) {
    file_.next();
    targetRecord_ = rt::errorText().empty() ? file_.pointer() : 0;
    file_.skip(-1);
  }
  rows_.clear();
  PAGE_FORWARD();
}

void PageList::PAGE_REFILL() {
  if (rows_.empty()) {
    PAGE_FIRST();
    return;
  }
  positionAt(rows_.front());
  rows_.clear();
  PAGE_FORWARD();
}

void PageList::PAGE_FORWARD() {
  bool wasEmpty = rows_.empty();
  if (appendRows(set_.rows) < set_.rows && wasEmpty) {
    PAGE_LAST();
    return;
  }
  PAGE_PAINT();
}

void PageList::PAGE_BACK() {
  prependRows(set_.rows);
  PAGE_PAINT();
}

// The steps read the row's own record only to move past it; skipping it moves the same way (also
// when another station deleted it: then past the record that took its place) without reading it.
void PageList::STEP_AFTER_LAST() {
  if (rows_.empty()) return;
  positionAt(rows_.back());
  file_.skip(1);
}

void PageList::STEP_BEFORE_FIRST() {
  if (rows_.empty()) return;
  positionAt(rows_.front());
  file_.skip(-1);
}

void PageList::ROW_APPEND() { appendRows(1); }

void PageList::ROW_PREPEND() { prependRows(1); }

// ROW_APPEND reads only when the end indicator is not set. A read at the end finds nothing, so
// reading at once comes to the same without asking the file about its end first.
int PageList::appendRows(int count) {
  int n = file_.readNext(count, [this] {
    rows_.push_back(makeRow());
    if (static_cast<int>(rows_.size()) > set_.rows) rows_.pop_front();
  });
  stopOnReadError();
  found_ = n > 0;
  return n;
}

int PageList::prependRows(int count) {
  int n = file_.readPrevious(count, [this] {
    rows_.push_front(makeRow());
    if (static_cast<int>(rows_.size()) > set_.rows) rows_.pop_back();
  });
  stopOnReadError();
  found_ = n > 0;
  return n;
}

// Reading on stops at the end of the file (33) and at nothing else: any other failure is an error
// the user must see, never a shorter list. Enter in the stop window goes on with the rows read.
void PageList::stopOnReadError() {
  const int code = rt::errorCode();
  if (code != 0 && code != rt::err::RecordNotAvailable) rt::stop(rt::errorText());
}

void PageList::PAGE_PAINT() {
  int kept = currentRow_;
  int line = 1;
  for (const Row& r : rows_) {
    showRow(line, r);
    if (r.recno == targetRecord_) {
      kept = line;
      if (set_.extras != nullptr) set_.extras->targetPainted();
    }
    ++line;
  }
  currentRow_ = kept;
  targetRecord_ = 0;
  clearBuffer(rt::Clear::Blank);
}

void PageList::ROW_READ() {
  if (currentRow_ < 1 || currentRow_ > static_cast<int>(rows_.size())) {
    rt::setError(rt::err::RecordNotFound);
    return;
  }
  const Row& r = rows_[static_cast<std::size_t>(currentRow_ - 1)];
  // The row's key value goes into the buffer first: should the record be gone, the page is rebuilt
  // around it.
  setKeyField(r.key);
  file_.get(r.recno);
}

// ---- Helpers ----------------------------------------------------------------------------------

void PageList::positionAt(const Row& row) {
  setKeyField(row.key);
  file_.set(set_.key, row.recno);
}

PageList::Row PageList::makeRow() const {
  return Row{std::string(reinterpret_cast<const char*>(buf_) + set_.keyOffset, static_cast<std::size_t>(set_.keyLength)),
             file_.pointer()};
}

void PageList::showRow(int line, const Row& row) {
  std::string t = row.key.substr(0, std::min<std::size_t>(row.key.size(), static_cast<std::size_t>(set_.textWidth)));
  t.resize(static_cast<std::size_t>(set_.textWidth), ' ');
  screen_.show(tableTop_ + line - 1, set_.textCol, t);
}

void PageList::clearBuffer(rt::Clear how) { rt::clearRecord(file_.def(), buf_, how); }

void PageList::setKeyField(const std::string& text) {
  auto len = static_cast<std::size_t>(set_.keyLength);
  std::memset(buf_ + set_.keyOffset, ' ', len);
  std::memcpy(buf_ + set_.keyOffset, text.data(), std::min(text.size(), len));
}

}  // namespace kz7
