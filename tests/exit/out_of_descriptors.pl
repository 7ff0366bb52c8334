% Output written before and after the process runs out of descriptors
% (run under a low limit): open/3 raises a system error, and then
% everything written, to the standard streams and to a file left open,
% must still reach its destination at exit.
main :-
        write(start), nl,
        open('exit_test_unclosed.txt', write, S),
        write(S, 'in a file left open'), nl(S),
        catch(open_all(0, N), error(system_error(_), _), true),
        (   var(N) -> write('open raised a system error')
        ;   write(never_raised(N))
        ),
        nl,
        write(user_error, 'to standard error'), nl(user_error),
        write(after), nl.

% Opens until open/3 raises (each stream stays open); the bound only
% stops a run whose limit was not applied.
open_all(100000, 100000) :- !.
open_all(K, N) :-
        open('exit_test_descriptor.txt', write, _),
        K1 is K + 1,
        open_all(K1, N).
