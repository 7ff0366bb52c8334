/* qload.cpp: the quick-load reader (see qload.h).
 *
 * Slots: eglobal->qlarray points qloffset slots into an allocation of
 * qlarray_size slots; an index at or above the top doubles the array and
 * moves the old contents up by the old offset, so both ends grow.  A slot
 * that was never set holds 0 and cannot be read.  Slots that hold heap
 * terms are cleared whenever the heap may have moved or been given back
 * (before each goal is read and after each growth), so a file cannot
 * reach a stale heap address through them.
 *
 * Clause records: the tokens write only inside the record made for them,
 * every in-clause address and patch chain offset is checked against its
 * code area, and a patch chain may not run longer than the code has words
 * (a chain that loops is refused).  A record whose reading fails is given
 * back; a record that was read is pending for $compiled_clause/4 until a
 * goal installs it.
 */
#include "qload.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "atoms.h"
#include "code_builder.h"
#include "code_walkers.h"
#include "code_records.h"
#include "datadefs.h"
#include "errors.h"
#include "indexing.h"
#include "initial_atoms.h"
#include "insn_table.h"
#include "memman.h"
#include "modules.h"
#include "number_text.h"
#include "predicates.h"
#include "run_determ.h"
#include "stack_growth.h"
#include "support.h"
#include "streams.h"
#include "terms.h"
#include "unify.h"
#include "verifier.h"
#include "wamsup.h"
#include "worker.h"

int qload_source::get()
{
  int c;
  if (stream != nullptr)
    c = stream_get_byte(stream);
  else if (file != nullptr)
    c = std::fgetc(file);
  else
    c = -1;
  if (c < 0)
    return -1;
  position++;
  return c;
}

namespace {

constexpr std::uint32_t QL_FRESH_SLOTS = 2048;
constexpr std::uint32_t QL_FRESH_OFFSET = 1024;
/* The largest array the reader grows to (slots); a file that names a
   higher index is damaged. */
constexpr std::uint32_t QL_MAX_SLOTS = 1u << 22;
/* Texts longer than this are refused (no atom is that long). */
constexpr std::size_t QL_MAX_TEXT = 1u << 20;
constexpr int QL_CLAUSE_VERSION = 4;

/* Indexes of slots that hold heap terms, cleared when the heap may move. */
std::vector<long> heap_slots;
/* Arrays of the loads the current one is nested in. */
qlinfo *qlstack = nullptr;
/* The clause record read last. */
emul_info *latest_clause = nullptr;
/* Records made by code 75 and not installed yet (forgotten when the load
   ends: what was never installed stays pending, as with the compiler). */
std::unordered_set<emul_info *> unchecked_clauses;

struct qload_error {
  const char *message;
};

[[noreturn]] void fail_with(const char *message) { throw qload_error{message}; }

void free_array(TAGGED *array, std::uint32_t offset, std::uint32_t size)
{
  if (array != nullptr)
    checkdealloc(array - offset, size * sizeof(TAGGED), mm_code(MM_BIN_QLINFO));
}

void fresh_array(void)
{
  auto *base = static_cast<TAGGED *>(checkalloc(QL_FRESH_SLOTS * sizeof(TAGGED), mm_code(MM_BIN_QLINFO)));
  std::memset(base, 0, QL_FRESH_SLOTS * sizeof(TAGGED));
  eglobal->qlarray = base + QL_FRESH_OFFSET;
  eglobal->qloffset = QL_FRESH_OFFSET;
  eglobal->qlarray_size = QL_FRESH_SLOTS;
  heap_slots.clear();
  latest_clause = nullptr;
}

/* Doubles the array: the old contents move up by the old offset. */
void expand_qload(void)
{
  const std::uint32_t old_size = eglobal->qlarray_size, old_offset = eglobal->qloffset;
  const std::uint32_t size = 2 * old_size;
  auto *base = static_cast<TAGGED *>(checkalloc(size * sizeof(TAGGED), mm_code(MM_BIN_QLINFO)));
  std::memset(base, 0, size * sizeof(TAGGED));
  std::memcpy(base + old_offset, eglobal->qlarray - old_offset, old_size * sizeof(TAGGED));
  free_array(eglobal->qlarray, old_offset, old_size);
  eglobal->qlarray = base + 2 * old_offset;
  eglobal->qloffset = 2 * old_offset;
  eglobal->qlarray_size = size;
}

void forget_heap_slots(void)
{
  for (long i : heap_slots)
    if (qload_slot_ok(i))
      eglobal->qlarray[i] = 0;
  heap_slots.clear();
}

/* ---- Operands ---- */

struct reader {
  worker *w;
  qload_source *in;
  TAGGED filename;
  int live;
  TAGGED *low; /* heap cells below this are not the file's */
  std::string text;

