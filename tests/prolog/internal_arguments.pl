% Internal predicates of the runtime called with arguments a program made
% up: any program can call any predicate of any module, so each call must
% end by success, failure or an error, and leave nothing behind that a
% later step trips on.  The cases are those the predicate sweep found
% (tools/sweep_predicates.py, `make sweep-predicates`).

:- use_module(library(codesio)).
:- use_module(library(covering)).
:- use_module(library(timeout)).

outcome(G, O) :- catch((G -> O = true ; O = false), error(E, _), O = E).

% '$subsumes'(General, Specific) binds Specific's variables to scratch
% constants (words no term may hold) while it unifies: it must undo them,
% and the unification's bindings, before it returns, whoever calls it.
% A made-up call once left them in its arguments, and the next collection
% stopped the process.
expect(subsumes_leaves_no_binding, G-S,
       ( member_(G-S, [_-_, f(_)-_, _-f(_), f(X, X)-f(_, _), f(_, _)-f(Y, Y),
                       [_|_]-[a, _], f(a)-f(_)]),
         ( prolog:'$subsumes'(G, S) -> true ; true ),
         garbage_collect ),
       [_-_, f(_)-_, _-f(_), f(X1, X1)-f(_, _), f(_, _)-f(Y1, Y1), [_|_]-[a, _], f(a)-f(_)]).

% Its answers are those of subsumes_term/2.
expect(subsumes_answers, G-S,
       ( member_(G-S, [_-_, f(_)-f(a), f(a)-f(_), f(X, X)-f(a, b), f(X2, X2)-f(Z, Z),
                       f(_, _)-f(Y, Y), f(Y3, Y3)-f(_, _)]),
         prolog:'$subsumes'(G, S) ),
       [_-_, f(_)-f(a), f(X1, X1)-f(Z1, Z1), f(_, _)-f(Y1, Y1)]).

% A variable with a goal waiting on it, met by subsumption, wakes nothing
% and stays unbound.
test(subsumes_wakes_nothing) :-
        freeze(V, throw(woken)),
        prolog:'$subsumes'(_, f(V)),
        prolog:'$subsumes'(V, a),
        var(V),
        frozen(V, G), G \== true.

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

% The libraries' foreign predicates, given what their own callers never
% pass: an address that is no stream of the code-list library (which its
% callers check first), orders of more numbers than any heap holds (the
% vector once passed its own limit: an exception nothing caught) and of
% fewer than none (the count below zero once ran the shuffle over the
% whole address space).
expect(foreign_made_up_arguments, Case-O,
       ( member_(Case-G, [stream_zero-(codesio:'$stream_to_codes'(0, C, _), C == error),
                          stream_made_up-(codesio:'$stream_to_codes'(123456, C, _), C == error),
                          stream_code_address-(codesio:'$stream_to_codes'(0x8000000, C, _), C == error),
                          shuffle_too_many-(covering:'$cover_shuffle'(2147483647, _)),
                          shuffle_too_many_checked-cover_shuffle(2147483647, _),
                          shuffle_most_negative-(covering:'$cover_shuffle'(-2147483648, L), L == []),
                          shuffle_negative-(covering:'$cover_shuffle'(-1, L), L == []),
                          shuffle_three-(covering:'$cover_shuffle'(3, L), msort(L, [1, 2, 3]))]),
         outcome(G, O) ),
       [stream_zero-true, stream_made_up-true, stream_code_address-true,
        shuffle_too_many-resource_error(memory), shuffle_too_many_checked-resource_error(memory),
        shuffle_most_negative-true, shuffle_negative-true, shuffle_three-true]).

% '$soft_cut'(B) takes B for a cut value its caller saved, a choicepoint
% below the current one: it walked down the choicepoints from the current
% one until it met B, and past the bottom for a B that was none (a positive
% offset, above the stack's top).  Any B that names no live choicepoint
% now fails; one that names a newer one than the current has nothing above
% it to make dead.
expect(soft_cut_made_up_cut_values, B-O,
       ( member_(B, [1, 8, 0x0fffffff, -0x10000000, -1, 0]), outcome(prolog:'$soft_cut'(B), O) ),
       [1-false, 8-false, 0x0fffffff-false, -0x10000000-true, -1-false, 0-false]).

% The writable flags' primitives (Old, New) keep New in a field of the
% runtime that no collector looks into: a compound term or a variable
% there pointed into a heap that was then given back and reused, and the
% next read of the flag (a syntax error's message, a collection) followed
% it.  Only an atom is stored; anything else fails and leaves the flag.
flag_primitive(F) :-
        member_(F, ['$prompt', '$char_conversion', '$double_quotes', '$unknown', '$source_info',
                    '$syntax', '$quoted_charset_flag', '$compatibility_flag', '$ferror_flag',
                    '$single_var_flag', '$multiple_flag', '$discontiguous_flag',
                    '$informational_flag', '$gc_mode', '$gc_trace']).

expect(flags_store_atoms_only, F-Kept,
       ( flag_primitive(F),
         Get =.. [F, Old, Old], prolog:Get,
         (   member_(New, [f(_, a, 1), _, [a|_], 1.5, 123456789012345678901234567890]),
             Set =.. [F, _, New], prolog:Set
         ->  Back =.. [F, _, Old], prolog:Back, Kept = no
         ;   garbage_collect, prolog:Get, Kept = yes
         ) ),
       [ '$prompt'-yes, '$char_conversion'-yes, '$double_quotes'-yes, '$unknown'-yes,
         '$source_info'-yes, '$syntax'-yes, '$quoted_charset_flag'-yes, '$compatibility_flag'-yes,
         '$ferror_flag'-yes, '$single_var_flag'-yes, '$multiple_flag'-yes,
         '$discontiguous_flag'-yes, '$informational_flag'-yes, '$gc_mode'-yes, '$gc_trace'-yes ]).

% The runtime's natives that walk a list they are given, given a cyclic
% one: each ends (they went along it for ever, out of reach of any time
% limit).
expect(cyclic_lists_end_the_walk, Case-O,
       ( member_(Case-G, [bdd_vector_size-'$bdd_vector_size'(L, _),
                          multifile_retractall-'$multifile_retractall'(foo, user, L),
                          next_stream_excluding-'$next_stream'(_, _, _, L, 0),
                          save_modules-'$save_increment'(L, [], [], cyclic_save, g),
                          save_interface_modules-'$save_increment'([], L, [], cyclic_save, g),
                          save_predicates-'$save_increment'([], [], L, cyclic_save, g),
                          % these two made their text of the list's atoms
                          % until memory ran out
                          set_argv-'$set_argv'(L),
                          absolute_path-'$absolute_path'(L, '', 0, ''),
                          suspend_on_variables-'$disjunctive_geler'(LV, true),
                          message_digest-'$message_digest'(LC, _, _)]),
         L = [a|L], LV = [_, _|LV], LC = [0'a|LC],
         outcome(prolog:G, O) ),
       [bdd_vector_size-false, multifile_retractall-false, next_stream_excluding-false,
        save_modules-false, save_interface_modules-false, save_predicates-false,
        set_argv-false, absolute_path-true, suspend_on_variables-false, message_digest-false]).

% The replay of a saved state's operators ignores the errors of op/3, and
% only those: a time limit that ends while it runs ends it (every
% exception was caught, and a made-up cyclic list of operators ran for
% ever).
test(operator_replay_ends_by_a_time_limit) :-
        L = [_, _|L],
        time_out(prolog:define_operators(L), 50, R), R == time_out,
        M = [_-_|M],
        time_out(prolog:remove_operators(M), 50, R1), R1 == time_out.
