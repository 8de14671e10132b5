// The lookup list: a pop-up chooser over a keyed file. It shares the window, the main loop, the
// locator and the select-mode contract with the page-buffer list (listwindow.h) and differs in how it
// holds its page: the row table keeps only the record numbers of the rows, the rows' key values go
// to the screen as they are read, and between two keys the file's sequential position stays on the
// record of the page's last line, so that every movement is a read or a relative skip from there.
//
// The pages it shows: the N records after the page for PgDn, the N before it for PgUp, the first N
// at the start and the last N at the end (a full page whenever the file holds N records), and one
// record more or less for Down and Up. An empty file closes the list at once with ACTION 1; a
// highlighted record that can no longer be read puts the file's error text into FORM_MESSAGE and
// chooses nothing.
#pragma once
#include <cstdint>
#include <deque>

#include "lists/listwindow.h"
#include "runtime/screen/colours.h"

namespace kz7 {

// The bar of the lookup lists: white on blue, over their black on light grey tables.
constexpr int LOOKUP_BAR = rt::colour::WhiteOnBlue;

class LookupList : public ListWindow {
 public:
  // Opens the list on its screen and runs it until it closes.
  static void run(const rt::ScreenDef& def, const ListSettings& settings);

  LookupList(const rt::ScreenDef& def, const ListSettings& settings);

  const std::deque<std::int64_t>& rows() const { return rows_; }

 private:
  bool passStart() override;
  bool tableCompleted(int code) override;

  // The page of the N records after the file position, or the last page when fewer follow; the bar
  // goes to the target record when the page shows it.
  void LOOKUP_FILL();
  // The page that starts at the first record at or after the key value in the record buffer (the
  // last page when fewer than N follow it), with the bar on that record.
  void LOOKUP_LOCATE();
  void ROW_READ();
  bool readFailed();  // after ROW_READ: the error goes to FORM_MESSAGE and the page is filled again
  void down();
  void up();
  void pageUp();
  void lastPage();

  std::deque<std::int64_t> rows_;
  std::int64_t targetRecord_ = 0;
};

}  // namespace kz7
