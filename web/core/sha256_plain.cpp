// SHA-256 (FIPS 180-4) in plain C++ behind nettle's interface (shim/nettle/sha2.h), for the
// web build: eight rounds a step with the working words renamed instead of moved, the
// message schedule in a 16-word ring.
#include <algorithm>
#include <cstring>

#include "nettle/sha2.h"

namespace {

// Computes SHA-256 over a message that arrives in pieces of any length. sha256_init() must come
// first; sha256_update() then compresses whole blocks straight from the caller's memory and keeps
// the rest in the context, and sha256_digest() pads that rest, writes the result and resets the
// context for the next message. Between calls, count is the number of blocks already compressed
// and index the number of bytes waiting in block, below one block. Both are needed at the end, to
// build the padding and the message length.
constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be from 1 to 31, as a shift by 32 is undefined; the callers here pass constants from 2 to
// 25.
inline std::uint32_t rotate_right(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: 61 62 63 80
// gives 0x61626380. The casts come before the shifts to keep a high first byte out of the sign bit
// of int.
inline std::uint32_t load_big_endian(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

// The last term is a plain shift, not a rotation, so its low bits drop out: for x = 1 the result
// is 0x02004000, with nothing from x >> 3.
inline std::uint32_t small_sigma0(std::uint32_t x) {
  return rotate_right(x, 7) ^ rotate_right(x, 18) ^ (x >> 3);
}
inline std::uint32_t small_sigma1(std::uint32_t x) {
  return rotate_right(x, 17) ^ rotate_right(x, 19) ^ (x >> 10);
}

// One round, the eight working words renamed rather than moved: the caller passes them
// rotated by one place each round.
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                  std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                  std::uint32_t k_plus_w) {
  // g ^ (e & (f ^ g)) takes the bit of f where e has a 1 and the bit of g elsewhere. The old h is
  // used up here, before it is overwritten below.
  const std::uint32_t t1 = h + (rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25)) +
                           (g ^ (e & (f ^ g))) + k_plus_w;
  // d and h are the two words that a round changes: in the next call they stand in the places of e
  // and a.
  d += t1;
  h = t1 + (rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22)) +
      ((a & b) | (c & (a | b)));
}

// One block a call, never inlined: WebAssembly engines start a module on quickly made code
// and swap in their optimised code at a function's next call, so a long run of blocks in
// one call would run wholly on the slow code.
[[gnu::noinline]] void compress_block(std::uint32_t* state, const std::uint8_t* block) {
  // Holds the last 16 schedule words, word t in slot t & 15. The first 16 rounds use the block's
  // own words.
  std::uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load_big_endian(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; i += 8) {
    if (i >= 16) {
      for (int j = 0; j < 8; ++j) {
        const int t = i + j;
        // The slot still holds word t - 16, so adding in place completes the sum: word 16 is slot
        // 0 plus terms from slots 1, 9 and 14. The order must rise, since word 18 already needs
        // the new word 16.
        w[t & 15] +=
            small_sigma0(w[(t - 15) & 15]) + w[(t - 7) & 15] + small_sigma1(w[(t - 2) & 15]);
      }
    }
    // After eight calls the names have gone full circle, so a to h mean the same again at the top
    // of the loop. This is why the step is eight rounds.
    round(a, b, c, d, e, f, g, h, round_constants[i] + w[i & 15]);
    round(h, a, b, c, d, e, f, g, round_constants[i + 1] + w[(i + 1) & 15]);
    round(g, h, a, b, c, d, e, f, round_constants[i + 2] + w[(i + 2) & 15]);
    round(f, g, h, a, b, c, d, e, round_constants[i + 3] + w[(i + 3) & 15]);
    round(e, f, g, h, a, b, c, d, round_constants[i + 4] + w[(i + 4) & 15]);
    round(d, e, f, g, h, a, b, c, round_constants[i + 5] + w[(i + 5) & 15]);
    round(c, d, e, f, g, h, a, b, round_constants[i + 6] + w[(i + 6) & 15]);
    round(b, c, d, e, f, g, h, a, round_constants[i + 7] + w[(i + 7) & 15]);
  }
  // The block's result is added to the state it started from, which chains the blocks; they must
  // therefore be compressed in message order.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void compress(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += SHA256_BLOCK_SIZE) compress_block(state, blocks);
}

}  // namespace

void sha256_init(sha256_ctx* ctx) {
  static constexpr std::uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // block is not cleared: with index at 0, none of its old bytes are read.
  std::memcpy(ctx->state, initial, sizeof initial);
  ctx->count = 0;
  ctx->index = 0;
}

void sha256_update(sha256_ctx* ctx, std::size_t length, const std::uint8_t* data) {
  if (ctx->index > 0) {
    // With 60 bytes waiting and 10 arriving, 4 fill the block and the other 6 go on to the code
    // below.
    const std::size_t fill = std::min<std::size_t>(length, SHA256_BLOCK_SIZE - ctx->index);
    std::memcpy(ctx->block + ctx->index, data, fill);
    ctx->index += static_cast<unsigned>(fill);
    data += fill;
    length -= fill;
    // Without this return, the code below would set index to the remaining length, 0, and lose the
    // bytes that wait.
    if (ctx->index < SHA256_BLOCK_SIZE) return;
    compress(ctx->state, ctx->block, 1);
    ++ctx->count;
    ctx->index = 0;
  }
  // The buffer is empty here, so whole blocks need no copy: of 200 bytes, 3 blocks are compressed
  // in place and 8 bytes are kept.
  const std::size_t blocks = length / SHA256_BLOCK_SIZE;
  compress(ctx->state, data, blocks);
  ctx->count += blocks;
  data += blocks * SHA256_BLOCK_SIZE;
  length -= blocks * SHA256_BLOCK_SIZE;
  std::memcpy(ctx->block, data, length);
  ctx->index = static_cast<unsigned>(length);
}

void sha256_digest(sha256_ctx* ctx, std::size_t length, std::uint8_t* digest) {
  const std::uint64_t bits = (ctx->count * SHA256_BLOCK_SIZE + ctx->index) * 8;
  // Padding is a 0x80 byte, zeros and the length in 8 bytes. The array starts as zeros, so just
  // the two ends are written.
  std::uint8_t tail[2 * SHA256_BLOCK_SIZE] = {};
  std::memcpy(tail, ctx->block, ctx->index);
  tail[ctx->index] = 0x80;
  // With 55 bytes waiting, 55 + 1 + 8 = 64 fills one block exactly; with 56 the length no longer
  // fits and a second block is used.
  const std::size_t tail_size =
      ctx->index < SHA256_BLOCK_SIZE - 8 ? SHA256_BLOCK_SIZE : 2 * SHA256_BLOCK_SIZE;
  // Written backwards from the last byte, so the length is big-endian: "abc" has 24 bits and ends
  // in 0x18.
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  compress(ctx->state, tail, tail_size / SHA256_BLOCK_SIZE);
  // A shorter length gives the leading bytes of the digest; a longer one writes no more than the
  // full digest. Byte 5 is state[1] >> 16, as each word goes out high byte first.
  for (std::size_t i = 0; i < length && i < SHA256_DIGEST_SIZE; ++i) {
    digest[i] = static_cast<std::uint8_t>(ctx->state[i / 4] >> (24 - 8 * (i % 4)));
  }
  sha256_init(ctx);
}
