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
% once), and when a write fails at the end (a full device), what the
% other file took is taken back: a run writes both or neither.  The time
% limit's variable is checked before even the model is read, and the
% limit covers the whole run from the reading on.  The model's goals are
% checked before any runs: a model may hold only goals that constrain
% (model_goal/2 of app/feature_model.pl).  Every other way the run can
% fail also says why, in one line on standard error (give_up/1), and ends
% the run with status 1.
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
        generator_limit(Seconds),
        LimitMs is Seconds * 1000,
        cpu_now(Start),
        phases_begin(Start, LimitMs),
        Run = run(MaxRows, TimeOut, Vars, Aux, Ctrs, Names, Written, Max, Method, NP),
        time_out(model_solved(File, [MatFile, StatFile], T0, Run), LimitMs, R),
        (   R == success -> true ; limit_passed(MaxRows, Seconds) ),
        statistics(runtime, [T1|_]),
        length(Vars, N),
        Ms is T1 - T0,
        % Said before the files are written, so that a standard output
        % that cannot take it leaves neither.
        progress(( write('A solution has been found in : '), write(Ms), writeln(' ms'),
                   write('Number of configurations '), writeln(Max) )),
        outputs_appended([MatFile-writeMat(MatFile, Written),
                          StatFile-writeStat(File, N, Ms, Max, NP, StatFile)]),
        phases_report(Method).

% model_solved(+File, +Outputs, -T0, +Run): the model read from File and
% checked, then solved (solve/1); T0 the runtime when the model's goals
% begin.  All of it runs under the run's limit, the reading too: a model
% file that never ends (a link to /dev/zero) is stopped by it.
model_solved(File, Outputs, T0, Run) :-
        Run = run(_, _, Vars, Aux, Ctrs, Names, _, _, _, _),
        run_phase(read),
        read_model(File, Vars, Aux, Ctrs, Names),
        outputs_writable(Outputs),
        model_features(Vars, Aux, Names),
        model_goals_checked(Ctrs, Names),
        model_shape(Vars, Ctrs),
        (   domain(Aux, -1, 0) -> true ; give_up(no_configuration) ),
        statistics(runtime, [T0|_]),
        solve(Run).

