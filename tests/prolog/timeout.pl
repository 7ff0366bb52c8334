% CPU-time limits (library(timeout)): a looping goal is stopped and
% time_out/3,4 report time_out; a goal that finishes in time reports
% success, and time_out/4 what was left of its allowance; a failing goal
% fails and an exception passes through; limits nest both ways and the
% enclosing timer is restarted however an inner call ends; no timer is
% left armed after any of them ('$stop_timer_a'/1 answers off when none
% is).  Limits are small and goals loop until they see the exception:
% under an emulator the CPU time is the emulator's.  Where a goal must
% use some CPU time and then go on, burn/1 spins until the clock the
% library reads has moved that far.

:- use_module(library(timeout)).

loop :- loop_(0).
loop_(N) :- N1 is N + 1, loop_(N1).

disarmed :- timeout:'$stop_timer_a'(off).

% burn(Ms): uses Ms milliseconds of CPU time, as the library counts it.
burn(Ms) :-
        timeout:'$timer_now'(T0),
        End is T0 + Ms,
        burn_until(End).

burn_until(End) :-
        timeout:'$timer_now'(T),
        (   T >= End -> true
        ;   spin(1000), burn_until(End)
        ).

spin(0) :- !.
spin(N) :- N1 is N - 1, spin(N1).

test(looping_goal_is_stopped) :-
        time_out(loop, 100, R),
        R == time_out,
        disarmed.

test(finishing_goal_succeeds) :-
        time_out(atom_length(abc, N), 2000, R),
        R == success, N == 3,
        disarmed.

test(failing_goal_fails) :-
        \+ time_out(fail, 2000, _),
        disarmed.

test(exception_passes_through) :-
        catch(time_out(throw(mine), 2000, _), E, true),
        E == mine,
        disarmed.

test(inner_limit_passes_first) :-
        time_out(( time_out(loop, 100, Inner), Inner == time_out ), 20000, Outer),
        Outer == success,
        disarmed.

test(outer_limit_passes_inside_the_inner_call) :-
        time_out(time_out(loop, 20000, Inner), 150, Outer),
        Outer == time_out, var(Inner),
        disarmed.

test(several_in_a_row) :-
        time_out(loop, 50, R1), R1 == time_out,
        time_out(true, 50, R2), R2 == success,
        time_out(loop, 50, R3), R3 == time_out,
        disarmed.

% The goal's bindings are kept on success.
expect(bindings_kept, X, time_out(X = found, 1000, success), [found]).

test(argument_errors) :-
        catch(time_out(true, _, _), error(E1, _), true), E1 == instantiation_error,
        catch(time_out(true, foo, _), error(E2, _), true), E2 == type_error(integer, foo),
        catch(time_out(true, -1, _), error(E3, _), true), E3 == domain_error(not_less_than_zero, -1),
        catch(time_out(_, 10, _), error(E4, _), true), E4 == instantiation_error,
        disarmed.

% An abort inside a limited goal leaves no timer armed (its signal would
% otherwise reach the process with no handler after the abort).
uncaught(abort_disarms, time_out(abort, 5000, _), '$reserved'(3)).
test(after_the_abort) :-
        disarmed.

% ---- time_out/4: the allowance left ----

test(time_out_4_finishing_goal) :-
        time_out(atom_length(abc, N), 60000, R, Left),
        R == success, N == 3,
        integer(Left), Left > 0, Left =< 60000,
        disarmed.

test(time_out_4_looping_goal) :-
        time_out(loop, 100, R, Left),
        R == time_out, Left == 0,
        disarmed.

test(time_out_4_failing_goal) :-
        \+ time_out(fail, 2000, _, _),
        disarmed.

test(time_out_4_exception_passes_through) :-
        catch(time_out(throw(mine), 2000, _, _), E, true),
        E == mine,
        disarmed.

% What the goal used is gone from the allowance: at least the 100 ms
% burnt, at most all of it.
test(time_out_4_counts_what_the_goal_used) :-
        time_out(burn(100), 60000, R, Left),
        R == success,
        Left >= 0, Left =< 59900,
        disarmed.

