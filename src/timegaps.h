// The gap analysis: the entry loop over a series of times and its report.
#pragma once

#include "number.h"
#include "stream.h"

namespace timegaps {

// Prompts for times on out and reads them from in until the pair 99 99 or the
// end of the input, then writes the report. What follows 99 99 (after the one
// byte of white space that may be taken with it) is left in in. A read error ends the series like
// the end of the input, with a message first. Stops early once out has failed.
void analyze_times(Input& in, Output& out);

}  // namespace timegaps
