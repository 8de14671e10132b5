// The printer assignment form is still to come: until then F4 in the copies and file-name forms
// changes nothing, and the slots are shown again as they were.
#include "forms/forms.h"

namespace kz7 {

void UPDCNFG() {}

}  // namespace kz7
