#!/usr/bin/env python3
"""Writes tests/prolog/clpfd_sums_random.pl: random linear constraints of
library(clpfd) over three or four variables (D #= Y - X, Q + I #= A,
X + Y #= Z, sums with coefficients other than 1, under every relation),
the shapes that the native posting of a merged sum ($fd_post_linear_form,
sum_form.cpp) takes, with one new variable defined by the others among
them.  Each case is written once as the body of a clause (c/2, compiled
by the library's term expansion), once as a term (g/3) run through
call/1, and run a third way by the front end's general posting in Prolog
(form_post_general/5 of arith.pl on the form read in Prolog), which the
native posting stands for.  Each case runs under several bindings of its
variables made at run time: new variables, domains (intervals, holes, at
the ends of the range, open on one side), integers, two variables made
one.  The three must give the same outcome (the same error term, or
failure, or the same domains and degrees, the same domains once the
first variable is fixed to its least value, the same solutions), the
same domains after each step of a walk that alternately takes a
variable's greatest value away and fixes one to its least, and the
same counters of fd_statistics/2 (prunings, constraints, resumptions,
entailments) over the posting and what follows (a further set of cases
posts two or three such equations sharing five variables, their runs
interleaved: --pairs, count/2 by default, RANDOM_SUMS_PAIRS for make
random-sums), but for equations of three terms with coefficients 1 and
-1, which the native posting makes compact items of their own (sum3.cpp)
that run at other times than the general posting's linear items and
make two variables one as soon as they find them left U - V = 0: there
the compiled and the called ways must agree, counters too, and the
general way must be no stronger: each domain of theirs within its (after
posting, and after each step of its walk replayed on the compiled way),
a failure only where it has no solution, the same solutions.  A third
set (--long, count/2 by default, RANDOM_SUMS_LONG) holds sums of three
to ten terms with coefficients of every size, small and near the
single-word limit, which the native posting makes short sums' compact
items where it can (linsum.cpp): those, and every case whose merged form
is one, must give the general way's domains exactly, degrees and
counters aside (the item runs at other times and may be entailed
earlier); the longer sums also after two of their variables are made
one after posting, and along a walk after that.  Where
the domains are small, the solutions must be a brute force's over the
bound variables' domains (a new variable of an equation taking the one
value the others leave it).  Deterministic: the seed is fixed.

    tools/random_sums.py > tests/prolog/clpfd_sums_random.pl
    tools/random_sums.py --count 5000 --out FILE --prolog-tests build/prolog_tests   # make random-sums
"""
import argparse
import os
import random
import re
import subprocess

SEED = 20261218
COUNT = 100
BINDINGS = 4

SMALL_MAX = 2**28 - 1
SMALL_MIN = -2**28
RELS = ["#=", "#=", "#=", "#\\=", "#<", "#=<", "#>", "#>="]
NAMES = ["A", "B", "C", "D"]


def lit(v):
    return f"({v})" if v < 0 else str(v)


def coeff(rng):
    return rng.choice([1, 1, 1, -1, -1, 2, -2, 3])


def term(k, x, first):
    if k == 1:
        return x if first else f" + {x}"
    if k == -1:
        return f"-{x}" if first else f" - {x}"
    if first:
        return f"{lit(k)}*{x}"
    return f" + {k}*{x}" if k > 0 else f" - {-k}*{x}"


def side(ts):
    if not ts:
        return "0"
    return "".join(term(k, x, i == 0) for i, (k, x) in enumerate(ts))


