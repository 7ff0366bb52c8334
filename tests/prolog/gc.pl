% The heap garbage collector: long recursive loops run in bounded memory,
% live data survives collections whole, collecting changes no answer, and
% suspended goals and attributed variables come through collections and
% stack moves.  The counts here keep the file quick under the emulator and
% the sanitizers; tests/bench/gc/ runs the same loops at full size.

:- use_module(library(system)).
:- include('shared/gc_margin.pl').

:- block woken(-, ?).
woken(X, Log) :- Log = woke(X).

heap_capacity(Bytes) :-
        statistics(global_stack_used, U), statistics(global_stack_free, F),
        Bytes is U + F.

% ---- Recursive loops that build and drop terms ----

% Every iteration builds a few structures, a list and a float, uses them,
% and keeps nothing: a tail-recursive loop, no failure in between.
drop_loop(0) :- !.
drop_loop(N) :-
        T = f(N, [N, g(N), h(_)], 1.5),
        arg(2, T, [_, g(M)|_]), M =:= N,
        N1 is N - 1,
        drop_loop(N1).

test(dropping_loop_runs_in_bounded_heap) :-
        statistics(gc_count, C0),
        drop_loop(300000),
        statistics(gc_count, C1),
        C1 > C0,
        heap_capacity(B), B < 16000000.

% Naive reverse of 30 elements as a recursive loop: the reversed lists are
% garbage as soon as they are checked.
app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).
nrev([], []).
nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).
range(N, N, [N]) :- !.
range(I, N, [I|T]) :- I1 is I + 1, range(I1, N, T).

nrev_loop(0, _) :- !.
nrev_loop(N, L) :-
        nrev(L, R), R = [30|_],
        N1 is N - 1,
        nrev_loop(N1, L).

test(naive_reverse_loop_runs_in_bounded_heap) :-
        range(1, 30, L),
        statistics(gc_count, C0),
        nrev_loop(4000, L),
        statistics(gc_count, C1),
        C1 > C0,
        heap_capacity(B), B < 16000000,
        L == [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30].

% A list that grows across many collections while garbage is made beside
% it keeps every element, in order.
grow(N, N, Acc, Acc) :- !.
grow(I, N, Acc, L) :-
        drop_loop(20),
        I1 is I + 1,
        grow(I1, N, [e(I, [I])|Acc], L).

check_grown([], 0).
check_grown([e(I, [I])|T], N) :- N1 is N - 1, I =:= N1, check_grown(T, N1).

test(growing_live_list_keeps_every_element) :-
        statistics(gc_count, C0),
        grow(0, 20000, [], L),
        statistics(gc_count, C1),
        C1 > C0,
        check_grown(L, 20000).

% ---- How far the heap grows between collections ----

% Keeps five of every seven words it builds (a list of f(J, J), the k(I)
% beside it dropped): each collection gives back under a third of what it
% covers, so the next waits until the heap has grown by a multiple of what
% the last one left, instead of coming at every margin's growth.
keep_most(N, N, Acc, Acc) :- !.
keep_most(I, N, Acc, L) :-
        T = k(I), arg(1, T, J),
        I1 is I + 1,
        keep_most(I1, N, [f(J, J)|Acc], L).

check_kept([], 0).
check_kept([f(J, J)|T], N) :- N1 is N - 1, J =:= N1, check_kept(T, N1).

% From a heap trimmed to what is in use and the default margin of 1000 KB:
% some 17 MB of which five sevenths stay took six collections when each
% came at the margin's growth (the segments doubling only with the
% block), three when they come further apart.  (Torture collects at its
% own pace: its runs leave this item out.)
test(collections_that_give_back_little_come_further_apart) :-
        small_margin(collections(keep_most(0, 600000, [], L), N)),
        (   N >= 1, N =< 4 -> true
        ;   format(user_error, "~w collections, expected 1 to 4~n", [N]), fail
        ),
        check_kept(L, 600000).

