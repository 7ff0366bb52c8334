/* dsrt.cpp: the development system's support (see dsrt.h). */
#include "dsrt.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "atoms.h"
#include "clause_counters.h"
#include "datadefs.h"
#include "debugger_builtins.h"
#include "errors.h"
#include "file_names.h"
#include "fli.h"
#include "foreign_resources.h"
#include "globref.h"
#include "memman.h"
#include "modules.h"
#include "predicates.h"
#include "source_positions.h"
#include "streams.h"
#include "terms.h"
#include "unify.h"
#include "worker.h"

#include "vostrel/vrio_file.h"

namespace {

/* The runtime's copy of the options (texts duplicated with VR_malloc). */
init_ds_arg dsg{};
// Becomes 1 only at the end of a successful vr_init_ds and goes back to 0 in ds_options_free.
// While it is 0, take_text and $init_file/1 fail without looking at dsg.
int dsg_initialized = 0;

// An absent text stays null and is no failure. The flag is only ever set, never cleared, so one
// flag can collect the outcome of several calls.
char *dup_text(const char *text, bool *failed)
{
  if (text == nullptr)
    return nullptr;
  // Counts the terminating zero: "abc" takes 4 bytes.
  const std::size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(VR_malloc(n));
  if (copy == nullptr) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(copy, text, n);
  return copy;
}

// Takes the field by reference and leaves it null, so freeing the same record again does nothing.
void free_text(const char *&text)
{
  if (text != nullptr)
    VR_free(const_cast<char *>(text));
  text = nullptr;
}

void free_texts(init_ds_arg &a)
{
  free_text(a.flag_file_ienc);
  free_text(a.restore_file_ienc);
  free_text(a.flag_goal_ienc);
  free_text(a.reserved__flag_language);
  free_text(a.flag_tessik_ienc);
  free_text(a.patch_file_ienc);
}

/* Installs the table's rows in module prolog as native built-ins; 1, or 0
   when a row could not be defined. */
int install_ds_pred_table(void)
{
  mod_def *m = find_module(init_atom_check("prolog", 0), 1);
  if (m == nullptr)
    return 0;
  // The row with a null name ends the table. A row that cannot be defined stops the loop, and the
  // rows before it stay defined.
  for (const ds_pred_row *r = ds_pred_table; r->name != nullptr; ++r) {
    const TAGGED name = init_atom_check(r->name, 0);
    if (name == 0)
      return 0;
    definition *d = insert_definition(m, name, r->arity, 1);
    if (d == nullptr)
      return 0;
    redefine_predicate(d, ENTER_C);
    d->proc.code.cinfo = r->function;
  }
  return 1;
}

/* Hands out an option text once: the text (the caller frees it with
   VR_free) and the option cleared, or null when the support is not
   initialised or the text is absent. */
char *take_text(const char *&text)
{
  if (!dsg_initialized || text == nullptr)
    return nullptr;
  char *t = const_cast<char *>(text);
  // Ownership passes to the caller here: with the field null, free_texts cannot free the text a
  // second time, and the next request fails.
  text = nullptr;
  return t;
}

/* $flag_file/1 and its kin: the text as an atom, once. */
int unify_text_atom(worker *w, const char *&option)
{
  char *text = take_text(option);
  if (text == nullptr)
    return 0;
  // The text is used up even when the unification below fails, so a retry with another argument
  // finds nothing.
  const TAGGED a = init_atom_check(text, 0);
  VR_free(text);
  return a != 0 && cunify(w, w->term[0], a);
}

/* $flag_goal/1 and $flag_tessik/1: the text read as a term, once; a
   syntax error raises the reader's exception. */
int unify_text_term(worker *w, const char *&option)
{
  char *text = take_text(option);
  if (text == nullptr)
    return 0;
  // Marks where the term references stand, so that the reset at the end gives back those made
  // below.
  const VR_term_ref mark = VR_new_term_refs(0);
  /* The reading query reuses the argument registers, and the heap may
     move under it: the argument waits in a term reference. */
  const VR_term_ref argument = VR_new_term_ref();
  w->fli_stack_start[argument].term = w->term[0];
  const VR_term_ref t = VR_new_term_ref();
  /* The launcher's texts have no full stop of their own; an added one
     after a text that has one is never read. */
  const std::string clause = std::string(text) + " .";
  // The string above holds its own copy, so the text can go before the reader runs.
  VR_free(text);
  const int read = VR_read_from_string(t, clause.c_str(), nullptr);
  int ok = 0;
  if (read) {
    // Uses the saved reference, not w->term[0], which the reading may have overwritten.
    ok = cunify(w, vr_ref_term(argument), vr_ref_term(t));
  } else {
    // The reader reports a syntax error as a pending exception; it is fetched and raised in the
    // engine, and ok stays 0.
    const VR_term_ref ball = VR_new_term_ref();
    if (VR_exception_term(ball))
      raise_exception(vr_ref_term(ball));
  }
  VR_reset_term_refs(mark);
  return ok;
}

/* Runs the goal text as a query and, with keep, leaves the query open at
   its first solution: DS_GOAL_FAILED unless it succeeded. */
int run_open_goal(const char *text)
{
  const VR_term_ref t = VR_new_term_ref();
  if (!VR_read_from_string(t, text, nullptr))
    return DS_GOAL_FAILED;
  VR_pred_ref call = VR_predicate("call", 1, "prolog");
  if (call == nullptr)
    return DS_GOAL_FAILED;
  VR_qid q = VR_open_query(call, t);
  if (q == 0)
    return DS_GOAL_FAILED;
  // Only 1 counts as success: failure (0) and an exception (-1) both give DS_GOAL_FAILED, without
  // the distinction call_string makes. The query is neither cut nor closed.
  return VR_next_solution(q) == 1 ? 0 : DS_GOAL_FAILED;
}

} // namespace

