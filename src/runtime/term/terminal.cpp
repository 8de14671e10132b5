// The real terminal.
//
// Output follows xterm's "Control Sequences" (ECMA-48 cursor movement and SGR colours) and the
// "Synchronized Output" proposal (DEC private mode 2026), which terminals that do not know it ignore.
// Input goes through KeyDecoder; the modes asked for at start are kitty's progressive enhancement
// "disambiguate" (CSI >1u) and xterm's modifyOtherKeys level 2 (CSI >4;2m), whichever the terminal has.
#include "runtime/term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "runtime/term/utf8.h"

namespace rt {

// ---- Output ---------------------------------------------------------------------------------------

namespace {

constexpr const char* kSyncBegin = "\x1b[?2026h";
constexpr const char* kSyncEnd = "\x1b[?2026l";

// The PC's colour numbers have blue in bit 0 and red in bit 2, ANSI's the other way round.
int ansiColour(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

void appendNum(std::string& out, int n) { out += std::to_string(n); }

std::string cup(int row, int col) {
  std::string s = "\x1b[";
  if (row != 1) appendNum(s, row);
  if (col != 1) {
    s += ';';
    appendNum(s, col);
  }
  s += 'H';
  return s;
}

std::string rel(int n, char up, char down) {
  if (n == 0) return {};
  std::string s = "\x1b[";
  const int a = n < 0 ? -n : n;
  if (a != 1) appendNum(s, a);
  s += n < 0 ? up : down;
  return s;
}

constexpr const char* kLineDrawingOn = "\x1b(0";  // DEC Special Graphics into G0
constexpr const char* kLineDrawingOff = "\x1b(B";  // ASCII into G0

bool blank(const Cell& c) { return c.ch == ' ' || c.ch == 0; }

}  // namespace

// A glyph as the terminal shows it: UTF-8, or one byte, switching G0 to or from the line-drawing
// set where the glyph needs it.
void OutputEncoder::putGlyph(std::string& out, unsigned char ch) {
  if (charset_ == Charset::Utf8) {
    utf8::append(out, cp437ToUnicode(ch));
    return;
  }
  const NarrowGlyph g = narrowGlyph(ch, charset_);
  if (g.lineDrawing != lineDrawing_) {
    out += g.lineDrawing ? kLineDrawingOn : kLineDrawingOff;
    lineDrawing_ = g.lineDrawing;
  }
  out.push_back(static_cast<char>(g.byte));
}

// The same where no switch of character set is needed; false (and nothing written) where one is.
bool OutputEncoder::putGlyphAsIs(std::string& out, unsigned char ch) const {
  if (charset_ == Charset::Utf8) {
    utf8::append(out, cp437ToUnicode(ch));
    return true;
  }
  const NarrowGlyph g = narrowGlyph(ch, charset_);
  if (g.lineDrawing != lineDrawing_) return false;
  out.push_back(static_cast<char>(g.byte));
  return true;
}

void OutputEncoder::setCharset(Charset charset) {
  if (charset == charset_) return;
  charset_ = charset;
  invalidate();
}

void OutputEncoder::resize(int rows, int cols) {
  if (rows == termRows_ && cols == termCols_) return;
  termRows_ = rows;
  termCols_ = cols;
  smallShown_ = false;
  invalidate();
}

void OutputEncoder::invalidate() {
  shownValid_ = false;
  smallShown_ = false;
  curRow_ = curCol_ = 0;
  fg_ = bg_ = blink_ = -1;
  cursorVisible_ = -1;
}

std::string OutputEncoder::smallMessage(int rows, int cols) {
  return "KZ7SETUP needs a terminal of at least 80 x 25 \xE2\x80\x94 now " + std::to_string(cols) + "x" +
         std::to_string(rows);
}

// The message, centred and broken at blanks to fit the width; default colours.
std::string OutputEncoder::small() {
  std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
  const int width = std::max(termCols_, 1);
  // Split the message into lines of at most width characters (the dash counts as one).
  std::string msg = smallMessage(termRows_, termCols_);
  if (charset_ != Charset::Utf8)
    if (const std::size_t dash = msg.find("\xE2\x80\x94"); dash != std::string::npos) msg.replace(dash, 3, "-");
  std::vector<std::string> words, lines;
  std::string w;
  for (char ch : msg) {
    if (ch == ' ') {
      words.push_back(w);
      w.clear();
    } else {
      w += ch;
    }
  }
  words.push_back(w);
  auto len = [](const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  std::string line;
  for (const auto& word : words) {
    if (!line.empty() && len(line) + 1 + len(word) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  lines.push_back(line);
  const int top = std::max(1, (termRows_ - static_cast<int>(lines.size())) / 2 + 1);
  for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) <= std::max(termRows_, 1); ++i) {
    std::string l = lines[i];
    while (len(l) > width) l.pop_back();  // a single word wider than the terminal: cut
    const int col = std::max(1, (width - len(l)) / 2 + 1);
    out += cup(top + static_cast<int>(i), col) + l;
  }
  curRow_ = curCol_ = 0;
  fg_ = bg_ = -1;
  blink_ = 0;
  cursorVisible_ = 0;
  shownValid_ = false;
  smallShown_ = true;
  return std::string(kSyncBegin) + out + kSyncEnd;
}

void OutputEncoder::setAttr(std::string& out, unsigned char attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07, blink = (attr >> 7) & 1;
  std::string p;
  auto add = [&p](int v) {
    if (!p.empty()) p += ';';
    appendNum(p, v);
  };
  if (fg != fg_) add(fg & 8 ? 90 + ansiColour(fg & 7) : 30 + ansiColour(fg));
  if (bg != bg_) add(40 + ansiColour(bg));
  if (blink != blink_) add(blink ? 5 : 25);
  if (p.empty()) return;
  out += "\x1b[" + p + "m";
  fg_ = fg;
  bg_ = bg;
  blink_ = blink;
}

// Moves the terminal cursor to (row, col), 1-based, by the shortest of: an absolute move, relative
// moves, carriage return (+ line feed), or rewriting the cells in between when they are shown already
// in the current colours.
void OutputEncoder::moveTo(std::string& out, int row, int col, const Grid& wanted) {
  assert(row >= 1 && row <= ROWS && col >= 1 && col <= COLS);  // a cell of the screen: its glyph may be written
  if (row == curRow_ && col == curCol_) return;
  std::string best = cup(row, col);
  if (curRow_ > 0 && curCol_ > 0) {
    const std::string horiz = rel(col - curCol_, 'D', 'C');
    const std::string vert = rel(row - curRow_, 'A', 'B');
    auto consider = [&best](std::string s) {
      if (s.size() < best.size()) best = std::move(s);
    };
    consider(vert + horiz);
    consider("\r" + vert + rel(col - 1, 'D', 'C'));
    if (row == curRow_ + 1 && curRow_ < termRows_) consider("\r\n" + rel(col - 1, 'D', 'C'));
    if (row == curRow_ && col > curCol_ && curCol_ <= COLS && shownValid_) {
      // Rewriting the shown cells is cheapest for short gaps of ASCII.
      std::string s;
      bool ok = true;
      for (int c = curCol_; c < col && ok; ++c) {
        const Cell& cell = wanted[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)];
        const Cell& sh = shown_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)];
        const int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 7, bl = cell.attr >> 7;
        ok = cell == sh && fg == fg_ && bg == bg_ && bl == blink_ && putGlyphAsIs(s, cell.ch);
        if (s.size() >= best.size()) ok = false;
      }
      if (ok) consider(std::move(s));
    }
  }
  out += best;
  curRow_ = row;
  curCol_ = col;
}

