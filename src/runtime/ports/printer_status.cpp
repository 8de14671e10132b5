#include "runtime/ports/printer_status.h"

#include <linux/lp.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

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
  if ((status & TimeOut) != 0) add("not answering");
  else if ((status & NotBusy) == 0) add("busy");
  if ((status & OutOfPaper) != 0) add("out of paper");
  if ((status & IoError) != 0) add("printer error");
  return words.empty() ? "ready" : words;
}

bool printerReady(int status) {
  return (status & NotBusy) != 0 && (status & (OutOfPaper | TimeOut | IoError)) == 0;
}

std::string plainErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
    case ENODEV: return "no such device";
    case ENXIO: return "no printer connected";
    case EACCES:
    case EPERM: return "permission denied";
    case EBUSY: return "in use by another program";
    case EROFS: return "read-only file system";
    case ENOTDIR: return "no such folder";
    case EISDIR: return "it is a folder";
    case ENOSPC: return "disk full";
    case EDQUOT: return "disk quota exceeded";
    case EIO: return "device error";
    case EPIPE: return "the printer went away";
    case ECONNREFUSED: return "connection refused";
    case ETIMEDOUT: return "no answer in time";
    case EHOSTUNREACH:
    case ENETUNREACH: return "host unreachable";
    case ENAMETOOLONG: return "name too long";
    case ELOOP: return "too many links";
    default: break;
  }
  std::string text = std::strerror(errnoValue);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string describeIppReasons(int state, const std::vector<std::string>& reasons, bool ownJob) {
  constexpr int Processing = 4, Stopped = 5;
  std::vector<std::string> words;
  auto add = [&words](std::string w) {
    for (const std::string& have : words)
      if (have == w) return;
    words.push_back(std::move(w));
  };
  // printer-state-reasons keywords, RFC 8011 section 5.4.12 and the PWG's registry, as a user says them.
  static const struct {
    const char* prefix;
    const char* words;
  } known[] = {
      {"media-empty", "out of paper"},        {"media-needed", "out of paper"},
      {"media-jam", "paper jam"},             {"offline", "offline"},
      {"timed-out", "not answering"},         {"door-open", "door open"},
      {"cover-open", "cover open"},           {"toner-empty", "out of toner"},
      {"marker-supply-empty", "out of ink or toner"},
      {"paused", "paused"},                   {"shutdown", "shut down"},
      {"connecting-to-device", "connecting to the printer"},
      {"input-tray-missing", "paper tray missing"},
      {"output-area-full", "output tray full"},
      {"spool-area-full", "spool area full"},
  };
  for (const std::string& r : reasons) {
    if (r == "none" || endsWith(r, "-report") || endsWith(r, "-warning")) continue;
    bool found = false;
    for (const auto& k : known)
      if (startsWith(r, k.prefix)) {
        add(k.words);
        found = true;
        break;
      }
    if (found || !endsWith(r, "-error")) continue;
    std::string w = r.substr(0, r.size() - 6);
    for (char& c : w)
      if (c == '-') c = ' ';
    add(w + " error");
  }
  if (words.empty() && state == Stopped) add("stopped");
  if (words.empty() && state == Processing && !ownJob) add("busy with another job");
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text;
}

}  // namespace rt
