// Bytes shown as printable ASCII with \xNN escapes, so that a failing table row can be read in
// the test log.

#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vok::testing_support {

// `bytes` with every byte outside printable ASCII written as \xNN, so that a failing row
// that holds control characters or UTF-8 sequences can be read in the test log.
inline std::string printable(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    }
  }
  return shown;
}

}  // namespace vok::testing_support
