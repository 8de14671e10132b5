// Reports: a report text file written block by block, with page headers, page ends and counters.
//
// A report definition names the variable that holds the file name, the page length, an optional page
// header and page end, and the page and line counter variables. A block is a sequence of pieces:
// bytes written exactly as they are, and slots that show a variable through a picture ("@s17" text
// cut or blank-filled to 17 characters, "@n3" a number right-aligned in 3 columns).
//
// Lines are counted by the line feeds of a block's own bytes. A line feed inside a slot's contents
// is data (a control-code marker can carry the byte 10) and is not counted. The page length counts
// the lines of a page between its header and its page end: the header's and the page end's own
// lines are outside it.
//
// File names: "+NAME" opens NAME for appending (created when missing); "*NAME" writes no page end
// when the report closes; otherwise NAME is created, or emptied when it exists. The two marks may be
// combined ("+*NAME", "*+NAME").
//
// Every operation leaves the run time's error state (errors.h). The first failure of a report sticks:
// each later print and the close report it again, so a report with a lost block is never taken for a
// finished one.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/dosfile.h"
#include "runtime/screen/screen.h"

namespace rt {

struct ReportPiece {
  bool isSlot = false;
  std::string bytes;  // written as they are (not a slot)
  Picture pic;        // a slot: its picture and variable
  Var v;
};
using ReportBlock = std::vector<ReportPiece>;

ReportPiece bytes(std::string_view s);
ReportPiece reportSlot(std::string_view pic, Var v);

struct ReportDef {
  Var fileName;         // text variable holding the file name, marks included
  int pageLength = 0;   // lines between a page's header and its page end; 0: no paging
  ReportBlock header;   // empty: none
  ReportBlock pageEnd;  // empty: none
  Var page;             // number variable: pages begun (optional)
  Var line;             // number variable: the page line the next block starts on (optional)
};

class Report {
 public:
  explicit Report(ReportDef def);
  // A report left open is closed without its page end.
  ~Report() = default;
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Sets the line counter to 1 and the page counter to 0, opens the file as its name says and begins
  // the first page (page counter + 1, the header).
  bool open();
  // Writes the block with its slots filled. When the page length is not 0 and the block's lines would
  // run past the page, the page end and the next page's header are written first.
  bool print(const ReportBlock& block);
  // Ends the page (empty lines up to the page length, then the page end) unless the name carries "*",
  // and closes the file. Its answer is the report's: false when any step since open() failed, so
  // open() and print() may go unchecked, but close() may not.
  [[nodiscard]] bool close();

  [[nodiscard]] bool isOpen() const { return file_.isOpen(); }

 private:
  [[nodiscard]] bool write(const std::string& text);
  [[nodiscard]] bool beginPage();
  [[nodiscard]] bool endPage();
  [[nodiscard]] bool failed();            // the first failure, again in the error state
  void setCounters();

  ReportDef def_;
  DosFile file_;
  std::string name_;
  bool noPageEnd_ = false;
  int page_ = 0;
  int line_ = 1;
  int failCode_ = 0;
  std::string failText_;
};

}  // namespace rt
