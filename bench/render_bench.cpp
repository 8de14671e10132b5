// Rendering: the printer test report of a 9-pin ESC/P printer, repeated, rendered to PDF and to
// 300 dpi PWG raster, side by side with bare cairo drawing the same glyph runs (fonts, glyph indices
// and positions prepared beforehand, so only cairo's own work remains) and writing the same raster.
// Pages per second for each, the interpreter alone over 50 MB, and the peak memory of a whole process
// rendering 10 to 10,000 pages, which must stay flat.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "render/render.h"
#include "render/writers.h"

namespace {

// One page of the test report as the printer receives it: every feature switched on and off.
std::string reportPage() {
  const char* E = "\x1b";
  struct Row {
    const char* label;
    std::string begin, end;
  };
  const Row rows[] = {
      {"Pica", std::string(E) + "P", std::string(E) + "M"}, {"Elite", std::string(E) + "M", ""},
      {"Condensed", "\x0f", "\x12"}, {"Double wide", std::string(E) + "W1", std::string(E) + "W0"},
      {"Superscript", std::string(E) + "S0", std::string(E) + "T"}, {"Subscript", std::string(E) + "S1", std::string(E) + "T"},
      {"Enhanced", std::string(E) + "G", std::string(E) + "H"}, {"Emphasized", std::string(E) + "E", std::string(E) + "F"},
      {"Italics", std::string(E) + "4", std::string(E) + "5"}, {"Utility", std::string(E) + "x0", std::string(E) + "@"},
      {"NLQ", std::string(E) + "x1", std::string(E) + "@"}, {"Underline", std::string(E) + "-1", std::string(E) + "-0"},
      {"Character set 1", std::string(E) + "R" + std::string(1, '\0'), std::string(E) + "@"},
      {"Character set 2", std::string(E) + "R\x01", std::string(E) + "@"},
      {"Character set 3", std::string(E) + "R\x02", std::string(E) + "@"},
      {"Character set 4", std::string(E) + "R\x03", std::string(E) + "@"},
  };
  std::string page = std::string(E) + "@Date: 12-13-26             PRINTER TEST for: EPSON FX-850         Page:  1\n\n\r";
  page += "  Feature              Printer Control String\r\n\r";
  for (const Row& r : rows) {
    std::string label = std::string("  ") + r.label;
    label.resize(21, ' ');
    page += "\n\r" + label + "027 064 027 080 027 077                 Normal/" + r.begin + "Example Text" + r.end + "\n";
    page += "\r  " + std::string(r.label) + " end          027 064\n";
  }
  page += "\r\n\r\f\r";
  return page;
}

// The glyph runs of one rendered page, ready for cairo.
struct Run {
  cairo_scaled_font_t* font;
  std::vector<cairo_glyph_t> glyphs;
};
struct Runs {
  std::vector<Run> runs;
  std::vector<std::array<double, 4>> rules;
  double width = 0, height = 0;
  std::vector<cairo_font_face_t*> faces;
  std::map<std::tuple<int, float, float>, cairo_scaled_font_t*> fonts;
  ~Runs() {
    for (auto& [k, f] : fonts) cairo_scaled_font_destroy(f);
    for (auto* f : faces) cairo_font_face_destroy(f);
  }
};

struct OnePage : render::PageSink {
  render::Page first;
  void page(const render::Page& p) override {
    if (first.cells.empty()) first = p;
  }
};

Runs& preparedRuns() {
  static Runs r = [] {
    Runs runs;
    OnePage one;
    render::Options o;
    o.language = render::Language::EscP9;
    render::renderBytes(reportPage(), o, one);
    runs.width = one.first.width;
    runs.height = one.first.height;
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    for (int i = 0; i < 4; ++i)
      runs.faces.push_back(cairo_toy_font_face_create("DejaVu Sans Mono", (i & 2) ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
                                                      (i & 1) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL));
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    int lastFace = -1;
    float lastAdvance = 0, lastSize = 0;
    for (const render::Cell& c : one.first.cells) {
      const int face = ((c.flags & (render::BOLD | render::DOUBLE_STRIKE)) ? 1 : 0) | ((c.flags & render::ITALIC) ? 2 : 0);
      if (c.flags & render::UNDERLINE)
        runs.rules.push_back(std::array<double, 4>{c.x, c.y + render::BASELINE * c.size - c.rise + 0.12 * c.size, c.advance, 0.63});
      if (c.flags & render::NO_GLYPH) continue;
      const auto key = std::make_tuple(face, c.advance, c.size);
      if (!runs.fonts.count(key)) {
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, c.advance / 0.602, c.size);
        runs.fonts[key] = cairo_scaled_font_create(runs.faces[static_cast<std::size_t>(face)], &m, &identity, options);
      }
      if (runs.runs.empty() || face != lastFace || c.advance != lastAdvance || c.size != lastSize)
        runs.runs.push_back({runs.fonts[key], {}});
      lastFace = face;
      lastAdvance = c.advance;
      lastSize = c.size;
      char text[8] = {};
      text[0] = static_cast<char>(c.ch < 128 ? c.ch : '?');
      cairo_glyph_t* g = nullptr;
      int n = 0;
      cairo_scaled_font_text_to_glyphs(runs.fonts[key], 0, 0, text, 1, &g, &n, nullptr, nullptr, nullptr);
      runs.runs.back().glyphs.push_back({n > 0 ? g[0].index : 0, c.x, c.y + render::BASELINE * c.size - c.rise});
      cairo_glyph_free(g);
    }
    cairo_font_options_destroy(options);
    return runs;
  }();
  return r;
}

