% A stress of CPU-time limits cutting enumerations: round after round,
% a search runs under time_out/3 with a limit of 1 to 1000 ms, and the
% limit passes wherever the search happens to be: deep in a chain that
% leaves a choicepoint per step, building and keeping big terms, binding
% many older variables (heap cells, environment slots bound under a
% choicepoint that is then cut, the round's own variables with freeze/2,
% dif/2 and domain attributes), waking freeze/2, dif/2 and when/2 goals,
% or labeling finite-domain variables.  A search ends, when it ends
% before the limit, by succeeding, failing or raising a ball of its own,
% drawn per round so that rounds end on both sides of the limit.  The
% search runs bare, inside findall/3, \+, call_cleanup/2 or a time_out/3
% of its own, or with findall/3 or a catch/3 of the ball between it and
% the limit.  Before the search a round may bind variables of an
% environment under a choicepoint that it then cuts, leaving trail
% entries for cells that other environments take next.
%
% Rounds run in blocks of 1 to 20, a block either a failure-driven loop
% (each round building the stacks of the round before again) or a
% recursive loop that keeps each round's variables and a term of its own
% and checks them again on the way back.
%
% Every round checks its outcome: time_out, or what the search does when
% it ends in time (with the answer it must give); the ball reaching the
% catch around the round; no timer left armed ('$stop_timer_a'(off)
% succeeds when none is); call_cleanup/2's clean-up run once its goal
% began; and the round's
% variables unbound with their attributes as they were, wherever the
% outcome undoes bindings.  The process exits with status 3 when an
% exception the search does not raise reached the round's catch, 4 when
% a round's outcome was wrong (named), 5 when an exception came after the
% round had ended, 6 when one passed the round's catch (the last round is
% named), 7 when a term a recursive block kept was found changed, 8 when
% a round failed (each either succeeds or halts), and 1
% (the runtime's report of an uncaught exception) when one passed the
% outermost catch too.
%
%   qemu-i386 build/prolog_main tools/timeout_enumeration_stress.pl
%
% Environment: STRESS_ROUNDS (default 2000), STRESS_SEED (default 1),
% STRESS_ID (a name for the lines printed), STRESS_MAX_LIMIT (the longest
% limit in ms, default 1000), STRESS_SHAPES (the shapes to draw from, as
% cp,fd: default all of cp, heap, trail, atts, mix, fd), STRESS_WRAPS (the
% wrappings, as 0,4: default 0 to 6, see attempt/6), STRESS_TALLY (set:
% print how often each shape and wrapping ended each way).  Run it with
% TRELIX_GC_TORTURE=250 (and other intervals, with check) too, and several
% copies with different seeds at a time; `make timeout-enumeration` does.

:- use_module(library(timeout)).
:- use_module(library(system)).
:- use_module(library(clpfd)).

env_number(Name, Default, N) :-
        (   environ(Name, A) -> atom_number(A, N)
        ;   N = Default
        ).

env_list(Name, Default, L) :-
        (   environ(Name, A) ->
            atom_concat('[', A, A1), atom_concat(A1, ']', A2), term_to_atom(L, A2)
        ;   L = Default
        ).

main :-
        env_number('STRESS_ROUNDS', 2000, Rounds),
        env_number('STRESS_SEED', 1, Seed),
        env_number('STRESS_MAX_LIMIT', 1000, MaxLimit),
        env_list('STRESS_SHAPES', [cp, heap, trail, atts, mix, fd], Shapes),
        env_list('STRESS_WRAPS', [0, 1, 2, 3, 4, 5, 6], Wraps),
        (   environ('STRESS_ID', Id) -> true ; Id = stress ),
        bb_put(stress_id, Id),
        bb_put(seed, Seed),
        bb_put(max_limit, MaxLimit),
        bb_put(shapes, Shapes),
        bb_put(wraps, Wraps),
        bb_put(loops, l(0, 0)),
        bb_put(round_done, 0),
        blocks(1, Rounds),
        bb_get(loops, l(F, R)),
        format("~w: ~d rounds clean (~d in failure-driven blocks, ~d in recursive ones)~n", [Id, Rounds, F, R]),
        (   environ('STRESS_TALLY', _) -> print_tally ; true ).

% ---- Rounds ----

blocks(I, N) :- I > N, !.
blocks(I, N) :-
        random_below(2, Loop),
        random_below(20, B0),
        Last is min(N, I + B0),
        catch(block(Loop, I, Last), E, escaped_rounds(E)),
        I1 is Last + 1,
        blocks(I1, N).

block(0, I, Last) :-
        (   count_between(I, Last, J),
            round_or_halt(J, _),
            count_loop(0),
            fail
        ;   true
        ).
block(1, I, Last) :-
        recursive_rounds(I, Last).

recursive_rounds(I, Last) :- I > Last, !.
recursive_rounds(I, Last) :-
        round_or_halt(I, Keep),
        count_loop(1),
        I1 is I + 1,
        recursive_rounds(I1, Last),
        kept_intact(Keep).

count_loop(Loop) :-
        bb_get(loops, l(F, R)),
        (   Loop =:= 0 -> F1 is F + 1, R1 = R
        ;   F1 = F, R1 is R + 1
        ),
        bb_put(loops, l(F1, R1)).

% A round either succeeds or halts: a round that fails has lost its
% way back (a failure reached a choicepoint older than the round's).
% Backtracking into a round that succeeded (a failure-driven block's
% next round) is no failure; the choicepoints a round leaves stay.
round_or_halt(I, Keep) :-
        round(I, Keep),
        bb_put(round_done, I).
round_or_halt(I, _) :-
        (   bb_get(round_done, I) -> fail
        ;   bb_get(stress_id, Id),
            bb_get(last, Last),
            format(user_error, "~w: ~q: the round failed~n", [Id, Last]),
            halt(8)
        ).

% round(+I, -Keep): one round; Keep is what a recursive block checks
% again on its way back: the round's variables as the round left them
% and a term made before the round.
round(I, kept(I, Olds, Snapshot, Big)) :-
        draw(Round),
        Round = r(Shape, Mode, Wrap, T, _, Prelim, _, _, _, NOlds),
        bb_put(last, round(I, Round)),
        make_olds(NOlds, Olds),
        big_term(I, Big),
        bb_put(started, no),
        bb_put(cleaned, no),
        bb_put(leaves, 0),
        prelim(Prelim, I, Round, Olds, Out, Ans),
        catch(round_over(I, Round, Olds, Out, Ans), E, escaped_after(I, Round, E)),
        snapshot(Olds, Snapshot),
        tally(Shape/Mode/Wrap/T, Out).

% The preliminaries: none; bindings of an environment's variables under a
% choicepoint that is then cut, the environment gone before the search;
% and the same with the environment still standing around the search.
prelim(0, _, Round, Olds, Out, Ans) :-
        attempt_caught(Round, Olds, Out, Ans).
prelim(1, I, Round, Olds, Out, Ans) :-
        stale_frame(I),
        attempt_caught(Round, Olds, Out, Ans).
prelim(2, I, Round, Olds, Out, Ans) :-
        alt(I),
        bind_ten(I, A1,A2,A3,A4,A5,A6,A7,A8,A9,A10),
        bind_ten(I, B1,B2,B3,B4,B5,B6,B7,B8,B9,B10),
        !,
        attempt_caught(Round, Olds, Out, Ans),
        twenty(I, A1,A2,A3,A4,A5,A6,A7,A8,A9,A10, B1,B2,B3,B4,B5,B6,B7,B8,B9,B10).

attempt_caught(r(Shape, Mode, Wrap, T, T2, _, C, D, K, _), Olds, Out, Ans) :-
        Search = search(Shape, Mode, C, D, K, Olds),
        catch(attempt(Wrap, Search, T, T2, Out0, Ans), E, Out0 = caught(E)),
        Out = Out0.

% attempt(+Wrap, +Search, +T, +T2, -Out, -Ans): the search under a limit
% of T ms, wrapped:
%   0  bare
%   1  inside findall/3 (Ans the list of answers)
%   2  inside \+
%   3  inside call_cleanup/2 (the clean-up must have run after, once
%      the goal began: a limit may pass before call_cleanup/2 is reached,
%      a whole-heap collection under torture taking longer than it)
%   4  inside a time_out/3 of its own, of T2 ms (Out is Outer/Inner)
%   5  findall/3 around time_out/3 (Out the list of results)
%   6  a catch/3 of the search's ball between it and the limit
attempt(0, S, T, _, Out, Ans) :-
        (   time_out(call(S, Ans), T, R) -> Out = R ; Out = failed ).
attempt(1, S, T, _, Out, As) :-
        (   time_out(findall(A, call(S, A), As), T, R) -> Out = R ; Out = failed ).
attempt(2, S, T, _, Out, _) :-
        (   time_out(\+ call(S, _), T, R) -> Out = R ; Out = failed ).
attempt(3, S, T, _, Out, Ans) :-
        (   time_out(call_cleanup(( bb_put(started, yes), call(S, Ans) ), bb_put(cleaned, yes)), T, R) -> Out = R
        ;   Out = failed
        ).
attempt(4, S, T, T2, Out, Ans) :-
        (   time_out(time_out(call(S, Ans), T2, R2), T, R1) -> Out = R1/R2 ; Out = failed ).
attempt(5, S, T, _, Rs, _) :-
        findall(R-A, time_out(call(S, A), T, R), Rs).
attempt(6, S, T, _, Out, Ans) :-
        (   time_out(catch(call(S, Ans), deep(X), Ans = ball(X)), T, R) -> Out = R ; Out = failed ).

% The checks after a round, under a catch of their own: an exception
% raised here has passed the round's catch after the round was over.
round_over(I, Round, Olds, Out, Ans) :-
        Round = r(_, _, Wrap, _, _, _, _, _, _, _),
        (   ok(Round, Out, Ans) -> true
        ;   Out = caught(E), \+ E = deep(_) -> escaped(I, Round, E)
        ;   bad(I, Round, Out, wrong_outcome)
        ),
        (   timeout:'$stop_timer_a'(off) -> true
        ;   bad(I, Round, Out, left_armed)
        ),
        (   Wrap =:= 3, bb_get(started, yes), \+ bb_get(cleaned, yes) -> bad(I, Round, Out, clean_up_not_run)
        ;   true
        ),
        (   may_keep_bindings(Wrap, Out, Ans) -> olds_plain(Olds, Round, I, Out)
        ;   olds_intact(Olds, 0, Round, I, Out)
        ),
        (   I mod 200 =:= 0 ->
            bb_get(stress_id, Id), format("~w: round ~d~n", [Id, I]), flush_output
        ;   true
        ).

% A search that succeeded inside the limit keeps its bindings; every
% other outcome undoes them.
may_keep_bindings(0, success, _).
may_keep_bindings(3, success, _).
may_keep_bindings(4, success/success, _).
may_keep_bindings(6, success, Ans) :- \+ Ans = ball(_).

% olds_intact: every variable of the round unbound, its attribute as
% made (make_olds/2).
olds_intact([], _, _, _, _).
olds_intact([V|Vs], J, Round, I, Out) :-
        (   old_intact(J, V) -> true
        ;   bad(I, Round, Out, binding_not_undone(J, V))
        ),
        J1 is J + 1,
        olds_intact(Vs, J1, Round, I, Out).

old_intact(J, V) :-
        var(V),
        (   J mod 3 =:= 0 -> frozen(V, G), G \== true
        ;   J mod 3 =:= 1 -> \+ V = -1
        ;   fd_dom(V, Dom), Dom == 0..1000000
        ).

% olds_plain: what a search that kept its bindings may leave: integers
% (the steps bind them so) and variables.
olds_plain([], _, _, _).
olds_plain([V|Vs], Round, I, Out) :-
        (   ( var(V) ; integer(V) ) -> true
        ;   bad(I, Round, Out, binding_kept_wrong(V))
        ),
        olds_plain(Vs, Round, I, Out).

snapshot([], []).
snapshot([V|Vs], [S|Ss]) :-
        (   var(V) -> S = var ; S = V ),
        snapshot(Vs, Ss).

% kept_intact(+Keep): on a recursive block's way back, after the later
% rounds of the block ran above this one.
kept_intact(kept(I, Olds, Snapshot, Big)) :-
        (   snapshot(Olds, S), S == Snapshot,
            big_term(I, Big1), Big1 == Big
        ->  true
        ;   bb_get(stress_id, Id),
            format(user_error, "~w: round ~d: a kept term changed~n", [Id, I]),
            halt(7)
        ).

escaped(I, Round, E) :-
        bb_get(stress_id, Id),
        format(user_error, "~w: round ~d ~q: uncaught exception ~q~n", [Id, I, Round, E]),
        halt(3).

escaped_after(I, Round, E) :-
        bb_get(stress_id, Id),
        format(user_error, "~w: round ~d ~q: exception ~q after the round~n", [Id, I, Round, E]),
        halt(5).

escaped_rounds(E) :-
        bb_get(stress_id, Id),
        bb_get(last, Last),
        format(user_error, "~w: ~q: exception ~q past the round's catch~n", [Id, Last, E]),
        halt(6).

bad(I, Round, Out, What) :-
        bb_get(stress_id, Id),
        format(user_error, "~w: round ~d ~q: ~q (outcome ~q)~n", [Id, I, Round, What, Out]),
        halt(4).

% ---- What a round may end with ----

% ok(+Round, +Out, +Ans): Out (and the answer) is one the round may have:
% time_out always; otherwise what the search does when it ends, through
% the wrapping.
ok(r(S, M, W, _, _, _, C, D, K, _), Out, Ans) :-
        ok(W, S, M, C, D, K, Out, Ans).

ok(0, S, M, C, _, K, Out, Ans) :-
        (   Out == time_out -> true
        ;   M == succeed -> Out == success, answer_ok(S, C, Ans)
        ;   M == fail -> Out == failed
        ;   M == throw -> Out == caught(deep(K))
        ).
ok(1, S, M, C, D, K, Out, As) :-
        (   Out == time_out -> true
        ;   M == succeed -> Out == success, answers_ok(S, C, D, K, As)
        ;   M == fail -> Out == success, As == []
        ;   M == throw -> Out == caught(deep(K))
        ).
ok(2, _, M, _, _, K, Out, _) :-
        (   Out == time_out -> true
        ;   M == succeed -> Out == failed
        ;   M == fail -> Out == success
        ;   M == throw -> Out == caught(deep(K))
        ).
ok(3, S, M, C, D, K, Out, Ans) :-
        ok(0, S, M, C, D, K, Out, Ans).
ok(4, S, M, C, _, K, Out, Ans) :-
        (   Out = R1/_, R1 == time_out -> true
        ;   Out == success/time_out -> true
        ;   M == succeed -> Out == success/success, answer_ok(S, C, Ans)
        ;   M == fail -> Out == failed
        ;   M == throw -> Out == caught(deep(K))
        ).
ok(5, S, M, C, _, K, Out, _) :-
        (   Out = [R-_], R == time_out -> true
        ;   M == succeed -> Out = [R-A], R == success, answer_ok(S, C, A)
        ;   M == fail -> Out == []
        ;   M == throw -> Out == caught(deep(K))
        ).
ok(6, S, M, C, _, K, Out, Ans) :-
        (   Out == time_out -> true
        ;   M == succeed -> Out == success, answer_ok(S, C, Ans)
        ;   M == fail -> Out == failed
        ;   M == throw -> Out == success, Ans == ball(K)
        ).

answer_ok(fd, N, queens(Qs)) :- !, length(Qs, N), queens_ok(Qs).
answer_ok(_, C, Ans) :- Ans == found(C).

% Every answer of a search that succeeds from its K-th leaf on: one per
% leaf from the K-th of 2^D; every solution of N queens (their number
% known up to N = 10).
answers_ok(fd, N, _, _, As) :- !,
        As = [_|_],
        \+ ( member_(A, As), \+ answer_ok(fd, N, A) ),
        (   queens_count(N, Count) -> length(As, Count) ; true ).
answers_ok(S, C, D, K, As) :-
        length(As, L),
        L =:= (1 << D) - K + 1,
        \+ ( member_(A, As), \+ answer_ok(S, C, A) ).

queens_count(4, 2).
queens_count(5, 10).
queens_count(6, 4).
queens_count(7, 40).
queens_count(8, 92).
queens_count(9, 352).
queens_count(10, 724).

% ---- Drawing a round ----

% r(Shape, Mode, Wrap, T, T2, Prelim, C, D, K, NOlds): the search's shape,
% how it ends (forever, fail, succeed or throw), the wrapping, the limits,
% the preliminary, the chain's length C (for fd: the queens' or the
% pigeon-holes' number), the tree's depth D and the leaf K at which the
% search succeeds or raises, and the number of the round's variables.
draw(r(Shape, Mode, Wrap, T, T2, Prelim, C, D, K, NOlds)) :-
        bb_get(shapes, Shapes), pick(Shapes, Shape),
        pick([forever, fail, succeed, throw], Mode),
        bb_get(wraps, Wraps), pick(Wraps, Wrap),
        limit(T), limit(T2),
        random_below(3, Prelim),
        random_below(200, NOlds),
        draw_search(Shape, Mode, C, D, K).

draw_search(fd, Mode, N, 0, K) :- !,
        (   Mode == forever -> random_below(3, N0), N is N0 + 11
        ;   Mode == fail -> random_below(8, N0), N is N0 + 2
        ;   Mode == succeed -> random_below(17, N0), N is N0 + 4
        ;   random_below(5, N0), N is N0 + 4,
            queens_count(N, Count),
            random_below(Count, K0), K is K0 + 1
        ).
draw_search(_, Mode, C, D, K) :-
        log_uniform(16, C),
        (   Mode == forever -> random_below(20, D0), D is D0 + 24, K = 0
        ;   random_below(18, D),
            random_below(1 << D, K0), K is K0 + 1
        ).

% Limits from 1 to the longest, a third each from 1-10, 10-100 and
% 100-1000 ms.
limit(T) :-
        bb_get(max_limit, Max),
        random_below(3, Class),
        nth0_(Class, [1-10, 10-100, 100-1000], Lo-Hi),
        Span is Hi - Lo + 1,
        random_below(Span, T0),
        T is max(1, min(Max, Lo + T0)).

% A number from 1 to 2^Bits, as many of each bit length.
log_uniform(Bits, N) :-
        B is Bits + 1,
        random_below(B, L),
        Lo is 1 << L,
        random_below(Lo, N0),
        N is (Lo + N0) >> 1.

pick(L, X) :-
        length(L, N),
        random_below(N, I),
        nth0_(I, L, X).

% A linear congruential generator: reproducible from STRESS_SEED.
random_below(N, R) :-
        bb_get(seed, S0),
        S is (S0 * 1103515245 + 12345) mod 2147483648,
        bb_put(seed, S),
        R is (S >> 4) mod N.

% ---- The round's variables and kept term ----

% make_olds(+N, -Olds): N variables made before the search, a third each
% frozen, with a dif/2 and with a domain; the steps bind them (older than
% every choicepoint of the search) and the fd shape narrows the domains.
make_olds(N, Olds) :-
        length(Olds, N),
        attach_olds(Olds, 0).
attach_olds([], _).
attach_olds([V|Vs], J) :-
        (   J mod 3 =:= 0 -> freeze(V, old_woken(V))
        ;   J mod 3 =:= 1 -> dif(V, -1)
        ;   V in 0..1000000
        ),
        J1 is J + 1,
        attach_olds(Vs, J1).

old_woken(V) :-
        (   integer(V) -> true ; throw(bad_wake(V)) ).

domain_olds([], _, []).
domain_olds([V|Vs], J, Ds) :-
        (   J mod 3 =:= 2 -> Ds = [V|Ds1] ; Ds = Ds1 ),
        J1 is J + 1,
        domain_olds(Vs, J1, Ds1).

big_term(I, Big) :-
        big_term(0, I, Big).
big_term(100, _, []) :- !.
big_term(J, I, [f(I, J, abc, g(K))|Ts]) :-
        K is I * J,
        J1 is J + 1,
        big_term(J1, I, Ts).

% ---- The searches ----

% search(+Shape, +Mode, +C, +D, +K, +Olds, -Ans): a chain of C steps, a
% choicepoint each, then a tree of depth D, two branches a level, whose
% leaves fail, succeed from the K-th on (Ans = found(C)) or raise
% deep(K) at the K-th; a forever search has a tree too deep to end.
% Each step does its shape's work.  The fd shape: a chain of steps, then
% labeling.
search(fd, Mode, N, _, K, Olds, Ans) :- !,
        C is N * 20,
        chain(fd, 1, C, ctx(fd, 4, 4), none, [], _, Olds, Olds1, fd_search(Mode, N, K, Olds1, Ans)).
search(Shape, Mode, C, D, K, Olds, Ans) :-
        random_below(40, S0), S is S0 + 4,
        random_below(30, V0), V is V0 + 1,
        chain(Shape, 1, C, ctx(Mode, S, V), none, [], Acc, Olds, Olds1, tree(Shape, 0, D, K, ctx(Mode, S, V), Acc, Olds1, Ans)).

% chain(+Shape, +I, +C, +Ctx, +Prev, +Acc0, -Acc, +Olds0, -Olds, +Then):
% steps I to C, then calls Then with the last step's Prev, Acc and Olds.
chain(Shape, I, C, Ctx, Prev, Acc0, Acc, Olds0, Olds, Then) :-
        (   I > C ->
            Acc = Acc0, Olds = Olds0,
            then(Then, I, Prev, Acc0, Olds0)
        ;   alt(I),
            kind(Shape, I, Kind),
            step(Kind, I, Ctx, Prev, Next, Acc0, Acc1, Olds0, Olds1),
            I1 is I + 1,
            chain(Shape, I1, C, Ctx, Next, Acc1, Acc, Olds1, Olds, Then)
        ).

then(tree(Shape, Dp, D, K, Ctx, Acc, Olds, Ans), I, Prev, Acc, Olds) :-
        tree(Shape, I, Dp, D, K, Ctx, Prev, Acc, Olds, Ans).
then(fd_search(Mode, N, K, Olds, Ans), _, Prev, _, Olds) :-
        consume(Prev, -1),
        fd_search(Mode, N, K, Olds, Ans).

tree(_, _, Dp, D, K, ctx(Mode, S, _), _, Acc, _, Ans) :-
        Dp >= D, !,
        leaf(Mode, K, S, Acc, Ans).
tree(Shape, I, Dp, D, K, Ctx, Prev, Acc0, Olds0, Ans) :-
        branch(_),
        kind(Shape, I, Kind),
        step(Kind, I, Ctx, Prev, Next, Acc0, Acc1, Olds0, Olds1),
        I1 is I + 1, Dp1 is Dp + 1,
        tree(Shape, I1, Dp1, D, K, Ctx, Next, Acc1, Olds1, Ans).

% A leaf: forever and fail fail; succeed succeeds from the K-th leaf on,
% having checked the terms the heap steps kept; throw raises at the K-th.
leaf(forever, _, _, _, _) :- fail.
leaf(fail, _, _, _, _) :- fail.
leaf(succeed, K, S, Acc, found(C)) :-
        leaf_count(L),
        L >= K,
        acc_intact(Acc, S),
        bb_get(last, round(_, r(_, _, _, _, _, _, C, _, _, _))).
leaf(throw, K, _, _, _) :-
        leaf_count(L),
        (   L =:= K -> throw(deep(K)) ; fail ).

leaf_count(L) :-
        bb_get(leaves, L0), L is L0 + 1, bb_put(leaves, L).

acc_intact([], _).
acc_intact([h(I, L)|Hs], S) :-
        (   length(L, S), big_ok(L, I, 0) -> true
        ;   throw(damaged(kept_heap_term(I)))
        ),
        acc_intact(Hs, S).

big_ok([], _, _).
big_ok([e(I, J, V)|Es], I, J) :-
        var(V),
        J1 is J + 1,
        big_ok(Es, I, J1).

% The kinds of step: cp (the choicepoint alone), heap (a term of S cells
% kept to the leaf), trail (binds the step before's V variables, one of
% the round's variables and an environment's under a cut choicepoint),
% atts (freeze/2, dif/2, when/2 and a domain on variables the next step
% binds); mix takes them in turn, and so does the chain before labeling,
% but for trail (the labeling narrows the round's variables).
kind(mix, I, Kind) :- !,
        K is (I * 7 + I // 5) mod 4,
        nth0_(K, [cp, heap, trail, atts], Kind).
kind(fd, I, Kind) :- !,
        K is (I * 7 + I // 5) mod 3,
        nth0_(K, [cp, heap, atts], Kind).
kind(Kind, _, Kind).

step(cp, I, _, Prev, none, Acc, Acc, Olds, Olds) :-
        consume(Prev, I).
step(heap, I, ctx(_, S, _), Prev, none, Acc, [h(I, L)|Acc], Olds, Olds) :-
        consume(Prev, I),
        big(S, I, 0, L).
step(trail, I, ctx(_, _, V), Prev, trail(I, Vs), Acc, Acc, Olds0, Olds) :-
        consume(Prev, I),
        length(Vs, V),
        bind_one(Olds0, I, Olds),
        stale_frame(I).
step(atts, I, _, Prev, atts(I, X, Y, Z, W), Acc, Acc, Olds, Olds) :-
        consume(Prev, I),
        freeze(X, woke(X, I)),
        dif(Y, f(I)),
        when(nonvar(Z), woke(Z, I)),
        Top is I + 4,
        W in 0..Top.

big(0, _, _, []) :- !.
big(S, I, J, [e(I, J, _)|Es]) :-
        S1 is S - 1, J1 is J + 1,
        big(S1, I, J1, Es).

% consume(+Prev, +I): binds what the step before left, after this step's
% choicepoint: the bindings are trailed.
consume(none, _).
consume(trail(P, Vs), _) :-
        bind_all(Vs, P).
consume(atts(P, X, Y, Z, W), _) :-
        X = P,
        Y = g(P),
        Z = P,
        W #>= P,
        W = P.

bind_all([], _).
bind_all([V|Vs], P) :- V = P, bind_all(Vs, P).

bind_one([], _, []).
bind_one([O|Os], I, Os) :- O = I.

woke(X, N) :-
        (   X == N -> true ; throw(bad_wake(X, N)) ).

% ---- Finite domains ----

% fd_search(+Mode, +N, +K, +Olds, -Ans): labeling, the round's domain
% variables bound below the labeled ones: forever and fail, N+1 pigeons
% in N holes (from 11 on, far longer than a second); succeed, N queens,
% first fail; throw, every solution of N queens to the K-th.
fd_search(Mode, N, K, Olds, Ans) :-
        domain_olds(Olds, 0, Ds),
        (   ( Mode == forever ; Mode == fail ) ->
            N1 is N + 1, length(Vs, N1), domain(Vs, 1, N), all_different(Vs),
            below(Vs, Ds),
            labeling([], Vs)
        ;   Mode == succeed ->
            queens(N, Qs), below(Qs, Ds),
            labeling([ff], Qs),
            Ans = queens(Qs)
        ;   queens(N, Qs), below(Qs, Ds),
            labeling([], Qs),
            leaf_count(L),
            L =:= K,
            throw(deep(K))
        ).

below([], _) :- !.
below(_, []) :- !.
below([V|Vs], [D|Ds]) :- D #>= V, below(Vs, Ds).

queens(N, Qs) :-
        length(Qs, N), domain(Qs, 1, N), safe(Qs).
safe([]).
safe([Q|Qs]) :- no_attack(Qs, Q, 1), safe(Qs).
no_attack([], _, _).
no_attack([Q|Qs], Q0, D) :-
        Q0 #\= Q, Q0 #\= Q + D, Q0 #\= Q - D,
        D1 is D + 1,
        no_attack(Qs, Q0, D1).

queens_ok([]).
queens_ok([Q|Qs]) :- integer(Q), attacks_none(Qs, Q, 1), queens_ok(Qs).
attacks_none([], _, _).
attacks_none([Q|Qs], Q0, D) :-
        Q0 =\= Q, Q0 =\= Q + D, Q0 =\= Q - D,
        D1 is D + 1,
        attacks_none(Qs, Q0, D1).

% ---- Choicepoints and environments ----

alt(_).
alt(I) :- I < 0.

branch(0).
branch(1).

% stale_frame(+I): binds thirty variables of its environment under a
% choicepoint, cuts it and returns: the trail keeps entries for cells of
% an environment that is gone, whose words the next calls take.
stale_frame(I) :-
        alt(I),
        bind_ten(I, A1,A2,A3,A4,A5,A6,A7,A8,A9,A10),
        bind_ten(I, B1,B2,B3,B4,B5,B6,B7,B8,B9,B10),
        bind_ten(I, C1,C2,C3,C4,C5,C6,C7,C8,C9,C10),
        !,
        thirty(A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,
               B1,B2,B3,B4,B5,B6,B7,B8,B9,B10,
               C1,C2,C3,C4,C5,C6,C7,C8,C9,C10).

bind_ten(I, A1,A2,A3,A4,A5,A6,A7,A8,A9,A10) :-
        A1 = I, A2 = I, A3 = I, A4 = I, A5 = I, A6 = I, A7 = I, A8 = I, A9 = I, A10 = I.

thirty(_,_,_,_,_,_,_,_,_,_, _,_,_,_,_,_,_,_,_,_, _,_,_,_,_,_,_,_,_,_).

% twenty: the environment's bindings are still there after the search.
twenty(I, A1,A2,A3,A4,A5,A6,A7,A8,A9,A10, B1,B2,B3,B4,B5,B6,B7,B8,B9,B10) :-
        (   A1 == I, A2 == I, A3 == I, A4 == I, A5 == I, A6 == I, A7 == I, A8 == I, A9 == I, A10 == I,
            B1 == I, B2 == I, B3 == I, B4 == I, B5 == I, B6 == I, B7 == I, B8 == I, B9 == I, B10 == I
        ->  true
        ;   bb_get(last, round(_, Round)),
            bad(I, Round, -, environment_changed)
        ).

% ---- Small helpers ----

count_between(L, H, L) :- L =< H.
count_between(L, H, X) :- L < H, L1 is L + 1, count_between(L1, H, X).

member_(X, [X|_]).
member_(X, [_|Xs]) :- member_(X, Xs).

nth0_(0, [X|_], X) :- !.
nth0_(I, [_|Xs], X) :- I1 is I - 1, nth0_(I1, Xs, X).

% The outcomes seen, per shape, mode and wrapping (STRESS_TALLY set
% prints them at the end): whether rounds ended on both sides of the
% limit.
tally(Shape/Mode/Wrap/_, Out) :-
        outcome_kind(Out, O),
        Key = Shape/Mode/Wrap/O,
        (   recorded(tally, t(Key, N), Ref) -> erase(Ref), N1 is N + 1
        ;   N1 = 1
        ),
        recordz(tally, t(Key, N1), _).

outcome_kind(Out, O) :-
        (   Out = caught(_) -> O = caught
        ;   Out = [R-_] -> O = R
        ;   Out == [] -> O = failed
        ;   Out = R1/R2 -> ( var(R2) -> O = R1 ; O = R1/R2 )
        ;   O = Out
        ).

print_tally :-
        (   recorded(tally, t(K, N), _), format("~q: ~d~n", [K, N]), fail
        ;   true
        ).
