// WRITE_FILE: copies the report text file to a printer port or a disk file, once per copy, with each
// control-code marker (BEL and its code byte) replaced by the control string it names, a progress
// window, and Esc to cancel.
//
// The copy keeps the rules of its 255-byte blocks where they decide what is written: a page ends at
// a form feed that does not follow a BEL, a marker whose BEL ends one block takes its code byte from
// the next, the range ends at its last byte wherever that falls. It reads and writes larger blocks
// (WRITE_BLOCK), which changes how often the progress moves, never a byte of the output. A block's
// output goes to a printer in one piece, after the ready check.
//
// A disk copy is made whole or not at all: it is written to a new file beside the target, which takes
// the target's name only when every byte is on the disk; the program's own files are never a target.
// A copy that cannot be read or written whole stops, and the user is told why in the error window
// once the progress window is gone.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/prsetupx.h"
#include "frame/globals.h"
#include "loader/lem_manager.h"
#include "output/output.h"
#include "output/print_attendant.h"
#include "output/print_trail.h"
#include "output/printing_port.h"
#include "output/texts.h"
#include "records/markers.h"
#include "records/records.h"
#include "runtime/files/dosfile.h"
#include "runtime/files/errors.h"
#include "runtime/ports/port_factory.h"
#include "runtime/screen/colours.h"
#include "runtime/term/keys.h"
#include "runtime/text/fields.h"
#include "runtime/files/savefile.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/stop.h"

namespace kz7 {

namespace {

constexpr char CANCEL_TEXT[] = "\r\n\n((Cancelled))\r\n\x12\f";
static_assert(sizeof CANCEL_TEXT - 1 == 20);
constexpr int BAR_CELLS = 20;
// The longest control string: what a marker's two bytes give at most.
constexpr std::size_t LONGEST_CONTROL = [] {
  int longest = 0;
  for (const ControlString& c : CONTROL_STRINGS) longest = std::max(longest, c.bytes);
  return static_cast<std::size_t>(longest);
}();

// A window of 9 rows by 35 columns at row 9, column 24: the blinking "Printing report ....", the bar
// from 0 to 100% on row 7 and the percentage below it.
rt::ScreenDef progressWindow() {
  rt::ScreenDef d;
  d.rows = 9;
  d.cols = 35;
  d.row = 9;
  d.col = 24;
  d.attr = rt::colour::BlueOnLightGrey;
  d.items = {
      rt::area(1, 1, 1, 35, rt::colour::WhiteOnLightGrey),
      rt::area(7, 8, 1, BAR_CELLS, rt::colour::BlackOnLightGrey),
      rt::area(8, 16, 1, 4, rt::colour::BlackOnLightGrey),
      rt::doubleBox(1, 1, 9, 35, rt::colour::WhiteOnLightGrey),
      rt::text(3, 9, "Printing report ....", rt::colour::BlueOnLightGrey | rt::colour::Blinking),
      rt::text(5, 8, "(Press ESC to Cancel)"),
      rt::text(7, 6, "0"),
      rt::repeat(7, 9, 176, 19),
      rt::text(7, 29, "100%"),
      rt::text(8, 19, "%", rt::colour::BlackOnLightGrey),
  };
  return d;
}

// The program attends its prints with its windows: the progress window over the copy, Esc and the
// question "Quit Printing Report" to stop it, the "PRINTER Not Ready" window, and the program-stop
// window for a copy that failed.
class ProgramAttendant final : public PrintAttendant {
 public:
  std::unique_ptr<NotReadySpell> notReady() override { return notReadyWindow(); }

  void begin() override {
    window_.emplace(progressWindow());
    nextCell_ = 1;
    rt::hideCursor();
  }
  void end() override { window_.reset(); }

  void progress(int percent) override {
    if (!window_) return;
    char text[8];
    std::snprintf(text, sizeof text, "%3d", percent);
    window_->show(8, 16, text, rt::colour::BlackOnLightGrey);
    for (const int cells = std::min(percent / 5, BAR_CELLS); nextCell_ <= cells; ++nextCell_)
      window_->show(7, 7 + nextCell_, "\xB2");
    rt::flush();
  }

