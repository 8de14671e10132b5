// The printer status byte, source by source, and where a port name leads.
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/ports/port_factory.h"
#include "runtime/ports/printer_port.h"
#include "runtime/ports/printer_status.h"

namespace {

constexpr int READY = 0x90, BUSY = 0x10;

TEST(PrinterStatus, AParallelOrUsbPrinter) {
  const struct {
    const char* what;
    int lp;
    bool usb, writable;
    int status;
  } cases[] = {
      {"ready", LP_PBUSY | LP_PACK | LP_PSELECD | LP_PERRORP, false, true, READY},
      {"busy line", LP_PACK | LP_PSELECD | LP_PERRORP, false, true, BUSY},
      {"takes no data", LP_PBUSY | LP_PACK | LP_PSELECD | LP_PERRORP, false, false, BUSY},
      {"out of paper", LP_PBUSY | LP_PACK | LP_POUTPA | LP_PSELECD | LP_PERRORP, false, true, 0xB0},
      {"error line low", LP_PBUSY | LP_PACK | LP_PSELECD, false, true, 0x98},
      {"acknowledge", LP_PBUSY | LP_PSELECD | LP_PERRORP, false, true, 0xD0},
      {"off line", LP_PBUSY | LP_PACK | LP_PERRORP, false, true, 0x80},
      {"usb ready (no busy line)", LP_PSELECD | LP_PERRORP, true, true, READY},
      {"usb out of paper", LP_POUTPA | LP_PSELECD | LP_PERRORP, true, true, 0xB0},
      {"usb error", LP_PSELECD, true, true, 0x98},
      {"usb takes no data", LP_PSELECD | LP_PERRORP, true, false, BUSY},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::statusFromLp(c.lp, c.usb, c.writable), c.status) << c.what;
}

TEST(PrinterStatus, ASerialLine) {
  const struct {
    const char* what;
    bool have;
    int lines;
    bool writable;
    int status;
  } cases[] = {
      {"DSR and CTS", true, TIOCM_DSR | TIOCM_CTS, true, READY},
      {"DSR low", true, TIOCM_CTS, true, BUSY},
      {"CTS low", true, TIOCM_DSR, true, BUSY},
      {"both low", true, 0, true, BUSY},
      {"takes no data", true, TIOCM_DSR | TIOCM_CTS, false, BUSY},
      {"no modem lines (a pty)", false, 0, true, READY},
      {"no modem lines, full", false, 0, false, BUSY},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::statusFromModem(c.have, c.lines, c.writable), c.status) << c.what;
}

TEST(PrinterStatus, AnIppPrinter) {
  const struct {
    const char* what;
    int state;
    std::vector<std::string> reasons;
    bool ownJob;
    int status;
  } cases[] = {
      {"idle", 3, {"none"}, false, READY},
      {"processing another job", 4, {}, false, BUSY},
      {"processing our job", 4, {}, true, READY},
      {"stopped", 5, {"paused"}, false, 0x98},
      {"media empty", 3, {"media-empty-report"}, false, 0xB0},
      {"media needed", 4, {"media-needed-warning"}, true, 0xB0},
      {"jam", 3, {"media-jam-error"}, false, 0x98},
      {"jam reported only", 3, {"media-jam-report"}, false, READY},
      {"toner low", 3, {"toner-low-warning"}, false, READY},
      {"off line", 3, {"offline-report"}, false, 0x91},
      {"timed out", 3, {"timed-out"}, false, 0x91},
      {"stopped, empty", 5, {"media-empty-error", "other-warning"}, false, 0xB8},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::statusFromIpp(c.state, c.reasons, c.ownJob), c.status) << c.what;
}

TEST(PrinterStatus, ADeviceThatCannotBeOpened) {
  const struct {
    int errnoValue;
    int status;
  } cases[] = {{ENOENT, 0x01}, {ENXIO, 0x01}, {ENODEV, 0x01}, {EBUSY, 0x01},
               {EIO, 0x08},    {EACCES, 0x08}, {0, READY}};
  for (const auto& c : cases) EXPECT_EQ(rt::statusFromErrno(c.errnoValue), c.status) << c.errnoValue;
}

TEST(PrinterStatus, InPlainWords) {
  EXPECT_EQ(rt::describePrinterStatus(READY), "ready");
  EXPECT_EQ(rt::describePrinterStatus(BUSY), "busy");
  EXPECT_EQ(rt::describePrinterStatus(0x01), "not answering");
  EXPECT_EQ(rt::describePrinterStatus(0xB8), "out of paper, printer error");
}

// ---- Port names -------------------------------------------------------------------------------------

TEST(PortValues, DeviceCupsIppFileOrPdf) {
  using K = rt::PortTarget;
  const struct {
    const char* value;
    rt::PortTarget target;
  } cases[] = {
      {"/dev/usb/lp1", {K::Device, "/dev/usb/lp1"}},
      {"cups:Office", {K::Cups, "Office"}},
      {"ipp://printer.local/ipp/print", {K::Ipp, "ipp://printer.local/ipp/print"}},
      {"ipps://printer.local:631/ipp/print", {K::Ipp, "ipps://printer.local:631/ipp/print"}},
      {"file:out/report.prn", {K::File, "out/report.prn"}},
      {"pdf:out/test.pdf", {K::Pdf, "out/test.pdf"}},
      {"pdf:escp9:test.pdf", {K::Pdf, "escp9:test.pdf"}},
      {"ipp://printer.local/ipp/print#pdf,escp9", {K::Ipp, "ipp://printer.local/ipp/print#pdf,escp9"}},
      {"cups:Office#pwg", {K::Cups, "Office#pwg"}},
      {"", {K::None, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::parsePortValue(c.value), c.target) << c.value;
}

class PortNames : public ::testing::Test {
 protected:
  PortNames() {
    // No CUPS server answers here: a name nothing else knows leads nowhere.
    ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
    ::setenv("KZ7_PORT_LPT2", "file:second.prn", 1);
    ::setenv("KZ7_PORT_NET", "ipp://127.0.0.1:1/ipp/print", 1);
  }
  ~PortNames() override {
    ::unsetenv("KZ7_PORT_LPT2");
    ::unsetenv("KZ7_PORT_NET");
  }
};

TEST_F(PortNames, TheVariableThenTheMachinesNamesThenNothing) {
  using K = rt::PortTarget;
  // This machine has no parallel printers: LPT1 goes to the first name, which is missing.
  const struct {
    const char* name;
    rt::PortTarget target;
    const char* described;
  } cases[] = {
      {"LPT2", {K::File, "second.prn"}, "file:second.prn"},
      {"lpt2", {K::File, "second.prn"}, "file:second.prn"},  // port names ignore letter case
      {"NET ", {K::Ipp, "ipp://127.0.0.1:1/ipp/print"}, "ipp://127.0.0.1:1/ipp/print"},
      {"LPT1", {K::Device, "/dev/lp0"}, "/dev/lp0"},
      {"PRN", {K::Device, "/dev/lp0"}, "/dev/lp0"},
      {"LPT4", {K::Device, "/dev/lp3"}, "/dev/lp3"},
      {"COM1", {K::Device, "/dev/ttyS0"}, "/dev/ttyS0"},
      {"COM4", {K::Device, "/dev/ttyS3"}, "/dev/ttyS3"},
      {"LPT5", {K::None, ""}, "nowhere"},
      {"XYZ", {K::None, ""}, "nowhere"},
      {"", {K::None, ""}, "nowhere"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::resolvePort(c.name), c.target) << c.name;
    EXPECT_EQ(rt::describeTarget(rt::resolvePort(c.name)), c.described) << c.name;
  }
}

TEST_F(PortNames, APortLeadingNowhereIsNeverReady) {
  auto port = rt::openTarget(rt::resolvePort("XYZ"));
  EXPECT_EQ(port->status(), rt::lpstat::TimeOut);
  const unsigned char b = 'x';
  EXPECT_EQ(port->write(&b, 1), 0u);
  auto missing = rt::openTarget(rt::resolvePort("LPT1"));
  EXPECT_EQ(missing->status(), rt::lpstat::TimeOut);
  EXPECT_EQ(missing->detail(), "no such device");
}

}  // namespace
