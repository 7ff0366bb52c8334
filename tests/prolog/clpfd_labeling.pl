% Labeling (library(clpfd)): every option on small problems whose
% solutions are known, checked against the solutions counted here
% independently; the order the options promise; branch and bound giving
% the proven optimum; time limits that stop and report; bad options; and
% the native variable choice $fd_delete/3 directly.

:- use_module(library(clpfd)).

:- include('shared/labeling_constraints.pl').

% ---- Branch and bound under a time limit ----

% Branch and bound stopped by the limit: the best solution found so far,
% a consistent one.
test(time_out_gives_the_best_so_far) :-
        length(Vs, 11), domain(Vs, 1, 11), all_neq(Vs),
        Ws = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
        wsum(Ws, Vs, S),
        labeling([time_out(1000, F), maximize(S)], Vs),
        F == time_out,
        msort(Vs, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]),
        wsum_bounds(Ws, Vs, 0, 0, S, S).

% Many short limits in a row: sooner or later one passes while the
% search closes the query of a constraint's action (the clean-up of its
% bindings), where a time_out once went lost and the search ran on
% without a limit.
test(time_out_passing_while_an_action_query_closes) :-
        \+ ( between_(1, 120, I),
             length(Vs, 11), domain(Vs, 1, 11), all_neq(Vs),
             wsum([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], Vs, S),
             T is 20 + I mod 37,
             labeling([time_out(T, F), maximize(S)], Vs),
             F \== time_out ).

between_(L, H, L) :- L =< H.
between_(L, H, X) :- L < H, L1 is L + 1, between_(L1, H, X).

% ---- Every option gives every solution once ----

% The problem: A in 1..3, B in {1,3,5}, C in {2,3,5}, all different: the
% solutions are the triples of distinct values of the three domains.
problem([A, B, C]) :-
        A in 1..3, B in {1, 3, 5}, C in (2..3) \/ {5},
        all_neq([A, B, C]).

model_solutions(Sols) :-
        findall([A, B, C],
                ( member_(A, [1, 2, 3]), member_(B, [1, 3, 5]), member_(C, [2, 3, 5]),
                  A =\= B, A =\= C, B =\= C ),
                Sols0),
        msort(Sols0, Sols).


option_set([Sel, Val, Ord]) :-
        member_(Sel, [leftmost, min, max, ff, ffc]),
        member_(Val, [step, enum, bisect]),
        member_(Ord, [up, down]).

test(every_option_gives_every_solution_once) :-
        model_solutions(Model),
        forall(option_set(Opts),
               ( findall(Vs, ( problem(Vs), labeling([all|Opts], Vs) ), Sols0),
                 msort(Sols0, Sols),
                 (   Sols == Model -> true
                 ;   format(user_error, "~w: got ~w~n", [Opts, Sols0]), fail
                 ) )).

% ---- The order each option promises ----

% One variable with holes: every value choice, both orders.
expect(value_order, R,
       ( member_(Val, [step, enum, bisect]), member_(Ord, [up, down]),
         findall(X, ( X in {1, 3} \/ (5..6), labeling([Val, Ord], [X]) ), Xs),
         R = Val/Ord/Xs ),
       [step/up/[1,3,5,6], step/down/[6,5,3,1], enum/up/[1,3,5,6], enum/down/[6,5,3,1],
        bisect/up/[1,3,5,6], bisect/down/[6,5,3,1]]).

% X in 3..5, Y in 1..4, Z in 2..6, no constraint, each variable bound in
% one choice (enum): the variable chosen first varies slowest.  leftmost
% takes X, Y, Z; min takes Y (lower bound 1), then Z (2), then X; max
% takes Z (upper bound 6), then X (5), then Y.
order_case(leftmost, [X, Y, Z], [X, Y, Z]).
order_case(min, [X, Y, Z], [Y, Z, X]).
order_case(max, [X, Y, Z], [Z, X, Y]).

