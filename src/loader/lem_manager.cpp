#include "loader/lem_manager.h"

namespace kz7 {

// Every module of this program is linked into its image; until stub modules exist there is no body
// to keep, so the loader chooses no store and leaves the parameter as it is.
void LEM_MANAGER(unsigned char (&param)[2]) { (void)param; }

}  // namespace kz7
