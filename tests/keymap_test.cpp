#include "keymap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace timegaps {
namespace {

constexpr int skipped = -1;

// A key press made as the console layer makes one: the key and the character
// set, the modifier bits added to those of a new event.
Console_event press(std::uint16_t virtual_key, unsigned modifiers = 0, char character = 0) {
  Console_event event;
  event.virtual_key = virtual_key;
  event.modifiers |= modifiers;
  event.character = character;
  return event;
}

struct Case {
  std::string name;
  Console_event event;
  int code;         // what next_code gives
  int second = -1;  // what take_held gives after it
};

// Adds the cases for a key that ends the wait with a character code in each
// modifier state but Alt, where it is extended.
void add_character_key(std::vector<Case>& cases, const std::string& name, std::uint16_t virtual_key,
                       int plain, int shifted) {
  cases.push_back({name, press(virtual_key, 0, static_cast<char>(plain)), plain});
  cases.push_back({"Shift+" + name, press(virtual_key, shift), shifted});
}

std::vector<Case> all_cases() {
  std::vector<Case> cases = {
      // Backspace, Tab, Enter, Esc, Space.
      {"Backspace", press(0x08), 8},
      {"Ctrl+Backspace", press(0x08, ctrl), 127},
      {"Tab", press(0x09), 9},
      {"Shift+Tab", press(0x09, shift), 0, 15},
      {"Enter", press(0x0d), 13},
      {"Ctrl+Enter", press(0x0d, ctrl), 10},
      {"Esc", press(0x1b), 27},
      {"Alt+Esc", press(0x1b, alt), 0, 1},
      {"Space", press(0x20), ' '},
      // Letters: Caps Lock shows in the reported character, Shift and Ctrl do not need it.
      {"a", press('A', 0, 'a'), 'a'},
      {"a with Caps Lock", press('A', 0, 'A'), 'A'},
      {"Shift+z", press('Z', shift, 'Z'), 'Z'},
      {"Ctrl+A", press('A', ctrl, 1), 1},
      {"Ctrl+Z", press('Z', ctrl, 26), 26},
      {"Ctrl+Shift+C", press('C', ctrl | shift, 3), 3},
      {"Alt+Q", press('Q', alt, 'q'), 0, 16},
      {"Alt+Ctrl+M takes Alt first", press('M', alt | ctrl), 0, 50},
      // Digits of the main block, and which Ctrl combinations have a code.
      {"0", press('0', 0, '0'), '0'},
      {"9", press('9', 0, '9'), '9'},
      {"Shift+1", press('1', shift, '!'), '!'},
      {"Ctrl+1", press('1', ctrl), skipped},
      {"Ctrl+2", press('2', ctrl), 0, 3},
      {"Ctrl+3", press('3', ctrl), skipped},
      {"Ctrl+6", press('6', ctrl), 30},
      {"Ctrl+0", press('0', ctrl), skipped},
      {"Alt+1", press('1', alt), 0, 120},
      // Punctuation: Ctrl has a code only with backslash, minus and the brackets.
      {"Ctrl+backslash", press(0xdc, ctrl), 28},
      {"Ctrl+minus", press(0xbd, ctrl), 31},
      {"Ctrl+left bracket", press(0xdb, ctrl), 27},
      {"Ctrl+right bracket", press(0xdd, ctrl), 29},
      {"Ctrl+slash", press(0xbf, ctrl), skipped},
      {"Ctrl+equals", press(0xbb, ctrl), skipped},
      {"Ctrl+semicolon", press(0xba, ctrl), skipped},
      {"Ctrl+apostrophe", press(0xde, ctrl), skipped},
      {"Ctrl+comma", press(0xbc, ctrl), skipped},
      {"Ctrl+full stop", press(0xbe, ctrl), skipped},
      {"Ctrl+grave", press(0xc0, ctrl), skipped},
      {"Alt+slash", press(0xbf, alt), 0, 53},
      // Cursor and editing keys are extended in every state.
      {"Up", press(0x26), 0, 72},
      {"Shift+Down", press(0x28, shift), 0, 80},
      {"Ctrl+Left", press(0x25, ctrl), 0, 115},
      {"Alt+Right", press(0x27, alt), 0, 157},
      {"Home", press(0x24), 0, 71},
      {"End", press(0x23), 0, 79},
      {"Page Up", press(0x21), 0, 73},
      {"Page Down", press(0x22), 0, 81},
      {"Insert", press(0x2d), 0, 82},
      {"Delete", press(0x2e), 0, 83},
      // The keypad: Alt with a digit types by number while Num Lock is on.
      {"keypad 7", press(0x67, num_lock), '7'},
      {"Ctrl+keypad 7", press(0x67, ctrl | num_lock), 0, 119},
      {"Alt+keypad 1, Num Lock on", press(0x61, alt | num_lock), skipped},
      {"Alt+keypad 0, Num Lock on", press(0x60, alt | num_lock), skipped},
      {"Alt+keypad 1, Num Lock off", press(0x61, alt), 0, 159},
      {"Alt+keypad *, Num Lock on", press(0x6a, alt | num_lock), 0, 55},
      {"keypad /", press(0x6f), '/'},
      {"keypad .", press(0x6e, num_lock), '.'},
      // F1 to F12.
      {"F1", press(0x70), 0, 59},
      {"F10", press(0x79), 0, 68},
      {"F11", press(0x7a), 0, 133},
      {"Shift+F12", press(0x7b, shift), 0, 136},
      {"Ctrl+F1", press(0x70, ctrl), 0, 94},
      {"Alt+F4", press(0x73, alt), 0, 107},
      // Keys with no entry never end the wait.
      {"Shift alone", press(0x10, shift), skipped},
      {"Ctrl alone", press(0x11, ctrl), skipped},
      {"Alt alone", press(0x12, alt), skipped},
      {"Caps Lock", press(0x14), skipped},
      {"Num Lock", press(0x90, num_lock), skipped},
      {"Pause", press(0x13), skipped},
      {"Print Screen", press(0x2c), skipped},
      {"left Windows key", press(0x5b), skipped},
      {"F13", press(0x7c), skipped},
      {"keypad separator", press(0x6c), skipped},
  };
  add_character_key(cases, "backslash", 0xdc, '\\', '|');
  add_character_key(cases, "slash", 0xbf, '/', '?');
  add_character_key(cases, "minus", 0xbd, '-', '_');
  add_character_key(cases, "equals", 0xbb, '=', '+');
  add_character_key(cases, "left bracket", 0xdb, '[', '{');
  add_character_key(cases, "right bracket", 0xdd, ']', '}');
  add_character_key(cases, "semicolon", 0xba, ';', ':');
  add_character_key(cases, "apostrophe", 0xde, '\'', '"');
  add_character_key(cases, "comma", 0xbc, ',', '<');
  add_character_key(cases, "full stop", 0xbe, '.', '>');
  add_character_key(cases, "grave", 0xc0, '`', '~');

  Console_event release = press('A', 0, 'a');
  release.key_down = false;
  cases.push_back({"key release", release, skipped});
  Console_event mouse = press(0);
  mouse.is_key = false;
  cases.push_back({"mouse or window-size event", mouse, skipped});
  return cases;
}

TEST(KeyMap, CodeOfEachKeystroke) {
  for (const Case& c : all_cases()) {
    Key_decoder decoder;
    EXPECT_EQ(next_code(decoder, c.event), c.code) << c.name;
    EXPECT_EQ(take_held(decoder), c.second) << c.name;
  }
}

TEST(KeyMap, EveryDigitLetterAndFunctionKeyHasAnEntry) {
  for (std::uint16_t key = '0'; key <= '9'; ++key) {
    Key_decoder decoder;
    EXPECT_EQ(next_code(decoder, press(key, 0, static_cast<char>(key))), key);
  }
  for (std::uint16_t key = 'A'; key <= 'Z'; ++key) {
    Key_decoder decoder;
    EXPECT_EQ(next_code(decoder, press(key, ctrl)), key - 'A' + 1);
    EXPECT_EQ(next_code(decoder, press(key, alt)), 0);
    EXPECT_GT(take_held(decoder), 0) << static_cast<char>(key);
  }
  for (std::uint16_t key = 0x60; key <= 0x69; ++key) {
    Key_decoder decoder;
    EXPECT_EQ(next_code(decoder, press(key, num_lock)), '0' + key - 0x60);
  }
  for (std::uint16_t key = 0x70; key <= 0x7b; ++key) {
    for (const unsigned modifiers : {0u, unsigned{shift}, unsigned{ctrl}, unsigned{alt}}) {
      Key_decoder decoder;
      EXPECT_EQ(next_code(decoder, press(key, modifiers)), 0);
      EXPECT_GT(take_held(decoder), 0) << "F" << key - 0x6f << " modifiers " << modifiers;
    }
  }
}

// The keys of the key map, by virtual-key code, and the rule of which
// combinations end the wait, as the keyboard's conventions state them rather
// than as the table holds them.
bool is_mapped(std::uint16_t key) {
  constexpr std::uint16_t others[] = {0x08, 0x09, 0x0d, 0x1b, 0x20, 0x2d, 0x2e, 0x6a,
                                      0x6b, 0x6d, 0x6e, 0x6f, 0xba, 0xbb, 0xbc, 0xbd,
                                      0xbe, 0xbf, 0xc0, 0xdb, 0xdc, 0xdd, 0xde};
  return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 0x21 && key <= 0x28) ||
         (key >= 0x60 && key <= 0x69) || (key >= 0x70 && key <= 0x7b) ||
         std::find(std::begin(others), std::end(others), key) != std::end(others);
}