% A growing live list (collections that give back little, so the heap
% grows between them), then a long loop that only makes garbage beside
% it: the collections come again at the margin's growth and the heap
% stays within a few times the live data at its largest.
steady(0, Max, Max) :- !.
steady(R, Max0, Max) :-
        drop_loop(1000),
        heap_capacity(B), Max1 is max(Max0, B),
        R1 is R - 1,
        steady(R1, Max1, Max).

test(steady_live_size_keeps_the_heap_bounded) :-
        small_margin(( keep_most(0, 150000, [], L),
                       collections(steady(400, 0, Max), Collections) )),
        garbage_collect,
        statistics(global_stack_used, Live),
        check_kept(L, 150000),
        Bound is 8 * Live + 2000000,
        (   Collections >= 5, Max =< Bound -> true
        ;   format(user_error, "~w collections (expected 5 or more), heap at most ~w (bound ~w)~n",
                   [Collections, Max, Bound]),
            fail
        ).

% ---- Explicit collections ----

% garbage_collect/0 collects even with the gc_mode flag off, and a term
% kept only in an environment comes through with its sharing intact.
test(explicit_collection_with_collector_off) :-
        current_prolog_flag(gc_mode, Old),
        set_prolog_flag(gc_mode, off),
        statistics(gc_count, C0),
        X = f(Y, Y, [a, b | Y], 2.5, 123456789012345678901234567890),
        drop_loop(100),
        garbage_collect,
        statistics(gc_count, C1),
        set_prolog_flag(gc_mode, Old),
        C1 =:= C0 + 1,
        X = f(A, B, [a, b | C], F, Big),
        A == B, B == C, F =:= 2.5,
        Big =:= 123456789012345678901234567890,
        Y = z, A == z.

% garbage_collect/0 gives back all it finds, even a share of the heap
% too small for the collections the heap's growth makes to move the live
% data for (those leave under an eighth of garbage in place).
test(explicit_collection_gives_back_a_small_share_of_garbage) :-
        keep_most(0, 40000, [], L),
        garbage_collect,
        statistics(global_stack_used, U0),
        drop_loop(300),
        statistics(global_stack_used, U1),
        garbage_collect,
        statistics(global_stack_used, U2),
        Garbage is U1 - U0, Back is U1 - U2,
        (   Garbage * 8 < U1, Back * 4 >= Garbage * 3 -> true
        ;   format(user_error, "~w bytes of ~w garbage given back (heap ~w)~n", [Back, Garbage, U1]),
            fail
        ),
        check_kept(L, 40000).

% Terms whose marking leaves more words waiting than the collector keeps
% on its own stack (each level of a left-leaning chain leaves its second
% argument waiting; past that stack's end the rest is marked by pointer
% reversal), a right-leaning chain, and a variable shared by every level
% of both: they come through a collection whole, with the sharing kept.
left_deep(0, V, leaf(V)) :- !.
left_deep(N, V, n(T, s(N, V))) :- N1 is N - 1, left_deep(N1, V, T).
right_deep(0, V, leaf(V)) :- !.
right_deep(N, V, n(s(N, V), T)) :- N1 is N - 1, right_deep(N1, V, T).

test(deep_terms_survive_collection) :-
        left_deep(3000, V, L), right_deep(3000, V, R),
        drop_loop(100),
        garbage_collect,
        left_deep(3000, W, L1), right_deep(3000, W, R1),
        V = x, W = x,
        L == L1, R == R1.

expect(gc_flags, V, ( current_prolog_flag(gc_mode, M), current_prolog_flag(gc_trace, T),
                      current_prolog_flag(gc_margin, G), integer(G), V = M-T ), [on-off]).

expect(gc_margin_flag_set, V, ( current_prolog_flag(gc_margin, Old),
                                set_prolog_flag(gc_margin, 2000), current_prolog_flag(gc_margin, V),
                                set_prolog_flag(gc_margin, Old) ), [2000]).

% ---- Collections change no answer ----

