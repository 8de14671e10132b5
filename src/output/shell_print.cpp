// kz7setup print: a report text file printed from the shell. The command sets the routing settings
// as the copies form would (printer, port, copies, page range) and hands the report to PRNT_FILE, so
// that every byte, block, page range, copy and ready check is the program's own. What the program's
// windows decide, the command decides by itself: a printer that is not ready is checked again for up
// to --wait seconds and then given up; the progress goes to standard error when that is a terminal;
// SIGINT, SIGTERM and SIGHUP stop the print as Esc and "Yes" do, with the cancel text.
#include "output/shell_print.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "forms/prsetupx.h"
#include "frame/globals.h"
#include "output/output.h"
#include "output/print_attendant.h"
#include "output/print_trail.h"
#include "records/markers.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_signal = 0;  // the signal that asked the print to stop, 0 while none did
void onSignal(int s) { g_signal = s; }

// SIGINT, SIGTERM and SIGHUP stop the print instead of the process while it runs.
class StopSignals {
 public:
  StopSignals() {
    g_signal = 0;
    struct sigaction a {};
    a.sa_handler = onSignal;
    a.sa_flags = SA_RESTART;
    sigemptyset(&a.sa_mask);
    for (std::size_t i = 0; i < std::size(signals_); ++i) ::sigaction(signals_[i], &a, &saved_[i]);
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < std::size(signals_); ++i) ::sigaction(signals_[i], &saved_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr int signals_[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[std::size(signals_)] {};
};

// The command attends its print alone: nobody is asked, a printer that is not ready is waited for.
class ShellAttendant final : public PrintAttendant {
 public:
  ShellAttendant(int waitSeconds, std::FILE* err) : wait_(waitSeconds), err_(err), terminal_(::isatty(::fileno(err)) == 1) {}

  std::unique_ptr<NotReadySpell> notReady() override { return std::make_unique<Waiting>(*this); }
  void begin() override {}
  void end() override {
    if (shown_) std::fputc('\n', err_);
    shown_ = false;
  }
  void progress(int percent) override {
    if (!terminal_) return;
    std::fprintf(err_, "\rkz7setup print: printing %3d%%", percent);
    std::fflush(err_);
    shown_ = true;
  }
  bool cancel() override { return g_signal != 0; }
  void trouble(const std::string& text) override { trouble_ = text; }
  void ended(const PrintOutcome& o) override { outcome_ = o; }

  const std::string& why() const { return why_; }
  const std::string& troubleText() const { return trouble_; }
  const std::optional<PrintOutcome>& outcome() const { return outcome_; }

 private:
  // Retry, as the command does it: the port's status is read again every quarter of a second until
  // the printer is ready or --wait is over.
  class Waiting final : public NotReadySpell {
   public:
    explicit Waiting(ShellAttendant& a) : a_(a), until_(Clock::now() + std::chrono::seconds(a.wait_)) {}
    bool retry(const std::string& why) override {
      a_.why_ = why;
      for (;;) {
        if (g_signal != 0) return false;
        const auto left = until_ - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        if (a_.terminal_ && why != said_) {
          a_.line();
          std::fprintf(a_.err_, "kz7setup print: printer not ready: %s; waiting up to %d s\n", why.c_str(), a_.wait_);
          said_ = why;
        }
        // Short sleeps, so that a signal is answered at once.
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
        if (Clock::now() >= next_) {
          next_ = Clock::now() + std::chrono::milliseconds(250);
          return true;
        }
      }
    }

   private:
    ShellAttendant& a_;
    Clock::time_point until_;
    Clock::time_point next_ = Clock::now() + std::chrono::milliseconds(250);
    std::string said_;
  };

  // Ends a progress line before a message.
  void line() {
    if (shown_) std::fputc('\n', err_);
    shown_ = false;
  }

  int wait_;
  std::FILE* err_;
  bool terminal_;
  bool shown_ = false;
  std::string why_, trouble_;
  std::optional<PrintOutcome> outcome_;
};

// The command line, checked.
struct Request {
  std::string file;  // "-": standard input
  char slot = 0;     // 'A' to 'D'; 0 when the printer and port are named
  std::string printer, port;
  int copies = 1;
  std::int32_t first = 0, last = 0;  // 0: from the first page, to the last page
  int wait = 0;
};

// A whole number from min to max, the whole text; nullopt otherwise.
std::optional<long> number(const std::string& text, long min, long max) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  if (n < min || n > max) return std::nullopt;
  return n;
}

// Reads the command line into `r`; the message when it is wrong.
std::string parse(const std::vector<std::string>& args, Request& r) {
  bool haveFile = false, haveSlot = false, haveCopies = false, havePages = false, haveWait = false;
  bool havePrinter = false, havePort = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool option = a.size() > 1 && a[0] == '-';
    if (!option) {
      if (haveFile) return "surplus argument '" + a + "'";
      if (a.empty()) return "the report file name is empty";
      r.file = a;
      haveFile = true;
      continue;
    }
    const bool known = a == "--slot" || a == "--printer" || a == "--port" || a == "--copies" || a == "--pages" || a == "--wait";
    if (!known) return "unknown option '" + a + "'";
    bool& seen = a == "--slot" ? haveSlot : a == "--printer" ? havePrinter : a == "--port" ? havePort
               : a == "--copies" ? haveCopies : a == "--pages" ? havePages : haveWait;
    if (seen) return a + " is given twice";
    seen = true;
    if (i + 1 >= args.size()) return a + " needs a value";
    const std::string& v = args[++i];
    if (a == "--slot") {
      if (v.size() != 1 || std::strchr("ABCDabcd", v[0]) == nullptr) return "--slot takes a letter A to D, not '" + v + "'";
      r.slot = static_cast<char>(v[0] & ~0x20);
    } else if (a == "--printer") {
      if (rt::trimmed(v).empty() || v.size() > sizeof PRN.ID) return "--printer takes a printer name of 1 to 20 characters";
      r.printer = rt::trimmed(v);
    } else if (a == "--port") {
      if (rt::trimmed(v).empty() || v.size() > sizeof PRINT_PORT) return "--port takes a port name of 1 to 4 characters";
      r.port = rt::trimmed(v);
    } else if (a == "--copies") {
      const std::optional<long> n = number(v, 1, 9);
      if (!n) return "--copies takes a number from 1 to 9, not '" + v + "'";
      r.copies = static_cast<int>(*n);
    } else if (a == "--pages") {
      // FROM-TO, FROM- (to the last page) or one page N.
      const std::size_t dash = v.find('-');
      const std::optional<long> from = number(v.substr(0, dash), 1, 99999);
      const std::optional<long> to = dash == std::string::npos ? from : dash + 1 == v.size() ? std::optional<long>(0) : number(v.substr(dash + 1), 1, 99999);
      if (!from || !to || (*to != 0 && *to < *from)) return "--pages takes FROM-TO, FROM- or N (pages from 1), not '" + v + "'";
      r.first = static_cast<std::int32_t>(*from);
      r.last = static_cast<std::int32_t>(*to);
    } else {
      const std::optional<long> n = number(v, 0, 86400);
      if (!n) return "--wait takes whole seconds from 0 to 86400, not '" + v + "'";
      r.wait = static_cast<int>(*n);
    }
  }
  if (!haveFile) return "no report file (name one, or - for standard input)";
  if (havePrinter != havePort) return "--printer and --port go together";
  if (havePrinter && haveSlot) return "--slot or --printer and --port, not both";
  if (!havePrinter && !haveSlot) r.slot = 'A';
  return {};
}

