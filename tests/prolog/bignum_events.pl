% Long-integer work and the engine's events.  A long product, quotient,
% remainder, gcd, and a long integer's conversion to or from text give way
% to pending events: time_out/3 stops each of them at its limit where the
% whole of it takes a minute or more, and events that stop nothing (posted
% every few milliseconds by a thread of the ftest resource,
% tests/foreign/ftest.cpp, built into $TRELIX_FOREIGN_DIR) run several
% times during one operation, which then still ends with its exact result.
% Results are checked against computations that take another way: shifts
% and sums for products, the division identity, gcd identities of
% Fibonacci numbers and of 2^N - 1, powers modulo small numbers, and text
% read back.  Time is measured in whole seconds of CPU time only.

:- use_module(library(timeout)).
:- use_module(library(codesio)).

foreign_resource(ftest, [ft_quiet_events_start, ft_quiet_events_stop, ft_quiet_event_count]).
foreign(ft_quiet_events_start, c, ft_quiet_events_start(+integer, [-integer])).
foreign(ft_quiet_events_stop, c, ft_quiet_events_stop([-integer])).
foreign(ft_quiet_event_count, c, ft_quiet_event_count(+integer, [-integer])).

% ---- Numbers ----

% B^E by repeated squaring.
pow(_, 0, R) :- !, R = 1.
pow(B, E, R) :-
        E1 is E >> 1, pow(B, E1, H), H2 is H * H,
        (   E /\ 1 =:= 1 -> R is H2 * B ; R = H2 ).

% B^E mod M by small steps, M below 2^14.
modpow(_, 0, _, R) :- !, R = 1.
modpow(B, E, M, R) :-
        E1 is E >> 1, modpow(B, E1, M, H), H2 is H * H mod M,
        (   E /\ 1 =:= 1 -> R is H2 * B mod M ; R = H2 ).

% fib(N, F, F1): F is the Nth Fibonacci number, F1 the next, by doubling:
% F(2k) = F(k) (2 F(k+1) - F(k)), F(2k+1) = F(k)^2 + F(k+1)^2.
fib(0, F, F1) :- !, F = 0, F1 = 1.
fib(N, F, F1) :-
        K is N >> 1, fib(K, A, B),
        C is A * (2 * B - A), D is A * A + B * B,
        (   N /\ 1 =:= 1 -> F = D, F1 is C + D ; F = C, F1 = D ).

fib(N, F) :- fib(N, F, _).

ones(Bits, X) :- X is (1 << Bits) - 1.

gcd_small(A, 0, A) :- !.
gcd_small(A, B, G) :- C is A mod B, gcd_small(B, C, G).

% An atom of 2^K copies of the character C.
repeated_atom(0, C, A) :- !, atom_codes(A, [C]).
repeated_atom(K, C, A) :- K1 is K - 1, repeated_atom(K1, C, H), atom_concat(H, H, A).

% Codes of N copies of C, and the last element of a list.
repeat_code(0, _, []) :- !.
repeat_code(N, C, [C|T]) :- N1 is N - 1, repeat_code(N1, C, T).

