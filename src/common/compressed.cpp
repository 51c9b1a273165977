#include "common/compressed.h"

#include <lzma.h>
#include <zlib.h>
// For the frames' stated sizes and the largest window (both stable since zstd 1.3).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "common/compressed_test_helper.h"
#include "common/failure.h"
#include "common/parallel.h"

namespace vok {
namespace {

bool& fast_compression() {  // compressed_test_helper.h
  static bool fast = false;
  return fast;
}

struct Packed {
  Container container;
  std::string_view what;
  const std::string& path;
};

[[noreturn]] void fail_data(const Packed& packed, std::string_view reason) {
  throw Failure(exit_status::bad_data,
                "cannot read " + std::string(packed.what) + " '" + packed.path + "': " +
                    std::string(container_name(packed.container)) + ": " + std::string(reason));
}

[[noreturn]] void fail_memory(std::string_view what) {
  throw Failure(exit_status::no_memory,
                "out of memory for the decompressor of the " + std::string(what));
}

constexpr std::string_view truncated = "compressed data is truncated";
constexpr std::string_view trailing = "trailing garbage after the compressed data";

// The output of a decoder: a buffer that grows geometrically, from a first guess, as the
// decoder fills it. It has no cap of its own; only the memory that can be had limits it.
// For an Unpacking it is fixed instead, at the size the data states, and never moves: what
// is filled is published there a step at a time, for the thread that reads it meanwhile.
class Output {
 public:
  Output(std::size_t first_guess, std::string_view what) : what_(what) {
    buffer_.reserve(std::max(first_guess, std::size_t{64} << 10), what_);
  }
  Output(ByteBuffer buffer, Unpacking& unpacking)
      : buffer_(std::move(buffer)), unpacking_(&unpacking) {}
  // The free room after what was filled: grown first when there is none, unless fixed (it
  // is then empty); a step at most when published, so that the reader hears of it often.
  std::span<std::uint8_t> room() {
    if (filled_ == buffer_.capacity() && unpacking_ == nullptr) {
      buffer_.reserve(buffer_.capacity() * 2, what_);
    }
    std::size_t size = buffer_.capacity() - filled_;
    if (unpacking_ != nullptr) size = std::min(size, publish_step);
    return {buffer_.data() + filled_, size};
  }
  bool fixed_and_full() const { return unpacking_ != nullptr && filled_ == buffer_.capacity(); }
  bool fixed() const { return unpacking_ != nullptr; }
  // The whole buffer, filled or not. REQUIRES: fixed().
  std::span<std::uint8_t> whole() { return {buffer_.data(), buffer_.capacity()}; }
  void filled(std::size_t count) {
    filled_ += count;
    if (unpacking_ != nullptr && count != 0) unpacking_->publish(filled_);
  }
  ByteBuffer take() && {
    buffer_.set_size(filled_);
    return std::move(buffer_);
  }

