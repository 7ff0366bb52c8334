/* compiler.h: the Prolog-to-bytecode compiler and program loading.
 *
 * compile_clause turns one clause term into an emul_info clause record with
 * the index bits and key that agree with its first instruction, ready for
 * insert_compactcode.  Control constructs (',', ';', '->', '*->', \+, call/N
 * with a bound goal, M:G) are compiled into embedded choice blocks inside
 * the clause's own code; a variable goal or call/N with an unbound goal is a
 * call of call/N.
 *
 * consult_text and consult_file read clauses and directives and install
 * the clauses, one compiled definition per predicate of a module.  The
 * directives module/2, use_module/1,2,3, ensure_loaded/1, op/3, multifile/1,
 * discontiguous/1, meta_predicate/1, block/1 and initialization/1 are
 * carried out; any other directive runs as a goal when its predicate is
 * defined and is reported as an error otherwise.  Terms go through the
 * term_expansion/2 hooks and clause bodies through the goal_expansion/5
 * hooks first (docs/runtime.md, "Expansion hooks"); grammar rules
 * are translated after term expansion.
 * Engine thread only; the clause term must stay on the heap while it is
 * compiled (compile_clause leaves the heap top where it found it).
 */
#ifndef TRELIX_COMPILER_H
#define TRELIX_COMPILER_H

#include <cstddef>
#include <string>
#include <vector>

#include "code_records.h"
#include "termdefs.h"

struct worker;
struct mod_def;
struct definition;

struct compiled_clause {
  definition *def = nullptr;   /* the predicate of the head, in the module */
  emul_info *clause = nullptr; /* record for insert_compactcode (elsecode failcode) */
  unsigned ix = 0;             /* index bits, IX_CUT included when it cuts */
  TAGGED key = 0;              /* first-argument key, 0 when it fits any */
};

/* The instruction forms the compiler may choose.  All are on in
   production; tests switch them off to compare the answers of plain and
   specialised code.  Read at each clause compilation; engine thread only. */
struct compile_form_options {
  bool fused_forms = true;    /* specialised and fused instructions */
  bool head_registers = true; /* head variables allocated to the registers they go to */
  bool inline_unify = true;   /* Var = Term compiled in line */
};
extern compile_form_options compile_forms;

/* Compiles a clause (Head or Head :- Body; Module:Head selects the module).
   Returns 1 and fills out, or 0 with *error set (nothing is allocated
   then).  filename is the source file atom stored in the clause record.
   profiled: code that counts its calls, choicepoints and instructions (for
   a predicate of kind ENTER_PROFILEDCODE). */
int compile_clause(worker *w, TAGGED clause_term, mod_def *module, compiled_clause *out, std::string *error,
                   TAGGED filename = atom_nil, bool profiled = false);

/* Reads every clause of text and installs it in module (a module/2
   directive switches to the module it declares).  Each predicate defined
   by the text is redefined (emptied) at its first clause, unless it is
   multifile.  Syntax errors, refused clauses and directives are appended to
   errors as "line N: message" and skipped; returns the number of clauses
   installed. */
int consult_text(worker *w, const char *text, mod_def *module, std::vector<std::string> *errors);

/* The same for a file ("path:N: message" in errors); -1 when the file
   cannot be read.  A file loaded again is reloaded. */
int consult_file(worker *w, const char *path, mod_def *module, std::vector<std::string> *errors);

/* What consult_text and consult_file return when a directive, an
   initialization goal or an expansion hook raised the reserved exception
   of halt/0,1 or abort/0 ('$reserved'(N)): the load ended there, and the
   ball stays stored (load_stored_exception) for the caller to act on, as
   on a query that ended with it. */
constexpr int CONSULT_HALTED = -2;

/* The loads in progress (nested, innermost last), counted.  A restart
   after a memory fault or a full atom table (do_wam) has left the native
   frames of every load opened since its activation began:
   loads_abandoned(n) forgets all but the n opened before. */
std::size_t loads_in_progress(void);
void loads_abandoned(std::size_t n);

/* $load_context(Key, Value): what prolog_load_context/2 reports about the
   innermost load in progress (module, file, source, directory); fails
   outside a load. */
int prolog_load_context(worker *w);

/* $load_file(+Spec, +Module, +If, -Outcome): loads the source file Spec
   (an absolute file name, ".pl" added when the name as given does not
   exist, or library(Name)) into Module as a use_module directive would,
   for load_files/2 of the runtime library.  If: true loads it again when
   it was loaded before, not_loaded does not (a module file's exports are
   then imported into Module), changed only when its modification time or
   size differs from the last load's.  Outcome: ok(Errors), the texts of
   the load's errors as atoms (a load goes on after each); unreadable; or
   halted, when halt/0,1 or abort/0 ended the load (its exception stays
   stored).  Fails when no such file exists. */
int prolog_load_file(worker *w);

/* Directories searched, in order, for use_module(library(Name)). */
void consult_add_library_dir(const std::string &dir);

/* From now on every file a load reads, every file it loads (with its
   module) and every operator its op/3 directives define are recorded in
   *m (null: no longer); while recording, libraries are always compiled
   from their sources.  The build's state_builder records the load of a
   library for its precompiled form (precompiled.h). */
struct precompiled_manifest;
void consult_record(precompiled_manifest *m);

/* Forgets the loaded files and library directories (tests that take the
   runtime down and up again). */
void consult_reset(void);

/* Runs a goal once in module m, as a directive does: 1 success, 0
   failure, -1 exception (its text in *error; its message is printed on
   user_error as for any exception that nothing caught), CONSULT_HALTED
   for the reserved exception of halt/0,1 or abort/0, left stored and not
   reported. */
int run_goal_once(worker *w, TAGGED goal, mod_def *m, std::string *error);

#endif
