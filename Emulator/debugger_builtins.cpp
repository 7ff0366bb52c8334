/* debugger_builtins.cpp: the debugger's native support (see
 * debugger_builtins.h).
 *
 * The engine's debugger state is three process-wide words (global mode,
 * leash mask, break level: 0 until first set, read as off, 0 and 0), the
 * worker's debugging state current_debugger_local (1 to 4; 1 and 3
 * breakpoint every visible predicate entry) and the auxiliary variables:
 * 32 per-worker slots (numbers 0..31) and 32 process-wide ones (1024..1055).
 * A slot holds an atom or small integer itself, or a stored copy of a term
 * as its instance's address plus 1, rebuilt on the heap on every read.
 *
 * The debugger's stack of open boxes lives in a '$mutable' reached through
 * term reference 2 (made on first use, bound to that slot's variable): a
 * list of invocation records, newest first, or exec_st(Current, Records).
 * A record is invst(InvNo, Depth, Goal, Module, A3, CallCP, ExitCP,
 * ParentCP, _); choicepoints are named by their handles (choice_control.h).
 *
 * Auxiliaries used here: 0 the debugging mode, 1 the print mode, 2 the
 * command for the current port, 3 the current port, 5 the invocation
 * counter, 6 the in-box flag, 7 a flag that suppresses debugging; globals
 * 1024 and 1025 are on/off flags of the Prolog debugger.
 */
#include "debugger_builtins.h"

#include <cstring>

#include "atoms.h"
#include "choice_control.h"
#include "datadefs.h"
#include "globref.h"
#include "initial_atoms.h"
#include "instance.h"
#include "memman.h"
#include "modules.h"
#include "predicates.h"
#include "stack_walk.h"
#include "suspend.h"
#include "sw_on_key.h"
#include "terms.h"
#include "unify.h"
#include "wamsup.h"
#include "worker.h"

