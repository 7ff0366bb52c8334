% Arithmetic whose two operands both escape to the evaluator, while the
% heap is collected.  The first operand's value waits in the evaluation's
% environment while the second is computed, and both are carried from
% there through the call that resumes the arithmetic, which may collect;
% an operand kept as a pointer into the heap then reads whatever the
% collector moved there: a wrong comparison, a wrong sum, or a crash.  The
% sweep puts the heap top at every place below the heap's limit when the
% arithmetic runs, after a little garbage that a collection squeezes out;
% the loop shifts the phase of the collector's torture mode through the
% cases.  A plain run seldom collects at that call: the torture run
% (gc_torture.arith_escape_gc) is the one that lands collections there.

% Operands known only when the goal runs: each side of the comparison and
% each term of the sum escapes on its own.
greater(A, B) :- A > B.
not_greater(A, B) :- A =< B.
equal(A, B) :- A =:= B.
sum(A, B, S) :- S is A + B.

% case(Name, A, B): two expressions whose values are boxed (past the small
% integers, bignums, floats) or small, in either order.
case(large_ints, 3*268435455, 2*268435453 + 268435455).
case(large_ints_equal, 2*268435455, 268435455 + 268435455).
case(large_and_small, 268435455*4, 1 + 1).
case(small_and_large, 1 + 1, -268435455*4).
case(bignums, (1 << 40) * 3, (1 << 40) + 1).
case(bignum_and_large, -(1 << 70) + 1, 268435455 * 2).
case(floats, 1.5 * 2, 0.5 + 0.25).
case(float_and_bignum, 0.5 * 3, (1 << 65) - 1).

% check(+Name, -Bad): Bad lists what the escaping forms got wrong, against
% the values taken one side at a time.
check(Name, Bad) :-
        case(Name, A, B),
        VA is A, VB is B,
        (   VA > VB -> G = true ; G = false ),
        (   VA =< VB -> NG = true ; NG = false ),
        (   VA =:= VB -> Eq = true ; Eq = false ),
        S0 is VA + VB,
        findall(What, wrong(A, B, G, NG, Eq, S0, What), Bad).

wrong(A, B, G, _, _, _, greater-G) :- \+ outcome(greater(A, B), G).
wrong(A, B, _, NG, _, _, not_greater-NG) :- \+ outcome(not_greater(A, B), NG).
wrong(A, B, _, _, Eq, _, equal-Eq) :- \+ outcome(equal(A, B), Eq).
wrong(A, B, _, _, _, S0, sum(S0)-S) :- sum(A, B, S), S \== S0.

outcome(Goal, O) :- ( call(Goal) -> O = true ; O = false ).

all_cases_right :-
        \+ ( case(Name, _, _), check(Name, Bad), Bad \== [],
             format(user_error, "~w: ~q~n", [Name, Bad]) ).

% sweep: from the heap's starting size, round after round holds eight more
% live words and drops some garbage before the cases run, until the heap
% had to grow: that round ran them at the heap's limit.
sweep :-
        prolog:'$trimcore'(2),
        statistics(ss_global, S0),
        count(0, K),
        Words is 8 * K,
        N is Words // 2,
        length(Filler, N),
        length(Garbage, 16), Garbage \== [],
        all_cases_right,
        Filler \== [a],
        statistics(ss_global, S), S > S0,
        !.

count(K, K).
count(K0, K) :- K1 is K0 + 1, count(K1, K).

test(both_operands_escape_at_every_heap_top) :-
        sweep.

% Round R makes R mod 17 more calls before the cases: under the torture
% mode, collections fall at every call of the cases over the rounds.
calls(0) :- !.
calls(N) :- length(_, 3), N1 is N - 1, calls(N1).

rounds(0) :- !.
rounds(R) :-
        K is R mod 17, calls(K),
        all_cases_right,
        R1 is R - 1,
        rounds(R1).

test(both_operands_escape_in_a_loop) :-
        rounds(120).
