#ifndef QV_TERM_TERMINAL_IMPL_H
#define QV_TERM_TERMINAL_IMPL_H

// Internals of the terminal display shared by its sources (display, keys, probe).

#include <map>
#include <string>
#include <termios.h>
#include <vector>

#include "term/terminal.h"

namespace platform {

// What the terminal type's description says, read before the terminal is taken over.
struct TermCaps {
    bool can_drive = false;   // cursor addressing, not a hardcopy or generic type
    std::string reset;        // leave the alternate screen, show the cursor, plain attributes
    std::string underline_on; // cursor style: steady underline (empty when not available)
    std::string block_on;     // cursor style: steady block (empty when not available)
    std::string style_reset;  // cursor style: the terminal's own
    std::string why_not;      // when the type cannot be driven: what it lacks
};

// Reads the description of term (null: $TERM) for the terminal on fd. False when unknown.
bool terminal_probe(const char *term, int fd, TermCaps &caps);

// The cursor-style sequences of a terminal type named name: from its description's Ss and Se
// (null when it has none) where Ss is there, else the usual ones (CSI Ps SP q) for types
// known to take them: xterm and its kin, tmux, and screen types inside tmux. All empty when
// the terminal is not known to take them.
struct CursorStyles {
    std::string underline, block, reset;
};
CursorStyles cursor_styles(const char *name, const char *ss, const char *se, bool in_tmux);

// Key code of a terminal key, and the terminal's extra key sequences.
class KeyDecoder {
  public:
    // Teaches the open screen the escape sequences of keys its description may lack
    // (Ctrl with arrows, Home/End variants) and learns the codes of the extended names.
    void setup();
    // The key code for a result of wget_wch: is_key for a function key code, else a
    // character. 0 when the key has no code here (it is dropped).
    uint16_t decode(bool is_key, unsigned value) const;

  private:
    std::map<int, uint16_t> extra_;
};

class TerminalKeyboard : public Keyboard {
  public:
    explicit TerminalKeyboard(TerminalDisplay &display) : display_(display) {}
    uint16_t read_key() override;
    bool key_waiting() override;
    void wait_key(int timeout_ms) override;
    KeyDecoder decoder;

  private:
    uint16_t fetch(int timeout_ms);
    uint16_t character(int first);
    uint16_t after_escape();
    uint16_t mouse_report();
    TerminalDisplay &display_;
    uint16_t pending_ = 0;
};

} // namespace platform

#endif
