/* precompiled.h: the precompiled form of a library (library(Name) loaded
 * from a saved increment rather than compiled from its sources).
 *
 * The build loads the library once from its sources and writes, beside
 * each other in the precompiled directory, Name.sav (a saved increment of
 * the modules and the user clauses those sources made, by the system's
 * own writer) and Name.stamp (this file's manifest): every source file
 * the load read with its size, modification time and content digest, the
 * files it loaded with the module each declared, and the operators its
 * directives defined, in order.  A later use_module(library(Name)) takes
 * the increment only while every source file is what it was (same size,
 * and same time or same digest) and none of the files or modules it holds
 * is loaded yet; otherwise the sources are compiled as always.  Callers:
 * compiler/consult.cpp (the load), tools/state_builder.cpp (the build).
 */
#ifndef TRELIX_PRECOMPILED_H
#define TRELIX_PRECOMPILED_H

#include <cstdint>
#include <string>
#include <vector>

struct precompiled_op {
  int priority;
  std::string type;
  std::string name;
};

/* What the load of a library did, as the manifest records it. */
struct precompiled_manifest {
  std::string target;                                        /* the library's own file */
  std::vector<std::string> files_read;                       /* every source text read */
  std::vector<std::pair<std::string, std::string>> loads;    /* file, declared module ("" none) */
  std::vector<precompiled_op> ops;                           /* op/3 directives, in order */
};

/* The precompiled directory: TRELIX_PRECOMPILED_DIR when set (empty: no
   precompiled libraries), else the build's. */
std::string precompiled_dir(void);

/* Writes Name.stamp in dir for a load recorded in m (the increment,
   Name.sav, is written by the caller); false on an I/O error. */
bool precompiled_write_manifest(const std::string &dir, const std::string &name, const precompiled_manifest &m);

/* Reads dir/Name.stamp and checks it against the sources: true (and *m
   filled, *state the increment's path) when the increment may stand for
   the library whose file is target. */
bool precompiled_lookup(const std::string &name, const std::string &target, precompiled_manifest *m,
                        std::string *state);

/* A saved state the build wrote, with its digest beside it (STATE.digest:
   size and digest of its bytes).  state_stamp_write writes the digest of
   the state as it is now; state_unchanged tells whether the state still
   has those bytes, so that its restore may skip verifying its clauses
   again (saved_state_trust_once). */
bool state_stamp_write(const std::string &state);
bool state_unchanged(const std::string &state);

#endif