namespace {

/* The process-wide debugger words (0: never set). */
TAGGED debugger_global_word = 0;
TAGGED leash_mode_word = 0;
TAGGED breaklevel_word = 0;

inline TAGGED atom_of(int e) { return MakeAtom(e); }
inline TAGGED dbg_off() { return atom_of(atom_off_enum); }
inline TAGGED dbg_on() { return atom_of(atom_on_enum); }

TAGGED global_word_or(TAGGED word, TAGGED dflt) { return word == 0 ? dflt : word; }

/* Bind the unbound x to v; fail when x is bound. */
int bind_output(worker *w, TAGGED x, TAGGED v)
{
  x = deref(x);
  if (!IsVar(x))
    return 0;
  bind(w, x, v);
  return 1;
}

TAGGED *slot_of(worker *w, int varno)
{
  if (varno >= 0 && varno < 32)
    return &w->worker_vars[varno];
  if (varno >= 1024 && varno < 1056)
    return &eglobal->global_vars[varno - 1024];
  return nullptr;
}

inline bool stored_copy(TAGGED t) { return t != 0 && !IsAtomic(t); }

void free_slot(TAGGED t)
{
  if (stored_copy(t)) {
    auto *ins = reinterpret_cast<instance *>(t - 1);
    checkdealloc(ins, ins->objsize, mm_code(MM_BIN_INSTANCE));
  }
}

/* The constant in an auxiliary, or 0 when it holds a stored term. */
TAGGED aux_constant(worker *w, int varno)
{
  TAGGED *s = slot_of(w, varno);
  return (s == nullptr || stored_copy(*s)) ? 0 : *s;
}

void set_aux_constant(worker *w, int varno, TAGGED v)
{
  TAGGED *s = slot_of(w, varno);
  free_slot(*s);
  *s = v;
}

node *through_fail(worker *w, node *b)
{
  if (b != nullptr && b != bottom_choicepoint(w) && node_alt(b) == fail_alt)
    return node_previous(b);
  return b;
}

node *older_node(worker *w, node *b)
{
  if (b == nullptr || b == bottom_choicepoint(w) || node_alt(b) == nullptr)
    return nullptr;
  return node_previous(b);
}

/* The live choicepoint a box's handle (CallCP, ParentCP) names, or null.
   The handle is the cut value at the entry of $debug_box/2, which names
   the collector's segment boundary, a temporary fail_alt choicepoint,
   when a collection ran at that call; the box's catch frame is the one
   beneath it. */
node *box_node(worker *w, TAGGED h) { return through_fail(w, choicepoint_from_handle(w, h)); }

/* Whether h names a live catch frame. */
bool live_catch_frame(worker *w, TAGGED h)
{
  node *b = box_node(w, h);
  return b != nullptr && b->term[1] == atom_of(atom_DDcatch_hook_enum) && b->term[0] != atom_nil;
}

inline TAGGED arg_of(TAGGED t, int i) { return deref(TagToSTR(t)[i]); }

bool is_invst(TAGGED t) { return IsStructure(t) && TagToSTR(t)[0] == MakeFunctor(atom_of(atom_invst_enum), 9); }
bool is_exec_st(TAGGED t) { return IsStructure(t) && TagToSTR(t)[0] == MakeFunctor(atom_of(atom_exec_st_enum), 2); }

/* The box's own choicepoint (CallCP of the record, its catch frame) when
   it lies right beneath the newest one, the debugger's fail point: the
   goal left no choicepoint.  Null otherwise.  A collection leaves its
   segment boundary, a temporary fail_alt choicepoint, on whatever was
   newest then, so one may lie above the fail point or between the fail
   point and the box's catch frame (a collection while the call port was
   printed); neither is the goal's, and each counts as the choicepoint
   beneath it. */
node *box_choicepoint_if_det(worker *w, TAGGED inv)
{
  node *b = through_fail(w, w->node_);
  node *below = through_fail(w, older_node(w, b));
  node *own = box_node(w, arg_of(inv, 6));
  return below != nullptr && below == own ? below : nullptr;
}

/* The execution-state mutable, made on first use. */
TAGGED exec_mutable(worker *w)
{
  TAGGED t = deref(w->fli_stack_start[2].term);
  if (IsStructure(t) && TagToSTR(t)[0] == functor_Dmutable)
    return t;
  TAGGED *h = w->global_top;
  h[0] = functor_Dmutable;
  h[1] = atom_nil;
  h[2] = MakeSmall_checked(0);
  w->global_top = h + 3;
  TAGGED m = MakeSTR(h);
  if (IsVar(t))
    bind(w, t, m);
  else
    w->fli_stack_start[2].term = m;
  return m;
}

/* The current record and the list of records of an execution state. */
void exec_parts(TAGGED st, TAGGED *current, TAGGED *list)
{
  if (is_exec_st(st)) {
    *current = arg_of(st, 1);
    *list = arg_of(st, 2);
  } else {
    *list = st;
    *current = IsList(st) ? deref(TagToLST(st)[0]) : 0;
  }
}

TAGGED cons(worker *w, TAGGED head, TAGGED tail)
{
  TAGGED *h = w->global_top;
  h[0] = head;
  h[1] = tail;
  w->global_top = h + 2;
  return MakeLST(h);
}

TAGGED make_exec_st(worker *w, TAGGED current, TAGGED list)
{
  TAGGED *h = w->global_top;
  h[0] = MakeFunctor(atom_of(atom_exec_st_enum), 2);
  h[1] = current;
  h[2] = list;
  w->global_top = h + 3;
  return MakeSTR(h);
}

/* The value the mutable held before its last update, or 0. */
TAGGED previous_value(worker *w, TAGGED mut)
{
  TAGGED stamp = deref(TagToSTR(mut)[2]);
  if (!IsSmall(stamp) || GetSmall(stamp) == 0)
    return 0;
  return w->trail_start[GetSmall(stamp) + 1];
}

/* exec_st(current, list), reusing the mutable's previous value when it is
   already that term. */
TAGGED exec_st_reusing(worker *w, TAGGED mut, TAGGED current, TAGGED list)
{
  TAGGED prev = previous_value(w, mut);
  if (prev != 0) {
    prev = deref(prev);
    if (is_exec_st(prev) && arg_of(prev, 1) == current && arg_of(prev, 2) == list)
      return prev;
  }
  return make_exec_st(w, current, list);
}

definition *goal_definition(worker *w, TAGGED goal, TAGGED module, TAGGED **args)
{
  goal = deref(goal);
  module = deref(module);
  mod_def *m = IsAtom(module) ? find_module(module, 0) : nullptr;
  if (m == nullptr || !(IsAtom(goal) || IsStructure(goal) || IsList(goal)))
    return nullptr;
  TAGGED *a = nullptr;
  definition *d = find_definition(m, goal, &a, 0);
  if (args != nullptr)
    *args = a;
  (void)w;
  return d;
}

bool defined(definition *d) { return d != nullptr && d->proc.enter_instr != ENTER_UNDEFINED; }

bool positive_int(TAGGED t) { return IsSmall(t) && GetSmall(t) > 0; }

/* Re-derives predicate entries after breakpointing was switched. */
void rederive_entries(bool breakpointing)
{
  mod_def *pm = eglobal->prolog_module;
  if (pm != nullptr)
    for (definition *d = pm->public_lst; d != PUBLIC_END && d != nullptr; d = d->next_public)
      if ((d->proc.properties & PROP_HIDDEN) == 0)
        set_enter_instr_breakpointing(&d->proc, breakpointing);
  sw_on_key *mods = eglobal->user_modules;
  if (mods == nullptr)
    return;
  for (std::uint32_t i = 0; i < sw_slots(mods); i++) {
    if (mods->tab[i].key == 0)
      continue;
    mod_def *m = mods->tab[i].value.mod;
    if (m == nullptr || m == pm || m->preds == nullptr)
      continue;
    sw_on_key *ps = m->preds;
    for (std::uint32_t j = 0; j < sw_slots(ps); j++) {
      if (ps->tab[j].key == 0)
        continue;
      definition *d = ps->tab[j].value.def;
      if (d != nullptr && d->module == m && predtyp(d) != ENTER_UNDEFINED)
        update_exports(d, static_cast<int>(predtyp(d)));
    }
  }
}

int rederive_count = 0; /* entries re-derived so far (tests) */

void sync_debugger(worker *w)
{
  long old = w->current_debugger_local;
  TAGGED m = aux_constant(w, 0);
  long s;
  bool switched_off = false;
  if ((IsSmall(m) && GetSmall(m) > 0) || m == dbg_off()) {
    s = 4;
    switched_off = true;
  } else if ((IsSmall(m) && GetSmall(m) <= 0) || m == atom_of(atom_zip_enum)) {
    s = 2;
  } else {
    s = 1;
  }
  const bool g1024 = aux_constant(w, 1024) == dbg_on();
  const bool g1025 = aux_constant(w, 1025) == dbg_on();
  if (g1025 && switched_off)
    s = 2;
  if (g1024 && s == 2)
    s = 1;
  if (!(aux_constant(w, 6) == dbg_off() && (g1025 || aux_constant(w, 7) != dbg_on()))) {
    if (s == 1)
      s = 3;
    else if (s == 2)
      s = 4;
  }
  w->current_debugger_local = s;
  const bool was = old == 1 || old == 3;
  const bool now = s == 1 || s == 3;
  if (was != now) {
    rederive_count++;
    rederive_entries(now);
  }
}

/* The port's print mode and command (auxiliaries 1 and 2); returns the
   mode atom. */
TAGGED port_debugger_setup(worker *w, TAGGED port)
{
  TAGGED m = aux_constant(w, 0);
  const bool on = !positive_int(m) && m != dbg_off() && aux_constant(w, 7) != dbg_on();
  if (!on) {
    set_aux_constant(w, 2, atom_of(atom_flit_enum));
    set_aux_constant(w, 1, atom_of(atom_silent_enum));
    return dbg_off();
  }
  if (m == atom_of(atom_trace_enum)) {
    TAGGED leash = global_word_or(leash_mode_word, MakeSmall_checked(0));
    VR_INTEGER bits = IsSmall(leash) ? GetSmall(leash) : 0;
    VR_INTEGER bit;
    if (port == atom_of(atom_det_enum) || port == atom_of(atom_nondet_enum))
      bit = 4;
    else if (port == atom_of(atom_redo_enum))
      bit = 2;
    else if (port == atom_of(atom_fail_enum))
      bit = 1;
    else if (port == atom_of(atom_call_enum))
      bit = 8;
    else if (IsStructure(port))
      bit = 16;
    else
      bit = 0;
    set_aux_constant(w, 1, atom_of(atom_print_enum));
    set_aux_constant(w, 2, atom_of((bits & bit) != 0 ? atom_ask_enum : atom_proceed_enum));
  } else {
    set_aux_constant(w, 1, atom_of(atom_silent_enum));
    set_aux_constant(w, 2, atom_of(m == atom_of(atom_debug_enum) ? atom_proceed_enum : atom_flit_enum));
  }
  return atom_of(atom_debug_enum);
}

/* Closes the current box at exit: the new execution state, then for det
   the debugger's choicepoint is dropped. */
void exit_inv(worker *w, TAGGED det, TAGGED inv)
{
  TAGGED mut = exec_mutable(w);
  TAGGED st = deref(TagToSTR(mut)[1]);
  TAGGED current, list;
  exec_parts(st, &current, &list);
  TAGGED p = atom_nil;
  node *pb = box_node(w, arg_of(inv, 8));
  if (pb != nullptr)
    p = pb->term[2];
  TAGGED next;
  if (det == atom_of(atom_det_enum)) {
    if (IsList(list))
      list = deref(TagToLST(list)[1]);
    if (IsList(list) && deref(TagToLST(list)[0]) == deref(p))
      next = list;
    else
      next = exec_st_reusing(w, mut, p, list);
  } else {
    next = make_exec_st(w, p, list);
  }
  do_update_mutable(w, next, mut);
}

/* Drops the debugger's choicepoint after a deterministic exit: the newest
   one (past a segment boundary), when the one below it is the box's own
   (see box_choicepoint_if_det). */
void drop_debugger_choicepoint(worker *w, TAGGED inv)
{
  node *below = box_choicepoint_if_det(w, inv);
  if (below == nullptr)
    return;
  w->node_ = below;
  w->global_uncond = below->global_top;
  w->local_uncond = below->local_top;
  if ((reinterpret_cast<std::uintptr_t>(below->next_alt) & NODE_CLEANUP_PENDING) != 0)
    w->heap_warn_soft = nullptr;
}

} // namespace