% Programs with choicepoints, bindings of older variables made after them,
% mutables updated across choicepoints and dropped terms that early reset
% and variable shunting work on.  Each runs with collections at every step
% (Collect = yes) and without (Collect = no); the answers must be equal.
maybe_gc(yes) :- drop_loop(50), garbage_collect.
maybe_gc(no).

pick(a). pick(b). pick(c).

% Bindings of an older variable, undone by backtracking after a collection.
p1(C, R) :-
        X = s(_, _), maybe_gc(C),
        pick(P), arg(1, X, P), maybe_gc(C),
        pick(Q), arg(2, X, t(Q, _)), maybe_gc(C),
        R = X.

% A chain of variables bound to one another (shunting shortens it), some
% bound before a choicepoint and some after.
p2(C, R) :-
        A = B, B = D, maybe_gc(C),
        pick(P), D = E, E = F, maybe_gc(C),
        ( P == b -> F = bee ; true ), maybe_gc(C),
        R = [A, B, D, E, F, P].

% A mutable updated several times after a choicepoint gets its older value
% back on backtracking.
p3(C, R) :-
        create_mutable(start, M), maybe_gc(C),
        pick(P), get_mutable(V0, M),
        update_mutable(P, M), maybe_gc(C),
        update_mutable(f(P), M), maybe_gc(C),
        get_mutable(V1, M),
        R = V0-V1.

% A cell bound after a choicepoint that nothing reachable refers to any
% more (early reset undoes the binding) next to one that is kept.
p4(C, R) :-
        X = f(Keep, _Drop), maybe_gc(C),
        pick(P), arg(1, X, P), arg(2, X, gone(P)), maybe_gc(C),
        R = Keep.

% Findall and exceptions across collections.
p5(C, R) :-
        findall(X-Y, (pick(X), maybe_gc(C), pick(Y), X \== Y), L), maybe_gc(C),
        catch((maybe_gc(C), throw(ball(L))), ball(B), true),
        R = B.

% Long lists built inside a choicepoint's segment and across them.
p6(C, R) :-
        range(1, 2000, L), pick(P), maybe_gc(C),
        range(1, 500, L2), maybe_gc(C),
        msort([P|L2], S), length(L, N), last_(S, Last),
        R = N-P-Last.
last_([X], X) :- !.
last_([_|T], X) :- last_(T, X).

prog(p1). prog(p2). prog(p3). prog(p4). prog(p5). prog(p6).

test(collecting_changes_no_answer) :-
        \+ ( prog(P),
             G0 =.. [P, no, R0], findall(R0, G0, Without),
             G1 =.. [P, yes, R1], findall(R1, G1, With),
             \+ variant(Without, With) ).

variant(A, B) :-
        \+ \+ ( term_variables(A, VA), name_vars(VA, 0), term_variables(B, VB), name_vars(VB, 0), A == B ).
name_vars([], _).
name_vars(['$VAR'(N)|T], N) :- N1 is N + 1, name_vars(T, N1).

% An explicit answer table, so that a wrong "no" run cannot go unnoticed.
expect(bindings_undone_after_collection, R, p1(yes, R),
       [s(a, t(a, _)), s(a, t(b, _)), s(a, t(c, _)), s(b, t(a, _)), s(b, t(b, _)),
        s(b, t(c, _)), s(c, t(a, _)), s(c, t(b, _)), s(c, t(c, _))]).
expect(mutable_restored_after_collection, R, p3(yes, R), [start-f(a), start-f(b), start-f(c)]).

% ---- Suspended goals and attributed variables ----

% A goal suspended on a variable survives collections and heap moves and
% runs when the variable is bound.
test(suspended_goal_survives_collections) :-
        woken(X, Log),
        drop_loop(5000), garbage_collect,
        grow(0, 3000, [], L), garbage_collect,
        var(Log),
        X = 7,
        Log == woke(7),
        check_grown(L, 3000).

% The same goal made before a choicepoint, collected inside it: on
% backtracking it is suspended again, and binding it then still runs it.
expect(suspended_goal_across_backtracking, R,
       ( woken(X, Log), pick(P), drop_loop(200), garbage_collect,
         ( P == b -> X = P, R = P-Log ; R = P-Log ) ),
       [a-_, b-woke(b), c-_]).

