% The debugger in the runtime system (no development system here): the
% commands that would debug or set where debugging stops raise an error
% that says the development system is needed, naming the goal the program
% called (never an internal predicate of the debugger); switching the
% debugger off succeeds, since it is off.

:- use_module('modules/stderr_text').

p.

member(X, [X|_]).
member(X, [_|T]) :- member(X, T).

expect(debugging_commands_need_the_development_system, G-E,
       ( member(G, [spy(p/0), spy(p), nospy(p/0), debug, trace, leash(full)]),
         catch((G, E = none), error(F, C), E = F-C) ),
       [spy(p/0)-(system_error('the debugger needs the development system')-context(spy(p/0), 0)),
        spy(p)-(system_error('the debugger needs the development system')-context(spy(p), 0)),
        nospy(p/0)-(system_error('the debugger needs the development system')-context(nospy(p/0), 0)),
        debug-(system_error('the debugger needs the development system')-context(debug, 0)),
        trace-(system_error('the debugger needs the development system')-context(trace, 0)),
        leash(full)-(system_error('the debugger needs the development system')-context(leash(full), 0))]).

test(switching_off_succeeds) :- nodebug, notrace, p.

expect(the_message_says_why, T,
       ( catch(spy(p/0), E, true), stderr_text(print_message(error, E), T) ),
       ['! System error: the debugger needs the development system\n! in spy/1\n! goal: spy(p/0)\n']).
