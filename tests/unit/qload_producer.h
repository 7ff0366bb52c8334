// A quick-load file producer for tests: the runtime only reads the format.
// It writes the clauses the compiler installed for the predicates of one
// module as a quick-load program that defines them again in another
// module: atoms and functors go to slots and into the code through patch
// chains, calls through predicate patch chains, in-clause addresses as
// clause offsets, else and fail addresses as their tokens, embedded choice
// blocks as choice tokens, inline numbers as text.  Each predicate is
// defined by a '$define_predicate'/2 goal and each clause installed by a
// '$compiled_clause'/4 goal, as the compiler's own installer does.
#ifndef TRELIX_TESTS_QLOAD_PRODUCER_H
#define TRELIX_TESTS_QLOAD_PRODUCER_H

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "atoms.h"
#include "code_records.h"
#include "indexing.h"
#include "insn_table.h"
#include "modules.h"
#include "number_text.h"
#include "predicates.h"
#include "sw_on_key.h"
#include "wamsup.h"

// Appends quick-load records to out, each a one-byte code followed by fields closed by NUL. For
// each predicate it keeps, module writes a defining goal and then, through clause, the code,
// patches and installing goal of each clause. Constants get one slot per producer, shared by later
// clauses, while term slots start again after goal, so a term's slot must not be used past it.
// Since atom_slot, structure and var append records as a side effect, they must run before the
// record that uses their result is begun. After a false return, out holds a partial program and
// error says why.
struct qload_producer {
  std::string out;
  std::map<TAGGED, long> slots; // atom and functor words, small integers
  // Must stay below 20000, the slot of the clause record; terms use 30000 and up.
  long next_slot = -1000;       // from below zero up: the array grows both ways
  long heap_slot = 0;           // heap terms: reused per goal
  std::string error;

  void code(int c) { out.push_back(static_cast<char>(c)); }
  // A number travels as decimal text: -7 becomes the characters - and 7, then NUL.
  void num(long v)
  {
    out += std::to_string(v);
    out.push_back('\0');
  }
  void text(const char *s)
  {
    out += s;
    out.push_back('\0');
  }

  // Returns the slot of a constant, writing its defining record only at the first request.
  // Anything that is neither atom nor functor is taken to be a small integer.
  long atom_slot(TAGGED a)
  {
    auto it = slots.find(a);
    if (it != slots.end())
      return it->second;
    const long i = next_slot++;
    if (IsAtom(a)) {
      code(65);
      num(i);
      text(atom_text(a));
    } else if (IsFunctor(a)) {
      // The name's record goes out whole before the functor's begins, because the functor record
      // refers to the name's slot.
      const long j = atom_slot(FunctorName(a));
      code(66);
      num(i);
      num(j);
      num(Arity(a));
    } else {
      code(67);
      num(i);
      num(GetSmall(a));
    }
    slots[a] = i;
    return i;
  }
  static const char *atom_text(TAGGED a) { return atom_name(a); }

  // A heap structure from slot values; its slot.
  long structure(TAGGED functor, const std::vector<long> &args)
  {
    // Fetched before code 73 is written: a functor seen for the first time appends its own
    // records, which would otherwise land inside the structure.
    const long f = atom_slot(functor);
    const long s = 30000 + heap_slot++;
    code(73);
    num(s);
    code(74);
    num(f);
    for (long a : args) {
      code(74);
      num(a);
    }
    return s;
  }
  long var()
  {
    const long s = 30000 + heap_slot++;
    code(70);
    num(s);
    return s;
  }
  // Builds Module:Name/Arity from the inside out, so the slot of the inner Name/Arity term is set
  // before the outer term reads it.
  long spec(TAGGED module, TAGGED name, int arity)
  {
    const long pi = structure(MakeFunctor(init_atom_check("/", 0), 2), {atom_slot(name), atom_slot(MakeSmall_checked(arity))});
    return structure(MakeFunctor(init_atom_check(":", 0), 2), {atom_slot(module), pi});
  }
  void goal(long s)
  {
    code(76);
    num(s);
    heap_slot = 0;
  }

