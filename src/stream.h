// Buffered standard input and standard output, in the manner of stdio but with
// every read and write failure visible to the caller. The entry loop reads and
// writes only through these, so tests and the fuzzer can run it in memory.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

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

  // A text written over and over (the prompt), counted rather than copied
  // while the buffer is empty: the text's bytes written and not yet sent
  // out are then a stretch of `repeated`, which holds the text end to end,
  // starting `phase` bytes into a copy of it, and they go out from there,
  // in the pieces the buffer would have sent (set_repeated says more).
  const char* repeated = nullptr;
  std::size_t repeated_size = 0;  // of one copy of the text
  bool counting = false;          // the text is being counted, the buffer empty
  std::size_t phase = 0;
  // The room left for counting the text before a buffer's worth must go out
  // (the buffer's size less the bytes counted), as how many more whole
  // copies of the text fit, and the bytes left over after them, less than a
  // copy. No copy fits while the text is not counted, and the bytes left
  // over are then not read. In copies, so that write_repeated asks one
  // question, and a loop of write_repeated holds one figure (Held_streams).
  std::size_t repeats_fit = 0;
  std::size_t repeat_part = 0;
  // The same figures for the whole buffer, which every flush leaves: set by
  // set_repeated.
  std::size_t repeats_in_buffer = 0;
  std::size_t part_in_buffer = 0;

  char buffer[16 * 1024];
};

namespace detail {
// What Output::repeats_fit and Input::next hold while a Held_streams holds them, in a
// build with assertions (Debug): no room or place they can hold otherwise,
// which every function that reads them asserts against, so that a use of
// one that was not returned stops at that use. The place's bytes start no
// number, so that a number read from it goes the byte-at-a-time way, whose
// peek asserts.
inline constexpr std::size_t held_room = SIZE_MAX;
inline constexpr char held_place[] = "held";

inline void check_room([[maybe_unused]] const Output& out) {
  assert(out.repeats_fit != held_room &&
         "out.repeats_fit is held: call through Held_streams::call_with_streams");
}

// Puts the bytes counted of the repeated text into the buffer, where write
// would have put them, and stops counting: before anything else is written.
void stop_counting(Output& out);
// flush's way while the repeated text is counted.
bool flush_counted(Output& out);
}  // namespace detail

// Makes every write go out at once, as a terminal's user must see each.
inline void flush_every_write(Output& out) {
  if (out.counting) detail::stop_counting(out);
  out.keep_at_most = 0;
}

// Names the text that write_repeated writes: text, made once, holds one text
// of size bytes (at least 1) end to end, for at least a buffer's worth and
// one copy more, so that a buffer's worth of it from any place in its first
// copy lies within it. Written while the buffer is empty, it is counted, not
// copied.
inline void set_repeated(Output& out, const char* text, std::size_t size) {
  if (out.counting) detail::stop_counting(out);
  out.repeated = text;
  out.repeated_size = size;
  out.repeats_in_buffer = sizeof out.buffer / size;
  out.part_in_buffer = sizeof out.buffer - out.repeats_in_buffer * size;
}

struct Input {
  Fill_function fill = nullptr;
  void* source = nullptr;
  Output* tied = nullptr;  // flushed before every fill, so the user sees what is asked
  bool ended = false;      // end of input or a read error: no more fills
  bool failed = false;     // the input ended on a read error, not at its end
  // 2 KiB more than a fill takes. The first byte is for a NUL at *end:
  // there before the first fill, as the buffer starts zeroed, and put there
  // by each fill. So a run of bytes can be scanned up to the end with no
  // check per byte. With the 7 after it, the 8 bytes from any place up to
  // the NUL can be looked at at once; and a loop that stops at the NUL at the
  // latest may name a bound that far past the end without checking it
  // against the end (the entry loop's common way names one up to 2004 bytes
  // past its place).
  static constexpr std::size_t past_end = std::size_t{2} * 1024;
  char buffer[std::size_t{64} * 1024 + past_end] = {};
  // [next, end) is read but not yet taken. They point into buffer, so an
  // Input is never copied.
  const char* next = buffer;
  const char* end = buffer;

  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
};

namespace detail {
inline void check_place([[maybe_unused]] const Input& in) {
  assert(in.next != held_place && "in.next is held: call through Held_streams::call_with_streams");
}
}  // namespace detail

// The two fields of the streams that a loop reading and writing pair after
// pair uses on every pair, held in locals of its own, which stay in
// registers, where the fields would be loaded and stored on every turn (a
// compiler cannot tell that the loop's rare calls, which take the streams,
// leave them alone): the input's place (Input::next) and the room for the
// repeated text (Output::repeats_fit), as how many more copies of the text
// fit. Taken from the streams when it is made, and returned for good by
// return_to_streams, before the streams are used again; in between, the
// fields are the holder's, and every call that may use the streams is made
// through call_with_streams, which returns them for the call and takes them
// again after (a fill flushes the output tied to the input, so a read needs
// the room back too). In a build with assertions the fields hold
// detail::held_place and detail::held_room meanwhile, so that a call made
// otherwise stops at the read of the field it was not given, and a holder
// that goes without returning them stops there. (No destructor returns them
// in a build without: the cleanup it would need on every call's exceptional
// way costs the loop registers.)
class Held_streams {
 public:
  Held_streams(Input& in, Output& out) : in_(in), out_(out) { take(); }
  Held_streams(const Held_streams&) = delete;
  Held_streams& operator=(const Held_streams&) = delete;
#ifndef NDEBUG
  ~Held_streams() {
    assert(returned_ && "a Held_streams went without returning its values to the streams");
  }
#endif

