// kz7setup printers: list, show, export and import of printer models as text, on both back ends.
// An export imported into an empty place and exported again gives the same text and the same
// record bytes; an import that is refused anywhere leaves every record as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frame/printers_cli.h"
#include "frame/samples.h"
#include "records/printer_text.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/text/fields.h"
#include "support/bounded_child.h"
#include "support/headless_fixture.h"
#include "support/odd_printers.h"
#include "support/pg_cluster.h"
#include "support/bytes_compare.h"

namespace fs = std::filesystem;
using namespace kz7;


namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The command in this process, its output and messages caught.
Outcome printers(const std::vector<std::string>& args) {
  char* outText = nullptr;
  char* errText = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  Outcome o;
  o.status = printersCommand(args, out, err);
  std::fclose(out);
  std::fclose(err);
  o.out.assign(outText, outSize);
  o.err.assign(errText, errSize);
  std::free(outText);
  std::free(errText);
  return o;
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string bytesOf(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

std::vector<PrnRecord> samplePrinters() {
  Samples s;
  std::string error;
  EXPECT_TRUE(parseSamples(shippedSamples(), s, error))
      << error;
  return s.printers;
}

class PrintersCommand : public ::testing::TestWithParam<kz7test::Backend> {
 protected:
  ~PrintersCommand() override {
    closeFiles();
    second_.reset();
    first_.reset();
  }

  static void closeFiles() {
    for (rt::KeyedFile* f : {&KZ7PNTR(), &KZ7PORT(), &KZ7CNFG()}) f->close();
  }

  // A new, empty place for the data files, as --init leaves it, which every file opened from now on
  // uses: the folder `name` (now the working directory) on SQLite, a fresh schema on PostgreSQL.
  void newPlace(const std::string& name) {
    closeFiles();
    if (GetParam() == kz7test::Backend::Postgres) {
      (first_ ? second_ : first_) = std::make_unique<kz7test::PgSchema>();
      ASSERT_TRUE((second_ ? second_ : first_)->ok());
    }
    fs::create_directories(dir_.path() / name / "data");
    fs::current_path(dir_.path() / name);
    for (rt::KeyedFile* f : {&KZ7PNTR(), &KZ7CNFG()}) {
      f->create();
      ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    }
  }

  static void store(const std::vector<PrnRecord>& records) {
    KZ7PNTR().open();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    for (const PrnRecord& r : records) {
      PRN = r;
      KZ7PNTR().add();
      ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    }
    KZ7PNTR().close();
  }

  // The configuration record: slot A and the labels.
  static void storeConfig(const std::array<std::string, 4>& labels) {
    KZ7CNFG().open();
    std::memset(&CFG, ' ', sizeof CFG);
    CFG.LASTPNTR[0] = 'A';
    rt::setField(CFG.PNTRA, "EPSON FX-850");
    rt::setField(CFG.PORTA, "LPT1");
    for (int n = 1; n <= 4; ++n) rt::setField(cfgLabel(CFG, n), 15, labels[static_cast<std::size_t>(n - 1)]);
    KZ7CNFG().add(1);
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    KZ7CNFG().close();
  }

  // Every printer record in key order, byte for byte.
  static std::string printerBytes() {
    std::string all;
    KZ7PNTR().open();
    KZ7PNTR().setStart(PNTR_KEY);
    for (KZ7PNTR().next(); rt::errorCode() == 0; KZ7PNTR().next()) all += bytesOf(&PRN, sizeof PRN);
    EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
    KZ7PNTR().close();
    return all;
  }

  // The configuration record, or "none".
  static std::string configBytes() {
    KZ7CNFG().open();
    KZ7CNFG().get(1);
    const std::string bytes = rt::errorCode() == 0 ? bytesOf(&CFG, sizeof CFG) : "none";
    KZ7CNFG().close();
    return bytes;
  }

  static std::string snapshot() { return printerBytes() + "|" + configBytes(); }

  kz7test::TempDir dir_;

 private:
  std::unique_ptr<kz7test::PgSchema> first_, second_;
};

INSTANTIATE_TEST_SUITE_P(Backends, PrintersCommand, kz7test::kBothBackends, kz7test::backendName);

TEST_P(PrintersCommand, ExportImportIntoAnEmptyPlaceAndExportGiveTheSameTextAndRecords) {
  newPlace("a");
  std::vector<PrnRecord> records = samplePrinters();
  for (const PrnRecord& r : kz7test::oddPrinters()) records.push_back(r);
  store(records);
  storeConfig(kz7test::oddLabels());
  const Outcome first = printers({"export"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  const std::string printersBefore = printerBytes();
  ASSERT_EQ(printersBefore.size(), 5 * sizeof(PrnRecord));
  const std::string configBefore = configBytes();
  writeFile(dir_.path() / "models.txt", first.out);

  newPlace("b");
  const Outcome in = printers({"import", "../models.txt"});
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.err, "");
  EXPECT_NE(in.out.find("added    EPSON FX-850\n"), std::string::npos) << in.out;
  EXPECT_NE(in.out.find("\nimported 5 printers from ../models.txt into "), std::string::npos) << in.out;
  const Outcome second = printers({"export"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(kz7test::sameBytes(first.out, second.out));
  EXPECT_TRUE(kz7test::sameBytes(printersBefore, printerBytes()));
  // The labels came along; the printer slots are the place's own and stay blank.
  const std::string config = configBytes();
  ASSERT_EQ(config.size(), sizeof(CfgRecord));
  EXPECT_TRUE(kz7test::sameBytes(configBefore.substr(offsetof(CfgRecord, USR1_LBL)), config.substr(offsetof(CfgRecord, USR1_LBL))));
  EXPECT_TRUE(kz7test::sameBytes(std::string(offsetof(CfgRecord, USR1_LBL), ' '), config.substr(0, offsetof(CfgRecord, USR1_LBL))));

  // Printers named: those, once each, in the order named; letter case does not matter.
  const std::vector<PrnRecord> odd = kz7test::oddPrinters();
  const std::string oddName = fieldBytes(std::string_view(odd[0].ID, sizeof odd[0].ID));
  const Outcome some = printers({"export", oddName, "epson fx-850", "EPSON FX-850"});
  ASSERT_EQ(some.status, 0) << some.err;
  std::string labels;
  for (int n = 1; n <= 4; ++n) labels += labelStatement(n, kz7test::oddLabels()[static_cast<std::size_t>(n - 1)]);
  EXPECT_TRUE(kz7test::sameBytes(PRINTER_TEXT_HEADER + ("\n" + labels) + "\n" + printerStatements(odd[0]) + "\n" +
                                               printerStatements(records[0]), some.out));
}

TEST_P(PrintersCommand, ListAndShowGiveTheNamesAndTheDecimalFormWithTheLabels) {
  newPlace("a");
  std::vector<PrnRecord> records = samplePrinters();
  records.push_back(kz7test::oddPrinters()[0]);
  store(records);
  storeConfig({"Line 1/8", "", "", ""});
  const Outcome list = printers({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "EPSON FX-850\nHP LASERJET III\nIBM PROPRINTER II\n\"\\x80Odd #\\\"\\\\ \\x00\\xFF\"\n");
  const Outcome show = printers({"show", "Epson FX-850"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_TRUE(kz7test::sameBytes("Printer Name: EPSON FX-850\n"
                                 " 1  Setup String          : 027 064\n"
                                 " 2  Finishup String       : 018 027 087 048 027 084 027 072 027 070 027 053 027 045 048 "
                                 "027 080 027 120 048 027 082 000\n"
                                 " 3  Pica                  : 027 080\n"
                                 " 4  Elite                 : 027 077\n"
                                 " 5  Condensed, begin      : 015\n"
                                 " 6  Condensed, end        : 018\n"
                                 " 7  Double Width, begin   : 027 087 049\n"
                                 " 8  Double Width, end     : 027 087 048\n"
                                 " 9  Super-script, begin   : 027 083 048\n"
                                 "10  Super-script, end     : 027 084\n"
                                 "11  Sub-script, begin     : 027 083 049\n"
                                 "12  Sub-script, end       : 027 084\n"
                                 "13  Enhanced, begin       : 027 071\n"
                                 "14  Enhanced, end         : 027 072\n"
                                 "15  Emphasized, begin     : 027 069\n"
                                 "16  Emphasized, end       : 027 070\n"
                                 "17  Italics, begin        : 027 052\n"
                                 "18  Italics, end          : 027 053\n"
                                 "19  Utility               : 027 120 048\n"
                                 "20  NLQ                   : 027 120 049\n"
                                 "21  High Speed            :\n"
                                 "22  Underline, begin      : 027 045 049\n"
                                 "23  Underline, end        : 027 045 048\n"
                                 "24  User Language 1       : 027 082 000\n"
                                 "25  Language 2            : 027 082 001\n"
                                 "26  Language 3            : 027 082 002\n"
                                 "27  Language 4            : 027 082 003\n"
                                 "28  Line 1/8, begin       : 027 048\n"
                                 "29  Line 1/8, end         : 027 050\n"
                                 "30  User option 2, begin  :\n"
                                 "31  User option 2, end    :\n"
                                 "32  User option 3, begin  :\n"
                                 "33  User option 3, end    :\n"
                                 "34  User option 4, begin  :\n"
                                 "35  User option 4, end    :\n", show.out));
  // The DECIMAL form is the printer form's: the blanks at the end of a string are not shown.
  const Outcome odd = printers({"show", std::string("\x80odd #\"\\ \x00\xFF", 11)});
  ASSERT_EQ(odd.status, 0) << odd.err;
  EXPECT_NE(odd.out.find("Printer Name: \"\\x80Odd #\\\"\\\\ \\x00\\xFF\"\n"), std::string::npos) << odd.out;
  EXPECT_NE(odd.out.find("\n 3  Pica                  : 027\n"), std::string::npos) << odd.out;

  const Outcome missing = printers({"show", "NO SUCH"});
  EXPECT_EQ(missing.status, PRINTERS_DATA_ERROR);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("kz7setup: no printer named NO SUCH in "), std::string::npos) << missing.err;
  EXPECT_EQ(printers({"export", "EPSON FX-850", "NO SUCH"}).out, "");  // nothing, not a part
}

// Every refusal names the line of the text and leaves every printer and the configuration as they
// were: nothing of the import is written, not even the printers before the refused line.
TEST_P(PrintersCommand, ARefusedImportNamesTheLineAndChangesNothing) {
  newPlace("a");
  store(samplePrinters());
  storeConfig({"Draft", "", "", ""});
  const std::string before = snapshot();
  const std::string good = "label 2 Second\nprinter NEW ONE\n3 027 080\nprinter NEW TWO\n1 027 064\n";
  const struct {
    std::string text;
    std::vector<std::string> flags;
    std::string said;  // after "kz7setup: in.txt:"
  } cases[] = {
      {good + "colour blue\n", {}, "6: 'colour' is neither a keyword nor a control string number 1 to 35"},
      {good + "5 027 256\n", {}, "6: '256' is not a decimal code 0 to 255"},
      {good + "3 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", {"--replace"}, "6: control string 3 needs 1 to 15 codes"},
      {good + "printer new one\n", {"--replace"}, "6: printer new one is in the text twice (line 2 and this one)"},
      {good + "printer ABCDEFGHIJKLMNOPQRSTU\n", {}, "6: a printer needs a name of 1 to 20 characters"},
      {good + "port LPT2\n", {}, "6: ports and printer slots are not printer models (printers import takes printers and labels)"},
      {good + "printer epson fx-850\n1 027 064\n", {},
       "6: printer epson fx-850 is on file already as EPSON FX-850 (--replace replaces it)"},
      {"label 1 Other\n" + good, {}, "1: user option 1 is labelled Draft on file already (--replace replaces the label)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile("in.txt", c.text);
    std::vector<std::string> args = {"import", "in.txt"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const Outcome o = printers(args);
    EXPECT_EQ(o.status, PRINTERS_DATA_ERROR);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "kz7setup: in.txt:" + c.said + "\nkz7setup: nothing imported from in.txt\n");
    EXPECT_TRUE(kz7test::sameBytes(before, snapshot()));
  }
  writeFile("in.txt", good);
  const Outcome o = printers({"import", "in.txt"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "added    NEW ONE\nadded    NEW TWO\nlabel 2  Second\nimported 2 printers from in.txt into " +
                       rt::keyed::backEnd().place(KZ7PNTR_DEF()) + "\n");
}

// A printer another station holds (its printer form is saving it) cannot be replaced: the import
// is refused as a whole, the printer added before it and the label too. Once the station lets go,
// the same import replaces the printer.
TEST_P(PrintersCommand, APrinterOrTheConfigurationHeldElsewhereRefusesTheWholeImport) {
  newPlace("a");
  store(samplePrinters());
  storeConfig({"Draft", "", "", ""});
  const std::string before = snapshot();
  writeFile("in.txt", "label 2 Second\nprinter AAA FIRST\n1 027\nprinter epson fx-850\n1 027 069\n");

  PrnRecord otherPrn{};
  rt::KeyedFile station(KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&otherPrn));
  station.open();
  rt::setField(otherPrn.ID, "EPSON FX-850");
  station.hold();
  station.getByKey(PNTR_KEY);
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  Outcome o = printers({"import", "in.txt", "--replace"});
  EXPECT_EQ(o.status, PRINTERS_DATA_ERROR);
  EXPECT_EQ(o.err,
            "kz7setup: in.txt:4: printer epson fx-850 is held by another station, whose printer form has it open\n"
            "kz7setup: nothing imported from in.txt\n");
  EXPECT_TRUE(kz7test::sameBytes(before, snapshot()));
  station.release();
  station.close();

  CfgRecord otherCfg{};
  rt::KeyedFile assignment(KZ7CNFG_DEF(), reinterpret_cast<unsigned char*>(&otherCfg));
  assignment.open();
  assignment.hold();
  assignment.get(1);
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  o = printers({"import", "in.txt", "--replace"});
  EXPECT_EQ(o.status, PRINTERS_DATA_ERROR);
  EXPECT_NE(o.err.find(": the configuration is held by another station, whose printer assignment form has it open\n"
                       "kz7setup: nothing imported from in.txt\n"),
            std::string::npos)
      << o.err;
  EXPECT_TRUE(kz7test::sameBytes(before, snapshot()));
  assignment.release();
  assignment.close();

  o = printers({"import", "in.txt", "--replace"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, o.out.find("imported")), "added    AAA FIRST\nreplaced epson fx-850\nlabel 2  Second\n");
  const Outcome show = printers({"show", "EPSON FX-850"});
  EXPECT_NE(show.out.find("Printer Name: epson fx-850\n 1  Setup String          : 027 069\n 2  Finishup String       :\n"),
            std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("\n30  Second, begin         :\n"), std::string::npos) << show.out;
}

// The program itself: the exit statuses, and a text going from one working directory to another
// through standard output and a file.
TEST(PrintersProgram, ExitStatusesAndAPrinterFromOneWorkingDirectoryToAnother) {
  kz7test::TempDir dir;
  const auto run = [](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KZ7_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return kz7test::runProgramBounded(argv, 30000);
  };
  fs::create_directory("a");
  fs::create_directory("b");
  fs::current_path("a");
  ASSERT_EQ(run({"--init", ".", "--samples"}).status, 0);
  const struct {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"printers"}, 2, "kz7setup: printers: say list, show, export or import\n"},
      {{"printers", "frob"}, 2, "kz7setup: printers: unknown command 'frob'\n"},
      {{"printers", "list", "x"}, 2, "kz7setup: printers: surplus argument 'x' after list\n"},
      {{"printers", "show"}, 2, "kz7setup: printers: show takes one printer name\n"},
      {{"printers", "import"}, 2, "kz7setup: printers: import takes a file (- for standard input)\n"},
      {{"printers", "import", "a", "b"}, 2, "kz7setup: printers: import takes one file and --replace, not 'b'\n"},
      {{"printers", "show", "NOPE"}, 4, "kz7setup: no printer named NOPE in data/KZ7PNTR.DAT\n"},
      {{"printers", "import", "missing.txt"}, 4,
       "kz7setup: missing.txt: No such file or directory\nkz7setup: nothing imported from missing.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const kz7test::ChildOutcome o = run(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, o.err.find("Usage:")), c.said);
  }
  const kz7test::ChildOutcome list = run({"printers", "list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "EPSON FX-850\nHP LASERJET III\nIBM PROPRINTER II\n");
  const kz7test::ChildOutcome out = run({"printers", "export", "HP LASERJET III"});
  ASSERT_EQ(out.status, 0) << out.err;
  writeFile("../hp.txt", out.out);

  fs::current_path("../b");
  ASSERT_EQ(run({"--init"}).status, 0);
  const kz7test::ChildOutcome in = run({"printers", "import", "../hp.txt"});
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, "added    HP LASERJET III\nimported 1 printer from ../hp.txt into data/KZ7PNTR.DAT\n");
  const kz7test::ChildOutcome again = run({"printers", "import", "../hp.txt"});
  EXPECT_EQ(again.status, 4);
  EXPECT_EQ(again.err,
            "kz7setup: ../hp.txt:7: printer HP LASERJET III is on file already as HP LASERJET III (--replace replaces it)\n"
            "kz7setup: nothing imported from ../hp.txt\n");
  EXPECT_EQ(run({"printers", "import", "../hp.txt", "--replace"}).status, 0);
  EXPECT_TRUE(kz7test::sameBytes(out.out, run({"printers", "export"}).out));
}

}  // namespace
