#include "frame/samples.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "runtime/files/errors.h"
#include "runtime/keyed/keyedfile.h"
#include "runtime/keyed/backends.h"
#include "runtime/text/fields.h"

namespace kz7 {

extern const unsigned char embedded_samples[];
extern const std::size_t embedded_samples_size;

namespace {

std::string rest(std::istringstream& in) {
  std::string r;
  std::getline(in >> std::ws, r);
  while (!r.empty() && std::isspace(static_cast<unsigned char>(r.back()))) r.pop_back();
  return r;
}

// Opens a data file, making it when it is missing.
bool openMade(rt::KeyedFile& f) {
  f.create();
  if (rt::errorCode() != 0 && rt::errorCode() != rt::err::FileExists) return false;
  if (f.isOpen()) f.close();
  f.open();
  return rt::errorCode() == 0;
}

}  // namespace

bool parseSamples(std::string_view text, Samples& out, std::string& error) {
  std::istringstream lines{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (word == "printer") {
      const std::string name = rest(in);
      if (name.empty() || name.size() > 17) return fail("a printer needs a name of 1 to 17 characters");
      PrnRecord r;
      std::memset(&r, ' ', sizeof r);
      for (const ControlString& c : CONTROL_STRINGS) ctlLength(r, c) = 0;
      rt::setField(r.ID, name);
      out.printers.push_back(r);
    } else if (word == "port") {
      const std::string name = rest(in);
      if (name.empty() || name.size() > 4) return fail("a port needs a name of 1 to 4 characters");
      out.ports.push_back(name);
    } else if (word == "slot") {
      Samples::SlotOf s;
      std::string letter;
      in >> letter >> s.port;
      s.printer = rest(in);
      if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'D' || s.port.empty() || s.printer.empty())
        return fail("a slot needs a letter A to D, a port and a printer");
      s.letter = letter[0];
      out.slots.push_back(s);
    } else {
      const ControlString* c = std::isdigit(static_cast<unsigned char>(word[0])) ? controlString(std::stoi(word)) : nullptr;
      if (c == nullptr) return fail("'" + word + "' is neither a keyword nor a control string number 1 to 35");
      if (out.printers.empty()) return fail("a control string before the first printer");
      std::string bytes;
      for (std::string code; in >> code;) {
        if (code.find_first_not_of("0123456789") != std::string::npos || code.size() > 3 || std::stoi(code) > 255)
          return fail("'" + code + "' is not a decimal code 0 to 255");
        bytes += static_cast<char>(std::stoi(code));
      }
      if (bytes.empty() || static_cast<int>(bytes.size()) > c->bytes || bytes.back() == ' ')
        return fail("control string " + word + " needs 1 to " + std::to_string(c->bytes) +
                    " codes, not ending in 032");
      PrnRecord& r = out.printers.back();
      rt::setField(ctlText(r, *c), static_cast<std::size_t>(c->bytes), bytes);
      ctlLength(r, *c) = static_cast<unsigned char>(bytes.size());
    }
  }
  return true;
}

bool addSamples(std::vector<std::string>& report) {
  Samples samples;
  std::string error;
  if (!parseSamples(std::string_view(reinterpret_cast<const char*>(embedded_samples), embedded_samples_size), samples,
                    error)) {
    report.push_back("failed samples: " + error);
    return false;
  }
  // Where each file lives: its path in the data folder, or its table in the database.
  const std::string pntr = rt::keyed::backEnd().place(KZ7PNTR_DEF()), port = rt::keyed::backEnd().place(KZ7PORT_DEF()),
                    cnfg = rt::keyed::backEnd().place(KZ7CNFG_DEF());
  rt::KeyedFile& printers = KZ7PNTR();
  if (!openMade(printers)) {
    report.push_back("failed " + pntr + ": " + rt::errorText());
    return false;
  }
  if (printers.records(0) > 0) {
    printers.close();
    report.push_back("kept   " + pntr + " (printers on file: no samples added)");
    return true;
  }
  bool ok = true;
  for (const PrnRecord& r : samples.printers) {
    PRN = r;
    printers.add();
    if (rt::errorCode() != 0) {
      report.push_back("failed " + pntr + ": " + rt::errorText());
      ok = false;
      break;
    }
  }
  printers.close();
  if (ok) report.push_back("added  " + std::to_string(samples.printers.size()) + " sample printers to " + pntr);

  rt::KeyedFile& ports = KZ7PORT();
  if (!openMade(ports)) {
    report.push_back("failed " + port + ": " + rt::errorText());
    return false;
  }
  for (const std::string& name : samples.ports) {
    rt::setField(POR.NAME, name);
    if (ports.duplicate(PORT_KEY)) continue;
    ports.add();
    if (rt::errorCode() != 0) ok = false;
    else report.push_back("added  port " + name + " to " + port);
  }
  ports.close();

  rt::KeyedFile& config = KZ7CNFG();
  if (!openMade(config)) {
    report.push_back("failed " + cnfg + ": " + rt::errorText());
    return false;
  }
  config.get(1);
  const bool found = rt::errorCode() == 0;
  if (!found) {
    std::memset(&CFG, ' ', sizeof CFG);
    CFG.LASTPNTR[0] = 'A';
  }
  bool changed = false;
  for (const Samples::SlotOf& s : samples.slots) {
    char* printer = cfgSlot(s.letter - 'A' + 1).printer;
    if (std::string(printer, sizeof CFG.PNTRA).find_first_not_of(' ') != std::string::npos) continue;
    rt::setField(printer, sizeof CFG.PNTRA, s.printer);
    rt::setField(cfgSlot(s.letter - 'A' + 1).port, sizeof CFG.PORTA, s.port);
    report.push_back(std::string("set    slot ") + s.letter + " to " + s.printer + " on " + s.port +
                     " in " + cnfg);
    changed = true;
  }
  if (changed) {
    if (found) config.put();
    else config.add();
    if (rt::errorCode() != 0) {
      report.push_back("failed " + cnfg + ": " + rt::errorText());
      ok = false;
    }
  }
  config.close();
  return ok;
}

}  // namespace kz7
