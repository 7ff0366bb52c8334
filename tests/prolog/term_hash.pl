% Term hashing: the byte hashes and the way the driver feeds a term to
% them, the older algorithm, depth, ranges, unhashable terms.  Expected
% values were computed independently, by hand or with a separate
% implementation of the published byte hashes.

hash(T, Opt, Depth, Range, H) :- prolog:'$term_hash_4_0_5'(T, Opt, Depth, Range, H).
old_hash(T, Depth, Range, H) :- prolog:'$term_hash_4.0.4'(T, Depth, Range, H).

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

% Option, term, hash (range 0: the hash itself).
known(5, a, 177670).                                   % djb2: 5381 * 33 + 0'a
known(5, f(a, b), 193490219).                          % name, then 1 xor H, a, 2 xor H, b
known(5, [a], 2088235436).                             % ".", head, tail []
known(5, 1, 1744117478).                               % 8 bytes of the integer
known(5, 1.0, 2075355444).                             % 8 bytes of the double
known(3, hello, 684824882).                            % sdbm
known(2, hello, 327428805).                            % SuperFastHash, 4 + 1 bytes
known(2, abc, 3843582778).                             % three-byte tail
known(2, 'é', 3203012475).                             % two UTF-8 bytes
known(4, 'Four score and seven years ago', 393676113). % lookup3 check value 0x17770551
known(7, ab, 195).                                     % K&R: 97 + 98
known(8, ab, 3105).                                    % K&R 2nd edition: 97 * 31 + 98
known(6, a, 177604).                                   % djb2 xor: 177573 xor 97
known(9, a, 4711).                                     % dummy: the initial hash
known(0, a, 0).                                        % no such function
known(10, f(a), 0).
known(1, ab, 12547).                                   % older: ((98 + 0) * 128) + (98 xor 97)
known(1, [a], 1498545).                                % older: 46, 97, then '[', ']'
known(1, 'é', 4294956266).                             % older: bytes added as signed

% Each wrong hash is listed with the value it gave.
expect(known_hashes, Opt-T-H, (known(Opt, T, Want), hash(T, Opt, -1, 0, H), H \== Want), []).
expect(known_hashes_all_computed, Opt-T, (known(Opt, T, _), \+ hash(T, Opt, -1, 0, _)), []).

% Depth: 0 hashes nothing, 1 only the top level.
expect(depth_zero_djb2, H, hash(f(a), 5, 0, 0, H), [5381]).
expect(depth_zero_older, H, hash(f(a), 1, 0, 0, H), [0]).
test(depth_one_compound_by_name_and_arity) :-
        hash(f(a, b), 5, 1, 0, H1), hash(f(c, d), 5, 1, 0, H1),
        hash(f(a, b, c), 5, 1, 0, H2), H1 =\= H2,
        hash(g(a, b), 5, 1, 0, H3), H1 =\= H3.
test(depth_limits_list_elements_not_length) :-
        % elements lie one level below the list, however long it is
        hash([a, b], 5, 1, 0, H), hash([x, y], 5, 1, 0, H),
        hash([a, b, c], 5, 1, 0, H3), H3 =\= H,
        hash([a, b], 5, 2, 0, H4), hash([x, y], 5, 2, 0, H5), H4 =\= H5.
test(depth_two_sees_arguments_not_their_arguments) :-
        hash(f(g(a)), 5, 2, 0, H), hash(f(g(b)), 5, 2, 0, H),
        hash(f(h(a)), 5, 2, 0, H2), H2 =\= H.
test(older_ignores_arity) :-
        hash(f(a), 1, -1, 0, H1), hash(f(a, a, a), 1, -1, 0, H3), H1 =\= H3,
        hash(f(a, b), 1, -1, 0, A), hash(g(a, b), 1, -1, 0, B), A =\= B.

% Unbound variables.
test(variable_leaves_hash_unbound) :-
        hash(f(_, a), 5, -1, 0, H), var(H),
        old_hash(g(_), -1, 100, H2), var(H2).
expect(ignored_variable, H, hash(f(_, a), 21, -1, 0, H), [5863273]).
test(ignored_variable_counts_nothing) :-
        hash(f(X, a), 21, -1, 0, H), hash(f(Y, a), 21, -1, 0, H), X \== Y,
        hash(g(_), 21, -1, 0, G), hash(g, 21, -1, 0, G2), G =\= G2.
test(variable_beyond_depth_does_not_matter) :-
        hash(f(g(_)), 5, 2, 0, H), integer(H).