% solve(+Run): the matrix, the model's goals, the valid pairs and their
% constraints, the bound on the rows, then the covering (app/cover.pl),
% each step a phase of the run (run_phase/1), all within the run's limit
% of CPU time.  Written, the matrix that holds the answer, is the
% matrix itself or one of the covering's own (rows 1..Max the same
% configurations, the rows beyond open).
solve(run(MaxRows, TimeOut, Vars, Aux, Ctrs, Names, Written, Max, Method, NP)) :-
        length(Vars, N),
        columns(N, MaxRows, Matrix),
        run_phase(goals),
        post_model(Ctrs),
        column_bounds(Matrix, Vars, Names, 1),
        features_fit(Vars, Aux, MaxRows),
        run_phase(bound),
        early_bound(Vars, Aux, Ctrs, MaxRows, Early),
        (   Early > MaxRows -> rows_refused(Early, MaxRows) ; true ),
        run_phase(pairs),
        (   number(TimeOut) -> Masks = domains ; true ),
        contraintePaire(Matrix, Vars, PairIdx, Pairs, model(Vars, Aux, Most), Masks),
        run_phase(bound),
        length(PairIdx, NP),
        % A row holds one pair of two columns, one value of a set of
        % values no two of which form a valid pair, and one pair of a set
        % of pairs that exclude each other (app/bounds.pl).  Where every
        % pair is valid, only the pairs of two columns exclude each other.
        (   every_pair_valid(Vars, NP) -> Needed = Most
        ;   rows_needed(Clique),
            Greedy is max(Most, Clique),
            pairs_clique_bound(Pairs, NP, Greedy, Needed)
        ),
        forget_value_pairs,
        progress((write(NP), writeln(' valid pairs has been generated'))),
        (   NP > 0 -> true ; give_up(no_configuration) ),
        bb_put(trelix_needed, Needed),
        (   Needed =< MaxRows -> true
        ;   progress(writeln('Solving...')), rows_refused(Needed, MaxRows)
        ),
        contrainteFD(Matrix, Vars, Aux),
        (   number(TimeOut) ->
            run_phase(search),
            (   search(TimeOut, Max, PairIdx, Matrix) *-> true
            ;   give_up(no_covering(MaxRows))
            ),
            Method = search,
            Written = Matrix
        ;   garbage_collect,
            cover(Max, Method, Needed, MaxRows, Written, cover(PairIdx, Masks, Pairs, Matrix, Vars, Aux, Ctrs))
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
        bb_put(trelix_search_failures, 0),
        bb_put(trelix_smallest, none).

% ---- The time a step has ----
%
% Every step that stops short of the run's limit reads the time it has
% here, on the clock that the limit's timer counts (cpu_now/1).

% cpu_now(-Ms): the user CPU ms of the process, the clock of the limit's
% timer (library(timeout)): statistics(runtime) leaves the collections
% out, and a step that read the time left on it would reach the run's
% limit before its own (free features spend a tenth of their time
% collecting).
cpu_now(Ms) :- statistics(total_runtime, [Ms|_]).

% time_left(+Until, -Ms): the CPU ms from now to Until: limit (the run's
% limit) or a time on the clock (one that time_point/2 gave); negative
% once it has passed.
time_left(Until, Ms) :-
        (   Until == limit -> bb_get(trelix_deadline, T) ; T = Until ),
        cpu_now(Now),
        Ms is T - Now.

% time_point(+N/D, -Until): the time on the clock when N/D of the time
% now left to the run's limit will have passed.
time_point(N/D, Until) :-
        bb_get(trelix_deadline, Deadline),
        cpu_now(Now),
        Until is Now + (Deadline - Now) * N // D.


% run_phase(+Name): the phase Name begins; the one before it ends.
run_phase(Name) :-
        cpu_now(Now),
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
        cpu_now(Now),
        phase_ends(Now),
        bb_put(trelix_phase, none-Now),
        bb_get(trelix_needed, Needed),
        findall(Name-Ms, phase_spent(Name, Ms), Spent),
        (   bb_get(trelix_search_failures, Failures) -> true ; Failures = 0 ),
        format(user_error, 'Lower bound ~w configurations; answered by ~w; search failures ~w; CPU ms:',
               [Needed, Method, Failures]),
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
        cpu_now(Now),
        bb_get(trelix_phase, Last-_),
        phase_ends(Now),
        findall(Name-Ms, phase_spent(Name, Ms), Spent),
        bb_get(trelix_needed, Needed),
        bb_get(trelix_smallest, Smallest),
        give_up(limit(MaxRows, Seconds, Needed, Smallest, Last, Spent)).

% progress(+Goal): Goal writes to standard output, which is flushed at
% once.  A standard output that cannot take it (a full device, a closed
% one) gives the run up in one line, as every other failure does, and
% the stream is closed at once, what it holds dropped (a forced close of
% a standard stream, which close/2 leaves open): the runtime would try
% to write it once more at exit, and say so on lines of its own.
progress(Goal) :-
        catch(( call(Goal), flush_output ), E, output_failed(E)).

output_failed(time_out) :- !,
        throw(time_out).
output_failed(E) :-
        current_output(S), S = '$stream'(Out),
        catch(prolog:'$close_fail_on_interrupt'(Out, 3), _, true),   % force, a standard stream
        output_error_text(E, Why),
        give_up(cannot_write_output(Why)).

output_error_text(error(system_error(Code), _), Why) :-
        output_error_words(Code, Why), !.
output_error_text(E, Why) :- error_text(E, Why).

output_error_words('VRIO_E_NOSPACE', 'no space left on device').
output_error_words('VRIO_E_WRITE_ERROR', 'it is closed or cannot be written').
output_error_words('VRIO_E_NET_CONNRESET', 'the reading end is closed').

% rows_refused(+Needed, +MaxRows): the model needs Needed rows, more than
% the MaxRows searched: the line that says so, with where the time went,
% as the limit's line says it.
rows_refused(Needed, MaxRows) :-
        bb_put(trelix_needed, Needed),
        cpu_now(Now),
        phase_ends(Now),
        bb_put(trelix_phase, none-Now),
        findall(Name-Ms, phase_spent(Name, Ms), Spent),
        give_up(too_many_rows(Needed, MaxRows, Spent)).

% give_up(+Reason): says on standard error why the run cannot go on, in
% the model's terms, notes that it did (said_why/0, for the entry) and
% fails.
give_up(Reason) :-
        reason_line(Reason, Line),
        format(user_error, '! trelix: ~w~n', [Line]),
        assertz(said_why),
        fail.

% reason_line(+Reason, -Line): the message of Reason.  Every argument of
% it is shown by shown/2, so that text echoed from the model or the
% environment keeps the message one short line.
reason_line(named(Reason, Names), Line) :- !,
        reason_text(Reason, Format, Args0),
        named_args(Args0, Names, Args),
        shown_all(Args, Shown),
        format_to_atom(Format, Shown, Line).
reason_line(Reason, Line) :-
        reason_text(Reason, Format, Args),
        shown_all(Args, Shown),
        format_to_atom(Format, Shown, Line).

% named_args(+Args0, +Names, -Args): each q(T) of Args0 written with the
% model's names of its variables (Names: Name = Var).
named_args([], _, []).
named_args([A|As], Names, [N|Ns]) :-
        (   nonvar(A), A = q(T) -> N = q(T, Names) ; N = A ),
        named_args(As, Names, Ns).

shown_all([], []).
shown_all([A|As], [S|Ss]) :- shown(A, S), shown_all(As, Ss).

% reason_text(+Reason, -Format, -Args): the message of Reason.  Format
% writes each argument with ~w, after shown/2: q(T) stands for the term T
% written quoted, as the model would read it back.
reason_text(no_configuration, 'the model has no valid configuration', []).
reason_text(goal_fails(K, Name/Arity), 'the model has no valid configuration: its goal ~w (~w/~w) fails',
            [K, Name, Arity]).
reason_text(too_few_variables(0), 'the model has no variables; pairs need at least two', []).
reason_text(too_few_variables(1), 'the model has one variable; pairs need at least two', []).
reason_text(not_a_list(K, Name/Arity, Arg),
            'goal ~w of the model (~w/~w) needs a list of features as its argument ~w', [K, Name, Arity, Arg]).
reason_text(too_many_rows(Needed, Max, Spent),
            'the model needs at least ~w configurations; at most ~w are searched; CPU s: ~w',
            [Needed, Max, own(Where)]) :-
        spent_text(Spent, Where).
reason_text(unknown_goal(K, Name/Arity), 'goal ~w of the model (~w/~w) is not a known constraint',
            [K, Name, Arity]).
reason_text(not_a_constraint(K, variable), 'goal ~w of the model, an unbound variable, is not a constraint', [K]) :- !.
reason_text(not_a_constraint(K, term(T)), 'goal ~w of the model, ~w, is not a constraint', [K, q(T)]) :- !.
reason_text(not_a_constraint(K, PI), 'goal ~w of the model, ~w, is not a constraint', [K, q(PI)]).
reason_text(goal_error(K, Name/Arity, E), Format, [K, Name, Arity, Class|Args]) :-
        error_words(E, Class, Words, Args),
        atom_concat('goal ~w of the model (~w/~w) raised ~w: ', Words, Format).
reason_text(not_a_goal(K, G), 'goal ~w of the model is not a goal: ~w', [K, q(G)]) :- nonvar(G).
reason_text(not_a_goal(K, G), 'goal ~w of the model is an unbound variable, not a goal', [K]) :- var(G).
reason_text(not_a_variable(Pos, T), 'feature ~w of the model is not a variable: ~w', [Pos, q(T)]).
reason_text(not_a_variable_aux(Pos, T), 'auxiliary feature ~w of the model is not a variable: ~w', [Pos, q(T)]).
reason_text(aux_outside(Pos, V),
            'the model has no valid configuration: its auxiliary feature ~w is ~w, outside -1..0', [Pos, V]).
reason_text(beyond_domains(Pos, V), 'feature ~w of the model is ~w, beyond the integers a domain can hold',
            [Pos, q(V)]).
reason_text(bound_to(Pos, [], T), 'feature ~w of the model is bound to ~w by its goals, not to an integer',
            [Pos, q(T)]).
reason_text(bound_to(Pos, [Name], T),
            'feature ~w of the model (~w) is bound to ~w by its goals, not to an integer', [Pos, Name, q(T)]).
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
        Args = [Max, Seconds, own(Known), own(LastName), own(Where)].
reason_text(cannot_write(File, Why), 'cannot write the output file ~w: ~w', [File, Why]).
reason_text(cannot_write_output(Why), 'cannot write to standard output: ~w', [Why]).

phase_name(read, 'reading the model').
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

reason_text(bad_limit(Text), 'TRELIX_GENERATOR_LIMIT must be a whole number of seconds above 0, not ~w', [Text]).

% error_words(+Ball, -Class, -Format, -Args): what a model goal's Ball
% says, in words: its class ("a type error") and what went wrong, with
% the culprit as the model would write it.  A class without words of its
% own is shown as its term, and a ball that is no error as itself.
error_words(error(Formal, _), Class, Format, Args) :-
        nonvar(Formal),
        formal_words(Formal, Class, Format, Args), !.
error_words(error(Formal, _), 'an error', '~w', [q(Formal)]) :- !.
error_words(Ball, 'an exception', '~w', [q(Ball)]).

formal_words(instantiation_error, 'an instantiation error', 'an argument is unbound where a value is needed', []).
formal_words(uninstantiation_error(C), 'an uninstantiation error', '~w should be an unbound variable', [q(C)]).
formal_words(type_error(T, C), 'a type error', Format, [q(C)|Args]) :-
        (   atom(T), type_words(T, Words) -> Format = '~w is not ~w', Args = [Words]
        ;   Format = '~w is not of the type ~w', Args = [q(T)]
        ).
formal_words(domain_error(D, C), 'a domain error', Format, Args) :-
        (   D == (=\=(0)) -> Format = 'division by zero', Args = []
        ;   D == not_less_than_zero -> Format = '~w is less than zero', Args = [q(C)]
        ;   Format = '~w is outside the domain ~w', Args = [q(C), q(D)]
        ).
formal_words(existence_error(K, C), 'an existence error', Format, Args) :-
        (   K == procedure -> Format = '~w is not a known predicate', Args = [q(C)]
        ;   Format = 'there is no ~w ~w', Args = [Words, q(C)], object_words(K, Words)
        ).
formal_words(permission_error(A, T, C), 'a permission error', 'cannot ~w the ~w ~w', [A, Words, q(C)]) :-
        object_words(T, Words).
formal_words(representation_error(R), 'a representation error', Format, Args) :-
        (   atom(R), representation_words(R, Words) -> Format = Words, Args = []
        ;   Format = 'the limit ~w is passed', Args = [q(R)]
        ).
formal_words(evaluation_error(E), 'an evaluation error', Format, Args) :-
        (   atom(E), evaluation_words(E, Words) -> Format = Words, Args = []
        ;   Format = '~w', Args = [q(E)]
        ).
formal_words(resource_error(R), 'a resource error', 'not enough ~w', [q(R)]).
formal_words(syntax_error(M), 'a syntax error', '~w', [M]).
formal_words(system_error(M), 'a system error', '~w', [M]).

type_words(integer, 'an integer').
type_words(float, 'a float').
type_words(number, 'a number').
type_words(evaluable, 'an arithmetic function').
type_words(atom, 'an atom').
type_words(atomic, 'an atom or a number').
type_words(callable, 'a goal').
type_words(compound, 'a compound term').
type_words(list, 'a list').
type_words(variable, 'a variable').
type_words(character, 'a character').
type_words(boolean, 'true or false').
type_words(acyclic_term, 'a finite term').
type_words(predicate_indicator, 'a predicate indicator (Name/Arity)').

object_words(T, Words) :-
        (   T == source_sink -> Words = file
        ;   T == static_procedure -> Words = 'static predicate'
        ;   T == procedure -> Words = predicate
        ;   Words = T
        ).

representation_words(max_fd_integer, 'a value is beyond the integers a domain can hold').
representation_words(max_integer, 'an integer is too large').
representation_words(min_integer, 'an integer is too small').
representation_words(max_arity, 'a term has too many arguments').
representation_words(character_code, 'a value is not a character code').

evaluation_words(zero_divisor, 'division by zero').
evaluation_words(undefined, 'the result is undefined').
evaluation_words(float_overflow, 'the result is too large for a float').
evaluation_words(int_overflow, 'the result is too large for an integer').
evaluation_words(underflow, 'the result is too small for a float').

% shown(+Arg, -Text): Arg as a message shows it: q(T) is T written
% quoted, q(T, Names) the same with the variables of the model file by
% their names, own(Text) the message's own text (not cut), anything else
% written as it is.  Text is one
% line (a control character shows as its escape, \n) of at most
% shown_length/1 characters, then "..." for the rest: a goal named by a
% hundred thousand characters must not fill the terminal.  Terms are
% written as messages write them (a cyclic term unfolded, a long integer
% abbreviated), so that none takes long to write or never ends.
shown(q(T), Text) :- !, shown_as('~q', T, Text).
shown(q(T, Names), Text) :- !,
        with_output_to_codes(write_term(S, T, [quoted(true), variable_names(Names), max_depth(20)]),
                             S, Codes0, []),
        shown_length(Max),
        cut_line(Codes0, Max, Codes),
        atom_codes(Text, Codes).
shown(own(Text), Text) :- !.
shown(X, Text) :- shown_as('~w', X, Text).

shown_as(Format, T, Text) :-
        with_output_to_codes(prolog:format_message(S, Format, [T]), S, Codes0, []),
        shown_length(Max),
        cut_line(Codes0, Max, Codes),
        atom_codes(Text, Codes).

shown_length(60).

% cut_line(+Codes, +Room, -Shown): Codes with each control character
% escaped, up to Room characters; "..." in place of what does not fit.
cut_line([], _, []).
cut_line([C|Cs], Room, Shown) :-
        (   C < 32 -> control_escape(C, Text)
        ;   C =:= 127 -> control_escape(C, Text)
        ;   Text = [C]
        ),
        length(Text, L),
        (   L > Room -> Shown = "..."
        ;   append(Text, Rest, Shown),
            Room1 is Room - L,
            cut_line(Cs, Room1, Rest)
        ).

control_escape(0'\n, "\\n") :- !.
control_escape(0'\t, "\\t") :- !.
control_escape(C, Esc) :- format_to_codes('\\x~16r\\', [C], Esc).

% read_model(+File, -Vars, -Aux, -Ctrs, -Names): the model term, and the
% names of its variables (Name = Var), by which messages name features.
% A file that cannot be opened or read, or whose term is not a list of
% three lists, ends the run with one message and status 1.  A folder of
% that name is told apart first: opening one fails as if permission were
% denied.  The run's limit stops a reading that goes on and on
% (read_term_of/3): its time_out passes through.
read_model(File, Vars, Aux, Ctrs, Names) :-
        (   catch(file_property(File, type(directory)), error(_, _), fail) ->
            model_error(File, directory)
        ;   true
        ),
        catch(read_term_of(File, Term, Names), E, model_error(File, E)),
        (   Term = [Vars, Aux, Ctrs], is_list(Vars), is_list(Aux), is_list(Ctrs) -> true
        ;   model_error(File, not_a_model)
        ).

% read_term_of(+File, -Term, -Names): the term of File, read with the
% operators the system has once the solver is loaded (X in 1..5,
% A #= B #<=> C), which trelix's saved state keeps.  The reader runs
% natively and sees no limit until it returns, so it is given only what
% ends soon: a regular file of at most model_size_limit/1 bytes.  Any
% other (a device, a pipe, a link to /dev/zero, which never ends and
% whose NUL bytes the reader takes as layout) is taken in a code at a
% time, under the run's limit, and refused past as many codes; the term
% is read from the codes then.
read_term_of(File, Term, Names) :-
        model_size_limit(Most),
        (   file_exists(File) ->
            file_property(File, size(Size)),
            (   Size > Most -> throw(model_too_large(Most)) ; true ),
            open(File, read, S),
            call_cleanup(read_term(S, Term, [variable_names(Names)]), close(S))
        ;   open(File, read, S),
            call_cleanup(codes_upto(S, Most, Codes), close(S)),
            read_term_from_codes(Codes, Term, [variable_names(Names)])
        ).

% Far beyond any model the generator covers (some thousands of features
% take some hundred KB).
model_size_limit(8000000).

codes_upto(S, Left, Codes) :-
        get_code(S, C),
        (   C =:= -1 -> Codes = []
        ;   Left =:= 0 -> model_size_limit(Most), throw(model_too_large(Most))
        ;   Codes = [C|Codes1],
            Left1 is Left - 1,
            codes_upto(S, Left1, Codes1)
        ).

model_error(_, time_out) :- !,
        throw(time_out).
model_error(File, E) :-
        model_error_text(E, Text),
        format(user_error, '! trelix: cannot read the model file ~w: ~w~n', [File, Text]),
        halt(1).

model_error_text(error(existence_error(_, _), _), 'no such file') :- !.
model_error_text(error(permission_error(_, _, _), _), 'permission denied') :- !.
model_error_text(E, Text) :- file_name_error(E, Text), !.
model_error_text(error(syntax_error(What), stream(_, Line, Column)), Text) :-
        integer(Line), Line > 0, integer(Column), !,
        shown(What, Shown),
        % The reader gives column 0 for an end of file met after a line's
        % end: where the file ends is the start of the next line.
        (   Column > 0 -> L = Line, C = Column ; L is Line + 1, C = 1 ),
        format_to_atom('syntax error at line ~w, column ~w: ~w', [L, C, Shown], Text).
model_error_text(error(syntax_error(What), _), Text) :- !,
        shown(What, Shown),
        format_to_atom('syntax error: ~w', [Shown], Text).
model_error_text(directory, 'it is a directory') :- !.
model_error_text(model_too_large(Most), Text) :- !,
        format_to_atom('it is larger than ~w bytes', [Most], Text).
model_error_text(not_a_model, 'the file must hold one term [Vars, Aux, Constraints], a list of three lists') :- !.
model_error_text(E, Text) :- shown(q(E), Text).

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
% run leaves none behind and a successful one writes what it always did
% (a link that leads nowhere stays: the file made where it leads is
% removed).  What is neither (a device, a pipe) is only asked whether it
% may be written: opening and closing a pipe would end its reader's
% input, and the run's one open would then wait for a reader for ever.
outputs_writable([]).
outputs_writable([F|Fs]) :-
        catch(try_output(F), E, (error_text(E, Why), give_up(cannot_write(F, Why)))),
        outputs_writable(Fs).

try_output(F) :-
        (   catch(file_property(F, type(Type)), error(existence_error(_, _), _), fail) ->
            (   Type == directory -> give_up(cannot_write(F, 'it is a directory')) ; true ),
            (   file_exists(F) -> open(F, append, S), close(S)
            ;   file_property(F, writable(true)) -> true
            ;   give_up(cannot_write(F, 'permission denied'))
            )
        ;   open(F, append, S), close(S), made_removed(F)
        ).

error_text(error(existence_error(_, _), _), 'no such file or folder') :- !.
error_text(error(permission_error(_, _, _), _), 'permission denied') :- !.
error_text(E, Text) :- file_name_error(E, Text), !.
error_text(E, Text) :- shown(q(E), Text).

% file_name_error(+E, -Text): E is the system's refusal of a file's name,
% whose links go round in a loop or which is too long (file_property/2
% and open/3 name it differently).
file_name_error(error(domain_error(file_name, _), _), Text) :- file_name_text(Text).
file_name_error(error(system_error('VRIO_E_INVALID_NAME'), _), Text) :- file_name_text(Text).

file_name_text('its name leads to no file (a loop of links, or too long)').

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

% model_features(+Vars, +Aux): every feature is a variable or an integer
% (a feature of fixed value), and every auxiliary feature a variable or
% an integer, as the model file gives them.  Anything else would reach
% the solver as a bare type error.  A fixed auxiliary feature outside
% -1..0, the auxiliary features' domain, leaves no valid configuration.
% These come before the count of the features: a feature that is a list
% of variables is no variable, not the model's one feature.  The message
% writes the model's variables by their names (Names).
model_features(Vars, Aux, Names) :-
        (   odd_feature(Vars, Aux, Reason) -> give_up(named(Reason, Names)) ; true ).

% odd_feature(+Vars, +Aux, -Reason): why the first feature that the run
% cannot take cannot be taken.
odd_feature(Vars, _, Reason) :-
        nth1(Pos, Vars, V),
        nonvar(V),
        (   \+ integer(V) -> Reason = not_a_variable(Pos, V)
        ;   \+ domain_integer(V) -> Reason = beyond_domains(Pos, V)
        ), !.
odd_feature(_, Aux, Reason) :-
        nth1(Pos, Aux, V),
        nonvar(V),
        (   \+ integer(V) -> Reason = not_a_variable_aux(Pos, V)
        ;   ( V < -1 ; V > 0 ) -> Reason = aux_outside(Pos, V)
        ), !.

% domain_integer(+I): the integer I is within what a domain can hold.
domain_integer(I) :-
        catch(fd_min(I, _), error(representation_error(_), _), fail).

% model_goals_checked(+Ctrs, +Names): every goal of the model is one a
% model may hold (model_goal/2 and model_control/2 of
% app/feature_model.pl), checked whole before any goal runs: a model that
% would write, delete, halt or call what it builds never starts.  The
% first goal outside the set gives the run up, by its place and the
% culprit within it: a goal that names no predicate at all, or is none
% (a variable, a number), as when it runs; any other as no constraint.
% A variable where a goal stands is refused even where an earlier goal
% would bind it.  The line writes the model's variables by their names
% (Names).
model_goals_checked(Ctrs, Names) :-
        model_goals_checked(Ctrs, 1, Names).

model_goals_checked([], _, _).
model_goals_checked([G|Gs], K, Names) :-
        (   refused_in([G], C) -> goal_refused(G, C, K, Reason), give_up(named(Reason, Names)) ; true ),
        K1 is K + 1,
        model_goals_checked(Gs, K1, Names).

% refused_in(+Goals, -Culprit): the first of Goals, or of the goals
% within their control constructs, that a model may not hold.  An agenda
% rather than recursion: a conjunction nested a million deep is checked
% in constant stack.
refused_in([G|Gs], C) :-
        (   var(G) -> C = G
        ;   model_control(G, Inner) -> append(Inner, Gs, Gs1), refused_in(Gs1, C)
        ;   callable(G), functor(G, Name, Arity), model_goal(Name, Arity) -> refused_in(Gs, C)
        ;   C = G
        ).

% goal_refused(+G, +C, +K, -Reason): why goal K, G, is refused for its
% culprit C.
goal_refused(G, C, K, not_a_goal(K, G)) :-
        C == G, ( var(G) ; \+ callable(G) ), !.
goal_refused(_, C, K, not_a_constraint(K, variable)) :- var(C), !.
goal_refused(_, C, K, not_a_constraint(K, term(C))) :- \+ callable(C), !.
goal_refused(_, M:X, K, not_a_constraint(K, M:PI)) :- !,
        (   callable(X) -> functor(X, N, A), PI = N/A ; PI = X ).
goal_refused(_, C, K, Reason) :-
        functor(C, Name, Arity),
        (   predicate_property(user:C, _) -> Reason = not_a_constraint(K, Name/Arity)
        ;   Reason = unknown_goal(K, Name/Arity)
        ).

% post_model(+Ctrs): every goal, in order.  Alternatives that a goal
% leaves stay (a later failure retries them); only when the goals have no
% solution at all is the run given up, naming the first goal that failed.
% A goal that names no predicate, is no goal or raises an error is given
% up at once, by its place (goal_error/3).
post_model(Ctrs) :-
        retractall(failed_goal(_, _)),
        catch(post_all(Ctrs), model_goal(Reason), give_up(Reason)).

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

% goal_error(+E, +K, +G): goal K, G, raised E.  The posting is left by a
% ball of its own, model_goal(Reason), not by a failure, which would retry
% the goals before it and blame one of them: G names no predicate, is no
% goal, or raised E, whatever its class (an error of a goal it called, of
% arithmetic, of a file it opens).  A time_out belongs to a limit around
% the posting, if any, and is passed on.
goal_error(time_out, _, _) :- !,
        throw(time_out).
goal_error(error(existence_error(procedure, PI0), _), K, G) :-
        (   PI0 = _:PI -> true ; PI = PI0 ),
        goal_name(G, PI), !,
        throw(model_goal(unknown_goal(K, PI))).
goal_error(error(E, _), K, G) :-
        (   var(G), E == instantiation_error
        ;   nonvar(G), \+ callable(G), E = type_error(callable, _)
        ), !,
        throw(model_goal(not_a_goal(K, G))).
goal_error(E, K, G) :-
        goal_name(G, PI),
        throw(model_goal(goal_error(K, PI, E))).

% column_bounds(+Matrix, +Vars, +Names, +Pos): each column takes its
% variable's bounds (not its holes).  A variable without finite bounds
% cannot be enumerated, nor one that the goals bound to anything but an
% integer: the run is given up, naming the feature by its place and by its
% name in the model file (Names), if it has one.
column_bounds(Matrix, Vars, Pos) :- column_bounds(Matrix, Vars, [], Pos).

column_bounds([], [], _, _).
column_bounds([C|Cs], [V|Vs], Names, Pos) :-
        (   bound_feature(V, Pos, Names, Why) -> give_up(Why) ; true ),
        fd_min(V, Min), fd_max(V, Max),
        (   integer(Min), integer(Max) -> true
        ;   name_of(Names, V, Name),
            give_up(unbounded(Pos, Name))
        ),
        domain(C, Min, Max),
        Pos1 is Pos + 1,
        column_bounds(Cs, Vs, Names, Pos1).

% bound_feature(+V, +Pos, +Names, -Reason): the goals bound feature Pos,
% V, to what no column can hold.  Its name is given when no other name
% of the model file stands for an equal term now.
bound_feature(V, Pos, Names, Reason) :-
        nonvar(V),
        (   \+ integer(V) ->
            names_of(Names, V, Ns),
            (   Ns = [_] -> Name = Ns ; Name = [] ),
            Reason = bound_to(Pos, Name, V)
        ;   \+ domain_integer(V) -> Reason = beyond_domains(Pos, V)
        ).

names_of([], _, []).
names_of([N = V0|Names], V, Ns) :-
        (   V0 == V -> Ns = [N|Ns1] ; Ns = Ns1 ),
        names_of(Names, V, Ns1).

% name_of(+Names, +V, -Name): [N] when Names gives V the name N, else [].
name_of([], _, []).
name_of([N = V0|Names], V, Name) :-
        (   V0 == V -> Name = [N] ; name_of(Names, V, Name) ).

% features_fit(+Vars, +Aux, +MaxRows): no model variable has more than
% MaxRows valid values, each of which some row must hold.  Counting the
% pairs first would take the square of a wide domain's size (hours for
% 100000 values; a domain of more values than the small integers count
% has the size sup).  A value counts once a valid configuration holds it:
% propagation may leave values that none does, so the domain's size alone
% proves nothing.  Only a domain larger than MaxRows is looked at, and its
% values only until MaxRows + 1 hold.
features_fit(Vars, Aux, MaxRows) :-
        Enough is MaxRows + 1,
        features_fit(Vars, Vars, Aux, MaxRows, Enough).

features_fit([], _, _, _, _).
features_fit([V|Vs], Vars, Aux, MaxRows, Enough) :-
        (   fd_size(V, Size), ( Size == sup -> true ; Size > MaxRows ),
            fd_set(V, Set),
            valid_values(Set, V, Vars, Aux, 0, Enough, Enough)
        ->  rows_refused(Enough, MaxRows)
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

% generator_limit(-Seconds): the CPU time the whole run may take, in
% whole seconds: the environment variable TRELIX_GENERATOR_LIMIT, or 180 s when
% it is unset or empty.  Any other value than a whole number of seconds
% above 0 gives the run up; problemeRunTime/5 asks first, before any
% work.
generator_limit(Seconds) :-
        (   environ('TRELIX_GENERATOR_LIMIT', Text) -> true ; Text = '' ),
        limit_value(Text, Value),
        (   Value = seconds(Seconds) -> true
        ;   Value == default -> Seconds = 180
        ;   Value = invalid(Shown), give_up(bad_limit(Shown))
        ).

% limit_value(+Text, -Value): seconds(S) for Text of decimal digits whose
% value S is above 0, layout around them aside; default for a Text of
% layout only; invalid(Text1) otherwise (Text1: Text without that
% layout).  A fraction, a sign, an exponent or another base is refused
% rather than read as something the user may not have meant.  The limit
% becomes milliseconds of a CPU timer that counts to 2^31-1 ms (some 24
% days, library(timeout)): a larger value is taken as that many seconds,
% which is as good as no limit, and its digits are not even read into a
% number.
limit_value(Text, Value) :-
        atom_codes(Text, Codes0),
        trimmed(Codes0, Codes),
        (   Codes == [] -> Value = default
        ;   all_digits(Codes), leading_zeros(Codes, Significant) ->
            most_limit_seconds(Most),
            number_codes(Most, MostCodes),
            length(MostCodes, MostLength),
            (   length(Significant, L), L > MostLength -> Value = seconds(Most)
            ;   Significant == [] -> atom_codes(Shown, Codes), Value = invalid(Shown)
            ;   number_codes(S, Significant), Seconds is min(S, Most), Value = seconds(Seconds)
            )
        ;   atom_codes(Shown, Codes), Value = invalid(Shown)
        ).

most_limit_seconds(2147483).

% trimmed(+Codes0, -Codes): Codes0 without the layout (spaces, tabs,
% line ends) at its ends.
trimmed([], []).
trimmed([C|Cs], Codes) :-
        (   layout(C) -> trimmed(Cs, Codes)
        ;   Codes = [C|Rest], trailing_dropped(Cs, Rest)
        ).

trailing_dropped([], []).
trailing_dropped([C|Cs], Codes) :-
        trailing_dropped(Cs, Rest),
        (   layout(C), Rest == [] -> Codes = [] ; Codes = [C|Rest] ).

% layout(+C): C is a space or a control character.
layout(C) :- C =< 32.

all_digits([]).
all_digits([C|Cs]) :- C >= 0'0, C =< 0'9, all_digits(Cs).

leading_zeros([0'0|Cs], Rest) :- !, leading_zeros(Cs, Rest).
leading_zeros(Cs, Cs).

% ---- The output files ----
%
% outputs_appended(+Writes): each File-Goal of Writes, Goal appending to
% File (writeMat/2, writeStat/6); the one line that says why, and neither
% file changed, when any of them cannot be written.  A write is known to
% have reached the file only once it is flushed and closed (a full device
% takes the open and every write, and refuses the flush), so the files
% are written one after the other and, should one fail, what the others
% took is taken back: each is cut to the length it had before (a file
% the run made is removed; a device, such as /dev/full, keeps nothing to
% take back).
outputs_appended(Writes) :-
        files_before(Writes, Before),
        catch(writes_done(Writes), output_failed(File, E),
              ( taken_back(Before),
                output_error_text(E, Why),
                give_up(cannot_write(File, Why)) )).

writes_done([]).
writes_done([_-Goal|Writes]) :-
        call(Goal),
        writes_done(Writes).

% files_before(+Writes, -Before): per file, File-size(Length) for a
% regular file, File-missing for none, File-other for anything else.
files_before([], []).
files_before([F-_|Writes], [F-B|Bs]) :-
        (   file_exists(F) -> file_property(F, size(L)), B = size(L)
        ;   catch(file_property(F, type(_)), error(existence_error(_, _), _), fail) -> B = other
        ;   B = missing
        ),
        files_before(Writes, Bs).

% taken_back(+Before): each file as Before says it was, as far as the
% system lets (the run is given up all the same).
taken_back([]).
taken_back([F-B|Bs]) :-
        (   B = size(L) ->
            prolog:'$absolute_path'(F, '', 0, Path),
            prolog:'$truncate_file'(Path, L, _)
        ;   B == missing -> made_removed(F)
        ;   true
        ),
        taken_back(Bs).

% made_removed(+F): the file that the run made as F removed: where F is a
% link that led nowhere, the file the link now leads to, not the link,
% which stays as the user left it.
made_removed(F) :-
        prolog:'$absolute_path'(F, '', 0, Path),
        prolog:'$delete_file'(Path, 0x20, _).

% appended(+File, +Writer): File opened for appending, Writer called with
% the stream and the stream flushed and closed; a failure of any of them
% (the open, a write, the flush, the close) throws output_failed(File, E),
% the stream closed with whatever it still holds dropped, so that the
% runtime does not try it again at exit.
appended(File, Writer) :-
        catch(open(File, append, S), E, throw(output_failed(File, E))),
        catch(( call(Writer, S), flush_output(S), close(S) ), E,
              ( catch(close(S, [force(true)]), _, true),
                throw(output_failed(File, E)) )).

% writeMat(+File, +Matrix): appends the matrix row by row, each value
% followed by a comma, then an empty line.
writeMat(File, Matrix) :-
        appended(File, matrix_written(Matrix)).

matrix_written(Matrix, S) :-
        Matrix = [C|_],
        length(C, R),
        write_rows(1, R, Matrix, S),
        nl(S).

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
        appended(File, fields_written([Label, NVars, Ms, NConfigs, NPairs])).

fields_written(Fields, S) :-
        write_fields(Fields, S),
        nl(S).

write_fields([], _).
write_fields([F|Fs], S) :- write(S, F), write(S, ';'), write_fields(Fs, S).

writeln(X) :- write(X), write('\n').
