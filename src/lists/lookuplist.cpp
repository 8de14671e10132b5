#include "lists/lookuplist.h"

#include <string>
#include <utility>
#include <vector>

#include "frame/globals.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"

namespace kz7 {

void LookupList::run(const rt::ScreenDef& def, const ListSettings& settings) {
  LookupList list(def, settings);
  list.loop();
}

// Opening: in select mode the page of the caller's name with the bar on it, and that record in the
// record buffer; otherwise the first page.
LookupList::LookupList(const rt::ScreenDef& def, const ListSettings& settings) : ListWindow(def, settings) {
  if (ACTION == 4) {
    LOOKUP_LOCATE();
    if (targetRecord_ != 0) file_.get(targetRecord_);
  } else {
    file_.setStart(set_.key);
    LOOKUP_FILL();
  }
}

// The page always shows the smaller of N and the number of records, so an empty page is an empty
// file: the list closes without waiting for a key and tells the caller nothing was chosen. Counting
// the key's entries on every pass instead would cost a read of the whole key per key press.
bool LookupList::passStart() {
  ACTION = static_cast<std::int16_t>(savedAction_);
  targetRecord_ = 0;
  if (rows_.empty()) {
    clearBuffer(rt::Clear::Blank);
    ACTION = 1;
    return true;
  }
  return false;
}

bool LookupList::tableCompleted(int code) {
  if (set_.locator != nullptr) {
    if (typeLocator(code)) return false;
    if (locatorLen_ > 0) LOOKUP_LOCATE();
  }

  switch (code) {
    case rt::key::Enter:
    case rt::key::CtrlEnter:
      ROW_READ();
      if (readFailed()) break;
      if (code == rt::key::Enter && selectMode()) {
        ACTION = 0;
        return true;
      }
      break;
    case rt::key::Del:
      ROW_READ();
      readFailed();
      break;
    case rt::key::Ins: clearBuffer(rt::Clear::Blank); break;
    case rt::key::Down: down(); break;
    case rt::key::Up: up(); break;
    case rt::key::PgDn:
      if (file_.eof())
        currentRow_ = static_cast<int>(rows_.size());  // the page already shows the last record
      else
        LOOKUP_FILL();
      break;
    case rt::key::PgUp: pageUp(); break;
    case rt::key::CtrlPgDn: lastPage(); break;
    case rt::key::CtrlPgUp:
      file_.setStart(set_.key);
      currentRow_ = 1;
      LOOKUP_FILL();
      break;
    default: break;
  }
  return false;
}

// One record more at the bottom: the page scrolls up by a line.
void LookupList::down() {
  if (file_.eof()) return;
  file_.next();
  stopOnReadError();
  if (!rt::errorText().empty()) return;
  if (static_cast<int>(rows_.size()) >= set_.rows) {
    scrollRows(1);
    rows_.pop_front();
  }
  // A short page (another station added a record since it was filled) takes the record below its
  // last line instead of scrolling.
  rows_.push_back(file_.pointer());
  currentRow_ = static_cast<int>(rows_.size());
  showRow(currentRow_, keyField());
  clearBuffer(rt::Clear::Blank);
}

// One record more at the top: back to the page's first record, read the one before it, and on
// again to the page's (new) last record.
void LookupList::up() {
  file_.skip(-(static_cast<int>(rows_.size()) - 1));
  if (!file_.bof()) {
    file_.previous();
    stopOnReadError();
    if (rt::errorText().empty()) {
      scrollRows(-1);
      if (static_cast<int>(rows_.size()) >= set_.rows) rows_.pop_back();
      rows_.push_front(file_.pointer());
      currentRow_ = 1;
      showRow(currentRow_, keyField());
      clearBuffer(rt::Clear::Blank);
    }
  }
  file_.skip(static_cast<int>(rows_.size()) - 1);
}

// The N records before the page; on the first page the bar goes to its first line.
void LookupList::pageUp() {
  const int back = static_cast<int>(rows_.size()) - 1;
  file_.skip(-back);  // on the page's first record
  if (file_.bof()) {
    currentRow_ = 1;
    file_.skip(back);
    return;
  }
  // On the record N + 1 before the first: the next N reads give the N before it (the first N when
  // fewer lie before the page).
  file_.skip(-(set_.rows + 1));
  LOOKUP_FILL();
}

void LookupList::lastPage() {
  if (!file_.eof()) {
    file_.setEnd(set_.key);
    file_.skip(-(set_.rows + 1));
    LOOKUP_FILL();
  }
  currentRow_ = static_cast<int>(rows_.size());
}

void LookupList::LOOKUP_FILL() {
  rows_.clear();
  std::vector<std::pair<std::int64_t, std::string>> page;
  const auto take = [this, &page] { page.emplace_back(file_.pointer(), keyField()); };
  file_.readNext(set_.rows, take);
  stopOnReadError();
  if (static_cast<int>(page.size()) < set_.rows) {
    // Fewer than N records follow: the last page. From the end of the order, N + 1 records back
    // is the record before the last N, so the N reads from there end on the last record.
    page.clear();
    file_.setEnd(set_.key);
    file_.skip(-(set_.rows + 1));
    file_.readNext(set_.rows, take);
    stopOnReadError();
  }
  int kept = currentRow_;
  int line = 1;
  for (const auto& [recno, key] : page) {
    rows_.push_back(recno);
    showRow(line, key);
    if (recno == targetRecord_) kept = line;
    ++line;
  }
  blankRows(line);
  currentRow_ = kept;
  clearBuffer(rt::Clear::Blank);
}

void LookupList::LOOKUP_LOCATE() {
  file_.set(set_.key);
  file_.next();
  if (!rt::errorText().empty() && file_.eof()) {
    // Nothing at or after the value: the last record.
    file_.setEnd(set_.key);
    file_.previous();
  }
  stopOnReadError();
  targetRecord_ = rt::errorText().empty() ? file_.pointer() : 0;
  if (targetRecord_ != 0) file_.skip(-1);
  LOOKUP_FILL();
}

// Reading by record number leaves the sequential position on the page's last record.
void LookupList::ROW_READ() {
  if (currentRow_ < 1 || currentRow_ > static_cast<int>(rows_.size())) {
    rt::setError(rt::err::RecordNotFound);
    return;
  }
  file_.get(rows_[static_cast<std::size_t>(currentRow_ - 1)]);
}

// The record under the bar is gone (another station deleted it): its error text is for the calling
// form's message line, and the page is filled again from the file position, the records after the
// page's last line.
bool LookupList::readFailed() {
  if (rt::errorText().empty()) return false;
  setFormMessage(rt::errorText());
  screen_.select(set_.tableField);
  LOOKUP_FILL();
  return true;
}

}  // namespace kz7