% Stability: equal terms hash alike however they were built.
test(stable) :-
        T1 = f([1, 2.5, "xy"], 1099511627776, 'ä'),
        X is 1 << 40, atom_codes(A, [0'ä]),
        T2 = f([1, 2.5, [0'x, 0'y]], X, A),
        \+ ( between_opt(Opt), hash(T1, Opt, -1, 0, H1), \+ hash(T2, Opt, -1, 0, H1) ),
        old_hash(T1, -1, 1000, O), old_hash(T2, -1, 1000, O).
between_opt(O) :- member_(O, [1, 2, 3, 4, 5, 6, 7, 8, 9]).
member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).
test(integer_and_float_differ) :-
        \+ ( between_opt(Opt), Opt \== 1, Opt \== 9, hash(1, Opt, -1, 0, H), hash(1.0, Opt, -1, 0, H) ).
test(big_integers_by_digits) :-
        A is 1 << 100, B is (1 << 100) + 1,
        hash(A, 5, -1, 0, HA), hash(B, 5, -1, 0, HB), HA =\= HB,
        C is -(1 << 70), hash(C, 5, -1, 0, HC), integer(HC).

% Ranges of the newer built-in.
range_ok(R, H) :- hash(hello, 3, -1, R, H).
expect(range_positive, H, range_ok(1000, H), [882]).
expect(range_zero, H, range_ok(0, H), [684824882]).
expect(range_minus_one_signed, H, hash('é', 2, -1, -1, H), [-1091954821]).
expect(range_minus_one_positive, H, hash(hello, 2, -1, -1, H), [327428805]).
expect(range_minus_two_small, H, hash('é', 2, -1, -2, H), [250222459]).
expect(range_minus_four_small, H, hash('é', 2, -1, -4, H), [250222459]).
expect(range_minus_three_whole, H, hash('é', 2, -1, -3, H), [3203012475]).
expect(range_minus_five_whole, H, hash('é', 2, -1, -5, H), [3203012475]).
test(range_below_minus_five_fails) :- \+ range_ok(-6, _).
test(range_not_integer_counts_as_zero) :- range_ok(foo, 684824882), range_ok(2.5, 684824882).
test(range_big_leaves_hash) :- R is 1 << 40, range_ok(R, 684824882).
test(bad_options_and_depth_fail) :-
        \+ hash(a, foo, -1, 0, _), \+ hash(a, 5, -2, 0, _), \+ hash(a, 5, x, 0, _).

% The older built-in: the range must be positive (0 used to divide by zero).
expect(older_range_zero, F, error_of(old_hash(ab, -1, 0, _), F), [domain_error(>(0), 0)]).
expect(older_range_negative, F, error_of(old_hash(ab, -1, -3, _), F), [domain_error(>(0), -3)]).
expect(older_range_negative_big, F, (X is -(1 << 40), error_of(old_hash(ab, -1, X, _), F)),
       [domain_error(>(0), -1099511627776)]).
expect(older_range, H, old_hash(ab, -1, 1000, H), [547]).
expect(older_range_big, H, (R is 1 << 40, old_hash(ab, -1, R, H)), [12547]).
test(older_range_not_integer_fails) :- \+ old_hash(ab, -1, foo, _).

% Cyclic terms have no hash at unlimited depth; a depth bounds the walk.
test(cyclic) :-
        X = f(X, a),
        \+ hash(X, 5, -1, 0, _), \+ old_hash(X, -1, 10, _),
        hash(X, 5, 4, 0, H), integer(H).

% A list's tails stay at its depth, so a cyclic list that the depth
% reaches has no hash, under a compound or not, whatever the cycle's
% length: the walk once went round it for ever.  One the depth does not
% reach, and acyclic lists, still hash as before.
test(cyclic_list_at_a_depth) :-
        L1 = [a|L1], L3 = [a, b, c|L3], L2 = [x, y|C], C = [1, 2|C],
        forall(( in_list(L, [L1, L3, L2]), in_list(T-D0, [L-1, f(L)-2, [L, z]-2]), in_list(D1, [0, 1, 8]),
                 D is D0 + D1 ),
               (   \+ old_hash(T, D, 1000, _),
                   forall(in_list(O, [1, 2, 3, 18]), \+ hash(T, O, D, 0, _))
               )),
        old_hash(f(L1), 1, 1000, H0), integer(H0), hash([L3, z], 2, 1, 0, H1), integer(H1),
        hash([a, b, c], 2, 3, 0, H2), hash(f([a, b, c]), 2, 3, 0, H3), integer(H2), integer(H3).

in_list(X, [X|_]).
in_list(X, [_|Xs]) :- in_list(X, Xs).
