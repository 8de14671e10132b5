// Menus and the point bar of a list, as the accept loop runs them.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/screen/screen_engine.h"

namespace rt {

void ScreenEngine::drawMenu(int i) {
  const Field& f = fld(i);
  int chosen = st.menuChoice[static_cast<std::size_t>(i)];
  for (std::size_t k = 0; k < f.items.size(); ++k) {
    const MenuItem& m = f.items[k];
    int attr = static_cast<int>(k) + 1 == chosen ? f.hiAttr : f.attr;
    for (std::size_t x = 0; x < m.text.size(); ++x)
      detail::put(absRow(m.row), absCol(m.col) + static_cast<int>(x), static_cast<unsigned char>(m.text[x]), attr);
  }
  if (f.descWidth > 0) {
    std::string d = chosen >= 1 && chosen <= static_cast<int>(f.descriptions.size())
                        ? f.descriptions[static_cast<std::size_t>(chosen - 1)]
                        : std::string();
    d.resize(static_cast<std::size_t>(f.descWidth), ' ');
    for (int x = 0; x < f.descWidth; ++x)
      detail::put(absRow(f.descRow), absCol(f.descCol) + x, static_cast<unsigned char>(d[static_cast<std::size_t>(x)]),
                  f.descAttr);
  }
}

ScreenEngine::Outcome ScreenEngine::runMenu(int i) {
  const Field& f = fld(i);
  int n = static_cast<int>(f.items.size());
  int& c = st.menuChoice[static_cast<std::size_t>(i)];
  for (;;) {
    c = std::clamp(c, 1, std::max(n, 1));
    if (f.index != nullptr) *f.index = c;
    drawMenu(i);
    int k = readFieldKey(i);
    if (alerted(k)) return {Exit::Alert, k};
    if (k == key::Up || k == key::ShiftTab) {
      if (c > 1) --c;
    } else if (k == key::Down || k == key::Tab) {
      if (c < n) ++c;
    } else if (k == key::Home) {
      c = 1;
    } else if (k == key::End) {
      c = n;
    } else if (k == key::Enter) {
      return {Exit::Complete, k};
    } else if (k == key::Esc) {
      return {Exit::Back, k};
    } else if (key::isChar(k)) {
      // A letter moves the bar to the next item that starts with it.
      auto up = [](int ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; };
      for (int step = 1; step <= n; ++step) {
        int cand = (c - 1 + step) % n + 1;
        std::string t = f.items[static_cast<std::size_t>(cand - 1)].text;
        std::size_t p = t.find_first_not_of(' ');
        if (p != std::string::npos && up(static_cast<unsigned char>(t[p])) == up(k)) {
          c = cand;
          break;
        }
      }
    }
  }
}

bool ScreenEngine::lineBlank(const Field& f, int line) const {
  int r = absRow(f.row) + line - 1;
  for (int x = 0; x < f.width; ++x)
    if (cellAt(r, absCol(f.col) + x).ch != ' ') return false;
  return true;
}

// The point bar: moves within the table area and completes on the keys that need the list.
ScreenEngine::Outcome ScreenEngine::runPoint(int i) {
  const Field& f = fld(i);
  int n = f.rows;
  int dummy = 1;
  int& cur = f.index != nullptr ? *f.index : dummy;
  auto firstLine = [&]() {
    for (int l = 1; l <= n; ++l)
      if (!lineBlank(f, l)) return l;
    return 0;
  };
  if (firstLine() == 0) return {Exit::Complete, keycode()};
  cur = std::clamp(cur, 1, n);
  if (lineBlank(f, cur)) cur = firstLine();
  auto prevLine = [&](int from) {
    for (int l = from - 1; l >= 1; --l)
      if (!lineBlank(f, l)) return l;
    return 0;
  };
  auto nextLine = [&](int from) {
    for (int l = from + 1; l <= n; ++l)
      if (!lineBlank(f, l)) return l;
    return 0;
  };
  std::vector<unsigned char> saved(static_cast<std::size_t>(f.width));
  auto bar = [&](bool on) {
    int r = absRow(f.row) + cur - 1;
    for (int x = 0; x < f.width; ++x) {
      int c = absCol(f.col) + x;
      Cell* cell = detail::cellRef(r, c);
      if (cell == nullptr) continue;
      if (on) {
        saved[static_cast<std::size_t>(x)] = cell->attr;
        cell->attr = static_cast<unsigned char>(f.hiAttr);
      } else {
        cell->attr = saved[static_cast<std::size_t>(x)];
      }
    }
  };
  for (;;) {
    bar(true);
    int k = readFieldKey(i);
    bar(false);
    if (alerted(k)) return {Exit::Alert, k};
    switch (k) {
      case key::Up: {
        int l = prevLine(cur);
        if (cur == 1 || l == 0) {
          cur = 1;
          return {Exit::Complete, k};
        }
        cur = l;
        break;
      }
      case key::Down: {
        int l = nextLine(cur);
        if (cur == n || l == 0) {
          cur = n;
          return {Exit::Complete, k};
        }
        cur = l;
        break;
      }
      case key::Home:
        cur = firstLine();
        break;
      case key::End:
        for (int l = n; l >= 1; --l)
          if (!lineBlank(f, l)) {
            cur = l;
            break;
          }
        break;
      case key::Tab: {
        int l = nextLine(cur);
        if (l == 0) return {Exit::Complete, k};
        cur = l;
        break;
      }
      case key::ShiftTab: {
        int l = prevLine(cur);
        if (l == 0) return {Exit::Back, k};
        cur = l;
        break;
      }
      case key::Esc:
        return {Exit::Back, k};
      case key::Enter:
      case key::Backspace:
      case key::PgUp:
      case key::PgDn:
      case key::Ins:
      case key::Del:
      case key::CtrlPgUp:
      case key::CtrlPgDn:
      case key::CtrlEnter:
        return {Exit::Complete, k};
      default:
        if (key::isChar(k)) return {Exit::Complete, k};
        break;
    }
  }
}

}  // namespace rt