  // One clause: code 75 with its tokens, its patch chains, its goal.
  bool clause(const emul_info *c, TAGGED from_module, TAGGED module, TAGGED name, int arity)
  {
    const INSN *const start = c->emulcode;
    const INSN *const end = reinterpret_cast<const INSN *>(reinterpret_cast<const char *>(c) + emul_objsize(c));
    // The subtraction is done in 32 unsigned bits, so an address below the start wraps round and
    // fails the test in inside. Offsets are in bytes, two to a code unit, hence the doubled unit
    // counts.
    auto offset = [&](std::uint32_t address) {
      return static_cast<long>(address - static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(start)));
    };
    auto inside = [&](std::uint32_t a) { return offset(a) >= 0 && offset(a) < 2 * (end - start); };
    // Tokens with placeholders: a placeholder is (byte offset, chain key).
    struct item {
      std::string token;
      long at = -1;
      std::string key;
    };
    std::vector<item> items;
    std::map<std::string, std::vector<long>> chains; // key -> offsets
    std::map<std::string, std::pair<int, long>> chain_slot;
    const std::string Z(1, '\0');
    auto tok = [&](const std::string &t) { items.push_back({t, -1, {}}); };
    auto numtok = [&](const char *letter, long v) { tok(letter + std::to_string(v) + Z); };
    auto unit = [&](INSN u) { numtok("", u); };
    // Leaves a gap for a word whose value the reader patches in, and records its byte offset under
    // the constant or predicate it stands for.
    auto place = [&](const INSN *p, const std::string &key) {
      items.push_back({"", 2 * (p - start), key});
      chains[key].push_back(2 * (p - start));
    };
    std::map<std::string, TAGGED> pred_of;
    const INSN *maxref = start;
    // Keeps the furthest in-clause address referred to so far; decoding must not stop before it.
    // Addresses are held in 32 bits and widened back to pointers here.
    auto reach = [&](std::uint32_t a) {
      const INSN *t = reinterpret_cast<const INSN *>(static_cast<std::uintptr_t>(a));
      if (t > maxref)
        maxref = t;
    };
    bool main_part = true;
    const INSN *p = start;
    while (p < end) {
      if (*p == EMBEDDED_CHOICE_UNIT) {
        const unsigned a = p[1];
        const INSN *after = p + 8;
        const std::uint32_t first = code_word(p + 6);
        std::vector<std::uint32_t> entries;
        // When this word points just behind the 8-unit header, the block has a single alternative
        // and no nodes. Otherwise nodes of 8 units follow, each with its link first and its entry
        // address in the next word; a zero link ends them.
        if (first == static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(after))) {
          entries.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(after)));
        } else {
          for (const INSN *node = after;; node += 8) {
            entries.push_back(code_word(node + 2));
            if (code_word(node) == 0)
              break;
          }
        }
        for (std::size_t k = 0; k < entries.size(); k++) {
          reach(entries[k]);
          tok("T" + std::to_string(offset(entries[k])) + Z + std::to_string(a) + Z + std::to_string(k + 1) + Z);
        }
        // Code resumes behind the nodes: with three alternatives they fill p+8 to p+31, and
        // decoding goes on at p+32.
        p = entries.size() == 1 ? after : after + 8 * entries.size();
        main_part = false;
        continue;
      }
      // The opcode number sits above the low three bits of the unit; the format it selects tells
      // how many units its operands take.
      const unsigned insn = *p >> 3;
      const int fmt = insn_fmt[insn];
      // Native calls have no token here, so the producer gives up before any of the clause's
      // tokens or patches are written.
      if (fmt == fmt_QiiEC || fmt == fmt_iiEC) {
        error = "native call in clause";
        return false;
      }
      numtok("O", insn);
      const INSN *pos = p + 1;
      for (const char *f = fmt_letters[fmt]; *f != '\0'; f++) {
        const char letter = *f;
        // These format letters take no units from the code, so pos stays where it is.
        if ((letter >= '0' && letter <= '3') || letter == 'a' || letter == 'A')
          continue;
        switch (letter) {
        case 'd': case 'u':
          // Register operands are scaled by 4 from that of X0: a unit 8 above x_operand(0) is
          // written as X2.
          numtok("X", (pos[0] - x_operand(0)) / 4);
          pos++;
          break;
        case 'y': case 'v':
          numtok("Y", pos[0] - 8);
          pos++;
          break;
        case 'Q': case 'i': case 'r': case 'e':
          unit(*pos++);
          break;
        case 'Z': {
          // The high byte counts the units after this one, so a first unit of 0x0300 means four
          // units in all.
          const unsigned n = pos[0] >> 8;
          for (unsigned k = 0; k <= n; k++)
            unit(*pos++);
          break;
        }
        case 'G': {
          const unsigned n = pos[0];
          unit(*pos++);
          for (unsigned k = 0; k < n; k++) {
            numtok("X", (pos[0] - x_operand(0)) / 4);
            unit(pos[1]);
            pos += 2;
          }
          break;
        }
        case 's': {
          // Here the count includes its own unit: 3 copies the count and two more.
          const unsigned n = pos[0];
          for (unsigned k = 0; k < n; k++)
            unit(*pos++);
          break;
        }
        case 't': case 'f': {
          const TAGGED v = code_word(pos);
          // Atom-tagged words with a clear sign bit are left to patching, since the loading
          // process may number its atoms differently; other words are written as signed decimals.
          if ((v & 7) == ATOM_TAG && static_cast<std::int32_t>(v) >= 0)
            place(pos, "a" + std::to_string(v));
          else
            numtok("+", static_cast<std::int32_t>(v));
          pos += 2;
          break;
        }
        case 'l': case 'P':
          numtok("+", letter == 'P' ? 0 : static_cast<std::int32_t>(code_word(pos)));
          pos += 2;
          break;
        case 'p': {
          const std::uint32_t v = code_word(pos);
          if (v == PointerToTerm(failcode)) {
            tok("f");
          } else if (main_part) {
            tok("e");
          } else {
            numtok("R", offset(v));
            reach(v);
          }
          pos += 2;
          break;
        }
        case 'E': {
          const std::uint32_t v = code_word(pos);
          // This operand is either a place in this clause or the address of a predicate record,
          // told apart by range.
          if (inside(v)) {
            numtok("R", offset(v));
            reach(v);
          } else {
            const auto *d = reinterpret_cast<const definition *>(static_cast<std::uintptr_t>(v));
            // The module whose code it is: an imported record names its exporter.
            TAGGED m = d->module != nullptr ? d->module->name : module;
            // Calls within the source module are redirected to the target module, so the copied
            // predicates call each other and not the originals.
            if (m == from_module)
              m = module;
            const std::string key = "p" + std::to_string(m) + "/" + std::to_string(d->proc.printname) + "/" +
                                    std::to_string(d->proc.arity);
            pred_of[key] = 0;
            place(pos, key);
          }
          pos += 2;
          break;
        }
        case 'C':
          error = "native address in clause";
          return false;
        case 'L': {
          const TAGGED h = code_word(pos);
          const unsigned words = BoxWords(h);
          if (BoxIsFloat(h)) {
            double d;
            std::uint32_t halves[2] = {code_word(pos + 2), code_word(pos + 4)};
            std::memcpy(&d, halves, sizeof d);
            char buf[64];
            // Seventeen significant digits are enough to read back exactly the same double.
            std::snprintf(buf, sizeof buf, "%.17g", d);
            tok(std::string("F") + buf + Z);
          } else {
            // The integer's words are gathered from the code into an aligned box, with the header
            // repeated at the end, so the number printer can take it as a term.
            std::vector<TAGGED> box(words + 1);
            for (unsigned k = 0; k < words; k++)
              box[k] = code_word(pos + 2 * k);
            box[words] = h;
            const char *t = vr_number_to_string(MakeSTR(box.data()), 10, 0);
            tok(std::string("L") + t + Z);
          }
          pos += 2 * words;
          break;
        }
        default:
          break;
        }
      }
      p = pos;
      // A closing instruction ends the code only if nothing refers to p or beyond; otherwise
      // another branch still follows.
      if (insn_class[insn] == iclass_done && maxref < p)
        break;
    }
    // The rest of the record (padding) as it is.
    for (; p < end; p++)
      unit(*p);

    // Slots first: atoms and functors, then predicate indicators.
    std::map<std::string, long> key_slot;
    // Defining a constant may append records, so this is finished before code 75 opens the clause,
    // whose tokens must not be interrupted.
    for (auto &[key, offs] : chains)
      if (key[0] == 'a')
        key_slot[key] = atom_slot(static_cast<TAGGED>(std::stoul(key.substr(1))));
    // The clause.
    const long ref = 20000;
    const std::uint32_t size = emul_objsize(c) - EMUL_INFO_HEADER;
    code(75);
    num(ref);
    num(size);
    num(4);
    for (const item &it : items) {
      if (it.at < 0) {
        out += it.token;
      } else {
        // Each gap holds the offset of the next one with the same key, and the last holds 0. An
        // atom at offsets 4, 12 and 20 gives +12, +20 and +0, and its patch record starts at 4.
        // Zero can end the chain because offsets rise, so no later link is 0.
        const std::vector<long> &offs = chains[it.key];
        long next = 0;
        for (std::size_t k = 0; k + 1 < offs.size(); k++)
          if (offs[k] == it.at)
            next = offs[k + 1];
        out += "+" + std::to_string(next);
        out.push_back('\0');
      }
    }
    // An empty token closes the clause's code.
    out.push_back('\0');
    for (auto &[key, offs] : chains) {
      if (key[0] == 'a') {
        code(77);
        num(key_slot[key]);
        num(offs[0]);
      } else {
        unsigned long m, n, a;
        std::sscanf(key.c_str(), "p%lu/%lu/%lu", &m, &n, &a);
        // The indicator's records are written before code 78, which then names its slot.
        const long s = spec(static_cast<TAGGED>(m), static_cast<TAGGED>(n), static_cast<int>(a));
        code(78);
        num(s);
        num(offs[0]);
      }
    }
    // '$compiled_clause'(M:N/A, Ref, _, ix(Ix, _)).
    const long v1 = var(), v2 = var();
    const long ix = structure(MakeFunctor(init_atom_check("ix", 0), 2),
                              {atom_slot(MakeSmall_checked(emul_ix(c) & 0xFF)), v2});
    // The arguments are complete before the goal's own structure is begun, as it refers to their
    // slots.
    const long sp = spec(module, name, arity);
    goal(structure(MakeFunctor(init_atom_check("$compiled_clause", 0), 4), {sp, ref, v1, ix}));
    return true;
  }

  // Every compiled predicate of module `from` (in table order), defined in
  // module `to`.  False with error set when a clause cannot be written.
  bool module(const char *from, const char *to)
  {
    const TAGGED fm = init_atom_check(from, 0), tm = init_atom_check(to, 0);
    mod_def *m = find_module(fm, 0);
    if (m == nullptr) {
      error = "no module";
      return false;
    }
    std::vector<definition *> defs;
    for (std::uint32_t k = 0; k < sw_slots(m->preds); k++) {
      sw_on_key_node *n = sw_slot_at(m->preds, 8 * k);
      // Empty table slots have key 0 and are passed over.
      if (n->key != 0 && n->value.def != nullptr)
        defs.push_back(n->value.def);
    }
    for (definition *d : defs) {
      // Leaves out predicates without compiled clauses and records belonging to another module,
      // such as imported ones.
      if (!is_compiled_type(predtyp(d)) || d->proc.code.incoreinfo == nullptr || d->defined_in != m ||
          d->module != m)
        continue;
      const TAGGED name = FunctorName(d->proc.printname);
      const int arity = d->proc.arity;
      // Code 64 requests heap, ahead of the terms that will use it.
      code(64);
      num(64);
      const long sp = spec(tm, name, arity);
      goal(structure(MakeFunctor(init_atom_check("$define_predicate", 0), 2),
                     {sp, atom_slot(init_atom_check("compactcode", 0))}));
      incore_info *ii = d->proc.code.incoreinfo;
      // The tail field points at a link, and the value in that link marks where the walk ends.
      emul_info *stop = *ii->clauses_tail;
      for (emul_info *c = ii->clauses; c != nullptr && c != stop; c = c->next) {
        code(64);
        num(256);
        if (!clause(c, fm, tm, name, arity))
          return false;
      }
    }
    return true;
  }
};

#endif
