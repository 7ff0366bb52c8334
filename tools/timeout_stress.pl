% A stress of CPU-time limits around labeling: round after round of very
% short limits (1 to 5 ms) around searches over constraints written in
% Prolog (their actions run as queries of their own), with goals that
% fail, succeed, raise or are cut right as the limit passes, findall/3
% and forall/2 around labeling, and limits nested both ways.  Each round
% runs under a catch of its own, and so do the checks after it; the
% process exits with status 3 when an exception reached the round's
% catch, 4 when a round's outcome was wrong (a timer left armed, an
% incumbent left recorded), 5 when an exception came after the round had
% ended, 6 when one passed both catches (the last round is named), and
% 1 (the runtime's report of an uncaught exception) when one passed the
% outermost catch too.
%
%   qemu-i386 build/prolog_main tools/timeout_stress.pl
%
% Environment: STRESS_ROUNDS (default 1000), STRESS_SEED (default 1),
% STRESS_ID (a name for the lines printed), STRESS_TALLY (set: print how
% often each variant ended each way), STRESS_VARIANTS (the variants to
% draw from, as 0,1,6: default all; 0,1,6,7,8,9,10,13,14,15,16 is the
% mix that let a time_out pass every catch, under torture).  Run it with TRELIX_GC_TORTURE=250
% too, and several copies at a time.

:- use_module(library(timeout)).
:- use_module(library(system)).
:- use_module(library(clpfd)).

:- include('../tests/prolog/shared/labeling_constraints.pl').

env_number(Name, Default, N) :-
        (   environ(Name, A) -> atom_number(A, N)
        ;   N = Default
        ).

main :-
        env_number('STRESS_ROUNDS', 1000, Rounds),
        env_number('STRESS_SEED', 1, Seed),
        (   environ('STRESS_ID', Id) -> true ; Id = stress ),
        bb_put(stress_id, Id),
        bb_put(seed, Seed),
        (   environ('STRESS_VARIANTS', Vs) ->
            atom_codes(Vs, Cs), atom_codes(A, [0'[|Cs]), atom_concat(A, ']', L), term_to_atom(Ks, L)
        ;   numlist_(0, 16, Ks)
        ),
        bb_put(variants, Ks),
        catch(rounds(1, Rounds), E, escaped_rounds(E)),
        format("~w: ~d rounds clean~n", [Id, Rounds]),
        (   environ('STRESS_TALLY', _) -> print_tally ; true ).

rounds(I, N) :- I > N, !.
rounds(I, N) :-
        bb_get(variants, Ks),
        length(Ks, NK),
        random_below(NK, J),
        nth0_(J, Ks, K),
        random_below(5, T0), T is T0 + 1,
        random_below(5, U0), U is U0 + 1,
        random_below(650000, S0), Steps is 150000 + S0,
        bb_put(spin, Steps),
        bb_put(last, round(I, K, T, U)),
        catch(variant(K, T, U, Outcome), E, escaped(I, K, T, U, E)),
        catch(round_over(I, K, T, U, Outcome), E2, escaped_after(I, K, T, U, E2)),
        I1 is I + 1,
        rounds(I1, N).

% The checks after a round, under a catch of their own: an exception
% raised here has passed the round's catch after the round was over.
round_over(I, K, T, U, Outcome) :-
        (   ok(K, Outcome) -> tally(K, Outcome)
        ;   bad(I, K, T, U, Outcome)
        ),
        (   timeout:'$stop_timer_a'(off) -> true
        ;   bad(I, K, T, U, left_armed)
        ),
        (   recorded('$fd_incumbent', _, Ref) -> erase(Ref), bad(I, K, T, U, incumbent_left)
        ;   true
        ),
        (   I mod 500 =:= 0 -> bb_get(stress_id, Id), format("~w: round ~d~n", [Id, I]), flush_output
        ;   true
        ).

escaped(I, K, T, U, E) :-
        bb_get(stress_id, Id),
        format(user_error, "~w: round ~d variant ~d limits ~d/~d: uncaught exception ~q~n", [Id, I, K, T, U, E]),
        halt(3).

escaped_after(I, K, T, U, E) :-
        bb_get(stress_id, Id),
        format(user_error, "~w: round ~d variant ~d limits ~d/~d: exception ~q after the round~n", [Id, I, K, T, U, E]),
        halt(5).

escaped_rounds(E) :-
        bb_get(stress_id, Id),
        bb_get(last, Last),
        format(user_error, "~w: ~q: exception ~q past the round's catch~n", [Id, Last, E]),
        halt(6).

bad(I, K, T, U, Outcome) :-
        bb_get(stress_id, Id),
        format(user_error, "~w: round ~d variant ~d limits ~d/~d: wrong outcome ~q~n", [Id, I, K, T, U, Outcome]),
        halt(4).

numlist_(L, H, []) :- L > H, !.
numlist_(L, H, [L|Ls]) :- L1 is L + 1, numlist_(L1, H, Ls).

nth0_(0, [X|_], X) :- !.
nth0_(I, [_|Xs], X) :- I1 is I - 1, nth0_(I1, Xs, X).

% The outcomes seen, per variant: whether the windows were reached both
% ways (STRESS_TALLY set prints them at the end).
tally(K, Outcome) :-
        (   recorded(tally, t(K, Outcome, N), Ref) -> erase(Ref), N1 is N + 1
        ;   N1 = 1
        ),
        recordz(tally, t(K, Outcome, N1), _).

print_tally :-
        (   recorded(tally, t(K, O, N), _), format("variant ~d ~q: ~d~n", [K, O, N]), fail
        ;   true
        ).

% A linear congruential generator: reproducible from STRESS_SEED.
random_below(N, R) :-
        bb_get(seed, S0),
        S is (S0 * 1103515245 + 12345) mod 2147483648,
        bb_put(seed, S),
        R is (S >> 4) mod N.

% ---- The problems ----

% Branch and bound over eleven variables: far longer than 5 ms.
opt_problem(Vs, S) :-
        length(Vs, 11), domain(Vs, 1, 11), all_neq(Vs),
        wsum([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], Vs, S).

% Branch and bound over N variables (N from 3 to 7): a search that ends
% on either side of the limit.
small_problem(N, Vs, S) :-
        length(Vs, N), domain(Vs, 1, N), all_neq(Vs),
        length(Ws, N), weights(Ws, 1),
        wsum(Ws, Vs, S).

weights([], _).
weights([W|Ws], W) :- W1 is W + 1, weights(Ws, W1).

% Nine pigeons in eight holes: no solution, a long search, then failure.
pigeons(Vs) :- length(Vs, 9), domain(Vs, 1, 8), all_neq(Vs).

% A solution at once: the search succeeds in well under a millisecond or
% around the limit, under the collector's torture.
easy(Vs) :- length(Vs, 4), domain(Vs, 1, 6), all_neq(Vs).

% burn: spins for the round's count of steps, drawn so that the goal
% ends on either side of the limit (a limit of a clock tick or less is
% armed for a tick and a millisecond, which the kernel counts in ticks:
% from 200,000 to 400,000 steps under the emulator).
burn :-
        bb_get(spin, N),
        spin(N).
spin(0) :- !.
spin(N) :- N1 is N - 1, spin(N1).

% until_clock(+Ms): spins until the library's clock has moved Ms from
% now: the goal ends on a tick of the clock, some ten milliseconds of CPU
% time at most, just before a limit of a tick and a millisecond passes.
until_clock(Ms) :-
        timeout:'$timer_now'(T0),
        End is T0 + Ms,
        spin_until(End).
spin_until(End) :-
        timeout:'$timer_now'(T),
        (   T >= End -> true
        ;   spin(200), spin_until(End)
        ).

% ---- The variants: variant(K, T, U, Outcome) ----

% The labeling's option, branch and bound.
variant(0, T, _, F) :-
        opt_problem(Vs, S),
        (   labeling([time_out(T, F), maximize(S)], Vs) -> true ; F = failed ).
% time_out/3 around labeling that fails in the end.
variant(1, T, _, R) :-
        pigeons(Vs),
        (   time_out(labeling([], Vs), T, R) -> true ; R = failed ).
% A goal that fails right as the limit passes.
variant(2, T, _, R) :-
        (   time_out(( burn, fail ), T, R) -> true ; R = failed ).
% A goal that succeeds right as the limit passes.
variant(3, T, _, R) :-
        (   time_out(burn, T, R) -> true ; R = failed ).
% A goal that raises right as the limit passes.
variant(4, T, _, R) :-
        catch(time_out(( burn, throw(mine) ), T, R0), mine, R0 = mine),
        R = R0.
% A goal that leaves choicepoints, cut by time_out/3 right as the limit
% passes; a labeling that finds solutions quickly.
variant(5, T, _, R) :-
        easy(Vs),
        (   time_out(( labeling([], Vs), burn ), T, R) -> true ; R = failed ).
% findall/3 around the labeling's option.
variant(6, T, _, Fs) :-
        findall(F, ( opt_problem(Vs, S), labeling([time_out(T, F), maximize(S)], Vs) ), Fs).
% forall/2 around the labeling's option, each one's flag checked.
variant(7, T, _, R) :-
        (   forall(member_(T1, [T, 1, T]),
                   ( opt_problem(Vs, S), labeling([time_out(T1, F), maximize(S)], Vs), ok(0, F) ))
        ->  R = ok
        ;   R = failed
        ).
% The labeling's option inside a time_out/3 of its own.
variant(8, T, U, R/F) :-
        opt_problem(Vs, S),
        (   time_out(labeling([time_out(T, F), maximize(S)], Vs), U, R) -> true ; R = failed ).
% time_out/3 inside time_out/3, the inner goal the labeling's option.
variant(9, T, U, R1/R2) :-
        (   time_out(( time_out(( opt_problem(Vs, S), labeling([time_out(T, _), maximize(S)], Vs) ), U, R2),
                       burn ),
                     T, R1)
        ->  true
        ;   R1 = failed
        ).
% A failing search under the option, outside any time_out/3.
variant(10, T, _, R) :-
        pigeons(Vs),
        (   labeling([time_out(T, F)], Vs) -> R = F ; R = failed ).

% The labeling's option on a search that may end in time.
variant(11, T, U, F) :-
        N is 3 + U mod 5,
        small_problem(N, Vs, S),
        (   labeling([time_out(T, F), maximize(S)], Vs) -> true ; F = failed ).
% The same inside time_out/3, the option's limit the later one.
variant(12, T, U, R/F) :-
        N is 3 + T mod 5,
        small_problem(N, Vs, S),
        L is U + 10,
        (   time_out(labeling([time_out(L, F), maximize(S)], Vs), T, R) -> true ; R = failed ).

% The goals of variants 2 to 5, ending on a tick of the clock.
variant(13, T, _, R) :-
        (   time_out(( until_clock(T), fail ), T, R) -> true ; R = failed ).
variant(14, T, _, R) :-
        (   time_out(until_clock(T), T, R) -> true ; R = failed ).
variant(15, T, _, R) :-
        catch(time_out(( until_clock(T), throw(mine) ), T, R0), mine, R0 = mine),
        R = R0.
variant(16, T, _, R) :-
        easy(Vs),
        (   time_out(( labeling([], Vs), until_clock(T) ), T, R) -> true ; R = failed ).

% ok(K, Outcome): the outcomes a round of variant K may have.
ok(0, F) :- once(member_(F, [time_out, success])).
ok(1, R) :- once(member_(R, [time_out, failed])).
ok(2, R) :- once(member_(R, [time_out, failed])).
ok(3, R) :- once(member_(R, [time_out, success])).
ok(4, R) :- once(member_(R, [time_out, mine])).
ok(5, R) :- once(member_(R, [time_out, success])).
ok(6, Fs) :- Fs = [F], ok(0, F).
ok(7, ok).
ok(8, R/F) :-
        (   R == time_out -> true
        ;   R == success, ok(0, F)
        ).
ok(9, R1/R2) :-
        (   R1 == time_out -> true
        ;   R1 == success, ok(0, R2)
        ).
ok(10, R) :- once(member_(R, [time_out, failed])).
ok(11, F) :- ok(0, F).
ok(12, R/F) :- ok(8, R/F).
ok(K, R) :- K >= 13, K1 is K - 11, ok(K1, R).
