/* fd_init.cpp: the foreign resource "clpfd": its entry function, the
 * library's initialisation and shutdown, the dispatch table of global
 * constraints and the resource's predicate tables (see fd_init.h).
 *
 * Invariants: every atom or functor registered by initialisation is
 * unregistered by shutdown, once each; the resource's predicates are made
 * from clpfd_foreign.def, which the build writes from the one list of
 * them (library/clpfd/foreign.pl's foreign/3 facts), and pred_table is the
 * one list of the global constraints.
 */
#include "fd_init.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "ac_linear.h"
#include "alldifferent.h"
#include "alldistinct.h"
#include "arith.h"
#include "assignment.h"
#include "assignment_cost.h"
#include "bc_alldiff.h"
#include "bool.h"
#include "case.h"
#include "cumulative.h"
#include "difference.h"
#include "disjoint1.h"
#include "disjoint2.h"
#include "element.h"
#include "element_rows.h"
#include "relation.h"
#include "sum_form.h"
#include "fd_attribute.h"
#include "gcc.h"
#include "geost.h"
#include "lcc.h"
#include "lex.h"
#include "nvalue.h"
#include "fd_statistics.h"
#include "fresh_domains.h"
#include "fdset_builtins.h"
#include "globals.h"
#include "indexical_store.h"
#include "item_kinds.h"
#include "posting.h"
#include "saved_state.h"
#include "propagation.h"
#include "reif.h"
#include "sorting.h"
#include "symmcum.h"
#include "sw_on_key.h"
#include "telling.h"
#include "fd_errors.h"
#include "labeling.h"
#include "linear.h"

/* The resource's functions as its foreign/3 facts declare them (a header
   that declares one otherwise makes taking its address ambiguous, or its
   result type conflict, and stops the build). */
#define FD_PARAMETERS(...) VREnv *__VA_OPT__(, ) __VA_ARGS__
#define FOREIGN(function, name, arity, result, params) result function(FD_PARAMETERS params);
#include "clpfd_foreign.def"
#undef FOREIGN
#undef FD_PARAMETERS