def constraint(rng):
    n = rng.choice([3, 3, 3, 4])
    names = NAMES[:n]
    r = rng.random()
    rel = rng.choice(RELS)
    if r < 0.25:
        # D #= Y - X and its mirror images.
        d, y, x = rng.sample(names[:3], 3)
        form = rng.choice([f"{d} {rel} {y} - {x}", f"{y} - {x} {rel} {d}", f"{d} + {x} {rel} {y}"])
    elif r < 0.45:
        # X + Y #= Z, Q + I #= A.
        x, y, z = rng.sample(names[:3], 3)
        form = rng.choice([f"{x} + {y} {rel} {z}", f"{z} {rel} {x} + {y}", f"{x} + {y} - {z} {rel} 0"])
    else:
        vs = list(names)
        rng.shuffle(vs)
        cut = rng.randint(1, len(vs) - 1)
        left = [(coeff(rng), v) for v in vs[:cut]]
        right = [(coeff(rng), v) for v in vs[cut:]]
        c = rng.choice([0, 0, 1, -2, 5])
        rs = side(right) + (f" + {c}" if c > 0 else f" - {-c}" if c < 0 else "")
        form = f"{side(left)} {rel} {rs}"
    used = [v for v in names if re.search(r"\b" + v + r"\b", form)]
    return used, form


def binding(rng, i):
    r = rng.random()
    if r < 0.25:
        return "free"
    if r < 0.55:
        lo = rng.randint(-3, 3)
        return f"dom({lit(lo)}, {lit(lo + rng.randint(0, 5))})"
    if r < 0.67:
        vals = sorted(set(rng.randint(-3, 6) for _ in range(rng.randint(2, 4))))
        return "set([" + ", ".join(lit(v) for v in vals) + "])"
    if r < 0.75:
        return f"int({lit(rng.randint(-3, 5))})"
    if r < 0.85:
        return rng.choice(["dom(0, sup)", "dom(inf, 2)", f"dom({SMALL_MAX - 3}, {SMALL_MAX})",
                           f"dom({SMALL_MIN}, {SMALL_MIN + 2})", "dom(0, 100000000)",
                           f"dom({-200000000}, 200000000)"])
    if r < 0.92 and i > 0:
        return f"alias({rng.randrange(i)})"
    lo = rng.randint(-2, 0)
    return f"dom({lit(lo)}, {rng.randint(1, 4)})"