/* ---- Slot helpers ---- */

void put_var(worker *w, int varno, TAGGED value, int arity)
{
  TAGGED *s = slot_of(w, varno);
  if (s == nullptr)
    return;
  value = deref(value);
  TAGGED stored;
  if (IsAtom(value) || IsSmall(value)) {
    stored = value;
  } else {
    instance *ins = compile_value(w, value, arity);
    stored = reinterpret_cast<TAGGED>(ins) + 1;
    s = slot_of(w, varno);
  }
  TAGGED old = *s;
  *s = stored;
  free_slot(old);
}

TAGGED get_var(worker *w, int varno, int nlive, int require)
{
  (void)require;
  TAGGED *s = slot_of(w, varno);
  if (s == nullptr)
    return dbg_off();
  if (!stored_copy(*s))
    return *s;
  auto *ins = reinterpret_cast<instance *>(*s - 1);
  ins->rank += 1;
  get_instance(w, ins, nlive, 0);
  ins->rank -= 1;
  return w->global_top[-1];
}

int debugger_rederive_count(void) { return rederive_count; }

/* ---- Built-ins ---- */

int prolog_debugger_global(worker *w)
{
  if (!unify_atomic(w, w->term[0], global_word_or(debugger_global_word, dbg_off())))
    return 0;
  debugger_global_word = deref(w->term[1]);
  return 1;
}

