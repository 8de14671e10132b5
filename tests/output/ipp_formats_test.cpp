// Prints in the form the printer takes: a driverless IPP printer (ippeveprinter on the loopback
// address) gets the rendered pages as PDF or PWG raster, a raw queue the bytes as they are, and no
// printer ever gets a job in a format it did not list. A pdf: port makes a PDF file of each print.
#include <gtest/gtest.h>

#include <cups/raster.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/samples.h"
#include "output/print_fixture.h"
#include "printtest/expected_report.h"
#include "render/render.h"
#include "runtime/ports/ipp_port.h"
#include "runtime/term/keys.h"
#include "runtime/ports/printer_status.h"
#include "support/bounded_child.h"
#include "support/bytes_compare.h"
#include "support/holding_proxy.h"
#include "support/ipp_printer.h"


using namespace kz7;
using namespace kz7test;
namespace key = rt::key;
namespace fs = std::filesystem;

namespace {

const PrnRecord& samplePrinter(const std::string& name) {
  static Samples samples = [] {
    Samples s;
    std::string error;
    parseSamples(shippedSamples(), s, error);
    return s;
  }();
  for (const PrnRecord& p : samples.printers)
    if (trimmedText(p.ID, sizeof p.ID) == name) return p;
  throw std::runtime_error("no sample printer " + name);
}

// The report file of the printer test of a sample printer, markers and all.
std::string testReport(const std::string& name) {
  Strings strings;
  for (int n = 1; n <= 35; ++n) strings[static_cast<std::size_t>(n - 1)] = ctl(samplePrinter(name), n);
  return expectedReport(name, strings, "12-13-26");
}

std::string runTool(const std::vector<std::string>& argv) {
  const ChildOutcome o = runProgramBounded(argv, 20000);
  EXPECT_TRUE(o.ended && o.status == 0) << argv[0] << ": " << o.err;
  return o.out;
}

// The PDF's page count and its text, from poppler's tools.
struct PdfFacts {
  int pages = 0;
  std::string text;
};
PdfFacts readPdf(const std::string& path) {
  PdfFacts f;
  std::smatch m;
  const std::string info = runTool({"/usr/bin/pdfinfo", path});
  if (std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) f.pages = std::stoi(m[1]);
  f.text = runTool({"/usr/bin/pdftotext", "-layout", path, "-"});
  return f;
}

// The page headers of a PWG raster stream, read back with libcups.
std::vector<cups_page_header2_t> rasterHeaders(const std::string& path) {
  std::vector<cups_page_header2_t> pages;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return pages;
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t h;
  std::vector<unsigned char> line;
  while (r != nullptr && cupsRasterReadHeader2(r, &h) != 0) {
    pages.push_back(h);
    line.resize(h.cupsBytesPerLine);
    for (unsigned y = 0; y < h.cupsHeight; ++y)
      if (cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine) == 0) break;
  }
  if (r != nullptr) cupsRasterClose(r);
  ::close(fd);
  return pages;
}

// What the printer says of its raster pages: the resolutions it lists and its default paper.
struct RasterAttributes {
  std::vector<int> dpis;
  std::string media;
};
RasterAttributes rasterAttributes(const IppPrinter& printer) {
  RasterAttributes out;
  http_t* http =
      httpConnect2("127.0.0.1", printer.port(), nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
  if (http == nullptr) return out;
  ipp_t* r = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer.uri().c_str());
  ipp_t* answer = cupsDoRequest(http, r, "/ipp/print");
  if (ipp_attribute_t* a = ippFindAttribute(answer, "pwg-raster-document-resolution-supported", IPP_TAG_RESOLUTION))
    for (int i = 0; i < ippGetCount(a); ++i) {
      int y = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      out.dpis.push_back(ippGetResolution(a, i, &y, &units));
    }
  if (ipp_attribute_t* a = ippFindAttribute(answer, "media-default", IPP_TAG_ZERO))
    out.media = ippGetString(a, 0, nullptr);
  ippDelete(answer);
  httpClose(http);
  return out;
}

