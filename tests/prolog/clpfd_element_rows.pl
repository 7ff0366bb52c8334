% element_rows/2,3 (library(clpfd)): many element constraints with
% constant values over the rows of one matrix, as the generator posts its
% pair constraints.  Against its decomposition into element/3 (one
% per index and column): the same domains after posting, after random
% narrowings of cells and indices made one by one (the daemons' notes),
% after backtracking over them, and the same solutions; the argument
% errors; a large instance searched to the end (under the collector's
% torture runs too).  The first-fail chooser (ff_chooser/3, ff_next/2,
% ff_exclude/2) over the masks and over the domains makes labeling([ff])'s
% choices, solution by solution.

:- use_module(library(clpfd)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

between(L, H, L) :- L =< H.
between(L, H, X) :- L < H, L1 is L + 1, between(L1, H, X).

nth(1, [X|_], X) :- !.
nth(N, [_|Xs], X) :- N > 1, N1 is N - 1, nth(N1, Xs, X).

lab([]).
lab([X|Xs]) :- ( integer(X) -> true ; fd_set(X, S), fdset_to_list(S, Vs), mem(X, Vs) ), lab(Xs).

dom(X, D) :- ( integer(X) -> D = X ; fd_dom(X, D) ).

doms([], []).
doms([X|Xs], [D|Ds]) :- dom(X, D), doms(Xs, Ds).

% ---- Random instances ----

next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
pick(S0, N, V, S) :- next(S0, S), V is (S >> 8) mod N.

% A domain within 0..2 with a hole now and then, or an integer.
random_cell(S0, D, S) :-
        pick(S0, 6, K, S1), pick(S1, 3, V, S),
        (   K =:= 0 -> D = V
        ;   K =:= 1 -> D = [[0|0], [2|2]]
        ;   K =:= 2, V =:= 0 -> D = [[1|2]]
        ;   D = [[0|2]]
        ).

random_cells(0, S, [], S) :- !.
random_cells(N, S0, [D|Ds], S) :-
        random_cell(S0, D, S1), N1 is N - 1, random_cells(N1, S1, Ds, S).

% An index: its domain within 0..5 (rows out of 1..R too), and one or two
% column=value entries, a value now and then outside every cell's domain.
random_index(S0, N, Dom-Ks, S) :-
        pick(S0, 4, K, S1), pick(S1, 6, A, S2),
        (   K =:= 0 -> Dom = [[A|A]]
        ;   K =:= 1 -> Dom = [[0|5]]
        ;   B is min(A + 2, 5), Dom = [[1|B]]
        ),
        pick(S2, 2, M0, S3), M is M0 + 1,
        random_entries(M, N, S3, Ks, S).

random_entries(0, _, S, [], S) :- !.
random_entries(M, N, S0, [C=V|Ks], S) :-
        pick(S0, N, C0, S1), C is C0 + 1,
        pick(S1, 5, V0, S2), V is V0 - 1,
        M1 is M - 1,
        random_entries(M1, N, S2, Ks, S).

random_indices(0, _, S, [], S) :- !.
random_indices(K, N, S0, [I|Is], S) :-
        random_index(S0, N, I, S1), K1 is K - 1, random_indices(K1, N, S1, Is, S).

% instance(+Seed, -Inst): inst(R, N, CellDoms, Indices) of 1 to 4 rows, 1
% to 3 columns and 1 to 4 indices; CellDoms column by column.
instance(S0, inst(R, N, Cells, Indices), S) :-
        pick(S0, 4, R0, S1), R is R0 + 1,
        pick(S1, 3, N0, S2), N is N0 + 1,
        NC is R * N,
        random_cells(NC, S2, Cells, S3),
        pick(S3, 4, K0, S4), K is K0 + 1,
        random_indices(K, N, S4, Indices, S).

% make(+Inst, -Columns, -Rows, -Vars): fresh variables with the instance's
% domains; Vars all of them, cells column by column, then the indices.
make(inst(R, N, CellDoms, Indices), Columns, Rows, Vars) :-
        cells(CellDoms, Cells),
        columns(N, R, Cells, Columns),
        index_rows(Indices, Rows, Is),
        append(Cells, Is, Vars).

cells([], []).
cells([D|Ds], [X|Xs]) :- ( integer(D) -> X = D ; X in_set D ), cells(Ds, Xs).

columns(0, _, [], []) :- !.
columns(N, R, Cells, [C|Cs]) :-
        length(C, R), append(C, Rest, Cells),
        N1 is N - 1, columns(N1, R, Rest, Cs).

index_rows([], [], []).
index_rows([D-Ks|Ds], [I-Ks|Rows], [I|Is]) :- I in_set D, index_rows(Ds, Rows, Is).

% The decomposition: element/3 per index and column.
elements([], _).
elements([I-Ks|Rows], Columns) :- entries(Ks, I, Columns), elements(Rows, Columns).

entries([], _, _).
entries([C=V|Ks], I, Columns) :- nth(C, Columns, Col), element(I, Col, V), entries(Ks, I, Columns).

post(rows, Columns, Rows) :- clpfd:element_rows(Columns, Rows).
post(elements, Columns, Rows) :- elements(Rows, Columns).

% Narrowings: var number and a value it loses (or takes).
random_steps(0, _, S, [], S) :- !.
random_steps(K, NV, S0, [step(How, J, V)|Steps], S) :-
        pick(S0, NV, J0, S1), J is J0 + 1,
        pick(S1, 6, V0, S2), V is V0,
        pick(S2, 2, How, S3),
        K1 is K - 1,
        random_steps(K1, NV, S3, Steps, S).

% apply_steps(+Steps, +Vars, -Trace): each step (a value removed, or the
% variable fixed, when it has the value) and the domains after it; a step
% that fails ends the trace with fail.
apply_steps([], Vars, [end(Ds)]) :- doms(Vars, Ds).
apply_steps([step(How, J, V)|Steps], Vars, [Ds|Trace]) :-
        nth(J, Vars, X),
        (   narrow(How, X, V) -> doms(Vars, Ds), apply_steps(Steps, Vars, Trace)
        ;   Ds = fail, Trace = []
        ).

narrow(_, X, _) :- integer(X), !.
narrow(0, X, V) :- !, fdset_singleton(S0, V), fdset_complement(S0, S), X in_set S.
narrow(1, X, V) :- fd_set(X, S), ( fdset_member(V, S) -> X = V ; true ).

% run(+Kind, +Inst, +Steps, -Result): the domains after posting, the
% trace of the steps, the domains once the steps are undone, and every
% solution.
run(Kind, Inst, Steps, r(Posted, Trace, Undone, Sols)) :-
        make(Inst, Columns, Rows, Vars),
        (   post(Kind, Columns, Rows) ->
            doms(Vars, Posted),
            findall(T, apply_steps(Steps, Vars, T), [Trace]),
            doms(Vars, Undone),
            findall(Vars, lab(Vars), Sols)
        ;   Posted = fails, Trace = [], Undone = [], Sols = []
        ).

test(element_rows_as_its_decomposition) :-
        findall(Seed-Inst-Steps,
                ( between(1, 400, Seed),
                  S0 is Seed * 7919,
                  instance(S0, Inst, S1),
                  Inst = inst(R, N, _, Is), length(Is, K), NV is R * N + K,
                  random_steps(3, NV, S1, Steps, _) ),
                Cases),
        \+ ( mem(Seed-Inst-Steps, Cases),
             run(rows, Inst, Steps, A),
             run(elements, Inst, Steps, B),
             A \== B,
             write(differs(Seed, Inst, Steps)), nl,
             write(rows(A)), nl, write(elements(B)), nl ).

% Two indices on one cell: fixing one binds the cells of its row, which
% takes that row from the other; backtracking gives it back.
test(element_rows_binds_the_row) :-
        length(C1, 3), length(C2, 3), domain(C1, 0, 1), domain(C2, 0, 1),
        clpfd:element_rows([C1, C2], [P-[1=0, 2=1], Q-[1=1, 2=1]]),
        \+ \+ ( P = 2, C1 = [_, 0, _], C2 = [_, 1, _], fd_dom(Q, {1}\/{3}) ),
        fd_dom(P, 1..3), fd_dom(Q, 1..3),
        \+ \+ ( C2 = [_, 0, _], fd_dom(P, {1}\/{3}),
                Q = 3, C1 = [A, _, B], B == 1, P == 1, A == 0 ).

% Errors name the argument.
test(element_rows_errors) :-
        findall(E, ( mem(G, [clpfd:element_rows(foo, []),
                             clpfd:element_rows([[_]], foo),
                             clpfd:element_rows([[_], [_, _]], []),
                             clpfd:element_rows([[a]], []),
                             clpfd:element_rows([[_]], [_-[2=0]]),
                             clpfd:element_rows([[_]], [_-[1=x]]),
                             clpfd:element_rows([[_]], [x]),
                             clpfd:element_rows([[_]], [a-[1=0]]),
                             clpfd:element_rows(_, [])]),
                     catch(( call(G) -> E = succeeded ; E = failed ), error(E0, _), E = E0) ),
                Es),
        Es = [type_error(list, foo), type_error(list, foo), domain_error(columns_of_one_length, [_, _]),
              type_error(integer, a), domain_error(column_and_value, 2=0), domain_error(column_and_value, 1=x),
              domain_error(index_and_columns, x), type_error(integer, a), instantiation_error].

% No rows: nothing to post; no columns but rows: no row can hold them.
test(element_rows_degenerate) :-
        clpfd:element_rows([], []),
        clpfd:element_rows([[_, _]], []),
        \+ clpfd:element_rows([], [_-[]]),
        clpfd:element_rows([[A, B]], [I-[]]), fd_dom(I, 1..2), var(A), var(B).

% 30 rows and 40 columns of 0..1, every pair of values of every two
% neighbouring columns an index, searched first-fail to the end: every
% index's row holds its values.
test(element_rows_large_search) :-
        length(Columns, 40),
        col_vars(Columns, 30),
        findall(_-[C=A, C1=B], ( between(1, 39, C), C1 is C + 1, mem(A, [0, 1]), mem(B, [0, 1]) ), Rows),
        clpfd:element_rows(Columns, Rows),
        keys(Rows, Is),
        labeling([ff], Is),
        \+ ( mem(I-[C=A, D=B], Rows), nth(C, Columns, CC), nth(I, CC, X), nth(D, Columns, DC), nth(I, DC, Y),
             ( X \== A ; Y \== B ) ).

keys([], []).
keys([K-_|Ps], [K|Ks]) :- keys(Ps, Ks).

col_vars([], _).
col_vars([C|Cs], R) :- length(C, R), domain(C, 0, 1), col_vars(Cs, R).

% A state of another shape, posted through fd_global/3 under the
% constraint's name, fails: the run reads nothing it has not checked.
test(element_rows_state_of_another_shape) :-
        create_mutable(0, M),
        \+ ( mem(S, [foo(a, _, 0), element_rows(a, b, c, d, e, [], _, 0), element_rows([x], [], [], 1, 1, [], _, 0),
                     element_rows([_-foo], [], [], 1, 1, [], _, 0), element_rows([], [], [1|x], 1, 1, [], _, 0),
                     element_rows([], [], [], 1, 1, foo, _, 0), element_rows([], [], [], 33, 1, M, _, 0),
                     element_rows([], [], [], 1, 1, _, 0)]),
             catch(fd_global(element_rows(_, _), S, []), _, fail) ).

% ---- Masks mode (element_rows/3) ----

% search(+Handle): the first-fail search over the indices' masks, as the
% generator makes it.
search(H) :-
        clpfd:rows_next(H, T, X, B),
        (   T =:= 0 -> true
        ;   ( X = B ; clpfd:rows_exclude(H, T, B, X) ),
            search(H)
        ).

% walk(+Chooser): the same search through the solver's exported chooser
% (ff_chooser/3), as the generator makes it.
walk(C) :-
        ff_next(C, Choice),
        (   Choice = try(X, V, _) ->
            ( X = V ; ff_exclude(C, Choice) ),
            walk(C)
        ;   Choice == done
        ).

% solutions(+Kind, +Inst, -Sols): every solution of the indices and cells,
% in the order the search finds them, then the cells labeled: masks mode
% searched through its handle (masks), or through a chooser over the
% handle (chooser_masks); domains mode by labeling([ff]) (domains), whose
% choices the others' must be, or through a chooser over the indices'
% domains (chooser_domains).
solutions(Kind, Inst, Sols) :-
        make(Inst, Columns, Rows, Vars),
        keys(Rows, Is),
        (   mem(Kind, [masks, chooser_masks]) -> Post = element_rows(Columns, Rows, H)
        ;   Post = element_rows(Columns, Rows), H = []
        ),
        (   call(Post) ->
            findall(Vars, ( kind_search(Kind, H, Is), lab(Vars) ), Sols)
        ;   Sols = fails
        ).

kind_search(masks, H, _) :- search(H).
kind_search(domains, _, Is) :- labeling([ff], Is).
kind_search(chooser_masks, H, Is) :- ff_chooser(Is, H, C), walk(C).
kind_search(chooser_domains, _, Is) :- ff_chooser(Is, [], C), walk(C).

test(element_rows_masks_search_as_ff_labeling) :-
        findall(Seed-Inst,
                ( between(1, 400, Seed), S0 is Seed * 7919, instance(S0, Inst, _) ),
                Cases),
        \+ ( mem(Seed-Inst, Cases),
             solutions(domains, Inst, B),
             mem(Kind, [masks, chooser_masks, chooser_domains]),
             solutions(Kind, Inst, A),
             A \== B,
             write(differs(Seed, Kind, Inst)), nl,
             write(Kind-A), nl, write(domains-B), nl ).

% The large instance: the same first covering both ways, and once a choice
% point is left, the masks are the ones of before it (a second solution
% after the first is the same both ways too).
test(element_rows_masks_large_search) :-
        findall(Kind-Sols,
                ( mem(Kind, [masks, domains]),
                  length(Columns, 40), col_vars(Columns, 30),
                  findall(_-[C=A, C1=B], ( between(1, 39, C), C1 is C + 1, mem(A, [0, 1]), mem(B, [0, 1]) ), Rows),
                  keys(Rows, Is),
                  (   Kind == masks ->
                      clpfd:element_rows(Columns, Rows, H), H \== [],
                      findall(Is, limit2(search(H)), Sols)
                  ;   clpfd:element_rows(Columns, Rows),
                      findall(Is, limit2(labeling([ff], Is)), Sols)
                  ) ),
                [masks-M, domains-D]),
        M == D, M = [_, _].

limit2(G) :-
        bb_put(rows_found, 0),
        call(G),
        bb_get(rows_found, K0), K is K0 + 1, bb_put(rows_found, K),
        ( K >= 2 -> ! ; true ).

% More than 32 rows: no masks, the constraint as element_rows/2.
test(element_rows_masks_too_many_rows) :-
        length(C, 33), domain(C, 0, 1),
        clpfd:element_rows([C], [I-[1=1]], H),
        H == [], fd_dom(I, 1..33),
        C = [0|_], fd_dom(I, 2..33).
