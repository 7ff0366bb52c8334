% Profiling counters: code compiled while the compiling flag is
% profiledcode counts, per clause, the calls that entered it, the
% choicepoints (a call that left alternatives, or an entry by
% backtracking) and the instructions executed; $reset_counters/2 clears
% them.  The expected figures are counted by hand from the code each
% clause compiles to (the counting instructions themselves not counted):
%
%   pc(a).                     GET_CONSTANT_X0 a, PROCEED           2
%   pt(X) :- pc(X).            EXECUTE pc/1                         1
%
% Runs in a development system (the counter built-ins are development-
% system built-ins).

:- set_prolog_flag(compiling, profiledcode).
pc(a).
pc(b).
pc(c).

pt(X) :- pc(X).

:- set_prolog_flag(compiling, compactcode).

% Compiled after the flag went back: no counting instructions, so no
% counters to read.
plain(1).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

% Calls-Choicepoints-Instructions of every clause of Name/Arity in user.
counters(Pred, Rows) :-
        prolog:'$clause_number'(Pred, user, N),
        findall(C-Ch-In, (between_(1, N, I), prolog:'$get_counters'(Pred, user, I, C, Ch, In)), Rows).

between_(L, H, L) :- L =< H.
between_(L, H, X) :- L < H, L1 is L + 1, between_(L1, H, X).

reset(Preds) :- \+ ( member_(P, Preds), \+ prolog:'$reset_counters'(P, user) ).

% The first clause, entered by a call that leaves alternatives: one call
% and one choicepoint; the later two, reached by backtracking: one
% choicepoint each and no call.  The last one leaves no alternatives, but
% an entry by backtracking always counts its choicepoint.
test(backtracking_into_every_clause) :-
        reset([pc/1]),
        findall(X, pc(X), Xs), Xs == [a, b, c],
        counters(pc/1, Rows),
        Rows == [1-1-2, 0-1-2, 0-1-2].

% A call whose first argument selects one clause leaves no alternatives:
% one call, no choicepoint; counts accumulate over repeated calls.
test(indexed_calls_count_calls_only) :-
        reset([pc/1]),
        pc(b), pc(c), pc(c), pc(c),
        \+ pc(d),
        counters(pc/1, Rows),
        Rows == [0-0-0, 1-0-2, 3-0-6].

% A call that is not the last entry of its chain but fails its head in
% the first clause: the first clause counts its call and choicepoint and
% its two instructions even though the head test failed in it.
test(failing_head_still_counts_its_entry) :-
        reset([pc/1]),
        findall(x, pc(_), _),
        counters(pc/1, [1-1-2|_]).

% Resetting clears every counter of every clause.
test(reset_clears) :-
        findall(X, pt(X), _),
        counters(pc/1, Before), Before \== [0-0-0, 0-0-0, 0-0-0],
        reset([pc/1, pt/1]),
        counters(pc/1, After), After == [0-0-0, 0-0-0, 0-0-0],
        counters(pt/1, PT), PT == [0-0-0].

% A rule that calls on: pt/1's one clause is entered three times by the
% solutions of findall (one call, a single clause: no choicepoint); its
% body is one instruction.
test(rule_entry_counts) :-
        reset([pc/1, pt/1]),
        findall(X, pt(X), Xs), Xs == [a, b, c],
        counters(pt/1, [1-0-1]),
        counters(pc/1, [1-1-2, 0-1-2, 0-1-2]).

% Code compiled without profiling has no counters (nothing to read), and
% reading a clause that does not exist fails.
test(unprofiled_and_missing) :-
        prolog:'$clause_number'(plain/1, user, 1),
        prolog:'$get_counters'(plain/1, user, 1, 0, 0, 0),
        \+ prolog:'$get_counters'(pc/1, user, 4, _, _, _),
        \+ prolog:'$get_counters'(nosuch/1, user, 1, _, _, _).
