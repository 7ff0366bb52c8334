% External objects kept by a foreign resource built as a shared object
% (tests/foreign/xobj.cpp, in $TRELIX_FOREIGN_DIR): each object's
% finalizer counts its calls, so every test sees an object finalized
% once, when it is unlinked or when the atom collector frees its name,
% and never again.  The items run in order: the first loads.

foreign_resource(xobj, [xo_new, xo_tag, xo_unlink, xo_finalize, xo_name, xo_finalized, xo_collect]).
foreign(xo_new, c, xo_new(+integer, -term)).
foreign(xo_tag, c, xo_tag(+term, [-integer])).
foreign(xo_unlink, c, xo_unlink(+term, +integer, [-integer])).
foreign(xo_finalize, c, xo_finalize(+term, [-integer])).
foreign(xo_name, c, xo_name(+term, -term)).
foreign(xo_finalized, c, xo_finalized(+integer, [-integer])).
foreign(xo_collect, c, xo_collect([-integer])).

test(load) :-
        prolog:'$getenv'('TRELIX_FOREIGN_DIR', Dir),
        atom_concat(Dir, '/xobj.so', Path),
        load_foreign_resource(Path).

% An object made and dropped: only its name atom, now unreferenced.
dropped(Tag) :- \+ \+ xo_new(Tag, _).

:- dynamic kept/1.

test(put_and_got_back) :-
        xo_new(1, O), O = '$external_object'(Name),
        atom_concat('$ptr ', Letters, Name), atom_length(Letters, N), N > 0, N =< 8,
        xo_tag(O, 1), xo_name(O, Name2), Name2 == Name, xo_name(O, Name),
        \+ xo_name(O, other),
        xo_tag('$external_object'('$ptr Q'), -1), xo_tag(foo, -1),
        xo_unlink(O, 1, 1).

test(unlinked_finalized_once) :-
        xo_new(2, O),
        xo_finalized(2, 0),
        xo_unlink(O, 1, 1), xo_finalized(2, 1),
        xo_unlink(O, 1, 0), xo_finalize(O, 0), xo_tag(O, -1),
        garbage_collect_atoms, xo_collect(_),
        xo_finalized(2, 1).

test(finalize_through_the_term) :-
        xo_new(3, O),
        xo_finalize(O, 1), xo_finalized(3, 1),
        xo_finalize(O, 0), xo_unlink(O, 1, 0),
        garbage_collect_atoms,
        xo_finalized(3, 1).

% Unlinked without finalizing: never finalized, not by the collector either.
test(unlinked_without_finalizing) :-
        xo_new(4, O),
        xo_unlink(O, 0, 1), xo_tag(O, -1),
        garbage_collect_atoms, xo_collect(_),
        xo_finalized(4, 0).

test(collected_with_its_atom_once) :-
        dropped(5),
        xo_finalized(5, 0),
        garbage_collect_atoms,
        xo_finalized(5, 1),
        garbage_collect_atoms, xo_collect(_),
        xo_finalized(5, 1).

% A referenced name keeps the object: in a variable, and in a stored
% clause until it is retracted.
test(referenced_objects_survive) :-
        xo_new(6, O),
        \+ \+ ( xo_new(7, K), assertz(kept(K)) ),
        garbage_collect_atoms,
        xo_finalized(6, 0), xo_tag(O, 6),
        xo_finalized(7, 0), \+ \+ ( kept(K1), xo_tag(K1, 7) ),
        xo_unlink(O, 1, 1), xo_finalized(6, 1).
test(retract_the_stored_one) :-
        retract(kept(_)).
test(retracted_object_collected) :-
        garbage_collect_atoms,
        xo_finalized(7, 1).

% Object 41's finalizer unlinks object 42 with finalizing: whether 42 is
% collected in the same sweep or still referenced, once each.
test(finalizer_unlinking_another) :-
        dropped(41), dropped(42),
        garbage_collect_atoms,
        xo_finalized(41, 1), xo_finalized(42, 1).
test(finalizer_unlinking_a_referenced_one) :-
        dropped(41), xo_new(42, O),
        garbage_collect_atoms,
        xo_finalized(41, 2), xo_finalized(42, 2), xo_tag(O, -1),
        xo_unlink(O, 1, 0), garbage_collect_atoms,
        xo_finalized(42, 2).

% Many objects dropped at once: each finalized exactly once.
test(many_collected) :-
        numlist(10, 39, Tags),
        forall(in(T, Tags), dropped(T)),
        garbage_collect_atoms, garbage_collect_atoms,
        forall(in(T, Tags), xo_finalized(T, 1)).

in(X, [X|_]).
in(X, [_|T]) :- in(X, T).

numlist(L, H, []) :- L > H, !.
numlist(L, H, [L|T]) :- L1 is L + 1, numlist(L1, H, T).
