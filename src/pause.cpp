#include "pause.h"

#include "platform.h"

namespace timegaps {

void pause(Output& out) {
  write_line_end(out);
  write(out, "Hit any key to continue...");
  write_line_end(out);
  // The key is read from the console: everything written must be seen first,
  // even when standard output is a pipe.
  flush(out);
  (void)getch();
}

int getch() {
  platform::Keystroke_mode mode;
  if (!mode.enter()) return -1;
  const int code = mode.read_keystroke();
  if (!mode.leave()) return -1;
  return code;
}

}  // namespace timegaps
