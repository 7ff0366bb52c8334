"""The oracle generator: the families of global constraints whose test
files tests/prolog/oracle_FAMILY.pl it writes, one module each, and main(),
which tools/gen_global_oracle.py (whose documentation is the overview) and
__main__.py run."""
import sys

from . import (alldiff, assignment, cumulative, cumulatives, disjoint1, disjoint2, gcc, gcccost, geost,
               geost_holes, geost_options, geost_rules, lex, sorting)

FAMILIES = {
    'alldiff': alldiff.gen_alldiff,
    'gcc': gcc.gen_gcc,
    'gcccost': gcccost.gen_gcccost,
    'sorting': sorting.gen_sorting,
    'lex': lex.gen_lex,
    'assignment': assignment.gen_assignment,
    'disjoint1': disjoint1.gen_disjoint1,
    'cumulative': cumulative.gen_cumulative,
    'cumulatives': cumulatives.gen_cumulatives,
    'disjoint2': disjoint2.gen_disjoint2,
    'geost': geost.gen_geost,
    'geost_rules': geost_rules.gen_geost_rules,
    'geost_options': geost_options.gen_geost_options,
    'geost_holes': geost_holes.gen_geost_holes,
}


def main():
    if len(sys.argv) != 2 or (sys.argv[1] not in FAMILIES and sys.argv[1] != '--list'):
        sys.exit(f"usage: {sys.argv[0]} FAMILY|--list   (families: {', '.join(FAMILIES)})")
    if sys.argv[1] == '--list':
        print("\n".join(FAMILIES))
        return
    sys.stdout.write(FAMILIES[sys.argv[1]]())