// ---- the choice ----------------------------------------------------------------------------------

TEST(DocumentFormat, TheFirstFormatThePrinterListsInTheProgramsOrder) {
  const std::string raw = "application/vnd.cups-raw", pcl = "application/vnd.hp-PCL", pdf = "application/pdf",
                    pwg = "image/pwg-raster", urf = "image/urf", octet = "application/octet-stream",
                    jpeg = "image/jpeg";
  const struct {
    std::vector<std::string> listed;
    bool pclStream;
    const char* forced;
    std::string want;
  } cases[] = {
      {{octet, pdf, raw}, false, "", raw},
      {{octet, pdf, raw, pcl}, true, "", raw},
      {{octet, pdf, pcl}, true, "", pcl},
      {{octet, pdf, pcl}, false, "", pdf},
      {{octet, pwg, pdf}, false, "", pdf},
      {{octet, urf, pwg, jpeg}, false, "", pwg},
      {{octet, urf, jpeg}, true, "", urf},
      {{octet, jpeg}, false, "", octet},
      {{jpeg}, false, "", ""},
      {{}, false, "", ""},
      // Forced: that format where listed, and never one that is not.
      {{raw, pdf, octet}, false, "pdf", pdf},
      {{raw, octet}, false, "pdf", ""},
      {{pdf, pwg}, false, "pwg", pwg},
      {{pdf, octet}, false, "raw", octet},
      {{pcl, pdf, octet}, true, "raw", pcl},
      {{pcl, pdf, octet}, false, "raw", octet},
      {{pdf}, false, "raw", ""},
      {{pcl, pdf}, false, "pcl", pcl},
      {{pdf, octet}, false, "octet", octet},
  };
  for (const auto& c : cases) {
    std::string listed;
    for (const auto& f : c.listed) listed += f + " ";
    EXPECT_EQ(rt::chooseDocumentFormat(c.listed, c.pclStream, c.forced), c.want)
        << listed << (c.pclStream ? "(PCL) " : "") << "#" << c.forced;
  }
}

// ---- IPP printers --------------------------------------------------------------------------------

class FormatPrint : public PrintTest {
 protected:
  rt::PortOpener saved = rt::portOpener();
  FormatPrint() {
    rt::portOpener() = [](const std::string& name) { return rt::openTarget(rt::resolvePort(name)); };
  }
  ~FormatPrint() override {
    rt::portOpener() = saved;
    ::unsetenv("KZ7_PORT_LPT1");
  }

  // A sample printer's record on file, chosen for the print.
  void useSample(const std::string& name) {
    addPrinter(samplePrinter(name));
    setText(CTL_PRINTER, sizeof CTL_PRINTER, name);
  }

  static constexpr int READY = rt::lpstat::NotBusy | rt::lpstat::Selected;

  // The port's status and the form the printer gets a print in, as --ports reads them.
  static std::pair<int, std::string> portSays() {
    auto port = rt::openTarget(rt::resolvePort("LPT1"));
    const int status = port->status();
    const std::string format = port->format();
    const std::string detail = port->detail();
    EXPECT_TRUE(port->finish()) << "nothing was written";
    return {status, status == READY ? format : detail};
  }
};

#define START_PRINTER(p, formats)                                            \
  IppPrinter p(formats);                                                     \
  if (!p.ok()) GTEST_SKIP() << "No IPP test printer: " << p.why();           \
  ::setenv("KZ7_PORT_LPT1", p.uri().c_str(), 1)

