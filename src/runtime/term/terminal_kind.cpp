// What kind of terminal the program is given: whether it can show the screen at all (TERM), and
// which characters it shows (the locale's character set, which is what the terminal was set up for).
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "runtime/term/terminal.h"

namespace rt {

namespace {

// "UTF-8", "utf8", "ISO-8859-1", "iso88591" ...: lower case without '-' and '_'.
std::string normalised(const std::string& codeset) {
  std::string n;
  for (char c : codeset)
    if (c != '-' && c != '_') n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return n;
}

Charset fromCodeset(const std::string& codeset) {
  const std::string n = normalised(codeset);
  if (n == "utf8") return Charset::Utf8;
  if (n == "iso88591" || n == "latin1") return Charset::Latin1;
  return Charset::Ascii;
}

// The locale name the environment gives LC_CTYPE, as setlocale(3) reads it.
std::string localeName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* v = std::getenv(variable); v != nullptr && *v != '\0') return v;
  return "C";
}

}  // namespace

Charset charsetFromLocale() {
  // A locale object of its own (newlocale(3)), so that the program's locale, by which it folds
  // letter case, stays the C locale.
  if (locale_t l = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr)); l != nullptr) {
    const std::string codeset = ::nl_langinfo_l(CODESET, l);
    ::freelocale(l);
    return fromCodeset(codeset);
  }
  // A locale that is not installed here: its name still says what the terminal was set up for
  // ("de_DE.UTF-8", "fr_FR.ISO-8859-1@euro").
  const std::string name = localeName();
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return Charset::Ascii;
  return fromCodeset(name.substr(dot + 1, name.find('@', dot) - dot - 1));
}

std::string terminalTypeProblem(const char* term) {
  const std::string type = term != nullptr ? term : "";
  if (!type.empty() && type != "dumb") return {};
  return (type.empty() ? std::string("TERM is not set, so the kind of terminal is not known")
                       : "TERM=dumb names a terminal that cannot move the cursor or show colours") +
         ": the program needs a full-screen terminal of at least 80 x 25 (xterm, the Linux console, "
         "tmux, screen), with TERM set to its kind";
}

}  // namespace rt
