#pragma once

// The part of nettle's SHA-256 interface that build/sha256.cpp uses, for the web build,
// where nettle is not at hand: the same context fields (state, count of whole blocks
// hashed, index into the partial block) and the same calls, in plain C++
// (web/core/sha256_plain.cpp). Native builds use nettle itself.

#include <cstddef>
#include <cstdint>

#define SHA256_BLOCK_SIZE 64
#define SHA256_DIGEST_SIZE 32

struct sha256_ctx {
  std::uint32_t state[8];
  std::uint64_t count;  // whole blocks hashed
  unsigned index;       // bytes waiting in block
  std::uint8_t block[SHA256_BLOCK_SIZE];
};

void sha256_init(sha256_ctx* ctx);
void sha256_update(sha256_ctx* ctx, std::size_t length, const std::uint8_t* data);
// Writes the first `length` bytes of the digest and starts the context anew.
void sha256_digest(sha256_ctx* ctx, std::size_t length, std::uint8_t* digest);
