% The runner between items: what loading and one item leave on the trail
% does not spoil the next item's trail.
%
% Loading these clauses through term_expansion/2 leaves trail entries
% behind: the expansion's query is closed, not undone, and the loader
% drops only its entries for the heap it gives back, so bindings of cells
% in the expansion's environments, which are gone, stay.  The first item tidies the
% trail without a collection (the collector is off while the heap grows),
% which drops those entries and moves the rest down, then fills the freed
% part with entries of its own.  Undoing the item puts the trail top where
% the trail really ends; a trail top put back at its offset from before the
% item would lie past it, inside what the item wrote, and the collection of
% the second item would read a mutable entry from the middle of one.

term_expansion(loaded(N), [loaded(N)]) :-
        create_mutable(N, M),
        ( true ; true ),
        update_mutable(s(N), M),
        !.

loaded(1). loaded(2). loaded(3). loaded(4). loaded(5). loaded(6). loaded(7). loaded(8).
loaded(9). loaded(10). loaded(11). loaded(12). loaded(13). loaded(14). loaded(15). loaded(16).
loaded(17). loaded(18). loaded(19). loaded(20). loaded(21). loaded(22). loaded(23). loaded(24).

% Mutables made before a choicepoint and updated after it: one 3-word
% entry each, whose old value is a small integer.
updates([]).
updates([M|Ms]) :- update_mutable(done, M), updates(Ms).

fresh_mutables(0, []) :- !.
fresh_mutables(N, [M|Ms]) :- create_mutable(N, M), N1 is N - 1, fresh_mutables(N1, Ms).

test(item_tidies_the_trail_without_a_collection) :-
        current_prolog_flag(gc_mode, Old),
        set_prolog_flag(gc_mode, off),
        statistics(gc_count, C0),
        length(L, 300000),
        statistics(gc_count, C1),
        set_prolog_flag(gc_mode, Old),
        C1 =:= C0,
        fresh_mutables(200, Ms),
        ( true ; fail ),
        updates(Ms),
        length(L, 300000).

test(next_item_collects) :-
        fresh_mutables(2000, Ms),
        garbage_collect,
        length(Ms, 2000).
