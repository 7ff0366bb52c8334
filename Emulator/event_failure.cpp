/* event_failure.cpp: where the failure of an event takes effect, and the
 * calls at whose entry no event runs (see event_failure.h).
 */
#include "event_failure.h"

#include <cstdint>

#include "atoms.h"
#include "datadefs.h"
#include "eval_functions.h"
#include "indexing.h"
#include "modules.h"
#include "predicates.h"
#include "preds.h"
#include "stack_walk.h"
#include "suspend.h"
#include "wamsup.h"
#include "worker.h"

namespace {

const INSN *noted_site = nullptr;
const INSN *noted_next = nullptr;
const definition *noted_callee = nullptr;

/* The predicates at whose entry events wait (install_event_waits). */
constexpr int WAITS = 7;
const definition *waits[WAITS] = {};

/* What the scan of module prolog looks for: an address inside the code of
   one of its clauses, or a predicate record of it (by the record's address
   or its continuation's). */
struct library_search {
  const char *at;
  bool found;
};

void search_predicate(definition *d, void *arg)
{
  auto *s = static_cast<library_search *>(arg);
  if (s->found || d->module != eglobal->prolog_module)
    return;
  if (s->at == reinterpret_cast<const char *>(d) || s->at == reinterpret_cast<const char *>(&d->proc.continuation)) {
    s->found = true;
    return;
  }
  if (!is_compiled_type(predtyp(d)) || d->proc.code.incoreinfo == nullptr)
    return;
  const incore_info *info = d->proc.code.incoreinfo;
  for (emul_info *c = info->clauses; !clause_chain_end(c, info); c = c->next) {
    const char *start = reinterpret_cast<const char *>(c);
    if (s->at >= start && s->at < start + emul_objsize(c)) {
      s->found = true;
      return;
    }
  }
}

/* True when p is the runtime library's: inside one of its clauses (a
   return point, a call instruction, a choice block's head) or one of its
   predicate records or their continuations. */
bool in_library(const void *p)
{
  if (p == nullptr || eglobal->prolog_module == nullptr)
    return false;
  library_search s{static_cast<const char *>(p), false};
  for_each_predicate(eglobal->prolog_module, search_predicate, &s);
  return s.found;
}

/* Code of unknown owner (a clause's end) counts as the library's: the
   failure then waits for a return further out, which is late but never
   inside the library. */
bool library_or_unknown(const INSN *p) { return p == nullptr || in_library(p); }

/* Whether continuing at c, with environment f, goes on in the library's
   code.  A suspension frame's continuation (contcode + 2n) is never
   returned into: $resume removes it.  $resume's own continuation (the
   pending work of a suspended instruction, or the end of an evaluation)
   resumes the instruction its environment names, and the continuation of
   evaluate/4 resumes the one named by the environment below its own.
   Anything else is judged by its address. */
bool library_continuation(const INSN *c, const frame *f)
{
  if (c == nullptr)
    return false;
  if (c >= contcode && c < contcode + 2 * 256)
    return true;
  if (preds.resume != nullptr && c == &preds.resume->proc.continuation)
    return f != nullptr && library_or_unknown(suspended_code(f->term));
  if (c == &code_restore_operands_progress[1])
    return f != nullptr && f->frame_ != nullptr && library_or_unknown(suspended_code(f->frame_->term));
  return in_library(c);
}

bool in_local_stack(const worker *w, const frame *f)
{
  const TAGGED *p = reinterpret_cast<const TAGGED *>(f);
  return p >= w->stack_start && p < w->local_top;
}

} // namespace

int install_event_waits(void)
{
  struct named {
    const char *name;
    int arity;
  };
  static const named names[WAITS] = {{"call_cleanup", 2},          {"$trail_undo", 1},
                                     {"$nodebug_call", 3},         {"$load_exception", 1},
                                     {"$setof_list_instances", 3}, {"$remove_setof_root", 1},
                                     {"$hold_events", 0}};
  mod_def *m = eglobal->prolog_module;
  for (int i = 0; i < WAITS; i++) {
    const TAGGED a = m != nullptr ? init_atom_check(names[i].name, 0) : 0;
    waits[i] = a != 0 ? insert_definition(m, a, names[i].arity, 1) : nullptr;
    if (waits[i] == nullptr)
      return 0;
  }
  return 1;
}

bool events_wait_at(const definition *d)
{
  for (const definition *x : waits)
    if (d == x)
      return true;
  return false;
}

void note_event_site(const INSN *site, const INSN *next, const definition *callee)
{
  noted_site = site;
  noted_next = next;
  noted_callee = callee;
}

void take_event_site(const INSN **site, const INSN **next, const definition **callee)
{
  *site = noted_site;
  *next = noted_next;
  *callee = noted_callee;
  noted_site = noted_next = nullptr;
  noted_callee = nullptr;
}

int fail_on_return(worker *w, const INSN *site, const INSN *next, const definition *callee)
{
  /* A call of the program's own predicate fails, and so does one that the
     program made: its site is not the library's, and neither is its
     return (a site outside every clause, such as the retry block of an
     error a built-in raised, the entry of a query or a re-entered call,
     is judged by the return alone). */
  if (callee != nullptr && callee != preds.resume && !in_library(callee))
    return 0;
  if (!library_or_unknown(site) && !in_library(next))
    return 0;
  /* $user_event's own continuation first (the interrupted call, to be
     re-entered), then each environment's, outward. */
  INSN **at = &w->next_insn;
  frame *f = w->frame_;
  while (library_continuation(*at, f)) {
    if (f == nullptr || !in_local_stack(w, f))
      return 0;
    at = &f->next_insn;
    f = f->frame_;
  }
  /* The return (program, f) is held by that slot, which the library's
     activation owns, and by every choicepoint pushed inside the activation
     while it was the continuation in force: an alternative of the library
     taken after a failure of its own returns from there.  All of them
     continue at failcode instead, whose empty size leaves nothing of f
     live on these paths, which end in a failure anyway.  A choicepoint
     pushed before f existed cannot hold it: the walk stops there. */
  const INSN *program = *at;
  *at = failcode;
  for (choice_walk cw(w); !cw.done(); cw.step()) {
    node *b = cw.cp;
    if (f == nullptr || b->local_top <= reinterpret_cast<TAGGED *>(f))
      break;
    if (b->frame_ == f && b->next_insn == program)
      b->next_insn = failcode;
  }
  return 1;
}
