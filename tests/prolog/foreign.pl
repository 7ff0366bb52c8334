% Foreign resources loaded from a shared object (tests/foreign/ftest.cpp,
% built by the tests into $TRELIX_FOREIGN_DIR): every argument type and
% mode of a foreign declaration through the compiled stubs, the resource's
% interface structure as the leading argument, loading and unloading, and
% the loader's errors, and predicates that the resource defines through
% the interface's table.  The items run in order: the first loads.

% Scratch files and messages for the directive test (paths relative to
% this file).
:- use_module(library(file_systems)).
:- use_module('os_services/own_directory').
:- use_module('modules/stderr_text').

:- dynamic ft_after/1.

foreign_resource(ftest, [ft_int, ft_add3, ft_int_out, ft_twice, ft_float_out, ft_special,
                         ft_strlen, ft_atom, ft_atom_out, ft_upcase, ft_codes_out,
                         ft_null_text, ft_bytes, ft_wrap, ft_term_out, ft_fail, ft_raise,
                         ft_inits, ft_mix, ft_define, ft_weigh7, ft_split6, ft_terms6,
                         ft_status, ft_status7, ft_post_event]).
foreign(ft_int, c, ft_int(+integer, [-integer])).
foreign(ft_add3, c, ft_add3(+integer, +integer, +integer, [-integer])).
foreign(ft_int_out, c, ft_int_out(+integer, -integer)).
foreign(ft_twice, c, ft_twice(+float, [-float])).
foreign(ft_float_out, c, ft_float_out(+float, +integer, -float)).
foreign(ft_special, c, ft_special(+integer, [-float])).
foreign(ft_strlen, c, ft_strlen(+string, [-integer])).
foreign(ft_atom, c, ft_atom(+atom, [-atom])).
foreign(ft_atom_out, c, ft_atom_out(+string, -atom)).
foreign(ft_upcase, c, ft_upcase(+codes, [-codes])).
foreign(ft_codes_out, c, ft_codes_out(+codes, -codes)).
foreign(ft_null_text, c, ft_null_text([-codes])).
foreign(ft_bytes, c, ft_bytes(+codes, [-integer])).
foreign(ft_wrap, c, ft_wrap(+term, [-term])).
foreign(ft_term_out, c, ft_term_out(+term, -term)).
foreign(ft_fail, c, ft_fail).
foreign(ft_raise, c, ft_raise(+term)).
foreign(ft_inits, c, ft_inits([-integer])).
foreign(ft_mix, c, ft_mix(+integer, +float, +integer, +integer, +integer, [-float])).
foreign(ft_define, c, ft_define(+string, +integer, +string, [-integer])).
foreign(ft_weigh7, c, ft_weigh7(+integer, +integer, +integer, +integer, +integer, +integer, +integer,
                                [-integer])).
foreign(ft_split6, c, ft_split6(+integer, +integer, +integer, +integer, +integer, -integer, [-integer])).
foreign(ft_terms6, c, ft_terms6(+term, +term, +term, +term, +term, +term)).
foreign(ft_status, c, ft_status(+term, +term, [-integer])).
foreign(ft_status, c, fallback(ft_status(+term, +term), ft_status_answer)).

% A nonzero answer of ft_status/2 comes here with the call's arguments.
ft_status_answer(N, A, B) :- B = answer(N, A).
foreign(ft_status7, c, fallback(ft_status7(+term, +term, +term, +term, +term, +term, +term),
                                ft_status7_answer)).
ft_status7_answer(N, A, B, C, D, E, F, G) :- G = answer(N, [A, B, C, D, E, F]).
foreign(ft_post_event, c, ft_post_event(+integer, [-integer])).

object(Base, Path) :-
        prolog:'$getenv'('TRELIX_FOREIGN_DIR', Dir),
        atom_concat(Dir, '/', D1),
        atom_concat(D1, Base, Path).

in(X, [X|_]).
in(X, [_|T]) :- in(X, T).

% Arguments 1 to N of T are 1.
ones(0, _) :- !.
ones(N, T) :- arg(N, T, 1), N1 is N - 1, ones(N1, T).

error_of(Goal, F) :- catch((Goal, F = none), error(F, _), true).

test(load) :-
        object('ftest.so', P),
        load_foreign_resource(P),
        ft_inits(1000).

% Out through the return value and through a pointer, small and boxed.
test(integers_at_their_limits) :-
        forall(in(V, [0, -1, 268435455, 268435456, -268435456, -268435457, 2147483647, -2147483648]),
               ( ft_int(V, X), X == V, ft_int_out(V, Y), Y == V, ft_int(V, V) )).

