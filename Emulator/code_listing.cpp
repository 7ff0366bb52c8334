/* code_listing.cpp: the printed dump and the term form of compiled code
 * (code_listing.h), and the built-ins $predinfo/2, $disassemble/1 and
 * $disassemble_predicate/3.
 */
#include "code_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atoms.h"
#include "code_walkers.h"
#include "datadefs.h"
#include "disasm.h"
#include "dynamic_clauses.h"
#include "errors.h"
#include "evaluables.h"
#include "fli.h"
#include "indexing.h"
#include "insn_table.h"
#include "modules.h"
#include "predicates.h"
#include "sw_on_key.h"
#include "terms.h"
#include "unify.h"
#include "wamsup.h"
#include "worker.h"

namespace {

// Narrows a pointer to the 32-bit form in which operands and records hold addresses, so that the
// result can be compared directly with a word read by code_word.
std::uint32_t addr_of(const void *p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

std::string pointer_text(const void *p)
{
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(addr_of(p)));
  return buf;
}

// A null module, or one whose name is not an atom, is shown as the text [] so that callers can
// build their line without testing first.
std::string module_name_text(const mod_def *m)
{
  return m != nullptr && IsAtom(m->name) ? atom_name(m->name) : "[]";
}

std::string predicate_text(const definition *d)
{
  return module_name_text(d->module) + ":" + atom_name(d->proc.printname) + "/" + std::to_string(d->proc.arity);
}

/* E operands name a definition record. */
std::string definition_name(std::uint32_t address)
{
  // The lookup is tried on the address with 3 added. If it yields nothing, the address itself is
  // read as a definition record, so this may only be called with the word of an E operand that
  // names a predicate.
  const definition *d = definition_of_word(address + 3);
  if (d == nullptr)
    d = reinterpret_cast<const definition *>(static_cast<std::uintptr_t>(address));
  return predicate_text(d);
}

disasm_options listing_options()
{
  // Filled in on every call, so each listing compares against the values failcode and elsecode
  // have at that moment.
  disasm_options opt;
  opt.failcode = failcode;
  opt.elsecode = elsecode;
  opt.definition_name = definition_name;
  return opt;
}

/* Looks a predicate up from its texts without creating anything. */
definition *lookup(const char *module, const char *name, const char *arity)
{
  char *end = nullptr;
  const long n = std::strtol(arity, &end, 10);
  // The whole text must be a number from 0 to 255. An empty text leaves end at arity, "3x" leaves
  // *end at 'x', and a number too large for long comes back as LONG_MAX, which the upper bound
  // refuses.
  if (end == arity || *end != '\0' || n < 0 || n > 255)
    return nullptr;
  // The last argument 0 asks for an existing atom only. A text that is no atom yet cannot name an
  // existing module or predicate, so a 0 result ends the lookup.
  const TAGGED m_atom = init_atom_check(module, 0);
  const TAGGED n_atom = init_atom_check(name, 0);
  if (m_atom == 0 || n_atom == 0)
    return nullptr;
  mod_def *m = find_module(m_atom, 0);
  if (m == nullptr)
    return nullptr;
  return insert_definition(m, n_atom, static_cast<int>(n), 0);
}

const char *kind_name(unsigned type)
{
  // The bound keeps an unexpected type from indexing past the end of pred_type_name.
  return type < ENTRY_KIND_COUNT ? pred_type_name[type] : "INVALID_PREDTYPE";
}

/* The properties in the term form's order. */
std::vector<const char *> property_names(const definition *d)
{
  const std::uint32_t p = d->proc.properties;
  std::vector<const char *> out;
  // Being exported is read from the next_public link and has no bit in properties. The other names
  // are bit tests, and their order here is the order of the list in the term form; print_predicate
  // shows them reversed.
  if (d->next_public != nullptr)
    out.push_back("exported");
  if (p & PROP_META)
    out.push_back("meta_predicate");
  if (p & PROP_VOLATYLE)
    out.push_back("volatile");
  if (p & PROP_MULTIFILE)
    out.push_back("multifile");
  if (p & PROP_BLOCK)
    out.push_back("block");
  if (p & PROP_DYNAMIC)
    out.push_back("dynamic");
  if (p & PROP_SPY)
    out.push_back("spy");
  return out;
}

/* The clause containing p: every compiled predicate of every module. */
struct clause_search {
  // The address sought goes in through p. The answer comes back in found, which must start out
  // null because search_pred takes a non-null value to mean that the search is over.
  const INSN *p;
  emul_info *found;
};

void search_pred(definition *d, void *arg)
{
  auto *s = static_cast<clause_search *>(arg);
  // The callback returns nothing that could stop the walk over predicates, so once a clause is
  // found the remaining calls just return here. Predicates without compiled clauses have no
  // incore_info to search.
  if (s->found != nullptr || !is_compiled_type(predtyp(d)) || d->proc.code.incoreinfo == nullptr)
    return;
  const incore_info *info = d->proc.code.incoreinfo;
  for (emul_info *c = info->clauses; !clause_chain_end(c, info); c = c->next) {
    const char *lo = reinterpret_cast<const char *>(c);
    const char *at = reinterpret_cast<const char *>(s->p);
    // The range is in bytes and half open, and leaves out the record's header. With a 16-byte
    // header, a clause at 0x1000 with a size of 40 matches from 0x1010 up to and including 0x1027.
    if (at >= lo + EMUL_INFO_HEADER && at < lo + emul_objsize(c)) {
      s->found = c;
      return;
    }
  }
}

void search_module(mod_def *m, void *arg) { for_each_predicate(m, search_pred, arg); }

/* Whether an instruction begins at p: in the code of a compiled clause,
   stepping from its first instruction as the term form does, or at one of
   the engine's own code stubs.  *n receives the halfwords from p to the
   clause's end, or to the stub's last instruction (one that does not fall
   through).  Nothing is read at p unless it is one of those places. */
bool known_code(const INSN *p, std::size_t *n)
{
  // Instructions are halfwords, so an odd address can never start one. Refusing it first also
  // keeps a misaligned pointer out of the walk below.
  if ((reinterpret_cast<std::uintptr_t>(p) & 1) != 0)
    return false;
  clause_search s{p, nullptr};
  for_each_module(search_module, &s);
  if (s.found != nullptr) {
    const INSN *end = reinterpret_cast<const INSN *>(reinterpret_cast<const char *>(s.found) + emul_objsize(s.found));
    // Lying inside a clause is not enough, since p may point into an instruction's operands. The
    // walk goes from one instruction to the next: if q lands on p, an instruction begins there; if
    // q steps past p, the loop ends and the answer is false.
    for (const INSN *q = s.found->emulcode; q < end && q <= p;) {
      if (q == p) {
        *n = static_cast<std::size_t>(end - p);
        return true;
      }
      // A choice block is a head and try nodes, not instructions, so skip_insn cannot step over
      // it. The comparison with p comes earlier, so the address of a block's head is accepted
      // while one inside the block is not.
      if (*q == EMBEDDED_CHOICE_UNIT) {
        q = skip_choice_block(const_cast<INSN *>(q));
        continue;
      }
      // A halfword that is not a multiple of 8, or whose number is out of range, has no known
      // length, so the walk cannot go on from it.
      if (*q % 8 != 0 || INSN_OF(*q) >= INSN_COUNT)
        return false;
      int cls;
      q = skip_insn(const_cast<INSN *>(q), &cls, nullptr);
    }
    return false;
  }
  // Without the canned block there are no stubs to match and no end to bound the walk below.
  if (canned_code == nullptr)
    return false;
  const INSN *stubs[] = {elsecode, failcode, pfailcode, dispatchcode, proceedcode, exitcode};
  if (std::find(std::begin(stubs), std::end(stubs), p) == std::end(stubs))
    return false;
  const INSN *canned_end = canned_code + CANNED_CODE_HALFWORDS;
  const INSN *q = p;
  // cls starts as SKIP_PLAIN so that at least one instruction is stepped over. The loop goes on
  // until skip_insn reports SKIP_DONE, and the last instruction is thus counted in the length. The
  // std::min below keeps the length inside the canned block.
  for (int cls = SKIP_PLAIN; cls != SKIP_DONE && q < canned_end && *q % 8 == 0 && INSN_OF(*q) < INSN_COUNT;)
    q = skip_insn(const_cast<INSN *>(q), &cls, nullptr);
  *n = static_cast<std::size_t>(std::min(q, canned_end) - p);
  return true;
}

/* ---- Term form ---- */

struct term_builder {
  worker *w;
  // Stays false after the first failure. Each maker tests it before its own call, so later steps
  // do no more building but still return a reference, and callers need to look at it only once, at
  // the end, before using the result.
  bool ok = true;

