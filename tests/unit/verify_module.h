// verify_module.h: every compiled clause of a module passes the clause
// verifier; a failure names the predicate and the broken rule, and shows
// the clause's code.
#ifndef TRELIX_TEST_VERIFY_MODULE_H
#define TRELIX_TEST_VERIFY_MODULE_H

#include <gtest/gtest.h>
#include <string>

#include "atoms.h"
#include "disasm.h"
#include "modules.h"
#include "predicates.h"
#include "verifier.h"

inline void expect_clauses_verify(mod_def *m)
{
  for_each_predicate(
      m,
      [](definition *d, void *) {
        if (predtyp(d) > ENTER_PROFILEDCODE_INDEXED || d->proc.code.incoreinfo == nullptr)
          return;
        incore_info *info = d->proc.code.incoreinfo;
        emul_info *end = *info->clauses_tail;
        for (emul_info *c = info->clauses; c != end; c = c->next) {
          std::string why;
          EXPECT_TRUE(verify_clause(c, d->proc.arity, &why))
              << atom_name(d->proc.printname) << "/" << d->proc.arity << ": " << why << "\n"
              << disasm_clause(c);
        }
      },
      nullptr);
}

#endif