// A driverless printer that takes PDF gets the test report as a PDF: two copies, two pages, every
// "Example Text" on them.
TEST_F(FormatPrint, APdfPrinterGetsTheRenderedPages) {
  START_PRINTER(printer, "application/pdf");
  EXPECT_EQ(portSays(), std::make_pair(READY, std::string("application/pdf (rendered)")));
  useSample("EPSON FX-850");
  PRINT_COPIES = 2;
  EXPECT_EQ(print(testReport("EPSON FX-850")), 1);
  const std::vector<std::string> jobs = printer.jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_SAME_BYTES("%PDF-", std::string_view(jobs[0]).substr(0, 5));
  writeFile("job.pdf", jobs[0]);
  const PdfFacts pdf = readPdf("job.pdf");
  EXPECT_EQ(pdf.pages, 2);
  std::size_t examples = 0;
  for (std::size_t at = 0; (at = pdf.text.find("Example Text", at)) != std::string::npos; ++at) ++examples;
  EXPECT_GE(examples, 2 * 10u) << pdf.text;
  EXPECT_NE(pdf.text.find("PRINTER TEST for: EPSON FX-850"), std::string::npos) << pdf.text;
  EXPECT_EQ(printer.jobFormats(), std::vector<std::string>{"application/pdf"});
}

// A driverless raster printer gets PWG raster: a page header per page that libcups reads back, at a
// resolution the printer lists, on its default paper.
TEST_F(FormatPrint, APwgRasterPrinterGetsRasterPagesItsLibcupsReadsBack) {
  START_PRINTER(printer, "image/pwg-raster");
  EXPECT_EQ(portSays(), std::make_pair(READY, std::string("image/pwg-raster (rendered)")));
  PRINT_COPIES = 1;
  EXPECT_EQ(print("first page\r\n\fsecond page\r\n\fthird\r\n"), 1);
  const std::vector<std::string> jobs = printer.jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_SAME_BYTES("RaS2", std::string_view(jobs[0]).substr(0, 4));
  writeFile("job.pwg", jobs[0]);
  const std::vector<cups_page_header2_t> pages = rasterHeaders("job.pwg");
  ASSERT_EQ(pages.size(), 3u);
  const RasterAttributes listed = rasterAttributes(printer);
  ASSERT_FALSE(listed.dpis.empty());
  const std::optional<render::Paper> paper = render::paperByName(listed.media);
  ASSERT_TRUE(paper) << listed.media;
  for (const cups_page_header2_t& h : pages) {
    EXPECT_EQ(h.HWResolution[0], h.HWResolution[1]);
    EXPECT_NE(std::find(listed.dpis.begin(), listed.dpis.end(), static_cast<int>(h.HWResolution[0])), listed.dpis.end())
        << h.HWResolution[0];
    EXPECT_EQ(h.cupsBitsPerPixel, 8u);
    EXPECT_EQ(h.cupsColorSpace, CUPS_CSPACE_SW);
    // On the printer's default paper.
    EXPECT_EQ(h.PageSize[0], static_cast<unsigned>(std::lround(paper->width))) << listed.media;
    EXPECT_EQ(h.PageSize[1], static_cast<unsigned>(std::lround(paper->height))) << listed.media;
    EXPECT_EQ(h.cupsWidth, static_cast<unsigned>(std::lround(h.PageSize[0] / 72.0 * h.HWResolution[0])));
  }
  EXPECT_EQ(printer.jobFormats(), std::vector<std::string>{"image/pwg-raster"});
}

// A printer that lists Apple raster and not PWG raster or PDF gets Apple raster pages.
TEST_F(FormatPrint, AnAppleRasterPrinterGetsAppleRaster) {
  START_PRINTER(printer, "image/urf");
  EXPECT_EQ(portSays(), std::make_pair(READY, std::string("image/urf (rendered)")));
  EXPECT_EQ(print("first page\r\n\fsecond page\r\n"), 1);
  const std::vector<std::string> jobs = printer.jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_SAME_BYTES(std::string_view("UNIRAST\0", 8), std::string_view(jobs[0]).substr(0, 8));
  writeFile("job.urf", jobs[0]);
  const std::vector<cups_page_header2_t> pages = rasterHeaders("job.urf");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].cupsBitsPerPixel, 8u);
  EXPECT_EQ(printer.jobFormats(), std::vector<std::string>{"image/urf"});
}