  VR_term_ref fresh() { return VR_new_term_ref(); }
  // Stores a tagged word straight into the reference's slot, with no conversion. The word must
  // therefore already be a valid term, such as an atom, a small integer or a functor's name.
  void put_word(VR_term_ref t, TAGGED word) { w->fli_stack_start[t].term = word; }
  VR_term_ref atom(const char *text)
  {
    VR_term_ref t = fresh();
    ok = ok && VR_put_atom(t, VR_atom_from_string(text));
    return t;
  }
  VR_term_ref integer(long v)
  {
    VR_term_ref t = fresh();
    ok = ok && VR_put_integer(t, v);
    return t;
  }
  /* Addresses are unsigned: those above 2^31 stay positive. */
  VR_term_ref unsigned_integer(std::uint32_t v)
  {
    VR_term_ref t = fresh();
    // The extra width keeps the sign bit clear: 0x80000010 becomes 2147483664, where a signed
    // 32-bit reading would give -2147483632.
    const std::int64_t wide = v;
    ok = ok && VR_put_integer_bytes(t, &wide, sizeof wide, 1);
    return t;
  }
  VR_term_ref address(const void *p) { return unsigned_integer(addr_of(p)); }
  VR_term_ref word(TAGGED v)
  {
    VR_term_ref t = fresh();
    put_word(t, v);
    return t;
  }
  VR_term_ref compound(const char *name, std::vector<VR_term_ref> args)
  {
    // An instruction with no operands to show ends up here and is listed as its bare name, not as
    // a compound term without arguments.
    if (args.empty())
      return atom(name);
    VR_term_ref t = fresh();
    ok = ok && VR_cons_functor_array(t, VR_atom_from_string(name), static_cast<int>(args.size()), args.data());
    return t;
  }
  VR_term_ref list(const std::vector<VR_term_ref> &items)
  {
    VR_term_ref t = atom("[]");
    // The list is built from its tail: for items a and b, b is first put before [] and then a
    // before that. Each cell gets a new reference because the previous one is its tail.
    for (std::size_t i = items.size(); i-- > 0 && ok;) {
      VR_term_ref cell = fresh();
      ok = VR_cons_list(cell, items[i], t);
      t = cell;
    }
    return t;
  }
  VR_term_ref pair(VR_term_ref a, VR_term_ref b) { return compound("=", {a, b}); }
  VR_term_ref slash(VR_term_ref a, VR_term_ref b) { return compound("/", {a, b}); }