/* ---- The options and the support ---- */

int vr_init_ds(const init_ds_arg *arg)
{
  init_ds_arg given{};
  given.sz = static_cast<int>(sizeof(init_ds_arg));
  if (arg != nullptr)
    given = *arg;
  // Checked before anything changes, so a record of another size leaves the earlier options in
  // force.
  if (given.sz != static_cast<int>(sizeof(init_ds_arg)))
    return DS_BAD_RECORD;
  // Built field by field, so that no pointer of the caller's reaches dsg, whose texts free_texts
  // releases with VR_free. The reserved text is not taken over and stays null.
  init_ds_arg copy{};
  copy.sz = given.sz;
  copy.fast_start = given.fast_start;
  copy.nologo = given.nologo;
  copy.noinfo = given.noinfo;
  bool failed = false;
  copy.flag_file_ienc = dup_text(given.flag_file_ienc, &failed);
  copy.restore_file_ienc = dup_text(given.restore_file_ienc, &failed);
  copy.flag_goal_ienc = dup_text(given.flag_goal_ienc, &failed);
  copy.flag_tessik_ienc = dup_text(given.flag_tessik_ienc, &failed);
  copy.patch_file_ienc = dup_text(given.patch_file_ienc, &failed);
  // One failed copy undoes them all; dsg has not been touched yet.
  if (failed) {
    free_texts(copy);
    return DS_NO_MEMORY;
  }
  // A repeated call replaces the earlier options; their texts are freed only now that all the new
  // copies exist.
  free_texts(dsg);
  dsg = copy;
  /* Resets the source-position tables and installs their hooks. */
  ds_tables_init();
  if (install_ds_pred_table() != 1)
    return DS_NO_MEMORY;
  // Set last, so that on a first initialisation a failed installation leaves the option texts
  // unavailable.
  dsg_initialized = 1;
  return 0;
}

// The built-ins stay installed in module prolog, but those that read an option fail from here on,
// since the record is all zero.
void ds_options_free(void)
{
  free_texts(dsg);
  dsg = init_ds_arg{};
  dsg_initialized = 0;
}

int ds_initialized(void) { return dsg_initialized; }

