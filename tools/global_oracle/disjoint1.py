"""Family disjoint1 of the oracle generator: disjoint1/1,2 with and without a
circle and margins, the test file tests/prolog/oracle_disjoint1.pl.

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
"""

import random

from .core import (FD_MAX, FD_MIN, add_instance, front_states, oracle_file_start, oracle_file_text,
                   random_length, rejected_tests, sampled_instances, solutions_about, sound_variant_lines,
                   transform_narrowing, with_far_copies)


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
