% The lexicographic chain's front end: lex_chain/1,2.  Part of module
% clpfd.
%
% lex_chain(Vectors, Options): Vectors is a list of equally long lists of
% domain variables and integers (finite domains), each lexicographically
% no greater than the next.  Options:
%   op(#=<) (the default) or op(#<): non-strict or strict order;
%   increasing: the values of every vector strictly increase;
%   among(Least, Most, Values): between Least and Most values of every
%     vector lie in Values (a list of integers).
% Vectors of different lengths make the call fail.
%
% The native constraint (lex.cpp, lex_side.cpp) is woken only by its own
% daemons, so the suspensions are none(X).  Its state is
%   state(Tuples, NTuples, NVars, Flags, Among, Done, Handle, Stamp)
% with Flags bit 1 strict, 2 among, 4 increasing; Among is
% among(Least, Most, Set) with Set an FD set, or []; Done a list of
% NTuples fresh variables.  When a variable occurs more than once, the
% native views of one run can disagree: the constraint is then posted with
% the kernel's "rescheduled by own prunings" bit (0x20).

% lex_chain(+Vectors), lex_chain(+Vectors, +Options)
lex_chain(Vectors) :-
        lex_chain(Vectors, [], lex_chain(Vectors)).
lex_chain(Vectors, Options) :-
        lex_chain(Vectors, Options, lex_chain(Vectors, Options)).

% lex_chain(+Vectors, +Options, +Goal): Goal is the user's goal the errors
% name.
lex_chain(Vectors, Options, Goal) :-
        must_be(Vectors, proper_list(proper_list), Goal, 1),
        must_be(Options, proper_list(callable), Goal, 2),
        lex_chain_options(Options, opt(0, []), Goal, 2, opt(Flags, Among)),
        (   Flags /\ 2 =:= 0 -> true
        ;   Among = among(Least, Most, Set), Least =< Most, \+ empty_fdset(Set) -> true
        ;   illarg(consistency(Options, Options, ''), Goal, 2)
        ),
        lex_vectors(Vectors, _, Goal, Tuples, NVars, Susp, []),
        length(Vectors, NTuples),
        length(Done, NTuples),
        repeat_flags(Vectors, RFlags),
        fd_global_internal(lex_chain(Vectors, Options),
                           state(Tuples, NTuples, NVars, Flags, Among, Done, _, 0),
                           Susp, _, clpfd:Goal, RFlags).

% lex_chain_options(+Options, +Opt0, +Goal, +ArgNo, -Opt): the options, left
% to right, each rewriting opt(Flags, Among).
lex_chain_options([], Opt, _, _, Opt).
lex_chain_options([O|Os], Opt0, Goal, ArgNo, Opt) :-
        (   among_value_beyond(O, V) -> illarg(representation(max_fd_integer), Goal, ArgNo, V)
        ;   lex_chain_option(O, Opt0, Opt1) -> true
        ;   bad_option(O, lex_chain_option, Goal, ArgNo)
        ),
        lex_chain_options(Os, Opt1, Goal, ArgNo, Opt).

lex_chain_option(op(Op), opt(F0, A), opt(F, A)) :-
        nonvar(Op),
        (   Op == (#=<) -> F is F0 /\ \(1)
        ;   Op == (#<) -> F is F0 \/ 1
        ).
lex_chain_option(increasing, opt(F0, A), opt(F, A)) :-
        F is F0 \/ 4.
lex_chain_option(among(Least, Most, Values), opt(F0, _), opt(F, among(Least, Most, Set))) :-
        integer(Least), integer(Most),
        lex_integers(Values),
        list_to_fdset(Values, Set),
        F is F0 \/ 2.

% among_value_beyond(+O, -V): O is an among/3 option with V, an integer no
% domain holds, among its counts or values (as a set member it would be
% dropped and the option would change meaning).
among_value_beyond(among(Least, Most, Values), V) :-
        lex_integers([Least, Most|Values]),
        outside_domains([Least, Most|Values], V).

% A proper list of integers (a partial list is not).
lex_integers(L) :-
        catch(must_be(L, proper_list(integer), lex_integers(L), 1), error(_, _), fail).

% lex_vectors(+Vectors, ?Length, +Goal, -Tuples, -NVars, -Susp, ?Tail): every
% vector as a list of X-Attr pairs, all of the first one's length (else
% failure), with none(X) for every variable.
lex_vectors([], N, _, [], N, Susp, Susp) :-
        (   var(N) -> N = 0 ; true ).
lex_vectors([V|Vs], N, Goal, [T|Ts], NVars, Susp, Tail) :-
        length(V, N),
        finite_dvar_list_susp(V, T, none, Goal, 1, Susp, Susp1),
        lex_vectors(Vs, N, Goal, Ts, NVars, Susp1, Tail).

