% Labeling (library(clpfd)) under every combination of its options:
% each search must end, and give exactly the solutions a brute-force
% enumeration of the domain product finds (minimize/maximize: one answer,
% the optimum the enumeration finds).  Every search runs under a CPU-time
% limit, so a search that loops fails its case instead of stalling the
% run.  The small problems mix linear constraints, disequalities,
% reification, holes and negative values, some drawn at random from a
% fixed seed; the first ones are searches once found to loop (min or max
% choosing again a variable fixed at the bound that ranked it).

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

% Milliseconds one search may take: far beyond what any case here needs.
limit(20000).

% bounded_findall(+Template, :Goal, -Sorted): the sorted answers of Goal,
% failing (with a message) when the limit stops it.
bounded_findall(T, G, Sorted) :-
        limit(Ms),
        time_out(findall(T, G, L), Ms, R),
        (   R == success -> msort(L, Sorted)
        ;   format(user_error, "no end within ~w ms: ~q~n", [Ms, G]), fail
        ).

% ---- Searches once found to loop ----

% looped(Name, Vars, Goal, Solutions): Goal posts and labels Vars.
looped(max_down_le, [X, Y], ( X in 1..2, Y in 1..2, X #=< Y, labeling([max, down], [X, Y]) ),
       [[1,1], [1,2], [2,2]]).
looped(max_down_enum_le, [X, Y], ( X in 1..2, Y in 1..2, X #=< Y, labeling([max, down, enum], [X, Y]) ),
       [[1,1], [1,2], [2,2]]).
looped(max_down_bisect_le, [X, Y], ( X in 1..2, Y in 1..2, X #=< Y, labeling([max, down, bisect], [X, Y]) ),
       [[1,1], [1,2], [2,2]]).
looped(min_ge, [X, Y], ( X in 1..2, Y in 1..2, X #>= Y, labeling([min], [X, Y]) ),
       [[1,1], [2,1], [2,2]]).
looped(min_bisect_two_values, [X], ( X in 0..1, labeling([min, bisect], [X]) ), [[0], [1]]).
looped(max_bisect_down_two_values, [X], ( X in 0..1, labeling([max, bisect, down], [X]) ), [[0], [1]]).
looped(max_linear_and_ge, [A, B, C],
       ( A in 0..1, B in 0..1, C in 0..4, 2*A + C #= 2, B #>= A, labeling([max], [A, B, C]) ),
       [[0,0,2], [0,1,2], [1,1,0]]).

test(searches_once_looping_end) :-
        forall(looped(Name, Vs, G, Want),
               ( bounded_findall(Vs, G, Got),
                 (   Got == Want -> true
                 ;   format(user_error, "~w: got ~w~n", [Name, Got]), fail
                 ) )).

% ---- Every option combination against brute force ----

% problem(Name, Vars, Domains, Post, Check, Cost): Domains the value lists
% of Vars, Post the constraints, Check the same as plain arithmetic on
% integers, Cost an expression to minimize and maximize.
problem(two_le, [X, Y], [[1,2], [1,2]], X #=< Y, X =< Y, X - 2*Y).
problem(two_ge_holes, [X, Y], [[-3,-1,2], [-2,0,2]], X #>= Y, X >= Y, 3*X + Y).
problem(linear_ge, [A, B, C], [[0,1], [0,1], [0,1,2,3,4]],
        ( 2*A + C #= 2, B #>= A ), ( 2*A + C =:= 2, B >= A ), A + B - C).
problem(linear_neq_negative, [X, Y, Z], [[-2,-1,1,3], [-3,-2,0,1], [-1,0,2]],
        ( X + 2*Y - Z #=< 1, X #\= Z, Y #\= -2 ), ( X + 2*Y - Z =< 1, X =\= Z, Y =\= -2 ), 2*X - Y + 3*Z).
problem(reified, [X, Y, Z, B], [[-1,0,2,3], [0,1,2], [-2,1,2], [0,1]],
        ( (X #> Y) #<=> B, X + Z #\= Y, Z #=< X + 1 ),
        ( ( X > Y -> B =:= 1 ; B =:= 0 ), X + Z =\= Y, Z =< X + 1 ), X - Y + 4*B - Z).
problem(two_values_each, [X, Y, Z], [[0,1], [-1,0], [0,1]], X + Y #\= Z, X + Y =\= Z, X + 2*Y + 4*Z).
problem(no_solution, [X, Y], [[0,1], [0,1]], ( X #< Y, Y #< X ), ( X < Y, Y < X ), X + Y).

option_set([Sel, Val, Ord]) :-
        mem(Sel, [leftmost, min, max, ff, ffc]),
        mem(Val, [step, enum, bisect]),
        mem(Ord, [up, down]).

% posted(+Name, -Vars, -Cost): a fresh copy of the problem, posted.
posted(Name, Vars, Cost) :-
        problem(Name, Vars, Doms, Post, _, Cost),
        in_domains(Vars, Doms),
        call(Post).

in_domains([], []).
in_domains([V|Vs], [D|Ds]) :-
        list_to_fdset(D, S), V in_set S,
        in_domains(Vs, Ds).

% brute(+Name, -Sols, -CostSols): every solution by enumeration of the
% domain product, sorted; CostSols the pairs Cost-Vars.
brute(Name, Sols, CostSols) :-
        problem(Name, Vars, Doms, _, Check, Cost),
        findall(C-Vars, ( members(Vars, Doms), call(Check), C is Cost ), CostSols0),
        msort(CostSols0, CostSols),
        findall(V, mem(_-V, CostSols), Sols0),
        msort(Sols0, Sols).

members([], []).
members([V|Vs], [D|Ds]) :- mem(V, D), members(Vs, Ds).

% The list labeled: the variables; each twice, an integer between.
labeled(plain, Vs, Vs).
labeled(repeated, Vs, Ls) :- app(Vs, [7|Vs], Ls).

test(every_option_set_gives_the_solutions) :-
        forall(( problem(Name, _, _, _, _, _), option_set(Opts), mem(Extra, [[], [all]]),
                 mem(Shape, [plain, repeated]) ),
               ( brute(Name, Want, _),
                 app(Extra, Opts, Options),
                 bounded_findall(Vs, ( posted(Name, Vs, _), labeled(Shape, Vs, Ls), labeling(Options, Ls) ), Got),
                 (   Got == Want -> true
                 ;   format(user_error, "~w ~w ~w: got ~w, want ~w~n", [Name, Shape, Options, Got, Want]), fail
                 ) )).

% minimize(S) / maximize(S): one answer, an optimal solution with its
% cost; none when there is no solution.  S labeled too, or not.
test(every_option_set_gives_the_optimum) :-
        forall(( problem(Name, _, _, _, _, _), option_set(Opts), mem(Dir, [minimize, maximize]),
                 mem(CostToo, [no, yes]) ),
               ( brute(Name, _, CostSols),
                 optimum(Dir, CostSols, Want),
                 Goal =.. [Dir, S],
                 bounded_findall(S-Vs, ( posted(Name, Vs, Cost), S #= Cost,
                                         ( CostToo == yes -> Ls = [S|Vs] ; Ls = Vs ),
                                         labeling([Goal|Opts], Ls) ), Got),
                 (   optimal(Got, Want, CostSols) -> true
                 ;   format(user_error, "~w ~w ~w (cost labeled: ~w): got ~w, want cost ~w~n",
                            [Name, Dir, Opts, CostToo, Got, Want]), fail
                 ) )).

optimum(_, [], none).
optimum(minimize, [C-_|_], C).
optimum(maximize, CostSols, C) :- last_(CostSols, C-_).

optimal([], none, _).
optimal([S-Vs], S, CostSols) :- once(mem(S-Vs, CostSols)).

% time_out(Ms, Flag) with time to spare: the first solution, once, and
% success (no solution: failure).
test(every_option_set_under_a_time_limit) :-
        forall(( problem(Name, _, _, _, _, _), option_set(Opts) ),
               ( brute(Name, Sols, _),
                 bounded_findall(F-Vs, ( posted(Name, Vs, _), labeling([time_out(60000, F)|Opts], Vs) ), Got),
                 (   Sols == [] -> Got == []
                 ;   Got = [success-Vs], once(mem(Vs, Sols))
                 )
               ->  true
               ;   format(user_error, "~w time_out ~w: wrong~n", [Name, Opts]), fail
               )).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

app([], L, L).
app([X|Xs], L, [X|Ys]) :- app(Xs, L, Ys).

last_([X], X) :- !.
last_([_|Xs], X) :- last_(Xs, X).

% min, max and ff choose through a heap kept by daemons; the order of the
% solutions must be that of a scan choosing afresh at every node (the
% scan of ffc and leftmost, $fd_delete/3, under the same criterion).
test(heap_choices_are_those_of_a_scan) :-
        forall(( problem(Name, _, _, _, _, _), mem(Sel-Crit, [min-1, max-2, ff-3]),
                 mem(Val, [step, enum, bisect]), mem(Ord, [up, down]), mem(Shape, [plain, repeated]) ),
               ( limit(Ms),
                 time_out(findall(Vs, ( posted(Name, Vs, _), labeled(Shape, Vs, Ls),
                                        labeling([Sel, Val, Ord], Ls) ), Got), Ms, success),
                 time_out(findall(Vs, ( posted(Name, Vs, _), labeled(Shape, Vs, Ls),
                                        clpfd:delete_search(Ls, Crit, Val, Ord, none) ), Want), Ms, success),
                 (   Got == Want -> true
                 ;   format(user_error, "~w ~w ~w: heap ~w, scan ~w~n", [Name, Shape, [Sel, Val, Ord], Got, Want]),
                     fail
                 ) )).

% ---- Random problems ----

% Three or four variables, domains drawn from -3..3 (holes likely), two
% or three linear constraints of random relation (one of them perhaps
% reified into a 0/1 variable), from a fixed seed; each against brute
% force under every option set.
test(random_problems_under_every_option_set) :-
        forall(( between_(1, 40, I), random_problem(I, Vars, Doms, Cs) ),
               ( brute_cs(Vars, Doms, Cs, Want),
                 forall(option_set(Opts),
                        ( bounded_findall(Vars, ( in_domains(Vars, Doms), post_cs(Cs, Vars), labeling(Opts, Vars) ), Got),
                          (   Got == Want -> true
                          ;   format(user_error, "random ~w ~w ~w: got ~w, want ~w~n", [I, Cs, Opts, Got, Want]),
                              fail
                          ) )) )).

between_(L, H, L) :- L =< H.
between_(L, H, X) :- L < H, L1 is L + 1, between_(L1, H, X).

% A linear congruential generator: the same problems on every run.
rand(S0, N, S, R) :- S is (S0 * 1103515245 + 12345) mod 2147483648, R is (S >> 16) mod N.

random_problem(I, Vars, Doms, Cs) :-
        rand(I, 2, S0a, _), rand(S0a, 2, S0, _),
        rand(S0, 2, S1, K), N is 3 + K,
        length(Vars, N),
        rand(S1, 2, S2, NC0), NC is 2 + NC0,
        random_cs(NC, N, S2, S3, Cs),
        random_doms(N, S3, _, Doms0),
        (   mem(c(_, _, _, yes), Cs) -> split_last(Doms0, Doms1, _), app(Doms1, [[0, 1]], Doms)
        ;   Doms = Doms0
        ).

random_doms(0, S, S, []) :- !.
random_doms(N, S0, S, [D|Ds]) :-
        random_dom(-3, S0, S1, D0),
        (   D0 == [] -> D = [0] ; D = D0 ),
        N1 is N - 1,
        random_doms(N1, S1, S, Ds).

random_dom(V, S, S, []) :- V > 3, !.
random_dom(V, S0, S, D) :-
        rand(S0, 5, S1, R),
        V1 is V + 1,
        (   R < 2 -> D = D1 ; D = [V|D1] ),
        random_dom(V1, S1, S, D1).

% c(Coeffs, Rel, C, Reified): sum of Coeffs * Vars Rel C; Reified yes
% makes the relation the truth value of the last variable (whose domain
% is then 0..1).
random_cs(0, _, S, S, []) :- !.
random_cs(K, N, S0, S, [c(As, Rel, C, Reif)|Cs]) :-
        random_coeffs(N, S0, S1, As),
        rand(S1, 4, S2, RI), nth_(RI, [=<, >=, =\=, =:=], Rel),
        rand(S2, 7, S3, C0), C is C0 - 3,
        rand(S3, 4, S4, RR), ( RR =:= 0 -> Reif = yes ; Reif = no ),
        K1 is K - 1,
        random_cs(K1, N, S4, S, Cs).

random_coeffs(0, S, S, []) :- !.
random_coeffs(N, S0, S, [A|As]) :-
        rand(S0, 5, S1, A0), A is A0 - 2,
        N1 is N - 1,
        random_coeffs(N1, S1, S, As).

nth_(0, [X|_], X) :- !.
nth_(I, [_|Xs], X) :- I1 is I - 1, nth_(I1, Xs, X).

% The reified form leaves the last variable out of the sum.
post_cs([], _).
post_cs([c(As, Rel, C, Reif)|Cs], Vars) :-
        fd_rel(Rel, FdRel),
        (   Reif == yes ->
            split_last(Vars, Xs, B), split_last(As, As1, _),
            lin_expr(As1, Xs, E), G =.. [FdRel, E, C],
            G #<=> B
        ;   lin_expr(As, Vars, E), G =.. [FdRel, E, C],
            call(G)
        ),
        post_cs(Cs, Vars).

holds_cs([], _).
holds_cs([c(As, Rel, C, Reif)|Cs], Vars) :-
        (   Reif == yes ->
            split_last(Vars, Xs, B), split_last(As, As1, _),
            lin_value(As1, Xs, 0, V), G =.. [Rel, V, C],
            ( call(G) -> B =:= 1 ; B =:= 0 )
        ;   lin_value(As, Vars, 0, V), G =.. [Rel, V, C],
            call(G)
        ),
        holds_cs(Cs, Vars).

fd_rel(=<, #=<).
fd_rel(>=, #>=).
fd_rel(=\=, #\=).
fd_rel(=:=, #=).

split_last([X], [], X) :- !.
split_last([X|Xs], [X|Ys], L) :- split_last(Xs, Ys, L).

lin_expr([A], [X], A*X) :- !.
lin_expr([A|As], [X|Xs], A*X + E) :- lin_expr(As, Xs, E).

lin_value([], [], V, V).
lin_value([A|As], [X|Xs], V0, V) :- V1 is V0 + A * X, lin_value(As, Xs, V1, V).

brute_cs(Vars, Doms, Cs, Sols) :-
        findall(Vars, ( members(Vars, Doms), holds_cs(Cs, Vars) ), Sols0),
        msort(Sols0, Sols).

% ---- The order of the solutions ----

% ref_label(+Sel, +Val, +Ord, +Vars): labeling written from its definition
% with the domain queries alone.  At every node: the variable Sel ranks
% first (ties to the earlier in the list; ffc: the smaller domain, then
% the more suspensions), and its branches in the order Ord: step X = B,
% then X \= B (B its lower bound up, upper bound down), and on to a node
% that chooses afresh; enum each value of its domain; bisect the lower
% half of its domain, then the upper one (down: the other way round).
ref_label(Sel, Val, Ord, Vars) :-
        (   ref_pick(Vars, Sel, none, X) ->
            ref_branch(Val, Ord, X),
            ref_label(Sel, Val, Ord, Vars)
        ;   true
        ).

ref_pick([], _, best(_, X), X).
ref_pick([V|Vs], Sel, Best0, X) :-
        (   var(V) ->
            ref_key(Sel, V, K),
            (   Best0 = best(K0, _), K0 @=< K -> Best = Best0 ; Best = best(K, V) )
        ;   Best = Best0
        ),
        ref_pick(Vs, Sel, Best, X).

ref_key(leftmost, _, 0).
ref_key(min, X, K) :- fd_min(X, K).
ref_key(max, X, K) :- fd_max(X, M), K is -M.
ref_key(ff, X, K) :- fd_size(X, K).
ref_key(ffc, X, S-D) :- fd_size(X, S), fd_degree(X, G), D is -G.

ref_branch(step, up, X) :- fd_min(X, B), ( X = B ; X #\= B ).
ref_branch(step, down, X) :- fd_max(X, B), ( X = B ; X #\= B ).
ref_branch(enum, Ord, X) :-
        fd_set(X, S),
        findall(V, ( mem([A|B], S), between_(A, B, V) ), Up),
        (   Ord == up -> Vs = Up ; reverse_(Up, [], Vs) ),
        mem(X, Vs).
ref_branch(bisect, Ord, X) :-
        fd_min(X, Min), fd_max(X, Max),
        Mid is (Min + Max) >> 1,
        (   Ord == up -> ( X #=< Mid ; X #> Mid )
        ;   ( X #> Mid ; X #=< Mid )
        ).

reverse_([], R, R).
reverse_([X|Xs], R0, R) :- reverse_(Xs, [X|R0], R).

% bounded_answers(+Template, :Goal, -List): the answers of Goal in their
% order, failing (with a message) when the limit stops it.
bounded_answers(T, G, L) :-
        limit(Ms),
        time_out(findall(T, G, L), Ms, R),
        (   R == success -> true
        ;   format(user_error, "no end within ~w ms: ~q~n", [Ms, G]), fail
        ).

% Chains of differences and the random problems above, each variable once
% or twice in the list: the solutions in the very order of the reference,
% and indomain/1 as enum up on one variable.
order_problem(chain(N, D), Vars, Goal) :-
        mem(N-D, [4-3, 5-2, 3-5]),
        length(Vars, N),
        Goal = ( domain(Vars, 1, D), diff_chain(Vars) ).
order_problem(random(I), Vars, Goal) :-
        between_(1, 40, I),
        random_problem(I, Vars, Doms, Cs),
        Goal = ( in_domains(Vars, Doms), post_cs(Cs, Vars) ).

diff_chain([_]).
diff_chain([X, Y|Zs]) :- X #\= Y, X #\= Y + 2, diff_chain([Y|Zs]).

test(every_option_set_gives_the_solutions_in_order) :-
        forall(( order_problem(Name, Vars, Post), option_set([Sel, Val, Ord]),
                 mem(Shape, [plain, repeated]) ),
               ( labeled(Shape, Vars, Ls),
                 bounded_answers(Vars, ( Post, labeling([Sel, Val, Ord], Ls) ), Got),
                 bounded_answers(Vars, ( Post, ref_label(Sel, Val, Ord, Ls) ), Want),
                 (   Got == Want -> true
                 ;   format(user_error, "~w ~w ~w: got ~w, want ~w~n", [Name, Shape, [Sel, Val, Ord], Got, Want]),
                     fail
                 ) )).

variant(A, B) :- subsumes_term(A, B), subsumes_term(B, A).

test(indomain_goes_up_through_the_domain) :-
        forall(order_problem(Name, [X|Vars], Post),
               ( bounded_answers(X-Vars, ( Post, indomain(X) ), Got),
                 bounded_answers(X-Vars, ( Post, ref_branch(enum, up, X) ), Want),
                 (   variant(Got, Want) -> true
                 ;   format(user_error, "~w indomain: got ~w, want ~w~n", [Name, Got, Want]), fail
                 ) )).

% ---- The heap constraint against the scan ----

% labeling/2 takes the heap for min, max and ff only over long lists: the
% heap's search is compared with the scan on the small problems directly,
% and labeling/2's first solution with the scan's on a long list (150
% variables of domains from two to six values, neighbours different).
test(heap_search_gives_the_order_of_the_scan) :-
        forall(( problem(Name, _, _, _, _, _), mem(Sel-Crit, [min-1, max-2, ff-3]),
                 mem(Val, [step, enum, bisect]), mem(Ord, [up, down]), mem(Shape, [plain, repeated]) ),
               ( bounded_answers(Vs, ( posted(Name, Vs, _), labeled(Shape, Vs, Ls),
                                       clpfd:heap_label(Ls, Sel, Val, Ord, none) ), Got),
                 bounded_answers(Vs, ( posted(Name, Vs, _), labeled(Shape, Vs, Ls),
                                       clpfd:delete_search(Ls, Crit, Val, Ord, none) ), Want),
                 (   Got == Want -> true
                 ;   format(user_error, "~w ~w ~w: heap ~w, scan ~w~n", [Name, Shape, [Sel, Val, Ord], Got, Want]),
                     fail
                 ) )).

long_problem(Vs) :-
        length(Vs, 150),
        long_domains(Vs, 0),
        long_chain(Vs).

long_domains([], _).
long_domains([V|Vs], I) :-
        Max is 2 + (I * 7) mod 5, Min is I mod 3 - 1, Max1 is Min + Max,
        V in Min..Max1,
        I1 is I + 1,
        long_domains(Vs, I1).

long_chain([_]).
long_chain([X, Y|Zs]) :- X #\= Y, long_chain([Y|Zs]).

test(long_lists_first_solution_as_the_scan) :-
        forall(( mem(Sel-Crit, [min-1, max-2, ff-3]), mem(Val, [step, enum, bisect]), mem(Ord, [up, down]) ),
               ( bounded_answers(Vs, ( long_problem(Vs), once(labeling([Sel, Val, Ord], Vs)) ), Got),
                 bounded_answers(Vs, ( long_problem(Vs), once(clpfd:delete_search(Vs, Crit, Val, Ord, none)) ), Want),
                 (   Got == Want -> true
                 ;   format(user_error, "long ~w: heap ~w, scan ~w~n", [[Sel, Val, Ord], Got, Want]), fail
                 ) )).
