// The code page 437 glyphs that the terminal draws for each byte.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/cp437.h"

namespace {

using host::append_cp437_glyph;

std::string glyph(uint8_t byte) {
    std::string s;
    append_cp437_glyph(s, byte);
    return s;
}

TEST(Cp437, GlyphsInUtf8) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, " "},            // shown as a blank
        {0x01, "\u263A"},       // the control codes are symbols
        {0x07, "\u2022"},
        {0x08, "\u25D8"},
        {0x0A, "\u25D9"},
        {0x0D, "\u266A"},
        {0x1B, "\u2190"},       // ESC must never reach the terminal raw
        {0x1F, "\u25BC"},
        {0x20, " "},
        {'A', "A"},
        {0x7E, "~"},
        {0x7F, "\u2302"},
        {0x81, "\u00FC"},       // the German letters of the messages
        {0x84, "\u00E4"},
        {0x8E, "\u00C4"},
        {0x94, "\u00F6"},
        {0x99, "\u00D6"},
        {0x9A, "\u00DC"},
        {0xE1, "\u00DF"},
        {0x9E, "\u20A7"},
        {0xB0, "\u2591"},       // box drawing and blocks
        {0xC9, "\u2554"},
        {0xCD, "\u2550"},
        {0xDB, "\u2588"},
        {0xE0, "\u03B1"},
        {0xFE, "\u25A0"},
        {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(glyph(c.byte), c.utf8);
    }
}

TEST(Cp437, EveryByteHasItsOwnPrintableGlyph) {
    std::set<char32_t> seen;
    for (int b = 1; b < 256; ++b) {
        char32_t c = host::cp437_to_unicode(static_cast<uint8_t>(b));
        EXPECT_TRUE(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) << "byte " << b;
        EXPECT_TRUE(seen.insert(c).second) << "byte " << b << " shares its glyph";
    }
}

}  // namespace