int prolog_leash_mode(worker *w)
{
  if (!unify_atomic(w, w->term[0], global_word_or(leash_mode_word, MakeSmall_checked(0))))
    return 0;
  leash_mode_word = deref(w->term[1]);
  return 1;
}

int prolog_breaklevel(worker *w)
{
  TAGGED cur = global_word_or(breaklevel_word, MakeSmall_checked(0));
  if (!unify_atomic(w, w->term[0], cur))
    return 0;
  TAGGED incr = deref(w->term[1]);
  if (IsSmall(incr))
    breaklevel_word = MakeSmall_checked(GetSmall(cur) + GetSmall(incr));
  return 1;
}

int prolog_get_aux(worker *w)
{
  TAGGED n = deref(w->term[0]);
  if (!IsSmall(n) || slot_of(w, static_cast<int>(GetSmall(n))) == nullptr)
    return 0;
  TAGGED v = get_var(w, static_cast<int>(GetSmall(n)), 2, 0);
  return cunify(w, w->term[1], v);
}

int prolog_put_aux(worker *w)
{
  TAGGED n = deref(w->term[0]);
  if (IsSmall(n))
    put_var(w, static_cast<int>(GetSmall(n)), w->term[1], 2);
  return 1;
}

int prolog_sync_debugger(worker *w)
{
  sync_debugger(w);
  return 1;
}

