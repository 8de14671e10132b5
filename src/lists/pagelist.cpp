#include "lists/pagelist.h"

#include "frame/globals.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"

namespace kz7 {

// Opening: the first page is either the start of the file or, in select mode, the caller's record.
PageList::PageList(const rt::ScreenDef& def, const ListSettings& settings) : ListWindow(def, settings) {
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

void PageList::run(const rt::ScreenDef& def, const ListSettings& settings) {
  PageList list(def, settings);
  list.loop();
}

bool PageList::passStart() {
  ACTION = static_cast<std::int16_t>(savedAction_);
  if (set_.extras != nullptr) set_.extras->refresh(*this);
  return false;
}

void PageList::alertKeys() {
  if (set_.extras != nullptr) set_.extras->alertKeys(screen_);
}

bool PageList::ownKey(int field, int code) { return set_.extras != nullptr && set_.extras->key(*this, field, code); }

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
          scrollRows(1);
          showRow(currentRow_, rows_.back().key);
        } else {
          // The page was short (another station added a record since): the new row goes below the
          // others instead of scrolling the page.
          currentRow_ = static_cast<int>(rows_.size());
          showRow(currentRow_, rows_.back().key);
        }
      }
      break;
    }

    case rt::key::Up:
      STEP_BEFORE_FIRST();
      ROW_PREPEND();
      if (found_) {
        scrollRows(-1);
        showRow(currentRow_, rows_.front().key);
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

// The locator's search: the page from the first record at or after the text (the last page, with
// the bar on the last record, when every key value lies before it). It waits until the user pauses,
// so that fast typing costs one search for all its characters.
bool PageList::locate(int code) {
  if (typeLocator(code)) return true;
  if (locatorLen_ > 0) {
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

// ---- Page operations -----------------------------------------------------------------------------

void PageList::PAGE_FIRST() {
  blankRows(1);
  rows_.clear();
  clearBuffer(rt::Clear::Low);
  file_.setStart(set_.key);
  appendRows(set_.rows);
  currentRow_ = 1;
  PAGE_PAINT();
}

void PageList::PAGE_LAST() {
  int kept = currentRow_;
  blankRows(1);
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

void PageList::PAGE_PAINT() {
  int kept = currentRow_;
  int line = 1;
  for (const Row& r : rows_) {
    showRow(line, r.key);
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
  return Row{keyField(), file_.pointer()};
}

}  // namespace kz7