  // Calls call() with the values returned to the streams, takes them again
  // after, and returns what call returned.
  template <class Call>
  auto call_with_streams(Call&& call) -> decltype(call()) {
    return_to_streams();
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      take();
    } else {
      const auto result = call();
      take();
      return result;
    }
  }

  // Returns the values to the streams for good.
  void return_to_streams() {
    in_.next = next;
    out_.repeats_fit = prompts_fit;
#ifndef NDEBUG
    returned_ = true;
#endif
  }

  const char* next;         // the input's place
  std::size_t prompts_fit;  // how many more copies of the repeated text fit

 private:
  void take() {
    next = in_.next;
    prompts_fit = out_.repeats_fit;
#ifndef NDEBUG
    in_.next = detail::held_place;
    out_.repeats_fit = detail::held_room;
    returned_ = false;
#endif
  }

  Input& in_;
  Output& out_;
#ifndef NDEBUG
  bool returned_;  // set by take
#endif
};

// Writes out's buffer, or the repeated text's bytes counted, through its
// sink. False once any write has failed. Inline, as the flush before each
// fill is one of the program's frequent steps: its caller calls the sink
// itself, one call fewer.
inline bool flush(Output& out) {
  detail::check_room(out);
  if (out.counting) return detail::flush_counted(out);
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
// write_repeated's way when a buffer's worth of the text is counted, and when
// the text is not counted.
bool write_repeated_through(Output& out);
}  // namespace detail

// Adds text to out's buffer, after the repeated text's bytes counted, which go
// into it first. False once out has failed, which write_through tells, as a
// failed output never keeps text. Inline, so that a text of a known size is
// one copy of that size.
inline bool write(Output& out, std::string_view text) {
  detail::check_room(out);
  if (out.counting) [[unlikely]]
    detail::stop_counting(out);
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

// Writes the text set_repeated named to out, as write would, and as cheaply
// as a count while it is counted, which it starts when the buffer is empty
// and each write need not go out at once: held holds out's room for it.
// False once out has failed.
inline bool write_repeated(Held_streams& held, Output& out) {
  if (held.prompts_fit == 0) [[unlikely]] {
    return held.call_with_streams([&out] { return detail::write_repeated_through(out); });
  }
  --held.prompts_fit;
  return true;
}

namespace detail {
// Ends all output after a failed write, and the counting.
void stop_output(Output& out);
// write_after_repeated_and_flush's way when what is counted and text are
// more than a buffer's worth, with out's room its own: a buffer's worth,
// then the rest.
void write_after_repeated_through(Output& out, std::string_view text);
}  // namespace detail

// Writes text then flushes, as write and flush would, while the repeated text
// is counted (out.counting) and held holds its room, text lying in memory
// right after at least a buffer's worth of the repeated text, end to end up
// to text's start: what is counted and text go out together from that
// memory, in the pieces the buffer would have sent. Inline, as every
// "Time ignored" message of a piped series goes this way: mostly one write.
inline void write_after_repeated_and_flush(Held_streams& held, Output& out, std::string_view text) {
  const std::size_t counted =
      sizeof out.buffer - (held.prompts_fit * out.repeated_size + out.repeat_part);
  const std::size_t size = counted + text.size();
  if (size > sizeof out.buffer) [[unlikely]] {
    held.call_with_streams([&out, text] { detail::write_after_repeated_through(out, text); });
    return;
  }
  if (!out.emit(out.sink, text.data() - counted, size)) [[unlikely]] {
    held.call_with_streams([&out] { detail::stop_output(out); });
    return;
  }
  // Counting again from an empty buffer.
  out.phase = 0;
  held.prompts_fit = out.repeats_in_buffer;
  out.repeat_part = out.part_in_buffer;
}
void write_integer(Output& out, std::int64_t value);
// Writes value like printf's %g: 6 significant digits, trailing zeros dropped.
void write_general(Output& out, double value);

// Takes more bytes from the source, flushing the tied output first. False at
// the end of the input, and after a read error, which also sets failed.
bool refill(Input& in);

// The next byte without taking it, or -1 at the end of the input.
inline int peek(Input& in) {
  detail::check_place(in);
  if (in.next == in.end && !refill(in)) return -1;
  return static_cast<unsigned char>(*in.next);
}

// Takes the byte that peek returned; only valid after peek returned one.
inline void take(Input& in) {
  detail::check_place(in);
  ++in.next;
}

}  // namespace timegaps
