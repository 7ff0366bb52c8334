% geost's rule procedures as the native side reads them: States posted
% through fd_global/3 with the rules bit and hand-written procedures.
% Every malformed procedure term (a wrong shape, a list of the wrong
% length, an opcode, register, object, dependency or jump out of range, a
% zero divisor, a choice stack too small) is a domain error on
% geost_state, never a crash nor an accepted constraint.  Well-formed
% procedures narrow the origin they forbid, including a bound computed by
% the rounding-down division of a negative numerator; an object is
% filtered again when an object its procedure depends on changes.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

% state(+X, +Opt, +Procs, -State): one object of shape 1 (one sbox of
% length 1) at origin X in one dimension, no bounding box.
state(X, Opt, Procs, f(1, 1, 1, 1, 1, [object(1, 1-OA, [X-XA], M1, M2)], [sbox(1, [0], [1], [])], 0-ZA, []-[], _, Opt,
                       [], [], -1, Procs, 0, 0, _, 0)) :-
        clpfd:'$fd_arg_attribute'(X, 0, XA),
        clpfd:'$fd_arg_attribute'(1, 0, OA),
        clpfd:'$fd_arg_attribute'(0, 0, ZA),
        create_mutable([], M1), create_mutable([], M2).

% bad(Name, Procs)
bad(not_a_list, foo).
bad(partial_list, [proc(0, 2, 3, 0, 3, 0, [0, 2, 0], [])|_]).
bad(wrong_arity, [proc(0, 2, 3, 0, 3, 0, [0, 2, 0])]).
bad(index_out_of_range, [proc(1, 2, 3, 0, 3, 0, [0, 2, 0], [])]).
bad(negative_index, [proc(-1, 2, 3, 0, 3, 0, [0, 2, 0], [])]).
bad(ncode_mismatch, [proc(0, 2, 3, 0, 4, 0, [0, 2, 0], [])]).
bad(partial_code, [proc(0, 2, 3, 0, 3, 0, [0, 2|_], [])]).
bad(code_not_integer, [proc(0, 2, 3, 0, 3, 0, [0, 2, a], [])]).
bad(ndep_mismatch, [proc(0, 2, 3, 0, 3, 1, [0, 2, 0], [])]).
bad(dep_out_of_range, [proc(0, 2, 3, 0, 3, 1, [0, 2, 0], [1])]).
bad(opcode_22, [proc(0, 2, 3, 0, 3, 0, [22, 2, 0], [])]).
bad(register_out_of_range, [proc(0, 2, 3, 0, 3, 0, [0, 3, 0], [])]).
bad(dest_out_of_range, [proc(0, 3, 3, 0, 3, 0, [0, 2, 0], [])]).
bad(object_out_of_range, [proc(0, 2, 3, 0, 4, 0, [1, 2, 1, 0], [])]).
bad(dimension_out_of_range, [proc(0, 2, 3, 0, 3, 0, [3, 2, 1], [])]).
bad(sbox_out_of_range, [proc(0, 2, 3, 0, 4, 0, [6, 2, 1, 0], [])]).
bad(zero_divisor, [proc(0, 2, 3, 0, 4, 0, [13, 2, 0, 0], [])]).
bad(backward_jump, [proc(0, 2, 3, 1, 5, 0, [0, 2, 0, 19, 0], [])]).
bad(commit_not_to_a_join, [proc(0, 2, 3, 0, 5, 0, [20, 2, 0, 2, 0], [])]).
bad(stack_too_small, [proc(0, 2, 3, 0, 2, 0, [19, 2], [])]).
bad(instruction_cut_short, [proc(0, 2, 3, 0, 5, 0, [15, 2, 0, 1, 0], [])]).
bad(one_good_one_bad, [proc(0, 2, 3, 0, 3, 0, [0, 2, 0], []), proc(0, 2, 3, 0, 3, 0, [0, 9, 0], [])]).

test(malformed_procedures_refused) :-
        \+ ( bad(Name, Procs),
             X in 0..9,
             state(X, 0x10000, Procs, St),
             \+ catch(( fd_global(geost(a, b, c, d), St, []), fail ), error(domain_error(geost_state, _), _), true),
             write(procedures_accepted(Name)), nl ).

test(procedures_narrow_the_origin) :-
        % A box from -100 to 5: the origin starts at 6.
        X in 0..9, state(X, 0x10000, [proc(0, 4, 5, 0, 10, 0, [0, 2, -100, 0, 3, 5, 15, 4, 2, 3], [])], S1),
        fd_global(geost(a, b, c, d), S1, []),
        fd_dom(X, 6..9),
        % A box up to -7 // 2 rounded down (-4): the origin starts at -3
        % (-2 if the division truncated).
        Y in -10..10, state(Y, 0x10000, [proc(0, 3, 4, 0, 11, 0, [0, 2, -7, 13, 2, 2, 2, 15, 3, 0, 2], [])], S2),
        fd_global(geost(a, b, c, d), S2, []),
        fd_dom(Y, -3..10),
        % A disjunction: one alternative fails everywhere (a box at 100),
        % the other forbids 0..2; the join gives the region.
        Z in 0..9,
        state(Z, 0x10000, [proc(0, 5, 8, 1, 22, 0, [0, 6, 100, 0, 7, 2, 19, 14, 15, 3, 6, 6, 20, 18,
                                                     15, 4, 0, 7, 21, 5, 3, 4], [])], S3),
        fd_global(geost(a, b, c, d), S3, []),
        fd_dom(Z, 3..9).

% state2(+X, +Y, +Opt, +Procs, -State): two objects of shape 1 at origins
% X and Y.
state2(X, Y, Opt, Procs, f(1, 2, 1, 1, 2, [object(1, 1-OA, [X-XA], M1, M2), object(2, 1-OA, [Y-YA], M3, M4)],
                          [sbox(1, [0], [1], [])], 0-ZA, []-[], _, Opt, [], [], -1, Procs, 0, 0, _, 0)) :-
        clpfd:'$fd_arg_attribute'(X, 0, XA),
        clpfd:'$fd_arg_attribute'(Y, 0, YA),
        clpfd:'$fd_arg_attribute'(1, 0, OA),
        clpfd:'$fd_arg_attribute'(0, 0, ZA),
        create_mutable([], M1), create_mutable([], M2), create_mutable([], M3), create_mutable([], M4).

test(a_dependency_refilters_the_object) :-
        % Object 1's procedure forbids its origin below min(Y) (it reads
        % object 2, its dependency).  With overlap(true) only the
        % dependency makes object 1 be filtered again when Y's minimum
        % rises.
        X in 0..9, Y in 0..9,
        state2(X, Y, 0x30000, [proc(0, 4, 5, 0, 15, 1, [1, 2, 1, 0, 0, 3, -1, 10, 2, 2, 3, 15, 4, 0, 2], [1])], S),
        fd_global(geost(a, b, c, d), S, []),
        fd_dom(X, 0..9),
        Y #>= 5,
        fd_dom(X, 5..9),
        % Backtracking restores both.
        (   Y #>= 7, fd_dom(X, 7..9), fail ; fd_dom(X, 5..9) ).
