% The cardinality constraints' front end: global_cardinality/2,3.  Part
% of module clpfd.
%
% global_cardinality(Xs, Vals, Options): Vals is a list of pairs
% Key-Count, Key an integer and Count an integer or a domain variable;
% every variable of Xs takes one of the keys, and Count is the number of
% variables of Xs that take Key.  The keys must be distinct.  Options:
%   consistency(global) or consistency(domain) (the default): the flow
%     network of gcc.cpp, every value left to a variable belonging to an
%     assignment that meets the counts' bounds; woken on any domain change;
%   consistency(bound) or consistency(bounds): the same filtering, woken
%     on bound changes of Xs;
%   consistency(local) or consistency(value): the counting filter of
%     lcc.cpp (local_cardinality/2), woken when a variable of Xs is fixed;
%   on(E): the event that wakes the constraint on Xs (dom, min, max,
%     minmax, val, none and their synonyms domain, range, value, global,
%     bound, local); with min, max and none it wakes when a variable is
%     fixed too, so that no assignment that breaks it goes through;
%   cost(Cost, Matrix): Cost (an integer or a domain variable) is the
%     total cost of the assignment, variable I of Xs taking the K-th key
%     in ascending order (whatever the order of Vals) costing the K-th
%     integer of row I of Matrix; Matrix has one row per variable of Xs
%     and one integer per key in each row.  The constraint then keeps a
%     least-cost and a greatest-cost assignment (gcc_cost.cpp), bounds
%     Cost by them and removes the values whose every assignment leaves
%     Cost's bounds (or, Cost with holes, its domain); a companion
%     constraint global_cardinality_helper/2 per variable of Xs narrows
%     Cost as soon as its variable is fixed.  Cost wakes the constraint on
%     any change of its domain.
% Each variable of Xs is restricted to the keys and each count to
% 0..length of Xs before the constraint is posted.  Every count variable
% wakes the constraint on its bounds.
%
% The native constraints see each variable of Xs, and each count, through
% a view of its own; when a variable occurs twice among Xs and the counts,
% the views of one run can disagree, so the constraint is then posted
% with the kernel's "rescheduled by own prunings" bit (0x20) and runs
% again after its own prunings.

% global_cardinality(+Xs, +Vals), global_cardinality(+Xs, +Vals, +Options)
global_cardinality(Xs, Vals) :-
        global_cardinality(Xs, Vals, [], opt(global, dom, 0, []), global_cardinality(Xs, Vals)).
global_cardinality(Xs, Vals, Options) :-
        global_cardinality(Xs, Vals, Options, opt(global, dom, 0, []), global_cardinality(Xs, Vals, Options)).

% global_cardinality(+Xs, +Vals, +Options, +Defaults, +Goal): Goal is the
% user's goal the errors name.
global_cardinality(Xs, Vals, Options, Defaults, Goal) :-
        must_be(Vals, proper_list(pair), Goal, 2),
        must_be(Options, proper_list(callable), Goal, 3),
        fold_options(Options, gcc_option, global_cardinality_option, Goal, 3,
                     Defaults, opt(Consistency, On, CostFlag, CostSpec)),
        must_be_dvar_list(Xs, Goal, 1),
        gcc_pairs(Vals, Goal, Keys, KeyPairs, Counts),
        list_to_fdset(Keys, KeySet),
        length(Keys, NVals),
        (   fdset_size(KeySet, NVals) -> true
        ;   illarg(domain(list, unique_keys), Goal, 2)
        ),
        length(Xs, N),
        (   CostFlag =:= 0 -> true
        ;   CostSpec = cost(_, _, Matrix),
            gcc_cost_matrix(Matrix, N, NVals, Goal)
        ),
        keysort(KeyPairs, Pairs),
        gcc_domains(Xs, KeySet, Counts, N),
        gcc_susp(Xs, On, Susp, CountSusp),
        (   CostFlag =:= 0 -> gcc_count_susp(Counts, CountSusp), FlagVars = Counts
        ;   CostSpec = cost(Cost, _, _),
            on(dom, Cost, CountSusp, CountSusp0),
            gcc_count_susp(Counts, CountSusp0),
            FlagVars = [Cost|Counts]
        ),
        repeat_flags([Xs, FlagVars], Flags),
        (   CostFlag =:= 1 ->
            fd_global_internal(global_cardinality(Xs, Vals, Options),
                               f(N, NVals, Xs, Pairs, 1, CostSpec, 0, _, 0), Susp, Global, clpfd:Goal, Flags),
            arg(1, Global, M),
            CostSpec = cost(Cost1, _, _),
            global_cardinality_helpers(Xs, Cost1, 0, M)
        ;   Consistency == local ->
            fd_global_internal(local_cardinality(Xs, Vals), f(N, NVals, Xs, Pairs, _, 0),
                               Susp, _, clpfd:Goal, Flags)
        ;   fd_global_internal(global_cardinality(Xs, Vals, Options),
                               f(N, NVals, Xs, Pairs, 0, [], 0, _, 0), Susp, _, clpfd:Goal, Flags)
        ).

