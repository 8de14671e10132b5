#include "render/render.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "render/charsets.h"
#include "render/interpreter.h"
#include "render/sheet.h"

namespace render {

namespace {

constexpr std::size_t DETECT_BYTES = 4096;
constexpr double INCH = 72;
constexpr std::uint8_t ESC = 0x1B;

// Plain text: lines, pages and tabs; every other byte is a character of code page 437.
class Text final : public Renderer::Interpreter {
 public:
  Text(const Paper& paper, PageSink& sink) : sheet_(sink, paper) {
    sheet_.top = INCH / 4;
    sheet_.left = sheet_.x = INCH / 4;
    sheet_.formLength = 66 * INCH / 6;
  }
  void write(const std::uint8_t* data, std::size_t length) override {
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint8_t b = data[i];
      switch (b) {
        case '\n': sheet_.x = sheet_.left; sheet_.lineFeed(INCH / 6); break;
        case '\r': sheet_.x = sheet_.left; break;
        case '\f': sheet_.x = sheet_.left; sheet_.formFeed(true); break;
        case '\b': sheet_.x = std::max(sheet_.left, sheet_.x - pen_.advance); break;
        case '\t': {
          const double step = 8 * pen_.advance;
          const double at = sheet_.x - sheet_.left;
          sheet_.x = sheet_.left + (static_cast<int>(at / step + 1e-6) + 1) * step;
          break;
        }
        default:
          if (b >= 0x20 && b != 0x7F) sheet_.put(cp437(b), pen_);
      }
    }
  }
  void finish() override { sheet_.flush(); }
  std::uint64_t pages() const override { return sheet_.pages(); }

 private:
  Sheet sheet_;
  Pen pen_;
};

bool pclEscapeAt(std::string_view s, std::size_t i) {
  // ESC, a parameterised character, an optional group character, then a value or a terminator.
  if (i + 3 >= s.size() + 1) return false;
  const auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  // PCL 5 uses only these parameterised characters.
  const unsigned char p = at(i + 1);
  if (p != '&' && p != '(' && p != ')' && p != '*' && p != '%') return false;
  std::size_t k = i + 2;
  const unsigned char g = at(k);
  const bool group = g >= 0x60 && g <= 0x7E;
  if (group) ++k;
  std::size_t digits = 0;
  if (at(k) == '+' || at(k) == '-') ++k;
  while (std::isdigit(at(k)) || at(k) == '.') ++k, ++digits;
  const unsigned char t = at(k);
  // ESC/P's ESC ( and ESC & are followed by binary counts, never by a digit string and a letter.
  if (p == '%') return digits > 0 && (t == 'X' || t == 'A' || t == 'B');
  return digits > 0 && ((t >= 0x40 && t <= 0x5E) || (group && t >= 0x60 && t <= 0x7E));
}

}  // namespace

std::optional<Language> languageByName(std::string_view name) {
  if (name == "auto") return Language::Auto;
  if (name == "escp") return Language::EscP;
  if (name == "escp9") return Language::EscP9;
  if (name == "proprinter") return Language::Proprinter;
  if (name == "pcl") return Language::Pcl;
  if (name == "text") return Language::Text;
  return std::nullopt;
}

const char* languageName(Language language) {
  switch (language) {
    case Language::Auto: return "auto";
    case Language::EscP: return "escp";
    case Language::EscP9: return "escp9";
    case Language::Proprinter: return "proprinter";
    case Language::Pcl: return "pcl";
    case Language::Text: return "text";
  }
  return "auto";
}

Language detectLanguage(std::string_view head) {
  bool escape = false, ibm = false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (static_cast<unsigned char>(head[i]) != ESC) continue;
    escape = true;
    if (pclEscapeAt(head, i)) return Language::Pcl;
    // ESC : alone selects 12 cpi on a Proprinter; in ESC/P it copies the character ROM (ESC : NUL n m).
    if (i + 1 < head.size() && head[i + 1] == ':' && (i + 2 >= head.size() || head[i + 2] != 0)) ibm = true;
  }
  if (ibm) return Language::Proprinter;
  return escape ? Language::EscP : Language::Text;
}

Renderer::Renderer(const Options& options, PageSink& sink)
    : options_(options), sink_(sink), language_(options.language) {
  if (language_ != Language::Auto) start({});
}