% An attributed variable that only its attributes keep alive, and one kept
% by the program, come through a whole-heap collection.
:- initialization(prolog:'$save_attribute_info'(gctest)).
gctest:verify_attributes(X, Value, Goals) :-
        gctest:'$get_attributes'(X, A, _),
        (   A = allowed(L), user:member_(Value, L) -> Goals = [] ; fail ).
member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

test(attributed_variable_survives_collections) :-
        gctest:'$put_attributes'(X, allowed([red, green, f(long, term)])),
        gctest:'$put_attributes'(_Lost, allowed([gone])),
        drop_loop(5000), garbage_collect,
        grow(0, 3000, [], _),
        garbage_collect,
        gctest:'$get_attributes'(X, A, _),
        A == allowed([red, green, f(long, term)]),
        \+ X = blue,
        X = green.

% Marking claims a structure's words at once when none is claimed yet
% (up to 12 words in one step, longer ones a byte at a time), a
% constrained variable's four words at once when none is, and otherwise
% word by word.  Each shape is built, made older than a heap of garbage,
% collected (compacted: a wrong count of marked words stops the collector)
% and compared with a fresh build: the same term, the same sharing, the
% attributes kept.  An argument reached through a reference before its
% structure (a variable made in the structure, in a list built after it
% and marked first) makes the structure's claim go word by word; marked
% after it, it does not.
marked_shape(arity(N), T) :-
        functor(T, f, N), fill_args(1, N, T).
marked_shape(var_arg_first(N), R) :-
        functor(T, f, N), arg(1, T, X), fill_args(2, N, T),
        R = r([X], T).
marked_shape(var_arg_after(N), R) :-
        functor(T, f, N), arg(1, T, X), fill_args(2, N, T),
        R = r(T, [X]).
marked_shape(last_arg_first(N), R) :-
        functor(T, f, N), arg(N, T, X), fill_args(1, N, T),
        R = r([X], T).
marked_shape(shared_structure, r(S, g(S, S), [S|S])) :-
        S = s(a, _, 1.5).
marked_shape(attributed_first, r([X], g(X, X), X)) :-
        gctest:'$put_attributes'(X, allowed([red, f(green)])).
marked_shape(attributed_in_list, r([A, B, A], h(B))) :-
        gctest:'$put_attributes'(A, allowed([red])),
        gctest:'$put_attributes'(B, allowed([g(blue), red])).

% Arguments From..N of T, each unbound one bound to a small term of its
% position (the first-numbered ones left to the caller stay variables).
fill_args(I, N, _) :- I > N, !.
fill_args(I, N, T) :-
        arg(I, T, A),
        (   var(A), I mod 3 =:= 0 -> A = i(I)
        ;   var(A), I mod 3 =:= 1 -> A = I
        ;   true
        ),
        I1 is I + 1,
        fill_args(I1, N, T).

marked_case(arity(N)) :- member_(N, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]).
marked_case(var_arg_first(N)) :- member_(N, [2, 5, 11, 12, 13]).
marked_case(var_arg_after(N)) :- member_(N, [2, 11, 13]).
marked_case(last_arg_first(N)) :- member_(N, [4, 11, 12, 14]).
marked_case(shared_structure).
marked_case(attributed_first).
marked_case(attributed_in_list).

% The same term with the same sharing: each variable stands as its place
% among the term's variables, with its attributes (none bound, so none
% woken).
same_shape(T1, T2) :-
        term_variables(T1, V1), skeleton(T1, V1, S1),
        term_variables(T2, V2), skeleton(T2, V2, S2),
        S1 == S2.
skeleton(T, Vs, v(I, A)) :- var(T), !,
        place(Vs, T, 0, I),
        (   gctest:'$get_attributes'(T, A0, _), nonvar(A0) -> A = A0 ; A = none ).
