% The covering of the valid pairs: the covering search first, then rows
% built one at a time and the local search, the smallest covering found
% answered.
%
% cover(-Max, -Method, +Needed, +MaxRows, +Problem) fills the matrix's
% rows 1..Max with valid configurations that hold every pair, Max at most
% MaxRows, and says which step found them (Method: search, construction
% or local):
%   1. the covering search (first-fail over the pair indices, each placed
%      in its lowest row), within an effort bound (search_effort/2).  Its
%      covering is kept, and answered at once when it has Needed rows,
%      the lower bound;
%   2. the rows built one at a time (app/construction.pl), however many
%      they are;
%   3. the local search (app/local_search.pl) from the smaller of the two
%      (the search's on a tie), one row fewer at a time down to the bound;
%   4. when none of them has given a covering of at most MaxRows rows, the
%      covering search again, without the effort bound, for the time
%      left.
% The smallest covering found is answered (the earliest step's on a tie),
% its rows checked again by the matrix's row constraints as they are
% written in; one they refuse (it cannot happen while the local search
% keeps to valid parts) passes the turn to the next.  Steps 2 and 3 stop
% early, answering what they have found, when the run's time limit comes
% within a reserve of the time that writing the answer takes.  The
% effort of each step is counted in choices, candidates and moves, not
% in time: the same model gives the same covering.
%
% The search makes the choices labeling([ff]) makes, in the same order,
% but itself, so that its failed choices can be counted (bounded_search/4).
%
% Callers: the driver (app/driver.pl).

:- use_module(library(clpfd)).
:- use_module(library(lists)).
:- use_module(library(timeout)).
:- use_module(library(covering)).

:- dynamic found_covering/4.

cover(Max, Method, Needed, MaxRows, Written, cover(PairIdx, Masks, Pairs, Matrix, Vars, Aux, Ctrs)) :-
        progress(writeln('Solving...')),
        retractall(found_covering(_, _, _, _)),
        run_phase(search),
        length(PairIdx, NP),
        search_effort(NP, Effort),
        searched_rows(Effort, PairIdx, Masks, Matrix, Searched),
        (   Searched == failed -> give_up(no_covering(MaxRows))
        ;   Searched == none -> true
        ;   note_covering(Searched, 1, search, MaxRows)
        ),
        % The covering resource holds the pairs from here to the answer
        % (none when they pass its limits: a variable of more than 255
        % values, or a table of pairs beyond 2^28).
        length(Vars, NV),
        flat_pairs(Pairs, Flat),
        pool_cap(Cap),
        (   cover_begin(NV, Flat, Cap) -> Open = yes ; Open = no ),
        call_cleanup(covered(Open, Searched, Max, Method, Needed, MaxRows, Written,
                             cover(PairIdx, Masks, Matrix, Vars, Aux, Ctrs, NP, NV)),
                     ( Open == yes -> cover_end ; true )).

covered(Open, Searched, Max, Method, Needed, MaxRows, Written,
        cover(PairIdx, Masks, Matrix, Vars, Aux, Ctrs, NP, NV)) :-
        (   Open == no -> true
        ;   Searched \== none, length(Searched, KS), KS =< Needed -> true
        ;   answer_reserve(Vars, Aux, MaxRows, Reserve),
            within_reserve(Reserve, improve(Searched, Vars, Aux, Ctrs, NP, NV, MaxRows, Needed))
        ),
        run_phase(answer),
        (   answered(answer(PairIdx, Matrix, Vars, Aux), Max, Method, Written) -> true
        ;   run_phase(search),
            (   bounded_search(inf, Max, PairIdx, Masks, Matrix) -> Method = search, Written = Matrix
            ;   give_up(no_covering(MaxRows))
            )
        ).

% ---- The coverings found ----

% note_covering(+Rows, +Step, +Method, +MaxRows): a covering found by step
% Step; kept for the answer when it has at most MaxRows rows.  The size
% of the smallest covering found, however large, is in the blackboard key
% trelix_smallest, for the limit's message.
note_covering(Rows, Step, Method, MaxRows) :-
        length(Rows, K),
        (   bb_get(trelix_smallest, S0), integer(S0), S0 =< K -> true
        ;   bb_put(trelix_smallest, K)
        ),
        (   K =< MaxRows -> assertz(found_covering(K, Step, Method, Rows)) ; true ).

% answered(+Answer, -Max, -Method, -Written): the smallest covering found
% (the earliest step's on a tie) written into a matrix; Answer is
% answer(PairIdx, Matrix, Vars, Aux).
answered(Answer, Max, Method, Written) :-
        findall(K-(Step-(Method0-Rows)), found_covering(K, Step, Method0, Rows), Found),
        keysort(Found, Sorted),
        retractall(found_covering(_, _, _, _)),
        first_answer(Sorted, Answer, Max, Method, Written).

first_answer([_-(_-(Method0-Rows))|More], Answer, Max, Method, Written) :-
        (   rows_answer(Rows, Answer, Max, Written) -> Method = Method0
        ;   first_answer(More, Answer, Max, Method, Written)
        ).

% rows_answer(+Configs, +Answer, -Max, -Written): a matrix whose rows
% from 1 on hold Configs, Max their number.  Where the covering resource
% holds the pairs, it tells that Configs hold every one of them; each is
% checked a valid configuration of the model, and Written is a matrix of
% its own, the rows beyond Max open: writing the rows into the search's
% matrix would wake its pair constraint for every pair that wanted
% another value in a cell (a minute on the largest models), to learn
% nothing more.  Else the search's matrix takes the rows and each pair
% index the first row that holds its pair.
rows_answer(Configs, answer(PairIdx, Matrix, Vars, Aux), Max, Written) :-
        (   ground(Configs), cover_first_rows(Configs, _) ->
            valid_rows(Configs, Vars, Aux),
            length(Matrix, N),
            Matrix = [Column|_],
            length(Column, R),
            columns(N, R, Written),
            configurations_in(Configs, 1, Written),
            length(Configs, Max)
        ;   configurations_in(Configs, 1, Matrix),
            labeling([], PairIdx),
            largest_row(PairIdx, Max),
            Written = Matrix
        ).

% valid_rows(+Configs, +Vars, +Aux): each of Configs is a valid
% configuration (the model's variables take it, and the auxiliary ones
% some values).  (label_leftmost/1 is app/pairs.pl's.)
valid_rows([], _, _).
valid_rows([C|Cs], Vars, Aux) :-
        \+ \+ ( Vars = C, label_leftmost(Aux) ),
        valid_rows(Cs, Vars, Aux).

% configurations_in(+Configs, +I, +Matrix): row I on holds Configs.
configurations_in([], _, _).
configurations_in([C|Cs], I, Matrix) :-
        row(I, Matrix, C),
        I1 is I + 1,
        configurations_in(Cs, I1, Matrix).

% ---- Steps 2 and 3 ----

% within_reserve(+Reserve, +Goal): Goal, stopped (as if it had succeeded)
% when the run's time limit comes within Reserve ms, the time that
% answering a covering takes; what it found by then is in
% found_covering/4.
within_reserve(Reserve, Goal) :-
        time_left(limit, Left0),
        Left is Left0 - Reserve,
        (   Left =< 0 -> true
        ;   time_out(Goal, Left, _) -> true
        ;   true
        ).

% answer_reserve(+Vars, +Aux, +MaxRows, -Ms): the CPU ms kept back for
% the answer of at most MaxRows rows, measured on this run: the answer
% checks each row a configuration of the model (a labeling, timed here
% on the model as it stands, repeated until it takes some ms) and that
% the rows hold every pair (native: rows times the pairs of two
% columns' worth of look-ups, some 20 million a second under the
% emulator), and builds a matrix of rows times columns cells.  Twice
% that, and 200 ms for what is not counted (the output files are
% written after the limit's time is taken).  A reserve that grew with
% the pairs would keep back some seconds per hundred thousand of them:
% for 300 free features more than their construction takes, where the
% answer takes a quarter of a second.
answer_reserve(Vars, Aux, MaxRows, Ms) :-
        cpu_now(T0),
        labelings_timed(T0, Vars, Aux, 0, K, Spent),
        length(Vars, NV),
        Checks is MaxRows * Spent // K,
        Lookups is MaxRows * NV * NV // 40000,
        Ms is 200 + 2 * (Checks + Lookups).

% labelings_timed(+T0, +Vars, +Aux, +K0, -K, -Spent): the model labeled
% again and again from T0 on, K times in Spent ms, until 20 ms or 50
% labelings have passed.
labelings_timed(T0, Vars, Aux, K0, K, Spent) :-
        (   \+ \+ ( label_leftmost(Vars), label_leftmost(Aux) ) -> true ; true ),
        K1 is K0 + 1,
        cpu_now(T1),
        Spent1 is T1 - T0,
        (   ( Spent1 >= 20 ; K1 >= 50 ) -> K = K1, Spent = Spent1
        ;   labelings_timed(T0, Vars, Aux, K1, K, Spent)
        ).

% improve(+Searched, +Vars, +Aux, +Ctrs, +NP, +NV, +MaxRows, +Needed):
% steps 2 and 3, on the covering problem open in the covering resource.
improve(Searched, Vars, Aux, Ctrs, NP, NV, MaxRows, Needed0) :-
        model_links(Vars, Ctrs, Links, Linked),
        cover_components(Links),
        % The free features' covering array bounds the rows too
        % (app/bounds.pl); the bound the run reports becomes the larger.
        free_binary_bound(Vars, Linked, Free),
        Needed is max(Needed0, Free),
        bb_put(trelix_needed, Needed),
        run_phase(construction),
        construct_cover(Vars, Aux, Built, Candidates),
        note_covering(Built, 2, construction, MaxRows),
        run_phase(pool),
        add_all(Built),
        (   Searched == none -> true ; add_all(Searched) ),
        add_all(Candidates),
        pool_draws(NV, Draws),
        pool_enumerated(Built, MaxRows, Searched, Most),
        fill_pool(Vars, Aux, Linked, Most, Draws),
        run_phase(local),
        local_effort(NP, Moves, Work),
        % Two thirds of the time left for a local search that has no
        % covering of MaxRows rows yet; the rest for the covering search
        % without its effort bound.
        time_point(2/3, Until),
        shrink(Built, MaxRows, Needed, search(Moves, Work, Vars, Aux, Until), found_by_local(MaxRows)).

found_by_local(MaxRows, Rows) :- note_covering(Rows, 3, local, MaxRows).

% add_all(+Configs): into the pool, those that are configurations (a
% search's row may leave a cell open that no pair needed).
add_all([]).
add_all([C|Cs]) :-
        (   ground(C) -> cover_add(C, _) ; true ),
        add_all(Cs).

flat_pairs([], []).
flat_pairs([_-[I=A, J=B]|Ps], [I, A, J, B|Fs]) :- flat_pairs(Ps, Fs).

% The pool's size at most; the configurations drawn at random for it (a
% draw costs a labeling of the model: fewer on large models).
pool_cap(100000).

pool_draws(NV, Draws) :- Draws is max(50, min(1000, 40000 // NV)).

% The most configurations of the pool enumerated in the solver's order
% (a few seconds for a hundred thousand): a model that has no more gets
% them all, so the local search is over every valid configuration.  While
% no covering of MaxRows rows is in hand the pool may hold the most,
% since every covering depends on that search; else a fifth of it.
pool_enumerated(Built, MaxRows, Searched, Most) :-
        length(Built, KB),
        (   KB > MaxRows, Searched == none -> Most = 100000 ; Most = 20000 ).

% The effort of a round of the local search's annealing once a covering
% of MaxRows rows is in hand: at most 50 moves per pair and 150 million
% cells compared and pairs looked up (a few seconds of CPU under the
% emulator); a search for MaxRows rows, without which there is no answer,
% takes four times the moves and sixteen times the work a round
% (app/local_search.pl).
local_effort(NP, Moves, Work) :-
        Moves is 50 * NP,
        Work = 150000000.

% ---- The covering search ----

% The effort of the search: one failed choice per this many valid pairs
% (and at least a hundred) before the construction takes over.  The
% search places the pairs of the real models and of the generated ones
% it covers with no failed choice at all or very few (22 for the 1927
% pairs of the largest real model, none on generated models of up to
% 23,000 pairs); on the models it thrashes on, each failed choice costs
% milliseconds of CPU (about 6 on an or-group of five alternative groups
% of four, 50 on a model of a hundred features and two hundred cross-tree
% clauses), so the bound is what those models pay before the
% construction starts.
pairs_per_failure(50).

search_effort(NP, Effort) :-
        pairs_per_failure(K),
        Effort is max(100, NP // K).

% searched_rows(+Effort, +PairIdx, +Masks, +Matrix, -Rows): the covering
% the search finds within Effort failed choices, as its rows (each a list of
% values), the matrix left as it was; none when the effort is spent or
% the search has run for a quarter of the CPU time left to the run's
% limit (on the largest models a failed choice costs a tenth of a second,
% and the construction needs the time more: a quarter of the whole limit
% left 300 free features, whose pairs take half of a limit of 20 s, too
% little time to build their rows); failed when the search fails (no
% covering of the matrix's rows exists).
searched_rows(Effort, PairIdx, Masks, Matrix, Rows) :-
        retractall(found_covering(_, _, searched, _)),
        bb_put(trelix_backtracks, 0),
        time_left(limit, Left),
        Budget is max(0, Left // 4),
        catch(( \+ \+ ( time_out(bounded_search(Effort, Max, PairIdx, Masks, Matrix), Budget, TR),
                        (   TR == success -> rows_list(1, Max, Matrix, Rows0) ; Rows0 = none ),
                        assertz(found_covering(0, 0, searched, Rows0)) )
              -> R = found
              ;  R = failed ),
              effort_spent, R = spent),
        bb_get(trelix_backtracks, Failures),
        bb_put(trelix_search_failures, Failures),
        (   R == found -> retract(found_covering(0, 0, searched, Rows))
        ;   R == failed -> Rows = failed
        ;   Rows = none
        ).

rows_list(I, Max, _, []) :- I > Max, !.
rows_list(I, Max, Matrix, [Row|Rows]) :-
        row(I, Matrix, Row),
        I1 is I + 1,
        rows_list(I1, Max, Matrix, Rows).

% bounded_search(+Effort, -Max, +PairIdx, +Masks, +Matrix): the search
% below, its first-fail labeling of the pair indices made here so that
% its failed choices can be counted: past Effort of them (inf: no bound)
% it throws effort_spent.  It makes the choices labeling([ff], PairIdx)
% makes, in the same order (the fewest rows, then the leftmost, X = Min,
% then X \= Min), through the solver's ff_chooser/3: over the covering
% constraint's masks when contraintePaire/6 posted it so (Masks its
% handle), else ([]) over the pair indices' domains.
bounded_search(Effort, Max, PairIdx, Masks, Matrix) :-
        ff_chooser(PairIdx, Masks, Chooser),
        counted_ff(Chooser, Effort),
        largest_row(PairIdx, Max),
        complete_rows(Matrix, Max).

% counted_ff(+Chooser, +Effort): every choice of Chooser made, X = V
% first, then X \= V, each failed choice counted (failed_choice/1).
counted_ff(Chooser, Effort) :-
        ff_next(Chooser, Choice),
        (   Choice = try(X, V, _) ->
            (   X = V
            ;   failed_choice(Effort),
                ff_exclude(Chooser, Choice)
            ),
            counted_ff(Chooser, Effort)
        ;   true
        ).

failed_choice(Effort) :-
        bb_get(trelix_backtracks, N0),
        N is N0 + 1,
        bb_put(trelix_backtracks, N),
        (   Effort \== inf, N > Effort -> throw(effort_spent) ; true ).

% largest_row(+PairIdx, -Max): the largest of the pair indices, every one
% fixed once the search is done; as a constraint (maximum/2) it would give
% each of them an attribute first (some hundred thousand).
largest_row(PairIdx, Max) :-
        (   largest_integer(PairIdx, 0, Max0) -> Max = Max0
        ;   maximum(Max, PairIdx)
        ).

largest_integer([], M, M).
largest_integer([X|Xs], M0, M) :-
        integer(X),
        M1 is max(X, M0),
        largest_integer(Xs, M1, M).

% search(+TimeOut, -Max, +PairIdx, +Matrix): a row for every pair, then
% the open cells of rows 1..Max, in one search, with the minimisation
% under a time-out of TimeOut ms.  Max, the largest row in use, is the
% maximum of the pair indices.
search(TimeOut, Max, PairIdx, Matrix) :-
        progress(writeln('Minimizing...')),
        maximum(Max, PairIdx),
        labeling(user:[time_out(TimeOut, _), ff, minimize(Max)], PairIdx),
        complete_rows(Matrix, Max).

complete_rows(Matrix, Max) :-
        rows_upto(Max, Matrix, Cells),
        labeling([], Cells).

rows_upto(Max, Matrix, Cells) :-
        rows_upto(1, Max, Matrix, Cells).

rows_upto(I, Max, _, []) :- I > Max, !.
rows_upto(I, Max, Matrix, Cells) :-
        row(I, Matrix, Row),
        append(Row, Rest, Cells),
        I1 is I + 1,
        rows_upto(I1, Max, Matrix, Rest).
