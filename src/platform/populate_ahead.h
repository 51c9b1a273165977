// PopulateAhead, the image's pages put in place by the kernel ahead of first touch.

#pragma once

// Fresh memory made ready ahead of use: the kernel's own workers put its pages in place on
// another CPU while this thread computes, so that first touch costs nothing. Uses io_uring
// where the build and the kernel allow it; elsewhere the pages come at first touch.

#include <cstdint>
#include <span>
#include <vector>

namespace vok {

// Has the kernel put the pages of `memory` in place in its own workers, from now until
// wait() or the object's end, so that this thread's first touch of them costs nothing.
// Never fails: pages the kernel does not make come at first touch. The memory must stay
// mapped until then.
class PopulateAhead {
 public:
  explicit PopulateAhead(std::span<std::uint8_t> memory);
  ~PopulateAhead();
  PopulateAhead(const PopulateAhead&) = delete;
  PopulateAhead& operator=(const PopulateAhead&) = delete;

  // Waits until the kernel is done with the memory.
  void wait();

 private:
  struct Ring;
  Ring* ring_ = nullptr;
};

// The pieces [offset, offset + length) in which PopulateAhead advises memory of `size`
// bytes: the kernel's advice through a ring takes a 32-bit length, so each is below 2^31.
struct AdvicePiece {
  std::size_t offset;
  std::size_t length;
};
std::vector<AdvicePiece> advice_pieces(std::size_t size);

}  // namespace vok
