% The generator's main procedure and its outputs.
%
% runtime_entry(start), run by the runtime's prolog:main/0, reads the
% model "modelTest.txt" of the current directory (one term [Vars, Aux,
% Ctrs]), builds a matrix of 30 rows with a column per model variable,
% covers every valid pair, prints the pair count, the time and the number
% of configurations, and appends the matrix to test1 and a statistics
% line to test2.  Nothing is written to either file unless the search
% succeeds; a model that cannot be read gives one message and status 1.
%
% Both output files are tried before any work (an existing one opened for
% appending and closed unwritten, a missing one created and removed at
% once), so that a run writes both or neither.  Every other way the run
% can fail also says why, in one line on standard error (give_up/1), and
% ends the run with status 1.
%
% Each progress line (the pair count, "Solving...") is flushed as it is
% written: standard output sent to a file or a pipe is held back
% otherwise, and a run stopped in its search would have shown nothing.
%
% Every configuration written for rows 1..Max is complete and valid: the
% cells that the pair search left open in those rows are labeled in the
% same search.  Rows beyond Max hold no pair and stay open.
%
% Callers: prolog:main/0 (runtime_entry/1); tests call problemeRunTime/5.

:- use_module(library(clpfd)).
:- use_module(library(lists)).
:- use_module(library(codesio)).
:- use_module(library(timeout)).
:- use_module(library(file_systems)).
:- use_module(library(system), [environ/2]).

:- dynamic failed_goal/2, said_why/0.

% The search keeps what every choicepoint may restore, so the heap grows
% for good while it runs: with the default margin of 1000 KB the runtime
% would collect after every megabyte it grew, each collection marking
% the whole search's data to free little, and move the local stack
% (walking the whole trail) each time.  A margin of 8 MB collects when
% that can pay and keeps the heap near what is live (a margin of 32 MB
% left 300 optional features at a peak of 300 MB of process memory
% instead of 230).
%
% A run that gave up has said why in its one line, and ends with status 1
% at once: failing, it would make the runtime add its own note that the
% entry goal failed.  A failure that said nothing keeps that note.
runtime_entry(start) :-
        set_prolog_flag(gc_margin, 8000),
        retractall(said_why),
        (   problemeRunTime('modelTest.txt', 30, test1, test2, _) -> true
        ;   said_why -> halt(1)
        ).

problemeRunTime(File, MaxRows, MatFile, StatFile, TimeOut) :-
        read_model(File, Vars, Aux, Ctrs, Names),
        outputs_writable([MatFile, StatFile]),
        model_shape(Vars, Ctrs),
        (   domain(Aux, -1, 0) -> true ; give_up(no_configuration) ),
        generator_limit(Seconds),
        statistics(runtime, [T0|_]),
        LimitMs is Seconds * 1000,
        phases_begin(T0, LimitMs),
        Run = run(MaxRows, TimeOut, Vars, Aux, Ctrs, Names, Matrix, Max, Method, NP),
        time_out(solve(Run), LimitMs, R),
        (   R == success -> true ; limit_passed(MaxRows, Seconds) ),
        statistics(runtime, [T1|_]),
        writeMat(MatFile, Matrix),
        length(Vars, N),
        Ms is T1 - T0,
        write('A solution has been found in : '), write(Ms), writeln(' ms'),
        write('Number of configurations '), writeln(Max),
        writeStat(File, N, Ms, Max, NP, StatFile),
        phases_report(Method).

