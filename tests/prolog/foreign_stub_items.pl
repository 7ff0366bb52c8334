% The items of a foreign predicate's stub: $fli_stub_items/6 makes them
% for the declarations it takes, and foreign.pl's own reading of the
% declaration (stub_items/8) for the rest.  Both must give the same items
% and size for every declaration the native one takes; it must refuse the
% declarations whose reading raises an error or binds part of the head,
% and those whose address or leading word is not an integer, so that
% their outcome stays the reading's.  The stubs built from these items are
% run by tests/prolog/foreign.pl.

in(X, [X|_]).
in(X, [_|T]) :- in(X, T).

types([float, integer, address, address(x), address(_), term, atom, string, codes]).

% Heads: one argument of every type in every mode; the call's two forms
% (the position after the pushes odd and even); eight and nine arguments,
% with doubles passed in, returned or only given back through a pointer;
% the widest head.
head(f).
head(f(A)) :- types(Ts), in(T, Ts), in(A, [+T, -T, [-T]]).
head(f(+integer, -integer)).
head(f(-integer, -atom, [-integer])).
head(f(+term, -term, +codes, -codes, +string, [-string])).
head(f(+integer, +integer, +integer, +integer, +integer, +integer, +integer, +integer)).
head(f(+integer, +integer, +integer, +integer, +integer, +integer, +integer, +integer, [-integer])).
head(f(+integer, +integer, +integer, +integer, +integer, +integer, +integer, [-integer])).
head(f(+integer, +float, -float)).
head(f(+integer, -float)).
head(f(+integer, [-float])).
head(H) :- functor(H, f, 255), all_args(255, H, +term).
head(H) :- functor(H, f, 255), all_args(255, H, -integer).

all_args(0, _, _) :- !.
all_args(I, H, A) :- arg(I, H, A), I1 is I - 1, all_args(I1, H, A).

% Leading words and addresses: none, small, boxed, negative.
lead(0).
lead(5).
lead(2147483647).
lead(-1).
address(1234).
address(2147483647).
address(-8).

native(H, Address, Lead, Items, Size) :-
        functor(H, N, A),
        prolog:'$fli_stub_items'(H, Address, Lead, m:N/A, Items, Size).

general(H, Address, Lead, Items, Size) :-
        functor(H, N, A),
        prolog:stub_items(H, A, Address, Lead, m:N/A, Items, Size, fli_compile_foreign(m, H, Address, Lead)).

test(native_items_are_the_general_ones) :-
        forall(( head(H), lead(L), address(Ad) ),
               ( native(H, Ad, L, I1, S1),
                 general(H, Ad, L, I2, S2),
                 I1 == I2, S1 == S2 )).

% Called through call/1, with the outputs bound already (right and wrong),
% and with the head's arguments shared with the outputs.
test(native_items_bound_and_called) :-
        H = f(+integer, -atom, [-float]),
        general(H, 77, 0, I, S),
        G = native(H, 77, 0, I, S), call(G),
        \+ native(H, 77, 0, [], S),
        \+ native(H, 77, 0, I, 0),
        H2 = f(+term, -term),
        native(H2, 5, 0, I2, S2),
        general(H2, 5, 0, J2, T2),
        I2 == J2, S2 == T2.

% Refused: the general reading decides (an error, or items of its own).
test(native_refuses_what_the_general_reading_decides) :-
        forall(in(H-Ad-L, [f(_)-1-0, f(+_)-1-0, f(+nothing)-1-0, f(x)-1-0, f(-(x))-1-0,
                           f([-integer], [-atom])-1-0, f([-integer|_])-1-0,
                           f([-integer, -atom])-1-0, f([+integer])-1-0,
                           f(+integer)-x-0, f(+integer)-_-0, f(+integer)-1.0-0,
                           f(+integer)-1-0.0, f(+integer)-1-_, f(+integer)-1-(1+1),
                           [a]-1-0, 3-1-0]),
               \+ native(H, Ad, L, _, _)),
        % what the general reading makes of some of them
        general(f([-integer|T]), 1, 0, _, _), T == [],
        general(f(+integer), 1, 0.0, I, _), I = [_, _, _, _, _, long(0.0)|_],
        catch(general(f(+nothing), 1, 0, _, _), error(E, _), true),
        E == domain_error(foreign_argument, +nothing),
        catch(general(f([-integer], [-atom]), 1, 0, _, _), error(E2, _), true),
        E2 == domain_error(foreign_declaration, f([-integer], [-atom])).

% Fallback declarations: parameters all terms, up to the direct call's
% eight words with the leading one; the stub goes on to m:g/(A + 1).
fallback_head(f).
fallback_head(f(+term)).
fallback_head(f(+term, +term, +term, +term, +term, +term, +term)).
fallback_head(H) :- functor(H, f, 8), all_args(8, H, +term).

native_fallback(H, Address, Lead, Items, Size) :-
        functor(H, N, A),
        prolog:'$fli_stub_items'(fallback(H, g), Address, Lead, m:N/A, Items, Size).

general_fallback(H, Address, Lead, Items, Size) :-
        functor(H, N, A),
        prolog:fallback_items(H, A, Address, Lead, m:N/A, g, Items, Size,
                              fli_compile_foreign(m, fallback(H, g), Address, Lead)).

test(native_fallback_items_are_the_general_ones) :-
        forall(( fallback_head(H), lead(L), address(Ad), \+ ( functor(H, _, 8), L =\= 0 ) ),
               ( native_fallback(H, Ad, L, I1, S1),
                 general_fallback(H, Ad, L, I2, S2),
                 I1 == I2, S1 == S2 )),
        general_fallback(f(+term), 7, 0, I, S),
        S == 36,
        I = [o(361), 0, 1, 1, emul_entry(m:f/1), long(0), o(298), 0, long(7), 12,
             o(360), emul_entry(m:g/2), o(295)].

% Refused: a parameter other than a term, a returned value, more than
% eight words, a name that is not an atom; the general reading's error.
test(fallback_refused_natively) :-
        forall(in(H-Fb-L, [f(+integer)-g-0, f(+term, [-integer])-g-0, f(-term)-g-0,
                           f(+term)-_-0, f(+term)-"g"-0]),
               \+ native_fallback2(H, Fb, L)),
        functor(H8, f, 8), all_args(8, H8, +term),
        \+ native_fallback2(H8, g, 5),
        catch(general_fallback(f(+integer), 1, 0, _, _), error(E, _), true),
        E == domain_error(foreign_declaration, fallback(f(+integer), g)),
        catch(general_fallback(H8, 1, 5, _, _), error(E8, _), true),
        E8 == domain_error(foreign_declaration, fallback(H8, g)).

native_fallback2(H, Fb, L) :-
        functor(H, N, A),
        prolog:'$fli_stub_items'(fallback(H, Fb), 1, L, m:N/A, _, _).