HEADER = r"""% Generated by tools/random_sums.py: do not edit by hand.
% Each case is a linear constraint over three or four variables written
% as a clause's body (c/2, compiled by library(clpfd)'s term expansion),
% as a term (g/3, posted through call/1) and posted by the front end's
% general posting in Prolog; all three must give the same outcome and
% the same counters under every binding of the case, and where the
% domains are small the solutions must be a brute force's (see the
% generator).

:- use_module(library(clpfd)).
:- include(%SHARED%).

post(compiled, Case, Vs) :- c(Case, Vs).
post(called, Case, Vs) :- g(Case, Vs, G), call(G).
post(general, Case, Vs) :-
        g(Case, Vs, G),
        general_goal(G).

% general_goal(+G): each constraint of the conjunction G posted by the
% general posting.
general_goal((A, B)) :- !, general_goal(A), general_goal(B).
general_goal(G) :-
        G =.. [Name, L, R],
        rel(Name, Rel),
        catch(general(Rel, L, R, G), error(representation_error(max_fd_integer), Culprit),
              clpfd:arith_overflow(Culprit, G)).

rel(#=, =).
rel(#\=, \=).
rel(#<, <).
rel(#=<, =<).
rel(#>, >).
rel(#>=, >=).

% general(+Rel, ?L, ?R, +G): the front end's reading and posting in
% Prolog, without the native reading and posting of a sum.
general(Rel, L, R, G) :-
        clpfd:must_be_expression(L, G, 1),
        clpfd:must_be_expression(R, G, 2),
        clpfd:linearize(L, 1, Ts0, Ts1, 0, C1, G, S),
        clpfd:linearize(R, -1, Ts1, [], C1, C, G, S),
        clpfd:merge_terms(Ts0, C, Ts2, C2),
        Rhs0 is -C2,
        clpfd:rel_op(Rel, Rhs0, Op, Rhs1),
        clpfd:form_post_general(Ts2, Op, Rhs1, G, S).

counters(Cs) :- findall(K-V, ( one_of(K, [prunings, constraints, resumptions, entailments]), fd_statistics(K, V) ), Cs).

% counted(+Way, +Case, +Bindings, -Outcome): the outcome and the
% counters the posting and the observation moved.
counted(Way, Case, Bs, O-Cs) :-
        counters(_),
        outcome(Way, Case, Bs, O),
        counters(Cs).

% brute(+Case, +Bindings, -Sols): the assignments, in labeling([], All)'s
% order, of the bound variables' domains that satisfy the constraint, a
% new variable of an equation taking the one value the others leave it;
% unlabeled where a domain is not small or the constraint no equation
% with a new variable.
brute(Case, Bs, Sols) :-
        bind(Bs, Vs, All),
        g(Case, Vs, G),
        G = (_, _), !,
        partition_vars(All, Doms, []),
        spaces(Doms, 1, Spaces), !,
        findall(All, ( assign(Doms, Spaces), holds_all(G) ), Sols0),
        msort(Sols0, Sols).
brute(Case, Bs, Sols) :-
        bind(Bs, Vs, All),
        g(Case, Vs, G),
        G =.. [Name, L, R],
        partition_vars(All, Doms, Free),
        (   Free == [] -> true
        ;   Name == (#=), Free = [_]
        ),
        spaces(Doms, 1, Spaces), !,
        findall(All, ( assign(Doms, Spaces), solve(Free, L, R), holds(Name, L, R) ), Sols0),
        msort(Sols0, Sols).
brute(_, _, unlabeled).

partition_vars([], [], []).
partition_vars([X|Xs], Ds, Fs) :-
        (   fd_var(X) -> Ds = [X|Ds1], Fs = Fs1 ; Ds = Ds1, Fs = [X|Fs1] ),
        partition_vars(Xs, Ds1, Fs1).

spaces([], _, []).
spaces([X|Xs], P0, [S|Ss]) :-
        fd_size(X, N), integer(N), N =< 12, fd_set(X, F), fdset_to_list(F, S),
        P is P0 * N, P =< 3000,
        spaces(Xs, P, Ss).

assign([], []).
assign([X|Xs], [S|Ss]) :- one_of(X, S), assign(Xs, Ss).

one_of(X, [Y|Ys]) :- ( X = Y ; one_of(X, Ys) ).

% solve(+Free, ?L, ?R): the one new variable F of L #= R, the others
% assigned: K*F = V, F = V/K where that is an integer a domain holds.
solve([], _, _).
solve([F], L, R) :-
        copy_term(F-(L-R), 0-E0), V0 is E0,
        copy_term(F-(L-R), 1-E1), V1 is E1,
        K is V1 - V0, K =\= 0,
        V0 mod K =:= 0,
        F is -V0 // K,
        F >= -268435456, F =< 268435455.

holds_all((A, B)) :- !, holds_all(A), holds_all(B).
holds_all(G) :- G =.. [Name, L, R], holds(Name, L, R).

holds(#=, L, R) :- L =:= R.
holds(#\=, L, R) :- L =\= R.
holds(#<, L, R) :- L < R.
holds(#=<, L, R) :- L =< R.
holds(#>, L, R) :- L > R.
holds(#>=, L, R) :- L >= R.

% solutions(+Case, +Bindings, -Sols): the solutions of the posted case
% (observe/2's are those left once the first variable is fixed), sorted;
% unlabeled where the domains are not small or the posting raised an
% error, none after a failure.
solutions(Case, Bs, Sols) :-
        bind(Bs, Vs, All),
        catch(( post(called, Case, Vs) -> R = posted ; R = failed ), _, R = error),
        (   R == posted, small_space(All, 1, 4000) -> findall(All, labeling([], All), Sols0), msort(Sols0, Sols)
        ;   R == failed -> Sols = []
        ;   Sols = unlabeled
        ).

% same(+Case, +Bindings): the three ways give the same outcome, the
% same domains along the walk and the same counters, and the solutions
% are the brute force's; but where the case posts three-term unit
% equations, which the native posting makes compact items, the compiled
% and called ways agree with each other (counters too where the factor is
% 1) and the general way's linear items are never stronger: each domain
% of the compact items' is within the general way's, after posting and
% after each step of the general way's walk replayed, and the solutions
% are the same (the items may make two variables one earlier, see
% docs/solver.md).
same(Case, Bs) :-
        findall(O, counted(compiled, Case, Bs, O), [Oc]),
        findall(O, counted(called, Case, Bs, O), [Og]),
        findall(O, counted(general, Case, Bs, O), [Ogen]),
        findall(W, walked(compiled, Case, Bs, W), [Wc]),
        findall(W, walked(called, Case, Bs, W), [Wg]),
        findall(W, walked(general, Case, Bs, W), [Wgen]),
        (   unit_equation(Case, Bs, K) ->
            % Scaled (2*A #= 2*B + 2*C), the compiled way divides the
            % factor out before the native posting, the called way after.
            ( ( K == pairs ; K =:= 1 ) -> Check = called ; Check = none ),
            findall(W, replayed(compiled, Case, Bs, Wgen, W), [Wr])
        ;   short_sum(Case, Bs, G1) ->
            Check = short(G1), Wr = Wc
        ;   Check = all, Wr = Wc
        ),
        (   agree(Check, Oc, Og, Ogen),
            ( Check == short(false) -> undegreed(Wc, Uc), undegreed(Wg, Uc) ; Wc == Wg ),
            (   Check == all -> Wr == Wgen
            ;   Check = short(_) -> undegreed(Wr, U), undegreed(Wgen, U)
            ;   walk_within(Wr, Wgen)
            ) -> true
        ;   format(user_error, "case ~w ~q:~n  compiled ~q~n  called   ~q~n  general  ~q~n  replayed ~q~n",
                   [Case, Bs, Oc-Wc, Og-Wg, Ogen-Wgen, Wr]),
            fail
        ),
        solutions_agree(Case, Bs).

% agree(+Check, +Oc, +Og, +Ogen): the three ways' outcomes are the same,
% and so are the counters (all); or the compiled and called ways' are
% the same, counters too (called) or not (none), and within the general
% way's.
agree(all, O, O, O).
agree(short(true), Oc-C, Oc-C, Ogen-_) :-
        undegreed(Oc, U), undegreed(Ogen, U).
agree(short(false), Oc-_, Og-_, Ogen-_) :-
        undegreed(Oc, U), undegreed(Og, U), undegreed(Ogen, U).
agree(called, O-C, O-C, Ogen-_) :- within(O, Ogen).
agree(none, Oc-_, Og-_, Ogen-_) :- within(Oc, Ogen), within(Og, Ogen).

% within(+O, +Ogen): the outcome O is Ogen's or stronger with the same
% solutions: the same error; a failure where Ogen has no solution; each
% domain within Ogen's (degrees aside) and, where the same variable was
% fixed to the same least value, each domain after that within Ogen's.
within(O, O) :- !.
within(failed, posted(_, _, [])).
within(posted(Ds, F, Sols), posted(Ds2, F2, Sols2)) :-
        Sols == Sols2,
        doms_within(Ds, Ds2),
        (   first_open(Ds, 0, I, Min), first_open(Ds2, 0, I, Min) ->
            ( F == failed -> true ; F2 \== failed, doms_within(F, F2) )
        ;   true
        ).

first_open([D|Ds], I0, I, Min) :-
        (   D = R/_ -> I = I0, X in R, fd_min(X, Min)
        ;   I1 is I0 + 1, first_open(Ds, I1, I, Min)
        ).

doms_within([], []).
doms_within([D|Ds], [E|Es]) :- dom_within(D, E), doms_within(Ds, Es).

dom_within(D, D) :- !.
dom_within(D, E) :- dom_set(D, S), dom_set(E, T), fdset_subset(S, T).

dom_set(I, S) :- integer(I), !, list_to_fdset([I], S).
dom_set(R/_, S) :- X in R, fd_set(X, S).

% walk_within(+W, +Wgen): each step's domains within Wgen's, the same
% steps, the same failing step or error.
walk_within(W, W) :- !.
walk_within([S-D|W], [S-E|W2]) :- D \= error(_), doms_within(D, E), walk_within(W, W2).

% unit_equation(+Case, +Bindings, -K): the case's merged form under these
% bindings is an equation of three terms with coefficients K and -K.
unit_equation(Case, _, pairs) :-
        % Two or three unit equations over five variables, which share them.
        g(Case, _, (_, _)), !.
unit_equation(Case, Bs, K) :-
        bind(Bs, Vs, _),
        g(Case, Vs, G),
        G =.. [(#=), L, R],
        catch(( clpfd:linearize(L, 1, Ts0, Ts1, 0, C1, G, S),
                clpfd:linearize(R, -1, Ts1, [], C1, C, G, S),
                clpfd:merge_terms(Ts0, C, Ts2, _) ), _, fail),
        Ts2 = [K1*_, K2*_, K3*_],
        K is abs(K1), abs(K2) =:= K, abs(K3) =:= K.

% short_sum(+Case, +Bindings, -Gcd1): the case's merged form under these
% bindings is one the native posting may make a short sum's compact item
% (linsum.cpp): three to ten terms under =<, >= or =, under = no two
% of opposite coefficients and not three of one magnitude (those are
% three-term items).  That item runs at other times than the linear item
% and may be entailed earlier, so the ways' counters and degrees may
% differ; their domains must not.  Gcd1: the coefficients' gcd is 1
% (otherwise the compiled way divides it out first and the called way
% may hand the form over: their counters may differ too).
short_sum(Case, Bs, G1) :-
        bind(Bs, Vs, _),
        g(Case, Vs, G),
        G =.. [Name, L, R],
        G \= (_, _),
        rel(Name, Rel),
        Rel \== (\=),
        catch(( clpfd:linearize(L, 1, Ts0, Ts1, 0, C1, G, S),
                clpfd:linearize(R, -1, Ts1, [], C1, C, G, S),
                clpfd:merge_terms(Ts0, C, Ts2, _) ), _, fail),
        coefficients(Ts2, Ks),
        length(Ks, N), N >= 3, N =< 10,
        (   Rel == (=) ->
            \+ ( member(K1, Ks), K2 is -K1, member(K2, Ks) ),
            \+ ( N =:= 3, Ks = [A|_], \+ ( member(K, Ks), abs(K) =\= abs(A) ) )
        ;   true
        ),
        gcd_all(Ks, 0, D),
        ( D =:= 1 -> G1 = true ; G1 = false ).

coefficients([], []).
coefficients([K*_|Ts], [K|Ks]) :- coefficients(Ts, Ks).

gcd_all([], D, D).
gcd_all([K|Ks], D0, D) :- A is abs(K), gcd2(D0, A, D1), gcd_all(Ks, D1, D).

gcd2(A, 0, A) :- !.
gcd2(A, B, D) :- C is A mod B, gcd2(B, C, D).

% undegreed(+T, -U): T (an outcome or a walk) with every domain's degree
% left out.
undegreed(R/_, R) :- !.
undegreed(T, T) :- atomic(T), !.
undegreed(T, U) :- T =.. [F|As], undegreed_list(As, Bs), U =.. [F|Bs].

undegreed_list([], []).
undegreed_list([T|Ts], [U|Us]) :- undegreed(T, U), undegreed_list(Ts, Us).

% same_long(+Case, +Bindings): same/2, and then, after posting, two of
% the variables left unbound whose domains meet made one (which gives a
% sum one variable in two terms) and the walk after that: the three ways'
% domains must be the same, degrees aside.
same_long(Case, Bs) :-
        same(Case, Bs),
        findall(W, unified_walk(compiled, Case, Bs, W), [Wc]),
        findall(W, unified_walk(called, Case, Bs, W), [Wg]),
        findall(W, unified_walk(general, Case, Bs, W), [Wgen]),
        (   undegreed(Wc, U), undegreed(Wg, U), undegreed(Wgen, U) -> true
        ;   format(user_error, "case ~w ~q unified:~n  compiled ~q~n  called   ~q~n  general  ~q~n",
                   [Case, Bs, Wc, Wg, Wgen]),
            fail
        ).

unified_walk(Way, Case, Bs, Walk) :-
        bind(Bs, Vs, All),
        (   catch(post(Way, Case, Vs), _, fail), meeting_pair(All, 0, I, J) ->
            S = un(I, J),
            (   stepped(S, All, Ds) ->
                Walk = [S-Ds|Walk1],
                (   Ds = error(_) -> Walk1 = []
                ;   catch(walk(0, All, Walk1), E, ( abstract(E, All, A), Walk1 = [error(A)] ))
                )
            ;   Walk = [S-failed]
            )
        ;   Walk = []
        ).

% meeting_pair(+All, +I0, -I, -J): the first two unbound variables of All
% (by index) whose domains have a value in common.
meeting_pair([X|Xs], I0, I, J) :-
        (   var(X), fd_set(X, S), I1 is I0 + 1, meeting(Xs, S, I1, J0) -> I = I0, J = J0
        ;   I1 is I0 + 1, meeting_pair(Xs, I1, I, J)
        ).

meeting([Y|Ys], S, J0, J) :-
        (   var(Y), fd_set(Y, T), fdset_intersect(S, T) -> J = J0
        ;   J1 is J0 + 1, meeting(Ys, S, J1, J)
        ).

% walked(+Way, +Case, +Bindings, -Walk): after posting, up to six steps,
% each on the first unbound variable, alternately X #< max(X) and X =
% min(X), and the domains after each (failed, or an error, ends it), each
% as the step's variable's index and goal with the domains.
walked(Way, Case, Bs, Walk) :-
        bind(Bs, Vs, All),
        (   catch(post(Way, Case, Vs), _, fail) ->
            catch(walk(0, All, Walk), E, ( abstract(E, All, A), Walk = [error(A)] ))
        ;   Walk = []
        ).

walk(6, _, []) :- !.
walk(K, All, Walk) :-
        (   first_var(All, X), fd_min(X, Min), fd_max(X, Max), integer(Min), integer(Max) ->
            var_index(All, X, 0, I),
            ( K mod 2 =:= 0 -> S = lt(I, Max) ; S = eq(I, Min) ),
            (   stepped(S, All, Ds) ->
                Walk = [S-Ds|Walk1],
                ( Ds = error(_) -> Walk1 = [] ; K1 is K + 1, walk(K1, All, Walk1) )
            ;   Walk = [S-failed]
            )
        ;   Walk = []
        ).

% stepped(+Step, +All, -Ds): the step taken and the domains after it, or
% the error it raised (which ends the walk); fails where it fails.
stepped(S, All, Ds) :-
        catch(step(S, All), E, true),
        (   var(E) -> doms(All, Ds) ; abstract(E, All, A), Ds = error(A) ).

step(lt(I, Max), All) :- nth_var(I, All, X), X #< Max.
step(eq(I, Min), All) :- nth_var(I, All, X), X = Min.
step(un(I, J), All) :- nth_var(I, All, X), nth_var(J, All, Y), X = Y.

% replayed(+Way, +Case, +Bindings, +Walk, -Walk1): the steps of Walk
% (another way's) taken after posting this way, and the domains after
% each.
replayed(Way, Case, Bs, Walk0, Walk) :-
        bind(Bs, Vs, All),
        (   catch(post(Way, Case, Vs), _, fail) ->
            catch(replay(Walk0, All, Walk), E, ( abstract(E, All, A), Walk = [error(A)] ))
        ;   Walk = []
        ).

replay([S-_|W0], All, Walk) :- !,
        (   stepped(S, All, Ds) -> Walk = [S-Ds|Walk1], ( Ds = error(_) -> Walk1 = [] ; replay(W0, All, Walk1) )
        ;   Walk = [S-failed]
        ).
replay(_, _, []).
"""