% A budget shared out over goals run one after another.
test(time_out_4_budget_carried_on) :-
        time_out(burn(50), 60000, R1, Left1),
        time_out(burn(50), Left1, R2, Left2),
        R1 == success, R2 == success,
        Left2 < Left1,
        disarmed.

% A goal given no time at all still gets the timer's shortest interval,
% which a loop always passes.
test(zero_allowance_stops_a_loop) :-
        time_out(loop, 0, R, Left),
        R == time_out, Left == 0,
        disarmed.

% Beyond what the timer can count (an expiry past 2^31-1 ms) an allowance
% is no limit of its own, but an enclosing one still applies inside it.
% At the edge, an expiry that the timer could not report back would reach
% an inner call as one long passed.
test(allowance_beyond_the_timer) :-
        time_out(true, 100000000000, R, Left),
        R == success, Left > 99999000000,
        time_out(time_out(loop, 100000000000, _, _), 150, Outer, _),
        Outer == time_out,
        time_out(time_out(true, 100, R1), 2147483647, R2),
        R1 == success, R2 == success,
        timeout:'$timer_now'(Now),
        Edge is 2147483647 - Now - 1000,
        time_out(timeout:'$stop_timer_a'(Armed), Edge, R3),
        R3 == success, integer(Armed), Armed > 0,
        disarmed.

% ---- Nested time_out/4 ----

test(nested_4_inner_shorter) :-
        time_out(( time_out(loop, 100, Inner, InnerLeft),
                   Inner == time_out, InnerLeft == 0 ),
                 60000, Outer, OuterLeft),
        Outer == success, OuterLeft > 0, OuterLeft < 60000,
        disarmed.

test(nested_4_outer_shorter) :-
        time_out(time_out(loop, 60000, Inner, InnerLeft), 150, Outer, OuterLeft),
        Outer == time_out, OuterLeft == 0,
        var(Inner), var(InnerLeft),
        disarmed.

% The inner limit passes first, then the outer one (the goal loops on
% only when the inner call reported its time_out).
test(nested_4_both_pass) :-
        time_out(( time_out(loop, 100, Inner, _), Inner == time_out, loop ), 400, Outer, Left),
        Outer == time_out, Left == 0,
        disarmed.

% Each level's allowance is its own: the inner one is 30000 ms longer and
% was read earlier.
test(nested_4_each_level_its_own_allowance) :-
        time_out(( time_out(burn(50), 60000, Inner, InnerLeft), Inner == success ),
                 30000, Outer, OuterLeft),
        Outer == success,
        InnerLeft - OuterLeft >= 30000,
        disarmed.

% Three levels: the time_out reaches the level whose limit passed.
test(three_levels_the_outermost_passes) :-
        time_out(time_out(time_out(loop, 60000, A, _), 30000, B, _), 150, C, _),
        C == time_out, var(A), var(B),
        disarmed.

test(three_levels_the_middle_passes) :-
        time_out(( time_out(time_out(loop, 60000, A, _), 150, B, _),
                   var(A), B == time_out ),
                 30000, C, _),
        C == success,
        disarmed.

% ---- The enclosing timer restarted however the inner call ends ----

% Each goal ends an inner call one way and then loops: only the restarted
% outer timer can stop it.
restarts(inner_success, ( time_out(true, 60000, R, _), R == success )).
restarts(inner_failure, \+ time_out(fail, 60000, _, _)).
restarts(inner_exception, catch(time_out(throw(x), 60000, _, _), x, true)).
restarts(inner_time_out, ( time_out(loop, 50, R, _), R == time_out )).
restarts(inner_argument_error, catch(time_out(true, foo, _, _), error(_, _), true)).
restarts(inner_3_success, ( time_out(true, 60000, R), R == success )).

