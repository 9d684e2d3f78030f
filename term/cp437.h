#ifndef QV_TERM_CP437_H
#define QV_TERM_CP437_H

// Code page 437, the PC's character set, and Unicode.

#include <cstdint>

// The Unicode character shown for a code page 437 byte: the PC glyphs for 1-31 and 127
// (smileys, card suits, arrows, the house), U+0000 for 0.
char32_t cp437_to_unicode(uint8_t ch);

// The code page 437 byte for a Unicode character, or -1 when the code page has none. Code
// points 0-127 map to themselves; the PC glyphs of 1-31 and 127 map back to their bytes.
int unicode_to_cp437(char32_t c);

// Assembles UTF-8 bytes into characters, one byte at a time. Only well-formed sequences make
// a character: overlong forms, surrogates, code points beyond U+10FFFF and stray continuation
// bytes are refused. A sequence broken off by a byte that cannot continue it is dropped and
// that byte is taken as the start of what follows.
class Utf8Decoder {
  public:
    enum class Step {
        more,    // a sequence is under way
        done,    // a character is complete
        invalid, // the byte starts nothing; it is dropped
    };
    // Takes one byte; c is set when the result is done.
    Step feed(uint8_t byte, char32_t &c);
    // Drops a sequence under way (its end never came).
    void reset() { left_ = 0; }

  private:
    char32_t code_ = 0;
    int left_ = 0;       // continuation bytes still to come
    uint8_t low_ = 0x80; // range of the next continuation byte
    uint8_t high_ = 0xBF;
};

#endif