% solve(+Run): the matrix, the model's goals, the valid pairs and their
% constraints, the bound on the rows, then the covering (app/cover.pl),
% each step a phase of the run (run_phase/1), all within the run's limit
% of CPU time.
solve(run(MaxRows, TimeOut, Vars, Aux, Ctrs, Names, Matrix, Max, Method, NP)) :-
        length(Vars, N),
        columns(N, MaxRows, Matrix),
        run_phase(goals),
        post_model(Ctrs),
        column_bounds(Matrix, Vars, Names, 1),
        features_fit(Vars, Aux, MaxRows),
        forget_value_pairs,
        run_phase(pairs),
        (   number(TimeOut) -> Search = domains ; true ),
        contraintePaire(Matrix, Vars, PairIdx, Pairs, model(Vars, Aux, Most), Search),
        bb_put(trelix_rows, Search),
        run_phase(bound),
        rows_needed(Clique),
        forget_value_pairs,
        length(PairIdx, NP),
        write(NP), writeln(' valid pairs has been generated'),
        flush_output,
        (   NP > 0 -> true ; give_up(no_configuration) ),
        % A row holds one pair of two columns, and one value of a set of
        % values no two of which form a valid pair (app/bounds.pl).
        Needed is max(Most, Clique),
        bb_put(trelix_needed, Needed),
        (   Needed =< MaxRows -> true
        ;   writeln('Solving...'), flush_output, give_up(too_many_rows(Needed, MaxRows))
        ),
        contrainteFD(Matrix, Vars, Aux),
        (   number(TimeOut) ->
            run_phase(search),
            (   search(TimeOut, Max, PairIdx, Matrix) *-> true
            ;   give_up(no_covering(MaxRows))
            ),
            Method = search
        ;   garbage_collect,
            cover(Max, Method, Needed, MaxRows, cover(PairIdx, Pairs, Matrix, Vars, Aux, Ctrs))
        ),
        run_phase(output).

