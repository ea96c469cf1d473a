#include "number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "memory_streams.h"

namespace timegaps {
namespace {

using testing::Memory_source;

struct Read {
  Read_status status;
  std::int32_t value;
};

bool operator==(const Read& a, const Number_read& b) {
  return a.status == b.status && (a.status != Read_status::number || a.value == b.value);
}

constexpr auto number = Read_status::number;

// What a read of a time says when the read of a number that ends it says
// status.
constexpr Time_status time_status(Read_status status) {
  switch (status) {
    case Read_status::number:
      return Time_status::time;
    case Read_status::not_a_number:
      return Time_status::not_numbers;
    default:
      return Time_status::end_of_input;
  }
}
constexpr auto junk = Read_status::not_a_number;
constexpr auto end = Read_status::end_of_input;
constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();

struct Case {
  const char* name;
  std::string input;
  std::vector<Read> reads;  // read_number called once for each, in order
  std::string left;         // what the reads leave in the input, past white space
};

// How a case's reads are made: each with read_number, or two at a time with
// read_time, as the entry loop reads a time (its place held, and returned to
// the input for a read a byte at a time), which stops at the first read that
// is not a number (a last single read is then made with read_number); its
// guess of a time's length starts at each of the lengths it looks up.
enum class Reads { one_by_one, in_pairs_from_4, in_pairs_from_5, in_pairs_from_6 };

// Makes the reads of c from in, checking each result.
void check_reads(const Case& c, Input& in, Reads how, const std::string& where) {
  std::size_t length = static_cast<std::size_t>(how) + 3;
  for (std::size_t i = 0; i < c.reads.size();) {
    const Read& hours = c.reads[i];
    if (how == Reads::one_by_one || i + 1 == c.reads.size()) {
      const Number_read got = read_number(in);
      EXPECT_TRUE(hours == got) << c.name << ", " << where << ", read " << i << ": status "
                                << static_cast<int>(got.status) << ", value " << got.value;
      ++i;
      continue;
    }
    Output none;
    Held_streams held(in, none);
    const Time_read got = read_time(held, in, length);
    held.return_to_streams();
    const Read& minutes = c.reads[i + 1];
    const bool both = hours.status == number;
    const Read_status status = both ? minutes.status : hours.status;
    const bool ok = got.status == time_status(status) &&
                    (status != number || got.time == time_of(hours.value, minutes.value));
    EXPECT_TRUE(ok) << c.name << ", " << where << ", pair from read " << i << ": status "
                    << static_cast<int>(got.status) << ", time " << got.time;
    i += both ? 2 : 1;
  }
}

// Runs the reads of c over its input, given out in the pieces that cuts (at
// ascending offsets) make of it, one piece per fill: a number or token split
// across two fills must read the same as one that is not.
void run_cut_case(const Case& c, const std::vector<std::size_t>& cuts, const std::string& how) {
  for (const Reads reads : {Reads::one_by_one, Reads::in_pairs_from_4, Reads::in_pairs_from_5,
                            Reads::in_pairs_from_6}) {
    Memory_source source;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
      source.pieces.push_back(c.input.substr(from, cut - from));
      from = cut;
    }
    source.pieces.push_back(c.input.substr(from));
    Input in;
    testing::attach(in, source);
    // The first fill made before the first read, as the reads after it find the
    // buffer: a number that lies wholly in it is read straight from it.
    (void)peek(in);
    const std::string where =
        how + (reads == Reads::one_by_one
                   ? ""
                   : ", in pairs from length " + std::to_string(static_cast<int>(reads) + 3));
    check_reads(c, in, reads, where);
    // A read may take the white-space byte after its number, which the next
    // read would skip anyway, so what is left is compared from the first byte
    // that is not white space.
    while (detail::is_space(peek(in)))
      take(in);
    std::string left;
    for (int byte = peek(in); byte != -1; byte = peek(in)) {
      left.push_back(static_cast<char>(byte));
      take(in);
    }
    EXPECT_EQ(c.left, left) << c.name << ", " << where;
    // Every fill is given 64 KiB, as much as a pipe holds; the buffer has
    // room after them for the end mark and the bytes after it, which a look
    // at 8 bytes at once that starts at the mark reads.
    EXPECT_EQ(source.most_room, std::size_t{64} * 1024) << c.name << ", " << where;
  }
}

// The same, given out in pieces of piece_size bytes.
void run_case(const Case& c, std::size_t piece_size) {
  std::vector<std::size_t> cuts;
  for (std::size_t cut = piece_size; cut < c.input.size(); cut += piece_size)
    cuts.push_back(cut);
  run_cut_case(c, cuts, "piece size " + std::to_string(piece_size));
}

std::vector<Case> all_cases() {
  return {
      // White space and decimal.
      {"decimal", "8 20", {{number, 8}, {number, 20}}, ""},
      {"every kind of white space", " \t\n\v\f\r17\n", {{number, 17}}, ""},
      {"bytes just outside the white space range",
       "\b5 \x0e"
       "6 !7 \x1f"
       "8",
       {{junk, 0}, {junk, 0}, {junk, 0}, {junk, 0}},
       ""},
      {"one, two and three digits",
       "7\t42\n123 5",
       {{number, 7}, {number, 42}, {number, 123}, {number, 5}},
       ""},
      {"number ends at the first other byte", "12:30", {{number, 12}}, ":30"},
      {"the byte after the digits, then white space",
       "7: 5",
       {{number, 7}, {junk, 0}, {number, 5}},
       ""},
      // A digit and white space three bytes after two digits, and just before
      // them, where only the byte after the digits may end the number.
      {"two digits, another byte, then a digit and white space",
       "7  12:3 4",
       {{number, 7}, {number, 12}, {junk, 0}, {number, 4}},
       ""},
      {"no white space needed between tokens",
       "1-2+3",
       {{number, 1}, {number, -2}, {number, 3}},
       ""},
      // Signs.
      {"minus", "-1 30", {{number, -1}, {number, 30}}, ""},
      {"plus", "+7", {{number, 7}}, ""},
      {"minus zero", "-0", {{number, 0}}, ""},
      {"sign then hex and octal", "-0x10 +010", {{number, -16}, {number, 8}}, ""},
      // Bases.
      {"hexadecimal", "0x17 0X1e 0xaBc", {{number, 23}, {number, 30}, {number, 0xabc}}, ""},
      {"hex stops at a non-hex byte", "0x1g", {{number, 1}, {junk, 0}}, ""},
      // Each end of the three hex digit ranges, then the byte just outside it.
      {"hex digits at the ends of their ranges",
       "0x0 0x9 0xa 0xf 0XA 0XF",
       {{number, 0}, {number, 9}, {number, 10}, {number, 15}, {number, 10}, {number, 15}},
       ""},
      {"hex stops just outside each range",
       "0x1/ 0x1: 0x1@ 0x1G 0x1` 0x1g",
       {{number, 1},
        {junk, 0},
        {number, 1},
        {junk, 0},
        {number, 1},
        {junk, 0},
        {number, 1},
        {junk, 0},
        {number, 1},
        {junk, 0},
        {number, 1},
        {junk, 0}},
       ""},
      {"no hex digit just outside each range",
       "0x/ 0x: 0x@ 0xG 0x` 0xg 0x0",
       {{junk, 0}, {junk, 0}, {junk, 0}, {junk, 0}, {junk, 0}, {junk, 0}, {number, 0}},
       ""},
      {"octal", "010 030 0777", {{number, 8}, {number, 24}, {number, 0777}}, ""},
      {"octal stops at 8 or 9", "078", {{number, 7}, {number, 8}}, ""},
      {"lone zero leaves the next byte", "08", {{number, 0}, {number, 8}}, ""},
      {"09 05 gives 0 9 and leaves 05", "09 05", {{number, 0}, {number, 9}}, "05"},
      {"zero before white space", "0 0", {{number, 0}, {number, 0}}, ""},
      {"two zeros are one octal zero", "00 5", {{number, 0}, {number, 5}}, ""},
      {"zero before a letter", "0z", {{number, 0}, {junk, 0}}, ""},
      {"stop pair in hex and octal", "0x63 0143", {{number, 99}, {number, 99}}, ""},
      // Beyond 32 bits: every digit taken, the value saturates.
      {"largest 32-bit values", "2147483647 -2147483648", {{number, max32}, {number, min32}}, ""},
      {"just beyond 32 bits", "2147483648 -2147483649", {{number, max32}, {number, min32}}, ""},
      {"2^32 + 8 does not wrap to 8", "4294967304 0", {{number, max32}, {number, 0}}, ""},
      {"eleven digits below 2^31 times ten",
       "11000000000 -11000000000",
       {{number, max32}, {number, min32}},
       ""},
      {"twenty nines", "99999999999999999999 99", {{number, max32}, {number, 99}}, ""},
      {"long hex and octal",
       "0xffffffffffffffffff1 -07777777777777777777777",
       {{number, max32}, {number, min32}},
       ""},
      {"a thousand zeros then 5", std::string(1000, '0') + "5 x", {{number, 5}}, "x"},
      // Input that is not a number: the whole run of non-white-space is taken.
      {"letters", "abc 5", {{junk, 0}, {number, 5}}, ""},
      {"colon of 9:30", "9:30 1", {{number, 9}, {junk, 0}, {number, 1}}, ""},
      {"lone sign", "- 5", {{junk, 0}, {number, 5}}, ""},
      {"sign before a letter", "+x7 6", {{junk, 0}, {number, 6}}, ""},
      {"double sign", "--5 6", {{junk, 0}, {number, 6}}, ""},
      {"bytes next to the signs are no sign",
       "*5 ,5 ,-5 .5 6",
       {{junk, 0}, {junk, 0}, {junk, 0}, {junk, 0}, {number, 6}},
       ""},
      {"0x with no hex digit", "0x 4", {{junk, 0}, {number, 4}}, ""},
      {"0x before a letter", "0xg1 4", {{junk, 0}, {number, 4}}, ""},
      {"NUL byte", std::string("\0\0 3", 4), {{junk, 0}, {number, 3}}, ""},
      {"bytes above 127", "\xc3\xa9t\xe9 2", {{junk, 0}, {number, 2}}, ""},
      {"junk stops at white space", "a\tb\nc", {{junk, 0}, {junk, 0}, {junk, 0}}, ""},
      // The end of the input.
      {"empty input", "", {{end, 0}, {end, 0}}, ""},
      {"only white space", " \n\t ", {{end, 0}}, ""},
      {"number at the very end", "23", {{number, 23}, {end, 0}}, ""},
      {"sign at the very end", "-", {{junk, 0}, {end, 0}}, ""},
      {"0x at the very end", "0x", {{junk, 0}, {end, 0}}, ""},
  };
}

TEST(ReadNumber, TableOfCasesInOnePiece) {
  for (const Case& c : all_cases())
    run_case(c, 1 << 20);
}

TEST(ReadNumber, TableOfCasesOneByteAtATime) {
  for (const Case& c : all_cases())
    run_case(c, 1);
}

TEST(ReadNumber, TableOfCasesCutOnceAtEveryByte) {
  // The end of the first fill falls in turn inside the white space, a sign,
  // a "0x", a number and the byte after it.
  for (const Case& c : all_cases()) {
    for (std::size_t cut = 1; cut < c.input.size(); ++cut)
      run_cut_case(c, {cut}, "cut at " + std::to_string(cut));
  }
}

TEST(ReadNumber, LongJunkRunIsSkippedWhole) {
  // Far longer than the input buffer, so the skip has to stream across fills.
  const std::string input = std::string(5 * sizeof(Input::buffer) + 3, 'q') + " 12";
  run_case({"long junk", input, {{junk, 0}, {number, 12}}, ""}, 4096);
}

// The word of 8 bytes is the same loaded at once and taken byte by byte (the
// way of a big-endian machine), the first byte lowest; taken byte by byte it
// reads those 8 and no more, as a constant expression cannot read past its
// array.
constexpr char eight_bytes[8] = {1, 2, 3, 4, 5, 6, 7, '\xf8'};
static_assert(time_table::word_of_bytes(eight_bytes) == 0xf807060504030201u);

TEST(ReadTime, TheWordOfEightBytesHasTheFirstLowest) {
  const char bytes[] = "\x01\x02\x03\x04\x05\x06\x07\xf8\x09";
  for (std::size_t from = 0; from < 2; ++from) {
    EXPECT_EQ(time_table::word_of_bytes(bytes + from), time_table::word_at(bytes + from)) << from;
  }
  EXPECT_EQ(time_table::word_of_bytes(bytes), 0xf807060504030201u);
  EXPECT_EQ(time_table::word_of_bytes(bytes + 1), 0x09f8070605040302u);
}

// Every pair of the common shapes, followed by a space or a line feed, is
// looked up as its time_of, each in a place of its own; nothing else is in
// the tables; and the bytes of such a pair read at another length, or with
// another byte after them, are not found.
template <std::size_t Length>
void count_entries(std::size_t& entries) {
  for (const std::uint64_t entry : time_table::table_of<Length>(time_table::tables))
    entries += entry == time_table::no_time ? 0 : 1;
}

TEST(ReadTime, TheTablesHoldEveryPairOfTheCommonShapesAndNothingElse) {
  std::size_t pairs = 0;
  for (int hours = 0; hours <= 99; ++hours) {
    for (int minutes = 0; minutes <= 99; ++minutes) {
      for (const char after : {' ', '\n'}) {
        std::string text = std::to_string(hours);
        text.append(" ").append(std::to_string(minutes)).push_back(after);
        const std::size_t length = text.size();
        text.resize(16, 'x');
        EXPECT_EQ(time_table::look_up_time(text.data(), length), time_of(hours, minutes)) << text;
        ++pairs;
        for (const std::size_t other : {std::size_t{4}, std::size_t{5}, std::size_t{6}}) {
          if (other != length) {
            EXPECT_GT(time_table::look_up_time(text.data(), other), time_table::time_bits)
                << text << ", as " << other << " bytes";
          }
        }
        for (const char instead : {'\t', '\r', '\0', '0', 'x', ':'}) {
          std::string changed = text;
          changed[length - 1] = instead;
          EXPECT_GT(time_table::look_up_time(changed.data(), length), time_table::time_bits)
              << text << ", then " << static_cast<int>(instead);
        }
      }
    }
  }
  std::size_t entries = 0;
  count_entries<4>(entries);
  count_entries<5>(entries);
  count_entries<6>(entries);
  EXPECT_EQ(entries, pairs);
}

// What a series of reads of times gives, each read's status, and its time
// when it is one.
using Time_reads = std::vector<std::pair<Time_status, std::uint32_t>>;

// Reads times from input given out in pieces until the end: with read_time,
// as the entry loop reads them (looked up where the guess of their length,
// which starts at guess, or another length finds them), or with the byte
// reader alone, which says what a time is.
enum class Time_reader { looked_up, byte_by_byte };
Time_reads read_times(const std::vector<std::string>& pieces, Time_reader reader,
                      std::size_t guess) {
  Memory_source source;
  source.pieces = pieces;
  auto in = std::make_unique<Input>();
  testing::attach(*in, source);
  Time_reads reads;
  for (Time_status status = Time_status::time; status != Time_status::end_of_input;) {
    Time_read read{};
    if (reader == Time_reader::looked_up) {
      Output none;
      Held_streams held(*in, none);
      read = read_time(held, *in, guess);
      held.return_to_streams();
    } else {
      read = detail::read_time_across_fills(*in);
    }
    status = read.status;
    reads.emplace_back(status, status == Time_status::time ? read.time : 0);
  }
  return reads;
}

// Whether the times read from the pieces are the same both ways, from every
// first guess; the first difference is reported.
void expect_same_times(const std::vector<std::string>& pieces, const std::string& name) {
  const Time_reads expected = read_times(pieces, Time_reader::byte_by_byte, 4);
  for (const std::size_t guess : {std::size_t{4}, std::size_t{5}, std::size_t{6}}) {
    const Time_reads got = read_times(pieces, Time_reader::looked_up, guess);
    const auto [differs, _] =
        std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    EXPECT_TRUE(got.size() == expected.size() && differs == got.end())
        << name << ", first guess " << guess << ": read " << (differs - got.begin()) << " of "
        << got.size() << " (" << expected.size() << " read byte by byte)";
  }
}

// The input cut into pieces of size bytes, the last one shorter.
std::vector<std::string> cut(const std::string& input, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t from = 0; from < input.size(); from += size)
    pieces.push_back(input.substr(from, size));
  return pieces;
}