namespace {

/* A row's name as a template argument. */
template <std::size_t N> struct row_name {
  char text[N];
  constexpr row_name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

/* The global constraints: each goal's name and arity and the function
   that runs it, prolog_fd_<function>_vrenv_multi_vr (minimum and maximum
   share one).  The one list: pred_table and the test of a resource row
   below are made from it. */
#define FD_GLOBAL_CONSTRAINTS(X) \
  X("in_set_iff", 3, in_set_iff) \
  X("eq_iff", 3, eq_iff) \
  X("le_iff", 3, le_iff) \
  X("oneof", 3, oneof) \
  X("abs", 2, abs) \
  X("x*x=y", 2, square) \
  X("x*y=z", 3, product) \
  X("x/y=z", 3, quotient) \
  X("x mod y=z", 3, modulo) \
  X("x rem y=z", 3, remainder) \
  X("scalar_product", 4, linear) \
  X("ac_linear", 3, ac_linear) \
  X("all_different", 1, all_different) \
  X("all_distinct", 1, all_distinct) \
  X("bc_alldiff", 1, bc_alldiff) \
  X("pairing", 2, pairing) \
  X("sorting", 3, sorting) \
  X("assignment", 2, assignment) \
  X("assignment_helper", 2, assignment_helper) \
  X("circuit", 1, circuit) \
  X("element", 3, element) \
  X("relation", 3, relation) \
  X("bool", 4, bool) \
  X("cumulative", 2, cumulative) \
  X("disjoint1", 2, disjoint1) \
  X("disjoint2", 2, disjoint2) \
  X("case", 4, case) \
  X("cumulatives", 3, cumulatives) \
  X("global_cardinality", 3, gcc) \
  X("global_cardinality_helper", 2, gcc_helper) \
  X("local_cardinality", 2, lcc) \
  X("lex_chain", 2, lex_chain) \
  X("minimum", 2, minmax) \
  X("maximum", 2, minmax) \
  X("nvalue", 2, nvalue) \
  X("geost", 4, geost) \
  X("element_rows", 2, element_rows) \
  X("lt_iff", 3, lt_iff)

/* The same functions by their names, as the resource's rows write them.
   A row is told a global constraint's by its function's name: a constant
   expression may compare names in every build, while two functions'
   addresses it may not (the sanitizer build refuses that). */
#define FD_GLOBAL_NAME(name, arity, function) "prolog_fd_" #function "_vrenv_multi_vr",
constexpr std::string_view global_function_names[] = {FD_GLOBAL_CONSTRAINTS(FD_GLOBAL_NAME)};
#undef FD_GLOBAL_NAME

/* The functions named above, each once. */
constexpr int distinct_global_functions()
{
  int n = 0;
  for (std::size_t i = 0; i < std::size(global_function_names); i++)
    if (std::find(global_function_names, global_function_names + i, global_function_names[i]) ==
        global_function_names + i)
      n++;
  return n;
}

constexpr bool is_global_function(std::string_view function)
{
  for (std::string_view g : global_function_names)
    if (g == function)
      return true;
  return false;
}

template <typename F> VR_GlueFun glue(F f) { return reinterpret_cast<VR_GlueFun>(f); }

/* The foreign predicate $fd_<name>/3 of a global constraint: its function
   runs only when the registers hold a proper item of that constraint. */
template <row_name Name, fd_global_fn F>
void global_entry(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions)
{
  fd_run_global_entry(env, F, Name.text, state, new_state, actions);
}

/* The functors that initialisation registers, in fd_state's order. */
struct functor_row {
  TAGGED fd_state::*field;
  const char *name;
  int arity;
};
const functor_row functor_rows[] = {
    {&fd_state::functor_dom4, "dom", 4},       {&fd_state::functor_in_set2, "in_set", 2},
    {&fd_state::functor_dom, "dom", 1},        {&fd_state::functor_min, "min", 1},
    {&fd_state::functor_max, "max", 1},        {&fd_state::functor_minmax, "minmax", 1},
    {&fd_state::functor_val, "val", 1},        {&fd_state::functor_none, "none", 1},
    {&fd_state::functor_call, "call", 1},      {&fd_state::functor_eq, "=", 2},
    {&fd_state::functor_lists7, "$fdlists", 7}, {&fd_state::functor_leqc, "t=<u+c", 3},
    {&fd_state::functor_alldiff, "all_distinct", 1},
    {&fd_state::token_a, "a", 1},              {&fd_state::token_d, "d", 1},
    {&fd_state::token_h, "h", 1},              {&fd_state::token_l, "l", 1},
    {&fd_state::token_t, "t", 1},
    {&fd_state::atom_le, "=<", 0},             {&fd_state::atom_ge, ">=", 0},
    {&fd_state::atom_ne, "\\=", 0},
    {&fd_state::functor_diff_le, "t=<u+c", FD_DIFFERENCE_ITEM_ARITY},
    {&fd_state::functor_diff_eq, "t=u+c", FD_DIFFERENCE_ITEM_ARITY},
    {&fd_state::functor_diff_ne, "t\\=u+c", FD_DIFFERENCE_ITEM_ARITY},
    {&fd_state::functor_eqc, "t=u+c", 3},      {&fd_state::functor_nec, "t\\=u+c", 3},
    {&fd_state::functor_dotdot, "..", 2},      {&fd_state::functor_curly, "{}", 1},
    {&fd_state::functor_complement, "\\", 1}, {&fd_state::functor_union, "\\/", 2},
    {&fd_state::functor_intersection, "/\\", 2},
    {&fd_state::functor_times, "*", 2},
    {&fd_state::functor_scalar_product4, "scalar_product", 4},
    {&fd_state::functor_linear6, "linear", 6}, {&fd_state::functor_t3, "t", 3},
    {&fd_state::functor_iff_le, "b<=>t=<u+c", FD_REIFIED_DIFFERENCE_ITEM_ARITY},
    {&fd_state::functor_iff_eq, "b<=>t=u+c", FD_REIFIED_DIFFERENCE_ITEM_ARITY},
    {&fd_state::functor_at_least_one, "#\\/", FD_AT_LEAST_ONE_ITEM_ARITY},
    {&fd_state::functor_sum3, "x+y+z=", FD_SUM_ITEM_ARITY},
    {&fd_state::functor_linsum, "sum", FD_SUM_ITEM_ARITY},
    {&fd_state::functor_abs_difference, "|x-y+c|=z", FD_SUM_ITEM_ARITY},
};

TAGGED make_functor(VREnv *env, const char *name, int arity)
{
  const TAGGED a = env->dispatch_API_VOSTREL_H->pVR_atom_from_string(name);
  return (a & 0x807fffffu) | (static_cast<TAGGED>(arity) << 23);
}

template <typename F> F support(VREnv *env, vr_api_fn DISPATCH_TABLE_STRUCT_SUPPORT_H::*slot)
{
  return reinterpret_cast<F>(env->dispatch_API_SUPPORT_H->*slot);
}

} // namespace

#define FD_GLOBAL_ROW(name, arity, function) {name, arity, &prolog_fd_##function##_vrenv_multi_vr},
constexpr pred_spec clpfd::pred_table[] = {FD_GLOBAL_CONSTRAINTS(FD_GLOBAL_ROW){nullptr, 0, nullptr}};
#undef FD_GLOBAL_ROW

namespace {

/* A row's function: a global constraint's is entered through
   global_entry, so that a call from Prolog, which has no item in hand,
   raises an error; any other is the function itself. */
template <row_name Name, auto F, bool Global> VR_GlueFun row_function()
{
  if constexpr (Global)
    return glue(&global_entry<Name, F>);
  else
    return glue(F);
}

inline void forget_recent_functions()
{
  for (fd_recent_function &r : fd_recent_functions)
    r = {0, nullptr};
}

} // namespace

/* The resource's predicates, in the order of library/clpfd/foreign.pl's
   foreign/3 facts, from which the build writes clpfd_foreign.def. */
#define FD_FUNC(function, name, arity, result, params) row_function<name, &function, is_global_function(#function)>(),
#define FD_NAME(function, name, arity, result, params) name,
#define FD_ARITY(function, name, arity, result, params) arity,
#define FD_GLOBAL_COUNT(function, name, arity, result, params) +is_global_function(#function)
#define FOREIGN FD_FUNC
VR_GlueFun clpfd_funcs[FD_FOREIGN_ROWS + 1] = {
#include "clpfd_foreign.def"
    nullptr};
#undef FOREIGN
#define FOREIGN FD_NAME
const char *clpfd_prednames[FD_FOREIGN_ROWS + 1] = {
#include "clpfd_foreign.def"
    nullptr};
#undef FOREIGN
#define FOREIGN FD_ARITY
const int clpfd_arities[FD_FOREIGN_ROWS + 1] = {
#include "clpfd_foreign.def"
    -1};
#undef FOREIGN
/* Every global constraint's function has its $fd_<name>/3 row, once. */
#define FOREIGN FD_GLOBAL_COUNT
static_assert(0
#include "clpfd_foreign.def"
                  == distinct_global_functions(),
              "each global constraint's function has one row in foreign.pl");
#undef FOREIGN
#undef FD_FUNC
#undef FD_NAME
#undef FD_ARITY
#undef FD_GLOBAL_COUNT

extern "C" int vr_main_VRENV_clpfd(VR_MAINFUN_PARAMS *params)
{
  if (const int refused = vr_mainfun_check(params))
    return refused;
  params->flags |= VR_MAINFUN_LEADING_VRENV;
  params->funcs = clpfd_funcs;
  params->prednames = clpfd_prednames;
  params->arities = clpfd_arities;
  params->init_fun = reinterpret_cast<VR_GlueFun>(&fd_initialize_vrenv_multi_vr);
  params->deinit_fun = reinterpret_cast<VR_GlueFun>(&fd_deinitialize_vrenv_multi_vr);
  return 0;
}

void *fd_malloc(VREnv *env, std::size_t size)
{
  void *p = env->dispatch_API_VOSTREL_H->pVR_malloc(size);
  if (p == nullptr)
    env->dispatch_API_VOSTREL_H->pvr_memory_fault(0, -1);
  return p;
}

void fd_define_predicates(VREnv *env, int install)
{
  support<int (*)(void *, fd_manager_fn, fd_restore_fn, fd_save_fn, fd_destructor_fn, int)>(
      env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pVR_install_fd_hooks)(env, &fd_manager_hook, &clpfd::fd_restore_hook,
                                                                   &clpfd::fd_save_hook, &clpfd::fd_destructor_hook,
                                                                   install);
}

void fd_initialize_vrenv_multi_vr(VREnv *env)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  auto *fd = static_cast<fd_state *>(fd_malloc(env, sizeof(fd_state)));
  if (fd == nullptr)
    return;
  std::memset(static_cast<void *>(fd), 0, sizeof *fd);
  env->stash = fd;
  fd->debugging = 0;
  fd->overflowing = 1;
  fd->current_propagator = fd->free_propagators = nullptr;

