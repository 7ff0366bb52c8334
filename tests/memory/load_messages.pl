% Running out of memory while a load writes one of its messages.  The
% text of a term (here the ball an expansion hook raised, holding a
% number of six million digits) is made while the load's own native
% frames are open, and the memory fault leaves them at once.  The load
% ends with the resource error; nothing of it may outlive it: the loads
% after it run (no file counts as being loaded still, no load as open),
% and write their messages whole, cyclic terms and operators included.

:- dynamic ball/1.

% The ball of the file's one clause: huge(2^Bits), or the term given.
user:term_expansion(raise_ball, _) :-
        ball(B0),
        (   B0 = bits(N) -> X is 1 << N, B = huge(X) ; B = B0 ),
        throw(B).

file_with(Name, Text, File) :-
        open(Name, write, S), write(S, Text), close(S),
        prolog:'$absolute_path'(Name, '', 0, File).

load_raising(Ball, File, Outcome) :-
        retractall(ball(_)), assertz(ball(Ball)),
        prolog:'$load_file'(File, user, true, Outcome).

% The one message of a load: File, its line and what its ball reads as.
message(File, Ball, M) :-
        atom_concat(File, ':1: expansion raised an exception: ', Start),
        atom_concat(Start, Ball, M).

test(memory_runs_out_while_a_load_writes_its_message) :-
        file_with('raise.pl', 'raise_ball.\n', File),
        file_with('again.pl', 'raise_ball.\n', Again),
        catch(load_raising(bits(20000000), File, _), error(resource_error(memory), _), true),
        \+ prolog_load_context(file, _),
        C = [a|C],
        load_raising(t(C, 'B', -(1), - 1, 1.5, f(x)), Again, ok([M1])),
        message(Again, 't([a|...],\'B\',- 1,- 1,1.5,f(x))', M1),
        load_raising(bits(100), File, ok([M2])),
        message(File, 'huge(1267650600228229401496703205376)', M2),
        retractall(ball(_)).
