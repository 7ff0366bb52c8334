// code_addr.h: addr(), the 32-bit value of an address as code operands hold
// it.  One definition for every test that builds or reads code by hand: a
// copy local to a test file would make a call on a kernel type ambiguous
// once that file and a user of this header share a translation unit.
#ifndef TRELIX_TESTS_CODE_ADDR_H
#define TRELIX_TESTS_CODE_ADDR_H

#include <cstdint>

inline std::uint32_t addr(const void *p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

#endif