// Writes the changed cells of row r (0-based). Runs of blanks in one colour are erased with ECH
// (which takes the current background, as every terminal with "bce" does) when that is shorter.
void OutputEncoder::writeRow(std::string& out, const Grid& wanted, int r) {
  const auto& w = wanted[static_cast<std::size_t>(r)];
  const auto& s = shown_[static_cast<std::size_t>(r)];
  int c = 0;
  while (c < COLS) {
    if (shownValid_ && w[static_cast<std::size_t>(c)] == s[static_cast<std::size_t>(c)]) {
      ++c;
      continue;
    }
    moveTo(out, r + 1, c + 1, wanted);
    const Cell& cell = w[static_cast<std::size_t>(c)];
    setAttr(out, cell.attr);
    if (blank(cell)) {
      int run = 1;
      // The blank run, and whether anything after it on this row still needs writing.
      while (c + run < COLS && blank(w[static_cast<std::size_t>(c + run)]) &&
             w[static_cast<std::size_t>(c + run)].attr == cell.attr)
        ++run;
      int changedInRun = 0;
      for (int k = 0; k < run; ++k)
        changedInRun += !shownValid_ || !(w[static_cast<std::size_t>(c + k)] == s[static_cast<std::size_t>(c + k)]);
      std::string ech = "\x1b[";
      appendNum(ech, run);
      ech += 'X';
      // ECH leaves the cursor where it is, so the next write needs a move: count about 4 bytes for it.
      if (changedInRun > static_cast<int>(ech.size()) + 4) {
        out += ech;
        c += run;
        continue;
      }
    }
    putGlyph(out, cell.ch);
    ++c;
    ++curCol_;
    // After the last column the cursor waits to wrap (xterm's deferred wrap): its place is not known.
    if (curCol_ > termCols_) curRow_ = curCol_ = 0;
  }
}

