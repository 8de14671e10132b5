// The printer status byte: one PC-style byte for every kind of printer port, so that the program's own
// ready rule (not busy, paper, no I/O error, no time-out) holds whatever the port is.
//
// Each source has its decision here as a plain function of what the system reported, so that the
// decisions can be checked case by case without a printer: the parallel port's status register
// (LPGETSTATUS, <linux/lp.h>), the modem lines of a serial line (TIOCMGET), the IPP printer-state and
// printer-state-reasons attributes (RFC 8011, section 5.4.11 and 5.4.12), and the errno of a device
// that cannot be opened.
#pragma once
#include <string>
#include <vector>

namespace rt {

namespace lpstat {
constexpr int NotBusy = 0x80;     // bit 7: the printer takes data
constexpr int Acknowledge = 0x40; // bit 6
constexpr int OutOfPaper = 0x20;  // bit 5
constexpr int Selected = 0x10;    // bit 4: on line
constexpr int IoError = 0x08;     // bit 3
constexpr int TimeOut = 0x01;     // bit 0: the printer did not answer
}  // namespace lpstat

// A parallel printer: `lp` is the status register as LPGETSTATUS returns it (busy inverted, error
// active low). The USB printer class has no busy line there (bit 7 is reserved), so a USB printer is
// busy only when it takes no data (`writable` false, from poll).
[[nodiscard]] int statusFromLp(int lp, bool usb, bool writable);

// A serial line: DSR or CTS low is busy. `haveLines` is false where the line has no modem lines to
// report (a pseudo-terminal); then only `writable` tells.
[[nodiscard]] int statusFromModem(bool haveLines, int lines, bool writable);

// An IPP printer: printer-state (3 idle, 4 processing, 5 stopped) and its printer-state-reasons.
// `ownJob` is true while a job of ours is being sent: the printer is then processing that job, which
// is not a reason to wait.
[[nodiscard]] int statusFromIpp(int state, const std::vector<std::string>& reasons, bool ownJob);

// A device that could not be opened or written: missing, unplugged or held by another program is a
// time-out; anything else an I/O error.
[[nodiscard]] int statusFromErrno(int errnoValue);

// The status in plain words: "ready", or what is wrong ("busy", "not answering", "out of paper",
// "printer error", several joined by commas).
std::string describePrinterStatus(int status);

// The program's ready rule: not busy, paper, no I/O error, no time-out.
bool printerReady(int status);

// Why a device or file could not be used, in plain words: "no such device", "permission denied",
// "in use by another program" ...
std::string plainErrno(int errnoValue);

// Why an IPP printer is not ready, in plain words ("out of paper", "paper jam", "offline",
// "busy with another job", "stopped" ...), from its printer-state and printer-state-reasons; "" when
// they give no reason.
std::string describeIppReasons(int state, const std::vector<std::string>& reasons, bool ownJob);

}  // namespace rt
