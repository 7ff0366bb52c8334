/* meta_decls.cpp: meta-predicate and block declarations and the
 * direct-call test (see meta_decls.h).
 */
#include "meta_decls.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datadefs.h"
#include "indexing.h"
#include "initial_atoms.h"
#include "instance.h"
#include "memman.h"
#include "modules.h"
#include "predicates.h"
#include "stack_growth.h"
#include "sw_on_key.h"
#include "term_walkers.h"
#include "terms.h"
#include "unify.h"
#include "wamsup.h"
#include "worker.h"

namespace {

constexpr TAGGED atom_colon = MakeAtom(atom_colon_enum);
constexpr TAGGED atom_minus = MakeAtom(atom_minus_enum);
constexpr TAGGED atom_question = MakeAtom(atom_question_enum);

inline bool is_callable(TAGGED t)
{
  return IsAtom(t) || IsList(t) || (IsStructure(t) && IsFunctor(TagToSTR(t)[0]));
}

inline TAGGED *head_args(TAGGED head)
{
  if (IsStructure(head))
    return TagToSTR(head) + 1;
  if (IsList(head))
    return TagToLST(head);
  return nullptr;
}

/* The predicate a declaration names: Module:Head (nested qualifications,
   the innermost winning) or Head in the type-in module.  Null when the
   module or the predicate does not exist. */
definition *declared_definition(TAGGED spec, TAGGED *head)
{
  mod_def *m = eglobal->typein_mod;
  spec = deref(spec);
  while (IsStructure(spec) && TagToSTR(spec)[0] == functor_colon) {
    TAGGED name = deref(TagToSTR(spec)[1]);
    if (!IsAtom(name))
      return nullptr;
    m = find_module(name, 0);
    if (m == nullptr)
      return nullptr;
    spec = deref(TagToSTR(spec)[2]);
  }
  if (!is_callable(spec))
    return nullptr;
  *head = spec;
  return find_definition(m, spec, nullptr, 0);
}

/* The 1-based positions of the arguments of head that pass `take`, in
   ascending order, ended by 0, into mask (arity + 1 bytes). */
template <typename F> int collect_positions(TAGGED head, int arity, unsigned char *mask, F &&take)
{
  TAGGED *args = head_args(head);
  int n = 0;
  for (int i = 0; i < arity; i++)
    if (take(deref(args[i])))
      mask[n++] = static_cast<unsigned char>(i + 1);
  mask[n] = 0;
  return n;
}

/* def's functor with `marked` at the positions of mask and `?` elsewhere,
   built at the heap top (the name alone for arity 0). */
TAGGED spec_term(worker *w, const definition *def, const unsigned char *mask, TAGGED marked)
{
  const int arity = def->proc.arity;
  if (arity == 0)
    return def->proc.printname;
  const bool list = def->proc.printname == atom_dot && arity == 2;
  TAGGED *h = w->global_top;
  TAGGED *args = list ? h : h + 1;
  if (!list)
    h[0] = MakeFunctor(def->proc.printname, static_cast<unsigned>(arity));
  for (int i = 0; i < arity; i++)
    args[i] = atom_question;
  for (const unsigned char *m = mask; *m != 0; m++)
    args[*m - 1] = marked;
  w->global_top = args + arity;
  return list ? MakeLST(h) : MakeSTR(h);
}

constexpr std::size_t block_info_bytes(const definition *def) { return 8 + static_cast<std::size_t>(def->proc.arity); }

void free_condition(const definition *def, block_info *b)
{
  checkdealloc(b, block_info_bytes(def), mm_code(MM_BIN_MISC));
}

/* The key under which a first-argument switch files goals of def. */
TAGGED goal_key(const definition *def)
{
  if (def->proc.arity == 0)
    return def->proc.printname;
  return MakeFunctor(def->proc.printname, static_cast<unsigned>(def->proc.arity));
}

bool is_list_goal(const definition *def) { return def->proc.printname == atom_dot && def->proc.arity == 2; }

/* A dynamic goal_expansion/5 cannot apply when no clause has an unbound
   first argument (the varcase chain) and none is filed under the goal's
   key (the list chain for '.'/2). */
bool dynamic_expansion_silent(const int_info *info, const definition *def)
{
  if (info == nullptr)
    return true;
  if (info->varcase != nullptr)
    return false;
  if (is_list_goal(def))
    return info->lstcase == nullptr;
  if (info->indexer == nullptr)
    return true;
  sw_on_key_node *slot = incore_gethash(info->indexer, goal_key(def));
  return slot->key != goal_key(def) || slot->value.any == nullptr;
}

/* A compiled, indexed goal_expansion/5 cannot apply when its switch sends
   the goal's key, and its default case, to the failure code. */
bool compiled_expansion_silent(const incore_info *info, const definition *def)
{
  if (info == nullptr)
    return true;
  if (is_list_goal(def))
    return info->lstcase == failcode;
  if (info->othercase == nullptr)
    return false;
  return incore_gethash(info->othercase, goal_key(def))->value.code == failcode &&
         incore_gethash(info->othercase, 0)->value.code == failcode;
}

} // namespace

