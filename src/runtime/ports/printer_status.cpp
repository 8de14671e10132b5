#include "runtime/ports/printer_status.h"

#include <linux/lp.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace rt {

using namespace lpstat;

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int statusFromLp(int lp, bool usb, bool writable) {
  int s = 0;
  if (usb || (lp & LP_PBUSY) != 0) s |= NotBusy;
  if (!usb && (lp & LP_PACK) == 0) s |= Acknowledge;  // the USB printer class has no such line
  if ((lp & LP_POUTPA) != 0) s |= OutOfPaper;
  if ((lp & LP_PSELECD) != 0) s |= Selected;
  if ((lp & LP_PERRORP) == 0) s |= IoError;
  if (!writable) s &= ~NotBusy;
  return s;
}

int statusFromModem(bool haveLines, int lines, bool writable) {
  int s = NotBusy | Selected;
  if (haveLines && ((lines & TIOCM_DSR) == 0 || (lines & TIOCM_CTS) == 0)) s &= ~NotBusy;
  if (!writable) s &= ~NotBusy;
  return s;
}

int statusFromIpp(int state, const std::vector<std::string>& reasons, bool ownJob) {
  constexpr int Processing = 4, Stopped = 5;
  int s = NotBusy | Selected;
  if (state == Processing && !ownJob) s &= ~NotBusy;
  if (state == Stopped) s |= IoError;
  for (const std::string& r : reasons) {
    if (startsWith(r, "media-empty") || startsWith(r, "media-needed")) s |= OutOfPaper;
    if (endsWith(r, "-error")) s |= IoError;
    if (startsWith(r, "offline") || startsWith(r, "timed-out")) s |= TimeOut;
  }
  return s;
}

int statusFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0: return NotBusy | Selected;
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EBUSY: return TimeOut;
    default: return IoError;
  }
}

std::string describePrinterStatus(int status) {
  std::string words;
  auto add = [&words](const char* w) { words += (words.empty() ? "" : ", ") + std::string(w); };
  if ((status & TimeOut) != 0) add("not answering (time-out)");
  else if ((status & NotBusy) == 0) add("busy");
  if ((status & OutOfPaper) != 0) add("out of paper");
  if ((status & IoError) != 0) add("I/O error");
  return words.empty() ? "ready" : words;
}

}  // namespace rt
