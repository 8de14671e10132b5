// Printing to a real IPP printer (ippeveprinter on the loopback address): the whole print arrives as
// one job with every byte, and a printer out of paper brings the "Not Ready" window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "output/print_fixture.h"
#include "runtime/keys.h"
#include "support/ipp_printer.h"

using namespace kz7;
using namespace kz7test;
namespace key = rt::key;

namespace {

class IppPrint : public PrintTest {
 protected:
  static void SetUpTestSuite() { printer_ = std::make_unique<IppPrinter>(); }
  static void TearDownTestSuite() { printer_.reset(); }

  rt::PortOpener saved = rt::portOpener();
  IppPrint() {
    rt::portOpener() = [](const std::string& name) { return rt::openTarget(rt::resolvePort(name)); };
    if (printer_->ok()) ::setenv("KZ7_PORT_LPT1", printer_->uri().c_str(), 1);
  }
  ~IppPrint() override {
    rt::portOpener() = saved;
    ::unsetenv("KZ7_PORT_LPT1");
  }
  void SetUp() override {
    if (!printer_->ok()) GTEST_SKIP() << "No IPP test printer: " << printer_->why();
  }

  static std::string report() {
    std::string r;
    for (int i = 0; r.size() < 2 * WRITE_BLOCK + 500; ++i)
      r += "line " + std::to_string(i) + " \x07\x16under\x07\x17 \x07\x01\r\n" + (i % 60 == 59 ? "\f" : "");
    return r;
  }

  static std::unique_ptr<IppPrinter> printer_;
};
std::unique_ptr<IppPrinter> IppPrint::printer_;

TEST_F(IppPrint, ThreeCopiesArriveAsOneJobWithEveryByte) {
  PRINT_COPIES = 3;
  const std::string r = report();
  EXPECT_EQ(print(r), 1);
  const std::vector<std::string> jobs = printer_->jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string want = expand(r) + expand(r) + expand(r);
  EXPECT_EQ(jobs[0].size(), want.size());
  EXPECT_TRUE(jobs[0] == want);
}

TEST_F(IppPrint, OutOfPaperBringsTheWindowAndRetryPrintsAfterThePaperIsIn) {
  ASSERT_TRUE(printer_->setState("STATE: +media-empty"));
  // The printer takes the state from its job script a moment later.
  auto probe = rt::openTarget(rt::resolvePort("LPT1"));
  int status = 0;
  for (int i = 0; i < 500 && (status & rt::lpstat::OutOfPaper) == 0; ++i) {
    status = probe->status();
    if ((status & rt::lpstat::OutOfPaper) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(status & rt::lpstat::OutOfPaper, 0) << std::hex << status;

  const std::string r = report();
  hb.check([] {
      expectRows(9, 21, notReadyRows("(LPT1)", 1));
      // Paper in: the printer is switched off and on again.
      ASSERT_TRUE(printer_->restart()) << printer_->why();
    })
      .key(key::Enter);  // Retry
  EXPECT_EQ(print(r), 1);
  const std::vector<std::string> jobs = printer_->jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0] == expand(r)) << jobs[0].size() << " bytes";
}

TEST_F(IppPrint, APrinterThatIsNotThereIsNotReady) {
  ::setenv("KZ7_PORT_LPT1", "ipp://127.0.0.1:1/ipp/print", 1);
  hb.check([] { expectRows(9, 21, notReadyRows("(LPT1)", 1)); }).key(key::Esc);
  EXPECT_EQ(print("text"), 0);
}

}  // namespace