test(outer_timer_restarted) :-
        forall(restarts(Name, Inner),
               (   time_out(( Inner, loop ), 150, Outer, _), Outer == time_out -> true
               ;   format(user_error, "~w: the outer limit did not fire~n", [Name]), fail
               )),
        disarmed.

% ---- Goals that catch every exception themselves ----

% The goal handles its own interruption and succeeds: success, with
% nothing of the allowance left once the goal has gone on a while (the
% clock that Remaining reads may lag a little behind the timer).
test(catch_all_goal_swallows_its_own_limit) :-
        time_out(catch(loop, _, true), 100, R1, Left1),
        R1 == success, Left1 < 100,
        time_out(( catch(loop, _, true), burn(50) ), 100, R2, Left2),
        R2 == success, Left2 == 0,
        disarmed.

% The timer armed for the enclosing limit fires inside the inner goal,
% which swallows it; the enclosing call still gets its time_out when the
% inner call ends, at once (the goal then succeeds) or later (it fails).
test(catch_all_goal_cannot_swallow_the_enclosing_limit) :-
        time_out(time_out(catch(loop, _, true), 60000, Inner, _), 150, Outer, _),
        Outer == time_out, var(Inner),
        time_out(( time_out(( catch(loop, _, true), fail ), 60000, _, _) ; true ), 150, Outer2, _),
        Outer2 == time_out,
        disarmed.

% The enclosing limit passed inside the inner call, whose goal then ended
% with its own exception: the enclosing limit wins, as the timer would
% have interrupted whatever the goal went on doing.  (The burn lets the
% clock, which decides here, pass the expiry the timer saw pass.)
test(enclosing_limit_wins_over_an_inner_exception) :-
        time_out(time_out(( catch(loop, _, true), burn(100), throw(mine) ), 60000, _, _), 150, Outer, _),
        Outer == time_out,
        disarmed.

% The inner limit passed first (and was swallowed), the enclosing one
% passed while the goal burnt on without a timer, then the inner call ended
% with a time_out of its own: that is the enclosing call's time_out now,
% not the inner call's result (taking it for one would leave the outer
% goal running with no timer: the burn afterwards would then finish).
test(enclosing_limit_passed_while_inner_ended_with_time_out) :-
        time_out(( time_out(( catch(loop, _, true), burn(300), throw(time_out) ), 100, _, _),
                   burn(1000) ),
                 250, Outer, _),
        Outer == time_out,
        disarmed.

% ---- Determinism ----

% The clean-up runs at the call's exit only when it left no choicepoint.
test(no_choicepoint_left) :-
        call_cleanup(time_out(true, 60000, R1), D1 = yes), D1 == yes, R1 == success,
        call_cleanup(time_out(true, 60000, R2, _), D2 = yes), D2 == yes, R2 == success,
        call_cleanup(time_out(loop, 50, R3, _), D3 = yes), D3 == yes, R3 == time_out,
        call_cleanup(time_out(( X = a ; X = b ), 60000, _, _), D4 = yes), D4 == yes, X == a,
        disarmed.

% ---- Argument errors ----

% bad(Goal, Formal, ArgNo): raised before the goal runs (throw(ran) would
% show), with the caller's goal and the argument in the context.
bad(time_out(throw(ran), _, _), instantiation_error, 2).
bad(time_out(throw(ran), foo, _), type_error(integer, foo), 2).
bad(time_out(throw(ran), 1.5, _), type_error(integer, 1.5), 2).
bad(time_out(throw(ran), -1, _), domain_error(not_less_than_zero, -1), 2).
bad(time_out(_, 10, _), instantiation_error, 1).
bad(time_out(1, 10, _), type_error(callable, 1), 1).
bad(time_out(foo:_, 10, _), instantiation_error, 1).
bad(time_out(_:true, 10, _), instantiation_error, 1).
bad(time_out(3:true, 10, _), type_error(atom, 3), 1).
bad(time_out(throw(ran), _, _, _), instantiation_error, 2).
bad(time_out(throw(ran), foo, _, _), type_error(integer, foo), 2).
bad(time_out(throw(ran), 1.5, _, _), type_error(integer, 1.5), 2).
bad(time_out(throw(ran), -1, _, _), domain_error(not_less_than_zero, -1), 2).
bad(time_out(throw(ran), -100000000000, _, _), domain_error(not_less_than_zero, -100000000000), 2).
bad(time_out(_, 10, _, _), instantiation_error, 1).
bad(time_out(1, 10, _, _), type_error(callable, 1), 1).
bad(time_out(foo:_, 10, _, _), instantiation_error, 1).
bad(time_out(_:true, 10, _, _), instantiation_error, 1).
bad(time_out(3:true, 10, _, _), type_error(atom, 3), 1).

