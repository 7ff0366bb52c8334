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

How the expectations of family alldiff are computed, for the domains D of a
state (the instance's domains cut by the narrowings so far):
  ve   value elimination: the fixpoint of removing every fixed variable's
       value from the others (failure when two fixed variables are equal or
       a domain empties).  all_different/1 is exact at every state.
  dc   domain consistency: the projection of the solutions within D.
       all_distinct/1 (its daemons on dom) is exact at every state.
  bc   bounds consistency: the greatest fixpoint in which each variable's
       min and max are values of its domain with a support, an all-different
       assignment in which every other variable takes any integer between
       its own min and max; each domain keeps its values between the two.
       bc_alldiff, woken by daemons only, has class bc(Ev) below.
  dc(Ev), bc(Ev): the same constraint woken only by daemons on Ev (val,
       minmax, dom, none).  Exact after posting; after a narrowing the
       domains contain dc (bc) and lie within an upper chain: exact again
       when the previous state was exact and the narrowing surely woke the
       constraint (its event fired and the narrowed variable's size (range,
       for bc) is below the number of unfixed variables, which the active
       count of the constraint is at least), else the previous upper domains
       cut by the narrowing (and, for dc, the value elimination that the
       all_different posted beside it performs).
  circ(dc), circ(ve), circ(any): circuit/1 and all_different/2 with
       circuit(true) beside all_distinct, all_different or bc_alldiff: no
       promise of exactness; within the all-different dc (ve, none) of the
       domains cut to 1..N without self-loops.
The scaled and shifted copies (values moved by about 2^27, to the ends of
the domain integers -2^28..2^28-1, or spread by about 2^20) are computed
from scratch like any instance.

Family gcc.  A global_cardinality instance has 2 to 5 variables Xs, 1 to 4
keys (values of the Xs' domains outside them too) and a count per key,
fixed or an interval (from 0, or past the number of variables n); its
Data is the list of keys and its vector Xs followed by the counts, in the
order of the keys.  A solution is an assignment of the Xs to keys whose
tallies lie in the counts' domains.  The narrowings cut the Xs (fixing, a
value removed from inside, a bound moved) and the counts (fixing, a bound
moved, now and then a hole); of several draws of sequences the generator
keeps the one whose states tell the most wake-up events apart.  For the
domains D of a state, F(D) is D with the Xs cut to the keys and the counts
to 0..n (as the front end posts them), and P the projection of the
solutions within D:
  gsound  within F(D), containing P: consistency(local), which promises
       soundness, and exactness once every X is fixed (then P, or failure).
  gdc(Ev) consistency(global) and (bounds), which filter the Xs to domain
       consistency against the counts' intervals, the counts soundly (the
       flow network's count bounds), woken by the Xs on Ev (dom, val,
       minmax, min, max, none) and by the counts on their bounds.  The
       upper domains R(D): the Xs' values of the assignments of F(D) whose
       tallies lie within the hulls of the counts, the counts F(D); R(D)
       equals P on the Xs while the counts are intervals, and contains it
       otherwise.  The constraint is at its fixpoint after posting; a
       narrowing of a count keeps it there (woken when its bounds move,
       and the filtering reads nothing else of it); a narrowing of an X
       keeps it there when it leaves the X as it was, when it surely wakes
       the constraint (the X's domain was known exactly, lower and upper
       domains being equal, and its event fired; or the event is dom, or
       val and the X is fixed, and the narrowing removed a value of P),
       and loses it otherwise, until the Xs' upper domains meet P.  At the
       fixpoint the domains lie within R(D) cut by the previous upper
       domains (failure when R(D) is empty), else within the previous upper
       domains cut by the narrowing; they always contain P.
The labelings run over the Xs and the counts, and over the Xs alone, which
must fix the counts.  The references: a table of the assignments that the
file enumerates in Prolog (domain-consistent at every state: held to
gdc(dom)) and the decomposition by reified equalities (gsound).

An nvalue instance has N and 2 to 5 variables Xs over a small pool of
values (holes, negative values, singletons), N fixed, an interval from 0
to past n, an interval with a hole, or 0..n+1; its vector is [N|Xs] and a
solution has N distinct values among the Xs.  Class nsound: within D,
containing P (soundness, failure only without solutions); P once every X
is fixed (or failure).  Each instance
is also posted with N fresh (oracle_nvalue_free, its Data nv(M, Counts):
the size M of a maximum matching of the Xs to values, by augmenting
paths and checked against brute force, and every number of distinct values
the Xs can take): the Xs keep their domains, N keeps every number of
Counts and its maximum is M, and an entailment fixes N to the one number
of Counts.  Entailments are checked by entail_box; the Xs labeled alone
must fix N.  References: a table as above and a decomposition by reified
disjunctions per value.

Instances with shared variables (groups alias and nvalue_alias): counts
that are Xs themselves (Data alias(Keys, Links), as in a magic series),
and N the first of the Xs.  Held to gsound and nsound, the positions of
one variable cut alike; solutions have equal values there.  No entailment
check: the box of the positions is not the box of the variables.

Family lex: lex_chain/1,2 (tests/prolog/oracle_lex.pl).  An instance is a
chain of 2 to 4 vectors of 1 to 4 variables (domains with holes, negative
values, singletons) and its options: op(#=<) or op(#<), and (group side)
increasing and/or among(Least, Most, Values); its Data lex(NT, NV, Opts),
its variables the vectors one after the other.  A solution is an
assignment under which every vector is lexicographically no greater than
the next (smaller, strict) and, with side constraints, every vector meets
them.  Classes, for the domains D of a state and P the projection of the
solutions within D:
  dc   (group plain: no side constraint) exactly P, failure when no
       solution is left, after posting and after every narrowing.  The
       constraint is woken only by its daemons, which skip a change that
       cannot matter; the pruning is exact as soon as the constraint has
       run on the changed domains, and the daemons let it run after every
       change that could make a value lose its support: the change of a
       value of a tuple's bound vectors, or of the position where the
       tuple's prefix stops following its bounds (see lex.cpp).  So P is
       expected at every state with no allowance.  No entailment check by
       the box: a pair whose order hinges on one position is handed over
       to a posted X =< Y + c and the chain constraint then ends while
       that constraint carries its meaning (the box holds non-solutions).
       A premature end shows in the labelings, which must find exactly the
       solutions.
  sound (group side) containing P, failure only without solutions; with
       entail_box, an entailment leaves only solutions in the box.
Labelings in six orders find exactly the solutions at posting and (seqlab)
after every narrowing sequence.  Every sixth instance comes again with its
values pushed to either end of the domain integers or spread by about
2^20.

Mutants (wrong expectations, and broken variants: counts or N left unfixed,
an entailment reported too early, N bounded by the number of values rather
than the matching) must be rejected.

Family sorting.  An instance has 2 to 6 X's over a window of values with
holes and negative values (now and then a fixed one; small domains force
repeated values), a P per X (mostly 1..n, else a part of it, now and then
with 0 or n + 1, which the front end cuts) and a Y per position (the X's
hull, an interval, a part of it, now and then fixed); its vector is the
Xs, then the Ps, then the Ys, and its Data is n.  A solution has the Ys
the Xs sorted ascending and the Ps a permutation of 1..n with Xi = Y(Pi).
The constraint promises bounds reasoning only, so no class asks for the
projection of the solutions; for the domains D of a state (the Ps cut to
1..n) and P the projection of the solutions within D:
  sexact  within D, containing P; once every X is fixed, every Y fixed to
       its value of the sorted Xs (failure when a Y's domain lacks it);
       once every P and every Y is fixed, every X fixed to the Y its P
       names (failure when its domain lacks that value).  Entailments are
       checked by entail_box; labeling the Xs and Ps alone must fix the
       Ys, labeling the Ys and Ps alone the Xs.
  ssound  within D, containing P, exact once every variable is fixed: the
       decomposition by element/3, all_distinct/1 and a chain of #=<.
A fifth of the instances have copies with the values of the Xs and Ys
moved to either end of the small integers, by about 2^27, or spread (the
Ps stay).  Instances with shared variables (group sorting_alias, Data
alias(N, Links): the positions I-J of the vector made one variable): a Y
that is one of the Xs, an X twice, a P that is an X; class asound, the
positions of one variable cut alike, soundness only.  Mutants of the
decomposition's expectations, and the decomposition without the Ys'
order, must be rejected.

Family gcccost.  global_cardinality/3 with cost(Cost, Matrix): 2 to 5
variables over 1 to 4 keys within -2..4 (holes among them, a domain value
that is no key now and then), Vals listing the keys in a shuffled order
(the matrix's columns follow the keys ascending), counts fixed, intervals
or free around the tallies of one assignment (one instance in ten at
random), cost entries 0..9 or -5..5, and from instance 241 on entries up
to 2^28-1 in size (sums past 2^31 and past the small integers); Cost free,
an interval, an interval with a hole (mostly at the least total) or a few
totals.  The checks (the file's own, not oracle_lib.pl's: Cost's domain
is no short list of values) hold the constraint to what a run promises at
its end, after posting and after every narrowing (an X fixed, a value
removed, a bound moved; Cost's bounds moved or a hole punched; a count's
bound moved, counts staying intervals), three sequences per instance: the
greatest fixpoint, over the domains and count intervals so far, of
  (1) a value goes from an X when no assignment (of keys, tallies within
      the counts) that uses it has a total within Cost's bounds, or, Cost
      with holes, none of Cost's values lies between the least and the
      greatest total using it;
  (2) Cost's lower bound is the least total when Cost holds it, else the
      second least (the least again when two assignments share it), then
      Cost's next value; the upper bound the same way from above;
Cost holding small integers only (totals beyond them are no value).  The
Xs' domains and Cost's must equal the fixpoint's exactly (failure exactly
when it empties), each count's domain must hold the tallies of the
solutions left.  Labeling the Xs in four orders must find exactly the
solutions (each with Cost fixed to its total).  A check in the generator
confirms that the fixpoint keeps every solution.

Family disjoint1.  An instance has 2 to 5 items: origins over a window
with holes and negative values (now and then fixed), lengths fixed, 0,
{0, d}, intervals from 0 or 1, with a hole or a negative value; a third of
them on a circle wrap(L, R) (origins reaching one past it, which the front
end cuts; every third circle given after a wrap(inf, sup) that it must
override), half of them with 1 to 3 margins between typed items (types
a, b, c, f(x), "s", 1 and the absent type 0; an amount 0..3 or sup, now and
then a second margin of the same order, of which the larger counts).  Its
vector is the origins, then the lengths; its Data dj(N, Types, Options,
Wrap, Gaps) (the decomposition's view of the options: the circle and the
largest margin per ordered pair of types).  A solution: every pair of
items of positive length, at the shifts -P, 0 and P of the circle's period
P, and every such item against its own copy one period on, leaves the
margin of its order: S1 + D1 + M(T1, T2) =< S2 or S2 + D2 + M(T2, T1) =<
S1; an item of length 0 or less takes no part; on a circle every origin
lies in L..R-1.  The constraint promises no consistency, so the one class,
dsound, holds the domains within the front end's (origins cut to the
circle), containing the projection of the solutions left, exact once every
variable is fixed.  The variants: disjoint1 itself (every labeling,
seqlab, entailments checked by entail_box), with global(true), with
decomposition(true), lean(true) and global(false) added (options that
change no pruning), and the decomposition by reified inequalities (a
reference).  Every fifth instance comes again (group disjoint1_far) with
its origins and borders moved to either end of the small integers or by
2^27 + 5, or with everything spread by the largest factor that keeps the
values small integers (margins then pass them); narrowings moved alike.
The broken variants (the margins left out, the circle left out) must be
rejected on an instance where they admit non-solutions.

Family cumulative.  An instance has 2 to 5 tasks task(S, D, E, H, Id):
starts over a window with holes and negative values (now and then
fixed), durations fixed, 0, {0, d}, intervals from 0 or 1, with a hole or
a negative value, heights mostly fixed (0 among them), now and then an
interval or a negative value, ends an interval over the starts plus the
durations (now and then cut short); distinct identifiers, some negative;
the limit the default 1 (no limit option), fixed, an interval from 0 or
with a hole or a negative value; a third of the instances with one or
two precedences I-J #= Dist (Dist an interval, fixed or with holes; now
and then a task with itself), a third with a bounding box (B and Box
intervals near the least start and the greatest end).  Its vector is the
starts, durations, ends and heights, the limit, the distances, then B and
Box; its Data cu(N, Ids, Precs, Box, Limit).  A solution: S + D = E, D, H
and L at least 0, at every time point the heights of the tasks running
there (S =< T < E) at most L, Dist = S(I) - S(J), B the least start and
Box the greatest end of all tasks.  The constraint promises no
consistency, so the one class, csound, holds the domains within the
front end's (durations, heights and the limit cut to 0..sup), containing
the projection of the solutions left, exact once every variable is fixed
(failure exactly when that point is no solution).  The variants:
cumulative itself (every labeling, seqlab, entailments checked by
entail_box), with global(true), and the decomposition by reified time
points (a reference).  Every fifth instance comes again (group
cumulative_far) with its times scaled so that the horizon reaches about
10^6 and its heights and limit so that the capacity reaches about 10^5
(energies past 2^31; the solutions are the scaled ones), or with its
times moved to the top or the bottom of the small integers; narrowings
moved alike.  The broken variants (every height 0, the precedences left
out) must be rejected on an instance where they admit non-solutions.
Then the tight instances (group cu_energy, its own seed): 3 to 5 tasks of
fixed durations and heights (about half of the instances with optional
tasks, duration {0, d}), a fixed capacity near the heights (now and then
the default 1 or an interval of two values), starts with holes within a
window about as long as the required tasks' energy over the capacity;
there global(true) reasons on energy (task intervals, slack, the
packable-length tables).  Their variants: with global(true) (every
labeling, seqlab, entail_box) and without it; every fifth again far
(group cu_energy_far) as above.

Family cumulatives.  An instance has 2 to 5 tasks task(O, D, E, H, M) on
1 to 3 machines machine(Id, Capacity) (identifiers from -3..9, given
unsorted): origins over a window with holes and negative values (now and
then fixed), durations as cumulative's (fixed, 0, {0, d}, intervals, a
negative value), heights fixed (positive, 0 or negative), intervals
around 0 or values of both signs, machine variables (every machine, some
or one of them, now and then a value that is no machine; rarely no
machine at all), ends an interval over the origins plus the durations
(now and then cut short); the bound the default (no option), lower or
upper, capacities -1..3 (lower) or -1..4 (upper).  Its vector is the
origins, durations, ends, heights, then machines; its Data cs(N,
Machines, Bound).  A solution: E = O + D, D at least 0
(CS_NONNEG_DURATIONS), M a machine, and on each machine, at every point
that some task on it covers (O =< T < E), the heights of the tasks on it
covering T add up to at least its capacity (bound lower) or at most it
(upper); a point that no task on the machine covers is free.  The
constraint promises no consistency, so the one class, cssound, holds the
domains within the front end's (machine variables cut to the
identifiers, durations to 0..sup), containing the projection of the
solutions left, exact once every variable is fixed.  The variants:
cumulatives itself (every labeling, the labeling of everything but the
ends, which must fix them, seqlab, entail_box), with
generalization(true), task_intervals(true), prune(next), and with all
three after the other bound and task_intervals(false) (the last option
of a kind wins), each with one labeling and entail_box; and the
decomposition by reified time points (a reference).  Every fifth
instance comes again (group cumulatives_far) with its times scaled to a
horizon of about 10^6 and its heights and capacities to about 10^5
(energies and capacity x length past 2^31), or its times moved to the
top of the small integers and its heights and capacities scaled to about
10^8 (sums of heights past the small integers), or its times moved to
the bottom and its machines' identifiers by -2^27; narrowings moved
alike.  The broken variants (the other bound, every task counted on the
first machine) must be rejected on an instance where they change the
solutions.  Then the tight instances (group cs_tight, its own seed): 3 to
5 tasks of fixed durations (now and then {0, d}) and heights on 1 or 2
machines; under bound upper heights of half a capacity or more within a
window about as long as the energy over the summed capacities, under
bound lower one or two long anchors fixed on a machine, lower than its
capacity when that is above 1, and short helpers around them.  Their
variants: every option (every labeling, seqlab, entail_box), none, and
task_intervals(true); every fifth again far (group cs_tight_far) as
above.

Family disjoint2.  An instance has 2 to 4 rectangles r(X, L, Y, H) or
r(X, L, Y, H, T) (x origin, x length, y origin, y length, type; written
with the functors r, rect and f in turn): origins over small windows of
each dimension with holes and negative values (fixed, two or three values
within a hull of three, or scattered), lengths fixed 1..3 (mostly), 0,
{0, d}, two adjacent values, {1, 3} or a few values of 0..3; a fixed field
is now and then written as an integer rather than a variable.  A third
wrap in x, in y or in both (wrap(L0, R0, L1, R1), inf and sup for a
dimension that does not; origins reaching one past the borders, which the
front end cuts; every third after a wrap(inf, sup, inf, sup) that it must
override); half have 1 to 3 margins margin(T1, T2, A0, A1), at most one
per ordered pair of types, between typed items (types a, b, c, f(x), 1
and the absent type 0; amounts 0..2 per dimension, now and then sup,
which stands for any amount that is no integer).  Its vector: the
variables among the x origins, then the x lengths, the y origins and the
y lengths; its Data d2(Items, Options, WX, WY, Gaps) (the rectangles with
v(K) for the K-th variable, and the decomposition's view of the options).

A solution (the reading of disjoint2 this family holds the constraint
to): on a dimension that wraps, every origin lies within L..R-1 and every
rectangle has copies at the shifts -P, 0 and P (P = R - L; in both
dimensions at once when both wrap).  Two rectangles i and j, or a
rectangle and one of its own copies (a shift other than 0, 0), meet when
in both dimensions d their intervals, each widened at its far end by the
gap of its order, overlap: o_i + l_i + M(T_i, T_j) > o_j and
o_j + l_j + M(T_j, T_i) > o_i, where M(T1, T2) is the amount in d of the
margin from T1 to T2 (0 without one; sup: the inequality always holds).
When no margin names the pair of types (in either order), a rectangle
with a length of 0 meets nothing, whichever of the two the constraint is
moving, as without margins; so the same full assignment is accepted in
every labeling order.  A margin that names the pair applies to every
length, 0 included.  A solution has no two rectangles that meet.  Of
several margins of one order the largest of each dimension counts (each
margin holds; a hand test checks it).  The generator draws again an
instance on one of two corners this reading leaves open: copies two
periods away would make a difference (the constraint places copies at
-P, 0 and P only), or on a dimension that wraps a rectangle whose type
has a margin with itself could meet its own copy with the margin counted
twice.

Classes, for the domains D of a state and P the projection of the
solutions within D:
  d2sweep  within an upper chain, containing P; P once every variable is
       fixed (failure when that point is no solution).  The upper chain:
       after posting, the greatest fixpoint of the sweep's rule from the
       front end's domains; after a narrowing, the fixpoint from the
       previous upper domains cut by the narrowing when the narrowing
       surely wakes the constraint (woken on both bounds of an origin
       and the least value of a length: the narrowing removes every
       value that can be the domain's least, or for an origin its
       greatest, of a domain within the upper one and containing P),
       else those cut domains (a run of the constraint ends at a
       fixpoint of the rule, which holds every fixpoint below its
       start).  The rule: rectangle t's origin in dimension k is cut to
       the least and the greatest value v of its domain for which some
       value w of its other origin's domain places t at a point of no
       forbidden region: for every other rectangle s and shift, in each
       dimension d the origins max_d(s) + shift + 1 - M(T_t, T_s) - l_d(t)
       .. min_d(s) + shift + l_d(s) - 1 + M(T_s, T_t), with the least
       lengths (none when no margin names the pair and one of the four
       least lengths is 0); failure when a rectangle has no such value or
       its least lengths meet its own copy.  Options that add pruning
       stay within it too.
  d2sound  within the front end's domains (origins cut to the borders of
       a dimension that wraps), containing P; P once every variable is
       fixed.
The variants (group disjoint2, class d2sweep): disjoint2 itself (every
labeling, seqlab, entail_box), with global(true), with lean(true) and
decomposition(true), with synchronization(true), with all four after
the same four false (the last option of a kind wins); and the
decomposition by reified inequalities (class d2sound, a reference).
Every fifth instance comes again (group disjoint2_far) with its origins
and borders moved to either end of the small integers or by 2^27 + 5, or
with everything spread by the largest factor that keeps the values small
integers (areas past 2^31); narrowings moved alike.  Then instances with
shared variables (group d2_shared, its own seed, class d2sound): mostly
tasks of two or three parts that share their time origin and time length
(the structure that synchronization(true) reasons on: every length 1 in
the other dimension, origins over 2 to 4 slots there), beside one-part
tasks and fixed blockers, now and then wrapping or with a margin; else
random rectangles of which a later one reuses an earlier one's variable.
Their variants: with synchronization(true) (every labeling, seqlab,
entail_box), without, with every option, and the decomposition.  The
broken variants (the margins left out, the wrap left out) must be
rejected on an instance where they admit non-solutions.  The hand tests
at the end of the file: the pruning of a few worked cases (a row of three
that edge finding fills, also at areas past 2^31; three synchronised
parts; the wrap; margins of both orders and in y; an amount that is no
integer at both ends of the small integers; several margins of one
order; rectangles of length 0 under margins).
Family geost.  An instance has k = 2 or 3 dimensions and 2 to 4 objects
object(Oid, Sid, Origin) (now and then with an attribute list []):
distinct identifiers (negative ones too), the shape variable over 1 to 3
shape ids of a pool of 1 to 4 (negative ones too; now and then a value
that is no shape id, which the front end removes; a fixed one now and then
written as an integer), origins over small windows with holes and
negative values (fixed ones now and then integers).  A shape has 1 to 3
sboxes sbox(Sid, T, L) that share no cell (offsets -1..2, lengths 1..3,
now and then a length 0: such an sbox covers nothing); the sbox list comes
shuffled, now and then with one sbox twice.  Its vector is per object the
shape variable and the origins, then V, then Lower and Upper of each
dimension; its Data gd(Id, Objects, Sboxes, Options) (v(K) for the K-th
variable, Id the instance's number).

A solution: every shape variable a shape id; unless the last overlap
option is overlap(true), no two objects share a cell (an sbox covers the
cells x + t .. x + t + l - 1 of each dimension; one with a length 0 covers
none); with lex(Oids), the origins of consecutive objects of each chain
lexicographically non-decreasing, coordinates in the order 0..k-1 (equal
origins allowed: the lexicographic bounds forbid only the origins smaller
than the predecessor's; an identifier that names no object splits its
chain); with bounding_box(Lower, Upper), every sbox of no zero length
starts at or after Lower[j] and ends (start plus length) at or before
Upper[j] (Lower and Upper need not be the tightest box); with volume(V),
V is the sum of the cells of the shapes taken.  (The room bound on V
follows from the others: objects that share no cell fit in their
bounding box.)

The groups (a kind of instance each): geost (no option), geost_lex (one
or two chains), geost_volume (V over some of the totals the shapes allow,
values none does, a negative one, or an interval), geost_bbox (Lower and
Upper over one to three values around the objects' reach), geost_overlap
(overlap(true) with lex, volume or bounding_box); some instances of each
add an option of another kind, overlap(false), or an option overridden by
a later one of the same kind.  Every fifth instance comes again (group
geost_far from geost and geost_lex, geost_options_far from the others)
with its origins (and Lower and Upper) moved to the top or the bottom of
the small integers (the sboxes reaching the end; without a bounding box
also the origins themselves at the end, the sboxes covering cells past
it), or the sboxes' offsets moved there instead, or everything spread by
the largest factor c that keeps each coordinate a small integer (V
spread by c^k); narrowings moved alike.  Then instances
with shared variables (group geost_shared, its own seed): an object that
reuses an earlier object's origin (of either dimension) or shape
variable, or one object with the same variable in two dimensions; and
instances whose shapes have 2^31 cells and more, with volume(V) (group
geost_big, its own seed: 3-D shapes of 2^32 + 5, 2^32 and 2^31 cells,
whose counts modulo 2^32 are small or negative, 2-D ones of 2^28 - 1 and
2^28 cells, small ones; V over exact totals that are small integers and
the totals modulo 2^32 and 2^31; half with overlap(true)).

Classes, for the domains D of a state and P the projection of the
solutions within D:
  gsound  within the front end's domains (shape variables cut to the
       shape ids, V to 0..sup), containing P; P once every shape and
       origin variable is fixed (failure when no solution is left).
  gsweep  gsound within an upper chain that is exact where the sweep
       promises it: when all objects but one are ground (no V, Lower or
       Upper, no overlap, no shared variable), the free object's shape
       domain is P's and each of its origins lies within P's least and
       greatest value, unless a narrowing of that object's variables may
       have gone unnoticed (it may leave both bounds of the domain, and
       every value of the shape's, as they were) since the object was
       last surely woken.  The chain: after posting the front end's
       domains; after a narrowing the previous upper domains cut by it;
       either cut to P's bounds as said.
The variants: geost itself (geost/2 without options, else geost/3; every
labeling, a first-fail walk that checks every node, seqlab,
entail_box), with task_intervals(true) after the instance's options, with
every option that changes no solution (false before the instance's
options, true after them, through geost/4 with no rules), and the
decomposition by reified inequalities (class gsound, a reference).  The
walk (oracle_ge_ff_walk) labels the variable of least domain first, its
values upwards, and after every choice checks that each solution agreeing
with the choices so far is still within the domains (and that a choice
fails only when none agrees).  The broken variants (lex left out, the
bounding box left out, overlap(true) added) must be rejected on an
instance where they admit non-solutions.  The hand tests at the end of
the file: V of a shape of 2^28 - 1 cells, shapes past 2^31 cells removed
by the volume, the room of a row that a target fixed in x but not in y
must not be counted against, lex with equal origins and a split chain,
and the bounds of bounding_box (not the tightest box, sboxes of length 0
not counted).

Family geost_rules.  An instance has k = 1 or 2 dimensions and 2 or 3
objects object(Oid, Sid, Origin, [w-W]) (W in -2..3, the rules' own
attribute), each with one or two candidate shapes of a pool of one or two
(random_ge_shape), origins over small windows with negative values; half
of the instances have no fixed origin (every origin a variable of two to
four values: those may hold quotients).  Its Data is gd(Id, Objects,
Sboxes, Rules).  The rules (one to three, now and then a macro
'--->'(near(A, B), Body) used under two quantifiers): formulas under the
connectives #\, #/\, #\/, #=>, #<=> and the quantifiers forall, exists
and card(X, objects(Oids), Lo, Up, F) (Lo, Up from -1 to past the
collection's size) over objects; at the leaves, relations (#=, #\=, #<,
#=<, #>, #>=) between sums of one to three terms with coefficients -3..3
and a constant: an object's origin O^x(J), the length or offset of the
first sbox of the shape it takes (O^pbox(1)^l(J), O^pbox(1)^t(J)), its
attribute O^w or its identifier O^oid; a sum now and then under a
quotient by 2, 3 or -2 (only when it holds an origin: the quotient is
then exact, a rational number), a min or max of two sums, or plus a
relation used as a number (1 when it holds, else 0).  A solution: every
shape variable a shape id, no two objects sharing a cell, and every rule
true at the placement (gr_eval: the quantifiers over the objects named,
card counting the instances that hold).  Most random rules forbid every
placement: such instances are kept now and then only.  Class gsound
(front_states).  The variants: geost/4 with no options (every labeling,
the first-fail walk of geost's family, seqlab, entail_box), with
task_intervals(true), each rule posted in a geost/4 of its own (with
the macros), and a reference: geost/2 with the rules evaluated once the
objects are ground (oracle_gr_holds, exact rationals); the broken
variant leaves the rules out.  The hand tests:
one object under a table of rules (rounding of the bounds by
coefficients of both signs, exact quotients, min and max, the
connectives, a relation used as a number, let, fold, rules true or false
whatever the placement), a bound taken from the domain at posting,
cardinality (0..0, a member false whatever the placement, exactly two),
bounds by coefficients of both signs against a free origin,
two objects in order (through the shape's length, a macro), the length
of the shape taken among two, and the errors.

Family geost_options.  Instances in one, two and three dimensions
(groups geost_opt1d, geost_opt2d, geost_opt3d; random_go_instance):
tightly packed, 3 to 5 objects on a line, 2 to 4 in the plane, 2 or 3 in
space, each with 1 to 3 candidate shapes of a pool of 1 to 3 (sboxes of
length 0 now and then), origins over small windows with holes or over
intervals (go_origin), now and then a lex chain, a bounding box (Lower
and Upper variables) or both; every sixth comes again moved to the ends
of the small integers or spread out (ge_far_copy).  Class gsound
(front_states).  The variants: geost with the instance's options (every
labeling, the first-fail walk of geost's family, seqlab, entail_box),
then with each set of GO_OPTIONS after them (one labeling each in turn,
the walk, seqlab): parconflict(true), cumulative(true),
disjunctive(true) (two dimensions only), cumulative(true) with
dynamic_programming(true), dynamic_programming(true) alone,
parconflict(true) with task_intervals(true), and combinations: each
must keep every solution at every state and node and find exactly the
solutions.  Then fix-all instances (random_gf_instance; the first the
two L-shaped objects of a fixture): one to three dimensions, 2 to 6
objects with one or two candidate shapes, shapes now and then inside
another's (the same number of sboxes, each inside its counterpart), runs
of identical objects, origin intervals of different extents, now and
then a ground object, one to three patterns object(_, min(1) or max(1),
Origins) of random priorities and directions, now and then with
parconflict(true), cumulative(true) or overlap(false).  geost with
fixall(1, Patterns) must either fail or fix every object, its placement
must overlap nowhere (checked apart from geost), and it must be the
placement of a greedy written in Prolog in the file (oracle_gf_greedy:
objects in order, the patterns taken in turn by the objects that are not
ground, the shape the least or greatest value of its domain, the origin
the first point of the pattern's order and directions within its
domains that meets no object placed before it and no ground object;
failure when some object has none), which must in turn equal the
generator's Python greedy (gf_greedy) written as the instance's
expected placement.  Most origin domains are intervals; now and then
one has holes, which fix-all jumps over like forbidden regions.

Family geost_holes.  Packings in the plane (group geost_holes,
random_gh_instance): a box of 2..6 x 2..5 at a drawn corner (negative
coordinates too) cut by guillotine cuts into 2 to 5 rectangles, two
touching ones now and then joined into one L-shaped object of two sboxes;
then the free room: none most of the time, else a small piece dropped, a
piece shortened by one, or a row or column more in the box.  A rectangle
now and then may also turn (a second shape) or take a shorter shape
(then the room the shapes fix is not the least room); now and then an
object is ground at its place (integers or fixed variables).  The
origins range over windows that keep every shape inside the box (tight)
or only the shortest (loose: most of the time with a bounding box of the
box's corners as fixed variables), now and then cut around the object's
place, now and then with a hole; identical objects chained by lex now
and then.  Two more groups of the same packings: geost_holes_turn (no
free room, every rectangle that is no square free to turn, loose windows
more often: the least volumes fill the box, the shapes are not fixed) and
geost_holes_fixed (a box of up to 7 x 5 cut into 4 to 6 pieces of fixed
shapes, windows cut around the place more often: parts that every
placement covers, for the tables and the floating vis-a-vis).  Pallets (group geost_pallet, random_gp_instance): N identical
rectangles a x b (sides 1..4) in an X x Y pallet of at most 32 cells, N
about the most the area allows (now and then one more), all free to turn
(two shapes, a bounding box of the pallet's corners) or not, most of the
time chained by lex, now and then the first one ground in the corner.
Packings in space (group geost_holes3d, random_gh3_instance): a box of
2..3 x 2..3 x 1..3 cut into 2 to 4 boxes, one now and then dropped or
shortened, a box now and then free to take another orientation as well,
now and then a ground one (the options of the plane only, corners and
longest_hole, have no effect there; the others must keep the solutions
too).  Instances with more than 40 solutions are dropped (pallets:
more than 16), and three in four of those with none.  Every fifth packing and pallet of the plane
comes again (group geost_holes_far, gh_far_copy) with its origins moved
to the top or the bottom of the small integers, or with every
coordinate and length times 7 or times 1000 (the free room and the
extents that size the longest-hole tables and the pallet's tables grow
with it; instances with an object of several shapes are only moved).  Class gsound (front_states).  The variants: geost with
the instance's options (one labeling); with every hole option
(visavis, polymorphism, corners, visavis_init, visavis_floating,
pallet_loading) and longest_hole(true, 100) (four labelings, the walk
of family geost, seqlab, entail_box); with every hole option and
longest_hole(all, 1000) (one labeling, the walk, seqlab); and with each
of the instance's three random option sets (oracle_gh_sets(Id, Sets):
each option in or out, longest_hole(true, N) or longest_hole(all, N)
with N in -1, 0, 3, 100, now and then an option given false then true,
or true then false; one labeling each, the walk, seqlab).  Every one
must keep every solution at every state and node of the walk and find
exactly the solutions: these options only prune.
"""
import itertools
import random
import sys
from fractions import Fraction

FD_MIN = -2**28
FD_MAX = 2**28 - 1


# ---------------------------------------------------------------- FD sets

def fdset_text(values):
    """An ascending list of distinct integers as an FD set term."""
    parts = []
    vs = sorted(values)
    i = 0
    while i < len(vs):
        j = i
        while j + 1 < len(vs) and vs[j + 1] == vs[j] + 1:
            j += 1
        parts.append(f"[{vs[i]}|{vs[j]}]")
        i = j + 1
    return "[" + ",".join(parts) + "]"


def narrowing_text(nar):
    """A narrowing: ('set', values), ('ge', t) or ('le', t)."""
    kind, arg = nar
    if kind == 'set':
        return fdset_text(arg)
    if kind == 'ge':
        return f"[[{arg}|sup]]"
    return f"[[inf|{arg}]]"


def narrow(dom, nar):
    kind, arg = nar
    if kind == 'set':
        s = set(arg)
        return [v for v in dom if v in s]
    if kind == 'ge':
        return [v for v in dom if v >= arg]
    return [v for v in dom if v <= arg]


def vector_text(doms):
    """Domains as lists of values."""
    return "[" + ",".join("[" + ",".join(str(v) for v in d) + "]" for d in doms) + "]"


def sol_text(sol):
    return "[" + ",".join(str(v) for v in sol) + "]"


# ------------------------------------------------------- all-different model

def alldiff_solutions(doms):
    """Every assignment of pairwise distinct values, in ascending order."""
    n = len(doms)
    out = []
    cur = []

    def rec(i, used):
        if i == n:
            out.append(tuple(cur))
            return
        for v in doms[i]:
            if v not in used:
                cur.append(v)
                used.add(v)
                rec(i + 1, used)
                used.discard(v)
                cur.pop()

    rec(0, set())
    return out


def projection(doms, sols):
    """The values each variable takes in some solution; None without one."""
    if not sols:
        return None
    return [sorted({s[i] for s in sols}) for i in range(len(doms))]


def within(sols, doms):
    sets = [set(d) for d in doms]
    return [s for s in sols if all(v in sets[i] for i, v in enumerate(s))]


def value_elimination(doms):
    doms = [list(d) for d in doms]
    while True:
        if any(not d for d in doms):
            return None
        fixed = [d[0] for d in doms if len(d) == 1]
        if len(set(fixed)) < len(fixed):
            return None
        fs = set(fixed)
        changed = False
        for i, d in enumerate(doms):
            if len(d) > 1:
                nd = [v for v in d if v not in fs]
                if nd != d:
                    doms[i] = nd
                    changed = True
        if not changed:
            return doms


def interval_matching(hulls, taken):
    """Whether the intervals (lo, hi) can take pairwise distinct integers,
    none of them in taken: by increasing upper end, each the smallest free
    integer from its lower end."""
    used = set(taken)
    for lo, hi in sorted(hulls, key=lambda h: (h[1], h[0])):
        v = lo
        while v in used:
            v += 1
        if v > hi:
            return False
        used.add(v)
    return True


def interval_matching_brute(hulls, taken):
    ranges = [range(lo, hi + 1) for lo, hi in hulls]
    for combo in itertools.product(*ranges):
        if len(set(combo)) == len(combo) and not set(combo) & set(taken):
            return True
    return False


def bounds_consistency(doms):
    doms = [list(d) for d in doms]
    n = len(doms)
    while True:
        if any(not d for d in doms):
            return None
        changed = False
        for i in range(n):
            hulls = [(d[0], d[-1]) for d in doms]
            others = hulls[:i] + hulls[i + 1:]
            sup = [v for v in doms[i] if interval_matching(others, [v])]
            if not sup:
                return None
            lo, hi = sup[0], sup[-1]
            nd = [v for v in doms[i] if lo <= v <= hi]
            if nd != doms[i]:
                doms[i] = nd
                changed = True
        if not changed:
            return doms


def contains(big, small):
    """Every domain of vector small within the one of big."""
    return all(set(s) <= set(b) for b, s in zip(big, small))


# --------------------------------------------------------------- states

class State:
    """The expectations of one state: vectors deduplicated, and per class
    fail or (up, low), each a vector, 'any' or 'none'."""

    def __init__(self):
        self.vectors = []
        self.refs = []

    def _ix(self, vec):
        if vec in ('any', 'none'):
            return vec
        key = [list(d) for d in vec]
        for k, v in enumerate(self.vectors):
            if v == key:
                return str(k + 1)
        self.vectors.append(key)
        return str(len(self.vectors))

    def add(self, cls, up, low):
        if up is None:
            e = "fail"
        else:
            e = f"w({self._ix(up)},{self._ix('none' if low is None else low)})"
        for group in self.refs:
            if group[1] == e:
                group[0].append(cls)
                return
        self.refs.append(([cls], e))

    def text(self):
        vecs = ",".join(vector_text(v) for v in self.vectors)
        refs = ",".join(f"[{','.join(cs)}]-{e}" for cs, e in self.refs)
        return f"st([{vecs}],[{refs}])"


def fires(event, before, after):
    if before == after:
        return False
    if event == 'dom':
        return True
    if event == 'minmax':
        return before[0] != after[0] or before[-1] != after[-1]
    if event == 'val':
        return len(after) == 1
    if event == 'min':
        return before[0] != after[0]
    if event == 'max':
        return before[-1] != after[-1]
    return False


class WeakChain:
    """The upper chain of a constraint woken only on Event: see the module
    documentation.  measure: 'size' (all_distinct's daemon) or 'range'
    (bc_alldiff's)."""

    def __init__(self, event, measure, companion):
        self.event = event
        self.measure = measure
        self.companion = companion
        self.up = None
        self.exact = False

    def post(self, low):
        self.up = low
        self.exact = low is not None

    def step(self, i, nar, low):
        if self.up is None:
            return
        prev = self.up
        cut = list(prev)
        cut[i] = narrow(prev[i], nar)
        woken = False
        if self.exact and cut[i]:
            unfixed = sum(1 for d in prev if len(d) > 1)
            width = len(cut[i]) if self.measure == 'size' else cut[i][-1] - cut[i][0] + 1
            woken = fires(self.event, prev[i], cut[i]) and width < unfixed
        if woken:
            self.up = low
        elif not cut[i]:
            self.up = None
        else:
            self.up = self.companion(cut)
        self.exact = self.up is not None and self.up == low
        assert self.up is None or low is None or contains(self.up, low)
        assert not (self.up is None and low is not None)


def identity(doms):
    return doms


# ------------------------------------------------------------- the family

def random_domain(rng, n, lo, hi):
    """A domain with holes of up to six values within lo..hi."""
    if rng.random() < 0.1:
        return [rng.randint(lo, hi)]
    size = rng.randint(2, min(n + 2, 6))
    width = min(rng.randint(size, size + 4), hi - lo + 1)
    start = rng.randint(lo, hi - width + 1)
    return sorted(rng.sample(range(start, start + width), size))


def random_alldiff_domains(rng):
    """2 to 6 domains drawn mostly from one pool of values with holes, a
    little smaller to a little larger than the number of variables, often
    with a Hall set; now and then a singleton, or a domain reaching past the
    pool."""
    n = rng.choice([2, 3, 3, 4, 4, 5, 5, 6, 6])
    if rng.random() < 0.25:
        lo, hi = rng.choice([(-8, 8), (-4, 6), (0, 9), (-12, -1), (1, 7)])
        return [random_domain(rng, n, lo, hi) for _ in range(n)]
    size = max(1, n + rng.choice([-1, 0, 0, 1, 1, 2, 3]))
    lo = rng.randint(-10, 6)
    pool = sorted(rng.sample(range(lo, lo + size + rng.randint(0, 3)), size))
    doms = []
    if n > 2 and rng.random() < 0.4:
        # A Hall set: k variables sharing k values of the pool (now and
        # then k - 1: no solution), the others reaching into them.
        k = rng.randint(2, n - 1)
        hall = rng.sample(pool, min(len(pool), k if rng.random() < 0.85 else k - 1))
        for _ in range(k):
            doms.append(sorted(rng.sample(hall, rng.randint(min(2, len(hall)), len(hall)))))
        n -= k
    for _ in range(n):
        r = rng.random()
        if r < 0.1:
            d = {rng.choice(pool)}
        elif r < 0.25:
            d = set(rng.sample(pool, rng.randint(1, len(pool))))
            d |= set(rng.sample(range(lo - 4, lo + size + 6), rng.randint(1, 3)))
        else:
            d = set(rng.sample(pool, rng.randint(min(2, size), min(size, 5))))
        doms.append(sorted(d))
    return doms


def random_narrowing(rng, dom, proj):
    """Restricts a variable with domain dom (proj: its values in solutions,
    possibly empty)."""
    r = rng.random()
    base = proj if proj and rng.random() < 0.8 else dom
    if r < 0.3:
        return ('set', [rng.choice(base)])
    if r < 0.5 and len(dom) > 1:
        v = rng.choice(base)
        return ('set', [x for x in dom if x != v])
    if r < 0.65 and len(dom) > 1:
        return ('ge', rng.choice(dom[1:]))
    if r < 0.8 and len(dom) > 1:
        return ('le', rng.choice(dom[:-1]))
    k = rng.randint(1, len(dom))
    vals = set(rng.sample(dom, k))
    if rng.random() < 0.3:
        vals.add(rng.randint(dom[0] - 2, dom[-1] + 2))
    return ('set', sorted(vals))


def random_sequences(rng, doms, sols):
    seqs = []
    for _ in range(2):
        cur = [list(d) for d in doms]
        steps = []
        for _ in range(rng.randint(1, 3)):
            left = within(sols, cur)
            proj = projection(cur, left)
            cand = [i for i in range(len(cur)) if len(cur[i]) > 1] or list(range(len(cur)))
            i = rng.choice(cand)
            nar = random_narrowing(rng, cur[i], proj[i] if proj else [])
            steps.append((i, nar))
            cur[i] = narrow(cur[i], nar)
            if not cur[i]:
                break
        seqs.append(steps)
    return seqs


def transform_narrowing(nar, f):
    """nar with its values moved by f; values that leave the domain
    integers are dropped."""
    kind, arg = nar
    if kind == 'set':
        return (kind, [f(v) for v in arg if FD_MIN <= f(v) <= FD_MAX])
    return (kind, f(arg))


DC_EVENTS = ['val', 'minmax', 'none']
BC_EVENTS = ['minmax', 'dom', 'val', 'none']


def alldiff_states(doms, sols, seqs):
    """The expectations after posting and after every step of seqs."""
    def consistencies(cur):
        if any(not d for d in cur):
            return {'ve': None, 'dc': None, 'bc': None}
        c = {'ve': value_elimination(cur), 'dc': projection(cur, within(sols, cur)),
             'bc': bounds_consistency(cur)}
        # The three nest, and each keeps every solution.
        if c['dc'] is not None:
            assert c['ve'] is not None and c['bc'] is not None
            assert contains(c['ve'], c['dc']) and contains(c['bc'], c['dc'])
        return c

    def new_chains():
        return ([(f"dc({e})", 'dc', WeakChain(e, 'size', value_elimination)) for e in DC_EVENTS]
                + [(f"bc({e})", 'bc', WeakChain(e, 'range', identity)) for e in BC_EVENTS])

    def state(c, chains):
        st = State()
        st.add('ve', c['ve'], c['ve'])
        st.add('dc', c['dc'], c['dc'])
        for name, k, ch in chains:
            st.add(name, ch.up, c[k])
        return st

    c0 = consistencies(doms)
    chains = new_chains()
    for _, k, ch in chains:
        ch.post(c0[k])
    post = state(c0, chains)
    if c0['ve'] is None and all(ch.up is None for _, _, ch in chains):
        seqs = []
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        chains = new_chains()
        for _, k, ch in chains:
            ch.post(c0[k])
        seq_states = []
        for i, nar in steps:
            cur[i] = narrow(cur[i], nar)
            c = consistencies(cur)
            for _, k, ch in chains:
                ch.step(i, nar, c[k])
            seq_states.append((i, nar, state(c, chains)))
            if c['ve'] is None and all(ch.up is None for _, _, ch in chains):
                break
        out.append(seq_states)
    return post, out


def circuit_restrict(doms):
    n = len(doms)
    return [[v for v in d if 1 <= v <= n and v != i + 1] for i, d in enumerate(doms)]


def is_single_cycle(succ):
    n = len(succ)
    seen = 0
    node = 0
    while True:
        node = succ[node] - 1
        seen += 1
        if node == 0:
            return seen == n
        if seen > n:
            return False


def circuit_states(doms, sols, seqs):
    def state(cur):
        st = State()
        r = circuit_restrict(cur)
        if any(not d for d in r):
            for c in ('circ(dc)', 'circ(ve)', 'circ(any)'):
                st.add(c, None, None)
            return st
        st.add('circ(dc)', projection(r, alldiff_solutions(r)), None)
        st.add('circ(ve)', value_elimination(r), None)
        st.add('circ(any)', r, None)
        return st

    post = state(doms)
    if all(e == "fail" for _, e in post.refs):
        seqs = []
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        seq_states = []
        for i, nar in steps:
            cur[i] = narrow(cur[i], nar)
            seq_states.append((i, nar, state(cur)))
        out.append(seq_states)
    return post, out


def instance_text(ident, group, doms, sols, post, seqs, data="[]", apart=False):
    """The instance's fact; with apart, its sequences follow in facts of
    their own (oracle_sequence/2), which keeps each clause small enough
    to compile."""
    seq_text = []
    for seq in seqs:
        steps = [f"step({i + 1},{narrowing_text(nar)},{st.text()})" for i, nar, st in seq]
        seq_text.append("[" + ",\n    ".join(steps) + "]")
    sols_text = "[" + ",".join(sol_text(s) for s in sols) + "]"
    head = f"oracle_instance({ident}, {group}, {data}, {vector_text(doms)},\n  {sols_text},\n  {post.text()},\n  "
    if not apart:
        return head + "[" + ",\n   ".join(seq_text) + "])."
    return "\n".join([head + "apart)."] + [f"oracle_sequence({ident},\n   {t})." for t in seq_text])


LABELINGS = ["lab([leftmost,up],false)", "lab([ff,down],false)", "lab([leftmost,down],true)",
             "lab([ff,up],false)", "lab([leftmost,up],true)", "lab([leftmost,down],false)"]

# Group, label, goal, class, main variant (every labeling, seqlab), entail.
ALLDIFF_VARIANTS = [
    ('local', "all_different(Xs)", 've', True, True),
    ('local', "all_different(Xs, [consistency(local)])", 've', False, True),
    ('local', "all_different(Xs, [on(dom), consistency(value)])", 've', False, True),
    ('local', "all_different(Xs, [on(minmax), circuit(false)])", 've', False, True),
    ('local', "oracle_pairwise_neq(Xs)", 've', False, False),
    ('global', "all_distinct(Xs)", 'dc', True, True),
    ('global', "all_distinct(Xs, [consistency(domain)])", 'dc', False, True),
    ('global', "all_different(Xs, [consistency(global)])", 'dc', False, True),
    ('global', "all_distinct(Xs, [on(global)])", 'dc', False, True),
    ('global', "all_distinct(Xs, [on(val)])", 'dc(val)', False, True),
    ('global', "all_distinct(Xs, [on(range)])", 'dc(minmax)', False, True),
    ('global', "all_distinct(Xs, [on(none)])", 'dc(none)', False, True),
    ('global', "all_distinct(Xs, [on(min)])", 'dc(none)', False, True),
    ('bounds', "all_different(Xs, [consistency(bounds)])", 'bc(minmax)', True, True),
    ('bounds', "all_different(Xs, [consistency(bound)])", 'bc(minmax)', False, True),
    ('bounds', "all_distinct(Xs, [consistency(bounds)])", 'bc(minmax)', False, True),
    ('bounds', "all_different(Xs, [on(none), consistency(bounds)])", 'bc(minmax)', False, True),
    ('bounds', "all_different(Xs, [consistency(bounds), on(dom)])", 'bc(dom)', False, True),
    ('bounds', "all_different(Xs, [consistency(bounds), on(val)])", 'bc(val)', False, True),
    ('bounds', "all_different(Xs, [consistency(bounds), on(max)])", 'bc(none)', False, True),
    ('circuit', "circuit(Xs)", 'circ(dc)', True, False),
    ('circuit', "all_distinct(Xs, [circuit(true)])", 'circ(dc)', False, False),
    ('circuit', "all_different(Xs, [circuit(true)])", 'circ(ve)', False, False),
    ('circuit', "all_different(Xs, [consistency(bounds), circuit(true)])", 'circ(any)', False, False),
    ('mutant', "oracle_pairwise_neq(Xs)", 've', True, False),
]


def variant_labelings(mains):
    """The labelings of each variant, given whether each is a main one:
    every labeling for a main variant, one each in turn for the others."""
    out = []
    k = 0
    for main in mains:
        if main:
            out.append(LABELINGS)
        else:
            out.append([LABELINGS[k % len(LABELINGS)]])
            k += 1
    return out


def variant_lines(variants):
    lines = []
    for (group, goal, cls, main, entail), labs in zip(variants, variant_labelings(v[3] for v in variants)):
        opts = [f"labelings([{','.join(labs)}])"]
        if main and group != 'mutant':
            opts.append("seqlab")
        if entail:
            opts.append("entail")
        label = goal.replace("Xs", "'Xs'")
        lines.append(f"oracle_variant({group}, v({label}, Xs, [], {goal}, {cls}, [{','.join(opts)}])).")
    return lines


def check_interval_matching(rng):
    """The greedy interval matching against brute force, on small spans."""
    for _ in range(3000):
        k = rng.randint(1, 4)
        hulls = []
        for _ in range(k):
            a = rng.randint(-3, 3)
            hulls.append((a, a + rng.randint(0, 3)))
        taken = [rng.randint(-3, 6)] if rng.random() < 0.7 else []
        assert interval_matching(hulls, taken) == interval_matching_brute(hulls, taken), (hulls, taken)


def gen_alldiff():
    rng = random.Random(20261213)
    check_interval_matching(rng)
    lines = oracle_file_head("alldiff", [
        "% all_different/1,2, all_distinct/1,2 and circuit/1 on small random",
        "% instances against their solutions and expected domains computed by",
        "% brute force (how: the generator's documentation); the checks are",
        "% those of shared/oracle_lib.pl.",
    ]) + [
        "% oracle_pairwise_neq(+Xs): the pairwise decomposition, which prunes by",
        "% value elimination exactly; run beside all_different/1 it checks the",
        "% harness and the expectations of class ve themselves.",
        "oracle_pairwise_neq([]).",
        "oracle_pairwise_neq([X|Xs]) :- oracle_neq_each(Xs, X), oracle_pairwise_neq(Xs).",
        "",
        "oracle_neq_each([], _).",
        "oracle_neq_each([Y|Ys], X) :- X #\\= Y, oracle_neq_each(Ys, X).",
        "",
    ]
    lines += variant_lines(ALLDIFF_VARIANTS)
    lines.append("")

    tests = []
    instances = []
    base = []
    ident = 0
    # All-different instances: 2 to 6 variables, holes, negative values,
    # singletons; few enough solutions to list.
    while len(base) < 200:
        doms = random_alldiff_domains(rng)
        sols = alldiff_solutions(doms)
        if len(sols) > 60:
            continue
        base.append((doms, sols, random_sequences(rng, doms, sols)))
    # Copies of every fifth instance, moved by about 2^27, spread by about
    # 2^20 or 2^21, or pushed to either end of the domain integers.
    transforms = [
        lambda v, lo, hi: v + 2**27 + 5,
        lambda v, lo, hi: v - 2**27 - 3,
        lambda v, lo, hi: v + FD_MAX - hi,
        lambda v, lo, hi: v * 1048583,
        lambda v, lo, hi: v + FD_MIN - lo,
        lambda v, lo, hi: v * 2**21 + 2**27,
    ]
    work = []
    for k, (doms, sols, seqs) in enumerate(base):
        work.append((doms, seqs))
        if k % 5 == 0:
            t = transforms[(k // 5) % len(transforms)]
            lo = min(d[0] for d in doms)
            hi = max(d[-1] for d in doms)
            f = lambda v, t=t, lo=lo, hi=hi: t(v, lo, hi)
            work.append(([[f(v) for v in d] for d in doms],
                         [[(i, transform_narrowing(nar, f)) for i, nar in steps] for steps in seqs]))
    for doms, seqs in work:
        ident += 1
        sols = alldiff_solutions(doms)
        assert all(FD_MIN <= v <= FD_MAX for d in doms for v in d)
        post, states = alldiff_states(doms, sols, seqs)
        for group in ('local', 'global', 'bounds'):
            tests.append(f"test(oracle_alldiff_{group}_{ident}) :- oracle_run({ident}, {group}).")
        instances.append(instance_text(ident, 'alldiff', doms, sols, post, states))

    # Circuit instances: successor domains within 1..N, now and then with a
    # self-loop or a value outside.
    made = 0
    while made < 60:
        n = rng.choice([2, 3, 3, 4, 4, 5, 5, 6, 6])
        doms = []
        for i in range(n):
            size = rng.randint(1, n)
            d = set(rng.sample(range(1, n + 1), size))
            if rng.random() < 0.2:
                d.add(rng.choice([0, -1, n + 1, n + 3]))
            doms.append(sorted(d))
        r = circuit_restrict(doms)
        cand = alldiff_solutions(r) if all(r) else []
        sols = [s for s in cand if is_single_cycle(s)]
        if len(sols) > 60 or (not sols and rng.random() < 0.7):
            continue
        made += 1
        ident += 1
        seqs = random_sequences(rng, r if all(r) else doms, sols)
        post, states = circuit_states(doms, sols, seqs)
        tests.append(f"test(oracle_alldiff_circuit_{ident}) :- oracle_run({ident}, circuit).")
        instances.append(instance_text(ident, 'circuit', doms, sols, post, states))

    # Deliberately wrong expectations: the checks must reject each.
    mutants = alldiff_mutants(rng, base)
    for k, (what, doms, sols, post, states) in enumerate(mutants, 1):
        ident += 1
        instances.append(instance_text(ident, 'mutant', doms, sols, post, states))
        tests.append(f"% {what}")
        tests.append(f"test(oracle_alldiff_rejects_{k}) :- oracle_rejected({ident}, mutant).")

    rejects = ["% The harness rejects expectations known to be wrong (checked by the",
               "% pairwise decomposition)."]
    rejects += [t for t in tests if 'rejects' in t or t.startswith('%')]
    runs = [t for t in tests if 'rejects' not in t and not t.startswith('%')]
    return oracle_file_text(lines, instances, runs, rejects, every="each group")


def alldiff_mutants(rng, base):
    """Copies of feasible instances with one expectation made wrong."""
    feasible = [b for b in base if len(b[1]) >= 2 and any(len(d) > 1 for d in b[0])]
    out = []
    kinds = ['drop_value', 'add_value', 'missing_solution', 'extra_solution',
             'expect_failure', 'wrong_step']
    for k, kind in enumerate(kinds):
        doms, sols, seqs = feasible[k * 7 % len(feasible)]
        post, states = alldiff_states(doms, sols, seqs)
        ve = value_elimination(doms)
        i = next(j for j, d in enumerate(ve) if len(d) > 1)
        st = State()
        if kind == 'drop_value':
            wrong = [list(d) for d in ve]
            wrong[i] = wrong[i][1:]
            st.add('ve', wrong, wrong)
            post = st
            what = "a value missing from an exact expectation"
        elif kind == 'add_value':
            wrong = [list(d) for d in ve]
            wrong[i] = sorted(set(wrong[i]) | {max(max(d) for d in doms) + 1})
            st.add('ve', wrong, wrong)
            post = st
            what = "a value too many in an exact expectation"
        elif kind == 'missing_solution':
            sols = sols[1:]
            what = "a solution missing"
        elif kind == 'extra_solution':
            extra = tuple(d[0] for d in doms)
            sols = sorted(sols + [extra if extra not in sols else sols[0]])
            what = "a solution too many"
        elif kind == 'expect_failure':
            st.add('ve', None, None)
            post = st
            what = "failure expected of a consistent posting"
        else:
            # Fixing an unfixed variable, expected to change nothing.
            states = [[(i, ('set', [ve[i][0]]), post)]]
            what = "a narrowing step expected to change nothing"
        out.append((what, doms, sols, post, states))
    return out


# ------------------------------------------------------ cardinality models

def gcc_tally(xs, keys):
    return tuple(xs.count(k) for k in keys)


def gcc_solutions(xdoms, keys, cdoms):
    """Every assignment of the Xs to keys whose tally of each key lies in
    its count's domain, as tuples Xs then counts (in the order of keys),
    ascending."""
    keyset = set(keys)
    csets = [set(d) for d in cdoms]
    out = []
    for xs in itertools.product(*[[v for v in d if v in keyset] for d in xdoms]):
        counts = gcc_tally(xs, keys)
        if all(c in cs for c, cs in zip(counts, csets)):
            out.append(xs + counts)
    return sorted(out)


def gcc_front(xdoms, keys, cdoms):
    """The domains as the front end leaves them before the first run: each
    X within the keys, each count within 0..n."""
    n = len(xdoms)
    keyset = set(keys)
    return ([[v for v in d if v in keyset] for d in xdoms]
            + [[c for c in d if 0 <= c <= n] for d in cdoms])


def gcc_relaxed_upper(xdoms, keys, cdoms):
    """The domains a filtering that is domain-consistent on the Xs against
    the counts' intervals leaves at most: the Xs' values of the assignments
    whose tallies lie within the hulls of the counts (each cut to 0..n); the
    counts' domains unchanged (cut to 0..n).  None when no such assignment
    exists or a domain is empty."""
    n = len(xdoms)
    front = gcc_front(xdoms, keys, cdoms)
    if any(not d for d in front):
        return None
    hulls = [[c for c in range(d[0], d[-1] + 1)] for d in front[n:]]
    relaxed = gcc_solutions(front[:n], keys, hulls)
    if not relaxed:
        return None
    return [sorted({s[i] for s in relaxed}) for i in range(n)] + front[n:]


class GccChain:
    """The upper chain of global_cardinality woken on Event by the Xs (and
    on minmax by the counts): see the module documentation.  fix: the
    constraint is at its fixpoint, every value left in an X has a support
    within the counts' current intervals."""

    def __init__(self, event, n):
        self.event = event
        self.n = n
        self.up = None
        self.low = None
        self.fix = False

    def post(self, up, low):
        self.up, self.low, self.fix = up, low, up is not None

    def step(self, i, nar, st_up, low):
        if self.up is None:
            return
        prev, prev_low = self.up, self.low
        cut = list(prev)
        cut[i] = narrow(prev[i], nar)
        if not cut[i]:
            self.up, self.low, self.fix = None, low, False
            return
        sure_change = prev_low is not None and not set(prev_low[i]) <= set(cut[i])
        known = prev_low is not None and prev_low[i] == prev[i]
        if i >= self.n or cut[i] == prev[i]:
            # A count wakes the constraint whenever its interval moves, and
            # the filtering reads nothing but the intervals.
            fix = self.fix
        elif known:
            fix = fires(self.event, prev[i], cut[i])
        elif self.event == 'dom' or (self.event == 'val' and len(cut[i]) == 1):
            fix = self.fix or sure_change
        else:
            fix = False
        if fix:
            up = None if st_up is None else [sorted(set(a) & set(b)) for a, b in zip(st_up, cut)]
        else:
            up = cut
        if not fix and low is not None and up[:self.n] == low[:self.n]:
            fix = True
        assert up is None or low is None or contains(up, low)
        assert not (up is None and low is not None)
        self.up, self.low, self.fix = up, low, fix


GCC_EVENTS = ['dom', 'val', 'minmax', 'min', 'max', 'none']


def gcc_states(xdoms, keys, cdoms, seqs):
    """The expectations after posting and after every step of seqs (steps
    over the vector Xs then counts)."""
    n = len(xdoms)

    def consistencies(cur):
        front = gcc_front(cur[:n], keys, cur[n:])
        if any(not d for d in front):
            return None, None, None
        sols = gcc_solutions(front[:n], keys, front[n:])
        low = projection(front, sols)
        up = gcc_relaxed_upper(cur[:n], keys, cur[n:])
        if low is not None:
            assert up is not None and contains(up, low) and contains(front, up)
            if all(d == list(range(d[0], d[-1] + 1)) for d in front[n:]):
                assert up[:n] == low[:n]
        return front, up, low

    def state(front, low, chains):
        st = State()
        if front is not None and all(len(d) == 1 for d in front[:n]):
            # Exact once every X is fixed: the counts take the tallies, or
            # the constraint fails.
            st.add('gsound', low, low)
        else:
            st.add('gsound', front, low)
        for ev, ch in chains:
            st.add(f"gdc({ev})", ch.up, ch.low)
        return st

    doms = xdoms + cdoms
    front, up0, low0 = consistencies(doms)
    chains = [(ev, GccChain(ev, n)) for ev in GCC_EVENTS]
    for _, ch in chains:
        ch.post(up0, low0)
    post = state(front, low0, chains)
    if front is None or up0 is None:
        return post, []
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        chains = [(ev, GccChain(ev, n)) for ev in GCC_EVENTS]
        for _, ch in chains:
            ch.post(up0, low0)
        seq_states = []
        for i, nar in steps:
            cur[i] = narrow(cur[i], nar)
            front, up, low = consistencies(cur)
            for _, ch in chains:
                ch.step(i, nar, up, low)
            seq_states.append((i, nar, state(front, low, chains)))
            if front is None or all(ch.up is None for _, ch in chains):
                break
        out.append(seq_states)
    return post, out


def gcc_event_spread(xdoms, keys, cdoms, seqs):
    """How many pairs of wake-up events have different expectations, summed
    over the states of seqs."""
    _, states = gcc_states(xdoms, keys, cdoms, seqs)
    spread = 0
    for seq in states:
        for _, _, st in seq:
            expect = {}
            for classes, e in st.refs:
                for c in classes:
                    expect[c] = e
            # The rare differences count most: an event of dom alone (a value
            # removed from inside a domain), of minmax without val.
            e = {ev: expect[f"gdc({ev})"] for ev in GCC_EVENTS}
            spread += sum(1 for a, b in itertools.combinations(GCC_EVENTS, 2) if e[a] != e[b])
            spread += 10 * (e['dom'] != e['minmax']) + 10 * (e['minmax'] != e['val'])
    return spread


def random_gcc_instance(rng):
    """2 to 5 variables over a window of values around 1 to 4 keys, with
    holes, negative values and values outside the keys (now and then a
    variable without any key).  Per key a fixed count or an interval:
    loose ones, often from 0 and now and then reaching past the number of
    variables, or tight ones around the tallies of a hidden assignment
    (which then fixes or nearly fixes most counts, so that a narrowing
    sets off a chain of prunings)."""
    n = rng.choice([2, 3, 3, 4, 4, 5, 5])
    nkeys = rng.choice([1, 2, 3, 3, 4, 4, 4])
    lo = rng.randint(-9, 5)
    window = list(range(lo, lo + nkeys + rng.randint(1, 4)))
    keys = rng.sample(window, nkeys)
    others = [v for v in range(lo - 3, lo + len(window) + 3) if v not in keys]
    tight = rng.random() < 0.4
    hidden = [rng.choice(keys) for _ in range(n)]
    xdoms = []
    for j in range(n):
        r = rng.random()
        if r < 0.08:
            d = {rng.choice(keys if rng.random() < 0.8 else others)}
        else:
            d = set(rng.sample(keys, rng.randint(1 if r < 0.95 else 0, nkeys)))
            if tight:
                d |= {hidden[j]} | set(rng.sample(keys, min(nkeys, 2)))
            if rng.random() < (0.3 if tight else 0.6):
                d |= set(rng.sample(others, rng.randint(1, 2)))
            if not d:
                d = {rng.choice(others)}
        xdoms.append(sorted(d))
    cdoms = []
    for k in keys:
        r = rng.random()
        if tight:
            t = hidden.count(k)
            if r < 0.5:
                cdoms.append([t])
            else:
                a = max(0, t - rng.randint(0, 1))
                cdoms.append(list(range(a, t + rng.randint(0 if a < t else 1, 1) + 1)))
        elif r < 0.25:
            c = rng.randint(0, min(n, 3))
            cdoms.append([c])
        else:
            a = 0 if rng.random() < 0.5 else rng.randint(0, n - 1)
            b = rng.randint(a + 1, n + (2 if rng.random() < 0.2 else 0))
            cdoms.append(list(range(a, b + 1)))
    return xdoms, keys, cdoms


def random_var_narrowing(rng, dom, proj):
    """Restricts a variable so as to tell the wake-up events apart: fixes
    it, removes one value from inside its domain (an event of dom alone),
    moves a bound leaving two values or more (minmax, and min or max), or
    keeps a random part."""
    base = proj if proj and rng.random() < 0.8 else dom
    r = rng.random()
    inner = [v for v in base if dom[0] < v < dom[-1]]
    if r < 0.2 or len(dom) == 1:
        return ('set', [rng.choice(base)])
    if r < 0.5 and inner:
        v = rng.choice(inner)
        return ('set', [x for x in dom if x != v])
    if r < 0.65 and len(dom) > 2:
        return ('ge', rng.choice(dom[1:-1]))
    if r < 0.8 and len(dom) > 2:
        return ('le', rng.choice(dom[1:-1]))
    return random_narrowing(rng, dom, proj)


def random_count_narrowing(rng, dom, proj):
    """Restricts a count: fixes it, moves a bound, or (now and then) makes a
    hole inside it."""
    base = proj if proj and rng.random() < 0.8 else dom
    r = rng.random()
    if r < 0.35 or len(dom) == 1:
        return ('set', [rng.choice(base)])
    if r < 0.6:
        return ('ge', rng.choice(dom[1:]))
    if r < 0.85:
        return ('le', rng.choice(dom[:-1]))
    if len(dom) >= 3:
        v = rng.choice(dom[1:-1])
        return ('set', [c for c in dom if c != v])
    return ('set', [rng.choice(base)])


def random_vector_sequences(rng, doms, sols, counts, nseqs=3, longest=4):
    """nseqs sequences of one to longest narrowings of the vector doms,
    whose positions in counts are narrowed as counts, the others as
    variables."""
    seqs = []
    for _ in range(nseqs):
        cur = [list(d) for d in doms]
        steps = []
        for _ in range(rng.randint(1, longest)):
            left = within(sols, cur)
            proj = projection(cur, left)
            cand = [i for i in range(len(cur)) if len(cur[i]) > 1] or list(range(len(cur)))
            i = rng.choice(cand)
            p = proj[i] if proj else []
            if i in counts:
                nar = random_count_narrowing(rng, cur[i], p)
            else:
                nar = random_var_narrowing(rng, cur[i], p)
            steps.append((i, nar))
            cur[i] = narrow(cur[i], nar)
            if not cur[i]:
                break
        seqs.append(steps)
    return seqs


# Group, label, goal, class, main variant (every labeling, seqlab),
# entailment checked.  Vs is the vector Xs then the counts; Keys the keys.
GCC_VARIANTS = [
    ('global', "global_cardinality('Xs', 'Pairs')", "oracle_gcc(Vs, Keys, none)", 'gdc(dom)', True, True),
    ('global', "global_cardinality('Xs', 'Pairs', [consistency(global)])",
     "oracle_gcc(Vs, Keys, [consistency(global)])", 'gdc(dom)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [consistency(domain)])",
     "oracle_gcc(Vs, Keys, [consistency(domain)])", 'gdc(dom)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [on(dom)])",
     "oracle_gcc(Vs, Keys, [on(dom)])", 'gdc(dom)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [on(val)])",
     "oracle_gcc(Vs, Keys, [on(val)])", 'gdc(val)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [consistency(global), on(minmax)])",
     "oracle_gcc(Vs, Keys, [consistency(global), on(minmax)])", 'gdc(minmax)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [on(min)])",
     "oracle_gcc(Vs, Keys, [on(min)])", 'gdc(min)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [consistency(domain), on(max)])",
     "oracle_gcc(Vs, Keys, [consistency(domain), on(max)])", 'gdc(max)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [on(none)])",
     "oracle_gcc(Vs, Keys, [on(none)])", 'gdc(none)', False, True),
    ('global', "oracle_gcc_table('Vs', 'Keys')", "oracle_gcc_table(Vs, Keys)", 'gdc(dom)', False, False),
    ('bounds', "global_cardinality('Xs', 'Pairs', [consistency(bounds)])",
     "oracle_gcc(Vs, Keys, [consistency(bounds)])", 'gdc(minmax)', True, True),
    ('bounds', "global_cardinality('Xs', 'Pairs', [consistency(bound)])",
     "oracle_gcc(Vs, Keys, [consistency(bound)])", 'gdc(minmax)', False, True),
    ('bounds', "global_cardinality('Xs', 'Pairs', [consistency(bounds), on(dom)])",
     "oracle_gcc(Vs, Keys, [consistency(bounds), on(dom)])", 'gdc(dom)', False, True),
    ('bounds', "global_cardinality('Xs', 'Pairs', [consistency(bounds), on(val)])",
     "oracle_gcc(Vs, Keys, [consistency(bounds), on(val)])", 'gdc(val)', False, True),
    ('bounds', "global_cardinality('Xs', 'Pairs', [consistency(bound), on(none)])",
     "oracle_gcc(Vs, Keys, [consistency(bound), on(none)])", 'gdc(none)', False, True),
    # Which of the two options wins is not promised: held to the weaker.
    ('bounds', "global_cardinality('Xs', 'Pairs', [on(none), consistency(bounds)])",
     "oracle_gcc(Vs, Keys, [on(none), consistency(bounds)])", 'gdc(none)', False, True),
    ('local', "global_cardinality('Xs', 'Pairs', [consistency(local)])",
     "oracle_gcc(Vs, Keys, [consistency(local)])", 'gsound', True, True),
    ('local', "global_cardinality('Xs', 'Pairs', [consistency(value)])",
     "oracle_gcc(Vs, Keys, [consistency(value)])", 'gsound', False, True),
    ('local', "global_cardinality('Xs', 'Pairs', [consistency(local), on(dom)])",
     "oracle_gcc(Vs, Keys, [consistency(local), on(dom)])", 'gsound', False, True),
    ('local', "global_cardinality('Xs', 'Pairs', [consistency(value), on(minmax)])",
     "oracle_gcc(Vs, Keys, [consistency(value), on(minmax)])", 'gsound', False, True),
    ('local', "oracle_gcc_decomposition('Vs', 'Keys')", "oracle_gcc_decomposition(Vs, Keys)", 'gsound', False, False),
    ('mutant', "oracle_gcc_decomposition('Vs', 'Keys')", "oracle_gcc_decomposition(Vs, Keys)", 'gsound', True, False),
]

# Variants that break one check each on purpose (the harness must reject
# them on a sound instance): a constraint that leaves the counts unfixed
# after the Xs are labeled, and one whose posting reports an entailment
# while non-solutions are left.
GCC_BROKEN = [
    ('gcc_unfixed', "oracle_gcc_keys_only('Vs', 'Keys')", "Vs", "Keys", "oracle_gcc_keys_only(Vs, Keys)",
     'gsound', "[labelings([lab([leftmost,up],false,oracle_gcc_xs)])]"),
    ('gcc_entailed', "with_entailed(oracle_gcc_decomposition('Vs', 'Keys'))", "Vs", "Keys",
     "(oracle_gcc_decomposition(Vs, Keys), oracle_entailed_noise)", 'gsound',
     "[labelings([]),entail_box]"),
    ('nvalue_unfixed', "oracle_nvalue_domains_only('N', 'Xs')", "[N|Xs]", "_",
     "oracle_nvalue_domains_only(N, Xs)", 'nsound', "[labelings([lab([ff,up],false,oracle_nvalue_xs)])]"),
    ('nvalue_entailed', "with_entailed(oracle_nvalue_decomposition('N', 'Xs'))", "[N|Xs]", "_",
     "(oracle_nvalue_decomposition(N, Xs), oracle_entailed_noise)", 'nsound',
     "[labelings([]),entail_box]"),
]

NVALUE_VARIANTS = [
    ('nvalue', "nvalue('N', 'Xs')", "nvalue(N, Xs)", 'nsound', True, True),
    ('nvalue', "oracle_nvalue_table('N', 'Xs')", "oracle_nvalue_table(N, Xs)", 'nsound', False, False),
    ('nvalue', "oracle_nvalue_decomposition('N', 'Xs')", "oracle_nvalue_decomposition(N, Xs)", 'nsound', False, False),
    ('nvalue_mutant', "oracle_nvalue_decomposition('N', 'Xs')", "oracle_nvalue_decomposition(N, Xs)",
     'nsound', True, False),
]


def card_variant_lines(variants, vector, data, part):
    """The variants of a family whose vector is not Xs itself: vector and
    data are the variable terms of the goals; part names the predicate
    that picks the Xs out of the vector (labeled alone by the main
    variants, which must fix the rest)."""
    lines = []
    for (group, label, goal, cls, main, entail), labs in zip(variants, variant_labelings(v[4] for v in variants)):
        if main and not group.endswith('mutant'):
            labs = labs + [f"lab([ff,down],false,{part})", f"lab([leftmost,up],true,{part})"]
        opts = [f"labelings([{','.join(labs)}])"]
        if main and not group.endswith('mutant'):
            opts.append("seqlab")
        if entail:
            opts.append("entail_box")
        lines.append(f"oracle_variant({group}, v({label}, {vector}, {data}, {goal}, {cls}, [{','.join(opts)}])).")
    return lines


def nvalue_solutions(ndom, xdoms):
    """Every (N, X1, ..., Xn) with N the number of distinct values among
    the Xs, within the domains, ascending."""
    nset = set(ndom)
    out = []
    for xs in itertools.product(*xdoms):
        d = len(set(xs))
        if d in nset:
            out.append((d,) + xs)
    return sorted(out)


def max_matching(doms):
    """The size of a maximum matching of variables to values (augmenting
    paths)."""
    mate = {}

    def augment(i, seen):
        for v in doms[i]:
            if v not in seen:
                seen.add(v)
                if v not in mate or augment(mate[v], seen):
                    mate[v] = i
                    return True
        return False

    return sum(1 for i in range(len(doms)) if augment(i, set()))


def distinct_counts(xdoms):
    return sorted({len(set(xs)) for xs in itertools.product(*xdoms)})


def check_max_matching(rng):
    """The matching size against the largest number of distinct values of
    an assignment, by brute force."""
    for _ in range(2000):
        n = rng.randint(1, 5)
        doms = [sorted(rng.sample(range(-2, 4), rng.randint(1, 4))) for _ in range(n)]
        assert max_matching(doms) == distinct_counts(doms)[-1], doms


def oracle_file_head(family, about):
    """The first lines of a generated test file: who wrote it, the comment
    lines `about` it, library(clpfd) and the shared checks."""
    return (["% Generated by tools/gen_global_oracle.py " + family + ": do not edit by hand."] + about +
            ["", ":- use_module(library(clpfd)).", "", ":- include('shared/oracle_lib.pl').", ""])


def solutions_about(constraints):
    """The comment lines about a family whose instances are checked against
    their solutions alone."""
    return [f"% {constraints} on small random instances against their solutions",
            "% computed by brute force (how: the generator's documentation); the",
            "% checks are those of shared/oracle_lib.pl."]


def oracle_file_start(family, about, prolog, variants):
    """The lines of a generated test file up to its instances: its head,
    the family's Prolog text and the lines of its variants."""
    return oracle_file_head(family, about) + prolog.strip("\n").split("\n") + [""] + variants + [""]


def narrowing_walk(doms, seqs, state, together=None, chain=False):
    """The states after posting and after each narrowing of each sequence.
    A narrowing of position i narrows every position of together(i) (the
    positions that hold the same variable; i alone by default); a sequence
    stops at the first empty domain.  chain: each state is made from the
    one before it (an upper chain), state(cur, (i, nar)) after a
    narrowing, the chain started again by state(cur) (not kept) at the
    start of each sequence."""
    post = state(doms)
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        if chain:
            state(cur)
        seq_states = []
        for i, nar in steps:
            for p in (together(i) if together else [i]):
                cur[p] = narrow(cur[p], nar)
            seq_states.append((i, nar, state(cur, (i, nar)) if chain else state(cur)))
            if not cur[i]:
                break
        out.append(seq_states)
    return post, out


def front_states(doms, sols, seqs, cls, front_of):
    """Class cls (one of the sound classes): within the front end's domains
    front_of(cur), containing the projection of the solutions left; exact
    once every variable is fixed."""
    def state(cur):
        st = State()
        front = front_of(cur)
        if any(not d for d in front):
            st.add(cls, None, None)
            return st
        low = projection(cur, within(sols, cur))
        if all(len(d) == 1 for d in front):
            st.add(cls, low, low)
        else:
            st.add(cls, front, low)
        return st

    return narrowing_walk(doms, seqs, state)


def sampled_instances(rng, count, draw, solve, doms_of):
    """count pairs (instance, narrowing sequences): draw(rng) gives an
    instance or None (not wanted), solve(instance) its solutions.  Those
    with over 40 solutions are dropped, and three in four of those with
    none."""
    base = []
    while len(base) < count:
        inst = draw(rng)
        if inst is None:
            continue
        sols = solve(inst)
        if len(sols) > 40 or (not sols and rng.random() < 0.75):
            continue
        seqs = random_vector_sequences(rng, doms_of(inst), sols, [], nseqs=3, longest=4)
        base.append((inst, seqs))
    return base


def with_far_copies(base, group, far_copy):
    """(group, instance, original) for each instance of base, every fifth
    followed by (group_far, its far copy, itself): far_copy(k, instance)
    for the k-th copy."""
    for k, inst in enumerate(base):
        yield group, inst, inst
        if k % 5 == 0:
            yield group + '_far', far_copy(k // 5, inst), inst


def add_instance(instances, tests, group, doms, sols, post_states, data):
    """Appends instance len(instances) + 1 of group (its sequences apart)
    and its test; returns its identifier.  post_states: the expectations
    after posting and the narrowing sequences with theirs."""
    ident = len(instances) + 1
    assert all(FD_MIN <= v <= FD_MAX for d in doms for v in d)
    post, states = post_states
    instances.append(instance_text(ident, group, doms, sols, post, states, data=data, apart=True))
    tests.append(f"test(oracle_{group}_{ident}) :- oracle_run({ident}, {group}).")
    return ident


def sound_variant_lines(variants, cls):
    """The oracle_variant facts of variants (group, label, goal, main,
    entail_box) held to class cls: classed_variant_lines'."""
    return classed_variant_lines([(group, label, goal, cls, main, entail)
                                  for group, label, goal, main, entail in variants])


def classed_variant_lines(variants, main_extra=()):
    """The oracle_variant facts of variants (group, label, goal, class,
    main, entail_box), each held to its class, on the vector Vs and the
    instance's Data: a main variant runs every labeling, then the
    labelings main_extra, and seqlab, the others one labeling each in
    turn."""
    lines = []
    for (group, label, goal, cls, main, entail), labs in zip(variants, variant_labelings(v[4] for v in variants)):
        if main:
            labs = labs + list(main_extra)
        opts = [f"labelings([{','.join(labs)}])"]
        if main:
            opts.append("seqlab")
        if entail:
            opts.append("entail_box")
        qlabel = "'" + label.replace("'", "") + "'"
        lines.append(f"oracle_variant({group}, v({qlabel}, Vs, Data, {goal}, {cls}, [{','.join(opts)}])).")
    return lines


def rejected_tests(about, broken):
    """The tests that the harness rejects each broken variant (group) on
    the instance broken[group], after the comment lines `about` them."""
    lines = list(about)
    for group, ident in sorted(broken.items()):
        assert ident is not None, group
        lines.append(f"test(oracle_{group}_rejected) :- oracle_rejected({ident}, {group}).")
    return lines


def oracle_file_text(lines, instances, tests, rejects=(), every=None):
    """The text of a generated test file: its lines up to the instances
    (head, Prolog, variants), the instances, then the tests: the
    rejections first (when any), then the tests of the instances, under
    the line "Every instance, under every variant of `every`" when
    given."""
    lines = lines + ["% ---- Instances ----", ""] + instances + ["", "% ---- Tests ----", ""]
    if rejects:
        lines += list(rejects) + [""]
    if every is not None:
        lines.append(f"% Every instance, under every variant of {every}.")
    lines += tests
    return "\n".join(lines) + "\n"


def nvalue_states(ndom, xdoms, seqs):
    """Soundness only: the domains within the state's (the constraint only
    removes values) and containing the projection of the solutions left."""
    def state(cur):
        st = State()
        if any(not d for d in cur):
            st.add('nsound', None, None)
            return st
        sols = nvalue_solutions(cur[0], cur[1:])
        low = projection(cur, sols)
        # Exact once every X is fixed: N takes the number of distinct
        # values, or the constraint fails.
        st.add('nsound', low if all(len(d) == 1 for d in cur[1:]) else cur, low)
        return st

    doms = [ndom] + xdoms
    return narrowing_walk(doms, seqs, state)


def random_nvalue_instance(rng):
    """2 to 5 variables drawing from a small pool of values (with holes and
    negative values; a singleton now and then), and N fixed, an interval
    (from 0 to past n), an interval with a hole, or 0..n+1 (no restriction)."""
    n = rng.choice([2, 3, 3, 4, 4, 5, 5])
    lo = rng.randint(-7, 4)
    pool = sorted(rng.sample(range(lo, lo + 8), rng.randint(2, 6)))
    xdoms = []
    for _ in range(n):
        if rng.random() < 0.12:
            xdoms.append([rng.choice(pool)])
        else:
            xdoms.append(sorted(rng.sample(pool, rng.randint(1, min(len(pool), 4 if n < 5 else 3)))))
    r = rng.random()
    if r < 0.25:
        ndom = [rng.randint(1, n)]
    elif r < 0.6:
        a = rng.randint(0, n - 1)
        ndom = list(range(a, rng.randint(a + 1, n + 1) + 1))
    elif r < 0.8:
        a = rng.randint(0, n - 1)
        b = rng.randint(a + 2, n + 2)
        hole = rng.randint(a + 1, b - 1)
        ndom = [v for v in range(a, b + 1) if v != hole]
    else:
        ndom = list(range(0, n + 2))
    return ndom, xdoms


def gen_gcc():
    rng = random.Random(20261219)
    check_interval_matching(rng)
    check_max_matching(rng)
    lines = oracle_file_head("gcc", [
        "% global_cardinality/2,3 (every consistency, some on/1 options) and",
        "% nvalue/2 on small random instances against their solutions and",
        "% expected domains computed by brute force (how: the generator's",
        "% documentation); the checks are those of shared/oracle_lib.pl.",
    ])
    lines += GCC_PROLOG.strip("\n").split("\n")
    lines.append("")
    lines += card_variant_lines(GCC_VARIANTS, "Vs", "Keys", "oracle_gcc_xs")
    lines += card_variant_lines(NVALUE_VARIANTS, "[N|Xs]", "_", "oracle_nvalue_xs")
    lines += card_variant_lines(ALIAS_VARIANTS[:5], "Vs", "Data", "oracle_gcc_alias_xs")
    lines += card_variant_lines(ALIAS_VARIANTS[5:], "[N|Xs]", "_", "oracle_nvalue_xs")
    for group, label, vector, data, goal, cls, opts in GCC_BROKEN:
        lines.append(f"oracle_variant({group}, v({label}, {vector}, {data}, {goal}, {cls}, {opts})).")
    lines.append("")

    tests = []
    instances = []
    ident = 0
    transforms = [
        lambda v, lo, hi: v + FD_MAX - hi,
        lambda v, lo, hi: v + FD_MIN - lo,
        lambda v, lo, hi: v + 2**27 + 5,
        lambda v, lo, hi: v * 1048583,
    ]

    # Global cardinality: few enough solutions to list; some instances
    # without any.
    base = []
    while len(base) < 150:
        xdoms, keys, cdoms = random_gcc_instance(rng)
        sols = gcc_solutions(xdoms, keys, cdoms)
        if len(sols) > 40 or (not sols and rng.random() < 0.75):
            continue
        n = len(xdoms)
        # Of several draws of sequences, the one whose states tell the most
        # wake-up events apart.
        draws = [random_vector_sequences(rng, xdoms + cdoms, sols, range(n, n + len(cdoms)))
                 for _ in range(8)]
        seqs = max(draws, key=lambda seqs: gcc_event_spread(xdoms, keys, cdoms, seqs))
        base.append((xdoms, keys, cdoms, sols, seqs))
    work = []
    for k, (xdoms, keys, cdoms, sols, seqs) in enumerate(base):
        work.append((xdoms, keys, cdoms, seqs))
        if k % 5 == 0:
            # The keys and the Xs' values moved to either end of the small
            # integers, by about 2^27, or spread; the counts stay.
            t = transforms[(k // 5) % len(transforms)]
            n = len(xdoms)
            lo = min([d[0] for d in xdoms] + keys)
            hi = max([d[-1] for d in xdoms] + keys)
            f = lambda v, t=t, lo=lo, hi=hi: t(v, lo, hi)
            work.append(([[f(v) for v in d] for d in xdoms], [f(k2) for k2 in keys], cdoms,
                         [[(i, transform_narrowing(nar, f) if i < n else nar) for i, nar in steps]
                          for steps in seqs]))
    gcc_ids = []
    for xdoms, keys, cdoms, seqs in work:
        ident += 1
        assert all(FD_MIN <= v <= FD_MAX for d in xdoms for v in d)
        sols = gcc_solutions(xdoms, keys, cdoms)
        post, states = gcc_states(xdoms, keys, cdoms, seqs)
        for group in ('global', 'bounds', 'local'):
            tests.append(f"test(oracle_gcc_{group}_{ident}) :- oracle_run({ident}, {group}).")
        instances.append(instance_text(ident, 'gcc', xdoms + cdoms, sols, post, states,
                                       data=sol_text(keys), apart=True))
        gcc_ids.append((ident, xdoms, keys, cdoms, sols))

    # nvalue: the same, and the data of the check with N fresh: the size of
    # a maximum matching and every number of distinct values the Xs can
    # take.
    nv_base = []
    while len(nv_base) < 100:
        ndom, xdoms = random_nvalue_instance(rng)
        sols = nvalue_solutions(ndom, xdoms)
        if len(sols) > 40 or (not sols and rng.random() < 0.75):
            continue
        # (Over the vector [N|Xs]: N, at 0, is narrowed like a count.)
        seqs = random_vector_sequences(rng, [ndom] + xdoms, sols, [0])
        nv_base.append((ndom, xdoms, seqs))
    nv_work = []
    for k, (ndom, xdoms, seqs) in enumerate(nv_base):
        nv_work.append((ndom, xdoms, seqs))
        if k % 5 == 0:
            t = transforms[(k // 5) % len(transforms)]
            lo = min(d[0] for d in xdoms)
            hi = max(d[-1] for d in xdoms)
            f = lambda v, t=t, lo=lo, hi=hi: t(v, lo, hi)
            nv_work.append((ndom, [[f(v) for v in d] for d in xdoms],
                            [[(i, transform_narrowing(nar, f) if i > 0 else nar) for i, nar in steps]
                             for steps in seqs]))
    nv_ids = []
    for ndom, xdoms, seqs in nv_work:
        ident += 1
        assert all(FD_MIN <= v <= FD_MAX for d in xdoms for v in d)
        sols = nvalue_solutions(ndom, xdoms)
        post, states = nvalue_states(ndom, xdoms, seqs)
        m = max_matching(xdoms)
        counts = distinct_counts(xdoms)
        assert m == counts[-1]
        tests.append(f"test(oracle_nvalue_{ident}) :- oracle_run({ident}, nvalue).")
        tests.append(f"test(oracle_nvalue_free_{ident}) :- oracle_nvalue_free({ident}, nvalue).")
        instances.append(instance_text(ident, 'nvalue', [ndom] + xdoms, sols, post, states,
                                       data=f"nv({m},{sol_text(counts)})", apart=True))
        nv_ids.append((ident, ndom, xdoms, sols))

    ident = gen_alias_instances(ident, instances, tests)

    # Deliberately wrong expectations and broken variants: the checks must
    # reject each.
    mutants = []
    for what, group, doms, sols, post, states, data in gcc_mutants(gcc_ids) + nvalue_mutants(nv_ids):
        ident += 1
        instances.append(instance_text(ident, 'mutant', doms, sols, post, states, data=data, apart=True))
        mutants.append((what, f"oracle_rejected({ident}, {group})"))
    for what, goal in broken_variant_checks(gcc_ids, nv_ids):
        mutants.append((what, goal))
    rejects = []
    for k, (what, goal) in enumerate(mutants, 1):
        rejects.append(f"% {what}")
        rejects.append(f"test(oracle_gcc_rejects_{k}) :- {goal}.")

    rejects = ["% The harness rejects expectations known to be wrong (checked by the",
               "% decompositions) and variants known to be broken."] + rejects
    return oracle_file_text(lines, instances, tests, rejects, every="each group")


def gcc_mutants(gcc_ids):
    """Copies of feasible gcc instances with one expectation made wrong,
    checked against the decomposition (class gsound)."""
    feasible = [g for g in gcc_ids if len(g[4]) >= 2]
    out = []
    kinds = ['drop_x', 'drop_count', 'missing_solution', 'extra_solution', 'expect_failure', 'wrong_step']
    for k, kind in enumerate(kinds):
        cand = feasible[k * 7 % len(feasible):] + feasible
        for ident, xdoms, keys, cdoms, sols in cand:
            n = len(xdoms)
            doms = xdoms + cdoms
            low = projection(doms, sols)
            # A variable (an X for drop_x, a count for drop_count) with two
            # values in solutions.
            want = range(n) if kind != 'drop_count' else range(n, len(doms))
            split = [i for i in want if len(low[i]) > 1]
            if split:
                break
        i = split[0]
        post, states = gcc_states(xdoms, keys, cdoms, [])
        front = gcc_front(xdoms, keys, cdoms)
        st = State()
        if kind in ('drop_x', 'drop_count'):
            wrong = [list(d) for d in front]
            wrong[i] = [v for v in wrong[i] if v != low[i][0]]
            st.add('gsound', wrong, None)
            post = st
            what = ("a value of a solution missing from an X's expectation" if kind == 'drop_x'
                    else "a value of a solution missing from a count's expectation")
        elif kind == 'missing_solution':
            sols = sols[1:]
            what = "a solution missing"
        elif kind == 'extra_solution':
            extra = tuple(d[0] for d in front)
            if extra in sols:
                extra = sols[0][:n] + tuple(c + 1 for c in sols[0][n:])
            sols = sorted(sols + [extra])
            what = "a solution too many"
        elif kind == 'expect_failure':
            st.add('gsound', None, None)
            post = st
            what = "failure expected of a consistent posting"
        else:
            # Fixing a variable that has two values in solutions, expected
            # to change nothing.
            states = [[(i, ('set', [low[i][0]]), post)]]
            what = "a narrowing step expected to change nothing"
        out.append((what, 'mutant', doms, sols, post, states, sol_text(keys)))
    return out


def nvalue_mutants(nv_ids):
    feasible = [g for g in nv_ids if len(g[3]) >= 2]
    out = []
    kinds = ['drop_x', 'drop_n', 'missing_solution', 'extra_solution', 'expect_failure']
    for k, kind in enumerate(kinds):
        cand = feasible[k * 5 % len(feasible):] + feasible
        for ident, ndom, xdoms, sols in cand:
            doms = [ndom] + xdoms
            low = projection(doms, sols)
            want = range(1, len(doms)) if kind != 'drop_n' else [0]
            split = [i for i in want if len(low[i]) > 1]
            if split:
                break
        i = split[0]
        post, states = nvalue_states(ndom, xdoms, [])
        st = State()
        data = f"nv({max_matching(xdoms)},{sol_text(distinct_counts(xdoms))})"
        if kind in ('drop_x', 'drop_n'):
            wrong = [list(d) for d in doms]
            wrong[i] = [v for v in wrong[i] if v != low[i][-1]]
            st.add('nsound', wrong, None)
            post = st
            what = ("a value of a solution missing from an X's expectation" if kind == 'drop_x'
                    else "a value of a solution missing from N's expectation")
        elif kind == 'missing_solution':
            sols = sols[:-1]
            what = "a solution of nvalue missing"
        elif kind == 'extra_solution':
            s = sols[0]
            extra = (s[0] + 1,) + s[1:] if s[0] + 1 in ndom else (s[0] - 1,) + s[1:]
            sols = sorted(sols + [extra])
            what = "a solution of nvalue too many"
        else:
            st.add('nsound', None, None)
            post = st
            what = "failure of nvalue expected of a consistent posting"
        out.append((what, 'nvalue_mutant', doms, sols, post, states, data))
    return out


def broken_variant_checks(gcc_ids, nv_ids):
    """Broken variants run on sound instances where each is sure to break
    its check: the counts (N) left unfixed by labeling the Xs; an
    entailment reported while the domains hold a non-solution."""
    out = []
    g = next(g for g in gcc_ids
             if g[4] and any(len(d) > 1 for d in gcc_front(g[1], g[2], g[3])[len(g[1]):]))
    out.append(("counts left unfixed by labeling the Xs", f"oracle_rejected({g[0]}, gcc_unfixed)"))
    g = next(g for g in gcc_ids if g[4] and box_size(projection(g[1] + g[3], g[4])) > len(g[4]))
    out.append(("an entailment reported while a non-solution is left",
                f"oracle_rejected({g[0]}, gcc_entailed)"))
    v = next(v for v in nv_ids if v[3] and len(v[1]) > 1)
    out.append(("N left unfixed by labeling the Xs", f"oracle_rejected({v[0]}, nvalue_unfixed)"))
    v = next(v for v in nv_ids if v[3] and box_size(projection([v[1]] + v[2], v[3])) > len(v[3]))
    out.append(("an entailment of nvalue reported while a non-solution is left",
                f"oracle_rejected({v[0]}, nvalue_entailed)"))
    # With N fresh, the decomposition bounds N by the number of values
    # rather than by the matching.
    v = next(v for v in nv_ids if len({x for d in v[2] for x in d}) > max_matching(v[2]))
    out.append(("a bound of N above the matching with N fresh",
                f"oracle_nvalue_free_rejected({v[0]}, oracle_nvalue_decomposition)"))
    return out


def box_size(doms):
    """The number of vectors within the domains (the leaves of a brute
    force's search)."""
    size = 1
    for d in doms:
        size *= len(d)
    return size


# ------------------------------------------------ shared variables

def alias_solutions(xdoms, keys, cdoms, links):
    """global_cardinality with the count of key k the variable X_links[k]
    itself: the assignments of the Xs whose tallies meet the counts, as
    tuples Xs then counts, ascending."""
    return sorted(s for s in gcc_solutions(xdoms, keys, cdoms)
                  if all(s[j] == s[len(xdoms) + k] for k, j in links.items()))


def alias_groups(n, nkeys, links):
    """The positions of the vector Xs then counts, grouped by variable."""
    groups = {j: [j] for j in range(n)}
    for k in range(nkeys):
        if k in links:
            groups[links[k]].append(n + k)
        else:
            groups[n + k] = [n + k]
    return list(groups.values())


def alias_states(xdoms, keys, cdoms, links, seqs):
    """Class gsound on instances with shared variables: within the front
    end's cuts of each variable (to the keys as an X, to 0..n as a count),
    containing the projection; exact once every X is fixed."""
    n = len(xdoms)
    groups = alias_groups(n, len(keys), links)

    def state(cur):
        st = State()
        front = gcc_front(cur[:n], keys, cur[n:])
        for g in groups:
            common = sorted(set.intersection(*[set(front[p]) for p in g]))
            for p in g:
                front[p] = common
        if any(not d for d in front):
            st.add('gsound', None, None)
            return st
        low = projection(front, alias_solutions(front[:n], keys, front[n:], links))
        st.add('gsound', low if all(len(d) == 1 for d in front[:n]) else front, low)
        return st

    doms = xdoms + cdoms
    return narrowing_walk(doms, seqs, state, lambda i: next(g for g in groups if i in g))


def random_alias_instance(rng):
    """2 to 5 variables over -1..n+1 and 1 to 4 keys within 0..n, each count
    either its own variable (an interval) or, half the time, one of the Xs
    (as in a magic series)."""
    n = rng.choice([2, 3, 3, 4, 4, 5])
    keys = rng.sample(range(0, n + 1), rng.randint(1, min(4, n + 1)))
    xdoms = []
    for _ in range(n):
        d = set(rng.sample(keys, rng.randint(1, len(keys))))
        d |= set(rng.sample(range(-1, n + 2), rng.randint(0, 2)))
        xdoms.append(sorted(d))
    links = {}
    cdoms = []
    for k in range(len(keys)):
        if rng.random() < 0.5:
            links[k] = rng.randrange(n)
            cdoms.append(list(xdoms[links[k]]))
        else:
            a = rng.randint(0, n - 1)
            cdoms.append(list(range(a, rng.randint(a, n + 1) + 1)))
    if not links:
        links[0] = rng.randrange(n)
        cdoms[0] = list(xdoms[links[0]])
    return xdoms, keys, cdoms, links


def alias_sequences(rng, doms, sols, groups, counts):
    """Narrowing sequences over the variables (one position of each group)."""
    heads = [g[0] for g in groups]
    seqs = []
    for _ in range(2):
        cur = [list(d) for d in doms]
        steps = []
        for _ in range(rng.randint(1, 3)):
            proj = projection(cur, within(sols, cur))
            cand = [i for i in heads if len(cur[i]) > 1] or heads
            i = rng.choice(cand)
            p = proj[i] if proj else []
            nar = random_count_narrowing(rng, cur[i], p) if i in counts else random_var_narrowing(rng, cur[i], p)
            steps.append((i, nar))
            for q in next(g for g in groups if i in g):
                cur[q] = narrow(cur[q], nar)
            if not cur[i]:
                break
        seqs.append(steps)
    return seqs


def nvalue_alias_states(xdoms, seqs):
    """nvalue(X1, [X1, ..., Xn]): class nsound over the vector [X1|Xs]."""
    def state(cur):
        st = State()
        if any(not d for d in cur):
            st.add('nsound', None, None)
            return st
        sols = [s for s in nvalue_solutions(cur[0], cur[1:]) if s[0] == s[1]]
        low = projection(cur, sols)
        st.add('nsound', low if all(len(d) == 1 for d in cur[1:]) else cur, low)
        return st

    doms = [xdoms[0]] + xdoms
    return narrowing_walk(doms, seqs, state, lambda i: [0, 1] if i in (0, 1) else [i])


ALIAS_VARIANTS = [
    ('alias', "shared(global_cardinality('Xs', 'Pairs'))", "oracle_gcc_alias(Vs, Data, none)",
     'gsound', True, False),
    ('alias', "shared(global_cardinality('Xs', 'Pairs', [consistency(bounds)]))",
     "oracle_gcc_alias(Vs, Data, [consistency(bounds)])", 'gsound', False, False),
    ('alias', "shared(global_cardinality('Xs', 'Pairs', [consistency(local)]))",
     "oracle_gcc_alias(Vs, Data, [consistency(local)])", 'gsound', False, False),
    ('alias', "shared(global_cardinality('Xs', 'Pairs', [on(val)]))",
     "oracle_gcc_alias(Vs, Data, [on(val)])", 'gsound', False, False),
    ('alias', "shared(oracle_gcc_decomposition('Vs', 'Keys'))",
     "oracle_gcc_alias(Vs, Data, decomposition)", 'gsound', False, False),
    ('nvalue_alias', "nvalue('N', ['N'|'Xs'])", "oracle_nvalue_alias(nvalue, N, Xs)", 'nsound', True, False),
    ('nvalue_alias', "oracle_nvalue_decomposition('N', ['N'|'Xs'])",
     "oracle_nvalue_alias(oracle_nvalue_decomposition, N, Xs)", 'nsound', False, False),
]


def gen_alias_instances(ident, instances, tests):
    """Instances whose variables occur twice: a count that is one of the
    Xs, N one of the Xs.  Returns the last identifier used."""
    rng = random.Random(20261220)
    made = 0
    while made < 40:
        xdoms, keys, cdoms, links = random_alias_instance(rng)
        sols = alias_solutions(xdoms, keys, cdoms, links)
        if len(sols) > 40 or (not sols and rng.random() < 0.8):
            continue
        made += 1
        ident += 1
        n = len(xdoms)
        groups = alias_groups(n, len(keys), links)
        seqs = alias_sequences(rng, xdoms + cdoms, sols, groups, range(n, n + len(keys)))
        post, states = alias_states(xdoms, keys, cdoms, links, seqs)
        data = f"alias({sol_text(keys)},[{','.join(f'{k + 1}-{j + 1}' for k, j in sorted(links.items()))}])"
        instances.append(instance_text(ident, 'alias', xdoms + cdoms, sols, post, states, data=data, apart=True))
        tests.append(f"test(oracle_gcc_alias_{ident}) :- oracle_run({ident}, alias).")
    made = 0
    while made < 25:
        n = rng.choice([2, 3, 3, 4, 4, 5])
        xdoms = [sorted(set(rng.sample(range(0, n + 2), rng.randint(1, 3)))) for _ in range(n)]
        sols = [s for s in nvalue_solutions(xdoms[0], xdoms) if s[0] == s[1]]
        if len(sols) > 40 or (not sols and rng.random() < 0.8):
            continue
        made += 1
        ident += 1
        doms = [xdoms[0]] + xdoms
        seqs = alias_sequences(rng, doms, sols, [[0, 1]] + [[i] for i in range(2, n + 1)], [0])
        post, states = nvalue_alias_states(xdoms, seqs)
        instances.append(instance_text(ident, 'nvalue_alias', doms, sols, post, states, apart=True))
        tests.append(f"test(oracle_nvalue_alias_{ident}) :- oracle_run({ident}, nvalue_alias).")
    return ident


# The Prolog of the family's file: how the variants post, the references
# the harness is checked with, the broken variants and the check of
# nvalue/2 with N fresh.
GCC_PROLOG = r"""
% oracle_gcc(+Vs, +Keys, +Options): global_cardinality/3 (/2 when Options
% is none) on the vector Vs, the Xs followed by one count per key of Keys
% (in the order of Keys).
oracle_gcc(Vs, Keys, Options) :-
        oracle_gcc_parts(Vs, Keys, Xs, Cs),
        oracle_pairs(Keys, Cs, Pairs),
        (   Options == none -> global_cardinality(Xs, Pairs)
        ;   global_cardinality(Xs, Pairs, Options)
        ).

% oracle_gcc_xs(+Keys, +Vs, -Xs): the Xs of the vector Vs (labeled alone,
% they must fix the counts).
oracle_gcc_xs(Keys, Vs, Xs) :- oracle_gcc_parts(Vs, Keys, Xs, _).

oracle_gcc_parts(Vs, Keys, Xs, Cs) :-
        length(Keys, K), length(Vs, L), N is L - K,
        oracle_split(N, Vs, Xs, Cs).

oracle_split(0, Cs, [], Cs) :- !.
oracle_split(N, [V|Vs], [V|Xs], Cs) :- N1 is N - 1, oracle_split(N1, Vs, Xs, Cs).

oracle_pairs([], [], []).
oracle_pairs([K|Ks], [C|Cs], [K-C|Ps]) :- oracle_pairs(Ks, Cs, Ps).

% oracle_gcc_decomposition(+Vs, +Keys): each X a key, each count the sum of
% the reified equalities of the Xs to its key.  Sound, exact once the Xs
% are fixed: it checks the harness and the expectations of class gsound.
oracle_gcc_decomposition(Vs, Keys) :-
        oracle_gcc_keys_only(Vs, Keys),
        oracle_gcc_parts(Vs, Keys, Xs, Cs),
        oracle_gcc_sums(Keys, Cs, Xs).

oracle_gcc_sums([], [], _).
oracle_gcc_sums([K|Ks], [C|Cs], Xs) :-
        oracle_eq_bools(Xs, K, Bs),
        sum(Bs, #=, C),
        oracle_gcc_sums(Ks, Cs, Xs).

oracle_eq_bools([], _, []).
oracle_eq_bools([X|Xs], K, [B|Bs]) :- B #<=> (X #= K), oracle_eq_bools(Xs, K, Bs).

% oracle_gcc_keys_only(+Vs, +Keys): each X a key and each count within 0..n,
% nothing more: broken, the counts are not tied to the Xs.
oracle_gcc_keys_only(Vs, Keys) :-
        oracle_gcc_parts(Vs, Keys, Xs, Cs),
        list_to_fdset(Keys, KeySet),
        oracle_all_in_set(Xs, KeySet),
        length(Xs, N),
        oracle_all_in_set(Cs, [[0|N]]).

oracle_all_in_set([], _).
oracle_all_in_set([X|Xs], S) :- X in_set S, oracle_all_in_set(Xs, S).

% oracle_gcc_table(+Vs, +Keys): the assignments of the current domains that
% meet the counts, enumerated here and posted as a table, which is
% domain-consistent at every state: it checks the expectations of the
% classes gdc(Ev) and the solutions the generator computed.
oracle_gcc_table(Vs, Keys) :-
        oracle_gcc_parts(Vs, Keys, Xs, Cs),
        list_to_fdset(Keys, KeySet),
        findall(T, ( oracle_pick(Xs, KeySet, Vals),
                     oracle_tally(Keys, Vals, Counts),
                     oracle_all_fit(Cs, Counts),
                     oracle_append(Vals, Counts, T) ),
                Ts),
        Ts \== [],
        table([Vs], Ts).

% oracle_pick(+Xs, +Set, -Vals): values of the Xs' domains within Set.
oracle_pick([], _, []).
oracle_pick([X|Xs], Set, [V|Vs]) :-
        oracle_values(X, L), oracle_member(V, L), fdset_member(V, Set),
        oracle_pick(Xs, Set, Vs).

oracle_values(X, L) :- ( integer(X) -> L = [X] ; fd_set(X, S), fdset_to_list(S, L) ).

oracle_tally([], _, []).
oracle_tally([K|Ks], Vals, [C|Cs]) :-
        oracle_occurrences(Vals, K, 0, C),
        oracle_tally(Ks, Vals, Cs).

oracle_occurrences([], _, C, C).
oracle_occurrences([V|Vs], K, C0, C) :-
        (   V =:= K -> C1 is C0 + 1 ; C1 = C0 ),
        oracle_occurrences(Vs, K, C1, C).

oracle_all_fit([], []).
oracle_all_fit([C|Cs], [V|Vs]) :- oracle_values(C, L), oracle_memberchk(V, L), oracle_all_fit(Cs, Vs).

oracle_append([], Ys, Ys).
oracle_append([X|Xs], Ys, [X|Zs]) :- oracle_append(Xs, Ys, Zs).

% ---- Shared variables ----

% oracle_gcc_alias(+Vs, +Data, +Options): oracle_gcc/3 (the decomposition
% when Options is decomposition) once the counts that Data = alias(Keys,
% Links) names are made Xs: for K-J in Links, the count of the K-th key is
% the J-th X.
oracle_gcc_alias(Vs, alias(Keys, Links), Options) :-
        oracle_gcc_parts(Vs, Keys, Xs, Cs),
        oracle_links(Links, Xs, Cs),
        (   Options == decomposition -> oracle_gcc_decomposition(Vs, Keys)
        ;   oracle_gcc(Vs, Keys, Options)
        ).

oracle_links([], _, _).
oracle_links([K-J|Links], Xs, Cs) :-
        oracle_nth(K, Cs, C),
        oracle_nth(J, Xs, X),
        C = X,
        oracle_links(Links, Xs, Cs).

oracle_gcc_alias_xs(alias(Keys, _), Vs, Xs) :- oracle_gcc_xs(Keys, Vs, Xs).

% oracle_nvalue_alias(+Post, ?N, +Xs): call(Post, N, Xs), N the first of
% the Xs.
oracle_nvalue_alias(Post, N, Xs) :- Xs = [N|_], call(Post, N, Xs).

% oracle_entailed_noise: a constraint entailed as soon as it is posted (a
% broken variant posts it to report an entailment of its own).
oracle_entailed_noise :- A in 0..1, B in 2..3, A + B #> -1.

% ---- nvalue ----

% oracle_nvalue_xs(_, +Vs, -Xs): the Xs of the vector [N|Xs] (labeled
% alone, they must fix N).
oracle_nvalue_xs(_, [_|Xs], Xs).

% oracle_nvalue_decomposition(?N, +Xs): per value of the Xs' domains a
% reified disjunction of the Xs' equalities to it; N their sum.
oracle_nvalue_decomposition(N, Xs) :-
        findall(V, ( oracle_member(X, Xs), oracle_values(X, L), oracle_member(V, L) ), Vs0),
        sort(Vs0, Vals),
        oracle_used_bools(Vals, Xs, Bs),
        sum(Bs, #=, N).

oracle_used_bools([], _, []).
oracle_used_bools([V|Vs], Xs, [B|Bs]) :-
        oracle_some_equal(Xs, V, E),
        B #<=> E,
        oracle_used_bools(Vs, Xs, Bs).

oracle_some_equal([X], V, X #= V) :- !.
oracle_some_equal([X|Xs], V, (X #= V) #\/ E) :- oracle_some_equal(Xs, V, E).

% oracle_nvalue_table(?N, +Xs): the assignments of the current domains,
% enumerated here and posted as a table.
oracle_nvalue_table(N, Xs) :-
        oracle_values(N, NL),
        findall([D|Vals], ( oracle_pick(Xs, [[inf|sup]], Vals),
                            sort(Vals, Distinct), length(Distinct, D),
                            oracle_memberchk(D, NL) ),
                Ts),
        Ts \== [],
        table([[N|Xs]], Ts).

% oracle_nvalue_domains_only(?N, +Xs): nothing posted; broken.
oracle_nvalue_domains_only(_, _).

% oracle_nvalue_free(+Id, +Post): call(Post, N, Xs) with N fresh and the
% Xs of instance Id, whose data nv(M, Counts) are the size of a maximum
% matching of the Xs to values and every number of distinct values the Xs
% can take.  Posting succeeds and leaves the Xs as they were (each of
% their assignments is a solution); N keeps every number of Counts and its
% maximum is M; an entailment leaves N fixed to the one number of Counts.
oracle_nvalue_free(Id, Post) :-
        oracle_instance(Id, _, Data, [_|Doms], _, _, _),
        Data = nv(M, Counts),
        V = v(fresh(Post), _, Data, _, free, []),
        I = inst(Id, Data, Doms, [], [], []),
        catch(oracle_nvalue_free(Post, M, Counts, Doms, V, I, Ok),
              E,
              ( oracle_say(V, I, 'raised ~q', [E]), Ok = false )),
        Ok == true.

oracle_nvalue_free(Post, M, Counts, Doms, V, I, Ok) :-
        oracle_fresh(Doms, Xs),
        oracle_entailments(_),
        (   call(Post, N, Xs) ->
            oracle_entailments(Ent),
            oracle_domains([N|Xs], [NSet|Act]),
            fdset_to_range(NSet, NR),
            oracle_sets(Doms, Sets),
            oracle_check(oracle_free_same(Act, Sets, V, I), true, Ok1),
            oracle_check(oracle_free_counts(Counts, NSet, NR, V, I), Ok1, Ok2),
            oracle_check(oracle_free_max(M, NSet, NR, V, I), Ok2, Ok3),
            oracle_check(oracle_free_entailed(Ent, N, Counts, NR, V, I), Ok3, Ok)
        ;   oracle_say(V, I, 'failed', []), Ok = false
        ).

oracle_free_same(Act, Sets, V, I) :-
        (   Act == Sets -> true
        ;   oracle_show(Act, T), oracle_say(V, I, 'pruned the Xs to ~w', [T]), fail
        ).

oracle_free_counts(Counts, NSet, NR, V, I) :-
        (   oracle_member(C, Counts), \+ fdset_member(C, NSet) ->
            oracle_say(V, I, 'N in ~w lost ~w, a number of distinct values of the Xs ~w', [NR, C, Counts]),
            fail
        ;   true
        ).

oracle_free_max(M, NSet, NR, V, I) :-
        (   fdset_max(NSet, Max), Max == M -> true
        ;   oracle_say(V, I, 'N in ~w, expected its maximum ~w (a maximum matching)', [NR, M]), fail
        ).

oracle_free_entailed(Ent, N, Counts, NR, V, I) :-
        (   Ent > 0, \+ ( integer(N), Counts == [N] ) ->
            oracle_say(V, I, 'reported entailed with N in ~w, the Xs taking ~w distinct values', [NR, Counts]),
            fail
        ;   true
        ).

% oracle_nvalue_free_rejected(+Id, +Post): some check of oracle_nvalue_free
% fails; nothing is written.
oracle_nvalue_free_rejected(Id, Post) :-
        bb_put(oracle_quiet, true),
        (   oracle_nvalue_free(Id, Post) -> Passed = true ; Passed = false ),
        bb_put(oracle_quiet, false),
        Passed == false.
"""


# ------------------------------------------------------------ sorting

def sorting_solutions(xdoms, pdoms, ydoms):
    """Every (X1..Xn, P1..Pn, Y1..Yn) within the domains with Y the Xs
    sorted ascending and P a permutation of 1..n with Xi = Y(Pi), as
    tuples, ascending."""
    n = len(xdoms)
    psets = [set(d) for d in pdoms]
    ysets = [set(d) for d in ydoms]
    out = []
    for xs in itertools.product(*xdoms):
        ys = sorted(xs)
        if not all(y in ysets[j] for j, y in enumerate(ys)):
            continue
        ps = []
        used = set()

        def rec(i):
            if i == n:
                out.append(tuple(xs) + tuple(ps) + tuple(ys))
                return
            for j in range(n):
                if ys[j] == xs[i] and j not in used and j + 1 in psets[i]:
                    used.add(j)
                    ps.append(j + 1)
                    rec(i + 1)
                    ps.pop()
                    used.discard(j)

        rec(0)
    return sorted(out)


def sorting_front(cur, n):
    """The domains as the front end leaves them: the Ps cut to 1..n."""
    return cur[:n] + [[p for p in d if 1 <= p <= n] for d in cur[n:2 * n]] + cur[2 * n:]


def sorting_upper(cur, n):
    """What class sexact allows at most (None: the state must fail): the
    front end's domains; once every X is fixed, every Y fixed to its value
    of the sorted Xs; once every P and every Y is fixed, every X fixed to
    the Y its P names."""
    up = [list(d) for d in sorting_front(cur, n)]
    if any(not d for d in up):
        return None
    if all(len(d) == 1 for d in up[:n]):
        ys = sorted(d[0] for d in up[:n])
        for j, v in enumerate(ys):
            if v not in up[2 * n + j]:
                return None
            up[2 * n + j] = [v]
    if all(len(d) == 1 for d in up[n:]):
        for i in range(n):
            v = up[2 * n + up[n + i][0] - 1][0]
            if v not in up[i]:
                return None
            up[i] = [v]
    return up


def sorting_states(n, doms, sols, seqs, groups=None):
    """The expectations after posting and after every step of seqs.  With
    groups (positions of one shared variable), a narrowing cuts every
    position of its group, and only soundness is held (class asound)."""
    def state(cur):
        st = State()
        if groups is not None:
            front = sorting_front(cur, n)
            for g in groups:
                common = sorted(set.intersection(*[set(front[p]) for p in g]))
                for p in g:
                    front[p] = common
            if any(not d for d in front):
                st.add('asound', None, None)
                return st
            left = within(sols, front)
            st.add('asound', front, projection(front, left))
            return st
        front = sorting_front(cur, n)
        left = within(sols, cur)
        low = projection(cur, left)
        if any(not d for d in front):
            st.add('sexact', None, None)
            st.add('ssound', None, None)
            return st
        up = sorting_upper(cur, n)
        if low is not None:
            assert up is not None and contains(up, low)
        st.add('sexact', up, low)
        # Exact for every class once every variable is fixed.
        st.add('ssound', low if all(len(d) == 1 for d in front) else front, low)
        return st

    return narrowing_walk(
        doms, seqs, state, lambda i: next(g for g in groups if i in g) if groups is not None else [i])


def random_sorting_instance(rng):
    """2 to 6 X's over a window of values with holes and negative values
    (now and then a fixed one, or duplicates forced by small domains); Ps
    mostly 1..n, else a part of it, now and then with 0 or n + 1; Ys free
    (the X's hull and a little more), or narrowed: an interval, a part,
    now and then fixed."""
    n = rng.choice([2, 3, 3, 4, 4, 5, 5, 6])
    lo = rng.randint(-9, 5)
    span = rng.randint(max(2, n - 2), n + 4)
    most = 4 if n <= 4 else 3 if n == 5 else 2
    xdoms = []
    for _ in range(n):
        if rng.random() < 0.12:
            xdoms.append([rng.randint(lo, lo + span)])
        else:
            xdoms.append(sorted(rng.sample(range(lo, lo + span + 1), rng.randint(2, min(most, span + 1)))))
    pdoms = []
    for _ in range(n):
        r = rng.random()
        if r < 0.65:
            d = list(range(1, n + 1))
        else:
            d = rng.sample(range(1, n + 1), rng.randint(1, n))
            if rng.random() < 0.3:
                d.append(rng.choice([0, n + 1]))
        pdoms.append(sorted(set(d)))
    hull = (min(d[0] for d in xdoms) - 2, max(d[-1] for d in xdoms) + 2)
    ydoms = []
    for _ in range(n):
        r = rng.random()
        if r < 0.4:
            ydoms.append(list(range(hull[0], hull[1] + 1)))
        elif r < 0.65:
            a = rng.randint(hull[0], hull[1] - 1)
            ydoms.append(list(range(a, rng.randint(a + 1, hull[1]) + 1)))
        elif r < 0.9:
            ydoms.append(sorted(rng.sample(range(hull[0], hull[1] + 1), rng.randint(2, 5))))
        else:
            ydoms.append([rng.randint(hull[0], hull[1])])
    return xdoms, pdoms, ydoms


# Group, label, goal, class, main variant (every labeling, seqlab,
# partial labelings), entailments checked (entail_box).  Vs is the vector
# Xs, Ps, Ys; N its third.
SORTING_VARIANTS = [
    ('sorting', "sorting('Xs', 'Ps', 'Ys')", "oracle_sorting(Vs, N)", 'sexact', True, True),
    ('sorting', "sorting('Xs', 'Ps', 'Ys') with Ps, Ys fresh lists",
     "oracle_sorting_fresh(Vs, N)", 'sexact', False, True),
    ('sorting', "oracle_sorting_decomposition('Xs', 'Ps', 'Ys')",
     "oracle_sorting_decomposition(Vs, N)", 'ssound', False, False),
    ('sorting_mutant', "oracle_sorting_decomposition('Xs', 'Ps', 'Ys')",
     "oracle_sorting_decomposition(Vs, N)", 'ssound', True, False),
]

SORTING_ALIAS_VARIANTS = [
    ('sorting_alias', "shared(sorting('Xs', 'Ps', 'Ys'))", "oracle_sorting_alias(Vs, Data, oracle_sorting)",
     'asound', True, False),
    ('sorting_alias', "shared(oracle_sorting_decomposition('Xs', 'Ps', 'Ys'))",
     "oracle_sorting_alias(Vs, Data, oracle_sorting_decomposition)", 'asound', False, False),
]


def sorting_variant_lines(variants, data):
    lines = []
    for (group, label, goal, cls, main, entail), labs in zip(variants, variant_labelings(v[4] for v in variants)):
        if main and not group.endswith('mutant') and 'alias' not in group:
            # Labeling the Xs and Ps fixes the Ys; the Ys and Ps, the Xs.
            labs = labs + ["lab([ff,down],false,oracle_sorting_xps)",
                           "lab([leftmost,up],true,oracle_sorting_yps)"]
        opts = [f"labelings([{','.join(labs)}])"]
        if main and not group.endswith('mutant'):
            opts.append("seqlab")
        if entail:
            opts.append("entail_box")
        qlabel = "'" + label.replace("'", "") + "'" if ' with ' in label else label
        lines.append(f"oracle_variant({group}, v({qlabel}, Vs, {data}, {goal}, {cls}, [{','.join(opts)}])).")
    return lines


def sorting_mutants(ids):
    """Copies of feasible instances with one expectation made wrong,
    checked against the decomposition (class ssound)."""
    feasible = [g for g in ids if len(g[2]) >= 2]
    out = []
    kinds = ['drop_value', 'missing_solution', 'extra_solution', 'expect_failure', 'wrong_step']
    for k, kind in enumerate(kinds):
        cand = feasible[k * 7 % len(feasible):] + feasible
        for ident, doms, sols in cand:
            low = projection(doms, sols)
            split = [i for i in range(len(doms)) if len(low[i]) > 1]
            if split:
                break
        n = len(doms) // 3
        i = split[0]
        post, states = sorting_states(n, doms, sols, [])
        st = State()
        front = sorting_front(doms, n)
        if kind == 'drop_value':
            wrong = [list(d) for d in front]
            wrong[i] = [v for v in wrong[i] if v != low[i][0]]
            st.add('ssound', wrong, None)
            post = st
            what = "a value of a solution missing from the expectation"
        elif kind == 'missing_solution':
            sols = sols[1:]
            what = "a solution missing"
        elif kind == 'extra_solution':
            s = list(sols[0])
            s[2 * n:] = list(reversed(s[2 * n:])) if s[2 * n] != s[-1] else [v + 1 for v in s[2 * n:]]
            sols = sorted(sols + [tuple(s)])
            what = "a solution too many (Ys out of order)"
        elif kind == 'expect_failure':
            st.add('ssound', None, None)
            post = st
            what = "failure expected of a consistent posting"
        else:
            states = [[(i, ('set', [low[i][0]]), post)]]
            what = "a narrowing step expected to change nothing"
        out.append((what, doms, sols, post, states, n))
    return out


def gen_sorting():
    rng = random.Random(20261227)
    lines = oracle_file_head("sorting", [
        "% sorting/3 on small random instances against its solutions and",
        "% expected domains computed by brute force (how: the generator's",
        "% documentation); the checks are those of shared/oracle_lib.pl.",
    ])
    lines += SORTING_PROLOG.strip("\n").split("\n")
    lines.append("")
    lines += sorting_variant_lines(SORTING_VARIANTS, "N")
    lines += sorting_variant_lines(SORTING_ALIAS_VARIANTS, "Data")
    lines.append("oracle_variant(sorting_broken, v(oracle_sorting_unordered('Xs', 'Ps', 'Ys'), Vs, N, "
                 "oracle_sorting_unordered(Vs, N), ssound, [labelings([lab([leftmost,up],false)])])).")
    lines.append("")

    tests = []
    instances = []
    ident = 0
    transforms = [
        lambda v, lo, hi: v + FD_MAX - hi,
        lambda v, lo, hi: v + FD_MIN - lo,
        lambda v, lo, hi: v + 2**27 + 5,
        lambda v, lo, hi: v * 1048583,
        lambda v, lo, hi: v * 2**21 + 2**27,
    ]
    base = []
    while len(base) < 300:
        xdoms, pdoms, ydoms = random_sorting_instance(rng)
        sols = sorting_solutions(xdoms, pdoms, ydoms)
        if len(sols) > 40 or (not sols and rng.random() < 0.75):
            continue
        doms = xdoms + pdoms + ydoms
        base.append((len(xdoms), doms, random_vector_sequences(rng, doms, sols, [], nseqs=3, longest=4)))
    work = []
    for k, (n, doms, seqs) in enumerate(base):
        work.append((n, doms, seqs))
        if k % 5 == 0:
            # The values of the Xs and Ys moved to either end of the small
            # integers, by about 2^27, or spread; the Ps stay.
            t = transforms[(k // 5) % len(transforms)]
            vals = [v for d in doms[:n] + doms[2 * n:] for v in d]
            lo, hi = min(vals), max(vals)
            f = lambda v, t=t, lo=lo, hi=hi: t(v, lo, hi)
            moved = [[f(v) for v in d] for d in doms[:n]] + doms[n:2 * n] + [[f(v) for v in d] for d in doms[2 * n:]]
            work.append((n, moved, [[(i, nar if n <= i < 2 * n else transform_narrowing(nar, f))
                                      for i, nar in steps] for steps in seqs]))
    ids = []
    for n, doms, seqs in work:
        ident += 1
        assert all(FD_MIN <= v <= FD_MAX for d in doms for v in d)
        sols = sorting_solutions(doms[:n], doms[n:2 * n], doms[2 * n:])
        post, states = sorting_states(n, doms, sols, seqs)
        tests.append(f"test(oracle_sorting_{ident}) :- oracle_run({ident}, sorting).")
        instances.append(instance_text(ident, 'sorting', doms, sols, post, states, data=str(n), apart=True))
        ids.append((ident, doms, sols))

    # Shared variables: a Y that is one of the Xs, an X twice, a P that is
    # an X.
    made = 0
    while made < 60:
        xdoms, pdoms, ydoms = random_sorting_instance(rng)
        n = len(xdoms)
        doms = xdoms + pdoms + ydoms
        links = []
        for _ in range(rng.randint(1, 2)):
            kind = rng.random()
            a = rng.randrange(n)
            if kind < 0.45:
                b = 2 * n + rng.randrange(n)
            elif kind < 0.85:
                b = rng.randrange(n)
            else:
                b = n + rng.randrange(n)
            if a != b and all(a not in l and b not in l for l in links):
                links.append((a, b))
        if not links:
            continue
        groups = [[a, b] for a, b in links]
        grouped = {p for g in groups for p in g}
        groups += [[p] for p in range(3 * n) if p not in grouped]
        full = sorting_solutions(xdoms, pdoms, ydoms)
        sols = [s for s in full if all(s[a] == s[b] for a, b in links)]
        if len(sols) > 40 or (not sols and rng.random() < 0.8):
            continue
        made += 1
        ident += 1
        seqs = alias_sequences(rng, doms, sols, groups, [])
        post, states = sorting_states(n, doms, sols, seqs, groups)
        data = f"alias({n},[{','.join(f'{a + 1}-{b + 1}' for a, b in links)}])"
        instances.append(instance_text(ident, 'sorting_alias', doms, sols, post, states, data=data, apart=True))
        tests.append(f"test(oracle_sorting_alias_{ident}) :- oracle_run({ident}, sorting_alias).")

    rejects = []
    for k, (what, doms, sols, post, states, n) in enumerate(sorting_mutants(ids), 1):
        ident += 1
        instances.append(instance_text(ident, 'mutant', doms, sols, post, states, data=str(n), apart=True))
        rejects.append(f"% {what}")
        rejects.append(f"test(oracle_sorting_rejects_{k}) :- oracle_rejected({ident}, sorting_mutant).")
    # The decomposition without the Ys' order finds solutions that are not.
    g = next(g for g in ids if len(g[2]) >= 1 and len(g[1]) >= 6 and
             len(sorting_solutions([[v for v in d] for d in g[1][:len(g[1]) // 3]],
                                   g[1][len(g[1]) // 3:2 * len(g[1]) // 3],
                                   g[1][2 * len(g[1]) // 3:])) == len(g[2]) and
             any(len(d) > 1 for d in g[1][2 * len(g[1]) // 3:]) and
             unordered_extra(g[1]))
    rejects.append("% a broken variant (the Ys' order left out) finds non-solutions")
    rejects.append(f"test(oracle_sorting_rejects_{len(sorting_mutants(ids)) + 1}) :- "
                   f"oracle_rejected({g[0]}, sorting_broken).")

    rejects = ["% The harness rejects expectations known to be wrong (checked by the",
               "% decomposition) and a variant known to be broken."] + rejects
    return oracle_file_text(lines, instances, tests, rejects, every="its group")


def unordered_extra(doms):
    """Whether dropping the order of the Ys admits a non-solution: some
    assignment with Xi = Y(Pi), Ps a permutation, the Ys out of order."""
    n = len(doms) // 3
    for xs in itertools.product(*doms[:n]):
        for perm in itertools.permutations(range(1, n + 1)):
            if not all(p in doms[n + i] for i, p in enumerate(perm)):
                continue
            ys = [None] * n
            for i, p in enumerate(perm):
                ys[p - 1] = xs[i]
            if all(ys[j] in doms[2 * n + j] for j in range(n)) and ys != sorted(ys):
                return True
    return False


# The Prolog of the family's file: how the variants post, and the
# references the harness is checked with.
SORTING_PROLOG = r"""
% oracle_sorting(+Vs, +N): sorting/3 on the vector Vs, the Xs, the Ps and
% the Ys, N each.
oracle_sorting(Vs, N) :-
        oracle_sorting_parts(Vs, N, Xs, Ps, Ys),
        sorting(Xs, Ps, Ys).

% oracle_sorting_fresh(+Vs, +N): sorting/3 with Ps and Ys fresh
% variables, unified with the vector's afterwards.
oracle_sorting_fresh(Vs, N) :-
        oracle_sorting_parts(Vs, N, Xs, Ps, Ys),
        sorting(Xs, Ps1, Ys1),
        Ps1 = Ps,
        Ys1 = Ys.

oracle_sorting_parts(Vs, N, Xs, Ps, Ys) :-
        oracle_take(N, Vs, Xs, Rest),
        oracle_take(N, Rest, Ps, Ys).

oracle_take(0, Vs, [], Vs) :- !.
oracle_take(N, [V|Vs], [V|Xs], Rest) :- N1 is N - 1, oracle_take(N1, Vs, Xs, Rest).

% The parts labeled alone: the Xs and Ps (they must fix the Ys), the Ys
% and Ps (they must fix the Xs).
oracle_sorting_xps(N, Vs, XPs) :- oracle_take(N, Vs, Xs, Rest), oracle_take(N, Rest, Ps, _),
        oracle_append(Xs, Ps, XPs).
oracle_sorting_yps(N, Vs, YPs) :- oracle_sorting_parts(Vs, N, _, Ps, Ys), oracle_append(Ys, Ps, YPs).

oracle_append([], Ys, Ys).
oracle_append([X|Xs], Ys, [X|Zs]) :- oracle_append(Xs, Ys, Zs).

% oracle_sorting_decomposition(+Vs, +N): Ps within 1..N and pairwise
% distinct, Xi the Pi-th Y, the Ys ascending.  Sound, exact once every
% variable is fixed: it checks the harness and the expectations of class
% ssound.
oracle_sorting_decomposition(Vs, N) :-
        oracle_sorting_unordered(Vs, N),
        oracle_sorting_parts(Vs, N, _, _, Ys),
        oracle_ascending(Ys).

% oracle_sorting_unordered(+Vs, +N): the same without the Ys' order:
% broken.
oracle_sorting_unordered(Vs, N) :-
        oracle_sorting_parts(Vs, N, Xs, Ps, Ys),
        domain(Ps, 1, N),
        all_distinct(Ps),
        oracle_elements(Xs, Ps, Ys).

oracle_elements([], [], _).
oracle_elements([X|Xs], [P|Ps], Ys) :- element(P, Ys, X), oracle_elements(Xs, Ps, Ys).

oracle_ascending([_]) :- !.
oracle_ascending([]).
oracle_ascending([A, B|Ys]) :- A #=< B, oracle_ascending([B|Ys]).

% oracle_sorting_alias(+Vs, +Data, +Post): the positions that Data =
% alias(N, Links) links (I-J: the I-th and the J-th of the vector) made one
% variable, then call(Post, Vs, N).
oracle_sorting_alias(Vs, alias(N, Links), Post) :-
        oracle_sorting_links(Links, Vs),
        call(Post, Vs, N).

oracle_sorting_links([], _).
oracle_sorting_links([I-J|Links], Vs) :-
        oracle_nth(I, Vs, V),
        oracle_nth(J, Vs, V),
        oracle_sorting_links(Links, Vs).
"""


# ------------------------------------------------------------ lex_chain

def lex_holds(sol, nt, nv, strict, among, increasing):
    vecs = [tuple(sol[i * nv:(i + 1) * nv]) for i in range(nt)]
    for a, b in zip(vecs, vecs[1:]):
        if a > b or (strict and a == b):
            return False
    for v in vecs:
        if increasing and any(v[k] >= v[k + 1] for k in range(nv - 1)):
            return False
        if among is not None:
            least, most, vals = among
            c = sum(1 for x in v if x in vals)
            if c < least or c > most:
                return False
    return True


def lex_options_text(strict, among, increasing):
    opts = ["op(#<)" if strict else "op(#=<)"]
    if increasing:
        opts.append("increasing")
    if among is not None:
        least, most, vals = among
        opts.append(f"among({least},{most},[{','.join(str(v) for v in sorted(vals))}])")
    return "[" + ",".join(opts) + "]"


def random_lex_instance(rng, side):
    """A chain small enough to enumerate, with at most 150 solutions."""
    while True:
        nt = rng.choice([2, 2, 3, 3, 3, 4, 4])
        nv = rng.choice([1, 2, 2, 3, 3, 4])
        lo, hi = rng.choice([(-3, 3), (-6, 1), (0, 5), (1, 6), (-2, 8)])
        doms = []
        for _ in range(nt * nv):
            if rng.random() < 0.08:
                doms.append([rng.randint(lo, hi)])
            else:
                size = rng.randint(2, 5)
                doms.append(sorted(rng.sample(range(lo, hi + 1), size)))
        r = rng.random()
        if r < 0.3:
            # Vectors drawn from one pool: many ties, the strict order bites.
            pool = doms[:nv]
            doms = [list(pool[k % nv]) for k in range(nt * nv)]
        elif r < 0.55 and nt > 2 and nv > 1:
            # The ends nearly fixed, the middle wide: the middle vectors' bound
            # vectors differ early and hang on the positions after.
            for k in list(range(nv)) + list(range((nt - 1) * nv, nt * nv)):
                if rng.random() < 0.8:
                    doms[k] = [rng.randint(lo, hi)]
            for k in range(nv, (nt - 1) * nv):
                doms[k] = sorted(rng.sample(range(lo, hi + 1), min(hi - lo + 1, rng.randint(3, 6))))
        size = 1
        for d in doms:
            size *= len(d)
        if size > 20000:
            continue
        strict = rng.random() < 0.4
        among = None
        increasing = False
        if side:
            kind = rng.choice(['among', 'among', 'increasing', 'both'])
            increasing = kind in ('increasing', 'both')
            if kind in ('among', 'both'):
                values = sorted({v for d in doms for v in d})
                vals = set(rng.sample(values, rng.randint(1, max(1, len(values) // 2))))
                least = rng.randint(0, nv)
                most = rng.randint(least, nv)
                among = (least, most, vals)
        sols = [s for s in itertools.product(*doms) if lex_holds(s, nt, nv, strict, among, increasing)]
        if len(sols) > 150 or (not sols and rng.random() < 0.8):
            continue
        return nt, nv, doms, strict, among, increasing, sols


def lex_states(doms, sols, seqs, cls):
    def state(cur):
        st = State()
        left = within(sols, cur) if all(cur) else []
        p = projection(cur, left)
        if cls == 'dc':
            st.add('dc', p, p)
        else:
            st.add('sound', 'any' if p is not None else 'any', p)
        return st, p

    post, _ = state([list(d) for d in doms])
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        seq_states = []
        for i, nar in steps:
            cur[i] = narrow(cur[i], nar)
            st, p = state(cur)
            seq_states.append((i, nar, st))
            if p is None:
                break
        out.append(seq_states)
    return post, out


LEX_VARIANTS = [
    ('plain', "oracle_lex(Data, Xs)", 'dc', "seqlab"),
    ('side', "oracle_lex(Data, Xs)", 'sound', "seqlab,entail_box"),
]


def gen_lex():
    rng = random.Random(20261224)
    lines = oracle_file_head("lex", [
        "% lex_chain/2 on small random chains against their solutions and",
        "% expected domains computed by brute force (how, and what the classes",
        "% dc and sound allow for: the generator's documentation); the checks",
        "% are those of shared/oracle_lib.pl.",
    ]) + [
        "% oracle_lex(+Data, +Xs): lex_chain on the NT vectors of NV variables",
        "% that Xs holds one after the other.",
        "oracle_lex(lex(NT, NV, Opts), Xs) :-",
        "        oracle_lex_vectors(NT, NV, Xs, Vs),",
        "        lex_chain(Vs, Opts).",
        "",
        "oracle_lex_vectors(0, _, [], []) :- !.",
        "oracle_lex_vectors(NT, NV, Xs, [V|Vs]) :-",
        "        length(V, NV),",
        "        append(V, Rest, Xs),",
        "        NT1 is NT - 1,",
        "        oracle_lex_vectors(NT1, NV, Rest, Vs).",
        "",
    ]
    for group, goal, cls, extra in LEX_VARIANTS:
        labs = ",".join(LABELINGS)
        lines.append(f"oracle_variant({group}, v(lex_chain('Data', 'Xs'), Xs, Data, {goal}, {cls}, "
                     f"[labelings([{labs}]),{extra}])).")
    lines.append("")
    tests = []
    instances = []
    ident = 0
    # Every sixth instance again with its values pushed to either end of
    # the domain integers or spread by about 2^20 (an increasing map keeps
    # the order, the among set moving along).
    transforms = [
        lambda v, lo, hi: v + FD_MAX - hi,
        lambda v, lo, hi: v + FD_MIN - lo,
        lambda v, lo, hi: v * 1048583,
    ]
    for group, side, count in (('plain', False, 200), ('side', True, 120)):
        cls = 'sound' if side else 'dc'
        for k in range(count):
            nt, nv, doms, strict, among, increasing, sols = random_lex_instance(rng, side)
            seqs = [q for _ in range(4) for q in random_sequences(rng, doms, sols)]
            work = [(doms, among, seqs)]
            if k % 6 == 0:
                t = transforms[(k // 6) % len(transforms)]
                lo = min(d[0] for d in doms)
                hi = max(d[-1] for d in doms)
                f = lambda v, t=t, lo=lo, hi=hi: t(v, lo, hi)
                work.append(([[f(v) for v in d] for d in doms],
                             None if among is None else (among[0], among[1], {f(v) for v in among[2]}),
                             [[(i, transform_narrowing(nar, f)) for i, nar in steps] for steps in seqs]))
            for wdoms, wamong, wseqs in work:
                assert all(FD_MIN <= v <= FD_MAX for d in wdoms for v in d)
                wsols = [s for s in itertools.product(*wdoms)
                         if lex_holds(s, nt, nv, strict, wamong, increasing)]
                post, states = lex_states(wdoms, wsols, wseqs, cls)
                ident += 1
                data = f"lex({nt},{nv},{lex_options_text(strict, wamong, increasing)})"
                instances.append(instance_text(ident, group, wdoms, sorted(list(s) for s in wsols), post, states,
                                               data=data, apart=True))
                tests.append(f"test(oracle_lex_{group}_{ident}) :- oracle_run({ident}, {group}).")
    return oracle_file_text(lines, instances, tests)


# ---- Family gcccost: global_cardinality/3 with cost(Cost, Matrix) ----

SMALL_MIN, SMALL_MAX = -(1 << 28), (1 << 28) - 1


def iv_norm(ivs):
    """Intervals (lo, hi) cut to the small integers, sorted and merged."""
    out = []
    for lo, hi in sorted((max(lo, SMALL_MIN), min(hi, SMALL_MAX)) for lo, hi in ivs):
        if lo > hi:
            continue
        if out and lo <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], hi))
        else:
            out.append((lo, hi))
    return out


def iv_cut(ivs, lo, hi):
    return iv_norm([(max(a, lo), min(b, hi)) for a, b in ivs])


def iv_member(ivs, v):
    return any(a <= v <= b for a, b in ivs)


def iv_meets(ivs, lo, hi):
    return any(a <= hi and lo <= b for a, b in ivs)


def iv_text(ivs):
    return "[" + ",".join(f"[{a}|{b}]" for a, b in ivs) + "]"


def gcccost_assignments(xdoms, keys, cints, matrix):
    """Every assignment of the Xs to keys (keys ascending) whose tallies lie
    in the count intervals, with its total cost."""
    out = []
    col = {k: j for j, k in enumerate(keys)}
    for a in itertools.product(*[sorted(set(d) & set(keys)) for d in xdoms]):
        if all(lo <= a.count(k) <= hi for k, (lo, hi) in zip(keys, cints)):
            out.append((a, sum(matrix[i][col[v]] for i, v in enumerate(a))))
    return out


def gcccost_fixpoint(xdoms, keys, cints, cost):
    """What the constraint promises after a run, for the domains xdoms, the
    count intervals cints and Cost's intervals cost: the greatest fixpoint
    of (1) a value goes from an X when no assignment using it has a total
    within Cost's bounds (with holes: within Cost's domain at all, between
    the least and the greatest total using it), (2) Cost's lower bound is
    the least total when Cost holds it, else the second least (equal to
    the least when two assignments share it), and the upper bound the
    same way from above.  None when it empties a domain."""
    matrix = cost[1]
    xd = [sorted(set(d) & set(keys)) for d in xdoms]
    cs = cost[0]
    while True:
        assigns = gcccost_assignments(xd, keys, cints, matrix)
        if not assigns or not cs:
            return None
        totals = sorted(c for _, c in assigns)
        lo_c, hi_c = cs[0][0], cs[-1][1]
        holes = len(cs) > 1
        nxd = []
        for i, d in enumerate(xd):
            keep = []
            for v in d:
                w = [c for a, c in assigns if a[i] == v]
                if not w or min(w) > hi_c or max(w) < lo_c:
                    continue
                if holes and not iv_meets(cs, min(w), max(w)):
                    continue
                keep.append(v)
            if not keep:
                return None
            nxd.append(keep)
        lb = totals[0] if iv_member(cs, totals[0]) else (totals[1] if len(totals) > 1 else None)
        ub = totals[-1] if iv_member(cs, totals[-1]) else (totals[-2] if len(totals) > 1 else None)
        if lb is None or ub is None:
            return None
        ncs = iv_cut(cs, lb, ub)
        if not ncs:
            return None
        if nxd == xd and ncs == cs:
            return xd, cs, assigns
        xd, cs = nxd, ncs


GCCCOST_PROLOG = r"""
% gcccost_instance(Id, XDoms, Vals, CDoms, CostDom, Matrix, Post, Sols,
% Seqs): XDoms the Xs' domains (FD sets); Vals the keys in the order
% global_cardinality/3 gets them; CDoms the counts' domains in that order
% (FD sets, intervals); CostDom Cost's domain (an FD set) or free; Matrix
% one row per X, one column per key in ascending order.  Post and each
% step's expectation: fail, or st(XSets, CostSet, CountLows): the Xs'
% domains exactly XSets, Cost's domain within the small integers exactly
% CostSet, each count's domain containing the values of CountLows.  Sols:
% every solution Xs-Cost, sorted.  Seqs: lists of step(Target, Op, V, E),
% Target x(I), c(I) or cost, Op one of = \= >= =<, applied in turn.

gcccost_setup(Id, Xs, Cs, Cost) :-
        gcccost_instance(Id, XDoms, Keys, CDoms, CostDom, Matrix, _, _, _),
        gcccost_vars(XDoms, Xs),
        gcccost_vars(CDoms, Cs),
        (   CostDom == free -> true ; Cost in_set CostDom ),
        gcccost_pairs(Keys, Cs, Vals),
        global_cardinality(Xs, Vals, [cost(Cost, Matrix)]).

gcccost_vars([], []).
gcccost_vars([D|Ds], [X|Xs]) :- X in_set D, gcccost_vars(Ds, Xs).

gcccost_pairs([], [], []).
gcccost_pairs([K|Ks], [C|Cs], [K-C|Ps]) :- gcccost_pairs(Ks, Cs, Ps).

gcccost_nth(1, [X|_], X) :- !.
gcccost_nth(N, [_|Xs], X) :- N1 is N - 1, gcccost_nth(N1, Xs, X).

gcccost_check(_, _, _, fail, What) :- !,
        write(gcccost_should_fail(What)), nl, fail.
gcccost_check(Xs, Cs, Cost, st(XSets, CostSet, Lows), What) :-
        gcccost_sets(Xs, Sets),
        fd_set(Cost, CS0),
        fdset_intersection(CS0, [[-268435456|268435455]], CS),
        (   Sets == XSets, CS == CostSet -> true
        ;   write(gcccost_domains(What, expected(XSets, CostSet), found(Sets, CS))), nl, fail
        ),
        (   gcccost_contain(Cs, Lows) -> true
        ;   write(gcccost_counts(What, Lows)), nl, fail
        ).

gcccost_sets([], []).
gcccost_sets([X|Xs], [S|Ss]) :- fd_set(X, S), gcccost_sets(Xs, Ss).

gcccost_contain([], []).
gcccost_contain([C|Cs], [L|Ls]) :-
        fd_set(C, S), list_to_fdset(L, LS), fdset_intersection(S, LS, LS),
        gcccost_contain(Cs, Ls).

gcccost_step(Xs, Cs, Cost, step(T, Op, V, _)) :-
        (   T = x(I) -> gcccost_nth(I, Xs, Y)
        ;   T = c(I) -> gcccost_nth(I, Cs, Y)
        ;   Y = Cost
        ),
        gcccost_apply(Op, Y, V).

gcccost_apply(=, Y, V) :- Y #= V.
gcccost_apply(\=, Y, V) :- Y #\= V.
gcccost_apply(>=, Y, V) :- Y #>= V.
gcccost_apply(=<, Y, V) :- Y #=< V.

% gcccost_run(+Id): posting, every narrowing sequence, the labelings.
gcccost_run(Id) :-
        gcccost_instance(Id, _, _, _, _, _, Post, Sols, Seqs),
        (   gcccost_setup(Id, Xs, Cs, Cost) ->
            \+ \+ gcccost_check(Xs, Cs, Cost, Post, post(Id))
        ;   Post == fail -> true
        ;   write(gcccost_post_failed(Id)), nl, fail
        ),
        \+ ( gcccost_member(Seq, Seqs), \+ gcccost_seq(Id, Seq) ),
        \+ ( gcccost_member(Opts-Rev, [[leftmost,up]-false, [ff,down]-false, [leftmost,down]-true,
                                       [ffc,up]-true]),
             \+ gcccost_labels(Id, Opts, Rev, Sols) ).

gcccost_reverse([], L, L).
gcccost_reverse([X|Xs], L0, L) :- gcccost_reverse(Xs, [X|L0], L).

gcccost_member(X, [X|_]).
gcccost_member(X, [_|Xs]) :- gcccost_member(X, Xs).

gcccost_seq(Id, Seq) :-
        \+ \+ (   gcccost_setup(Id, Xs, Cs, Cost) -> gcccost_steps(Seq, 1, Id, Xs, Cs, Cost)
              ;   true
              ).

gcccost_steps([], _, _, _, _, _).
gcccost_steps([Step|Steps], N, Id, Xs, Cs, Cost) :-
        Step = step(_, _, _, E),
        (   gcccost_step(Xs, Cs, Cost, Step) ->
            gcccost_check(Xs, Cs, Cost, E, step(Id, N, Step)),
            N1 is N + 1,
            gcccost_steps(Steps, N1, Id, Xs, Cs, Cost)
        ;   E == fail -> true
        ;   write(gcccost_step_failed(Id, N, Step)), nl, fail
        ).

gcccost_labels(Id, Opts, Rev, Sols) :-
        findall(Xs-Cost, ( gcccost_setup(Id, Xs, _, Cost),
                           ( Rev == true -> gcccost_reverse(Xs, [], Ls) ; Ls = Xs ),
                           labeling(Opts, Ls),
                           ( integer(Cost) -> true ; write(gcccost_cost_not_fixed(Id, Xs, Cost)), nl ) ),
                L),
        msort(L, Found),
        (   Found == Sols -> true
        ;   write(gcccost_solutions(Id, Opts, Rev, expected(Sols), found(Found))), nl, fail
        ).
"""


def random_gcccost_instance(rng, large):
    """2 to 5 variables over 1 to 4 keys within -2..4 (with holes; now and
    then a domain value that is no key), counts fixed, intervals or free
    around the tallies of one assignment (now and then at random), a cost
    matrix of small entries (some negative) or, with large, of entries up
    to 2^28-1 in size whose sums pass 2^31; Cost free, an interval, an
    interval with a hole (often at the least total) or a few totals."""
    n = rng.randint(2, 5)
    nk = rng.randint(1, 4)
    keys = sorted(rng.sample(range(-2, 5), nk))
    xdoms = []
    for _ in range(n):
        if rng.random() < 0.1:
            xdoms.append([rng.choice(keys)])
            continue
        d = set(rng.sample(keys, rng.randint(1, nk)))
        if rng.random() < 0.3:
            d.add(rng.choice([-3, 5, 6]))  # a value that is no key
        xdoms.append(sorted(d))
    a0 = [rng.choice([v for v in d if v in keys]) for d in xdoms]
    wild = rng.random() < 0.1
    cints = []
    for k in keys:
        t = a0.count(k)
        r = rng.random()
        if wild:
            lo = rng.randint(0, n)
            cints.append((lo, rng.randint(lo, n + 1)))
        elif r < 0.25:
            cints.append((t, t))
        elif r < 0.6:
            cints.append((rng.randint(0, t), rng.randint(t, n + 1)))
        else:
            cints.append((0, n))
    if large:
        big = SMALL_MAX
        matrix = [[rng.choice([0, rng.randint(0, 9), big - rng.randint(0, 9), big >> rng.randint(0, 3)])
                   for _ in keys] for _ in range(n)]
        if rng.random() < 0.3:
            matrix = [[-v for v in row] for row in matrix]
    elif rng.random() < 0.2:
        matrix = [[rng.randint(-5, 5) for _ in keys] for _ in range(n)]
    else:
        matrix = [[rng.randint(0, 9) for _ in keys] for _ in range(n)]
    assigns = gcccost_assignments(xdoms, keys, cints, matrix)
    totals = sorted(set(c for _, c in assigns)) or [0]
    small = [t for t in totals if SMALL_MIN <= t <= SMALL_MAX] or [0]
    c0 = rng.choice(small)
    r = rng.random()
    if r < 0.25:
        cost = None
    elif r < 0.5:
        w = rng.randint(0, 6)
        a = c0 - rng.randint(0, w)
        cost = iv_norm([(a, a + w)])
    elif r < 0.75:
        h = small[0] if rng.random() < 0.6 else c0
        cost = iv_norm([(small[0] - 3, h - 1), (h + 1, small[-1] + 3)])
    else:
        vals = set(rng.sample(small, min(len(small), rng.randint(1, 3))))
        cost = iv_norm([(v, v) for v in vals])
    order = keys[:]
    rng.shuffle(order)
    return n, keys, order, xdoms, cints, matrix, cost


def gcccost_state(xdoms, keys, cints, costivs, matrix):
    fp = gcccost_fixpoint(xdoms, keys, cints, (costivs, matrix))
    if fp is None:
        return None, []
    xd, cs, assigns = fp
    sols = [(a, c) for a, c in assigns if iv_member(cs, c)]
    lows = [sorted(set(a.count(k) for a, _ in sols)) for k in keys]
    return (xd, cs, lows), sols


def gcccost_expect_text(st, order, keys):
    if st is None:
        return "fail"
    xd, cs, lows = st
    lows_in_order = [lows[keys.index(k)] for k in order]
    return (f"st([{','.join(fdset_text(d) for d in xd)}],{iv_text(cs)},"
            f"[{','.join('[' + ','.join(map(str, l)) + ']' for l in lows_in_order)}])")


def random_gcccost_steps(rng, n, keys, order, xdoms, cints, costivs, matrix):
    """A sequence of up to four narrowings, each with the state it leads to."""
    xd = [list(d) for d in xdoms]
    ci = list(cints)  # in ascending key order
    cs = list(costivs)
    steps = []
    st, _ = gcccost_state(xd, keys, ci, cs, matrix)
    for _ in range(rng.randint(1, 4)):
        if st is None:
            break
        fxd, fcs, _ = st
        r = rng.random()
        if r < 0.45:
            i = rng.randrange(n)
            v = rng.choice(fxd[i])
            op = rng.choice(['=', '\\=', '>=', '=<'])
            target = f"x({i + 1})"
            xd[i] = [u for u in xd[i] if (u == v if op == '=' else u != v if op == '\\=' else
                                          u >= v if op == '>=' else u <= v)]
        elif r < 0.8:
            lo, hi = fcs[0][0], fcs[-1][1]
            v = rng.randint(lo, hi) if hi - lo < 10**6 else rng.choice([lo, hi, lo + 1, hi - 1])
            op = rng.choice(['\\=', '>=', '=<', '\\='])
            target = "cost"
            if op == '\\=':
                cs = iv_norm([p for a, b in cs for p in ((a, min(b, v - 1)), (max(a, v + 1), b))])
            elif op == '>=':
                cs = iv_cut(cs, v, SMALL_MAX)
            else:
                cs = iv_cut(cs, SMALL_MIN, v)
        else:
            j = rng.randrange(len(keys))
            lo, hi = ci[j]
            v = rng.randint(lo, hi)
            op = rng.choice(['>=', '=<'])
            target = f"c({order.index(keys[j]) + 1})"
            ci[j] = (max(lo, v), hi) if op == '>=' else (lo, min(hi, v))
        st, _ = gcccost_state(xd, keys, ci, cs, matrix)
        steps.append(f"step({target},({op}),{v},{gcccost_expect_text(st, order, keys)})")
    return "[" + ",\n    ".join(steps) + "]"


def check_gcccost_fixpoint(rng):
    """The fixpoint's claims, on instances small enough to test by brute
    force: the solutions within the fixpoint are those of the instance, and
    the fixpoint's domains hold exactly what the two rules leave."""
    for _ in range(300):
        n, keys, order, xdoms, cints, matrix, cost = random_gcccost_instance(rng, False)
        costivs = cost if cost is not None else [(SMALL_MIN, SMALL_MAX)]
        st, sols = gcccost_state(xdoms, keys, cints, costivs, matrix)
        every = [(a, c) for a, c in gcccost_assignments(xdoms, keys, cints, matrix) if iv_member(costivs, c)]
        assert sorted(sols) == sorted(every), (xdoms, keys, cints, matrix, cost)


def gen_gcccost():
    rng = random.Random(20261212)
    check_gcccost_fixpoint(rng)
    lines = [
        "% Generated by tools/gen_global_oracle.py gcccost: do not edit by hand.",
        "% global_cardinality/3 with cost(Cost, Matrix) on small random",
        "% instances against their solutions and the domains expected after",
        "% posting and after each narrowing, computed by brute force (how: the",
        "% generator's documentation, family gcccost).",
        "",
        ":- use_module(library(clpfd)).",
    ]
    lines += GCCCOST_PROLOG.split("\n")
    instances, tests = [], []
    for ident in range(1, 301):
        large = ident > 240
        n, keys, order, xdoms, cints, matrix, cost = random_gcccost_instance(rng, large)
        costivs = cost if cost is not None else [(SMALL_MIN, SMALL_MAX)]
        st, _ = gcccost_state(xdoms, keys, cints, costivs, matrix)
        every = sorted((list(a), c) for a, c in gcccost_assignments(xdoms, keys, cints, matrix)
                       if iv_member(costivs, c))
        sols = "[" + ",".join(f"[{','.join(map(str, a))}]-({c})" for a, c in every) + "]"
        seqs = [random_gcccost_steps(rng, n, keys, order, xdoms, cints, costivs, matrix) for _ in range(3)]
        cdoms = [cints[keys.index(k)] for k in order]
        instances.append(
            f"gcccost_instance({ident}, [{','.join(fdset_text(d) for d in xdoms)}], "
            f"[{','.join(map(str, order))}],\n  [{','.join(f'[[{a}|{b}]]' for a, b in cdoms)}], "
            f"{'free' if cost is None else iv_text(cost)},\n  "
            f"[{','.join('[' + ','.join(map(str, r)) + ']' for r in matrix)}],\n  "
            f"{gcccost_expect_text(st, order, keys)},\n  {sols},\n  [" + ",\n   ".join(seqs) + "]).")
        tests.append(f"test(oracle_gcccost_{ident}) :- gcccost_run({ident}).")
    return oracle_file_text(lines, instances, tests)


# ------------------------------------------------------------ assignment

ASSIGNMENT_PROLOG = r"""
% oracle_assignment(+Vs, +Data, +Options): assignment/3 on the vector Vs =
% Xs, Ys (and, with a cost, Cost last); Data is n(N) or c(N, Matrix).
oracle_assignment(Vs, Data, Options) :-
        oracle_assignment_split(Vs, Data, Xs, Ys, Opts0),
        oracle_assignment_app(Opts0, Options, Opts),
        assignment(Xs, Ys, Opts).

% oracle_circuit2(+Vs, +Data): circuit/2 (no cost).
oracle_circuit2(Vs, Data) :-
        oracle_assignment_split(Vs, Data, Xs, Ys, _),
        circuit(Xs, Ys).

% oracle_assignment_table(+Vs, +Data): the channelling written out as
% Xi = j <=> Yj = i with all_distinct on both lists (no cost).
oracle_assignment_table(Vs, Data) :-
        oracle_assignment_split(Vs, Data, Xs, Ys, _),
        oracle_assignment_pairs(Xs, 1, Ys),
        all_distinct(Xs), all_distinct(Ys).

oracle_assignment_pairs([], _, _).
oracle_assignment_pairs([X|Xs], I, Ys) :-
        oracle_assignment_link(Ys, 1, X, I),
        I1 is I + 1,
        oracle_assignment_pairs(Xs, I1, Ys).

oracle_assignment_link([], _, _, _).
oracle_assignment_link([Y|Ys], J, X, I) :-
        X #= J #<=> Y #= I,
        J1 is J + 1,
        oracle_assignment_link(Ys, J1, X, I).

oracle_assignment_split(Vs, n(N), Xs, Ys, []) :-
        oracle_assignment_take(N, Vs, Xs, Rest),
        oracle_assignment_take(N, Rest, Ys, []).
oracle_assignment_split(Vs, c(N, M), Xs, Ys, [cost(C, M)]) :-
        oracle_assignment_take(N, Vs, Xs, Rest),
        oracle_assignment_take(N, Rest, Ys, [C]).

oracle_assignment_take(0, L, [], L) :- !.
oracle_assignment_take(N, [X|L], [X|Xs], R) :- N1 is N - 1, oracle_assignment_take(N1, L, Xs, R).

oracle_assignment_app([], L, L).
oracle_assignment_app([X|Xs], L, [X|R]) :- oracle_assignment_app(Xs, L, R).
"""

# Group, label, goal, class, main variant.  Classes: adc (domain
# consistent on both lists: the domains are the projection of the
# solutions), asound (no solution's value pruned), cexact (the cost
# reasoning's promise, assignment_cost_expected), csound.  Variants woken
# on value events only (on(val), consistency(local), which means on(val))
# are held to soundness after narrowings that fix nothing.
ASSIGNMENT_VARIANTS = [
    ('plain', "assignment('Xs', 'Ys')", "oracle_assignment(Vs, Data, [])", 'adc', True),
    ('plain', "assignment('Xs', 'Ys', [consistency(global)])",
     "oracle_assignment(Vs, Data, [consistency(global)])", 'adc', False),
    ('plain', "assignment('Xs', 'Ys', [on(dom)])", "oracle_assignment(Vs, Data, [on(dom)])", 'adc', False),
    ('plain', "assignment('Xs', 'Ys', [on(val)])", "oracle_assignment(Vs, Data, [on(val)])", 'asound', False),
    ('plain', "assignment('Xs', 'Ys', [on(minmax)])", "oracle_assignment(Vs, Data, [on(minmax)])", 'asound', False),
    ('plain', "assignment('Xs', 'Ys', [consistency(local)])",
     "oracle_assignment(Vs, Data, [consistency(local)])", 'asound', False),
    ('plain', "oracle_assignment_table('Xs', 'Ys')", "oracle_assignment_table(Vs, Data)", 'asound', False),
    ('circuit', "circuit('Xs', 'Ys')", "oracle_circuit2(Vs, Data)", 'asound', True),
    ('circuit', "assignment('Xs', 'Ys', [circuit(true)])",
     "oracle_assignment(Vs, Data, [circuit(true)])", 'asound', False),
    ('cost', "assignment('Xs', 'Ys', [cost('C', 'M')])", "oracle_assignment(Vs, Data, [])", 'cexact', True),
    ('cost', "assignment('Xs', 'Ys', [cost('C', 'M'), consistency(local)])",
     "oracle_assignment(Vs, Data, [consistency(local)])", 'csound', False),
    ('cost', "assignment('Xs', 'Ys', [cost('C', 'M'), on(val)])",
     "oracle_assignment(Vs, Data, [on(val)])", 'csound', False),
    ('cost_circuit', "assignment('Xs', 'Ys', [cost('C', 'M'), circuit(true)])",
     "oracle_assignment(Vs, Data, [circuit(true)])", 'csound', True),
]


def assignment_perms(n, doms, circuit):
    """The permutations p (Xi = p[i], 1-based) the X and Y domains allow."""
    xs = [set(d) for d in doms[:n]]
    ys = [set(d) for d in doms[n:2 * n]]
    out = []
    for p in itertools.permutations(range(1, n + 1)):
        if not all(p[i] in xs[i] and (i + 1) in ys[p[i] - 1] for i in range(n)):
            continue
        if circuit and not is_single_cycle(list(p)):
            continue
        out.append(p)
    return out


def assignment_vector(n, p, cost=None):
    inv = [0] * n
    for i, v in enumerate(p):
        inv[v - 1] = i + 1
    return list(p) + inv + ([] if cost is None else [cost])


def assignment_cost_of(m, p):
    return sum(m[i][v - 1] for i, v in enumerate(p))


def assignment_solutions(n, doms, matrix, circuit):
    sols = []
    for p in assignment_perms(n, doms, circuit):
        if matrix is None:
            sols.append(assignment_vector(n, p))
        else:
            c = assignment_cost_of(matrix, p)
            if c in set(doms[2 * n]):
                sols.append(assignment_vector(n, p, c))
    return sorted(sols)


def assignment_cost_expected(n, doms, m):
    """What a run of the cost reasoning leaves (None: failure), to its
    fixpoint: over the permutations P the X and Y domains allow, with
    lo(i, v) and hi(i, v) the least and greatest total with Xi = v and
    opt0, opt1 the least and greatest total:
      - Xi loses v (and Yv loses i) when lo(i, v) > max(C) or hi(i, v) <
        min(C), or C's domain has a hole, (i, v) is not in every optimum
        of both directions, and no value of C lies in [lo(i, v), hi(i, v)];
      - C keeps lb..ub, lb = opt0 when opt0 is in C's domain, else opt0
        plus the least positive lo(i, v) - opt0 (failure when there is
        none); ub likewise from opt1;
      - failure when P is empty, or opt0 > max(C), or opt1 < min(C)."""
    cur = [list(d) for d in doms]
    while True:
        perms = assignment_perms(n, cur, False)
        if not perms:
            return None
        cdom = cur[2 * n]
        cset = set(cdom)
        cmin, cmax = cdom[0], cdom[-1]
        lo, hi = {}, {}
        for p in perms:
            c = assignment_cost_of(m, p)
            for i, v in enumerate(p):
                lo[(i, v)] = min(lo.get((i, v), c), c)
                hi[(i, v)] = max(hi.get((i, v), c), c)
        opt0 = min(lo.values())
        opt1 = max(hi.values())
        if opt0 > cmax or opt1 < cmin:
            return None
        hole = cdom != list(range(cmin, cmax + 1))
        new = [list(d) for d in cur]
        for i in range(n):
            keep = []
            for v in cur[i]:
                if (i, v) not in lo:
                    continue
                a, b = lo[(i, v)], hi[(i, v)]
                if a > cmax or b < cmin:
                    continue
                if hole and (a - opt0) + (opt1 - b) >= 1 and not any(a <= x <= b for x in cdom):
                    continue
                keep.append(v)
            new[i] = keep
        for j in range(n):
            new[n + j] = [i + 1 for i in range(n) if (j + 1) in new[i] and (i + 1) in cur[n + j]]
        if any(not d for d in new[:2 * n]):
            return None
        lb, ub = opt0, opt1
        if opt0 not in cset:
            pos = [x - opt0 for x in lo.values() if x > opt0]
            if not pos:
                return None
            lb = opt0 + min(pos)
        if opt1 not in cset:
            pos = [opt1 - x for x in hi.values() if x < opt1]
            if not pos:
                return None
            ub = opt1 - min(pos)
        new[2 * n] = [x for x in cdom if lb <= x <= ub]
        if not new[2 * n]:
            return None
        if new == cur:
            return cur
        cur = new


def assignment_states(n, doms, matrix, circuit, seqs, classes):
    """The expectations after posting and after each step."""
    def state(cur, prev_exact):
        st = State()
        sols = assignment_solutions(n, cur, matrix, circuit)
        proj = projection(cur, sols)
        exact = None
        for cls in classes:
            if cls == 'adc':
                st.add(cls, proj, proj) if proj else st.add(cls, None, None)
            elif cls == 'cexact':
                exact = assignment_cost_expected(n, prev_exact, matrix) if prev_exact is not None else None
                if exact is None:
                    st.add(cls, None, None)
                else:
                    st.add(cls, exact, proj if proj else None)
            else:
                st.add(cls, 'any', proj if proj else None)
        return st, exact
    post, exact0 = state(doms, doms)
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        ex = exact0
        seq = []
        for i, nar in steps:
            cur[i] = narrow(cur[i], nar)
            if ex is not None:
                ex = [list(d) for d in ex]
                ex[i] = narrow(ex[i], nar)
                if not ex[i]:
                    ex = None
            st, ex = state(cur, ex)
            seq.append((i, nar, st))
        out.append(seq)
    return post, out


def random_assignment_instance(rng, cost):
    n = rng.randint(2, 6)
    while True:
        xdoms = [sorted(v for v in range(1, n + 1) if rng.random() < 0.75) or [rng.randint(1, n)]
                 for _ in range(n)]
        ydoms = [sorted(v for v in range(1, n + 1) if rng.random() < 0.85) or [rng.randint(1, n)]
                 for _ in range(n)]
        if assignment_perms(n, xdoms + ydoms, False) or rng.random() < 0.15:
            break
    if not cost:
        return n, xdoms + ydoms, None
    big = rng.random() < 0.35
    neg = rng.random() < 0.2
    m = []
    for i in range(n):
        row = []
        for j in range(n):
            if big and rng.random() < 0.4:
                row.append(rng.choice([2**28 - 1, 2**28 - 7, 2**27 + 3, 200000000]))
            else:
                row.append(rng.randint(-20 if neg else 0, 30))
        m.append(row)
    perms = assignment_perms(n, xdoms + ydoms, False)
    costs = sorted({assignment_cost_of(m, p) for p in perms})
    small = [c for c in costs if FD_MIN <= c <= FD_MAX]
    if small and rng.random() < 0.85:
        centre = rng.choice(small)
    else:
        centre = rng.randint(-10, 60)
    r = rng.random()
    if r < 0.5:
        lo = centre - rng.randint(0, 25)
        hi = centre + rng.randint(0, 25)
        cdom = list(range(lo, hi + 1))
    else:
        pick = set(c for c in small if abs(c - centre) <= 40 and rng.random() < 0.6)
        pick.add(centre)
        pick |= {centre + rng.randint(-15, 15) for _ in range(rng.randint(1, 6))}
        cdom = sorted(pick)
    cdom = [c for c in cdom if FD_MIN <= c <= FD_MAX]
    return n, xdoms + ydoms + [cdom], m


def assignment_variant_lines():
    lines = []
    for (group, label, goal, cls, main), labs in zip(ASSIGNMENT_VARIANTS,
                                                     variant_labelings(v[4] for v in ASSIGNMENT_VARIANTS)):
        opts = [f"labelings([{','.join(labs)}])"]
        if main:
            opts.append("seqlab")
        lines.append(f"oracle_variant({group}, v({label}, Vs, Data, {goal}, {cls}, [{','.join(opts)}])).")
    return lines


def gen_assignment():
    rng = random.Random(20261212)
    lines = oracle_file_start("assignment", [
        "% assignment/2,3 and circuit/2 on small random instances (2 to 6 pairs,",
        "% domains with holes, costs with large and negative entries) against",
        "% their solutions and expected domains computed by brute force: without",
        "% a cost, domain consistency on both lists; with a cost, what the cost",
        "% reasoning promises (assignment_cost_expected in the generator); the",
        "% checks are those of shared/oracle_lib.pl.",
    ], ASSIGNMENT_PROLOG, assignment_variant_lines())
    groups = {}
    for g, _, _, cls, _ in ASSIGNMENT_VARIANTS:
        groups.setdefault(g, [])
        if cls not in groups[g]:
            groups[g].append(cls)
    instances, tests = [], []
    ident = 0
    plan = [('plain', False, False, 120), ('circuit', False, True, 50),
            ('cost', True, False, 160), ('cost_circuit', True, True, 40)]
    for group, cost, circuit, count in plan:
        made = 0
        while made < count:
            n, doms, m = random_assignment_instance(rng, cost)
            if circuit:
                doms = [[v for v in d if v != i % n + 1] or d for i, d in enumerate(doms[:2 * n])] + doms[2 * n:]
                if any(v == i % n + 1 for i, d in enumerate(doms[:2 * n]) for v in d):
                    continue
            sols = assignment_solutions(n, doms, m, circuit)
            if len(sols) > 30:
                continue
            made += 1
            ident += 1
            seqs = random_vector_sequences(rng, doms, sols, [], nseqs=3, longest=3)
            post, states = assignment_states(n, doms, m, circuit, seqs, groups[group])
            data = f"n({n})" if m is None else f"c({n},{m})".replace(" ", "")
            instances.append(instance_text(ident, group, doms, sols, post, states, data=data, apart=True))
            tests.append(f"test(oracle_assignment_{ident}) :- oracle_run({ident}, {group}).")
    return oracle_file_text(lines, instances, tests)


# ------------------------------------------------------------ disjoint1

# A margin amount of sup, as a number larger than any two coordinates of
# the instances can differ.
DJ_SUP = 10 ** 12

# Type terms of the items (Prolog text); none: an item without a type
# (i(S, D)), whose type is 0.
DJ_TYPES = ['a', 'b', 'c', 'f(x)', '"s"', '1']


def dj_type(t):
    return '0' if t == 'none' else t


def dj_gaps(margins):
    """The largest amount per ordered pair of types."""
    g = {}
    for t1, t2, a in margins:
        g[(t1, t2)] = max(g.get((t1, t2), 0), a)
    return g


def dj_apart(s1, d1, t1, s2, d2, t2, gaps):
    """Two items placed so: apart (with the margins), or one of length
    0 or less."""
    if d1 <= 0 or d2 <= 0:
        return True
    return s1 + d1 + gaps.get((t1, t2), 0) <= s2 or s2 + d2 + gaps.get((t2, t1), 0) <= s1


def dj_solutions(sdoms, ddoms, types, wrap, margins):
    """Every (S1..Sn, D1..Dn) within the domains meeting the constraint:
    on a circle (L, R) every origin within L..R-1, every pair apart at the
    shifts -P, 0, P (P = R - L) and every item apart from its own copy one
    period on; ascending."""
    n = len(sdoms)
    gaps = dj_gaps(margins)
    tys = [dj_type(t) for t in types]
    if wrap is None:
        shifts = [0]
    else:
        period = wrap[1] - wrap[0]
        shifts = [-period, 0, period]
    out = []
    ss, ds = [], []

    def rec(i):
        if i == n:
            out.append(tuple(ss) + tuple(ds))
            return
        for s in sdoms[i]:
            if wrap is not None and not wrap[0] <= s < wrap[1]:
                continue
            for d in ddoms[i]:
                if wrap is not None and not dj_apart(s, d, tys[i], s + period, d, tys[i], gaps):
                    continue
                if all(dj_apart(ss[j], ds[j], tys[j], s + k, d, tys[i], gaps) for j in range(i) for k in shifts):
                    ss.append(s)
                    ds.append(d)
                    rec(i + 1)
                    ss.pop()
                    ds.pop()

    rec(0)
    return sorted(out)


def dj_front(cur, n, wrap):
    """The domains as the front end leaves them: on a circle the origins
    cut to L..R-1."""
    if wrap is None:
        return [list(d) for d in cur]
    return [[v for v in d if wrap[0] <= v < wrap[1]] for d in cur[:n]] + [list(d) for d in cur[n:]]


def dj_states(n, doms, sols, seqs, wrap):
    """Class dsound: within the front end's domains (dj_front)."""
    return front_states(doms, sols, seqs, 'dsound', lambda cur: dj_front(cur, n, wrap))


def random_length(rng, zero_below, pair_below, pair_past, first_max):
    """The domain of a length (of an item or a task), r uniform in 0..1:
    fixed d in 1..3 (r below 0.35), 0 (below zero_below), {0, d +
    pair_past} (below pair_below), an interval of two or three values from
    0..first_max (below 0.75), {1, 3}, {-1, d}, or two or three values of
    0..4."""
    r = rng.random()
    d = rng.randint(1, 3)
    if r < 0.35:
        return [d]
    if r < zero_below:
        return [0]
    if r < pair_below:
        return [0, d + pair_past]
    if r < 0.75:
        a = rng.randint(0, first_max)
        return list(range(a, a + rng.randint(1, 2) + 1))
    if r < 0.85:
        return [1, 3]
    if r < 0.92:
        return [-1, d]
    return sorted(rng.sample(range(0, 5), rng.randint(2, 3)))


def random_dj_length(rng):
    return random_length(rng, 0.42, 0.57, 1, 2)


def random_dj_instance(rng):
    """2 to 5 items: origins over a window with holes and negative values
    (now and then fixed), lengths fixed, 0, {0, d}, intervals from 0 or 1,
    with holes or negative values; a circle (now and then with origins
    reaching past it) and margins between typed items (sup now and then,
    duplicates)."""
    n = rng.choice([2, 3, 3, 4, 4, 5])
    kind = rng.choice(['plain', 'plain', 'wrap', 'margin', 'margin', 'both'])
    lo = rng.randint(-8, 4)
    span = rng.randint(n + 2, 2 * n + 5)
    wrap = None
    if kind in ('wrap', 'both'):
        left = lo + rng.randint(0, 2)
        wrap = (left, left + rng.randint(max(4, n + 1), span))
    sdoms = []
    for _ in range(n):
        if rng.random() < 0.1:
            sdoms.append([rng.randint(lo, lo + span)])
        else:
            sdoms.append(sorted(rng.sample(range(lo - 1, lo + span + 1), rng.randint(2, 5))))
    ddoms = [random_dj_length(rng) for _ in range(n)]
    margins = []
    if kind in ('margin', 'both'):
        pool = rng.sample(DJ_TYPES, rng.randint(2, 3))
        types = [rng.choice(pool + ['none']) if rng.random() < 0.15 else rng.choice(pool) for _ in range(n)]
        for _ in range(rng.randint(1, 3)):
            t1 = rng.choice(pool + ['0'] if rng.random() < 0.1 else pool)
            t2 = rng.choice(pool)
            a = DJ_SUP if rng.random() < 0.1 else rng.randint(0, 3)
            margins.append((t1, t2, a))
            if rng.random() < 0.2:
                margins.append((t1, t2, rng.randint(0, 3)))
    else:
        types = ['none' if rng.random() < 0.7 else rng.choice(DJ_TYPES) for _ in range(n)]
    return sdoms, ddoms, types, wrap, margins


def dj_options_text(wrap, margins):
    opts = []
    if wrap is not None:
        if rng_free_flip(wrap):
            opts.append("wrap(inf,sup)")
        opts.append(f"wrap({wrap[0]},{wrap[1]})")
    for t1, t2, a in margins:
        opts.append(f"margin({t1},{t2},{'sup' if a >= DJ_SUP else a})")
    return "[" + ",".join(opts) + "]"


def rng_free_flip(wrap):
    """A wrap(inf, sup) before the circle's option (which must win) on
    every third circle, chosen by the borders so that the text is fixed."""
    return (wrap[0] + wrap[1]) % 3 == 0


def dj_data_text(n, types, wrap, margins):
    """dj(N, Types, Options, Wrap, Gaps): Wrap w(L, R, P) or none, Gaps the
    largest amount g(T1, T2, A) per ordered pair of types (sup as sup)."""
    gaps = dj_gaps(margins)
    gap_text = ",".join(f"g({t1},{t2},{'sup' if a >= DJ_SUP else a})" for (t1, t2), a in sorted(gaps.items()))
    wrap_text = "none" if wrap is None else f"w({wrap[0]},{wrap[1]},{wrap[1] - wrap[0]})"
    return f"dj({n},[{','.join(types)}],{dj_options_text(wrap, margins)},{wrap_text},[{gap_text}])"


# Group, label, goal, main variant (every labeling, seqlab), entail_box.
DJ_VARIANTS = [
    ('disjoint1', "disjoint1('Items', 'Options')", "oracle_disjoint1(Vs, Data)", True, True),
    ('disjoint1', "disjoint1('Items', ['global(true)'|'Options'])", "oracle_disjoint1_global(Vs, Data)", False, True),
    ('disjoint1', "disjoint1('Items', 'Options' + [decomposition, lean])", "oracle_disjoint1_lean(Vs, Data)",
     False, True),
    ('disjoint1', "oracle_disjoint1_decomposition('Vs', 'Data')", "oracle_disjoint1_decomposition(Vs, Data)",
     False, False),
    ('disjoint1_far', "disjoint1('Items', 'Options')", "oracle_disjoint1(Vs, Data)", True, True),
    ('disjoint1_far', "disjoint1('Items', ['global(true)'|'Options'])", "oracle_disjoint1_global(Vs, Data)",
     False, True),
    ('dj_no_margins', "disjoint1('Items') without the margins", "oracle_disjoint1_no_margins(Vs, Data)",
     False, False),
    ('dj_no_wrap', "disjoint1('Items') on the straight axis", "oracle_disjoint1_no_wrap(Vs, Data)", False, False),
]


def gen_disjoint1():
    rng = random.Random(20261231)
    lines = oracle_file_start("disjoint1", solutions_about("disjoint1/1,2"), DJ_PROLOG,
                              sound_variant_lines(DJ_VARIANTS, 'dsound'))

    # An instance of random_dj_instance: sdoms, ddoms, types, wrap, margins.
    sampled = sampled_instances(rng, 300, random_dj_instance, lambda inst: dj_solutions(*inst),
                                lambda inst: inst[0] + inst[1])
    base = [(len(sdoms), sdoms + ddoms, types, wrap, margins, seqs)
            for (sdoms, ddoms, types, wrap, margins), seqs in sampled]

    def far_copy(k, inst):
        """The origins (and borders) moved to either end of the small
        integers or by about 2^27, or everything spread out (origins,
        lengths, borders, margins) by the largest factor that keeps them
        small integers: margins then pass the small integers."""
        n, doms, types, wrap, margins, seqs = inst
        svals = [v for d in doms[:n] for v in d] + (list(wrap) if wrap else [])
        lo, hi = min(svals), max(svals)
        how = k % 4
        if how < 3:
            off = [FD_MAX - hi, FD_MIN - lo, 2 ** 27 + 5][how]
            fs = lambda v: v + off
            fd = lambda v: v
        else:
            c = FD_MAX // max(abs(v) for v in svals + [v for d in doms[n:] for v in d] + [1])
            fs = fd = lambda v: v * c
            margins = [(t1, t2, a if a >= DJ_SUP else a * c) for t1, t2, a in margins]
        moved = [[fs(v) for v in d] for d in doms[:n]] + [[fd(v) for v in d] for d in doms[n:]]
        mwrap = None if wrap is None else (fs(wrap[0]), fs(wrap[1]))
        mseqs = [[(i, transform_narrowing(nar, fs if i < n else fd)) for i, nar in steps] for steps in seqs]
        return n, moved, types, mwrap, margins, mseqs

    tests = []
    instances = []
    broken = {'dj_no_margins': None, 'dj_no_wrap': None}
    for group, (n, doms, types, wrap, margins, seqs), _ in with_far_copies(base, 'disjoint1', far_copy):
        sols = dj_solutions(doms[:n], doms[n:], types, wrap, margins)
        ident = add_instance(instances, tests, group, doms, sols, dj_states(n, doms, sols, seqs, wrap),
                             dj_data_text(n, types, wrap, margins))
        if group == 'disjoint1':
            # An instance on which leaving out the margins, or the circle,
            # admits non-solutions: the broken variants must be rejected
            # there.
            if broken['dj_no_margins'] is None and margins and \
                    dj_solutions(doms[:n], doms[n:], types, wrap, []) != sols:
                broken['dj_no_margins'] = ident
            if broken['dj_no_wrap'] is None and wrap is not None and not margins and \
                    dj_solutions(doms[:n], doms[n:], types, None, []) != sols:
                broken['dj_no_wrap'] = ident

    rejects = rejected_tests(["% The harness rejects a constraint that leaves out the margins, or the",
                              "% circle, on an instance where they matter."], broken)
    return oracle_file_text(lines, instances, tests, rejects, every="its group")


DJ_PROLOG = r"""
% Data: dj(N, Types, Options, Wrap, Gaps): the vector Vs holds the N
% origins, then the N lengths; item K is i(S, D) when its type is none,
% else i(S, D, Type); Options are disjoint1's; Wrap and Gaps describe the
% same for the decomposition: w(L, R, P) for a circle from L to R of
% period P (none: the straight axis), g(T1, T2, A) the largest margin
% from T1 to T2 (A an integer or sup).

% oracle_disjoint1(+Vs, +Data): disjoint1/2 (disjoint1/1 without
% options).
oracle_disjoint1(Vs, dj(N, Types, Opts, _, _)) :-
        oracle_dj_items(Vs, N, Types, Items),
        (   Opts == [] -> disjoint1(Items) ; disjoint1(Items, Opts) ).

% With options that change no pruning.
oracle_disjoint1_global(Vs, dj(N, Types, Opts, _, _)) :-
        oracle_dj_items(Vs, N, Types, Items),
        disjoint1(Items, [global(true)|Opts]).

oracle_disjoint1_lean(Vs, dj(N, Types, Opts, _, _)) :-
        oracle_dj_items(Vs, N, Types, Items),
        oracle_dj_append(Opts, [decomposition(true), lean(true), global(false)], Opts1),
        disjoint1(Items, Opts1).

% Broken on purpose: the margins, or the circle, left out.
oracle_disjoint1_no_margins(Vs, dj(N, Types, _, Wrap, _)) :-
        oracle_dj_items(Vs, N, Types, Items),
        (   Wrap = w(L, R, _) -> disjoint1(Items, [wrap(L, R)]) ; disjoint1(Items) ).

oracle_disjoint1_no_wrap(Vs, dj(N, Types, _, _, _)) :-
        oracle_dj_items(Vs, N, Types, Items),
        disjoint1(Items).

oracle_dj_items(Vs, N, Types, Items) :-
        oracle_dj_take(N, Vs, Ss, Ds),
        oracle_dj_zip(Ss, Ds, Types, Items).

oracle_dj_take(0, Vs, [], Vs) :- !.
oracle_dj_take(N, [V|Vs], [V|Xs], Rest) :- N1 is N - 1, oracle_dj_take(N1, Vs, Xs, Rest).

oracle_dj_zip([], [], [], []).
oracle_dj_zip([S|Ss], [D|Ds], [T|Ts], [I|Is]) :-
        (   T == none -> I = i(S, D) ; I = i(S, D, T) ),
        oracle_dj_zip(Ss, Ds, Ts, Is).

oracle_dj_append([], Ys, Ys).
oracle_dj_append([X|Xs], Ys, [X|Zs]) :- oracle_dj_append(Xs, Ys, Zs).

% oracle_disjoint1_decomposition(+Vs, +Data): every pair of items, at
% every shift of the circle's period, and every item against its own copy
% one period on, apart with the margins, by reified inequalities.  Sound,
% exact once every variable is fixed: it checks the harness and the
% expectations of class dsound.
oracle_disjoint1_decomposition(Vs, dj(N, Types, _, Wrap, Gaps)) :-
        oracle_dj_items(Vs, N, Types, Items),
        (   Wrap = w(L, R, P) ->
            R1 is R - 1, M is -P, Shifts = [M, 0, P],
            oracle_dj_origins(Items, L, R1),
            oracle_dj_selves(Items, P, Gaps)
        ;   Shifts = [0]
        ),
        oracle_dj_pairs(Items, Shifts, Gaps).

oracle_dj_origins([], _, _).
oracle_dj_origins([I|Is], L, R) :- arg(1, I, S), S in L..R, oracle_dj_origins(Is, L, R).

oracle_dj_selves([], _, _).
oracle_dj_selves([I|Is], P, Gaps) :-
        oracle_dj_apart(I, I, P, Gaps),
        oracle_dj_selves(Is, P, Gaps).

oracle_dj_pairs([], _, _).
oracle_dj_pairs([I|Is], Shifts, Gaps) :-
        oracle_dj_with(Is, I, Shifts, Gaps),
        oracle_dj_pairs(Is, Shifts, Gaps).

oracle_dj_with([], _, _, _).
oracle_dj_with([J|Js], I, Shifts, Gaps) :-
        oracle_dj_shifts(Shifts, I, J, Gaps),
        oracle_dj_with(Js, I, Shifts, Gaps).

oracle_dj_shifts([], _, _, _).
oracle_dj_shifts([K|Ks], I, J, Gaps) :-
        oracle_dj_apart(I, J, K, Gaps),
        oracle_dj_shifts(Ks, I, J, Gaps).

% Item I and item J moved by K: one of length 0 or less, I before J, or
% J before I, each with its margin.
oracle_dj_apart(I, J, K, Gaps) :-
        arg(1, I, S1), arg(2, I, D1), oracle_dj_type(I, T1),
        arg(1, J, S2), arg(2, J, D2), oracle_dj_type(J, T2),
        oracle_dj_gap(T1, T2, Gaps, G12),
        oracle_dj_gap(T2, T1, Gaps, G21),
        oracle_dj_before(S1, D1, G12, S2, K, B1),
        K1 is -K,
        oracle_dj_before(S2, D2, G21, S1, K1, B2),
        (D1 #=< 0) #\/ (D2 #=< 0) #\/ (B1 #= 1) #\/ (B2 #= 1).

% B is 1 when S1 + D1 + G =< S2 + K (never, for G sup).
oracle_dj_before(S1, D1, G, S2, K, B) :-
        (   G == sup -> B = 0
        ;   C is K - G, B #<=> (S1 + D1 - S2 #=< C)
        ).

oracle_dj_type(I, T) :- ( functor(I, _, 3) -> arg(3, I, T) ; T = 0 ).

oracle_dj_gap(T1, T2, Gaps, G) :-
        (   oracle_member(g(U1, U2, G0), Gaps), U1 == T1, U2 == T2 -> G = G0 ; G = 0 ).
"""

# ------------------------------------------------------------ cumulative

# The instance of family cumulative: n tasks (S, D, E, H domains and an
# identifier each), the limit's domain and whether it is given as an
# option, precedences (i, j, Dist domain: Dist = S(i) - S(j), tasks by
# position) and the bounding box's two domains or None.  Its vector: the
# n starts, durations, ends and heights, L, the precedences' Dists, then
# B and Box when there is a box.


class CuInstance:
    def __init__(self, ids, sdoms, ddoms, edoms, hdoms, ldom, default_limit, precs, box):
        self.ids = ids
        self.sdoms, self.ddoms, self.edoms, self.hdoms = sdoms, ddoms, edoms, hdoms
        self.ldom = ldom
        self.default_limit = default_limit
        self.precs = precs
        self.box = box

    @property
    def n(self):
        return len(self.sdoms)

    def doms(self):
        out = self.sdoms + self.ddoms + self.edoms + self.hdoms + [self.ldom] + [d for _, _, d in self.precs]
        if self.box is not None:
            out += list(self.box)
        return [list(d) for d in out]

    def kinds(self):
        """What each position of the vector holds: 't' a time (start, end,
        bounding box), 'd' a length (duration, distance), 'h' a height
        (height, limit)."""
        n = self.n
        return ['t'] * n + ['d'] * n + ['t'] * n + ['h'] * n + ['h'] + ['d'] * len(self.precs) + \
            (['t', 't'] if self.box is not None else [])

    def with_doms(self, doms):
        n, m = self.n, len(self.precs)
        precs = [(i, j, doms[4 * n + 1 + k]) for k, (i, j, _) in enumerate(self.precs)]
        box = None if self.box is None else (doms[4 * n + 1 + m], doms[4 * n + 2 + m])
        return CuInstance(self.ids, doms[:n], doms[n:2 * n], doms[2 * n:3 * n], doms[3 * n:4 * n], doms[4 * n],
                          self.default_limit, precs, box)

    def nonneg_positions(self):
        """The positions the front end cuts to 0..sup: durations, heights
        and the limit."""
        n = self.n
        return set(range(n, 2 * n)) | set(range(3 * n, 4 * n + 1))


def cu_solutions(inst, use_heights=True, use_precs=True):
    """Every vector of the instance's domains meeting the constraint, in
    ascending order: S + D = E, D, H and L at least 0, at every time point
    the heights of the tasks running there at most L (use_heights: else
    heights count as 0), each precedence's Dist = S(i) - S(j) (use_precs),
    B the least start and Box the greatest end of all tasks."""
    n = inst.n
    esets = [set(d) for d in inst.edoms]
    out = []
    ss, ds, es, hs = [0] * n, [0] * n, [0] * n, [0] * n

    def fits(placed, s, e, h, limit):
        # The load peaks at some task's start: the new one's, or a placed
        # one's inside [s, e).
        for p in [s] + [ps for ps, _, _ in placed if s <= ps < e]:
            load = h + sum(ph for ps, pe, ph in placed if ps <= p < pe)
            if load > limit:
                return False
        return True

    def leaf(limit):
        dists = []
        for i, j, dd in inst.precs:
            v = ss[i] - ss[j]
            if use_precs and v not in dd:
                return
            dists.append(v)
        tail = []
        if inst.box is not None:
            b, x = min(ss), max(es)
            if b not in inst.box[0] or x not in inst.box[1]:
                return
            tail = [b, x]
        if not use_precs:
            # The distances are free: every value of their domains.
            for combo in itertools.product(*[dd for _, _, dd in inst.precs]):
                out.append(tuple(ss + ds + es + hs + [limit] + list(combo) + tail))
            return
        out.append(tuple(ss + ds + es + hs + [limit] + dists + tail))

    def rec(k, placed, limit):
        if k == n:
            leaf(limit)
            return
        for s in inst.sdoms[k]:
            for d in inst.ddoms[k]:
                if d < 0 or s + d not in esets[k]:
                    continue
                for h in inst.hdoms[k]:
                    if h < 0:
                        continue
                    uses = d > 0 and h > 0 and use_heights
                    if uses and not fits(placed, s, s + d, h, limit):
                        continue
                    ss[k], ds[k], es[k], hs[k] = s, d, s + d, h
                    rec(k + 1, placed + [(s, s + d, h)] if uses else placed, limit)

    for limit in inst.ldom:
        if limit >= 0:
            rec(0, [], limit)
    return sorted(out)


def cu_leaves(inst):
    """The number of points of the brute force's search (a bound)."""
    c = len(inst.ldom)
    for k in range(inst.n):
        c *= len(inst.sdoms[k]) * len(inst.ddoms[k]) * len(inst.hdoms[k])
    return c


def cu_states(inst, doms, sols, seqs):
    """Class csound: within the front end's domains (durations, heights and
    the limit cut to 0..sup)."""
    cut = inst.nonneg_positions()

    def front(cur):
        return [[v for v in d if v >= 0] if p in cut else list(d) for p, d in enumerate(cur)]

    return front_states(doms, sols, seqs, 'csound', front)


def random_cu_duration(rng):
    return random_length(rng, 0.45, 0.6, 0, 1)


def random_cu_height(rng):
    r = rng.random()
    if r < 0.6:
        return [rng.randint(1, 3)]
    if r < 0.7:
        return [0]
    if r < 0.82:
        return list(range(rng.randint(0, 1), 3))
    if r < 0.9:
        return [1, 3]
    return [-1, 2]


def random_cu_instance(rng):
    """2 to 5 tasks: starts over a window with holes and negative values
    (now and then fixed), durations fixed, 0, {0, d}, intervals from 0 or
    1, with a hole or a negative value, heights mostly fixed (0 among
    them), now and then an interval or a negative value; ends an interval
    over the starts plus the durations, now and then cut short; the limit
    the default 1, fixed, an interval from 0 or with a hole or a negative
    value; a third of the instances with one or two precedences (Dist an
    interval, fixed, or with holes), as many with a bounding box."""
    n = rng.choice([2, 3, 3, 4, 4, 5])
    lo = rng.randint(-5, 3)
    span = rng.randint(n + 3, 2 * n + 6)
    sdoms = []
    for _ in range(n):
        if rng.random() < 0.1:
            sdoms.append([rng.randint(lo, lo + span)])
        else:
            sdoms.append(sorted(rng.sample(range(lo, lo + span + 1), rng.randint(2, 4))))
    ddoms = [random_cu_duration(rng) for _ in range(n)]
    hdoms = [random_cu_height(rng) for _ in range(n)]
    edoms = []
    for k in range(n):
        elo = sdoms[k][0] + max(0, ddoms[k][0])
        ehi = sdoms[k][-1] + max(0, ddoms[k][-1])
        if rng.random() < 0.3:
            ehi = max(elo, ehi - rng.randint(1, 2))
        edoms.append(list(range(elo, ehi + 1)))
    r = rng.random()
    default_limit = False
    if r < 0.15:
        ldom, default_limit = [1], True
    elif r < 0.7:
        ldom = [rng.randint(1, 4)]
    elif r < 0.85:
        ldom = list(range(0, rng.randint(2, 4) + 1))
    elif r < 0.95:
        ldom = [1, 3]
    else:
        ldom = [-1, 0, 1, 2]
    ids = rng.sample(range(-3, 20), n)
    precs = []
    if rng.random() < 0.35:
        for _ in range(rng.randint(1, 2)):
            i = rng.randrange(n)
            j = i if rng.random() < 0.05 else rng.choice([x for x in range(n) if x != i])
            r = rng.random()
            if r < 0.3:
                a = rng.randint(-4, 4)
                dd = list(range(a, a + rng.randint(1, 4) + 1))
            elif r < 0.5:
                dd = [rng.randint(-4, 6)]
            else:
                dd = sorted(rng.sample(range(-4, 7), rng.randint(2, 4)))
            precs.append((i, j, dd))
    box = None
    if rng.random() < 0.35:
        smin = min(d[0] for d in sdoms)
        emax = max(d[-1] for d in edoms)
        b0 = smin - rng.randint(0, 1)
        x1 = emax + rng.randint(0, 1)
        box = (list(range(b0, b0 + rng.randint(1, 4) + 1)), list(range(x1 - rng.randint(1, 4), x1 + 1)))
    return CuInstance(ids, sdoms, ddoms, edoms, hdoms, ldom, default_limit, precs, box)


def random_cu_energy_instance(rng):
    """3 to 5 tasks of fixed heights and durations, or optional ones
    (duration {0, d}) in about half of the instances; a fixed capacity (now
    and then the default 1 or an interval of two values) near the heights;
    the starts within a window about as long as the required tasks' energy
    over the capacity (at most two units longer, or one shorter), with
    holes, now and then fixed; the ends an interval over the starts plus
    the durations."""
    n = rng.choice([3, 4, 4, 5, 5])
    r = rng.random()
    default_limit = False
    if r < 0.15:
        cap, ldom, default_limit = 1, [1], True
    elif r < 0.85:
        cap = rng.randint(2, 5)
        ldom = [cap]
    else:
        cap = rng.randint(2, 4)
        ldom = [cap - 1, cap]
    optional = rng.random() < 0.5
    ddoms, hdoms = [], []
    for _ in range(n):
        d = rng.randint(1, 4)
        h = rng.randint((cap + 1) // 2, cap) if rng.random() < 0.6 else rng.randint(1, cap)
        ddoms.append([0, d] if optional and rng.random() < 0.35 else [d])
        hdoms.append([h])
    energy = sum(dd[-1] * hd[0] for dd, hd in zip(ddoms, hdoms) if dd[0] > 0)
    length = max(max(dd[-1] for dd in ddoms), -(-energy // cap) + rng.choice([-1, 0, 0, 1, 1, 2]))
    lo = rng.randint(-4, 4)
    sdoms = []
    for k in range(n):
        d = ddoms[k][-1]
        first = lo + (rng.randint(0, 1) if rng.random() < 0.3 else 0)
        last = max(first, lo + length - d + (rng.randint(-1, 1) if rng.random() < 0.3 else 0))
        span = list(range(first, last + 1))
        if rng.random() < 0.08 or len(span) == 1:
            sdoms.append([rng.choice(span)])
        elif len(span) <= 3:
            sdoms.append(span)
        else:
            sdoms.append(sorted(rng.sample(span, rng.randint(max(2, len(span) - 3), len(span) - 1))))
    edoms = [list(range(sdoms[k][0] + ddoms[k][0], sdoms[k][-1] + ddoms[k][-1] + 1)) for k in range(n)]
    ids = rng.sample(range(-3, 20), n)
    return CuInstance(ids, sdoms, ddoms, edoms, hdoms, ldom, default_limit, [], None)


def cu_data_text(inst):
    """cu(N, Ids, Precs, Box, Limit): Precs the identifier pairs I-J of the
    precedences in order, Box box or none, Limit limit (given as an
    option) or default."""
    precs = ",".join(f"{inst.ids[i]}- {inst.ids[j]}" for i, j, _ in inst.precs)
    return (f"cu({inst.n},[{','.join(str(x) for x in inst.ids)}],[{precs}],"
            f"{'none' if inst.box is None else 'box'},{'default' if inst.default_limit else 'limit'})")


# Group, label, goal, main variant (every labeling, seqlab), entail_box.
CU_VARIANTS = [
    ('cumulative', "cumulative('Tasks', 'Options')", "oracle_cumulative(Vs, Data)", True, True),
    ('cumulative', "cumulative('Tasks', ['global(true)'|'Options'])", "oracle_cumulative_global(Vs, Data)",
     False, True),
    ('cumulative', "oracle_cumulative_decomposition('Vs', 'Data')", "oracle_cumulative_decomposition(Vs, Data)",
     False, False),
    ('cumulative_far', "cumulative('Tasks', 'Options')", "oracle_cumulative(Vs, Data)", True, True),
    ('cumulative_far', "cumulative('Tasks', ['global(true)'|'Options'])", "oracle_cumulative_global(Vs, Data)",
     False, True),
    ('cu_no_heights', "cumulative('Tasks') with every height 0", "oracle_cumulative_no_heights(Vs, Data)",
     False, False),
    ('cu_no_precedences', "cumulative('Tasks') without the precedences",
     "oracle_cumulative_no_precedences(Vs, Data)", False, False),
    ('cu_energy', "cumulative('Tasks', ['global(true)'|'Options'])", "oracle_cumulative_global(Vs, Data)",
     True, True),
    ('cu_energy', "cumulative('Tasks', 'Options')", "oracle_cumulative(Vs, Data)", False, True),
    ('cu_energy_far', "cumulative('Tasks', ['global(true)'|'Options'])", "oracle_cumulative_global(Vs, Data)",
     True, True),
    ('cu_energy_far', "cumulative('Tasks', 'Options')", "oracle_cumulative(Vs, Data)", False, False),
]


def cu_far_copy(k, inst, seqs):
    """The instance moved: times scaled so that the horizon reaches about
    10^6 and heights and the limit so that the capacity reaches about 10^5
    (energies past 2^31), or times shifted to the top or the bottom of the
    small integers; durations and distances scale with the times and stay
    under a shift.  The narrowings are moved alike."""
    doms = inst.doms()
    kinds = inst.kinds()
    times = [v for d, c in zip(doms, kinds) if c == 't' for v in d]
    how = k % 3
    if how == 0:
        kt = 10 ** 6 // max(abs(v) for v in times + [1])
        kh = 10 ** 5 // max(abs(v) for d, c in zip(doms, kinds) if c == 'h' for v in d + [1])
        f = {'t': lambda v: v * kt, 'd': lambda v: v * kt, 'h': lambda v: v * kh}
    else:
        off = FD_MAX - max(times) if how == 1 else FD_MIN - min(times)
        f = {'t': lambda v: v + off, 'd': lambda v: v, 'h': lambda v: v}
    moved = [[f[c](v) for v in d] for d, c in zip(doms, kinds)]
    mseqs = [[(i, transform_narrowing(nar, f[kinds[i]])) for i, nar in steps] for steps in seqs]
    copy = inst.with_doms(moved)
    if how == 0:
        copy.default_limit = False  # the scaled limit is no longer the default 1
    return copy, mseqs


def gen_cumulative():
    rng = random.Random(20270107)
    lines = oracle_file_start("cumulative", solutions_about("cumulative/1,2"), CU_PROLOG,
                              sound_variant_lines(CU_VARIANTS, 'csound'))

    def draw(rng):
        inst = random_cu_instance(rng)
        return None if cu_leaves(inst) > 60000 else inst

    base = sampled_instances(rng, CU_INSTANCES, draw, cu_solutions, CuInstance.doms)

    tests = []
    instances = []
    broken = {'cu_no_heights': None, 'cu_no_precedences': None}
    for group, (inst, seqs), (inst0, _) in with_far_copies(base, 'cumulative',
                                                            lambda k, b: cu_far_copy(k, *b)):
        doms = inst.doms()
        sols = cu_solutions(inst)
        if group == 'cumulative_far':
            # The moved copy has the moved solutions of the original.
            assert len(sols) == len(cu_solutions(inst0))
        ident = add_instance(instances, tests, group, doms, sols, cu_states(inst, doms, sols, seqs),
                             cu_data_text(inst))
        if group == 'cumulative':
            # An instance on which leaving out the heights, or the
            # precedences, admits non-solutions: the broken variants must
            # be rejected there.
            if broken['cu_no_heights'] is None and sols and cu_solutions(inst, use_heights=False) != sols:
                broken['cu_no_heights'] = ident
            if broken['cu_no_precedences'] is None and sols and inst.precs and \
                    cu_solutions(inst, use_precs=False) != sols:
                broken['cu_no_precedences'] = ident

    # The tight instances of fixed sizes, where global(true) reasons on
    # energy; drawn apart, so that the instances above stay as they are.
    erng = random.Random(20270108)

    def draw_energy(rng):
        inst = random_cu_energy_instance(rng)
        return None if cu_leaves(inst) > 60000 else inst

    ebase = sampled_instances(erng, CU_ENERGY_INSTANCES, draw_energy, cu_solutions, CuInstance.doms)
    for group, (inst, seqs), (inst0, _) in with_far_copies(ebase, 'cu_energy',
                                                            lambda k, b: cu_far_copy(k, *b)):
        doms = inst.doms()
        sols = cu_solutions(inst)
        if group == 'cu_energy_far':
            assert len(sols) == len(cu_solutions(inst0))
        add_instance(instances, tests, group, doms, sols, cu_states(inst, doms, sols, seqs), cu_data_text(inst))

    rejects = rejected_tests(["% The harness rejects a constraint that leaves out the heights, or the",
                              "% precedences, on an instance where they matter."], broken)
    return oracle_file_text(lines, instances, tests, rejects, every="its group")


CU_INSTANCES = 450
CU_ENERGY_INSTANCES = 150

CU_PROLOG = r"""
% Data: cu(N, Ids, Precs, Box, Limit): the vector Vs holds the N starts,
% durations, ends and heights, the limit L, one distance per precedence
% of Precs (pairs I-J of identifiers: Dist = S(I) - S(J)), then B and Box
% when Box is box; task K has the K-th identifier of Ids; Limit is limit
% when L is given as limit(L), default when the option is left out (L is
% then 1).

% oracle_cumulative(+Vs, +Data): cumulative/2 (cumulative/1 without
% options).
oracle_cumulative(Vs, Data) :-
        oracle_cu_parts(Vs, Data, Tasks, Opts),
        (   Opts == [] -> cumulative(Tasks) ; cumulative(Tasks, Opts) ).

% With global(true).
oracle_cumulative_global(Vs, Data) :-
        oracle_cu_parts(Vs, Data, Tasks, Opts),
        cumulative(Tasks, [global(true)|Opts]).

% Broken on purpose: every height 0 (the limit and the heights left
% alone), or the precedences left out.
oracle_cumulative_no_heights(Vs, Data) :-
        oracle_cu_parts(Vs, Data, Tasks, Opts),
        oracle_cu_flat(Tasks, Flat),
        cumulative(Flat, Opts).

oracle_cumulative_no_precedences(Vs, Data) :-
        oracle_cu_parts(Vs, Data, Tasks, Opts),
        oracle_cu_drop_precs(Opts, Opts1),
        cumulative(Tasks, Opts1).

oracle_cu_flat([], []).
oracle_cu_flat([task(S, D, E, H, Id)|Ts], [task(S, D, E, 0, Id)|Fs]) :-
        H #>= 0,
        oracle_cu_flat(Ts, Fs).

oracle_cu_drop_precs([], []).
oracle_cu_drop_precs([O|Os], Ps) :-
        (   O = precedences(_) -> Ps = Ps1 ; Ps = [O|Ps1] ),
        oracle_cu_drop_precs(Os, Ps1).

% oracle_cu_parts(+Vs, +Data, -Tasks, -Options)
oracle_cu_parts(Vs, cu(N, Ids, Precs, Box, Limit), Tasks, Opts) :-
        oracle_cu_take(N, Vs, Ss, R1),
        oracle_cu_take(N, R1, Ds, R2),
        oracle_cu_take(N, R2, Es, R3),
        oracle_cu_take(N, R3, Hs, [L|R4]),
        oracle_cu_tasks(Ss, Ds, Es, Hs, Ids, Tasks),
        oracle_cu_precs(Precs, R4, PTerms, R5),
        (   Limit == limit -> Opts = [limit(L)|Opts1] ; Opts = Opts1 ),
        (   PTerms == [] -> Opts1 = Opts2 ; Opts1 = [precedences(PTerms)|Opts2] ),
        (   Box == box -> R5 = [B, X], Opts2 = [bounding_box(B, X)] ; Opts2 = [] ).

oracle_cu_take(0, Vs, [], Vs) :- !.
oracle_cu_take(N, [V|Vs], [V|Xs], Rest) :- N1 is N - 1, oracle_cu_take(N1, Vs, Xs, Rest).

oracle_cu_tasks([], [], [], [], [], []).
oracle_cu_tasks([S|Ss], [D|Ds], [E|Es], [H|Hs], [Id|Ids], [task(S, D, E, H, Id)|Ts]) :-
        oracle_cu_tasks(Ss, Ds, Es, Hs, Ids, Ts).

oracle_cu_precs([], Vs, [], Vs).
oracle_cu_precs([I-J|Ps], [Dist|Vs], [I-J #= Dist|Ts], Rest) :-
        oracle_cu_precs(Ps, Vs, Ts, Rest).

% oracle_cumulative_decomposition(+Vs, +Data): S + D = E, D, H and L at
% least 0, each precedence's distance, the box by minimum/2 and
% maximum/2, and at every time point T of the horizon the sum of H * R
% over the tasks, R reifying S =< T < E, at most L.  Sound, exact once
% every variable is fixed: it checks the harness and the expectations of
% class csound.
oracle_cumulative_decomposition(Vs, cu(N, Ids, Precs, Box, Limit)) :-
        oracle_cu_parts(Vs, cu(N, Ids, Precs, Box, Limit), Tasks, Opts),
        (   Limit == limit -> oracle_memberchk(limit(L), Opts) ; L = 1 ),
        L #>= 0,
        oracle_cu_basic(Tasks),
        (   oracle_memberchk(precedences(Ps), Opts) -> oracle_cu_dists(Ps, Tasks) ; true ),
        (   oracle_memberchk(bounding_box(B, X), Opts) ->
            oracle_cu_ends(Tasks, Ss, Es), minimum(B, Ss), maximum(X, Es)
        ;   true
        ),
        oracle_cu_horizon(Tasks, 1000000000, Lo, -1000000000, Hi),
        oracle_cu_points(Lo, Hi, Tasks, L).

oracle_cu_basic([]).
oracle_cu_basic([task(S, D, E, H, _)|Ts]) :-
        D #>= 0, H #>= 0, E #= S + D,
        oracle_cu_basic(Ts).

oracle_cu_dists([], _).
oracle_cu_dists([I-J #= Dist|Ps], Tasks) :-
        oracle_member(task(SI, _, _, _, I0), Tasks), I0 =:= I, !,
        oracle_member(task(SJ, _, _, _, J0), Tasks), J0 =:= J, !,
        Dist #= SI - SJ,
        oracle_cu_dists(Ps, Tasks).

oracle_cu_ends([], [], []).
oracle_cu_ends([task(S, _, E, _, _)|Ts], [S|Ss], [E|Es]) :- oracle_cu_ends(Ts, Ss, Es).

oracle_cu_horizon([], Lo, Lo, Hi, Hi).
oracle_cu_horizon([task(S, _, E, _, _)|Ts], Lo0, Lo, Hi0, Hi) :-
        fd_min(S, A), fd_max(E, Z),
        Lo1 is min(Lo0, A), Hi1 is max(Hi0, Z - 1),
        oracle_cu_horizon(Ts, Lo1, Lo, Hi1, Hi).

oracle_cu_points(T, Hi, _, _) :- T > Hi, !.
oracle_cu_points(T, Hi, Tasks, L) :-
        oracle_cu_loads(Tasks, T, Ps),
        sum(Ps, #=<, L),
        T1 is T + 1,
        oracle_cu_points(T1, Hi, Tasks, L).

oracle_cu_loads([], _, []).
oracle_cu_loads([task(S, _, E, H, _)|Ts], T, [P|Ps]) :-
        R #<=> (S #=< T #/\ E #> T),
        P #= H * R,
        oracle_cu_loads(Ts, T, Ps).
"""


# ----------------------------------------------------------- cumulatives

# The instance of family cumulatives: n tasks (O, D, E, H, M domains),
# the machines (identifiers and capacities, in the order the instance
# gives them; the front end sorts them) and the bound: 'default' (no
# option: lower), 'lower' or 'upper' (the option bound(B)).  Its vector:
# the n origins, durations, ends, heights, then machines.

# Whether a solution needs D >= 0: the front end imposes it (a negative
# duration would make a task that covers no point and whose end lies
# before its origin).  With it, the durations' negative values are no
# solutions' and the expected domains leave them out.
CS_NONNEG_DURATIONS = True


class CsInstance:
    def __init__(self, ids, caps, bound, odoms, ddoms, edoms, hdoms, mdoms):
        self.ids, self.caps, self.bound = ids, caps, bound
        self.odoms, self.ddoms, self.edoms, self.hdoms, self.mdoms = odoms, ddoms, edoms, hdoms, mdoms

    @property
    def n(self):
        return len(self.odoms)

    @property
    def upper(self):
        return self.bound == 'upper'

    def doms(self):
        return [list(d) for d in self.odoms + self.ddoms + self.edoms + self.hdoms + self.mdoms]

    def kinds(self):
        """What each position of the vector holds: 't' a time (origin,
        end), 'd' a duration, 'h' a height, 'm' a machine."""
        n = self.n
        return ['t'] * n + ['d'] * n + ['t'] * n + ['h'] * n + ['m'] * n

    def with_doms(self, doms, ids=None, caps=None):
        n = self.n
        return CsInstance(self.ids if ids is None else ids, self.caps if caps is None else caps, self.bound,
                          doms[:n], doms[n:2 * n], doms[2 * n:3 * n], doms[3 * n:4 * n], doms[4 * n:])


def cs_machine_ok(placed, cap, upper):
    """The tasks placed on one machine, (O, E, H) each of positive length,
    meet the capacity: the load changes only at their origins and ends, so
    those points are the ones to look at; a point no task covers is
    free."""
    points = {o for o, _, _ in placed} | {e for _, e, _ in placed}
    for t in points:
        load = 0
        covered = False
        for o, e, h in placed:
            if o <= t < e:
                load += h
                covered = True
        if covered and (load > cap if upper else load < cap):
            return False
    return True


def cs_task_choices(inst, k):
    """Every (O, D, E, H, M) of task k within its domains with E = O + D,
    D >= 0 (CS_NONNEG_DURATIONS) and M a machine."""
    eset = set(inst.edoms[k])
    ids = set(inst.ids)
    return [(o, d, o + d, h, m)
            for o in inst.odoms[k] for d in inst.ddoms[k]
            if (d >= 0 or not CS_NONNEG_DURATIONS) and o + d in eset
            for h in inst.hdoms[k] for m in inst.mdoms[k] if m in ids]


def cs_solutions(inst, upper=None, one_machine=False):
    """Every vector of the instance's domains meeting the constraint, in
    ascending order: each task's E = O + D and M a machine, and on each
    machine, at every point that some task on it covers (O =< T < E), the
    heights of the tasks on it covering T adding up to at least its
    capacity (bound lower) or at most it (upper; None: the instance's
    bound).  one_machine: every task counted on the first machine of the
    list (the broken variant's view)."""
    if upper is None:
        upper = inst.upper
    caps = dict(zip(inst.ids, inst.caps))
    choices = [cs_task_choices(inst, k) for k in range(inst.n)]
    memo = {}
    out = []
    for combo in itertools.product(*choices):
        on = {}
        for o, d, e, h, m in combo:
            if o < e:
                on.setdefault(inst.ids[0] if one_machine else m, []).append((o, e, h))
        ok = True
        for m, placed in on.items():
            key = (m, tuple(sorted(placed)))
            if key not in memo:
                memo[key] = cs_machine_ok(placed, caps[m], upper)
            if not memo[key]:
                ok = False
                break
        if ok:
            out.append(tuple(c[j] for j in range(5) for c in combo))
    return sorted(out)


def cs_leaves(inst):
    """The number of points of the brute force's search (a bound)."""
    c = 1
    for k in range(inst.n):
        c *= len(inst.odoms[k]) * len(inst.ddoms[k]) * len(inst.hdoms[k]) * len(inst.mdoms[k])
    return c


def cs_states(inst, doms, sols, seqs):
    """Class cssound: within the front end's domains (the machine
    variables cut to the machines' identifiers, the durations to 0..sup)."""
    n = inst.n
    ids = set(inst.ids)

    def front(cur):
        out = []
        for p, d in enumerate(cur):
            if p >= 4 * n:
                d = [v for v in d if v in ids]
            elif n <= p < 2 * n and CS_NONNEG_DURATIONS:
                d = [v for v in d if v >= 0]
            out.append(list(d))
        return out

    return front_states(doms, sols, seqs, 'cssound', front)


def random_cs_height(rng):
    """Mostly fixed (1..3, 0, or negative), else an interval around 0, two
    values of opposite signs, or a few values of -2..3."""
    r = rng.random()
    if r < 0.42:
        return [rng.randint(1, 3)]
    if r < 0.52:
        return [0]
    if r < 0.62:
        return [rng.randint(-2, -1)]
    if r < 0.76:
        a = rng.randint(-1, 1)
        return list(range(a, a + rng.randint(1, 2) + 1))
    if r < 0.88:
        return [rng.choice([-2, -1]), rng.choice([1, 2])]
    return sorted(rng.sample(range(-2, 4), rng.randint(2, 3)))


def random_cs_machine_var(rng, ids):
    """A machine variable: every machine, some of them, one, now and then
    a value that is no machine beside them (which the front end cuts), and
    rarely no machine at all (posting fails)."""
    r = rng.random()
    others = [v for v in range(-4, 12) if v not in ids]
    if r < 0.03:
        return [rng.choice(others)]
    if r < 0.18:
        return [rng.choice(ids)]
    d = set(ids) if r < 0.6 else set(rng.sample(ids, rng.randint(1, len(ids))))
    if rng.random() < 0.15:
        d.add(rng.choice(others))
    return sorted(d)


def random_cs_bound(rng):
    r = rng.random()
    return 'default' if r < 0.2 else 'lower' if r < 0.45 else 'upper'


def random_cs_ends(rng, odoms, ddoms):
    """Each end an interval over its origin plus its duration, now and then
    cut short."""
    edoms = []
    for od, dd in zip(odoms, ddoms):
        elo = od[0] + max(0, dd[0])
        ehi = od[-1] + max(0, dd[-1])
        if rng.random() < 0.3:
            ehi = max(elo, ehi - rng.randint(1, 2))
        edoms.append(list(range(elo, ehi + 1)))
    return edoms


def random_cs_instance(rng):
    """2 to 5 tasks on 1 to 3 machines (identifiers from -3..9, listed
    unsorted): origins over a window with holes and negative values (now
    and then fixed; fewer values with more tasks), durations as
    cumulative's (0, {0, d}, intervals, a negative value), heights mixed
    in sign (random_cs_height), machine variables
    (random_cs_machine_var), ends an interval over the origins plus the
    durations; capacities -1..3 (bound lower, mostly 1 or 2) or
    -1..4 (upper, mostly 1 to 3)."""
    n = rng.choice([2, 3, 4, 4, 5, 5])
    nm = rng.choice([1, 2, 2, 3, 3])
    ids = rng.sample(range(-3, 10), nm)
    bound = random_cs_bound(rng)
    if bound == 'upper':
        caps = [rng.choice([-1, 0, 1, 2, 2, 3, 3, 4]) for _ in ids]
    else:
        caps = [rng.choice([-1, 0, 1, 1, 2, 2, 3]) for _ in ids]
    lo = rng.randint(-5, 3)
    span = rng.randint(n + 2, 2 * n + 4)
    odoms = []
    for _ in range(n):
        if rng.random() < 0.1:
            odoms.append([rng.randint(lo, lo + span)])
        else:
            odoms.append(sorted(rng.sample(range(lo, lo + span + 1), rng.randint(2, 4 if n < 4 else 3))))
    ddoms = [random_cu_duration(rng) for _ in range(n)]
    hdoms = [random_cs_height(rng) for _ in range(n)]
    mdoms = [random_cs_machine_var(rng, ids) for _ in range(n)]
    edoms = random_cs_ends(rng, odoms, ddoms)
    return CsInstance(ids, caps, bound, odoms, ddoms, edoms, hdoms, mdoms)


def random_cs_tight_instance(rng):
    """3 to 5 tasks of fixed durations (now and then {0, d}) and heights
    on 1 or 2 machines with little room, where the energy reasoning of
    task_intervals(true) has work.  Bound upper: capacities 2..4, heights
    about half a capacity or more, the origins within a window about as
    long as the energy over the summed capacities.  Bound lower: one or
    two anchors (long, fixed on a machine, a compulsory part) lower than
    the capacity when that is above 1, and helpers (short, of height 1 or 2, now and then -1,
    on any machine) whose windows reach around the anchors."""
    n = rng.choice([3, 4, 4, 5, 5])
    nm = rng.choice([1, 2, 2])
    ids = rng.sample(range(-3, 10), nm)
    lo = rng.randint(-4, 4)
    odoms, ddoms, hdoms, mdoms = [], [], [], []

    def window(first, last):
        span = list(range(first, max(first, last) + 1))
        if rng.random() < 0.08 or len(span) == 1:
            return [rng.choice(span)]
        if len(span) <= 3:
            return span
        return sorted(rng.sample(span, rng.randint(max(2, len(span) - 3), len(span) - 1)))

    if rng.random() < 0.6:
        bound = 'upper'
        caps = [rng.randint(2, 4) for _ in ids]
        optional = rng.random() < 0.4
        for _ in range(n):
            d = rng.randint(1, 4)
            ddoms.append([0, d] if optional and rng.random() < 0.35 else [d])
            c = min(caps)
            hdoms.append([rng.randint((c + 1) // 2, c) if rng.random() < 0.7 else rng.randint(1, c)])
            mdoms.append(sorted(ids) if rng.random() < 0.7 else [rng.choice(ids)])
        energy = sum(dd[-1] * hd[0] for dd, hd in zip(ddoms, hdoms) if dd[0] > 0)
        length = max(max(dd[-1] for dd in ddoms), -(-energy // sum(caps)) + rng.choice([-1, 0, 0, 1, 1, 2]))
        for k in range(n):
            odoms.append(window(lo, lo + length - ddoms[k][-1] + (rng.randint(-1, 1) if rng.random() < 0.3 else 0)))
    else:
        bound = rng.choice(['default', 'lower'])
        caps = [rng.randint(1, 3) for _ in ids]
        nanchor = rng.randint(1, min(2, n - 1))
        reach = lo
        for k in range(n):
            if k < nanchor:
                d = rng.randint(3, 5)
                m = rng.choice(ids)
                h = rng.randint(max(1, caps[ids.index(m)] - 2), max(1, caps[ids.index(m)] - 1))
                first = lo + rng.randint(0, 2)
                odoms.append(window(first, first + rng.randint(0, 1)))
                ddoms.append([d])
                hdoms.append([h])
                mdoms.append([m])
                reach = max(reach, odoms[-1][-1] + d)
            else:
                d = rng.randint(1, 3)
                ddoms.append([0, d] if rng.random() < 0.2 else [d])
                hdoms.append([rng.choice([1, 1, 2, 2, -1])])
                mdoms.append(sorted(ids) if rng.random() < 0.75 else [rng.choice(ids)])
                odoms.append(window(lo - 1, reach - 1))
    edoms = [list(range(odoms[k][0] + ddoms[k][0], odoms[k][-1] + ddoms[k][-1] + 1)) for k in range(n)]
    return CsInstance(ids, caps, bound, odoms, ddoms, edoms, hdoms, mdoms)


def cs_data_text(inst):
    """cs(N, Machines, Bound): Machines the machine(Id, Capacity) terms in
    the instance's order, Bound default, lower or upper."""
    ms = ",".join(f"machine({i},{c})" for i, c in zip(inst.ids, inst.caps))
    return f"cs({inst.n},[{ms}],{inst.bound})"


def cs_far_copy(k, inst, seqs):
    """The instance moved: times (and durations) scaled so that the
    horizon reaches about 10^6, heights and capacities so that they reach
    about 10^5 (energies and capacity x length past 2^31); or the times
    shifted to the top of the small integers, heights and capacities
    scaled to about 10^8 (sums of heights past the small integers); or the
    times shifted to the bottom and the machines' identifiers moved by
    -2^27.  Scaling the heights and capacities alike, or the times, keeps
    every solution one; the narrowings are moved alike."""
    doms = inst.doms()
    kinds = inst.kinds()
    times = [v for d, c in zip(doms, kinds) if c == 't' for v in d]
    hmax = max([abs(v) for d, c in zip(doms, kinds) if c == 'h' for v in d] + [abs(c) for c in inst.caps] + [1])
    how = k % 3
    ident = lambda v: v
    if how == 0:
        kt = 10 ** 6 // max(abs(v) for v in times + [1])
        kh = 10 ** 5 // hmax
        f = {'t': lambda v: v * kt, 'd': lambda v: v * kt, 'h': lambda v: v * kh, 'm': ident}
    elif how == 1:
        off = FD_MAX - max(times)
        kh = 10 ** 8 // hmax
        f = {'t': lambda v: v + off, 'd': ident, 'h': lambda v: v * kh, 'm': ident}
    else:
        off = FD_MIN - min(times)
        f = {'t': lambda v: v + off, 'd': ident, 'h': ident, 'm': lambda v: v - 2 ** 27}
    moved = [[f[c](v) for v in d] for d, c in zip(doms, kinds)]
    mseqs = [[(i, transform_narrowing(nar, f[kinds[i]])) for i, nar in steps] for steps in seqs]
    copy = inst.with_doms(moved, [f['m'](v) for v in inst.ids], [f['h'](c) for c in inst.caps])
    return copy, mseqs


# The labeling of the origins, durations, heights and machines alone,
# which must fix the ends.
CS_PART_LABELING = "lab([ff,down],false,oracle_cs_no_ends)"

# Group, label, goal, main variant (every labeling, the one above and
# seqlab), entail_box.
CS_VARIANTS = [
    ('cumulatives', "cumulatives('Tasks', 'Machines', 'Options')", "oracle_cumulatives(Vs, Data)", True, True),
    ('cumulatives', "cumulatives('Tasks', 'Machines', ['generalization(true)'|'Options'])",
     "oracle_cumulatives_with([generalization(true)], Vs, Data)", False, True),
    ('cumulatives', "cumulatives('Tasks', 'Machines', ['task_intervals(true)'|'Options'])",
     "oracle_cumulatives_with([task_intervals(true)], Vs, Data)", False, True),
    ('cumulatives', "cumulatives('Tasks', 'Machines', ['prune(next)'|'Options'])",
     "oracle_cumulatives_with([prune(next)], Vs, Data)", False, True),
    ('cumulatives', "cumulatives('Tasks', 'Machines', every option)", "oracle_cumulatives_all(Vs, Data)",
     False, True),
    ('cumulatives', "oracle_cumulatives_decomposition('Vs', 'Data')",
     "oracle_cumulatives_decomposition(Vs, Data)", False, False),
    ('cumulatives_far', "cumulatives('Tasks', 'Machines', 'Options')", "oracle_cumulatives(Vs, Data)", True, True),
    ('cumulatives_far', "cumulatives('Tasks', 'Machines', every option)", "oracle_cumulatives_all(Vs, Data)",
     False, True),
    ('cs_tight', "cumulatives('Tasks', 'Machines', every option)", "oracle_cumulatives_all(Vs, Data)",
     True, True),
    ('cs_tight', "cumulatives('Tasks', 'Machines', 'Options')", "oracle_cumulatives(Vs, Data)", False, True),
    ('cs_tight', "cumulatives('Tasks', 'Machines', ['task_intervals(true)'|'Options'])",
     "oracle_cumulatives_with([task_intervals(true)], Vs, Data)", False, True),
    ('cs_tight_far', "cumulatives('Tasks', 'Machines', every option)", "oracle_cumulatives_all(Vs, Data)",
     True, True),
    ('cs_tight_far', "cumulatives('Tasks', 'Machines', 'Options')", "oracle_cumulatives(Vs, Data)", False, True),
    ('cs_flipped', "cumulatives('Tasks', 'Machines') with the other bound", "oracle_cumulatives_flipped(Vs, Data)",
     False, False),
    ('cs_one_machine', "cumulatives('Tasks', 'Machines') all on the first machine",
     "oracle_cumulatives_one_machine(Vs, Data)", False, False),
]


def cs_variant_lines():
    """The variants' facts (class cssound), the main ones with the
    labeling of everything but the ends too."""
    return classed_variant_lines([(group, label, goal, 'cssound', main, entail)
                                  for group, label, goal, main, entail in CS_VARIANTS], [CS_PART_LABELING])


def gen_cumulatives():
    rng = random.Random(20270131)
    lines = oracle_file_start("cumulatives", solutions_about("cumulatives/2,3"), CS_PROLOG, cs_variant_lines())

    def sampled(rng, count, draw_one):
        def draw(rng):
            inst = draw_one(rng)
            return None if cs_leaves(inst) > 20000 else inst
        return sampled_instances(rng, count, draw, cs_solutions, CsInstance.doms)

    tests = []
    instances = []
    broken = {'cs_flipped': None, 'cs_one_machine': None}

    def add_all(base, group):
        for grp, (inst, seqs), (inst0, _) in with_far_copies(base, group, lambda k, b: cs_far_copy(k, *b)):
            doms = inst.doms()
            sols = cs_solutions(inst)
            if grp.endswith('_far'):
                # The moved copy has the moved solutions of the original.
                assert len(sols) == len(cs_solutions(inst0))
            ident = add_instance(instances, tests, grp, doms, sols, cs_states(inst, doms, sols, seqs),
                                 cs_data_text(inst))
            if grp == 'cumulatives':
                # An instance on which the other bound, or every task on
                # one machine, gives other solutions: the broken variants
                # must be rejected there.
                if broken['cs_flipped'] is None and sols and cs_solutions(inst, upper=not inst.upper) != sols:
                    broken['cs_flipped'] = ident
                if broken['cs_one_machine'] is None and sols and len(inst.ids) > 1 and \
                        cs_solutions(inst, one_machine=True) != sols:
                    broken['cs_one_machine'] = ident

    add_all(sampled(rng, CS_INSTANCES, random_cs_instance), 'cumulatives')
    # The tight instances, drawn apart.
    add_all(sampled(random.Random(20270201), CS_TIGHT_INSTANCES, random_cs_tight_instance), 'cs_tight')

    rejects = rejected_tests(["% The harness rejects a constraint posted with the other bound, or with",
                              "% every task on the first machine, on an instance where it matters."], broken)
    return oracle_file_text(lines, instances, tests, rejects, every="its group")


CS_INSTANCES = 250
CS_TIGHT_INSTANCES = 80

CS_PROLOG = r"""
% Data: cs(N, Machines, Bound): the vector Vs holds the N origins, then
% the N durations, ends, heights and machines; task K is task(O, D, E,
% H, M) of the K-th of each; Machines are machine(Id, Capacity) terms in
% the instance's order (unsorted); Bound is lower or upper (given as
% bound(Bound)) or default (no option: lower).

% oracle_cumulatives(+Vs, +Data): cumulatives/2 with the default bound,
% else cumulatives/3 with bound(Bound).
oracle_cumulatives(Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        (   B == default -> cumulatives(Tasks, Ms) ; cumulatives(Tasks, Ms, [bound(B)]) ).

% oracle_cumulatives_with(+Extra, +Vs, +Data): the options Extra (which
% change no solution) before the instance's bound option.
oracle_cumulatives_with(Extra, Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        (   B == default -> Opts = Extra ; oracle_cs_append(Extra, [bound(B)], Opts) ),
        cumulatives(Tasks, Ms, Opts).

% Every option that adds pruning, after the other bound and
% task_intervals(false): the last option of a kind wins.
oracle_cumulatives_all(Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        oracle_cs_bound(B, B1),
        oracle_cs_other(B1, B2),
        cumulatives(Tasks, Ms, [bound(B2), task_intervals(false), prune(next), generalization(true),
                                task_intervals(true), bound(B1)]).

% Broken on purpose: the other bound, or every task counted on the first
% machine of the list (its machine variable still cut to the machines).
oracle_cumulatives_flipped(Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        oracle_cs_bound(B, B1),
        oracle_cs_other(B1, B2),
        cumulatives(Tasks, Ms, [bound(B2)]).

oracle_cumulatives_one_machine(Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        oracle_cs_ids(Ms, Set),
        Ms = [machine(Id, _)|_],
        oracle_cs_first(Tasks, Id, Set, Tasks1),
        oracle_cs_bound(B, B1),
        cumulatives(Tasks1, Ms, [bound(B1)]).

oracle_cs_first([], _, _, []).
oracle_cs_first([task(O, D, E, H, M)|Ts], Id, Set, [task(O, D, E, H, Id)|Ts1]) :-
        M in_set Set,
        oracle_cs_first(Ts, Id, Set, Ts1).

oracle_cs_bound(default, lower).
oracle_cs_bound(lower, lower).
oracle_cs_bound(upper, upper).

oracle_cs_other(lower, upper).
oracle_cs_other(upper, lower).

% oracle_cs_tasks(+Vs, +N, -Tasks)
oracle_cs_tasks(Vs, N, Tasks) :-
        oracle_cs_take(N, Vs, Os, R1),
        oracle_cs_take(N, R1, Ds, R2),
        oracle_cs_take(N, R2, Es, R3),
        oracle_cs_take(N, R3, Hs, Ms),
        oracle_cs_zip(Os, Ds, Es, Hs, Ms, Tasks).

oracle_cs_take(0, Vs, [], Vs) :- !.
oracle_cs_take(N, [V|Vs], [V|Xs], Rest) :- N1 is N - 1, oracle_cs_take(N1, Vs, Xs, Rest).

oracle_cs_zip([], [], [], [], [], []).
oracle_cs_zip([O|Os], [D|Ds], [E|Es], [H|Hs], [M|Ms], [task(O, D, E, H, M)|Ts]) :-
        oracle_cs_zip(Os, Ds, Es, Hs, Ms, Ts).

oracle_cs_append([], Ys, Ys).
oracle_cs_append([X|Xs], Ys, [X|Zs]) :- oracle_cs_append(Xs, Ys, Zs).

% oracle_cs_no_ends(+Data, +Vs, -Ys): the origins, durations, heights
% and machines (a labeling of them must fix the ends).
oracle_cs_no_ends(cs(N, _, _), Vs, Ys) :-
        oracle_cs_take(N, Vs, Os, R1),
        oracle_cs_take(N, R1, Ds, R2),
        oracle_cs_take(N, R2, _, R3),
        oracle_cs_append(Os, Ds, Ys1),
        oracle_cs_append(Ys1, R3, Ys).

% oracle_cs_ids(+Machines, -Set): the FD set of the identifiers.
oracle_cs_ids(Ms, Set) :-
        oracle_cs_id_list(Ms, Ids0),
        sort(Ids0, Ids),
        list_to_fdset(Ids, Set).

oracle_cs_id_list([], []).
oracle_cs_id_list([machine(Id, _)|Ms], [Id|Ids]) :- oracle_cs_id_list(Ms, Ids).

% oracle_cumulatives_decomposition(+Vs, +Data): E = O + D, D at least 0,
% M a machine, and for each machine and each time point T of the
% horizon, with R reifying M = Id and O =< T < E per task: when some R is
% 1, the sum of H * R at least the capacity (bound lower) or at most it
% (upper).  Sound, exact once every variable is fixed: it checks the
% harness and the expectations of class cssound.
oracle_cumulatives_decomposition(Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        oracle_cs_bound(B, B1),
        oracle_cs_ids(Ms, Set),
        oracle_cs_basic(Tasks, Set),
        oracle_cs_horizon(Tasks, 1000000000, Lo, -1000000000, Hi),
        oracle_cs_machines(Ms, Lo, Hi, Tasks, B1).

oracle_cs_basic([], _).
oracle_cs_basic([task(O, D, E, _, M)|Ts], Set) :-
        D #>= 0, E #= O + D, M in_set Set,
        oracle_cs_basic(Ts, Set).

oracle_cs_horizon([], Lo, Lo, Hi, Hi).
oracle_cs_horizon([task(O, _, E, _, _)|Ts], Lo0, Lo, Hi0, Hi) :-
        fd_min(O, A), fd_max(E, Z),
        Lo1 is min(Lo0, A), Hi1 is max(Hi0, Z - 1),
        oracle_cs_horizon(Ts, Lo1, Lo, Hi1, Hi).

oracle_cs_machines([], _, _, _, _).
oracle_cs_machines([machine(Id, Cap)|Ms], Lo, Hi, Tasks, B) :-
        oracle_cs_points(Lo, Hi, Id, Cap, Tasks, B),
        oracle_cs_machines(Ms, Lo, Hi, Tasks, B).

oracle_cs_points(T, Hi, _, _, _, _) :- T > Hi, !.
oracle_cs_points(T, Hi, Id, Cap, Tasks, B) :-
        oracle_cs_loads(Tasks, T, Id, Rs, Ps),
        sum(Rs, #=, NR),
        sum(Ps, #=, Load),
        (   B == upper -> NR #> 0 #=> Load #=< Cap ; NR #> 0 #=> Load #>= Cap ),
        T1 is T + 1,
        oracle_cs_points(T1, Hi, Id, Cap, Tasks, B).

oracle_cs_loads([], _, _, [], []).
oracle_cs_loads([task(O, _, E, H, M)|Ts], T, Id, [R|Rs], [P|Ps]) :-
        R #<=> (M #= Id #/\ O #=< T #/\ E #> T),
        P #= H * R,
        oracle_cs_loads(Ts, T, Id, Rs, Ps).
"""


# ------------------------------------------------------------ disjoint2

# A margin amount that is no integer (the constraint reads it as sup), as a
# number larger than any two coordinates of the instances can differ.
D2_SUP = 10 ** 12

# Type terms of the items (Prolog text); None: a rectangle of four
# arguments, whose type is 0.
D2_TYPES = ['a', 'b', 'c', 'f(x)', '1']

# The functors the rectangles are written with (any compound is one).
D2_FUNCTORS = ['r', 'rect', 'f']


class D2Instance:
    """A disjoint2 instance: items, each (fields, type): fields the x
    origin, x length, y origin and y length, each ('v', K) (position K of
    the vector) or ('c', V) (the integer V written in the rectangle); type
    Prolog text or None.  doms: the vector's domains; wrap: per dimension
    None or (L, R) (origins within L..R-1, period R - L); margins:
    (T1, T2, A0, A1), an amount D2_SUP for one that is no integer."""

    def __init__(self, items, doms, wrap, margins, override=False):
        self.items = items
        self.doms = [list(d) for d in doms]
        self.wrap = list(wrap)
        self.margins = margins
        self.override = override  # a wrap(inf, sup, inf, sup) before the instance's own

    @property
    def n(self):
        return len(self.items)

    def kinds(self):
        """Per position: 'o' when some item has it as an origin (woken on
        both bounds), else 'l' (a length: woken on its minimum)."""
        out = ['l'] * len(self.doms)
        for fields, _ in self.items:
            for j in (0, 2):
                if fields[j][0] == 'v':
                    out[fields[j][1]] = 'o'
        return out

    def origin_dims(self):
        """Per position: the dimensions it is an origin of."""
        out = [set() for _ in self.doms]
        for fields, _ in self.items:
            for j in (0, 2):
                if fields[j][0] == 'v':
                    out[fields[j][1]].add(j // 2)
        return out

    def moved(self, fo, fl):
        """The instance with origins (and wrap borders) moved by fo and
        lengths by fl; a finite margin is a length."""
        dims = self.origin_dims()
        doms = [[fo(v) if dims[p] else fl(v) for v in d] for p, d in enumerate(self.doms)]
        items = []
        for fields, t in self.items:
            fs = tuple(f if f[0] == 'v' else ('c', fo(f[1]) if j in (0, 2) else fl(f[1]))
                       for j, f in enumerate(fields))
            items.append((fs, t))
        wrap = [None if w is None else (fo(w[0]), fo(w[1])) for w in self.wrap]
        margins = [(t1, t2, a0 if a0 >= D2_SUP else fl(a0), a1 if a1 >= D2_SUP else fl(a1))
                   for t1, t2, a0, a1 in self.margins]
        return D2Instance(items, doms, wrap, margins, self.override)


def d2_type(t):
    return '0' if t is None else t


def d2_gaps(margins):
    """Per ordered pair of types the largest amount of each dimension."""
    g = {}
    for t1, t2, a0, a1 in margins:
        old = g.get((t1, t2))
        g[(t1, t2)] = (a0, a1) if old is None else (max(old[0], a0), max(old[1], a1))
    return g


def d2_pair_margins(gaps, t1, t2):
    """The gaps an item of type t1 leaves before one of type t2, per
    dimension, the gaps the other way, and whether any margin names the
    pair."""
    m12 = gaps.get((t1, t2))
    m21 = gaps.get((t2, t1))
    return m12 or (0, 0), m21 or (0, 0), m12 is not None or m21 is not None


def d2_shifts(wrap, reach=1):
    """The shifts (x, y) of the copies of an item: multiples -reach..reach
    of the period in a dimension that wraps."""
    per = []
    for w in wrap:
        per.append([0] if w is None else [k * (w[1] - w[0]) for k in range(-reach, reach + 1)])
    return [(a, b) for a in per[0] for b in per[1]]


def d2_conflict(p, q, shift, m12, m21, named):
    """Placements p and q (x, l, y, h) of two items, q moved by shift,
    meet: in each dimension the two intervals, each widened at its far end
    by the gap its item leaves before the other, overlap (strictly);
    without a margin naming the pair, an item with a length of 0 meets
    nothing."""
    if not named and min(p[1], p[3], q[1], q[3]) <= 0:
        return False
    for d in (0, 1):
        a, la = p[2 * d], p[2 * d + 1]
        b, lb = q[2 * d] + shift[d], q[2 * d + 1]
        if not (a + la + m12[d] > b and b + lb + m21[d] > a):
            return False
    return True


def d2_self_conflict(p, shifts, mm, named):
    """Placement p meets one of its own copies (shifts other than (0, 0))."""
    return any(d2_conflict(p, p, s, mm, mm, named) for s in shifts if s != (0, 0))


def d2_field(f, cur):
    return [f[1]] if f[0] == 'c' else cur[f[1]]


def d2_front(inst, cur):
    """The domains as the front end leaves them: on a dimension that
    wraps the origins cut to L..R-1."""
    out = [list(d) for d in cur]
    for fields, _ in inst.items:
        for d in (0, 1):
            w = inst.wrap[d]
            f = fields[2 * d]
            if w is not None and f[0] == 'v':
                out[f[1]] = [v for v in out[f[1]] if w[0] <= v < w[1]]
    return out


def ranked_search(doms, order, done_at, fits, cur, cap=None, whole_ok=None, whole_at=None):
    """The search of d2_solutions and ge_solutions: the positions fixed in
    the given order (all of them), each to the values of its domain in
    turn, in cur; item i checked by fits(i, earlier), earlier the items
    checked before it on the branch, once the position of rank done_at[i]
    is fixed (-1: before the search, and one such item that does not fit
    leaves no solution); whole_ok(), when given, once the position of rank
    whole_at is fixed, or at every leaf when whole_at is None.  Every
    vector found, ascending; with cap, no more than cap of them, in the
    order found."""
    finished = []
    for i in range(len(done_at)):
        if done_at[i] == -1:
            if not fits(i, finished):
                return []
            finished.append(i)
    by_rank = {}
    for i in range(len(done_at)):
        if done_at[i] >= 0:
            by_rank.setdefault(done_at[i], []).append(i)
    out = []

    def rec(k, finished):
        if cap is not None and len(out) >= cap:
            return
        if k == len(order):
            if whole_ok is not None and whole_at is None and not whole_ok():
                return
            out.append(tuple(cur))
            return
        p = order[k]
        for v in doms[p]:
            cur[p] = v
            now = list(finished)
            ok = True
            for i in by_rank.get(k, []):
                if not fits(i, now):
                    ok = False
                    break
                now.append(i)
            if ok and whole_ok is not None and k == whole_at and not whole_ok():
                ok = False
            if ok:
                rec(k + 1, now)
        cur[p] = None

    rec(0, finished)
    return out if cap is not None else sorted(out)


def d2_solutions(inst, reach=1, use_margins=True, use_wrap=True, cap=None):
    """Every vector within the domains meeting the constraint, ascending:
    on a dimension that wraps every origin within L..R-1 and copies at the
    shifts of d2_shifts(reach); no two items meet at any shift (with the
    largest margin of each order and dimension), no item meets its own
    copy.  use_margins, use_wrap: False for the broken variants' views;
    cap: stop after that many solutions (unsorted then)."""
    wrap = inst.wrap if use_wrap else [None, None]
    gaps = d2_gaps(inst.margins if use_margins else [])
    shifts = d2_shifts(wrap, reach)
    types = [d2_type(t) for _, t in inst.items]
    nv = len(inst.doms)
    # The search fixes the variables item by item, so that each item is
    # checked as soon as it is placed.
    order = []
    for fields, _ in inst.items:
        for f in fields:
            if f[0] == 'v' and f[1] not in order:
                order.append(f[1])
    order += [p for p in range(nv) if p not in order]
    rank = {p: k for k, p in enumerate(order)}
    done_at = [max([rank[f[1]] for f in fields if f[0] == 'v'] + [-1]) for fields, _ in inst.items]
    cur = [None] * nv

    def place(i):
        return tuple(f[1] if f[0] == 'c' else cur[f[1]] for f in inst.items[i][0])

    def fits(i, earlier):
        p = place(i)
        for d in (0, 1):
            if wrap[d] is not None and not wrap[d][0] <= p[2 * d] < wrap[d][1]:
                return False
        mm, _, named = d2_pair_margins(gaps, types[i], types[i])
        if d2_self_conflict(p, shifts, mm, named):
            return False
        for j in earlier:
            m12, m21, named = d2_pair_margins(gaps, types[i], types[j])
            q = place(j)
            if any(d2_conflict(p, q, s, m12, m21, named) for s in shifts):
                return False
        return True

    return ranked_search(inst.doms, order, done_at, fits, cur, cap)


def d2_sweep(inst, doms):
    """The greatest fixpoint of the sweep's pruning from the domains doms
    (cut by the front end): each item's origin in dimension k bounded by
    the least and the greatest value of its domain at which, for some
    value w of its other origin's domain, the item placed there meets no
    forbidden region of another item (that item's compulsory part, from
    its origins' bounds and least lengths, at every shift, widened by the
    margins: for target t and source s in dimension d the origins
    max_d(s) + 1 - M(t, s) - dur_d(t) .. min_d(s) + dur_d(s) - 1 + M(s, t);
    none when no margin names the pair and one of the four least lengths
    is 0); failure when an item has no such value, or when its least
    lengths meet its own copy.  None on failure."""
    cur = d2_front(inst, doms)
    if any(not d for d in cur):
        return None
    gaps = d2_gaps(inst.margins)
    shifts = d2_shifts(inst.wrap)
    types = [d2_type(t) for _, t in inst.items]
    n = inst.n
    while True:
        changed = False
        for i, (fields, _) in enumerate(inst.items):
            p = (0, d2_field(fields[1], cur)[0], 0, d2_field(fields[3], cur)[0])
            mm, _, named = d2_pair_margins(gaps, types[i], types[i])
            if d2_self_conflict(p, shifts, mm, named):
                return None
        for t in range(n):
            tf = inst.items[t][0]
            lt = (d2_field(tf[1], cur)[0], d2_field(tf[3], cur)[0])
            regions = []
            for s in range(n):
                if s == t:
                    continue
                sf = inst.items[s][0]
                ls = (d2_field(sf[1], cur)[0], d2_field(sf[3], cur)[0])
                mts, mst, named = d2_pair_margins(gaps, types[t], types[s])
                if not named and min(lt + ls) <= 0:
                    continue
                so = (d2_field(sf[0], cur), d2_field(sf[2], cur))
                for sh in shifts:
                    box = []
                    for d in (0, 1):
                        lo = so[d][-1] + sh[d] + 1 - mts[d] - lt[d]
                        hi = so[d][0] + sh[d] + ls[d] - 1 + mst[d]
                        if hi < lo:
                            break
                        box.append((lo, hi))
                    else:
                        regions.append(box)
            for k in (0, 1):
                o = 1 - k
                fk = tf[2 * k]
                dk = d2_field(fk, cur)
                do = d2_field(tf[2 * o], cur)

                def free(v, w):
                    return not any(r[k][0] <= v <= r[k][1] and r[o][0] <= w <= r[o][1] for r in regions)

                feasible = [v for v in dk if any(free(v, w) for w in do)]
                if not feasible:
                    return None
                if fk[0] == 'v':
                    new = [v for v in cur[fk[1]] if feasible[0] <= v <= feasible[-1]]
                    if new != cur[fk[1]]:
                        cur[fk[1]] = new
                        changed = True
        if not changed:
            return cur


def d2_woken(kind, up, low, nar):
    """The narrowing nar surely wakes the constraint on a variable whose
    domain lies within up and contains low (None: no solution left): it
    removes every value that can be the domain's least (for a length,
    woken on its minimum) or, for an origin, every value that can be its
    greatest."""
    new = narrow(up, nar)
    if not new:
        return True
    if low is None:
        return False
    if all(v not in new for v in up if v <= low[0]):
        return True
    return kind == 'o' and all(v not in new for v in up if v >= low[-1])


def d2_states(inst, sols, seqs):
    """Class d2sweep: within an upper chain, containing the projection P of
    the solutions left, P itself once every variable is fixed.  The upper
    chain: after posting the sweep's fixpoint (d2_sweep) of the front
    end's domains; after a narrowing the sweep's fixpoint of the previous
    upper domains cut by the narrowing when it surely wakes the constraint
    (d2_woken: a run ends at a fixpoint of the sweep), else those cut
    domains.  Class d2sound: within the front end's domains, containing
    P, P once every variable is fixed."""
    kinds = inst.kinds()
    holder = {}

    def state(cur, step=None):
        st = State()
        front = d2_front(inst, cur)
        left = within(sols, cur)
        low = projection(cur, left)
        if step is None:
            up = d2_sweep(inst, cur)
        else:
            i, nar = step
            prev_up, prev_low = holder['up'], holder['low']
            if prev_up is None:
                up = None
            else:
                cut = list(prev_up)
                cut[i] = narrow(prev_up[i], nar)
                woken = d2_woken(kinds[i], prev_up[i], None if prev_low is None else prev_low[i], nar)
                up = d2_sweep(inst, cut) if woken else (None if not cut[i] else cut)
        if all(len(d) == 1 for d in front):
            up = low
        # The sweep's fixpoint keeps every solution.
        assert up is not None or low is None, (inst.doms, cur)
        assert low is None or contains(up, low), (inst.doms, cur, up, low)
        holder['up'], holder['low'] = up, low
        if any(not d for d in front):
            st.add('d2sound', None, None)
        else:
            st.add('d2sound', low if all(len(d) == 1 for d in front) else front, low)
        st.add('d2sweep', up, low)
        return st

    return narrowing_walk(inst.doms, seqs, state, chain=True)


def random_d2_length(rng):
    """A length's domain: fixed 1..3 (mostly), 0, {0, d}, two adjacent
    values, {1, 3} or a few values of 0..3."""
    r = rng.random()
    if r < 0.55:
        return [rng.randint(1, 3)]
    if r < 0.63:
        return [0]
    if r < 0.73:
        return [0, rng.randint(1, 3)]
    if r < 0.86:
        a = rng.randint(1, 2)
        return [a, a + 1]
    if r < 0.93:
        return [1, 3]
    return sorted(rng.sample(range(0, 4), rng.randint(2, 3)))


def random_origin(rng, lo, span, fixed):
    """An origin's domain within lo-1 .. lo+span+1 (disjoint2's and geost's):
    fixed (at the rate fixed), two or three values within a hull of three
    (a compulsory part for a length of 3) at the rate 0.25, else two or
    three values with holes."""
    r = rng.random()
    if r < fixed:
        return [rng.randint(lo, lo + span)]
    if r < fixed + 0.25:
        a = rng.randint(lo - 1, lo + span - 1)
        return [a, a + 1] if rng.random() < 0.4 else ([a, a + 2] if rng.random() < 0.5 else [a, a + 1, a + 2])
    return sorted(rng.sample(range(lo - 1, lo + span + 2), rng.choice([2, 2, 3])))


class D2Builder:
    """Lays out the vector: the x origins of the items, then the x lengths,
    the y origins and the y lengths; a fixed length or origin is now and
    then written as an integer rather than a variable."""

    def __init__(self, rng, const_rate=0.5):
        self.rng = rng
        self.const_rate = const_rate

    def build(self, doms4, types, wrap, margins):
        """doms4: per item the four fields' domains."""
        n = len(doms4)
        doms = []
        fields = [[None] * 4 for _ in range(n)]
        for j in (0, 1, 2, 3):
            for i in range(n):
                d = doms4[i][j]
                if len(d) == 1 and self.rng.random() < self.const_rate:
                    fields[i][j] = ('c', d[0])
                else:
                    fields[i][j] = ('v', len(doms))
                    doms.append(list(d))
        items = [(tuple(fields[i]), types[i]) for i in range(n)]
        return D2Instance(items, doms, wrap, margins)


def d2_unambiguous(inst):
    """Whether the instance stays off the corners the design leaves open:
    copies two periods away would change nothing (the constraint uses the
    shifts -P, 0, P only), and an item on a dimension that wraps, whose
    type has a margin with itself, stays clear of its own copy even with
    the margin counted twice.  The generator draws again otherwise."""
    if any(w is not None for w in inst.wrap):
        gaps = d2_gaps(inst.margins)
        for fields, t in inst.items:
            mm = gaps.get((d2_type(t), d2_type(t)))
            if mm is None:
                continue
            for d in (0, 1):
                w = inst.wrap[d]
                if w is not None and d2_field(fields[2 * d + 1], inst.doms)[-1] + 2 * mm[d] > w[1] - w[0]:
                    return False
        if d2_solutions(inst, reach=2) != d2_solutions(inst):
            return False
    return True


def random_d2_instance(rng):
    """2 to 4 items with origins over a window with holes and negative
    values in each dimension (random_origin), lengths of
    random_d2_length; a third of them wrapping in x, in y or in both
    (origins reaching one past the borders, which the front end cuts;
    every third after a wrap(inf, sup, inf, sup) that the instance's own
    wrap must override), half with 1 to 3 margins between typed items
    (both orders, amounts 0..2 per dimension, now and then one that is
    no integer); types a, b, c, f(x), 1, and the absent type 0."""
    n = rng.choice([2, 3, 3, 4, 4])
    kind = rng.choice(['plain', 'plain', 'plain', 'wrap', 'wrap', 'margin', 'margin', 'both'])
    lo = [rng.randint(-6, 4) for _ in range(2)]
    span = [rng.randint(1, n) for _ in range(2)]
    wrap = [None, None]
    if kind in ('wrap', 'both'):
        for d in rng.choice([[0], [1], [0, 1]]):
            left = lo[d] + rng.randint(0, 1)
            wrap[d] = (left, left + rng.randint(3, span[d] + 2))
    doms4 = [[random_origin(rng, lo[0], span[0], 0.3), random_d2_length(rng),
              random_origin(rng, lo[1], span[1], 0.3), random_d2_length(rng)] for _ in range(n)]
    margins = []
    if kind in ('margin', 'both'):
        pool = rng.sample(D2_TYPES, rng.randint(2, 3))
        types = [None if rng.random() < 0.15 else rng.choice(pool) for _ in range(n)]
        pairs = set()
        for _ in range(rng.randint(1, 3)):
            t1 = rng.choice(pool + ['0'] if rng.random() < 0.15 else pool)
            t2 = rng.choice(pool)
            if (t1, t2) in pairs:
                continue
            pairs.add((t1, t2))
            amounts = [D2_SUP if rng.random() < 0.08 else rng.randint(0, 2) for _ in range(2)]
            margins.append((t1, t2, amounts[0], amounts[1]))
    else:
        types = [None if rng.random() < 0.7 else rng.choice(D2_TYPES) for _ in range(n)]
    inst = D2Builder(rng).build(doms4, types, wrap, margins)
    inst.override = wrap != [None, None] and rng.random() < 0.33
    if box_size(inst.doms) > 40000 or not d2_unambiguous(inst):
        return None
    return inst


def random_d2_task_instance(rng):
    """Items with shared variables.  Mostly tasks made of parts (the
    structure of synchronization(true)): in the assignment dimension every
    length 1 and the origins over a few slots (base .. base+3, some
    fixed); a task's parts share its origin variable and its length (an
    integer or one variable) in the time dimension; one task of two or
    three parts, the other items one-part tasks or fixed blockers, now and
    then a second task of two parts, a wrap in either dimension or a
    margin (which switches the synchronisation off).  Else items of
    random_d2_instance's kind in which a later item reuses an earlier
    one's origin or length variable."""
    if rng.random() < 0.25:
        return random_d2_shared_instance(rng)
    adim = rng.choice([0, 1])
    tdim = 1 - adim
    base = rng.randint(-3, 3)
    nslots = rng.randint(2, 4)
    tlo = rng.randint(-4, 4)
    doms = []
    items = []

    def var(d):
        doms.append(list(d))
        return ('v', len(doms) - 1)

    def slot_dom():
        if rng.random() < 0.15:
            return [base + rng.randrange(nslots)]
        return sorted(rng.sample(range(base, base + nslots), rng.randint(2, nslots)))

    def time_dom():
        if rng.random() < 0.2:
            a = rng.randint(tlo, tlo + 4)
            return list(range(a, a + rng.randint(2, 4)))
        return sorted(rng.sample(range(tlo, tlo + 8), rng.randint(2, 4)))

    def task(nparts):
        t = var(time_dom())
        ln = ('c', rng.randint(1, 3)) if rng.random() < 0.7 else var([1, 2] if rng.random() < 0.6 else [1, 3])
        for _ in range(nparts):
            a = var(slot_dom()) if rng.random() < 0.85 else ('c', base + rng.randrange(nslots))
            f = [None] * 4
            f[2 * tdim], f[2 * tdim + 1] = t, ln
            f[2 * adim], f[2 * adim + 1] = a, ('c', 1)
            items.append((tuple(f), None))

    nfirst = rng.choice([2, 2, 3, 3])
    task(nfirst)
    rest = rng.randint(1, 4 - nfirst)
    if rest == 2 and rng.random() < 0.4:
        task(2)
    else:
        for _ in range(rest):
            if rng.random() < 0.5:
                task(1)
            else:
                f = [None] * 4
                t0 = rng.randint(tlo, tlo + 5)
                f[2 * tdim], f[2 * tdim + 1] = ('c', t0), ('c', rng.randint(1, 5))
                f[2 * adim], f[2 * adim + 1] = ('c', base + rng.randrange(nslots)), ('c', 1)
                items.append((tuple(f), None))
    wrap = [None, None]
    r = rng.random()
    if r < 0.15:
        wrap[tdim] = (tlo, tlo + rng.randint(6, 9))
    elif r < 0.25:
        wrap[adim] = (base, base + nslots)
    margins = []
    if rng.random() < 0.1:
        items = [(f, 'a') for f, _ in items]
        margins = [('a', 'a', rng.randint(0, 1), 0)] if adim == 1 else [('a', 'a', 0, rng.randint(0, 1))]
    inst = D2Instance(items, doms, wrap, margins)
    if box_size(inst.doms) > 40000 or not d2_unambiguous(inst):
        return None
    return inst


def random_d2_shared_instance(rng):
    """random_d2_instance's kind of items in which a later item reuses an
    earlier item's variable of the same kind (an origin or a length)."""
    for _ in range(100):
        inst = random_d2_instance(rng)
        if inst is not None:
            break
    else:
        return None
    items = [list(f) for f, _ in inst.items]
    types = [t for _, t in inst.items]
    for _ in range(rng.randint(1, 2)):
        i, j = sorted(rng.sample(range(inst.n), 2))
        k = rng.randrange(4)
        if items[i][k][0] == 'v' and items[j][k][0] == 'v':
            items[j][k] = items[i][k]
    used = sorted({f[1] for fs in items for f in fs if f[0] == 'v'})
    renum = {p: q for q, p in enumerate(used)}
    new_items = [(tuple(f if f[0] == 'c' else ('v', renum[f[1]]) for f in fs), t) for fs, t in zip(items, types)]
    out = D2Instance(new_items, [inst.doms[p] for p in used], inst.wrap, inst.margins, inst.override)
    if box_size(out.doms) > 40000 or not d2_unambiguous(out):
        return None
    return out


def d2_amount_text(a):
    return 'sup' if a >= D2_SUP else str(a)


def d2_options_text(inst):
    opts = []
    if inst.override:
        opts.append("wrap(inf,sup,inf,sup)")
    if inst.wrap != [None, None]:
        ends = []
        for w in inst.wrap:
            ends += ['inf', 'sup'] if w is None else [str(w[0]), str(w[1])]
        opts.append(f"wrap({','.join(ends)})")
    for t1, t2, a0, a1 in inst.margins:
        opts.append(f"margin({t1},{t2},{d2_amount_text(a0)},{d2_amount_text(a1)})")
    return "[" + ",".join(opts) + "]"


def field_text(f):
    """A field as the data write it (disjoint2's and geost's): v(K) for
    the K-th variable of the vector, from 1, else the integer."""
    return f"v({f[1] + 1})" if f[0] == 'v' else str(f[1])


def d2_data_text(inst):
    """d2(Items, Options, WX, WY, Gaps): Items the rectangles with v(K)
    for the K-th variable of the vector (written with the functors of
    D2_FUNCTORS in turn), WX and WY w(L, R, P) or none, Gaps the largest
    amount g(T1, T2, A0, A1) per ordered pair of types (sup as sup)."""
    items = []
    for i, (fields, t) in enumerate(inst.items):
        args = [field_text(f) for f in fields]
        if t is not None:
            args.append(t)
        items.append(f"{D2_FUNCTORS[i % len(D2_FUNCTORS)]}({','.join(args)})")
    ws = ["none" if w is None else f"w({w[0]},{w[1]},{w[1] - w[0]})" for w in inst.wrap]
    gaps = ",".join(f"g({t1},{t2},{d2_amount_text(a[0])},{d2_amount_text(a[1])})"
                    for (t1, t2), a in sorted(d2_gaps(inst.margins).items()))
    return f"d2([{','.join(items)}],{d2_options_text(inst)},{ws[0]},{ws[1]},[{gaps}])"


def d2_far_copy(k, inst, seqs):
    """The origins (and wrap borders) moved to either end of the small
    integers or by 2^27 + 5, or everything spread out (origins, lengths,
    borders, finite margins) by the largest factor that keeps them small
    integers, so that areas pass 2^31; narrowings moved alike."""
    dims = inst.origin_dims()
    ovals = [v for p, d in enumerate(inst.doms) if dims[p] for v in d]
    ovals += [f[1] for fs, _ in inst.items for j, f in enumerate(fs) if f[0] == 'c' and j in (0, 2)]
    ovals += [v for w in inst.wrap if w is not None for v in w]
    lvals = [v for p, d in enumerate(inst.doms) if not dims[p] for v in d]
    lvals += [f[1] for fs, _ in inst.items for j, f in enumerate(fs) if f[0] == 'c' and j in (1, 3)]
    lvals += [a for m in inst.margins for a in m[2:] if a < D2_SUP]
    how = k % 4
    if how < 3:
        off = [FD_MAX - max(ovals), FD_MIN - min(ovals), 2 ** 27 + 5][how]
        fo = lambda v: v + off
        fl = lambda v: v
    else:
        c = FD_MAX // max([abs(v) for v in ovals + lvals] + [1])
        fo = fl = lambda v: v * c
    copy = inst.moved(fo, fl)
    mseqs = [[(i, transform_narrowing(nar, fo if dims[i] else fl)) for i, nar in steps] for steps in seqs]
    return copy, mseqs


# Group, label, goal, class, main variant (every labeling, seqlab),
# entail_box.
D2_VARIANTS = [
    ('disjoint2', "disjoint2('Rects', 'Options')", "oracle_disjoint2(Vs, Data)", 'd2sweep', True, True),
    ('disjoint2', "disjoint2('Rects', ['global(true)'|'Options'])",
     "oracle_disjoint2_with([global(true)], Vs, Data)", 'd2sweep', False, True),
    ('disjoint2', "disjoint2('Rects', ['lean(true)', 'decomposition(true)'|'Options'])",
     "oracle_disjoint2_with([lean(true), decomposition(true)], Vs, Data)", 'd2sweep', False, True),
    ('disjoint2', "disjoint2('Rects', ['synchronization(true)'|'Options'])",
     "oracle_disjoint2_with([synchronization(true)], Vs, Data)", 'd2sweep', False, True),
    ('disjoint2', "disjoint2('Rects', every option)", "oracle_disjoint2_all(Vs, Data)", 'd2sweep', False, True),
    ('disjoint2', "oracle_disjoint2_decomposition('Vs', 'Data')", "oracle_disjoint2_decomposition(Vs, Data)",
     'd2sound', False, False),
    ('disjoint2_far', "disjoint2('Rects', 'Options')", "oracle_disjoint2(Vs, Data)", 'd2sweep', True, True),
    ('disjoint2_far', "disjoint2('Rects', every option)", "oracle_disjoint2_all(Vs, Data)", 'd2sweep', False, True),
    ('d2_shared', "disjoint2('Rects', ['synchronization(true)'|'Options'])",
     "oracle_disjoint2_with([synchronization(true)], Vs, Data)", 'd2sound', True, True),
    ('d2_shared', "disjoint2('Rects', 'Options')", "oracle_disjoint2(Vs, Data)", 'd2sound', False, True),
    ('d2_shared', "disjoint2('Rects', every option)", "oracle_disjoint2_all(Vs, Data)", 'd2sound', False, True),
    ('d2_shared', "oracle_disjoint2_decomposition('Vs', 'Data')", "oracle_disjoint2_decomposition(Vs, Data)",
     'd2sound', False, False),
    ('d2_no_margins', "disjoint2('Rects') without the margins", "oracle_disjoint2_no_margins(Vs, Data)",
     'd2sound', False, False),
    ('d2_no_wrap', "disjoint2('Rects') without the wrap", "oracle_disjoint2_no_wrap(Vs, Data)", 'd2sound',
     False, False),
]


D2_INSTANCES = 240
D2_SHARED_INSTANCES = 50


def gen_disjoint2():
    rng = random.Random(20270215)
    lines = oracle_file_start("disjoint2", solutions_about("disjoint2/1,2"), D2_PROLOG,
                             classed_variant_lines(D2_VARIANTS))
    doms_of = lambda inst: inst.doms
    tests = []
    instances = []
    broken = {'d2_no_margins': None, 'd2_no_wrap': None}
    capped = lambda inst: d2_solutions(inst, cap=41)
    base = sampled_instances(rng, D2_INSTANCES, random_d2_instance, capped, doms_of)
    for group, (inst, seqs), (inst0, _) in with_far_copies(base, 'disjoint2', lambda k, b: d2_far_copy(k, *b)):
        sols = d2_solutions(inst)
        if group.endswith('_far'):
            # The moved copy has the moved solutions of the original.
            assert len(sols) == len(d2_solutions(inst0))
        ident = add_instance(instances, tests, group, inst.doms, sols, d2_states(inst, sols, seqs),
                             d2_data_text(inst))
        if group == 'disjoint2' and sols:
            # An instance on which leaving out the margins, or the wrap,
            # admits non-solutions: the broken variants must be rejected
            # there.
            if broken['d2_no_margins'] is None and inst.margins and \
                    d2_solutions(inst, use_margins=False) != sols:
                broken['d2_no_margins'] = ident
            if broken['d2_no_wrap'] is None and inst.wrap != [None, None] and not inst.margins and \
                    d2_solutions(inst, use_wrap=False) != sols:
                broken['d2_no_wrap'] = ident
    shared = sampled_instances(random.Random(20270216), D2_SHARED_INSTANCES, random_d2_task_instance,
                               capped, doms_of)
    for inst, seqs in shared:
        sols = d2_solutions(inst)
        add_instance(instances, tests, 'd2_shared', inst.doms, sols, d2_states(inst, sols, seqs),
                     d2_data_text(inst))
    rejects = rejected_tests(["% The harness rejects a constraint that leaves out the margins, or the",
                              "% wrap, on an instance where they matter."], broken)
    hand = ["", "% The design's own examples and the faults fixed, by hand (above)."] + D2_HAND_TESTS
    return oracle_file_text(lines, instances, tests + hand, rejects, every="its group")


D2_PROLOG = r"""
% Data: d2(Items, Options, WX, WY, Gaps): Items are the rectangles with
% v(K) standing for the K-th variable of the vector Vs (integers as they
% are): x origin, x length, y origin, y length and the type (absent: the
% type 0); Options are disjoint2's; WX and WY describe the same for the
% decomposition: w(L, R, P) for a dimension that wraps from L to R with
% period P (none: the straight line), Gaps g(T1, T2, A0, A1) the largest
% margin per ordered pair of types and dimension (sup: no integer).

% oracle_disjoint2(+Vs, +Data): disjoint2/2 (disjoint2/1 without
% options).
oracle_disjoint2(Vs, d2(Items, Opts, _, _, _)) :-
        oracle_d2_rects(Items, Vs, Rects),
        (   Opts == [] -> disjoint2(Rects) ; disjoint2(Rects, Opts) ).

% oracle_disjoint2_with(+Extra, +Vs, +Data): the options Extra (which
% change no solution) before the instance's.
oracle_disjoint2_with(Extra, Vs, d2(Items, Opts, _, _, _)) :-
        oracle_d2_rects(Items, Vs, Rects),
        oracle_d2_append(Extra, Opts, Opts1),
        disjoint2(Rects, Opts1).

% Every option that adds pruning, after the same options false: the last
% option of a kind wins.
oracle_disjoint2_all(Vs, d2(Items, Opts, _, _, _)) :-
        oracle_d2_rects(Items, Vs, Rects),
        oracle_d2_append([global(false), lean(false), decomposition(false), synchronization(false)|Opts],
                         [global(true), lean(true), decomposition(true), synchronization(true)], Opts1),
        disjoint2(Rects, Opts1).

% Broken on purpose: the margins, or the wrap, left out.
oracle_disjoint2_no_margins(Vs, d2(Items, Opts, _, _, _)) :-
        oracle_d2_rects(Items, Vs, Rects),
        oracle_d2_drop(Opts, margin(_, _, _, _), Opts1),
        disjoint2(Rects, Opts1).

oracle_disjoint2_no_wrap(Vs, d2(Items, Opts, _, _, _)) :-
        oracle_d2_rects(Items, Vs, Rects),
        oracle_d2_drop(Opts, wrap(_, _, _, _), Opts1),
        disjoint2(Rects, Opts1).

oracle_d2_drop([], _, []).
oracle_d2_drop([O|Os], P, Rs) :-
        (   O \= P -> Rs = [O|Rs1] ; Rs = Rs1 ),
        oracle_d2_drop(Os, P, Rs1).

% oracle_d2_rects(+Items, +Vs, -Rects): v(K) replaced by the K-th of Vs.
oracle_d2_rects([], _, []).
oracle_d2_rects([I|Is], Vs, [R|Rs]) :-
        I =.. [F|As],
        oracle_d2_args(As, Vs, Bs),
        R =.. [F|Bs],
        oracle_d2_rects(Is, Vs, Rs).

oracle_d2_args([], _, []).
oracle_d2_args([A|As], Vs, [B|Bs]) :-
        (   A = v(K) -> oracle_nth(K, Vs, B) ; B = A ),
        oracle_d2_args(As, Vs, Bs).

oracle_d2_append([], Ys, Ys).
oracle_d2_append([X|Xs], Ys, [X|Zs]) :- oracle_d2_append(Xs, Ys, Zs).

% oracle_disjoint2_decomposition(+Vs, +Data): every origin within the
% borders of a dimension that wraps, no rectangle meeting one of its own
% copies, and every pair of rectangles apart at every shift (multiples
% -1, 0 and 1 of the period of a dimension that wraps), by reified
% inequalities.  Sound, exact once every variable is fixed: it checks the
% harness and the expectations of class d2sound.
oracle_disjoint2_decomposition(Vs, d2(Items, _, WX, WY, Gaps)) :-
        oracle_d2_rects(Items, Vs, Rects),
        oracle_d2_shifts(WX, SXs),
        oracle_d2_shifts(WY, SYs),
        oracle_d2_borders(Rects, WX, WY),
        oracle_d2_selves(Rects, SXs, SYs, Gaps),
        oracle_d2_pairs(Rects, SXs, SYs, Gaps).

oracle_d2_shifts(none, [0]).
oracle_d2_shifts(w(_, _, P), [M, 0, P]) :- M is -P.

oracle_d2_borders([], _, _).
oracle_d2_borders([R|Rs], WX, WY) :-
        arg(1, R, X), arg(3, R, Y),
        oracle_d2_border(WX, X),
        oracle_d2_border(WY, Y),
        oracle_d2_borders(Rs, WX, WY).

oracle_d2_border(none, _).
oracle_d2_border(w(L, R, _), X) :- R1 is R - 1, X in L..R1.

% A rectangle of lengths L, H and its copy moved by SX, SY (not both 0)
% meet when each length and its margin reach past the shift; without a
% margin of its type with itself, not when a length is 0.
oracle_d2_selves([], _, _, _).
oracle_d2_selves([R|Rs], SXs, SYs, Gaps) :-
        oracle_d2_type(R, T),
        oracle_d2_gaps(T, T, Gaps, M0, M1, _, _, Named),
        arg(2, R, L), arg(4, R, H),
        oracle_d2_self(SXs, SYs, L, H, M0, M1, Named),
        oracle_d2_selves(Rs, SXs, SYs, Gaps).

oracle_d2_self([], _, _, _, _, _, _).
oracle_d2_self([SX|SXs], SYs, L, H, M0, M1, Named) :-
        oracle_d2_self_each(SYs, SX, L, H, M0, M1, Named),
        oracle_d2_self(SXs, SYs, L, H, M0, M1, Named).

oracle_d2_self_each([], _, _, _, _, _, _).
oracle_d2_self_each([SY|SYs], SX, L, H, M0, M1, Named) :-
        (   SX =:= 0, SY =:= 0 -> true
        ;   oracle_d2_within(L, M0, SX, B0),
            oracle_d2_within(H, M1, SY, B1),
            oracle_d2_zero(Named, [L, H], Z),
            Z #\/ B0 #\/ B1
        ),
        oracle_d2_self_each(SYs, SX, L, H, M0, M1, Named).

% B is 1 when the length L with the margin M stays within the shift S.
oracle_d2_within(L, M, S, B) :-
        (   M == sup -> B = 0
        ;   C is abs(S) - M, B #<=> (L #=< C)
        ).

% Z is 1 when no margin names the pair and a length is 0.
oracle_d2_zero(1, _, 0).
oracle_d2_zero(0, Ls, Z) :- oracle_d2_nonpositive(Ls, Z).

oracle_d2_nonpositive([], 0).
oracle_d2_nonpositive([L|Ls], Z) :-
        oracle_d2_nonpositive(Ls, Z1),
        Z #<=> (L #=< 0 #\/ Z1 #= 1).

oracle_d2_pairs([], _, _, _).
oracle_d2_pairs([R|Rs], SXs, SYs, Gaps) :-
        oracle_d2_with(Rs, R, SXs, SYs, Gaps),
        oracle_d2_pairs(Rs, SXs, SYs, Gaps).

oracle_d2_with([], _, _, _, _).
oracle_d2_with([Q|Qs], R, SXs, SYs, Gaps) :-
        oracle_d2_pair(SXs, SYs, R, Q, Gaps),
        oracle_d2_with(Qs, R, SXs, SYs, Gaps).

oracle_d2_pair([], _, _, _, _).
oracle_d2_pair([SX|SXs], SYs, R, Q, Gaps) :-
        oracle_d2_pair_each(SYs, SX, R, Q, Gaps),
        oracle_d2_pair(SXs, SYs, R, Q, Gaps).

oracle_d2_pair_each([], _, _, _, _).
oracle_d2_pair_each([SY|SYs], SX, R, Q, Gaps) :-
        oracle_d2_apart(R, Q, SX, SY, Gaps),
        oracle_d2_pair_each(SYs, SX, R, Q, Gaps).

% Rectangle R and rectangle Q moved by SX, SY: one before the other in x
% or in y, each leaving the gap of its order; or, without a margin
% naming the pair, a length 0.
oracle_d2_apart(R, Q, SX, SY, Gaps) :-
        R =.. [_, X1, L1, Y1, H1|_], Q =.. [_, X2, L2, Y2, H2|_],
        oracle_d2_type(R, T1), oracle_d2_type(Q, T2),
        oracle_d2_gaps(T1, T2, Gaps, A0, A1, B0, B1, Named),
        MX is -SX, MY is -SY,
        oracle_d2_before(X1, L1, A0, X2, SX, Left),
        oracle_d2_before(X2, L2, B0, X1, MX, Right),
        oracle_d2_before(Y1, H1, A1, Y2, SY, Below),
        oracle_d2_before(Y2, H2, B1, Y1, MY, Above),
        oracle_d2_zero(Named, [L1, H1, L2, H2], Z),
        Z #\/ Left #\/ Right #\/ Below #\/ Above.

% B is 1 when S1 + D1 + G =< S2 + K (never, for G sup).
oracle_d2_before(S1, D1, G, S2, K, B) :-
        (   G == sup -> B = 0
        ;   C is K - G, B #<=> (S1 + D1 - S2 #=< C)
        ).

oracle_d2_type(R, T) :- ( functor(R, _, 5) -> arg(5, R, T) ; T = 0 ).

% oracle_d2_gaps(+T1, +T2, +Gaps, -A0, -A1, -B0, -B1, -Named): the gaps
% of T1 before T2 and of T2 before T1 (0 when no margin), Named 1 when a
% margin names the pair in either order.
oracle_d2_gaps(T1, T2, Gaps, A0, A1, B0, B1, Named) :-
        (   oracle_d2_gap(T1, T2, Gaps, A0, A1) -> N1 = 1 ; A0 = 0, A1 = 0, N1 = 0 ),
        (   oracle_d2_gap(T2, T1, Gaps, B0, B1) -> N2 = 1 ; B0 = 0, B1 = 0, N2 = 0 ),
        Named is max(N1, N2).

oracle_d2_gap(T1, T2, Gaps, A0, A1) :-
        oracle_member(g(U1, U2, A0, A1), Gaps), U1 == T1, U2 == T2, !.

% ---- Worked cases by hand ----

% oracle_d2_xs(+Goal, ?X, -Xs): the values of X in the solutions of Goal
% (which posts the constraint), labeled.
oracle_d2_xs(Goal, X, Xs) :-
        findall(X, ( call(Goal), indomain(X) ), Xs).

% oracle_d2_both_ways(+Vs, +Goal, -Sols): the solutions of Goal labeled
% over Vs from the first variable up and from the last down: the same
% set either way.
oracle_d2_both_ways(Vs, Goal, Sols) :-
        findall(Vs, ( call(Goal), labeling([leftmost, up], Vs) ), S1),
        msort(S1, Sols),
        findall(Vs, ( call(Goal), oracle_reverse(Vs, [], Rs), labeling([leftmost, down], Rs) ), S2),
        msort(S2, Sols).

oracle_d2_entailed(Goal) :-
        oracle_entailments(_),
        call(Goal),
        oracle_entailments(N),
        N > 0.

% A margin amount that is no integer is unbounded: an item of type a
% never lies left of one of type b; below it, it leaves 1.  At the top
% and the bottom of the small integers (sums past 2^31 when the amount
% is taken as sup and doubled).
oracle_d2_unbounded_margin(Base, Amount) :-
        X0 is Base, X1 is Base + 10, S is Base + 5, S1 is S + 1,
        X in X0..X1, Y in 0..1,
        disjoint2([r(S, 1, 0, 1, b), r(X, 1, Y, 1, a)], [margin(a, b, Amount, 1)]),
        fd_min(X, X0),
        Y = 0,
        fd_min(X, S1).
"""

# The hand tests (their helpers are in D2_PROLOG).
D2_HAND_TESTS = r"""
test(disjoint2_no_rectangles) :-
        disjoint2([]),
        disjoint2([], [global(true), synchronization(true)]),
        oracle_d2_entailed(disjoint2([])).

% Two unit squares at (0, 0) and (1, 0): a unit square on their row with
% x in 0..2 goes to 2.
test(disjoint2_pushed_past_two_squares) :-
        X in 0..2,
        disjoint2([r(0, 1, 0, 1), r(1, 1, 0, 1), r(X, 1, 0, 1)]),
        X == 2.

test(disjoint2_fixed_rectangles) :-
        \+ disjoint2([r(0, 1, 0, 1), r(0, 1, 0, 1)]),
        \+ disjoint2([r(0, 2, 0, 2), r(1, 2, 1, 2)], [global(true)]),
        oracle_d2_entailed(disjoint2([r(0, 1, 0, 1), r(1, 1, 0, 1), f(0, 2, 1, 3, t)])),
        X1 in 0..1, X2 in 1..2,
        \+ disjoint2([r(X1, 3, 0, 1), r(X2, 3, 0, 1)]).

% Without margins a rectangle with a length 0 meets nothing.
test(disjoint2_zero_lengths) :-
        oracle_d2_xs((X in 0..5, disjoint2([r(2, 1, 0, 1), r(X, 0, 0, 1), r(3, 2, 0, 0)])), X, Xs),
        Xs == [0, 1, 2, 3, 4, 5].

% Three items of length 2 on one row: the two with x in 0..2 fill
% [0, 4), which edge finding sees (the sweep has no compulsory part to
% go by): the third starts at 4 at the earliest.  Again with everything
% 10^5 times larger (areas past 2^31).
test(disjoint2_row_of_three_edge_finding) :-
        X1 in 0..2, X2 in 0..2, X3 in 0..10,
        disjoint2([r(X1, 2, 0, 1), r(X2, 2, 0, 1), r(X3, 2, 0, 1)], [global(true)]),
        fd_min(X3, 4).

test(disjoint2_row_of_three_areas_past_2_31) :-
        X1 in 0..200000, X2 in 0..200000, X3 in 0..1000000,
        disjoint2([r(X1, 200000, 0, 100000), r(X2, 200000, 0, 100000), r(X3, 200000, 0, 100000)],
                  [global(true)]),
        fd_min(X3, 400000).

% Three parts of one task (the same x origin T and x length 1) need three
% distinct rows of 0..2 at the same time; the fixed rectangle holds row 1
% until 5.  Four parts never fit in three rows.
test(disjoint2_synchronised_parts) :-
        T in 0..10, domain([Y1, Y2, Y3], 0, 2),
        disjoint2([r(T, 1, Y1, 1), r(T, 1, Y2, 1), r(T, 1, Y3, 1), r(0, 5, 1, 1)], [synchronization(true)]),
        fd_min(T, 5).

test(disjoint2_parts_without_room) :-
        T in 0..10, domain([Y1, Y2, Y3, Y4], 0, 2),
        \+ disjoint2([r(T, 1, Y1, 1), r(T, 1, Y2, 1), r(T, 1, Y3, 1), r(T, 1, Y4, 1), r(20, 2, 0, 1)],
                     [synchronization(true)]).

% Wrapping: the copy of an item at 9 of length 2 covers 0 of a period 10;
% an item longer than the period meets its own copy (unless it is flat);
% the origins are cut to the borders.  No margins: the wrap test must not
% read any.
test(disjoint2_wrap) :-
        X in 0..5,
        disjoint2([r(9, 2, 0, 1), r(X, 1, 0, 1)], [wrap(0, 10, inf, sup)]),
        fd_min(X, 1),
        \+ ( X5 in 0..3, disjoint2([r(X5, 5, 0, 1)], [wrap(0, 4, inf, sup)]) ),
        X4 in 0..3, disjoint2([r(X4, 4, 0, 1)], [wrap(0, 4, inf, sup)]),
        X6 in 0..3, disjoint2([r(X6, 5, 0, 0)], [wrap(0, 4, inf, sup)]),
        \+ ( Y5 in 0..3, disjoint2([r(0, 1, Y5, 5)], [wrap(inf, sup, 0, 4)]) ),
        A in 0..5, B in -5..20,
        disjoint2([r(A, 1, B, 1)], [wrap(inf, sup, 0, 10)]),
        fd_dom(A, 0..5), fd_dom(B, 0..9).

% margin(a, b, 2, 0): an item of type a ends 2 before one of type b
% starts; after it, it may start at once, unless margin(b, a, 1, 0) also
% holds.  The same in y.
test(disjoint2_margins) :-
        oracle_d2_xs((X in 0..10, disjoint2([r(5, 1, 0, 1, b), r(X, 1, 0, 1, a)], [margin(a, b, 2, 0)])), X, Xs),
        Xs == [0, 1, 2, 6, 7, 8, 9, 10],
        oracle_d2_xs((X2 in 0..10, disjoint2([r(5, 1, 0, 1, b), r(X2, 1, 0, 1, a)],
                                             [margin(a, b, 2, 0), margin(b, a, 1, 0)])), X2, Xs2),
        Xs2 == [0, 1, 2, 7, 8, 9, 10],
        oracle_d2_xs((Y in 0..10, disjoint2([r(0, 1, 5, 1, b), r(0, 1, Y, 1, a)], [margin(a, b, 0, 2)])), Y, Ys),
        Ys == [0, 1, 2, 6, 7, 8, 9, 10].

% Two margins of one order: the larger counts, and the margin of the
% other order still holds.
test(disjoint2_margins_of_one_order) :-
        oracle_d2_xs((X in 0..20, disjoint2([r(10, 1, 0, 1, b), r(X, 1, 0, 1, a)],
                                            [margin(a, b, 1, 0), margin(a, b, 2, 0), margin(b, a, 3, 0)])),
                     X, Xs),
        Xs == [0, 1, 2, 3, 4, 5, 6, 7, 14, 15, 16, 17, 18, 19, 20].

% A margin amount that is no integer (sup, or any other term), near
% either end of the small integers; on a dimension that wraps, an item
% whose type keeps an unbounded margin to itself meets its own copy.
test(disjoint2_unbounded_margins) :-
        oracle_d2_unbounded_margin(0, sup),
        oracle_d2_unbounded_margin(268435440, sup),
        oracle_d2_unbounded_margin(-268435456, none),
        \+ ( X in 0..9, disjoint2([r(X, 1, 0, 1, a)], [wrap(0, 10, inf, sup), margin(a, a, sup, 0)]) ),
        \+ ( Y in 0..9, disjoint2([r(0, 1, Y, 1, a)], [wrap(inf, sup, 0, 10), margin(a, a, 0, sup)]) ).

% With margins given (between other types), an item of length 0 meets
% nothing, whichever of the two the constraint takes as the one to move:
% the same solutions labeled either way.
test(disjoint2_zero_length_under_margins) :-
        X in 4..5,
        disjoint2([r(5, 0, 0, 1), r(X, 2, 0, 1)], [margin(a, a, 1, 1)]),
        fd_min(X, 4),
        oracle_d2_both_ways([X1, X2],
                            ( X1 in 3..6, X2 in 3..6,
                              disjoint2([r(X1, 0, 0, 1), r(X2, 2, 0, 1)], [margin(a, a, 1, 1)]) ),
                            Sols),
        length(Sols, 16).
""".strip("\n").split("\n")


# ------------------------------------------------------------ geost

# Shape ids and object ids the instances draw from (negative ones too).
GE_SIDS = [0, 1, 2, 3, 5, 8, -2]
GE_OIDS = [-4, -1, 0, 1, 2, 3, 7, 12, 100]
# Identifiers that name no object: a chain holding one is split there.
GE_ABSENT_OIDS = [55, -9]

# The least coordinate (origins, offsets, Lower, Upper) geost takes:
# -(2^28 - 1), the small integers being symmetric for it.
GE_MIN = -FD_MAX


class GeInstance:
    """A geost instance in k dimensions.  objects: (oid, shape field,
    origin fields), each field ('v', K) (position K of the vector) or
    ('c', V) (the integer V written in the object); sboxes: (sid, t, l) as
    written (in any order, now and then one twice: the front end sorts
    them and drops duplicates); doms: the vector's domains.  Options: lex,
    the chains (lists of object ids, maybe naming no object); volume, the
    field of V or None; bbox, None or (Lowers, Uppers), k fields each;
    overlap: None (not given), True or False; pre: option terms (text)
    that the instance's own options override (the last of a kind wins);
    forms: how each object and sbox is written (with or without its
    attribute list)."""

    def __init__(self, k, objects, sboxes, doms, lex=(), volume=None, bbox=None, overlap=None, pre=(),
                 forms=None):
        self.k = k
        self.objects = objects
        self.sboxes = sboxes
        self.doms = [list(d) for d in doms]
        self.lex = [list(c) for c in lex]
        self.volume = volume
        self.bbox = bbox
        self.overlap = overlap
        self.pre = list(pre)
        self.forms = forms if forms is not None else [0] * (len(objects) + len(sboxes))

    @property
    def n(self):
        return len(self.objects)

    def shapes(self):
        """sid -> the distinct sboxes (t, l) of the shape."""
        out = {}
        for sid, t, l in self.sboxes:
            if (t, l) not in out.setdefault(sid, []):
                out[sid].append((t, l))
        return out

    def lex_pairs(self):
        """The pairs (i, j) of object numbers, i just before j in a chain:
        an identifier that names no object splits its chain."""
        num = {oid: i for i, (oid, _, _) in enumerate(self.objects)}
        pairs = []
        for chain in self.lex:
            prev = None
            for oid in chain:
                cur = num.get(oid)
                if prev is not None and cur is not None:
                    pairs.append((prev, cur))
                prev = cur
        return pairs

    def kinds(self):
        """Per position: 's' (a shape variable), 'o' (an origin), 'b' (a
        Lower or Upper variable) or 'V'."""
        out = ['o'] * len(self.doms)
        for _, sf, ofs in self.objects:
            if sf[0] == 'v':
                out[sf[1]] = 's'
        if self.volume is not None:
            out[self.volume[1]] = 'V'
        if self.bbox is not None:
            for f in self.bbox[0] + self.bbox[1]:
                out[f[1]] = 'b'
        return out

    def object_positions(self, i):
        _, sf, ofs = self.objects[i]
        return sorted({f[1] for f in (sf,) + tuple(ofs) if f[0] == 'v'})

    def shared(self):
        """Some position is held by two fields."""
        seen = []
        for _, sf, ofs in self.objects:
            seen += [f[1] for f in (sf,) + tuple(ofs) if f[0] == 'v']
        return len(seen) != len(set(seen))


def ge_boxes(shape, x):
    """The boxes an object with sboxes shape covers at origin x: per sbox
    of no zero length, its (low corner, high corner), high exclusive."""
    out = []
    for t, l in shape:
        if min(l) > 0:
            out.append((tuple(a + b for a, b in zip(x, t)), tuple(a + b + c for a, b, c in zip(x, t, l))))
    return out


def ge_meet(p, q):
    """Two lists of boxes share a cell."""
    for lo1, hi1 in p:
        for lo2, hi2 in q:
            if all(a < d and c < b for a, b, c, d in zip(lo1, hi1, lo2, hi2)):
                return True
    return False


def ge_volume(shape):
    """The number of cells of a shape (its sboxes never share one)."""
    v = 0
    for _, l in shape:
        p = 1
        for x in l:
            p *= x
        v += p
    return v


def ge_solutions(inst, cap=None, use_lex=True, use_bbox=True, use_overlap=True, whole=None):
    """Every vector within the domains meeting the constraint, ascending:
    each shape variable a shape id; unless overlap(true), no two objects
    share a cell (an sbox with a length 0 covers none); every chain's
    consecutive objects with origins lexicographically non-decreasing
    (coordinates in the order 0..k-1); with bounding_box(Lower, Upper),
    every sbox of no zero length starting at or after Lower[j] and ending
    (start plus length) at or before Upper[j]; with volume(V), V the sum
    of the cells of the objects' shapes.  use_*: False for the broken
    variants' views; cap: stop after that many solutions (unsorted
    then); whole: a further test of a whole vector (given the reader of
    a field's value), made at every leaf."""
    shapes = inst.shapes()
    nv = len(inst.doms)
    overlap = bool(inst.overlap) or not use_overlap
    bbox = inst.bbox if use_bbox else None
    pairs = inst.lex_pairs() if use_lex else []
    order = []

    def add(f):
        if f[0] == 'v' and f[1] not in order:
            order.append(f[1])

    if bbox is not None:
        for f in bbox[0] + bbox[1]:
            add(f)
    for _, sf, ofs in inst.objects:
        add(sf)
        for f in ofs:
            add(f)
    if inst.volume is not None:
        add(inst.volume)
    order += [p for p in range(nv) if p not in order]
    rank = {p: r for r, p in enumerate(order)}
    bb_ranks = [rank[f[1]] for f in bbox[0] + bbox[1] if f[0] == 'v'] if bbox is not None else []
    done_at = []
    for i in range(inst.n):
        done_at.append(max([rank[p] for p in inst.object_positions(i)] + bb_ranks + [-1]))
    cur = [None] * nv

    def val(f):
        return f[1] if f[0] == 'c' else cur[f[1]]

    placed = {}

    def fits(i, earlier):
        _, sf, ofs = inst.objects[i]
        sid = val(sf)
        if sid not in shapes:
            return False
        x = tuple(val(f) for f in ofs)
        boxes = ge_boxes(shapes[sid], x)
        if bbox is not None:
            low = [val(f) for f in bbox[0]]
            up = [val(f) for f in bbox[1]]
            for lo, hi in boxes:
                if any(lo[j] < low[j] or hi[j] > up[j] for j in range(inst.k)):
                    return False
        for j in earlier:
            if not overlap and ge_meet(boxes, placed[j][1]):
                return False
        for a, b in pairs:
            if a == i and b in earlier and not x <= placed[b][0]:
                return False
            if b == i and a in earlier and not placed[a][0] <= x:
                return False
        placed[i] = (x, boxes, ge_volume(shapes[sid]))
        return True

    def total_ok():
        if whole is not None and not whole(val):
            return False
        if inst.volume is None:
            return True
        return val(inst.volume) == sum(placed[i][2] for i in range(inst.n))

    vrank = rank[inst.volume[1]] if inst.volume is not None else None
    if vrank is not None and (whole is not None or any(done_at[i] > vrank for i in range(inst.n))):
        vrank = None  # V is not last (shared positions): checked at the leaves
    return ranked_search(inst.doms, order, done_at, fits, cur, cap, total_ok, vrank)


def ge_front(inst, cur):
    """The domains as the front end leaves them: shape variables cut to
    the shape ids, V to 0..sup."""
    sids = set(inst.shapes())
    kinds = inst.kinds()
    out = []
    for p, d in enumerate(cur):
        if kinds[p] == 's':
            d = [v for v in d if v in sids]
        elif kinds[p] == 'V':
            d = [v for v in d if v >= 0]
        out.append(list(d))
    return out


def ge_surely_woken(kind, up, low, nar):
    """The narrowing nar surely wakes the constraint on a variable whose
    domain lies within up and contains low (None: no solution left): for
    a shape variable (woken on any change) it removes a value of low; for
    an origin (woken on either bound) every value that can be the
    domain's least, or every value that can be its greatest."""
    new = narrow(up, nar)
    if not new:
        return True
    if low is None:
        return False
    if kind == 's':
        return any(v not in new for v in low)
    return all(v not in new for v in up if v <= low[0]) or all(v not in new for v in up if v >= low[-1])


def ge_states(inst, sols, seqs):
    """Class gsound: within the front end's domains, containing the
    projection P of the solutions left; P itself once every variable of
    the objects is fixed.  Class gsweep: the same, within an upper chain
    that is exact where the sweep promises it: when all objects but one
    are ground (and the instance has no V, Lower or Upper, no overlap and
    no shared variable), the free object's shape domain is P's and each of
    its origins lies within P's least and greatest value, unless a
    narrowing of that object's variables may have gone unnoticed (it
    could leave both bounds of the domain as they were) since it was last
    surely woken.  The chain: after posting the front end's domains, after
    a narrowing the previous upper domains cut by it; either then cut to
    P's bounds as said."""
    kinds = inst.kinds()
    objpos = [inst.object_positions(i) for i in range(inst.n)]
    all_objpos = sorted({p for ps in objpos for p in ps})
    sweepable = inst.volume is None and inst.bbox is None and not inst.overlap and not inst.shared()
    holder = {}

    def state(cur, step=None):
        st = State()
        front = ge_front(inst, cur)
        left = within(sols, cur)
        low = projection(cur, left)
        ground = all(len(front[p]) == 1 for p in all_objpos)
        if any(not d for d in front):
            st.add('gsound', None, None)
        else:
            st.add('gsound', low if ground else front, low)
        # The upper chain of gsweep.
        if step is None:
            up = None if any(not d for d in front) else front
            holder['stale'] = set()
        else:
            i, nar = step
            prev_up, prev_low = holder['up'], holder['low']
            owners = [o for o in range(inst.n) if i in objpos[o]]
            if prev_up is None:
                up = None
            else:
                up = list(prev_up)
                up[i] = narrow(prev_up[i], nar)
                if not up[i]:
                    up = None
                for o in owners:
                    if ge_surely_woken(kinds[i], prev_up[i], None if prev_low is None else prev_low[i], nar):
                        holder['stale'].discard(o)
                    else:
                        holder['stale'].add(o)
        free = [o for o in range(inst.n) if any(len(front[p]) > 1 for p in objpos[o])]
        if up is not None and (ground or (sweepable and len(free) == 1 and free[0] not in holder['stale'])):
            if low is None:
                up = None
            elif ground:
                up = low
            else:
                up = list(up)
                for p in objpos[free[0]]:
                    if kinds[p] == 's':
                        up[p] = [v for v in up[p] if v in low[p]]
                    else:
                        up[p] = [v for v in up[p] if low[p][0] <= v <= low[p][-1]]
        # Every solution left stays within the chain.
        assert up is not None or low is None, (inst.doms, cur)
        assert low is None or contains(up, low), (inst.doms, cur, up, low)
        holder['up'], holder['low'] = up, low
        st.add('gsweep', up, low)
        return st

    return narrowing_walk(inst.doms, seqs, state, chain=True)


def random_ge_shape(rng, k):
    """1 to 3 sboxes that share no cell: offsets -1..2, lengths 1..3, now
    and then a length 0 (such an sbox covers nothing, and may lie
    anywhere)."""
    boxes = []
    for _ in range(rng.choice([1, 1, 2, 2, 3])):
        for _ in range(20):
            t = tuple(rng.randint(-1, 2) for _ in range(k))
            l = [rng.randint(1, 3) if k == 2 else rng.randint(1, 2) for _ in range(k)]
            if rng.random() < 0.12:
                l[rng.randrange(k)] = 0
            l = tuple(l)
            cells = ge_boxes([(t, l)], (0,) * k)
            if (t, l) not in boxes and not ge_meet(cells, ge_boxes(boxes, (0,) * k)):
                boxes.append((t, l))
                break
    return boxes


class GeBuilder:
    """Lays out the vector: per object its shape variable and its origins,
    then V, the Lowers and the Uppers; a fixed shape or origin is now and
    then written as an integer rather than a variable."""

    def __init__(self, rng):
        self.rng = rng
        self.doms = []

    def field(self, dom, const_rate=0.4):
        if len(dom) == 1 and self.rng.random() < const_rate:
            return ('c', dom[0])
        self.doms.append(list(dom))
        return ('v', len(self.doms) - 1)

    def var(self, dom):
        return self.field(dom, 0.0)


def ge_reach(inst):
    """The least start and the greatest end of any sbox of no zero length
    at any origin of the domains, per dimension (None when no object
    covers anything)."""
    shapes = inst.shapes()
    lo = [None] * inst.k
    hi = [None] * inst.k
    for _, sf, ofs in inst.objects:
        sids = [sf[1]] if sf[0] == 'c' else inst.doms[sf[1]]
        for sid in sids:
            for t, l in shapes.get(sid, []):
                if min(l) == 0:
                    continue
                for j, f in enumerate(ofs):
                    d = [f[1]] if f[0] == 'c' else inst.doms[f[1]]
                    a, b = d[0] + t[j], d[-1] + t[j] + l[j]
                    lo[j] = a if lo[j] is None else min(lo[j], a)
                    hi[j] = b if hi[j] is None else max(hi[j], b)
    return lo, hi


def random_ge_instance(rng, kind):
    """An instance of the kind plain, lex, volume, bbox or overlap: k = 2
    (mostly) or 3; 2 to 4 objects with distinct identifiers (negative ones
    too), each with 1 to 3 candidate shapes of a pool of 1 to 4 (shape
    ids negative too; now and then a value that is no shape id, which the
    front end removes) and origins over small windows with holes and
    negative values (random_origin).  lex: one or two chains of two to
    four identifiers (now and then one that names no object); volume: V
    over some of the totals the shapes allow, values that none does, a
    negative one, or an interval; bbox: Lower and Upper variables over
    one to three values around the objects' reach (Lower now and then
    fixed at the least reach, Upper at the greatest); overlap: overlap(true)
    with lex, volume or bbox, or both of two.  Some instances of every
    kind give overlap(false), or an option of another kind, or a
    wrong-valued boolean that their own overrides."""
    k = 2 if rng.random() < 0.6 else 3
    n = rng.choice([2, 3, 3, 4]) if k == 2 else rng.choice([2, 2, 3, 3, 4])
    nshapes = rng.choice([1, 2, 2, 3, 3, 4])
    sids = rng.sample(GE_SIDS, nshapes)
    shapes = {sid: random_ge_shape(rng, k) for sid in sids}
    lo = [rng.randint(-5, 3) for _ in range(k)]
    span = [rng.randint(1, n + 1) if k == 2 else rng.randint(0, 2) for _ in range(k)]
    oids = rng.sample(GE_OIDS, n)
    b = GeBuilder(rng)
    objects = []
    for i in range(n):
        cand = sorted(rng.sample(sids, rng.randint(1, min(3, nshapes))))
        if rng.random() < 0.08:
            cand = sorted(set(cand) | {rng.choice([4, 9, -7])})
        sf = b.field(cand)
        ofs = tuple(b.field(random_origin(rng, lo[j], span[j], 0.3 if k == 2 else 0.45)) for j in range(k))
        objects.append((oids[i], sf, ofs))
    sboxes = [(sid, t, l) for sid in sids for t, l in shapes[sid]]
    if rng.random() < 0.15:
        sboxes.append(rng.choice(sboxes))
    rng.shuffle(sboxes)
    forms = [rng.randrange(2) for _ in range(n + len(sboxes))]
    inst = GeInstance(k, objects, sboxes, b.doms, forms=forms)
    kinds = [kind]
    if kind == 'overlap':
        inst.overlap = True
        kinds = rng.choice([['lex'], ['volume'], ['bbox'], ['lex', 'volume'], ['volume', 'bbox'], ['lex', 'bbox']])
    elif kind != 'plain' and rng.random() < 0.2:
        kinds.append(rng.choice([x for x in ['lex', 'volume', 'bbox'] if x != kind]))
    if 'lex' in kinds:
        pool = list(oids)
        rng.shuffle(pool)
        chains = []
        while len(pool) >= 2 and (not chains or rng.random() < 0.4):
            m = rng.randint(2, len(pool))
            chain = pool[:m]
            pool = pool[m:]
            if rng.random() < 0.15:
                chain.insert(rng.randint(0, len(chain)), rng.choice(GE_ABSENT_OIDS))
            chains.append(chain)
        inst.lex = chains
    if 'volume' in kinds:
        totals = {0}
        for _, sf, _ in objects:
            vs = [ge_volume(shapes[s]) for s in ([sf[1]] if sf[0] == 'c' else inst.doms[sf[1]]) if s in shapes]
            totals = {a + v for a in totals for v in vs} if vs else set()
        totals = sorted(totals)
        r = rng.random()
        if not totals or r < 0.15:
            vdom = list(range(0, rng.randint(5, 30)))
        elif r < 0.3:
            a = max(0, totals[0] - rng.randint(0, 2))
            vdom = list(range(a, totals[-1] + rng.randint(0, 2) + 1))
        else:
            vdom = set(rng.sample(totals, rng.randint(1, min(3, len(totals)))))
            if rng.random() < 0.4:
                vdom.add(rng.randint(0, totals[-1] + 3))
            if rng.random() < 0.15:
                vdom.add(-rng.randint(1, 3))
            vdom = sorted(vdom)
        inst.volume = b.var(vdom)
        inst.doms = b.doms
    if 'bbox' in kinds:
        rlo, rhi = ge_reach(inst)
        lows, ups = [], []
        for j in range(k):
            a = rlo[j] if rlo[j] is not None else lo[j]
            z = rhi[j] if rhi[j] is not None else lo[j] + span[j]
            if rng.random() < 0.2:
                lows.append(b.var([a]))
            else:
                lows.append(b.var(sorted(rng.sample(range(a - 2, a + 3), rng.randint(1, 3)))))
            if rng.random() < 0.2:
                ups.append(b.var([z]))
            else:
                ups.append(b.var(sorted(rng.sample(range(z - 2, z + 3), rng.randint(1, 3)))))
        inst.bbox = (lows, ups)
        inst.doms = b.doms
    r = rng.random()
    if r < 0.1 and not inst.overlap:
        inst.overlap = False
        if rng.random() < 0.5:
            inst.pre.append("overlap(true)")
    elif r < 0.15 and inst.overlap:
        inst.pre.append("overlap(false)")
    elif r < 0.2:
        inst.pre.append(rng.choice(["task_intervals(false)", "cumulative(true)", "polymorphism(false)"]))
    if box_size(inst.doms) > 40000:
        return None
    return inst


def random_ge_shared_instance(rng):
    """random_ge_instance's kind of instance (plain, lex or volume) in
    which an object reuses a variable of an earlier object (an origin,
    even of another dimension, or its shape variable), or one object
    holds the same variable in two dimensions."""
    for _ in range(100):
        inst = random_ge_instance(rng, rng.choice(['plain', 'plain', 'lex', 'volume']))
        if inst is not None:
            break
    else:
        return None
    objects = [(oid, sf, list(ofs)) for oid, sf, ofs in inst.objects]
    done = False
    for _ in range(rng.randint(1, 2)):
        r = rng.random()
        if r < 0.25:
            i = rng.randrange(inst.n)
            if inst.k >= 2 and objects[i][2][0][0] == 'v' and objects[i][2][1][0] == 'v':
                objects[i][2][1] = objects[i][2][0]
                done = True
            continue
        i, j = sorted(rng.sample(range(inst.n), 2))
        if r < 0.4:
            if objects[i][1][0] == 'v' and objects[j][1][0] == 'v':
                objects[j] = (objects[j][0], objects[i][1], objects[j][2])
                done = True
            continue
        a, c = rng.randrange(inst.k), rng.randrange(inst.k)
        if objects[i][2][a][0] == 'v' and objects[j][2][c][0] == 'v':
            objects[j][2][c] = objects[i][2][a]
            done = True
    if not done:
        return None
    used = sorted({f[1] for _, sf, ofs in objects for f in [sf] + ofs if f[0] == 'v'}
                  | ({inst.volume[1]} if inst.volume else set()))
    renum = {p: q for q, p in enumerate(used)}

    def rn(f):
        return f if f[0] == 'c' else ('v', renum[f[1]])

    new_objects = [(oid, rn(sf), tuple(rn(f) for f in ofs)) for oid, sf, ofs in objects]
    out = GeInstance(inst.k, new_objects, inst.sboxes, [inst.doms[p] for p in used], inst.lex,
                     rn(inst.volume) if inst.volume else None, None, inst.overlap, inst.pre, inst.forms)
    if box_size(out.doms) > 40000:
        return None
    return out


# Shapes of many cells: sid -> sboxes.  2^32 cells (whose count taken
# modulo 2^32 is 0), 2^32 + 5 (5 modulo 2^32), 2^31, 2^28 - 1 (the largest
# small integer), 2^28, and small ones.
GE_BIG_SHAPES = {
    1: [((0, 0, 0), (2048, 2048, 1024))],
    2: [((0, 0, 0), (2048, 2048, 1024)), ((2048, 0, 0), (1, 1, 5))],
    3: [((0, 0, 0), (2048, 2048, 512))],
    4: [((0, 0, 0), (16383, 16385, 1))],
    5: [((0, 0, 0), (16384, 16384, 1))],
    6: [((0, 0, 0), (1, 1, 5))],
    7: [((0, 0, 0), (2, 2, 1)), ((0, 0, 1), (1, 1, 0))],
    8: [((0, 0, 0), (8192, 16384, 1)), ((8192, 0, 0), (1, 3, 1))],
}


def random_ge_big_instance(rng):
    """Objects whose shapes have 2^31 cells and more (GE_BIG_SHAPES), with
    volume(V): 2 or 3 objects in 3 dimensions, each with 1 to 3 of the
    shapes, x origins among multiples of 20000 (so that the large shapes
    can lie apart), y and z origins 0 or 0..1; V over a few values: totals
    that are small integers, the totals modulo 2^32 and 2^31, the largest
    small integer, small values.  Half with overlap(true)."""
    k = 3
    n = rng.choice([2, 2, 3])
    b = GeBuilder(rng)
    oids = rng.sample(GE_OIDS, n)
    objects = []
    used = set()
    for i in range(n):
        cand = sorted(rng.sample(sorted(GE_BIG_SHAPES), rng.randint(1, 3)))
        used |= set(cand)
        sf = b.field(cand)
        xs = sorted(rng.sample([0, 20000, 40000, 60000], rng.randint(1, 3)))
        ofs = (b.field(xs), b.field([0] if rng.random() < 0.6 else [0, 1]), b.field([0]))
        objects.append((oids[i], sf, ofs))
    sboxes = [(sid, t, l) for sid in sorted(used) for t, l in GE_BIG_SHAPES[sid]]
    rng.shuffle(sboxes)
    totals = {0}
    for _, sf, _ in objects:
        vs = [ge_volume(GE_BIG_SHAPES[s]) for s in ([sf[1]] if sf[0] == 'c' else b.doms[sf[1]])]
        totals = {a + v for a in totals for v in vs}
    cands = {t for t in totals if t <= FD_MAX} | {t % 2 ** 32 for t in totals} | {t % 2 ** 31 for t in totals}
    cands = sorted(c for c in cands if 0 <= c <= FD_MAX)
    vdom = set(rng.sample(cands, min(len(cands), rng.randint(2, 5))))
    vdom |= {FD_MAX} if rng.random() < 0.3 else set()
    inst = GeInstance(k, objects, sboxes, b.doms)
    inst.volume = b.var(sorted(vdom))
    inst.doms = b.doms
    inst.overlap = True if rng.random() < 0.5 else None
    if box_size(inst.doms) > 5000:
        return None
    return inst


def ge_root(a, k):
    """The greatest integer whose k-th power is at most a (a >= 0)."""
    r = int(round(a ** (1.0 / k)))
    while r ** k > a:
        r -= 1
    while (r + 1) ** k <= a:
        r += 1
    return max(r, 1)


def ge_far_copy(k, inst, seqs):
    """The coordinates moved to the top or the bottom of the small
    integers: the origins (with Lower and Upper) so that the sboxes reach
    the end, or the sboxes' offsets instead (the origins stay; Lower and
    Upper move); or everything spread by the largest factor c that keeps
    every coordinate (and V, which grows by c^k) a small integer; or,
    without a bounding box, the origins so that the greatest (least) is
    the end itself, the sboxes covering cells beyond it.  Narrowings moved
    alike."""
    kinds = inst.kinds()
    shapes = inst.shapes()
    ovals = [v for p, d in enumerate(inst.doms) if kinds[p] == 'o' for v in d]
    ovals += [f[1] for _, _, ofs in inst.objects for f in ofs if f[0] == 'c']
    bvals = [v for p, d in enumerate(inst.doms) if kinds[p] == 'b' for v in d]
    ts = [t[j] for _, t, _ in inst.sboxes for j in range(inst.k)]
    ends = [t[j] + l[j] for _, t, l in inst.sboxes for j in range(inst.k)]
    hi = max([max(ovals) + max(ends)] + bvals)
    lo = min([min(ovals) + min(ts)] + bvals)
    how = k % 7
    if how >= 5 and inst.bbox is not None:
        how -= 5
    fo = fb = fv = lambda v: v
    ft = lambda t: t
    fl = lambda l: l
    if how == 0:
        off = FD_MAX - hi
        fo = fb = lambda v: v + off
    elif how == 1:
        off = GE_MIN - lo
        fo = fb = lambda v: v + off
    elif how >= 5:
        # The origins themselves at the end: the sboxes reach past it.
        off = FD_MAX - max(ovals) if how == 5 else GE_MIN - min(ovals)
        fo = lambda v: v + off
    elif how in (2, 3):
        if how == 2:
            off = min(FD_MAX - hi, FD_MAX - max(ends))
        else:
            off = max(GE_MIN - lo, -FD_MAX - min(ts))
        fb = lambda v: v + off
        ft = lambda t: t + off
    else:
        c = FD_MAX // max([abs(lo), abs(hi), 1] + [abs(t) for t in ts] + [abs(e) for e in ends])
        if inst.volume is not None:
            vmax = max(max(inst.doms[inst.volume[1]]), 1)
            c = min(c, ge_root(FD_MAX // vmax, inst.k))
        fo = fb = ft = fl = lambda v: v * c
        fv = lambda v: v * c ** inst.k
    maps = {'o': fo, 'b': fb, 'V': fv, 's': lambda v: v}
    doms = [[maps[kinds[p]](v) for v in d] for p, d in enumerate(inst.doms)]
    doms = [[v for v in d if GE_MIN <= v <= FD_MAX] for d in doms]
    objects = [(oid, sf, tuple(f if f[0] == 'v' else ('c', fo(f[1])) for f in ofs))
               for oid, sf, ofs in inst.objects]
    sboxes = [(sid, tuple(ft(x) for x in t), tuple(fl(x) for x in l)) for sid, t, l in inst.sboxes]
    copy = GeInstance(inst.k, objects, sboxes, doms, inst.lex, inst.volume, inst.bbox, inst.overlap, inst.pre,
                      inst.forms)
    for _, t, l in sboxes:
        assert all(abs(x) <= FD_MAX for x in t) and all(0 <= x <= FD_MAX for x in l), (t, l)
    for _, sf, ofs in objects:
        for j, f in enumerate(ofs):
            d = [f[1]] if f[0] == 'c' else doms[f[1]]
            assert GE_MIN <= d[0] and d[-1] <= FD_MAX
            for sid in ([sf[1]] if sf[0] == 'c' else doms[sf[1]]):
                for t, l in copy.shapes().get(sid, []):
                    assert how >= 5 or GE_MIN <= d[0] + t[j] and d[-1] + t[j] + l[j] <= FD_MAX
    mseqs = [[(i, transform_narrowing(nar, maps[kinds[i]])) for i, nar in steps] for steps in seqs]
    return copy, mseqs


def ge_list_text(xs):
    return "[" + ",".join(str(x) for x in xs) + "]"


def ge_options_text(inst):
    """The instance's options: the overridden ones first, then lex,
    volume, bounding_box and overlap."""
    opts = list(inst.pre)
    for chain in inst.lex:
        opts.append(f"lex({ge_list_text(chain)})")
    if inst.volume is not None:
        opts.append(f"volume({field_text(inst.volume)})")
    if inst.bbox is not None:
        lows = ",".join(field_text(f) for f in inst.bbox[0])
        ups = ",".join(field_text(f) for f in inst.bbox[1])
        opts.append(f"bounding_box([{lows}],[{ups}])")
    if inst.overlap is not None:
        opts.append(f"overlap({'true' if inst.overlap else 'false'})")
    return "[" + ",".join(opts) + "]"


def ge_data_text(ident, inst):
    """gd(Id, Objects, Sboxes, Options): the objects and options with v(K)
    for the K-th variable of the vector, each object and sbox written with
    or without its (empty) attribute list; Id the instance's."""
    objs = []
    for i, (oid, sf, ofs) in enumerate(inst.objects):
        origin = "[" + ",".join(field_text(f) for f in ofs) + "]"
        attrs = ",[]" if inst.forms[i] else ""
        objs.append(f"object({oid},{field_text(sf)},{origin}{attrs})")
    sbs = []
    for j, (sid, t, l) in enumerate(inst.sboxes):
        attrs = ",[]" if inst.forms[inst.n + j] else ""
        sbs.append(f"sbox({sid},{ge_list_text(t)},{ge_list_text(l)}{attrs})")
    return f"gd({ident},[{','.join(objs)}],[{','.join(sbs)}],{ge_options_text(inst)})"


# The labeling of the main variants that checks soundness at every node
# of a first-fail search (oracle_ge_ff_walk in GE_PROLOG).
GE_WALK = "lab([ff],false,oracle_ge_ff_walk)"

# Group, label, goal, class, main variant (every labeling, the walk,
# seqlab), entail_box.
GE_VARIANTS = [
    ('geost', "geost('Objects', 'Sboxes')", "oracle_geost(Vs, Data)", 'gsweep', True, True),
    ('geost', "geost('Objects', 'Sboxes', ['task_intervals(true)'])",
     "oracle_geost_with([task_intervals(true)], Vs, Data)", 'gsweep', False, True),
    ('geost', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsweep', False, True),
    ('geost_lex', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsweep', True, True),
    ('geost_lex', "geost('Objects', 'Sboxes', ['Options'|'task_intervals(true)'])",
     "oracle_geost_with([task_intervals(true)], Vs, Data)", 'gsweep', False, True),
    ('geost_lex', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsweep', False, True),
    ('geost_volume', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True, True),
    ('geost_volume', "geost('Objects', 'Sboxes', ['Options'|'task_intervals(true)'])",
     "oracle_geost_with([task_intervals(true)], Vs, Data)", 'gsound', False, True),
    ('geost_volume', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsound',
     False, True),
    ('geost_bbox', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True, True),
    ('geost_bbox', "geost('Objects', 'Sboxes', ['Options'|'task_intervals(true)'])",
     "oracle_geost_with([task_intervals(true)], Vs, Data)", 'gsound', False, True),
    ('geost_bbox', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsound',
     False, True),
    ('geost_overlap', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True, True),
    ('geost_overlap', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsound',
     False, True),
    ('geost_far', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsweep', True, True),
    ('geost_far', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsweep',
     False, True),
    ('geost_options_far', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True,
     True),
    ('geost_options_far', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)",
     'gsound', False, True),
    ('geost_shared', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True, True),
    ('geost_shared', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsound',
     False, True),
    ('geost_big', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True, True),
    ('geost_big', "geost('Objects', 'Sboxes', ['Options'|'task_intervals(true)'])",
     "oracle_geost_with([task_intervals(true)], Vs, Data)", 'gsound', False, True),
    ('geost', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)", 'gsound',
     False, False),
    ('geost_lex', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)", 'gsound',
     False, False),
    ('geost_volume', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)",
     'gsound', False, False),
    ('geost_bbox', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)",
     'gsound', False, False),
    ('geost_overlap', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)",
     'gsound', False, False),
    ('geost_shared', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)",
     'gsound', False, False),
    ('ge_no_lex', "geost('Objects', 'Sboxes', 'Options') without lex", "oracle_geost_no_lex(Vs, Data)", 'gsound',
     False, False),
    ('ge_no_bbox', "geost('Objects', 'Sboxes', 'Options') without bounding_box",
     "oracle_geost_no_bbox(Vs, Data)", 'gsound', False, False),
    ('ge_overlapping', "geost('Objects', 'Sboxes', ['Options'|'overlap(true)'])",
     "oracle_geost_with([overlap(true)], Vs, Data)", 'gsound', False, False),
]


GE_INSTANCES = [('geost', 'plain', 90), ('geost_lex', 'lex', 50), ('geost_volume', 'volume', 45),
                ('geost_bbox', 'bbox', 45), ('geost_overlap', 'overlap', 35)]
GE_SHARED_INSTANCES = 35
GE_BIG_INSTANCES = 12


def gen_geost():
    rng = random.Random(20270301)
    lines = oracle_file_start("geost", solutions_about("geost/2,3,4"), GE_PROLOG,
                             classed_variant_lines(GE_VARIANTS, [GE_WALK]))
    doms_of = lambda inst: inst.doms
    capped = lambda inst: ge_solutions(inst, cap=41)
    tests = []
    instances = []
    broken = {'ge_no_lex': None, 'ge_no_bbox': None, 'ge_overlapping': None}

    def add(group, inst, seqs):
        sols = ge_solutions(inst)
        ident = len(instances) + 1
        add_instance(instances, tests, group, inst.doms, sols, ge_states(inst, sols, seqs),
                     ge_data_text(ident, inst))
        return ident, sols

    far_k = 0
    for group, kind, count in GE_INSTANCES:
        base = sampled_instances(rng, count, lambda r: random_ge_instance(r, kind), capped, doms_of)
        for j, (inst, seqs) in enumerate(base):
            ident, sols = add(group, inst, seqs)
            if sols:
                # Instances on which leaving out lex or the bounding box,
                # or allowing overlaps, admits non-solutions: the broken
                # variants must be rejected there.
                if broken['ge_no_lex'] is None and inst.lex and not inst.overlap and \
                        ge_solutions(inst, use_lex=False) != sols:
                    broken['ge_no_lex'] = ident
                if broken['ge_no_bbox'] is None and inst.bbox and ge_solutions(inst, use_bbox=False) != sols:
                    broken['ge_no_bbox'] = ident
                if broken['ge_overlapping'] is None and not inst.overlap and \
                        ge_solutions(inst, use_overlap=False) != sols:
                    broken['ge_overlapping'] = ident
            if j % 5 == 0:
                copy, mseqs = ge_far_copy(far_k, inst, seqs)
                if any(not d for d in copy.doms):
                    copy, mseqs = ge_far_copy(0, inst, seqs)
                far_k += 1
                _, fsols = add('geost_far' if group in ('geost', 'geost_lex') else 'geost_options_far', copy, mseqs)
                # The moved copy has the moved solutions of the original.
                assert len(fsols) == len(sols)
    shared = sampled_instances(random.Random(20270302), GE_SHARED_INSTANCES, random_ge_shared_instance,
                               capped, doms_of)
    for inst, seqs in shared:
        add('geost_shared', inst, seqs)
    big = sampled_instances(random.Random(20270303), GE_BIG_INSTANCES, random_ge_big_instance, capped, doms_of)
    for inst, seqs in big:
        add('geost_big', inst, seqs)
    rejects = rejected_tests(["% The harness rejects a constraint that leaves out lex or the bounding",
                              "% box, or allows overlaps, on an instance where they matter."], broken)
    hand = ["", "% Worked cases by hand (helpers above)."] + GE_HAND_TESTS
    return oracle_file_text(lines, instances, tests + hand, rejects, every="its group")


GE_PROLOG = r"""
% Data: gd(Id, Objects, Sboxes, Options): the instance's number, and
% geost's arguments with v(K) standing for the K-th variable of the
% vector Vs (integers as they are).

% oracle_geost(+Vs, +Data): geost/2 (without options), else geost/3.
oracle_geost(Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        (   Opts == [] -> geost(Os, Ss) ; geost(Os, Ss, Opts) ).

% oracle_geost_with(+Extra, +Vs, +Data): the options Extra after the
% instance's.
oracle_geost_with(Extra, Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        oracle_ge_append(Opts, Extra, Opts1),
        geost(Os, Ss, Opts1).

% Every option that changes no solution, false before the instance's
% options and true after them (the last option of a kind wins), through
% geost/4 with no rules.
oracle_geost_all(Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        oracle_ge_flags(false, Fs),
        oracle_ge_flags(true, Ts),
        oracle_ge_append(Fs, Opts, Opts1),
        oracle_ge_append(Opts1, [longest_hole(all, 100)|Ts], Opts2),
        geost(Os, Ss, Opts2, []).

oracle_ge_flags(B, [task_intervals(B), cumulative(B), disjunctive(B), polymorphism(B), parconflict(B),
                    visavis_init(B), visavis(B), corners(B), dynamic_programming(B), visavis_floating(B),
                    pallet_loading(B)]).

% Broken on purpose: lex or the bounding box left out.
oracle_geost_no_lex(Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        oracle_ge_drop(Opts, lex(_), Opts1),
        geost(Os, Ss, Opts1).

oracle_geost_no_bbox(Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        oracle_ge_drop(Opts, bounding_box(_, _), Opts1),
        geost(Os, Ss, Opts1).

oracle_ge_drop([], _, []).
oracle_ge_drop([O|Os], P, Rs) :-
        (   O \= P -> Rs = [O|Rs1] ; Rs = Rs1 ),
        oracle_ge_drop(Os, P, Rs1).

oracle_ge_append([], Ys, Ys).
oracle_ge_append([X|Xs], Ys, [X|Zs]) :- oracle_ge_append(Xs, Ys, Zs).

% oracle_ge_subst(+T0, +Vs, -T): v(K) replaced by the K-th of Vs.
oracle_ge_subst(T0, Vs, T) :-
        (   compound(T0), T0 = v(K), integer(K) -> oracle_nth(K, Vs, T)
        ;   compound(T0) ->
            T0 =.. [F|As0],
            oracle_ge_substs(As0, Vs, As),
            T =.. [F|As]
        ;   T = T0
        ).

oracle_ge_substs([], _, []).
oracle_ge_substs([A0|As0], Vs, [A|As]) :-
        oracle_ge_subst(A0, Vs, A),
        oracle_ge_substs(As0, Vs, As).

% oracle_ge_ff_walk(+Data, +Xs, -Ys): a first-fail search over Xs (the
% variable of least domain, leftmost among equals, its values upwards),
% on backtracking every solution it reaches; Ys = [] for the harness's
% labeling.  At every node, after the constraint has run on the choices
% so far, every solution of the instance that agrees with those choices
% must lie within the domains, and a choice may fail only when no
% solution agrees with it; else it raises oracle_ge_unsound(Choices,
% Solution, Domains) (the harness reports the exception).
oracle_ge_ff_walk(gd(Id, _, _, _), Xs, []) :-
        oracle_instance(Id, _, _, _, Sols, _, _),
        oracle_ge_walk(Xs, Sols, []).

oracle_ge_walk(Xs, Sols, Cs) :-
        oracle_ge_pick(Xs, 1, none, Pick),
        (   Pick == none -> true
        ;   Pick = I-X,
            fd_set(X, Set), fdset_to_list(Set, Vals),
            oracle_member(V, Vals),
            Cs1 = [I-V|Cs],
            (   X = V ->
                oracle_ge_node(Xs, Sols, Cs1),
                oracle_ge_walk(Xs, Sols, Cs1)
            ;   oracle_ge_agrees(Sols, Cs1, Sol) ->
                throw(oracle_ge_unsound(failed, Cs1, Sol))
            ;   fail
            )
        ).

% oracle_ge_pick(+Xs, +I, +Best, -Pick): I-X for the unbound X of least
% domain size (the first of them), none when every X is bound.
oracle_ge_pick([], _, Best, Pick) :-
        (   Best = b(_, I, X) -> Pick = I-X ; Pick = none ).
oracle_ge_pick([X|Xs], I, Best0, Pick) :-
        (   var(X) ->
            fd_size(X, S),
            (   Best0 = b(S0, _, _), S0 =< S -> Best = Best0 ; Best = b(S, I, X) )
        ;   Best = Best0
        ),
        I1 is I + 1,
        oracle_ge_pick(Xs, I1, Best, Pick).

oracle_ge_node(Xs, Sols, Cs) :-
        oracle_domains(Xs, Ds),
        (   oracle_member(Sol, Sols), oracle_ge_agree(Cs, Sol), \+ oracle_values_in(Sol, Ds) ->
            oracle_show(Ds, T),
            throw(oracle_ge_unsound(pruned, Cs, Sol, T))
        ;   true
        ).

oracle_ge_agrees(Sols, Cs, Sol) :-
        oracle_member(Sol, Sols), oracle_ge_agree(Cs, Sol), !.

oracle_ge_agree([], _).
oracle_ge_agree([I-V|Cs], Sol) :- oracle_nth(I, Sol, W), W =:= V, oracle_ge_agree(Cs, Sol).

% oracle_geost_decomposition(+Vs, +Data): the same constraint by reified
% inequalities: every shape variable a shape id; unless the last overlap
% option is overlap(true), for every two objects and every two shapes
% they may take, every two sboxes of no zero length apart in some
% dimension; each chain's consecutive objects (an identifier of no object
% splits the chain) lexicographically ordered; with the bounding box,
% every sbox of no zero length of the shape taken within Lower .. Upper;
% V the sum of the volumes of the shapes taken.  Sound, exact once every
% variable is fixed: it checks the harness and the expectations of class
% gsound.
oracle_geost_decomposition(Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        oracle_ge_shapes(Ss, Shapes),
        oracle_ge_keys(Shapes, Sids),
        list_to_fdset(Sids, SidSet),
        oracle_ge_objects(Os, SidSet, Objs),
        (   oracle_ge_last_overlap(Opts, false, true) -> true ; oracle_ge_apart_pairs(Objs, Shapes) ),
        oracle_ge_chains(Opts, Objs),
        (   oracle_memberchk(bounding_box(Low, Up), Opts) -> oracle_ge_within(Objs, Shapes, Low, Up) ; true ),
        (   oracle_memberchk(volume(V), Opts) -> oracle_ge_volumes(Objs, Shapes, 0, V) ; true ).

% oracle_ge_shapes(+Sboxes, -Shapes): Sid-Boxes per shape, ascending,
% each box b(T, L) once.
oracle_ge_shapes(Ss, Shapes) :-
        oracle_ge_sbox_pairs(Ss, Ps0),
        sort(Ps0, Ps),
        oracle_ge_group(Ps, Shapes).

oracle_ge_sbox_pairs([], []).
oracle_ge_sbox_pairs([S|Ss], [Sid-b(T, L)|Ps]) :-
        arg(1, S, Sid), arg(2, S, T), arg(3, S, L),
        oracle_ge_sbox_pairs(Ss, Ps).

oracle_ge_group([], []).
oracle_ge_group([Sid-B|Ps], [Sid-[B|Bs]|Gs]) :-
        oracle_ge_same(Ps, Sid, Bs, Rest),
        oracle_ge_group(Rest, Gs).

oracle_ge_same([], _, [], []).
oracle_ge_same([S-B|Ps], Sid, Bs, Rest) :-
        (   S == Sid -> Bs = [B|Bs1], oracle_ge_same(Ps, Sid, Bs1, Rest) ; Bs = [], Rest = [S-B|Ps] ).

oracle_ge_keys([], []).
oracle_ge_keys([K-_|Ps], [K|Ks]) :- oracle_ge_keys(Ps, Ks).

oracle_ge_objects([], _, []).
oracle_ge_objects([O|Os], SidSet, [o(Oid, S, X)|Objs]) :-
        arg(1, O, Oid), arg(2, O, S), arg(3, O, X),
        S in_set SidSet,
        oracle_ge_objects(Os, SidSet, Objs).

oracle_ge_last_overlap([], B, B).
oracle_ge_last_overlap([O|Os], B0, B) :-
        (   O = overlap(B1) -> oracle_ge_last_overlap(Os, B1, B) ; oracle_ge_last_overlap(Os, B0, B) ).

% A box counts when none of its lengths is 0.
oracle_ge_counts(b(_, L)) :- \+ oracle_member(0, L).

oracle_ge_apart_pairs([], _).
oracle_ge_apart_pairs([O|Os], Shapes) :-
        oracle_ge_apart_each(Os, O, Shapes),
        oracle_ge_apart_pairs(Os, Shapes).

oracle_ge_apart_each([], _, _).
oracle_ge_apart_each([Q|Qs], O, Shapes) :-
        oracle_ge_apart_shapes(Shapes, O, Q, Shapes),
        oracle_ge_apart_each(Qs, O, Shapes).

oracle_ge_apart_shapes([], _, _, _).
oracle_ge_apart_shapes([S1-B1s|Gs], O, Q, Shapes) :-
        oracle_ge_apart_with(Shapes, S1, B1s, O, Q),
        oracle_ge_apart_shapes(Gs, O, Q, Shapes).

oracle_ge_apart_with([], _, _, _, _).
oracle_ge_apart_with([S2-B2s|Gs], S1, B1s, O, Q) :-
        O = o(_, SO, XO), Q = o(_, SQ, XQ),
        oracle_ge_box_pairs(B1s, B2s, XO, XQ, Aparts),
        oracle_ge_all(Aparts, All),
        (SO #= S1 #/\ SQ #= S2) #=> All,
        oracle_ge_apart_with(Gs, S1, B1s, O, Q).

oracle_ge_box_pairs([], _, _, _, []).
oracle_ge_box_pairs([B1|B1s], B2s, X1, X2, As) :-
        oracle_ge_box_with(B2s, B1, X1, X2, As, As1),
        oracle_ge_box_pairs(B1s, B2s, X1, X2, As1).

oracle_ge_box_with([], _, _, _, As, As).
oracle_ge_box_with([B2|B2s], B1, X1, X2, As0, As) :-
        (   oracle_ge_counts(B1), oracle_ge_counts(B2) ->
            B1 = b(T1, L1), B2 = b(T2, L2),
            oracle_ge_sides(X1, T1, L1, X2, T2, L2, Sides),
            oracle_ge_any(Sides, A),
            As0 = [A|As1]
        ;   As0 = As1
        ),
        oracle_ge_box_with(B2s, B1, X1, X2, As1, As).

% Per dimension: box 1 ends before box 2 starts, or the other way.
oracle_ge_sides([], [], [], [], [], [], []).
oracle_ge_sides([A|As], [T1|T1s], [L1|L1s], [B|Bs], [T2|T2s], [L2|L2s], [P, Q|Ss]) :-
        C1 is T2 - T1 - L1, C2 is T1 - T2 - L2,
        P #<=> (A - B #=< C1),
        Q #<=> (B - A #=< C2),
        oracle_ge_sides(As, T1s, L1s, Bs, T2s, L2s, Ss).

oracle_ge_any([], 0).
oracle_ge_any([B|Bs], A) :- oracle_ge_any(Bs, A1), A #<=> (B #\/ A1).

oracle_ge_all([], 1).
oracle_ge_all([B|Bs], A) :- oracle_ge_all(Bs, A1), A #<=> (B #/\ A1).

% The chains: consecutive objects (by identifier) non-decreasing.
oracle_ge_chains([], _).
oracle_ge_chains([O|Os], Objs) :-
        (   O = lex(Ids) -> oracle_ge_chain(Ids, none, Objs) ; true ),
        oracle_ge_chains(Os, Objs).

oracle_ge_chain([], _, _).
oracle_ge_chain([Id|Ids], Prev, Objs) :-
        (   oracle_member(o(Oid, _, X), Objs), Oid =:= Id ->
            (   Prev = some(P) -> oracle_ge_lex_le(P, X, B), B #= 1 ; true ),
            oracle_ge_chain(Ids, some(X), Objs)
        ;   oracle_ge_chain(Ids, none, Objs)
        ).

% B is 1 when vector Xs is lexicographically at most Ys.
oracle_ge_lex_le([], [], 1).
oracle_ge_lex_le([X|Xs], [Y|Ys], B) :-
        oracle_ge_lex_le(Xs, Ys, B1),
        B #<=> (X #< Y #\/ (X #= Y #/\ B1)).

oracle_ge_within([], _, _, _).
oracle_ge_within([o(_, S, X)|Objs], Shapes, Low, Up) :-
        oracle_ge_within_shapes(Shapes, S, X, Low, Up),
        oracle_ge_within(Objs, Shapes, Low, Up).

oracle_ge_within_shapes([], _, _, _, _).
oracle_ge_within_shapes([Sid-Bs|Gs], S, X, Low, Up) :-
        oracle_ge_within_boxes(Bs, X, Low, Up, Ins),
        oracle_ge_all(Ins, All),
        (S #= Sid) #=> All,
        oracle_ge_within_shapes(Gs, S, X, Low, Up).

oracle_ge_within_boxes([], _, _, _, []).
oracle_ge_within_boxes([B|Bs], X, Low, Up, Ins) :-
        (   oracle_ge_counts(B) ->
            B = b(T, L),
            oracle_ge_inside(X, T, L, Low, Up, In),
            Ins = [In|Ins1]
        ;   Ins = Ins1
        ),
        oracle_ge_within_boxes(Bs, X, Low, Up, Ins1).

oracle_ge_inside([], [], [], [], [], 1).
oracle_ge_inside([X|Xs], [T|Ts], [L|Ls], [Lo|Los], [Hi|His], In) :-
        oracle_ge_inside(Xs, Ts, Ls, Los, His, In1),
        C is T + L,
        In #<=> (X + T #>= Lo #/\ X + C #=< Hi #/\ In1).

% V is the sum of each object's volume: that of the shape it takes.
oracle_ge_volumes([], _, Sum, V) :- V #= Sum.
oracle_ge_volumes([o(_, S, _)|Objs], Shapes, Sum0, V) :-
        oracle_ge_shape_volume(Shapes, S, 0, Vol),
        oracle_ge_volumes(Objs, Shapes, Sum0 + Vol, V).

oracle_ge_shape_volume([], _, Vol0, Vol) :- Vol #= Vol0.
oracle_ge_shape_volume([Sid-Bs|Gs], S, Vol0, Vol) :-
        oracle_ge_cells(Bs, 0, C),
        B #<=> (S #= Sid),
        oracle_ge_shape_volume(Gs, S, Vol0 + C * B, Vol).

oracle_ge_cells([], C, C).
oracle_ge_cells([b(_, L)|Bs], C0, C) :-
        oracle_ge_product(L, 1, P),
        C1 is C0 + P,
        oracle_ge_cells(Bs, C1, C).

oracle_ge_product([], P, P).
oracle_ge_product([X|Xs], P0, P) :- P1 is P0 * X, oracle_ge_product(Xs, P1, P).

% ---- Worked cases by hand ----

% oracle_ge_count(+Vs, +Goal, -N): the number of solutions of Goal
% labeled over Vs.
oracle_ge_count(Vs, Goal, N) :-
        findall(Vs, ( call(Goal), labeling([], Vs) ), Sols),
        length(Sols, N).
"""

# The hand tests (their helpers are in GE_PROLOG).
GE_HAND_TESTS = r"""
% A shape of 16383 x 16385 cells: exactly the largest small integer.
test(geost_volume_largest_small_integer) :-
        geost([object(1, 1, [0, 0])], [sbox(1, [0, 0], [16383, 16385])], [volume(V)]),
        V == 268435455,
        \+ geost([object(1, 1, [0, 0]), object(2, 1, [20000, 0])], [sbox(1, [0, 0], [16383, 16385])],
                 [volume(_)]).

% Shapes of 2^32 + 5 and 2^31 cells (5 and 2^31 modulo 2^32; the second
% negative in 32 bits) beside one of 5: V is no small integer with either
% large one, so only the small shape is left.
test(geost_volume_past_2_31) :-
        S in 1..3,
        geost([object(1, S, [0, 0, 0])],
              [sbox(1, [0, 0, 0], [2048, 2048, 1024]), sbox(1, [2048, 0, 0], [1, 1, 5]),
               sbox(2, [0, 0, 0], [2048, 2048, 512]), sbox(3, [0, 0, 0], [1, 1, 5])],
              [volume(V)]),
        S == 3, V == 5,
        T in 1..2, W in 0..10,
        \+ geost([object(1, T, [0, 0, 0])],
                 [sbox(1, [0, 0, 0], [2048, 2048, 1024]), sbox(1, [2048, 0, 0], [1, 1, 5]),
                  sbox(2, [0, 0, 0], [2048, 2048, 512])],
                 [volume(W), overlap(true)]).

% Object 1 (two cells in a row) at x 0 or 2 on row 0 has no compulsory
% part; object 2 (three cells in a row) at x 0 lies on a row 1..5 in every
% solution.  Object 2 is fixed in x but not in y: the volume of object 2
% placed at its least origin must not be counted against the room of
% object 1's row.
test(geost_volume_room_of_a_row) :-
        X in {0, 2}, Y in 0..5,
        geost([object(1, 1, [X, 0]), object(2, 2, [0, Y])], [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [3, 1])],
              [volume(V)]),
        V == 5,
        oracle_ge_count([X, Y], true, 10).

% lex: origins non-decreasing, equal ones allowed (shapes of no cell, or
% overlap(true)); an identifier that names no object splits the chain.
test(geost_lex_non_strict) :-
        oracle_ge_count([X, Y], ( X in 0..2, Y in 0..2,
                                  geost([object(1, 1, [X, 0]), object(2, 1, [Y, 0])], [sbox(1, [0, 0], [0, 1])],
                                        [lex([1, 2])]) ), 6),
        oracle_ge_count([A, B], ( A in 0..2, B in 0..2,
                                  geost([object(1, 1, [0, A]), object(2, 1, [0, B])], [sbox(1, [0, 0], [1, 1])],
                                        [lex([1, 2]), overlap(true)]) ), 6),
        oracle_ge_count([C, D, E], ( C in 0..2, D in 0..2, E in 0..2,
                                     geost([object(1, 1, [C, 9]), object(2, 1, [D, 8]), object(3, 1, [E, 7])],
                                           [sbox(1, [0, 0], [1, 1])], [lex([1, 2, 55, 3])]) ), 9).

% bounding_box(Lower, Upper): every cell of an sbox within Lower .. Upper
% - 1; Lower and Upper are not the tightest box (Lower keeps every value
% up to the least start, Upper from the greatest end); an sbox of length
% 0 counts for nothing.
test(geost_bounding_box_bounds) :-
        L in -2..3, U in 1..5, LY in -1..1, UY in 0..2,
        geost([object(1, 1, [1, 0]), object(2, 2, [9, 9])], [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [0, 5])],
              [bounding_box([L, LY], [U, UY])]),
        fd_dom(L, -2..1), fd_dom(U, 3..5), fd_dom(LY, -1..0), fd_dom(UY, 1..2),
        X in 0..9,
        geost([object(1, 1, [X, 0])], [sbox(1, [0, 0], [2, 1])], [bounding_box([2, 0], [7, 1])]),
        fd_dom(X, 2..5).
""".strip("\n").split("\n")


# ------------------------------------------------------------ geost_rules

# The rules' own key in every object's attribute list (a small integer).
GR_KEY = 'w'
# The relations of the rule language and their meaning.
GR_RELS = {'#=': lambda a, b: a == b, '#\\=': lambda a, b: a != b, '#<': lambda a, b: a < b,
           '#=<': lambda a, b: a <= b, '#>': lambda a, b: a > b, '#>=': lambda a, b: a >= b}
# Divisors of the quotients (of expressions holding an origin: exact
# rational quotients then).
GR_DIVISORS = [2, 3, -2]


class GrRules:
    """The rules of a geost_rules instance: a list of formulas (tuples,
    see gr_eval and gr_text) and the macro definitions they use (name,
    parameter names, body)."""

    def __init__(self, formulas, macros=()):
        self.formulas = formulas
        self.macros = list(macros)


def gr_expr_value(e, env, objs):
    """The value (a Fraction) of expression e with env mapping each bound
    name to an object's (oid, sid, origin, shape sboxes sorted, attribute)."""
    tag = e[0]
    if tag == 'int':
        return Fraction(e[1])
    if tag == 'x':
        return Fraction(env[e[1]][2][e[2] - 1])
    if tag in ('pl', 'pt'):
        t, l = env[e[1]][3][0]
        return Fraction((l if tag == 'pl' else t)[e[2] - 1])
    if tag == 'oid':
        return Fraction(env[e[1]][0])
    if tag == 'attr':
        return Fraction(env[e[1]][4])
    if tag == 'mul':
        return e[1] * gr_expr_value(e[2], env, objs)
    if tag == 'div':
        return gr_expr_value(e[1], env, objs) / e[2]
    if tag == 'add':
        return gr_expr_value(e[1], env, objs) + gr_expr_value(e[2], env, objs)
    if tag == 'sub':
        return gr_expr_value(e[1], env, objs) - gr_expr_value(e[2], env, objs)
    if tag == 'neg':
        return -gr_expr_value(e[1], env, objs)
    if tag == 'min':
        return min(gr_expr_value(e[1], env, objs), gr_expr_value(e[2], env, objs))
    if tag == 'max':
        return max(gr_expr_value(e[1], env, objs), gr_expr_value(e[2], env, objs))
    if tag == 'reif':
        return Fraction(1 if gr_eval(e[1], env, objs) else 0)
    raise ValueError(e)


def gr_eval(f, env, objs):
    """Formula f holds with env (bound names) over the placement objs
    (oid -> the object's tuple, see gr_expr_value)."""
    tag = f[0]
    if tag == 'true':
        return True
    if tag == 'false':
        return False
    if tag == 'rel':
        return GR_RELS[f[1]](gr_expr_value(f[2], env, objs), gr_expr_value(f[3], env, objs))
    if tag == 'not':
        return not gr_eval(f[1], env, objs)
    if tag == 'and':
        return gr_eval(f[1], env, objs) and gr_eval(f[2], env, objs)
    if tag == 'or':
        return gr_eval(f[1], env, objs) or gr_eval(f[2], env, objs)
    if tag == 'imp':
        return not gr_eval(f[1], env, objs) or gr_eval(f[2], env, objs)
    if tag == 'eqv':
        return gr_eval(f[1], env, objs) == gr_eval(f[2], env, objs)
    if tag in ('forall', 'exists', 'card'):
        held = sum(1 for oid in f[2] if gr_eval(f[-1], dict(env, **{f[1]: objs[oid]}), objs))
        if tag == 'forall':
            return held == len(f[2])
        if tag == 'exists':
            return held >= 1
        return f[3] <= held <= f[4]
    if tag == 'macro':
        return gr_eval(f[3], dict(env, **dict(zip(f[2], [env[a] for a in f[4]]))), objs)
    raise ValueError(f)


def gr_expr_text(e):
    tag = e[0]
    if tag == 'int':
        return str(e[1]) if e[1] >= 0 else f"({e[1]})"
    if tag == 'x':
        return f"{e[1]}^x({e[2]})"
    if tag == 'pl':
        return f"{e[1]}^pbox(1)^l({e[2]})"
    if tag == 'pt':
        return f"{e[1]}^pbox(1)^t({e[2]})"
    if tag == 'oid':
        return f"{e[1]}^oid"
    if tag == 'attr':
        return f"{e[1]}^{GR_KEY}"
    if tag == 'mul':
        c = str(e[1]) if e[1] >= 0 else f"({e[1]})"
        return f"{c}*{gr_expr_text(e[2])}"
    if tag == 'div':
        d = str(e[2]) if e[2] >= 0 else f"({e[2]})"
        return f"({gr_expr_text(e[1])})/{d}"
    if tag in ('add', 'sub'):
        return f"({gr_expr_text(e[1])} {'+' if tag == 'add' else '-'} {gr_expr_text(e[2])})"
    if tag == 'neg':
        return f"-({gr_expr_text(e[1])})"
    if tag in ('min', 'max'):
        return f"{tag}({gr_expr_text(e[1])},{gr_expr_text(e[2])})"
    if tag == 'reif':
        return f"({gr_text(e[1])})"
    raise ValueError(e)


def gr_text(f):
    """The formula f as a rule term (fully parenthesised)."""
    tag = f[0]
    if tag in ('true', 'false'):
        return tag
    if tag == 'rel':
        return f"({gr_expr_text(f[2])} {f[1]} {gr_expr_text(f[3])})"
    if tag == 'not':
        return f"#\\({gr_text(f[1])})"
    if tag in ('and', 'or', 'imp', 'eqv'):
        op = {'and': '#/\\', 'or': '#\\/', 'imp': '#=>', 'eqv': '#<=>'}[tag]
        return f"({gr_text(f[1])} {op} {gr_text(f[2])})"
    if tag == 'forall' or tag == 'exists':
        return f"{tag}({f[1]},objects({ge_list_text(f[2])}),{gr_text(f[3])})"
    if tag == 'card':
        return f"card({f[1]},objects({ge_list_text(f[2])}),{f[3]},{f[4]},{gr_text(f[5])})"
    if tag == 'macro':
        return f"{f[1]}({','.join(f[4])})"
    raise ValueError(f)


def gr_rules_text(rules):
    """The rule list: the macro definitions (Head ---> Body, written in
    canonical form: ---> need not be an operator) first, then the
    formulas."""
    out = []
    for name, params, body in rules.macros:
        out.append(f"'--->'({name}({','.join(params)}),{gr_text(body)})")
    out += [gr_text(f) for f in rules.formulas]
    return "[" + ",".join(out) + "]"


class GrGen:
    """Draws random rules over the objects oids in k dimensions: linear
    relations between origins, lengths and offsets of the first sbox of
    the shape taken, the objects' own attribute, identifiers and
    constants, with coefficients -3..3 and now and then a quotient, a
    minimum or maximum or a relation used as a number; under the
    connectives and quantifiers forall, exists and card over objects."""

    def __init__(self, rng, k, oids, divisible):
        self.rng = rng
        self.k = k
        self.oids = oids
        self.divisible = divisible
        self.names = 0

    def fresh(self):
        self.names += 1
        return f"O{self.names}"

    def term(self, bound, origin=False):
        rng = self.rng
        v = rng.choice(bound)
        j = rng.randint(1, self.k)
        r = rng.random()
        if origin or r < 0.6:
            return ('x', v, j)
        if r < 0.75:
            return ('pl', v, j)
        if r < 0.82:
            return ('pt', v, j)
        if r < 0.92:
            return ('attr', v)
        return ('oid', v)

    def linear(self, bound, depth=0):
        """A sum of one to three terms with coefficients -3..3, maybe a
        constant; now and then under a quotient, min or max."""
        rng = self.rng
        parts = []
        for i in range(rng.choice([1, 2, 2, 3])):
            t = self.term(bound, origin=(i == 0))
            c = rng.choice([-3, -2, -2, -1, -1, 1, 1, 1, 2, 2, 3, 0])
            parts.append(t if c == 1 else (('neg', t) if c == -1 and rng.random() < 0.5 else ('mul', c, t)))
        if rng.random() < 0.5:
            parts.append(('int', rng.randint(-4, 4)))
        e = parts[0]
        for p in parts[1:]:
            e = (rng.choice(['add', 'add', 'sub']), e, p)
        r = rng.random()
        if self.divisible and r < 0.15 and parts[0][0] == 'x' or \
                self.divisible and r < 0.15 and parts[0][0] == 'mul' and parts[0][1] != 0:
            # A quotient of an expression holding an origin: exact.
            e = ('div', e, rng.choice(GR_DIVISORS))
        elif r < 0.25 and depth == 0:
            e = (rng.choice(['min', 'max']), e, self.linear(bound, 1))
        elif r < 0.3 and depth == 0:
            e = ('add', e, ('reif', self.relation(bound, 1)))
        return e

    def relation(self, bound, depth=0):
        rng = self.rng
        op = rng.choice(list(GR_RELS))
        a = self.linear(bound, depth)
        b = self.linear(bound, depth) if rng.random() < 0.6 else ('int', rng.randint(-4, 4))
        return ('rel', op, a, b)

    def formula(self, bound, depth):
        rng = self.rng
        r = rng.random()
        if depth >= 3 or (bound and r < 0.35):
            return self.relation(bound)
        if not bound or r < 0.6:
            v = self.fresh()
            coll = rng.sample(self.oids, rng.randint(1, len(self.oids)))
            body = self.formula(bound + [v], depth + 1)
            q = rng.random()
            if q < 0.45:
                return ('forall', v, coll, body)
            if q < 0.7:
                return ('exists', v, coll, body)
            lo = rng.randint(-1, len(coll))
            up = rng.randint(max(lo, 0) - 1, len(coll) + 1)
            return ('card', v, coll, lo, up, body)
        if r < 0.68:
            return ('not', self.formula(bound, depth + 1))
        if r < 0.72:
            # Two objects differ, or not: folded to a constant.
            return ('imp', ('rel', '#\\=', ('oid', bound[0]), ('oid', bound[-1])), self.formula(bound, depth + 1))
        return (rng.choice(['and', 'or', 'or', 'imp', 'eqv']), self.formula(bound, depth + 1),
                self.formula(bound, depth + 1))


def gr_objects(inst, val):
    """oid -> (oid, sid, origin, the shape's sboxes sorted, attribute) of
    the placement val gives."""
    shapes = {sid: sorted(bs) for sid, bs in inst.shapes().items()}
    out = {}
    for (oid, sf, ofs), w in zip(inst.objects, inst.attrs):
        sid = val(sf)
        out[oid] = (oid, sid, tuple(val(f) for f in ofs), shapes[sid], w)
    return out


def gr_solutions(inst, cap=None, use_rules=True):
    """Every vector of the domains that geost with the rules accepts:
    ge_solutions' (no two objects share a cell) where every rule holds."""
    if not use_rules:
        return ge_solutions(inst, cap=cap)

    def whole(val):
        objs = gr_objects(inst, val)
        return all(gr_eval(f, {}, objs) for f in inst.rules.formulas)

    return ge_solutions(inst, cap=cap, whole=whole)


def random_gr_instance(rng):
    """k = 1 or 2 dimensions, 2 or 3 objects (identifiers negative ones
    too) each with one or two candidate shapes of a pool of one or two
    (random_ge_shape) and origins over small windows with negative
    values; one to three rules (now and then through a macro).  Every
    object carries the attribute w (-2..3)."""
    k = rng.choice([1, 2, 2])
    n = rng.choice([2, 2, 3])
    sids = rng.sample(GE_SIDS, rng.choice([1, 1, 2]))
    shapes = {sid: random_ge_shape(rng, k) for sid in sids}
    lo = [rng.randint(-4, 1) for _ in range(k)]
    span = [rng.randint(2, 5) if k == 1 else rng.randint(1, 3) for _ in range(k)]
    oids = rng.sample(GE_OIDS, n)
    divisible = rng.random() < 0.5
    b = GeBuilder(rng)
    objects = []
    for i in range(n):
        cand = sorted(rng.sample(sids, rng.randint(1, len(sids))))
        sf = b.field(cand)
        if divisible:
            # No fixed origin: a quotient of an origin is never folded.
            ofs = tuple(b.var(sorted(rng.sample(range(lo[j] - 1, lo[j] + span[j] + 2), rng.choice([2, 3, 4]))))
                        for j in range(k))
        else:
            ofs = tuple(b.field(random_origin(rng, lo[j], span[j], 0.25)) for j in range(k))
        objects.append((oids[i], sf, ofs))
    sboxes = [(sid, t, l) for sid in sids for t, l in shapes[sid]]
    rng.shuffle(sboxes)
    inst = GeInstance(k, objects, sboxes, b.doms, forms=[1] * (n + len(sboxes)))
    inst.attrs = [rng.randint(-2, 3) for _ in range(n)]
    gen = GrGen(rng, k, oids, divisible)
    formulas = [gen.formula([], 0) for _ in range(rng.choice([1, 1, 2, 3]))]
    macros = []
    if rng.random() < 0.2:
        # A binary macro over two objects, used under two quantifiers.
        body = gen.relation(['A', 'B'])
        v1, v2 = gen.fresh(), gen.fresh()
        macros.append(('near', ['A', 'B'], body))
        use = ('macro', 'near', ['A', 'B'], body, [v1, v2])
        formulas.append(('forall', v1, rng.sample(oids, rng.randint(1, n)),
                         ('exists', v2, rng.sample(oids, rng.randint(1, n)), use)))
    inst.rules = GrRules(formulas, macros)
    if box_size(inst.doms) > 20000:
        return None
    return inst


def gr_data_text(ident, inst):
    """gd(Id, Objects, Sboxes, Rules): ge_data_text's, every object with
    its attribute list [w-W], the rules in place of the options."""
    objs = []
    for (oid, sf, ofs), w in zip(inst.objects, inst.attrs):
        origin = "[" + ",".join(field_text(f) for f in ofs) + "]"
        objs.append(f"object({oid},{field_text(sf)},{origin},[{GR_KEY}-{w if w >= 0 else f'({w})'}])")
    sbs = [f"sbox({sid},{ge_list_text(t)},{ge_list_text(l)})" for sid, t, l in inst.sboxes]
    return f"gd({ident},[{','.join(objs)}],[{','.join(sbs)}],{gr_rules_text(inst.rules)})"


# Group, label, goal, class, main variant, entail_box.
GR_VARIANTS = [
    ('geost_rules', "geost('Objects', 'Sboxes', [], 'Rules')", "oracle_geost_rules(Vs, Data)", 'gsound', True, True),
    ('geost_rules', "geost('Objects', 'Sboxes', ['task_intervals(true)'], 'Rules')",
     "oracle_geost_rules_with([task_intervals(true)], Vs, Data)", 'gsound', False, True),
    ('geost_rules', "geost('Objects', 'Sboxes', [], 'Rules') rule by rule",
     "oracle_geost_rules_apart(Vs, Data)", 'gsound', False, False),
    ('geost_rules', "geost('Objects', 'Sboxes') and the rules checked once the objects are ground",
     "oracle_geost_rules_ref(Vs, Data)", 'gsound', False, False),
    ('gr_no_rules', "geost('Objects', 'Sboxes') without the rules", "oracle_geost_rules_none(Vs, Data)", 'gsound',
     False, False),
]

GR_INSTANCES = 100


def gen_geost_rules():
    rng = random.Random(20270401)
    lines = oracle_file_start("geost_rules", solutions_about("geost/4 with rules"), GE_PROLOG + GR_PROLOG,
                              classed_variant_lines(GR_VARIANTS, [GE_WALK]))
    tests = []
    instances = []
    broken = {'gr_no_rules': None}
    def draw(r):
        # Most random rules forbid everything: keep few such instances
        # (sampled_instances keeps one in four of those left).
        inst = random_gr_instance(r)
        if inst is not None and not gr_solutions(inst, cap=1) and r.random() < 0.7:
            return None
        return inst

    base = sampled_instances(rng, GR_INSTANCES, draw, lambda inst: gr_solutions(inst, cap=41),
                             lambda inst: inst.doms)
    for inst, seqs in base:
        sols = gr_solutions(inst)
        ident = len(instances) + 1
        add_instance(instances, tests, 'geost_rules', inst.doms, sols,
                     front_states(inst.doms, sols, seqs, 'gsound', lambda cur: ge_front(inst, cur)),
                     gr_data_text(ident, inst))
        if broken['gr_no_rules'] is None and gr_solutions(inst, use_rules=False) != sols:
            broken['gr_no_rules'] = ident
    rejects = rejected_tests(["% The harness rejects geost without the rules on an instance where they",
                              "% matter."], broken)
    hand = ["", "% Worked cases by hand (helpers above)."] + GR_HAND_TESTS
    return oracle_file_text(lines, instances, tests + hand, rejects, every="its group")


GR_PROLOG = r"""
% geost_rules: Data gd(Id, Objects, Sboxes, Rules), the rules in place of
% the options.

% oracle_geost_rules(+Vs, +Data): geost/4 with no options.
oracle_geost_rules(Vs, Data) :-
        oracle_geost_rules_with([], Vs, Data).

% oracle_geost_rules_with(+Opts, +Vs, +Data): geost/4 with the options Opts.
oracle_geost_rules_with(Opts, Vs, gd(_, Os0, Ss, Rs)) :-
        oracle_ge_subst(Os0, Vs, Os),
        geost(Os, Ss, Opts, Rs).

% The rules posted one by one (the macros with each), over the same objects:
% the same solutions.
oracle_geost_rules_apart(Vs, gd(_, Os0, Ss, Rs)) :-
        oracle_ge_subst(Os0, Vs, Os),
        oracle_gr_split(Rs, Ms, Fs),
        (   Fs == [] -> geost(Os, Ss, [], Ms) ; oracle_gr_post_each(Fs, Os, Ss, Ms) ).

oracle_gr_post_each([], _, _, _).
oracle_gr_post_each([F|Fs], Os, Ss, Ms) :-
        oracle_ge_append(Ms, [F], Rs),
        geost(Os, Ss, [], Rs),
        oracle_gr_post_each(Fs, Os, Ss, Ms).

oracle_gr_split([], [], []).
oracle_gr_split([R|Rs], Ms, Fs) :-
        (   R = '--->'(_, _) -> Ms = [R|Ms1], Fs = Fs1 ; Ms = Ms1, Fs = [R|Fs1] ),
        oracle_gr_split(Rs, Ms1, Fs1).

% The reference: geost/2 (no overlap) and, once every object is ground,
% the rules evaluated by oracle_gr_holds (exact rational arithmetic, a
% value N/D held as N-D with D > 0).
oracle_geost_rules_ref(Vs, gd(_, Os0, Ss, Rs)) :-
        oracle_ge_subst(Os0, Vs, Os),
        geost(Os, Ss),
        oracle_gr_split(Rs, Ms, Fs),
        when(ground(Os), oracle_gr_all(Fs, Ms, Os, Ss)).

oracle_gr_all([], _, _, _).
oracle_gr_all([F|Fs], Ms, Os, Ss) :-
        oracle_gr_holds(F, Ms, Os, Ss),
        oracle_gr_all(Fs, Ms, Os, Ss).

% oracle_gr_holds(+F, +Macros, +Objects, +Sboxes): formula F holds.
oracle_gr_holds(F, Ms, Os, Ss) :-
        (   F == true -> true
        ;   F == false -> fail
        ;   F = (#\ G) -> \+ oracle_gr_holds(G, Ms, Os, Ss)
        ;   F = (G #/\ H) -> oracle_gr_holds(G, Ms, Os, Ss), oracle_gr_holds(H, Ms, Os, Ss)
        ;   F = (G #\/ H) -> ( oracle_gr_holds(G, Ms, Os, Ss) -> true ; oracle_gr_holds(H, Ms, Os, Ss) )
        ;   F = (G #=> H) -> ( oracle_gr_holds(G, Ms, Os, Ss) -> oracle_gr_holds(H, Ms, Os, Ss) ; true )
        ;   F = (G #<=> H) ->
            ( oracle_gr_holds(G, Ms, Os, Ss) -> oracle_gr_holds(H, Ms, Os, Ss) ; \+ oracle_gr_holds(H, Ms, Os, Ss) )
        ;   F = forall(X, objects(Ids), G) ->
            oracle_gr_count(Ids, X, G, Ms, Os, Ss, 0, N), oracle_gr_len(Ids, 0, N)
        ;   F = exists(X, objects(Ids), G) ->
            oracle_gr_count(Ids, X, G, Ms, Os, Ss, 0, N), N >= 1
        ;   F = card(X, objects(Ids), Lo, Up, G) ->
            oracle_gr_count(Ids, X, G, Ms, Os, Ss, 0, N), Lo =< N, N =< Up
        ;   oracle_gr_rel(F, A, Op, B) ->
            oracle_gr_val(A, Ms, Os, Ss, N1-D1), oracle_gr_val(B, Ms, Os, Ss, N2-D2),
            L is N1 * D2, R is N2 * D1,
            oracle_gr_cmp(Op, L, R)
        ;   oracle_member('--->'(H0, B0), Ms), copy_term(H0-B0, F-B) -> oracle_gr_holds(B, Ms, Os, Ss)
        ).

oracle_gr_rel(A #= B, A, =, B).
oracle_gr_rel(A #\= B, A, \=, B).
oracle_gr_rel(A #< B, A, <, B).
oracle_gr_rel(A #=< B, A, =<, B).
oracle_gr_rel(A #> B, A, >, B).
oracle_gr_rel(A #>= B, A, >=, B).

oracle_gr_cmp(=, L, R) :- L =:= R.
oracle_gr_cmp(\=, L, R) :- L =\= R.
oracle_gr_cmp(<, L, R) :- L < R.
oracle_gr_cmp(=<, L, R) :- L =< R.
oracle_gr_cmp(>, L, R) :- L > R.
oracle_gr_cmp(>=, L, R) :- L >= R.

oracle_gr_len([], N, N).
oracle_gr_len([_|Xs], N0, N) :- N1 is N0 + 1, oracle_gr_len(Xs, N1, N).

% oracle_gr_count(+Ids, +X, +G, ...): N0 plus the number of the objects
% Ids for which G holds (X the object, in a copy of G).
oracle_gr_count([], _, _, _, _, _, N, N).
oracle_gr_count([Id|Ids], X, G, Ms, Os, Ss, N0, N) :-
        oracle_gr_object(Os, Id, O),
        copy_term(X-G, O-G1),
        (   oracle_gr_holds(G1, Ms, Os, Ss) -> N1 is N0 + 1 ; N1 = N0 ),
        oracle_gr_count(Ids, X, G, Ms, Os, Ss, N1, N).

oracle_gr_object([O|Os], Id, Obj) :-
        (   O = object(Id, _, _, _) -> Obj = O ; oracle_gr_object(Os, Id, Obj) ).

% oracle_gr_val(+E, ...): the value N-D of expression E.
oracle_gr_val(E, Ms, Os, Ss, V) :-
        (   integer(E) -> V = E-1
        ;   E = object(Id, _, _, _)^oid -> V = Id-1
        ;   E = object(_, _, Xs, _)^x(J) -> oracle_nth(J, Xs, N), V = N-1
        ;   E = object(_, Sid, _, _)^pbox(I)^A ->
            oracle_gr_shape(Ss, Sid, Bs0), sort(Bs0, Bs), oracle_nth(I, Bs, sbox(_, T, L)),
            (   A = l(J) -> oracle_nth(J, L, N) ; A = t(J), oracle_nth(J, T, N) ),
            V = N-1
        ;   E = object(_, _, _, As)^K, atom(K) -> oracle_member(K-N, As), V = N-1
        ;   E = A + B -> oracle_gr_val(A, Ms, Os, Ss, N1-D1), oracle_gr_val(B, Ms, Os, Ss, N2-D2),
            N is N1 * D2 + N2 * D1, D is D1 * D2, V = N-D
        ;   E = A - B -> oracle_gr_val(A + -B, Ms, Os, Ss, V)
        ;   E = -A -> oracle_gr_val(A, Ms, Os, Ss, N1-D), N is -N1, V = N-D
        ;   E = A * B -> oracle_gr_val(A, Ms, Os, Ss, N1-D1), oracle_gr_val(B, Ms, Os, Ss, N2-D2),
            N is N1 * N2, D is D1 * D2, V = N-D
        ;   E = A / C, integer(C) -> oracle_gr_val(A, Ms, Os, Ss, N1-D1),
            (   C > 0 -> N = N1, D is D1 * C ; N is -N1, D is -D1 * C ), V = N-D
        ;   E = min(A, B) -> oracle_gr_val(A, Ms, Os, Ss, V1), oracle_gr_val(B, Ms, Os, Ss, V2),
            V1 = N1-D1, V2 = N2-D2, ( N1 * D2 =< N2 * D1 -> V = V1 ; V = V2 )
        ;   E = max(A, B) -> oracle_gr_val(A, Ms, Os, Ss, V1), oracle_gr_val(B, Ms, Os, Ss, V2),
            V1 = N1-D1, V2 = N2-D2, ( N1 * D2 >= N2 * D1 -> V = V1 ; V = V2 )
        ;   oracle_gr_rel(E, _, _, _) -> ( oracle_gr_holds(E, Ms, Os, Ss) -> V = 1-1 ; V = 0-1 )
        ).

% The sboxes of shape Sid (written as sbox/3 or sbox/4), as sbox/3, once each.
oracle_gr_shape([], _, []).
oracle_gr_shape([S|Ss], Sid, Bs) :-
        (   S =.. [sbox, Sid, T, L|_] -> Bs = [sbox(Sid, T, L)|Bs1] ; Bs = Bs1 ),
        oracle_gr_shape(Ss, Sid, Bs1).

% Broken on purpose: the rules left out.
oracle_geost_rules_none(Vs, gd(_, Os0, Ss, _)) :-
        oracle_ge_subst(Os0, Vs, Os),
        geost(Os, Ss).
"""


GR_HAND_TESTS = r"""
% oracle_gr_place(+Sboxes, +Doms, +Rules, -Sols): objects 1, 2, ... of
% shape 1, one dimension, origins over Doms, under the rules: every
% placement left, by labeling ([] when posting fails).
oracle_gr_place(Sboxes, Doms, Rules, Sols) :-
        oracle_gr_objects(Doms, 1, Xs, Os),
        (   geost(Os, Sboxes, [], Rules) -> findall(Xs, labeling([], Xs), Sols)
        ;   Sols = []
        ).

oracle_gr_objects([], _, [], []).
oracle_gr_objects([D|Ds], I, [X|Xs], [object(I, 1, [X], [w-4])|Os]) :-
        X in D,
        I1 is I + 1,
        oracle_gr_objects(Ds, I1, Xs, Os).

% oracle_gr_cases(+Cases): each c(Sboxes, Doms, Rules, Want) leaves the
% placements Want (the rules of each case copied: the cases share no
% variable).
oracle_gr_cases([]).
oracle_gr_cases([c(Ss, Ds, Rs0, Want)|Cs]) :-
        copy_term(Rs0, Rs),
        oracle_gr_place(Ss, Ds, Rs, Got),
        (   Got == Want -> true ; throw(oracle_gr_case(Rs, Ds, got(Got), want(Want))) ),
        oracle_gr_cases(Cs).

% One object of one cell (attribute w = 4): bounds by coefficients of
% both signs (the rounding of the quotients), quotients (exact, not
% truncated), min and max, the connectives, a relation used as a number,
% let, fold, a rule true or false whatever the placement.
test(geost_rules_one_object) :-
        S = [sbox(1, [0], [1])],
        oracle_gr_cases([
            c(S, [-5..5], [forall(O, objects([1]), O^x(1) #>= 3)], [[3],[4],[5]]),
            c(S, [-5..5], [forall(O, objects([1]), 3*O^x(1) #>= 7)], [[3],[4],[5]]),
            c(S, [-5..5], [forall(O, objects([1]), -3*O^x(1) #>= 7)], [[-5],[-4],[-3]]),
            c(S, [-5..5], [forall(O, objects([1]), 2*O^x(1) #=< -3)], [[-5],[-4],[-3],[-2]]),
            c(S, [-5..5], [forall(O, objects([1]), -2*O^x(1) #> 3)], [[-5],[-4],[-3],[-2]]),
            c(S, [0..9], [forall(O, objects([1]), O^x(1)/2 #> 1)], [[3],[4],[5],[6],[7],[8],[9]]),
            c(S, [-5..5], [forall(O, objects([1]), O^x(1)/(-2) #>= 1)], [[-5],[-4],[-3],[-2]]),
            c(S, [-5..5], [forall(O, objects([1]), O^x(1) #>= O^w)], [[4],[5]]),
            c(S, [-5..5], [forall(O, objects([1]), min(O^x(1), 2) #= 2)], [[2],[3],[4],[5]]),
            c(S, [-5..5], [forall(O, objects([1]), max(O^x(1), -2) #= -2)], [[-5],[-4],[-3],[-2]]),
            c(S, [-5..5], [forall(O, objects([1]), -max(O^x(1), 0) #>= -1)],
              [[-5],[-4],[-3],[-2],[-1],[0],[1]]),
            c(S, [-5..5], [forall(O, objects([1]), O^x(1) #= 2 #\/ O^x(1) #= -4)], [[-4],[2]]),
            c(S, [-5..5], [forall(O, objects([1]), #\ (O^x(1) #\= 1))], [[1]]),
            c(S, [-5..5], [forall(O, objects([1]), (O^x(1) #> 0) #<=> (O^x(1) #> 3))],
              [[-5],[-4],[-3],[-2],[-1],[0],[4],[5]]),
            c(S, [-5..5], [forall(O, objects([1]), (O^x(1) #>= 0) #=> (O^x(1) #>= 4))],
              [[-5],[-4],[-3],[-2],[-1],[4],[5]]),
            c(S, [-5..5], [forall(O, objects([1]), (O^x(1) #> 0) + (O^x(1) #> 2) #= 1)], [[1],[2]]),
            c(S, [-5..5], [exists(O, objects([1]), O^x(1) #= 0)], [[0]]),
            c(S, [-5..5], [let(C, 3, forall(O, objects([1]), O^x(1) #>= C))], [[3],[4],[5]]),
            c(S, [-5..5], [forall(O, objects([1]), fold(C, [1,2,3], (+), O^x(1), C) #>= 7)],
              [[1],[2],[3],[4],[5]]),
            c(S, [-1..1], [forall(O, objects([1]), O^x(1) #>= -9)], [[-1],[0],[1]]),
            c(S, [-1..1], [forall(O, objects([1]), O^oid #= 2)], [])
        ]).

% A bound of one origin that holds whatever the other objects do is taken
% from the origin's domain at posting.
test(geost_rules_bound_at_posting) :-
        X in 0..9, Y in 0..9,
        geost([object(1, 1, [X, Y])], [sbox(1, [0, 0], [1, 1])], [], [forall(O, objects([1]), O^x(1) #>= 3)]),
        fd_dom(X, 3..9), fd_dom(Y, 0..9).

% Cardinality: card(_, _, 0, 0, F) forbids every instance; an instance
% that is false whatever the placement only lowers the number of
% formulas (here: at most one of the two others, and object 2 already
% satisfies its own); exactly two of three.
test(geost_rules_card) :-
        S = [sbox(1, [0], [1])],
        oracle_gr_cases([
            c(S, [0..3, 0..3], [card(O, objects([1,2]), 0, 0, O^x(1) #< 2)], [[2,3],[3,2]]),
            c(S, [5..5, 0..0, 0..9], [card(O, objects([1,2,3]), 0, 1, (O^oid #\= 1) #/\ (O^x(1) #< 2))],
              [[5,0,2],[5,0,3],[5,0,4],[5,0,6],[5,0,7],[5,0,8],[5,0,9]]),
            c(S, [0..0, 1..3, 1..3], [card(O, objects([1,2,3]), 2, 2, O^x(1) #>= 2)], [[0,2,3],[0,3,2]])
        ]).

% Bounds by a coefficient of either sign against an origin that is not
% fixed at posting (the rounding of the register machine's quotients,
% negative operands too).
test(geost_rules_rounding_against_another_origin) :-
        S = [sbox(1, [0], [1])],
        oracle_gr_cases([
            c(S, [-5..5, (-4)\/(-3)], [forall(A, objects([1]), forall(B, objects([2]), 2*A^x(1) #>= B^x(1)))],
              [[-2,-4],[-1,-4],[-1,-3],[0,-4],[0,-3],[1,-4],[1,-3],[2,-4],[2,-3],
               [3,-4],[3,-3],[4,-4],[4,-3],[5,-4],[5,-3]]),
            c(S, [-5..5, 2\/3], [forall(A, objects([1]), forall(B, objects([2]), (-2)*A^x(1) #>= B^x(1)))],
              [[-5,2],[-5,3],[-4,2],[-4,3],[-3,2],[-3,3],[-2,2],[-2,3],[-1,2]]),
            c(S, [-5..5, (-6)\/(-4)], [forall(A, objects([1]), forall(B, objects([2]), 3*A^x(1) #>= B^x(1)))],
              [[-2,-6],[-1,-6],[-1,-4],[0,-6],[0,-4],[1,-6],[1,-4],[2,-6],[2,-4],
               [3,-6],[3,-4],[4,-6],[4,-4],[5,-6],[5,-4]]),
            c(S, [-5..5, 4\/5], [forall(A, objects([1]), forall(B, objects([2]), (-3)*A^x(1) #>= B^x(1)))],
              [[-5,4],[-5,5],[-4,4],[-4,5],[-3,4],[-3,5],[-2,4],[-2,5]])
        ]).

% Two objects of two cells, the first left of the second: with the
% first's length read from its shape, through a macro, and with the
% quantifiers the other way round and the length a constant.
test(geost_rules_two_objects) :-
        S = [sbox(1, [0], [2])],
        Want = [[0,2],[0,3],[0,4],[1,3],[1,4],[2,4]],
        oracle_gr_cases([
            c(S, [0..4, 0..4], [forall(A, objects([1]), forall(B, objects([2]),
                                   A^x(1) + A^pbox(1)^l(1) #=< B^x(1)))], Want),
            c(S, [0..4, 0..4], ['--->'(before(P, Q), P^x(1) + P^pbox(1)^l(1) #=< Q^x(1)),
                                forall(A, objects([1]), forall(B, objects([2]), before(A, B)))], Want),
            c(S, [0..4, 0..4], [forall(A, objects([2]), forall(B, objects([1]), B^x(1) + 2 #=< A^x(1)))], Want)
        ]).

% Two candidate shapes: the length of the first sbox of the shape taken.
test(geost_rules_pbox_of_the_shape_taken) :-
        X in 0..5, S in 1..2,
        geost([object(1, S, [X])], [sbox(1, [0], [2]), sbox(2, [0], [3])], [],
              [forall(O, objects([1]), O^x(1) + O^pbox(1)^l(1) #=< 5)]),
        findall(S-X, labeling([], [S, X]), L),
        L == [1-0,1-1,1-2,1-3,2-0,2-1,2-2].

% Errors: a term that is no construct and no macro, a card bound that is
% no integer, a collection that is no list; an object named twice in a
% collection (the rules cannot be compiled).
test(geost_rules_errors) :-
        X in 0..3,
        Os = [object(1, 1, [X])], Ss = [sbox(1, [0], [1])],
        oracle_gr_error(geost(Os, Ss, [], [foo(1)]), existence_error(_, _)),
        oracle_gr_error(geost(Os, Ss, [], [card(O1, objects([1]), a, 1, O1^x(1) #>= 0)]), type_error(_, _)),
        oracle_gr_error(geost(Os, Ss, [], [forall(O2, foo, O2^x(1) #>= 0)]), type_error(_, _)),
        oracle_gr_error(geost(Os, Ss, [], [forall(O3, objects([1,1]), O3^x(1) #>= 1)]), _).

% oracle_gr_error(+Goal, ?E): Goal raises error(E, _).
oracle_gr_error(G, E) :-
        catch((call(G), R = none), error(R0, _), R = R0),
        (   R \== none, R = E -> true ; throw(oracle_gr_no_error(G, R, E)) ).
""".strip("\n").split("\n")


# ------------------------------------------------------------ geost_options

# The groups of the instances of the options, one per number of
# dimensions (the disjunctive reasoning is for two dimensions only).
GO_GROUPS = {1: 'geost_opt1d', 2: 'geost_opt2d', 3: 'geost_opt3d'}

# The options that only add pruning, alone and together: label, the option
# terms (after the instance's own), the dimensions where they are posted.
GO_OPTIONS = [
    ('parconflict(true)', ['parconflict(true)'], (1, 2, 3)),
    ('cumulative(true)', ['cumulative(true)'], (1, 2, 3)),
    ('disjunctive(true)', ['disjunctive(true)'], (2,)),
    ('cumulative(true), dynamic_programming(true)', ['cumulative(true)', 'dynamic_programming(true)'], (1, 2, 3)),
    ('dynamic_programming(true)', ['dynamic_programming(true)'], (1, 2, 3)),
    ('parconflict(true), task_intervals(true)', ['parconflict(true)', 'task_intervals(true)'], (1, 2, 3)),
    ('disjunctive(true), cumulative(true), dynamic_programming(true)',
     ['disjunctive(true)', 'cumulative(true)', 'dynamic_programming(true)'], (2,)),
    ('every pruning option', ['parconflict(true)', 'cumulative(true)', 'disjunctive(true)',
                              'dynamic_programming(true)', 'task_intervals(true)'], (1, 2, 3)),
]

GO_INSTANCES = {1: 32, 2: 38, 3: 16}


def random_go_shape(rng, k):
    """random_ge_shape's shapes; in one dimension one or two sboxes of
    lengths 1..4 (now and then 0), offsets -1..3."""
    if k > 1:
        return random_ge_shape(rng, k)
    boxes = []
    for _ in range(rng.choice([1, 1, 1, 2])):
        for _ in range(20):
            t = (rng.randint(-1, 3),)
            l = (0,) if rng.random() < 0.06 else (rng.randint(1, 4),)
            if (t, l) not in boxes and not ge_meet(ge_boxes([(t, l)], (0,)), ge_boxes(boxes, (0,))):
                boxes.append((t, l))
                break
    return boxes


def go_origin(rng, lo, span, fixed):
    """An origin's domain: random_origin's (holes, compulsory parts), or
    an interval within lo-1 .. lo+span+1 (the redundant reasonings work
    on intervals best)."""
    if rng.random() < 0.45:
        return random_origin(rng, lo, span, fixed)
    a = rng.randint(lo - 1, lo + span)
    return list(range(a, rng.randint(a + 1, lo + span + 1) + 1))


def random_go_instance(rng, k):
    """An instance in k dimensions packed tightly: 3 to 5 objects in one
    dimension, 2 to 4 in two, 2 or 3 in three; each with 1 to 3 candidate
    shapes of a pool of 1 to 3 (polymorphic objects), origins over small
    windows (go_origin); now and then lex chains, a bounding box (Lower
    and Upper variables around the objects' reach), or both."""
    n = {1: rng.choice([3, 4, 4, 5]), 2: rng.choice([2, 3, 3, 4]), 3: rng.choice([2, 3, 3])}[k]
    nshapes = rng.choice([1, 2, 2, 3])
    sids = rng.sample(GE_SIDS, nshapes)
    shapes = {sid: random_go_shape(rng, k) for sid in sids}
    lo = [rng.randint(-4, 3) for _ in range(k)]
    span = [rng.randint(n, 2 * n + 2) if k == 1 else (rng.randint(1, n + 1) if k == 2 else rng.randint(0, 2))
            for _ in range(k)]
    oids = rng.sample(GE_OIDS, n)
    b = GeBuilder(rng)
    objects = []
    for i in range(n):
        cand = sorted(rng.sample(sids, rng.randint(1, min(3, nshapes))))
        sf = b.field(cand)
        ofs = tuple(b.field(go_origin(rng, lo[j], span[j], 0.2 if k < 3 else 0.35)) for j in range(k))
        objects.append((oids[i], sf, ofs))
    sboxes = [(sid, t, l) for sid in sids for t, l in shapes[sid]]
    rng.shuffle(sboxes)
    forms = [rng.randrange(2) for _ in range(n + len(sboxes))]
    inst = GeInstance(k, objects, sboxes, b.doms, forms=forms)
    r = rng.random()
    if r < 0.3 or r > 0.9:
        pool = list(oids)
        rng.shuffle(pool)
        inst.lex = [pool[:rng.randint(2, n)]]
    if r > 0.75:
        rlo, rhi = ge_reach(inst)
        lows, ups = [], []
        for j in range(k):
            a = rlo[j] if rlo[j] is not None else lo[j]
            z = rhi[j] if rhi[j] is not None else lo[j] + span[j]
            lows.append(b.var(sorted(rng.sample(range(a - 1, a + 3), rng.randint(1, 3)))))
            ups.append(b.var(sorted(rng.sample(range(z - 2, z + 2), rng.randint(1, 3)))))
        inst.bbox = (lows, ups)
        inst.doms = b.doms
    if box_size(inst.doms) > 30000:
        return None
    return inst


def go_variant_lines(k):
    """The variants of the group of k dimensions: geost with the instance's
    options alone (every labeling, the first-fail walk, seqlab,
    entail_box), then with each set of GO_OPTIONS posted in k dimensions
    (one labeling each in turn, the walk, seqlab): every one of class
    gsound, so each must find exactly the solutions."""
    group = GO_GROUPS[k]
    lines = [f"oracle_variant({group}, v('geost(Objects, Sboxes, Options)', Vs, Data, oracle_geost(Vs, Data), "
             f"gsound, [labelings([{','.join(LABELINGS + [GE_WALK])}]),seqlab,entail_box]))."]
    j = 0
    for label, opts, dims in GO_OPTIONS:
        if k not in dims:
            continue
        lab = LABELINGS[j % len(LABELINGS)]
        j += 1
        lines.append(f"oracle_variant({group}, v('geost(Objects, Sboxes, [Options|{label}])', Vs, Data, "
                     f"oracle_geost_with([{','.join(opts)}], Vs, Data), gsound, "
                     f"[labelings([{lab},{GE_WALK}]),seqlab]))."
                     )
    return lines


# ---- fix-all placement

GF_INSTANCES = 150


def go_included(rng, shape):
    """A shape of as many sboxes, each inside the one at the same position
    of shape (the sboxes sorted as the front end sorts them): lengths cut,
    offsets moved within."""
    out = []
    for t, l in sorted(shape):
        nl = tuple(rng.randint(min(1, x), x) for x in l)
        nt = tuple(a + rng.randint(0, x - y) for a, x, y in zip(t, l, nl))
        out.append((nt, nl))
    return out


def gf_first_point(k, shape, odoms, pattern, obstacles):
    """The first origin, in the pattern's order and directions, within
    the domains odoms (lists of values) at which shape meets none of the
    boxes obstacles; None when there is none."""
    _, entries = pattern
    dims = sorted(range(k), key=lambda j: entries[j][0])
    ranges = []
    for j in dims:
        ranges.append(odoms[j] if entries[j][1] == 'min' else odoms[j][::-1])
    for pt in itertools.product(*ranges):
        x = [0] * k
        for j, v in zip(dims, pt):
            x[j] = v
        if not ge_meet(ge_boxes(shape, x), obstacles):
            return tuple(x)
    return None


def gf_greedy(inst):
    """The placement fix-all must give: objects in order, the patterns
    taken in turn (cyclically) by the objects that are not ground (a
    ground object takes none: whether it is still among the targets
    depends on when Fix becomes 1): the shape the least (min) or greatest
    (max) value of its domain, the origin the first point of the
    pattern's order and directions within its domains that meets no
    object placed before it and no ground object (a ground object must
    meet none either).  None when some object has no such point."""
    shapes = {}
    for sid, t, l in inst['sboxes']:
        shapes.setdefault(sid, []).append((t, l))
    objs = inst['objects']
    ground = [len(sd) == 1 and all(len(d) == 1 for d in od) for _, sd, od in objs]
    placed = []
    out = []
    turn = 0
    for i, (_, sdom, odoms) in enumerate(objs):
        pat = inst['patterns'][turn % len(inst['patterns'])]
        turn += 0 if ground[i] else 1
        sid = sdom[0] if pat[0] == 'min' else sdom[-1]
        obstacles = [bx for s, x in placed for bx in ge_boxes(shapes[s], x)]
        for j in range(i + 1, len(objs)):
            if ground[j]:
                obstacles += ge_boxes(shapes[objs[j][1][0]], tuple(d[0] for d in objs[j][2]))
        x = gf_first_point(inst['k'], shapes[sid], odoms, pat, obstacles)
        if x is None:
            return None
        placed.append((sid, x))
        out.append((sid, x))
    return out


def random_gf_instance(rng):
    """k = 1 to 3; 2 to 6 objects (fewer in more dimensions), each with one
    or two candidate shapes of a pool of one to three, shapes now and then
    included in another (fix-all's dominance), runs of identical objects
    (the same shapes and origin intervals: the stored regions reused),
    origin intervals of different extents, now and then a ground object
    (integers), now and then holes in a domain; one to three patterns of
    random priorities and directions."""
    k = rng.choice([1, 2, 2, 2, 3])
    n = {1: rng.randint(2, 6), 2: rng.randint(2, 5), 3: rng.randint(2, 4)}[k]
    sids = rng.sample(GE_SIDS, rng.choice([1, 2, 2, 3]))
    shapes = {}
    for sid in sids:
        if shapes and rng.random() < 0.5:
            shapes[sid] = go_included(rng, shapes[rng.choice(sorted(shapes))])
            if not any(min(l) > 0 for _, l in shapes[sid]):
                shapes[sid] = random_go_shape(rng, k)
        else:
            shapes[sid] = random_go_shape(rng, k)
    lo = [rng.randint(-3, 2) for _ in range(k)]
    span = [rng.randint(n, 2 * n + 3) if k == 1 else rng.randint(2, 5 if k == 2 else 3) for _ in range(k)]
    objects = []
    oids = rng.sample(GE_OIDS, n)
    for i in range(n):
        if objects and rng.random() < 0.35:
            _, sd, od = objects[-1]
            if not (len(sd) == 1 and all(len(d) == 1 for d in od)):
                objects.append((oids[i], sd, od))
                continue
        if rng.random() < 0.12:
            sd = [rng.choice(sids)]
            od = []
            for j in range(k):
                od.append([rng.randint(lo[j], lo[j] + span[j])])
        else:
            sd = sorted(rng.sample(sids, rng.randint(1, min(2, len(sids)))))
            od = []
            for j in range(k):
                a = rng.randint(lo[j] - 1, lo[j] + span[j] // 2)
                d = list(range(a, rng.randint(a, lo[j] + span[j]) + 1))
                if len(d) > 2 and rng.random() < 0.2:
                    # A hole or two: fix-all must jump over them.
                    d = [d[0]] + sorted(rng.sample(d[1:-1], rng.randint(0, len(d) - 3))) + [d[-1]]
                od.append(d)
        objects.append((oids[i], sd, od))
    patterns = []
    for _ in range(rng.choice([1, 1, 2, 3])):
        prios = list(range(2, k + 2))
        rng.shuffle(prios)
        patterns.append((rng.choice(['min', 'max']), [(p, rng.choice(['min', 'max'])) for p in prios]))
    sboxes = [(sid, t, l) for sid in sids for t, l in shapes[sid]]
    rng.shuffle(sboxes)
    extra = rng.choice([[]] * 6 + [['parconflict(true)'], ['cumulative(true)'], ['overlap(false)']])
    return {'k': k, 'objects': objects, 'sboxes': sboxes, 'patterns': patterns, 'options': extra}


def gf_fixture():
    """Two L-shaped objects in 0..3 x 0..3 under the pattern min: the
    second must not be placed over the first (the regions of every pair
    of sboxes of two different shapes' positions count, not only those of
    equal sboxes)."""
    return {'k': 2, 'objects': [(1, [1], [[0, 1, 2, 3], [0, 1, 2, 3]]), (2, [1], [[0, 1, 2, 3], [0, 1, 2, 3]])],
            'sboxes': [(1, (0, 0), (2, 1)), (1, (0, 1), (1, 1))],
            'patterns': [('min', [(2, 'min'), (3, 'min')])], 'options': []}


def gf_text(ident, inst):
    """oracle_gf_instance(Id, Objects, Sboxes, Patterns, Options, Expected):
    object(Oid, Sids, Origin) with Sids the shape domain (a list; a ground
    object's shape an integer) and Origin's entries Lo..Hi, a list of
    values (a domain with holes) or an integer (fixed); Expected the
    greedy's placement, a list p(Sid, Origin) per object, or fail."""
    objs = []
    for oid, sd, od in inst['objects']:
        s = str(sd[0]) if len(sd) == 1 and all(len(d) == 1 for d in od) else ge_list_text(sd)
        orig = ",".join(str(d[0]) if len(d) == 1 else
                        (f"{d[0]}..{d[-1] if d[-1] >= 0 else f'({d[-1]})'}" if d[-1] - d[0] + 1 == len(d)
                         else ge_list_text(d)) for d in od)
        objs.append(f"object({oid},{s},[{orig}])")
    sbs = [f"sbox({sid},{ge_list_text(t)},{ge_list_text(l)})" for sid, t, l in inst['sboxes']]
    pats = []
    for i, (sdir, entries) in enumerate(inst['patterns']):
        tail = ",_" if i % 2 else ""
        pats.append(f"object(_,{sdir}(1),[{','.join(f'{d}({p})' for p, d in entries)}]{tail})")
    exp = gf_greedy(inst)
    et = "fail" if exp is None else "[" + ",".join(f"p({s},{ge_list_text(x)})" for s, x in exp) + "]"
    return (f"oracle_gf_instance({ident},\n  [{','.join(objs)}],\n  [{','.join(sbs)}],\n"
            f"  [{','.join(pats)}], [{','.join(inst['options'])}],\n  {et}).")


def gen_geost_options():
    rng = random.Random(20270501)
    lines = oracle_file_start("geost_options", solutions_about("geost/3 with and without its pruning options"),
                              GE_PROLOG + GF_PROLOG,
                              [ln for k in (1, 2, 3) for ln in go_variant_lines(k)])
    doms_of = lambda inst: inst.doms
    capped = lambda inst: ge_solutions(inst, cap=41)
    tests = []
    instances = []
    far_k = 0
    for k in (1, 2, 3):
        group = GO_GROUPS[k]
        base = sampled_instances(rng, GO_INSTANCES[k], lambda r: random_go_instance(r, k), capped, doms_of)
        for j, (inst, seqs) in enumerate(base):
            todo = [(inst, seqs)]
            if j % 6 == 5:
                copy, mseqs = ge_far_copy(far_k, inst, seqs)
                far_k += 1
                if all(copy.doms):
                    todo.append((copy, mseqs))
            for one, oseqs in todo:
                sols = ge_solutions(one)
                add_instance(instances, tests, group, one.doms, sols,
                             front_states(one.doms, sols, oseqs, 'gsound', lambda cur, one=one: ge_front(one, cur)),
                             ge_data_text(len(instances) + 1, one))
    frng = random.Random(20270502)
    fix = [gf_fixture()]
    outcomes = [0, 0]
    while len(fix) < GF_INSTANCES:
        inst = random_gf_instance(frng)
        placed = gf_greedy(inst) is not None
        # About a quarter of them with no greedy placement.
        if not placed and outcomes[0] * 3 > outcomes[1] + 3:
            continue
        outcomes[placed] += 1
        fix.append(inst)
    fix_lines = ["% ---- Fix-all placements ----", ""] + [gf_text(i + 1, inst) for i, inst in enumerate(fix)] + [""]
    fix_tests = ["", "% Fix-all places every object where the greedy does (or both fail), never",
                 "% over another."] + [f"test(oracle_geost_fixall_{i + 1}) :- oracle_gf_run({i + 1})."
                                      for i in range(len(fix))]
    return oracle_file_text(lines + fix_lines, instances, tests + fix_tests, every="its group")


GF_PROLOG = r"""
% ---- Fix-all placement ----

% oracle_gf_run(+Id): geost with fixall(1, Patterns) (and the instance's
% options) on fresh variables of fix-all instance Id either fails or fixes
% every object; its placement overlaps nowhere, and it is the greedy's
% below (which must agree with the generator's Expected), failure
% included.
oracle_gf_run(Id) :-
        oracle_gf_instance(Id, Os0, Ss, Ps, Opts, Expected),
        oracle_gf_greedy(Os0, Ss, Ps, Greedy),
        (   Greedy == Expected -> true
        ;   format(user_error, "fix-all ~w: the greedy gives ~q, the generator ~q~n", [Id, Greedy, Expected]),
            fail
        ),
        oracle_gf_fresh(Os0, Os),
        (   geost(Os, Ss, [fixall(1, Ps)|Opts]) -> oracle_gf_placement(Os, Got) ; Got = fail ),
        oracle_ge_shapes(Ss, Shapes),
        (   Got \== fail, Got \= [_|_] ->
            format(user_error, "fix-all ~w: some object is not fixed: ~q~n", [Id, Got]), fail
        ;   Got \== fail, \+ oracle_gf_apart(Got, Shapes) ->
            format(user_error, "fix-all ~w: the placement ~q overlaps~n", [Id, Got]), fail
        ;   Got \== Greedy ->
            format(user_error, "fix-all ~w: geost gives ~q, the greedy ~q~n", [Id, Got, Greedy]), fail
        ;   true
        ).

% oracle_gf_fresh(+Objects0, -Objects): object(Oid, S, Xs) with S over
% the shape list (an integer stays) and each Lo..Hi or list of values a
% fresh variable over it.
oracle_gf_fresh([], []).
oracle_gf_fresh([object(Oid, Sids, Xs0)|Os0], [object(Oid, S, Xs)|Os]) :-
        (   integer(Sids) -> S = Sids ; list_to_fdset(Sids, Set), S in_set Set ),
        oracle_gf_fresh_origin(Xs0, Xs),
        oracle_gf_fresh(Os0, Os).

oracle_gf_fresh_origin([], []).
oracle_gf_fresh_origin([D|Ds], [X|Xs]) :-
        (   integer(D) -> X = D
        ;   D = [_|_] -> list_to_fdset(D, Set), X in_set Set
        ;   X in D
        ),
        oracle_gf_fresh_origin(Ds, Xs).

% The placement p(Sid, Origin) of each object, or unfixed(Objects).
oracle_gf_placement(Os, Ps) :-
        (   oracle_gf_ground(Os, Ps0) -> Ps = Ps0 ; Ps = unfixed(Os) ).

oracle_gf_ground([], []).
oracle_gf_ground([object(_, S, Xs)|Os], [p(S, Xs)|Ps]) :-
        integer(S), oracle_gf_integers(Xs),
        oracle_gf_ground(Os, Ps).

oracle_gf_integers([]).
oracle_gf_integers([X|Xs]) :- integer(X), oracle_gf_integers(Xs).

% No two placed objects share a cell.
oracle_gf_apart([], _).
oracle_gf_apart([P|Ps], Shapes) :-
        oracle_gf_cover(P, Shapes, Bs),
        oracle_gf_apart_from(Ps, Bs, Shapes),
        oracle_gf_apart(Ps, Shapes).

oracle_gf_apart_from([], _, _).
oracle_gf_apart_from([P|Ps], Bs, Shapes) :-
        oracle_gf_cover(P, Shapes, Cs),
        \+ oracle_gf_meet(Bs, Cs),
        oracle_gf_apart_from(Ps, Bs, Shapes).

% oracle_gf_cover(+p(Sid, X), +Shapes, -Boxes): the boxes B(Lo, Hi) (Hi
% exclusive) of the sboxes of no zero length of shape Sid at X.
oracle_gf_cover(p(S, X), Shapes, Bs) :-
        oracle_memberchk(S-Sbs, Shapes),
        oracle_gf_boxes(Sbs, X, Bs).

oracle_gf_boxes([], _, []).
oracle_gf_boxes([b(T, L)|Sbs], X, Bs) :-
        (   oracle_ge_counts(b(T, L)) ->
            oracle_gf_corners(X, T, L, Lo, Hi),
            Bs = [box(Lo, Hi)|Bs1]
        ;   Bs = Bs1
        ),
        oracle_gf_boxes(Sbs, X, Bs1).

oracle_gf_corners([], [], [], [], []).
oracle_gf_corners([X|Xs], [T|Ts], [L|Ls], [A|As], [B|Bs]) :-
        A is X + T, B is A + L,
        oracle_gf_corners(Xs, Ts, Ls, As, Bs).

oracle_gf_meet(Bs, Cs) :-
        oracle_member(box(Lo1, Hi1), Bs), oracle_member(box(Lo2, Hi2), Cs),
        oracle_gf_overlaps(Lo1, Hi1, Lo2, Hi2), !.

oracle_gf_overlaps([], [], [], []).
oracle_gf_overlaps([A|As], [B|Bs], [C|Cs], [D|Ds]) :-
        A < D, C < B,
        oracle_gf_overlaps(As, Bs, Cs, Ds).

% oracle_gf_greedy(+Objects0, +Sboxes, +Patterns, -Placement): objects in
% order, the patterns taken in turn (cyclically) by the objects that are
% not ground (a ground object takes none): the shape the least (min) or
% greatest (max) of its list, the origin the first point, in the
% pattern's priority order and directions, within its domains whose
% cells meet no object placed before it and no ground object (a ground
% object stays where it is and must meet none either); fail (the atom)
% when some object has no such point.
oracle_gf_greedy(Os, Ss, Ps, Placement) :-
        oracle_ge_shapes(Ss, Shapes),
        length(Ps, NP),
        oracle_gf_place(Os, 0, NP, Ps, Shapes, [], Placement).

oracle_gf_place([], _, _, _, _, Placed, Placement) :-
        oracle_gf_reverse(Placed, [], Placement).
oracle_gf_place([object(_, Sids, Ds)|Os], I, NP, Ps, Shapes, Placed, Placement) :-
        J is I mod NP + 1,
        oracle_nth(J, Ps, Pattern),
        arg(2, Pattern, SidEntry), arg(3, Pattern, Entries),
        oracle_gf_shape(SidEntry, Sids, S),
        oracle_gf_obstacles(Placed, Os, Shapes, Obstacles),
        oracle_memberchk(S-Sbs, Shapes),
        (   oracle_gf_first(Entries, Ds, Sbs, Obstacles, X) ->
            (   integer(Sids), oracle_gf_integers(Ds) -> I1 = I ; I1 is I + 1 ),
            oracle_gf_place(Os, I1, NP, Ps, Shapes, [p(S, X)|Placed], Placement)
        ;   Placement = fail
        ).

oracle_gf_shape(_, S, S) :- integer(S), !.
oracle_gf_shape(min(_), [S|_], S).
oracle_gf_shape(max(_), Sids, S) :- oracle_gf_last(Sids, S).

oracle_gf_last([S], S) :- !.
oracle_gf_last([_|Ss], S) :- oracle_gf_last(Ss, S).

% The boxes of the objects placed so far and of the ground objects after.
oracle_gf_obstacles(Placed, Later, Shapes, Bs) :-
        oracle_gf_ground_later(Later, Ground),
        oracle_ge_append(Placed, Ground, All),
        oracle_gf_all_boxes(All, Shapes, Bs).

oracle_gf_ground_later([], []).
oracle_gf_ground_later([object(_, S, Ds)|Os], Gs) :-
        (   integer(S), oracle_gf_integers(Ds) -> Gs = [p(S, Ds)|Gs1] ; Gs = Gs1 ),
        oracle_gf_ground_later(Os, Gs1).

oracle_gf_all_boxes([], _, []).
oracle_gf_all_boxes([P|Ps], Shapes, Bs) :-
        oracle_gf_cover(P, Shapes, Bs1),
        oracle_gf_all_boxes(Ps, Shapes, Bs2),
        oracle_ge_append(Bs1, Bs2, Bs).

% oracle_gf_first(+Entries, +Domains, +Sboxes, +Obstacles, -X): the first
% point of the order that fits (once).
oracle_gf_first(Entries, Ds, Sbs, Obstacles, X) :-
        oracle_gf_keyed(Entries, Ds, 0, Keyed0),
        keysort(Keyed0, Keyed),
        length(Ds, K), length(X, K),
        oracle_gf_enumerate(Keyed, X),
        oracle_gf_boxes(Sbs, X, Bs),
        \+ oracle_gf_meet(Bs, Obstacles), !.

% Per dimension P-d(J, Dir, Vals): P the priority, Vals the domain's
% values in the entry's direction.
oracle_gf_keyed([], [], _, []).
oracle_gf_keyed([Entry|Entries], [D|Ds], J, [P-d(J, Dir, Vals)|Ks]) :-
        functor(Entry, Dir, 1), arg(1, Entry, P),
        (   integer(D) -> Up = [D]
        ;   D = [_|_] -> Up = D
        ;   D = Lo..Hi, oracle_gf_upto(Lo, Hi, Up)
        ),
        (   Dir == min -> Vals = Up ; oracle_gf_reverse(Up, [], Vals) ),
        J1 is J + 1,
        oracle_gf_keyed(Entries, Ds, J1, Ks).

% The most significant dimension first: backtracking gives the points in
% the lexicographic order of the priorities.
oracle_gf_enumerate([], _).
oracle_gf_enumerate([_-d(J, _, Vals)|Ks], X) :-
        oracle_member(V, Vals),
        J1 is J + 1,
        oracle_nth(J1, X, V),
        oracle_gf_enumerate(Ks, X).

oracle_gf_upto(Lo, Hi, Vs) :- ( Lo > Hi -> Vs = [] ; Vs = [Lo|Vs1], Lo1 is Lo + 1, oracle_gf_upto(Lo1, Hi, Vs1) ).

oracle_gf_reverse([], Ys, Ys).
oracle_gf_reverse([X|Xs], Ys, Zs) :- oracle_gf_reverse(Xs, [X|Ys], Zs).
"""


# ------------------------------------------------------------ geost_holes

# The groups: random packings (rectangles and L-shaped pieces cut from a
# box, some free to turn or to take a smaller shape, some ground) and
# pallets (identical rectangles, free to turn or not).
GH_GROUPS = ('geost_holes', 'geost_holes_turn', 'geost_holes_fixed', 'geost_pallet', 'geost_holes3d',
             'geost_holes_far')
GH_INSTANCES = {'geost_holes': 44, 'geost_holes_turn': 16, 'geost_holes_fixed': 16, 'geost_pallet': 30,
                'geost_holes3d': 12}

# The options that only add pruning (longest_hole/2 apart: gh_option_sets).
GH_FLAGS = ['visavis(true)', 'polymorphism(true)', 'corners(true)', 'visavis_init(true)',
            'visavis_floating(true)', 'pallet_loading(true)']
GH_MAXBACKS = [-1, 0, 3, 100]
# The number of random option sets per instance (variants
# oracle_gh_set(1..GH_NSETS, ...)).
GH_NSETS = 3


def gh_every(how, maxbacks):
    """Every option of GH_FLAGS and longest_hole(how, maxbacks)."""
    return GH_FLAGS + [f"longest_hole({how},{maxbacks})"]


def gh_option_sets(rng, pallet):
    """GH_NSETS random subsets of the options: each flag in with
    probability one half (pallet_loading more often on pallets),
    longest_hole(true, N) or longest_hole(all, N) in two sets of three, now
    and then an option given false before it is given true (the last of a
    kind wins) or true before false."""
    sets = []
    for _ in range(GH_NSETS):
        opts = [o for o in GH_FLAGS if rng.random() < (0.8 if pallet and o.startswith('pallet') else 0.5)]
        r = rng.random()
        if r < 0.35:
            opts.append(f"longest_hole(true,{rng.choice(GH_MAXBACKS)})")
        elif r < 0.7:
            opts.append(f"longest_hole(all,{rng.choice(GH_MAXBACKS)})")
        rng.shuffle(opts)
        if opts and rng.random() < 0.2:
            o = rng.choice(opts)
            if o.endswith('(true)'):
                opts.insert(0, o.replace('(true)', '(false)'))
        if rng.random() < 0.1:
            opts.append(rng.choice(GH_FLAGS).replace('(true)', '(false)'))
        sets.append(opts)
    return sets


def gh_cut(rng, size, n):
    """Guillotine cuts of a box of sides size into at most n pieces
    (low corner, sides); the piece cut is drawn by its volume."""
    k = len(size)
    pieces = [((0,) * k, tuple(size))]
    while len(pieces) < n:
        cand = [p for p in pieces if max(p[1]) > 1]
        if not cand:
            break
        p = rng.choices(cand, weights=[ge_volume([q]) for q in cand])[0]
        corner, sides = p
        j = rng.choice([d for d in range(k) if sides[d] > 1])
        c = rng.randint(1, sides[j] - 1)
        pieces.remove(p)
        pieces.append((corner, sides[:j] + (c,) + sides[j + 1:]))
        pieces.append((corner[:j] + (corner[j] + c,) + corner[j + 1:], sides[:j] + (sides[j] - c,) + sides[j + 1:]))
    return pieces


def gh_l_shape(p, q):
    """Two pieces that touch along a segment of positive length and whose
    union is no rectangle, as (low corner of the union, sboxes relative to
    it); None otherwise."""
    (px, py), (pa, pb) = p
    (qx, qy), (qa, qb) = q
    touch = ((px + pa == qx or qx + qa == px) and min(py + pb, qy + qb) > max(py, qy)) or \
            ((py + pb == qy or qy + qb == py) and min(px + pa, qx + qa) > max(px, qx))
    if not touch:
        return None
    if (px == qx and pa == qa) or (py == qy and pb == qb):
        return None
    lo = (min(px, qx), min(py, qy))
    return lo, [((px - lo[0], py - lo[1]), (pa, pb)), ((qx - lo[0], qy - lo[1]), (qa, qb))]


def gh_extent(shape):
    """The least start and greatest end (exclusive) of a shape per
    dimension."""
    k = len(shape[0][0])
    return ([min(t[j] for t, _ in shape) for j in range(k)],
            [max(t[j] + l[j] for t, l in shape) for j in range(k)])


class GhShapes:
    """The shape ids of an instance: one per distinct shape (sboxes
    sorted), numbered from a drawn first id."""

    def __init__(self, rng):
        self.next = rng.choice([-3, 0, 1, 4])
        self.ids = {}

    def sid(self, shape):
        key = tuple(sorted(shape))
        if key not in self.ids:
            self.ids[key] = self.next
            self.next += rng_step(self.next)
        return self.ids[key]

    def sboxes(self, rng):
        out = [(sid, t, l) for key, sid in self.ids.items() for t, l in key]
        rng.shuffle(out)
        return out


def rng_step(sid):
    """The next shape id: ids skip a value now and then (not every id in
    a range is a shape)."""
    return 2 if sid % 3 == 2 else 1


def gh_instance(rng, size, lo, objects, sids, lex_runs, bbox_rate):
    """The GeInstance of objects (shapes (a list of sboxes lists, the
    first the shape the piece was cut as), origin window per dimension,
    cut corner, ground) in the box size at lo: a ground object at its cut
    corner; the others over their windows, every shape kept inside the box
    by the window (tight) or only the least extent (loose: then a
    bounding box of the box's corners as fixed variables, most of the
    time).  lex_runs: lists of object numbers to chain."""
    k = len(size)
    b = GeBuilder(rng)
    oids = rng.sample(list(range(-3, 3 * len(objects) + 3)), len(objects))
    out = []
    loose = False
    for i, (shapes, window, corner, ground) in enumerate(objects):
        ids = sorted({sids.sid(s) for s in shapes})
        if ground:
            sf = b.field([sids.sid(shapes[0])])
            ofs = tuple(b.field([lo[j] + corner[j]]) for j in range(k))
        else:
            sf = b.field(ids, 0.0) if len(ids) > 1 else b.field(ids)
            ofs = []
            for j in range(k):
                a, z = window[j]
                dom = list(range(lo[j] + a, lo[j] + z + 1))
                if len(dom) > 3 and rng.random() < 0.12:
                    keep = lo[j] + corner[j]
                    hole = rng.choice([v for v in dom[1:-1] if v != keep] or [None])
                    dom = [v for v in dom if v != hole]
                ofs.append(b.field(dom))
            ofs = tuple(ofs)
            loose = loose or window[k]
        out.append((oids[i], sf, ofs))
    inst = GeInstance(k, out, sids.sboxes(rng), b.doms, forms=[rng.randrange(2) for _ in range(len(out) + 40)])
    inst.lex = [[oids[i] for i in run] for run in lex_runs]
    if loose and rng.random() < bbox_rate or rng.random() < 0.1:
        low = [b.var([lo[j]]) for j in range(k)]
        up = [b.var([lo[j] + size[j]]) for j in range(k)]
        inst.bbox = (low, up)
        inst.doms = b.doms
    inst.forms = inst.forms[:inst.n + len(inst.sboxes)]
    return inst


def gh_window(rng, size, shapes, corner, cut_rate=0.2, loose_rate=0.5):
    """An origin window per dimension (relative to the box) for an object
    of shapes cut at corner: tight (every shape inside the box at every
    origin) or loose (the least extent inside); now and then cut to a
    part around the cut corner.  The third entry tells loose."""
    ext = [gh_extent(s) for s in shapes]
    loose = len(shapes) > 1 and rng.random() < loose_rate
    win = []
    for j in range(len(size)):
        starts = [e[0][j] for e in ext]
        ends = [e[1][j] for e in ext]
        a = -min(starts) if loose else -max(starts)
        z = size[j] - (min(ends) if loose else max(ends))
        a, z = min(a, corner[j]), max(z, corner[j])
        if rng.random() < cut_rate and z > a + 1:
            a = rng.randint(a, corner[j])
            z = rng.randint(corner[j], z)
        win.append((a, z))
    return tuple(win) + (loose,)


def random_gh_instance(rng, mode='mixed'):
    """A packing: a box of 2..6 x 2..5 cut into 2 to 5 pieces (gh_cut),
    two touching pieces now and then one L-shaped object; the room left by
    dropping a small piece, shortening a piece, or a row or column more
    in the box (slack 0 more often than not); a rectangle now and then
    free to turn (two shapes) or to take a shorter shape as well; now and
    then a ground object; identical objects now and then chained by lex.
    mode turn: no room left, every rectangle that is no square free to
    turn, the windows loose more often (with a bounding box); mode fixed:
    a box of up to 7 x 5 cut into 4 to 6 pieces, no room or little, no
    shape to choose, the windows cut around the place more often (parts
    that every placement covers)."""
    big = mode == 'fixed'
    size = [rng.randint(3 if big else 2, 7 if big else 6), rng.randint(2, 5)]
    n = rng.choice([4, 5, 5, 6] if big else [2, 3, 3, 4, 4, 5])
    pieces = gh_cut(rng, size, n)
    # (low corner, sboxes relative to it)
    items = [(c, [((0, 0), s)]) for c, s in pieces]
    if len(items) > 2 and rng.random() < 0.3:
        pairs = [(i, j) for i in range(len(pieces)) for j in range(i + 1, len(pieces))
                 if gh_l_shape(pieces[i], pieces[j])]
        if pairs:
            i, j = rng.choice(pairs)
            merged = gh_l_shape(pieces[i], pieces[j])
            items = [it for k, it in enumerate(items) if k not in (i, j)] + [merged]
    r = 1.0 if mode == 'turn' else rng.random()
    if r < 0.15 and len(items) > 2:
        small = min(range(len(items)), key=lambda k: ge_volume(items[k][1]))
        del items[small]
    elif r < 0.35:
        k = rng.randrange(len(items))
        c, shape = items[k]
        if len(shape) == 1 and max(shape[0][1]) > 1:
            a, bb = shape[0][1]
            if a > 1 and (bb == 1 or rng.random() < 0.5):
                items[k] = (c, [((0, 0), (a - 1, bb))])
            else:
                items[k] = (c, [((0, 0), (a, bb - 1))])
    elif r < 0.45:
        size[rng.randrange(2)] += 1
    lo = [rng.randint(-3, 2), rng.randint(-3, 2)]
    sids = GhShapes(rng)
    objects = []
    nground = 0
    for corner, shape in items:
        shapes = [shape]
        if len(shape) == 1:
            a, bb = shape[0][1]
            u = {'mixed': rng.random(), 'turn': 0.0, 'fixed': 1.0}[mode]
            if a != bb and u < 0.4:
                shapes.append([((0, 0), (bb, a))])
            elif u < 0.5 and max(a, bb) > 1:
                shapes.append([((0, 0), (a - 1, bb) if a > 1 else (a, bb - 1))])
        ground = nground + 1 < len(items) and rng.random() < 0.15
        nground += ground
        objects.append((shapes, gh_window(rng, size, shapes, corner, 0.6 if big else 0.2,
                                          0.8 if mode == 'turn' else 0.5), corner, ground))
    rng.shuffle(objects)
    lex_runs = []
    same = {}
    for i, (shapes, window, _, ground) in enumerate(objects):
        if not ground:
            same.setdefault((repr(shapes), window), []).append(i)
    for run in same.values():
        if len(run) > 1 and rng.random() < 0.7:
            lex_runs.append(run)
    inst = gh_instance(rng, size, lo, objects, sids, lex_runs, 0.9 if mode == 'turn' else 0.75)
    if not 8 <= box_size(inst.doms) <= 400000:
        return None
    return inst


def random_gh3_instance(rng):
    """A packing in space: a box of 2..3 x 2..3 x 1..3 cut into 2 to 4
    boxes (gh_cut), now and then one dropped or shortened by one (room
    left); a box now and then free to take another orientation as well;
    now and then a ground one; identical ones now and then chained by
    lex."""
    size = [rng.randint(2, 3), rng.randint(2, 3), rng.randint(1, 3)]
    pieces = gh_cut(rng, size, rng.choice([2, 3, 3, 4]))
    items = [(c, [((0, 0, 0), s)]) for c, s in pieces]
    r = rng.random()
    if r < 0.15 and len(items) > 2:
        del items[rng.randrange(len(items))]
    elif r < 0.3:
        k = rng.randrange(len(items))
        c, shape = items[k]
        sides = list(shape[0][1])
        j = rng.choice([d for d in range(3) if sides[d] > 1] or [None])
        if j is not None:
            sides[j] -= 1
            items[k] = (c, [((0, 0, 0), tuple(sides))])
    lo = [rng.randint(-2, 2) for _ in range(3)]
    sids = GhShapes(rng)
    objects = []
    nground = 0
    for corner, shape in items:
        shapes = [shape]
        turns = sorted(set(itertools.permutations(shape[0][1])) - {shape[0][1]})
        if turns and rng.random() < 0.35:
            shapes.append([((0, 0, 0), rng.choice(turns))])
        ground = nground + 1 < len(items) and rng.random() < 0.15
        nground += ground
        objects.append((shapes, gh_window(rng, size, shapes, corner), corner, ground))
    rng.shuffle(objects)
    same = {}
    for i, (shapes, window, _, ground) in enumerate(objects):
        if not ground:
            same.setdefault((repr(shapes), window), []).append(i)
    lex_runs = [run for run in same.values() if len(run) > 1 and rng.random() < 0.7]
    inst = gh_instance(rng, size, lo, objects, sids, lex_runs, 0.75)
    if not 8 <= box_size(inst.doms) <= 400000:
        return None
    return inst


def random_gp_instance(rng):
    """A pallet: N identical rectangles a x b in an X x Y pallet, N about
    the most the area allows (now and then one more); the rectangles free
    to turn (two shapes, the origins kept inside by a bounding box of the
    pallet's corners) or not; most of the time all chained by lex (the
    rectangles are interchangeable); now and then a ground one in a
    corner."""
    for _ in range(100):
        a = rng.randint(1, 3)
        b = rng.randint(max(a, 2), 4)
        x, y = rng.randint(max(b, 3), 7), rng.randint(max(a, 2), 6)
        if x * y > 32:
            continue
        most = x * y // (a * b)
        nb = most - rng.choice([0, 0, 0, 1, 1, 2]) + (1 if rng.random() < 0.15 else 0)
        if 2 <= nb <= 7:
            break
    else:
        return None
    turn = a != b and rng.random() < 0.6
    rect = (a, b) if rng.random() < 0.5 else (b, a)
    if rect[0] > x or rect[1] > y:
        rect = (rect[1], rect[0])
        if rect[0] > x or rect[1] > y:
            return None
    shapes = [[((0, 0), rect)]] + ([[((0, 0), (rect[1], rect[0]))]] if turn else [])
    if turn and (rect[1] > x or rect[0] > y):
        shapes = shapes[:1]
        turn = False
    size = [x, y]
    lo = [rng.randint(-2, 2), rng.randint(-2, 2)]
    sids = GhShapes(rng)
    objects = []
    for i in range(nb):
        ext = [gh_extent(s) for s in shapes]
        win = tuple((0, size[j] - min(e[1][j] for e in ext)) for j in range(2)) + (turn,)
        ground = i == 0 and rng.random() < 0.15
        objects.append((shapes, win, (0, 0), ground))
    lex_runs = [list(range(1 if objects[0][3] else 0, nb))] if rng.random() < 0.85 else []
    if lex_runs and len(lex_runs[0]) < 2:
        lex_runs = []
    inst = gh_instance(rng, size, lo, objects, sids, lex_runs, 1.0)
    if len(ge_solutions(inst, cap=17)) > 16:
        return None  # the rotating pallets of many solutions cost the file most
    return inst


def gh_scaled_copy(inst, seqs, c):
    """inst with every coordinate and length times c (origins, offsets,
    lengths, Lower and Upper): the same solutions, times c; the free room
    grows by c^k and the extents by c.  Narrowings scaled alike."""
    kinds = inst.kinds()
    f = lambda v: v * c
    maps = {'o': f, 'b': f, 's': lambda v: v}
    doms = [[maps[kinds[p]](v) for v in d] for p, d in enumerate(inst.doms)]
    objects = [(oid, sf, tuple(x if x[0] == 'v' else ('c', f(x[1])) for x in ofs)) for oid, sf, ofs in inst.objects]
    sboxes = [(sid, tuple(f(x) for x in t), tuple(f(x) for x in l)) for sid, t, l in inst.sboxes]
    copy = GeInstance(inst.k, objects, sboxes, doms, inst.lex, inst.volume, inst.bbox, inst.overlap, inst.pre,
                      inst.forms)
    assert all(FD_MIN <= v <= FD_MAX for d in doms for v in d)
    mseqs = [[(i, transform_narrowing(nar, maps[kinds[i]])) for i, nar in steps] for steps in seqs]
    return copy, mseqs


def gh_far_copy(j, inst, seqs):
    """The j-th far copy: the origins moved to the top (j mod 4 = 0) or
    the bottom (1) of the small integers (ge_far_copy), or everything
    times 7 (2) or times 1000 (3; the free room past a million cells,
    the pallet past 2^20 cells).  An instance with an object of several
    shapes is only moved (the polymorphic hole test visits every cell
    around a box: scaled, it would cost the file too much)."""
    how = j % 4
    poly = any(sf[0] == 'v' and len(inst.doms[sf[1]]) > 1 for _, sf, _ in inst.objects)
    if how < 2 or poly:
        how = how % 2
        return ge_far_copy(how, inst, seqs)
    return gh_scaled_copy(inst, seqs, 7 if how == 2 else 1000)


def gh_variant_lines(group):
    """The variants of a group, all of class gsound: geost with the
    instance's options (one labeling); with every option and
    longest_hole(true, 100) (four labelings, the first-fail walk, seqlab,
    entail_box); with every option and longest_hole(all, 1000) (one
    labeling, the walk, seqlab); the instance's random option sets (one
    labeling each, the walk, seqlab)."""
    lines = [f"oracle_variant({group}, v('geost(Objects, Sboxes, Options)', Vs, Data, oracle_geost(Vs, Data), "
             f"gsound, [labelings([{LABELINGS[0]}])]))."]
    lines.append(f"oracle_variant({group}, v('geost(Objects, Sboxes, [Options|every hole option, "
                 f"longest_hole(true, 100)])', Vs, Data, oracle_geost_with([{','.join(gh_every('true', 100))}], "
                 f"Vs, Data), gsound, [labelings([{','.join(LABELINGS[:4] + [GE_WALK])}]),seqlab,entail_box])).")
    lines.append(f"oracle_variant({group}, v('geost(Objects, Sboxes, [Options|every hole option, "
                 f"longest_hole(all, 1000)])', Vs, Data, oracle_geost_with([{','.join(gh_every('all', 1000))}], "
                 f"Vs, Data), gsound, [labelings([{LABELINGS[1]},{GE_WALK}]),seqlab])).")
    for k in range(1, GH_NSETS + 1):
        lab = LABELINGS[(k + 1) % len(LABELINGS)]
        lines.append(f"oracle_variant({group}, v('geost(Objects, Sboxes, [Options|option set {k}])', Vs, Data, "
                     f"oracle_gh_set({k}, Vs, Data), gsound, [labelings([{lab},{GE_WALK}]),seqlab])).")
    return lines


GH_PROLOG = r"""
% oracle_gh_set(+K, +Vs, +Data): geost with the K-th option set of the
% instance (oracle_gh_sets(Id, Sets)) after the instance's options.
oracle_gh_set(K, Vs, Data) :-
        Data = gd(Id, _, _, _),
        oracle_gh_sets(Id, Sets),
        oracle_nth(K, Sets, Set),
        oracle_geost_with(Set, Vs, Data).
"""


def gen_geost_holes():
    rng = random.Random(20270601)
    lines = oracle_file_start("geost_holes",
                              solutions_about("geost/3 with and without its hole and pallet options"),
                              GE_PROLOG + GH_PROLOG,
                              [ln for g in GH_GROUPS for ln in gh_variant_lines(g)])
    doms_of = lambda inst: inst.doms
    capped = lambda inst: ge_solutions(inst, cap=41)
    draws = {'geost_holes': random_gh_instance, 'geost_pallet': random_gp_instance,
             'geost_holes3d': random_gh3_instance,
             'geost_holes_turn': lambda r: random_gh_instance(r, 'turn'),
             'geost_holes_fixed': lambda r: random_gh_instance(r, 'fixed')}
    tests = []
    instances = []
    sets = []
    far = 0
    for group in GH_GROUPS[:-1]:
        for j, (inst, seqs) in enumerate(sampled_instances(rng, GH_INSTANCES[group], draws[group], capped,
                                                           doms_of)):
            todo = [(group, inst, seqs)]
            if group != 'geost_holes3d' and j % 5 == 4:
                copy, mseqs = gh_far_copy(far, inst, seqs)
                far += 1
                if all(copy.doms):
                    todo.append(('geost_holes_far', copy, mseqs))
            for g, one, oseqs in todo:
                sols = ge_solutions(one)
                ident = add_instance(instances, tests, g, one.doms, sols,
                                     front_states(one.doms, sols, oseqs, 'gsound',
                                                  lambda cur, one=one: ge_front(one, cur)),
                                     ge_data_text(len(instances) + 1, one))
                opts = gh_option_sets(rng, group == 'geost_pallet')
                sets.append(f"oracle_gh_sets({ident}, [{','.join('[' + ','.join(s) + ']' for s in opts)}]).")
    lines += ["% ---- Option sets ----", "", "% oracle_gh_sets(Id, Sets): the random option sets of instance Id.",
              ""] + sets + [""]
    return oracle_file_text(lines, instances, tests, every="its group")


FAMILIES = {
    'alldiff': gen_alldiff,
    'gcc': gen_gcc,
    'gcccost': gen_gcccost,
    'sorting': gen_sorting,
    'lex': gen_lex,
    'assignment': gen_assignment,
    'disjoint1': gen_disjoint1,
    'cumulative': gen_cumulative,
    'cumulatives': gen_cumulatives,
    'disjoint2': gen_disjoint2,
    'geost': gen_geost,
    'geost_rules': gen_geost_rules,
    'geost_options': gen_geost_options,
    'geost_holes': gen_geost_holes,
}


def main():
    if len(sys.argv) != 2 or (sys.argv[1] not in FAMILIES and sys.argv[1] != '--list'):
        sys.exit(f"usage: {sys.argv[0]} FAMILY|--list   (families: {', '.join(FAMILIES)})")
    if sys.argv[1] == '--list':
        print("\n".join(FAMILIES))
        return
    sys.stdout.write(FAMILIES[sys.argv[1]]())


if __name__ == '__main__':
    main()