int prolog_prev_mutable(worker *w)
{
  TAGGED mut = deref(w->term[1]);
  if (!IsStructure(mut) || TagToSTR(mut)[0] != functor_Dmutable)
    return 0;
  TAGGED prev = previous_value(w, mut);
  if (prev == 0)
    return 0;
  return bind_output(w, w->term[0], prev);
}

int prolog_choicepoint_arg(worker *w)
{
  node *b = choicepoint_from_handle(w, w->term[0]);
  TAGGED n = deref(w->term[1]);
  if (b == nullptr || !IsSmall(n) || GetSmall(n) < 1)
    return 0;
  return bind_output(w, w->term[2], b->term[GetSmall(n) - 1]);
}

int prolog_invalid_choicepoint(worker *w)
{
  TAGGED off = deref(w->term[0]);
  return IsVar(off) || !live_catch_frame(w, off);
}

int prolog_blocked_goal(worker *w)
{
  TAGGED *args = nullptr;
  definition *d = goal_definition(w, w->term[0], w->term[1], &args);
  if (d == nullptr || (d->proc.properties & PROP_BLOCK) == 0 || d->blockinfo == nullptr)
    return 0;
  TAGGED goal = deref(w->term[0]);
  TAGGED *argp = IsStructure(goal) ? TagToSTR(goal) + 1 : IsList(goal) ? TagToLST(goal) : args;
  return wam_blocked_goal(w, argp, d);
}

int prolog_spypoint(worker *w)
{
  TAGGED pred = deref(w->term[0]);
  TAGGED mname = deref(w->term[1]);
  mod_def *m = IsAtom(mname) ? find_module(mname, 1) : nullptr;
  if (m == nullptr || !(IsAtom(pred) || IsStructure(pred) || IsList(pred)))
    return 0;
  TAGGED *args = nullptr;
  definition *d = find_definition(m, pred, &args, 1);
  if (d == nullptr)
    return 0;
  if (d->module != nullptr && d->module != m) {
    definition *own = find_definition(d->module, pred, &args, 1);
    if (own != nullptr)
      d = own;
  }
  const bool spied = (d->proc.properties & PROP_SPY) != 0;
  if (!unify_atomic(w, w->term[2], spied ? dbg_on() : dbg_off()))
    return 0;
  const bool want = deref(w->term[3]) == dbg_on();
  if (want != spied) {
    if (want)
      d->proc.properties |= PROP_SPY;
    else
      d->proc.properties &= ~PROP_SPY;
    update_exports(d, static_cast<int>(predtyp(d)));
  }
  return 1;
}