void drawRuns(cairo_t* cr, const Runs& r) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const Run& run : r.runs) {
    cairo_set_scaled_font(cr, run.font);
    cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
  }
  for (const auto& rule : r.rules) cairo_rectangle(cr, rule[0], rule[1], rule[2], rule[3]);
  cairo_fill(cr);
}

const std::string& pageBytes() {
  static const std::string p = reportPage();
  return p;
}

void renderPdf(int pages) {
  render::PdfWriter pdf("/tmp/kz7-render-bench.pdf");
  render::Options o;
  o.language = render::Language::EscP9;
  render::Renderer r(o, pdf);
  for (int i = 0; i < pages; ++i) r.write(pageBytes());
  r.finish();
  pdf.close();
}

void BM_RenderPdf(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  for (auto _ : state) renderPdf(pages);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}

void bareCairoPdf(int pages) {
  const Runs& runs = preparedRuns();
  cairo_surface_t* s = cairo_pdf_surface_create("/tmp/kz7-render-bench.pdf", runs.width, runs.height);
  cairo_t* cr = cairo_create(s);
  for (int i = 0; i < pages; ++i) {
    drawRuns(cr, runs);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
}

void BM_BareCairoPdf(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  preparedRuns();
  for (auto _ : state) bareCairoPdf(pages);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}

void renderPwg(int fd, int pages) {
  render::RasterWriter raster(fd, 300);
  render::Options o;
  o.language = render::Language::EscP9;
  render::Renderer r(o, raster);
  for (int i = 0; i < pages; ++i) r.write(pageBytes());
  r.finish();
  raster.close();
}

void BM_RenderPwg300(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const int fd = ::open("/dev/null", O_WRONLY);
  for (auto _ : state) renderPwg(fd, pages);
  ::close(fd);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}

ssize_t toFd(void* ctx, unsigned char* b, size_t n) { return ::write(*static_cast<int*>(ctx), b, n); }

void bareCairoPwg(int fd, int pages) {
  const Runs& runs = preparedRuns();
  cups_raster_t* ras = cupsRasterOpenIO(toFd, &fd, CUPS_RASTER_WRITE_PWG);
  pwg_media_t media{"iso_a4_210x297mm", nullptr, nullptr, 21000, 29700};
  cups_page_header2_t h;
  cupsRasterInitPWGHeader(&h, &media, "sgray_8", 300, 300, "one-sided", nullptr);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight));
  std::vector<unsigned char> row(h.cupsBytesPerLine);
  for (int i = 0; i < pages; ++i) {
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, 300 / 72.0, 300 / 72.0);
    drawRuns(cr, runs);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cupsRasterWriteHeader2(ras, &h);
    const unsigned char* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      for (unsigned x = 0; x < h.cupsBytesPerLine; ++x) row[x] = static_cast<unsigned char>(255 - d[y * static_cast<unsigned>(stride) + x]);
      cupsRasterWritePixels(ras, row.data(), h.cupsBytesPerLine);
    }
  }
  cairo_surface_destroy(s);
  cupsRasterClose(ras);
}

void BM_BareCairoPwg300(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  preparedRuns();
  int fd = ::open("/dev/null", O_WRONLY);
  for (auto _ : state) bareCairoPwg(fd, pages);
  ::close(fd);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}

