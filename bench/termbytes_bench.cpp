// Bytes written to the terminal for a scripted sequence of screens, our output encoder against
// ncurses drawing the same frames, and the time per frame of each.
//
// The script: a full blue screen with title, half-block rows, labels and a key legend; a pop-up menu
// window with a double frame and a dark grey shadow opened over it; its highlight bar moved down 20
// times (wrapping round); the window closed again. ncurses gets every cell of every frame through
// mvadd_wch() and one refresh() per frame, so its own screen comparison decides what to send; it writes
// to a regular file (TERM xterm-256color) whose growth is its byte count.
#include <benchmark/benchmark.h>
#include "bench_fail.h"
#include <ncurses.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/term/terminal.h"

namespace {

using rt::Cell;
using rt::Grid;

void text(Grid& f, int row, int col, const std::string& s, unsigned char attr) {
  for (std::size_t i = 0; i < s.size() && col - 1 + static_cast<int>(i) < rt::COLS; ++i)
    f[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1) + i] =
        Cell{static_cast<unsigned char>(s[i]), attr};
}

void fill(Grid& f, int row, int col, int rows, int cols, unsigned char ch, unsigned char attr) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      f[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = Cell{ch, attr};
}

Grid mainScreen() {
  Grid f;
  fill(f, 1, 1, 25, 80, ' ', 0x1F);
  text(f, 2, 29, "Printer Driver Maintenance", 0x1F);
  fill(f, 3, 1, 1, 80, 0xDF, 0x1F);
  const char* labels[] = {"Printer Name:", "Port:", "Setup String:", "Reset String:", "Pica:",
                          "Elite:", "Condensed:", "Double Width:", "Emphasized:", "Italics:"};
  for (int i = 0; i < 10; ++i) {
    text(f, 5 + i * 2 > 22 ? 22 : 5 + i * 2, 4, labels[i], 0x1D);
    text(f, 5 + i * 2 > 22 ? 22 : 5 + i * 2, 20, "027 064 027 120 001", 0x1F);
  }
  fill(f, 23, 1, 1, 80, 0xDC, 0x1F);
  text(f, 24, 3, "ENTER Select  ESC Exit  F1 Help  CTRL-ENTER Accept  CTRL-ESC Quit", 0x1E);
  return f;
}

constexpr int kItems = 8;
constexpr int kTop = 7, kLeft = 25, kRows = kItems + 2, kCols = 30;

Grid withWindow(const Grid& under, int bar) {
  Grid f = under;
  fill(f, kTop, kLeft, kRows, kCols, ' ', 0x70);
  // Double frame.
  fill(f, kTop, kLeft + 1, 1, kCols - 2, 0xCD, 0x70);
  fill(f, kTop + kRows - 1, kLeft + 1, 1, kCols - 2, 0xCD, 0x70);
  fill(f, kTop + 1, kLeft, kRows - 2, 1, 0xBA, 0x70);
  fill(f, kTop + 1, kLeft + kCols - 1, kRows - 2, 1, 0xBA, 0x70);
  text(f, kTop, kLeft, "\xC9", 0x70);
  text(f, kTop, kLeft + kCols - 1, "\xBB", 0x70);
  text(f, kTop + kRows - 1, kLeft, "\xC8", 0x70);
  text(f, kTop + kRows - 1, kLeft + kCols - 1, "\xBC", 0x70);
  const char* items[kItems] = {"Setup Printers", "Setup Ports", "Test a Printer Setup", "Printer A",
                               "Printer B",      "Printer C",   "Printer D",            "Quit"};
  for (int i = 0; i < kItems; ++i) {
    const unsigned char a = i == bar ? 0x1F : 0x70;
    fill(f, kTop + 1 + i, kLeft + 2, 1, kCols - 4, ' ', a);
    text(f, kTop + 1 + i, kLeft + 3, items[i], a);
  }
  // Shadow: two columns to the right and one row below, characters kept, recoloured dark grey on black.
  for (int r = kTop + 1; r <= kTop + kRows; ++r)
    for (int c = kLeft + 2; c <= kLeft + kCols + 1; ++c) {
      const bool right = c > kLeft + kCols - 1, below = r == kTop + kRows;
      if (right || below) f[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)].attr = 0x08;
    }
  return f;
}

std::vector<Grid> script() {
  std::vector<Grid> frames;
  const Grid base = mainScreen();
  frames.push_back(base);
  for (int i = 0; i <= 20; ++i) frames.push_back(withWindow(base, i % kItems));
  frames.push_back(base);
  return frames;
}

