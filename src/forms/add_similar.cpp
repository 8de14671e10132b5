// ADD_SIMILAR: a new printer from the one in the record buffer. The printer form opens in add mode
// with every control string of that printer filled in and an empty name.
#include <cstring>

#include "forms/forms.h"
#include "frame/globals.h"
#include "records/records.h"
#include "runtime/term/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

// No visible content: two hidden steps in one cell at the default place.
rt::ScreenDef addSimilarScreen() {
  rt::ScreenDef d;
  d.rows = 1;
  d.cols = 1;
  d.fields = {rt::hidden(1, 1), rt::hidden(1, 1)};
  return d;
}

}  // namespace

void ADD_SIMILAR() {
  namespace key = rt::key;
  rt::Screen s(addSimilarScreen());
  rt::hideCursor();
  s.display();
  s.alert(key::CtrlEnter);
  s.alert(key::CtrlEsc);
  for (;;) {
    const int field = s.accept();
    const int k = rt::keycode();
    if (k == key::CtrlEsc) return;
    if (k == key::CtrlEnter) {
      s.completeAll();
      continue;
    }
    if (field == 1) {
      if (k == key::Esc) return;
    } else if (field == 2) {
      if (ACTION == 3) {
        ACTION = 0;
        return;
      }
      ACTION = 1;
      rt::setField(PRN.ID, "");
      UPD_PRN();
      if (ACTION == 0) return;
      // The form was left without saving: field 1 completes with the key that ended it, so Esc
      // and Ctrl-Esc end here as well.
      s.select(1);
    }
  }
}

}  // namespace kz7
