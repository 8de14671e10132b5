// libFuzzer target for the renderer's interpreters: any byte stream gives pages, never a crash, a hang
// or unbounded memory, and the pages do not depend on how the stream is cut into writes.
//
// Input: the first byte chooses the language (its value modulo 6: auto, escp, escp9, proprinter, pcl,
// text) and the second a cut position, scaled to the length of the rest, which is the stream.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/render.h"

namespace {

struct Summary : render::PageSink {
  std::vector<std::size_t> cells;  // per page
  double checksum = 0;
  void page(const render::Page& p) override {
    if (!(p.width > 0 && p.height > 0 && p.width < 100 * 72 && p.height < 100 * 72)) std::abort();
    if (p.cells.size() > 1'000'000) std::abort();
    for (const render::Cell& c : p.cells) {
      if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.advance) || !std::isfinite(c.size)) std::abort();
      if (c.x < -1 || c.y < -1 || c.x > 60 * 72 || c.y > 40 * 72) std::abort();
      checksum += c.x + 3 * c.y + c.advance + c.ch;
    }
    cells.push_back(p.cells.size());
  }
};

Summary run(render::Language language, const std::uint8_t* data, std::size_t size, std::size_t cut) {
  Summary s;
  render::Options o;
  o.language = language;
  render::Renderer r(o, s);
  r.write(data, cut);
  r.write(data + cut, size - cut);
  r.finish();
  if (r.pages() != s.cells.size()) std::abort();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const render::Language languages[] = {render::Language::Auto, render::Language::EscP,
                                               render::Language::EscP9, render::Language::Proprinter,
                                               render::Language::Pcl, render::Language::Text};
  const render::Language language = languages[data[0] % 6];
  const std::uint8_t* stream = data + 2;
  const std::size_t length = size - 2;
  const std::size_t cut = length == 0 ? 0 : data[1] * length / 256;
  const Summary whole = run(language, stream, length, length);
  const Summary pieces = run(language, stream, length, cut);
  if (whole.cells != pieces.cells || whole.checksum != pieces.checksum) std::abort();
  return 0;
}