test(variable_choice_order) :-
        forall(order_case(Sel, [X, Y, Z], Slowest),
               ( findall([X, Y, Z], ( X in 3..5, Y in 1..4, Z in 2..6, labeling([Sel, enum], [X, Y, Z]) ), Got),
                 findall([X, Y, Z], ( nested(Slowest, [X-[3,4,5], Y-[1,2,3,4], Z-[2,3,4,5,6]]) ), Want),
                 (   Got == Want -> true
                 ;   format(user_error, "~w: got ~w~n", [Sel, Got]), fail
                 ) )).

% nested(+Vars, +Domains): the values of Vars in turn, the first slowest.
nested([], _).
nested([V|Vs], Doms) :- dom_of(Doms, V, D), member_(V, D), nested(Vs, Doms).

dom_of([X-D|_], V, D) :- X == V, !.
dom_of([_|Ds], V, D) :- dom_of(Ds, V, D).

% ff: Y and Z have the smallest domains (two values); the tie goes to Y,
% the earlier in the list, and Z comes next, X last.
expect(ff_ties_go_to_the_leftmost, L,
       findall(X/Y/Z, ( X in 1..3, Y in 1..2, Z in 1..2, labeling([ff], [X, Y, Z]) ), L),
       [[1/1/1, 2/1/1, 3/1/1, 1/1/2, 2/1/2, 3/1/2, 1/2/1, 2/2/1, 3/2/1, 1/2/2, 2/2/2, 3/2/2]]).

% ffc: X and Y tie on size; Y has more suspensions, so it goes first.
expect(ffc_prefers_the_most_constrained, L,
       findall(X/Y, ( X in 1..2, Y in 1..2, W in 5..9, neq(Y, W), neq(Y, W),
                      labeling([ffc], [X, Y]) ), L),
       [[1/1, 2/1, 1/2, 2/2]]).
expect(ff_ignores_suspensions, L,
       findall(X/Y, ( X in 1..2, Y in 1..2, W in 5..9, neq(Y, W), labeling([ff], [X, Y]) ), L),
       [[1/1, 1/2, 2/1, 2/2]]).

% ---- Branch and bound ----

% Distinct X, Y, Z in 1..5 and S = X + 2Y + 3Z: the first solution of the
% plain search (1, 2, 3: S = 14) is not the best; the least S is 10 (Z
% smallest), the greatest 26.
cost_problem([X, Y, Z], S) :-
        domain([X, Y, Z], 1, 5),
        all_neq([X, Y, Z]),
        wsum([1, 2, 3], [X, Y, Z], S).

expect(minimize_gives_the_optimum_once, R,
       ( cost_problem(Vs, S), labeling([minimize(S)], Vs), R = S-Vs ), [10-[3,2,1]]).
expect(maximize_gives_the_optimum_once, R,
       ( cost_problem(Vs, S), labeling([maximize(S)], Vs), R = S-Vs ), [26-[3,4,5]]).
% Every search order reaches the same optimum.
test(optimum_whatever_the_order) :-
        forall(option_set(Opts),
               ( findall(S, ( cost_problem(Vs, S), labeling([minimize(S)|Opts], Vs) ), [10]),
                 findall(S, ( cost_problem(Vs, S), labeling([maximize(S)|Opts], Vs) ), [26]) )).
expect(optimum_within_time, R,
       ( cost_problem(Vs, S), labeling([time_out(60000, F), minimize(S)], Vs), R = F/S ), [success/10]).
expect(no_solution_no_optimum, no,
       \+ ( cost_problem(Vs, S), S in 1..9, labeling([minimize(S)], Vs) ), [no]).
% The recorded incumbent goes when the search ends, however it ends.
test(incumbent_erased) :-
        cost_problem(Vs, S), labeling([minimize(S)], Vs),
        \+ ( cost_problem(Ws, T), T in 1..9, labeling([minimize(T)], Ws) ),
        \+ recorded('$fd_incumbent', _, _).
% So it does when the run fails at once, as a made-up call of the search
% with a time term that is no limit makes it: every one such call left
% behind was kept, and a call whose variables are unbound tries lists of
% every length, each with its record, until memory runs out.
test(incumbent_erased_when_the_run_fails) :-
        \+ clpfd:optimise(min, _, no_limit, [_], leftmost, step, up),
        \+ recorded('$fd_incumbent', _, _).