// A copy of a report that the print route cannot read in place (standard input, a pipe, a name the
// route would trim), in a temporary file that goes when the command ends.
class TempReport {
 public:
  ~TempReport() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Copies `in` into the temporary file; the reason when that fails.
  std::string fill(std::FILE* in) {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kz7printXXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return name + ": " + std::strerror(errno);
    path_ = name;
    std::FILE* out = ::fdopen(fd, "wb");
    if (out == nullptr) {
      ::close(fd);
      return path_ + ": " + std::strerror(errno);
    }
    std::vector<char> block(65536);
    std::string failure;
    for (;;) {
      const std::size_t n = std::fread(block.data(), 1, block.size(), in);
      if (n > 0 && std::fwrite(block.data(), 1, n, out) != n) {
        failure = path_ + ": " + std::strerror(errno);
        break;
      }
      if (n < block.size()) {
        if (std::ferror(in)) failure = std::string("cannot read the report: ") + std::strerror(errno);
        break;
      }
    }
    if (std::fclose(out) != 0 && failure.empty()) failure = path_ + ": " + std::strerror(errno);
    return failure;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The pages of a report as the page scan counts them: every form feed that is not the code byte of a
// marker ends one, and bytes after the last page end make one more. -1 when it cannot be read.
std::int32_t countPages(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  std::vector<unsigned char> block(65536);
  std::int32_t pages = 0;
  unsigned char previous = 0;
  bool open = false;  // bytes since the last page end
  for (;;) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), f);
    for (std::size_t i = 0; i < n; ++i) {
      const bool ends = endsPage(block[i], previous);
      if (ends) ++pages;
      open = !ends;
      previous = block[i];
    }
    if (n < block.size()) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return -1;
  return pages + (open ? 1 : 0);
}

