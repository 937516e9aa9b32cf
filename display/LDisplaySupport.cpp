/*
 * Returns the library's version text, which is the LDISPLAY_VERSION definition.
 */
#include "LDisplaySupport.h"

namespace lumo {

const char* LDisplaySupportVersion() { return LDISPLAY_VERSION; }

} // namespace lumo