% gcc_cost_matrix(+Matrix, +NVars, +NVals, +Goal): Matrix is a proper
% list of NVars rows, each a proper list of NVals integers that a domain
% can hold; errors name Goal's argument 3.
gcc_cost_matrix(Matrix, NVars, NVals, Goal) :-
        must_be(Matrix, proper_list(proper_list), Goal, 3),
        length(Matrix, NRows),
        (   NRows =:= NVars -> true
        ;   illarg(domain(list, cost_matrix_rows(NVars)), Goal, 3, Matrix)
        ),
        gcc_cost_rows(Matrix, NVals, Goal).

gcc_cost_rows([], _, _).
gcc_cost_rows([Row|Rows], NVals, Goal) :-
        length(Row, NCols),
        (   NCols =:= NVals -> true
        ;   illarg(domain(list, cost_matrix_columns(NVals)), Goal, 3, Row)
        ),
        gcc_cost_entries(Row, Goal),
        gcc_cost_rows(Rows, NVals, Goal).

gcc_cost_entries([], _).
gcc_cost_entries([C|Cs], Goal) :-
        (   var(C) -> illarg(var, Goal, 3)
        ;   \+ integer(C) -> illarg(type(integer), Goal, 3, C)
        ;   fd_integer(C) -> true
        ;   illarg(representation(max_fd_integer), Goal, 3, C)
        ),
        gcc_cost_entries(Cs, Goal).

% global_cardinality_helpers(+Xs, +Cost, +I, +M): the companion of the
% cost option for each variable of Xs (I its position from 0), woken when
% it is fixed; M holds the main constraint's State.
global_cardinality_helpers([], _, _, _).
global_cardinality_helpers([X|Xs], Cost, I, M) :-
        (   var(X) ->
            fd_global_internal(global_cardinality_helper(X, Cost), f(I, X, M, _, 0), [val(X)], _, true, 0)
        ;   true
        ),
        I1 is I + 1,
        global_cardinality_helpers(Xs, Cost, I1, M).

% gcc_option(+Option, +Opt0, +Goal, -Opt): one option (the options go
% left to right), rewriting opt(Consistency, On, CostFlag, CostSpec).
gcc_option(consistency(Value), opt(_, _, F, S), _, opt(C, On, F, S)) :-
        nonvar(Value), consistency_option(Value, C, On).
gcc_option(on(Event), opt(C, _, F, S), _, opt(C, Event, F, S)) :-
        nonvar(Event), on_key(Event, _).
gcc_option(cost(Cost, Matrix), opt(C, On, _, _), Goal, opt(C, On, 1, cost(Cost, A, Matrix))) :-
        (   var(Cost) -> true
        ;   integer(Cost) -> true
        ;   illarg(type(integer), Goal, 3, Cost)
        ),
        arg_attribute(Cost, A, Goal, 3).

% gcc_pairs(+Vals, +Goal, -Keys, -KeyPairs, -Counts): the keys, the pairs
% Key-(Count-Attr) and the counts of Vals, each pair checked.
gcc_pairs([], _, [], [], []).
gcc_pairs([Key-Count|Vals], Goal, [Key|Keys], [Key-(Count-A)|Ps], [Count|Counts]) :-
        gcc_integer(Key, Goal),
        (   var(Count) -> true
        ;   integer(Count) -> gcc_integer(Count, Goal)
        ;   illarg(type(integer), Goal, 2, Count)
        ),
        arg_attribute(Count, A, Goal, 2),
        gcc_pairs(Vals, Goal, Keys, Ps, Counts).

% A key or a count: an integer that a domain can hold.
gcc_integer(I, Goal) :-
        (   var(I) -> illarg(var, Goal, 2)
        ;   \+ integer(I) -> illarg(type(integer), Goal, 2, I)
        ;   fd_integer(I) -> true
        ;   illarg(representation(max_fd_integer), Goal, 2, I)
        ).

% Xs within the keys, the counts within 0..N, in one propagation.
gcc_domains(Xs, KeySet, Counts, N) :-
        '$fd_begin',
        gcc_in_set(Xs, KeySet),
        gcc_count_range(Counts, N),
        evaluate.

gcc_in_set([], _).
gcc_in_set([X|Xs], Set) :- '$fd_in_set'(X, Set, 0), gcc_in_set(Xs, Set).

gcc_count_range([], _).
gcc_count_range([C|Cs], N) :- '$fd_in_interval'(C, 0, N, 0), gcc_count_range(Cs, N).

% The suspensions: On(X) for each variable of Xs, then minmax(Count).
% An event that need not come when X is fixed (min, max, none) gets
% val(X) beside it: a variable fixed without waking the constraint would
% let an assignment that breaks it through.
gcc_susp([], _, Susp, Susp).
gcc_susp([X|Xs], On, Susp, Tail) :-
        on(On, X, Susp, Susp1),
        (   on_key(On, Key), fixing_event(Key) -> Susp1 = Susp2
        ;   on(val, X, Susp1, Susp2)
        ),
        gcc_susp(Xs, On, Susp2, Tail).

fixing_event(dom).
fixing_event(minmax).
fixing_event(val).

gcc_count_susp([], []).
gcc_count_susp([C|Cs], Susp) :- on(minmax, C, Susp, Susp1), gcc_count_susp(Cs, Susp1).

