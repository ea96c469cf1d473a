// The closing pause: a message, then one keystroke read straight from the console.
#pragma once

#include "stream.h"

namespace timegaps {

// Writes the "Hit any key" message to out and waits for one keystroke. Does not
// wait when standard input is not an interactive console.
void pause(Output& out);

// Reads one keystroke from the console without echo and without waiting for
// Enter: its character code, 0 for an extended key, or -1 when the console
// cannot be used.
int getch();

}  // namespace timegaps