def pair_case(rng, k):
    """Two or three equations of three unit terms over five variables,
    which share them: the items' runs interleave, and one's fixing may
    leave another a pair to make one."""
    names = ["A", "B", "C", "D", "E"]
    forms = []
    for _ in range(rng.choice([2, 2, 3])):
        a, b, c = rng.sample(names, 3)
        forms.append(rng.choice([f"{a} #= {b} - {c}", f"{a} + {b} #= {c}", f"{a} - {b} #= {c} + 0"]))
    used = [v for v in names if any(re.search(r"\b" + v + r"\b", f) for f in forms)]
    vs = "[" + ", ".join(used) + "]"
    body = ", ".join(forms)
    lines = [f"c({k}, {vs}) :- {body}.", f"g({k}, {vs}, ({body}))."]
    for j in range(BINDINGS):
        bs = []
        for i in range(len(used)):
            r = rng.random()
            if r < 0.55:
                lo = rng.randint(-2, 2)
                bs.append(f"dom({lit(lo)}, {lit(lo + rng.randint(1, 6))})")
            elif r < 0.85:
                vals = sorted(set(rng.randint(-2, 6) for _ in range(rng.randint(2, 5))))
                bs.append("set([" + ", ".join(lit(v) for v in vals) + "])")
            elif r < 0.92 or i == 0:
                bs.append(f"int({lit(rng.randint(-1, 3))})")
            else:
                bs.append(f"alias({rng.randrange(i)})")
        lines.append(f"test(case_{k}_{j}) :- same({k}, [{', '.join(bs)}]).")
    return lines