int prolog_port_interaction_setup(worker *w)
{
  TAGGED c = aux_constant(w, 2);
  const bool quiet = aux_constant(w, 1) == atom_of(atom_silent_enum) &&
                     (c == atom_of(atom_flit_enum) || c == atom_of(atom_proceed_enum));
  return unify_atomic(w, w->term[0], quiet ? dbg_off() : dbg_on());
}

int prolog_port_debugger_setup(worker *w)
{
  TAGGED mode = port_debugger_setup(w, deref(w->term[0]));
  return unify_atomic(w, w->term[2], mode);
}

int prolog_box_setup(worker *w)
{
  if (!unify_atomic(w, w->term[3], dbg_on()))
    return 0;
  set_aux_constant(w, 6, dbg_on());
  sync_debugger(w);
  TAGGED counter = get_var(w, 5, 5, 0);
  TAGGED mut = exec_mutable(w);
  TAGGED st = deref(TagToSTR(mut)[1]);
  TAGGED current, list;
  exec_parts(st, &current, &list);
  TAGGED rest = list;
  while (IsList(rest)) {
    TAGGED rec = deref(TagToLST(rest)[0]);
    if (is_invst(rec) && live_catch_frame(w, arg_of(rec, 6)))
      break;
    rest = deref(TagToLST(rest)[1]);
  }
  TAGGED parent = 0;
  if (current != 0 && is_invst(current) && live_catch_frame(w, arg_of(current, 6)))
    parent = current;
  else if (IsList(rest))
    parent = deref(TagToLST(rest)[0]);
  TAGGED depth = MakeSmall_checked(1);
  TAGGED arg8 = MakeSmall_checked(0);
  if (parent != 0 && is_invst(parent)) {
    TAGGED pd = arg_of(parent, 2);
    depth = MakeSmall_checked((IsSmall(pd) ? GetSmall(pd) : 0) + 1);
    arg8 = arg_of(parent, 6);
  }
  if (!IsList(rest))
    rest = atom_nil;
  TAGGED *h = w->global_top;
  h[0] = MakeFunctor(atom_of(atom_invst_enum), 9);
  h[1] = counter;
  h[2] = depth;
  h[3] = deref(w->term[0]);
  h[4] = deref(w->term[1]);
  h[5] = deref(w->term[2]);
  for (int i = 6; i <= 9; i++)
    h[i] = PointerToTerm(&h[i]);
  h[8] = arg8;
  w->global_top = h + 10;
  TAGGED rec = MakeSTR(h);
  if (!bind_output(w, w->term[4], rec))
    return 0;
  do_update_mutable(w, cons(w, rec, rest), mut);
  return 1;
}

int prolog_port_setup(worker *w)
{
  TAGGED port = deref(w->term[0]);
  TAGGED inv = deref(w->term[1]);
  if (!is_invst(inv))
    return 0;
  const bool call = port == atom_of(atom_call_enum);
  if (!call) {
    set_aux_constant(w, 6, dbg_on());
    sync_debugger(w);
  }
  TAGGED goal = arg_of(inv, 3);
  if (!cunify(w, w->term[2], goal))
    return 0;
  TAGGED module = arg_of(inv, 4);
  definition *d = goal_definition(w, goal, module, nullptr);
  if (defined(d) && d->module != nullptr)
    module = d->module->name;
  if (!cunify(w, w->term[3], module))
    return 0;
  TAGGED m = aux_constant(w, 0);
  if (!call && IsSmall(m)) {
    VR_INTEGER k = GetSmall(m);
    TAGGED no = arg_of(inv, 1);
    if (IsSmall(no) && GetSmall(no) > 0 && GetSmall(no) <= (k < 0 ? -k : k))
      set_aux_constant(w, 0, atom_of(atom_trace_enum));
  }
  put_var(w, 3, port, 5);
  if (aux_constant(w, 1025) != dbg_on())
    return unify_atomic(w, w->term[4], port_debugger_setup(w, deref(w->term[0])));
  return unify_atomic(w, w->term[4], atom_of(atom_advice_enum));
}

