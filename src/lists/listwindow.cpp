#include "lists/listwindow.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "frame/globals.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "runtime/text/fields.h"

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

}  // namespace

ListWindow::ListWindow(const rt::ScreenDef& def, const ListSettings& settings)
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
}

void ListWindow::loop() {
  const int locatorField = set_.tableField == 3 ? 2 : 0;
  for (;;) {
    if (passStart()) break;

    screen_.clearAlerts();
    screen_.alert(rt::key::CtrlEsc);
    screen_.alert(rt::key::CtrlEnter);
    alertKeys();

    const int field = screen_.accept();
    const int code = rt::keycode();

    if (ownKey(field, code)) continue;
    if (code == rt::key::CtrlEsc) break;
    if (code == rt::key::CtrlEnter && field != set_.tableField) {
      screen_.completeAll();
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
          rt::cutField(set_.locator, static_cast<std::size_t>(set_.locatorLength), 0);
          showLocator();
          rt::hideCursor();
        }
      } else {
        // Just opened, or Shift-Tab out of the table: straight back into it with an empty locator.
        // What was typed before stays on the screen until the next key replaces it.
        screen_.select(set_.tableField);
        if (set_.locator != nullptr) {
          locatorLen_ = 0;
          locatorCursor();
        }
      }
      continue;
    }
    if (field == set_.tableField && tableCompleted(code)) break;
  }
}

bool ListWindow::typeLocator(int code) {
  auto max = static_cast<std::size_t>(set_.locatorLength);
  auto len = static_cast<std::size_t>(locatorLen_);
  if (isLocatorChar(code)) {
    if (locatorLen_ < set_.locatorLength) {
      rt::cutField(set_.locator, max, len);
      set_.locator[len] = static_cast<char>(code);
      ++locatorLen_;
    }
  } else if (code == rt::key::Backspace) {
    if (locatorLen_ > 0) {
      --locatorLen_;
      rt::cutField(set_.locator, max, static_cast<std::size_t>(locatorLen_));
    }
  } else {
    locatorLen_ = 0;
    rt::cutField(set_.locator, max, 0);
  }
  showLocator();
  locatorCursor();
  setKeyField(locatorText());

  const int waiting = rt::peekKey();
  return isLocatorChar(waiting) || waiting == rt::key::Backspace;
}

std::string ListWindow::locatorText() const {
  std::string s(set_.locator, static_cast<std::size_t>(set_.locatorLength));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void ListWindow::showLocator() {
  for (const rt::Slot& sl : screen_.def().slots)
    if (sl.v.str == set_.locator)
      screen_.show(sl.row, sl.col, std::string(set_.locator, static_cast<std::size_t>(set_.locatorLength)),
                   sl.attr);
}

// The cursor stands in the locator display, just after what has been typed.
void ListWindow::locatorCursor() {
  for (const rt::Slot& sl : screen_.def().slots)
    if (sl.v.str == set_.locator) screen_.setCursor(sl.row, sl.col + locatorLen_);
  rt::showCursor();
}

void ListWindow::showRow(int line, const std::string& key) {
  assert(line >= 1 && line <= set_.rows);
  std::string t = key.substr(0, std::min<std::size_t>(key.size(), static_cast<std::size_t>(set_.textWidth)));
  t.resize(static_cast<std::size_t>(set_.textWidth), ' ');
  screen_.show(tableTop_ + line - 1, set_.textCol, t);
}

void ListWindow::blankRows(int from) {
  if (from <= set_.rows) screen_.blank(tableTop_ + from - 1, tableLeft_, set_.rows - from + 1, tableWidth_);
}

void ListWindow::scrollRows(int count) { screen_.scroll(tableTop_, tableLeft_, set_.rows, tableWidth_, count); }

void ListWindow::clearBuffer(rt::Clear how) { rt::clearRecord(file_.def(), buf_, how); }

void ListWindow::setKeyField(const std::string& text) {
  assert(set_.keyOffset >= 0 && set_.keyOffset + set_.keyLength <= file_.def().recordLength);
  rt::setField(reinterpret_cast<char*>(buf_ + set_.keyOffset), static_cast<std::size_t>(set_.keyLength), text);
}

std::string ListWindow::keyField() const {
  return {reinterpret_cast<const char*>(buf_) + set_.keyOffset, static_cast<std::size_t>(set_.keyLength)};
}

void ListWindow::stopOnReadError() {
  const int code = rt::errorCode();
  if (code != 0 && code != rt::err::RecordNotAvailable) rt::stop(rt::errorText());
}

}  // namespace kz7