  for (const functor_row &r : functor_rows) {
    fd->*r.field = make_functor(env, r.name, r.arity);
    api->pVR_register_atom(fd->*r.field);
  }
  static constexpr const char *formula_names[] = {"#<=>", "#=>", "#<=", "#\\/", "#\\",  "#=",
                                                  "#\\=", "#<",   "#=<", "#>",    "#>="};
  static_assert(sizeof formula_names / sizeof formula_names[0] == sizeof fd->formula_functors / sizeof(TAGGED));
  for (std::size_t i = 0; i < sizeof formula_names / sizeof formula_names[0]; i++) {
    fd->formula_functors[i] = make_functor(env, formula_names[i], 2);
    api->pVR_register_atom(fd->formula_functors[i]);
  }
  fd_attribute[FD_ATTR_DOM_FUNCTOR] = fd->functor_dom4;
  fd_attribute[FD_ATTR_LISTS_FUNCTOR] = fd->functor_lists7;
  const TAGGED keys[8] = {0, fd->functor_dom, fd->functor_min, fd->functor_dom, fd->functor_max,
                          fd->functor_dom, fd->functor_minmax, fd->functor_dom};
  for (int i = 1; i < 8; i++)
    fd->linkage_keys[i] = keys[i];

  fd->fd_module = support<mod_def *(*)(TAGGED, int)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pfind_module)(
      api->pVR_atom_from_string("clpfd"), 1);
  fd_define_predicates(env, 1);
  fd->call_action1 = api->pVR_predicate("call_action", 1, "clpfd");
  fd->overflow_action1 = api->pVR_predicate("overflow_action", 1, "clpfd");

  fd->dispatch = support<sw_on_key *(*)(int, void *)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pnew_switch_on_key)(
      32, nullptr);
  auto puthash = support<sw_on_key_node *(*)(sw_on_key **, TAGGED)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pdyn_puthash);
  for (const pred_spec *r = clpfd::pred_table; r->name != nullptr; r++) {
    const TAGGED f = make_functor(env, r->name, r->arity);
    api->pVR_register_atom(f);
    puthash(&fd->dispatch, f)->value.any = reinterpret_cast<void *>(r->function);
  }
  forget_recent_functions();
}

