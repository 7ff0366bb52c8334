% Branch and bound (labeling/2 with minimize(V) or maximize(V)): the one
% answer is an optimum that brute force over the domain product confirms,
% on random problems under every variable and value choice, with the
% objective labeled or not and with variables repeated in the list; and
% once a solution is found, its bound cuts the rest of the search at the
% choice point the search backtracks to, not one value at a time below it.

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

% Milliseconds one search may take: far beyond what any case here needs.
limit(20000).

% ---- The bound cuts the remaining alternatives ----

% count_values(+X): every value X is given from now on is counted in
% the blackboard key tried (a daemon that ends itself once X is fixed).
count_values(X) :-
        bb_put(tried, 0),
        fd_global(tried(X), s, [val(X)]).

clpfd:dispatch_global(tried(X), S, S, Actions) :-
        (   integer(X) ->
            bb_get(tried, N0), N is N0 + 1, bb_put(tried, N),
            Actions = [exit]
        ;   Actions = []
        ).

% bound_case(Name, Options, Vars, Post, X, Tried): Post posts the problem
% over Vars (X among them, C the objective, first in the options);
% labeling with Options gives X Tried values in all, the answer's own
% binding of X among them.  Each first solution is the optimum, so the
% bound it leaves refutes every other value of X: the choice point on X
% must fail as a whole, not try them one by one.
bound_case(enum_min, [enum, minimize(C)], [X], ( X in 0..300, C #= X ), X, 2).
bound_case(enum_max_down, [enum, down, maximize(C)], [X], ( X in 0..300, C #= 2*X ), X, 2).
% ff chooses through the heap, ffc by a scan of the list.
bound_case(enum_ff, [ff, enum, minimize(C)], [X, Y],
           ( X in 0..300, Y in 0..1, C #= X + Y ), X, 2).
bound_case(enum_ffc, [ffc, enum, minimize(C)], [X, Y],
           ( X in 0..300, Y in 0..1, C #= X + Y ), X, 2).
bound_case(step_min, [step, minimize(C)], [X], ( X in 0..300, C #= X ), X, 2).
bound_case(bisect_min, [bisect, minimize(C)], [X], ( X in 0..300, C #= X ), X, 2).
% Not the first solution: X = 0 costs 10, X = 1 costs 1 (then the bound
% refutes X = 2 .. 300 at once).
bound_case(enum_second_better, [enum, minimize(C)], [X],
           ( X in 0..300, B #<=> (X #= 0), C #= X + 9*B ), X, 3).

test(bound_cuts_the_remaining_alternatives) :-
        forall(bound_case(Name, Options, Vars, Post, X, Want),
               (   call(Post), count_values(X), labeling(Options, Vars),
                   bb_get(tried, Got), Got == Want -> true
               ;   bb_get(tried, Got),
                   format(user_error, "~w: ~w values of X tried, want ~w~n", [Name, Got, Want]), fail
               )).

% ---- Random problems against brute force ----

% Three or four variables with domains drawn from -3..3 (holes likely),
% two linear constraints of random relation and a random linear
% objective, from a fixed seed.
random_problem(I, Vars, Doms, Cs, Obj) :-
        S0 is I * 7919 + 17,
        rand(S0, 2, S1, K), N is 3 + K,
        length(Vars, N),
        random_doms(N, S1, S2, Doms),
        random_cs(2, N, S2, S3, Cs),
        random_coeffs(N, S3, _, Obj).

rand(S0, N, S, R) :- S is (S0 * 1103515245 + 12345) mod 2147483648, R is (S >> 16) mod N.

random_doms(0, S, S, []) :- !.
random_doms(N, S0, S, [D|Ds]) :-
        rand(S0, 3, S1, Len0), Len is 2 + Len0,
        random_values(Len, S1, S2, D0), msort(D0, D1), dedup(D1, D),
        N1 is N - 1, random_doms(N1, S2, S, Ds).

random_values(0, S, S, []) :- !.
random_values(N, S0, S, [V|Vs]) :-
        rand(S0, 7, S1, R), V is R - 3,
        N1 is N - 1, random_values(N1, S1, S, Vs).

dedup([], []).
dedup([X], [X]) :- !.
dedup([X, X|Xs], Ys) :- !, dedup([X|Xs], Ys).
dedup([X|Xs], [X|Ys]) :- dedup(Xs, Ys).

% c(Coeffs, Rel, Rhs): Coeffs in -2..2, Rel one of =<, >=, \=, Rhs -2..2.
random_cs(0, _, S, S, []) :- !.
random_cs(K, N, S0, S, [c(Cs, Rel, Rhs)|More]) :-
        random_coeffs(N, S0, S1, Cs),
        rand(S1, 3, S2, R), nth0_(R, ['=<', '>=', '\\='], Rel),
        rand(S2, 5, S3, Rhs0), Rhs is Rhs0 - 2,
        K1 is K - 1, random_cs(K1, N, S3, S, More).

random_coeffs(0, S, S, []) :- !.
random_coeffs(N, S0, S, [C|Cs]) :-
        rand(S0, 5, S1, R), C is R - 2,
        N1 is N - 1, random_coeffs(N1, S1, S, Cs).

nth0_(0, [X|_], X) :- !.
nth0_(I, [_|Xs], X) :- I1 is I - 1, nth0_(I1, Xs, X).

post_cs([], _).
post_cs([c(Cs, Rel, Rhs)|More], Vars) :-
        rel_(Rel, Rel_), scalar_product(Cs, Vars, Rel_, Rhs),
        post_cs(More, Vars).

rel_('=<', #=<).
rel_('>=', #>=).
rel_('\\=', #\=).

holds([], _).
holds([c(Cs, Rel, Rhs)|More], Vals) :-
        dot(Cs, Vals, 0, S),
        (   Rel == '=<' -> S =< Rhs
        ;   Rel == '>=' -> S >= Rhs
        ;   S =\= Rhs
        ),
        holds(More, Vals).

dot([], [], S, S).
dot([C|Cs], [V|Vs], S0, S) :- S1 is S0 + C * V, dot(Cs, Vs, S1, S).

members([], []).
members([V|Vs], [D|Ds]) :- mem(V, D), members(Vs, Ds).

% brute(+Doms, +Cs, +Obj, -Costs): the cost of every solution, sorted.
brute(Doms, Cs, Obj, Costs) :-
        findall(Cost, ( members(Vals, Doms), holds(Cs, Vals), dot(Obj, Vals, 0, Cost) ), Costs0),
        msort(Costs0, Costs).

in_domains([], []).
in_domains([V|Vs], [D|Ds]) :- list_to_fdset(D, S), V in_set S, in_domains(Vs, Ds).

option_set([Sel, Val, Ord]) :-
        mem(Sel, [leftmost, min, max, ff, ffc]),
        mem(Val, [step, enum, bisect]),
        mem(Ord, [up, down]).

% The list labeled: the variables; each twice, an integer between; the
% objective first.
labeled(plain, Vs, _, Vs).
labeled(repeated, Vs, _, Ls) :- app(Vs, [7|Vs], Ls).
labeled(objective_too, Vs, C, [C|Vs]).

% Every answer (there must be at most one) is a solution of the
% constraints with the cost the optimum brute force finds.
test(random_problems_give_the_optimum) :-
        limit(Ms),
        forall(( between_(1, 30, I), random_problem(I, Vars, Doms, Cs, Obj),
                 brute(Doms, Cs, Obj, Costs), mem(Dir, [minimize, maximize]), option_set(Opts),
                 mem(Shape, [plain, repeated, objective_too]) ),
               ( Goal =.. [Dir, C],
                 time_out(findall(C-Vars, ( in_domains(Vars, Doms), post_cs(Cs, Vars),
                                            scalar_product(Obj, Vars, #=, C),
                                            labeled(Shape, Vars, C, Ls),
                                            labeling([Goal|Opts], Ls) ), Got), Ms, success),
                 want(Dir, Costs, Want),
                 (   optimal(Got, Want, Cs, Obj) -> true
                 ;   format(user_error, "random ~w ~w ~w ~w: got ~w, want cost ~w~n",
                            [I, Dir, Opts, Shape, Got, Want]), fail
                 ) )).

want(_, [], none).
want(minimize, [C|_], C).
want(maximize, Costs, C) :- last_(Costs, C).

optimal([], none, _, _).
optimal([C-Vals], C, Cs, Obj) :- holds(Cs, Vals), dot(Obj, Vals, 0, C).

% The same optimum within a time limit, and the flag success.
test(random_problems_give_the_optimum_within_a_limit) :-
        forall(( between_(1, 30, I), random_problem(I, Vars, Doms, Cs, Obj),
                 brute(Doms, Cs, Obj, Costs), mem(Dir, [minimize, maximize]) ),
               ( Goal =.. [Dir, C],
                 findall(F-(C-Vars), ( in_domains(Vars, Doms), post_cs(Cs, Vars),
                                     scalar_product(Obj, Vars, #=, C),
                                     labeling([time_out(60000, F), ff, enum, Goal], Vars) ), Got),
                 want(Dir, Costs, Want),
                 (   Want == none -> Got == []
                 ;   Got = [success-CV], optimal([CV], Want, Cs, Obj)
                 )
               ->  true
               ;   format(user_error, "random ~w ~w under a limit: wrong~n", [I, Dir]), fail
               )).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

app([], L, L).
app([X|Xs], L, [X|Ys]) :- app(Xs, L, Ys).

last_([X], X) :- !.
last_([_|Xs], X) :- last_(Xs, X).

between_(L, H, L) :- L =< H.
between_(L, H, X) :- L < H, L1 is L + 1, between_(L1, H, X).
