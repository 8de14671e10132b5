// The accept loop: it edits the fields of a screen in order until one completes or an alerted key is
// pressed, with the entry fields' editing keys and the pause fields. Menus and point bars are in
// menus.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/screen/screen_engine.h"

namespace rt {

namespace {

// A zero-width entry field or a hidden field completes at once without reading a key.
bool zeroWidthField(const Field& f) {
  return f.kind == Field::Hidden || (f.kind == Field::Entry && f.pic.width == 0);
}

// The characters an entry field holds: its own maximum, else its picture's width, at most the
// variable's length.
int entryMax(const Field& f) {
  int m = f.maxLen > 0 ? f.maxLen : f.pic.width;
  if (f.v.type == Var::Text && f.v.len > 0 && f.maxLen == 0) m = std::min(m, f.v.len);
  return std::max(m, 0);
}

// The characters of a text up to its last non-blank one.
int usedLength(const std::string& s) {
  const std::size_t last = s.find_last_not_of(' ');
  return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
}

}  // namespace

int ScreenEngine::readFieldKey(int i) {
  for (;;) {
    int k = detail::nextKey();
    setKeycode(k);
    if (!alerted(k) && (k == key::F1 || k == key::ShiftF1)) {
      const std::string& id = fld(i).help.empty() ? s.def_.help : fld(i).help;
      showHelp(id);
      continue;
    }
    return k;
  }
}

// Entry field: the part of its text that fits its width, from the first character shown.
void ScreenEngine::drawEntry(int i, bool selected) {
  const Field& f = fld(i);
  if (zeroWidthField(f)) return;
  const std::string& t = st.text[static_cast<std::size_t>(i)];
  int off = selected ? st.offset : 0;
  int attr = selected ? f.hiAttr : st.normal[static_cast<std::size_t>(i)];
  for (int x = 0; x < f.pic.width; ++x) {
    std::size_t p = static_cast<std::size_t>(off + x);
    unsigned char ch = p < t.size() ? static_cast<unsigned char>(t[p]) : ' ';
    detail::put(absRow(f.row), absCol(f.col) + x, ch, attr);
  }
}

void ScreenEngine::loadEntry(int i) {
  const Field& f = fld(i);
  std::string t;
  int m = entryMax(f);
  if (f.v.type == Var::Text && f.v.str != nullptr) {
    t.assign(f.v.str, static_cast<std::size_t>(std::min(m, f.v.len)));
  } else if (f.v.type == Var::Number) {
    t = format(f.pic, f.v);
    t.resize(static_cast<std::size_t>(usedLength(t)));
    std::size_t lead = t.find_first_not_of(' ');
    t = lead == std::string::npos ? std::string() : t.substr(lead);
  }
  t.resize(static_cast<std::size_t>(m), ' ');
  st.text[static_cast<std::size_t>(i)] = t;
}

void ScreenEngine::storeEntry(int i) {
  const Field& f = fld(i);
  if (f.kind != Field::Entry || zeroWidthField(f)) return;
  const std::string& t = st.text[static_cast<std::size_t>(i)];
  if (f.v.type == Var::Text && f.v.str != nullptr) {
    std::memset(f.v.str, ' ', static_cast<std::size_t>(f.v.len));
    std::memcpy(f.v.str, t.data(), std::min(t.size(), static_cast<std::size_t>(f.v.len)));
  } else if (f.v.type == Var::Number && f.v.set) {
    f.v.set(std::strtod(t.c_str(), nullptr));
  }
}

void ScreenEngine::keepCursorVisible(int i) {
  const Field& f = fld(i);
  int w = f.pic.width;
  int m = entryMax(f);
  int p = std::min(st.pos, std::max(m - 1, 0));
  if (p < st.offset) st.offset = p;
  if (p >= st.offset + w) st.offset = p - w + 1;
  st.offset = std::max(0, std::min(st.offset, std::max(0, m - w)));
}

ScreenEngine::Outcome ScreenEngine::editEntry(int i) {
  const Field& f = fld(i);
  std::string& t = st.text[static_cast<std::size_t>(i)];
  int m = static_cast<int>(t.size());
  st.pos = std::min(usedLength(t), std::max(m - 1, 0));
  st.offset = 0;
  Cursor& screenCursor = detail::cursorRef();
  bool wasVisible = screenCursor.visible;
  Outcome out{Exit::Complete, 0};
  for (;;) {
    keepCursorVisible(i);
    drawEntry(i, true);
    setCursor(absRow(f.row), absCol(f.col) + std::min(st.pos, std::max(m - 1, 0)) - st.offset);
    screenCursor.visible = true;
    int k = readFieldKey(i);
    if (alerted(k)) {
      out = {Exit::Alert, k};
      break;
    }
    int used = usedLength(t);
    // Codes 1..31 arrive only when the user types or pastes one of the code page's glyphs for them
    // (a control string in ASCII form may hold any byte); control keys have codes from 0x100.
    if (key::isChar(k) || (k > 0 && k < 32)) {
      if (used < m && st.pos < m) {
        t.insert(static_cast<std::size_t>(st.pos), 1, static_cast<char>(k));
        t.resize(static_cast<std::size_t>(m));
        ++st.pos;
      } else {
        beep();
      }
    } else if (k == key::Backspace) {
      if (st.pos > 0) {
        t.erase(static_cast<std::size_t>(st.pos - 1), 1);
        t.push_back(' ');
        --st.pos;
      }
    } else if (k == key::Del) {
      if (st.pos < m) {
        t.erase(static_cast<std::size_t>(st.pos), 1);
        t.push_back(' ');
      }
    } else if (k == key::CtrlBackspace) {
      t.assign(static_cast<std::size_t>(m), ' ');
      st.pos = 0;
    } else if (k == key::Left) {
      if (st.pos > 0) --st.pos;
    } else if (k == key::Right) {
      if (st.pos < std::min(used, m - 1)) ++st.pos;
    } else if (k == key::Home) {
      st.pos = 0;
    } else if (k == key::End) {
      st.pos = std::min(used, std::max(m - 1, 0));
    } else if (k == key::CtrlLeft) {
      while (st.pos > 0 && t[static_cast<std::size_t>(st.pos - 1)] == ' ') --st.pos;
      while (st.pos > 0 && t[static_cast<std::size_t>(st.pos - 1)] != ' ') --st.pos;
    } else if (k == key::CtrlRight) {
      while (st.pos < used && t[static_cast<std::size_t>(st.pos)] != ' ') ++st.pos;
      while (st.pos < used && t[static_cast<std::size_t>(st.pos)] == ' ') ++st.pos;
      st.pos = std::min(st.pos, std::max(m - 1, 0));
    } else if (k == key::Enter || k == key::Tab || k == key::Down) {
      out = {Exit::Complete, k};
      break;
    } else if (k == key::Esc || k == key::Up || k == key::ShiftTab) {
      out = {Exit::Back, k};
      break;
    }
  }
  storeEntry(i);
  st.offset = 0;
  drawEntry(i, false);
  // Leaving the field hides the cursor; an alerted key leaves it as the procedure had it.
  screenCursor.visible = out.how == Exit::Alert && wasVisible;
  return out;
}

void ScreenEngine::drawPause(int i, bool selected) {
  const Field& f = fld(i);
  int attr = selected ? f.hiAttr : (f.attr == KEEP ? st.normal[static_cast<std::size_t>(i)] : f.attr);
  for (std::size_t x = 0; x < f.prompt.size(); ++x)
    detail::put(absRow(f.row), absCol(f.col) + static_cast<int>(x), static_cast<unsigned char>(f.prompt[x]), attr);
}

ScreenEngine::Outcome ScreenEngine::runPause(int i) {
  for (;;) {
    drawPause(i, true);
    int k = readFieldKey(i);
    drawPause(i, false);
    if (alerted(k)) return {Exit::Alert, k};
    if (k == key::Esc || k == key::Up || k == key::ShiftTab) return {Exit::Back, k};
    return {Exit::Complete, k};
  }
}

int ScreenEngine::finish(int i, int k, bool advance) {
  setKeycode(k);
  st.cur = i;
  st.advance = advance;
  s.field_ = i + 1;
  return s.field_;
}

int ScreenEngine::accept() {
  int n = count();
  if (n == 0) return s.field_ = 0;
  int i;
  if (st.next >= 0) {
    i = st.next;
    st.next = -1;
  } else if (!st.started) {
    i = 0;
  } else if (st.advance) {
    i = std::min(st.cur + 1, n - 1);  // moving on from the last field stays on it
  } else {
    i = st.cur;
  }
  st.started = true;
  for (;;) {
    i = std::clamp(i, 0, n - 1);
    st.cur = i;
    const Field& f = fld(i);
    if (st.completing) {
      if (i == n - 1) {
        st.completing = false;
        st.next = i;
      } else {
        st.next = i + 1;
      }
      if (f.kind == Field::Entry) storeEntry(i);
      return finish(i, 0, false);
    }
    if (zeroWidthField(f)) return finish(i, keycode(), true);
    Outcome o{Exit::Complete, 0};
    switch (f.kind) {
      case Field::Entry: o = editEntry(i); break;
      case Field::Menu: o = runMenu(i); break;
      case Field::Pause: o = runPause(i); break;
      case Field::Point: o = runPoint(i); break;
      case Field::Hidden: break;
    }
    if (o.how == Exit::Back) {
      setKeycode(o.key);
      if (i > 0) --i;
      continue;
    }
    return finish(i, o.key, o.how == Exit::Complete);
  }
}

}  // namespace rt