LONG_NAMES = ["A", "B", "C", "D", "E", "F", "G", "H", "I", "J"]


def long_coeff(rng):
    r = rng.random()
    if r < 0.5:
        return rng.choice([1, -1, 2, -2, 3, -3, 5, -7])
    if r < 0.8:
        return rng.choice([12, -13, 24, 27, -8, 16, 10, -15, 23])
    # Large: with the wide bindings below, the sums come near the
    # single-word limit (2^30) on either side of it.
    return rng.choice([1000, -4096, 16384, -30000, 65535, 2**20 + 1])


def long_binding(rng, i):
    r = rng.random()
    if r < 0.08:
        return "free"
    if r < 0.55:
        lo = rng.randint(-3, 2)
        return f"dom({lit(lo)}, {lit(lo + rng.randint(1, 5))})"
    if r < 0.7:
        vals = sorted(set(rng.randint(-3, 6) for _ in range(rng.randint(2, 4))))
        return "set([" + ", ".join(lit(v) for v in vals) + "])"
    if r < 0.78:
        return f"int({lit(rng.randint(-3, 5))})"
    if r < 0.88:
        return rng.choice(["dom(0, 30000)", "dom(-40000, 40000)", "dom(0, 1000)", "dom(0, 16000)",
                           f"dom({SMALL_MAX - 3}, {SMALL_MAX})", f"dom({SMALL_MIN}, {SMALL_MIN + 2})",
                           "dom(0, sup)", "dom(inf, 2)"])
    if i > 0:
        return f"alias({rng.randrange(i)})"
    return "dom(0, 4)"


