#pragma once

#include <nettle/sha2.h>

#include <cstdint>
#include <span>
#include <string>

namespace vok {

// SHA-256 of bytes given in any number of pieces. Runs of whole 64-byte blocks go through
// the processor's SHA instructions when it has them, many blocks per call with the state
// kept in registers; partial blocks, padding and processors without them go through nettle.
class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> bytes);
  // The digest as 64 lowercase hex digits. Ends the hash: call once, last.
  std::string hex_digest();

 private:
  sha256_ctx context_;
};

// True when update() uses the processor's SHA instructions (for benchmarks and tests).
bool sha256_uses_sha_instructions();

}  // namespace vok