  bool cancel() override {
    const int k = rt::peekKey();
    if (k == 0) return false;
    rt::askKey();
    return k == rt::key::Esc && ASK_OK("Quit Printing Report") == 1;
  }

  void trouble(const std::string& text) override {
    rt::beep();
    rt::stop(text);
  }

 private:
  std::optional<rt::Screen> window_;
  int nextCell_ = 1;
};

PrintAttendant* g_attendant = nullptr;

// Where the bytes go: a printer port (each piece after the ready check; a piece the port cannot
// take whole brings the check again and goes on with its first byte not yet taken) or a disk file,
// which takes the target's place only when it is finished (or cancelled, with the cancel text).
class Destination {
 public:
  Destination(bool printer, const std::string& name, PrintOutcome& outcome) : printer_(printer), outcome_(outcome) {
    if (printer_) port_.emplace(rt::portOpener()(name));
  }

  bool create(const std::string& name, const std::vector<std::string>& refused) { return file_.begin(name, refused); }

  // False when the printer was not ready and the user cancelled, or the disk file failed.
  bool put(const unsigned char* data, std::size_t length) {
    if (!printer_) return saved(file_.write(data, length));
    if (!ready()) return false;
    std::size_t done = 0;
    for (;;) {
      const std::size_t taken = (*port_)->write(data + done, length - done);
      done += taken;
      outcome_.bytes += static_cast<std::int64_t>(taken);
      if (done == length) return true;
      if (!ready()) return false;
    }
  }

  // The cancel text ends the output without a ready check: the user has already stopped.
  void cancel() {
    cancelled_ = true;
    if (printer_)
      outcome_.bytes += static_cast<std::int64_t>(
          (*port_)->write(reinterpret_cast<const unsigned char*>(CANCEL_TEXT), sizeof CANCEL_TEXT - 1));
    else keep_ = saved(file_.write(CANCEL_TEXT, sizeof CANCEL_TEXT - 1));
  }
  bool cancelled() const { return cancelled_; }
  bool gaveUp() const { return gaveUp_; }

  // A disk copy that is to replace the target: all of it, or up to a cancel.
  void keep() { keep_ = true; }
  // Why a disk copy could not be written or take the target's place, else blank.
  const std::string& failure() const { return failure_; }

  // Puts a kept disk copy in place (any other is thrown away), or ends the port's output: true when
  // the copy took the target's place, or the printer took every byte. A port that cannot finish is
  // offered to the ready check until it does or the user gives up; a print the user gave up at the
  // ready check is ended at once, without asking again.
  bool close() {
    if (closed_) return delivered_;
    closed_ = true;
    if (!printer_) {
      if (file_.isOpen() && keep_ && !file_.commit()) failure_ = rt::errorText();
      file_.discard();
      return delivered_ = keep_ && failure_.empty();
    }
    // A print cut short by the program's end, or given up by the user, is ended at once.
    if (gaveUp_ || std::uncaught_exceptions() > 0) {
      (*port_)->abandon();
      return delivered_ = false;
    }
    while (!(*port_)->finish()) {
      if (!ready()) {
        (*port_)->abandon();
        return delivered_ = false;
      }
    }
    return delivered_ = true;
  }

  // The ready check of a print; once the user has given up, the print asks no more.
  bool ready() {
    if (!gaveUp_ && PRINTR_READY() == 0) gaveUp_ = true;
    return !gaveUp_;
  }

 private:
  bool saved(bool written) {
    if (!written && failure_.empty()) failure_ = rt::errorText();
    return written;
  }

  bool printer_;
  PrintOutcome& outcome_;
  bool gaveUp_ = false, cancelled_ = false;
  bool closed_ = false, delivered_ = false;
  std::optional<PrintingPort> port_;
  rt::SaveFile file_;
  bool keep_ = false;
  std::string failure_;
};

class Copier {
 public:
  Copier(rt::DosFile& source, std::int64_t size, Destination& out)
      : attendant_(printAttendant()),
        source_(source),
        size_(size),
        total_(size * PRINT_COPIES),
        out_(out),
        buffer_(WRITE_BLOCK),
        output_(static_cast<std::size_t>(WRITE_BLOCK) * 20) {}
  ~Copier() {
    if (begun_) attendant_.end();
  }
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

