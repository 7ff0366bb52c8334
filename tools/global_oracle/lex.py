"""Family lex of the oracle generator: lex_chain/1,2, the test file
tests/prolog/oracle_lex.pl.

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
"""

import itertools
import random

from .core import (FD_MAX, FD_MIN, LABELINGS, State, instance_text, narrow, oracle_file_head,
                   oracle_file_text, projection, random_sequences, spread_2_20, to_bottom, to_top,
                   transform_narrowing, value_map, within)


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
    transforms = [to_top, to_bottom, spread_2_20]
    for group, side, count in (('plain', False, 200), ('side', True, 120)):
        cls = 'sound' if side else 'dc'
        for k in range(count):
            nt, nv, doms, strict, among, increasing, sols = random_lex_instance(rng, side)
            seqs = [q for _ in range(4) for q in random_sequences(rng, doms, sols)]
            work = [(doms, among, seqs)]
            if k % 6 == 0:
                f = value_map(transforms, k // 6, [v for d in doms for v in d])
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
