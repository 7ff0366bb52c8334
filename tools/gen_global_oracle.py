#!/usr/bin/env python3
"""Writes the oracle test file of one family of global constraints: small
random instances whose solutions and expected domains are computed here by
brute force, checked by tests/prolog/shared/oracle_lib.pl.

    tools/gen_global_oracle.py FAMILY > tests/prolog/oracle_FAMILY.pl
    tools/gen_global_oracle.py --list          the families

Deterministic: every family has its fixed seed, and the same run writes the
same file.  The families:

  alldiff   all_different/1,2, all_distinct/1,2 (every consistency and
            on/1 option) and circuit/1 (tests/prolog/oracle_alldiff.pl).
  gcc       global_cardinality/2,3 (every consistency, on/1 options) and
            nvalue/2 (tests/prolog/oracle_gcc.pl).
  sorting   sorting/3 (tests/prolog/oracle_sorting.pl).
  gcccost   global_cardinality/3 with cost(Cost, Matrix)
            (tests/prolog/oracle_gcccost.pl).
  assignment  assignment/2,3 and circuit/2, with and without a cost
            (tests/prolog/oracle_assignment.pl).
  disjoint1 disjoint1/1,2 with and without a circle and margins
            (tests/prolog/oracle_disjoint1.pl).
  cumulative  cumulative/1,2 with and without a limit variable,
            precedences and a bounding box (tests/prolog/oracle_cumulative.pl).
  cumulatives  cumulatives/2,3 under both bounds and every option
            (tests/prolog/oracle_cumulatives.pl).
  disjoint2 disjoint2/1,2 with wrapping, margins and every option
            (tests/prolog/oracle_disjoint2.pl).
  geost     geost/2,3,4 in two and three dimensions with polymorphic
            objects, lex, volume, bounding_box and overlap
            (tests/prolog/oracle_geost.pl).
  geost_rules  geost/4 with random rules over the objects
            (tests/prolog/oracle_geost_rules.pl).
  geost_options  geost/3 with and without the options that only add
            pruning, and fix-all placements against a greedy
            (tests/prolog/oracle_geost_options.pl).
  geost_holes  geost/3 with and without the hole, longest-hole and
            pallet-loading options on packings and pallets
            (tests/prolog/oracle_geost_holes.pl).

What a generated file holds (the terms oracle_lib.pl reads):

  oracle_variant(Group, v(Label, Xs, Data, Goal, Class, Opts))
      one way of posting the constraint on the variables Xs (and the
      instance's fixed Data): Label is written in messages, Class names the
      expectation the variant is held to, Opts lists the labelings to run
      (lab(Options, Reversed); lab(Options, Reversed, Part) labels only
      the variables call(Part, Data, Xs, Ys) picks, which must fix the
      others), seqlab (label again after every narrowing sequence), entail
      (an entailment the solver reports during a propagation must leave
      pairwise disjoint domains) and entail_box (it must leave only
      solutions in the box of the domains).
  oracle_instance(Id, Group, Data, Doms, Sols, Post, Seqs)
      Doms: the variables' domains (lists of values); Sols: every solution,
      sorted; Post: the expectations after posting; Seqs: narrowing
      sequences, each a list of step(I, Set, Expectations): the I-th
      variable restricted to Set (an FD set), the steps of a sequence
      applied one after the other and undone together before the next.
      Seqs is apart when the sequences follow in facts
      oracle_sequence(Id, Seq) of their own (a clause holding them all
      would be too large to compile).
  Expectations: st(Vectors, [Classes-E, ...]): Vectors are lists of domains
      (lists of values); each class of the list Classes is held to E, fail
      (posting or the step must fail) or w(Up, Low): the domains must lie
      within vector Up (any: no bound) and contain vector Low (none: no
      bound, and failure is allowed when no solution is left); w(K, K) asks
      for exactly vector K.
  Tests: test(oracle_FAMILY_GROUP_ID) :- oracle_run(ID, GROUP).

Whatever the expectations, the library also checks soundness against Sols
(every value of a solution left by the narrowings is still in its domain,
and failure only when no solution is left) and that labeling finds exactly
the solutions.

The generator is the package tools/global_oracle/, which this file runs
(as does python3 -m global_oracle from tools/): core.py holds what the
families share (FD set and domain text, narrowings and states, the brute
force's helpers, sampled instances, the assembly of a file), geost_core.py
what the four geost families share, and one module per family writes its
file: alldiff.py, gcc.py (with nvalue/2 and the instances of shared
variables), sorting.py, lex.py, gcccost.py, assignment.py, disjoint1.py,
cumulative.py, cumulatives.py, disjoint2.py, geost.py, geost_rules.py,
geost_options.py and geost_holes.py.  How a family's instances are drawn
and its expectations computed is in its module's documentation.  Prolog
that several generated files use lives in tests/prolog/shared/ (the geost
families' in oracle_geost_lib.pl), which they include after
oracle_lib.pl."""
from global_oracle import main

if __name__ == '__main__':
    main()