// The data files the command reads: those it opened are closed again however it ends.
class DataFiles {
 public:
  ~DataFiles() {
    for (rt::KeyedFile* f : opened_) f->close();
  }
  // Opens the file unless it is open already; false with the error state set when it cannot.
  bool open(rt::KeyedFile& f) {
    if (f.isOpen()) return true;
    f.open();
    if (rt::errorCode() != 0) return false;
    opened_.push_back(&f);
    return true;
  }

 private:
  std::vector<rt::KeyedFile*> opened_;
};

// The printer and port to print with, from the slot or the command line; the reason when there is none.
std::string choosePrinter(const Request& r, DataFiles& files, std::string& printer, std::string& port) {
  if (!files.open(KZ7PNTR()))
    return std::string(KZ7PNTR_DEF().path) + ": " + rt::trimmed(rt::errorText()) + " (run print in a working directory)";
  if (r.slot != 0) {
    if (!files.open(KZ7CNFG())) return std::string(KZ7CNFG_DEF().path) + ": " + rt::trimmed(rt::errorText());
    KZ7CNFG().get(1);
    if (rt::errorCode() == rt::err::RecordNotFound) return std::string("printer slot ") + r.slot + " has no printer (no slots are set)";
    if (rt::errorCode() != 0) return std::string(KZ7CNFG_DEF().path) + ": " + rt::trimmed(rt::errorText());
    const CfgSlot s = cfgSlot(r.slot - 'A' + 1);
    printer = rt::trimmed(std::string_view(s.printer, sizeof CFG.PNTRA));
    port = rt::trimmed(std::string_view(s.port, sizeof CFG.PORTA));
    if (printer.empty()) return std::string("printer slot ") + r.slot + " has no printer";
    if (port.empty()) return std::string("printer slot ") + r.slot + " has no port";
  } else {
    printer = r.printer;
    port = r.port;
  }
  rt::setField(PRN.ID, printer);
  KZ7PNTR().getByKey(PNTR_KEY);
  if (rt::errorCode() == rt::err::RecordNotFound)
    return "no printer named '" + printer + "' in " + KZ7PNTR_DEF().path;
  if (rt::errorCode() != 0) return std::string(KZ7PNTR_DEF().path) + ": " + rt::trimmed(rt::errorText());
  printer = rt::fieldText(PRN.ID);  // as the printer file spells it
  return {};
}

int usageError(std::FILE* err, const std::string& what) {
  std::fprintf(err, "kz7setup print: %s\n\nUsage:\n%s", what.c_str(), printUsage());
  return PRINT_USAGE;
}

int dataError(std::FILE* err, const std::string& what) {
  std::fprintf(err, "kz7setup print: %s\n", what.c_str());
  return PRINT_DATA_ERROR;
}

std::string wentOut(std::int64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " went out";
}

}  // namespace

const char* printUsage() {
  return "  print FILE|- [--slot L | --printer NAME --port PORT] [--copies N]\n"
         "        [--pages FROM-TO] [--wait SECONDS]\n"
         "                print the report text file FILE (- reads standard input)\n"
         "                as the program prints a report: each marker becomes the\n"
         "                printer's control string, and the printer's status is read\n"
         "                before each block. The printer and port are those of\n"
         "                printer slot L (A to D, default A), or the printer NAME of\n"
         "                the printer file through the port PORT. --copies 1 to 9\n"
         "                (default 1); --pages FROM-TO, FROM- (to the end) or N\n"
         "                (default: all pages). A printer that is not ready is\n"
         "                checked again for up to SECONDS (default 0), then the print\n"
         "                is given up, saying why and how many bytes went out.\n"
         "                SIGINT, SIGTERM or SIGHUP stop the print; a printer that\n"
         "                still takes data gets the cancel text.\n"
         "                Exit status: 0 printed; 2 usage error; 3 printer not ready\n"
         "                (or the port failed); 4 data error (no such report,\n"
         "                printer or slot, a data file that cannot be read);\n"
         "                128 + the signal when interrupted; 1 anything else.\n";
}

