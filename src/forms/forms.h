// The record forms. Each is called with ACTION (1 add, 2 change, 3 delete) and the record in the
// file's record buffer, and sets ACTION to 0 when it wrote the file.
#pragma once

namespace kz7 {

void UPD_PRN();      // printer form, page 1
void UPD_PRN2();     // printer form, page 2 (called by page 1 only)
void ADD_SIMILAR();  // a new printer from the one in the record buffer
void UPDPORT();      // port form
void UPDCNFG();      // printer assignment form: the printer and port of the slots A to D (ACTION 2)

}  // namespace kz7
