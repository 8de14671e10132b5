#include "forms/recordform.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "frame/globals.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

bool isBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The message line shows FORM_MESSAGE centred in its 30 characters.
void centreFormMessage() {
  std::string t(FORM_MESSAGE, sizeof FORM_MESSAGE);
  std::replace(t.begin(), t.end(), '\0', ' ');
  const std::size_t first = t.find_first_not_of(' ');
  t = first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
  const std::size_t pad = (sizeof FORM_MESSAGE - t.size()) / 2;
  setFormMessage(std::string(pad, ' ') + t);
}

// A key that moves the cursor back a field.
bool backKey(int k) { return k == rt::key::Esc || k == rt::key::Up || k == rt::key::ShiftTab; }

}  // namespace

RecordForm::RecordForm(rt::Screen& s, rt::KeyedFile& f, int k, unsigned char* rec, int len, const Steps& st)
    : screen(s), file(f), key(k), record(rec), length(len), steps(st) {
  takeBaseline();
  fileAction = ACTION;
  callerAction = ACTION;
  if (ACTION == 1) {
    recno = 0;
    // A new record has no place in the file yet. A caller may leave another record current (adding
    // a printer like the one under the list's bar does); the duplicate test would pass over that
    // record, so the form starts without a current record.
    if (file.pointer() != 0) {
      file.get(0);
      rt::clearError();
    }
  } else {
    recno = file.pointer();
  }
}

void RecordForm::takeBaseline() { baseline.assign(record, record + length); }

void RecordForm::revert() { std::copy(baseline.begin(), baseline.end(), record); }

// The name field may show only the start of the key field (17 of the 20 characters of a printer
// name). The characters it cannot show belong to the name as it stood: they stay while the part
// shown is unchanged, and a name the user changed is exactly what was typed, key and all.
void RecordForm::fitName() {
  if (key < 1 || steps.name < 1 || steps.name > screen.fieldCount()) return;
  const rt::Var& shown = screen.def().fields[static_cast<std::size_t>(steps.name - 1)].v;
  const rt::KeyDef& k = file.def().keys.at(static_cast<std::size_t>(key - 1));
  unsigned char* name = record + k.offset;
  if (shown.type != rt::Var::Text || shown.str != reinterpret_cast<char*>(name) || shown.len >= k.length) return;
  const auto visible = static_cast<std::size_t>(shown.len);
  const auto hidden = static_cast<std::size_t>(k.length - shown.len);
  const unsigned char* was = baseline.data() + k.offset;
  char* field = reinterpret_cast<char*>(name);
  if (std::memcmp(name, was, visible) == 0)
    rt::setField(field + visible, hidden, std::string_view(reinterpret_cast<const char*>(was) + visible, hidden));
  else
    rt::cutField(field, visible + hidden, visible);
}

void RecordForm::run() {
  namespace kc = rt::key;
  screen.clearAlerts();
  screen.alert(kc::CtrlEnter);
  screen.alert(kc::CtrlEsc);
  if (onToggle) screen.alert(kc::F10);
  for (const int k : ownKeys) screen.alert(k);
  leave_ = false;
  while (!leave_) {
    centreFormMessage();
    if (refresh) refresh();
    for (const rt::Slot& sl : screen.def().slots) screen.show(sl.row, sl.col, rt::format(sl.pic, sl.v), sl.attr);

    const int field = screen.accept();
    const int k = rt::keycode();
    pressed = k;
    fitName();
    if (onToggle && k == kc::F10) {
      // What was typed in the current field stays with its variable; the control-string texts are
      // refilled from the record in the other form.
      screen.update(field, field);
      onToggle();
      screen.selectCurrent();
      continue;
    }
    if (k == kc::CtrlEsc) return;
    switch (ACTION) {
      case 1: setFormMessage("Record will be Added"); break;
      case 2: setFormMessage("Record will be Changed"); break;
      case 3: setFormMessage("Press Enter to Delete"); break;
      default: break;
    }
    if (k == kc::CtrlEnter) {
      if (checkEveryField) {
        screen.update();
        for (int f = field; f <= screen.fieldCount() && !leave_; ++f) {
          failed = false;
          fieldAction(f, k);
          if (failed) break;
          // The save step ends the pass: it has written, or it stays on the name after a change by
          // another station, which the user sees before anything is saved again.
          if (f == steps.save) break;
        }
      } else {
        // Every field from the current one on completes in turn without a key, so their checks and
        // the save step run.
        screen.completeAll();
      }
      continue;
    }
    fieldAction(field, k);
  }
}