% ---- Phases and the limit ----
%
% A run goes through phases (the model's goals, the pair enumeration, the
% bound, the covering search, the construction, the local search's pool
% and the local search, the answer); phase_spent/2 adds up the CPU time of
% each, and the blackboard keys trelix_phase (the phase running and when
% it began) and trelix_deadline (when the run's limit passes) hold the
% rest.  They are facts, not bindings, so that a limit that interrupts
% the run leaves them to say where the time went.

:- dynamic phase_spent/2.

phases_begin(T0, LimitMs) :-
        retractall(phase_spent(_, _)),
        Deadline is T0 + LimitMs,
        bb_put(trelix_deadline, Deadline),
        bb_put(trelix_phase, none-T0),
        bb_put(trelix_needed, none),
        bb_put(trelix_smallest, none).

% run_phase(+Name): the phase Name begins; the one before it ends.
run_phase(Name) :-
        statistics(runtime, [Now|_]),
        phase_ends(Now),
        bb_put(trelix_phase, Name-Now).

phase_ends(Now) :-
        bb_get(trelix_phase, Phase-Since),
        (   Phase == none -> true
        ;   Spent is Now - Since,
            (   retract(phase_spent(Phase, S0)) -> S is S0 + Spent ; S = Spent ),
            assertz(phase_spent(Phase, S))
        ).

% The phases' times, in the order they first ran, on standard error for
% the benchmark, with the bound and the step that answered.
phases_report(Method) :-
        statistics(runtime, [Now|_]),
        phase_ends(Now),
        bb_put(trelix_phase, none-Now),
        bb_get(trelix_needed, Needed),
        findall(Name-Ms, phase_spent(Name, Ms), Spent),
        format(user_error, 'Lower bound ~w configurations; answered by ~w; CPU ms:', [Needed, Method]),
        report_spent(Spent),
        nl(user_error).

report_spent([]).
report_spent([Name-Ms|Spent]) :-
        format(user_error, ' ~w ~w', [Name, Ms]),
        report_spent(Spent).

% limit_passed(+MaxRows, +Seconds): the run's limit passed: the line
% that says so, with the bound and the smallest covering found where they
% are known, and where the time went.
limit_passed(MaxRows, Seconds) :-
        statistics(runtime, [Now|_]),
        bb_get(trelix_phase, Last-_),
        phase_ends(Now),
        findall(Name-Ms, phase_spent(Name, Ms), Spent),
        bb_get(trelix_needed, Needed),
        bb_get(trelix_smallest, Smallest),
        give_up(limit(MaxRows, Seconds, Needed, Smallest, Last, Spent)).

% give_up(+Reason): says on standard error why the run cannot go on, in
% the model's terms, notes that it did (said_why/0, for the entry) and
% fails.
give_up(Reason) :-
        reason_text(Reason, Format, Args),
        format(user_error, '! trelix: ', []),
        format(user_error, Format, Args),
        nl(user_error),
        assertz(said_why),
        fail.

reason_text(no_configuration, 'the model has no valid configuration', []).
reason_text(goal_fails(K, Name/Arity), 'the model has no valid configuration: its goal ~w (~w/~w) fails',
            [K, Name, Arity]).
reason_text(too_few_variables(0), 'the model has no variables; pairs need at least two', []).
reason_text(too_few_variables(1), 'the model has one variable; pairs need at least two', []).
reason_text(not_a_list(K, Name/Arity, Arg),
            'goal ~w of the model (~w/~w) needs a list of features as its argument ~w', [K, Name, Arity, Arg]).
reason_text(too_many_rows(Needed, Max),
            'the model needs at least ~w configurations; at most ~w are searched', [Needed, Max]).
reason_text(unknown_goal(K, Name/Arity), 'goal ~w of the model (~w/~w) is not a known constraint',
            [K, Name, Arity]).
reason_text(unbounded(Pos, []), 'feature ~w of the model needs a finite domain', [Pos]).
reason_text(unbounded(Pos, [Name]), 'feature ~w of the model (~w) needs a finite domain', [Pos, Name]).
reason_text(no_covering(Max), 'the valid pairs cannot be covered by ~w configurations', [Max]).
reason_text(limit(Max, Seconds, Needed, Best, Last, Spent), Format, Args) :-
        (   integer(Needed) ->
            format_to_atom('; the model needs at least ~w, the smallest covering found has ~w', [Needed, Best], Known)
        ;   Known = ''
        ),
        phase_name(Last, LastName),
        spent_text(Spent, Where),
        Format = 'no covering of at most ~w configurations found within ~w s of CPU (TRELIX_GENERATOR_LIMIT)~w; stopped in ~w; CPU s: ~w',
        Args = [Max, Seconds, Known, LastName, Where].
reason_text(cannot_write(File, Why), 'cannot write the output file ~w: ~w', [File, Why]).

phase_name(goals, 'the model\'s goals').
phase_name(pairs, 'the pair enumeration').
phase_name(bound, 'the bound on the rows').
phase_name(search, 'the covering search').
phase_name(construction, 'the construction').
phase_name(pool, 'the local search\'s pool').
phase_name(local, 'the local search').
phase_name(answer, 'writing the answer into the matrix').
phase_name(output, 'the output').
phase_name(none, 'nothing').

% spent_text(+Spent, -Text): "goals 0.1, pairs 12.3, ..." in seconds.
spent_text([], '').
spent_text([Name-Ms|Spent], Text) :-
        S is Ms / 1000,
        (   Spent == [] -> format_to_atom('~w ~1f', [Name, S], Text)
        ;   spent_text(Spent, Rest),
            format_to_atom('~w ~1f, ~w', [Name, S, Rest], Text)
        ).

% read_model(+File, -Vars, -Aux, -Ctrs, -Names): the model term, and the
% names of its variables (Name = Var), by which messages name features.
% A file that cannot be opened or read, or whose term is not a list of
% three lists, ends the run with one message and status 1.  A folder of
% that name is told apart first: opening one fails as if permission were
% denied.
read_model(File, Vars, Aux, Ctrs, Names) :-
        (   catch(file_property(File, type(directory)), error(existence_error(_, _), _), fail) ->
            model_error(File, directory)
        ;   true
        ),
        catch(read_term_of(File, Term, Names), E, model_error(File, E)),
        (   Term = [Vars, Aux, Ctrs], is_list(Vars), is_list(Aux), is_list(Ctrs) -> true
        ;   model_error(File, not_a_model)
        ).

% The solver's operators, which a model's goals may use (X in 1..5).
read_term_of(File, Term, Names) :-
        op(700, xfx, [in, in_set]), op(550, xfx, ..),
        open(File, read, S),
        call_cleanup(read_term(S, Term, [variable_names(Names)]), close(S)).

model_error(File, E) :-
        model_error_text(E, Text),
        format(user_error, '! trelix: cannot read the model file ~w: ~w~n', [File, Text]),
        halt(1).

model_error_text(error(existence_error(_, _), _), 'no such file') :- !.
model_error_text(error(permission_error(_, _, _), _), 'permission denied') :- !.
model_error_text(error(syntax_error(What), _), Text) :- !,
        format_to_atom('syntax error: ~w', [What], Text).
model_error_text(directory, 'it is a directory') :- !.
model_error_text(not_a_model, 'the file must hold one term [Vars, Aux, Constraints], a list of three lists') :- !.
model_error_text(E, Text) :- format_to_atom('~q', [E], Text).

format_to_atom(Format, Args, Atom) :-
        with_output_to_codes(format(Format, Args), Codes),
        atom_codes(Atom, Codes).

% columns(+N, +R, -Matrix): N columns of R fresh cells.
columns(0, _, []) :- !.
columns(N, R, [C|Cs]) :-
        length(C, R),
        N1 is N - 1,
        columns(N1, R, Cs).

% outputs_writable(+Files): each file can be opened for appending.  An
% existing file is opened and closed without a write, which leaves it as
% it was; a missing one is created and removed again, so that a failed
% run leaves none behind and a successful one writes what it always did.
outputs_writable([]).
outputs_writable([F|Fs]) :-
        catch(try_output(F), E, (error_text(E, Why), give_up(cannot_write(F, Why)))),
        outputs_writable(Fs).

try_output(F) :-
        (   catch(file_property(F, type(Type)), error(existence_error(_, _), _), fail) ->
            (   Type == directory -> give_up(cannot_write(F, 'it is a directory')) ; true ),
            open(F, append, S), close(S)
        ;   open(F, append, S), close(S), delete_file(F)
        ).

error_text(error(existence_error(_, _), _), 'no such file or folder') :- !.
error_text(error(permission_error(_, _, _), _), 'permission denied') :- !.
error_text(E, Text) :- format_to_atom('~q', [E], Text).

% model_shape(+Vars, +Ctrs): at least two variables, and every group goal
% with a proper list of children (the vocabulary's posting would take an
% open list for an empty one, and fail on anything else without a word).
model_shape(Vars, Ctrs) :-
        length(Vars, N),
        (   N >= 2 -> true ; give_up(too_few_variables(N)) ),
        group_lists(Ctrs, 1).

group_lists([], _).
group_lists([G|Gs], K) :-
        (   callable(G), functor(G, Name, Arity), children_arg(Name, Arity, Arg),
            arg(Arg, G, Cs), \+ is_list(Cs) ->
            give_up(not_a_list(K, Name/Arity, Arg))
        ;   true
        ),
        K1 is K + 1,
        group_lists(Gs, K1).

children_arg(and, 2, 2).
children_arg(or, 2, 2).
children_arg(xor, 2, 2).
children_arg(mand, 2, 2).
children_arg(opt, 2, 2).
children_arg(cardinal, 4, 4).
children_arg(monitoring, 2, 2).

% post_model(+Ctrs): every goal, in order.  Alternatives that a goal
% leaves stay (a later failure retries them); only when the goals have no
% solution at all is the run given up, naming the first goal that failed.
% A goal that names no predicate is given up at once, by its place.
post_model(Ctrs) :-
        retractall(failed_goal(_, _)),
        catch(post_all(Ctrs), unknown_goal(K, PI), give_up(unknown_goal(K, PI))).

post_all(Ctrs) :-
        (   post_goals(Ctrs, 1) *-> true
        ;   failed_goal(K, G) -> give_up(goal_fails(K, G))
        ;   give_up(no_configuration)
        ).

post_goals([], _).
post_goals([G|Gs], K) :-
        (   catch(call(user:G), E, goal_error(E, K, G)) *-> true
        ;   (   failed_goal(_, _) -> true
            ;   goal_name(G, Name), assertz(failed_goal(K, Name))
            ),
            fail
        ),
        K1 is K + 1,
        post_goals(Gs, K1).

goal_name(G, Name/Arity) :- callable(G), !, functor(G, Name, Arity).
goal_name(G, G/0).

% goal_error(+E, +K, +G): goal K, G, raised E.  That G itself names no
% predicate leaves the posting (a thrown term, not a failure, which would
% retry the goals before it and blame one of them); any other error is
% passed on as it came.
goal_error(error(existence_error(procedure, PI0), _), K, G) :-
        (   PI0 = _:PI -> true ; PI = PI0 ),
        goal_name(G, PI), !,
        throw(unknown_goal(K, PI)).
goal_error(E, _, _) :- throw(E).

% column_bounds(+Matrix, +Vars, +Names, +Pos): each column takes its
% variable's bounds (not its holes).  A variable without finite bounds
% cannot be enumerated: the run is given up, naming the feature by its
% place and by its name in the model file (Names), if it has one.
column_bounds(Matrix, Vars, Pos) :- column_bounds(Matrix, Vars, [], Pos).

column_bounds([], [], _, _).
column_bounds([C|Cs], [V|Vs], Names, Pos) :-
        fd_min(V, Min), fd_max(V, Max),
        (   integer(Min), integer(Max) -> true
        ;   name_of(Names, V, Name),
            give_up(unbounded(Pos, Name))
        ),
        domain(C, Min, Max),
        Pos1 is Pos + 1,
        column_bounds(Cs, Vs, Names, Pos1).

% name_of(+Names, +V, -Name): [N] when Names gives V the name N, else [].
name_of([], _, []).
name_of([N = V0|Names], V, Name) :-
        (   V0 == V -> Name = [N] ; name_of(Names, V, Name) ).

% features_fit(+Vars, +Aux, +MaxRows): no model variable has more than
% MaxRows valid values, each of which some row must hold.  Counting the
% pairs first would take the square of a wide domain's size (hours for
% 100000 values).  A value counts once a valid configuration holds it:
% propagation may leave values that none does, so the domain's size alone
% proves nothing.  Only a domain larger than MaxRows is looked at, and its
% values only until MaxRows + 1 hold.
features_fit(Vars, Aux, MaxRows) :-
        Enough is MaxRows + 1,
        features_fit(Vars, Vars, Aux, MaxRows, Enough).

