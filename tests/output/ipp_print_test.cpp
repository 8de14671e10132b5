// Printing to a real IPP printer (ippeveprinter on the loopback address): the whole print arrives as
// one job with every byte, and a printer out of paper brings the "Not Ready" window. A proxy in
// front of the printer makes it slow to answer, or kills it in the middle of a job: the print still
// arrives once, whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "frame/globals.h"
#include "output/print_fixture.h"
#include "runtime/ports/ipp_port.h"
#include "runtime/term/keys.h"
#include "support/bytes_compare.h"
#include "support/eventually.h"
#include "support/holding_proxy.h"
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

  static std::string report(std::size_t size = 2 * WRITE_BLOCK + 500) {
    std::string r;
    for (int i = 0; r.size() < size; ++i)
      r += "line " + std::to_string(i) + " \x07\x16under\x07\x17 \x07\x01\r\n" + (i % 60 == 59 ? "\f" : "");
    return r;
  }

  // The printer reached through a proxy of its own for the time of a test.
  std::unique_ptr<HoldingProxy> proxied() {
    auto proxy = std::make_unique<HoldingProxy>(printer_->port());
    ::setenv("KZ7_PORT_LPT1", IppPrinter::uriAt(proxy->port()).c_str(), 1);
    return proxy;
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
  EXPECT_SAME_BYTES(want, jobs[0]);
}

TEST_F(IppPrint, OutOfPaperBringsTheWindowAndRetryPrintsAfterThePaperIsIn) {
  ASSERT_TRUE(printer_->setState("STATE: +media-empty"));
  // The printer takes the state from its job script a moment later.
  auto probe = rt::openTarget(rt::resolvePort("LPT1"));
  int status = 0;
  kz7test::eventually([&] { return ((status = probe->status()) & rt::lpstat::OutOfPaper) != 0; },
                      std::chrono::seconds(10), std::chrono::milliseconds(20));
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
  EXPECT_SAME_BYTES(expand(r), jobs[0]);
}

TEST_F(IppPrint, APrinterThatIsNotThereIsNotReady) {
  ::setenv("KZ7_PORT_LPT1", "ipp://127.0.0.1:1/ipp/print", 1);
  hb.check([] { expectRows(9, 21, notReadyRows("(LPT1)", 1)); }).key(key::Esc);
  EXPECT_EQ(print("text"), 0);
}

}  // namespace