// A raw queue gets the bytes as they are, each one once.
TEST_F(FormatPrint, ARawQueueGetsTheBytesAsTheyAre) {
  START_PRINTER(printer, "application/vnd.cups-raw");
  EXPECT_EQ(portSays(), std::make_pair(READY, std::string("application/vnd.cups-raw (the bytes as they are)")));
  PRINT_COPIES = 2;
  const std::string r = "\x1b@\x07\x16under\x07\x17 text\r\n\f";
  EXPECT_EQ(print(r), 1);
  const std::vector<std::string> jobs = printer.jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_SAME_BYTES(expand(r) + expand(r), jobs[0]);
  EXPECT_EQ(printer.jobFormats(), std::vector<std::string>{"application/vnd.cups-raw"});
}

// A printer that takes PCL and PDF gets a PCL report as it is, and any other one as PDF.
TEST_F(FormatPrint, APclPrinterGetsPclAsItIsAndAnythingElseRendered) {
  START_PRINTER(printer, "application/vnd.hp-PCL,application/pdf");
  EXPECT_EQ(portSays(), std::make_pair(READY, std::string("application/pdf (rendered); PCL reports as "
                                                          "application/vnd.hp-PCL (the bytes as they are)")));
  const std::string pcl = "\x1b" "E\x1b&l66P\x1b(s12H PCL page\r\n\f";
  EXPECT_EQ(print(pcl), 1);
  PRINT_COPIES = 1;  // each print asks anew
  EXPECT_EQ(print("\x1b" "E plain ESC/P\r\n"), 1);
  const std::vector<std::string> jobs = printer.jobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_SAME_BYTES(pcl, jobs[0]);
  EXPECT_SAME_BYTES("%PDF-", std::string_view(jobs[1]).substr(0, 5));
  EXPECT_EQ(printer.jobFormats(), (std::vector<std::string>{"application/vnd.hp-PCL", "application/pdf"}));
}

// A PDF printer killed in the middle of a job: once it is back, Retry renders the print again into
// one fresh job, a whole PDF with every page once.
TEST_F(FormatPrint, APdfPrinterKilledInTheMiddleGetsTheWholePdfAfterRetry) {
  START_PRINTER(printer, "application/pdf");
  HoldingProxy proxy(printer.port());
  ::setenv("KZ7_PORT_LPT1", IppPrinter::uriAt(proxy.port()).c_str(), 1);
  constexpr int PAGES = 400;
  std::string r;
  for (int page = 1; page <= PAGES; ++page) {
    for (int line = 1; line <= 60; ++line)
      r += "page " + std::to_string(page) + " line " + std::to_string(line) + " \x07\x16under\x07\x17\r\n";
    r += "\f";
  }
  proxy.onJobBytes(64 << 10, [&printer] { printer.kill(); });
  hb.check([&] {
      expectRows(9, 21, notReadyRows("(LPT1)", 1));
      ASSERT_TRUE(printer.restart()) << printer.why();
    })
      .key(key::Enter);  // Retry
  EXPECT_EQ(print(r), 1);
  const std::vector<std::string> jobs = printer.jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  writeFile("whole.pdf", jobs[0]);
  const PdfFacts pdf = readPdf("whole.pdf");
  EXPECT_EQ(pdf.pages, PAGES);
  for (const char* line : {"page 1 line 1 ", "page 400 line 60 "}) EXPECT_NE(pdf.text.find(line), std::string::npos);
  EXPECT_EQ(proxy.jobConnections(), 2);
  EXPECT_EQ(printer.jobs(2, 500).size(), 1u);  // and no second one
  EXPECT_EQ(printer.jobFormats(), std::vector<std::string>{"application/pdf"});
}

