% Labeling: the search over domain variables.  Part of module clpfd.
%
% labeling(+Options, +Vars) assigns every variable of Vars a value of its
% (finite) domain, one solution per answer, each step propagated.  A step
% picks a variable (leftmost: the first unbound one; min, max: smallest
% lower or greatest upper bound; ff: smallest domain; ffc: smallest domain,
% then the most suspensions; ties go to the variable earlier in the list)
% and makes a choice on it: step tries X = B, then X \= B (B its lower
% bound going up, its upper bound going down); enum tries each value in
% turn; bisect splits the domain at its midpoint.  Options also say
% whether to give all solutions (all, the default) or the least (greatest)
% value of V (minimize(V), maximize(V)): branch and bound, the incumbent
% kept in a recorded term that backtracking leaves alone, every node
% bounding V strictly by it (posted on entry to every further alternative
% of a choice, so that a node the new bound refutes fails as a whole);
% the search ends when no better solution remains, so the answer is the
% proven optimum.  time_out(Ms, Flag)
% limits the search to Ms milliseconds of CPU time and gives one answer:
% Flag = success when the search ended in time, time_out when the limit
% stopped it (the best solution so far when optimising, the variables as
% they were when none was found).

:- use_module(library(timeout), [time_out/3]).

% labeling(:Options, +Vars)
labeling(Options0, Vars) :-
        G = labeling(Options0, Vars),
        strip_module_qualifiers(Options0, Options),
        must_be(Options, list, G, 1),
        label_options(Options, G, opts(leftmost, step, up, all, none), Opts),
        must_be_list_of_finite_dvar(Vars, G, 2),
        Opts = opts(Sel, Val, Ord, Sol, Time),
        label_run(Sol, Time, Vars, Sel, Val, Ord).

% indomain(?X): X takes each value of its finite domain in ascending order.
indomain(X) :-
        G = indomain(X),
        must_be_list_of_finite_dvar([X], G, 1),
        (   integer(X) -> true
        ;   choice(enum, up, 0, X, _, none)
        ).

% ---- Options ----

label_options([], _, Opts, Opts).
label_options([O|Os], G, Opts0, Opts) :-
        (   var(O) -> illarg(var, G, 1)
        ;   label_option(O, Opts0, Opts1) -> label_options(Os, G, Opts1, Opts)
        ;   bad_option(O, labeling_options, G, 1)
        ).

% label_option(+Option, +Opts0, -Opts): opts(Sel, Val, Ord, Sol, Time)
% with Option applied; fails for anything that is not an option.
label_option(O, opts(_, Val, Ord, Sol, T), opts(O, Val, Ord, Sol, T)) :- var_choice(O, _).
label_option(O, opts(Sel, _, Ord, Sol, T), opts(Sel, O, Ord, Sol, T)) :- value_choice(O).
label_option(up, opts(Sel, Val, _, Sol, T), opts(Sel, Val, up, Sol, T)).
label_option(down, opts(Sel, Val, _, Sol, T), opts(Sel, Val, down, Sol, T)).
label_option(all, opts(Sel, Val, Ord, _, T), opts(Sel, Val, Ord, all, T)).
label_option(minimize(V), opts(Sel, Val, Ord, _, T), opts(Sel, Val, Ord, best(min, V), T)) :- dvar(V).
label_option(maximize(V), opts(Sel, Val, Ord, _, T), opts(Sel, Val, Ord, best(max, V), T)) :- dvar(V).
label_option(time_out(Ms, Flag), opts(Sel, Val, Ord, Sol, _), opts(Sel, Val, Ord, Sol, limit(Ms, Flag))) :-
        integer(Ms), Ms >= 0.

dvar(V) :- var(V), !.
dvar(V) :- integer(V).

% var_choice(?Option, -Criterion): the criterion codes of $fd_delete/3.
var_choice(leftmost, 0).
var_choice(min, 1).
var_choice(max, 2).
var_choice(ff, 3).
var_choice(ffc, 4).

value_choice(step).
value_choice(enum).
value_choice(bisect).

