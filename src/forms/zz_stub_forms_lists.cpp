// TEMPORARY: stand-ins for the record forms until they are built, so that the lists link. Each does
// nothing and leaves ACTION as it was (nothing written). Delete this file when the forms arrive.
#include "forms/forms.h"

namespace kz7 {

void UPD_PRN() {}
void ADD_SIMILAR() {}
void UPDPORT() {}

}  // namespace kz7
