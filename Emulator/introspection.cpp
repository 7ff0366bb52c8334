/* introspection.cpp: native built-ins over facts only native code knows
 * (see introspection.h).
 */
#include "introspection.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "atom_text.h"
#include "atoms.h"
#include "code_records.h"
#include "datadefs.h"
#include "digests.h"
#include "indexing.h"
#include "initial_atoms.h"
#include "memman.h"
#include "modules.h"
#include "pred_table.h"
#include "predicates.h"
#include "streams.h"
#include "support.h"
#include "sw_on_key.h"
#include "terms.h"
#include "unify.h"
#include "worker.h"

namespace {

/* ---- $pc_info/6 ---- */

/* The clause of the compiled code `info` whose record holds `at`. */
emul_info *clause_holding(const incore_info *info, std::uintptr_t at)
{
  if (info == nullptr)
    return nullptr;
  // Clause records need not be adjacent, so each one's own range is tested; the end address is
  // exclusive.
  for (emul_info *c = info->clauses; !clause_chain_end(c, info); c = c->next) {
    const auto start = reinterpret_cast<std::uintptr_t>(c);
    if (at >= start && at < start + emul_objsize(c))
      return c;
  }
  return nullptr;
}

/* The clause's number among the clauses from its own file (every clause
   when it has none), counting from the first. */
std::int32_t clause_number(const incore_info *info, const emul_info *found)
{
  std::int32_t n = 0;
  for (const emul_info *c = info->clauses; !clause_chain_end(c, info); c = c->next) {
    // With clauses from files a, b, a, the last one is number 2; if it had no file, it would be
    // number 3.
    if (found->filename == atom_nil || c->filename == found->filename)
      n++;
    // Leaves only after the count above, so the found clause is included and numbering starts at
    // 1.
    if (c == found)
      break;
  }
  return n;
}

int unify_pc_info(worker *w, TAGGED module, TAGGED name, int arity, TAGGED file, std::int32_t clause)
{
  // The values go to argument registers 1 to 5 in this order; register 0 holds the code address. A
  // module that is not an atom is reported as [].
  TAGGED values[5] = {IsAtom(module) ? module : atom_nil, name, MakeSmall_checked(arity), file,
                      MakeSmall_checked(clause)};
  return cunify_args(w, 5, w->term + 1, values);
}

/* ---- primitive_type_size/3 ---- */

struct type_size {
  const char *name;
  int size;  /* 0: opaque */
  int alignment;
};
// Size and alignment are separate facts: float takes 8 bytes but needs only 4-byte alignment. The
// 0 size of opaque is a mark, not a size to report.
constexpr type_size type_sizes[] = {
    {"atom", 4, 4},       {"string", 4, 4},      {"address", 4, 4},     {"float_32", 4, 4},
    {"integer", 4, 4},    {"integer_32", 4, 4},  {"unsigned", 4, 4},    {"unsigned_32", 4, 4},
    {"float", 8, 4},      {"integer_16", 2, 2},  {"unsigned_16", 2, 2}, {"integer_8", 1, 1},
    {"unsigned_8", 1, 1}, {"opaque", 0, 0},
};

/* An integer argument (small or boxed), as a 64-bit value. */
bool integer_arg(TAGGED t, VR_int64 *v)
{
  if (IsSmall(t)) {
    *v = GetSmall(t);
    return true;
  }
  // The structure test must come first, since only then does the term point to a header word that
  // can be read.
  if (IsStructure(t) && IsBoxHeader(*TagToSTR(t)) && !BoxIsFloat(*TagToSTR(t))) {
    *v = vri_get_int64(t);
    return true;
  }
  return false;
}

void *moltek_magic = nullptr;
int moltek_threadservermode = 0;
// The four accessors below work only for a caller that passes exactly this number; with another
// one they leave the stored values alone.
constexpr int MOLTEK_VERSION = 40103;

} // namespace

