#include "frame/printers_cli.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "forms/prsetupx.h"
#include "records/printer_text.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/keyed/backends.h"
#include "runtime/text/fields.h"

namespace kz7 {

const char* const PRINTERS_USAGE_TEXT =
    "  printers list  the names of the printers on file, one a line\n"
    "  printers show NAME\n"
    "                the control strings of printer NAME in DECIMAL form, each with\n"
    "                its label on the printer form\n"
    "  printers export [NAME...]\n"
    "                every printer (or the printers named) and the labels of the\n"
    "                user options as text, to standard output\n"
    "  printers import FILE [--replace]\n"
    "                the printers and labels of the text FILE (- for standard\n"
    "                input) into the printer file, all of them or, on any error,\n"
    "                none; a printer or label on file already is refused unless\n"
    "                --replace replaces it\n"
    "Exit status of printers: 0 done, 2 a wrong command line, 4 refused by a data\n"
    "file, a printer name or a line of the text (nothing of an import is written).\n";

namespace {

using Labels = std::array<std::string, 4>;

// Messages of one command, each as "kz7setup: " and a line.
struct Said {
  std::FILE* err;
  int fail(const std::string& line) const {
    std::fprintf(err, "kz7setup: %s\n", line.c_str());
    return PRINTERS_DATA_ERROR;
  }
  int usage(const std::string& line) const {
    std::fprintf(err, "kz7setup: printers: %s\nUsage: kz7setup printers list | show NAME | export [NAME...] | import FILE [--replace]\n",
                 line.c_str());
    return PRINTERS_USAGE;
  }
};

std::string place(const rt::KeyedFile& f) { return rt::keyed::backEnd().place(f.def()); }

// The file's name and the error state, as a message.
std::string fileError(const rt::KeyedFile& f) {
  std::string why = place(f) + ": " + rt::trimmed(rt::errorText());
  if (rt::errorCode() == rt::err::FileNotFound || rt::errorCode() == rt::err::PathNotFound)
    why += " (not a working directory: kz7setup --init makes one)";
  return why;
}

// A data file open for one command: opened when it was closed, and closed again at the end.
class Opened {
 public:
  explicit Opened(rt::KeyedFile& f) : f_(f), mine_(!f.isOpen()) {
    if (mine_) f_.open();
    else rt::clearError();
  }
  ~Opened() {
    f_.rollbackWrites();
    if (mine_ && f_.isOpen()) f_.close();
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  bool ok() const { return f_.isOpen(); }

 private:
  rt::KeyedFile& f_;
  bool mine_;
};

std::string nameOf(const PrnRecord& r) { return textForm(fieldBytes(std::string_view(r.ID, sizeof r.ID))); }

// The labels of the user options, blank where the configuration file or its record is missing.
bool readLabels(Labels& labels, const Said& said, int& status) {
  labels = {};
  rt::KeyedFile& cfg = KZ7CNFG();
  Opened open(cfg);
  if (!open.ok()) {
    if (rt::errorCode() == rt::err::FileNotFound) return true;
    status = said.fail(fileError(cfg));
    return false;
  }
  cfg.get(1);
  if (rt::errorCode() == rt::err::RecordNotFound) return true;
  if (rt::errorCode() != 0) {
    status = said.fail(fileError(cfg));
    return false;
  }
  for (int n = 1; n <= 4; ++n) labels[static_cast<std::size_t>(n - 1)] = std::string(cfgLabel(CFG, n), sizeof CFG.USR1_LBL);
  return true;
}

// Reads printer `name` into PRN; false when it is not on file (the error state says why).
bool findPrinter(const std::string& name) {
  if (name.empty() || name.size() > sizeof PRN.ID) {
    rt::setError(rt::err::RecordNotFound);
    return false;
  }
  rt::setField(PRN.ID, name);
  KZ7PNTR().getByKey(PNTR_KEY);
  return rt::errorCode() == 0;
}

int notFound(const std::string& name, const Said& said) {
  if (rt::errorCode() == rt::err::RecordNotFound)
    return said.fail("no printer named " + textForm(name) + " in " + place(KZ7PNTR()));
  return said.fail(fileError(KZ7PNTR()));
}

// ---- list -------------------------------------------------------------------------------------

int list(std::FILE* out, const Said& said) {
  rt::KeyedFile& prn = KZ7PNTR();
  Opened open(prn);
  if (!open.ok()) return said.fail(fileError(prn));
  std::string text;
  prn.setStart(PNTR_KEY);
  for (prn.next(); rt::errorCode() == 0; prn.next()) text += nameOf(PRN) + "\n";
  if (rt::errorCode() != rt::err::RecordNotAvailable) return said.fail(fileError(prn));
  std::fputs(text.c_str(), out);
  return PRINTERS_DONE;
}

// ---- show -------------------------------------------------------------------------------------

int show(const std::string& name, std::FILE* out, const Said& said) {
  rt::KeyedFile& prn = KZ7PNTR();
  Opened open(prn);
  if (!open.ok()) return said.fail(fileError(prn));
  if (!findPrinter(name)) return notFound(name, said);
  const PrnRecord printer = PRN;
  Labels labels;
  int status = PRINTERS_DONE;
  if (!readLabels(labels, said, status)) return status;
  std::string text = "Printer Name: " + nameOf(printer) + "\n";
  for (const ControlString& c : CONTROL_STRINGS) {
    char lead[8];
    std::snprintf(lead, sizeof lead, "%2d  ", c.number);
    std::string label = controlStringLabel(c, labels);
    if (label.size() < 22) label.resize(22, ' ');
    const std::string decimal = CNVT2DEC(std::string_view(ctlText(printer, c), static_cast<std::size_t>(c.bytes)));
    text += lead + label + ":" + (decimal.empty() ? "" : " " + decimal) + "\n";
  }
  std::fputs(text.c_str(), out);
  return PRINTERS_DONE;
}

// ---- export -----------------------------------------------------------------------------------

int exportText(const std::vector<std::string>& names, std::FILE* out, const Said& said) {
  rt::KeyedFile& prn = KZ7PNTR();
  Opened open(prn);
  if (!open.ok()) return said.fail(fileError(prn));
  std::string printers;
  if (names.empty()) {
    prn.setStart(PNTR_KEY);
    for (prn.next(); rt::errorCode() == 0; prn.next()) printers += "\n" + printerStatements(PRN);
    if (rt::errorCode() != rt::err::RecordNotAvailable) return said.fail(fileError(prn));
  } else {
    std::vector<std::int64_t> taken;  // a printer named twice is written once
    for (const std::string& name : names) {
      if (!findPrinter(name)) return notFound(name, said);
      bool again = false;
      for (std::int64_t r : taken) again = again || r == prn.pointer();
      if (again) continue;
      taken.push_back(prn.pointer());
      printers += "\n" + printerStatements(PRN);
    }
  }
  Labels labels;
  int status = PRINTERS_DONE;
  if (!readLabels(labels, said, status)) return status;
  std::string text = PRINTER_TEXT_HEADER;
  std::string labelLines;
  for (int n = 1; n <= 4; ++n) labelLines += labelStatement(n, labels[static_cast<std::size_t>(n - 1)]);
  if (!labelLines.empty()) text += "\n" + labelLines;
  text += printers;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0)
    return said.fail(std::string("standard output: ") + std::strerror(errno));
  return PRINTERS_DONE;
}

// ---- import -----------------------------------------------------------------------------------

bool readWhole(const std::string& file, std::string& text, std::string& why) {
  std::FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
  if (in == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, n);
  const bool failed = std::ferror(in) != 0;
  if (failed) why = std::strerror(errno);
  if (in != stdin) std::fclose(in);
  return !failed;
}

// The writes of one import, made in the open transactions of the printer file and (for labels)
// the configuration file. Every refusal is said with the line of the text it concerns; `report`
// gets a line per printer and label written.
struct Import {
  const PrinterText& text;
  const std::string& file;
  bool replace;
  std::vector<std::string> refused;
  std::vector<std::string> report;
  int added = 0, replaced = 0;