int block_subsumes(const unsigned char *a, const unsigned char *b)
{
  for (; *a != 0; a++) {
    while (*b != 0 && *b < *a)
      b++;
    if (*b != *a)
      return 0;
  }
  return 1;
}

int fast_callable(const definition *def)
{
  if (def == nullptr)
    return 0;
  if (MakeFunctor(def->proc.printname, static_cast<unsigned>(def->proc.arity)) == functor_colon)
    return 0;
  if (def->metainfo != nullptr || predtyp(def) == ENTER_UNDEFINED)
    return 0;
  definition *ge = insert_definition(def->module, MakeAtom(atom_goal_expansion_enum), 5, 0);
  if (ge == nullptr)
    return 1;
  switch (predtyp(ge)) {
  case ENTER_UNDEFINED:
    return 1;
  case ENTER_INTERPRETED:
    return dynamic_expansion_silent(ge->proc.code.intinfo, def);
  case ENTER_COMPACTCODE_INDEXED:
    return compiled_expansion_silent(ge->proc.code.incoreinfo, def);
  default:
    return 0;
  }
}

namespace {

/* The control constructs whose clauses (in the runtime library's
   control.pl) run their body with metacall/4 in module prolog. */
bool runs_its_body(TAGGED functor)
{
  static const struct {
    const char *name;
    unsigned arity;
  } constructs[] = {{",", 2}, {";", 2}, {"->", 2}, {"*->", 2}, {"if", 3}, {"^", 2}};
  for (const auto &c : constructs)
    if (Arity(functor) == c.arity && std::strcmp(atom_name(FunctorName(functor)), c.name) == 0)
      return true;
  return false;
}

} // namespace

const definition *qualify_meta_call(worker *w, const definition *d, const mod_def *m, TAGGED *goal, TAGGED **args)
{
  if ((d->proc.properties & PROP_META) == 0 || d->metainfo == nullptr || m == nullptr || m == d->module ||
      !IsStructure(*goal))
    return d;
  const TAGGED functor = *TagToSTR(*goal);
  // The heap words taken below fit in the margin above heap_warn, which
  // every call leaves (a goal of 255 arguments, each qualified, takes 1021).
  TAGGED *h = w->global_top;
  if (runs_its_body(functor)) {
    // A control construct runs in Module as call(Module:Body) does: its
    // body checked whole, a cut in it local, errors naming the body.
    h[0] = functor_colon;
    h[1] = m->name;
    h[2] = *goal;
    h[3] = MakeFunctor(MakeAtom(atom_call_enum), 1);
    h[4] = MakeSTR(h);
    w->global_top = h + 5;
    TAGGED call_goal = MakeSTR(h + 3);
    const definition *c = find_definition(d->module, call_goal, args, 0);
    if (c == nullptr) {
      w->global_top = h;
      return d;
    }
    *goal = call_goal;
    return c;
  }
  const unsigned n = static_cast<unsigned>(d->proc.arity);
  unsigned todo = 0;
  for (const unsigned char *p = d->metainfo; *p != 0; p++) {
    const unsigned i = *p - 1u;
    if (i < n) {
      const TAGGED a = deref((*args)[i]);
      if (!(IsStructure(a) && *TagToSTR(a) == functor_colon))
        todo++;
    }
  }
  if (todo == 0)
    return d;
  h[0] = functor;
  std::copy(*args, *args + n, h + 1);
  TAGGED *q = h + 1 + n;
  for (const unsigned char *p = d->metainfo; *p != 0; p++) {
    const unsigned i = *p - 1u;
    if (i >= n)
      continue;
    const TAGGED a = deref(h[1 + i]);
    if (IsStructure(a) && *TagToSTR(a) == functor_colon)
      continue;
    q[0] = functor_colon;
    q[1] = m->name;
    q[2] = a;
    h[1 + i] = MakeSTR(q);
    q += 3;
  }
  w->global_top = q;
  *args = h + 1;
  *goal = MakeSTR(h);
  return d;
}