// Searches the clauses of live predicates, module by module, then those of the dead predicates
// still kept. The first clause whose record holds the address decides the result.
int prolog_pc_info(worker *w)
{
  const TAGGED pc = deref(w->term[0]);
  if (!IsSmall(pc))
    return 0;
  // The tagged word itself serves as the address, not its GetSmall value: clearing the low three
  // bits turns 0x1007 into 0x1000.
  const std::uintptr_t at = pc & ~static_cast<TAGGED>(7);
  if (sw_on_key *mods = eglobal->user_modules) {
    for (std::int32_t i = static_cast<std::int32_t>(sw_slots(mods)) - 1; i >= 0; i--) {
      const sw_on_key_node &mn = mods->tab[i];
      if (mn.key == 0 || mn.value.mod == nullptr)
        continue;
      mod_def *m = mn.value.mod;
      sw_on_key *ps = m->preds;
      if (ps == nullptr)
        continue;
      for (std::int32_t j = static_cast<std::int32_t>(sw_slots(ps)) - 1; j >= 0; j--) {
        definition *d = ps->tab[j].key != 0 ? ps->tab[j].value.def : nullptr;
        // A predicate listed here but defined in another module is left for that module, so the
        // answer names its home. The type test must precede the read of incoreinfo, which is
        // meaningful for compiled predicates only.
        if (d == nullptr || d->defined_in != m || !is_compiled_type(predtyp(d)))
          continue;
        const incore_info *info = d->proc.code.incoreinfo;
        emul_info *c = clause_holding(info, at);
        if (c == nullptr)
          continue;
        if (m->name == 0)
          return 0;
        // The clause's own file wins; the predicate's file stands in when the clause has none.
        return unify_pc_info(w, m->name, d->proc.printname, d->proc.arity,
                             c->filename != atom_nil ? c->filename : d->filename, clause_number(info, c));
      }
    }
  }
  /* Code of dead predicates, kept until nothing runs in it. */
  for (gcdef_proc *g = eglobal->gcdef_procs; g != nullptr; g = g->next) {
    // As above, the tag must say compiled before incoreinfo is read from the info field.
    if (!is_compiled_type(g->tag))
      continue;
    const incore_info *info = g->info.incoreinfo;
    emul_info *c = clause_holding(info, at);
    if (c == nullptr)
      continue;
    const TAGGED file = c->filename != atom_nil ? c->filename : g->filename;
    // A negative arity marks an entry without a usable name: module and name become the same atom
    // and the arity is given as -1.
    if (g->arity < 0) {
      const TAGGED unknown = MakeAtom(atom_Dunknown_enum);
      return unify_pc_info(w, unknown, unknown, -1, file, clause_number(info, c));
    }
    if (g->module == 0)
      return 0;
    return unify_pc_info(w, g->module, g->printname, g->arity, file, clause_number(info, c));
  }
  return 0;
}

// Feeds the list to MD5 one byte at a time, builds the 16 digest bytes as a list for argument 1,
// and unifies argument 2 with a 32-bit hash folded from them.
int prolog_message_digest(worker *w)
{
  // The loop below ends only at a tail that is not a pair, so a cyclic list has to be refused
  // first.
  if (list_length(w->term[0]) == LIST_CYCLIC)
    return 0;
  MD5_CTX ctx;
  MD5Init(&ctx);
  for (TAGGED l = deref(w->term[0]); IsList(l); l = deref(TagToLST(l)[1])) {
    VR_int64 v;
    if (!integer_arg(deref(TagToLST(l)[0]), &v))
      return 0;
    // Only the low eight bits count: 256 is digested as 0 and -1 as 255.
    unsigned char byte = static_cast<unsigned char>(v & 0xFF);
    MD5Update(&ctx, &byte, 1);
  }
  unsigned char digest[16];
  MD5Final(digest, &ctx);
  const TAGGED out = deref(w->term[1]);
  // The result list is bound, not unified, so this argument must be unbound.
  if (!IsVar(out))
    return 0;
  // XOR of the digest's four words, each read high byte first: bytes 1, 2, 3, 4 contribute
  // 0x01020304.
  std::uint32_t hash = 0;
  for (int i = 0; i < 16; i += 4)
    hash ^= (static_cast<std::uint32_t>(digest[i]) << 24) | (static_cast<std::uint32_t>(digest[i + 1]) << 16) |
            (static_cast<std::uint32_t>(digest[i + 2]) << 8) | digest[i + 3];
  // Sixteen pairs take 32 words: cell 2i holds byte i, cell 2i + 1 points to the next pair, and
  // the last tail is [].
  TAGGED *h = w->global_top;
  for (int i = 0; i < 16; i++) {
    h[2 * i] = MakeSmall_checked(digest[i]);
    h[2 * i + 1] = i < 15 ? MakeLST(h + 2 * i + 2) : atom_nil;
  }
  // The heap top moves past the list before make_integer_term runs, so a boxed hash cannot
  // overwrite it.
  w->global_top = h + 32;
  bind(w, out, MakeLST(h));
  return cunify(w, w->term[2], make_integer_term(w, hash));
}

int prolog_running_on_valgrind(worker *w) { return cunify(w, w->term[0], MakeSmall_checked(0)); }