  int byte()
  {
    const int c = in->get();
    if (c < 0)
      fail_with("$qload: unexpected end of file");
    return c;
  }

  /* A number: optional "-", decimal digits, zero byte; first is the byte
     already read as its first character (or -2 when none was). */
  long long number(int first, long long lo, long long hi)
  {
    int c = first == -2 ? byte() : first;
    bool negative = false;
    if (c == '-') {
      negative = true;
      c = byte();
    }
    if (c < '0' || c > '9')
      fail_with("$qload: malformed number");
    long long v = 0;
    for (; c != 0; c = byte()) {
      if (c < '0' || c > '9')
        fail_with("$qload: malformed number");
      v = 10 * v + (c - '0');
      if (v > (1LL << 40))
        fail_with("$qload: number out of range");
    }
    if (negative)
      v = -v;
    if (v < lo || v > hi)
      fail_with("$qload: number out of range");
    return v;
  }
  long get_long(int first = -2) { return static_cast<long>(number(first, INT32_MIN, INT32_MAX)); }
  long get_short(int first = -2) { return static_cast<long>(number(first, INT16_MIN, INT16_MAX)); }
  long get_count(long hi) { return static_cast<long>(number(-2, 0, hi)); }

  const std::string &get_string()
  {
    text.clear();
    for (int c = byte(); c != 0; c = byte()) {
      if (text.size() >= QL_MAX_TEXT)
        fail_with("$qload: text too long");
      text.push_back(static_cast<char>(c));
    }
    return text;
  }

  /* ---- Slots ---- */

  TAGGED &slot_ref(long i)
  {
    if (!qload_slot_ok(i))
      fail_with("$qload: slot index out of range");
    return eglobal->qlarray[i];
  }
  TAGGED slot(long i)
  {
    const TAGGED v = slot_ref(i);
    if (v == 0)
      fail_with("$qload: slot used before it was set");
    return v;
  }
  void set(long i, TAGGED v, bool on_heap = false)
  {
    slot_ref(i) = v;
    if (on_heap)
      heap_slots.push_back(i);
  }

  /* ---- Heap ---- */

  void room(long words)
  {
    if (w->heap_warn - w->global_top < words)
      fail_with("$qload: miscalculated heap usage");
  }
  void push_cell(TAGGED v)
  {
    room(1);
    *w->global_top++ = v;
  }
  void ensure_heap(long n)
  {
    if (w->heap_warn - w->global_top < n) {
      call_overflow_words(w, n, live);
      forget_heap_slots();
      low = w->global_top;
      if (w->heap_warn - w->global_top < n)
        fail_with("$qload: miscalculated heap usage");
    }
  }

  /* A number term from the text of code 68 or an L token: digits with an
     optional "-", nothing else, parsed by the one number reader. */
  TAGGED integer_of(const std::string &digits)
  {
    std::size_t k = digits.size() > 0 && digits[0] == '-' ? 1 : 0;
    if (k == digits.size())
      fail_with("$qload: malformed number");
    for (; k < digits.size(); k++)
      if (digits[k] < '0' || digits[k] > '9')
        fail_with("$qload: malformed number");
    /* The words of the number must be free already: a heap that moved
       would leave the heap slots stale. */
    room(static_cast<long>(digits.size() / 9 + 4));
    TAGGED *const start = w->heap_start;
    TAGGED *const warn = w->heap_warn;
    const TAGGED t = vr_string_to_number(digits.c_str(), 10, 0, live);
    if (start != w->heap_start || warn != w->heap_warn) {
      forget_heap_slots();
      low = reinterpret_cast<TAGGED *>(IsStructure(t) ? TagToSTR(t) : w->global_top);
    }
    if (t == 0 || !(IsSmall(t) || IsStructure(t)))
      fail_with("$qload: miscalculated heap usage");
    return t;
  }

