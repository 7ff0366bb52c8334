% B #<=> (X Rel Y) and (X Rel Y) #<=> B with plain sides (a variable or an
% integer each): the comparison's propagator takes B as its own 0/1
% variable, and a clause's compiled constraint goes through the short
% native posting when B is a 0/1 variable already.  Each formula of the
% table runs three ways on the same setup of X, Y and B: compiled in its
% clause, called through call/1, and read the general way (a fresh 0/1
% variable for the comparison and bool/4 for the equivalence); all three
% must give the same domains after posting, after B is then fixed to 1
% and to 0, the same solutions, the same failure or the same error.

:- use_module(library(clpfd)).
:- include('shared/reified_general.pl').

% ---- The formulas ----

% formula(Name, X, Y, B, Goal): Goal as this file's clause c/5 compiles
% it.
formula(eq_left, X, Y, B, B #<=> (X #= Y)).
formula(eq_right, X, Y, B, (X #= Y) #<=> B).
formula(ne_left, X, Y, B, B #<=> (X #\= Y)).
formula(ne_right, X, Y, B, (X #\= Y) #<=> B).
formula(le_left, X, Y, B, B #<=> (X #=< Y)).
formula(le_right, X, Y, B, (X #=< Y) #<=> B).
formula(ge_left, X, Y, B, B #<=> (X #>= Y)).
formula(ge_right, X, Y, B, (X #>= Y) #<=> B).
formula(lt_left, X, Y, B, B #<=> (X #< Y)).
formula(lt_right, X, Y, B, (X #< Y) #<=> B).
formula(gt_left, X, Y, B, B #<=> (X #> Y)).
formula(gt_right, X, Y, B, (X #> Y) #<=> B).
formula(eq_three, X, _, B, B #<=> (X #= 3)).
formula(le_three, X, _, B, (X #=< 3) #<=> B).
formula(eq_top, X, _, B, B #<=> (X #= 268435455)).
formula(lt_top, X, _, B, (X #< 268435455) #<=> B).
formula(eq_big, X, _, B, B #<=> (X #= 1099511627776)).

c(eq_left, X, Y, B) :- B #<=> (X #= Y).
c(eq_right, X, Y, B) :- (X #= Y) #<=> B.
c(ne_left, X, Y, B) :- B #<=> (X #\= Y).
c(ne_right, X, Y, B) :- (X #\= Y) #<=> B.
c(le_left, X, Y, B) :- B #<=> (X #=< Y).
c(le_right, X, Y, B) :- (X #=< Y) #<=> B.
c(ge_left, X, Y, B) :- B #<=> (X #>= Y).
c(ge_right, X, Y, B) :- (X #>= Y) #<=> B.
c(lt_left, X, Y, B) :- B #<=> (X #< Y).
c(lt_right, X, Y, B) :- (X #< Y) #<=> B.
c(gt_left, X, Y, B) :- B #<=> (X #> Y).
c(gt_right, X, Y, B) :- (X #> Y) #<=> B.
c(eq_three, X, _, B) :- B #<=> (X #= 3).
c(le_three, X, _, B) :- (X #=< 3) #<=> B.
c(eq_top, X, _, B) :- B #<=> (X #= 268435455).
c(lt_top, X, _, B) :- (X #< 268435455) #<=> B.
c(eq_big, X, _, B) :- B #<=> (X #= 1099511627776).

% setup(Name, X, Y, B): the bindings the formula is posted on.
setup(open, X, 3, B) :- X in 0..5, B in 0..1.
setup(entailed, 3, 3, B) :- B in 0..1.
setup(disentailed, X, 3, B) :- X in 4..6, B in 0..1.
setup(holes, X, 4, B) :- X in {1,3,5,7}, B in 0..1.
setup(holes_hit, X, 3, B) :- X in {1,3,5,7}, B in 0..1.
setup(two_vars, X, Y, B) :- X in 0..4, Y in 2..6, B in 0..1.
setup(two_vars_apart, X, Y, B) :- X in 0..2, Y in 5..6, B in 0..1.
setup(b_one, X, Y, 1) :- X in 0..4, Y in 2..6.
setup(b_zero, X, Y, 0) :- X in 0..4, Y in 2..6.
setup(b_two, X, 3, 2) :- X in 0..4.
setup(b_atom, X, 3, foo) :- X in 0..4.
setup(b_fresh, X, 3, _) :- X in 0..4.
setup(b_wide, X, 3, B) :- X in 0..4, B in -3..0.
setup(b_outside, X, 3, B) :- X in 0..4, B in 5..6.
setup(x_fresh, _, 3, B) :- B in 0..1.
setup(x_frozen, X, 3, B) :- freeze(X, true), X in 0..4, B in 0..1.
setup(x_atom, foo, 3, B) :- B in 0..1.
setup(x_float, 2.5, 3, B) :- B in 0..1.
setup(y_top, X, 268435455, B) :- X in 268435450..sup, B in 0..1.
setup(y_bottom, X, -268435456, B) :- X in inf.. -268435450, B in 0..1.
setup(y_big, X, 1099511627776, B) :- X in 0..4, B in 0..1.
setup(y_big_open, X, 1099511627776, B) :- X in 0..sup, B in 0..1.
setup(y_below, X, -268435457, B) :- X in inf..0, B in 0..1.
% The constant at and just past the ends of X's domain: at an end the
% first run decides nothing (the posting makes it itself), past an end
% it decides B.
setup(at_low, X, 0, B) :- X in 0..5, B in 0..1.
setup(at_high, X, 5, B) :- X in 0..5, B in 0..1.
setup(past_low, X, -1, B) :- X in 0..5, B in 0..1.
setup(past_high, X, 6, B) :- X in 0..5, B in 0..1.
setup(two_values, X, 4, B) :- X in 4..5, B in 0..1.
setup(x_bound_y_open, 3, Y, B) :- Y in 0..5, B in 0..1.
setup(x_bound_y_apart, 7, Y, B) :- Y in 0..5, B in 0..1.
setup(aliased_xy, X, X, B) :- X in 0..4, B in 0..1.
setup(aliased_bx, B, 1, B) :- B in 0..1.
setup(aliased_by, X, B, B) :- X in 0..4, B in 0..1.

% ---- Running a formula three ways ----

% outcome(+Name, +Setup, +Way, -Out): what posting the formula on the
% setup does, run Way (compiled, called, general), as a ground term.
outcome(Name, Setup, Way, Out) :-
        setup(Setup, X, Y, B),
        formula(Name, X, Y, B, G),
        Vs = [X, Y, B],
        (   catch(run(Way, Name, X, Y, B, G), E, true) ->
            (   var(E) -> observe(Vs, B, Obs), Out0 = done(Obs) ; Out0 = error(E) )
        ;   Out0 = failed
        ),
        copy_term(Out0, Out),
        term_variables(Out, Ws),
        name_vars(Ws, 0).

run(compiled, Name, X, Y, B, _) :- c(Name, X, Y, B).
run(called, _, _, _, _, G) :- call(G).
run(general, _, _, _, _, G) :- general(G).

% doms(+Vars, -Doms) (for shared/reified_general.pl): each variable's
% domain and size.
doms([], []).
doms([X|Xs], [D|Ds]) :-
        (   nonvar(X) -> D = X
        ;   fd_var(X) -> fd_dom(X, R), fd_size(X, S), D = R/S
        ;   D = plain
        ),
        doms(Xs, Ds).

all_the_same(Name, Setup) :-
        outcome(Name, Setup, general, Want),
        forall(mem(Way, [compiled, called]),
               (   outcome(Name, Setup, Way, Got),
                   (   Got == Want -> true
                   ;   format(user_error, "~w on ~w, ~w: expected ~q, got ~q~n",
                              [Name, Setup, Way, Want, Got]),
                       fail
                   )
               )).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

test(reified_as_the_general_reading) :-
        \+ ( formula(Name, _, _, _, _), setup(Setup, _, _, _),
             \+ all_the_same(Name, Setup) ).

% ---- Which path is taken ----

% The compiled clause and the call post one item, the comparison's, for a
% 0/1 variable B; the front end restricts a B that is not one yet: the
% answers are the same either way.
test(one_item_posted) :-
        forall(mem(Way, [compiled, called]),
               (   X in 0..5, B in 0..1,
                   fd_statistics(constraints, _),
                   run(Way, eq_three, X, _, B, B #<=> (X #= 3)),
                   fd_statistics(constraints, N),
                   (   N == 1 -> true
                   ;   format(user_error, "~w: ~w items posted~n", [Way, N]), fail
                   ),
                   X = 3, B == 1
               )).

% The compiled form tries the native posting first for every comparison
% but #\= (whose negation is a second item); a constant past the range is
% left to the front end.
:- dynamic compiled/2.
:- forall(formula(Name, X, Y, B, G),
          (   clpfd:compiled_goal(G, E) -> assertz(compiled(Name, E)) ; true )).

test(compiled_through_native_posting) :-
        forall(formula(Name, _, _, _, _),
               (   compiled(Name, E),
                   (   sub_goal('$fd_post_iff'(_, _, _, _, _, _), E) -> Got = native ; Got = front_end ),
                   (   sub_atom(Name, 0, 2, _, ne) -> Want = front_end ; Want = native ),
                   (   Got == Want -> true
                   ;   format(user_error, "~w: expected ~w, got ~w~n", [Name, Want, Got]), fail
                   )
               ;   \+ compiled(Name, _), Name == eq_big
               )).

sub_goal(G, T) :- nonvar(T), T = G, !.
sub_goal(G, T) :- compound(T), T =.. [_|As], mem(A, As), sub_goal(G, A), !.
test(front_end_restricts_b) :-
        X in 0..5,
        c(eq_three, X, _, B),
        fd_dom(B, D), D == (0..1),
        B = 0, fd_dom(X, DX), DX == (0..2)\/(4..5).

% Many postings in one clause body, the heap growing under them, and
% backtracking over the postings.
test(many_postings) :-
        length(Xs, 400), domain(Xs, 0, 9),
        post_all(Xs, Bs),
        sum(Bs, #=, S),
        fd_dom(S, DS), DS == (0..400),
        \+ \+ ( Xs = [3, 4|_], Bs = [1, 0|_], fd_min(S, 1) ),
        Xs = [X1|_], X1 \== 3, Bs = [B1|_], var(B1),
        B1 = 1, X1 == 3.

% A posting that makes its own first run, undone by backtracking past a
% choicepoint and made again: each time the item wakes on X and B alike,
% and nothing of it is left after the choicepoint.
test(own_run_past_a_choicepoint) :-
        forall(mem(Way, [compiled, called]),
               (   X in 0..5, B in 0..1,
                   (   run(Way, eq_three, X, _, B, B #<=> (X #= 3)),
                       fd_degree(X, 1),
                       \+ \+ ( X = 3, B == 1 ),
                       \+ \+ ( B = 0, fd_dom(X, D0), D0 == (0..2)\/(4..5) ),
                       fail
                   ;   true
                   ),
                   fd_degree(X, 0), fd_degree(B, 0),
                   run(Way, eq_three, X, _, B, B #<=> (X #= 3)),
                   fd_degree(X, 1),
                   B = 1, X == 3
               )).

post_all([], []).
post_all([X|Xs], [B|Bs]) :- B in 0..1, c(eq_three, X, _, B), post_all(Xs, Bs).
