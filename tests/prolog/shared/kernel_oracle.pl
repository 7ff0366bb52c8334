% The kernel oracle's check, shared by the files tools/gen_kernel_oracle.py
% writes (each includes it; its own instances are ki/4 facts).

% kernel_check(+Id, -Problems): the labelings of instance Id (or those of
% kernel_check/3's list) whose answers are not the expected ones, each
% bad(Options, Found) with Found the sorted solutions, time_out or an
% error term.  Options is a list of labeling options, whose solutions
% must be the brute force's exactly, or opt(Dir, K, Options): Options
% with Dir(the K-th variable), Dir minimize or maximize, which must give
% one optimal solution (none when there is none).  Each posting is
% searched twice, and the second search must find what the first found:
% the search before must leave nothing behind (second_search(First,
% Second), each sorted, when it does; the order may differ, as ffc
% counts suspensions that the first search left behind, dead).
kernel_check(Id, Bad) :-
        ki(Id, Labs, _, _),
        kernel_check(Id, Labs, Bad).

kernel_check(Id, Labs, Bad) :-
        ki(Id, _, Vs-Doms-Goal, Sols),
        findall(bad(Opts, Got),
                ( kernel_member(Opts, Labs),
                  kernel_labeling(Vs-Doms-Goal, Opts, Got),
                  \+ kernel_expected(Id, Opts, Got, Sols) ),
                Bad).

kernel_labeling(Problem, Opts0, Got) :-
        copy_term(Problem, Vs-Doms-Goal),
        kernel_options(Opts0, Vs, Opts),
        catch(( time_out(findall(L1-L2, ( kernel_domains(Vs, Doms), call(Goal),
                                          findall(Vs, labeling(Opts, Vs), L1),
                                          findall(Vs, labeling(Opts, Vs), L2) ), Runs),
                         3000, R),
                ( R \== success -> Got = time_out
                ; kernel_member(L1-L2, Runs), msort(L1, S1), msort(L2, S2), S1 \== S2 ->
                  Got = second_search(S1, S2)
                ; kernel_firsts(Runs, L), msort(L, Got)
                ) ),
              E, Got = error(E)).

kernel_firsts([], []).
kernel_firsts([L1-_|Runs], L) :-
        kernel_firsts(Runs, L0),
        kernel_append(L1, L0, L).

kernel_append([], L, L).
kernel_append([X|Xs], L, [X|Ys]) :- kernel_append(Xs, L, Ys).

kernel_options(opt(Dir, K, Os), Vs, [T|Os]) :- !,
        kernel_nth(K, Vs, V),
        T =.. [Dir, V].
kernel_options(Os, _, Os).

% kernel_expected(+Id, +Options, +Found, +Solutions): Found is right.
% The overflow error (representation_error(max_fd_integer)) is right
% instead of the solutions in an instance marked ki_may_overflow(Id),
% where some assignment of the domains makes a part of an expression (an
% operand or the result of a nonlinear operation) pass the range; and,
% in a file declaring kernel_overflow_without_solution, where there is
% no solution at all.
:- dynamic ki_may_overflow/1.

kernel_expected(Id, _, error(error(representation_error(max_fd_integer), _)), _) :-
        ki_may_overflow(Id), !.
kernel_expected(_, _, error(error(representation_error(max_fd_integer), _)), []) :-
        kernel_overflow_without_solution, !.
kernel_expected(_, opt(Dir, K, _), Got, Sols) :- !,
        (   Sols == [] -> Got == []
        ;   Got = [S],
            kernel_memberchk(S, Sols),
            findall(V, ( kernel_member(S1, Sols), kernel_nth(K, S1, V) ), Vals),
            msort(Vals, [Least|Sorted]),
            (   Dir == minimize -> Best = Least ; kernel_last([Least|Sorted], Best) ),
            kernel_nth(K, S, Best)
        ).
kernel_expected(_, _, Got, Sols) :-
        Got == Sols.

kernel_member(X, [X|_]).
kernel_member(X, [_|T]) :- kernel_member(X, T).

kernel_memberchk(X, L) :- kernel_member(Y, L), Y == X, !.

kernel_nth(1, [X|_], X) :- !.
kernel_nth(K, [_|T], X) :- K1 is K - 1, kernel_nth(K1, T, X).

kernel_last([X], X) :- !.
kernel_last([_|T], X) :- kernel_last(T, X).

kernel_domains([], []).
kernel_domains([V|Vs], [D|Ds]) :- V in D, kernel_domains(Vs, Ds).