  /* A goal term must be made of whole cells of this read: every pointer
     inside [low, top), every structure headed by a functor with its
     arguments or by a number box, no cycle.  The emulator trusts terms. */
  bool well_formed(TAGGED t, std::vector<unsigned char> &state, int depth)
  {
    TAGGED *const top = w->global_top;
    auto cell = [&](const TAGGED *p, long n) {
      return p >= low && p + n <= top && (reinterpret_cast<std::uintptr_t>(p) & 3) == 0;
    };
    for (long steps = 0;; steps++) {
      if (depth > 10000 || steps > top - low + 1)
        return false;
      if (IsVar(t)) {
        const TAGGED *p = TagToRef(t);
        if (!cell(p, 1))
          return false;
        if (*p == t)
          return true;
        t = *p;
        continue;
      }
      if (IsAtomic(t))
        return (t & 7) != ATOM_TAG || IsAtom(t);
      const TAGGED *p = reinterpret_cast<const TAGGED *>(t & ~static_cast<TAGGED>(3));
      long n;
      if (IsList(t)) {
        n = 2;
      } else {
        if (!cell(p, 1))
          return false;
        if (IsBoxHeader(p[0]))
          return BoxWords(p[0]) >= 2 && cell(p, BoxWords(p[0]));
        if (!IsFunctor(p[0]))
          return false;
        n = 1 + Arity(p[0]);
        p++;
        n--;
      }
      if (!cell(p, n))
        return false;
      unsigned char &st = state[static_cast<std::size_t>(p - low)];
      if (st == 2)
        return true;
      if (st == 1)
        return false;
      st = 1;
      for (long k = 0; k < n; k++)
        if (!well_formed(p[k], state, depth + 1))
          return false;
      st = 2;
      return true;
    }
  }

  /* ---- Clause code ---- */

  void read_clause(long i, long size, long version)
  {
    if (version != QL_CLAUSE_VERSION)
      fail_with("Quick load aborted.  Wrong version number.");
    if (size < 0 || (size & 1) != 0 ||
        size > static_cast<long>(EMUL_OBJSIZE_MAX - EMUL_INFO_HEADER - 8))
      fail_with("$qload: clause size out of range");
    const std::uint32_t objsize = static_cast<std::uint32_t>(EMUL_INFO_HEADER + size);
    emul_info *clause = new_clause_record(static_cast<std::uint32_t>(size), filename);
    try {
      tokens(clause->emulcode, clause->emulcode + size / 2);
    } catch (const qload_error &) {
      checkdealloc(clause, objsize, mm_code(MM_BIN_EMUL_INFO));
      throw;
    }
    remember_pending_clause(clause);
    unchecked_clauses.insert(clause);
    latest_clause = clause;
    set(i, clause_ref(clause));
  }

  void tokens(INSN *const start, INSN *const end)
  {
    INSN *pc = start;
    INSN *last_try_end = nullptr;
    long last_try_nb = 0;
    auto need = [&](long halfwords) {
      if (end - pc < halfwords)
        fail_with("$qload: bytecode runs past its clause");
    };
    auto in_clause = [&](long offset) {
      if (offset < 0 || offset > 2 * (end - start))
        fail_with("$qload: address outside its clause");
      return reinterpret_cast<INSN *>(reinterpret_cast<char *>(start) + (offset & ~1L));
    };
    auto half = [&](long v) {
      need(1);
      *pc++ = static_cast<INSN>(v);
    };
    auto word = [&](std::uint32_t v) {
      need(2);
      set_code_word(pc, v);
      pc += 2;
    };
    for (int c = byte(); c != 0; c = byte()) {
      switch (c) {
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        half(number(c, 0, 0xFFFF));
        break;
      case '+':
        word(static_cast<std::uint32_t>(get_long()));
        break;
      case 'O': {
        const long n = get_count(INSN_COUNT - 1);
        half(OPCODE(static_cast<int>(n)));
        break;
      }
      case 'X':
        half(x_operand(static_cast<unsigned>(get_count(255))));
        break;
      case 'Y':
        half(get_count(0xFFFF - 8) + 8);
        break;
      case 'R':
        word(PointerToTerm(in_clause(get_long())));
        break;
      case 'T': {
        INSN *target = in_clause(get_long());
        const long arity = get_count(255);
        const long nb = get_count(0xFFFF);
        /* As the compiler's assembler: a 4-byte aligned position, and an
           alternative beyond the first continues the block just laid. */
        if (nb < 1 || (reinterpret_cast<std::uintptr_t>(pc) & 3) != 0 ||
            (nb >= 2 && (last_try_end != pc || (nb == 2 ? last_try_nb != 1 : last_try_nb < 2))))
          fail_with("$qload: malformed choice block");
        need(nb == 2 ? 16 : 8);
        pc = asm_try_insn(pc, target, static_cast<int>(arity), static_cast<int>(nb));
        last_try_end = pc;
        last_try_nb = nb;
        break;
      }
      case 'F': {
        int special = 0;
        const std::string &t = get_string();
        double d = ieee_atof(t.c_str(), &special);
        if (d != d)
          d = ieee_nan;
        std::uint32_t halves[2];
        std::memcpy(halves, &d, sizeof d);
        need(6);
        word(static_cast<std::uint32_t>(-33));
        word(halves[0]);
        word(halves[1]);
        break;
      }
      case 'L': {
        const std::string digits = get_string();
        TAGGED *const mark = w->global_top;
        const TAGGED t = integer_of(digits);
        if (!IsStructure(t))
          fail_with("$qload: inline number is not boxed");
        const TAGGED *box = TagToSTR(t);
        const unsigned words = BoxWords(box[0]);
        need(2 * static_cast<long>(words));
        for (unsigned k = 0; k < words; k++)
          set_code_word(pc + 2 * k, box[k]);
        pc += large_insn_offset(pc);
        w->global_top = mark;
        break;
      }
      case 'e':
        word(PointerToTerm(elsecode));
        break;
      case 'f':
        word(PointerToTerm(failcode));
        break;
      default:
        fail_with("$qload: invalid bytecode token");
      }
    }
  }

