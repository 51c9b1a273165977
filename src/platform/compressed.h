// Compressed containers (xz, zstd, gzip) decompressed, whole or while read, and made.

#pragma once

// Recipes kept in a compressed container: decompressed whole (every stream, frame or member,
// one after the other) and made; the container itself is told by common/container.h. It
// lives in platform/ because it is glue to the codecs' libraries and runs on threads: bytes
// in, bytes out, as file_read is; vok check, vok apply and vok make call it, apply-vok never
// does (it reads plain recipes only).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/container.h"
#include "common/failure.h"

namespace vok {

// Decompresses `packed`, which holds `container` (not none), whole: streams, frames or
// members that follow each other are read one after the other, as if their contents were
// one. Throws Failure: bad_data "cannot read <what> '<path>': <container>: <reason>" when the
// data is damaged, cut short or followed by anything but another stream; no_memory when
// the output or the decoder's memory cannot be had (the output grows geometrically, with no
// cap of its own). `threads` decoders at most may share the work (xz streams made of
// several blocks).
ByteBuffer decompress(Container container, std::span<const std::uint8_t> packed,
                      std::string_view what, const std::string& path, int threads = 1);

// `plain` compressed in `container` (not none) at the settings that make a recipe smallest:
// xz at preset 9 in one block, and for texts under 64 MiB also with the extreme flag; with
// the literal coder set for text; for texts over 4 MiB in blocks of 4, 8 or 16 MiB, which
// decode on the cores (each way on threads of its own when `threads` > 1); the smallest is
// kept, or the one in the smallest blocks that is within 1% of it and no larger than preset
// 9 in one block (what xz -9 makes). zstd at level 22 (19 where the memory for 22 cannot be had);
// gzip at level 9. Throws Failure (no_memory) when memory cannot be had; `what` names the data in
// that message.
ByteBuffer compress(Container container, std::span<const std::uint8_t> plain, std::string_view what,
                    int threads = 1);

// Whether compress() uses the fastest settings of each container rather than the smallest-
// making ones: never, unless a test or fuzzer turned it on (platform/compressed_test_helper.h).
class CompressionSpeed {
 public:
  static bool fast() { return fast_flag(); }

 private:
  friend class CompressionTestHelper;
  static bool& fast_flag();
};

// The size of what `packed` (in `container`) decompresses to, as its headers state it:
// zstd frames' content sizes, xz streams' indexes; nothing when they state none, or one that
// cannot be believed (a ratio no text reaches), and always for gzip.
std::optional<std::size_t> stated_size(Container container, std::span<const std::uint8_t> packed);

// A decompression that one thread runs while another reads what it has made so far: the
// text goes into a buffer of the stated size (stated_size) that never moves, so that the
// bytes [0, wait_for(...)) may be read while run() goes on. The caller drives it: run() on
// one thread; wait_for() and data() on another; finish() once run() has returned.
// REQUIRES: `packed` and `path` outlive it.
class Unpacking {
 public:
  // Throws Failure (no_memory) when the buffer cannot be had.
  Unpacking(Container container, std::span<const std::uint8_t> packed, std::size_t size,
            std::string_view what, std::string path, int threads);
  Unpacking(const Unpacking&) = delete;
  Unpacking& operator=(const Unpacking&) = delete;

  // Decompresses the whole data. Throws nothing: a failure is kept for finish().
  void run();
  // How far run() has come: bytes made, whether it has ended, and whether it failed (the
  // bytes made are then not the text).
  struct Made {
    std::size_t size = 0;
    bool ended = false;
    bool failed = false;
  };
  // Waits until at least `size` bytes are made, or run() has ended.
  Made wait_for(std::size_t size);
  // The first byte of the text. Valid from construction until finish().
  const std::uint8_t* data() const { return text_start_; }
  // The text. Throws the failure run() met, as decompress() would have thrown it.
  ByteBuffer finish();

  void publish(std::size_t filled);  // for the decoder: `filled` bytes are made

 private:
  Container container_;
  std::span<const std::uint8_t> packed_;
  std::string what_;
  std::string path_;
  int threads_;
  ByteBuffer buffer_;
  const std::uint8_t* text_start_ = nullptr;
  std::optional<Failure> failure_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

}  // namespace vok