% The objective need not be among the variables labeled.
expect(objective_labeled_last, R,
       ( X in 1..3, S in 0..20, wsum([2], [X], S), labeling([maximize(S)], [X]), R = X/S ), [3/6]).

% ---- Time limits ----

% Ten variables in 1..9, all different: no solution, and the search tree
% is far too large to finish in a tenth of a second.
pigeons(Vs) :- length(Vs, 10), domain(Vs, 1, 9), all_neq(Vs).

test(time_out_stops_and_reports) :-
        pigeons(Vs),
        labeling([time_out(100, F)], Vs),
        F == time_out,
        term_variables(Vs, Vs).
expect(time_out_within_time_gives_one_answer, R,
       findall(F/X, ( X in 2..4, labeling([time_out(60000, F)], [X]) ), R), [[success/2]]).
expect(time_out_search_exhausted_fails, no,
       \+ ( X in 2..4, neq(X, X), labeling([time_out(60000, _)], [X]) ), [no]).
% ---- Options: qualified lists and errors ----

expect(qualified_options, L,
       findall(X/Y, ( X in 1..3, Y in 1..2, labeling(user:[ff, down], [X, Y]) ), L),
       [[3/2, 2/2, 1/2, 3/1, 2/1, 1/1]]).
expect(twice_qualified_options, L, findall(X, ( X in 1..2, labeling(a:b:[down], [X]) ), L), [[2, 1]]).
expect(indomain_enumerates, L, findall(X, ( X in {4} \/ (1..2), indomain(X) ), L), [[1, 2, 4]]).
expect(indomain_of_an_integer, yes, ( indomain(3) -> true ), [yes]).
expect(empty_variable_list, yes, ( labeling([ff], []) -> true ), [yes]).
expect(integers_in_the_list, L, findall(X, ( X in 1..2, labeling([ff], [7, X, 8]) ), L), [[1, 2]]).

bad(labeling(foo, [_]), type_error(list, foo)).
bad(labeling(user:foo, [_]), type_error(list, foo)).
bad(labeling([ff|_], [_]), instantiation_error).
bad(labeling([_], [_]), instantiation_error).
bad(labeling([first], [_]), domain_error(labeling_options, first)).
bad(labeling([ff, up, sideways], [_]), domain_error(labeling_options, sideways)).
bad(labeling([time_out(-1, _)], [_]), domain_error(labeling_options, time_out(-1, _))).
bad(labeling([time_out(x, _)], [_]), domain_error(labeling_options, time_out(x, _))).
bad(labeling([minimize(f(x))], [_]), domain_error(labeling_options, minimize(f(x)))).
bad(labeling([maximize(a)], [_]), domain_error(labeling_options, maximize(a))).
bad(labeling([], foo), type_error(list, foo)).
bad(labeling([], [a]), type_error(integer, a)).
bad(labeling([], [_]), instantiation_error).
bad(indomain(_), instantiation_error).
bad(indomain(a), type_error(integer, a)).

test(bad_arguments) :-
        forall(bad(Goal, Want),
               ( catch(( Goal, Got = none ; Got = failed ), error(E, _), Got = E),
                 (   Got = Want -> true
                 ;   format(user_error, "~q: got ~q~n", [Goal, Got]), fail
                 ) )).

% ---- Backtracking leaves the domains as they were ----

test(domains_restored_after_labeling) :-
        X in 1..4, Y in 2..3, neq(X, Y),
        findall(X-Y, labeling([ff, bisect], [X, Y]), L),
        length(L, 6),
        fd_dom(X, 1..4), fd_dom(Y, 2..3).

% ---- The native variable choice ----