int shellPrint(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Request r;
  if (const std::string wrong = parse(args, r); !wrong.empty()) return usageError(err, wrong);

  // The report, as a plain file the route can measure and seek.
  const bool fromInput = r.file == "-";
  const std::string shownName = fromInput ? "standard input" : r.file;
  TempReport temp;
  std::string report = r.file;
  if (!fromInput) {
    struct stat st {};
    if (::stat(r.file.c_str(), &st) != 0) return dataError(err, r.file + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return dataError(err, r.file + ": is a folder");
    if (::access(r.file.c_str(), R_OK) != 0) return dataError(err, r.file + ": " + std::strerror(errno));
    // The route opens plain files only, by a name without trailing blanks.
    if (!S_ISREG(st.st_mode) || r.file.back() == ' ' || r.file.front() == ' ') {
      std::FILE* in = std::fopen(r.file.c_str(), "rb");
      if (in == nullptr) return dataError(err, r.file + ": " + std::strerror(errno));
      const std::string failure = temp.fill(in);
      std::fclose(in);
      if (!failure.empty()) return dataError(err, failure);
      report = temp.path();
    }
  } else {
    if (const std::string failure = temp.fill(stdin); !failure.empty()) return dataError(err, failure);
    report = temp.path();
  }
  const std::int32_t pages = countPages(report);
  if (pages < 0) return dataError(err, shownName + ": " + std::strerror(errno));
  // The page range the copies form would accept.
  if (r.first != 0 && (r.first > pages || (r.last != 0 && r.last > pages)))
    return usageError(err, "--pages: " + shownName + " has " + std::to_string(pages) + (pages == 1 ? " page" : " pages"));

  DataFiles files;
  std::string printer, port;
  if (const std::string missing = choosePrinter(r, files, printer, port); !missing.empty()) return dataError(err, missing);

  // The settings the copies form would leave for PRNT_FILE.
  rt::setField(CTL_PRINTER, printer);
  rt::setField(PRINT_PORT, port);
  PRINT_COPIES = static_cast<unsigned char>(r.copies);
  FIRST_PAGE = r.first;
  LAST_PAGE = r.last;
  REPORT_PAGES = pages;

  ShellAttendant attendant(r.wait, err);
  PrintAttendant* const before = setPrintAttendant(&attendant);
  int printed = 0;
  std::string failure;
  {
    StopSignals signals;
    try {
      printed = PRNT_FILE(report);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "the print ended unexpectedly";
    }
  }
  setPrintAttendant(before);

  const std::optional<PrintOutcome>& o = attendant.outcome();
  if (!failure.empty() || !o) {
    std::fprintf(err, "kz7setup print: internal error: %s\n", failure.empty() ? "the print did not end" : failure.c_str());
    return PRINT_FAILED;
  }
  using End = PrintOutcome::End;
  if (printed == 1 && o->end == End::Printed) {
    std::fprintf(out, "kz7setup: printed %s: %s\n", shownName.c_str(), printSummary(*o).c_str());
    return PRINT_DONE;
  }
  const std::string where = "port " + o->port + " (" + o->target + ")";
  if (g_signal != 0) {
    const bool cancelText = o->end == End::Cancelled;
    std::fprintf(err, "kz7setup print: stopped by signal %d; %s to %s%s\n", int(g_signal), wentOut(o->bytes).c_str(),
                 where.c_str(), cancelText ? ", the cancel text last" : "");
    return 128 + int(g_signal);
  }
  switch (o->end) {
    case End::NotReady:
      std::fprintf(err, "kz7setup print: the printer at %s is not ready: %s; waited %d s; %s\n", where.c_str(),
                   attendant.why().c_str(), r.wait, wentOut(o->bytes).c_str());
      return PRINT_NOT_READY;
    case End::Failed:
      std::fprintf(err, "kz7setup print: %s; %s to %s\n",
                   attendant.troubleText().empty() ? "the print failed" : attendant.troubleText().c_str(),
                   wentOut(o->bytes).c_str(), where.c_str());
      return PRINT_DATA_ERROR;
    default:
      std::fprintf(err, "kz7setup print: the print ended early; %s to %s\n", wentOut(o->bytes).c_str(), where.c_str());
      return PRINT_FAILED;
  }
}

}  // namespace kz7
