% A covering of the pairs by few configurations (the foreign resource
% covering, library/covering/): the counting behind rows built one at a
% time, and a local search over a pool of valid configurations.
%
% cover_begin(+NVars, +Pairs, +Cap): a new problem for configurations of
% NVars values that must hold Pairs (a flat list I, A, J, B, ... for the
% pair Vi = A, Vj = B, I < J, the variables numbered from 1), with a pool
% of at most Cap configurations; every pair starts not covered; fails when
% a variable has more than 255 values, there are more than 4096 variables
% or the table of their pairs would pass 2^28 entries (no covering of a
% few dozen rows holds such pairs).
%
% Rows built one at a time: cover_left(-N), the pairs not covered yet;
% cover_open_pairs(+Most, -Pairs), the first Most of them (all with Most
% < 0), flat: I, A, J, B, ...;
% cover_seed(-Seed), one of them drawn at random, [I, A, J, B] ([] when
% none); cover_any_pair(-Pair), any pair drawn at random, the same way; cover_values(+K, +Row, -Values), the values variable K takes in
% the pairs, those forming the most pairs not covered with the integers of
% Row (the variables' values so far, unbound where open) first;
% cover_row_begin and cover_next(+Row, -Next): a row built by taking,
% at each step, the open variable whose best value forms the most pairs
% not covered with the integers of Row: Next is [K, V1, V2, ...], the
% variable's number and its values best first, or [] when Row has no open
% variable (Row may have lost integers since the last call);
% cover_gain(+Row, -N), the pairs not covered that a complete Row holds;
% cover_take(+Row, -N), the same, marking them covered; cover_shuffle(+N,
% -Order), a random order of 1..N (resource_error(memory) at once, drawing
% nothing, when the heap cannot hold it).
%
% The local search: cover_components(+Links), before any configuration is
% added: a flat list of node numbers N1, M1, N2, M2, ..., each two linked
% (the variables are the nodes 1..NVars, other nodes any larger
% numbers); variables that no chain of links joins take their values
% independently, so a row of the search may combine the parts of
% different configurations (without the call, every row is a
% configuration of the pool).  cover_add(+Config, -Count): Config into the
% pool; Count is the configurations in it after, or full when the pool
% holds Cap already.  cover_search(+N, +Moves, -Rows): N rows that hold
% every pair, found within Moves moves (fails when none is found then);
% they start from the rows of the last search (as it left them, found or
% not), less the rows that hold the fewest pairs alone, or else the pool's
% first N (resource_error(memory) at once, the last search's rows kept,
% when the heap cannot hold N rows).  cover_search(+N, +Moves, +T0, -Rows) is the same from the
% temperature T0 (per mille; cover_search/3 starts from 600).
% cover_search(+N, +Moves, +Work, +T0, -Rows) is the same with the moves
% also bounded by the cells compared and pairs looked up, Work in all (0:
% no such bound), so that a search costs about the same on a model of
% any size.
% cover_set_rows(+Rows, -Open): the search's rows are the configurations
% Rows (a search with fewer rows then starts from them less the weakest);
% Open, the pairs they leave uncovered; fails when Rows is empty.
% Repairs made with the solver, on the search's rows as the last search
% left them: cover_uncovered(+Most, -Pairs), the first Most pairs no row
% holds (flat: I, A, J, B, ...); cover_alone(-Alone), the pairs each row
% holds alone; cover_rows(-Rows), the rows; cover_focus(+R, -Open), the
% construction's covered pairs become those that rows other than R hold
% (R = 0: any row; R a list: rows other than those), Open the rest, so
% that a row built now works towards what row R holds alone or no row
% holds; cover_replace(+R, +Config, -Open), row R is Config (a
% configuration of the problem's values), Open the pairs no row holds
% after.
% cover_first_rows(+Rows, -First): per pair, in the order cover_begin/3
% was given them, the first of the configurations Rows (from 1) that
% holds it; fails when Rows hold not every pair.
% cover_end: the problem, the pool and the search are freed.
%
% Without a problem: cover_clique(+Pairs, +Floor, +Effort, -Set,
% -Proved), the largest set of the pairs Pairs (flat, as cover_begin/3
% takes them) that exclude each other two by two (a value of the one and
% a value of the other form no pair of Pairs, or are two values of one
% variable: no row holds both), of more than Floor pairs, found by an
% exact search within Effort (words of bit sets passed over, a measure
% of its time that is the same on every machine): Set is the places of
% its pairs in Pairs (from 1, ascending), [] when none of more than Floor
% is found; Proved is true when the search ended (none larger exists),
% false when its effort ran out first; resource_error(memory) when its
% matrices of bits (the values squared plus the pairs squared) would pass
% 2^31 bits.
%
% Errors name the goal the user called: an argument unbound, or not an
% integer or list where one is wanted (a cyclic list is none), is an
% instantiation or type error;
% a count below 0, a domain_error(not_less_than_zero, _); a configuration
% that is not NVars integers each a value of its variable's pairs, a
% domain_error(configuration, _) (in a list of them, the first such); a row of the construction (a list of
% integers and variables) longer than NVars, a domain_error(row, _); a row
% number that is no row of the search, a domain_error(row_number, _).
% Any call but cover_begin/3, cover_end/0 and cover_clique/5 with no
% problem open raises existence_error(covering_problem, none); asking for
% the search's rows or repairs before any search,
% existence_error(covering_rows, none).
%
% The search is simulated annealing: its temperature falls from T0 to
% nothing over the moves, a step at a time (each step one call of the
% foreign search, so that a time limit, which acts between calls, ends
% it).  Random numbers come from fixed seeds: the same calls give the same
% answers.

:- module(covering, [cover_begin/3, cover_components/1, cover_add/2, cover_search/3, cover_search/4, cover_search/5,
                     cover_end/0, cover_left/1, cover_seed/1, cover_values/3, cover_gain/2, cover_take/2,
                     cover_shuffle/2, cover_set_rows/2, cover_row_begin/0, cover_next/2,
                     cover_uncovered/2, cover_alone/1, cover_rows/1, cover_focus/2, cover_replace/3, cover_first_rows/2, cover_any_pair/1,
                     cover_open_pairs/2, cover_clique/5]).

foreign(cv_begin, c, '$cover_begin'(+integer, +term, +integer, [-integer])).
foreign(cv_components, c, '$cover_components'(+term, [-integer])).
foreign(cv_add, c, '$cover_add'(+term, [-integer])).
foreign(cv_start, c, '$cover_start'(+integer, [-integer])).
foreign(cv_run, c, '$cover_run'(+integer, +integer, +integer, [-integer])).
foreign(cv_rows, c, '$cover_rows'([-term])).
foreign(cv_end, c, '$cover_end').
foreign(cv_left, c, '$cover_left'([-integer])).
foreign(cv_seed, c, '$cover_seed'([-term])).
foreign(cv_values, c, '$cover_values'(+integer, +term, [-term])).
foreign(cv_gain, c, '$cover_gain'(+term, [-integer])).
foreign(cv_take, c, '$cover_take'(+term, [-integer])).
foreign(cv_shuffle, c, '$cover_shuffle'(+integer, [-term])).
foreign(cv_set_rows, c, '$cover_set_rows'(+term, [-integer])).
foreign(cv_row_begin, c, '$cover_row_begin').
foreign(cv_next, c, '$cover_next'(+term, [-term])).
foreign(cv_uncovered, c, '$cover_uncovered'(+integer, [-term])).
foreign(cv_alone, c, '$cover_alone'([-term])).
foreign(cv_focus, c, '$cover_focus'(+term, [-integer])).
foreign(cv_replace, c, '$cover_replace'(+integer, +term, [-integer])).
foreign(cv_first_rows, c, '$cover_first_rows'(+term, [-term])).
foreign(cv_any_pair, c, '$cover_any_pair'([-term])).
foreign(cv_open_pairs, c, '$cover_open_pairs'(+integer, [-term])).
foreign(cv_check, c, '$cover_check'(+term, [-integer])).
foreign(cv_clique, c, '$cover_clique'(+term, +integer, +integer, [-term])).

% The foreign/3 facts above are the one list of the resource's predicates
% (the build writes the native table from them); its function list is
% theirs, written out when the library is compiled.
term_expansion(foreign_resource(covering, from_foreign_facts), foreign_resource(covering, Functions)) :-
        findall(F, foreign(F, _, _), Functions).

foreign_resource(covering, from_foreign_facts).

:- load_foreign_resource(library(covering)).

cover_begin(NVars, Pairs, Cap) :-
        Goal = cover_begin(NVars, Pairs, Cap),
        must_be_integer(NVars, Goal, 1),
        (   NVars >= 2 -> true ; throw(error(domain_error(at_least_two, NVars), context(Goal, 1))) ),
        must_be_list_or_partial(Pairs, Goal, 2),
        must_be_pairs(Pairs, NVars, Pairs, Goal, 2),
        must_be_integer(Cap, Goal, 3),
        (   Cap >= 1 -> true ; throw(error(domain_error(positive_integer, Cap), context(Goal, 3))) ),
        '$cover_begin'(NVars, Pairs, Cap, Status),
        Status > 0.

cover_components(Links) :-
        '$cover_components'(Links, N),
        counted(N, cover_components(Links), 1).

cover_add(Config, Count) :-
        '$cover_add'(Config, N),
        (   N =:= -1 -> Count = full
        ;   counted(N, cover_add(Config, Count), 1), Count = N
        ).

cover_search(N, Moves, Rows) :-
        start_temperature(T0),
        searched(N, Moves, 0, T0, Rows, cover_search(N, Moves, Rows)).

cover_search(N, Moves, T0, Rows) :-
        searched(N, Moves, 0, T0, Rows, cover_search(N, Moves, T0, Rows)).

cover_search(N, Moves, Work, T0, Rows) :-
        searched(N, Moves, Work, T0, Rows, cover_search(N, Moves, Work, T0, Rows)).

% The arguments of the search, each the same in every form of
% cover_search: Rows at 1, Moves at 2, the work at 3 and the temperature
% at 3 or 4, as the user's goal has them.
searched(N, Moves, Work, T0, Rows, Goal) :-
        functor(Goal, _, Arity),
        must_be_natural(N, Goal, 1),
        must_be_natural(Moves, Goal, 2),
        (   Arity =:= 5 -> must_be_natural(Work, Goal, 3) ; true ),
        TArg is Arity - 1,
        must_be_natural(T0, Goal, TArg),
        '$cover_start'(N, Open),
        counted(Open, Goal, 0),
        steps(Work, Steps),
        Step is max(1, Moves // Steps),
        StepWork is Work // Steps,
        annealing(Open, 0, Steps, Step, StepWork, T0, Left),
        Left =:= 0,
        '$cover_rows'(Rows).

cover_end :-
        '$cover_end'.

cover_clique(Pairs, Floor, Effort, Set, Proved) :-
        Goal = cover_clique(Pairs, Floor, Effort, Set, Proved),
        must_be_list_or_partial(Pairs, Goal, 1),
        must_be_pairs(Pairs, any, Pairs, Goal, 1),
        must_be_natural(Floor, Goal, 2),
        must_be_natural(Effort, Goal, 3),
        '$cover_clique'(Pairs, Floor, Effort, Answer),
        listed(Answer, Goal, 1, [Set, P, _]),
        (   P =:= 1 -> Proved = true ; Proved = false ).

cover_set_rows(Rows, Open) :-
        '$cover_set_rows'(Rows, N),
        counted(N, cover_set_rows(Rows, Open), 1),
        Open = N.

cover_left(N) :-
        '$cover_left'(N0),
        counted(N0, cover_left(N), 0),
        N = N0.

cover_open_pairs(Most, Pairs) :-
        Goal = cover_open_pairs(Most, Pairs),
        must_be_integer(Most, Goal, 1),
        '$cover_open_pairs'(Most, Answer),
        listed(Answer, Goal, 0, Pairs).

cover_row_begin :- '$cover_row_begin'.

cover_uncovered(Most, Pairs) :-
        Goal = cover_uncovered(Most, Pairs),
        must_be_integer(Most, Goal, 1),
        '$cover_uncovered'(Most, Answer),
        listed(Answer, Goal, 0, Pairs).

cover_alone(Alone) :-
        '$cover_alone'(Answer),
        listed(Answer, cover_alone(Alone), 0, Alone).

cover_rows(Rows) :-
        '$cover_rows'(Answer),
        listed(Answer, cover_rows(Rows), 0, Rows).

cover_first_rows(Rows, First) :-
        '$cover_first_rows'(Rows, Answer),
        listed(Answer, cover_first_rows(Rows, First), 1, First0),
        First0 \== [],
        First = First0.

cover_focus(R, Open) :-
        Goal = cover_focus(R, Open),
        (   var(R) -> throw(error(instantiation_error, context(Goal, 1))) ; true ),
        '$cover_focus'(R, N),
        counted(N, Goal, 1),
        Open = N.

cover_replace(R, Config, Open) :-
        Goal = cover_replace(R, Config, Open),
        must_be_integer(R, Goal, 1),
        '$cover_replace'(R, Config, N),
        (   N =:= -2 -> raise(-2, Goal, 2) ; counted(N, Goal, 1) ),
        Open = N.

cover_next(Row, Next) :-
        '$cover_next'(Row, Answer),
        listed(Answer, cover_next(Row, Next), 1, Next).

cover_seed(Seed) :-
        '$cover_seed'(Answer),
        listed(Answer, cover_seed(Seed), 0, Seed).

cover_any_pair(Pair) :-
        '$cover_any_pair'(Answer),
        listed(Answer, cover_any_pair(Pair), 0, Pair).

cover_values(K, Row, Values) :-
        Goal = cover_values(K, Row, Values),
        must_be_integer(K, Goal, 1),
        '$cover_values'(K, Row, Answer),
        listed(Answer, Goal, 2, Values).

cover_gain(Row, N) :-
        '$cover_gain'(Row, N0),
        counted(N0, cover_gain(Row, N), 1),
        N = N0.

cover_take(Row, N) :-
        '$cover_take'(Row, N0),
        counted(N0, cover_take(Row, N), 1),
        N = N0.

cover_shuffle(N, Order) :-
        Goal = cover_shuffle(N, Order),
        must_be_natural(N, Goal, 1),
        '$cover_shuffle'(N, Order).

% ---- What the foreign calls answer ----
%
% A count, or a negative code in its place (library/covering/covering.h):
% -1 fails, as each predicate says; the others raise their error as the
% user's Goal's, at its argument ArgNo (a list or configuration), 0 where
% none is at fault.

counted(N, _, _) :- N >= 0, !.
counted(-1, _, _) :- !, fail.
counted(Code, Goal, ArgNo) :- raise(Code, Goal, ArgNo).

% A list, or an integer code in its place.
listed(Answer, Goal, ArgNo, List) :-
        (   integer(Answer) -> raise(Answer, Goal, ArgNo) ; List = Answer ).

raise(-2, Goal, ArgNo) :- !,
        arg(ArgNo, Goal, Culprit),
        configurations_error(Culprit, Goal, ArgNo).
raise(-3, Goal, _) :- !,
        throw(error(existence_error(covering_problem, none), context(Goal, 0))).
raise(-4, Goal, ArgNo) :- !,
        arg(ArgNo, Goal, Culprit),
        (   functor(Goal, Name, _), ( Name == cover_set_rows ; Name == cover_first_rows ) ->
            configurations_error(Culprit, Goal, ArgNo)
        ;   list_error(Culprit, Goal, ArgNo)
        ).
raise(-5, Goal, ArgNo) :- !,
        arg(ArgNo, Goal, Culprit),
        throw(error(domain_error(row_number, Culprit), context(Goal, ArgNo))).
raise(-6, Goal, _) :-
        throw(error(existence_error(covering_rows, none), context(Goal, 0))).

% The error of a list at fault: a variable or a partial list, an element
% that is neither an integer nor a variable (a row's open cell), or else
% a list of the wrong shape: a row longer than the variables, links of an
% odd length or with a node number below 1.
list_error(L, Goal, ArgNo) :-
        arg(ArgNo, Goal, Culprit),
        must_be_list_or_partial(Culprit, Goal, ArgNo),
        list_error(L, Culprit, Goal, ArgNo).

list_error(L, _, Goal, ArgNo) :- var(L), !, throw(error(instantiation_error, context(Goal, ArgNo))).
list_error([X|Xs], Culprit, Goal, ArgNo) :- !,
        (   var(X), \+ functor(Goal, cover_components, _) -> true
        ;   integer(X) -> true
        ;   var(X) -> throw(error(instantiation_error, context(Goal, ArgNo)))
        ;   throw(error(type_error(integer, X), context(Goal, ArgNo)))
        ),
        list_error(Xs, Culprit, Goal, ArgNo).
list_error([], Culprit, Goal, ArgNo) :- !,
        (   functor(Goal, cover_components, _) -> Domain = links ; Domain = row ),
        throw(error(domain_error(Domain, Culprit), context(Goal, ArgNo))).
list_error(_, Culprit, Goal, ArgNo) :-
        throw(error(type_error(list, Culprit), context(Goal, ArgNo))).

% The error of a configuration (cover_add/2, cover_replace/3), or of a
% list of them, at fault.
configurations_error(Culprit, Goal, ArgNo) :-
        (   functor(Goal, Name, _), ( Name == cover_add ; Name == cover_replace ) ->
            configuration_error(Culprit, Goal, ArgNo), Wrong = configuration
        ;   configurations_in(Culprit, Goal, ArgNo), Wrong = configurations
        ),
        throw(error(domain_error(Wrong, Culprit), context(Goal, ArgNo))).

configurations_in(L, Goal, ArgNo) :-
        arg(ArgNo, Goal, Culprit),
        must_be_list_or_partial(Culprit, Goal, ArgNo),
        configurations_in(L, Culprit, Goal, ArgNo).

configurations_in(L, _, Goal, ArgNo) :- var(L), !, throw(error(instantiation_error, context(Goal, ArgNo))).
configurations_in([C|Cs], Culprit, Goal, ArgNo) :- !,
        configuration_error(C, Goal, ArgNo),
        configurations_in(Cs, Culprit, Goal, ArgNo).
configurations_in([], _, _, _) :- !.
configurations_in(_, Culprit, Goal, ArgNo) :- throw(error(type_error(list, Culprit), context(Goal, ArgNo))).

% Succeeds when C is a configuration of the problem; else raises:
% instantiation, type, or domain_error(configuration, C) for the wrong
% length or a value in no pair.
configuration_error(C, Goal, ArgNo) :-
        must_be_list_or_partial(C, Goal, ArgNo),
        integers_in(C, C, Goal, ArgNo),
        (   '$cover_check'(C, 1) -> true
        ;   throw(error(domain_error(configuration, C), context(Goal, ArgNo)))
        ).

integers_in(L, _, Goal, ArgNo) :- var(L), !, throw(error(instantiation_error, context(Goal, ArgNo))).
integers_in([X|Xs], C, Goal, ArgNo) :- !,
        must_be_integer(X, Goal, ArgNo),
        integers_in(Xs, C, Goal, ArgNo).
integers_in([], _, _, _) :- !.
integers_in(_, C, Goal, ArgNo) :- throw(error(type_error(list, C), context(Goal, ArgNo))).

% The temperature (per mille) the search starts from, and the steps in
% which it falls to nothing: 50, or more for a search of much work, so
% that no step (one call of the foreign search, which a time limit cannot
% interrupt) does more than 50 million cells and pairs' worth, a fraction
% of a second.
start_temperature(600).

steps(Work, Steps) :- Steps is max(50, Work // 50000000).

% The walks of a list that look for the fault in it go round a cyclic one
% for ever: a cyclic list is no list, and no partial list either.  (Any
% other term passes: the walks tell what is wrong with it.)
must_be_list_or_partial(L, Goal, N) :-
        (   prolog:list_end(L, _) -> true
        ;   throw(error(type_error(list, L), context(Goal, N)))
        ).

must_be_integer(X, Goal, N) :-
        (   var(X) -> throw(error(instantiation_error, context(Goal, N)))
        ;   integer(X) -> true
        ;   throw(error(type_error(integer, X), context(Goal, N)))
        ).

must_be_natural(X, Goal, N) :-
        must_be_integer(X, Goal, N),
        (   X >= 0 -> true ; throw(error(domain_error(not_less_than_zero, X), context(Goal, N))) ).

% Pairs, argument N of Goal: a list of I, A, J, B with 1 =< I < J =<
% NVars (any: no bound above), all integers.
must_be_pairs(L, _, _, Goal, N) :- var(L), !, throw(error(instantiation_error, context(Goal, N))).
must_be_pairs([], _, _, _, _) :- !.
must_be_pairs([I, A, J, B|Ps], NVars, All, Goal, N) :- !,
        must_be_integer(I, Goal, N), must_be_integer(A, Goal, N),
        must_be_integer(J, Goal, N), must_be_integer(B, Goal, N),
        (   1 =< I, I < J, ( NVars == any -> true ; J =< NVars ) -> true
        ;   throw(error(domain_error(pairs, All), context(Goal, N)))
        ),
        must_be_pairs(Ps, NVars, All, Goal, N).
must_be_pairs(_, _, All, Goal, N) :-
        throw(error(type_error(list, All), context(Goal, N))).

annealing(0, _, _, _, _, _, 0) :- !.
annealing(Open, K, Steps, _, _, _, Open) :- K >= Steps, !.
annealing(_, K, Steps, Step, StepWork, T0, Left) :-
        T is T0 * (Steps - K - 1) // Steps,
        '$cover_run'(Step, StepWork, T, Open),
        K1 is K + 1,
        annealing(Open, K1, Steps, Step, StepWork, T0, Left).
