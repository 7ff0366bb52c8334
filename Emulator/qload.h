/* qload.h: the quick-load reader.
 *
 * A quick-load file is a byte-coded program: codes that fill a slot array
 * with atoms, functors, numbers and heap terms, that build clause records
 * from bytecode tokens and patch them, and that hand goals to the caller.
 * The runtime only reads this format.  Every number, index, offset and
 * count read from a file is checked against the file, the slot array and
 * the clause record before it is used: a damaged file gives an error with
 * a message, never a write outside a record or a read of an unset slot.
 * Callers: the Prolog loader (qshell_read/2 through $qread/3), the boot
 * loader (vr_qload_or_restore).  Engine thread only.
 */
#ifndef VOSTREL_QLOAD_H
#define VOSTREL_QLOAD_H

#include <cstdio>
#include <string>

#include "termdefs.h"

struct worker;
struct vr_t_vrio_stream_node_;
typedef struct vr_t_vrio_stream_node_ VR_stream;

/* One nested load's slot array, kept while an inner load runs. */
struct qlinfo {
  qlinfo *next;
  TAGGED *qlarray;
  std::uint32_t qloffset;
  std::uint32_t qllimit;
};

/* Where the bytes come from: a stream, or a C file for the boot loader. */
struct qload_source {
  VR_stream *stream = nullptr;
  std::FILE *file = nullptr;
  long position = 0; /* bytes read so far */
  int get();         /* next byte, -1 at the end or on an error */
};

/* Reads codes until a goal (returns 1, *goal set) or the end of input
   where a code would begin (returns 0); -1 on a damaged file with its
   message in *message.  live: argument registers kept across stack
   growth. */
int qread1(worker *w, qload_source *in, TAGGED filename, TAGGED *goal, int live, const char **message);

/* Fresh slot array (pushing the current one) and back. */
void qload_push(void);
void qload_pop(void);

/* Calls mark on the words of every array kept for an outer load (the
   current one is eglobal->qlarray); for the atom collector. */
void qload_mark_nested(void (*mark)(const TAGGED *, const TAGGED *));

/* Grows the current array until index is inside it; false when the index
   is below the array or beyond the largest array the reader allows. */
bool qload_slot_ok(long index);

/* For $compiled_clause/4: a clause record that a quick-load file made is
   installed only when it verifies for the predicate's arity and index
   bits ix and its words name only atoms and live predicates (the file is
   input from outside; the emulator trusts code), and then under the key
   its own code gives.  True for any other record (key untouched); false
   with *why set when a quick-load record does not verify. */
struct emul_info;
bool qload_clause_check(emul_info *clause, int arity, int ix, TAGGED *key, std::string *why);

int prolog_qread(worker *w);       /* $qread/3 */
int prolog_push_qlinfo(worker *w); /* $push_qlinfo/0 */
int prolog_pop_qlinfo(worker *w);  /* $pop_qlinfo/0 */

/* Binary open and close for the boot loader; qclose: 0, or -1 when the
   close failed (the file is then dropped anyway). */
std::FILE *qopen(const char *path);
int qclose(std::FILE *f);

/* Loads a boot quick-load file, running each goal to its first solution;
   1 on success, 0 otherwise (message printed). */
int qload_boot_file(worker *w, const char *path);

#endif