def long_case(rng, k):
    """A sum of three to ten terms with coefficients of every size, none of
    the three-term unit equations: the short sums' compact items where
    the merged form allows (linsum.cpp), the linear item otherwise."""
    n = rng.choice([3, 4, 5, 6, 8, 9, 10])
    names = LONG_NAMES[:n]
    rel = rng.choice(RELS)
    terms = [(long_coeff(rng), v) for v in names]
    r = rng.random()
    if r < 0.3:
        # V #= sum: a knapsack's value equation, V one of the terms.
        v = terms[-1][1]
        form = f"{v} {rel} {side(terms[:-1])}"
    else:
        cut = rng.randint(1, n - 1)
        c = rng.choice([0, 0, 7, -12, 60, 1000])
        rs = side(terms[cut:]) + (f" + {c}" if c > 0 else f" - {-c}" if c < 0 else "")
        form = f"{side(terms[:cut])} {rel} {rs}"
    vs = "[" + ", ".join(names) + "]"
    lines = [f"c({k}, {vs}) :- {form}.", f"g({k}, {vs}, ({form}))."]
    for j in range(BINDINGS):
        bs = [long_binding(rng, i) for i in range(n)]
        lines.append(f"test(case_{k}_{j}) :- same_long({k}, [{', '.join(bs)}]).")
    return lines


