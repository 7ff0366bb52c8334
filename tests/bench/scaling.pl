% Benchmark (not a test): costs that must grow linearly with their input,
% each measured at sizes that double.  A line per size; each doubling
% should cost at most some 2.5 times the time before it.
%
% The heap collector at stack depth N (the collector's own time,
% statistics(gc_time), of one collection at the deepest point, which
% garbage_collect/0 asks for, and of all the collections the run took,
% that one included), N from 15,625 to 1,000,000:
%
%   gc_catch     r(N) :- N1 is N - 1, catch(r(N1), _, true).
%   gc_cleanup   r(N) :- N1 is N - 1, call_cleanup(r(N1), true).
%   gc_ite       r(N) :- N1 is N - 1, ( r(N1) -> true ; true ).
%   gc_choice    r(N) :- N1 is N - 1, ( call(r(N1)) ; true ).
%   gc_rethrow   r(N) :- N1 is N - 1, catch(r(N1), B, throw(B)),
%                with a collection and a throw at the leaf, caught at the
%                top; the time the throw takes to come back up (without
%                collections) is printed too
%
% The clean-ups one cut leaves due, N of them (the run's time, without
% collections):
%
%   cut_cleanups r(N) :- N1 is N - 1, call_cleanup(r(N1), true), with a
%                choicepoint left at the leaf and a cut after r(N)
%
% sub_atom/5 on an atom of N characters, N from 15,625 to 1,000,000 (the
% time of the calls, statistics(runtime), which leaves collections out):
%
%   sub_last     sub_atom(A, B, L, F, aaab) on N-1 a's and a b: one answer
%   sub_all      every answer of sub_atom(A, B, L, F, aa) on N a's
%   sub_chars    every answer of sub_atom(A, B, 1, F, C) on N a's
%   sub_after    every answer of sub_atom(A, B, L, N - 4, S) on N a's (five)
%   sub_wide     sub_last on text of two-byte characters
%
% The posting of a table, N from 6,250 to 200,000 (the time of the call,
% statistics(runtime)): the decision graph built and checked, the
% constraint's block made.
%
%   table_rows   table([[X, Y]], [[1, 1], [2, 2], ..., [N, N]])
%
% Run one case per process, all sizes in it:
%
%   BENCH=gc_catch qemu-i386 build/prolog_main tests/bench/scaling.pl
%
% or all of them, a process each: make bench-scaling.  BENCH_SIZES, a
% list of sizes separated by commas, replaces the sizes.

:- use_module(library(system)).

main :-
        (   environ('BENCH', Name) -> run(Name)
        ;   forall(case(Name, _), run(Name))
        ).

case(gc_catch, 'one collection at depth').
case(gc_cleanup, 'one collection at depth').
case(gc_ite, 'one collection at depth').
case(gc_choice, 'one collection at depth').
case(gc_rethrow, 'one collection at depth').
case(cut_cleanups, 'clean-ups due at one cut,').
case(sub_last, 'sub_atom, text of').
case(sub_all, 'sub_atom, text of').
case(sub_chars, 'sub_atom, text of').
case(sub_after, 'sub_atom, text of').
case(sub_wide, 'sub_atom, text of').
case(table_rows, 'table/2 posted, rows').