% ---- Running the search ----

label_run(all, none, Vars, Sel, Val, Ord) :-
        search(Vars, Sel, Val, Ord, none).
label_run(all, limit(Ms, Flag), Vars, Sel, Val, Ord) :-
        time_out(search(Vars, Sel, Val, Ord, none), Ms, Result),
        Flag = Result.
label_run(best(Dir, V), Time, Vars, Sel, Val, Ord) :-
        optimise(Dir, V, Time, Vars, Sel, Val, Ord).

% search(+Vars, +Sel, +Val, +Ord, +Bound): labels Vars; Bound is none or
% bb(Dir, V, Ref), the incumbent to beat, which choice/6 applies.  min,
% max and ff over a list of 128 elements or more choose through the heap
% constraint of $fd_labeling/4, which daemons keep in order as domains
% shrink; shorter lists, leftmost and ffc (whose second key, the
% suspension count, no daemon watches) scan the list.  The heap's daemons
% run at every domain change of a variable and it is rebuilt after every
% backtracking, which costs more than a scan of a short list at each
% step (a fifth of a search by ff of a sudoku's 81 variables).  Each step
% reads the chosen variable's first bound in the order Ord natively
% (direction 0 up, 1 down), with the choice of a leftmost variable.
search(Vars, Sel, Val, Ord, Bound) :-
        order_dir(Ord, Dir),
        search(Sel, Vars, Val, Ord, Dir, Bound).

order_dir(up, 0).
order_dir(down, 1).

search(leftmost, Vars, Val, Ord, Dir, Bound) :- !,
        leftmost_search(Vars, Val, Ord, Dir, Bound).
search(Sel, Vars, Val, Ord, Dir, Bound) :-
        heap_key(Sel, Key),
        long_list(Vars, 128), !,
        labeling_item(Vars, Key, Global),
        heap_search(Global, Val, Ord, Dir, Bound).
search(Sel, Vars, Val, Ord, Dir, Bound) :-
        var_choice(Sel, Criterion),
        delete_search(Vars, Criterion, Val, Ord, Dir, Bound).

% leftmost_search(+Vars, ...): each step goes on from the list cell of the
% variable chosen last, which stays put on the forward path (a variable
% before it is bound and stays so), so the list is walked once along a
% branch, not once per step.  The cell is an argument: backtracking gets
% back the one of its own step.  $fd_label_leftmost/5 passes over the
% bound elements and fails when no variable is left.
leftmost_search(Vars0, step, _, Dir, none) :- !,
        leftmost_steps(Vars0, Dir).
leftmost_search(Vars0, Val, Ord, Dir, Bound) :-
        leftmost_choices(Vars0, Val, Ord, Dir, Bound).

leftmost_choices(Vars0, Val, Ord, Dir, Bound) :-
        (   '$fd_label_leftmost'(Vars0, Dir, Vars, X, B) ->
            choice(Val, Ord, Dir, X, B, Bound),
            leftmost_choices(Vars, Val, Ord, Dir, Bound)
        ;   true
        ).

% label_leftmost_answer(+R, +List, +Dir, ?Rest, ?Var, ?Bound): after
% $fd_label_leftmost/5 answered R other than done: no_variable, List has
% no unbound variable left, and the call fails.
label_leftmost_answer(post_result(no_variable), _, _, _, _, _) :- fail.

% leftmost_steps(+Vars, +Dir): leftmost_search for step choices with no
% bound, choice/6's clause for them and past_bound/3's written in (the
% common labeling: its steps make three calls fewer).
leftmost_steps(Vars, 0) :- leftmost_steps_up(Vars).
leftmost_steps(Vars, 1) :- leftmost_steps_down(Vars).

leftmost_steps_up(Vars0) :-
        (   '$fd_label_leftmost'(Vars0, 0, Vars, X, B) ->
            (   '$fd_label_tell'(X, B, B, _)
            ;   B1 is B + 1,
                '$fd_label_tell'(X, B1, sup, _)
            ),
            leftmost_steps_up(Vars)
        ;   true
        ).

leftmost_steps_down(Vars0) :-
        (   '$fd_label_leftmost'(Vars0, 1, Vars, X, B) ->
            (   '$fd_label_tell'(X, B, B, _)
            ;   B1 is B - 1,
                '$fd_label_tell'(X, inf, B1, _)
            ),
            leftmost_steps_down(Vars)
        ;   true
        ).

% delete_search(+Vars, +Criterion, ...): $fd_delete/3 passes over the
% bound elements itself and fails when no variable is left, so the list
% is not copied at each step.
delete_search(Vars, Criterion, Val, Ord, Bound) :-
        order_dir(Ord, Dir),
        delete_search(Vars, Criterion, Val, Ord, Dir, Bound).

delete_search(Vars, Criterion, Val, Ord, Dir, Bound) :-
        (   '$fd_delete'(Vars, X, Criterion) ->
            '$fd_label_bound'(X, Dir, B),
            choice(Val, Ord, Dir, X, B, Bound),
            delete_search(Vars, Criterion, Val, Ord, Dir, Bound)
        ;   true
        ).

% long_list(+List, +N): List has N elements or more.
long_list(_, 0) :- !.
long_list([_|Xs], N) :-
        N1 is N - 1,
        long_list(Xs, N1).

% heap_label(+Vars, +Sel, +Val, +Ord, +Bound): labels Vars through the
% heap constraint whatever their number (the tests compare it with the
% scan on short lists).
heap_label(Vars, Sel, Val, Ord, Bound) :-
        heap_key(Sel, Key),
        order_dir(Ord, Dir),
        labeling_item(Vars, Key, Global),
        heap_search(Global, Val, Ord, Dir, Bound).

% heap_key(?Sel, -Key): the heap constraint's key atom for Sel; as a
% functor of arity 1 it names the suspension list its daemons wait in
% (the bound whose change moves the key, any change for the size).
heap_key(min, min).
heap_key(max, max).
heap_key(ff, dom).

% labeling_item(+Vars, +Key, -Global): the item of a heap constraint over
% Vars; its StateMutable holds the state that the next step gets.
labeling_item(Vars, Key, global(StateM, labeling(Key), StatusM, _Ent, labeling(Key))) :-
        create_mutable(labeling(Vars, Key, _Handle, 0), StateM),
        create_mutable(2, StatusM).

heap_search(Global, Val, Ord, Dir, Bound) :-
        heap_next(Global, X),
        (   X == [] -> true
        ;   '$fd_label_bound'(X, Dir, B),
            choice(Val, Ord, Dir, X, B, Bound),
            heap_search(Global, Val, Ord, Dir, Bound)
        ).

% heap_next(+Global, -X): the variable the heap constraint Global puts
% first, [] once every one is fixed; the state for the step after is
% kept in Global's StateMutable.
heap_next(Global, X) :-
        arg(1, Global, StateM),
        get_mutable(State, StateM),
        '$fd_labeling'(State, NewState, X, Global),
        update_mutable(NewState, StateM).

% ---- First-fail choices for a search of the caller's own ----
%
% A search that must count or bound its failed choices (the generator's
% covering search) makes labeling([ff])'s choices itself, one at a time:
%     ff_chooser(Vars, Rows, C), walk(C):
%     walk(C) :- ff_next(C, Choice),
%                (   Choice = try(X, V, _) ->
%                    ( X = V ; ff_exclude(C, Choice) ), walk(C)
%                ;   true                            % Choice = done
%                ).
% gives the solutions labeling([ff], Vars) gives, in its order.  The
% choices come from the heap constraint (labeling_item/3), or from the
% row masks of an element_rows/3 instance whose indices are Vars, which
% make the same choices without a domain per index.

% ff_chooser(+Vars, +Rows, -Chooser): the chooser of labeling([ff], Vars)'s
% choices; Rows is the handle element_rows/3 gave for Vars as its indices,
% or [] to choose among Vars' domains.
ff_chooser(Vars, Rows, Chooser) :-
        (   Rows == [] ->
            must_be(Vars, list, ff_chooser(Vars, Rows, Chooser), 1),
            labeling_item(Vars, dom, Global),
            Chooser = heap(Global)
        ;   Chooser = rows(Rows)
        ).

% ff_next(+Chooser, -Choice): the choice labeling([ff]) makes next:
% try(X, V, Ref), X the variable of the fewest values (the leftmost of
% those) and V its lowest value, tried first; done once every variable is
% fixed.
ff_next(heap(Global), Choice) :-
        heap_next(Global, X),
        (   X == [] -> Choice = done
        ;   fd_min(X, V),
            Choice = try(X, V, heap)
        ).
ff_next(rows(Handle), Choice) :-
        rows_next(Handle, T, X, V),
        (   T =:= 0 -> Choice = done ; Choice = try(X, V, T) ).

% ff_exclude(+Chooser, +Choice): the other branch of Choice, try(X, V, _):
% X loses V (and takes the value left, when one is); fails when none is.
ff_exclude(heap(_), try(X, V, _)) :-
        X #\= V.
ff_exclude(rows(Handle), try(X, V, T)) :-
        rows_exclude(Handle, T, V, X).

% choice(+Val, +Ord, +Dir, ?X, +B, +Bound): one branch on X per answer; B
% is X's first bound in the order Ord (its lower bound for up, Dir 0).
% The incumbent can only have improved when a branch is left, so Bound
% is posted on entry to every branch but the first: the node itself is
% bounded before its next branch, and when the bound refutes it, its
% remaining branches go in one failure (an enumeration also skips the
% values the bound took from X).  The first branch inherits the bound
% of its node, which is why the search steps do not post it.
% X = B is told as the domain B..B, which binds X as the unification
% would, without the unification's wake-up around the same propagation.
% X \= B for B the bound being stepped past is the interval on the far
% side of B: the values left are on that side anyway (a bound posted
% meanwhile only narrows the domain), and an interval costs less to tell
% than a set with a hole.
choice(step, _, Dir, X, B, Bound) :-
        (   '$fd_label_tell'(X, B, B, _)
        ;   beat_incumbent(Bound),
            past_bound(Dir, X, B)
        ).
choice(enum, Ord, _, X, _, none) :- !,
        fd_set(X, Set),
        (   Ord == up -> value_up(Set, V) ; reversed(Set, [], Rev), value_down(Rev, V) ),
        tell_interval(X, V, V).
choice(enum, Ord, _, X, V, Bound) :-
        (   tell_interval(X, V, V)
        ;   bounded_value(Ord, X, V, Bound)
        ).
choice(bisect, Ord, _, X, _, Bound) :-
        '$fd_label_bound'(X, 0, Min),
        '$fd_label_bound'(X, 1, Max),
        Mid is (Min + Max) >> 1,
        Mid1 is Mid + 1,
        (   Ord == up ->
            (   tell_interval(X, Min, Mid)
            ;   beat_incumbent(Bound),
                tell_interval(X, Mid1, Max)
            )
        ;   (   tell_interval(X, Mid1, Max)
            ;   beat_incumbent(Bound),
                tell_interval(X, Min, Mid)
            )
        ).

% past_bound(+Dir, ?X, +B): X lies past B in the direction Dir.
past_bound(0, X, B) :-
        B1 is B + 1,
        '$fd_label_tell'(X, B1, sup, _).
past_bound(1, X, B) :-
        B1 is B - 1,
        '$fd_label_tell'(X, inf, B1, _).

% tell_interval(?X, +Min, +Max): X in Min..Max, propagated at once (X = V
% as V..V: the binding without the unification's wake-up).
tell_interval(X, Min, Max) :-
        '$fd_label_tell'(X, Min, Max, _).

% label_tell_answer(+R, ?X, +Min, +Max, ?G): after $fd_label_tell/4
% answered R other than done (post_results.pl): the rest of the
% propagation, G the global constraint handed over.  A step's tell that
% propagates to its end costs no call of its own.
label_tell_answer(R, _, _, _, G) :-
        evaluate(R, G).

% bounded_value(+Ord, ?X, +Prev, +Bound): X takes, in the order Ord, the
% values past Prev that its domain keeps once the node is bounded again
% (the bound may even fix X, at Prev or past it).
bounded_value(Ord, X, Prev, Bound) :-
        beat_incumbent(Bound),
        fd_set(X, Set),
        (   Ord == up -> next_up(Set, Prev, V)
        ;   reversed(Set, [], Rev), next_down(Rev, Prev, V)
        ),
        (   tell_interval(X, V, V)
        ;   bounded_value(Ord, X, V, Bound)
        ).

% next_up(+Set, +Prev, -V): the least value of Set above Prev;
% next_down(+Reversed, +Prev, -V): the greatest below it.
next_up([[A|B]|Is], Prev, V) :-
        (   B =< Prev -> next_up(Is, Prev, V)
        ;   V is max(A, Prev + 1)
        ).

next_down([[A|B]|Is], Prev, V) :-
        (   A >= Prev -> next_down(Is, Prev, V)
        ;   V is min(B, Prev - 1)
        ).

% The values of a finite set, ascending; of a reversed set, descending.
value_up([[A|B]|Is], V) :-
        (   value_between(A, B, V)
        ;   value_up(Is, V)
        ).

value_down([[A|B]|Is], V) :-
        (   value_downfrom(B, A, V)
        ;   value_down(Is, V)
        ).

reversed([], R, R).
reversed([I|Is], R0, R) :- reversed(Is, [I|R0], R).

value_between(A, B, V) :-
        A =< B,
        (   V = A
        ;   A1 is A + 1, value_between(A1, B, V)
        ).

value_downfrom(B, A, V) :-
        B >= A,
        (   V = B
        ;   B1 is B - 1, value_downfrom(B1, A, V)
        ).

% ---- Branch and bound ----

% optimise(+Dir, ?V, +Time, +Vars, +Sel, +Val, +Ord): the search for the
% best V (Dir min or max) over Vars.  The incumbent is the recorded term
% f(Bound, [V|Values]) (Bound none until a first solution); every solution
% found stores itself there in place and fails, so the search goes on
% under the tighter bound until nothing better is left.
optimise(Dir, V, Time, Vars, Sel, Val, Ord) :-
        zeros([V|Vars], Zeros),
        recorda('$fd_incumbent', f(none, Zeros), Ref),
        Bound = bb(Dir, V, Ref),
        (   Dir == min -> VOrd = up ; VOrd = down ),
        Run = (   search(Vars, Sel, Val, Ord, Bound),
                  once(search([V], leftmost, step, VOrd, Bound)),
                  '$fd_update_incumbent'(Ref, V, [V|Vars]),
                  fail
              ;   true
              ),
        % The record goes however the run ends: by an exception, and by
        % a failure, which only a time term that is no limit gives.
        (   catch(run_limited(Time, Run, Result), E, (erase(Ref), throw(E))) -> true
        ;   erase(Ref),
            fail
        ),
        instance(Ref, f(Best, Values)),
        erase(Ref),
        (   Best == none -> Result == time_out
        ;   [V|Vars] = Values
        ),
        time_flag(Time, Result).

zeros([], []).
zeros([_|Xs], [0|Zs]) :- zeros(Xs, Zs).

run_limited(none, Run, success) :- call(Run).
run_limited(limit(Ms, _), Run, Result) :- time_out(Run, Ms, Result).

time_flag(none, _).
time_flag(limit(_, Flag), Result) :- Flag = Result.

% beat_incumbent(+Bound): V must improve strictly on the incumbent.
beat_incumbent(none).
beat_incumbent(bb(Dir, V, Ref)) :-
        '$fd_incumbent_bound'(Ref, B),
        (   B == none -> true
        ;   Dir == min -> B1 is B - 1, propagate_interval(V, inf, B1)
        ;   B1 is B + 1, propagate_interval(V, B1, sup)
        ).
