// A fixture for screen tests: a fresh headless screen and keyboard, and a private working directory.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/screen/headless.h"
#include "runtime/screen/screen.h"

namespace kz7test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};

class HeadlessTest : public ::testing::Test {
 protected:
  HeadlessTest() { rt::resetScreens(); }
  ~HeadlessTest() override { rt::resetScreens(); }

  // A test whose program stopped before it used up its keys and checks has not shown what it
  // claims: the checks it skipped never ran.
  void TearDown() override {
    EXPECT_TRUE(hb.scriptDone()) << "The program never asked for these scripted steps:\n"
                                 << hb.scriptLeft() << "Screen at the end:\n"
                                 << rt::screenDump();
  }

  // Runs a procedure until it returns, the script runs out or the program ends. Returns the exit
  // code for a program end, -1 when the script ran out, -2 when the procedure returned.
  template <class F>
  int run(F&& f) {
    try {
      f();
      return -2;
    } catch (const rt::ScriptEnd&) {
      return -1;
    } catch (const rt::ProgramEnd& e) {
      return e.code;
    }
  }

  rt::HeadlessConsole hb;
};

// Runs the procedure inside a temporary working directory that is removed afterwards.
class WorkdirTest : public HeadlessTest {
 protected:
  TempDir dir;
};

}  // namespace kz7test