// A format asked for that the printer does not take: not ready, saying why, and no job is sent; the
// one it takes is sent in that format even where the printer would take the bytes as they are.
TEST_F(FormatPrint, AFormatAskedForIsSentOnlyWhereThePrinterTakesIt) {
  START_PRINTER(printer, "application/vnd.cups-raw");
  ::setenv("KZ7_PORT_LPT1", (printer.uri() + "#pdf").c_str(), 1);
  const auto [status, why] = portSays();
  EXPECT_NE(status & rt::lpstat::IoError, 0);
  EXPECT_EQ(why.rfind("the printer does not take application/pdf (it takes ", 0), 0u) << why;
  hb.check([] { expectRows(9, 21, notReadyRows("(LPT1)", 1)); }).key(key::Esc);
  EXPECT_EQ(print("text\r\n"), 0);
  EXPECT_TRUE(printer.jobs(1, 500).empty());

  START_PRINTER(both, "application/vnd.cups-raw,application/pdf");
  ::setenv("KZ7_PORT_LPT1", (both.uri() + "#pdf,text").c_str(), 1);
  EXPECT_EQ(portSays(), std::make_pair(READY, std::string("application/pdf (rendered)")));
  PRINT_COPIES = 1;
  EXPECT_EQ(print("\x1b" "Eplain text\r\n"), 1);
  const std::vector<std::string> jobs = both.jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  writeFile("forced.pdf", jobs[0]);
  // Rendered as plain text: the E after the escape is printed.
  EXPECT_NE(readPdf("forced.pdf").text.find("Eplain text"), std::string::npos);
  EXPECT_EQ(both.jobFormats(), std::vector<std::string>{"application/pdf"});
}

// --ports shows the form each IPP or pdf: port's printer gets a print in.
TEST_F(FormatPrint, PortsShowsTheFormatEachPrinterGets) {
  START_PRINTER(printer, "image/pwg-raster");
  TempDir dir;
  ASSERT_EQ(runProgramBounded({KZ7_BINARY, "--init", ".", "--samples"}).status, 0);
  const ChildOutcome o = runProgramBounded({KZ7_BINARY, "--ports"}, 20000);
  EXPECT_EQ(o.out, "LPT1  " + printer.uri() + " (from KZ7_PORT_LPT1): ready; gets image/pwg-raster (rendered)\n")
      << o.err;
  ::setenv("KZ7_PORT_LPT1", (printer.uri() + "#urf").c_str(), 1);
  const ChildOutcome forced = runProgramBounded({KZ7_BINARY, "--ports"}, 20000);
  EXPECT_EQ(forced.out.rfind("LPT1  " + printer.uri() + "#urf (from KZ7_PORT_LPT1): not ready: the printer does not "
                             "take image/urf (it takes ",
                             0),
            0u)
      << forced.out;
  EXPECT_EQ(forced.status, 3);
  ::setenv("KZ7_PORT_LPT1", "pdf:escp9:test.pdf", 1);
  EXPECT_EQ(runProgramBounded({KZ7_BINARY, "--ports"}, 20000).out,
            "LPT1  pdf:escp9:test.pdf (from KZ7_PORT_LPT1): ready; gets application/pdf (rendered as escp9)\n");
}

// ---- pdf: ports ----------------------------------------------------------------------------------

class PdfPortPrint : public FormatPrint {};

// The printer test report printed to pdf:PATH is a one-page PDF with its sample texts.
TEST_F(PdfPortPrint, TheTestReportIsAOnePagePdf) {
  for (const char* name : {"EPSON FX-850", "HP LASERJET III"}) {
    SCOPED_TRACE(name);
    ::setenv("KZ7_PORT_LPT1", "pdf:test.pdf", 1);
    useSample(name);
    PRINT_COPIES = 1;
    EXPECT_EQ(print(testReport(name)), 1);
    const PdfFacts pdf = readPdf("test.pdf");
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_NE(pdf.text.find("Example Text"), std::string::npos) << pdf.text;
    EXPECT_NE(pdf.text.find(std::string("PRINTER TEST for: ") + name), std::string::npos) << pdf.text;
  }
  // No file of a print is left beside the PDF.
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().rfind(".test.pdf", 0), std::string::npos) << e.path();
}

