#include "render/writers.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/raster.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace render {

namespace {

constexpr const char* FAMILY = "DejaVu Sans Mono";
// The four faces of the family as fonts-dejavu-core installs them, read straight from their files
// through FreeType, so that every page uses exactly these fonts whatever the font configuration says.
constexpr const char* FACE_FILES[4] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf",
};
const cairo_user_data_key_t FT_FACE_KEY{};

FT_Library freetype() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return library;
}

void doneFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// The face from its file; where the file is missing, the family as the font configuration finds it.
cairo_font_face_t* openFace(int i) {
  FT_Face face = nullptr;
  if (freetype() != nullptr && FT_New_Face(freetype(), FACE_FILES[i], 0, &face) == 0) {
    cairo_font_face_t* f = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (cairo_font_face_set_user_data(f, &FT_FACE_KEY, face, doneFace) == CAIRO_STATUS_SUCCESS) return f;
    cairo_font_face_destroy(f);
    FT_Done_Face(face);
  }
  return cairo_toy_font_face_create(FAMILY, (i & 2) != 0 ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
                                    (i & 1) != 0 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
}
constexpr double GAP = 18;  // kept free right of the widest line when a page is fitted to its sheet

void utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// The four faces, the glyph of each character in them, and the scaled fonts in use.
class Painter {
 public:
  Painter() {
    options_ = cairo_font_options_create();
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    cairo_matrix_t unit, identity;
    cairo_matrix_init_scale(&unit, 1, 1);
    cairo_matrix_init_identity(&identity);
    for (int i = 0; i < 4; ++i) {
      faces_[i] = openFace(i);
      units_[i] = cairo_scaled_font_create(faces_[i], &unit, &identity, options_);
      glyphs_[i].fill(NONE);
    }
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(units_[0], "M", &e);
    advance_ = e.x_advance > 0.1 ? e.x_advance : 0.6;
  }

  ~Painter() {
    clearFonts();
    for (int i = 0; i < 4; ++i) {
      cairo_scaled_font_destroy(units_[i]);
      cairo_font_face_destroy(faces_[i]);
    }
    cairo_font_options_destroy(options_);
  }

  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Draws the page in points on `cr` (which the caller has scaled to its device), black on what is
  // there. A page whose lines reach beyond the sheet is drawn smaller as a whole, so that nothing
  // is cut off and every proportion stays.
  void draw(cairo_t* cr, const Page& page, bool withText) {
    double right = 0;
    for (const Cell& c : page.cells) right = std::max(right, static_cast<double>(c.x + c.advance));
    cairo_save(cr);
    if (right + GAP > page.width) {
      const double s = page.width / (right + GAP);
      cairo_scale(cr, s, s);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    const std::size_t n = page.cells.size();
    for (std::size_t i = 0; i < n;) {
      const int face = faceOf(page.cells[i]);
      const float size = page.cells[i].size, advance = page.cells[i].advance;
      std::size_t j = i;
      glyphs_run_.clear();
      text_.clear();
      clusters_.clear();
      for (; j < n; ++j) {
        const Cell& c = page.cells[j];
        if (faceOf(c) != face || c.size != size || c.advance != advance) break;
        if ((c.flags & NO_GLYPH) != 0) continue;
        cairo_glyph_t g;
        g.index = glyph(face, c.ch);
        g.x = c.x;
        g.y = c.y + BASELINE * c.size - c.rise;
        glyphs_run_.push_back(g);
        if (withText) {
          const std::size_t before = text_.size();
          utf8(c.ch, text_);
          clusters_.push_back({static_cast<int>(text_.size() - before), 1});
        }
      }
      if (!glyphs_run_.empty()) {
        cairo_set_scaled_font(cr, font(face, advance / advance_, size));
        if (withText)
          cairo_show_text_glyphs(cr, text_.data(), static_cast<int>(text_.size()), glyphs_run_.data(),
                                 static_cast<int>(glyphs_run_.size()), clusters_.data(),
                                 static_cast<int>(clusters_.size()), static_cast<cairo_text_cluster_flags_t>(0));
        else
          cairo_show_glyphs(cr, glyphs_run_.data(), static_cast<int>(glyphs_run_.size()));
      }
      i = j;
    }
    // Underlines: one rule under each stretch of underlined cells on a line.
    bool any = false;
    for (std::size_t i = 0; i < n;) {
      const Cell& c = page.cells[i];
      if ((c.flags & UNDERLINE) == 0) {
        ++i;
        continue;
      }
      double x1 = c.x + c.advance;
      std::size_t j = i + 1;
      while (j < n && (page.cells[j].flags & UNDERLINE) != 0 && page.cells[j].y == c.y &&
             std::abs(page.cells[j].x - x1) < 0.01) {
        x1 = page.cells[j].x + page.cells[j].advance;
        ++j;
      }
      const double thick = std::max(0.5, 0.06 * c.size);
      cairo_rectangle(cr, c.x, c.y + BASELINE * c.size - c.rise + 0.12 * c.size, x1 - c.x, thick);
      any = true;
      i = j;
    }
    if (any) cairo_fill(cr);
    cairo_restore(cr);
  }

 private:
  static constexpr unsigned long NONE = ~0ul;

  static int faceOf(const Cell& c) {
    return ((c.flags & (BOLD | DOUBLE_STRIKE)) != 0 ? 1 : 0) | ((c.flags & ITALIC) != 0 ? 2 : 0);
  }

  unsigned long glyph(int face, char32_t ch) {
    if (ch < 128 && glyphs_[face][ch] != NONE) return glyphs_[face][ch];
    if (ch >= 128) {
      auto it = more_[face].find(ch);
      if (it != more_[face].end()) return it->second;
    }
    std::string s;
    utf8(ch, s);
    cairo_glyph_t* gs = nullptr;
    int count = 0;
    unsigned long index = 0;
    if (cairo_scaled_font_text_to_glyphs(units_[face], 0, 0, s.data(), static_cast<int>(s.size()), &gs, &count,
                                         nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
        count > 0)
      index = gs[0].index;
    cairo_glyph_free(gs);
    if (ch < 128) glyphs_[face][ch] = index;
    else if (more_[face].size() < 4096) more_[face][ch] = index;
    return index;
  }

  cairo_scaled_font_t* font(int face, double width, double height) {
    const auto key = std::make_tuple(face, static_cast<float>(width), static_cast<float>(height));
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    if (fonts_.size() >= 256) clearFonts();  // a stream that keeps changing the pitch
    cairo_matrix_t m, identity;
    cairo_matrix_init_scale(&m, width, height);
    cairo_matrix_init_identity(&identity);
    cairo_scaled_font_t* f = cairo_scaled_font_create(faces_[face], &m, &identity, options_);
    fonts_[key] = f;
    return f;
  }

  void clearFonts() {
    for (auto& [k, f] : fonts_) cairo_scaled_font_destroy(f);
    fonts_.clear();
  }

  cairo_font_options_t* options_ = nullptr;
  cairo_font_face_t* faces_[4] = {};
  cairo_scaled_font_t* units_[4] = {};
  double advance_ = 0.6;
  std::array<unsigned long, 128> glyphs_[4];
  std::unordered_map<char32_t, unsigned long> more_[4];
  std::map<std::tuple<int, float, float>, cairo_scaled_font_t*> fonts_;
  std::vector<cairo_glyph_t> glyphs_run_;
  std::vector<cairo_text_cluster_t> clusters_;
  std::string text_;
};

Writer::Writer() : painter_(std::make_unique<Painter>()) {}
Writer::~Writer() = default;

// ---- PDF ---------------------------------------------------------------------------------------------

struct PdfWriter::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  Output out;

  static cairo_status_t put(void* closure, const unsigned char* data, unsigned int length) {
    const Output& out = static_cast<Impl*>(closure)->out;
    return out(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }
};

PdfWriter::PdfWriter(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) {
    fail(path + ": " + std::strerror(errno != 0 ? errno : EIO));
    return;
  }
  cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_CREATOR, "kz7setup");
  impl_->cr = cairo_create(impl_->surface);
}

PdfWriter::PdfWriter(Output out) : impl_(std::make_unique<Impl>()) {
  impl_->out = std::move(out);
  impl_->surface = cairo_pdf_surface_create_for_stream(&Impl::put, impl_.get(), 595, 842);
  if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) {
    fail(cairo_status_to_string(cairo_surface_status(impl_->surface)));
    return;
  }
  cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_CREATOR, "kz7setup");
  impl_->cr = cairo_create(impl_->surface);
}