skeleton(T, _, T) :- atomic(T), !.
skeleton(T, Vs, S) :-
        T =.. [F|As], skeletons(As, Vs, Ss), S =.. [F|Ss].
skeletons([], _, []).
skeletons([A|As], Vs, [S|Ss]) :- skeleton(A, Vs, S), skeletons(As, Vs, Ss).
place([V|_], X, I, I) :- V == X, !.
place([_|Vs], X, I0, I) :- I1 is I0 + 1, place(Vs, X, I1, I).

test(marked_shapes_survive_compaction) :-
        findall(C, marked_case(C), Cases),
        build_shapes(Cases, Kept),
        drop_loop(2000), garbage_collect,
        grow(0, 300, [], _), garbage_collect,
        check_shapes(Cases, Kept).
build_shapes([], []).
build_shapes([C|Cs], [T|Ts]) :- marked_shape(C, T), build_shapes(Cs, Ts).
check_shapes([], []).
check_shapes([C|Cs], [T|Ts]) :-
        marked_shape(C, Fresh),
        (   same_shape(T, Fresh) -> true
        ;   throw(changed_by_collection(C, T, Fresh))
        ),
        check_shapes(Cs, Ts).

% The same shapes marked by pointer reversal: each level of a left-leaning
% chain leaves its second argument waiting on the marking stack, and past
% that stack's end each waiting word is marked by pointer reversal.  The
% shapes hang from every level, so the first level that reaches them is
% one of those (the stack is full before the chain's bottom, where a
% waiting word would be taken up again).  Only the chain holds them while
% collecting.  (An unbound attributed variable is marked from the
% collector's list of them first, so here its words are met claimed.)
hang_shapes(0, _, leaf) :- !.
hang_shapes(N, S, n(T, S)) :- N1 is N - 1, hang_shapes(N1, S, T).
shapes_chain(Cases, Chain) :-
        build_shapes(Cases, Kept), hang_shapes(2000, Kept, Chain).

test(marked_shapes_survive_reversal) :-
        findall(C, marked_case(C), Cases),
        shapes_chain(Cases, Chain),
        drop_loop(2000), garbage_collect,
        grow(0, 300, [], _), garbage_collect,
        Chain = n(_, Kept),
        check_shapes(Cases, Kept),
        hang_shapes(2000, Kept, Chain1), Chain == Chain1.

% Pointer reversal through constrained variables.  An unbound one is
% marked from the collector's list of them before anything else, so only
% a bound one is entered unclaimed: reversal then goes down its attribute
% first and comes back through its cell.  Each level of a left-leaning
% chain holds a constrained variable whose attribute names the next
% level's, all of them bound (inside a choicepoint, so that backtracking
% brings the attributes back to be looked at).  Past the marking stack's
% end the waiting variable is marked by reversal, which goes down the
% rest of the line, attribute after attribute, and back up through every
% cell.  Only the chain holds them while collecting.  After the
% collection each bound value is what was bound, and once the bindings
% are undone each attribute names its level and the next variable.
:- initialization(prolog:'$save_attribute_info'(revtest)).
revtest:verify_attributes(_, _, []).

cva_chain(N, Chain) :-
        cva_line(1, N, Xs), hang_vars(Xs, Chain).
cva_line(I, N, []) :- I > N, !.
cva_line(I, N, [X|Xs]) :-
        I1 is I + 1, cva_line(I1, N, Xs),
        (   Xs = [Next|_] -> true ; Next = end ),
        revtest:'$put_attributes'(X, at(I, f(I), Next)).
hang_vars([], leaf).
hang_vars([X|Xs], n(T, X)) :- hang_vars(Xs, T).

bind_chain(leaf, _).
bind_chain(n(T, X), I) :- X = v(I, g(I)), I1 is I + 1, bind_chain(T, I1).

bound_chain(leaf, I, N) :- I =:= N + 1.
bound_chain(n(T, X), I, N) :-
        (   X == v(I, g(I)) -> true ; throw(bound_value_changed(I, X)) ),
        I1 is I + 1, bound_chain(T, I1, N).

