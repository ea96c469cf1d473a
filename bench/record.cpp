// Runs timegaps's own code on standard input as its main does, and writes to
// standard output a script of what it did, for the floor program: each read of
// standard input, each write, and the bytes written. The bytes are coded by
// the texts the program writes most, so that the script stays small.
//
// Script bytes: 'R' a read of standard input; 'W' a write of the bytes given
// since the last one; 'P' the prompt; 'r', 'o' and 'w' the three "Time
// ignored" messages; 'n' a line end; 'L', a 4-byte length and that many bytes.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "pause.h"
#include "platform.h"
#include "stream.h"
#include "timegaps.h"

namespace {

constexpr std::pair<char, std::string_view> texts[] = {
    {'P', "Enter time in hours and minutes (99 99 to stop): "},
    {'r', "** Time ignored - hours and/or minutes invalid.\n"},
    {'o', "** Time ignored - not >= previous time **\n"},
    {'w', "** Time ignored - hours and minutes must be whole numbers.\n"},
    {'n', "\n"},
};

std::ptrdiff_t record_read(void* script, char* buf, std::size_t size) {
  static_cast<std::string*>(script)->push_back('R');
  return timegaps::platform::read_standard_input(nullptr, buf, size);
}

bool record_write(void* sink, const char* data, std::size_t size) {
  auto& script = *static_cast<std::string*>(sink);
  std::string_view left(data, size);
  std::string literal;
  auto end_literal = [&] {
    if (literal.empty()) return;
    const auto length = static_cast<std::uint32_t>(literal.size());
    script.push_back('L');
    script.append(reinterpret_cast<const char*>(&length), sizeof length);
    script += literal;
    literal.clear();
  };
  while (!left.empty()) {
    bool coded = false;
    for (const auto& [code, text] : texts) {
      if (left.starts_with(text)) {
        end_literal();
        script.push_back(code);
        left.remove_prefix(text.size());
        coded = true;
        break;
      }
    }
    if (!coded) {
      literal.push_back(left.front());
      left.remove_prefix(1);
    }
  }
  end_literal();
  script.push_back('W');
  return true;
}

}  // namespace

int main() {
  std::string script;
  timegaps::Output out;
  out.emit = record_write;
  out.sink = &script;
  timegaps::Input in;
  in.fill = record_read;
  in.source = &script;
  in.tied = &out;
  timegaps::analyze_times(in, out);
  timegaps::pause(out);
  timegaps::flush(out);
  return timegaps::platform::write_standard_output(nullptr, script.data(), script.size()) ? 0 : 1;
}
