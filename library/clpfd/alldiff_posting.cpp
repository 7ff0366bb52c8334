/* alldiff_posting.cpp: all_different/1 without options posted in one
 * native call (see alldiff_posting.h).
 *
 * In Prolog the posting checks the list, walks it again to make each
 * element a domain variable and to name its attribute and its val list,
 * and posts the item: three walks and a foreign call per element, which
 * cost more than the item's first run.  Here the same item is made with
 * the same state and suspensions, in the same order: every element
 * checked before anything is done, then each one's attribute made as
 * $fd_arg_attribute/3 makes it, then the item posted as
 * fd_global_internal/6 posts it (a new propagation context, the item
 * linked and queued).
 */
#include "alldiff_posting.h"

#include <vector>

#include "fd_attribute.h"
#include "fd_checks.h"
#include "posting.h"
#include "propagation.h"

namespace {

inline TAGGED &slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }

/* Heap words a fresh attribute may take, as $fd_arg_attribute/3 reserves. */
constexpr long ATTRIBUTE_ROOM = 414;

/* The elements of l, when it is a proper list (not cyclic) of unbound variables and
   small integers: their number, and in *fresh those with no attribute of
   the solver yet; -1 otherwise. */
long plain_elements(VREnv *env, worker *w, TAGGED l, long *fresh)
{
  long n = 0;
  *fresh = 0;
  if (fd_proper_list_length(l) < 0)
    return -1;
  for (l = deref(l); IsList(l); l = deref(TagToLST(l)[1])) {
    const TAGGED x = deref(TagToLST(l)[0]);
    if (IsVar(x))
      *fresh += fd_var_attribute(env, w, x) == 0;
    else if (!IsSmall(x))
      return -1;
    n++;
  }
  return l == atom_nil ? n : -1;
}

} // namespace

long prolog_fd_post_all_different_vrenv_multi_vr(VREnv *env, VR_term_ref xs_, VR_term_ref state_, VR_term_ref source_)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  long fresh;
  long n = plain_elements(env, w, slot(w, xs_), &fresh);
  const TAGGED state = deref(slot(w, state_)), source = deref(slot(w, source_));
  if (n < 0 || !IsStructure(state) || Arity(*TagToSTR(state)) != 4 || !IsVar(deref(TagToSTR(state)[1])) ||
      !IsStructure(source) || Arity(*TagToSTR(source)) != 2)
    return 0;
  /* Per element X-A and a list cell (5 words), val(X) and a list cell (4). */
  const long words = fresh * ATTRIBUTE_ROOM + 9 * n;
  if (w->heap_warn - w->global_top < words) {
    fd_heap_room(env, w, words);
    n = plain_elements(env, w, slot(w, xs_), &fresh);
  }
  /* The attributes, in the list's order (each may take heap words);
     nothing below collects. */
  /* Scratch of the engine thread, a plain static (thread-local storage
     is scarce in the instance libraries: iface.instance_static_tls). */
  static std::vector<TAGGED> attrs;
  attrs.clear();
  long vars = 0;
  for (TAGGED l = deref(slot(w, xs_)); IsList(l); l = deref(TagToLST(l)[1])) {
    attrs.push_back(fd_check_argument(env, w, TagToLST(l)[0], atom_inf, atom_sup, atom_sup));
    vars += IsVar(deref(TagToLST(l)[0]));
  }
  TAGGED *h = w->global_top;
  w->global_top = h + 5 * n + 4 * vars;
  TAGGED pairs = atom_nil, susp = atom_nil;
  TAGGED *pair_tail = &pairs, *susp_tail = &susp;
  std::size_t i = 0;
  for (TAGGED l = deref(slot(w, xs_)); IsList(l); l = deref(TagToLST(l)[1])) {
    const TAGGED x = deref(TagToLST(l)[0]);
    h[0] = functor_minus2;
    h[1] = x;
    h[2] = attrs[i++];
    h[3] = MakeSTR(h);
    *pair_tail = MakeLST(h + 3);
    pair_tail = h + 4;
    h += 5;
    if (IsVar(x)) {
      h[0] = fd->functor_val;
      h[1] = x;
      h[2] = MakeSTR(h);
      *susp_tail = MakeLST(h + 2);
      susp_tail = h + 3;
      h += 4;
    }
  }
  *pair_tail = atom_nil;
  *susp_tail = atom_nil;
  if (!fd_cunify(env, w, TagToSTR(deref(slot(w, state_)))[1], pairs))
    return 0;

  prolog_fd_begin_vrenv_multi_vr(env);
  const VR_term_ref refs = api->pVR_new_term_refs(3);
  slot(w, refs) = TagToSTR(deref(slot(w, source_)))[2];
  slot(w, refs + 1) = susp;
  api->pVR_put_variable(refs + 2);
  prolog_fd_post_global_vrenv_multi_vr(env, refs, state_, 0x20, source_, refs + 1, refs + 2);
  api->pVR_reset_term_refs(refs);
  return 1;
}
