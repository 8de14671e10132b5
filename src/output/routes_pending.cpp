// The report viewer is still to come. Until it is here it shows nothing, so the destination window
// simply comes back.
#include "output/output.h"

namespace kz7 {

void SHOW_FILE(const std::string&, unsigned char) {}

}  // namespace kz7