// The interpreter alone over 50 MB of reports (pages counted, not drawn).
void BM_Interpret50MB(benchmark::State& state) {
  struct Count : render::PageSink {
    std::uint64_t n = 0;
    void page(const render::Page&) override { ++n; }
  } count;
  std::string block;
  while (block.size() < (1u << 20)) block += pageBytes();
  const std::size_t blocks = 50;
  for (auto _ : state) {
    render::Options o;
    o.language = render::Language::EscP9;
    render::Renderer r(o, count);
    for (std::size_t i = 0; i < blocks; ++i) r.write(block);
    r.finish();
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(count.n), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(blocks * block.size()) / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The peak memory of a process that renders `pages` pages to PDF or to 300 dpi raster: a child whose
// peak is reset before it starts (Linux's clear_refs), so only what the rendering itself holds counts.
long vmHwmKb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  if (f != nullptr) std::fclose(f);
  return kb;
}

void BM_PeakRss(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const bool raster = state.range(1) != 0;
  long kb = 0, before = 0;
  for (auto _ : state) {
    int pipe[2];
    if (::pipe(pipe) != 0) state.SkipWithError("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
      const int clear = ::open("/proc/self/clear_refs", O_WRONLY);
      if (clear < 0 || ::write(clear, "5", 1) != 1) ::_exit(1);
      ::close(clear);
      long result[2] = {vmHwmKb(), 0};
      if (raster) {
        const int fd = ::open("/dev/null", O_WRONLY);
        render::RasterWriter w(fd, 300);
        render::Options o;
        o.language = render::Language::EscP9;
        render::Renderer r(o, w);
        for (int i = 0; i < pages; ++i) r.write(pageBytes());
        r.finish();
        w.close();
      } else {
        renderPdf(pages);
      }
      result[1] = vmHwmKb();
      if (::write(pipe[1], result, sizeof result) != sizeof result) ::_exit(1);
      ::_exit(0);
    }
    ::close(pipe[1]);
    long result[2] = {0, 0};
    const bool got = ::read(pipe[0], result, sizeof result) == sizeof result;
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!got || status != 0) state.SkipWithError("the child could not measure its memory");
    before = result[0];
    kb = result[1];
  }
  state.counters["start_rss_MB"] = static_cast<double>(before) / 1024;
  state.counters["peak_rss_MB"] = static_cast<double>(kb) / 1024;
}

// The whole 50 MB report (its pages as the 1 MB blocks of the interpreter benchmark hold them),
// rendered by a child process to PDF or to 300 dpi PWG raster, by the renderer or by bare cairo
// drawing the same glyph runs: pages per second and the child's peak memory. Runs only with
// KZ7_BENCH_WHOLE=1 (the raster pair takes about a quarter of an hour of CPU).
void BM_Whole50MB(benchmark::State& state) {
  const bool raster = state.range(0) != 0, bare = state.range(1) != 0;
  const std::size_t pageSize = pageBytes().size();
  const std::size_t perBlock = ((1u << 20) + pageSize - 1) / pageSize;
  const int pages = static_cast<int>(perBlock * 50);
  long kb = 0;
  double cpu = 0;
  for (auto _ : state) {
    int pipe[2];
    if (::pipe(pipe) != 0) state.SkipWithError("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
      const int clear = ::open("/proc/self/clear_refs", O_WRONLY);
      if (clear < 0 || ::write(clear, "5", 1) != 1) ::_exit(1);
      ::close(clear);
      const int fd = ::open("/dev/null", O_WRONLY);
      if (raster && bare) bareCairoPwg(fd, pages);
      else if (raster) renderPwg(fd, pages);
      else if (bare) bareCairoPdf(pages);
      else renderPdf(pages);
      long peak = vmHwmKb();
      if (::write(pipe[1], &peak, sizeof peak) != sizeof peak) ::_exit(1);
      ::_exit(0);
    }
    ::close(pipe[1]);
    const bool got = ::read(pipe[0], &kb, sizeof kb) == sizeof kb;
    ::close(pipe[0]);
    int status = 0;
    struct rusage use {};
    ::wait4(child, &status, 0, &use);
    if (!got || status != 0) state.SkipWithError("the child could not render");
    cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
          static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  }
  // CPU seconds of the child too: on a loaded machine they compare fairer than the wall clock.
  state.counters["cpu_s"] = cpu;
  state.counters["pages/cpu_s"] = cpu > 0 ? pages / cpu : 0;
  state.counters["pages"] = pages;
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MB"] = static_cast<double>(kb) / 1024;
}

}  // namespace

// The memory children first, while this process has touched little: a child starts with its parent's
// pages, and heap the parent freed would hide what the child uses.
BENCHMARK(BM_PeakRss)->Args({10, 0})->Args({100, 0})->Args({1000, 0})->Args({10000, 0})
    ->Args({10, 1})->Args({100, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderPdf)->Arg(200)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCairoPdf)->Arg(200)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderPwg300)->Arg(10)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCairoPwg300)->Arg(10)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Interpret50MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (const char* w = std::getenv("KZ7_BENCH_WHOLE"); w != nullptr && std::string(w) == "1")
    benchmark::RegisterBenchmark("BM_Whole50MB", BM_Whole50MB)
        ->ArgNames({"raster", "bare"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