std::string OutputEncoder::encode(const Grid& wanted, const Cursor& cursor) {
  if (tooSmall()) return smallShown_ ? std::string() : small();
  std::string out;
  if (!shownValid_) {
    // Everything outside the 80 x 25 screen stays in the terminal's default colours. Without UTF-8,
    // G0 is made ASCII again first: what the terminal had before is not known.
    if (charset_ != Charset::Utf8) out += kLineDrawingOff;
    out += "\x1b[0m\x1b[2J";
    fg_ = bg_ = -1;  // the terminal's default colours are none of ours: both are always sent
    blink_ = 0;
  }
  for (int r = 0; r < ROWS; ++r) {
    if (shownValid_ && wanted[static_cast<std::size_t>(r)] == shown_[static_cast<std::size_t>(r)]) continue;
    writeRow(out, wanted, r);
  }
  // Every frame ends with ASCII in G0, for whatever is written between frames (a beep, the
  // message of a small terminal, the restoring sequences at the end).
  if (lineDrawing_) {
    out += kLineDrawingOff;
    lineDrawing_ = false;
  }
  shown_ = wanted;
  shownValid_ = true;
  if (cursor.visible) {
    moveTo(out, std::clamp(cursor.row, 1, ROWS), std::clamp(cursor.col, 1, COLS), wanted);
    if (cursorVisible_ != 1) out += "\x1b[?25h";
    cursorVisible_ = 1;
  } else if (cursorVisible_ != 0) {
    out += "\x1b[?25l";
    cursorVisible_ = 0;
  }
  if (out.empty()) return out;
  return kSyncBegin + out + kSyncEnd;
}

}  // namespace rt

// ---- The terminal device, its modes and the signals ---------------------------------------------------

