// The screen route leaves no line in the trail of printing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "output/output.h"
#include "output/print_trail.h"
#include "output/viewer.h"
#include "output/viewer_fixture.h"
#include "runtime/term/keys.h"

using namespace kz7test;

namespace {

// The screen route writes nothing either.
class ScreenTrail : public LoaderTest {
 protected:
  std::vector<std::pair<int, std::string>> lines;
  kz7::TrailSink saved = kz7::trailSink();
  ScreenTrail() {
    kz7::trailSink() = [this](int priority, const std::string& line) { lines.emplace_back(priority, line); };
  }
  ~ScreenTrail() override { kz7::trailSink() = saved; }
};

TEST_F(ScreenTrail, ViewingAReportWritesNothing) {
  installBody(KZ7_FAKE_BODY);
  kz7::LEM_MANAGER(param);
  writeFile("KZ71234.TMP", "a report\n");
  kz7::VIEW_BLOCK = kz7::initialViewBlock();
  hb.key(rt::key::Esc);
  EXPECT_EQ(run([] { kz7::SHOW_FILE("KZ71234.TMP", 1); }), -2);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
