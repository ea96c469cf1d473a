#include "keymap.h"

namespace timegaps {

namespace {

// A key's code in one modifier state: none, a character code, or an extended
// key, which gives 0 and then its second code.
constexpr int none = -1;
constexpr int extended_flag = 0x100;
constexpr int ext(int second) {
  return extended_flag | second;
}

struct Entry {
  std::uint16_t virtual_key;
  int plain;
  int shifted;
  int with_ctrl;
  int with_alt;
};

// Virtual-key codes of the keys that have an entry.
constexpr std::uint16_t vk_numpad0 = 0x60;
constexpr std::uint16_t vk_numpad9 = 0x69;
constexpr std::uint16_t vk_a = 'A';
constexpr std::uint16_t vk_z = 'Z';

constexpr int letter_alt[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

constexpr Entry entries[] = {
    // Backspace, Tab, Enter, Esc, Space.
    {0x08, 8, 8, 127, ext(14)},
    {0x09, 9, ext(15), ext(148), ext(165)},
    {0x0d, 13, 13, 10, ext(166)},
    {0x1b, 27, 27, 27, ext(1)},
    {0x20, ' ', ' ', ' ', ext(57)},
    // Digits of the main block: Ctrl has a code only with 2 and 6.
    {'0', '0', ')', none, ext(129)},
    {'1', '1', '!', none, ext(120)},
    {'2', '2', '@', ext(3), ext(121)},
    {'3', '3', '#', none, ext(122)},
    {'4', '4', '$', none, ext(123)},
    {'5', '5', '%', none, ext(124)},
    {'6', '6', '^', 30, ext(125)},
    {'7', '7', '&', none, ext(126)},
    {'8', '8', '*', none, ext(127)},
    {'9', '9', '(', none, ext(128)},
    // Punctuation of the main block.
    {0xdc, '\\', '|', 28, ext(43)},
    {0xbf, '/', '?', none, ext(53)},
    {0xbd, '-', '_', 31, ext(130)},
    {0xbb, '=', '+', none, ext(131)},
    {0xdb, '[', '{', 27, ext(26)},
    {0xdd, ']', '}', 29, ext(27)},
    {0xba, ';', ':', none, ext(39)},
    {0xde, '\'', '"', none, ext(40)},
    {0xbc, ',', '<', none, ext(51)},
    {0xbe, '.', '>', none, ext(52)},
    {0xc0, '`', '~', none, ext(41)},
    // Page Up, Page Down, End, Home, the arrows, Insert, Delete.
    {0x21, ext(73), ext(73), ext(132), ext(153)},
    {0x22, ext(81), ext(81), ext(118), ext(161)},
    {0x23, ext(79), ext(79), ext(117), ext(159)},
    {0x24, ext(71), ext(71), ext(119), ext(151)},
    {0x25, ext(75), ext(75), ext(115), ext(155)},
    {0x26, ext(72), ext(72), ext(141), ext(152)},
    {0x27, ext(77), ext(77), ext(116), ext(157)},
    {0x28, ext(80), ext(80), ext(145), ext(160)},
    {0x2d, ext(82), ext(82), ext(146), ext(162)},
    {0x2e, ext(83), ext(83), ext(147), ext(163)},
    // The keypad's digits (Alt with them and Num Lock on has no code; see
    // key_code) and its * + - . / keys.
    {0x60, '0', '0', ext(146), ext(162)},
    {0x61, '1', '1', ext(117), ext(159)},
    {0x62, '2', '2', ext(145), ext(160)},
    {0x63, '3', '3', ext(118), ext(161)},
    {0x64, '4', '4', ext(115), ext(155)},
    {0x65, '5', '5', ext(143), ext(76)},
    {0x66, '6', '6', ext(116), ext(157)},
    {0x67, '7', '7', ext(119), ext(151)},
    {0x68, '8', '8', ext(141), ext(152)},
    {0x69, '9', '9', ext(132), ext(153)},
    {0x6a, '*', '*', ext(150), ext(55)},
    {0x6b, '+', '+', ext(144), ext(78)},
    {0x6d, '-', '-', ext(142), ext(74)},
    {0x6e, '.', '.', ext(147), ext(83)},
    {0x6f, '/', '/', ext(149), ext(164)},
    // F1 to F12.
    {0x70, ext(59), ext(84), ext(94), ext(104)},
    {0x71, ext(60), ext(85), ext(95), ext(105)},
    {0x72, ext(61), ext(86), ext(96), ext(106)},
    {0x73, ext(62), ext(87), ext(97), ext(107)},
    {0x74, ext(63), ext(88), ext(98), ext(108)},
    {0x75, ext(64), ext(89), ext(99), ext(109)},
    {0x76, ext(65), ext(90), ext(100), ext(110)},
    {0x77, ext(66), ext(91), ext(101), ext(111)},
    {0x78, ext(67), ext(92), ext(102), ext(112)},
    {0x79, ext(68), ext(93), ext(103), ext(113)},
    {0x7a, ext(133), ext(135), ext(137), ext(139)},
    {0x7b, ext(134), ext(136), ext(138), ext(140)},
};

// The code of a key press by the modifiers held, first match winning: Alt,
// then Ctrl, then Shift, then for letters the character the console reports.
int key_code(const Console_event& event) {
  const unsigned held = event.modifiers;
  if (event.virtual_key >= vk_a && event.virtual_key <= vk_z) {
    const int index = event.virtual_key - vk_a;
    if ((held & alt) != 0) return ext(letter_alt[index]);
    if ((held & ctrl) != 0) return index + 1;
    if ((held & shift) != 0) return 'A' + index;
    return event.character != 0 ? static_cast<unsigned char>(event.character) : 'a' + index;
  }
  for (const Entry& entry : entries) {
    if (entry.virtual_key != event.virtual_key) continue;
    if ((held & alt) != 0) {
      const bool keypad_digit = event.virtual_key >= vk_numpad0 && event.virtual_key <= vk_numpad9;
      // Alt with keypad digits types a character by its number instead.
      return keypad_digit && (held & num_lock) != 0 ? none : entry.with_alt;
    }
    if ((held & ctrl) != 0) return entry.with_ctrl;
    if ((held & shift) != 0) return entry.shifted;
    return entry.plain;
  }
  return none;
}

}  // namespace

int next_code(Key_decoder& decoder, const Console_event& event) {
  if (!event.is_key || !event.key_down) return -1;
  const int code = key_code(event);
  if (code == none) return -1;
  if ((code & extended_flag) == 0) return code;
  decoder.held = code & ~extended_flag;
  return 0;
}

int take_held(Key_decoder& decoder) {
  const int code = decoder.held;
  decoder.held = -1;
  return code;
}

}  // namespace timegaps
