// The exit statuses of both programs as named values: the tool's own outcomes 0 to 3, and the
// sysexits codes for the kinds of failure.

#pragma once

namespace vok {

// Exit statuses of a run. 0 to 3 are the tool's own outcomes; the others follow the
// sysexits convention so that a script can tell the kind of failure apart.
namespace exit_status {
constexpr int success = 0;
constexpr int nothing_to_build = 1;  // no records, or an image of size 0
constexpr int usage_or_disk_mismatch = 2;
constexpr int image_mismatch = 3;
constexpr int bad_data = 65;       // EX_DATAERR: the recipe cannot be accepted
constexpr int no_input = 66;       // EX_NOINPUT: an input file cannot be read
constexpr int software = 70;       // EX_SOFTWARE: an internal error
constexpr int no_memory = 71;      // EX_OSERR: memory cannot be had
constexpr int cannot_create = 73;  // EX_CANTCREAT: output directory or file
constexpr int io_error = 74;       // EX_IOERR: an error while writing
}  // namespace exit_status

}  // namespace vok