test(argument_error_table) :-
        forall(bad(Goal, Formal, ArgNo),
               (   catch(( Goal, Got = none ; Got = failed ), Ball, Got = Ball),
                   subsumes_term(error(Formal, context(C, ArgNo)), Got),
                   Got = error(_, context(C, _)),
                   functor(Goal, N, A), functor(C, N, A) -> true
               ;   format(user_error, "~q: got ~q~n", [Goal, Got]), fail
               )),
        disarmed.

% ---- The steps ----

test(has_not_expired) :-
        timeout:'$timer_now'(Now),
        Later is Now + 60000,
        timeout:has_not_expired(Later, Left), Left > 0, Left =< 60000,
        Earlier is Now - 1,
        \+ timeout:has_not_expired(Earlier, _),
        \+ timeout:has_not_expired(Now, _).

% start_timer/2 arms for the earlier expiry (the kernel may round up by a
% tick) or raises time_out when the enclosing one has passed; time_out_exit/1
% restarts an enclosing timer, raises its time_out once it has passed, and
% arms nothing for none.
test(start_timer_and_time_out_exit) :-
        timeout:'$timer_now'(Now),
        Own is Now + 60000, Enclosing is Now + 30000, Past is Now - 1,
        timeout:start_timer(off, Own),
        timeout:'$stop_timer_a'(E1), E1 >= Own, E1 =< Own + 1000,
        timeout:start_timer(Enclosing, Own),
        timeout:'$stop_timer_a'(E2), E2 >= Enclosing, E2 < Own,
        catch(timeout:start_timer(Past, Own), B1, true), B1 == time_out,
        disarmed,
        timeout:time_out_exit(Enclosing),
        timeout:'$stop_timer_a'(E3), E3 >= Enclosing, E3 < Own,
        catch(timeout:time_out_exit(Past), B2, true), B2 == time_out,
        disarmed,
        timeout:time_out_exit(off),
        disarmed.

% time_out_rec/3 runs a goal under an absolute expiry.
test(time_out_rec) :-
        timeout:'$timer_now'(Now),
        Expiry is Now + 100,
        timeout:time_out_rec(user:loop, Expiry, R1), R1 == time_out,
        timeout:'$timer_now'(Now2),
        Expiry2 is Now2 + 60000,
        timeout:time_out_rec(user:atom_length(ab, N), Expiry2, R2), R2 == success, N == 2,
        disarmed.

% An abort inside nested limited goals leaves no timer armed either.
uncaught(abort_disarms_nested, time_out(time_out(abort, 5000, _, _), 10000, _, _), '$reserved'(3)).
test(after_the_nested_abort) :-
        disarmed.

% A goal qualified by itself (Q = user:Q) has no innermost qualification:
% time_out/3,4 refuse it as no callable term, at once, where the check of
% its qualifications once looped before the timer started.
test(goal_qualified_by_itself_is_refused) :-
        Q1 = user:Q1, Q2 = m:(n:Q2),
        forall(( ( Q = Q1 ; Q = Q2 ), ( G = time_out(Q, 50, _) ; G = time_out(Q, 50, _, _) ) ),
               catch(( G, fail ), error(type_error(callable, _), _), true)),
        disarmed.

% ---- Rounds of a failure-driven loop ----

