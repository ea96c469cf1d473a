// Input and output in memory, for running the program's code in-process.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "stream.h"

namespace timegaps::testing {

// Gives out its text in pieces, as a pipe or a terminal would: each fill
// returns at most one piece. The output tied to the input is recorded at every
// fill, to show what the user had seen before the program waited.
struct Memory_source {
  std::vector<std::string> pieces;
  std::size_t piece = 0;
  std::size_t offset = 0;
  const std::string* watched = nullptr;
  std::vector<std::string> seen_at_fill;
  bool fails_at_end = false;  // the last fill is a read error, not the end
  std::size_t most_room = 0;  // the largest size any fill was given

  static std::ptrdiff_t fill(void* self, char* buf, std::size_t size) {
    auto& source = *static_cast<Memory_source*>(self);
    source.most_room = std::max(source.most_room, size);
    if (source.watched != nullptr) source.seen_at_fill.push_back(*source.watched);
    if (source.piece == source.pieces.size()) return source.fails_at_end ? -1 : 0;
    const std::string& text = source.pieces[source.piece];
    const std::size_t part = std::min(size, text.size() - source.offset);
    std::copy_n(text.data() + source.offset, part, buf);
    source.offset += part;
    if (source.offset == text.size()) {
      ++source.piece;
      source.offset = 0;
    }
    return static_cast<std::ptrdiff_t>(part);
  }
};

struct Memory_sink {
  std::string text;
  std::vector<std::size_t> emit_ends;  // where in text each emit ended
  bool fails_once = false;             // the first write fails, later ones work

  static bool emit(void* self, const char* data, std::size_t size) {
    auto& sink = *static_cast<Memory_sink*>(self);
    if (sink.fails_once) {
      sink.fails_once = false;
      return false;
    }
    sink.text.append(data, size);
    sink.emit_ends.push_back(sink.text.size());
    return true;
  }

  // Whether some emit ended right after the first occurrence of piece.
  bool emitted_up_to(std::string_view piece) const {
    const std::size_t at = text.find(piece);
    if (at == std::string::npos) return false;
    return std::find(emit_ends.begin(), emit_ends.end(), at + piece.size()) != emit_ends.end();
  }
};

inline void attach(Input& in, Memory_source& source) {
  in.fill = Memory_source::fill;
  in.source = &source;
}

inline void attach(Output& out, Memory_sink& sink) {
  out.emit = Memory_sink::emit;
  out.sink = &sink;
}

// Wires in and out as the program's main does: out is flushed before every fill.
inline void connect(Input& in, Memory_source& source, Output& out, Memory_sink& sink) {
  attach(in, source);
  attach(out, sink);
  in.tied = &out;
}

}  // namespace timegaps::testing