// Every time whose numbers are 0 to 99, in the shapes that are looked up and
// in the shapes next to them, which are not (a leading 0, other white space
// or more of it, a byte after the minutes that is no white space, and more
// digits): read both ways, the buffer's end falling at every place in them
// in turn, as pieces of every size from 1 to 13 bytes put it there.
TEST(ReadTime, LookedUpAsTheByteReaderReadsIt) {
  const std::vector<std::string> befores = {"", "0", " ", "\t", "\n"};
  const std::vector<std::string> betweens = {" ", "  ", "\t", "\n", " 0", " +"};
  const std::vector<std::string> afters = {" ",  "\n", "\r", "\t", "\v",
                                           "\f", "x",  "5",  ":",  std::string(1, '\0')};
  std::string input;
  std::size_t variant = 0;
  for (int hours = 0; hours <= 99; ++hours) {
    for (int minutes = 0; minutes <= 99; ++minutes) {
      // Each shape, and each of the others in turn, in a series of them.
      for (int of_shape = 0; of_shape < 2; ++of_shape) {
        const std::size_t at = variant++;
        const std::string& before = befores[at % befores.size()];
        const std::string& between = betweens[at / 3 % betweens.size()];
        const std::string& after = afters[at / 7 % afters.size()];
        if (of_shape == 0) {
          input.append(std::to_string(hours)).append(" ").append(std::to_string(minutes));
          input.append("\n");
        } else {
          input.append(before).append(std::to_string(hours)).append(between);
          input.append(std::to_string(minutes)).append(after);
        }
      }
    }
  }
  input += "99 99\n";
  expect_same_times({input}, "in one piece");
  // The pieces of each size put the buffer's end at every place in a stretch
  // as long as the size, and the lookups, and what fills leave after the
  // end, differ from one size to the next; a long stretch of the input is
  // enough for the small sizes.
  for (std::size_t size = 1; size <= 13; ++size)
    expect_same_times(cut(input.substr(0, 20000 * size), size),
                      "pieces of " + std::to_string(size));
}

