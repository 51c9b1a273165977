// Telling and reading containers; making them is compress.cpp's.

#include "platform/compressed.h"

#include <lzma.h>
#include <zlib.h>
// For the frames' stated sizes, the largest window and the stable output buffer (in zstd's
// experimental section since 1.3 and 1.4.4; linked statically, so the build's own version).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

#include "common/failure.h"

namespace vok {
namespace {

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

}  // namespace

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
  // One byte more than stated, so that data past the stated size shows as such. The pages
  // are put in place at once (faster than one fault at a time) where the size is one that
  // recipe text reaches, 64 times the data at most; a larger one, which damaged headers can
  // state as well, takes memory only as the text comes.
  const bool likely = size / 64 <= packed.size();
  buffer_.reserve(size + 1, what_, /*prefault=*/likely);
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

}  // namespace vok
