// Making containers: each at the settings that make a recipe smallest (see compress()).

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "common/failure.h"
#include "common/parallel.h"
#include "platform/compressed.h"

namespace vok {
namespace {

struct LzmaStream {
  lzma_stream stream = LZMA_STREAM_INIT;
  ~LzmaStream() { lzma_end(&stream); }
};

[[noreturn]] void fail_compress_memory(std::string_view what) {
  throw Failure(exit_status::no_memory,
                "out of memory for the compressor of the " + std::string(what));
}

constexpr std::size_t extreme_below = std::size_t{64} << 20;

// The blocks of a stream that decodes on several cores, 4, 8 or 16 MiB: a block starts
// with an empty dictionary, and at these sizes recipe text loses little by it (at times it
// gains: the coder's statistics start afresh); smaller blocks decode more at once.
constexpr std::uint32_t block_sizes[] = {std::uint32_t{4} << 20, std::uint32_t{8} << 20,
                                         std::uint32_t{16} << 20};

// How one xz stream is made: the preset; in one block (block 0) or in blocks of `block`
// bytes, each encoded on a thread; and whether with the literal coder set for text (4 bits
// of the previous byte as context, no position bits: a recipe's bytes are text, not words of
// a binary), which makes recipes about 1% smaller.
struct XzWay {
  std::uint32_t preset;
  std::uint32_t block;
  bool for_text = false;
};

// Starts `s` encoding in the way `way`; false when its memory cannot be had.
bool start_xz_encoder(LzmaStream& s, const XzWay& way, std::size_t size, int threads) {
  if (way.block == 0 && !way.for_text) {
    return lzma_easy_encoder(&s.stream, way.preset, LZMA_CHECK_CRC64) == LZMA_OK;
  }
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, way.preset)) return false;
  if (way.for_text) {
    options.lc = 4;
    options.lp = 0;
    options.pb = 0;
  }
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (way.block == 0) return lzma_stream_encoder(&s.stream, filters, LZMA_CHECK_CRC64) == LZMA_OK;
  // A dictionary larger than a block would hold nothing more, and cost each thread memory.
  options.dict_size = std::min(options.dict_size, way.block);
  lzma_mt mt{};
  mt.block_size = way.block;
  mt.filters = filters;
  mt.check = LZMA_CHECK_CRC64;
  const std::size_t blocks = (size + way.block - 1) / way.block;
  mt.threads = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(blocks, 1, static_cast<std::size_t>(std::max(threads, 1))));
  return lzma_stream_encoder_mt(&s.stream, &mt) == LZMA_OK;
}

// One xz stream made in the way `way`, or an empty buffer when its memory cannot be had.
// Made by the stream encoders, not the one-call buffer encoder: that one writes each block's
// sizes into its header, which the stream's index holds anyway.
ByteBuffer xz_made(std::span<const std::uint8_t> plain, const XzWay& way, std::string_view what,
                   int threads) {
  LzmaStream s;
  if (!start_xz_encoder(s, way, plain.size(), threads)) return {};
  ByteBuffer out;
  out.reserve(lzma_stream_buffer_bound(plain.size()) + (std::size_t{64} << 10), what);
  s.stream.next_in = plain.data();
  s.stream.avail_in = plain.size();
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    const auto written = static_cast<std::size_t>(s.stream.total_out);
    if (written == out.capacity()) out.reserve(out.capacity() * 2, what);
    s.stream.next_out = out.data() + written;
    s.stream.avail_out = out.capacity() - written;
    ret = lzma_code(&s.stream, LZMA_FINISH);
  }
  if (ret != LZMA_STREAM_END) return {};
  out.set_size(static_cast<std::size_t>(s.stream.total_out));
  return out;
}

// Which of the streams `made` (empty where its memory could not be had) to keep: the
// smallest; but a stream in blocks decodes on the cores, several times faster, so the one
// in the smallest blocks is kept over it where it is within 1% of the smallest and no
// larger than preset 9 in one block (ways[0], what xz -9 makes). Throws Failure (no_memory)
// when none was made.
std::size_t chosen_xz(const std::vector<XzWay>& ways, const std::vector<ByteBuffer>& made) {
  std::size_t best = made.size();
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (made[i].capacity() != 0 && (best == made.size() || made[i].size() < made[best].size())) {
      best = i;
    }
  }
  if (best == made.size()) fail_compress_memory("recipe");
  const std::size_t by_hand = made[0].capacity() != 0 ? made[0].size() : made[best].size();
  const std::size_t bound = std::min(by_hand, made[best].size() + made[best].size() / 100);
  std::size_t fastest = best;
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (made[i].capacity() == 0 || ways[i].block == 0 || made[i].size() > bound) continue;
    const std::uint32_t block = ways[fastest].block;
    if (block == 0 || ways[i].block < block ||
        (ways[i].block == block && made[i].size() < made[fastest].size())) {
      fastest = i;
    }
  }
  return fastest;
}