  /* Name/Arity of a functor word. */
  VR_term_ref functor(TAGGED f) { return slash(word(FunctorName(f)), integer(Arity(f))); }

  VR_term_ref code_pointer(const INSN *p)
  {
    // The null test must come before the opcode is read further down. The fixed stubs are
    // recognised by address, before their content is looked at, so they appear by name and not as
    // a number.
    if (p == nullptr)
      return atom("[]");
    if (p == contcode) return atom("contcode");
    if (p == elsecode) return atom("elsecode");
    if (p == failcode) return atom("failcode");
    if (p == pfailcode) return atom("pfailcode");
    if (p == dispatchcode) return atom("dispatchcode");
    if (p == exitcode) return atom("exitcode");
    if (INSN_OF(*p) == TRY && *p % 8 == 0) {
      // The pointer leads to the opcode field inside the first try node, not to the node's start,
      // so the field's offset is taken off again. The chain is then given as the list of its entry
      // addresses, in the order the nodes are linked.
      const auto *node = reinterpret_cast<const try_node *>(reinterpret_cast<const char *>(p) - offsetof(try_node, opcode));
      std::vector<VR_term_ref> entries;
      for (; node != nullptr; node = node->next)
        entries.push_back(address(node->entry));
      return list(entries);
    }
    return address(p);
  }

  /* An inline boxed number, copied out of the code. */
  VR_term_ref number(const INSN *at)
  {
    const TAGGED h = code_word(at);
    VR_term_ref t = fresh();
    if (BoxIsFloat(h)) {
      double d;
      // Offsets count halfwords, so the 32-bit words after the header are at 2 and 4. They are
      // copied through memcpy because inline code is only sure to be aligned to 4 bytes, and a
      // double may need 8.
      const std::uint32_t wd[2] = {code_word(at + 2), code_word(at + 4)};
      std::memcpy(&d, wd, sizeof d);
      ok = ok && VR_put_float(t, d);
    } else {
      std::vector<std::uint32_t> digits;
      // BoxWords counts the header too, which is why k starts at 1. A box of 3 words gives two
      // digits, from at + 2 and at + 4, and so 8 bytes.
      for (unsigned k = 1; k < BoxWords(h); k++)
        digits.push_back(code_word(at + 2 * k));
      ok = ok && VR_put_integer_bytes(t, digits.data(), 4 * digits.size(), 0);
    }
    return t;
  }

