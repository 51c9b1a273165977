// SHA-256 through the processor's SHA instructions, two inputs at once with their rounds
// interleaved, with nettle or the plain code for partial blocks, padding and other processors.

#include "build/sha256.h"

#include <algorithm>
#include <utility>

#include "common/format.h"
#include "common/parallel.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define VOK_SHA_INSTRUCTIONS 1
#endif

namespace vok {
namespace {

// The hash of partial blocks and padding: nettle's, or the plain one of the same shape.
#if VOK_HAVE_NETTLE
void context_init(sha256_ctx* context) { sha256_init(context); }
void context_update(sha256_ctx* context, std::size_t length, const std::uint8_t* data) {
  sha256_update(context, length, data);
}
void context_digest(sha256_ctx* context, std::size_t length, std::uint8_t* digest) {
  sha256_digest(context, length, digest);
}
#else
void context_init(PlainSha256* context) { plain_sha256_init(context); }
void context_update(PlainSha256* context, std::size_t length, const std::uint8_t* data) {
  plain_sha256_update(context, length, data);
}
void context_digest(PlainSha256* context, std::size_t length, std::uint8_t* digest) {
  plain_sha256_digest(context, length, digest);
}
#endif

#if VOK_SHA_INSTRUCTIONS

#define VOK_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// The instructions keep the state as (a, b, e, f) and (c, d, g, h).
template <int Count>
struct LaneState {
  __m128i abef[Count];
  __m128i cdgh[Count];
  __m128i w[Count][4];  // message words 4g..4g+15 of the current block, four per slot
};

// Rounds 4g to 4g+3 of one block in each lane, the lanes' instructions interleaved so that
// one lane's rounds run while the other's are still in flight. `w[g % 4]` holds message
// words 4g..4g+3 (loaded here for the first four groups); the group also advances the
// schedule: it finishes words 4g+4..4g+7 and starts words 4g+12..4g+15 in the slots whose
// words are used up.
template <int G, int Count>
VOK_SHA_TARGET __attribute__((always_inline)) inline void round_group(
    LaneState<Count>& s, const std::uint8_t* (&blocks)[Count], __m128i byte_swap) {
  const __m128i constants =
      _mm_load_si128(reinterpret_cast<const __m128i*>(sha256_round_constants + 4 * G));
  __m128i message[Count];
  for (int l = 0; l < Count; ++l) {
    if constexpr (G < 4) {
      s.w[l][G] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[l] + 16 * G)), byte_swap);
    }
    message[l] = _mm_add_epi32(s.w[l][G % 4], constants);
  }
  for (int l = 0; l < Count; ++l) {
    s.cdgh[l] = _mm_sha256rnds2_epu32(s.cdgh[l], s.abef[l], message[l]);
  }
  if constexpr (G >= 3 && G <= 14) {
    for (int l = 0; l < Count; ++l) {
      __m128i& next = s.w[l][(G + 1) % 4];
      next = _mm_add_epi32(next, _mm_alignr_epi8(s.w[l][G % 4], s.w[l][(G + 3) % 4], 4));
      next = _mm_sha256msg2_epu32(next, s.w[l][G % 4]);
    }
  }
  for (int l = 0; l < Count; ++l) {
    s.abef[l] = _mm_sha256rnds2_epu32(s.abef[l], s.cdgh[l], _mm_shuffle_epi32(message[l], 0x0E));
  }
  if constexpr (G >= 1 && G <= 12) {
    for (int l = 0; l < Count; ++l) {
      s.w[l][(G + 3) % 4] = _mm_sha256msg1_epu32(s.w[l][(G + 3) % 4], s.w[l][G % 4]);
    }
  }
}

template <int Count, int... G>
VOK_SHA_TARGET __attribute__((always_inline)) inline void all_rounds(
    std::integer_sequence<int, G...>, LaneState<Count>& s, const std::uint8_t* (&blocks)[Count],
    __m128i byte_swap) {
  (round_group<G, Count>(s, blocks, byte_swap), ...);
}