  std::string at(int line) const { return file + ":" + std::to_string(line) + ": "; }

  // Inside the printer file's transaction: refusals first, all of them; then the writes.
  bool printers() {
    rt::KeyedFile& prn = KZ7PNTR();
    std::vector<bool> there(text.printers.size());
    for (std::size_t i = 0; i < text.printers.size(); ++i) {
      PRN = text.printers[i];
      prn.getByKey(PNTR_KEY);
      if (rt::errorCode() != 0 && rt::errorCode() != rt::err::RecordNotFound) return failFile(prn);
      there[i] = rt::errorCode() == 0;
      if (there[i] && !replace)
        refused.push_back(at(text.printerLines[i]) + "printer " + nameOf(text.printers[i]) + " is on file already as " +
                          nameOf(PRN) + " (--replace replaces it)");
    }
    if (!refused.empty()) return false;
    for (std::size_t i = 0; i < text.printers.size(); ++i) {
      PRN = text.printers[i];
      if (there[i]) {
        prn.getByKey(PNTR_KEY);  // the record to rewrite becomes the current one
        if (rt::errorCode() == 0) {
          PRN = text.printers[i];
          prn.put();
        }
      } else {
        prn.add();
      }
      if (rt::errorCode() == rt::err::RecordNotAvailable) {
        refused.push_back(at(text.printerLines[i]) + "printer " + nameOf(text.printers[i]) +
                          " is held by another station, whose printer form has it open");
        return false;
      }
      if (rt::errorCode() != 0) {
        refused.push_back(at(text.printerLines[i]) + "printer " + nameOf(text.printers[i]) + ": " + fileError(prn));
        return false;
      }
      report.push_back((there[i] ? "replaced " : "added    ") + nameOf(text.printers[i]));
      ++(there[i] ? replaced : added);
    }
    return true;
  }