% $fd_delete(List, Var, Criterion): 1 min, 2 max, 3 ff, 4 ffc.
delete_case(empty_list_fails, [], 3, none).
delete_case(only_integers_fail, [1, 2], 3, none).
delete_case(integer_first_is_skipped, [1, b], 3, b).
delete_case(ff_smallest, [a, b, c], 3, c).
delete_case(ff_tie_leftmost, [a, d, c, e], 3, c).
delete_case(min_smallest_lower_bound, [a, b, c], 1, b).
delete_case(max_greatest_upper_bound, [a, b, c], 2, a).
delete_case(max_tie_leftmost, [c, e, a], 2, e).
delete_case(ffc_most_suspensions, [c, e], 4, e).
delete_case(bad_criterion_fails, [a], 9, none).

% a in 1..9, b in 0..5, c in 2..3, d in 4..8 \ {5, 6} (three values),
% e in 7..8 with one suspension more than c.
delete_vars([a-A, b-B, c-C, d-D, e-E]) :-
        A in 1..9, B in 0..5, C in 2..3, D in (4..4) \/ (7..8), E in 8..9, neq(E, A).

test(delete_choices) :-
        forall(delete_case(Name, Names, Crit, Want),
               ( delete_vars(Vars),
                 names_vars(Names, Vars, List),
                 (   clpfd:'$fd_delete'(List, V, Crit) -> var_name(Vars, V, Got)
                 ;   Got = none
                 ),
                 (   Got == Want -> true
                 ;   format(user_error, "~w: got ~w~n", [Name, Got]), fail
                 ) )).

names_vars([], _, []).
names_vars([N|Ns], Vars, [V|Vs]) :-
        (   integer(N) -> V = N ; member_(N-V, Vars) ),
        names_vars(Ns, Vars, Vs).

var_name([N-V|Vs], X, Name) :- ( V == X -> Name = N ; var_name(Vs, X, Name) ).

% With ff the scan stops at the first variable with two values: a later
% plain variable is never looked at (ranking it would make it a domain
% variable, which no atom unifies with, as min does; its lower bound is
% inf, so min chooses it).
test(delete_ff_stops_at_two_values) :-
        X in 1..2, Y in 1..9,
        clpfd:'$fd_delete'([Y, X, Z], V, 3), V == X, \+ \+ Z = a,
        clpfd:'$fd_delete'([Y, X, Z], W, 1), W == Z, \+ Z = a.


% ---- A step's variable and first bound, natively ----

% $fd_label_leftmost(List, Dir, Rest, Var, Bound) against the general
% reading (the first unbound element, then fd_min/2 or fd_max/2), and
% $fd_label_bound(Var, Dir, Bound) against fd_min/2 or fd_max/2, both
% compiled and through call/1.  step_list(Name, List): List built fresh.
step_list(empty, []).
step_list(only_integers, [1, 2]).
step_list(integers_first, [3, 4, X]) :- X in 2..5.
step_list(holes, [X]) :- X in (1..2) \/ (5..7).
step_list(repeated, [1, X, 2, X]) :- X in 3..8.
step_list(aliased, [Y, X]) :- X in 1..6, Y in 4..9, X = Y.
step_list(bound_by_alias, [X, 7, Y]) :- X in 1..3, Y in 2..5, X = 2.
step_list(plain_variable, [_]).
step_list(negative, [X, Y]) :- X in -9 .. -4, Y in 0..1.
step_list(small_integer_ends, [X, Y]) :-
        prolog:'$tagged_integer_range'(Min, Max), Min1 is Min + 1, Max1 is Max - 1,
        X in Min..Min1, Y in Max1..Max.
step_list(upper_end_alone, [X]) :-
        prolog:'$tagged_integer_range'(_, Max), Max1 is Max - 1, X in Max1..Max, X #\= Max1.
