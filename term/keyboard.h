#ifndef QV_TERM_KEYBOARD_H
#define QV_TERM_KEYBOARD_H

// The keyboard beneath the key layer. Keys come as the key layer's codes: an ordinary
// character 1-255 (code page 437; Ctrl with a letter 1-26, Enter 0x0D, Esc 0x1B), or an
// extended key's scan code shifted left by 8 with a low byte of 0. 0 means no key. The
// terminal's keyboard never gives Ctrl-C (unless set_interrupt_key asks for it), Ctrl-Z or
// Ctrl-\: they interrupt, suspend or are dropped (term/signals.h).

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace platform {

class Keyboard {
  public:
    virtual ~Keyboard() = default;
    // The next key if one is waiting, else 0; never waits.
    virtual uint16_t read_key() = 0;
    // Whether a key is waiting.
    virtual bool key_waiting() = 0;
    // Waits until a key may be waiting, at most timeout_ms milliseconds (negative: no limit).
    virtual void wait_key(int timeout_ms) = 0;
};

// The mouse, where the terminal reports it (xterm's reporting in the SGR form). Off at start:
// set_mouse_reporting(true) asks the terminal to report button presses and the wheel; the
// terminal is asked to stop again when it is given back (at close, exit, suspension and a
// fatal signal) and asked again when it is taken back. A terminal that does not report is
// never asked, and nothing changes there. Each event comes as the key K_MOUSE; mouse_event()
// gives the last one, its column and row in screen cells (events outside the screen, on a
// left-out row, releases and motion are dropped). Shift with the mouse stays the terminal's own.
enum class MouseKind : uint8_t { none, press, wheel_up, wheel_down };
struct MouseEvent {
    MouseKind kind = MouseKind::none;
    int button = 0; // 1 left, 2 middle, 3 right; 0 for the wheel
    int column = 0;
    int row = 0;
};
const MouseEvent &mouse_event();
// Sets the last event (the terminal's keyboard does; tests script events with it).
void set_mouse_event(const MouseEvent &e);
void set_mouse_reporting(bool on);
bool mouse_reporting();
// Whether the open terminal reports the mouse (false without one).
bool mouse_reported();

// The keyboard in use: the installed one, else the open terminal's, else null.
Keyboard *keyboard();
void set_keyboard(Keyboard *k);

// Keys from a list, for tests. A 0 in the list is a poll that finds no key waiting (it is
// consumed by that poll). When a wait finds the list run out it gives the exhausted key, if one
// is set. Else it asks the exhausted handler, if one is set, for the key to give: a test
// installs one that records a failure with the test framework and then hands out a key that
// ends the loop under test (Esc, say), so that the test fails cleanly. Without either, or when
// the handler gives 0, the program ends with a message, so that a test whose script is too
// short fails instead of waiting for ever.
class ScriptedKeyboard : public Keyboard {
  public:
    // Called by each wait that finds the list run out while no exhausted key is set: the key
    // to hand out next, or 0 to end the program.
    using ExhaustedHandler = std::function<uint16_t()>;

    ScriptedKeyboard() = default;
    ScriptedKeyboard(std::initializer_list<uint16_t> keys) : keys_(keys) {}

    void push(uint16_t key) { keys_.push_back(key); }
    void push(std::initializer_list<uint16_t> keys) { keys_.insert(keys_.end(), keys); }
    // Each byte of text as an ordinary key.
    void type(std::string_view text);
    void set_exhausted_key(uint16_t key) { exhausted_key_ = key; }
    void set_exhausted_handler(ExhaustedHandler handler) { handler_ = std::move(handler); }
    size_t remaining() const { return keys_.size(); }
    void clear() { keys_.clear(); }

    uint16_t read_key() override;
    bool key_waiting() override;
    void wait_key(int timeout_ms) override;

    long reads = 0; // keys handed out

  private:
    std::deque<uint16_t> keys_;
    uint16_t exhausted_key_ = 0;
    ExhaustedHandler handler_;
};

} // namespace platform

#endif