PdfWriter::~PdfWriter() { close(); }

void PdfWriter::page(const Page& page) {
  if (!ok() || impl_->cr == nullptr) return;
  cairo_pdf_surface_set_size(impl_->surface, page.width, page.height);
  painter_->draw(impl_->cr, page, true);
  cairo_show_page(impl_->cr);
  if (cairo_status(impl_->cr) != CAIRO_STATUS_SUCCESS) fail(cairo_status_to_string(cairo_status(impl_->cr)));
  ++pages_;
}

bool PdfWriter::close() {
  if (impl_->cr != nullptr) {
    cairo_destroy(impl_->cr);
    impl_->cr = nullptr;
  }
  if (impl_->surface != nullptr) {
    cairo_surface_finish(impl_->surface);
    if (const cairo_status_t s = cairo_surface_status(impl_->surface); s != CAIRO_STATUS_SUCCESS && ok())
      fail(cairo_status_to_string(s));
    cairo_surface_destroy(impl_->surface);
    impl_->surface = nullptr;
  }
  return ok();
}

// ---- raster ------------------------------------------------------------------------------------------

namespace {

bool writeAll(int fd, const unsigned char* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, buffer + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

ssize_t putRaster(void* ctx, unsigned char* buffer, size_t length) {
  return (*static_cast<Output*>(ctx))(buffer, length) ? static_cast<ssize_t>(length) : -1;
}

// A sheet in hundredths of a millimetre, the unit of the raster header's media.
int hundredthsOfMm(double points) { return static_cast<int>(std::lround(points / 72 * 2540)); }

}  // namespace

struct RasterWriter::Impl {
  Output out;
  int dpi = 300;
  cups_raster_t* raster = nullptr;
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0;
  std::vector<unsigned char> row;
};

RasterWriter::RasterWriter(int fd, int dpi, RasterFormat format)
    : RasterWriter([fd](const unsigned char* data, std::size_t length) { return writeAll(fd, data, length); }, dpi,
                   format) {}

RasterWriter::RasterWriter(Output out, int dpi, RasterFormat format) : impl_(std::make_unique<Impl>()) {
  impl_->out = std::move(out);
  impl_->dpi = std::clamp(dpi, 36, 1200);
  impl_->raster = cupsRasterOpenIO(putRaster, &impl_->out,
                                   format == RasterFormat::Apple ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
  if (impl_->raster == nullptr) fail("cannot start the raster stream");
}

RasterWriter::~RasterWriter() { close(); }

void RasterWriter::page(const Page& page) {
  if (!ok()) return;
  std::string name = "custom_" + std::to_string(hundredthsOfMm(page.width) / 100) + "x" +
                     std::to_string(hundredthsOfMm(page.height) / 100) + "mm";
  pwg_media_t media{name.c_str(), nullptr, nullptr, hundredthsOfMm(page.width), hundredthsOfMm(page.height)};
  cups_page_header2_t h;
  if (!cupsRasterInitPWGHeader(&h, &media, "sgray_8", impl_->dpi, impl_->dpi, "one-sided", nullptr)) {
    fail("cannot make the raster page header");
    return;
  }
  h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 0;
  const int w = static_cast<int>(h.cupsWidth), ht = static_cast<int>(h.cupsHeight);
  if (impl_->surface == nullptr || impl_->width != w || impl_->height != ht) {
    if (impl_->surface != nullptr) cairo_surface_destroy(impl_->surface);
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, ht);
    impl_->width = w;
    impl_->height = ht;
    impl_->row.resize(h.cupsBytesPerLine);
    if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) {
      fail("no memory for a raster page");
      return;
    }
  }
  cairo_t* cr = cairo_create(impl_->surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, impl_->dpi / 72.0, impl_->dpi / 72.0);
  painter_->draw(cr, page, false);
  cairo_destroy(cr);
  cairo_surface_flush(impl_->surface);
  if (!cupsRasterWriteHeader2(impl_->raster, &h)) {
    fail("cannot write the raster page header");
    return;
  }
  // Ink is coverage in the alpha mask; the page is grey levels, 255 white.
  const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
  const int stride = cairo_image_surface_get_stride(impl_->surface);
  const std::size_t bytes = std::min<std::size_t>(impl_->row.size(), static_cast<std::size_t>(w));
  for (int y = 0; y < ht; ++y) {
    const unsigned char* a = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (std::size_t x = 0; x < bytes; ++x) impl_->row[x] = static_cast<unsigned char>(255 - a[x]);
    if (cupsRasterWritePixels(impl_->raster, impl_->row.data(), static_cast<unsigned>(impl_->row.size())) == 0) {
      fail(std::string("cannot write the raster: ") + std::strerror(errno != 0 ? errno : EIO));
      return;
    }
  }
  ++pages_;
}

bool RasterWriter::close() {
  if (impl_->raster != nullptr) {
    cupsRasterClose(impl_->raster);
    impl_->raster = nullptr;
  }
  if (impl_->surface != nullptr) {
    cairo_surface_destroy(impl_->surface);
    impl_->surface = nullptr;
  }
  return ok();
}

// ---- PNG ---------------------------------------------------------------------------------------------

PngWriter::PngWriter(const std::string& base, int dpi) : base_(base), dpi_(std::clamp(dpi, 36, 1200)) {}
PngWriter::~PngWriter() = default;

void PngWriter::page(const Page& page) {
  if (!ok()) return;
  const int w = static_cast<int>(std::lround(page.width / 72 * dpi_));
  const int h = static_cast<int>(std::lround(page.height / 72 * dpi_));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, dpi_ / 72.0, dpi_ / 72.0);
  painter_->draw(cr, page, false);
  cairo_destroy(cr);
  const std::string path = base_ + "-" + std::to_string(pages_ + 1) + ".png";
  if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS)
    fail(path + ": " + std::strerror(errno != 0 ? errno : EIO));
  cairo_surface_destroy(s);
  ++pages_;
}

bool PngWriter::close() { return ok(); }

}  // namespace render