const std::vector<Grid>& frames() {
  static const std::vector<Grid> f = script();
  return f;
}

// ---- ncurses side ------------------------------------------------------------------------------------

int ansi(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

struct Curses {
  SCREEN* scr = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  explicit Curses(const char* path) {
    out = std::fopen(path, "w");
    in = std::fopen("/dev/null", "r");
    if (!out || !in) kz7bench::failed(std::string("set-up: cannot open ") + path);
    scr = newterm("xterm-256color", out, in);
    if (!scr) kz7bench::failed("set-up: ncurses knows no terminal xterm-256color");
    set_term(scr);
    start_color();
    curs_set(0);
    for (int a = 0; a < 128; ++a) {
      const int fg = a & 15, bg = (a >> 4) & 7;
      init_pair(static_cast<short>(a + 1), static_cast<short>((fg & 8) | ansi(fg & 7)),
                static_cast<short>(ansi(bg)));
    }
  }
  ~Curses() {
    endwin();
    delscreen(scr);
    std::fclose(out);
    std::fclose(in);
  }
  void draw(const Grid& f) {
    for (int r = 0; r < rt::ROWS; ++r)
      for (int c = 0; c < rt::COLS; ++c) {
        const Cell& cell = f[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        wchar_t wc[2] = {static_cast<wchar_t>(rt::cp437ToUnicode(cell.ch)), 0};
        cchar_t cc;
        setcchar(&cc, wc, (cell.attr & 0x80) ? A_BLINK : A_NORMAL, static_cast<short>((cell.attr & 0x7F) + 1),
                 nullptr);
        if (r == rt::ROWS - 1 && c == rt::COLS - 1) mvins_wch(r, c, &cc);  // the last cell without scrolling
        else mvadd_wch(r, c, &cc);
      }
    refresh();
  }
  long size() const {
    std::fflush(out);
    struct stat st {};
    fstat(fileno(out), &st);
    return static_cast<long>(st.st_size);
  }
};

std::string tempPath() {
  return "/tmp/kz7-termbytes-" + std::to_string(getpid());
}

void compare() {
  rt::OutputEncoder enc;
  long ours = 0, theirs = 0;
  std::vector<long> o, t;
  for (const Grid& f : frames()) {
    const long n = static_cast<long>(enc.encode(f, rt::Cursor{}).size());
    o.push_back(n);
    ours += n;
  }
  {
    const std::string path = tempPath();
    Curses c(path.c_str());
    long last = c.size();
    for (const Grid& f : frames()) {
      c.draw(f);
      const long now = c.size();
      t.push_back(now - last);
      theirs += now - last;
      last = now;
    }
    std::remove(path.c_str());
  }
  std::printf("bytes per frame            ours  ncurses\n");
  const char* names[] = {"main screen", "window opened"};
  for (std::size_t i = 0; i < o.size(); ++i) {
    const char* name = i == 0 ? names[0] : i == 1 ? names[1] : i + 1 == o.size() ? "window closed" : "bar moved";
    if (i < 3 || i + 2 >= o.size()) std::printf("  %-22s %6ld  %7ld\n", name, o[i], t[i]);
    else if (i == 3) std::printf("  ...\n");
  }
  long barO = 0, barT = 0;
  for (std::size_t i = 2; i + 1 < o.size(); ++i) {
    barO += o[i];
    barT += t[i];
  }
  std::printf("  %-22s %6ld  %7ld\n", "20 bar moves", barO, barT);
  std::printf("  %-22s %6ld  %7ld   %s\n", "total", ours, theirs, ours <= theirs ? "ours not larger" : "OURS LARGER");
}

void BM_OurEncoder(benchmark::State& state) {
  const auto& fs = frames();
  for (auto _ : state) {
    rt::OutputEncoder enc;
    std::size_t bytes = 0;
    for (const Grid& f : fs) bytes += enc.encode(f, rt::Cursor{}).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * fs.size()));
  state.counters["frames"] = static_cast<double>(fs.size());
}
BENCHMARK(BM_OurEncoder)->Unit(benchmark::kMicrosecond);

void BM_Ncurses(benchmark::State& state) {
  const auto& fs = frames();
  Curses c("/dev/null");
  Grid blank;
  for (auto _ : state) {
    c.draw(blank);  // from the same starting point each time
    for (const Grid& f : fs) c.draw(f);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (fs.size() + 1)));
}
BENCHMARK(BM_Ncurses)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  compare();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
