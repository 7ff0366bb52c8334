% domain([B], 0, 1) followed by B #<=> (X #= Y) or (X #= Y) #<=> B in a
% clause body, as a reified count writes them: the clause makes B's
% domain and posts the item in one native call when B is a plain
% variable, and runs the two goals the general way for any other
% binding.  Each pair of the table runs three ways on the same setup of
% X, Y and B: compiled in its clause, called through call/1 (never
% compiled), and read the general way (domain/3, then a fresh 0/1
% variable for the comparison and bool/4 for the equivalence); all three
% must give the same domains after posting, after B is then fixed to 1
% and to 0, the same solutions, the same failure or the same error, and
% the first two the same counts of items and prunings.

:- use_module(library(clpfd)).
:- include('shared/reified_general.pl').

% ---- The pairs ----

% pair(Name, X, Y, B, Formula): the formula that follows domain([B], 0, 1).
pair(left, X, Y, B, B #<=> (X #= Y)).
pair(right, X, Y, B, (X #= Y) #<=> B).
pair(three, X, _, B, B #<=> (X #= 3)).
pair(top, X, _, B, (X #= 268435455) #<=> B).
pair(bottom, X, _, B, B #<=> (X #= -268435456)).
pair(followed, X, Y, B, B #<=> (X #= Y)).

c(left, X, Y, B) :- domain([B], 0, 1), B #<=> (X #= Y).
c(right, X, Y, B) :- domain([B], 0, 1), (X #= Y) #<=> B.
c(three, X, _, B) :- domain([B], 0, 1), B #<=> (X #= 3).
c(top, X, _, B) :- domain([B], 0, 1), (X #= 268435455) #<=> B.
c(bottom, X, _, B) :- domain([B], 0, 1), B #<=> (X #= -268435456).
% With goals after the pair, which the expansion keeps in order.
c(followed, X, Y, B) :- domain([B], 0, 1), B #<=> (X #= Y), true, X #\= 100.

% setup(Name, X, Y, B): the bindings the pair is posted on.
setup(open, X, 3, _) :- X in 0..5.
setup(two_vars, X, Y, _) :- X in 0..4, Y in 2..6.
setup(two_vars_apart, X, Y, _) :- X in 0..2, Y in 5..6.
setup(x_fresh, _, 3, _).
setup(x_y_fresh, _, _, _).
setup(y_fresh, X, _, _) :- X in 0..4.
setup(holes, X, 4, _) :- X in {1,3,5,7}.
setup(holes_hit, X, 3, _) :- X in {1,3,5,7}.
% The value at and just past the ends of X's domain.
setup(at_low, X, 0, _) :- X in 0..5.
setup(at_high, X, 5, _) :- X in 0..5.
setup(past_low, X, -1, _) :- X in 0..5.
setup(past_high, X, 6, _) :- X in 0..5.
setup(one_value, X, 4, _) :- X in 4..4.
setup(x_at_top, X, _, _) :- X in 268435450..sup.
setup(x_at_bottom, X, _, _) :- X in inf.. -268435450.
setup(x_bound, 3, Y, _) :- Y in 0..5.
setup(x_bound_apart, 7, Y, _) :- Y in 0..5.
setup(x_atom, foo, 3, _).
setup(x_frozen, X, 3, _) :- freeze(X, true), X in 0..4.
setup(y_big, X, 1099511627776, _) :- X in 0..4.
setup(y_atom, X, foo, _) :- X in 0..4.
% B not a plain variable: bound, constrained, or with a goal.
setup(b_one, X, 3, 1) :- X in 0..4.
setup(b_zero, X, 3, 0) :- X in 0..4.
setup(b_two, X, 3, 2) :- X in 0..4.
setup(b_atom, X, 3, foo) :- X in 0..4.
setup(b_boolean, X, 3, B) :- X in 0..4, B in 0..1.
setup(b_wide, X, 3, B) :- X in 0..4, B in -3..5.
setup(b_one_left, X, 3, B) :- X in 0..4, B in 1..7.
setup(b_outside, X, 3, B) :- X in 0..4, B in 5..6.
setup(b_frozen, X, 3, B) :- X in 0..4, freeze(B, true).
% The same variable twice.
setup(aliased_xy, X, X, _) :- X in 0..4.
setup(aliased_bx, B, 1, B).
setup(aliased_bx_bool, B, 1, B) :- B in 0..1.
setup(aliased_by, X, B, B) :- X in 0..4.

% ---- Running a pair three ways ----

% outcome(+Name, +Setup, +Way, -Out): what posting the pair on the setup
% does, run Way (compiled, called, general), as a ground term.
outcome(Name, Setup, Way, Out) :-
        setup(Setup, X, Y, B),
        pair(Name, X, Y, B, G),
        Vs = [X, Y, B],
        fd_statistics(constraints, _),
        fd_statistics(prunings, _),
        (   catch(run(Way, Name, X, Y, B, G), E, true) ->
            (   var(E) ->
                fd_statistics(constraints, NC), fd_statistics(prunings, NP),
                observe(Vs, B, Obs), Out0 = done(NC, NP, Obs)
            ;   Out0 = error(E)
            )
        ;   Out0 = failed
        ),
        copy_term(Out0, Out),
        term_variables(Out, Ws),
        name_vars(Ws, 0).

run(compiled, Name, X, Y, B, _) :- c(Name, X, Y, B).
run(called, Name, _, _, B, G) :- call(( domain([B], 0, 1), G, rest(Name, G) )).
run(general, Name, _, _, B, G) :- domain([B], 0, 1), general(G), rest(Name, G).

rest(followed, _ #<=> (X #= _)) :- !, true, X #\= 100.
rest(_, _).

% doms(+Vars, -Doms) (for shared/reified_general.pl): each variable's
% domain, size and count of items, so that the paths must leave the item
% on the same variables.
doms([], []).
doms([X|Xs], [D|Ds]) :-
        (   nonvar(X) -> D = X
        ;   fd_var(X) -> fd_dom(X, R), fd_size(X, S), fd_degree(X, N), D = R/S/N
        ;   D = plain
        ),
        doms(Xs, Ds).

% The general reading posts an item more (bool/4's) than the other two,
% so the counts are compared between the compiled clause and the call.
all_the_same(Name, Setup) :-
        outcome(Name, Setup, general, General),
        outcome(Name, Setup, called, Called),
        outcome(Name, Setup, compiled, Compiled),
        same(Name, Setup, called, General, Called, without_counts),
        same(Name, Setup, compiled, Called, Compiled, with_counts).

same(Name, Setup, Way, Want0, Got0, Counts) :-
        counts(Counts, Want0, Want),
        counts(Counts, Got0, Got),
        (   Got == Want -> true
        ;   format(user_error, "~w on ~w, ~w: expected ~q, got ~q~n", [Name, Setup, Way, Want, Got]),
            fail
        ).

counts(without_counts, done(_, _, Obs), done(Obs)) :- !.
counts(_, Out, Out).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

test(pair_as_the_general_reading) :-
        \+ ( pair(Name, _, _, _, _), setup(Setup, _, _, _),
             \+ all_the_same(Name, Setup) ).

% ---- The posting's own first run against the loop's ----

% An undecided equality with B holding 0 and 1 prunes nothing at its
% first run, which the posting makes itself, outside the propagation
% loop.  Against the same item posted by eq_iff/3, whose first run the
% loop makes: every pair of the table, compiled and called, and the item
% posted directly ($fd_post_iff/6, B constrained already), on every setup
% whose X, Y and B the item takes, must give the same outcome and the
% same counters, the posting left behind a choicepoint.
test(first_run_alone_as_in_the_loop) :-
        \+ ( setup(Setup, X, Y, B), item_takes(X, Y, B),
             mem(Name-Way, [left-compiled, right-compiled, left-called, right-called,
                            direct-called]),
             \+ alone_as_in_the_loop(Name, Setup, Way) ).

% Sides a variable or a small integer, B a plain variable, all apart.
item_takes(X, Y, B) :-
        var(X), var(B), \+ fd_var(B), \+ frozen_goal(B),
        ( var(Y) ; integer(Y), Y >= -268435456, Y =< 268435455 ),
        X \== Y, X \== B, Y \== B.

frozen_goal(B) :- frozen(B, G), G \== true.

alone_as_in_the_loop(Name, Setup, Way) :-
        counted_outcome(loop, Setup, called, Loop),
        counted_outcome(Name, Setup, Way, Alone),
        same(Name, Setup, Way, Loop, Alone, with_counts).

% counted_outcome(+Name, +Setup, +Way, -Out): outcome/4 with every
% counter, the pair posted past a choicepoint left open.
counted_outcome(Name, Setup, Way, Out) :-
        setup(Setup, X, Y, B),
        (   pair(Name, X, Y, B, G) -> true ; G = (B #<=> (X #= Y)) ),
        Vs = [X, Y, B],
        Keys = [constraints, prunings, resumptions, entailments, backtracks],
        counters(Keys, _),
        (   catch(( counted_run(Name, Way, X, Y, B, G), ( true ; fail ) ), E, true) ->
            (   var(E) ->
                counters(Keys, Ns), observe(Vs, B, Obs), Out0 = done(Ns, Obs)
            ;   Out0 = error(E)
            )
        ;   Out0 = failed
        ),
        copy_term(Out0, Out),
        term_variables(Out, Ws),
        name_vars(Ws, 0).

counted_run(loop, _, X, Y, B, _) :- !,
        domain([B], 0, 1),
        clpfd:eq_iff(X, Y, B).
counted_run(direct, _, X, Y, B, _) :- !,
        domain([B], 0, 1),
        clpfd:'$fd_post_iff'(eq_iff(X, Y, B), eq_iff(X, _, Y, _, B, _, _, 0), clpfd:g, [], 0, R),
        (   R =:= 0 -> true ; clpfd:evaluate ).
counted_run(Name, Way, X, Y, B, G) :- run(Way, Name, X, Y, B, G).

counters([], []).
counters([K|Ks], [N|Ns]) :- fd_statistics(K, N), counters(Ks, Ns).

% ---- Which path is taken ----

% Every pair of the table compiles into the one native call; a pair that
% differs from the shape in any part keeps the two goals' own forms.
compiled_form(Clause, Body) :-
        clpfd:expand_clause(Clause, user, (_ :- Body)).

test(pairs_compiled_into_one_call) :-
        forall(mem(Clause, [ (h(X, B) :- domain([B], 0, 1), B #<=> (X #= 3)),
                             (h(X, B) :- domain([B], 0, 1), (X #= 3) #<=> B, true) ]),
               (   compiled_form(Clause, Body),
                   sub_goal('$fd_post_eq_iff_fresh'(_, _, _, _), Body),
                   \+ sub_goal('$fd_domain_fresh'(_, _, _), Body)
               )),
        forall(mem(Clause, [ (h(X, B) :- domain([B], 0, 2), B #<=> (X #= 3)),
                             (h(X, B, C) :- domain([B, C], 0, 1), B #<=> (X #= 3)),
                             (h(X, B, C) :- domain([C], 0, 1), B #<=> (X #= 3)),
                             (h(X, B) :- domain([B], 0, 1), B #<=> (X #\= 3)),
                             (h(X, B) :- domain([B], 0, 1), B #<=> (X #< 3)),
                             (h(B) :- domain([B], 0, 1), B #<=> (B #= 3)),
                             (h(X, B) :- domain([B], 0, 1), B #<=> (X #= B)),
                             (h(X, B) :- domain([B], 0, 1), B #<=> (X #= 1099511627776)) ]),
               (   compiled_form(Clause, Body) ->
                   \+ sub_goal('$fd_post_eq_iff_fresh'(_, _, _, _), Body)
               ;   true
               )).

sub_goal(G, T) :- nonvar(T), T = G, !.
sub_goal(G, T) :- compound(T), T =.. [_|As], mem(A, As), sub_goal(G, A), !.

% One item posted and one pruning (B's domain) counted, as by the two
% goals; the posting makes its own first run and leaves no choicepoint.
test(one_item_posted) :-
        X in 0..5,
        fd_statistics(constraints, _), fd_statistics(prunings, _),
        c(three, X, _, B),
        fd_statistics(constraints, N), fd_statistics(prunings, P),
        N == 1, P == 1,
        fd_dom(B, DB), DB == (0..1),
        X = 3, B == 1.

% Posted, undone by backtracking past a choicepoint and posted again:
% each time the item wakes on X and B alike, and nothing of it, B's
% domain included, is left after the choicepoint.
test(posted_past_a_choicepoint) :-
        forall(mem(Way, [compiled, called]),
               (   X in 0..5,
                   (   run(Way, three, X, _, B, B #<=> (X #= 3)),
                       fd_degree(X, 1),
                       \+ \+ ( X = 3, B == 1 ),
                       \+ \+ ( B = 0, fd_dom(X, D0), D0 == (0..2)\/(4..5) ),
                       fail
                   ;   true
                   ),
                   fd_degree(X, 0), var(B), \+ fd_var(B),
                   run(Way, three, X, _, B, B #<=> (X #= 3)),
                   fd_degree(X, 1),
                   B = 1, X == 3
               )).

% Many pairs in a loop, the heap growing under them, a sum over the B's
% and backtracking over the postings.
test(many_postings) :-
        length(Xs, 400), domain(Xs, 0, 9),
        post_all(Xs, Bs),
        sum(Bs, #=, S),
        fd_dom(S, DS), DS == (0..400),
        \+ \+ ( Xs = [3, 4|_], Bs = [1, 0|_], fd_min(S, 1) ),
        Xs = [X1|_], X1 \== 3, Bs = [B1|_], var(B1),
        B1 = 1, X1 == 3.

post_all([], []).
post_all([X|Xs], [B|Bs]) :- c(three, X, _, B), post_all(Xs, Bs).

% The run that a posting makes itself skips the check of the item's state
% only when the state holds the item's own variables: a state passed
% with anything else in a variable's place is still refused.
test(state_of_other_variables_checked) :-
        X in 0..5, B in 0..1,
        catch(( clpfd:'$fd_post_iff'(eq_iff(X, 3, B), eq_iff(foo, _, 3, _, B, _, _, 0), clpfd:g, [], 0, R),
                % R = 1 (the heap at its soft limit): the caller's run
                ( R =:= 0 -> true ; clpfd:evaluate )
              ),
              error(E, _), true),
        nonvar(E), E = domain_error(global_constraint_state, _).
