// A boxed integer of up to 2^27 digits laid over address space that is
// mapped but never written except where a test sets a digit: the routines
// that read only a few digits of a number (msb, shifts by whole digits,
// the conversion to a float of a number whose lowest digit is not 0) can
// then be tested at the sizes where bit indices pass 2^31, without the
// 256 MB such a number fills.  Untouched pages read as 0.
#pragma once
#include <sys/mman.h>

#include <cstddef>

#include "termdefs.h"

struct sparse_box {
  TAGGED *p = nullptr;
  std::size_t bytes = 0;

  // valid() is false when the address space could not be had.
  explicit sparse_box(unsigned digits)
  {
    bytes = (static_cast<std::size_t>(digits) + 2) * sizeof(TAGGED);
    void *m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED)
      return;
    p = static_cast<TAGGED *>(m);
    p[0] = p[digits + 1] = BoxHeader(digits, false);
  }
  ~sparse_box()
  {
    if (p != nullptr)
      munmap(p, bytes);
  }
  sparse_box(const sparse_box &) = delete;
  sparse_box &operator=(const sparse_box &) = delete;

  bool valid() const { return p != nullptr; }
  TAGGED &digit(unsigned i) { return p[1 + i]; }
  TAGGED term() const { return MakeSTR(p); }
};