  /* Code 77 and 78: the chain from byte offset k of the latest clause. */
  void patch(long k, TAGGED value)
  {
    if (latest_clause == nullptr)
      fail_with("$qload: patch without a clause");
    const long code_bytes = static_cast<long>(emul_objsize(latest_clause) - EMUL_INFO_HEADER);
    char *const code = reinterpret_cast<char *>(latest_clause->emulcode);
    for (long steps = 0;; steps++) {
      if (k < 0 || k > code_bytes - 4 || steps > code_bytes / 2)
        fail_with("$qload: patch offset outside its clause");
      INSN *at = reinterpret_cast<INSN *>(code + k);
      const std::uint32_t next = code_word(at);
      set_code_word(at, value);
      if (next == 0)
        break;
      k = static_cast<long>(static_cast<std::int32_t>(next));
    }
  }

  int run(TAGGED *goal)
  {
    for (;;) {
      const int c = in->get();
      if (c < 0)
        return 0;
      switch (c) {
      case 0:
        break;
      case 64: {
        const long n = get_count(INT32_MAX);
        if (n > 1L << 26)
          fail_with("$qload: miscalculated heap usage");
        ensure_heap(n);
        break;
      }
      case 65: {
        const long i = get_long();
        const std::string &t = get_string();
        const TAGGED a = init_atom_check(t.c_str(), 0);
        if (a == 0)
          fail_with("$qload: invalid atom text");
        set(i, a);
        break;
      }
      case 66: {
        const long i = get_short(), j = get_short(), arity = get_short();
        const TAGGED a = slot(j);
        if (!IsAtom(a) || arity < 0 || arity > 255)
          fail_with("$qload: invalid functor");
        set(i, MakeFunctor(a, static_cast<unsigned>(arity)));
        break;
      }
      case 67: {
        const long i = get_long();
        const long v = get_long();
        if (!IntIsSmall(v))
          fail_with("$qload: number out of range");
        set(i, MakeSmall_checked(v));
        break;
      }
      case 68: {
        const long i = get_short();
        const std::string digits = get_string();
        const TAGGED t = integer_of(digits);
        set(i, t, !IsSmall(t));
        break;
      }
      case 69: {
        const long i = get_short();
        int special = 0;
        double d = ieee_atof(get_string().c_str(), &special);
        if (d != d)
          d = ieee_nan;
        room(4);
        set(i, make_float(w, d), true);
        break;
      }
      case 70: {
        const long i = get_long();
        room(1);
        TAGGED *h = w->global_top;
        push_cell(PointerToTerm(h));
        set(i, PointerToTerm(h), true);
        break;
      }
      case 71:
        set(get_short(), atom_nil);
        break;
      case 72: {
        const long i = get_short();
        set(i, MakeLST(w->global_top), true);
        break;
      }
      case 73: {
        const long i = get_long();
        set(i, MakeSTR(w->global_top), true);
        break;
      }
      case 74:
        push_cell(slot(get_long()));
        break;
      case 75: {
        const long i = get_long(), size = get_long(), version = get_long();
        read_clause(i, size, version);
        break;
      }
      case 76: {
        const TAGGED g = slot(get_long());
        std::vector<unsigned char> state(static_cast<std::size_t>(w->global_top - low) + 1, 0);
        if (!well_formed(g, state, 0))
          fail_with("$qload: malformed goal term");
        *goal = g;
        return 1;
      }
      case 77: {
        const long i = get_long(), k = get_long();
        /* Code holds constants only: a heap term would not stay there. */
        if (!IsAtomic(slot(i)))
          fail_with("$qload: patch value is not a constant");
        patch(k, slot(i));
        break;
      }
      case 78: {
        const long i = get_long(), k = get_long();
        std::vector<unsigned char> state(static_cast<std::size_t>(w->global_top - low) + 1, 0);
        if (!well_formed(slot(i), state, 0))
          fail_with("$qload: invalid predicate indicator");
        definition *d = parse_definition(slot(i), eglobal->typein_mod);
        if (d == nullptr)
          fail_with("$qload: invalid predicate indicator");
        patch(k, PointerToTerm(d));
        break;
      }
      case 100: {
        const long i = get_long(), line = get_long();
        if (latest_clause == nullptr || i < 0 ||
            i > static_cast<long>(emul_objsize(latest_clause)) - 4)
          fail_with("$qload: source position outside its clause");
        if (eglobal->current_source_info != MakeAtom(atom_off_enum) && eglobal->add_table_comp != nullptr)
          eglobal->add_table_comp(reinterpret_cast<char *>(latest_clause) + 4 + i, filename, line);
        break;
      }
      default:
        errprintf(0, "quick load code = %d at position %lx\n", c, in->position - 1);
        fail_with("Unknown quick load code");
      }
    }
  }
};

} // namespace