  void openWindow() {
    attendant_.begin();
    begun_ = true;
    showPercent(0);
  }

  // Counts pages from position p (1-based) with counter c until the form feed that makes it t;
  // returns that form feed's position, the last byte's when the file ends first, -1 when cancelled or
  // the file cannot be read to the end it had (failed()).
  std::int64_t scanPages(std::int64_t p, std::int32_t c, std::int32_t t) {
    unsigned char previous = 0;
    if (!source_.seek(p - 1)) return readFailed();
    for (std::int64_t at = p;;) {
      if (at > size_) return size_;
      const int n = readFull();
      if (n <= 0) return readFailed();
      blockFirst_ = at;
      blockRead_ = n;
      std::int64_t found = 0;
      for (int i = 0; i < n && found == 0; ++i) {
        if (endsPage(buffer_[static_cast<std::size_t>(i)], previous) && ++c == t) found = at + i;
        previous = buffer_[static_cast<std::size_t>(i)];
      }
      at += n;
      if (!progress()) return -1;
      if (found != 0) return found;
    }
  }

  // The report could not be read as far as it was measured (an error, or a file that got shorter):
  // the copy cannot be whole. The error state and failed() say so.
  bool failed() const { return failed_; }

  // One copy of the bytes start..end (1-based, inclusive); false when the output stopped.
  bool copyRange(std::int64_t start, std::int64_t end) {
    ++copy_;
    // The copy has read nothing yet: the progress goes on from where the last copy ended.
    blockFirst_ = start;
    blockRead_ = 0;
    if (start > size_) return true;  // nothing of this copy
    if (!source_.seek(start - 1)) return readFailed() == 0;
    at_ = start;
    end_ = end;
    lastBlock_ = false;
    stop_ = false;
    MarkerExpander markers;
    int length = 0;
    if (!readBlock(length)) return false;
    while (!stop_) {
      if (!progress()) return false;
      // A marker gives at most its longest control string (40 bytes) for its two bytes: the block's
      // output always fits in WRITE_BLOCK * 20 bytes.
      unsigned char* o = markers.expand(buffer_.data(), static_cast<std::size_t>(length), output_.data(),
                                        output_.data() + output_.size(),
                                        [this](unsigned char code) -> const std::string& { return control(code); });
      const auto size = static_cast<std::size_t>(o - output_.data());
      if (size != 0 && !out_.put(output_.data(), size)) return false;
      if (!readBlock(length)) return false;
    }
    return true;
  }

  bool progress() {
    if (attendant_.cancel()) {
      out_.cancel();
      return false;
    }
    const std::int64_t done = blockFirst_ + blockRead_ + (copy_ - 1) * size_;
    const int percent = total_ == 0 ? 0 : static_cast<int>(static_cast<double>(done) / static_cast<double>(total_) * 100.0);
    // The count runs one byte past the block, and the page scans count before the first copy:
    // what is shown stays within 0 to 100.
    showPercent(std::clamp(percent, 0, 100));
    return true;
  }

 private:
  // The next block of the range: false when cancelled, or when the range cannot be read whole.
  bool readBlock(int& length) {
    if (!progress()) return false;
    stop_ = lastBlock_;
    if (at_ > size_) lastBlock_ = true;
    const int n = readFull();
    // Every byte up to the range's end was measured to be there: fewer is a failure, never an end.
    if (n < 0 || (at_ <= end_ && n < std::min<std::int64_t>(WRITE_BLOCK, end_ - at_ + 1))) return readFailed() == 0;
    blockFirst_ = at_;
    blockRead_ = n;
    if (at_ + n - 1 < end_) {
      length = n;
    } else {
      length = static_cast<int>(std::max<std::int64_t>(end_ - at_ + 1, 0));
      lastBlock_ = true;
    }
    at_ += n;
    return true;
  }

  // A whole block, or what is left before the end of the file; -1 on an error.
  int readFull() {
    int got = 0;
    while (got < WRITE_BLOCK) {
      const int n = source_.read(buffer_.data() + got, WRITE_BLOCK - got);
      if (n < 0) return -1;
      if (n == 0) break;
      got += n;
    }
    return got;
  }

