% Benchmark (not a test): the memory that findall/3 and its relatives take
% to collect many solutions.  Each case collects its solutions once and
% prints how far the process's resident size rose above what it was just
% before (its peak, VmHWM, against VmRSS before the call, both read from
% /proc/self/status; the peak is reset first where the system allows), the
% heap the call took (garbage included) and kept (after a collection: the
% result), and how much the engine's own memory in use rose (the stacks
% included; the solutions' store is freed by then):
%
%   ints5      findall(X, upto(1, 100000, X), L)
%   ints6      findall(X, upto(1, 1000000, X), L)
%   compound5  findall(f(X, g(X)), upto(1, 100000, X), L)
%   findall4   findall/4 of 10^5 integers in front of a tail
%   bagof5     bagof(X, upto(1, 100000, X), L)
%   setof5     setof(X, upto(1, 100000, X), L)
%   bagofw5    bagof(X, pair_member(K-X, Pairs), L) with K free: 10^5 pairs
%              under 10 witnesses, one bag each (the pairs prepared
%              before the measurement)
%
% The result of 10^6 integers needs 2 words (8 bytes) per list cell: 8 MB.
% Run one case per process (the peak is the process's):
%
%   BENCH=ints6 qemu-i386 build/prolog_main tests/bench/findall_memory.pl
%
% or all of them, a process each: make bench-findall-memory, or
%
%   tools/bench_fd.py --prolog-main build/prolog_main --prefix qemu-i386 \
%       --bench tests/bench/findall_memory.pl \
%       --problems ints5,ints6,compound5,findall4,bagof5,setof5,bagofw5
%
% (the process's own peak, emulator included, added to each line).  All
% cases in one process (BENCH unset) reuse the memory the earlier ones
% left: only the first figure means much then.

:- use_module(library(system)).

main :-
        (   environ('BENCH', Name) -> run(Name)
        ;   forall(case(Name, _, _), run(Name))
        ).

case(ints5, "findall 10^5 integers", findall(X, upto(1, 100000, X), _)).
case(ints6, "findall 10^6 integers", findall(X, upto(1, 1000000, X), _)).
case(compound5, "findall 10^5 f(X, g(X))", findall(f(X, g(X)), upto(1, 100000, X), _)).
case(findall4, "findall/4 10^5 integers", findall(X, upto(1, 100000, X), _, [end])).
case(bagof5, "bagof 10^5 integers", bagof(X, upto(1, 100000, X), _)).
case(setof5, "setof 10^5 integers", setof(X, upto(1, 100000, X), _)).
case(bagofw5, "bagof 10^5 pairs, 10 witnesses", bagof(X, pair_member(_-X, pairs), _)).

run(Name) :-
        case(Name, Title, Goal0),
        prepare(Goal0, Goal),
        garbage_collect,
        reset_peak,
        status(rss, Before),
        statistics(global_stack_used, Heap0),
        statistics(memory_used, Mem0),
        (   call(Goal) -> true ; true ),
        statistics(global_stack_used, Heap1),
        statistics(memory_used, Mem1),
        status(hwm, Peak),
        garbage_collect,
        statistics(global_stack_used, Heap2),
        Growth is (Peak - Before) / 1024,
        HeapMB is (Heap1 - Heap0) / 1048576,
        LiveMB is (Heap2 - Heap0) / 1048576,
        MemMB is (Mem1 - Mem0) / 1048576,
        format("~s: process peak growth ~2f MB, heap taken ~2f MB (~2f MB live), engine memory in use +~2f MB~n",
               [Title, Growth, HeapMB, LiveMB, MemMB]),
        Goal = _,
        !.

% upto(+Low, +High, -X): X = Low, ..., High on backtracking.
upto(L, H, X) :-
        L =< H,
        (   X = L
        ;   L1 is L + 1, upto(L1, H, X)
        ).

pair_member(X, [X|_]).
pair_member(X, [_|T]) :- pair_member(X, T).

% The witness case works on a list of pairs made beforehand.
prepare(bagof(X, pair_member(K-X, pairs), L), bagof(X, pair_member(K-X, Pairs), L)) :- !,
        findall(W-I, (upto(1, 100000, I), W is I mod 10), Pairs).
prepare(G, G).

% The peak resident size starts again from the present one.
reset_peak :-
        catch(( open('/proc/self/clear_refs', write, S),
                write(S, '5'), nl(S), close(S) ), _, true).

% status(+Key, -KB): VmRSS or VmHWM of /proc/self/status.
status(Key, KB) :-
        key_text(Key, Text),
        open('/proc/self/status', read, S),
        call_cleanup(read_codes(S, Cs), close(S)),
        append(_, Rest0, Cs), append(Text, Rest, Rest0), !,
        line_digits(Rest, Ds),
        number_codes(KB, Ds).

key_text(rss, "VmRSS:").
key_text(hwm, "VmHWM:").

read_codes(S, Cs) :-
        get_code(S, C),
        (   C =:= -1 -> Cs = []
        ;   Cs = [C|Cs1], read_codes(S, Cs1)
        ).

% The digits up to the end of the line.
line_digits([], []).
line_digits([C|Cs], Ds) :-
        (   C =:= 0'\n -> Ds = []
        ;   C >= 0'0, C =< 0'9 -> Ds = [C|Ds1], line_digits(Cs, Ds1)
        ;   line_digits(Cs, Ds)
        ).
