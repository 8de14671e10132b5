// The extension-module loader: the store it chooses, where it finds a body, what it refuses, its
// error screen, and the module's data kept between calls in every store.
#include "loader/lem_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "output/viewer.h"
#include "output/viewer_fixture.h"
#include "runtime/errors.h"

using namespace rt;
using namespace kz7test;
namespace fs = std::filesystem;
namespace cmd = kz7::viewcmd;

namespace {

const std::regex kStoreName(R"(\$~SH[0-7]{4}\.TMP)");

// The loader's error screen over a blank screen, with its context.
void expectLoaderError(const std::string& context) {
  const std::string blocks(61, '\xDB');
  const std::string side = "  \xDB\xDB" + std::string(57, ' ') + "\xDB\xDB  ";
  const std::string message = "DUVUZO ERROR: " + context;
  const std::string runs = "1:07 11:4F 76:07";
  expectRows(
      {{4, std::string(80, ' '), "1:07"},
       {5, at(11, std::string(65, ' ')), runs},
       {6, at(11, "  " + blocks + "  "), runs},
       {7, at(11, side), runs},
       {8, at(11, "  \xDB\xDB " + message + std::string(56 - message.size(), ' ') + "\xDB\xDB  "), runs},
       {9, at(11, side), runs},
       {10,
        at(11, "  " + std::string(13, '\xDB') + " Press any Key to Return to DOS " + std::string(16, '\xDB') + "  "),
        "1:07 11:4F 26:8C 58:4F 76:07"},
       {11, at(11, std::string(65, ' ')), runs},
       {12, std::string(80, ' '), "1:07"}});
}

class Loader : public LoaderTest {
 protected:
  // Starts the viewer's module on a 40-line file; the call goes through the loader.
  void startModule() {
    writeFile("REPORT.TXT", numbered());
    block = kz7::initialViewBlock();
    block.VIEW_TOP = 1;
    block.VIEW_LEFT = 1;
    block.VIEW_ROWS = 5;
    block.VIEW_COLS = 20;
    block.VIEW_BASE = 1;
    std::memcpy(block.VIEW_FILE, "REPORT.TXT", 10);
    send(cmd::Start);
  }
  void send(std::int16_t c) {
    block.VIEW_CMD = c;
    kz7::SHOWTEXT(reinterpret_cast<unsigned char*>(&block));
  }
  static std::string numbered() {
    std::string s;
    for (int i = 1; i <= 40; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
  }
  // Runs the calls and expects the error screen with this context, a key, and exit code 255.
  template <class F>
  void expectFailure(F&& f, const std::string& context) {
    hb.check([context] { expectLoaderError(context); }).key('x');
    EXPECT_EQ(run(f), 255);
    EXPECT_EQ(kz7::lem::store(), 0);  // released on the way out
  }

  kz7::ViewBlock block{};
};

TEST_F(Loader, TheStoreFollowsThePreferenceAndDuvuzoforce) {
  struct Case {
    std::optional<std::string> force;
    unsigned char preference;
    int store;
  };
  const Case cases[] = {{std::nullopt, 0, 1}, {std::nullopt, 1, 1}, {std::nullopt, 2, 2}, {std::nullopt, 3, 3},
                        {"0", 3, 1},          {"1", 0, 1},          {"2", 0, 2},          {"3", 0, 3},
                        {"8", 0, 3},          {"9", 0, 1},          {"9", 3, 3},          {"", 2, 2},
                        {"/", 0, 1},          {"A", 3, 1},          {"32", 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("DUVUZOFORCE=" + c.force.value_or("(unset)") + " preference " + std::to_string(c.preference));
    EnvVar force("DUVUZOFORCE", c.force);
    EnvVar tmp("DUVUZOTMP", std::nullopt);
    unsigned char p[2] = {0, c.preference};
    kz7::LEM_MANAGER(p);
    EXPECT_EQ(p[0], c.store);
    EXPECT_EQ(p[1], c.preference);
    EXPECT_EQ(kz7::lem::store(), c.store);
    const std::string file = kz7::lem::storeFile();
    EXPECT_EQ(!file.empty(), c.store == 3);
    if (c.store == 3) {
      EXPECT_TRUE(std::regex_match(file, kStoreName)) << file;
      EXPECT_TRUE(fs::exists(file));
    }
    kz7::lem::release();
    if (!file.empty()) {
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

TEST_F(Loader, TheTemporaryFileLiesInDuvuzotmpWithOrWithoutItsSlash) {
  fs::create_directory("store");
  const std::string dir = (fs::current_path() / "store").string();
  EnvVar force("DUVUZOFORCE", "3");
  for (const std::string& value : {dir, dir + "/"}) {
    EnvVar tmp("DUVUZOTMP", value);
    kz7::LEM_MANAGER(param);
    const std::string file = kz7::lem::storeFile();
    ASSERT_EQ(file.substr(0, dir.size() + 1), dir + "/") << file;
    EXPECT_TRUE(std::regex_match(file.substr(dir.size() + 1), kStoreName)) << file;
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    kz7::lem::release();
    EXPECT_FALSE(fs::exists(file));
  }
  EnvVar empty("DUVUZOTMP", "");  // set but empty: the current directory, as when it is not set
  kz7::LEM_MANAGER(param);
  EXPECT_TRUE(std::regex_match(kz7::lem::storeFile(), kStoreName)) << kz7::lem::storeFile();
  EXPECT_TRUE(fs::exists(kz7::lem::storeFile()));
}

TEST_F(Loader, ATemporaryFileThatCannotBeMadeEndsTheProgram) {
  EnvVar force("DUVUZOFORCE", "3");
  EnvVar tmp("DUVUZOTMP", (fs::current_path() / "no such folder").string());
  expectFailure([this] { kz7::LEM_MANAGER(param); }, "Creating Temporary File");
}

TEST_F(Loader, TheBodyIsFoundInTheCurrentDirectoryFirstThenAlongPath) {
  fs::create_directories("bin1");
  fs::create_directories("bin2");
  installBody(KZ7_MODULE_BODY, "bin2");
  {
    // Not here, not in bin1 nor in the empty entry: bin2 along PATH.
    EnvVar path("PATH", (fs::current_path() / "bin1").string() + "::" + (fs::current_path() / "bin2").string());
    kz7::LEM_MANAGER(param);
    startModule();
    EXPECT_EQ(errorText(), "");
    EXPECT_EQ(viewLines(block), 40);
    kz7::lem::release();
  }
  {
    // Here as well: the one here (the stand-in, which logs its calls) wins.
    installBody(KZ7_FAKE_BODY);
    EnvVar path("PATH", (fs::current_path() / "bin2").string());
    kz7::LEM_MANAGER(param);
    startModule();
    EXPECT_EQ(lines(readFile("SHOWTEXT.LOG")).size(), 1u);
  }
}

TEST_F(Loader, NoBodyAnywhereEndsTheProgramAtTheFirstCallNotAtStart) {
  fs::create_directories("bin");
  EnvVar path("PATH", (fs::current_path() / "bin").string());
  kz7::LEM_MANAGER(param);
  EXPECT_EQ(param[0], 1);
  expectFailure([this] { startModule(); }, "Loading File REPORT  .BIX");
}

TEST_F(Loader, ABodyOthersMayWriteIsRefused) {
  struct Case {
    mode_t mode;
    bool loads;
  };
  const Case cases[] = {{0644, true}, {0600, true}, {0755, true}, {0664, false}, {0646, false}, {0666, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode));
    rt::resetScreens();
    installBody(KZ7_MODULE_BODY);
    ASSERT_EQ(::chmod("REPORT.BIX", c.mode), 0);
    kz7::LEM_MANAGER(param);
    if (c.loads) {
      startModule();
      EXPECT_EQ(viewLines(block), 40);
      kz7::lem::release();
    } else {
      expectFailure([this] { startModule(); }, "Loading File REPORT  .BIX");
    }
  }
}

TEST_F(Loader, ABodyThatIsNoModuleOrDoesNotFitTheStubIsRefused) {
  struct Case {
    const char* name;
    std::string body;  // empty: the real one
    kz7::lem::Stub stub;
  };
  const Case cases[] = {
      {"not a shared object", "just text", {"REPORT  ", "SHOWTEXT", sizeof(kz7::ViewBlock)}},
      {"another block size", "", {"REPORT  ", "SHOWTEXT", 100}},
      {"an entry it does not have", "", {"REPORT  ", "SHOWLIST", sizeof(kz7::ViewBlock)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::resetScreens();
    if (c.body.empty()) {
      installBody(KZ7_MODULE_BODY);
    } else {
      writeFile("REPORT.BIX", c.body);
      ::chmod("REPORT.BIX", 0644);
    }
    kz7::LEM_MANAGER(param);
    unsigned char buffer[sizeof(kz7::ViewBlock)] = {};
    expectFailure([&] { kz7::lem::call(c.stub, buffer); }, "Loading File REPORT  .BIX");
  }
}

TEST_F(Loader, ABodyReplacedOrRemovedAfterItsFirstUseDoesNotChangeTheRunningModule) {
  installBody(KZ7_MODULE_BODY);
  kz7::LEM_MANAGER(param);
  startModule();
  installBody(KZ7_FAKE_BODY);  // the stand-in would log its calls
  send(cmd::Down);
  EXPECT_EQ(viewLine(block), 2);
  fs::remove("REPORT.BIX");
  send(cmd::Down);
  EXPECT_EQ(viewLine(block), 3);
  EXPECT_FALSE(fs::exists("SHOWTEXT.LOG"));
}

TEST_F(Loader, TheModulesDataSurvivesBetweenCallsInEveryStore) {
  installBody(KZ7_MODULE_BODY);
  for (const char* force : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("DUVUZOFORCE=") + force);
    EnvVar store("DUVUZOFORCE", force);
    kz7::LEM_MANAGER(param);
    EXPECT_EQ(param[0], force[0] - '0');
    startModule();
    // The open file, the view and the last match are the module's own, kept from call to call.
    send(cmd::Down);
    send(cmd::Down);
    EXPECT_EQ(viewLine(block), 3);
    std::memset(block.VIEW_FIND, ' ', sizeof block.VIEW_FIND);
    std::memcpy(block.VIEW_FIND, "line 3", 6);
    send(cmd::Search);      // line 3, on the screen's first row
    send(cmd::SearchNext);  // then line 30
    EXPECT_EQ(viewLine(block), 30);
    EXPECT_EQ(screenText(5, 1, 7), "line 34");
    send(cmd::Finish);
    kz7::lem::release();
  }
}

}  // namespace
