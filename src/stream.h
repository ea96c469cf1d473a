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
  bool flush_every_write = false;  // set when standard output is a terminal
  bool failed = false;             // a write failed; later output is dropped
  std::size_t used = 0;
  char buffer[16 * 1024];
};

struct Input {
  Fill_function fill = nullptr;
  void* source = nullptr;
  Output* tied = nullptr;  // flushed before every fill, so the user sees what is asked
  bool ended = false;      // end of input or a read error: no more fills
  bool failed = false;     // the input ended on a read error, not at its end
  std::size_t next = 0;    // buffer[next, end) is read but not yet taken
  std::size_t end = 0;
  // One byte more than a fill takes, for a NUL at buffer[end]: there before
  // the first fill, as the buffer starts zeroed, and put there by each fill. So
  // a run of bytes can be scanned up to the end with no check per byte.
  char buffer[64 * 1024 + 1] = {};
};

// Writes out's buffer through its sink. False once any write has failed.
bool flush(Output& out);

namespace detail {
// write's way when text does not fit in what is left of the buffer, or the
// output is flushed after every write: the buffer is filled, written out and
// filled again as often as text needs.
void write_through(Output& out, std::string_view text);
}  // namespace detail

// Adds text to out's buffer. Inline, so that the prompt before every pair is
// one copy of a known size.
inline void write(Output& out, std::string_view text) {
  if (out.used + text.size() > sizeof out.buffer || out.flush_every_write) {
    detail::write_through(out, text);
    return;
  }
  std::memcpy(out.buffer + out.used, text.data(), text.size());
  out.used += text.size();
}
void write_line_end(Output& out);
void write_integer(Output& out, std::int64_t value);
// Writes value like printf's %g: 6 significant digits, trailing zeros dropped.
void write_general(Output& out, double value);

// Takes more bytes from the source, flushing the tied output first. False at
// the end of the input, and after a read error, which also sets failed.
bool refill(Input& in);

// The next byte without taking it, or -1 at the end of the input.
inline int peek(Input& in) {
  if (in.next == in.end && !refill(in)) return -1;
  return static_cast<unsigned char>(in.buffer[in.next]);
}

// Takes the byte that peek returned; only valid after peek returned one.
inline void take(Input& in) {
  ++in.next;
}

}  // namespace timegaps