namespace rt {

namespace {

// What the signal handlers need, kept in plain static storage so that a handler touches nothing but
// these, write() and tcsetattr() (both async-signal-safe, POSIX.1-2017 section 2.4.3).
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b=\x1b[>1u\x1b[>4;2m";
// Leaving selects ASCII again first: a signal in the middle of a frame drawn with the line-drawing
// set (a terminal without UTF-8) must not leave the shell's text drawn in it.
constexpr char kLeave[] = "\x1b(B\x1b[<u\x1b[>4m\x1b>\x1b[0m\x1b[?25h\x1b[?1049l";

int g_fd = -1;
termios g_saved{};
termios g_raw{};
volatile sig_atomic_t g_active = 0;  // the terminal is in our modes
int g_pipe[2] = {-1, -1};            // self-pipe: signal handlers wake readKey
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_resumed = 0;
TerminalConsole* g_instance = nullptr;
// Files to remove when a signal ends the program, one per SignalEndFile.
char g_cleanupPaths[2][4096] = {};

// Signals sent to end the program. One that was ignored when the console opened (a hang-up under
// nohup, an interrupt for a job in the background) stays ignored: it is not ours to take.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Faults and aborts: they end the process whatever its dispositions say (the kernel does not let a
// fault be ignored, abort() raises again with the default action).
constexpr int kFaultSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kEventSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
struct sigaction g_old[NSIG];  // what each signal did before the console took it
bool g_ours[NSIG] = {};        // the console put a handler on the signal (g_old holds what it replaced)

void rawWrite(const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(g_fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Gives the terminal back; safe inside a signal handler.
void restoreTerminal() {
  if (!g_active || g_fd < 0) return;
  g_active = 0;
  rawWrite(kLeave, sizeof kLeave - 1);
  // TCSAFLUSH drops input not read yet: stray replies and keys must not reach the shell.
  ::tcsetattr(g_fd, TCSAFLUSH, &g_saved);
}

void enterTerminal() {
  if (g_active || g_fd < 0) return;
  ::tcsetattr(g_fd, TCSAFLUSH, &g_raw);
  rawWrite(kEnter, sizeof kEnter - 1);
  g_active = 1;
}

void wake() {
  const int saved = errno;
  const char b = 1;
  [[maybe_unused]] const ssize_t r = ::write(g_pipe[1], &b, 1);
  errno = saved;
}

bool isFault(int sig) { return std::find(std::begin(kFaultSignals), std::end(kFaultSignals), sig) != std::end(kFaultSignals); }

// The action is a function to call, not SIG_DFL or SIG_IGN (which the kernel honours with SA_SIGINFO
// set too, as the values 0 and 1 of the one handler field).
bool callsFunction(const struct sigaction& sa) { return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN; }

// The action the console puts on a signal.
struct sigaction ourAction(int sig);

// The terminal is given back first, then the signal goes where it went before the console opened: to
// the handler installed then (a sanitizer's, which reports the fault and ends the process), called
// with the signal's own information and context, or to the default action, raised again so that the
// process ends as the signal wants (core dump, exit status) and the parent sees the right cause.
void onFatalOrEnd(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  restoreTerminal();
  for (const char* path : g_cleanupPaths)
    if (path[0] != '\0') ::unlink(path);  // async-signal-safe
  const struct sigaction old = g_old[sig];
  if (!callsFunction(old)) {
    // SIG_DFL; or SIG_IGN on a fault, which cannot be ignored: the default action ends the process.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = savedErrno;
    return;
  }
  // From here on the signal is the earlier handler's: a fault that comes back when the instruction
  // runs again goes straight to it. It runs with the signals it asked to have blocked.
  ::sigaction(sig, &old, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &old.sa_mask, nullptr);
  if (old.sa_flags & SA_SIGINFO) old.sa_sigaction(sig, info, context);
  else old.sa_handler(sig);
  // It returned: it chose to let the program go on after an ending signal. The program still runs
  // full-screen, so it takes its terminal back (drawn anew, as after a continue) and the signal
  // again, unless the handler put some other action on it meanwhile.
  if (!isFault(sig) && g_fd >= 0) {
    struct sigaction now{};
    ::sigaction(sig, nullptr, &now);
    if (now.sa_handler == old.sa_handler) {
      const struct sigaction ours = ourAction(sig);
      ::sigaction(sig, &ours, nullptr);
    }
    enterTerminal();
    g_resumed = 1;
    wake();
  }
  errno = savedErrno;
}

void onWinch(int) {
  g_resized = 1;
  wake();
}

void onTstp(int) {
  const int saved = errno;
  restoreTerminal();
  ::signal(SIGTSTP, SIG_DFL);
  // The handler runs with SIGTSTP blocked: unblock it so that the raise stops the process here and
  // now (until SIGCONT) instead of coming back to this handler when it returns.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);
  struct sigaction sa{};
  sa.sa_handler = onTstp;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  errno = saved;
}

void onCont(int) {
  const int saved = errno;
  // Stopped by SIGTSTP, the terminal was given back: take it over again. Stopped by SIGSTOP (or a
  // continue without a stop), it is still ours, but a shell may have reset its modes meanwhile; the
  // key protocols are not asked for twice, since kitty keeps them on a stack.
  if (g_fd >= 0) {
    if (g_active) ::tcsetattr(g_fd, TCSANOW, &g_raw);
    else enterTerminal();
  }
  g_resumed = 1;
  wake();
  errno = saved;
}

void atExit() {
  restoreTerminal();
}

struct sigaction ourAction(int sig) {
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  if (sig == SIGWINCH || sig == SIGTSTP || sig == SIGCONT) {
    sa.sa_handler = sig == SIGWINCH ? onWinch : sig == SIGTSTP ? onTstp : onCont;
    sa.sa_flags = SA_RESTART;
  } else {
    // Reset on entry, so that a fault inside the handler ends the process. On the alternate signal
    // stack where there is one (the sanitizers set one up), so that a stack overflow is handled too.
    sa.sa_sigaction = onFatalOrEnd;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  }
  return sa;
}

// The signal's action is still the one the console put on it.
bool stillOurs(int sig) {
  struct sigaction now{};
  if (::sigaction(sig, nullptr, &now) != 0) return false;
  return now.sa_handler == ourAction(sig).sa_handler;
}

void install(int sig) {
  const struct sigaction sa = ourAction(sig);
  g_ours[sig] = ::sigaction(sig, &sa, &g_old[sig]) == 0;
}

std::int64_t nowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void removeOnSignalEnd(const std::string& path, SignalEndFile which) {
  char* slot = g_cleanupPaths[static_cast<int>(which)];
  if (path.size() >= sizeof g_cleanupPaths[0]) return;
  slot[0] = '\0';  // never half a name, should a signal come in between
  std::memcpy(slot + 1, path.c_str() + 1, path.size());
  slot[0] = path.empty() ? '\0' : path[0];
}

std::unique_ptr<TerminalConsole> TerminalConsole::open(const char* path) {
  if (g_instance != nullptr) throw std::runtime_error("the terminal is already open");
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error(std::string("no terminal: cannot open ") + path + ": " + std::strerror(errno));
  termios saved{};
  if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    throw std::runtime_error(std::string("no terminal: ") + path + " is not a terminal");
  }
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fd);
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(e));
  }

  auto t = std::make_unique<TerminalConsole>(OpenKey{});
  t->fd_ = fd;
  g_fd = fd;
  g_pipe[0] = p[0];
  g_pipe[1] = p[1];
  g_saved = saved;
  g_raw = saved;
  // Raw input: Enter's CR stays CR (not NL), Ctrl-S/Ctrl-Q/Ctrl-C/Ctrl-Z/Ctrl-V reach us as keys, no echo,
  // no line editing; reads return at once with what there is (VMIN = VTIME = 0). Output processing
  // stays as it was.
  g_raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  g_raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN | ICANON | ECHO);
  g_raw.c_cc[VMIN] = 0;
  g_raw.c_cc[VTIME] = 0;

