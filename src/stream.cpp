#include "stream.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace timegaps {

namespace {

// The repeated text's bytes counted and not yet sent, while it is counted.
std::size_t counted(const Output& out) {
  detail::check_room(out);
  return sizeof out.buffer - (out.repeats_fit * out.repeated_size + out.repeat_part);
}

// No room: the text is not counted (repeat_part is then not read).
void no_room(Output& out) {
  out.repeats_fit = 0;
}

// Sends size bytes from from, as flush sends the buffer: false when the write
// fails, which then ends all output and the counting.
bool emit_counted(Output& out, const char* from, std::size_t size) {
  if (out.emit(out.sink, from, size)) return true;
  detail::stop_output(out);
  return false;
}

// Counts from an empty buffer, from the start of a copy of the text.
void start_counting(Output& out) {
  out.counting = true;
  out.phase = 0;
  out.repeats_fit = out.repeats_in_buffer;
  out.repeat_part = out.part_in_buffer;
}

}  // namespace

void detail::stop_output(Output& out) {
  out.failed = true;
  out.keep_at_most = 0;
  out.counting = false;
  no_room(out);
}

void detail::stop_counting(Output& out) {
  out.used = counted(out);
  std::memcpy(out.buffer, out.repeated + out.phase, out.used);
  out.counting = false;
  no_room(out);
}

bool detail::flush_counted(Output& out) {
  const std::size_t size = counted(out);
  if (size != 0 && !emit_counted(out, out.repeated + out.phase, size)) return false;
  start_counting(out);
  return true;
}

bool detail::write_repeated_through(Output& out) {
  check_room(out);
  if (!out.counting) {
    if (out.used != 0 || out.keep_at_most != sizeof out.buffer || out.failed) {
      return write(out, std::string_view(out.repeated, out.repeated_size));
    }
    start_counting(out);
    --out.repeats_fit;
    return true;
  }
  // The text does not fit in what is left of the buffer: as write_through
  // would, the buffer's worth goes out, ending part of the way into it, and
  // the rest of it is counted from the start of the buffer.
  const std::size_t past_the_end = out.repeated_size - out.repeat_part;
  if (!emit_counted(out, out.repeated + out.phase, sizeof out.buffer)) return false;
  out.phase = (out.phase + sizeof out.buffer) % out.repeated_size;
  const std::size_t room = sizeof out.buffer - past_the_end;
  out.repeats_fit = room / out.repeated_size;
  out.repeat_part = room - out.repeats_fit * out.repeated_size;
  return true;
}

void detail::write_after_repeated_through(Output& out, std::string_view text) {
  const std::size_t before = counted(out);
  const char* const from = text.data() - before;
  if (emit_counted(out, from, sizeof out.buffer) &&
      emit_counted(out, from + sizeof out.buffer, before + text.size() - sizeof out.buffer)) {
    start_counting(out);
  }
}

bool detail::write_through(Output& out, std::string_view text) {
  while (!text.empty()) {
    if (out.used == sizeof out.buffer && !flush(out)) break;
    const std::size_t room = sizeof out.buffer - out.used;
    const std::size_t part = text.size() < room ? text.size() : room;
    std::memcpy(out.buffer + out.used, text.data(), part);
    out.used += part;
    text.remove_prefix(part);
  }
  if (out.keep_at_most == 0) flush(out);
  return !out.failed;
}

void write_integer(Output& out, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  write(out, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void write_general(Output& out, double value) {
  // The C library's formatting, in the C locale the program never leaves:
  // std::to_chars of a double would load the C++ runtime library for this
  // one call, as it is not inline.
  char digits[32];
  const int size = std::snprintf(digits, sizeof digits, "%.6g", value);
  if (size > 0 && static_cast<std::size_t>(size) < sizeof digits) {
    write(out, std::string_view(digits, static_cast<std::size_t>(size)));
  }
}

bool refill(Input& in) {
  if (in.ended) return false;
  if (in.tied != nullptr) flush(*in.tied);
  const std::ptrdiff_t got = in.fill(in.source, in.buffer, sizeof in.buffer - Input::past_end);
  if (got <= 0) {
    in.ended = true;
    in.failed = got < 0;
    return false;
  }
  in.next = in.buffer;
  in.end = in.buffer + got;
  in.buffer[got] = '\0';
  return true;
}

}  // namespace timegaps