% Each round rebuilds the stacks of the round before and goes deeper, so
% that a collection comes during the search under the limit: the search
% leaves a choicepoint per step and keeps its heap, and the rounds end by
% an exception caught around time_out/3 (a throw at a depth that grows
% each round, or the limit itself).  Each round first binds thirty
% variables of an environment under a choicepoint it then cuts
% (stale_frame/1): their trail entries outlive the environment, whose
% place time_out/3's own environments take next.  Tidying had left such
% entries alone below a choicepoint found again where the round before
% had one, and a collection then undid them early, writing over words
% of the environments standing there (the continuation of time_out's
% catch/3): the next round crashed.
deep_step(N, D, [_|T]) :-
        either,
        (   N >= D -> throw(deep(D))
        ;   N1 is N + 1, deep_step(N1, D, T)
        ).
either. either.
deep_search(D) :- deep_step(0, D, _), fail.

deep_search_forever :- deep_forever(_), fail.
deep_forever([_|T]) :- either, deep_forever(T).

stale_frame(I) :-
        either,
        bind_ten(I, A1,A2,A3,A4,A5,A6,A7,A8,A9,A10),
        bind_ten(I, B1,B2,B3,B4,B5,B6,B7,B8,B9,B10),
        bind_ten(I, C1,C2,C3,C4,C5,C6,C7,C8,C9,C10),
        !,
        thirty(A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,
               B1,B2,B3,B4,B5,B6,B7,B8,B9,B10,
               C1,C2,C3,C4,C5,C6,C7,C8,C9,C10).
bind_ten(I, A1,A2,A3,A4,A5,A6,A7,A8,A9,A10) :-
        A1 = I, A2 = I, A3 = I, A4 = I, A5 = I, A6 = I, A7 = I, A8 = I, A9 = I, A10 = I.
thirty(_,_,_,_,_,_,_,_,_,_, _,_,_,_,_,_,_,_,_,_, _,_,_,_,_,_,_,_,_,_).

count_between(L, H, L) :- L =< H.
count_between(L, H, X) :- L < H, L1 is L + 1, count_between(L1, H, X).

test(failure_driven_rounds_deeper_each_time) :-
        (   count_between(1, 6, I),
            stale_frame(I),
            D is I * 100000,
            catch(time_out(deep_search(D), 600000, _), deep(B), true),
            B == D,
            fail
        ;   true
        ),
        disarmed.

test(failure_driven_rounds_cut_by_the_limit) :-
        (   count_between(1, 12, I),
            stale_frame(I),
            catch(time_out(deep_search_forever, 100, R), _, R = caught),
            R == time_out,
            fail
        ;   true
        ),
        disarmed.

% ---- Clean-ups as the limit passes ----

% A goal that ends in one long native step through which its limit
% passes: a unification that binds 800,000 older variables and then
% fails.  The timer's event waits for the next call, and the next one is
% on the way from the backtracking to the clean-up goal, whose record is
% off the trail by then.  The event stopped the clean-up there, before it
% began (or between its steps), and nothing ran it again; the clean-up now
% runs whole, and the limit's time_out comes after it.  A built-in's own
% error, or a goal after the step, would let the event run before the
% clean-up's turn: there the clean-up always ran.
vars_then(0, Last, [Last]) :- !.
vars_then(N, Last, [_|Vs]) :- N1 is N - 1, vars_then(N1, Last, Vs).

ones_then(0, Last, [Last]) :- !.
ones_then(N, Last, [1|Os]) :- N1 is N - 1, ones_then(N1, Last, Os).

test(clean_up_runs_whole_when_the_limit_passes_as_its_goal_fails) :-
        vars_then(800000, a, Vs),
        ones_then(800000, b, Os),
        bb_put(clean_up, none),
        time_out(call_cleanup(Vs = Os, ( bb_put(clean_up, begun), bb_put(clean_up, done) )), 1, R),
        bb_get(clean_up, Done),
        Done-R == done-time_out,
        disarmed.
