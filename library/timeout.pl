% Limits on the user CPU time of a goal.
%
% time_out(:Goal, +Time, -Result) runs Goal once with at most Time
% milliseconds of CPU time; Result is success when it succeeded in time
% and time_out when the limit passed first; it fails when Goal fails.
% A limit stops Goal wherever it is, also inside a long integer's product,
% division, gcd or conversion to or from text (number_codes/2, format/2,3,
% write/1; not the reader's), which give way to it within milliseconds.
% time_out(:Goal, +Time, -Result, -Remaining) is the same and also tells
% how much of Time Goal left unused: Remaining is the milliseconds of the
% allowance still to run when Goal succeeded (0 once it is used up, as
% when Goal caught the limit's time_out itself and went on), and 0 with
% time_out; so a budget can be shared out over goals run one after
% another.
%
% Limits nest: an inner call stops the enclosing timer, arms the timer
% for the earlier of the two expiries and restarts the enclosing one when it ends,
% so an enclosing limit that passes inside an inner call reaches the
% enclosing call.  Expiries are absolute: milliseconds of the process's
% CPU time, as '$timer_now'/1 reads it.  The steps (not exported):
% start_timer/2 arms inside the enclosing limit, time_out_rec/3 runs a goal
% under an expiry, time_out_exit/1 restarts the enclosing timer on the
% way out, has_not_expired/2 reads what is left of an expiry.
%
% Over the foreign predicates of the timeout resource (library/timeout/),
% declared below.

:- module(timeout, [time_out/3, time_out/4]).

:- meta_predicate time_out(0, +, -), time_out(0, +, -, -).

foreign(to_start_timer_a, c, '$start_timer_a'(+term, +term, [-integer])).
foreign(to_stop_timer_a, c, '$stop_timer_a'([-term])).
foreign(to_timer_now, c, '$timer_now'([-term])).
foreign(to_clocks_per_second, c, '$clocks_per_second'([-integer])).

% The foreign/3 facts above are the one list of the resource's predicates
% (the build writes the native table from them); its function list is
% theirs, written out when the library is compiled.
term_expansion(foreign_resource(timeout, from_foreign_facts), foreign_resource(timeout, Functions)) :-
        findall(F, foreign(F, _, _), Functions).

foreign_resource(timeout, from_foreign_facts).

:- load_foreign_resource(library(timeout)).

time_out(Goal, Time, Result) :-
        time_out(Goal, Time, Result, _, time_out(Goal, Time, Result)).

time_out(Goal, Time, Result, Remaining) :-
        time_out(Goal, Time, Result, Remaining, time_out(Goal, Time, Result, Remaining)).

% Context is the caller's goal, for the errors.
time_out(Goal, Time, Result, Remaining, Context) :-
        must_be_callable(Goal, _, _, Context, 1),
        must_be(Time, integer(>=(0)), Context, 2),
        '$timer_now'(Now),
        Expiry is Now + Time,
        time_out_rec(Goal, Expiry, Result0),
        (   Result0 == success, has_not_expired(Expiry, Left) -> true
        ;   Left = 0
        ),
        Result = Result0,
        Remaining = Left.

% time_out_rec(:Goal, +Expiry, -Result): Goal once under the absolute
% Expiry and whatever limit encloses this call; Result as for time_out/3.
% A time_out is this call's when its own expiry is the earlier one (the
% timer was armed for the earlier); otherwise it is passed on.  The
% enclosing timer is restarted before anything else is decided, so its
% time_out, should it have passed meanwhile, wins over this call's
% outcome, whatever that is: the enclosing goal would have been
% interrupted at this point had the timer been running.  For the same
% reason a timer found gone off when Goal has ended (Goal caught the
% time_out itself) is the enclosing call's time_out when it was armed for
% the enclosing expiry; the timer is the judge there, as the clock that
% time_out_exit/1 reads may lag behind it by a little.  An abort passes
% every catch; the clean-up still disarms the timer for it.
time_out_rec(Goal, Expiry, Result) :-
        '$stop_timer_a'(Enclosing),
        (   integer(Enclosing), Enclosing =< Expiry -> First = enclosing
        ;   First = own
        ),
        catch(call_cleanup(run(Goal, Enclosing, Expiry, Result0, Stopped), '$stop_timer_a'(_)),
              E, true),
        % catch/3 keeps a choicepoint of its own after a goal that left none.
        !,
        (   var(E) -> true
        ;   '$stop_timer_a'(_)
        ),
        time_out_exit(Enclosing),
        (   var(E) ->
            (   First == enclosing, Stopped == off -> throw(time_out)
            ;   Result0 == success -> Result = success
            ;   fail
            )
        ;   E == time_out, First == own -> Result = time_out
        ;   throw(E)
        ).

% The timer is armed and stopped again inside the catch, so that a limit
% passing at any point up to the stop is caught.  Stopped is off when the
% timer went off while Goal ran and Goal caught the time_out itself; such
% a goal has no timer left until it returns.
run(Goal, Enclosing, Expiry, Result, Stopped) :-
        start_timer(Enclosing, Expiry),
        (   call(Goal) -> Result = success
        ;   Result = failure
        ),
        '$stop_timer_a'(Stopped).

% start_timer(+Enclosing, +Expiry): arms the timer for the earlier of the
% enclosing expiry (off for none) and Expiry; raises time_out when the
% enclosing one has passed already.  An own expiry that has passed still
% gets the shortest interval the timer has (one clock tick), so a goal
% given no time at all runs for at most a tick.  An expiry beyond what
% the timer can count and report (2^31-1 ms of CPU time, some 24 days)
% is no limit.
start_timer(Enclosing, Expiry) :-
        (   Expiry > 2147483647 -> Limit = off
        ;   '$timer_now'(Now),
            Limit is max(0, Expiry - Now)
        ),
        '$start_timer_a'(Enclosing, Limit, Started),
        timer_started(Started).

% time_out_exit(+Enclosing): restarts the enclosing timer, if any, on the
% way out of an inner call; raises the enclosing call's time_out when its
% expiry has passed meanwhile by the clock (the timer could not have
% caught it).  Where the clock lags behind a timer that went off already,
% the timer is armed for what the clock says is left: the enclosing limit
% comes a little late then, but it is never lost.
time_out_exit(Enclosing) :-
        '$start_timer_a'(Enclosing, off, Started),
        timer_started(Started).

% The timer reports -1 having raised the system's error itself; one that
% does not is still an error, never an unlimited goal taken for a limited one.
timer_started(Started) :-
        (   Started =:= 0 -> true
        ;   Started =:= 1 -> throw(time_out)
        ;   throw(error(system_error(setitimer), _))
        ).

% has_not_expired(+Expiry, -Remaining): the absolute Expiry has not passed
% yet; Remaining milliseconds of CPU time are left until it.
has_not_expired(Expiry, Remaining) :-
        '$timer_now'(Now),
        Remaining is Expiry - Now,
        Remaining > 0.