features_fit([], _, _, _, _).
features_fit([V|Vs], Vars, Aux, MaxRows, Enough) :-
        (   fd_size(V, Size), Size > MaxRows,
            fd_set(V, Set),
            valid_values(Set, V, Vars, Aux, 0, Enough, Enough)
        ->  give_up(too_many_rows(Enough, MaxRows))
        ;   features_fit(Vs, Vars, Aux, MaxRows, Enough)
        ).

% valid_values(+Set, +V, +Vars, +Aux, +K0, +Enough, -K): K0 plus the
% number of the values of Set that a valid configuration gives V, or
% Enough once that many are found.
valid_values(_, _, _, _, K, Enough, K) :- K >= Enough, !.
valid_values(Set, V, Vars, Aux, K0, Enough, K) :-
        (   fdset_parts(Set, Lo, Hi, Rest) ->
            (   \+ \+ ( V = Lo, labeling([], Vars), labeling([], Aux), ! ) -> K1 is K0 + 1
            ;   K1 = K0
            ),
            (   Lo < Hi -> Lo1 is Lo + 1, fdset_parts(Set1, Lo1, Hi, Rest)
            ;   Set1 = Rest
            ),
            valid_values(Set1, V, Vars, Aux, K1, Enough, K)
        ;   K = K0
        ).