void fd_deinitialize_vrenv_multi_vr(VREnv *env)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  fd_state *fd = fd_state_of(env);
  if (fd == nullptr)
    return;
  for (const pred_spec *r = clpfd::pred_table; r->name != nullptr; r++)
    api->pVR_unregister_atom(make_functor(env, r->name, r->arity));
  support<void (*)(sw_on_key *)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pdispose_switch_on_key)(fd->dispatch);
  fd->dispatch = nullptr;
  forget_recent_functions();
  for (const functor_row &r : functor_rows)
    api->pVR_unregister_atom(fd->*r.field);
  fd_define_predicates(env, 0);
  free_retired_indexicals(env);
  fd_dealloc(env);
  env->stash = nullptr;
  api->pVR_free(fd);
}

fd_recent_function fd_recent_functions[16];

fd_global_fn fd_global_function_lookup(VREnv *env, TAGGED constraint)
{
  fd_state *fd = fd_state_of(env);
  constraint = deref(constraint);
  const TAGGED key = IsStructure(constraint) ? *TagToSTR(constraint) : constraint;
  if (fd->dispatch == nullptr || IsVar(key))
    return nullptr;
  fd_recent_function &recent = fd_recent_functions[(key >> 3) & 15];
  if (recent.key == key)
    return recent.function;
  sw_on_key_node *node =
      support<sw_on_key_node *(*)(sw_on_key *, TAGGED)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pincore_gethash)(
          fd->dispatch, key);
  if (node->key != key)
    return nullptr;
  recent = {key, reinterpret_cast<fd_global_fn>(node->value.any)};
  return recent.function;
}
