% The predicate sweep's Prolog half: calls every predicate the runtime and
% its libraries define with arguments made up from a table of kinds, each
% call in a catch, so that it ends by success, failure or an error.  The
% driver (tools/sweep_predicates.py) runs it through prolog_main, a range
% of calls per process, and names the call that ends a process.
%
% The environment says what to do:
%   SWEEP_MODE      list: write the number of calls, the kinds and the
%                   predicates with the number of the first call of each;
%                   show: write the calls From..To-1 as text (or those
%                   SWEEP_CALLS names, numbers separated by commas);
%                   run (the default): make the calls From..To-1
%   SWEEP_FROM, SWEEP_TO   the range of call numbers (To exclusive)
%   SWEEP_STEP      make only every STEP-th call of the range (default 1)
%   SWEEP_LIMIT     the CPU time a call may take, in milliseconds (default
%                   100): a call that loops by itself on its made-up
%                   arguments then ends by the time limit ("K t")
%   SWEEP_PROGRESS  the file the run writes to: "K" before call K and
%                   "K O T C P" after it, O its outcome (s success, f
%                   failure, e error, t the time limit), T the milliseconds
%                   it took, C the milliseconds of CPU time (collections
%                   included, as the time limit counts them), P the
%                   kilobytes by which it raised the process's peak
%                   resident size, or "-" when it is written only at
%                   every flush, as a line "peak KB" (write_peak/1);
%                   then "done"
%   SWEEP_KINDS     the argument kinds to use, comma-separated (default:
%                   every kind of kind/2 but the large ones, large_kind/1)
%   SWEEP_FLUSH     1 (the default): the file is flushed at every line, so
%                   that its last line names the call that ended a
%                   process; N: only after every N-th call of the range,
%                   and at a call's start when nothing was flushed for a
%                   second (a flush costs more than most calls), so that a
%                   process that ended early ended within N calls of its
%                   last line, and one whose call does not end stops
%                   writing for good
%
% The calls are numbered in a fixed order: the predicates sorted by
% module, name and arity, each with the calls of its arity (calls/2):
% every argument of one kind, then each argument of each kind with the
% others unbound, then a few mixed at random from a seed of the
% predicate's own, then each argument of each cyclic kind with the others
% valid (cyclic_kinds/3), so that a call's number and its arguments do not
% depend on which range a process runs.  Which predicates are left out,
% and why, is excluded/3.

:- module(predicate_sweep, []).

:- use_module(library(clpfd)).
:- use_module(library(lists)).
:- use_module(library(avl)).
:- use_module(library(atts)).
:- use_module(library(bdd)).
:- use_module(library(codesio)).
:- use_module(library(covering)).
:- use_module(library(file_systems)).
:- use_module(library(process)).
:- use_module(library(sockets)).
:- use_module(library(system)).
:- use_module(library(timeout)).

% ---- The predicates left out ----

% excluded(Module, Name/Arity, Reason): a predicate the sweep does not
% call, because a made-up call of it ends, stops or wrecks the run by
% design rather than by a fault; `all` for a whole module.
excluded(prolog, halt/0, 'ends the process').
excluded(prolog, halt/1, 'ends the process').
excluded(prolog, '$unix_exit'/1, 'ends the process').
excluded(prolog, main_outcome/1, 'ends the process: the end of prolog:main/0, halting when the entry succeeded').
excluded(prolog, '$version'/1, 'ends the process unless given this runtime\'s version: the check a saved state begins with').
excluded(prolog, abort/0, 'its ball passes every catch and ends the run').
excluded(prolog, control_c_handler/0, 'aborts, as an interrupt does: its ball passes every catch').
excluded(prolog, '$store_exception'/1, 'sets the pending exception without unwinding: the next query that ends (a findall\'s, the run\'s own) raises it').
excluded(prolog, '$hold_events'/0, 'holds every event until a release: no time limit of a later call would pass').
excluded(prolog, '$debug_answer'/3, 'turns the debugger on: every later call stops at its ports and reads commands from standard input').
excluded(structs, all, 'reads and writes memory at any address it is given, by design (docs/runtime.md, "Addresses from a program")').
excluded(prolog, '$process_kill'/3, 'sends a signal to the process a made-up id names, any on the machine').
excluded(process, process_kill/1, 'sends a signal to the process a made-up id names, any on the machine').
excluded(process, process_kill/2, 'sends a signal to the process a made-up id names, any on the machine').
excluded(prolog, '$sleep'/2, 'blocks for the time it is given').
excluded(prolog, sleep/1, 'blocks for the time it is given').
excluded(prolog, sleep_ms/1, 'blocks for the time it is given').
excluded(system, sleep/1, 'blocks for the time it is given').

