// The printer test report of each sample printer, rendered as that printer prints it, and measured
// from the PDF with poppler's tools: one page, every label and sample text, the fonts, and each
// feature's effect on the sample text. Also the raster output read back with libcups, and
// kz7setup --render.
#include <gtest/gtest.h>

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "forms/form_fixture.h"
#include "frame/samples.h"
#include "printtest/expected_report.h"
#include "render/render.h"
#include "render/writers.h"
#include "support/bounded_child.h"
#include "support/headless_fixture.h"


namespace {

namespace fs = std::filesystem;

const kz7::PrnRecord& samplePrinter(const std::string& name) {
  static kz7::Samples samples = [] {
    kz7::Samples s;
    std::string error;
    kz7::parseSamples(kz7::shippedSamples(),
                      s, error);
    return s;
  }();
  for (const kz7::PrnRecord& p : samples.printers)
    if (kz7test::trimmedText(p.ID, sizeof p.ID) == name) return p;
  throw std::runtime_error("no sample printer " + name);
}

// The report file of the printer test and the bytes the printer receives for it.
std::string reportOf(const std::string& name) {
  kz7test::Strings strings;
  for (int n = 1; n <= 35; ++n) strings[static_cast<std::size_t>(n - 1)] = kz7test::ctl(samplePrinter(name), n);
  return kz7test::expectedReport(name, strings, "12-13-26");
}

std::string printerBytes(const std::string& name) {
  const std::string report = reportOf(name);
  std::string out;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report[i] == '\a' && i + 1 < report.size()) {
      const int n = static_cast<unsigned char>(report[++i]);
      if (n >= 1 && n <= 35) out += kz7test::ctl(samplePrinter(name), n);
    } else {
      out += report[i];
    }
  }
  return out;
}

std::string run(const std::vector<std::string>& argv) {
  const kz7test::ChildOutcome o = kz7test::runProgramBounded(argv, 20000);
  EXPECT_TRUE(o.ended && o.status == 0) << argv[0] << ": " << o.err;
  return o.out;
}

struct Word {
  double x0, y0, x1, y1;
  std::string text;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  double middle() const { return (y0 + y1) / 2; }
};