void RecordForm::fieldAction(int field, int k) {
  namespace kc = rt::key;
  if (field == steps.entry) {
    if (k == kc::Esc)
      leave_ = true;
    else if (ACTION == 3 && steps.confirm > 0)
      screen.select(steps.confirm);
  } else if (field == steps.dupTest) {
    if (file.duplicate(key)) {
      setFormMessage("CREATES DUPLICATE ENTRY");
      screen.select(field);
      rt::beep();
    }
  } else if (field == steps.pause) {
    // Enter, or an automatic pass of a completion request (key 0), goes on to the save step.
    if (k != kc::Enter && k != kc::CtrlEnter && k != 0) {
      rt::beep();
      screen.select(steps.pause);
    }
  } else if (field == steps.save) {
    // The hidden save field also completes when Esc on the delete confirmation moves the cursor
    // back onto it; only a forward pass may write, so a backward one goes on to the prompt before it.
    if (backKey(k)) {
      screen.select(steps.pause);
      return;
    }
    switch (save()) {
      case Saved::Stay: break;
      case Saved::Gone: leave_ = true; break;
      case Saved::Written: leave_ = afterWrite ? afterWrite() : true; break;
    }
  } else if (field == steps.confirm) {
    // A completion request can reach this last field only when Ctrl-Enter was pressed on it (every
    // earlier pass runs the save step, which leaves or selects another field), so key 0 here is
    // the user's Ctrl-Enter.
    if (k == kc::Enter || k == kc::CtrlEnter || k == 0)
      screen.select(steps.save);
    else
      rt::beep();
  } else if (onField) {
    onField(field);
  }
}

void RecordForm::stay(std::string_view message) {
  setFormMessage(message);
  screen.select(steps.name);
}

RecordForm::Saved RecordForm::save() {
  const auto n = static_cast<std::size_t>(length);
  if (ACTION == 2 || ACTION == 3) {
    // Compare the file's record with the one the form started from, holding it from the read to
    // the write so that no other station can come in between.
    const std::vector<unsigned char> edited(record, record + length);
    std::memcpy(record, baseline.data(), n);
    file.hold();
    file.get(recno);
    if (rt::errorCode() == rt::err::RecordNotFound) {
      // Deleted by another station: a change adds the record again, a delete is already done.
      file.release();
      rt::clearError();
      std::memcpy(record, edited.data(), n);
      if (fileAction == 3) {
        ACTION = 0;
        return Saved::Gone;
      }
      fileAction = 1;
    } else if (!isBlank(rt::errorText())) {
      const std::string text = rt::errorText();
      file.release();
      std::memcpy(record, edited.data(), n);
      rt::stop(text);
      stay(text);
      return Saved::Stay;
    } else if (std::memcmp(record, baseline.data(), n) != 0) {
      // The record is there (again): a change rewrites it, whatever an earlier save found.
      fileAction = ACTION;
      setFormMessage("CHANGED BY ANOTHER STATION");
      screen.select(steps.name);
      rt::beep();
      file.release();
      rt::clearError();
      // The file's version stays in the buffer. Texts standing for parts of the record the user
      // did not change show it; the others keep the user's text, which goes into the record again
      // when its field completes.
      for (const Mirror& m : mirrors) {
        const auto at = static_cast<std::size_t>(m.offset);
        if (std::memcmp(edited.data() + at, baseline.data() + at, static_cast<std::size_t>(m.length)) == 0)
          m.refill();
      }
      takeBaseline();
      screen.display();
      return Saved::Stay;
    } else {
      fileAction = ACTION;
      std::memcpy(record, edited.data(), n);
    }
  }

  switch (fileAction) {
    case 1:
      if (keepNumber && recno > 0)
        file.add(recno);
      else
        file.add();
      break;
    case 2: file.put(); break;
    case 3: file.erase(); break;
    default: break;
  }
  if (rt::errorCode() == rt::err::DuplicateKey && fileAction == 1 && keepNumber && recno > 0) {
    // Another station put the record back first: its version is shown as any other change is.
    const std::vector<unsigned char> edited(record, record + length);
    file.get(recno);
    if (rt::errorCode() == 0) {
      fileAction = ACTION;
      setFormMessage("CHANGED BY ANOTHER STATION");
      screen.select(steps.name);
      rt::beep();
      takeBaseline();
      screen.display();
      return Saved::Stay;
    }
    std::memcpy(record, edited.data(), n);
    rt::setError(rt::err::DuplicateKey);
  }
  if (rt::errorCode() == rt::err::DuplicateKey) {
    const std::string text = rt::errorText();
    if (ACTION == 2) file.release();
    stay(text);
    return Saved::Stay;
  }
  if (!isBlank(rt::errorText())) {
    // Nothing was written. Continuing from the stop window keeps the form open with the user's
    // record instead of reporting the write as done.
    const std::string text = rt::errorText();
    if (ACTION == 2 || ACTION == 3) file.release();
    rt::stop(text);
    stay(text);
    return Saved::Stay;
  }
  if (fileAction == 1) recno = file.pointer();
  takeBaseline();
  ACTION = callerAction;
  return Saved::Written;
}

}  // namespace kz7