int prolog_meta_predicate(worker *w)
{
  TAGGED head;
  definition *def = declared_definition(w->term[0], &head);
  if (def == nullptr)
    return 0;
  const int arity = def->proc.arity;
  auto *mask = static_cast<unsigned char *>(checkalloc(static_cast<std::size_t>(arity) + 1, mm_code(MM_BIN_MISC)));
  collect_positions(head, arity, mask, [](TAGGED a) { return a == atom_colon || IsSmall(a); });
  if (def->metainfo != nullptr && def->metainfo != call_n_metainfo)
    checkdealloc(def->metainfo, static_cast<std::size_t>(arity) + 1, mm_code(MM_BIN_MISC));
  def->metainfo = mask;
  def->proc.properties |= PROP_META;
  update_exports(def, static_cast<int>(predtyp(def)));
  return 1;
}

int prolog_meta_declaration(worker *w)
{
  mod_def *m = IsAtom(deref(w->term[1])) ? find_module(deref(w->term[1]), 0) : nullptr;
  TAGGED head = deref(w->term[0]);
  if (m == nullptr || !is_callable(head))
    return 0;
  definition *def = find_definition(m, head, nullptr, 0);
  if (def == nullptr || def->metainfo == nullptr)
    return 0;
  return cunify(w, w->term[2], spec_term(w, def, def->metainfo, atom_colon));
}

int prolog_block(worker *w)
{
  TAGGED head;
  definition *def = declared_definition(w->term[0], &head);
  if (def == nullptr)
    return 0;
  auto *b = static_cast<block_info *>(checkalloc(block_info_bytes(def), mm_code(MM_BIN_MISC)));
  /* The positions end at the first 0; the bytes after it up to arity + 1
     are saved with the declaration and must not be whatever the block
     held before. */
  std::memset(b->masks, 0, static_cast<std::size_t>(def->proc.arity) + 1);
  collect_positions(head, def->proc.arity, b->masks, [](TAGGED a) { return a == atom_minus; });
  /* Conditions the new one subsumes go; when an existing one already
     blocks whenever the new one would, the new one is not needed. */
  for (block_info **link = &def->blockinfo; *link != nullptr;) {
    block_info *old = *link;
    if (block_subsumes(b->masks, old->masks)) {
      *link = old->next;
      free_condition(def, old);
    } else {
      link = &old->next;
    }
  }
  for (block_info *old = def->blockinfo; old != nullptr; old = old->next) {
    if (block_subsumes(old->masks, b->masks)) {
      free_condition(def, b);
      return 1;
    }
  }
  b->next = def->blockinfo;
  def->blockinfo = b;
  def->proc.properties |= PROP_BLOCK;
  update_exports(def, static_cast<int>(predtyp(def)));
  return 1;
}

