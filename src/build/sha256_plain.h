#pragma once

#include <cstddef>
#include <cstdint>

namespace vok {

// SHA-256 (FIPS 180-4) in plain C++: what Sha256 uses for partial blocks, the padding and
// processors without SHA instructions where the build has no nettle. The context has the
// shape of nettle's, so that Sha256 drives either the same way.
constexpr std::size_t sha256_block_size = 64;
constexpr std::size_t sha256_digest_size = 32;

struct PlainSha256 {
  std::uint32_t state[8];
  std::uint64_t count;  // whole blocks compressed so far
  unsigned index;       // bytes of `block` waiting for the rest of their block
  std::uint8_t block[sha256_block_size];
};

// Starts a hash.
void plain_sha256_init(PlainSha256* context);
// Adds `length` bytes from `data`.
void plain_sha256_update(PlainSha256* context, std::size_t length, const std::uint8_t* data);
// Pads, writes the first `length` bytes of the digest (at most 32) to `digest`, and starts
// the context afresh.
void plain_sha256_digest(PlainSha256* context, std::size_t length, std::uint8_t* digest);

}  // namespace vok
