#ifndef QV_PLATFORM_CP437_H
#define QV_PLATFORM_CP437_H

// Code page 437, the PC's character set, and Unicode.

#include <cstdint>

// The Unicode character shown for a code page 437 byte: the PC glyphs for 1-31 and 127
// (smileys, card suits, arrows, the house), U+0000 for 0.
char32_t cp437_to_unicode(uint8_t ch);

// The code page 437 byte for a Unicode character, or -1 when the code page has none. Code
// points 0-127 map to themselves; the PC glyphs of 1-31 and 127 map back to their bytes.
int unicode_to_cp437(char32_t c);

#endif