 private:
  static constexpr std::size_t publish_step = std::size_t{1} << 20;
  ByteBuffer buffer_;
  std::size_t filled_ = 0;
  std::string what_;
  Unpacking* unpacking_ = nullptr;
};

// How much compressed data a zstd decoder with a fixed output takes a call: about 1 MiB of
// recipe text.
constexpr std::size_t zstd_input_step = std::size_t{128} << 10;

constexpr std::string_view more_than_stated = "more data than its headers state";

// How much room to start with: text shrinks about eightfold in these containers. A size
// written in the data is believed only as far as a ratio no recipe reaches, so that a
// damaged header is a damaged header, not a request for a terabyte.
std::size_t first_guess(std::size_t packed_size, std::uint64_t stated) {
  const std::size_t guess = packed_size * 8;
  if (stated == 0) return guess;
  const std::uint64_t believable = std::uint64_t{packed_size} * 4096 + (std::uint64_t{1} << 20);
  return static_cast<std::size_t>(std::min(stated + 1, believable));
}

// liblzma gives codes, not words: these are its manual's meaning of each.
std::string_view lzma_reason(lzma_ret ret) {
  switch (ret) {
    case LZMA_FORMAT_ERROR:
      return "file format not recognized";
    case LZMA_OPTIONS_ERROR:
      return "unsupported options";
    case LZMA_DATA_ERROR:
      return "compressed data is corrupt";
    case LZMA_BUF_ERROR:
      return truncated;
    case LZMA_UNSUPPORTED_CHECK:
      return "unsupported integrity check";
    default:
      return "internal error in the decoder";
  }
}

struct LzmaStream {
  lzma_stream stream = LZMA_STREAM_INIT;
  ~LzmaStream() { lzma_end(&stream); }
};

// Starts `s` on one xz stream.
void start_xz(LzmaStream& s, const Packed& packed, int threads) {
  lzma_end(&s.stream);
  s.stream = LZMA_STREAM_INIT;
  lzma_ret ret = LZMA_PROG_ERROR;
  if (threads > 1) {
    // Streams of several blocks decode on the threads; one block decodes on one, as the
    // single-threaded decoder would.
    lzma_mt mt{};
    mt.threads = static_cast<std::uint32_t>(threads);
    mt.memlimit_threading = lzma_physmem() / 4;
    mt.memlimit_stop = UINT64_MAX;
    ret = lzma_stream_decoder_mt(&s.stream, &mt);
  }
  if (ret != LZMA_OK) ret = lzma_stream_decoder(&s.stream, UINT64_MAX, 0);
  if (ret == LZMA_MEM_ERROR) fail_memory(packed.what);
  if (ret != LZMA_OK) fail_data(packed, lzma_reason(ret));
}

// The bytes after a whole stream: its padding (zero bytes, four at a time) skipped.
std::span<const std::uint8_t> after_padding(std::span<const std::uint8_t> rest) {
  std::size_t zeros = 0;
  while (zeros + 4 <= rest.size() && rest[zeros] == 0 && rest[zeros + 1] == 0 &&
         rest[zeros + 2] == 0 && rest[zeros + 3] == 0) {
    zeros += 4;
  }
  return rest.subspan(zeros);
}

// Streams are decoded one at a time (rather than with liblzma's own concatenation), so that
// what follows a whole stream is told apart: another stream, or garbage.
void decompress_xz(std::span<const std::uint8_t> in, const Packed& packed, int threads,
                   Output& out) {
  LzmaStream s;
  start_xz(s, packed, threads);
  s.stream.next_in = in.data();
  s.stream.avail_in = in.size();
  for (;;) {
    const std::span<std::uint8_t> room = out.room();
    s.stream.next_out = room.data();
    s.stream.avail_out = room.size();
    const lzma_ret ret = lzma_code(&s.stream, LZMA_FINISH);
    out.filled(room.size() - s.stream.avail_out);
    if (ret == LZMA_OK) continue;
    if (ret == LZMA_MEM_ERROR || ret == LZMA_MEMLIMIT_ERROR) fail_memory(packed.what);
    if (ret == LZMA_BUF_ERROR && out.fixed_and_full()) fail_data(packed, more_than_stated);
    if (ret != LZMA_STREAM_END) fail_data(packed, lzma_reason(ret));
    const std::span<const std::uint8_t> rest =
        after_padding(in.subspan(in.size() - s.stream.avail_in));
    if (rest.empty()) break;
    if (container_of(rest) != Container::xz) fail_data(packed, trailing);
    start_xz(s, packed, threads);
    s.stream.next_in = rest.data();
    s.stream.avail_in = rest.size();
  }
}

struct ZstdStream {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ~ZstdStream() { ZSTD_freeDCtx(context); }
};

// zstd's own words for an error, its first letter in lower case.
std::string zstd_reason(std::size_t code) {
  std::string reason = ZSTD_getErrorName(code);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return reason;
}

std::uint64_t zstd_stated_size(std::span<const std::uint8_t> in) {
  const unsigned long long size = ZSTD_findDecompressedSize(in.data(), in.size());
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return 0;
  return size;
}

// What a call of the decoder returned, judged: done (true) when the last frame is whole and
// all of it is out; throws on an error. `input_given` is whether all the data was given.
bool zstd_done(std::size_t ret, const ZSTD_inBuffer& input, const ZSTD_outBuffer& output,
               bool input_given, const Packed& packed) {
  if (ZSTD_isError(ret)) {
    if (ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation) fail_memory(packed.what);
    // A frame ended where another must begin: garbage after the data.
    if (ZSTD_getErrorCode(ret) == ZSTD_error_prefix_unknown && input.pos > 0) {
      fail_data(packed, trailing);
    }
    fail_data(packed, zstd_reason(ret));
  }
  if (!input_given || input.pos < input.size) return false;
  if (ret == 0) return true;
  // Room left over means the decoder waits for input that is not there.
  if (output.pos < output.size) fail_data(packed, truncated);
  return false;
}

void decompress_zstd(std::span<const std::uint8_t> in, const Packed& packed, Output& out) {
  ZstdStream s;
  if (s.context == nullptr) fail_memory(packed.what);
  // Any window the format allows: what bounds a frame's memory is the memory there is.
  ZSTD_DCtx_setParameter(s.context, ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX);
  if (out.fixed()) {
    // An output that never moves is handed over whole, every time, so that the decoder
    // writes into it directly rather than through a window of its own; the input goes a
    // step at a time, for the reader to hear of the text as it comes.
    ZSTD_DCtx_setParameter(s.context, ZSTD_d_stableOutBuffer, 1);
    const std::span<std::uint8_t> whole = out.whole();
    ZSTD_outBuffer output{whole.data(), whole.size(), 0};
    ZSTD_inBuffer input{in.data(), 0, 0};
    for (;;) {
      input.size = std::min(in.size(), input.size + zstd_input_step);
      const std::size_t made = output.pos;
      const std::size_t ret = ZSTD_decompressStream(s.context, &output, &input);
      out.filled(output.pos - made);
      if (zstd_done(ret, input, output, input.size == in.size(), packed)) break;
      if (output.pos == output.size && !ZSTD_isError(ret) && ret != 0 && input.size == in.size()) {
        fail_data(packed, more_than_stated);
      }
    }
    return;
  }
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  for (;;) {
    const std::span<std::uint8_t> room = out.room();
    ZSTD_outBuffer output{room.data(), room.size(), 0};
    const std::size_t ret = ZSTD_decompressStream(s.context, &output, &input);
    out.filled(output.pos);
    if (zstd_done(ret, input, output, true, packed)) break;
  }
}

struct ZlibStream {
  z_stream stream{};
  bool started = false;
  ~ZlibStream() {
    if (started) inflateEnd(&stream);
  }
};

constexpr std::array<std::uint8_t, 2> gzip_magic{0x1f, 0x8b};

void decompress_gzip(std::span<const std::uint8_t> in, const Packed& packed, Output& out) {
  ZlibStream s;
  const int init = inflateInit2(&s.stream, 16 + MAX_WBITS);  // gzip members only
  if (init == Z_MEM_ERROR) fail_memory(packed.what);
  if (init != Z_OK) fail_data(packed, "cannot start the decoder");
  s.started = true;
  std::size_t consumed = 0;
  for (;;) {
    const std::span<std::uint8_t> room = out.room();
    // zlib counts in 32 bits: larger spans go a piece at a time.
    const std::size_t given = std::min<std::size_t>(in.size() - consumed, UINT_MAX);
    const std::size_t space = std::min<std::size_t>(room.size(), UINT_MAX);
    s.stream.next_in = const_cast<Bytef*>(in.data() + consumed);
    s.stream.avail_in = static_cast<uInt>(given);
    s.stream.next_out = room.data();
    s.stream.avail_out = static_cast<uInt>(space);
    const int ret = inflate(&s.stream, Z_NO_FLUSH);
    consumed += given - s.stream.avail_in;
    out.filled(space - s.stream.avail_out);
    if (ret == Z_STREAM_END) {
      if (consumed == in.size()) break;
      // Members follow each other; anything else after one is garbage.
      const std::span<const std::uint8_t> rest = in.subspan(consumed);
      if (rest.size() < 2 || !std::equal(gzip_magic.begin(), gzip_magic.end(), rest.begin())) {
        fail_data(packed, trailing);
      }
      inflateReset(&s.stream);
      continue;
    }
    if (ret == Z_OK) continue;
    if (ret == Z_MEM_ERROR) fail_memory(packed.what);
    if (ret == Z_BUF_ERROR) {
      if (consumed == in.size() && s.stream.avail_out > 0) fail_data(packed, truncated);
      continue;
    }
    fail_data(packed, s.stream.msg != nullptr ? s.stream.msg : "compressed data is corrupt");
  }
}

// Runs the decoder of `packed.container` into `out`.
void decode(std::span<const std::uint8_t> in, const Packed& packed, int threads, Output& out) {
  switch (packed.container) {
    case Container::xz:
      return decompress_xz(in, packed, threads, out);
    case Container::zstd:
      return decompress_zstd(in, packed, out);
    case Container::gzip:
      return decompress_gzip(in, packed, out);
    case Container::none:
      break;
  }
}

std::uint64_t xz_stated_size(std::span<const std::uint8_t> in);

// The size an xz stream states; 0 for another container.
std::uint64_t xz_or_nothing(Container container, std::span<const std::uint8_t> in) {
  return container == Container::xz ? xz_stated_size(in) : 0;
}

// The size that the index of every xz stream in `in` states, or 0 when they state none
// that can be read (the data is then decoded as it comes, and its failures found there).
std::uint64_t xz_stated_size(std::span<const std::uint8_t> in) {
  LzmaStream s;
  lzma_index* index = nullptr;
  if (lzma_file_info_decoder(&s.stream, &index, UINT64_MAX, in.size()) != LZMA_OK) return 0;
  s.stream.next_in = in.data();
  s.stream.avail_in = in.size();
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK || ret == LZMA_SEEK_NEEDED) {
    if (ret == LZMA_SEEK_NEEDED) {
      if (s.stream.seek_pos > in.size()) break;
      s.stream.next_in = in.data() + s.stream.seek_pos;
      s.stream.avail_in = in.size() - static_cast<std::size_t>(s.stream.seek_pos);
    }
    ret = lzma_code(&s.stream, LZMA_FINISH);
  }
  const std::uint64_t size = ret == LZMA_STREAM_END ? lzma_index_uncompressed_size(index) : 0;
  if (index != nullptr) lzma_index_end(index, nullptr);
  return size;
}

// --- compression ---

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
  if (fast_compression()) ways = {{0, 0}, {0, block_sizes[0], true}};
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
  if (fast_compression()) {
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
  const int level = fast_compression() ? 1 : 9;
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

void set_fast_compression(bool fast) { fast_compression() = fast; }

std::string_view container_name(Container container) {
  switch (container) {
    case Container::xz:
      return "xz";
    case Container::zstd:
      return "zstd";
    case Container::gzip:
      return "gzip";
    case Container::none:
      break;
  }
  return "none";
}

std::optional<Container> container_named(std::string_view name) {
  for (const Container c : {Container::none, Container::xz, Container::zstd, Container::gzip}) {
    if (name == container_name(c)) return c;
  }
  return std::nullopt;
}

Container container_by_ending(std::string_view path) {
  if (path.ends_with(".xz")) return Container::xz;
  if (path.ends_with(".zst")) return Container::zstd;
  if (path.ends_with(".gz")) return Container::gzip;
  return Container::none;
}

Container container_of(std::span<const std::uint8_t> head) {
  const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
  };
  if (starts({0xfd, '7', 'z', 'X', 'Z', 0x00})) return Container::xz;
  if (starts({0x28, 0xb5, 0x2f, 0xfd})) return Container::zstd;
  // A skippable frame (magic 0x184D2A50 to 0x184D2A5F, little-endian) may open zstd data.
  if (head.size() >= 4 && (head[0] & 0xf0) == 0x50 && head[1] == 0x2a && head[2] == 0x4d &&
      head[3] == 0x18) {
    return Container::zstd;
  }
  if (starts({gzip_magic[0], gzip_magic[1]})) return Container::gzip;
  return Container::none;
}

ByteBuffer decompress(Container container, std::span<const std::uint8_t> packed,
                      std::string_view what, const std::string& path, int threads) {
  if (container == Container::none) return ByteBuffer::copy_of(packed);
  const Packed source{container, what, path};
  const std::uint64_t stated =
      container == Container::zstd ? zstd_stated_size(packed) : xz_or_nothing(container, packed);
  Output out(first_guess(packed.size(), stated), what);
  decode(packed, source, threads, out);
  return std::move(out).take();
}

std::optional<std::size_t> stated_size(Container container, std::span<const std::uint8_t> packed) {
  std::uint64_t stated = 0;
  if (container == Container::zstd) stated = zstd_stated_size(packed);
  if (container == Container::xz) stated = xz_stated_size(packed);
  if (stated == 0 || first_guess(packed.size(), stated) != stated + 1) return std::nullopt;
  return static_cast<std::size_t>(stated);
}

Unpacking::Unpacking(Container container, std::span<const std::uint8_t> packed, std::size_t size,
                     std::string_view what, std::string path, int threads)
    : container_(container),
      packed_(packed),
      what_(what),
      path_(std::move(path)),
      threads_(threads) {
  // One byte more than stated, so that data past the stated size shows as such.
  buffer_.reserve(size + 1, what_, /*prefault=*/true);
  text_start_ = buffer_.data();
}

void Unpacking::run() {
  try {
    Output out(std::move(buffer_), *this);
    decode(packed_, Packed{container_, what_, path_}, threads_, out);
    buffer_ = std::move(out).take();
  } catch (const Failure& failure) {
    failure_.emplace(failure);
  }
  const std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void Unpacking::publish(std::size_t filled) {
  const std::lock_guard lock(mutex_);
  filled_ = filled;
  changed_.notify_all();
}

Unpacking::Made Unpacking::wait_for(std::size_t size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return filled_ >= size || ended_; });
  return {filled_, ended_, ended_ && failure_.has_value()};
}

ByteBuffer Unpacking::finish() {
  if (failure_) throw *failure_;
  return std::move(buffer_);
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