// Runs `blocks` 64-byte blocks of each lane's bytes through that lane's state.
template <int Count>
VOK_SHA_TARGET void compress_blocks(std::uint32_t* const (&states)[Count],
                                    const std::uint8_t* (&bytes)[Count], std::size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  LaneState<Count> s;
  for (int l = 0; l < Count; ++l) {
    const __m128i dcba =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i*>(states[l])), 0xB1);
    const __m128i efgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i*>(states[l] + 4)), 0x1B);
    s.abef[l] = _mm_alignr_epi8(dcba, efgh, 8);
    s.cdgh[l] = _mm_blend_epi16(efgh, dcba, 0xF0);
  }
  for (; blocks > 0; --blocks) {
    __m128i abef_before[Count];
    __m128i cdgh_before[Count];
    for (int l = 0; l < Count; ++l) {
      abef_before[l] = s.abef[l];
      cdgh_before[l] = s.cdgh[l];
    }
    all_rounds(std::make_integer_sequence<int, 16>{}, s, bytes, byte_swap);
    for (int l = 0; l < Count; ++l) {
      s.abef[l] = _mm_add_epi32(s.abef[l], abef_before[l]);
      s.cdgh[l] = _mm_add_epi32(s.cdgh[l], cdgh_before[l]);
      bytes[l] += 64;
    }
  }
  for (int l = 0; l < Count; ++l) {
    const __m128i feba = _mm_shuffle_epi32(s.abef[l], 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(s.cdgh[l], 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(states[l]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(states[l] + 4), _mm_alignr_epi8(dchg, feba, 8));
  }
}

bool processor_has_sha_instructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & bit_SSSE3) != 0;
  const bool sse41 = (ecx & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ssse3 && sse41 && (ebx & bit_SHA) != 0;
}

#else

template <int Count>
void compress_blocks(std::uint32_t* const (&)[Count], const std::uint8_t* (&)[Count], std::size_t) {
}
bool processor_has_sha_instructions() { return false; }

#endif

// Asked once, on first use.
bool sha256_uses_sha_instructions() {
  static const bool has = processor_has_sha_instructions();
  return has;
}

}  // namespace

Sha256::Sha256() { context_init(&context_); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!sha256_uses_sha_instructions()) {
    context_update(&context_, bytes.size(), bytes.data());
    return;
  }
  bytes = fill_block(bytes);
  const std::size_t blocks = bytes.size() / sha256_block_size;
  if (blocks > 0) {
    std::uint32_t* const states[1] = {context_.state};
    const std::uint8_t* data[1] = {bytes.data()};
    compress_blocks<1>(states, data, blocks);
    add_blocks(blocks);
    bytes = bytes.subspan(blocks * sha256_block_size);
  }
  context_update(&context_, bytes.size(), bytes.data());
}

// Finishes a partial block through nettle; after that nettle's buffer is empty (or `bytes`
// is used up), and its state and block count are all there is to the hash.
std::span<const std::uint8_t> Sha256::fill_block(std::span<const std::uint8_t> bytes) {
  if (context_.index == 0) return bytes;
  const std::size_t fill = std::min<std::size_t>(bytes.size(), sha256_block_size - context_.index);
  context_update(&context_, fill, bytes.data());
  return bytes.subspan(fill);
}

void Sha256::add_blocks(std::size_t blocks) { context_.count += blocks; }

std::string Sha256::hex_digest() {
  std::uint8_t digest[sha256_digest_size];
  context_digest(&context_, sizeof digest, digest);
  std::string text(2 * sizeof digest, '0');
  print_hex_bytes(text.data(), digest, sizeof digest);
  return text;
}

void update_both(Sha256& first, std::span<const std::uint8_t> first_bytes, Sha256& second,
                 std::span<const std::uint8_t> second_bytes) {
  if (sha256_uses_sha_instructions()) {
    first_bytes = first.fill_block(first_bytes);
    second_bytes = second.fill_block(second_bytes);
    const std::size_t blocks =
        std::min(first_bytes.size(), second_bytes.size()) / sha256_block_size;
    if (blocks > 0) {
      std::uint32_t* const states[2] = {first.context_.state, second.context_.state};
      const std::uint8_t* data[2] = {first_bytes.data(), second_bytes.data()};
      compress_blocks<2>(states, data, blocks);
      first.add_blocks(blocks);
      second.add_blocks(blocks);
      first_bytes = first_bytes.subspan(blocks * sha256_block_size);
      second_bytes = second_bytes.subspan(blocks * sha256_block_size);
    }
  }
  first.update(first_bytes);
  second.update(second_bytes);
}

