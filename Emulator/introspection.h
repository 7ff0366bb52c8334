/* introspection.h: native built-ins that give the runtime's library facts
 * only native code knows: the predicate and clause of a code address, a
 * message digest of a byte list, the saved-state version check, a dump of
 * the built-in table; sizes and alignments of primitive types (module
 * alignments) and raw allocation for foreign structures (module structs);
 * the two words kept for the moltek bridge library.
 *
 * The built-ins are rows of the built-in table (pred_table.cpp); the
 * bridge functions are slots of the main dispatch table.  Engine thread
 * only.
 */
#ifndef VOSTREL_INTROSPECTION_H
#define VOSTREL_INTROSPECTION_H

struct worker;

/* The saved-state version that $version/1 accepts. */
constexpr int SAVED_STATE_VERSION = 1040103;

int prolog_pc_info(worker *w);
int prolog_message_digest(worker *w);
int prolog_running_on_valgrind(worker *w);
int prolog_version(worker *w);
int prolog_dump_pred_table(worker *w);

int alignments_primitive_type_size(worker *w);
int alignments_pointer_alignment(worker *w);
int alignments_endianness(worker *w);
int structs_calloc(worker *w);
int structs_free(worker *w);

/* Moltek bridge state: stored and returned only for version 40103. */
int vr_set_moltek_magic(void *p, int version);
void *vr_get_moltek_magic(int version);
int vr_set_moltek_threadservermode(int mode, int version);
int vr_get_moltek_threadservermode(int *mode, int version);

#endif
