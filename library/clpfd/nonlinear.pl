% Posting of the nonlinear arithmetic constraints: X*Y = Z, X*X = Y,
% X // Y = Z (truncating), X mod Y = Z (sign of Y) and X rem Y = Z (sign
% of X).  Part of module clpfd; not exported: the arithmetic front end
% posts these for the products, quotients and remainders of its
% expressions.  Each argument is an integer or a domain variable (made
% one here); the native propagators (arith.h) narrow the variables'
% bounds and wake on them (x*x=y also on X's domain, whose holes decide
% the sign of X).
%
% A run is one pass that narrows each variable once from the others, so
% its own prunings may allow more: the items are posted rescheduled by
% their own prunings (status bit 0x20), and the propagation loop runs them
% again until nothing changes (for X*Y = Z and X*X = Y that fixpoint is
% bounds-consistent).
%
% State terms (the native side reads them by position):
%     product(X, XA, Y, YA, Z, ZA, Handle, Stamp)
%     square(X, XA, Y, YA, Handle, Stamp)
%     divmod(X-XA, Y-YA, Z-ZA, Handle, Stamp)
% The result of a part that the arithmetic front end reads into an
% auxiliary variable (wide/1 below) has the integer 1 before Handle: the
% part's values past the range are its own, not values to drop (arith.h,
% arith_wide_bounds).

% post_product(?X, ?Y, ?Z): X*Y = Z.  Each of these has a form with a
% last argument Source, the user's constraint the propagator is part of:
% an overflow the propagator finds names Source (else the propagator).
post_product(X, Y, Z) :- post_product(X, Y, Z, 'x*y=z'(X, Y, Z)).

post_product(X, Y, Z, Source) :-
        Goal = 'x*y=z'(X, Y, Z),
        three_pairs(Goal, X-XA, Y-YA, Z-ZA, Susp),
        fd_global_internal(Goal, product(X, XA, Y, YA, Z, ZA, _, 0),
                           Susp, _, clpfd:Source, 0x20).

% post_product(?X, ?Y, ?Z, +Source, +Wide), post_square(?X, ?Y, +Source,
% +Wide), post_quotient(?X, ?Y, ?Z, +Source, +Wide): the same, Wide wide
% for an auxiliary Z (Y of the square), whose values past the range the
% propagator keeps (an open end) or reports as the overflow; narrow for
% a variable of the program, which holds only values within the range.
post_product(X, Y, Z, Source, narrow) :- post_product(X, Y, Z, Source).
post_product(X, Y, Z, Source, wide) :-
        Goal = 'x*y=z'(X, Y, Z),
        three_pairs(Goal, X-XA, Y-YA, Z-ZA, Susp),
        fd_global_internal(Goal, product(X, XA, Y, YA, Z, ZA, 1, _, 0),
                           Susp, _, clpfd:Source, 0x20).

post_square(X, Y, Source, narrow) :- post_square(X, Y, Source).
post_square(X, Y, Source, wide) :-
        Goal = 'x*x=y'(X, Y),
        arg_attribute(X, XA, Goal, 1),
        arg_attribute(Y, YA, Goal, 2),
        on(dom, X, Susp, Susp1),
        on(minmax, Y, Susp1, []),
        fd_global_internal(Goal, square(X, XA, Y, YA, 1, _, 0),
                           Susp, _, clpfd:Source, 0x20).

post_quotient(X, Y, Z, Source, narrow) :- post_quotient(X, Y, Z, Source).
post_quotient(X, Y, Z, Source, wide) :-
        Goal = 'x/y=z'(X, Y, Z),
        three_pairs(Goal, X-XA, Y-YA, Z-ZA, Susp),
        fd_global_internal(Goal, divmod(X-XA, Y-YA, Z-ZA, 1, _, 0),
                           Susp, _, clpfd:Source, 0x20).

% post_abs(?X, ?Y, +Source, +Wide): |X| = Y.  A narrow Y, or an X that
% cannot hold -268435456 (whose |X| alone passes the range), by the
% indexical '|x|=y'; else by the native abs/2 (reif.pl) in its wide form.
post_abs(X, Y, Source, Wide) :-
        (   Wide == wide, fd_min(X, Min), \+ ( integer(Min), Min > -268435456 ) ->
            Goal = abs(X, Y),
            arg_attribute(X, XA, Goal, 1),
            arg_attribute(Y, YA, Goal, 2),
            on(dom, X, Susp, Susp1),
            on(dom, Y, Susp1, []),
            fd_global_internal(Goal, abs(X, XA, Y, YA, 1, _, 0),
                               Susp, _, clpfd:Source, 0x20)
        ;   post_sourced('|x|=y'(X, Y), Source)
        ).

% post_square(?X, ?Y): X*X = Y.
post_square(X, Y) :- post_square(X, Y, 'x*x=y'(X, Y)).

post_square(X, Y, Source) :-
        Goal = 'x*x=y'(X, Y),
        arg_attribute(X, XA, Goal, 1),
        arg_attribute(Y, YA, Goal, 2),
        on(dom, X, Susp, Susp1),
        on(minmax, Y, Susp1, []),
        fd_global_internal(Goal, square(X, XA, Y, YA, _, 0),
                           Susp, _, clpfd:Source, 0x20).

% post_quotient(?X, ?Y, ?Z): X // Y = Z, the quotient truncated towards 0.
post_quotient(X, Y, Z) :- post_quotient(X, Y, Z, 'x/y=z'(X, Y, Z)).

post_quotient(X, Y, Z, Source) :- post_divmod('x/y=z'(X, Y, Z), Source).

% post_modulo(?X, ?Y, ?Z): X mod Y = Z, Z taking the sign of Y.
post_modulo(X, Y, Z) :- post_modulo(X, Y, Z, 'x mod y=z'(X, Y, Z)).

post_modulo(X, Y, Z, Source) :- post_divmod('x mod y=z'(X, Y, Z), Source).

% post_remainder(?X, ?Y, ?Z): X rem Y = Z, Z taking the sign of X.
post_remainder(X, Y, Z) :- post_remainder(X, Y, Z, 'x rem y=z'(X, Y, Z)).

post_remainder(X, Y, Z, Source) :- post_divmod('x rem y=z'(X, Y, Z), Source).

post_divmod(Goal, Source) :-
        Goal =.. [_, X, Y, Z],
        three_pairs(Goal, X-XA, Y-YA, Z-ZA, Susp),
        fd_global_internal(Goal, divmod(X-XA, Y-YA, Z-ZA, _, 0),
                           Susp, _, clpfd:Source, 0x20).

% three_pairs(+Goal, ?X-XA, ?Y-YA, ?Z-ZA, -Susp): the attributes of
% Goal's three arguments (type errors naming Goal) and the suspensions on
% their bounds.
three_pairs(Goal, XP, YP, ZP, Susp) :- three_pairs(minmax, Goal, XP, YP, ZP, Susp).

% three_pairs(+On, +Goal, ?X-XA, ?Y-YA, ?Z-ZA, -Susp): the same with the
% suspensions On (as for on/4).
three_pairs(On, Goal, X-XA, Y-YA, Z-ZA, Susp) :-
        arg_attribute(X, XA, Goal, 1),
        arg_attribute(Y, YA, Goal, 2),
        arg_attribute(Z, ZA, Goal, 3),
        on(On, X, Susp, Susp1),
        on(On, Y, Susp1, Susp2),
        on(On, Z, Susp2, []).