// Succeeds on a match; otherwise it ends the process and does not return. A version that is not a
// small integer is reported as 0.
int prolog_version(worker *w)
{
  const TAGGED v = deref(w->term[0]);
  if (IsSmall(v) && GetSmall(v) == SAVED_STATE_VERSION)
    return 1;
  const long found = IsSmall(v) ? static_cast<long>(GetSmall(v)) : 0;
  errprintf(0, "Wrong version number in saved state.  Found %ld, expected %d.\n", found, SAVED_STATE_VERSION);
  /* What the program wrote before is kept, as at any other end. */
  vr_flush_all_output();
  std::exit(1);
}

int prolog_dump_pred_table(worker *)
{
  for (int i = 0; i < pred_table_size; i++) {
    const pred_row &r = pred_table[i];
    VR_printf("%% %s:('%s')/%d%s\n", r.module, r.name, r.arity, i + 1 < pred_table_size ? "," : "");
    VR_printf("%s:'%s'", r.module, r.name);
    // The first argument opens the parenthesis and later ones add a comma, so arity 2 gives (_,_)
    // and arity 0 prints no parentheses.
    for (int k = 0; k < r.arity; k++)
      VR_printf("%s", k == 0 ? "(_" : ",_");
    VR_printf("%s\n", r.arity > 0 ? ")" : "");
  }
  VR_flush_output(VR_get_stdout(), 0);
  return 1;
}

int alignments_primitive_type_size(worker *w)
{
  const TAGGED type = deref(w->term[0]);
  if (!IsAtom(type))
    return 0;
  for (const type_size &t : type_sizes) {
    if (std::strcmp(atom_name(type), t.name) != 0)
      continue;
    TAGGED values[2];
    // An opaque type has no known layout, so both results are the atom instead of numbers.
    if (t.size == 0) {
      values[0] = values[1] = MakeAtom(atom_opaque_enum);
    } else {
      values[0] = MakeSmall_checked(t.size);
      values[1] = MakeSmall_checked(t.alignment);
    }
    return cunify_args(w, 2, w->term + 1, values);
  }
  return 0;
}

int alignments_pointer_alignment(worker *w)
{
  TAGGED values[2] = {MakeSmall_checked(4), MakeSmall_checked(4)};
  return cunify_args(w, 2, w->term, values);
}

int alignments_endianness(worker *w) { return cunify(w, w->term[0], MakeAtom(atom_little_endian_enum)); }

// Returns the address of a zeroed block as an integer. Bad arguments fail, while a size that
// cannot be met raises the memory fault.
int structs_calloc(worker *w)
{
  VR_int64 n, size;
  if (!integer_arg(deref(w->term[0]), &n) || !integer_arg(deref(w->term[1]), &size))
    return 0;
  /* A negative count or size asks for nothing that exists. */
  if (n < 0 || size < 0)
    return 0;
  /* More than the address space holds is exhausted memory too. */
  constexpr std::uint64_t most = 0xFFFFFFF0u;
  // Dividing avoids overflow in the test: for 65536 times 65536 the limit is 65535, so it faults.
  // The test for n = 0 prevents a division by zero.
  if (n != 0 && static_cast<std::uint64_t>(size) > most / static_cast<std::uint64_t>(n))
    vr_memory_fault(MM_BIN_VR_MALLOC, -1);
  const std::uint64_t bytes = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(size);
  void *block = VR_malloc(static_cast<std::size_t>(bytes));
  if (block == nullptr)
    vr_memory_fault(MM_BIN_VR_MALLOC, -1);
  std::memset(block, 0, static_cast<std::size_t>(bytes));
  // Going through the unsigned uintptr_t keeps high addresses positive: 0x80000000 becomes
  // 2147483648.
  return cunify(w, w->term[2],
                make_integer_term(w, static_cast<VR_int64>(reinterpret_cast<std::uintptr_t>(block))));
}

int structs_free(worker *w)
{
  VR_int64 address;
  if (!integer_arg(deref(w->term[0]), &address))
    return 0;
  // The address must be that of a block from structs_calloc that has not been freed yet.
  VR_free(reinterpret_cast<void *>(static_cast<std::uintptr_t>(address)));
  return 1;
}

int vr_set_moltek_magic(void *p, int version)
{
  if (version != MOLTEK_VERSION)
    return 0;
  moltek_magic = p;
  return 1;
}

void *vr_get_moltek_magic(int version) { return version == MOLTEK_VERSION ? moltek_magic : nullptr; }

int vr_set_moltek_threadservermode(int mode, int version)
{
  if (version != MOLTEK_VERSION)
    return 0;
  moltek_threadservermode = mode;
  return 1;
}

int vr_get_moltek_threadservermode(int *mode, int version)
{
  // On a mismatch *mode is left unwritten, so the caller must check the result before using it.
  if (version != MOLTEK_VERSION)
    return 0;
  *mode = moltek_threadservermode;
  return 1;
}