namespace {

// The printer is killed in the middle of a job. The job it had is lost with it; once it is back,
// Retry sends the print again as one job, each byte once, whether the connection broke inside a block
// or between blocks.
TEST_F(IppPrint, APrinterKilledInTheMiddleGetsThePrintOnceAfterRetry) {
  ASSERT_TRUE(printer_->restart()) << printer_->why();
  auto proxy = proxied();
  PRINT_COPIES = 3;
  const std::string r = report(3 << 20);
  const std::string want = expand(r) + expand(r) + expand(r);
  proxy->onJobBytes(2 << 20, [] { printer_->kill(); });
  hb.check([&] {
      expectRows(9, 21, notReadyRows("(LPT1)", 1));
      EXPECT_GE(proxy->jobBytes(), std::size_t{2} << 20);
      EXPECT_LT(proxy->jobBytes(), want.size());  // killed in the middle
      ASSERT_TRUE(printer_->restart()) << printer_->why();
    })
      .key(key::Enter);  // Retry
  EXPECT_EQ(print(r), 1);
  const std::vector<std::string> jobs = printer_->jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_SAME_BYTES(want, jobs[0]);
  EXPECT_EQ(proxy->jobConnections(), 2);
  EXPECT_EQ(printer_->jobs(2, 500).size(), 1u);  // and no second one
}

// The connection of a job breaks in the middle of a block while the printer stays up: the print goes
// on in a fresh job that holds each byte once. (This printer takes a chunked document cut off at a
// chunk's end for a whole one; the stump is cancelled where the printer has not printed it yet, but
// this one prints at once. Whatever it kept of the broken job is a beginning of the print, never
// more.)
TEST_F(IppPrint, AConnectionLostInTheMiddleOfABlockSendsEachByteOnce) {
  ASSERT_TRUE(printer_->restart()) << printer_->why();
  auto proxy = proxied();
  PRINT_COPIES = 3;
  const std::string r = report(3 << 20);
  const std::string want = expand(r) + expand(r) + expand(r);
  proxy->cutJobAt((5 << 20) + WRITE_BLOCK / 2);
  EXPECT_EQ(print(r), 1);
  std::vector<std::string> jobs = printer_->jobs(1);
  std::size_t whole = jobs.size();
  kz7test::eventually(
      [&] {
        whole = 0;
        while (whole < jobs.size() && jobs[whole].size() != want.size()) ++whole;
        if (whole < jobs.size()) return true;
        jobs = printer_->jobs(jobs.size() + 1, 200);
        return false;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(0));
  ASSERT_LT(whole, jobs.size()) << "no whole job";
  EXPECT_SAME_BYTES(want, jobs[whole]);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (j == whole) continue;
    EXPECT_LT(jobs[j].size(), want.size()) << "job " << j;
    EXPECT_SAME_BYTES(std::string_view(want).substr(0, jobs[j].size()), jobs[j])
        << "job " << j << " is not a beginning of the print";
  }
  EXPECT_LE(jobs.size(), 2u);
  EXPECT_EQ(proxy->jobConnections(), 2);
}

// A printer that answers a job only after 6 s (longer than the deadline of a write) prints it once:
// the answer is waited for; and where even that wait ends first, the printer is asked whether it has
// the job (it has), and nothing is sent again. No "Not Ready" window either way: the script holds
// no key for one.
TEST_F(IppPrint, APrinterSlowToAnswerTheJobPrintsItOnce) {
  const struct {
    const char* name;
    int answerMs;
  } cases[] = {{"the answer is waited for", rt::ippAnswerDeadline()}, {"the printer is asked", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(printer_->restart()) << printer_->why();
    auto proxy = proxied();
    proxy->holdAnswers(6000);
    const int saved = rt::ippAnswerDeadline();
    rt::setIppAnswerDeadline(c.answerMs);
    PRINT_COPIES = 2;
    const std::string r = report();
    EXPECT_EQ(print(r), 1);
    rt::setIppAnswerDeadline(saved);
    const std::vector<std::string> jobs = printer_->jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_SAME_BYTES(expand(r) + expand(r), jobs[0]);
    EXPECT_EQ(proxy->jobConnections(), 1);
    EXPECT_EQ(printer_->jobs(2, 7000).size(), 1u);  // past the hold: still one
  }
}

// Giving up on a printer that went down in the middle of a job asks once, and the report is still
// there to be printed, viewed or saved from the destination window.
TEST_F(IppPrint, CancelOnAPrinterThatWentDownBringsBackTheDestinationWindow) {
  auto proxy = proxied();
  PRINT_COPIES = 1;
  const std::string r = report(3 << 20);
  ASSERT_TRUE(reserveReportFile());
  writeFile(REPORT_FILE, r);
  proxy->onJobBytes(1 << 20, [] { printer_->kill(); });
  hb.check([] { expectRows(9, 21, notReadyRows("(LPT1)", 1)); })
      .keys({key::Down, key::Enter})  // Cancel
      .check([] {
        EXPECT_EQ(rt::screenText(11, 24, 11), "Destination") << rt::screenDump();
        EXPECT_TRUE(std::filesystem::exists(REPORT_FILE));
        EXPECT_EQ(PRINT_COPIES, 0);
      })
      .key(key::Esc);
  EXPECT_EQ(run([] { ROUTE_FILE(REPORT_FILE, 1); }), -2);
  EXPECT_FALSE(std::filesystem::exists(REPORT_FILE));
  ASSERT_TRUE(printer_->restart()) << printer_->why();
}

}  // namespace
