/* fd_errors.cpp: the exceptions the library's own code raises (see
 * fd_errors.h).  Term references made here are released before return.
 */
#include "fd_errors.h"

namespace {

/* Raises error(Formal, Context) where Formal is in formal. */
void raise_error_term(VREnv *env, VR_term_ref formal, const char *context)
{
  // The two references made here are not released here. They come after the caller's mark, so the
  // caller's reset to that mark releases them too.
  auto *api = env->dispatch_API_VOSTREL_H;
  const VR_term_ref ctx = api->pVR_new_term_ref();
  api->pVR_put_atom(ctx, api->pVR_atom_from_string(context));
  const VR_term_ref err = api->pVR_new_term_ref();
  api->pVR_cons_functor(err, api->pVR_atom_from_string("error"), 2, formal, ctx);
  api->pVR_raise_exception(err);
}

} // namespace

void fd_raise_system_error(VREnv *env, const char *what)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  // The first reference made serves twice: it holds What as the argument of system_error/1, and it
  // is the point the final reset goes back to, which releases formal and the references of
  // raise_error_term with it.
  const VR_term_ref mark = api->pVR_new_term_ref();
  api->pVR_put_atom(mark, api->pVR_atom_from_string(what));
  const VR_term_ref formal = api->pVR_new_term_ref();
  api->pVR_cons_functor(formal, api->pVR_atom_from_string("system_error"), 1, mark);
  raise_error_term(env, formal, "clpfd");
  api->pVR_reset_term_refs(mark);
}

namespace {

/* error(Formal, clpfd:Name/Arity), Formal = Kind(Words..., Culprit). */
void raise_with_culprit(VREnv *env, const char *kind, const char *const *words, int n_words, TAGGED culprit,
                        const char *name, int arity)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  worker *w = fd_current_worker(env);
  // One block of ten consecutive references, addressed by offset from mark. The first three are
  // for the words and the culprit, so n_words may be 1 or 2 but no more: a third word would push
  // the culprit into n's slot.
  const VR_term_ref mark = api->pVR_new_term_refs(10);
  const VR_term_ref args = mark, n = mark + 3, a = mark + 4, pi = mark + 5, m = mark + 6, q = mark + 7,
                    formal = mark + 8, err = mark + 9;
  for (int i = 0; i < n_words; i++)
    api->pVR_put_atom(args + i, api->pVR_atom_from_string(words[i]));
  // The culprit is a bare tagged word, not a term reference, so it is written straight into its
  // slot on the reference stack. It follows the last word: args + 1 for one word, args + 2 for
  // two.
  w->fli_stack_start[args + n_words].term = culprit;
  api->pVR_put_atom(n, api->pVR_atom_from_string(name));
  api->pVR_put_integer(a, arity);
  api->pVR_cons_functor(pi, api->pVR_atom_from_string("/"), 2, n, a);
  api->pVR_put_atom(m, api->pVR_atom_from_string("clpfd"));
  api->pVR_cons_functor(q, api->pVR_atom_from_string(":"), 2, m, pi);
  // One word gives Kind(Word, Culprit), as for domain_error; two give Kind(Word1, Word2, Culprit),
  // as for permission_error. With one word the slot args + 2 stays unused.
  if (n_words == 1)
    api->pVR_cons_functor(formal, api->pVR_atom_from_string(kind), 2, args, args + 1);
  else
    api->pVR_cons_functor(formal, api->pVR_atom_from_string(kind), 3, args, args + 1, args + 2);
  api->pVR_cons_functor(err, api->pVR_atom_from_string("error"), 2, formal, q);
  api->pVR_raise_exception(err);
  // The reset comes last because err and the terms it is built from are reached through these
  // references until the raise has taken err.
  api->pVR_reset_term_refs(mark);
}

} // namespace

void fd_raise_instantiation_error(VREnv *env, const char *name, int arity)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  // Seven references are enough: the formal is a plain atom here, with no words and no culprit,
  // which is also why raise_with_culprit, whose formal is a compound, does not serve.
  const VR_term_ref mark = api->pVR_new_term_refs(7);
  const VR_term_ref n = mark, a = mark + 1, pi = mark + 2, m = mark + 3, q = mark + 4, formal = mark + 5,
                    err = mark + 6;
  api->pVR_put_atom(n, api->pVR_atom_from_string(name));
  api->pVR_put_integer(a, arity);
  api->pVR_cons_functor(pi, api->pVR_atom_from_string("/"), 2, n, a);
  api->pVR_put_atom(m, api->pVR_atom_from_string("clpfd"));
  api->pVR_cons_functor(q, api->pVR_atom_from_string(":"), 2, m, pi);
  api->pVR_put_atom(formal, api->pVR_atom_from_string("instantiation_error"));
  api->pVR_cons_functor(err, api->pVR_atom_from_string("error"), 2, formal, q);
  api->pVR_raise_exception(err);
  api->pVR_reset_term_refs(mark);
}

void fd_raise_domain_error(VREnv *env, const char *domain, TAGGED culprit, const char *name, int arity)
{
  const char *words[] = {domain};
  raise_with_culprit(env, "domain_error", words, 1, culprit, name, arity);
}

void fd_raise_type_error(VREnv *env, const char *type, TAGGED culprit, const char *name, int arity)
{
  const char *words[] = {type};
  raise_with_culprit(env, "type_error", words, 1, culprit, name, arity);
}

void fd_raise_permission_error(VREnv *env, const char *action, const char *type, TAGGED culprit, const char *name,
                               int arity)
{
  // The order here is the order of the arguments in the term: Action first, then Type, with the
  // culprit placed after them.
  const char *words[] = {action, type};
  raise_with_culprit(env, "permission_error", words, 2, culprit, name, arity);
}