void qload_mark_nested(void (*mark)(const TAGGED *, const TAGGED *))
{
  for (const qlinfo *q = qlstack; q != nullptr; q = q->next)
    mark(q->qlarray - q->qloffset, q->qlarray - q->qloffset + q->qllimit);
}

bool qload_slot_ok(long index)
{
  if (eglobal->qlarray == nullptr)
    fresh_array();
  if (index < -static_cast<long>(eglobal->qloffset))
    return false;
  while (index >= static_cast<long>(eglobal->qlarray_size - eglobal->qloffset)) {
    if (eglobal->qlarray_size >= QL_MAX_SLOTS)
      return false;
    expand_qload();
  }
  return true;
}

void qload_push(void)
{
  if (eglobal->qlarray != nullptr) {
    auto *q = static_cast<qlinfo *>(checkalloc(sizeof(qlinfo), mm_code(MM_BIN_QLINFO)));
    *q = qlinfo{qlstack, eglobal->qlarray, eglobal->qloffset, eglobal->qlarray_size};
    qlstack = q;
    eglobal->qlarray = nullptr;
  }
  fresh_array();
}

namespace {

/* The words of a verified clause that name objects of this process: a
   file can only name them through codes 77 and 78, so each must be a
   constant or functor of the atom table, or a call target that is a live
   predicate (or a block of the clause, which the verifier checked).
   Native functions and profiling counters are process addresses that no
   file can hold. */
bool operands_name_live_objects(emul_info *clause, std::string *why)
{
  INSN *const start = clause->emulcode;
  INSN *const end = reinterpret_cast<INSN *>(reinterpret_cast<char *>(clause) + emul_objsize(clause));
  const char *fault = nullptr;
  long where = 0;
  for (INSN *p = start; p < end && fault == nullptr;) {
    where = p - start;
    if (*p == EMBEDDED_CHOICE_UNIT) {
      p = skip_choice_block(p);
      continue;
    }
    for_each_operand(p, [&](char letter, INSN *at) {
      if (fault != nullptr)
        return;
      switch (letter) {
      case 't': {
        const TAGGED t = code_word(at);
        if (!IsSmall(t) && !(IsAtom(t) && atom_in_table(t)))
          fault = "a constant is neither a small integer nor an atom";
        break;
      }
      case 'f': {
        const TAGGED f = code_word(at);
        if (!IsFunctor(f) || !atom_in_table(f))
          fault = "a functor names no atom";
        break;
      }
      case 'E': {
        const std::uint32_t target = code_word(at);
        const auto *in = reinterpret_cast<const INSN *>(static_cast<std::uintptr_t>(target));
        if ((in < start || in >= end) &&
            !is_live_definition(reinterpret_cast<const definition *>(static_cast<std::uintptr_t>(target))))
          fault = "a call target is no predicate";
        break;
      }
      case 'C': case 'P':
        fault = "a native function or counter address";
        break;
      }
    });
    p += insn_length(p);
  }
  if (fault != nullptr && why != nullptr)
    *why = std::string("live object: ") + fault + " at halfword " + std::to_string(where);
  return fault == nullptr;
}

} // namespace