// A fill shorter than the last one leaves that one's bytes after the new end:
// there a time of one length after the end's NUL must not be taken for a
// time of the next length that starts with the NUL.
TEST(ReadTime, BytesLeftAfterTheEndAreNotRead) {
  for (const std::string left : {"0 0 ", "1 10\n", "10 10\n"}) {
    for (const std::string time : {"7 7 ", "7 17 ", "17 17 "}) {
      // The first fill is the time, a byte the end's NUL will cover, then
      // the time of another length; the second is the time alone.
      std::string first = time;
      first.append("x").append(left);
      std::string name = first;
      name.append(" then ").append(time);
      expect_same_times({first, time}, name);
    }
  }
}

// Random series near the benchmark's, with junk, signs, bases, long numbers
// and runs of white space, in random pieces.
TEST(ReadTime, RandomSeriesLookedUpAsTheByteReaderReadsThem) {
  // The same series on every run, so that a failure can be run again.
  std::mt19937 random(20261218);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  const std::vector<std::string> odd = {"x",   "-5",          "+7", "0x1f", "010",  "08",
                                        "123", "99999999999", "\t", "  ",   "\r\n", "5:30"};
  for (int series = 0; series < 200; ++series) {
    std::string input;
    const int times = std::uniform_int_distribution<>(1, 300)(random);
    for (int i = 0; i < times; ++i) {
      const int roll = std::uniform_int_distribution<>(0, 99)(random);
      if (roll < 5) {
        input += odd[static_cast<std::size_t>(roll) % odd.size()];
      } else {
        input += std::to_string(std::uniform_int_distribution<>(0, roll < 10 ? 99 : 23)(random));
        input += ' ';
        input += std::to_string(std::uniform_int_distribution<>(0, roll < 15 ? 99 : 59)(random));
      }
      input += roll % 5 == 0 ? " " : "\n";
    }
    if (series % 2 == 0) input += "99 99\n";
    std::vector<std::string> pieces;
    for (std::size_t from = 0; from < input.size();) {
      const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 64)(random);
      pieces.push_back(input.substr(from, size));
      from += size;
    }
    expect_same_times(pieces, "series " + std::to_string(series));
  }
}

// A number read from an input whose place is held, not lent back, stops at
// the read (only a build with assertions checks).
#ifndef NDEBUG
TEST(HeldStreamsDeathTest, ANumberReadWhileThePlaceIsHeldStops) {
  Input in;
  Output out;
  Held_streams held(in, out);
  EXPECT_DEATH(read_number(in), "in.next is held");
  held.return_to_streams();
}
#endif

}  // namespace
}  // namespace timegaps