% In: a float is truncated toward zero, a two-word integer gives its low
% word.  Against a bound argument: equal values only, never a float.
expect(integers_in, X, (in(V, [2.7, -2.7, 4294967301]), ft_int(V, X)), [2, -2, 5]).
test(integer_results_compared) :-
        \+ ft_int(5, 6), \+ ft_int(5, 5.0), ft_int(268435456, 268435456),
        \+ ft_int(1, 4294967297),
        ft_add3(1, 2, 3, 6).

% An integer returned into an argument in each state the argument can be
% in, three ways: the compiled call (a small integer is bound in line),
% the same through call/1, and the out slot of ft_int_out/2, which takes
% the general way.  All three give the same outcome: the argument fresh
% in an environment, on the heap or aliased, older than a choicepoint
% (the binding undone on backtracking), with a goal frozen on it (woken;
% failing), or bound to the value, to another, to its float, an atom, a
% compound or a big integer; values at and past the ends of the small
% integers.
% Each clause of got/3 below is one case, written once with receive(V,
% X) where the value is received; it is loaded as a clause of got/4 for
% each way, the receiving goal in its place in the clause body, so that
% the compiled way compiles the call where the case puts it.
term_expansion((got(Case, V, R) :- Body), Clauses) :-
        findall((got(Way, Case, V, R) :- Body1),
                ( in(Way, [compiled, call, out]), receiving(Way, Body, Body1) ),
                Clauses).

% receiving(+Way, +Body, -Body1): Body with receive(V, X) replaced by the
% way's goal.
receiving(Way, receive(V, X), G) :- !, receiving_goal(Way, V, X, G).
receiving(Way, (A, B), (A1, B1)) :- !, receiving(Way, A, A1), receiving(Way, B, B1).
receiving(Way, (A ; B), (A1 ; B1)) :- !, receiving(Way, A, A1), receiving(Way, B, B1).
receiving(Way, (A -> B), (A1 -> B1)) :- !, receiving(Way, A, A1), receiving(Way, B, B1).
receiving(_, G, G).

receiving_goal(compiled, V, X, ft_int(V, X)).
receiving_goal(call, V, X, (G = ft_int(V, X), call(G))).
receiving_goal(out, V, X, ft_int_out(V, X)).

got(local, V, R) :- receive(V, X), R = X.
got(heap, V, R) :- T = f(X), receive(V, X), R = T.
got(aliased, V, R) :- X = Y, receive(V, Y), R = X-Y.
got(undone, V, R) :- ( receive(V, X), X == V, fail ; var(X) -> R = undone ; R = kept ).
got(frozen, V, R) :- freeze(X, R = woke(X)), receive(V, X).
got(frozen_fails, V, R) :- freeze(X, X < -1000), receive(V, X), R = X.
got(bound(B), V, R) :- receive(V, B), R = B.

outcome(Way, Case, V, O) :- ( got(Way, Case, V, R) -> O = R ; O = failed ).

test(integer_results_into_every_argument_state) :-
        forall(( in(V, [0, 7, -1000, 268435455, 268435456, -268435456, -268435457, 2147483647, -2147483648]),
                 W is V + 1, F is float(V), Big is 1099511627776 + V,
                 in(Case, [local, heap, aliased, undone, frozen, frozen_fails, bound(V), bound(W), bound(F),
                           bound(a), bound(f(V)), bound(Big)]) ),
               ( outcome(out, Case, V, O),
                 outcome(compiled, Case, V, O1), outcome(call, Case, V, O2),
                 (   O1 == O, O2 == O -> true
                 ;   throw(receive_mismatch(Case, V, expected(O), compiled(O1), call(O2)))
                 ) )),
        % the cases do not all agree by failing
        outcome(compiled, local, 268435455, 268435455), outcome(compiled, frozen, 5, woke(5)),
        outcome(compiled, frozen_fails, 5, failed), outcome(compiled, undone, 5, undone),
        outcome(compiled, bound(5), 5, 5), outcome(compiled, bound(6), 5, failed).

expect(floats, X, (in(G, [ft_twice(1.5, X), ft_twice(3, X), ft_float_out(1.5, 2, X),
                          ft_mix(1, 0.5, 2, 3, 4, X)]), call(G)), [3.0, 6.0, 3.5, 10.5]).
