#include "runtime/screen/headless.h"

#include <cstdio>

#include "runtime/screen/screen.h"

namespace rt {

HeadlessConsole::HeadlessConsole() {
  previous_ = nullptr;
  setConsole(this);
}

HeadlessConsole::~HeadlessConsole() { setConsole(previous_); }

HeadlessConsole& HeadlessConsole::key(int k, int times) {
  for (int i = 0; i < times; ++i) steps_.push_back(Step{k, {}, false});
  return *this;
}

HeadlessConsole& HeadlessConsole::keys(std::initializer_list<int> ks) {
  for (int k : ks) key(k);
  return *this;
}

HeadlessConsole& HeadlessConsole::type(std::string_view s) {
  for (unsigned char c : s) key(c);
  return *this;
}

HeadlessConsole& HeadlessConsole::check(std::function<void()> fn) {
  steps_.push_back(Step{0, std::move(fn), false});
  return *this;
}

HeadlessConsole& HeadlessConsole::pause() {
  steps_.push_back(Step{0, {}, true});
  return *this;
}

void HeadlessConsole::present(const Grid& f, const Cursor&) {
  ++presents_;
  if (recording_ && (shown_.empty() || !(shown_.back() == f))) shown_.push_back(f);
}

std::string HeadlessConsole::scriptLeft() const {
  std::string out;
  for (const Step& s : steps_) {
    char b[32];
    if (s.fn)
      snprintf(b, sizeof b, "check\n");
    else if (s.isPause)
      snprintf(b, sizeof b, "pause\n");
    else
      snprintf(b, sizeof b, "key 0x%X\n", static_cast<unsigned>(s.key));
    out += b;
  }
  return out;
}

int HeadlessConsole::readKey(int timeoutMs) {
  if (timeoutMs >= 0) {
    // A look at the keyboard: only a key at the very front of the script is waiting.
    if (!steps_.empty() && !steps_.front().fn && !steps_.front().isPause) {
      int k = steps_.front().key;
      steps_.pop_front();
      return k;
    }
    return 0;
  }
  for (;;) {
    if (steps_.empty()) throw ScriptEnd{};
    Step s = std::move(steps_.front());
    steps_.pop_front();
    if (s.fn) {
      s.fn();
      continue;
    }
    if (s.isPause) continue;
    return s.key;
  }
}

std::string screenText(int row, int col, int len) {
  std::string s;
  const Grid& f = grid();
  for (int i = 0; i < len && col - 1 + i < COLS; ++i) s += static_cast<char>(f[row - 1][col - 1 + i].ch);
  return s;
}

std::string screenRow(int row) { return screenText(row, 1, COLS); }

int screenAttr(int row, int col) { return grid()[row - 1][col - 1].attr; }

bool attrRun(int row, int col, int len, int attr) {
  for (int i = 0; i < len; ++i)
    if (screenAttr(row, col + i) != attr) return false;
  return true;
}

std::string screenDump() {
  std::string out;
  for (int r = 1; r <= ROWS; ++r) {
    std::string line = screenRow(r);
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
    char num[8];
    snprintf(num, sizeof num, "%2d|", r);
    out += num + line + "|\n";
  }
  return out;
}

}  // namespace rt