struct Held {
  bool alt, ctrl, shift, num_lock;
};

bool ends_the_wait(std::uint16_t key, Held held) {
  if (!is_mapped(key)) return false;
  if (held.alt) return !(key >= 0x60 && key <= 0x69 && held.num_lock);
  if (!held.ctrl) return true;
  // Ctrl: no digit of the main block but 2 and 6, and not / = ; ' , . or `.
  if (key >= '0' && key <= '9') return key == '2' || key == '6';
  constexpr std::uint16_t no_ctrl[] = {0xbf, 0xbb, 0xba, 0xde, 0xbc, 0xbe, 0xc0};
  return std::find(std::begin(no_ctrl), std::end(no_ctrl), key) == std::end(no_ctrl);
}

TEST(KeyMap, EveryKeyInEveryModifierStateEndsTheWaitByTheRule) {
  for (unsigned key = 0; key <= 0xff; ++key) {
    for (unsigned state = 0; state < 16; ++state) {
      const Held held{(state & 1) != 0, (state & 2) != 0, (state & 4) != 0, (state & 8) != 0};
      const unsigned modifiers = (held.alt ? alt : 0u) | (held.ctrl ? ctrl : 0u) |
                                 (held.shift ? shift : 0u) | (held.num_lock ? num_lock : 0u);
      const auto virtual_key = static_cast<std::uint16_t>(key);
      Key_decoder decoder;
      const int code = next_code(decoder, press(virtual_key, modifiers));
      EXPECT_EQ(code >= 0, ends_the_wait(virtual_key, held))
          << "virtual key " << key << ", modifier state " << state << ": code " << code;
      // An extended key, and only one, holds back a second code.
      EXPECT_EQ(take_held(decoder) >= 0, code == 0)
          << "virtual key " << key << ", modifier state " << state;
    }
  }
}

TEST(KeyMap, HeldBackCodeIsGivenOnceAndSkippedEventsKeepIt) {
  Key_decoder decoder;
  EXPECT_EQ(next_code(decoder, press(0x26)), 0);
  Console_event release = press(0x26);
  release.key_down = false;
  EXPECT_EQ(next_code(decoder, release), skipped);
  EXPECT_EQ(take_held(decoder), 72);
  EXPECT_EQ(take_held(decoder), -1);
  EXPECT_EQ(next_code(decoder, press('X', 0, 'x')), 'x');
  EXPECT_EQ(take_held(decoder), -1);
}

}  // namespace
}  // namespace timegaps