// Each print replaces the PDF, in the language told from the bytes or the one named; copies and
// page ranges as for any port.
TEST_F(PdfPortPrint, EachPrintReplacesThePdf) {
  const std::string report = "\x1b" "Efirst page\r\n\fsecond page\r\n\fthird page\r\n\f";
  const struct {
    const char* value;
    int copies, first, last;
    int pages;
    const char* has;
    const char* hasNot;
  } cases[] = {
      {"pdf:out.pdf", 1, 0, 0, 3, "first page", "Efirst"},
      {"pdf:out.pdf", 2, 2, 3, 4, "second page", "first page"},
      {"pdf:text:out.pdf", 1, 0, 0, 3, "Efirst page", "nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("KZ7_PORT_LPT1", c.value, 1);
    PRINT_COPIES = c.copies;
    FIRST_PAGE = c.first;
    LAST_PAGE = c.last;
    REPORT_PAGES = 3;
    EXPECT_EQ(print(report), 1);
    const PdfFacts pdf = readPdf("out.pdf");
    EXPECT_EQ(pdf.pages, c.pages);
    EXPECT_NE(pdf.text.find(c.has), std::string::npos) << pdf.text;
    EXPECT_EQ(pdf.text.find(c.hasNot), std::string::npos) << pdf.text;
  }
}

// A PDF whose folder is missing, or a pdf: port without a file, is not ready, and says why; the user
// cancels and nothing is made.
TEST_F(PdfPortPrint, APdfInAFolderThatCannotBeWrittenIsNotReady) {
  ::setenv("KZ7_PORT_LPT1", "pdf:missing/out.pdf", 1);
  const auto [status, why] = portSays();
  EXPECT_NE(status & rt::lpstat::IoError, 0);
  EXPECT_EQ(why, "cannot write in missing: No such file or directory");
  hb.check([] { expectRows(9, 21, notReadyRows("(LPT1)", 1)); }).keys({key::Down, key::Enter});  // Cancel
  EXPECT_EQ(print("text\r\n"), 0);
  EXPECT_FALSE(fs::exists("missing"));
  ::setenv("KZ7_PORT_LPT1", "pdf:", 1);
  EXPECT_EQ(portSays(),
            std::make_pair(rt::lpstat::IoError | rt::lpstat::NotBusy, std::string("no PDF file named after pdf:")));
}

// A print given up leaves the PDF that was there; a finished one takes its place.
TEST_F(PdfPortPrint, APrintGivenUpLeavesTheOldPdf) {
  ::setenv("KZ7_PORT_LPT1", "pdf:keep.pdf", 1);
  EXPECT_EQ(print("old report\r\n"), 1);
  {
    auto port = rt::openTarget(rt::resolvePort("LPT1"));
    const std::string bytes = "new report\r\n";
    EXPECT_EQ(port->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), bytes.size());
    port->abandon();
  }
  EXPECT_NE(readPdf("keep.pdf").text.find("old report"), std::string::npos);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(".")) files.push_back(e.path().filename().string());
  for (const std::string& f : files) EXPECT_EQ(f.find("keep.pdf."), std::string::npos) << f;
  auto port = rt::openTarget(rt::resolvePort("LPT1"));
  const std::string bytes = "new report\r\n";
  EXPECT_EQ(port->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), bytes.size());
  EXPECT_TRUE(port->finish());
  EXPECT_NE(readPdf("keep.pdf").text.find("new report"), std::string::npos);
}

}  // namespace
