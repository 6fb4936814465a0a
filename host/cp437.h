// Code page 437 as a screen shows it: every byte is one glyph, the control
// bytes included, as on the PC's text display. Shared by the hosts.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The Unicode character of a code page 437 byte; byte 0 is a blank.
char32_t cp437_to_unicode(uint8_t byte);

// Appends the glyph of a code page 437 byte to out, encoded in UTF-8.
void append_cp437_glyph(std::string& out, uint8_t byte);

}  // namespace host
