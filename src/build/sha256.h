// The SHA-256 of the build: a hash fed in pieces, several inputs hashed together and one-call
// digests, in the portable core.

#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#if VOK_HAVE_NETTLE
#include <nettle/sha2.h>
#endif

#include "build/sha256_plain.h"

namespace vok {

// SHA-256 of bytes given in any number of pieces. Runs of whole 64-byte blocks go through
// the processor's SHA instructions when it has them, many blocks per call with the state
// kept in registers; partial blocks, padding and processors without them go through nettle,
// or where the build has no nettle through the plain code of build/sha256_plain.h.
class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> bytes);
  // The digest as 64 lowercase hex digits. Ends the hash: call once, last.
  std::string hex_digest();

 private:
  friend std::vector<std::string> sha256_each(std::span<const std::span<const std::uint8_t>>);
  friend void update_both(Sha256&, std::span<const std::uint8_t>, Sha256&,
                          std::span<const std::uint8_t>);

  std::span<const std::uint8_t> fill_block(std::span<const std::uint8_t> bytes);
  void add_blocks(std::size_t blocks);

#if VOK_HAVE_NETTLE
  sha256_ctx context_;
#else
  PlainSha256 context_;
#endif
};

// first.update(first_bytes) and second.update(second_bytes), with the whole blocks the two
// have in common hashed at once, their rounds interleaved as in sha256_each: for two inputs
// hashed side by side in pieces (files streamed from the disk).
void update_both(Sha256& first, std::span<const std::uint8_t> first_bytes, Sha256& second,
                 std::span<const std::uint8_t> second_bytes);

// The SHA-256 of each input as 64 lowercase hex digits, in the order given. With the
// processor's SHA instructions two inputs are hashed at once, their rounds interleaved: on
// most such processors that takes little longer than hashing one.
std::vector<std::string> sha256_each(std::span<const std::span<const std::uint8_t>> inputs);

// The same on up to `threads` threads: the inputs dealt out, largest first, to the thread
// with the fewest bytes so far, each thread's share hashed as sha256_each does. The same
// digests whatever `threads`; 1 (or fewer) is sha256_each itself.
std::vector<std::string> sha256_each(std::span<const std::span<const std::uint8_t>> inputs,
                                     int threads);

// The SHA-256 of `bytes` as 64 lowercase hex digits. Cannot fail.
std::string sha256(std::span<const std::uint8_t> bytes);
// The same, calling `hashed(n)` after each further n bytes (pieces of a few MiB), for a
// progress display.
std::string sha256(std::span<const std::uint8_t> bytes,
                   const std::function<void(std::size_t)>& hashed);

}  // namespace vok
