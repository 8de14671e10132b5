// The extension-module loader: the store it chooses, where it finds a body, what it refuses, its
// error screen, and the module's data kept between calls in every store.
#include "loader/lem_manager.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "output/viewer.h"
#include "output/viewer_fixture.h"
#include "runtime/files/errors.h"
#include "support/bounded_child.h"
#include "support/bytes_compare.h"
#include "support/eventually.h"

using namespace rt;
using namespace kz7test;
namespace fs = std::filesystem;
namespace cmd = kz7::viewcmd;

namespace {

const std::regex kStoreName(R"(\$~SH[0-7]{4}\.TMP)");
constexpr uid_t kNobody = 65534;

std::string withoutTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A file's bytes with the first occurrence of a text replaced by another of the same length.
std::string patched(const std::string& bytes, const std::string& from, const std::string& to) {
  std::string out = bytes;
  const std::size_t at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A run of the loader with its temporary store (as the environment chooses it) in a child process,
// which stays until it is killed.
class Station {
 public:
  Station() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      unsigned char param[2] = {0, 0};
      kz7::LEM_MANAGER(param);
      const std::string line = kz7::lem::storeFile() + "\n";
      if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    // The child names its store once it is made.
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    if (pid_ > 0)
      kz7test::eventually(
          [&] {
            if (::poll(&p, 1, 100) < 0) return true;
            if ((p.revents & (POLLIN | POLLHUP)) == 0) return false;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') return true;
            store += c;
            return false;
          },
          std::chrono::seconds(10), std::chrono::milliseconds(0));
    ::close(fds[0]);
  }
  ~Station() { kill(); }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Ends it at once, as a power cut or kill -9 would: nothing of its own runs any more.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string store;  // the name of its temporary file

 private:
  pid_t pid_ = -1;
};

// A row of the error screen's frame with text from column 16.
std::string framed(const std::string& text) {
  return "  \xDB\xDB " + text + std::string(56 - text.size(), ' ') + "\xDB\xDB  ";
}

// The loader's error screen over a blank screen, with its context and, below it, why a body file was
// refused (blank when none was).
void expectLoaderError(const std::string& context, const std::string& refusal = "") {
  const std::string blocks(61, '\xDB');
  const std::string side = framed("");
  const std::string message = "DUVUZO ERROR: " + context;
  const std::string runs = "1:07 11:4F 76:07";
  expectRows(
      {{4, std::string(80, ' '), "1:07"},
       {5, at(11, std::string(65, ' ')), runs},
       {6, at(11, "  " + blocks + "  "), runs},
       {7, at(11, side), runs},
       {8, at(11, framed(message)), runs},
       {9, at(11, framed(refusal)), runs},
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
  void expectFailure(F&& f, const std::string& context, const std::string& refusal = "") {
    hb.check([context, refusal] { expectLoaderError(context, refusal); }).key('x');
    EXPECT_EQ(run(f), 255);
    EXPECT_EQ(kz7::lem::store(), 0);  // released on the way out
  }

  // Makes the viewer's first call in a child process (a body file that blocks or faults must not take
  // the test with it) and says what came of it: "loaded the module", "loaded the stand-in", or the
  // error screen's two text rows when a key then ended the program with exit code 255.
  std::string firstCallInChild() {
    const ChildOutcome o = runBounded(
        [this] {
          std::string context, refusal;
          hb.check([&] {
              context = withoutTrailingBlanks(rt::screenText(8, 16, 56));
              refusal = withoutTrailingBlanks(rt::screenText(9, 16, 56));
            }).key('x');
          kz7::LEM_MANAGER(param);
          const int code = run([this] { startModule(); });
          if (code == -2 && viewLines(block) == 40 && !fs::exists("SHOWTEXT.LOG"))
            std::printf("loaded the module");
          else if (code == -2)
            std::printf("loaded the stand-in");
          else
            std::printf("%s / %s / exit %d", context.c_str(), refusal.c_str(), code);
          return 0;
        },
        20000);
    if (!o.ended) return "hung";
    if (o.status != 0) return "died with " + std::to_string(o.status) + " " + o.err;
    return o.out;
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
      expectFailure([this] { startModule(); }, "Loading File REPORT  .BIX", "REPORT.BIX may be changed by others");
    }
  }
}

TEST_F(Loader, ABodyThatIsNoModuleOrDoesNotFitTheStubIsRefusedBeforeAnyOfItsCodeRuns) {
  // The stand-in notes in LOADED.LOG when its constructors run: nothing of a refused body may run.
  EnvVar loaded("KZ7_FAKE_LOADED", (fs::current_path() / "LOADED.LOG").string());
  struct Case {
    const char* name;
    std::string body;  // a file name: that module; else the body's bytes
    kz7::lem::Stub stub;
    const char* refusal;
  };
  const Case cases[] = {
      {"not a shared object", "just text", {"REPORT  ", "SHOWTEXT", sizeof(kz7::ViewBlock)},
       "REPORT.BIX is not a module for this computer"},
      {"another block size", KZ7_MODULE_BODY, {"REPORT  ", "SHOWTEXT", 100}, "REPORT.BIX does not fit this program"},
      {"an entry it does not have", KZ7_MODULE_BODY, {"REPORT  ", "SHOWLIST", sizeof(kz7::ViewBlock)},
       "REPORT.BIX does not fit this program"},
      {"the stand-in, another block size", KZ7_FAKE_BODY, {"REPORT  ", "SHOWTEXT", 100},
       "REPORT.BIX does not fit this program"},
      {"the stand-in, an entry it does not have", KZ7_FAKE_BODY, {"REPORT  ", "SHOWLIST", sizeof(kz7::ViewBlock)},
       "REPORT.BIX does not fit this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::resetScreens();
    if (fs::exists(c.body)) {
      installBody(c.body.c_str());
    } else {
      writeFile("REPORT.BIX", c.body);
      ::chmod("REPORT.BIX", 0644);
    }
    kz7::LEM_MANAGER(param);
    unsigned char buffer[sizeof(kz7::ViewBlock)] = {};
    expectFailure([&] { kz7::lem::call(c.stub, buffer); }, "Loading File REPORT  .BIX", c.refusal);
    EXPECT_FALSE(fs::exists("LOADED.LOG"));
  }
}

TEST_F(Loader, AnUntrustedOrDamagedBodyIsPassedOverBeforeAnyOfItsCodeRunsAndTheErrorSaysWhy) {
  // The stand-in notes in LOADED.LOG when its constructors run: nothing of a refused body may run.
  EnvVar loaded("KZ7_FAKE_LOADED", (fs::current_path() / "LOADED.LOG").string());
  const bool root = ::geteuid() == 0;  // files of another user can only be made by root
  const std::string fake = readFile(KZ7_FAKE_BODY);
  const auto body = [](const fs::path& dir, const std::string& bytes) {
    writeFile(dir / "REPORT.BIX", bytes);
    ::chmod((dir / "REPORT.BIX").c_str(), 0644);
  };
  struct Case {
    const char* name;
    const char* where;  // the folder the body file lies in
    bool needsRoot;
    std::function<void(const fs::path&)> plant;
    const char* why;
  };
  const Case cases[] = {
      {"a file of another user", "bin1", true,
       [](const fs::path& d) {
         installBody(KZ7_FAKE_BODY, d);
         ASSERT_EQ(::chown((d / "REPORT.BIX").c_str(), kNobody, kNobody), 0);
       },
       "belongs to another user"},
      {"another user's link to a module of the system", "bin1", true,
       [](const fs::path& d) {
         fs::create_directory("lib");
         installBody(KZ7_FAKE_BODY, "lib");
         fs::create_symlink(fs::absolute("lib/REPORT.BIX"), d / "REPORT.BIX");
         ASSERT_EQ(::lchown((d / "REPORT.BIX").c_str(), kNobody, kNobody), 0);
       },
       "is a link"},
      {"a link of this user", ".", false,
       [](const fs::path& d) {
         fs::create_directory("lib");
         installBody(KZ7_FAKE_BODY, "lib");
         fs::create_symlink("lib/REPORT.BIX", d / "REPORT.BIX");
       },
       "is a link"},
      {"a file its group may write", "bin1", false,
       [](const fs::path& d) {
         installBody(KZ7_FAKE_BODY, d);
         ASSERT_EQ(::chmod((d / "REPORT.BIX").c_str(), 0664), 0);
       },
       "may be changed by others"},
      {"a folder all may write", "bin1", false,
       [](const fs::path& d) {
         installBody(KZ7_FAKE_BODY, d);
         ASSERT_EQ(::chmod(d.c_str(), 0777), 0);
       },
       "lies in a folder others may change"},
      {"the working folder, all may write", ".", false,
       [](const fs::path& d) {
         installBody(KZ7_FAKE_BODY, d);
         ASSERT_EQ(::chmod(d.c_str(), 0777), 0);
       },
       "lies in a folder others may change"},
      {"a folder of another user", "bin1", true,
       [](const fs::path& d) {
         installBody(KZ7_FAKE_BODY, d);
         ASSERT_EQ(::chown(d.c_str(), kNobody, kNobody), 0);
       },
       "lies in another user's folder"},
      {"a FIFO along PATH", "bin1", false,
       [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "REPORT.BIX").c_str(), 0644), 0); }, "is not a regular file"},
      {"a FIFO in the working folder", ".", false,
       [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "REPORT.BIX").c_str(), 0644), 0); }, "is not a regular file"},
      {"a folder", "bin1", false, [](const fs::path& d) { fs::create_directory(d / "REPORT.BIX"); },
       "is not a regular file"},
      {"cut short in its header", "bin1", false, [&](const fs::path& d) { body(d, fake.substr(0, 40)); },
       "is cut short"},
      {"cut short in its program headers", "bin1", false, [&](const fs::path& d) { body(d, fake.substr(0, 100)); },
       "is cut short"},
      {"cut short at a third", "bin1", false, [&](const fs::path& d) { body(d, fake.substr(0, fake.size() / 3)); },
       "is cut short"},
      {"cut short at two thirds", "bin1", false,
       [&](const fs::path& d) { body(d, fake.substr(0, fake.size() * 2 / 3)); }, "is cut short"},
      {"cut short by one byte", "bin1", false, [&](const fs::path& d) { body(d, fake.substr(0, fake.size() - 1)); },
       "is cut short"},
      {"not a shared object", "bin1", false, [&](const fs::path& d) { body(d, "#!/bin/sh\n"); },
       "is not a module for this computer"},
      {"an object for another machine", "bin1", false,
       [&](const fs::path& d) {
         std::string b = fake;
         b[18] = static_cast<char>(b[18] == 3 ? 62 : 3);  // e_machine: x86-64 or i386
         body(d, b);
       },
       "is not a module for this computer"},
      {"a library that is no module of this program", "bin1", false,
       [&](const fs::path& d) { body(d, patched(fake, "KZ7MODULREPORT", "KZ7MODUXREPORT")); },
       "is not this program's module"},
      {"the module of another body", "bin1", false,
       [&](const fs::path& d) { body(d, patched(fake, "KZ7MODULREPORT", "KZ7MODULREPORX")); },
       "is not this program's module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) continue;
    for (const char* p : {"bin1", "bin2", "lib", "REPORT.BIX", "LOADED.LOG", "SHOWTEXT.LOG"}) fs::remove_all(p);
    ::chmod(".", 0755);
    fs::create_directory("bin1");
    fs::create_directory("bin2");
    ASSERT_NO_FATAL_FAILURE(c.plant(c.where));
    const std::string shown = std::string(c.where) == "." ? "REPORT.BIX" : std::string(c.where) + "/REPORT.BIX";
    {
      // Alone, it is refused, and the error screen says why.
      EnvVar path("PATH", "bin1");
      EXPECT_EQ(firstCallInChild(), "DUVUZO ERROR: Loading File REPORT  .BIX / " + shown + " " + c.why + " / exit 255");
    }
    {
      // The search goes on past it and finds the module further along PATH.
      installBody(KZ7_MODULE_BODY, "bin2");
      EnvVar path("PATH", "bin1:bin2");
      EXPECT_EQ(firstCallInChild(), "loaded the module");
    }
    EXPECT_FALSE(fs::exists("LOADED.LOG"));
  }
}

