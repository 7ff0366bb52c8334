% element/3, minimum/2 and maximum/2: argument checks and posting of the
% native global constraints of element.cpp.  Part of module clpfd.
%
% The native side keeps the list's variables through global references
% and wakes itself through daemons on them, so the suspensions posted
% here name only I and Y (element) or Y (minimum, maximum).
%
% element/3 is posted with the kernel's "rescheduled by own prunings" bit
% (0x20) when a variable occurs twice among I, List and Y: a run prunes I
% and Y apart, each against the other's domain as it was, so where they
% are one variable (element(X, [0,1], X)) the intersection the kernel
% keeps can fix it to a value the run never checked; the next run does.
% (Variables unified after posting get the bit from the unification.)

% element(?I, +List, ?Y): Y is the I-th element (from 1) of List, a list
% of integers and domain variables.  I is kept to the indices whose
% element can still equal Y (so within 1..N), Y within the bounds of
% those elements; once I is fixed, Y is that element.
element(I, List, Y) :-
        Goal = element(I, List, Y),
        must_be_dvar_list(List, Goal, 2),
        arg_attribute(I, IA, Goal, 1),
        arg_attribute(Y, YA, Goal, 3),
        length(List, N),
        element_list(List, Goal, Kind, Elements),
        on(dom, I, Susp, Susp1),
        on(dom, Y, Susp1, []),
        repeat_flags([[I, Y|List]], Flags),
        fd_global_internal(element(I, List, Y),
                           element(I-IA, Y-YA, Elements, N, Kind, _, 0),
                           Susp, _, clpfd:Goal, Flags).

% element_list(+List, +Goal, -Kind, -Elements): the integers themselves
% (Kind 1) when List holds nothing else, else (Kind 0) an X-Attribute
% pair per element.
element_list(List, _, 1, List) :-
        integers(List), !.
element_list(List, Goal, 0, Pairs) :-
        attribute_pairs(List, Goal, 2, Pairs).

integers([]).
integers([X|Xs]) :- integer(X), integers(Xs).

attribute_pairs([], _, _, []).
attribute_pairs([X|Xs], Goal, ArgNo, [X-A|Ps]) :-
        arg_attribute(X, A, Goal, ArgNo),
        attribute_pairs(Xs, Goal, ArgNo, Ps).

% minimum(?Y, +Xs), maximum(?Y, +Xs): Y is the least (greatest) value of
% the list Xs of integers and domain variables; an empty list fails.
minimum(Y, Xs) :- minmax(minimum(Y, Xs), Y, Xs, 0).

maximum(Y, Xs) :- minmax(maximum(Y, Xs), Y, Xs, 1).

% minmax(+Goal, ?Y, +Xs, +Kind): the checks of minimum/2 (Kind 0) and
% maximum/2 (Kind 1), errors naming Goal, then the posting.
minmax(Goal, Y, Xs, Kind) :-
        must_be_dvar_list(Xs, Goal, 2),
        arg_attribute(Y, YA, Goal, 1),
        attribute_pairs(Xs, Goal, 2, Targets),
        fd_minmax(Goal, minmax(Y-YA, Targets, _, Kind, _, 0), Y).

% fd_minmax(+Constraint, +State, ?Y): posts Constraint (minimum/2 or
% maximum/2) with its state minmax(Y-YA, Targets, Count, Kind, Handle,
% Stamp), Count made the number of targets; it wakes on Y's bounds, and on
% the targets through its daemons.
fd_minmax(Constraint, minmax(YP, Targets, Count, Kind, H, S), Y) :-
        length(Targets, Count),
        on(minmax, Y, Susp, []),
        fd_global_internal(Constraint, minmax(YP, Targets, Count, Kind, H, S),
                           Susp, _, clpfd:Constraint, 0).

% element_rows(+Columns, +Rows): Columns is a list of N columns of R cells
% each (integers or domain variables); each I-Ks of Rows names a row: I
% (an integer or domain variable) is a row number from 1 to R in which the
% cell of column C holds V, for every C=V of Ks (C from 1 to N, V an
% integer).  One native constraint for all of Rows, as strong as an
% element/3 per column and row (element_rows.cpp).  The generator's pair
% constraints post one instance for all their pairs.
element_rows(Columns, Rows) :-
        element_rows(Columns, Rows, domains, _).