sizes(Name, Sizes) :-
        (   environ('BENCH_SIZES', Text) ->
            atom_codes(Text, Codes),
            append([0'[|Codes], "]", List),
            read_from_codes(List, Sizes)
        ;   Name == table_rows -> Sizes = [6250, 12500, 25000, 50000, 100000, 200000]
        ;   Sizes = [15625, 31250, 62500, 125000, 250000, 500000, 1000000]
        ).

read_from_codes(Codes, Term) :-
        atom_codes(A, Codes),
        term_to_atom(Term0, A),
        Term = Term0.

run(Name) :-
        case(Name, Title),
        sizes(Name, Sizes),
        forall(in(N, Sizes), run(Name, Title, N)).

in(X, [X|_]).
in(X, [_|Xs]) :- in(X, Xs).

run(Name, Title, N) :-
        garbage_collect,
        statistics(gc_time, G0),
        (   measure(Name, N, Ms) -> Answer = ok ; Ms = 0, Answer = failed ),
        statistics(gc_time, G1),
        Gc is G1 - G0,
        (   sub_atom(Name, 0, _, _, gc) ->
            format("~w: ~w ~D: collection ~D ms, all collections ~D ms ~w~n", [Name, Title, N, Ms, Gc, Answer])
        ;   ( Name == cut_cleanups ; Name == table_rows ) ->
            format("~w: ~w ~D: ~D ms ~w~n", [Name, Title, N, Ms, Answer])
        ;   format("~w: ~w ~D characters: ~D ms ~w~n", [Name, Title, N, Ms, Answer])
        ).

% measure(Name, N, Ms): runs case Name at size N; Ms is the time of the
% collection at the deepest point, of the sub_atom/5 calls, or of the
% posting.
measure(gc_catch, N, Ms) :- gc_catch(N, Ms).
measure(gc_cleanup, N, Ms) :- gc_cleanup(N, Ms).
measure(gc_ite, N, Ms) :- gc_ite(N, Ms).
measure(gc_choice, N, Ms) :- gc_choice(N, Ms).
measure(gc_rethrow, N, Ms) :-
        catch(gc_rethrow(N, Ms), leaf(Ms, T0), true),
        statistics(runtime, [T1, _]),
        Up is T1 - T0,
        format("gc_rethrow: the throw from depth ~D came back up in ~D ms~n", [N, Up]).
measure(cut_cleanups, N, Ms) :-
        timed((cut_cleanups(N), !), Ms).
measure(sub_last, N, Ms) :-
        text(N, 0'a, 0'b, A),
        timed(findall(B-L-F, sub_atom(A, B, L, F, aaab), Answers), Ms),
        M is N - 4,
        Answers == [M-4-0].
measure(sub_all, N, Ms) :-
        text(N, 0'a, 0'a, A),
        timed(count(sub_atom(A, _, _, _, aa), K), Ms),
        K =:= N - 1.
measure(sub_chars, N, Ms) :-
        text(N, 0'a, 0'a, A),
        timed(count(sub_atom(A, _, 1, _, _), K), Ms),
        K =:= N.
measure(sub_after, N, Ms) :-
        text(N, 0'a, 0'a, A),
        F is N - 4,
        timed(count(sub_atom(A, _, _, F, _), K), Ms),
        K =:= 5.
measure(sub_wide, N, Ms) :-
        text(N, 0xE9, 0'b, A),
        atom_codes(Sub, [0xE9, 0xE9, 0xE9, 0'b]),
        timed(findall(B, sub_atom(A, B, _, _, Sub), Answers), Ms),
        M is N - 4,
        Answers == [M].

measure(table_rows, N, Ms) :-
        % Loaded here, so that the other cases run without the solver's
        % code, and into a module of its own: its in/2 is not this file's.
        table_bench:ensure_loaded(library(clpfd)),
        numbered_rows(N, [], Rows),
        clpfd:in(X, '..'(1, N)), clpfd:in(Y, '..'(1, N)),
        timed(clpfd:table([[X, Y]], Rows), Ms),
        clpfd:fd_size(X, N),
        N1 is N - 1, clpfd:'#>'(X, N1),
        Y == N.

timed(G, Ms) :-
        statistics(runtime, [T0, _]),
        call(G),
        statistics(runtime, [T1, _]),
        Ms is T1 - T0.

leaf_gc(T) :-
        statistics(gc_time, T0),
        garbage_collect,
        statistics(gc_time, T1),
        T is T1 - T0.

gc_catch(0, T) :- !, leaf_gc(T).
gc_catch(N, T) :- N1 is N - 1, catch(gc_catch(N1, T), _, true).

gc_cleanup(0, T) :- !, leaf_gc(T).
gc_cleanup(N, T) :- N1 is N - 1, call_cleanup(gc_cleanup(N1, T), true).

gc_ite(0, T) :- !, leaf_gc(T).
gc_ite(N, T) :- N1 is N - 1, ( gc_ite(N1, T) -> true ; true ).

gc_choice(0, T) :- !, leaf_gc(T).
gc_choice(N, T) :- N1 is N - 1, ( call(gc_choice(N1, T)) ; true ).

cut_cleanups(0) :- !, ( true ; true ).
cut_cleanups(N) :- N1 is N - 1, call_cleanup(cut_cleanups(N1), true).

gc_rethrow(0, _) :- !,
        leaf_gc(Ms),
        statistics(runtime, [T0, _]),
        throw(leaf(Ms, T0)).
gc_rethrow(N, Ms) :- N1 is N - 1, catch(gc_rethrow(N1, Ms), B, throw(B)).

% text(N, C, Last, A): the atom of N - 1 characters C and then Last.
text(N, C, Last, A) :-
        N1 is N - 1,
        repeated(N1, C, [Last], Codes),
        atom_codes(A, Codes).

repeated(0, _, L, L) :- !.
repeated(N, C, L0, [C|L]) :- N1 is N - 1, repeated(N1, C, L0, L).

count(G, K) :-
        findall(x, G, L),
        length(L, K).

% numbered_rows(N, Rows0, Rows): [1, 1] to [N, N] before Rows0.
numbered_rows(0, Rows, Rows) :- !.
numbered_rows(N, Rows0, Rows) :- N1 is N - 1, numbered_rows(N1, [[N, N]|Rows0], Rows).