Renderer::~Renderer() = default;

void Renderer::start(std::string_view head) {
  if (language_ == Language::Auto) language_ = detectLanguage(head);
  switch (language_) {
    case Language::Pcl: interpreter_ = makePcl(options_.paper, sink_); break;
    case Language::Text: interpreter_ = makeText(options_.paper, sink_); break;
    default: interpreter_ = makeEscp(language_, options_.paper, sink_); break;
  }
}

void Renderer::write(const std::uint8_t* data, std::size_t length) {
  if (!interpreter_) {
    const std::size_t take = std::min(length, DETECT_BYTES - head_.size());
    head_.append(reinterpret_cast<const char*>(data), take);
    data += take;
    length -= take;
    if (head_.size() < DETECT_BYTES) return;
    start(head_);
    interpreter_->write(reinterpret_cast<const std::uint8_t*>(head_.data()), head_.size());
    head_.clear();
    head_.shrink_to_fit();
  }
  if (length > 0) interpreter_->write(data, length);
}

void Renderer::finish() {
  if (!interpreter_) {
    start(head_);
    interpreter_->write(reinterpret_cast<const std::uint8_t*>(head_.data()), head_.size());
    head_.clear();
  }
  interpreter_->finish();
}

std::uint64_t Renderer::pages() const { return interpreter_ ? interpreter_->pages() : 0; }

void renderBytes(std::string_view bytes, const Options& options, PageSink& sink) {
  Renderer r(options, sink);
  r.write(bytes);
  r.finish();
}

std::unique_ptr<Renderer::Interpreter> makeText(const Paper& paper, PageSink& sink) {
  return std::make_unique<Text>(paper, sink);
}

// ---- paper -------------------------------------------------------------------------------------------

Paper a4() { return {"iso_a4_210x297mm", 210 / 25.4 * INCH, 297 / 25.4 * INCH}; }
Paper letter() { return {"na_letter_8.5x11in", 8.5 * INCH, 11 * INCH}; }

std::optional<Paper> paperByName(std::string_view name) {
  if (name == "a4" || name == "A4") return a4();
  if (name == "letter" || name == "Letter") return letter();
  // class_name_WxHunit: the size is the part after the last '_'.
  const std::size_t cut = name.rfind('_');
  if (cut == std::string_view::npos) return std::nullopt;
  std::string_view size = name.substr(cut + 1);
  double unit = 0;
  if (size.size() > 2 && size.substr(size.size() - 2) == "mm") unit = INCH / 25.4;
  else if (size.size() > 2 && size.substr(size.size() - 2) == "in") unit = INCH;
  else return std::nullopt;
  size.remove_suffix(2);
  const std::size_t x = size.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const std::string w(size.substr(0, x)), h(size.substr(x + 1));
  char* end = nullptr;
  const double width = std::strtod(w.c_str(), &end);
  if (w.empty() || *end != 0) return std::nullopt;
  const double height = std::strtod(h.c_str(), &end);
  if (h.empty() || *end != 0) return std::nullopt;
  // Sizes from a business card to a large poster.
  if (!(width * unit >= 72 && height * unit >= 72 && width * unit <= 72 * 72 && height * unit <= 72 * 72))
    return std::nullopt;
  return Paper{std::string(name), width * unit, height * unit};
}

Paper paperForLocale() {
  // glibc knows each locale's paper; where the locale is not installed, its territory tells.
  if (locale_t l = newlocale(LC_PAPER_MASK, "", nullptr); l != nullptr) {
    const auto width = static_cast<int>(reinterpret_cast<std::intptr_t>(nl_langinfo_l(_NL_PAPER_WIDTH, l)));
    freelocale(l);
    if (width == 216) return letter();
    if (width == 210) return a4();
  }
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != 0) {
      name = v;
      break;
    }
  }
  if (name == nullptr) return a4();
  const std::string_view n(name);
  for (const char* t : {"_US", "_CA", "_MX", "_CL", "_CO", "_VE", "_PH", "_CR", "_PR", "_GT", "_SV", "_NI", "_PA"})
    if (n.find(t) != std::string_view::npos) return letter();
  return a4();
}

}  // namespace render