def case(rng, k):
    names, form = constraint(rng)
    vs = "[" + ", ".join(names) + "]"
    lines = [f"c({k}, {vs}) :- {form}.", f"g({k}, {vs}, ({form}))."]
    for j in range(BINDINGS):
        bs = [binding(rng, i) for i in range(len(names))]
        if j == 0 and "free" not in bs:
            # A new variable in every case's first binding.
            bs[rng.randrange(len(bs))] = "free"
        lines.append(f"test(case_{k}_{j}) :- same({k}, [{', '.join(bs)}]).")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seed", type=int, default=SEED)
    ap.add_argument("--count", type=int, default=COUNT)
    ap.add_argument("--out", help="write the file here instead of standard output")
    ap.add_argument("--prolog-tests", help="then run it with this test runner")
    ap.add_argument("--prefix", default="", help="words before the runner, e.g. the emulator, | between")
    ap.add_argument("--pairs", type=int, default=None,
                    help="cases of two or three equations sharing their variables (default count/2)")
    ap.add_argument("--long", type=int, default=None,
                    help="cases of three to ten terms with coefficients of every size (default count/2)")
    ap.add_argument("--from-env", action="store_true",
                    help="count and seed from RANDOM_SUMS_N and RANDOM_SUMS_SEED where set (make random-sums)")
    args = ap.parse_args()
    if args.from_env:
        args.count = int(os.environ.get("RANDOM_SUMS_N") or args.count)
        args.seed = int(os.environ.get("RANDOM_SUMS_SEED") or args.seed)
        if os.environ.get("RANDOM_SUMS_PAIRS"):
            args.pairs = int(os.environ["RANDOM_SUMS_PAIRS"])
        if os.environ.get("RANDOM_SUMS_LONG"):
            args.long = int(os.environ["RANDOM_SUMS_LONG"])
    if args.pairs is None:
        args.pairs = args.count // 2
    if args.long is None:
        args.long = args.count // 2
    rng = random.Random(args.seed)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    shared = "'shared/random_postings.pl'" if not args.out else \
        "'" + os.path.join(root, "tests", "prolog", "shared", "random_postings.pl") + "'"
    out = [HEADER.replace("%SHARED%", shared)]
    for k in range(args.count):
        out.extend(case(rng, k))
    # Equations sharing their variables, from a stream of their own: the
    # cases above stay as they were.
    pair_rng = random.Random(args.seed + 1)
    for k in range(args.count, args.count + args.pairs):
        out.extend(pair_case(pair_rng, k))
    # Longer sums, from a stream of their own too.
    long_rng = random.Random(args.seed + 2)
    first = args.count + args.pairs
    for k in range(first, first + args.long):
        out.extend(long_case(long_rng, k))
    text = "\n".join(out) + "\n"
    if not args.out:
        print(text, end="")
        return 0
    with open(args.out, "w") as f:
        f.write(text)
    if not args.prolog_tests:
        return 0
    prefix = [w for w in re.split(r"[|\s]+", args.prefix) if w]
    proc = subprocess.run(prefix + [args.prolog_tests, args.out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    lines = proc.stdout.splitlines()
    fails = [l for l in lines if l.startswith("FAIL") or l.startswith("case ")]
    for l in fails[:40]:
        print(l)
    summary = lines[-1] if lines else "(no output)"
    print(f"{summary} (status {proc.returncode}, {args.count} cases of {BINDINGS} bindings, seed {args.seed})")
    return 1 if proc.returncode != 0 or fails else 0


if __name__ == "__main__":
    raise SystemExit(main())