  // Marks the copy failed, keeping a read error's code (a short read is 83 "FILE GOT SHORTER");
  // returns -1 for the page scans.
  std::int64_t readFailed() {
    if (rt::errorCode() == 0) rt::setError(rt::err::FileShrank);
    failed_ = true;
    return -1;
  }

  // The control string a code byte names, without its trailing blanks (fetched once per print). Any
  // other byte, a NUL included, belongs to the string.
  const std::string& control(unsigned char code) {
    if (!fetched_[code]) {
      std::string& s = controls_[code];
      s = GETCTLSTR(code);
      s.erase(s.find_last_not_of(' ') + 1);
      assert(s.size() <= LONGEST_CONTROL);  // the output buffer's bound counts on it
      fetched_[code] = true;
    }
    return controls_[code];
  }

  void showPercent(int percent) {
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    attendant_.progress(percent);
  }

  PrintAttendant& attendant_;
  bool begun_ = false;
  rt::DosFile& source_;
  std::int64_t size_;
  std::int64_t total_;
  Destination& out_;
  std::vector<unsigned char> buffer_;  // a block of the report
  std::vector<unsigned char> output_;  // what it gives
  std::array<std::string, 256> controls_;
  std::array<bool, 256> fetched_{};
  int copy_ = 0;
  int shownPercent_ = -1;
  std::int64_t blockFirst_ = 0, blockRead_ = 0;  // the last block read: its first byte's position, its bytes
  std::int64_t at_ = 0, end_ = 0;                // the next byte to read; the range's last byte
  bool lastBlock_ = false, stop_ = false;
  bool failed_ = false;
};

// Ends every print the same way: nothing is open, and the next print asks for its settings anew.
void finishSettings() {
  PRINT_COPIES = 0;
  FIRST_PAGE = 0;
  LAST_PAGE = 0;
}

}  // namespace

namespace {

// The files the program itself uses, which no disk copy may replace: the data files with SQLite's
// journals beside them, the help file, the report text file, the text display module's body wherever
// the loader may find it, the loader's store and the program itself.
std::vector<std::string> programFiles() {
  std::vector<std::string> files;
  for (const rt::FileDef* d : {&KZ7PNTR_DEF(), &KZ7PORT_DEF(), &KZ7TOKN_DEF(), &KZ7CNFG_DEF()})
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) files.push_back(std::string(d->path) + suffix);
  files.emplace_back("KZ7SETUP.HLP");
  if (const std::string report = reportFileName(); !report.empty()) files.push_back(report);
  files.emplace_back("REPORT.BIX");
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    const std::string folders = path;
    for (std::size_t from = 0; from <= folders.size();) {
      std::size_t to = folders.find(':', from);
      if (to == std::string::npos) to = folders.size();
      if (to > from) files.push_back(folders.substr(from, to - from) + "/REPORT.BIX");
      from = to + 1;
    }
  }
  if (!lem::storeFile().empty()) files.push_back(lem::storeFile());
  files.emplace_back("/proc/self/exe");
  return files;
}

// The error window's text: what could not be done to which file, and why, in 46 characters at most:
// a name too long for it is shown by its last part, or cut from its front.
std::string trouble(const std::string& what, const std::string& name, const std::string& why) {
  constexpr std::size_t width = 46;
  const std::size_t room = width - std::min(width, what.size() + 2 + why.size());
  std::string shown = name;
  if (shown.size() > room && name.rfind('/') != std::string::npos) shown = name.substr(name.rfind('/') + 1);
  if (shown.size() > room) shown = room > 3 ? "..." + shown.substr(shown.size() - (room - 3)) : "";
  return what + shown + ": " + why;
}