% Functions of five to eight words (the interface structure counted) are
% called directly, as those of four are: every word in its place (each
% argument weighed by its position), results small and boxed, compared
% with a bound argument, a returned word and an out slot together, terms
% unified and failure through the table.
test(calls_of_up_to_eight_words) :-
        ft_weigh7(1, 1, 1, 1, 1, 1, 1, S1), S1 == 28,
        ft_weigh7(1, 0, 0, 0, 0, 0, 0, 1), ft_weigh7(0, 0, 0, 0, 0, 0, 1, 7),
        ft_weigh7(-1, 2, -3, 4, -5, 6, -7, S2), S2 == -28,
        ft_weigh7(0, 0, 0, 0, 0, 0, 40000000, S3), S3 == 280000000,
        \+ ft_weigh7(1, 1, 1, 1, 1, 1, 1, 27),
        ft_split6(1, 2, 3, 4, 5, R, T), R == 12345, T == 15,
        \+ ft_split6(1, 2, 3, 4, 5, 12345, 16),
        ft_terms6(X, 1, 2, 3, 4, f(Y)), X == f(Y),
        \+ ft_terms6(_, 1, a, 3, 4, _), \+ ft_terms6(a, 1, 2, 3, 4, b),
        G = ft_weigh7(7, 0, 0, 0, 0, 0, 0, S4), call(G), S4 == 7.

