// Writers of finished pages, all drawn through cairo with DejaVu Sans Mono (its regular, bold,
// oblique and bold oblique faces): a PDF file of vector text, a PWG or Apple raster stream written
// with libcups's raster API, and PNG pictures. Each page is drawn and written when it arrives;
// nothing of it is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "render/page.h"

namespace render {

class Painter;  // draws a page on a cairo context; shared by the writers

// Where a writer's bytes go when they do not go to a file: false when they could not be taken, which
// fails the writer.
using Output = std::function<bool(const unsigned char* data, std::size_t length)>;

// A sink that can fail (the file cannot be written): `ok()` turns false and `error()` says why; the
// pages after that are not drawn.
class Writer : public PageSink {
 public:
  ~Writer() override;
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Ends the output (the PDF's trailer, the raster stream); false with `error()` when that fails.
  virtual bool close() = 0;
  std::uint64_t pagesWritten() const { return pages_; }

 protected:
  Writer();
  void fail(const std::string& what) {
    if (error_.empty()) error_ = what;
  }
  std::unique_ptr<Painter> painter_;
  std::string error_;
  std::uint64_t pages_ = 0;
};

class PdfWriter final : public Writer {
 public:
  explicit PdfWriter(const std::string& path);
  // The PDF goes to `out` as it is made: each page's objects when the page is done, the fonts and
  // the trailer at close().
  explicit PdfWriter(Output out);
  ~PdfWriter() override;
  void page(const Page& page) override;
  bool close() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class RasterFormat { Pwg, Apple };

// Writes to an open file descriptor (left open), `dpi` dots per inch both ways, 8-bit grey.
class RasterWriter final : public Writer {
 public:
  RasterWriter(int fd, int dpi, RasterFormat format = RasterFormat::Pwg);
  RasterWriter(Output out, int dpi, RasterFormat format = RasterFormat::Pwg);
  ~RasterWriter() override;
  void page(const Page& page) override;
  bool close() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Page n goes to BASE-n.png.
class PngWriter final : public Writer {
 public:
  PngWriter(const std::string& base, int dpi);
  ~PngWriter() override;
  void page(const Page& page) override;
  bool close() override;

 private:
  std::string base_;
  int dpi_;
};

}  // namespace render
