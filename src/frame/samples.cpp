#include "frame/samples.h"

#include <algorithm>
#include <cstring>

#include "runtime/files/errors.h"
#include "runtime/keyed/keyedfile.h"
#include "runtime/keyed/backends.h"
#include "runtime/text/fields.h"

namespace kz7 {

extern const unsigned char embedded_samples[];
extern const std::size_t embedded_samples_size;

namespace {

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
  TextError e;
  if (readPrinterText(text, out, e)) return true;
  error = "line " + std::to_string(e.line) + ": " + e.reason;
  return false;
}

std::string_view shippedSamples() {
  return std::string_view(reinterpret_cast<const char*>(embedded_samples), embedded_samples_size);
}

bool addSamples(std::vector<std::string>& report) {
  Samples samples;
  std::string error;
  if (!parseSamples(shippedSamples(), samples, error)) {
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
  // Labels of the samples name user options that have no label yet.
  for (const Samples::Label& l : samples.labels) {
    char* field = cfgLabel(CFG, l.number);
    if (!fieldBytes(std::string_view(field, sizeof CFG.USR1_LBL)).empty()) continue;
    rt::setField(field, sizeof CFG.USR1_LBL, l.text);
    report.push_back("set    label of user option " + std::to_string(l.number) + " in " + cnfg);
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