  // Inside the configuration file's transaction: the labels. `before` gets the record as it was
  // (empty: there was none), for putting it back.
  bool labels(std::optional<CfgRecord>& before) {
    rt::KeyedFile& cfg = KZ7CNFG();
    cfg.get(1);
    if (rt::errorCode() != 0 && rt::errorCode() != rt::err::RecordNotFound) return failFile(cfg);
    if (rt::errorCode() == 0) before = CFG;
    else std::memset(&CFG, ' ', sizeof CFG);
    bool changed = false;
    for (const PrinterText::Label& l : text.labels) {
      if (l.text.empty()) continue;  // no label: the one on file stays
      char* field = cfgLabel(CFG, l.number);
      const std::string onFile = fieldBytes(std::string_view(field, sizeof CFG.USR1_LBL));
      if (onFile == l.text) continue;
      if (!onFile.empty() && !replace) {
        refused.push_back(at(l.line) + "user option " + std::to_string(l.number) + " is labelled " + textForm(onFile) +
                          " on file already (--replace replaces the label)");
        continue;
      }
      rt::setField(field, sizeof CFG.USR1_LBL, l.text);
      report.push_back("label " + std::to_string(l.number) + "  " + textForm(l.text));
      changed = true;
    }
    if (!refused.empty() || !changed) return refused.empty();
    if (before) cfg.put();
    else cfg.add(1);
    if (rt::errorCode() == rt::err::RecordNotAvailable) {
      refused.push_back(place(cfg) + ": the configuration is held by another station, whose printer assignment form has it open");
      return false;
    }
    return rt::errorCode() == 0 || failFile(cfg);
  }

