// Reading one whole number of a time of day from the input.
#pragma once

#include <cstdint>

#include "stream.h"

namespace timegaps {

enum class Read_status { number, not_a_number, end_of_input };

struct Number_read {
  Read_status status;
  std::int32_t value;  // set when status is number
};

// Reads the next whole number: white space skipped, an optional sign, then
// decimal, octal (a leading 0) or hexadecimal (a leading 0x). The number ends at
// the first byte that cannot continue it, which stays in the input. A value
// beyond 32 bits saturates at the nearest limit, so it is never in range.
// When no number starts here, the whole run of non-white-space bytes where the
// read began is taken and the result is not_a_number.
Number_read read_number(Input& in);

namespace detail {
// read_number's way for the rest: a byte at a time, across as many fills as
// the number takes. Kept out of line, so that the common case stays short.
Number_read read_across_fills(Input& in);
}  // namespace detail

}  // namespace timegaps