% element_rows(+Columns, +Rows, -Handle): as element_rows/2, but the
% indices' rows are kept as bit masks inside the constraint (masks mode),
% not as their domains, for a search that makes its choices through
% ff_chooser/3 (rows_next/4 and rows_exclude/4): each row an index
% loses under a choicepoint then costs an entry of the constraint's own
% undo log, not a new domain on the heap and its trail entry.  An index
% variable keeps the domain it had when posted until it is fixed (to its
% last row, or by a binding the constraint checks).  Handle is the
% instance, or [] when there is none to search (no rows, or more than 32
% rows: element_rows/2 is posted then).
element_rows(Columns, Rows, Handle) :-
        (   Columns = [C|_], is_list(C), length(C, R), R =< 32 ->
            element_rows(Columns, Rows, masks, Handle0),
            (   nonvar(Handle0) -> Handle = Handle0 ; Handle = [] )
        ;   element_rows(Columns, Rows, domains, _),
            Handle = []
        ).

element_rows(Columns, Rows, Mode, Handle) :-
        Goal = element_rows(Columns, Rows),
        must_be(Columns, list, Goal, 1),
        must_be(Rows, list, Goal, 2),
        length(Columns, N),
        column_length(Columns, Goal, R),
        cells_by_column(Columns, R, Goal, Cells, []),
        row_specs(Rows, N, Goal, Indices, Spec),
        (   Mode == masks -> create_mutable(0, Log) ; Log = [] ),
        (   Indices == [] -> true
        ;   R > 0,
            fd_global_internal(element_rows(Columns, Rows),
                               element_rows(Cells, Indices, Spec, R, N, Log, Handle, 0),
                               [], _, clpfd:Goal, 0)
        ).

% rows_next(+Handle, -T, -X, -Row): the index a first-fail labeling
% chooses next (the fewest rows, then the leftmost), T its number from 1,
% X its variable and Row its lowest row; T = 0 once every index is fixed.
rows_next(Handle, T, X, Row) :-
        '$fd_rows_next'(Handle, T, X, Row).

% rows_exclude(+Handle, +T, +Row, ?X): index T, whose variable is X, loses
% Row; fails when no row is left, and X takes the last one.
rows_exclude(Handle, T, Row, X) :-
        '$fd_rows_exclude'(Handle, T, Row, Left),
        (   Left > 0 -> X = Left ; true ).

% column_length(+Columns, +Goal, -R): the length every column has (0
% without columns).
column_length([], _, 0).
column_length([C|_], Goal, R) :-
        must_be_dvar_list(C, Goal, 1),
        length(C, R).

cells_by_column([], _, _, Cells, Cells).
cells_by_column([C|Cs], R, Goal, Cells, Tail) :-
        must_be_dvar_list(C, Goal, 1),
        (   length(C, R) -> true
        ;   illarg(domain(list, columns_of_one_length), Goal, 1, C)
        ),
        cell_pairs(C, Goal, Cells, Cells1),
        cells_by_column(Cs, R, Goal, Cells1, Tail).

cell_pairs([], _, Cells, Cells).
cell_pairs([X|Xs], Goal, [X-A|Cells], Tail) :-
        arg_attribute(X, A, Goal, 1),
        cell_pairs(Xs, Goal, Cells, Tail).

% row_specs(+Rows, +N, +Goal, -Indices, -Spec): the I-Attribute pair of
% every row, and per row its count of columns, then Column, Value pairs.
row_specs([], _, _, [], []).
row_specs([Row|Rows], N, Goal, [I-IA|Is], [M|Spec]) :-
        (   nonvar(Row), Row = I-Ks, is_list(Ks) -> true
        ;   illarg(domain(term, index_and_columns), Goal, 2, Row)
        ),
        (   '$fd_arg_attribute'(I, 0, IA0) -> IA = IA0
        ;   illarg(type(integer), Goal, 2, I)
        ),
        length(Ks, M),
        column_values(Ks, N, Goal, Spec, Spec1),
        row_specs(Rows, N, Goal, Is, Spec1).

column_values([], _, _, Spec, Spec).
column_values([K|Ks], N, Goal, [C, V|Spec], Tail) :-
        (   nonvar(K), K = (C = V), integer(C), C >= 1, C =< N, integer(V) -> true
        ;   illarg(domain(term, column_and_value), Goal, 2, K)
        ),
        column_values(Ks, N, Goal, Spec, Tail).