// The words of the PDF with their boxes (pdftotext -bbox), and the number of pages.
std::vector<Word> wordsOf(const std::string& pdf, int& pages) {
  const std::string html = run({"/usr/bin/pdftotext", "-bbox", pdf, "-"});
  pages = 0;
  for (std::size_t at = html.find("<page "); at != std::string::npos; at = html.find("<page ", at + 1)) ++pages;
  static const std::regex word(R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  for (std::sregex_iterator i(html.begin(), html.end(), word), end; i != end; ++i)
    words.push_back({std::stod((*i)[1]), std::stod((*i)[2]), std::stod((*i)[3]), std::stod((*i)[4]), (*i)[5]});
  return words;
}

std::string collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\f' || c == '\r' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A grey picture of the page (pdftoppm -gray), to look at rules that are no text.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  unsigned char at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

Picture pictureOf(const std::string& pdf, int dpi) {
  run({"/usr/bin/pdftoppm", "-gray", "-r", std::to_string(dpi), "-singlefile", pdf, "page"});
  std::ifstream in("page.pgm", std::ios::binary);
  std::string magic;
  int maxval = 0;
  Picture p;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  p.pixels.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
  in.read(reinterpret_cast<char*>(p.pixels.data()), static_cast<std::streamsize>(p.pixels.size()));
  EXPECT_EQ(magic, "P5");
  return p;
}

// True when a pixel row inside the word's box, below its middle, is dark nearly all across: a rule.
bool ruledUnder(const Picture& p, const Word& w, int dpi) {
  const double s = dpi / 72.0;
  const int x0 = static_cast<int>(w.x0 * s) + 1, x1 = static_cast<int>(w.x1 * s) - 1;
  for (int y = static_cast<int>(w.middle() * s); y <= static_cast<int>(w.y1 * s) + 1 && y < p.height; ++y) {
    int dark = 0;
    for (int x = x0; x < x1; ++x) dark += p.at(x, y) < 128 ? 1 : 0;
    if (dark >= (x1 - x0) * 9 / 10) return true;
  }
  return false;
}

struct Expected {
  const char* printer;
  render::Language language;     // given, or Auto where the stream tells it
  render::Language detected;
  double condensedPitch;         // characters per inch of the condensed sample
  double doubleWideOver;         // width of the double-width sample against the pica one
  bool italics, scripts;         // the printer has these features
};

const Expected PRINTERS[] = {
    {"EPSON FX-850", render::Language::EscP9, render::Language::EscP9, 17.14, 2 * 10.0 / 12, true, true},
    {"IBM PROPRINTER II", render::Language::Auto, render::Language::Proprinter, 17.14, 2, false, true},
    {"HP LASERJET III", render::Language::Auto, render::Language::Pcl, 16.67, 2, true, false},
};

TEST(RenderReport, EachSamplePrinterPrintsTheTestReportOnOnePageWithEveryFeature) {
  for (const Expected& e : PRINTERS) {
    SCOPED_TRACE(e.printer);
    kz7test::TempDir dir;
    {
      render::PdfWriter pdf("report.pdf");
      render::Options options;
      options.language = e.language;
      options.paper = render::a4();
      render::Renderer r(options, pdf);
      r.write(printerBytes(e.printer));
      r.finish();
      EXPECT_EQ(r.language(), e.detected);
      ASSERT_TRUE(pdf.close()) << pdf.error();
    }
    int pages = 0;
    const std::vector<Word> words = wordsOf("report.pdf", pages);
    EXPECT_EQ(pages, 1);

    // Every label and every sample text.
    const std::string text = collapsed(run({"/usr/bin/pdftotext", "-layout", "report.pdf", "-"}));
    std::size_t samples = 0;
    for (const kz7test::Line& l : kz7test::LINES) {
      EXPECT_NE(text.find(collapsed(l.label)), std::string::npos) << l.label;
      samples += l.begin != 0 ? 1 : 0;
    }
    EXPECT_EQ(count(text, "Normal/"), samples);
    EXPECT_EQ(count(text, "Example Text"), samples) << text;
    EXPECT_NE(text.find("PRINTER TEST for: " + std::string(e.printer)), std::string::npos);

    // The faces: bold always, italic where the printer has italics.
    const std::string fonts = run({"/usr/bin/pdffonts", "report.pdf"});
    EXPECT_NE(fonts.find("DejaVuSansMono-Bold "), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("DejaVuSansMono-Oblique ") != std::string::npos, e.italics) << fonts;

    // The sample rows from the top, and the "Text" of each.
    std::vector<Word> rows;
    for (const Word& w : words)
      if (w.text.rfind("Normal/", 0) == 0) rows.push_back(w);
    ASSERT_EQ(rows.size(), samples);
    std::sort(rows.begin(), rows.end(), [](const Word& a, const Word& b) { return a.y0 < b.y0; });
    const auto textOf = [&](std::size_t row) {
      const Word* best = nullptr;
      for (const Word& w : words)
        if (w.text == "Text" && w.x0 > rows[row].x0 &&
            (best == nullptr || std::abs(w.middle() - rows[row].middle()) < std::abs(best->middle() - rows[row].middle())))
          best = &w;
      return *best;
    };
    enum { PICA, ELITE, CONDENSED, DOUBLE, SUPER, SUB, UNDERLINE = 12 };
    const Word pica = textOf(PICA);
    EXPECT_NEAR(textOf(ELITE).width() / pica.width(), 10.0 / 12, 0.02);
    EXPECT_NEAR(textOf(CONDENSED).width() / pica.width(), 10.0 / e.condensedPitch, 0.02);
    EXPECT_NEAR(textOf(DOUBLE).width() / pica.width(), e.doubleWideOver, 0.03);
    if (e.scripts) {
      const Word super = textOf(SUPER), sub = textOf(SUB);
      EXPECT_LT(super.height(), 0.8 * pica.height());
      EXPECT_LT(super.y1, rows[SUPER].y1 - 1);  // raised above the line's "Normal/"
      EXPECT_LT(sub.height(), 0.8 * pica.height());
      EXPECT_GT(sub.y1, super.y1 + 2);
    }
    // The underlined sample carries a rule; the pica sample none.
    const Picture picture = pictureOf("report.pdf", 144);
    EXPECT_TRUE(ruledUnder(picture, textOf(UNDERLINE), 144));
    EXPECT_FALSE(ruledUnder(picture, pica, 144));
  }
}

// The raster writers' headers and pages read back with libcups.
TEST(RenderReport, RasterPagesReadBackWithLibcups) {
  const struct {
    render::RasterFormat format;
    const char* what;
  } kinds[] = {{render::RasterFormat::Pwg, "PWG"}, {render::RasterFormat::Apple, "Apple"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    kz7test::TempDir dir;
    const int fd = ::open("report.ras", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
      render::RasterWriter raster(fd, 100, k.format);
      render::Options options;
      options.paper = render::letter();
      render::renderBytes(printerBytes("EPSON FX-850") + "second page\f", options, raster);
      ASSERT_TRUE(raster.close()) << raster.error();
      EXPECT_EQ(raster.pagesWritten(), 2u);
    }
    ::close(fd);
    const int in = ::open("report.ras", O_RDONLY);
    ASSERT_GE(in, 0);
    cups_raster_t* r = cupsRasterOpen(in, CUPS_RASTER_READ);
    ASSERT_NE(r, nullptr);
    cups_page_header2_t h;
    for (int page = 0; page < 2; ++page) {
      ASSERT_NE(cupsRasterReadHeader2(r, &h), 0u) << "page " << page;
      EXPECT_EQ(h.HWResolution[0], 100u);
      EXPECT_EQ(h.HWResolution[1], 100u);
      EXPECT_EQ(h.cupsWidth, 850u);
      EXPECT_EQ(h.cupsHeight, 1100u);
      EXPECT_EQ(h.cupsBitsPerPixel, 8u);
      EXPECT_EQ(h.cupsColorSpace, CUPS_CSPACE_SW);
      std::vector<unsigned char> line(h.cupsBytesPerLine);
      int ink = 0;
      for (unsigned y = 0; y < h.cupsHeight; ++y) {
        ASSERT_EQ(cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
        for (unsigned char v : line) ink += v < 128 ? 1 : 0;
      }
      EXPECT_GT(ink, page == 0 ? 20000 : 100);
    }
    EXPECT_EQ(cupsRasterReadHeader2(r, &h), 0u);  // two pages only
    cupsRasterClose(r);
    ::close(in);
  }
}

// kz7setup --render in a working directory with the sample printers.
TEST(RenderReport, TheRenderCommandDrawsAReportAsAPrinterOfFilePrintsIt) {
  kz7test::TempDir dir;
  ASSERT_EQ(kz7test::runProgramBounded({KZ7_BINARY, "--init", ".", "--samples"}).status, 0);
  std::ofstream("report.txt", std::ios::binary) << reportOf("HP LASERJET III");
  struct Call {
    std::vector<std::string> args;
    int status;
    std::string said;  // standard output on success, standard error's first line otherwise
  } calls[] = {
      {{"report.txt", "slot-a.pdf"}, 0, "slot-a.pdf: 1 page of EPSON FX-850 (escp, "},
      {{"report.txt", "hp.pdf", "--printer", "HP LASERJET III"}, 0, "hp.pdf: 1 page of HP LASERJET III (pcl, "},
      {{"report.txt", "ibm.png", "--printer", "IBM PROPRINTER II"}, 0,
       "ibm-1.png ...: 1 page of IBM PROPRINTER II (proprinter, "},
      {{"report.txt", "fx.pdf", "--language", "escp9"}, 0, "fx.pdf: 1 page of EPSON FX-850 (escp9, "},
      {{"missing.txt", "x.pdf"}, 1, "kz7setup: missing.txt: No such file or directory"},
      {{"report.txt", "x.pdf", "--printer", "NO SUCH"}, 1, "kz7setup: no printer named 'NO SUCH' in data/KZ7PNTR.DAT"},
      {{"report.txt", "x.pdf", "--language", "postscript"}, 1, "kz7setup: unknown printer language 'postscript'"},
      {{"report.txt", "nodir/x.pdf"}, 1, "kz7setup: nodir/x.pdf: "},
      {{"report.txt"}, 2, "kz7setup: --render takes a report file and an output file"},
      {{"report.txt", "x.pdf", "--printer"}, 2, "kz7setup: --render: '--printer' is not --printer NAME or --language NAME"},
      {{"report.txt", "x.pdf", "--copies", "2"}, 2, "kz7setup: --render: '--copies' is not --printer NAME or --language NAME"},
  };
  for (const Call& c : calls) {
    std::vector<std::string> argv = {KZ7_BINARY, "--render"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const kz7test::ChildOutcome o = kz7test::runProgramBounded(argv);
    const std::string& said = c.status == 0 ? o.out : o.err;
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, c.status) << c.args[0] << " " << c.args.back() << ": " << o.err;
    EXPECT_EQ(said.substr(0, c.said.size()), c.said) << said;
  }
  int pages = 0;
  wordsOf("hp.pdf", pages);
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(fs::is_regular_file("ibm-1.png"));
  EXPECT_FALSE(fs::exists("ibm-2.png"));
  EXPECT_FALSE(fs::exists("x.pdf"));
}

}  // namespace