int prolog_block_declaration(worker *w)
{
  mod_def *m = IsAtom(deref(w->term[1])) ? find_module(deref(w->term[1]), 0) : nullptr;
  TAGGED head = deref(w->term[0]);
  if (m == nullptr || !is_callable(head))
    return 0;
  definition *def = find_definition(m, head, nullptr, 0);
  if (def == nullptr || def->blockinfo == nullptr)
    return 0;
  int count = 0;
  for (block_info *b = def->blockinfo; b != nullptr; b = b->next)
    count++;
  const int need = count * (def->proc.arity + 131);
  if (w->heap_warn - w->global_top < need)
    call_overflow(w, need, 3);
  /* The list is kept newest first; the answer lists them as declared. */
  TAGGED result = atom_nil;
  for (block_info *b = def->blockinfo; b != nullptr; b = b->next) {
    TAGGED spec = spec_term(w, def, b->masks, atom_minus);
    TAGGED *cell = w->global_top;
    cell[0] = spec;
    cell[1] = result;
    w->global_top = cell + 2;
    result = MakeLST(cell);
  }
  return cunify(w, w->term[2], result);
}

namespace {

/* The parts of a control construct whose goals a meta-call runs in the
   body's own context, as control_parts/2 in control.pl lists them: 0 for
   any other term. */
int body_parts(TAGGED t, TAGGED **parts)
{
  if (!IsStructure(t))
    return 0;
  const TAGGED f = *TagToSTR(t);
  if (!IsFunctor(f))
    return 0;
  const unsigned n = Arity(f);
  *parts = TagToSTR(t) + 1;
  if (f == functor_colon) {
    *parts += 1;
    return 1;
  }
  if (f == MakeFunctor(MakeAtom(atom_comma_enum), 2) || f == MakeFunctor(MakeAtom(atom_semicolon_enum), 2))
    return 2;
  if (n != 2 && n != 3)
    return 0;
  const char *name = atom_name(FunctorName(f));
  switch (name[0]) {
  case '-':
    return n == 2 && name[1] == '>' && name[2] == 0 ? 2 : 0;
  case '*':
    return n == 2 && name[1] == '-' && name[2] == '>' && name[3] == 0 ? 2 : 0;
  case 'i':
    return n == 3 && name[1] == 'f' && name[2] == 0 ? 3 : 0;
  default:
    return 0;
  }
}

constexpr int BODY_CHECKED = -1;
constexpr int BODY_DEEP = 1000;

} // namespace

int prolog_bad_body(worker *w)
{
  struct item {
    TAGGED term;
    int depth;
  };
  // Depth first, left to right, as the Prolog walk it replaces: the first
  // goal that is neither callable nor a variable makes the body bad, a
  // cycle met first leaves it unchecked.  A control construct deeper than
  // BODY_DEEP is tested for a cycle once, and its parts are then walked
  // without counting.
  item local[64];
  std::vector<item> spill;
  item *stack = local;
  std::size_t cap = 64, top = 0;
  stack[top++] = {w->term[0], 0};
  while (top != 0) {
    const item it = stack[--top];
    const TAGGED t = deref(it.term);
    if (IsVar(t))
      continue;
    TAGGED *parts;
    const int n = body_parts(t, &parts);
    if (n == 0) {
      if (!(IsAtom(t) || IsList(t) || (IsStructure(t) && static_cast<std::int32_t>(*TagToSTR(t)) >= 0)))
        return 1;
      continue;
    }
    int depth = it.depth;
    if (depth != BODY_CHECKED && depth++ == BODY_DEEP) {
      const int acyclic = dfs_acyclic(w, t);
      dfs_undo(w, t);
      if (!acyclic)
        return 0;
      depth = BODY_CHECKED;
    }
    if (top + static_cast<std::size_t>(n) > cap) {
      if (spill.empty())
        spill.assign(local, local + top);
      cap *= 2;
      spill.resize(cap);
      stack = spill.data();
    }
    for (int i = n - 1; i >= 0; i--)
      stack[top++] = {parts[i], depth};
  }
  return 0;
}

int prolog_fast_goal(worker *w)
{
  TAGGED goal = deref(w->term[0]);
  TAGGED name = deref(w->term[1]);
  if (!is_callable(goal) || !IsAtom(name))
    return 0;
  mod_def *m = find_module(name, 1);
  if (m == nullptr)
    return 0;
  return fast_callable(find_definition(m, goal, nullptr, 0));
}