  bool failFile(const rt::KeyedFile& f) {
    refused.push_back(fileError(f));
    return false;
  }
};

// Puts the configuration record back as it was before an import whose printers could not be
// committed.
void restoreConfig(const std::optional<CfgRecord>& before) {
  rt::KeyedFile& cfg = KZ7CNFG();
  cfg.get(1);
  if (rt::errorCode() != 0) return;
  if (before) {
    CFG = *before;
    cfg.put();
  } else {
    cfg.erase();
  }
}

int importText(const std::string& file, bool replace, std::FILE* out, const Said& said) {
  const auto refused = [&](const std::string& why) {
    said.fail(why);
    return said.fail("nothing imported from " + file);
  };
  std::string bytes, why;
  if (!readWhole(file, bytes, why)) return refused(file + ": " + why);
  PrinterText text;
  TextError error;
  if (!readPrinterText(bytes, text, error)) return refused(file + ":" + std::to_string(error.line) + ": " + error.reason);
  // Ports and slots are a working directory's own: the sample file's, not a printer model's.
  int other = 0;
  for (int line : text.portLines) other = other == 0 ? line : std::min(other, line);
  for (const PrinterText::SlotOf& s : text.slots) other = other == 0 ? s.line : std::min(other, s.line);
  if (other != 0)
    return refused(file + ":" + std::to_string(other) +
                   ": ports and printer slots are not printer models (printers import takes printers and labels)");

  bool labelled = false;
  for (const PrinterText::Label& l : text.labels) labelled = labelled || !l.text.empty();
  rt::KeyedFile& prn = KZ7PNTR();
  rt::KeyedFile& cfg = KZ7CNFG();
  Opened openPrinters(prn);
  if (!openPrinters.ok()) return refused(fileError(prn));
  std::optional<Opened> openConfig;
  if (labelled) {
    openConfig.emplace(cfg);
    if (!openConfig->ok()) return refused(fileError(cfg));
  }

  Import im{text, file, replace, {}, {}};
  const auto refuse = [&] {
    prn.rollbackWrites();
    if (labelled) cfg.rollbackWrites();
    for (const std::string& line : im.refused) said.fail(line);
    return said.fail("nothing imported from " + file);
  };
  prn.beginWrites();
  if (rt::errorCode() != 0) return refused(fileError(prn));
  const bool printersOk = im.printers();
  std::optional<CfgRecord> before;
  if (labelled) {
    cfg.beginWrites();
    if (rt::errorCode() != 0) im.failFile(cfg);
    else im.labels(before);
  }
  if (!printersOk || !im.refused.empty()) return refuse();
  // The labels are committed first: should the printers' commit then fail, the configuration
  // record is put back as it was, so that nothing of the import stays.
  if (labelled) {
    cfg.commitWrites();
    if (rt::errorCode() != 0) {
      im.failFile(cfg);
      return refuse();
    }
  }
  prn.commitWrites();
  if (rt::errorCode() != 0) {
    im.failFile(prn);
    if (labelled) restoreConfig(before);
    return refuse();
  }
  std::string done;
  for (const std::string& line : im.report) done += line + "\n";
  const int count = im.added + im.replaced;
  done += "imported " + std::to_string(count) + (count == 1 ? " printer" : " printers") + " from " + file + " into " +
          place(prn) + "\n";
  std::fputs(done.c_str(), out);
  return PRINTERS_DONE;
}

}  // namespace

int printersCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const Said said{err};
  if (args.empty()) return said.usage("say list, show, export or import");
  const std::string& verb = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (verb == "list") {
    if (!rest.empty()) return said.usage("surplus argument '" + rest[0] + "' after list");
    return list(out, said);
  }
  if (verb == "show") {
    if (rest.size() != 1) return said.usage("show takes one printer name");
    return show(rest[0], out, said);
  }
  if (verb == "export") return exportText(rest, out, said);
  if (verb == "import") {
    std::string file;
    bool replace = false;
    for (const std::string& a : rest) {
      if (a == "--replace" && !replace) replace = true;
      else if (file.empty() && !a.empty() && (a == "-" || a[0] != '-')) file = a;
      else return said.usage("import takes one file and --replace, not '" + a + "'");
    }
    if (file.empty()) return said.usage("import takes a file (- for standard input)");
    return importText(file, replace, out, said);
  }
  return said.usage("unknown command '" + verb + "'");
}

}  // namespace kz7