% A fallback stub against the general stub and its answer tested in the
% clause: the answer 0 (keeping the function's binding), small and boxed
% answers, failure and an exception inside the function, aliased and
% bound arguments; compiled, through call/1, and under a choicepoint that
% is backtracked into, which must leave the arguments as they were.
status_case(zero, 0, _).
status_case(zero_bound, 0, done).
status_case(zero_refused, 0, other).
status_case(aliased, A, A) :- A = 0.
status_case(one, 1, _).
status_case(negative, -1, _).
status_case(small_top, 268435455, _).
status_case(boxed, 268435456, _).
status_case(answer_bound, 2, answer(2, 2)).
status_case(answer_refused, 2, answer(3, 2)).
status_case(fail, fail, _).
status_case(raise, ball(1), _).

status_way(general, A, B) :-
        ft_status(A, B, R),
        (   R =:= 0 -> true ; ft_status_answer(R, A, B) ).
status_way(compiled, A, B) :- ft_status(A, B).
status_way(called, A, B) :- G = ft_status(A, B), call(G).

status_outcome(Way, Name, Out) :-
        status_case(Name, A, B),
        (   catch(status_way(Way, A, B), E, true) ->
            (   var(E) -> O = done(A, B) ; O = raised(E) )
        ;   O = failed
        ),
        copy_term(O, Out),
        term_variables(Out, Vs),
        name_vars(Vs, 0).

name_vars([], _).
name_vars([v(I)|Vs], I) :- I1 is I + 1, name_vars(Vs, I1).

test(fallback_stub_as_the_general_path) :-
        forall(status_case(Name, _, _),
               (   status_outcome(general, Name, Want),
                   status_outcome(compiled, Name, Got),
                   status_outcome(called, Name, Called),
                   findall(Back, ( in(_, [1, 2]), status_outcome(compiled, Name, Back) ), [Back1, Back2]),
                   (   Got == Want, Called == Want, Back1 == Want, Back2 == Want -> true
                   ;   format(user_error, "~w: compiled ~q, called ~q, general ~q~n", [Name, Got, Called, Want]),
                       fail
                   )
               )),
        status_outcome(general, zero, done(0, done)),
        status_outcome(general, boxed, done(268435456, answer(268435456, 268435456))),
        status_outcome(general, raise, raised(ball(1))).

% Past a choicepoint left before the call: the fallback's binding and the
% function's are both undone on backtracking.
test(fallback_stub_past_a_choicepoint) :-
        findall(B, ( in(A, [0, 3]), ft_status(A, B) ), Bs),
        Bs = [D, T], D == done, T == answer(3, 3).

% Seven terms, each in its own reference: the function sees them in order
% (any one misplaced gives -1), and a nonzero answer hands them back to
% the fallback in order.
expect(fallback_stub_of_seven_terms, R,
       (in(A, [0, 5, 268435456, x]), in(Args, [[2, 3, 4, 5, 6], [2, 3, 4, 6, 5], [3, 3, 4, 5, 6]]),
        Args = [B, C, D, E, F],
        ft_status7(A, B, C, D, E, F, G), ( var(G) -> R = zero ; R = G )),
       [zero, answer(-1, [0, 2, 3, 4, 6, 5]), answer(-1, [0, 3, 3, 4, 5, 6]),
        answer(5, [5, 2, 3, 4, 5, 6]), answer(-1, [5, 2, 3, 4, 6, 5]), answer(-1, [5, 3, 3, 4, 5, 6]),
        answer(268435456, [268435456, 2, 3, 4, 5, 6]), answer(-1, [268435456, 2, 3, 4, 6, 5]),
        answer(-1, [268435456, 3, 3, 4, 5, 6]),
        answer(-1, [x, 2, 3, 4, 5, 6]), answer(-1, [x, 2, 3, 4, 6, 5]), answer(-1, [x, 3, 3, 4, 5, 6])]).

% A fallback declaration whose parameters are not all terms is refused.
test(fallback_declaration_of_other_types) :-
        catch(prolog:fli_compile_fallback(ftx, f(+integer, +term), 1234, 0, g), error(E, _), true),
        E = domain_error(_, _).

% Their conversion errors name the argument, the last one too.
expect(conversion_errors_of_direct_calls, E,
       (in(G, [ft_weigh7(1, 2, 3, 4, 5, 6, a, _), ft_weigh7(1, 2, 3, _, 5, 6, 7, _),
               ft_split6(1, 2, 3, 4, x, _, _)]),
        catch(G, error(F, context(_, A)), E = F-A)),
       [type_error(integer,a)-7, instantiation_error-4, type_error(integer,x)-5]).

test(special_floats) :-
        ft_special(3, Z), Z =:= 0.0, ft_special(3, 0.0), \+ ft_special(3, 0),
        error_of(ft_special(0, _), E1), E1 == evaluation_error(float_overflow),
        error_of(ft_special(2, _), E2), E2 == evaluation_error(float_not_a_number).

test(atoms_and_strings) :-
        ft_strlen(abc, 3), ft_strlen([], 2), ft_strlen('', 0),
        ft_atom(foo, A), A == foo, ft_atom([], N), N == [],
        ft_atom_out(xyz, B), B == xyz, ft_atom_out(xyz, xyz), \+ ft_atom_out(xyz, 1).

test(codes) :-
        ft_upcase("abc", U), U == "ABC", ft_upcase([], E), E == [],
        ft_codes_out("h\xe9\", C), C == "h\xe9\", ft_codes_out("hi", "hi"),
        ft_bytes([0], 0xC080), ft_bytes("a", 97).

% The term itself goes in (variables shared), and comes back unified.
test(terms) :-
        ft_wrap(g(Y), T), T == f(g(Y)),
        ft_term_out(a(Z), R), R == a(Z),
        ft_term_out(b, b), \+ ft_term_out(b, c).

test(failure_and_exceptions) :-
        \+ ft_fail,
        catch(ft_raise(boom(1)), B, true), B == boom(1).

% A directive that fails while an event a foreign predicate posted is
% pending (no call left in it to run the event): the event runs before
% the directive's goal returns, and whatever it does, the next directive
% runs untouched (the next one's expansion or goal ran it, and failed or
% raised).  An event that raises there makes the failed directive raise.
test(event_pending_at_a_failed_directive) :-
        own_directory('foreign_events_', D),
        atom_concat(D, '/directives.pl', F),
        open(F, write, S),
        forall(in(L, [(:- ft_post_event(0, 1), fail), (:- assertz(ft_after(failing))),
                      (:- ft_post_event(1, 1), fail), (:- assertz(ft_after(raising)))]),
               ( writeq(S, L), write(S, ' .'), nl(S) )),
        close(S),
        retractall(ft_after(_)),
        stderr_text(consult(F), Text),
        delete_file(F),
        delete_directory(D),
        findall(X, ft_after(X), Xs),
        Xs == [failing, raising],
        sub_atom(Text, _, _, _, 'directive raised an exception: event_raised'), !,
        \+ sub_atom(Text, _, _, _, ft_after).

% fail_after(X): when X is 2, posts an event that fails as the last act of
% a goal of the program, so that the event runs at the next step: in the
% runtime library's code that called the goal.
fail_after(2) :- !, ft_post_event(0, _).
fail_after(_).

% An event that fails inside the runtime library's own code fails the
% built-in the program called, once the built-in returns to the program;
% none of the library's own steps sees the failure.  Run as a failure of
% the step it interrupted, it made findall/3 and setof/3 leave out the
% solution just found (giving [1,3]) and a negation meta-called (not
% compiled in line) succeed although its goal had.
library_event_fails(findall) :- findall(X, (in(X, [1,2,3]), fail_after(X)), _).
library_event_fails(setof) :- setof(X, (in(X, [3,2,1]), fail_after(X)), _).
library_event_fails(negation) :- G = (\+ (fail_after(2), true)), call(G).

expect(an_event_failing_inside_the_library_fails_the_builtin, K,
       ( in(K, [findall, setof, negation]), \+ library_event_fails(K) ),
       [findall, setof, negation]).

% Wrong argument types, with the argument's number in the context.
expect(conversion_errors, E, (in(G, [ft_int(a, _), ft_int(_, _), ft_twice(x, _), ft_strlen(1, _),
                                     ft_atom("s", _), ft_upcase([0'a|_], _), ft_upcase(abc, _),
                                     ft_null_text(_), ft_null_text("x")]),
                              catch(G, error(F, context(_, A)), E = F-A)),
       [type_error(integer,a)-1, instantiation_error-1, type_error(integer,x)-1,
        type_error(atom,1)-1, type_error(atom,[115])-1, type_error(list,[97|_])-1,
        type_error(list,abc)-1, representation_error('')-1, representation_error('')-1]).

test(load_twice_is_nothing) :-
        object('ftest.so', P),
        load_foreign_resource(P),
        ft_inits(1000).

test(unload_then_reload) :-
        object('ftest.so', P),
        unload_foreign_resource(P),
        catch(ft_int(1, _), error(existence_error(procedure, _), _), true),
        load_foreign_resource(P),
        ft_int(7, 7),
        ft_inits(N), ( N =:= 1000 ; N =:= 2001 ).

test(errors_of_loading) :-
        error_of(load_foreign_resource('/no/such/dir/ftx.so'), system_error(M1)),
        atom_concat('dlopen("/no/such/dir/ftx.so") failed in load_foreign_resource/1: ', _, M1),
        object('ftestnoentry.so', P2),
        error_of(load_foreign_resource(P2), system_error(M2)),
        atom_concat('dlsym("vr_main_VRENV_ftestnoentry") failed', _, M2),
        object('ftestbad.so', P3),
        error_of(load_foreign_resource(P3), E3),
        E3 == system_error('Foreign resource entry function API error'),
        error_of(unload_foreign_resource(P3), E4),
        E4 = existence_error(foreign_resource, _).

% A declaration the resource's table does not have: the load is refused
% for that module, and the resource stays open for the others.
test(symbol_not_in_table) :-
        assertz(ftest_missing:foreign_resource(ftest, [ft_int])),
        assertz(ftest_missing:foreign(ft_int, c, ft_int(+integer))),
        object('ftest.so', P),
        error_of(load_foreign_resource(ftest_missing:P), E),
        E == system_error('failed to resolve symbol "ft_int": not in table'),
        ft_int(3, 3).

% Each spec's address is its own entry's, whatever the order of the specs
% against the table's: the specs in the table's order, reversed, a name
% asked twice, an entry whose name another entry's arity does not match
% (ft_int/1 is not ft_int/2); a name the table lacks, or has at another
% arity, fails the call with the fault naming it.
symbol_address(P, Name, Arity, A) :-
        functor(H, Name, Arity),
        prolog:'$foreign_resource_symbols'(P, [foreign(Name, user, H, A)], _).

test(symbols_found_in_any_order) :-
        object('ftest.so', P),
        Preds = [ft_int/2, ft_add3/4, ft_int_out/2, ft_fail/0, ft_mix/6, ft_weigh7/8, ft_terms6/6],
        findall(N/Ar-A, ( in(N/Ar, Preds), symbol_address(P, N, Ar, A) ), Alone),
        length(Alone, 7),
        findall(A, in(_-A, Alone), As), sort(As, Distinct), length(Distinct, 7),
        forall(( in(Order, [forward, backward, twice]),
                 specs_in(Order, Preds, Specs, Pairs) ),
               ( prolog:'$foreign_resource_symbols'(P, Specs, _),
                 forall(in(Pair, Pairs), once(in(Pair, Alone))) )),
        error_of(prolog:'$foreign_resource_symbols'(P, [foreign(ft_add3, user, ft_add3(_, _), _)], _), E1),
        E1 == system_error('failed to resolve symbol "ft_add3": not in table'),
        error_of(prolog:'$foreign_resource_symbols'(P, [foreign(x, user, ft_add3(_, _, _, _), _),
                                                       foreign(y, user, no_such_function_here, _)], _), E2),
        E2 == system_error('failed to resolve symbol "no_such_function_here": not in table').

specs_in(Order, Preds, Specs, Pairs) :-
        (   Order == forward -> Ps = Preds
        ;   Order == backward -> backwards(Preds, [], Ps)
        ;   Preds = [P1, P2|_], Ps = [P2, P1|Preds]
        ),
        findall(foreign(N, user, H, A)-(N/Ar-A), ( in(N/Ar, Ps), functor(H, N, Ar) ), SPs),
        split_pairs(SPs, Specs, Pairs).

backwards([], Acc, Acc).
backwards([X|Xs], Acc, Ys) :- backwards(Xs, [X|Acc], Ys).

split_pairs([], [], []).
split_pairs([S-P|SPs], [S|Ss], [P|Ps]) :- split_pairs(SPs, Ss, Ps).

% fli_define_predicate/3 makes a predicate of a function whose address the
% program holds (here from the resource's table; the function takes no
% interface structure).  Its declaration's errors are those of foreign/3's.
plain_sub_address(A) :-
        object('ftest.so', P),
        prolog:'$foreign_resource_symbols'(P, [foreign(ft_plain_sub, user, ft_plain_sub(+integer, +integer, [-integer]), A)], _).

test(fli_define_predicate) :-
        plain_sub_address(A),
        fli_define_predicate(user, my_sub(+integer, +integer, [-integer]), A),
        user:my_sub(10, 3, X), X == 7,
        user:my_sub(-268435456, 1, Y), Y == -268435457,
        \+ user:my_sub(1, 1, 1),
        % defined again: replaced, not given a second clause
        fli_define_predicate(user, my_sub(+integer, +integer, [-integer]), A),
        findall(Z, user:my_sub(5, 2, Z), Zs), Zs == [3],
        % an atom as the head: a predicate of arity 0
        fli_define_predicate(user, my_sub0, A),
        current_predicate(user:my_sub0/0).

expect(fli_define_predicate_errors, E,
       ( plain_sub_address(A),
         in(G, [fli_define_predicate(_, f(+integer), A), fli_define_predicate(1, f(+integer), A),
                fli_define_predicate(user, _, A), fli_define_predicate(user, 1, A),
                fli_define_predicate(user, f(+integer), _), fli_define_predicate(user, f(+integer), x),
                fli_define_predicate(user, f(+integer), 0), fli_define_predicate(user, f(+nothing), A),
                fli_define_predicate(user, f(x), A),
                fli_define_predicate(user, f([-integer], [-integer]), A),
                fli_define_predicate(prolog, atom_length(+atom, [-integer]), A)]),
         catch((G, E = none), error(E, _), true) ),
       [instantiation_error, type_error(atom, 1), instantiation_error, type_error(callable, 1),
        instantiation_error, type_error(integer, x), domain_error(function_address, 0),
        domain_error(foreign_argument, +nothing), domain_error(foreign_argument, x),
        domain_error(foreign_declaration, f([-integer], [-integer])),
        permission_error(modify, static_procedure, prolog:atom_length/2)]).

% Predicates the resource defines through the interface's table
% (VR_define_c_predicate; see ft_summer): the goal carries the call's
% arguments, the stash reaches the function, VR_fail and
% VR_raise_exception decide the outcome whatever the function answers.
% Kept last: unloading the resource would leave these predicates without
% their code.
test(predicates_defined_from_foreign_code) :-
        ft_define(ft_sum, 3, user, 1),
        user:ft_sum(2, 5, S), S == 1007,
        user:ft_sum(268435455, 268435456, Big), Big == 536871911,
        \+ user:ft_sum(1, 2, 0),
        \+ user:ft_sum(fail, 1, _),
        \+ user:ft_sum(no, 1, _),
        catch(user:ft_sum(raise, V, _), Ball, true),
        Ball = ft_sum(raise, V1, W1), var(V1), var(W1), V1 \== W1,
        ft_define(ft_sum0, 0, '', 1),
        user:ft_sum0.

% Up to 255 arguments; 256 or a module that does not exist define nothing.
test(defined_predicates_at_the_arity_limit) :-
        ft_define(ft_wide, 255, user, 1),
        functor(G, ft_wide, 255),
        ones(254, G),
        call(user:G), arg(255, G, S), S == 1254,
        ft_define(ft_wider, 256, user, 0),
        \+ current_predicate(user:ft_wider/_),
        ft_define(ft_lost, 1, no_such_module, 0).
