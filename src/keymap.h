// The console key map: which keystrokes end the pause, and the code getch
// gives for each, after the PC keyboard's conventions. Platform-free, so that
// it is built and tested everywhere; the Windows console layer turns each
// console input record into a Console_event.
#pragma once

#include <cstdint>

namespace timegaps {

// Modifier state of a key event, as bits.
enum Modifier : unsigned {
  alt = 1u << 0,   // either Alt key
  ctrl = 1u << 1,  // either Ctrl key
  shift = 1u << 2,
  num_lock = 1u << 3,  // Num Lock is on
};

// One console input event.
struct Console_event {
  bool is_key = true;             // false for mouse, window-size and other events
  bool key_down = true;           // false for a key release
  std::uint16_t virtual_key = 0;  // the Windows virtual-key code
  unsigned modifiers = 0;         // Modifier bits
  char character = 0;             // the character the console reports for the key
};

// Turns console events into getch's codes. The second code of an extended key
// is held back for the next call.
struct Key_decoder {
  int held = -1;
};

// The code to give now for event: a character code, or 0 for an extended key
// (its second code is then held in decoder). -1 when the event does not end the
// wait: not a key press, a key with no entry, or a combination with no code.
int next_code(Key_decoder& decoder, const Console_event& event);

// The held-back second code of the last extended key, once; -1 when none.
int take_held(Key_decoder& decoder);

}  // namespace timegaps