  void switch_cases(const incore_info *info, TAGGED key, const INSN *code, std::vector<VR_term_ref> &cases);
  VR_term_ref instruction(const INSN *p, const emul_info *clause);
  VR_term_ref block(const INSN *p, const INSN **next);
  VR_term_ref clause_term(const emul_info *c);
  VR_term_ref predicate(const definition *d);
};

/* The cases Key=Code of one slot of a switch table.  An atom or a small
   integer is its own key and a compound term's is its functor (Name/Arity);
   a boxed number is keyed by its header, which every number of its kind
   and width shares, so the slot gives one case for each number the
   clauses keyed by that header test for, each with the slot's code (and
   float(Code) or bignum(Code) should no clause test for one). */
void term_builder::switch_cases(const incore_info *info, TAGGED key, const INSN *code,
                                std::vector<VR_term_ref> &cases)
{
  if (IsAtom(key) || IsSmall(key)) {
    cases.push_back(pair(word(key), code_pointer(code)));
    return;
  }
  if (IsFunctor(key)) {
    cases.push_back(pair(functor(key), code_pointer(code)));
    return;
  }
  if (!IsBoxHeader(key)) { /* no key a clause can have: its word, as a number */
    cases.push_back(pair(unsigned_integer(key), code_pointer(code)));
    return;
  }
  // Holds the numbers already listed for this slot, compared word for word. If three clauses test
  // for 5000000000, 5000000000 and 6000000000, all under one header, the slot yields two cases, in
  // clause order.
  std::vector<std::vector<std::uint32_t>> seen;
  for (emul_info *c = info->clauses; !clause_chain_end(c, info) && ok; c = c->next) {
    const INSN *at = key_of_clause(c) == key ? key_number_of_clause(c) : nullptr;
    if (at == nullptr)
      continue;
    std::vector<std::uint32_t> words;
    for (unsigned k = 0; k < BoxWords(key); k++)
      words.push_back(code_word(at + 2 * k));
    if (std::find(seen.begin(), seen.end(), words) != seen.end())
      continue;
    seen.push_back(words);
    cases.push_back(pair(number(at), code_pointer(code)));
  }
  if (seen.empty())
    cases.push_back(compound(BoxIsFloat(key) ? "float" : "bignum", {code_pointer(code)}));
}

// Tells an E operand that points at a choice block in the same clause from one that names a
// definition record. The bounds are the same as in search_pred: the header is outside, the end is
// exclusive.
bool in_clause(const emul_info *c, std::uint32_t a)
{
  const std::uint32_t lo = addr_of(c) + EMUL_INFO_HEADER, hi = addr_of(c) + emul_objsize(c);
  return a >= lo && a < hi;
}

/* The listing order of the register, variable and constant operands. */
std::vector<VR_term_ref> listing_order(const std::string &letters, std::vector<VR_term_ref> ops)
{
  // letters records just the register, variable and constant operands, while ops holds every
  // operand shown. The size tests below therefore leave an instruction alone if it also has, say,
  // a count or a label, because the positions in the two would no longer match.
  auto reg = [](char c) { return c == 'd' || c == 'u'; };
  auto var = [](char c) { return c == 'y' || c == 'v'; };
  auto con = [](char c) { return c == 't' || c == 'f' || c == 'L'; };
  // Two operands are swapped when the first is a register and the second is a register, variable
  // or constant: letters "ut" with x(3) and foo gives foo, x(3). A variable or constant in first
  // place stays there.
  if (letters.size() == 2 && ops.size() == 2) {
    if ((reg(letters[0]) && reg(letters[1])) || (reg(letters[0]) && (var(letters[1]) || con(letters[1]))))
      return {ops[1], ops[0]};
  }
  if ((letters == "dudu" || letters == "udud") && ops.size() == 4)
    return {ops[1], ops[0], ops[3], ops[2]};
  if (letters == "ufdd" && ops.size() == 4)
    return {ops[1], ops[0], ops[2], ops[3]};
  // Puts each constant before its own register: the operands x(1), x(2), a, b are listed as a,
  // x(1), b, x(2).
  if (letters == "uutt" && ops.size() == 4)
    return {ops[2], ops[0], ops[3], ops[1]};
  return ops;
}

VR_term_ref term_builder::instruction(const INSN *p, const emul_info *clause)
{
  const int insn_number = INSN_OF(*p);
  std::vector<VR_term_ref> ops;
  std::string letters;
  // The callback receives the format letter and the place of each operand. Only the cases that
  // listing_order can rearrange add to letters; the others add to ops alone.
  for_each_operand(const_cast<INSN *>(p), [&](char c, INSN *at) {
    switch (c) {
    case 'u': case 'd':
      letters += c;
      ops.push_back(compound("x", {integer(x_index(*at))}));
      break;
    case 'y': case 'v':
      letters += c;
      ops.push_back(compound("y", {integer(y_index(*at))}));
      break;
    case 't':
      letters += c;
      ops.push_back(word(code_word(at)));
      break;
    case 'f':
      letters += c;
      ops.push_back(functor(code_word(at)));
      break;
    case 'L':
      letters += c;
      ops.push_back(number(at));
      break;
    case 'l':
      ops.push_back(integer(static_cast<std::int32_t>(code_word(at))));
      break;
    case 'P': case 'C':
      ops.push_back(unsigned_integer(code_word(at)));
      break;
    case 'i': case 'r':
      ops.push_back(integer(*at));
      break;
    case 'e':
      // The halfword is a size in bytes, 8 plus 4 for each variable, and the listing shows the
      // number of variables: 20 gives (20 - 8) / 4 = 3.
      ops.push_back(integer((static_cast<long>(*at) - 8) / 4));
      break;
    case 'p': {
      const auto *target = reinterpret_cast<const INSN *>(static_cast<std::uintptr_t>(code_word(at)));
      ops.push_back(target == failcode ? atom("failcode") : target == elsecode ? atom("elsecode") : address(target));
      break;
    }
    case 'E': {
      const std::uint32_t a = code_word(at);
      const auto *target = reinterpret_cast<const INSN *>(static_cast<std::uintptr_t>(a));
      // The range test must come first, because only an address inside this clause may be read as
      // code. A choice block is shown as its address and its arity, the latter from the halfword
      // after the marker.
      if (in_clause(clause, a) && *target == EMBEDDED_CHOICE_UNIT) {
        ops.push_back(slash(unsigned_integer(a), integer(target[1])));
      } else {
        const definition *d = reinterpret_cast<const definition *>(static_cast<std::uintptr_t>(a));
        ops.push_back(compound(":", {word(d->module != nullptr ? d->module->name : atom_nil),
                                     slash(word(d->proc.printname), integer(d->proc.arity))}));
      }
      break;
    }
    case 'Z': {
      // The high byte is the number of entries and the low byte the first register, which then
      // counts up by one per entry: 0x0302 describes three entries, for x(2), x(3) and x(4).
      const unsigned count = *at >> 8, first = *at & 0xFF;
      std::vector<VR_term_ref> items;
      for (unsigned k = 0; k < count; k++) {
        const INSN e = at[1 + k];
        const unsigned kind = e & 3;
        // An entry is 8 + 4 * j plus the kind in its low two bits. For 17 the kind is 1 and j is
        // (17 - 8 - 1) / 4 = 2, so it is shown as variable(2). For kind 3 the value of j is not
        // used.
        const long j = (static_cast<long>(e) - 8 - kind) / 4;
        VR_term_ref v = kind == 3   ? atom("void")
                        : kind == 1 ? compound("variable", {integer(j)})
                        : kind == 0 ? compound("value", {integer(j)})
                                    : compound("unsafe_value", {integer(j)});
        items.push_back(pair(compound("x", {integer(first + k)}), v));
      }
      ops.push_back(list(items));
      break;
    }
    case 'G': {
      const unsigned count = *at;
      std::vector<VR_term_ref> items;
      // After the count come pairs of halfwords with the X register first. The listing turns each
      // pair round, as y(J) = x(I).
      for (unsigned k = 0; k < count; k++)
        items.push_back(pair(compound("y", {integer(y_index(at[2 + 2 * k]))}),
                             compound("x", {integer(x_index(at[1 + 2 * k]))})));
      ops.push_back(list(items));
      break;
    }
    default: /* Q padding, s lengths and the implicit markers are not shown */
      break;
    }
  });
  return compound(insnname[insn_number], listing_order(letters, ops));
}

/* An embedded choice block: ENTER_INTERNAL(Arity, Tries). */
VR_term_ref term_builder::block(const INSN *p, const INSN **next)
{
  const unsigned arity = p[1];
  std::vector<VR_term_ref> tries;
  const std::uint32_t head = addr_of(p);
  // The head takes 8 halfwords and its target word is at halfword 6. A target of head + 16 is the
  // code right after the head, meaning a single alternative with no try nodes, so one try entry is
  // made from the head itself.
  const std::uint32_t entry = code_word(p + 6);
  if (entry == head + 16) {
    tries.push_back(compound("try", {unsigned_integer(head), unsigned_integer(entry), integer(arity), integer(0)}));
  } else {
    // The nodes lie one after another from the end of the head, 8 halfwords each, so they are
    // walked by position. The null next link only marks the last one.
    const INSN *k = p + 8;
    for (int index = 0;; index++) {
      const auto *node = reinterpret_cast<const try_node *>(k);
      tries.push_back(compound("try", {address(node), address(node->entry), integer(arity), integer(index)}));
      k += 8;
      if (node->next == nullptr)
        break;
    }
  }
  *next = skip_choice_block(const_cast<INSN *>(p));
  return compound("ENTER_INTERNAL", {integer(arity), list(tries)});
}

VR_term_ref term_builder::clause_term(const emul_info *c)
{
  std::vector<VR_term_ref> insns;
  const INSN *p = c->emulcode;
  const INSN *end = reinterpret_cast<const INSN *>(reinterpret_cast<const char *>(c) + emul_objsize(c));
  while (p < end && ok) {
    if (*p == EMBEDDED_CHOICE_UNIT) {
      const INSN *next;
      VR_term_ref b = block(p, &next);
      insns.push_back(pair(address(p), b));
      p = next;
      continue;
    }
    // Nothing beyond a halfword that is no instruction can be decoded, so the clause's list ends
    // there with what was read so far, and ok is left as it is.
    if (*p % 8 != 0 || INSN_OF(*p) >= INSN_COUNT)
      break;
    insns.push_back(pair(address(p), instruction(p, c)));
    int cls;
    p = skip_insn(const_cast<INSN *>(p), &cls, nullptr);
  }
  return compound("clause", {address(c), address(c->emulcode), word(c->filename == 0 ? atom_nil : c->filename),
                             list(insns)});
}

VR_term_ref term_builder::predicate(const definition *d)
{
  const unsigned type = predtyp(d);
  std::vector<VR_term_ref> props;
  for (const char *name : property_names(d))
    props.push_back(atom(name));
  VR_term_ref data;
  if (is_compiled_type(type) && d->proc.code.incoreinfo != nullptr) {
    const incore_info *info = d->proc.code.incoreinfo;
    VR_term_ref other = atom("[]");
    if (info->othercase != nullptr) {
      sw_on_key *sw = info->othercase;
      std::vector<VR_term_ref> cases;
      VR_term_ref deflt = atom("[]");
      for (std::uint32_t s = 0; s < sw_slots(sw); s++) {
        const sw_on_key_node &node = sw->tab[s];
        // A slot with key 0 stands for no clause key; its code is the table's default and goes
        // into the second argument of switch. Slots that have a key but no code are left out.
        if (node.key == 0) {
          deflt = code_pointer(node.value.code);
          continue;
        }
        if (node.value.code == nullptr)
          continue;
        switch_cases(info, node.key, node.value.code, cases);
      }
      other = compound("switch", {list(cases), deflt});
    }
    std::vector<VR_term_ref> clauses;
    for (emul_info *c = info->clauses; !clause_chain_end(c, info) && ok; c = c->next)
      clauses.push_back(clause_term(c));
    data = compound(kind_name(type), {compound("varcase", {code_pointer(info->varcase)}),
                                      compound("lstcase", {code_pointer(info->lstcase)}),
                                      compound("othercase", {other}), list(clauses)});
  } else if (type == ENTER_INTERPRETED) {
    // Clauses of an interpreted predicate are not listed. The address of its record still appears,
    // in the argument before this one.
    data = atom("[]");
  } else {
    data = address(d->proc.code.any);
  }
  const TAGGED mod = d->module != nullptr ? d->module->name : atom_nil;
  // A predicate that was not imported is shown as coming from its own module.
  const TAGGED from = d->imported_from != nullptr ? d->imported_from->name : mod;
  return compound("predicate",
                  {word(mod), word(d->proc.printname), integer(d->proc.arity), address(d),
                   compound(":", {word(mod), slash(word(d->proc.printname), integer(d->proc.arity))}), word(from),
                   word(d->filename == 0 ? atom_nil : d->filename), list(props), atom(kind_name(type)),
                   address(d->proc.code.any), data});
}

/* Module and predicate of a built-in's (Head, Module) arguments; null when
   either is missing (neither is created). */
definition *head_definition(worker *w)
{
  const TAGGED head = deref(w->term[0]);
  const TAGGED module = deref(w->term[1]);
  if (!IsAtom(module))
    return nullptr;
  TAGGED name;
  int arity;
  if (IsAtom(head)) {
    name = head;
    arity = 0;
  } else if (IsStructure(head)) {
    name = FunctorName(*TagToSTR(head));
    arity = static_cast<int>(Arity(*TagToSTR(head)));
  } else {
    return nullptr;
  }
  mod_def *m = find_module(module, 0);
  if (m == nullptr)
    return nullptr;
  return insert_definition(m, name, arity, 0);
}

void print_predicate(const definition *d)
{
  std::string out = pointer_text(d) + ": " + predicate_text(d) + "\n";
  if (d->imported_from != nullptr && d->imported_from != d->defined_in)
    out += "exported from " + module_name_text(d->module) + "\n";
  const std::vector<const char *> props = property_names(d);
  if (props.empty()) {
    out += "no properties\n";
  } else {
    out += "properties: [";
    // Goes from the last name to the first and puts a comma after all but the final one: exported
    // and dynamic are printed as [dynamic,exported].
    for (std::size_t i = props.size(); i-- > 0;)
      out += std::string(props[i]) + (i ? "," : "");
    out += "]\n";
  }
  const unsigned type = predtyp(d);
  out += std::string("predicate type: ") + kind_name(type) + "\n";
  out += "definfo address: " + pointer_text(d->proc.code.any) + "\n";
  const disasm_options opt = listing_options();
  if (is_compiled_type(type) && d->proc.code.incoreinfo != nullptr) {
    const incore_info *info = d->proc.code.incoreinfo;
    auto entry = [&](const char *which, const INSN *p) {
      out += std::string("  index ") + which;
      // Null has to be caught here, before the opcode at p is read, and is reported like failcode.
      if (p == failcode || p == nullptr)
        out += " = fail always\n";
      else if (INSN_OF(*p) == TRY && *p % 8 == 0) {
        out += " = try chain\n";
        const auto *node = reinterpret_cast<const try_node *>(reinterpret_cast<const char *>(p) - offsetof(try_node, opcode));
        for (; node != nullptr; node = node->next)
          out += "  " + pointer_text(node) + ": TRY " + pointer_text(node->entry) + "\n";
      } else
        out += " = " + pointer_text(p) + "\n";
    };
    entry("VAR", info->varcase);
    entry("LIST", info->lstcase);
    if (info->othercase != nullptr) {
      sw_on_key *sw = info->othercase;
      const INSN *deflt = nullptr;
      for (std::uint32_t s = 0; s < sw_slots(sw); s++) {
        const sw_on_key_node &node = sw->tab[s];
        if (node.key == 0) {
          deflt = node.value.code;
          continue;
        }
        if (node.value.code == nullptr)
          continue;
        // A boxed number's key is its header word, which is printed in hexadecimal. Unlike
        // switch_cases, the printed form does not search the clauses for the numbers behind it.
        std::string key = IsAtom(node.key)     ? std::string(atom_name(node.key))
                          : IsFunctor(node.key) ? std::string(atom_name(FunctorName(node.key))) + "/" +
                                                     std::to_string(Arity(node.key))
                          : IsSmall(node.key)   ? std::to_string(GetSmall(node.key))
                                                : pointer_text(reinterpret_cast<void *>(node.key));
        entry(key.c_str(), node.value.code);
      }
      // The default is held back during the loop and printed last, whichever slot it was found in.
      entry("DEFAULT", deflt);
    }
    for (emul_info *c = info->clauses; !clause_chain_end(c, info); c = c->next) {
      out += "  clause = " + pointer_text(c) + ", code = " + pointer_text(c->emulcode) + "\n";
      out += disasm_clause(c, opt);
    }
  } else if (type == ENTER_INTERPRETED && d->proc.code.intinfo != nullptr) {
    const int_info *info = d->proc.code.intinfo;
    out += "  first = " + pointer_text(info->first) + "\n";
    out += "  varcase = " + pointer_text(info->varcase) + "\n";
    out += "  lstcase = " + pointer_text(info->lstcase) + "\n";
    out += "  indexer = " + pointer_text(info->indexer) + "\n";
  }
  // The text is gathered whole and written in one call, after the last step that reads the
  // predicate.
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

} // namespace

bool da_code(const INSN *p)
{
  std::size_t n;
  // Nothing is disassembled unless an instruction is known to begin at p, and n has a value only
  // if this succeeds.
  if (!known_code(p, &n))
    return false;
  const std::string text = disasm_code(p, n, listing_options());
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  return true;
}

void wr_predicate(const char *module, const char *name, const char *arity)
{
  const definition *d = lookup(module, name, arity);
  if (d == nullptr) {
    std::fputs("does not exist\n", stderr);
    return;
  }
  print_predicate(d);
}

int da_predicate(const char *module, const char *name, const char *arity, VR_term_ref t)
{
  const definition *d = lookup(module, name, arity);
  if (d == nullptr)
    return 0;
  term_builder b{self};
  const VR_term_ref r = b.predicate(d);
  // t is written only when the whole term was built; after a failure it keeps its old value and
  // the result is 0, the same as for a predicate that does not exist.
  if (b.ok)
    self->fli_stack_start[t].term = self->fli_stack_start[r].term;
  return b.ok ? 1 : 0;
}

int prolog_predinfo(worker *w)
{
  const definition *d = head_definition(w);
  if (d == nullptr)
    return 0;
  print_predicate(d);
  return 1;
}

int prolog_disassemble(worker *w)
{
  const TAGGED a = deref(w->term[0]);
  std::uintptr_t address;
  // An address may arrive as a small integer or, when too large for one, as a boxed integer. A
  // boxed float is excluded by its header and falls through to the type error.
  if (IsSmall(a)) {
    address = static_cast<std::uintptr_t>(GetSmall(a));
  } else if (IsStructure(a) && IsBoxHeader(*TagToSTR(a)) && !BoxIsFloat(*TagToSTR(a))) {
    address = static_cast<std::uintptr_t>(vri_get_int64(a));
  } else {
    save_error(IsVar(a) ? INSTANTIATION_ERROR : TYPE_ERROR, "integer", a);
    raise_error("prolog", "$disassemble", 1, 1);
    return 0;
  }
  if (!da_code(reinterpret_cast<const INSN *>(address))) {
    // The argument was an integer, but no instruction begins at that address, so the error
    // concerns its value and not its type.
    save_error(DOMAIN_ERROR, "code_address", a);
    raise_error("prolog", "$disassemble", 1, 1);
    return 0;
  }
  return 1;
}

int prolog_disassemble_predicate(worker *w)
{
  const definition *d = head_definition(w);
  if (d == nullptr)
    return 0;
  // The mark is taken before any reference is made, so the reset at the end drops all those used
  // to build the term. The reset must follow VR_unify, which still needs code and arg, and it also
  // runs when building failed.
  const VR_term_ref mark = VR_new_term_refs(0);
  const VR_term_ref code = VR_new_term_ref();
  const VR_term_ref arg = VR_new_term_ref();
  w->fli_stack_start[arg].term = w->term[2];
  term_builder b{w};
  const VR_term_ref r = b.predicate(d);
  int ok = b.ok;
  if (ok) {
    w->fli_stack_start[code].term = w->fli_stack_start[r].term;
    ok = VR_unify(code, arg);
  }
  VR_reset_term_refs(mark);
  return ok;
}

int prolog_evaluable_of_insn(worker *w)
{
  const TAGGED name = deref(w->term[0]);
  if (!IsAtom(name))
    return 0;
  const int insn = insn_by_name(atom_name(name));
  // An unknown name gives a negative number, which must not reach evaluable_by_insn. Both an
  // unknown name and an instruction with no evaluable make the call fail without raising an error.
  const evaluable_def *d = insn < 0 ? nullptr : evaluable_by_insn(insn);
  if (d == nullptr)
    return 0;
  return cunify(w, w->term[1], init_atom_check(d->name, 0)) &&
         cunify(w, w->term[2], MakeSmall_checked(static_cast<VR_INTEGER>(d->arity)));
}

int prolog_fused_insn(worker *w)
{
  const TAGGED name = deref(w->term[0]);
  if (!IsAtom(name))
    return 0;
  const int insn = insn_by_name(atom_name(name));
  // Fails for an unknown name and for an instruction without a fused tail. Otherwise the second
  // argument is unified with the name of the instruction that the fused one stands for.
  if (insn < 0 || insn_fused_tail(insn) < 0)
    return 0;
  return cunify(w, w->term[1], init_atom_check(insnname[insn_stands_for(insn)], 0));
}