TEST_F(Loader, ABodyOfThisUserInAStickyFolderAllMayWriteLoads) {
  // Others may add files to a sticky folder but not replace this user's: the body there is sound.
  fs::create_directory("bin1");
  fs::create_directory("bin2");
  installBody(KZ7_MODULE_BODY, "bin1");
  installBody(KZ7_FAKE_BODY, "bin2");
  ASSERT_EQ(::chmod("bin1", 01777), 0);
  EnvVar path("PATH", "bin1:bin2");
  EXPECT_EQ(firstCallInChild(), "loaded the module");
}

TEST_F(Loader, AStoreLeftByAKilledRunIsRemovedByTheNextRunAndNothingElseIs) {
  fs::create_directory("store");
  const fs::path dir = fs::current_path() / "store";
  EnvVar force("DUVUZOFORCE", "3");
  EnvVar tmp("DUVUZOTMP", dir.string());
  Station killed, live;
  ASSERT_TRUE(fs::exists(killed.store)) << killed.store;
  ASSERT_TRUE(fs::exists(live.store)) << live.store;
  killed.kill();

  // Files of a store's name that are no store of a run that ended, and files that are not ours.
  const auto ours = [&](const char* name, mode_t mode) {
    writeFile(dir / name, "kept");
    ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
  };
  ours("$~SH0101.TMP", 0644);  // not a store's mode
  ours("$~SH0106.TMP", 0);     // a store being made
  ours("$~SH0008.TMP", 0600);  // not a store's name
  ours("victim", 0600);
  fs::create_symlink(dir / "victim", dir / "$~SH0102.TMP");
  ASSERT_EQ(::mkfifo((dir / "$~SH0103.TMP").c_str(), 0600), 0);
  ours("$~SH0104.TMP", 0600);
  fs::create_hard_link(dir / "$~SH0104.TMP", dir / "keep.lnk");
  fs::create_directory(dir / "$~SH0105.TMP");
  if (::geteuid() == 0) {
    ours("$~SH0100.TMP", 0600);
    ASSERT_EQ(::chown((dir / "$~SH0100.TMP").c_str(), kNobody, kNobody), 0);
  }
  std::set<std::string> expected = namesIn(dir);
  expected.erase(fs::path(killed.store).filename().string());

  // The next run: in a child, so that a file that would block it cannot hang the test.
  const ChildOutcome o = runBounded([this] {
    kz7::LEM_MANAGER(param);
    kz7::lem::release();
    return 0;
  });
  ASSERT_TRUE(o.ended) << "the run hung";
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(namesIn(dir), expected);
  EXPECT_SAME_BYTES("kept", readFile(dir / "victim"));
  EXPECT_TRUE(fs::exists(live.store));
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