excluded(M, P) :- excluded(M, Q, _), ( Q == all -> true ; Q = P ), !.

% ---- The arguments ----

% kind(Name, Value): the argument kinds; each call makes its values
% anew.  Besides the plain types, values of a real record of another
% moment: a clause reference of a clause since erased, the address of a
% live clause, the address of the first instruction of an arithmetic
% sequence and that address as a suspension carries it (two small
% integers: the address without its three low bits, and those bits), a
% stream since closed.
kind(unbound, _).
kind(zero, 0).
kind(one, 1).
kind(negative, -1).
kind(small_max, 268435455).
kind(small_min, -268435456).
kind(int32_max, 2147483647).
kind(int32_min, -2147483648).
kind(bignum, 123456789012345678901234567890).
kind(negative_bignum, -1267650600228229401496703205376).
kind(float, 1.5).
kind(huge_float, 1.0e308).
kind(atom, a).
kind(nil, []).
kind(compound, f(_, a, 1)).
kind(list, [1, a, _]).
kind(partial_list, [a|_]).
kind(codes, [0'a, 0'b]).
kind(mutable, M) :- create_mutable(a, M).
kind(frozen, X) :- freeze(X, true).
kind(domain_variable, X) :- X in 1..5.
kind(erased_clause_ref, R) :- fixture(erased_clause_ref, R).
kind(clause_address, A) :- fixture(clause_address, A).
kind(code_address, A) :- fixture(code_address, A).
kind(suspension_high, H) :- fixture(code_address, A), H is A >> 3.
kind(suspension_low, L) :- fixture(code_address, A), L is A /\ 7.
kind(closed_stream, S) :- fixture(closed_stream, S).
% Shapes that a careless walk of a term does not survive: cyclic terms
% and lists (a walk along the tails goes round for ever; a list whose
% cycle begins after a prefix, with its elements unbound, is a partial
% list to a walk that looks only at the first pairs), arithmetic
% expressions cyclic in either argument (an evaluator or a linearizer
% that recurses into the left argument first meets the cycle at once,
% one that recurses into the right argument first only after the left),
% a term nested a million deep and a list a million long (a native
% recursion over either overflows the C stack), a partial list as long,
% an integer of 30,000 digits, an atom of 70,000 characters and one of
% characters past the single byte, a term of the most arguments, a variable
% on which several modules wait, and a stream term of no stream.
kind(cyclic, X) :- X = f(X, a).
kind(cyclic_list, L) :- L = [a|L].
kind(cyclic_codes, L) :- L = [0'a|L].
kind(cyclic_variables, L) :- L = [_, _|L].
kind(cyclic_tail, L) :- L = [1, 2|T], T = [_|T].
kind(cyclic_sum_right, X) :- X = 1+X.
kind(cyclic_sum_left, X) :- X = X+1.
kind(deep_term, T) :- nested(1000000, z, T).
kind(long_list, L) :- numbers(1000000, L, []).
kind(long_partial_list, L) :- numbers(1000000, L, _).
kind(huge_integer, N) :- N is 7 << 100000 + 1.
kind(long_atom, A) :- numbers(70000, Cs, []), letters(Cs, Ls), atom_codes(A, Ls).
kind(wide_atom, A) :- atom_codes(A, [0x3bb, 0x20ac, 0x1d11e, 0]).
kind(many_arguments, T) :- functor(T, f, 255).
kind(attributed, X) :- X in 0..9, dif(X, 3), freeze(X, true), when(?=(X, 5), true).
kind(forged_stream, '$stream'(4096)).

kind_names(Ks) :- kinds(Ks), !.

% ---- Cyclic arguments among valid ones ----

% Most predicates refuse an unbound or ill-typed argument before they
% walk the others, so a cyclic argument beside unbound ones seldom
% reaches a walk: a cyclic expression meets the solver's linearizer only
% when the other side of the equation is a number or a domain variable, a
% cyclic list meets a hash only with a valid depth and range.  So each
% argument of a predicate of two or more arguments meets each cyclic kind
% (cyclic_kind/1, those among the chosen kinds) with every other argument
% of one partner kind: a small integer, a proper list of small integers,
% a domain variable, or a mix (partner_kind/5).

cyclic_kind(cyclic).
cyclic_kind(cyclic_list).
cyclic_kind(cyclic_codes).
cyclic_kind(cyclic_variables).
cyclic_kind(cyclic_tail).
cyclic_kind(cyclic_sum_right).
cyclic_kind(cyclic_sum_left).

% partner(Name, Value): the partners that are not argument kinds of
% their own (one, codes, atom and domain_variable are).
partner(small_integer, 3).
partner(integer_list, [1, 2, 3]).
partner(boolean, X) :- X in 0..1.

partners(4).

% partner_kind(P, C, I, T, Kind): the kind of the T-th other argument (from
% 0) in partner call P of the cyclic kind numbered C at argument I.  The
% mix gives the first other argument a value none of the plain partner
% calls has, so that a predicate of two arguments has four different
% calls too, and the rest the seven partners in turn, from a place that
% moves with C and I.
partner_kind(0, _, _, _, small_integer).
partner_kind(1, _, _, _, integer_list).
partner_kind(2, _, _, _, domain_variable).
partner_kind(3, C, I, T, Kind) :-
        (   T =:= 0 -> Pool = [one, codes, boolean, atom]
        ;   Pool = [small_integer, integer_list, domain_variable, one, codes, boolean, atom]
        ),
        length(Pool, N),
        X is (C + I + T) mod N,
        nth0(X, Pool, Kind).

cyclic_calls(A, 0) :- A < 2, !.
cyclic_calls(A, Y) :-
        cyclic_kinds(Cs), length(Cs, NC), partners(NP),
        Y is A * NC * NP.

% Call R of the partner calls: argument R // (NC * NP) takes the cyclic
% kind (R // NP) mod NC, the others the partner kind R mod NP.
cyclic_kinds(Args, R, Kinds) :-
        cyclic_kinds(Cs), length(Cs, NC), partners(NP),
        P is R mod NP, C is (R // NP) mod NC, I is R // (NC * NP),
        nth0(C, Cs, Cyclic),
        cyclic_kinds(Args, 0, I, Cyclic, C, P, 0, Kinds).

cyclic_kinds([], _, _, _, _, _, _, []).
cyclic_kinds([X|Xs], J, I, Cyclic, C, P, T, [Kind|Kinds]) :-
        (   J =:= I -> Kind = Cyclic, T1 = T
        ;   partner_kind(P, C, I, T, Kind), T1 is T + 1
        ),
        value(Kind, X), !,
        J1 is J + 1,
        cyclic_kinds(Xs, J1, I, Cyclic, C, P, T1, Kinds).

value(Kind, X) :- kind(Kind, X), !.
value(Kind, X) :- partner(Kind, X), !.

nested(0, T, T) :- !.
nested(N, T0, T) :- N1 is N - 1, nested(N1, g(T0), T).

numbers(0, L, L) :- !.
numbers(N, [N|L0], L) :- N1 is N - 1, numbers(N1, L0, L).

letters([], []).
letters([N|Ns], [C|Cs]) :- C is 0'a + N mod 26, letters(Ns, Cs).

:- dynamic kinds/1, cyclic_kinds/1.

:- dynamic fixture/2, limit/1, flush_every/1, range/2.

% A clause with an arithmetic sequence, whose code gives the addresses.
sequence_clause(X, Y) :- Y is X * 3 + 1.

:- dynamic scratch/1.

make_fixtures :-
        retractall(fixture(_, _)),
        disassemble_predicate(sequence_clause/2, C),
        arg(11, C, Switch), arg(4, Switch, [clause(CA, _, _, [A = _|_])]),
        assertz(fixture(code_address, A)),
        assertz(fixture(clause_address, CA)),
        assertz(scratch(gone), R),
        erase(R),
        assertz(fixture(erased_clause_ref, R)),
        open_null_stream(S),
        close(S),
        assertz(fixture(closed_stream, S)),
        retractall(kinds(_)),
        findall(K, kind(K, _), Ks0),
        (   environ('SWEEP_KINDS', Names) ->
            atom_codes(Names, Cs), split_commas(Cs, Ns), chosen_kinds(Ks0, Ns, Ks)
        ;   findall(K, ( member(K, Ks0), \+ large_kind(K) ), Ks)
        ),
        assertz(kinds(Ks)),
        retractall(cyclic_kinds(_)),
        findall(K, ( member(K, Ks), cyclic_kind(K) ), Cs),
        assertz(cyclic_kinds(Cs)).

% large_kind(Name): a kind whose values take megabytes, made anew for
% every call, which under the collector's torture mode makes a call take
% seconds: only a run that names it (SWEEP_KINDS) uses it.
large_kind(deep_term).
large_kind(long_list).
large_kind(long_partial_list).
large_kind(huge_integer).
large_kind(long_atom).

% The kinds SWEEP_KINDS names, comma-separated, in the table's order.
split_commas(Cs, [N|Ns]) :-
        append_codes(C0, [0',|Rest], Cs), !,
        atom_codes(N, C0), split_commas(Rest, Ns).
split_commas(Cs, [N]) :- atom_codes(N, Cs).

append_codes([], L, L).
append_codes([X|Xs], L, [X|Ys]) :- append_codes(Xs, L, Ys).

chosen_kinds([], _, []).
chosen_kinds([K|Ks], Ns, Chosen) :-
        (   member(K, Ns) -> Chosen = [K|Chosen1] ; Chosen = Chosen1 ),
        chosen_kinds(Ks, Ns, Chosen1).

% ---- The calls ----

% The predicates swept, as M-N/A, sorted.
predicates(Ps) :-
        findall(M-N/A, swept(M, N, A), Ps0),
        sort(Ps0, Ps).

swept(M, N, A) :-
        prolog:'$current_module'(M),
        M \== predicate_sweep,
        prolog:'$predicate_property'(H, _, _, M, D),
        D == M,
        functor(H, N, A),
        \+ (M == user, N/A == main/0),
        \+ excluded(M, N/A).

% calls(A, C): a predicate of arity A gets C calls.
calls(A, C) :-
        kind_names(Ks), length(Ks, K), mixed_calls(A, X), cyclic_calls(A, Y),
        C is K + A * K + X + Y.

mixed_calls(0, 0) :- !.
mixed_calls(_, 8).

% goal(N, A, J, Seed, Goal, Kinds): the J-th call (from 0) of N/A.
goal(N, A, J, Seed, G, Kinds) :-
        kind_names(Ks), length(Ks, K),
        functor(G, N, A),
        G =.. [_|Args],
        (   J < K ->
            nth0(J, Ks, Kind), same_kinds(Args, Kind, Kinds)
        ;   J < K + A * K ->
            I is (J - K) // K, KI is (J - K) mod K, nth0(KI, Ks, Kind),
            single_kind(Args, 0, I, Kind, Kinds)
        ;   mixed_calls(A, X), J < K + A * K + X ->
            R is J - K - A * K,
            mixed_kinds(Args, Ks, K, Seed, R, Kinds)
        ;   mixed_calls(A, X),
            R is J - K - A * K - X,
            cyclic_kinds(Args, R, Kinds)
        ).

same_kinds([], _, []).
same_kinds([X|Xs], K, [K|Ks]) :- kind(K, X), !, same_kinds(Xs, K, Ks).

single_kind([], _, _, _, []).
single_kind([X|Xs], I, I, K, [K|Ks]) :- !, kind(K, X), !, I1 is I + 1, single_kind(Xs, I1, I, K, Ks).
single_kind([_|Xs], I0, I, K, [unbound|Ks]) :- I1 is I0 + 1, single_kind(Xs, I1, I, K, Ks).

% Argument I of mixed call R takes kind (Seed * 31 + R * 17 + I * 7919) mod
% a large prime, mod the number of kinds: fixed, and different per call.
mixed_kinds(Args, Ks, K, Seed, R, Kinds) :- mixed_kinds(Args, 0, Ks, K, Seed, R, Kinds).

mixed_kinds([], _, _, _, _, _, []).
mixed_kinds([X|Xs], I, Ks, K, Seed, R, [Kind|Kinds]) :-
        H is ((Seed * 31 + R * 17 + I * 7919) * 2654435761) mod 1000003,
        KI is H mod K,
        nth0(KI, Ks, Kind),
        kind(Kind, X), !,
        I1 is I + 1,
        mixed_kinds(Xs, I1, Ks, K, Seed, R, Kinds).

% The table: P-M-N/A-Base-Count for each predicate, P its number (the
% seed of its mixed calls), Base its first call's number.
table(Rows, Total) :-
        predicates(Ps),
        table(Ps, 0, 0, Rows, Total).

table([], _, T, [], T).
table([M-N/A|Ps], P, B, [P-M-N/A-B-C|Rows], T) :-
        calls(A, C),
        B1 is B + C, P1 is P + 1,
        table(Ps, P1, B1, Rows, T).

% each_call(Rows, From, To, Step, Action): Action(K, M, G, Kinds) for each
% call K of the range with K - From a multiple of Step.
each_call([], _, _, _, _).
each_call([P-M-N/A-B-C|Rows], From, To, Step, Action) :-
        E is B + C,
        (   E =< From -> true
        ;   B >= To -> true
        ;   Lo is max(B, From), Hi is min(E, To),
            First is From + ((Lo - From + Step - 1) // Step) * Step,
            each_j(First, Hi, Step, B, P, M, N, A, Action)
        ),
        (   B >= To -> true
        ;   each_call(Rows, From, To, Step, Action)
        ).

each_j(K, Hi, _, _, _, _, _, _, _) :- K >= Hi, !.
each_j(K, Hi, Step, B, P, M, N, A, Action) :-
        J is K - B,
        \+ \+ ( goal(N, A, J, P, G, Kinds), call(Action, K, M, G, Kinds) ),
        K1 is K + Step,
        each_j(K1, Hi, Step, B, P, M, N, A, Action).

% ---- Running ----

% prolog_main runs user:main/0.
user:main :- predicate_sweep:main.

main :-
        env_atom('SWEEP_MODE', run, Mode),
        env_integer('SWEEP_FROM', 0, From),
        env_integer('SWEEP_TO', 1000000000, To),
        env_integer('SWEEP_STEP', 1, Step),
        env_integer('SWEEP_LIMIT', 100, Ms),
        env_integer('SWEEP_FLUSH', 1, F),
        retractall(limit(_)), assertz(limit(Ms)),
        retractall(flush_every(_)), assertz(flush_every(F)),
        retractall(range(_, _)), assertz(range(From, Step)),
        make_fixtures,
        table(Rows, Total),
        (   environ('SWEEP_PROGRESS', File) -> open(File, write, Out)
        ;   current_output(Out)
        ),
        main(Mode, Rows, Total, From, To, Step, Out),
        close(Out).

main(list, Rows, Total, _, _, _, Out) :-
        kind_names(Ks), length(Ks, NK), length(Rows, NP),
        format(Out, "calls ~d~npredicates ~d~nkinds ~d~n", [Total, NP, NK]),
        forall(member(K, Ks), format(Out, "kind ~w~n", [K])),
        forall(member(P-M-N/A-B-C, Rows), format(Out, "predicate ~d ~d ~d ~q~n", [P, B, C, M:N/A])),
        forall(excluded(M, P, Why), format(Out, "excluded ~q ~w~n", [M:P, Why])).
main(show, Rows, _, From, To, Step, Out) :-
        (   environ('SWEEP_CALLS', Ks) ->
            atom_codes(Ks, Cs), split_commas(Cs, Ns),
            forall(member(N, Ns),
                   ( atom_codes(N, NCs), number_codes(K, NCs), K1 is K + 1,
                     each_call(Rows, K, K1, 1, show_call(Out)) ))
        ;   each_call(Rows, From, To, Step, show_call(Out))
        ).
main(run, Rows, _, From, To, Step, Out) :-
        flush_every(F),
        (   F > 1 -> write_peak(Out) ; true ),
        flush(Out),
        each_call(Rows, From, To, Step, run_call(Out)),
        (   F > 1 -> write_peak(Out) ; true ),
        format(Out, "done~n", []).

show_call(Out, K, M, G, Kinds) :-
        G =.. [N|_], KG =.. [N|Kinds],
        format(Out, "call ~d ~q ", [K, M:KG]),
        % A cyclic goal is written with its cycles as "...", which reads
        % back as no term, so only under a depth limit.
        (   acyclic_term(G) -> Options = [quoted(true)]
        ;   Options = [quoted(true), max_depth(1000000)]
        ),
        write_term(Out, M:G, Options),
        nl(Out).

run_call(Out, K, M, G, _) :-
        format(Out, "~d~n", [K]),
        flush_every(F),
        (   F =:= 1 -> flush_output(Out), peak_kb(P0) ; flush_if_quiet(Out) ),
        limit(Ms),
        statistics(walltime, [T0, _]),
        statistics(total_runtime, [C0, _]),
        (   catch(findall(R0, time_out(M:G, Ms, R0), Rs), _, Rs = [error]) -> true ; Rs = [error] ),
        outcome(Rs, Outcome),
        statistics(total_runtime, [C1, _]),
        statistics(walltime, [T1, _]),
        T is T1 - T0, C is C1 - C0,
        (   F =:= 1 -> peak_kb(P1), P is P1 - P0 ; P = (-) ),
        format(Out, "~d ~w ~d ~d ~w~n", [K, Outcome, T, C, P]),
        range(From, Step),
        (   F > 1, ((K - From) // Step) mod F =:= F - 1 -> write_peak(Out), flush(Out)
        ;   true
        ).

% A run that flushes every F calls flushes at a call's start too when
% nothing was flushed for a second: the driver sees a line at least every
% second and a call's time while calls end, so that it can take a stop of
% a few seconds for a call that does not end.  (A flush costs as much as
% several calls under the emulator.)
flush_if_quiet(Out) :-
        statistics(walltime, [Now, _]),
        bb_get(flushed, Then),
        (   Now - Then >= 1000 -> flush(Out) ; true ).

flush(Out) :-
        flush_output(Out),
        statistics(walltime, [Now, _]),
        bb_put(flushed, Now).

% The process's peak resident size is read from a file, and a file read
% costs a thread, which under the emulator leaves some 30 KB behind for
% good: read at every call, it would raise the peak by itself.  So a run
% that flushes every call (a run of few calls, to name one) reads it
% around every call, and one that flushes every F calls writes it as a
% line "peak KB" at the start and at every flush: the driver runs a
% stretch between two lines that raised it much again, call by call.
write_peak(Out) :-
        peak_kb(P),
        format(Out, "peak ~d~n", [P]).

% peak_kb(KB): the process's peak resident size (VmHWM), 0 where the
% system does not tell it.  The peak, not the size after the call: a
% walk that fills memory and frees it again on its way out (an error, a
% time limit) leaves the size as it was.  Read before the call as well as
% after, as making the arguments takes memory too (megabytes for the large
% kinds).  The peak never falls, so a call that grows the process past an
% earlier peak shows by how much, and one that stays below it shows 0.
peak_kb(KB) :-
        catch(( open('/proc/self/status', read, S),
                call_cleanup(status_peak(S, KB), close(S))
              ), _, KB = 0), !.
peak_kb(0).

status_peak(S, KB) :-
        get_code(S, C),
        status_line(C, S, KB).

% A line "VmHWM:   1234 kB" gives the number; any other is skipped.
status_line(-1, _, 0) :- !.
status_line(0'V, S, KB) :- !,
        get_code(S, C),
        status_key(C, S, "mHWM:", KB).
status_line(C, S, KB) :-
        skip_line(C, S, C1),
        status_line(C1, S, KB).

status_key(C, S, [C|Cs], KB) :- !,
        (   Cs == [] -> get_code(S, C1), status_number(C1, S, 0, KB)
        ;   get_code(S, C1), status_key(C1, S, Cs, KB)
        ).
status_key(C, S, _, KB) :-
        skip_line(C, S, C1),
        status_line(C1, S, KB).

% skip_line(C, S, C1): C1 the first code of the next line, -1 at the end.
skip_line(-1, _, -1) :- !.
skip_line(0'\n, S, C1) :- !, get_code(S, C1).
skip_line(_, S, C1) :- get_code(S, C), skip_line(C, S, C1).

status_number(C, S, N0, N) :-
        (   C >= 0'0, C =< 0'9 -> N1 is N0 * 10 + C - 0'0, get_code(S, C1), status_number(C1, S, N1, N)
        ;   (C =:= 32 ; C =:= 9), N0 =:= 0 -> get_code(S, C1), status_number(C1, S, N0, N)
        ;   N = N0
        ).

% The call runs inside findall/3 inside the catch, so that it is undone
% there: what it left to run on backtracking (a goal on the trail, a
% clean-up) runs inside the catch too.
outcome([], f).
outcome([success], s).
outcome([time_out], t).
outcome([error], e).

% ---- Helpers ----

env_integer(Var, Default, N) :-
        (   environ(Var, V) -> atom_codes(V, Cs), number_codes(N, Cs) ; N = Default ).
env_atom(Var, Default, A) :-
        (   environ(Var, A0) -> A = A0 ; A = Default ).

nth0(0, [X|_], X) :- !.
nth0(I, [_|Xs], X) :- I > 0, I1 is I - 1, nth0(I1, Xs, X).

member(X, [X|_]).
member(X, [_|Xs]) :- member(X, Xs).