  KeyDecoder::Options opt;
  opt.escDelayMs = KeyDecoder::escDelayFromEnv(25);
  opt.eraseIsCtrlH = saved.c_cc[VERASE] == 0x08;
  const Charset charset = charsetFromLocale();
  opt.latin1 = charset == Charset::Latin1;
  t->decoder_ = KeyDecoder(opt);
  t->enc_.setCharset(charset);
  g_instance = t.get();

  for (int sig : kEndingSignals) {
    struct sigaction before{};
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    install(sig);
  }
  for (int sig : kFaultSignals) install(sig);
  for (int sig : kEventSignals) install(sig);
  static bool registered = false;
  if (!registered) {
    std::atexit(atExit);
    registered = true;
  }

  enterTerminal();
  t->readSize();
  return t;
}

void TerminalConsole::restore() {
  if (g_instance != this) return;
  restoreTerminal();
  // What was there before goes back only where the console's handler still is: a handler someone
  // put on the signal since then is theirs to keep.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!g_ours[sig]) continue;
    g_ours[sig] = false;
    if (stillOurs(sig)) ::sigaction(sig, &g_old[sig], nullptr);
  }
  g_fd = -1;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  ::close(fd_);
  fd_ = -1;
  g_instance = nullptr;
}

TerminalConsole::~TerminalConsole() { restore(); }