int prolog_call_port_conclusion(worker *w)
{
  TAGGED c = aux_constant(w, 2);
  TAGGED cv = c != 0 ? c : get_var(w, 2, 3, 0);
  TAGGED port = deref(w->term[0]);
  TAGGED inv = deref(w->term[1]);
  if (!is_invst(inv))
    return 0;
  const bool c_atom = IsAtom(cv);
  const bool c_flit = cv == atom_of(atom_flit_enum) ||
                      (IsStructure(cv) && TagToSTR(cv)[0] == MakeFunctor(atom_of(atom_flit_enum), 2));
  definition *d = goal_definition(w, arg_of(inv, 3), arg_of(inv, 4), nullptr);
  const bool def = defined(d);
  TAGGED result;
  if (port == atom_of(atom_flit_enum) && c_flit &&
      (def || eglobal->current_unknown != atom_of(atom_trace_enum))) {
    if (def) {
      result = atom_of(c_atom ? atom_flit_enum : atom_flit_call_enum);
      exit_inv(w, atom_of(atom_det_enum), inv);
      drop_debugger_choicepoint(w, inv);
    } else {
      result = atom_of(atom_flit_call_enum);
    }
  } else {
    result = atom_of(c_atom && def ? atom_proceed_enum : atom_call_enum);
  }
  if (!unify_atomic(w, w->term[2], result))
    return 0;
  set_aux_constant(w, 6, dbg_off());
  sync_debugger(w);
  return 1;
}

int prolog_exit_setup(worker *w)
{
  TAGGED ctrl = get_var(w, 6, 3, 0);
  TAGGED mut = exec_mutable(w);
  TAGGED st = deref(TagToSTR(mut)[1]);
  TAGGED current, list;
  exec_parts(st, &current, &list);
  if (current == 0 || !is_invst(current))
    return 0;
  node *b = through_fail(w, w->node_);
  TAGGED exitcp = arg_of(current, 7);
  if (IsVar(exitcp))
    bind(w, exitcp, choicepoint_handle(w, b));
  const bool det = box_choicepoint_if_det(w, current) != nullptr;
  if (!unify_atomic(w, w->term[0], atom_of(det ? atom_det_enum : atom_nondet_enum)))
    return 0;
  if (!cunify(w, w->term[1], current))
    return 0;
  if (!cunify(w, w->term[2], ctrl))
    return 0;
  if (is_exec_st(st)) {
    TAGGED rest = list;
    bool dropped = false;
    while (IsList(rest)) {
      TAGGED rec = deref(TagToLST(rest)[0]);
      if (is_invst(rec) && live_catch_frame(w, arg_of(rec, 6)))
        break;
      rest = deref(TagToLST(rest)[1]);
      dropped = true;
    }
    if (dropped) {
      TAGGED next;
      if (IsList(rest) && deref(TagToLST(rest)[0]) == current)
        next = rest;
      else
        next = exec_st_reusing(w, mut, current, rest);
      do_update_mutable(w, next, mut);
    }
  }
  return 1;
}

int prolog_exit_port_conclusion(worker *w)
{
  TAGGED det = deref(w->term[0]);
  TAGGED inv = deref(w->term[1]);
  if (!is_invst(inv))
    return 0;
  exit_inv(w, det, inv);
  if (det == atom_of(atom_det_enum))
    drop_debugger_choicepoint(w, inv);
  set_aux_constant(w, 6, dbg_off());
  sync_debugger(w);
  return 1;
}

void debugger_trap(void)
{
  worker *w = self;
  debugger_global_word = atom_of(atom_trace_enum);
  if (w == nullptr)
    return;
  set_aux_constant(w, 0, atom_of(atom_trace_enum));
  sync_debugger(w);
}