// Two lanes, each hashing one input at a time and taking the next input when its own is
// down to less than a block; while both lanes have whole blocks, their rounds interleave.
std::vector<std::string> sha256_each(std::span<const std::span<const std::uint8_t>> inputs) {
  std::vector<std::string> digests(inputs.size());
  if (!sha256_uses_sha_instructions()) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      Sha256 hash;
      hash.update(inputs[i]);
      digests[i] = hash.hex_digest();
    }
    return digests;
  }
  struct Lane {
    std::size_t input = 0;
    std::span<const std::uint8_t> rest;
    Sha256 hash;
    bool busy = false;
  };
  std::size_t next = 0;
  // Gives the lane an input with at least a whole block left, finishing on the way the
  // inputs that have less; leaves it idle when no input is left.
  const auto refill = [&](Lane& lane) {
    for (;;) {
      if (lane.busy) {
        if (lane.rest.size() >= sha256_block_size) return;
        lane.hash.update(lane.rest);
        digests[lane.input] = lane.hash.hex_digest();
        lane.busy = false;
      }
      if (next == inputs.size()) return;
      lane = Lane{next, inputs[next], Sha256(), true};
      ++next;
    }
  };
  Lane lanes[2];
  for (;;) {
    refill(lanes[0]);
    refill(lanes[1]);
    if (!lanes[0].busy || !lanes[1].busy) break;
    const std::size_t blocks =
        std::min(lanes[0].rest.size(), lanes[1].rest.size()) / sha256_block_size;
    std::uint32_t* const states[2] = {lanes[0].hash.context_.state, lanes[1].hash.context_.state};
    const std::uint8_t* data[2] = {lanes[0].rest.data(), lanes[1].rest.data()};
    compress_blocks<2>(states, data, blocks);
    for (Lane& lane : lanes) {
      lane.hash.add_blocks(blocks);
      lane.rest = lane.rest.subspan(blocks * sha256_block_size);
    }
  }
  // No input is waiting, and at most one lane is busy: it finishes alone.
  for (Lane& lane : lanes) {
    if (!lane.busy) continue;
    lane.hash.update(lane.rest);
    digests[lane.input] = lane.hash.hex_digest();
  }
  return digests;
}

std::string sha256(std::span<const std::uint8_t> bytes) { return sha256(bytes, {}); }

std::string sha256(std::span<const std::uint8_t> bytes,
                   const std::function<void(std::size_t)>& hashed) {
  constexpr std::size_t piece = std::size_t{4} << 20;
  Sha256 hash;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t size = std::min(piece, bytes.size() - at);
    hash.update(bytes.subspan(at, size));
    if (hashed) hashed(size);
  }
  return hash.hex_digest();
}

std::vector<std::string> sha256_each(std::span<const std::span<const std::uint8_t>> inputs,
                                     int threads) {
  const auto shares = static_cast<std::size_t>(std::max(1, threads));
  if (shares == 1 || inputs.size() < 2) return sha256_each(inputs);
  std::vector<std::size_t> order(inputs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return inputs[a].size() > inputs[b].size();
  });
  // Each share's inputs, dealt largest first to the share with the fewest bytes so far.
  std::vector<std::vector<std::size_t>> dealt(std::min(shares, inputs.size()));
  std::vector<std::size_t> load(dealt.size(), 0);
  for (const std::size_t input : order) {
    const auto least =
        static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    dealt[least].push_back(input);
    load[least] += inputs[input].size();
  }
  std::vector<std::string> digests(inputs.size());
  parallel_for(dealt.size(), static_cast<int>(dealt.size()), [&](std::size_t share) {
    std::vector<std::span<const std::uint8_t>> mine;
    for (const std::size_t input : dealt[share]) mine.push_back(inputs[input]);
    std::vector<std::string> done = sha256_each(mine);
    for (std::size_t i = 0; i < done.size(); ++i) digests[dealt[share][i]] = std::move(done[i]);
  });
  return digests;
}

}  // namespace vok