step_list(narrowed_past_a_choicepoint, [X, Y]) :-
        X in 1..9, Y in 1..9,
        ( X #> 4, Y #< 3 ; X #< 6, Y #> 7 ).

general_first([X|Xs], Rest) :- ( var(X) -> Rest = [X|Xs] ; general_first(Xs, Rest) ).

general_bound(0, X, B) :- fd_min(X, B).
general_bound(1, X, B) :- fd_max(X, B).

native_step(L, Dir, R) :- ( clpfd:'$fd_label_leftmost'(L, Dir, Rest, X, B) -> R = s(Rest, X, B) ; R = none ).
called_step(L, Dir, R) :- ( call(clpfd:'$fd_label_leftmost'(L, Dir, Rest, X, B)) -> R = s(Rest, X, B) ; R = none ).
general_step(L, Dir, R) :- ( general_first(L, [X|Rest]) -> general_bound(Dir, X, B), R = s([X|Rest], X, B) ; R = none ).

test(step_variable_and_bound_as_the_general_reading) :-
        forall(( step_list(Name, L), member_(Dir, [0, 1]), member_(How, [native_step, called_step]) ),
               ( call(How, L, Dir, Got), general_step(L, Dir, Want),
                 (   Got == Want -> true
                 ;   format(user_error, "~w ~w ~w: got ~w, want ~w~n", [Name, How, Dir, Got, Want]), fail
                 ) )).

test(step_bound_of_one_variable_as_the_general_reading) :-
        forall(( step_list(Name, L), member_(Dir, [0, 1]), member_(X, L) ),
               ( clpfd:'$fd_label_bound'(X, Dir, B1),
                 call(clpfd:'$fd_label_bound'(X, Dir, B2)),
                 general_bound(Dir, X, Want),
                 (   B1 == Want, B2 == Want -> true
                 ;   format(user_error, "~w ~w: got ~w and ~w, want ~w~n", [Name, Dir, B1, B2, Want]), fail
                 ) )).

% Made-up arguments: no crash, an ISO error where a direction is no
% small integer, failure where the list or the variable is not one.
% made_up_leftmost(Dir, List, Outcome)
made_up_leftmost(_, [_], error(instantiation_error)).
made_up_leftmost(a, [_], error(type_error(integer, a))).
made_up_leftmost(1.0, [_], error(type_error(integer, 1.0))).
made_up_leftmost(f(0), [_], error(type_error(integer, f(0)))).
made_up_leftmost(99999999999999999999, [_], error(domain_error(small_integer, 99999999999999999999))).
made_up_leftmost(0, foo, fails).
made_up_leftmost(0, [a|_], fails).
made_up_leftmost(0, [1, 2|foo], fails).
made_up_leftmost(0, [], fails).
made_up_leftmost(7, [3, X], found(X, 9)) :- X in 4..9.
made_up_leftmost(-1, [X], found(X, 9)) :- X in 4..9.

test(leftmost_step_on_made_up_arguments) :-
        forall(made_up_leftmost(Dir, L, Want),
               (   catch(( clpfd:'$fd_label_leftmost'(L, Dir, _, X, B) -> Got = found(X, B) ; Got = fails ),
                         error(E, _), Got = error(E)),
                   (   Got == Want -> true
                   ;   format(user_error, "~w ~w: got ~w, want ~w~n", [Dir, L, Got, Want]), fail
                   ) )).

% $fd_label_tell/4 (the steps' fallback form) against $fd_label_tell/5
% with evaluate/2, on made-up arguments and on the values of a domain
% with a hole: the same outcome (the domain told, failure or the error)
% and the same counters.
label_tell_args(X, 2, 3) :- X in 1..5.
label_tell_args(X, 3, 3) :- X in (1..2) \/ (4..6).
label_tell_args(X, 4, sup) :- X in (1..2) \/ (4..6).
label_tell_args(X, inf, 1) :- X in (1..2) \/ (4..6).
label_tell_args(X, 7, 9) :- X in 1..5.
label_tell_args(X, 5, 3) :- X in 1..5.
label_tell_args(_, 2, 3).
label_tell_args(foo, 2, 3).
label_tell_args(4, 2, 9).
label_tell_args(X, a, 3) :- X in 1..5.
label_tell_args(X, _, 3) :- X in 1..5.
label_tell_args(X, 1, 99999999999999999999) :- X in 1..5.
label_tell_args(X, f(1), sup) :- X in 1..5.

label_tell_form(X, Min, Max, four, Out) :-
        fd_statistics(prunings, _), fd_statistics(backtracks, _),
        catch(( clpfd:'$fd_label_tell'(X, Min, Max, _) -> Out0 = told ; Out0 = failed ), error(E, _), Out0 = error(E)),
        label_tell_told(Out0, X, Out).
label_tell_form(X, Min, Max, five, Out) :-
        fd_statistics(prunings, _), fd_statistics(backtracks, _),
        catch(( clpfd:'$fd_label_tell'(X, Min, Max, G, R), clpfd:evaluate(R, G) -> Out0 = told ; Out0 = failed ),
              error(E, _), Out0 = error(E)),
        label_tell_told(Out0, X, Out).

label_tell_told(Out0, X, Out0/D/P/B) :-
        ( var(X) -> fd_dom(X, D) ; D = X ),
        fd_statistics(prunings, P), fd_statistics(backtracks, B).

test(label_tell_fallback_form_as_the_general_form) :-
        findall(O, ( label_tell_args(X, Min, Max), label_tell_form(X, Min, Max, four, O) ), Four),
        findall(O, ( label_tell_args(X, Min, Max), label_tell_form(X, Min, Max, five, O) ), Five),
        length(Four, 13),
        (   Four == Five -> true
        ;   format(user_error, "four ~w~nfive ~w~n", [Four, Five]), fail
        ).

% ---- Labeling's tell of one value ----

% X = V as labeling tells it (the domain V..V, $fd_label_tell/5 through
% tell_interval/3), on every kind of domain (Intervals, a list of Lo-Hi,
% inf and sup allowed) and value: in the domain, at either end, in a
% hole, beyond either end, the value of a fixed X.  It succeeds exactly
% when V is in the domain, leaving X = V; then what waits on X runs: Y
% (X #\= Y + 1) loses V - 1 and Z (Z #>= X) its values below V.  The
% counters: a pruning of X when it had other values and one of each
% woken item that removes something; a failure counts one backtrack and
% prunes nothing.  A fixed X was fixed at posting, its woken items run
% then.
label_tell_case([1-5], [3, 1, 5, 0, 6]).
label_tell_case([1-1, 3-3, 5-9], [3, 1, 9, 2, 4, 0, 10, 7]).
label_tell_case([0-sup], [0, 40, -1]).
label_tell_case([inf-10], [10, -40, 11]).
label_tell_case([inf-(-3), 2-sup], [-3, 2, 0, -50, 50]).
label_tell_case([4-4], [4, 5, 3]).

in_intervals(V, [L-H|Is]) :-
        (   ( L == inf -> true ; V >= L ), ( H == sup -> true ; V =< H ) -> true
        ;   in_intervals(V, Is)
        ).

intervals_range([L-H], L..H) :- !.
intervals_range([L-H|Is], (L..H) \/ R) :- intervals_range(Is, R).

test(label_tell_of_one_value) :-
        forall(( label_tell_case(Is, Vs), member_(V, Vs) ),
               (   label_tell_outcome(Is, V, Z0, Got),
                   (   in_intervals(V, Is) ->
                       V1 is V - 1,
                       (   Is == [V-V] -> Want = told(0, 0, [V1])
                       ;   P is 2 + sign(max(0, V - Z0)), Want = told(P, 0, [V1])
                       )
                   ;   Want = failed(0, 1)
                   ),
                   (   Got = Want -> true
                   ;   format(user_error, "~w, ~w: got ~w, want ~w~n", [Is, V, Got, Want]), fail
                   ) )).

% The outcome of X = V told by labeling, with the counters' changes:
% told(Prunings, Backtracks, Y's values gone) or failed(Prunings,
% Backtracks); Z's lower bound before the tell in Z0, and V after a
% success.
label_tell_outcome(Is, V, Z0, Out) :-
        intervals_range(Is, R),
        X in R, Y in -100..100, Z in -100..100,
        X #\= Y + 1, Z #>= X,
        fd_min(Z, Z0),
        fd_statistics(prunings, _), fd_statistics(backtracks, _),
        (   clpfd:tell_interval(X, V, V) ->
            fd_statistics(prunings, P), fd_statistics(backtracks, B),
            X == V, fd_min(Z, ZMin), ZMin =:= max(V, Z0),
            findall(W, ( between_(-100, 100, W), \+ fd_has(Y, W) ), Gone),
            Out = told(P, B, Gone)
        ;   fd_statistics(prunings, P), fd_statistics(backtracks, B),
            Out = failed(P, B)
        ).

fd_has(Y, W) :- \+ \+ Y = W.

% ---- Leftmost step choices with no bound: their own loop ----

% labeling([leftmost, step, Ord]) runs a loop of its own; it must give
% what the general loop (leftmost_choices/5 through choice/6) gives, and
% what a loop gives that reads each step in Prolog and tells it through
% $fd_label_tell/5 and evaluate/2 (the steps' natives take the fallback
% form, whose answers other than done go on in Prolog: the neq/2
% problems hand their constraints' runs over to Prolog at every tell):
% the same solutions in the same order, the same counters (runs,
% entailments, prunings, backtracks), and the solutions brute force finds
% in the order Ord promises.  The problems: N-queens and pairwise
% differences with offsets over domains with holes, whose steps fail and
% backtrack at several depths.
test(leftmost_step_loop_as_the_general_loop) :-
        forall(( step_problem(P), member_(Ord, [up, down]) ),
               (   step_run(P, own, Ord, Own),
                   step_run(P, general, Ord, General),
                   step_run(P, told, Ord, Told),
                   step_brute(P, Ord, Brute),
                   Own = Sols/_,
                   (   Own == General, Own == Told, Sols == Brute -> true
                   ;   format(user_error, "~w ~w: own ~w, general ~w, told ~w, brute ~w~n",
                              [P, Ord, Own, General, Told, Brute]),
                       fail
                   ) )).

step_problem(queens(5)).
step_problem(queens(6)).
step_problem(diffs([1..4, {1, 3, 4}, 2..5, {0, 2, 5}], [0-1-0, 0-2-1, 1-3-(-1), 2-3-2, 0-3-0])).
step_problem(diffs([{1, 2, 6}, 1..6, {2, 4, 6}, 0..3], [0-1-1, 1-2-0, 2-3-3, 0-3-(-2), 1-3-0])).
step_problem(neqs([1..3, 1..3, 1..4, 2..4], [0-1, 0-2, 1-2, 1-3, 2-3])).
step_problem(neqs([{1, 3}, 1..3, {1, 2, 3}], [0-1, 1-2, 0-2])).

% step_run(+Problem, +Loop, +Ord, -Solutions/Counters)
step_run(P, Loop, Ord, Sols/Counts) :-
        step_counters(_),
        findall(Vs, ( step_model(P, Vs), step_label(Loop, Ord, Vs) ), Sols),
        step_counters(Counts).

step_counters([R, E, P, B]) :-
        fd_statistics(resumptions, R), fd_statistics(entailments, E),
        fd_statistics(prunings, P), fd_statistics(backtracks, B).

step_label(own, Ord, Vs) :- labeling([leftmost, step, Ord], Vs).
step_label(general, Ord, Vs) :-
        ( Ord == up -> Dir = 0 ; Dir = 1 ),
        general_steps(Vs, Ord, Dir).

% The general loop, which runs every other choice.
general_steps(Vars, Ord, Dir) :- clpfd:leftmost_choices(Vars, step, Ord, Dir, none).
step_label(told, Ord, Vs) :- told_steps(Vs, Ord).

% Each step read in Prolog (the first unbound variable, its bound in the
% order Ord), both branches told by $fd_label_tell/5 and evaluate/2.
told_steps(Vs, Ord) :-
        (   general_first(Vs, [X|_]) ->
            (   Ord == up -> fd_min(X, B), B1 is B + 1, Lo = B1, Hi = sup
            ;   fd_max(X, B), B1 is B - 1, Lo = inf, Hi = B1
            ),
            (   clpfd:'$fd_label_tell'(X, B, B, G, R), clpfd:evaluate(R, G)
            ;   clpfd:'$fd_label_tell'(X, Lo, Hi, G, R), clpfd:evaluate(R, G)
            ),
            told_steps(Vs, Ord)
        ;   true
        ).

step_model(queens(N), Qs) :-
        length(Qs, N), domain(Qs, 1, N), step_safe(Qs).
step_model(diffs(Ds, Cs), Vs) :-
        step_doms(Ds, Vs),
        forall_posted(Cs, Vs).
step_model(neqs(Ds, Cs), Vs) :-
        step_doms(Ds, Vs),
        neqs_posted(Cs, Vs).

neqs_posted([], _).
neqs_posted([I-J|Cs], Vs) :-
        nth0_(I, Vs, X), nth0_(J, Vs, Y), neq(X, Y),
        neqs_posted(Cs, Vs).

step_doms([], []).
step_doms([D|Ds], [V|Vs]) :- V in D, step_doms(Ds, Vs).

forall_posted([], _).
forall_posted([I-J-C|Cs], Vs) :-
        nth0_(I, Vs, X), nth0_(J, Vs, Y), apart(X #\= Y + C),
        forall_posted(Cs, Vs).

% apart(+Goal): Goal posted after a choicepoint.  Constraints X #\= Y + C
% over one pair posted one right after the other may share an item, unless
% a collection came between them: so that both loops' counters are those
% of the same items, each is posted on its own.
apart(G) :- ( true ; fail ), call(G).

nth0_(0, [X|_], X) :- !.
nth0_(I, [_|Xs], X) :- I1 is I - 1, nth0_(I1, Xs, X).

step_safe([]).
step_safe([Q|Qs]) :- step_apart(Qs, Q, 1), step_safe(Qs).
step_apart([], _, _).
step_apart([Q1|Qs], Q, D) :-
        apart(Q #\= Q1), apart(Q #\= Q1 + D), apart(Q #\= Q1 - D),
        D1 is D + 1,
        step_apart(Qs, Q, D1).

% Brute force: every assignment from the domains' values in the order
% Ord (lexicographic, leftmost first), kept when every constraint holds.
step_brute(P, Ord, Sols) :-
        step_shape(P, Doms, Check),
        findall(Vs, ( step_assign(Doms, Ord, Vs), call(Check, Vs) ), Sols).

step_shape(queens(N), Doms, queens_hold) :-
        length(Doms, N), step_fill(Doms, 1, N).
step_shape(diffs(Ds, Cs), Doms, diffs_hold(Cs)) :-
        step_values(Ds, Doms).
step_shape(neqs(Ds, Cs), Doms, neqs_hold(Cs)) :-
        step_values(Ds, Doms).

step_fill([], _, _).
step_fill([D|Ds], L, H) :- numlist_(L, H, D), step_fill(Ds, L, H).

step_values([], []).
step_values([D|Ds], [Vs|Vss]) :-
        findall(V, ( V in D, fd_size(V, S), S \== sup, indomain(V) ), Vs),
        step_values(Ds, Vss).

numlist_(L, H, []) :- L > H, !.
numlist_(L, H, [L|Xs]) :- L1 is L + 1, numlist_(L1, H, Xs).

step_assign([], _, []).
step_assign([D|Ds], Ord, [V|Vs]) :-
        ( Ord == up -> member_(V, D) ; reverse_(D, [], R), member_(V, R) ),
        step_assign(Ds, Ord, Vs).

reverse_([], A, A).
reverse_([X|Xs], A, R) :- reverse_(Xs, [X|A], R).

queens_hold(Qs) :- queens_hold(Qs, 1).
queens_hold([], _).
queens_hold([Q|Qs], _) :- queens_apart(Qs, Q, 1), queens_hold(Qs, 1).
queens_apart([], _, _).
queens_apart([Q1|Qs], Q, D) :-
        Q =\= Q1, Q =\= Q1 + D, Q =\= Q1 - D,
        D1 is D + 1,
        queens_apart(Qs, Q, D1).

diffs_hold(Cs, Vs) :-
        \+ ( member_(I-J-C, Cs), nth0_(I, Vs, X), nth0_(J, Vs, Y), X =:= Y + C ).

neqs_hold(Cs, Vs) :-
        \+ ( member_(I-J, Cs), nth0_(I, Vs, X), nth0_(J, Vs, Y), X =:= Y ).
