// The plain C++ SHA-256 compression and padding, used where the build has no nettle.

#include "build/sha256_plain.h"

#include <algorithm>
#include <cstring>

namespace vok {
namespace {

constexpr std::uint32_t initial_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::uint32_t rotate_right(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t big_endian_word(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

std::uint32_t small_sigma0(std::uint32_t x) {
  return rotate_right(x, 7) ^ rotate_right(x, 18) ^ (x >> 3);
}
std::uint32_t small_sigma1(std::uint32_t x) {
  return rotate_right(x, 17) ^ rotate_right(x, 19) ^ (x >> 10);
}

// One round with the eight working words renamed rather than moved: the caller passes them
// rotated by one place each round, so only d and h change.
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                  std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                  std::uint32_t k_plus_w) {
  const std::uint32_t t1 = h + (rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25)) +
                           (g ^ (e & (f ^ g))) + k_plus_w;
  d += t1;
  h = t1 + (rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22)) +
      ((a & b) | (c & (a | b)));
}

// One block a call, the message schedule in a ring of 16 words. Never inlined: WebAssembly
// engines start a module on quickly made code and swap in their optimised code at a
// function's next call, so a long run of blocks within one call would run on the slow code
// throughout.
[[gnu::noinline]] void compress(std::uint32_t* state, const std::uint8_t* block) {
  std::uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = big_endian_word(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; i += 8) {
    if (i >= 16) {
      for (int j = 0; j < 8; ++j) {
        const int t = i + j;
        w[t & 15] +=
            small_sigma0(w[(t - 15) & 15]) + w[(t - 7) & 15] + small_sigma1(w[(t - 2) & 15]);
      }
    }
    round(a, b, c, d, e, f, g, h, sha256_round_constants[i] + w[i & 15]);
    round(h, a, b, c, d, e, f, g, sha256_round_constants[i + 1] + w[(i + 1) & 15]);
    round(g, h, a, b, c, d, e, f, sha256_round_constants[i + 2] + w[(i + 2) & 15]);
    round(f, g, h, a, b, c, d, e, sha256_round_constants[i + 3] + w[(i + 3) & 15]);
    round(e, f, g, h, a, b, c, d, sha256_round_constants[i + 4] + w[(i + 4) & 15]);
    round(d, e, f, g, h, a, b, c, sha256_round_constants[i + 5] + w[(i + 5) & 15]);
    round(c, d, e, f, g, h, a, b, sha256_round_constants[i + 6] + w[(i + 6) & 15]);
    round(b, c, d, e, f, g, h, a, sha256_round_constants[i + 7] + w[(i + 7) & 15]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void plain_sha256_init(PlainSha256* context) {
  std::memcpy(context->state, initial_state, sizeof initial_state);
  context->count = 0;
  context->index = 0;
}

void plain_sha256_update(PlainSha256* context, std::size_t length, const std::uint8_t* data) {
  if (context->index != 0) {
    const std::size_t fill = std::min(length, sha256_block_size - context->index);
    std::memcpy(context->block + context->index, data, fill);
    context->index += static_cast<unsigned>(fill);
    data += fill;
    length -= fill;
    if (context->index < sha256_block_size) return;
    compress(context->state, context->block);
    ++context->count;
    context->index = 0;
  }
  for (; length >= sha256_block_size; length -= sha256_block_size, data += sha256_block_size) {
    compress(context->state, data);
    ++context->count;
  }
  std::memcpy(context->block, data, length);
  context->index = static_cast<unsigned>(length);
}

void plain_sha256_digest(PlainSha256* context, std::size_t length, std::uint8_t* digest) {
  const std::uint64_t bits = (context->count * sha256_block_size + context->index) * 8;
  std::uint8_t padding[2 * sha256_block_size] = {0x80};
  // The 0x80, zeros up to 8 bytes short of a block's end, then the length in bits.
  const std::size_t pad = (context->index < 56 ? 56 : 120) - context->index;
  for (int i = 0; i < 8; ++i)
    padding[pad + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  plain_sha256_update(context, pad + 8, padding);
  for (std::size_t i = 0; i < length && i < sha256_digest_size; ++i) {
    digest[i] = static_cast<std::uint8_t>(context->state[i / 4] >> (24 - 8 * (i % 4)));
  }
  plain_sha256_init(context);
}

}  // namespace vok
