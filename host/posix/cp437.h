// Code page 437 glyphs for the terminal: the table that all hosts share.
#pragma once

#include "host/cp437.h"

namespace host::posix {

using host::append_cp437_glyph;
using host::cp437_to_unicode;

}  // namespace host::posix