// The copy itself; `problem` receives what the user must be told, once every window of the copy is
// closed and the settings are reset.
int copyReport(const std::string& from, const std::string& to, bool printer, std::string& problem,
               PrintOutcome& outcome) {
  Destination out(printer, to, outcome);
  int done = 0;
  struct Finish {
    Destination& out;
    const std::string& to;
    std::string& problem;
    PrintOutcome& outcome;
    const int& done;
    ~Finish() {
      const bool delivered = out.close() && done == 1;
      finishSettings();
      if (!out.failure().empty()) problem = trouble("CANNOT WRITE ", to, out.failure());
      using End = PrintOutcome::End;
      outcome.end = delivered ? End::Printed : out.cancelled() ? End::Cancelled : out.gaveUp() ? End::NotReady : End::Failed;
    }
  } finish{out, to, problem, outcome, done};
  if (printer && !out.ready()) return 0;

  rt::DosFile in;
  if (!in.open(from)) {  // no report to copy: nothing was done
    problem = trouble("CANNOT READ ", from, rt::errorText());
    return 0;
  }
  const std::int64_t size = std::max<std::int64_t>(in.size(), 0);
  std::vector<std::string> refused = programFiles();
  refused.push_back(from);  // creating the destination must never touch the report it copies
  if (!printer && !out.create(to, refused)) {
    problem = trouble("CANNOT WRITE ", to, rt::errorText());
    return 0;
  }
  // Copies, and says why a copy that stopped by itself did (a cancel needs no word).
  auto copy = [&](Copier& copier) {
    std::int64_t start = 0, end = 0;
    if (FIRST_PAGE < 2) start = 1;
    if (FIRST_PAGE == 0) FIRST_PAGE = 1;
    if (LAST_PAGE == 0 || LAST_PAGE == REPORT_PAGES) end = size;
    if (start == 0) {
      const std::int64_t p = copier.scanPages(1, 0, FIRST_PAGE - 1);
      if (p < 0 || !copier.progress()) return 0;
      start = p + 1;
    }
    if (end == 0) {
      end = copier.scanPages(start, FIRST_PAGE, LAST_PAGE + 1);
      if (end < 0 || !copier.progress()) return 0;
    }
    for (int copy = 1; copy <= PRINT_COPIES; ++copy)
      if (!copier.copyRange(start, end)) return 0;
    return 1;
  };
  {
    Copier copier(in, size, out);
    copier.openWindow();
    done = copy(copier);
    if (copier.failed()) problem = trouble("CANNOT READ ", from, rt::errorText());
  }
  if (done == 1) out.keep();
  // A print is done when the printer has taken all of it, a save when its copy took the target's place.
  return out.close() && done == 1 ? 1 : 0;
}

// A print's outcome goes to the trail and to the one attending once its port is closed, however the
// print ended: also when the program ends in the middle of it.
class PrintRecord {
 public:
  explicit PrintRecord(const std::string& to) : unwinding_(std::uncaught_exceptions()) {
    o.printer = rt::trimmed(std::string_view(CTL_PRINTER, sizeof CTL_PRINTER));
    o.port = to;
    o.target = portTarget(to);
    o.firstPage = FIRST_PAGE;
    o.lastPage = LAST_PAGE;
    o.pages = REPORT_PAGES;
    o.copies = PRINT_COPIES;
  }
  ~PrintRecord() {
    if (std::uncaught_exceptions() > unwinding_) o.end = PrintOutcome::End::Ended;
    tracePrint(o);
    try {
      printAttendant().ended(o);
    } catch (...) {
    }
  }
  PrintRecord(const PrintRecord&) = delete;
  PrintRecord& operator=(const PrintRecord&) = delete;

  PrintOutcome o;

 private:
  int unwinding_;
};

}  // namespace

int WRITE_FILE(const std::string& source, const std::string& destination, unsigned char mode) {
  if (PRINT_COPIES == 0) return 0;
  const std::string from = rt::trimmed(source), to = rt::trimmed(destination);
  if (from.find_first_not_of(' ') == std::string::npos || to.find_first_not_of(' ') == std::string::npos) return 0;
  std::string problem;
  int done = 0;
  if (mode == 1) {
    PrintRecord record(to);
    done = copyReport(from, to, true, problem, record.o);
    record.o.problem = problem;
  } else {
    PrintOutcome unused;
    done = copyReport(from, to, false, problem, unused);
  }
  if (!problem.empty()) printAttendant().trouble(problem);
  return done;
}

PrintAttendant& printAttendant() {
  static ProgramAttendant own;
  return g_attendant != nullptr ? *g_attendant : own;
}

PrintAttendant* setPrintAttendant(PrintAttendant* attendant) {
  PrintAttendant* const before = g_attendant;
  g_attendant = attendant;
  return before;
}

}  // namespace kz7
