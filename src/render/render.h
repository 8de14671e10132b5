// The renderer: reads the bytes a printer receives and lays out the pages that printer would print.
//
// One interpreter per control language (ESC/P for 24- and 9-pin printers, the IBM Proprinter's
// variant of it, PCL 5, plain text) reads the stream byte by byte with a bounded state, so a stream of
// any length is read in constant memory: each page goes to the sink when it is ejected and is then
// dropped. Commands the renderer does not act on are skipped by their grammar (their fixed length, a
// length they carry, a terminating byte); their bytes are never printed as text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "render/page.h"

namespace render {

enum class Language { Auto, EscP, EscP9, Proprinter, Pcl, Text };

// "auto", "escp", "escp9", "proprinter", "pcl", "text"; nothing for any other name.
std::optional<Language> languageByName(std::string_view name);
const char* languageName(Language language);

// The language of a stream from its first bytes: PCL's parameterised escapes (ESC & l 66 P,
// ESC ( s 10 H), else the Proprinter's own commands (ESC : for 12 cpi), else ESC/P when it holds any
// escape, else plain text.
Language detectLanguage(std::string_view head);

struct Options {
  Language language = Language::Auto;
  Paper paper = a4();
};

// Interprets one stream. write() may be called with pieces of any size; finish() ejects the last
// page if anything is on it. The language is decided from the first 4 KB when it is Auto.
class Renderer {
 public:
  Renderer(const Options& options, PageSink& sink);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void write(const std::uint8_t* data, std::size_t length);
  void write(std::string_view bytes) {
    write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  void finish();
  // The language in use (Auto until it is decided).
  Language language() const { return language_; }
  std::uint64_t pages() const;

  class Interpreter;

 private:
  void start(std::string_view head);

  Options options_;
  PageSink& sink_;
  Language language_;
  std::string head_;  // the first bytes, kept while the language is open
  std::unique_ptr<Interpreter> interpreter_;
};

// Renders a whole byte string; convenience for tests and small streams.
void renderBytes(std::string_view bytes, const Options& options, PageSink& sink);

}  // namespace render
