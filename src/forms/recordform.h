// The protocol every record form follows: the printer form's two pages and the port form.
//
// A form opens over its caller with the record in the file's record buffer and ACTION set to 1, 2 or
// 3. It keeps a baseline (a byte copy of the record as it stood when the form opened), the file
// action, the record number and the caller's ACTION. It loops on accept: a hidden first field lets
// Esc leave, the entry fields edit, a pause field asks for the update, a hidden field runs the save
// step and a last pause field confirms a delete. The save step holds the record, reads it again by
// its record number and writes only when nobody changed it since the baseline was taken.
//
// What differs between the forms (their fields' own actions, F10, what happens after a write) comes
// in through the hooks below; the protocol and the save step exist once.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "runtime/keyed/keyedfile.h"
#include "frame/globals.h"
#include "runtime/screen/screen.h"

namespace kz7 {

class RecordForm {
 public:
  // Field numbers of the protocol's own steps on this screen.
  struct Steps {
    int entry = 1;     // hidden: Esc leaves, a delete goes to the confirmation
    int name = 2;      // selected after a duplicate, a change by another station or a failed write
    int dupTest = 0;   // field whose completion runs the duplicate test of the key (0: none)
    int pause = 0;     // "ENTER Update ..." prompt
    int save = 0;      // hidden: the save step
    int confirm = 0;   // delete confirmation
  };

  enum class Saved { Stay, Written, Gone };

  // Opening: takes the baseline, the file action, the record number and the caller's ACTION from
  // the record buffer, the file and ACTION as they are now. `key` orders the file by the record's
  // name (0: a file without keys, such as the configuration file).
  RecordForm(rt::Screen& screen, rt::KeyedFile& file, int key, unsigned char* record, int length,
             const Steps& steps);

  // Before each wait (after the message line is centred): the page writes its own slot variables.
  std::function<void()> refresh;
  // F10 switches the display texts (the printer form only); unset, F10 is an ordinary key.
  std::function<void()> onToggle;
  // A field completed that is none of the protocol's own steps; `pressed` holds the key.
  std::function<void(int field)> onField;
  // Keys of the form's own, alerted besides Ctrl-Enter and Ctrl-Esc: each ends the accept on the
  // field the cursor is in, which then goes to onField with that key.
  std::vector<int> ownKeys;
  // Ctrl-Enter takes every field from the screen. Unset, the fields from the current one on then
  // complete in turn, and the first one that fails its check stops there. Set, every field from the
  // current one to the save step is processed in order with Ctrl-Enter as the key, until a field's
  // own action sets `failed`: the pass ends there, on the field that action selected, and nothing
  // is saved.
  bool checkEveryField = false;
  bool failed = false;
  // A record that another station removed while the form was open comes back under its own record
  // number when the change is saved (a file read by record number, such as the configuration
  // file); unset, it is added under a new number.
  bool keepNumber = false;

  // A text the form edits in place of part of the record (a control string's display text): the
  // record bytes it stands for and how it is filled again from the record buffer. When another
  // station changed the record, such a text keeps what the user made of it only where the user
  // changed its part of the record; every other one shows the file's version.
  struct Mirror {
    int offset;
    int length;
    std::function<void()> refill;
  };
  std::vector<Mirror> mirrors;

  // The save step wrote the file (ACTION is the caller's again); returns true to leave the page.
  std::function<bool()> afterWrite;

  // The main loop; returns when the page leaves.
  void run();

  // The save step: hold, read back by record number, compare with the baseline, then add, rewrite
  // or delete.
  Saved save();

  // Page state, open to the page's own hooks.
  rt::Screen& screen;
  rt::KeyedFile& file;
  int key;
  unsigned char* record;
  int length;
  Steps steps;
  std::vector<unsigned char> baseline;
  int fileAction;          // 1 add, 2 change (rewrite), 3 delete
  std::int64_t recno;      // record changed or deleted; 0 while adding
  std::int16_t callerAction;
  int pressed = 0;         // the key that ended the accept, for every field processed after it

  void takeBaseline();     // the record buffer becomes the baseline
  void revert();           // the baseline goes back into the record buffer

 private:
  bool leave_ = false;
  void stay(std::string_view message);  // a failed step: message, cursor to the name
  void fieldAction(int field, int k);
  void fitName();
};

}  // namespace kz7