int call_string(const char *text, int *values)
{
  const VR_term_ref mark = VR_new_term_refs(0);
  const VR_term_ref t = VR_new_term_ref();
  // Stands when the text cannot be read.
  int result = DS_GOAL_FAILED;
  if (VR_read_from_string(t, text, values)) {
    VR_pred_ref call = VR_predicate("call", 1, "prolog");
    // 2 is none of the outcomes told apart below, so a missing call/1 ends as DS_QUERY_OTHER.
    const int r = call != nullptr ? VR_query(call, t) : 2;
    result = r == 1 ? 0 : r == 0 ? DS_QUERY_FAILED : r == -1 ? DS_QUERY_RAISED : DS_QUERY_OTHER;
  }
  VR_reset_term_refs(mark);
  return result;
}

// Stops at the first step that fails. With options 0 it runs the start-up goals and then trace;
// with 1 it only initialises; with 2 it attaches between the goals and trace; with 3 it
// initialises and attaches, without the goals.
int setup_dsrt(const init_ds_arg *arg, unsigned options)
{
  const int rc = vr_init_ds(arg);
  if (rc != 0)
    return rc;
  if (!(options & DSRT_NO_GOALS)) {
    // Info, bound by the first goal, is handed back by the last one, around the reboot.
    if (call_string("prolog:('$informational_flag'(Info, off),reboot2([nologo]),'$informational_flag'(_, Info)).",
                    nullptr) != 0)
      return DS_GOAL_FAILED;
    if (call_string("prolog:(reset_debugger(_)).", nullptr) != 0)
      return DS_GOAL_FAILED;
    /* Left open at its first solution. */
    if (run_open_goal("prolog:(debugger_invocation, adjust_debugger).") != 0)
      return DS_GOAL_FAILED;
  }
  if (options & DSRT_ATTACH) {
    // A refused connection sleeps a second and fails back into repeat, with no limit on the tries.
    // Another exception is not caught here and ends the set-up; the cut drops repeat once
    // attached.
    if (call_string("prolog:(repeat, prolog_catch(tessik_attach,error(system_error,"
                    "system_error('VRIO_E_NET_CONNREFUSED')),(sleep(1),fail)), !).",
                    nullptr) != 0)
      return DS_GOAL_FAILED;
  }
  if (!(options & DSRT_NO_GOALS)) {
    // Tracing starts only after the attach step, hence the second test of the same option.
    if (call_string("trace.", nullptr) != 0)
      return DS_GOAL_FAILED;
  }
  return 0;
}

/* ---- Built-ins ---- */

int prolog_reset_ctrlc_pending(worker *)
{
  vr_reset_ctrlc_pending();
  return 1;
}

// Unlike the option texts, these flags are not used up by asking. An unbound argument equals
// neither atom and fails; nothing is enumerated.
int prolog_command_option(worker *w)
{
  const TAGGED option = deref(w->term[0]);
  if (option == init_atom_check("nologo", 1))
    return dsg.nologo != 0;
  if (option == init_atom_check("noinfo", 1))
    return dsg.noinfo != 0;
  return 0;
}

int prolog_init_file(worker *w)
{
  if (!dsg_initialized || dsg.fast_start)
    return 0;
  // Makes the search happen once per initialisation, whether or not a file is found.
  dsg.fast_start = 1;
  for (const char *name : {"~/.vostrelrc", "~/vostrel.ini"}) {
    char *path = vr_expand_file_name(name, nullptr, 0);
    if (path == nullptr)
      continue;
    // The first readable regular file wins: with both present, the second name is never tried,
    // even if the unification fails.
    if (vrio_test_file_access(path, VRIO_ACCESS_READ | VRIO_ACCESS_REGULAR) == 0) {
      const TAGGED a = init_atom_check(path, 0);
      VR_free(path);
      return a != 0 && cunify(w, w->term[0], a);
    }
    VR_free(path);
  }
  return 0;
}