ByteBuffer compress_xz(std::span<const std::uint8_t> plain, std::string_view what, int threads) {
  // The extreme flag makes some texts smaller and others larger, and so do blocks and the
  // coder set for text: each way is tried where that is cheap, on threads of their own.
  constexpr std::uint32_t extreme = 9 | LZMA_PRESET_EXTREME;
  const bool cheap = plain.size() < extreme_below;
  std::vector<XzWay> ways{{9, 0}};
  if (cheap) ways.push_back({extreme, 0});
  ways.push_back({9, 0, true});
  for (const std::uint32_t block : block_sizes) {
    if (plain.size() > block) ways.push_back({9, block, true});
  }
  if (cheap && plain.size() > block_sizes[2]) ways.push_back({extreme, block_sizes[2], true});
  if (CompressionSpeed::fast()) ways = {{0, 0}, {0, block_sizes[0], true}};
  std::vector<ByteBuffer> made(ways.size());
  const int each = std::max(1, threads / static_cast<int>(ways.size()));
  parallel_for(ways.size(), threads, [&](std::size_t i) {
    try {
      made[i] = xz_made(plain, ways[i], what, each);
    } catch (const Failure&) {
      // no room for its output: the others may still be made
    }
  });
  return std::move(made[chosen_xz(ways, made)]);
}

struct ZstdCompressor {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ~ZstdCompressor() { ZSTD_freeCCtx(context); }
};

// One zstd frame at `level`, or an empty buffer when its memory cannot be had.
ByteBuffer zstd_at(std::span<const std::uint8_t> plain, int level, std::string_view what) {
  ZstdCompressor c;
  if (c.context == nullptr) return {};
  ZSTD_CCtx_setParameter(c.context, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c.context, ZSTD_c_checksumFlag, 1);
  ByteBuffer out;
  out.reserve(ZSTD_compressBound(plain.size()), what);
  const std::size_t written =
      ZSTD_compress2(c.context, out.data(), out.capacity(), plain.data(), plain.size());
  if (ZSTD_isError(written)) return {};
  out.set_size(written);
  return out;
}

ByteBuffer compress_zstd(std::span<const std::uint8_t> plain, std::string_view what) {
  if (CompressionSpeed::fast()) {
    ByteBuffer fast = zstd_at(plain, 1, what);
    if (fast.capacity() == 0) fail_compress_memory(what);
    return fast;
  }
  ByteBuffer out = zstd_at(plain, ZSTD_maxCLevel(), what);
  if (out.capacity() == 0) out = zstd_at(plain, 19, what);
  if (out.capacity() == 0) fail_compress_memory(what);
  return out;
}

struct ZlibCompressor {
  z_stream stream{};
  bool started = false;
  ~ZlibCompressor() {
    if (started) deflateEnd(&stream);
  }
};

ByteBuffer compress_gzip(std::span<const std::uint8_t> plain, std::string_view what) {
  ZlibCompressor c;
  const int level = CompressionSpeed::fast() ? 1 : 9;
  if (deflateInit2(&c.stream, level, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    fail_compress_memory(what);
  }
  c.started = true;
  ByteBuffer out;
  // deflateBound counts in 32 bits; per 4 GiB piece it adds little.
  out.reserve(plain.size() + plain.size() / 1000 + (std::size_t{1} << 16), what);
  std::size_t consumed = 0, written = 0;
  for (;;) {
    if (written == out.capacity()) out.reserve(out.capacity() * 2, what);
    const std::size_t given = std::min<std::size_t>(plain.size() - consumed, UINT_MAX);
    const std::size_t space = std::min<std::size_t>(out.capacity() - written, UINT_MAX);
    c.stream.next_in = const_cast<Bytef*>(plain.data() + consumed);
    c.stream.avail_in = static_cast<uInt>(given);
    c.stream.next_out = out.data() + written;
    c.stream.avail_out = static_cast<uInt>(space);
    const bool last = consumed + given == plain.size();
    const int ret = deflate(&c.stream, last ? Z_FINISH : Z_NO_FLUSH);
    consumed += given - c.stream.avail_in;
    written += space - c.stream.avail_out;
    if (ret == Z_STREAM_END) break;
    if (ret != Z_OK && ret != Z_BUF_ERROR) fail_compress_memory(what);
  }
  out.set_size(written);
  return out;
}

}  // namespace

bool& CompressionSpeed::fast_flag() {
  static bool fast = false;
  return fast;
}

ByteBuffer compress(Container container, std::span<const std::uint8_t> plain, std::string_view what,
                    int threads) {
  switch (container) {
    case Container::xz:
      return compress_xz(plain, what, threads);
    case Container::zstd:
      return compress_zstd(plain, what);
    case Container::gzip:
      return compress_gzip(plain, what);
    case Container::none:
      break;
  }
  return ByteBuffer::copy_of(plain);
}

}  // namespace vok
