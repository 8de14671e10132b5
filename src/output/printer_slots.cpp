#include "output/printer_slots.h"

#include <cstring>

#include "forms/forms.h"
#include "forms/prsetupx.h"
#include "frame/globals.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

int SLOT_ITEM = 1;  // the slot menu's item

}  // namespace

void loadPrinterSlots() {
  KZ7CNFG().get(1);
  if (rt::errorCode() != 0) {  // no record yet: every slot is empty
    const char last = CFG.LASTPNTR[0];
    rt::clearRecord(KZ7CNFG_DEF(), reinterpret_cast<unsigned char*>(&CFG), rt::Clear::Blank);
    CFG.LASTPNTR[0] = last;
  }
  for (int item = 1; item <= 4; ++item) {
    std::memcpy(PRN.ID, cfgSlot(item).printer, sizeof PRN.ID);
    KZ7PNTR().getByKey(PNTR_KEY);
    if (rt::errorCode() != 0)
      rt::clearRecord(KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&PRN), rt::Clear::Blank);
  }
}

int slotItem() {
  const char c = CFG.LASTPNTR[0];
  return c >= 'A' && c <= 'D' ? c - 'A' + 1 : 0;
}

void setSlotItem(int item) {
  if (item >= 1 && item <= 4) CFG.LASTPNTR[0] = static_cast<char>('A' + item - 1);
}

bool takeSlot(rt::Screen& form, int slotField, bool needPort) {
  const CfgSlot s = cfgSlot(slotItem());
  if (rt::blankField(std::string_view(s.printer, sizeof CFG.PNTRA)) ||
      (needPort && rt::blankField(std::string_view(s.port, sizeof CFG.PORTA)))) {
    rt::beep();
    form.select(slotField);
    return false;
  }
  std::memcpy(CTL_PRINTER, s.printer, sizeof CTL_PRINTER);
  std::memcpy(PRINT_PORT, s.port, sizeof PRINT_PORT);
  return true;
}

void storeSlot() {
  const CfgRecord shown = CFG;
  KZ7CNFG().hold();
  KZ7CNFG().get(1);
  if (rt::errorCode() != 0) {
    CFG = shown;
    rt::clearError();
    return;
  }
  CFG.LASTPNTR[0] = shown.LASTPNTR[0];
  KZ7CNFG().put();  // the write ends the hold
  if (rt::errorCode() != 0) KZ7CNFG().release();
  rt::clearError();
}

void changePrinters(rt::Screen& form) {
  ACTION = 2;
  UPDCNFG();
  loadPrinterSlots();
  showSlotForm(form);
  form.selectCurrent();
}

rt::ScreenDef slotFormWindow(int boxRows, int divider, const std::string& help) {
  rt::ScreenDef d;
  d.rows = boxRows + 1;
  d.cols = 51;
  d.help = help;
  d.items = {
      rt::area(2, 1, boxRows - 2, 50, rt::colour::WhiteOnBlue),
      rt::shadow(2, 51, boxRows - 1, 1, rt::colour::DarkGreyOnBlack),
      rt::shadow(boxRows + 1, 2, 1, 50, rt::colour::DarkGreyOnBlack),
      rt::doubleBox(1, 1, boxRows, 50, rt::colour::LightMagentaOnBlue),
      rt::text(divider, 1, "\xC7" + std::string(48, '\xC4') + "\xB6", rt::colour::LightMagentaOnBlue),
  };
  return d;
}

rt::Field slotMenu(int row, int col, int itemRow, int itemCol, int attr, int hiAttr) {
  rt::Field m = rt::menu({{itemRow, itemCol, "A"}, {itemRow + 1, itemCol, "B"}, {itemRow + 2, itemCol, "C"},
                          {itemRow + 3, itemCol, "D"}},
                         attr, hiAttr);
  m.row = row;
  m.col = col;
  m.index = &SLOT_ITEM;
  return m;
}

void showSlotForm(rt::Screen& form) {
  SLOT_ITEM = slotItem();
  form.display();
}

int acceptSlotForm(rt::Screen& form) {
  form.clearAlerts();
  form.alert(rt::key::CtrlEnter);
  form.alert(rt::key::CtrlEsc);
  form.alert(rt::key::F4);
  const int f = form.accept();
  if (rt::keycode() == rt::key::CtrlEnter) form.update();
  setSlotItem(SLOT_ITEM);
  return f;
}

}  // namespace kz7
