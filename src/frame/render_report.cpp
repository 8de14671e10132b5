// The bytes a printer receives for a report, without a printer: each marker (BEL and its code byte)
// becomes the control string GETCTLSTR gives for it, with its trailing blanks removed, as when
// printing; the renderer then lays out the pages.
//
// Printing copies the report through WRITE_FILE, which is bound to its port and the ready checks;
// this command reads the report itself, with the same marker scan (records/markers.h).
#include "frame/render_report.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/prsetupx.h"
#include "records/markers.h"
#include "records/records.h"
#include "render/render.h"
#include "render/writers.h"
#include "runtime/files/errors.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int renderReport(const std::string& report, const std::string& out, const std::string& printer,
                 const std::string& language, std::string& said) {
  render::Options options;
  if (!language.empty()) {
    const std::optional<render::Language> l = render::languageByName(language);
    if (!l) {
      said = "unknown printer language '" + language + "' (escp, escp9, proprinter, pcl, text)";
      return 1;
    }
    options.language = *l;
  }
  std::ifstream in(report, std::ios::binary);
  if (!in) {
    said = report + ": " + std::strerror(errno);
    return 1;
  }
  KZ7PNTR().open();
  if (rt::errorCode() != 0) {
    said = "data/KZ7PNTR.DAT: " + rt::trimmed(rt::errorText()) +
           " (run --render in a working directory)";
    return 1;
  }
  std::string name = printer;
  if (name.empty()) {
    KZ7CNFG().open();
    if (rt::errorCode() == 0) KZ7CNFG().get(1);
    if (rt::errorCode() == 0) name = rt::fieldText(CFG.PNTRA);
    if (KZ7CNFG().isOpen()) KZ7CNFG().close();
    if (name.empty()) {
      said = "printer slot A has no printer: name one with --printer";
      KZ7PNTR().close();
      return 1;
    }
  }
  rt::setField(PRN.ID, name);
  KZ7PNTR().getByKey(PNTR_KEY);
  if (rt::errorCode() != 0) {
    said = "no printer named '" + name + "' in data/KZ7PNTR.DAT";
    KZ7PNTR().close();
    return 1;
  }
  // GETCTLSTR serves this printer from the buffer just read.
  rt::copyField(CTL_PRINTER, PRN.ID);
  std::array<std::string, 256> controls;
  for (int n = 0; n < 256; ++n) {
    std::string s = GETCTLSTR(static_cast<unsigned char>(n));
    s.erase(s.find_last_not_of(' ') + 1);
    controls[static_cast<std::size_t>(n)] = s;
  }
  KZ7PNTR().close();

  options.paper = render::paperForLocale();
  const bool png = endsWith(out, ".png");
  std::unique_ptr<render::Writer> writer;
  if (png) writer = std::make_unique<render::PngWriter>(out.substr(0, out.size() - 4), 150);
  else writer = std::make_unique<render::PdfWriter>(out);
  if (!writer->ok()) {
    said = writer->error();
    return 1;
  }
  render::Renderer renderer(options, *writer);
  std::vector<char> block(1 << 16);
  // The longest control string for every two bytes, and one for a marker begun in the last block.
  std::size_t longest = 0;
  for (const std::string& c : controls) longest = std::max(longest, c.size());
  std::vector<unsigned char> expanded(block.size() * (longest + 1) / 2 + longest + 1);
  MarkerExpander markers;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::size_t n = static_cast<std::size_t>(in.gcount());
    const unsigned char* end = markers.expand(reinterpret_cast<const unsigned char*>(block.data()), n, expanded.data(),
                                              expanded.data() + expanded.size(),
                                              [&](unsigned char code) -> const std::string& { return controls[code]; });
    const std::string_view bytes(reinterpret_cast<const char*>(expanded.data()), static_cast<std::size_t>(end - expanded.data()));
    renderer.write(bytes);
    if (!writer->ok()) break;
  }
  renderer.finish();
  writer->close();
  if (!writer->ok()) {
    said = out + ": " + writer->error();
    return 1;
  }
  const std::uint64_t pages = writer->pagesWritten();
  said = (png ? out.substr(0, out.size() - 4) + "-1.png ...: " : out + ": ") + std::to_string(pages) +
         (pages == 1 ? " page" : " pages") + " of " + name + " (" + render::languageName(renderer.language()) +
         ", " + options.paper.name + ")";
  return 0;
}

}  // namespace kz7
