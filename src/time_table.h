// The table of times: every pair of numbers written in one of the common
// shapes, found from its bytes with one multiplication and one load, which
// gives its time_of.
#pragma once

#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stream.h"

namespace timegaps::time_table {

// The common shapes are "H M", "H MM", "HH M" and "HH MM": each number
// decimal with no leading 0 ("0" alone is zero), one space between them and
// a space or a line feed after, which is taken with them as the next read
// would skip it. That is 4, 5 or 6 bytes. Every pair of those shapes is in
// the table with its time_of (minutes since midnight, out of range, or the
// stop pair), so that one lookup reads both numbers, checks their range and
// gives the time, where a byte at a time would take a load, a test and a
// branch for each byte. Anything else (other white space, a sign, a leading
// 0, hexadecimal, three digits or more, another byte after the minutes, a
// time that runs into the NUL at the buffer's end and may go on in the next
// fill) is not found, and the reader takes the way that reads it exactly.

static_assert(CHAR_BIT == 8, "a time's bytes are looked up in a 64-bit word");
static_assert(Input::past_end >= sizeof(std::uint64_t),
              "the word at any place up to the end's NUL lies in the input's buffer");

// The 8 bytes from from, from[0] lowest, taken one by one: word_at's way on a
// big-endian machine.
constexpr std::uint64_t word_of_bytes(const char* from) {
  std::uint64_t word{};
  for (int at = 7; at >= 0; --at)
    word = word << 8 | static_cast<unsigned char>(from[at]);
  return word;
}

// The 8 bytes from from, from[0] lowest, whatever the machine's byte order:
// on a little-endian one, one load.
inline std::uint64_t word_at(const char* from) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    return word;
  } else {
    return word_of_bytes(from);
  }
}

// Each length has a table of its own. A time's hash is its word times the
// length's multiplier, whose low 64 - 8 * Length bits are 0, so that the
// bytes after the time are multiplied out of the word and the hash has those
// low bits 0 too; above them the multiplier is odd, so that two different
// times of one length never have one hash. The hash's top place_bits are
// the time's place: each multiplier is one that gives every pair of its
// length a place of its own (the table's making checks), in the smallest
// table where one was found (a search of random multipliers: at the next
// size down, the fewest places shared were 384 of 4096 for 5 bytes and 1777
// of 16384 for 6).
template <std::size_t Length>
struct Shape;
template <>
struct Shape<4> {
  static constexpr int place_bits = 8;
  static constexpr std::uint64_t multiplier = std::uint64_t{0x6643ba47cdf330ff} << 32;
};
template <>
struct Shape<5> {
  static constexpr int place_bits = 13;
  static constexpr std::uint64_t multiplier = std::uint64_t{0x1c314a39f66f3ec9} << 24;
};
template <>
struct Shape<6> {
  static constexpr int place_bits = 15;
  static constexpr std::uint64_t multiplier = std::uint64_t{0x8a0de86d3aead809} << 16;
};

template <std::size_t Length>
constexpr std::uint64_t hash_of(std::uint64_t word) {
  return word * Shape<Length>::multiplier;
}
template <std::size_t Length>
constexpr std::size_t place_of(std::uint64_t hash) {
  return static_cast<std::size_t>(hash >> (64 - Shape<Length>::place_bits));
}

// An entry is a time's hash with its time_of in its low bits, added with an
// exclusive or; the hash looked up, taken off the same way, leaves the time
// where the two hashes are one, else a value above 0xffff (two hashes
// differ above their 16 low bits, which are 0). An empty place holds
// no_time, which leaves at least 0xffff.
inline constexpr std::uint64_t time_bits = 0xfff;
inline constexpr std::uint64_t no_time = 0xffff;
static_assert((no_time & 0xffff) > time_bits, "an empty place gives no time, whatever the hash");

template <std::size_t Length>
using Table = std::array<std::uint64_t, std::size_t{1} << Shape<Length>::place_bits>;

struct Tables {
  Table<4> of_4;
  Table<5> of_5;
  Table<6> of_6;
};

// Made at compile time, once, in time_table.cpp.
extern const Tables tables;

template <std::size_t Length>
constexpr const Table<Length>& table_of(const Tables& all) {
  if constexpr (Length == 4) {
    return all.of_4;
  } else if constexpr (Length == 5) {
    return all.of_5;
  } else {
    return all.of_6;
  }
}

// What the table holds for the Length bytes at from: their time_of, at most
// time_bits, when they are a pair of the common shapes, else a value above
// 0xfffe.
template <std::size_t Length>
inline std::uint64_t look_up_time(const char* from) {
  const std::uint64_t hash = hash_of<Length>(word_at(from));
  return table_of<Length>(tables)[place_of<Length>(hash)] ^ hash;
}

// The same for a length known only when the program runs: 4, 5 or 6.
inline std::uint64_t look_up_time(const char* from, std::size_t length) {
  switch (length) {
    case 4:
      return look_up_time<4>(from);
    case 5:
      return look_up_time<5>(from);
    default:
      return look_up_time<6>(from);
  }
}

}  // namespace timegaps::time_table
