// The headless console: the screen stays in memory and the keyboard is a script. Tests queue keys
// and checks; a check runs when the program waits for a key and finds it at the front of the script,
// so it sees the screen exactly as the user would at that moment. A script that runs out ends the
// program by unwinding (ScriptEnd), so a test can never hang.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/console.h"

namespace rt {

struct ScriptEnd {};

class HeadlessConsole : public Console {
 public:
  HeadlessConsole();
  ~HeadlessConsole() override;

  // Script building; each call appends to the script.
  HeadlessConsole& key(int k, int times = 1);
  HeadlessConsole& keys(std::initializer_list<int> ks);
  HeadlessConsole& type(std::string_view s);         // character keys
  HeadlessConsole& check(std::function<void()> fn);  // runs when the program next waits for a key
  HeadlessConsole& pause();  // the user stops typing: a look at waiting keys finds none here

  bool scriptDone() const { return steps_.empty(); }
  // What is left of the script, for a failure message: "key 0x10D", "check", "pause", one a line.
  std::string scriptLeft() const;
  // With recording on, every grid shown is kept (also those shown without waiting for a key, such
  // as status texts), in order, each once.
  void record(bool on) { recording_ = on; }
  const std::vector<Grid>& shown() const { return shown_; }
  int beeps() const { return beeps_; }
  int presents() const { return presents_; }

  void present(const Grid& grid, const Cursor& cursor) override;
  int readKey(int timeoutMs) override;
  void beep() override { ++beeps_; }

 private:
  struct Step {
    int key = 0;
    std::function<void()> fn;
    bool isPause = false;
  };
  std::deque<Step> steps_;
  std::vector<Grid> shown_;
  bool recording_ = false;
  int beeps_ = 0;
  int presents_ = 0;
  Console* previous_ = nullptr;
};

// Screen readers for assertions (1-based row and column).
std::string screenText(int row, int col, int len);  // characters as code page 437 bytes
std::string screenRow(int row);                     // the whole row, 80 bytes
int screenAttr(int row, int col);
bool attrRun(int row, int col, int len, int attr);  // every cell of the run has that attribute
std::string screenDump();                           // 25 lines, for failure messages

}  // namespace rt