// Each built-in passes its own field, so taking one text leaves the others available.
int prolog_flag_file(worker *w) { return unify_text_atom(w, dsg.flag_file_ienc); }
int prolog_restore_file(worker *w) { return unify_text_atom(w, dsg.restore_file_ienc); }
int prolog_patch_file(worker *w) { return unify_text_atom(w, dsg.patch_file_ienc); }
int prolog_flag_goal(worker *w) { return unify_text_term(w, dsg.flag_goal_ienc); }
int prolog_flag_tessik(worker *w) { return unify_text_term(w, dsg.flag_tessik_ienc); }

// Writes two lines per row; for $get_aux/2 these are "% prolog:('$get_aux')/2," and
// "prolog:'$get_aux'(_,_)".
int prolog_dump_ds_pred_table(worker *)
{
  for (const ds_pred_row *r = ds_pred_table; r->name != nullptr; ++r) {
    // Looking one row ahead stays inside the table, because the loop has already stopped at the
    // null row.
    const bool last = r[1].name == nullptr;
    VR_printf("%% %s:('%s')/%d%s\n", "prolog", r->name, r->arity, last ? "" : ",");
    VR_printf("%s:'%s'", "prolog", r->name);
    if (r->arity != 0) {
      VR_printf("(");
      for (int i = 0; i < r->arity; ++i)
        VR_printf(i == 0 ? "_" : ",_");
      VR_printf(")");
    }
    VR_printf("\n");
  }
  if (eglobal->stream_user_output != nullptr)
    VR_flush_output(eglobal->stream_user_output, 0);
  return 1;
}

// A row added before the null one is both installed and dumped, in this order. The functions
// receive only the worker, so the arity must cover the argument registers they read.
const ds_pred_row ds_pred_table[] = {
    {"$reset_ctrlc_pending", prolog_reset_ctrlc_pending, 0},
    {"$debugger_global", prolog_debugger_global, 2},
    {"$sync_debugger", prolog_sync_debugger, 0},
    {"$prev_mutable", prolog_prev_mutable, 2},
    {"$get_aux", prolog_get_aux, 2},
    {"$put_aux", prolog_put_aux, 2},
    {"$blocked_goal", prolog_blocked_goal, 2},
    {"$choicepoint_arg", prolog_choicepoint_arg, 3},
    {"$invalid_choicepoint", prolog_invalid_choicepoint, 1},
    {"$exit_setup", prolog_exit_setup, 3},
    {"$exit_port_conclusion", prolog_exit_port_conclusion, 2},
    {"$box_setup", prolog_box_setup, 5},
    {"$port_setup", prolog_port_setup, 5},
    {"$port_debugger_setup", prolog_port_debugger_setup, 3},
    {"$call_port_conclusion", prolog_call_port_conclusion, 3},
    {"$port_interaction_setup", prolog_port_interaction_setup, 1},
    {"$leash_mode", prolog_leash_mode, 2},
    {"$breaklevel", prolog_breaklevel, 2},
    {"$spypoint", prolog_spypoint, 4},
    {"$new_table_interp", prolog_new_table_interp, 3},
    {"$search_table_interp", prolog_search_table_interp, 3},
    {"$search_table_comp", prolog_search_table_comp, 3},
    {"$ancestor_at", prolog_ancestor_at, 1},
    {"$command_option", prolog_command_option, 1},
    {"$init_file", prolog_init_file, 1},
    {"$flag_file", prolog_flag_file, 1},
    {"$flag_goal", prolog_flag_goal, 1},
    {"$flag_tessik", prolog_flag_tessik, 1},
    {"$restore_file", prolog_restore_file, 1},
    {"$patch_file", prolog_patch_file, 1},
    {"$VR_MAIN_PREFIX", prolog_vr_main_prefix, 1},
    {"$get_counters", prolog_get_counters, 6},
    {"$reset_counters", prolog_reset_counters, 2},
    {"$clause_number", prolog_clause_number, 3},
    {"$dump_ds_pred_table", prolog_dump_ds_pred_table, 0},
    {nullptr, nullptr, 0},
};