bool qload_clause_check(emul_info *clause, int arity, int ix, TAGGED *key, std::string *why)
{
  if (unchecked_clauses.erase(clause) == 0)
    return true;
  /* The verifier checks the index bits against the code. */
  set_emul_ix_objsize(clause, static_cast<unsigned>(ix), emul_objsize(clause));
  if (!verify_clause(clause, arity, why) || !operands_name_live_objects(clause, why)) {
    unchecked_clauses.insert(clause);
    return false;
  }
  *key = key_of_clause(clause);
  return true;
}

void qload_pop(void)
{
  unchecked_clauses.clear();
  free_array(eglobal->qlarray, eglobal->qloffset, eglobal->qlarray_size);
  eglobal->qlarray = nullptr;
  eglobal->qloffset = 0;
  eglobal->qlarray_size = 0;
  heap_slots.clear();
  latest_clause = nullptr;
  if (qlinfo *q = qlstack) {
    eglobal->qlarray = q->qlarray;
    eglobal->qloffset = q->qloffset;
    eglobal->qlarray_size = q->qllimit;
    qlstack = q->next;
    checkdealloc(q, sizeof(qlinfo), mm_code(MM_BIN_QLINFO));
  }
}

int qread1(worker *w, qload_source *in, TAGGED filename, TAGGED *goal, int live, const char **message)
{
  if (eglobal->qlarray == nullptr)
    fresh_array();
  /* Heap terms of the previous goal may have moved since, and its clause
     may have been installed or given back: patches reach only clauses of
     this read. */
  forget_heap_slots();
  latest_clause = nullptr;
  reader r{w, in, filename, live, w->global_top, {}};
  try {
    return r.run(goal);
  } catch (const qload_error &e) {
    *message = e.message;
    return -1;
  }
}

int prolog_qread(worker *w)
{
  VR_stream *s = stream_to_ptr(w->term[0], SM_INPUT | SM_BINARY, 0);
  if (s == nullptr) {
    raise_error("prolog", "$qread", 3, 1);
    return 0;
  }
  const TAGGED file = deref(w->term[1]);
  qload_source in;
  in.stream = s;
  TAGGED goal = 0;
  const char *message = nullptr;
  const int rc = qread1(w, &in, IsAtom(file) ? file : atom_nil, &goal, 3, &message);
  if (rc < 0) {
    save_error(SYSTEM_ERROR, message, w->term[1]);
    raise_error("prolog", "$qread", 3, 0);
    return 0;
  }
  return cunify(w, w->term[2], rc == 1 ? goal : MakeSmall_checked(-1));
}

int prolog_push_qlinfo(worker *w)
{
  (void)w;
  qload_push();
  return 1;
}

int prolog_pop_qlinfo(worker *w)
{
  (void)w;
  qload_pop();
  return 1;
}

std::FILE *qopen(const char *path) { return std::fopen(path, "rb"); }

int qclose(std::FILE *f) { return std::fclose(f) == 0 ? 0 : -1; }

int qload_boot_file(worker *w, const char *path)
{
  std::FILE *f = qopen(path);
  if (f == nullptr) {
    errprintf(0, "! cannot open quick-load file %s\n", path);
    return 0;
  }
  const TAGGED file = init_atom_check(path, 0);
  qload_push();
  qload_source in;
  in.file = f;
  int ok = 1;
  for (;;) {
    TAGGED goal = 0;
    const char *message = nullptr;
    const int rc = qread1(w, &in, file != 0 ? file : atom_nil, &goal, 0, &message);
    if (rc == 0)
      break;
    if (rc < 0) {
      errprintf(0, "! %s: %s\n", path, message);
      ok = 0;
      break;
    }
    if (run_determ_c(w, goal) != 1) {
      errprintf(0, "! goal of quick-load file %s failed\n", path);
      ok = 0;
      break;
    }
  }
  qload_pop();
  qclose(f);
  return ok;
}
