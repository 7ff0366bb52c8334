/* indexical_ops.h: the instruction set of indexical code by name.
 *
 * The list is library/clpfd/ixops.pl, which the Prolog compiler of
 * indexicals reads; the build writes it out as the X-macro list
 * indexical_ops.def, one IX_OP(number, NAME, pops, pushes, operands,
 * flow, reads) per instruction (the fields are described in ixops.pl), so
 * that the compiler, the interpreter and the check of code at
 * installation all take the instruction set from one place.  The numbers
 * are those of compiled code in saved states and never change; code words
 * from FD_IX_OPCODES up are no-operations.
 */
#ifndef TRELIX_CLPFD_INDEXICAL_OPS_H
#define TRELIX_CLPFD_INDEXICAL_OPS_H

#include <cstdint>

typedef std::uint32_t ix_byte;

enum class ix_op : ix_byte {
#define IX_OP(number, name, pops, pushes, operands, flow, reads) name = number,
#include "indexical_ops.def"
#undef IX_OP
};

/* The number of instructions; code words from here on are no-operations. */
constexpr ix_byte FD_IX_OPCODES = 0
#define IX_OP(number, name, pops, pushes, operands, flow, reads) +1
#include "indexical_ops.def"
#undef IX_OP
    ;

constexpr ix_byte ix_number(ix_op op) { return static_cast<ix_byte>(op); }

#endif
