// Buffered standard input and standard output, in the manner of stdio but with
// every read and write failure visible to the caller. The entry loop reads and
// writes only through these, so tests and the fuzzer can run it in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace timegaps {

// Standard output is in text mode on Windows, where each line end becomes CR LF.
inline constexpr std::string_view line_end = "\n";

// Fills buf with up to size bytes: how many, 0 at the end of the input, -1 on a read error.
using Fill_function = std::ptrdiff_t (*)(void* source, char* buf, std::size_t size);
// Writes all of data; false when it cannot.
using Emit_function = bool (*)(void* sink, const char* data, std::size_t size);

struct Output {
  Emit_function emit = nullptr;
  void* sink = nullptr;
  bool failed = false;  // a write failed; later output is dropped
  std::size_t used = 0;
  // The most that write leaves in the buffer: all of it, or nothing when every
  // write goes out at once (standard output a terminal) and once a write has
  // failed. One figure, so that write asks one question.
  std::size_t keep_at_most = sizeof buffer;
  char buffer[16 * 1024];
};

// Makes every write go out at once, as a terminal's user must see each.
inline void flush_every_write(Output& out) {
  out.keep_at_most = 0;
}

struct Input {
  Fill_function fill = nullptr;
  void* source = nullptr;
  Output* tied = nullptr;  // flushed before every fill, so the user sees what is asked
  bool ended = false;      // end of input or a read error: no more fills
  bool failed = false;     // the input ended on a read error, not at its end
  // Two bytes more than a fill takes. One is for a NUL at *end: there before
  // the first fill, as the buffer starts zeroed, and put there by each fill. So
  // a run of bytes can be scanned up to the end with no check per byte. The
  // other, after it, is for a look at two bytes at once that starts at the NUL.
  char buffer[64 * 1024 + 2] = {};
  // [next, end) is read but not yet taken. They point into buffer, so an
  // Input is never copied.
  const char* next = buffer;
  const char* end = buffer;

  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
};

// Writes out's buffer through its sink. False once any write has failed.
// Inline, as the flush after each message is one of the program's most
// frequent steps: its caller calls the sink itself, one call fewer.
inline bool flush(Output& out) {
  if (out.used != 0 && !out.failed) out.failed = !out.emit(out.sink, out.buffer, out.used);
  out.used = 0;
  if (out.failed) out.keep_at_most = 0;
  return !out.failed;
}

namespace detail {
// write's way when text does not fit in what is left of the buffer, when every
// write goes out at once, and once out has failed: the buffer is filled,
// written out and filled again as often as text needs. False once out has
// failed.
bool write_through(Output& out, std::string_view text);
}  // namespace detail

// Adds text to out's buffer. False once out has failed, which write_through
// tells, as a failed output never keeps text. Inline, so that the prompt
// before every pair is one copy of a known size, laid out where the code goes
// on, so that the entry loop's common way runs straight through.
inline bool write(Output& out, std::string_view text) {
  if (out.used + text.size() > out.keep_at_most) [[unlikely]] {
    return detail::write_through(out, text);
  }
  std::memcpy(out.buffer + out.used, text.data(), text.size());
  out.used += text.size();
  return true;
}
inline void write_line_end(Output& out) {
  write(out, line_end);
}
void write_integer(Output& out, std::int64_t value);
// Writes value like printf's %g: 6 significant digits, trailing zeros dropped.
void write_general(Output& out, double value);

// Takes more bytes from the source, flushing the tied output first. False at
// the end of the input, and after a read error, which also sets failed.
bool refill(Input& in);

// The next byte without taking it, or -1 at the end of the input.
inline int peek(Input& in) {
  if (in.next == in.end && !refill(in)) return -1;
  return static_cast<unsigned char>(*in.next);
}

// Takes the byte that peek returned; only valid after peek returned one.
inline void take(Input& in) {
  ++in.next;
}

}  // namespace timegaps
