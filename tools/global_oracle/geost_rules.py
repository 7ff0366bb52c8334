r"""Family geost_rules of the oracle generator: geost/4 with random rules
over the objects, the test file tests/prolog/oracle_geost_rules.pl.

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
"""

import random
from fractions import Fraction

from .core import (add_instance, box_size, classed_variant_lines, field_text, front_states, oracle_file_start,
                   oracle_file_text, random_origin, rejected_tests, sampled_instances, solutions_about)
from .geost_core import (GE_LIBS, GE_OIDS, GE_SIDS, GE_WALK, GeBuilder, GeInstance, ge_front, ge_list_text,
                         ge_solutions, random_ge_shape)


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
    lines = oracle_file_start("geost_rules", solutions_about("geost/4 with rules"), GR_PROLOG,
                              classed_variant_lines(GR_VARIANTS, [GE_WALK]), GE_LIBS)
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
