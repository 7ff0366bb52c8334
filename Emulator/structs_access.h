/* structs_access.h: the native half of the 25 foreign-structure accessors
 * of module structs (get_functor/2, get_atom/3 ... put_float_32/3), each a
 * predicate-entry kind of its own (STRUCTS_GET_FUNCTOR to
 * STRUCTS_PUT_FLOAT_32).
 *
 * The emulator's entry handler (wam_structs.inc) stores H and calls
 * structs_access with the called definition; the arguments are in X0...
 * Nothing here checks that an address is valid, nor can: these are the
 * raw layer under a library that keeps its own bookkeeping, and an address
 * may be any foreign record, inside a block or in memory of any allocator
 * (docs/runtime.md, "Addresses from a program").  What is checked is what
 * becomes a term: a word read as one must be a term by itself.  Engine
 * thread only.
 */
#ifndef VOSTREL_STRUCTS_ACCESS_H
#define VOSTREL_STRUCTS_ACCESS_H

#include <cstdint>

#include "termdefs.h"

struct worker;
struct definition;

/* Outcomes of structs_access. */
enum structs_outcome {
  STRUCTS_FAIL = 0,      /* plain failure, or an error raised: backtrack */
  STRUCTS_PROCEED = 1,   /* done, the call succeeds */
  STRUCTS_STORE_ULONG = 2 /* an unsigned read of 2^31 or more: the emulator
                             stores *ulong into X2 through STORE_X_VALUE */
};

/* Runs the accessor of def's entry kind; w->global_top is the heap top. */
structs_outcome structs_access(worker *w, definition *def, std::uint32_t *ulong);

/* Records the error (type errcode, or 0 when the culprit is an unbound
   variable) and raises it against def, argument argno. */
void raise_structs_error(int errcode, definition *def, int argno, TAGGED culprit);

#endif