% generator_limit(-Seconds): the CPU time the covering may take, from the
% environment variable TRELIX_GENERATOR_LIMIT (a positive number of
% seconds) or 180 s.
generator_limit(Seconds) :-
        (   environ('TRELIX_GENERATOR_LIMIT', Text),
            atom_codes(Text, Codes),
            catch(number_codes(S, Codes), _, fail),
            integer(S), S > 0 ->
            Seconds = S
        ;   Seconds = 180
        ).

% writeMat(+File, +Matrix): appends the matrix row by row, each value
% followed by a comma, then an empty line.
writeMat(File, Matrix) :-
        Matrix = [C|_],
        length(C, R),
        open(File, append, S),
        write_rows(1, R, Matrix, S),
        nl(S),
        close(S).

write_rows(I, R, _, _) :- I > R, !.
write_rows(I, R, Matrix, S) :-
        row(I, Matrix, Row),
        write_cells(Row, S),
        write(S, '\n'),
        I1 is I + 1,
        write_rows(I1, R, Matrix, S).

write_cells([], _).
write_cells([X|Xs], S) :- write(S, X), write(S, ','), write_cells(Xs, S).

% writeStat(+Label, +NVars, +Ms, +NConfigs, +NPairs, +File): one line of
% five fields, each followed by ";".
writeStat(Label, NVars, Ms, NConfigs, NPairs, File) :-
        open(File, append, S),
        write_fields([Label, NVars, Ms, NConfigs, NPairs], S),
        nl(S),
        close(S).

write_fields([], _).
write_fields([F|Fs], S) :- write(S, F), write(S, ';'), write_fields(Fs, S).

writeln(X) :- write(X), write('\n').