attributed_chain(leaf, I, N) :- I =:= N + 1.
attributed_chain(n(T, X), I, N) :-
        (   T = n(_, Y) -> true ; Y = end ),
        (   var(X), revtest:'$get_attributes'(X, A, _), A = at(I, F, Next), F == f(I), Next == Y -> true
        ;   throw(attribute_changed(I))
        ),
        I1 is I + 1, attributed_chain(T, I1, N).

test(constrained_variables_survive_reversal) :-
        N = 1500,
        cva_chain(N, Chain),
        \+ \+ ( bind_chain(Chain, 1),
                drop_loop(2000), garbage_collect,
                bound_chain(Chain, 1, N) ),
        attributed_chain(Chain, 1, N).

% A test that succeeds with a clean-up still pending leaves the clean-up's
% trail entry behind when its query is closed.  The runner gives the item's
% heap back; the entry must go with it, or the next query's choicepoint
% holds it as an entry older than its own heap mark, naming a cell past
% the heap top that the next item reuses (the collector's check, on in the
% gc_check test, sees it).
test(item_leaves_pending_cleanup) :-
        call_cleanup(member_(_, [a, b]), true).
test(collection_after_pending_cleanup) :-
        grow(0, 200, [], L), garbage_collect,
        length(L, N), N =:= 200.

% length/2 building a long list hands the rest to its slow predicate when
% the heap runs short, and that predicate's own length/2 does so again:
% the escapes nest, each slow call running on the environment of the
% escape that called it.  The list lives in a permanent variable written
% after the clause's first call and before length/2; a collection made
% inside the nested escapes must keep it.  Under the collector's torture
% mode where the collection falls depends on the calls made before, so the
% clause runs after padding calls of several counts.
pad_calls(0, _) :- !.
pad_calls(N, Acc) :- N1 is N - 1, pad_calls(N1, [N|Acc]).
list_made_after_call(K) :-
        pad_calls(K, []), length(L, 30000), garbage_collect, last_(L, _).
lists_made_after_calls(8) :- !.
lists_made_after_calls(K) :-
        list_made_after_call(K), K1 is K + 1, lists_made_after_calls(K1).

test(nested_escapes_keep_permanent_variable) :-
        lists_made_after_calls(0).

% Compaction passes over garbage runs of every length and bitmap alignment
% (a run of whole unmarked bitmap bytes is passed over at once): between
% two kept terms, a dropped structure of K + 1 words, for every K from 0
% to 40, then a box of each kind.  The kept terms point down (each names
% the one before) and up (each one's variable is bound to the next).  They
% are collected first alone, as the segment above the boundary a whole
% collection left (so the oldest lies near its bottom), then with a loop's
% garbage above them and a second set, by a whole collection.  After each
% compacting collection every term holds what it held.
gap_terms(K, N, Prev, Prev) :- K > N, !.
gap_terms(K, N, Prev, Last) :-
        functor(_, g, K),
        F is K + 0.5, B is (1 << 70) + K,
        T = t(K, F, B, Prev, _),
        (   Prev = t(_, _, _, _, T) -> true ; true ),
        K1 is K + 1,
        gap_terms(K1, N, T, Last).

gap_terms_intact(none, K) :- !, K =:= -1.
gap_terms_intact(t(K, F, B, Prev, Next), K) :-
        (   F =:= K + 0.5, B =:= (1 << 70) + K,
            ( Prev == none -> true ; Prev = t(_, _, _, _, Up), Up == t(K, F, B, Prev, Next) )
        ->  true
        ;   throw(gap_term_changed(K))
        ),
        K1 is K - 1,
        gap_terms_intact(Prev, K1).

test(compaction_passes_garbage_runs_of_every_length) :-
        garbage_collect,
        gap_terms(0, 40, none, Last), prolog:'$garbage_collect'(0),
        gap_terms_intact(Last, 40),
        gap_terms(0, 40, none, Last2),
        drop_loop(2000), garbage_collect,
        gap_terms_intact(Last2, 40), gap_terms_intact(Last, 40).