delete_commas([], []).
delete_commas([0',|Cs], Ds) :- !, delete_commas(Cs, Ds).
delete_commas([C|Cs], [C|Ds]) :- delete_commas(Cs, Ds).

% The digits of ~D: groups of three from the right, the first of one to
% three, a comma between two.
grouped([A|Cs]) :- A \== 0',, first_group(Cs, 1).

first_group([], _).
first_group([0',|Cs], _) :- !, groups(Cs).
first_group([_|Cs], N) :- N < 3, N1 is N + 1, first_group(Cs, N1).

groups([A, B, C|Rest]) :-
        A \== 0',, B \== 0',, C \== 0',,
        (   Rest == [] -> true ; Rest = [0',|More], groups(More) ).

cpu_ms(T) :- statistics(runtime, [T|_]).

% Goal, and the CPU time it took, in whole seconds rounded up.
timed(Goal, Seconds) :-
        cpu_ms(T0), call(Goal), cpu_ms(T1),
        Seconds is (T1 - T0 + 999) // 1000.

in(X, [X|_]).
in(X, [_|T]) :- in(X, T).

% Reports which case of a table failed.
case(Name, Goal) :-
        (   catch(Goal, E, (format(user_error, "~w: ~q~n", [Name, E]), fail)) -> true
        ;   format(user_error, "case ~w failed~n", [Name]), fail
        ).

% every_case(Name, Generator, Goal): Goal for every solution of Generator,
% each failure reported; fails when any case did.
every_case(Name, Generator, Goal) :-
        findall(Name, ( call(Generator), \+ case(Name, Goal) ), Failed),
        Failed == [].

% ---- Exact results ----

% X * (2^K + 1) and X * (2^K - 1) by shifts and sums; (2^A - 1)(2^B - 1)
% written out; signs on both sides.
test(products_match_shifts_and_sums) :-
        pow(3, 30000, P3), fib(60000, F),
        every_case(product(Kind, K, S),
                   ( in(Kind-X0, [three-P3, fibonacci-F, short-12345678901234567]),
                     in(K, [1, 31, 32, 33, 20000, 50000]),
                     in(S, [1, -1]) ),
                   ( X is S * X0,
                     X * ((1 << K) + 1) =:= (X << K) + X,
                     ((1 << K) - 1) * X =:= (X << K) - X,
                     -X * ((1 << K) + 1) =:= -((X << K) + X) )),
        every_case(ones(A, B), ( in(A, [40, 64, 1000, 30000]), in(B, [33, 64, 20000, 45000]) ),
                   ( ones(A, XA), ones(B, XB),
                     XA * XB =:= (1 << (A + B)) - (1 << A) - (1 << B) + 1 )).

% Q * Y + R = X with |R| < |Y|, R of X's sign (rem) or Y's (mod), for
% every pair of signs, and (2^2N - 1) // (2^N - 1) = 2^N + 1 exactly.
test(divisions_satisfy_the_division_identity) :-
        pow(7, 25000, P7), fib(50000, F), pow(3, 9000, P3), ones(2000, O),
        every_case(divide(Pair, SX, SY),
                   ( in(Pair-(X0/Y0), [1-(P7/F), 2-(P7/P3), 3-(F/O), 4-(P7/12345), 5-(P3/F)]),
                     in(SX, [1, -1]), in(SY, [1, -1]) ),
                   ( X is SX * X0, Y is SY * Y0,
                     Q is X // Y, R is X rem Y, M is X mod Y,
                     Q * Y + R =:= X, abs(R) < abs(Y),
                     ( R =:= 0 ; sign(R) =:= sign(X) ),
                     ( M =:= 0 ; sign(M) =:= sign(Y) ),
                     (X - M) rem Y =:= 0 )),
        every_case(ones_quotient(N), in(N, [100, 5000, 40000]),
                   ( ones(N, Y), X is (1 << (2 * N)) - 1,
                     X // Y =:= (1 << N) + 1, X mod Y =:= 0 )).

% gcd(F(M), F(N)) = F(gcd(M, N)), gcd(2^A - 1, 2^B - 1) = 2^gcd(A, B) - 1,
% whatever the signs and order; gcd with 0 is the other's magnitude.
test(gcd_matches_identities) :-
        every_case(fib_gcd(M, N, S),
                   ( in(M-N, [20000-19999, 30000-12000, 24000-36000, 4096-6144, 9999-3]),
                     in(S, [1, -1]) ),
                   ( fib(M, FM), fib(N, FN), gcd_small(M, N, G), fib(G, FG),
                     X is S * FM,
                     gcd(X, FN) =:= FG, gcd(FN, X) =:= FG )),
        every_case(ones_gcd(A, B), in(A-B, [64-96, 30000-45000, 50000-49999, 65536-98304]),
                   ( ones(A, XA), ones(B, XB), gcd_small(A, B, G),
                     gcd(XA, -XB) =:= (1 << G) - 1 )),
        pow(7, 20000, P), NP is -P,
        gcd(NP, 0) =:= P, gcd(0, NP) =:= P.

% Powers by repeated squaring: modulo small numbers as by small steps,
% 2^E as a shift, and 10^E as a one and E zeros.
test(powers_match_other_ways) :-
        every_case(pow(B, E, M),
                   ( in(B-E, [7-1000, 3-1000, 12345-1000, 7-65537, 12345-65537, 7-100000, 3-150001]),
                     pow(B, E, X), in(M, [9973, 10007, 16384, 9999]) ),
                   ( modpow(B, E, M, R), X mod M =:= R )),
        pow(2, 100003, T), T =:= 1 << 100003,
        pow(10, 60000, D), number_codes(D, [0'1|Zeros]),
        repeat_code(60000, 0'0, Zeros).

% The text of a long integer read back, through number_codes/2,
% number_chars/2, atom_number/2, format ~d, ~D and ~a, and write/1, all
% the same text; ~D's groups.
test(texts_read_back_and_agree) :-
        pow(7, 40000, P7), fib(150000, F),
        every_case(text(Kind, S), ( in(Kind-X0, [seven-P7, fibonacci-F]), in(S, [1, -1]) ),
                   ( X is S * X0,
                     number_codes(X, Cs), number_codes(Y, Cs), Y == X,
                     number_chars(X, Chs), atom_chars(A, Chs), atom_codes(A, Cs),
                     atom_number(A, Z), Z == X,
                     format_to_codes("~d", [X], Cs),
                     format_to_codes("~a", [X], Cs),
                     write_to_codes(X, Cs),
                     format_to_codes("~D", [X], Gs),
                     (   S < 0 -> Gs = [0'-|G1], Cs = [0'-|C1] ; G1 = Gs, C1 = Cs ),
                     grouped(G1), delete_commas(G1, C1) )).

% ---- Stopped at the time limit ----

% stopped_case(Name, Stream, Goal): Goal takes a minute or more of CPU
% time under the emulator (operands are made here, outside the limit), in
% one long operation: a limit passed between two operations stops the
% goal at the next call whether or not they give way (the power of a
% long integer, whose first product is already long).
stopped_case(product, _, _ is X * X) :- ones(2600000, X).
stopped_case(power, _, pow(X, 5, _)) :- ones(1300000, X).
stopped_case(quotient, _, _ is X // Y) :- ones(5200000, X), Y is (1 << 2600000) - 3.
stopped_case(remainder, _, _ is X rem Y) :- ones(5200000, X), Y is (1 << 2600000) - 3.
stopped_case(modulus, _, _ is X mod Y) :- ones(5200000, X), Y is 3 - (1 << 2600000).
stopped_case(gcd, _, _ is gcd(X, Y)) :- fib(500000, X, Y).
stopped_case(number_codes, _, number_codes(X, _)) :- ones(8000000, X).
stopped_case(number_chars, _, number_chars(X, _)) :- X is -((1 << 8000000) - 1).
stopped_case(codes_to_number, _, number_codes(_, Cs)) :- repeated_atom(23, 0'7, A), atom_codes(A, Cs).
stopped_case(format_d, S, format(S, "~d", [X])) :- ones(8000000, X).
stopped_case(format_D, S, format(S, "~D", [X])) :- ones(8000000, X).
stopped_case(format_a, S, format(S, "~a", [X])) :- ones(8000000, X).
stopped_case(write, S, write(S, X)) :- ones(8000000, X).
stopped_case(writeq_in_a_term, S, writeq(S, f([X]))) :- ones(8000000, X).

% Each stops at a limit of a tenth of a second in a few seconds, where
% the whole of it takes tens of times as long.
test(time_limit_stops_long_integer_work) :-
        open_null_stream(S),
        every_case(Name, stopped_case(Name, S, Goal),
                   ( timed(time_out(Goal, 100, R), Secs), R == time_out, Secs =< 5 )),
        close(S).

% Limits in a row on the same long product each stop it at once: a
% product stopped by a limit leaves no record that would make the next
% one, of the same operands, run longer before it gives way.
test(limits_in_a_row_each_stop_the_same_product) :-
        ones(2600000, X),
        every_case(round(I), in(I, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]),
                   ( timed(time_out(_ is X * X, 50, R), Secs), R == time_out, Secs =< 5 )).

% A limit long enough lets the work end with its result.
test(long_integer_work_within_its_limit_is_exact) :-
        ones(600000, X), Y is (1 << 300000) + 1,
        time_out(P is X * Y, 600000, R1), R1 == success,
        P =:= (X << 300000) + X,
        time_out(number_codes(P, Cs), 600000, R2), R2 == success,
        number_codes(P1, Cs), P1 == P.

% ---- Events that stop nothing ----

test(load) :-
        prolog:'$getenv'('TRELIX_FOREIGN_DIR', Dir),
        atom_concat(Dir, '/ftest.so', P),
        load_foreign_resource(P).

% quiet(Goal, Runs): Goal run while events that do nothing are posted
% every 5 ms; Runs is the number of event runs that ran them.
quiet(Goal, Runs) :-
        ft_quiet_events_start(5, 1),
        call_cleanup(Goal, ft_quiet_events_stop(_)),
        ft_quiet_event_count(1, Runs).

% quiet_case(Name, Goal, Check): Goal takes a second or more; Check tells
% its result exact by another way.  Each case has operands of its own: the
% same operation met again would be given the room it earned before.
% 10^N - 1 read from N nines is checked through 10^N = 2^N 5^N: N zero
% bits at the bottom, and 5^N modulo small numbers above them.
quiet_case(product, P is X * Y, P =:= (X << 320000) + X) :-
        ones(320000, X), Y is (1 << 320000) + 1.
quiet_case(quotient, Q is X // Y, Q =:= (1 << 320000) + 1) :-
        ones(640000, X), ones(320000, Y).
% (gcd of numbers under a thousand digits: their product is short of a
% look's work, Euclid's steps on them are not.)
quiet_case(gcd, G is gcd(X, Y), G =:= 1) :- fib(45000, X, Y).
quiet_case(number_codes, number_codes(X, Cs), ( number_codes(Y, Cs), Y == X )) :- thirds(700000, X).
quiet_case(codes_to_number, number_codes(X, Cs), ten_power_less_one(X, 262144)) :-
        repeated_atom(18, 0'9, A), atom_codes(A, Cs).
quiet_case(format_d, format_to_codes("~d", [X], Cs), ( number_codes(Y, Cs), Y == X )) :- thirds(700001, X).
quiet_case(format_a, format_to_codes("~a", [X], Cs), ( number_codes(Y, Cs), Y == X )) :- thirds(700002, X).
quiet_case(write, write_to_codes(X, Cs), ( number_codes(Y, Cs), Y == X )) :- thirds(700003, X).

% 0b1010...1 of N bits, made in linear time.
thirds(Bits, X) :- X is ((1 << Bits) - 1) // 3 * 2 + 1.

ten_power_less_one(X, N) :-
        T is X + 1,
        msb(T /\ -T) =:= N,
        F is T >> N,
        forall(in(M, [9973, 10007, 16384]), ( modpow(5, N, M, R), F mod M =:= R )).

% Each gives way to the events several times (where without giving way
% they would all run at once after it) and still ends exact: the same
% operation started again is abandoned only after twice the work before.
test(events_that_stop_nothing_let_long_work_end_exact) :-
        every_case(Name, quiet_case(Name, Goal, Check),
                   ( quiet(Goal, Runs), Runs >= 4, call(Check) )).