void TerminalConsole::readSize() {
  winsize ws{};
  int rows = ROWS, cols = COLS;
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  enc_.resize(rows, cols);
}

void TerminalConsole::writeAll(const std::string& s) {
  const char* p = s.data();
  std::size_t n = s.size();
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return;  // a hung-up terminal: the next read reports it
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void TerminalConsole::present(const Grid& grid, const Cursor& cursor) {
  if (fd_ < 0) return;
  last_ = grid;
  lastCursor_ = cursor;
  havePresented_ = true;
  const std::string out = enc_.encode(grid, cursor);
  if (!out.empty()) writeAll(out);
}

// A resize or a resume after a stop: take the size again and draw everything.
void TerminalConsole::handleWakeups() {
  char buf[64];
  while (::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
  const bool resized = g_resized != 0, resumed = g_resumed != 0;
  g_resized = 0;
  g_resumed = 0;
  if (!resized && !resumed) return;
  readSize();
  enc_.invalidate();
  if (havePresented_) present(last_, lastCursor_);
}

int TerminalConsole::readKey(int timeoutMs) {
  if (fd_ < 0) throw TerminalClosed("the terminal is closed");
  const std::int64_t start = nowMs();
  for (;;) {
    if (const int k = takeKey(); k != 0) return k;
    const std::int64_t now = nowMs();
    int wait = -1;
    if (timeoutMs >= 0) wait = static_cast<int>(std::max<std::int64_t>(0, start + timeoutMs - now));
    const int esc = decoder_.msUntilTimeout(now);
    if (esc >= 0 && (wait < 0 || esc < wait)) wait = esc;

    pollfd fds[2] = {{fd_, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
    const int r = ::poll(fds, 2, wait);
    if (r < 0 && errno != EINTR) throw TerminalClosed(std::string("poll: ") + std::strerror(errno));
    if (r > 0 && (fds[1].revents & POLLIN)) handleWakeups();
    if (g_resized || g_resumed) handleWakeups();
    if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), nowMs());
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // With VMIN = 0 a read of 0 after poll said "readable" means the terminal hung up.
        if (fds[0].revents & (POLLHUP | POLLERR) || n < 0) throw TerminalClosed("the terminal hung up");
      }
    }
    decoder_.expire(nowMs());
    if (const int k = takeKey(); k != 0) return k;
    // Time is up. An Esc still waiting for its delay is not lost: it comes with the next call.
    if (timeoutMs >= 0 && nowMs() - start >= timeoutMs) return 0;
  }
}

// The next decoded key, 0 when there is none. While the terminal is too small the screen is hidden
// behind the message, and a key would act on what the user cannot see: such keys are dropped, with a
// beep.
int TerminalConsole::takeKey() {
  if (!decoder_.hasKey()) return 0;
  if (!enc_.tooSmall()) return decoder_.takeKey();
  while (decoder_.hasKey()) decoder_.takeKey();
  beep();
  return 0;
}

void TerminalConsole::beep() {
  if (fd_ >= 0) writeAll("\a");
}

}  // namespace rt
