/*
 * Fills the three lookup tables at compile time by writing out each pair from 0 0 to 99 99 with
 * both endings, hashing its bytes and storing its code at the hash's place. The build stops if two
 * pairs land on one place.
 */
#include "time_table.h"

#include "number.h"

namespace timegaps::time_table {

namespace {

// The word of the pair hours minutes in its common shape, followed by
// after, as word_at reads it, and its length.
struct Written {
  std::uint64_t word;
  std::size_t length;
};

// The first character goes in the lowest byte: 9, 5 and a space give 0x20352039, length 4.
constexpr Written written(int hours, int minutes, char after) {
  Written pair{0, 0};
  const auto put = [&pair](int byte) {
    pair.word |= static_cast<std::uint64_t>(byte) << (8 * pair.length++);
  };
  if (hours >= 10) put('0' + hours / 10);
  put('0' + hours % 10);
  put(' ');
  if (minutes >= 10) put('0' + minutes / 10);
  put('0' + minutes % 10);
  put(after);
  return pair;
}

template <std::size_t Length>
constexpr bool put(Table<Length>& table, std::uint64_t word, std::uint64_t code) {
  const std::uint64_t hash = hash_of<Length>(word);
  std::uint64_t& entry = table[place_of<Length>(hash)];
  // No stored entry can equal no_time: the hash's low 16 bits are 0 and the code stays within
  // time_bits.
  if (entry != no_time) return false;
  entry = hash ^ code;
  return true;
}

struct Made {
  Tables tables;
  bool every_pair_placed;  // each in a place of its own
};

constexpr Made made = [] {
  Made table{};
  // Must come before any put, which would take a zeroed place as occupied.
  table.tables.of_4.fill(no_time);
  table.tables.of_5.fill(no_time);
  table.tables.of_6.fill(no_time);
  table.every_pair_placed = true;
  // Runs past 23 59 so that out-of-range pairs and the stop pair are found too.
  for (int hours = 0; hours <= 99; ++hours) {
    for (int minutes = 0; minutes <= 99; ++minutes) {
      const std::uint64_t code = time_of(hours, minutes);
      for (const char after : {' ', '\n'}) {
        const Written pair = written(hours, minutes, after);
        const bool placed = pair.length == 4   ? put<4>(table.tables.of_4, pair.word, code)
                            : pair.length == 5 ? put<5>(table.tables.of_5, pair.word, code)
                                               : put<6>(table.tables.of_6, pair.word, code);
        table.every_pair_placed = table.every_pair_placed && placed;
      }
    }
  }
  return table;
}();
static_assert(made.every_pair_placed);
static_assert(time_stop <= time_bits);

}  // namespace

constinit const Tables tables = made.tables;

}  // namespace timegaps::time_table
