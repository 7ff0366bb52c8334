% Foreign structures: the accessors of module structs on a native record
% made with structs:calloc/3 (every width and type, range checks, errors),
% primitive type sizes, the message digest against published MD5 vectors,
% and $pc_info/6 on clauses whose addresses are known.

error_of(G, E) :- catch((G, E = none), error(E0, _), E = E0).

mem(X, [X|_]).
mem(X, [_|T]) :- mem(X, T).
app([], L, L).
app([X|Xs], L, [X|Ys]) :- app(Xs, L, Ys).
upto(I, N, L) :- ( I > N -> L = [] ; L = [I|L1], I1 is I + 1, upto(I1, N, L1) ).

% A cleared record of 64 bytes for the duration of G.
with_record(A, G) :-
        structs:calloc(1, 64, A),
        (   catch(G, E, (structs:free(A), throw(E))) -> structs:free(A)
        ;   structs:free(A), fail
        ).

% Byte K of the record (unsigned).
byte(A, K, B) :- structs:get_unsigned_8(A, K, B).
bytes(A, From, N, Bs) :-
        (   N =:= 0 -> Bs = []
        ;   byte(A, From, B), Bs = [B|Bs1], F1 is From + 1, N1 is N - 1, bytes(A, F1, N1, Bs1)
        ).

% ---- Round trips: member pairs, a value, the bytes it leaves (little-endian) ----
% round(Put, Get, Value, Bytes, ValueReadBack)
round(put_integer_8, get_integer_8, -1, [255], -1).
round(put_integer_8, get_unsigned_8, -1, [255], 255).
round(put_unsigned_8, get_integer_8, 255, [255], -1).
round(put_integer_8, get_integer_8, -128, [128], -128).
round(put_integer_8, get_integer_8, 127, [127], 127).
round(put_unsigned_8, get_unsigned_8, 0, [0], 0).
round(put_integer_16, get_integer_16, 32767, [255, 127], 32767).
round(put_integer_16, get_integer_16, -32768, [0, 128], -32768).
round(put_integer_16, get_unsigned_16, -1, [255, 255], 65535).
round(put_unsigned_16, get_unsigned_16, 65535, [255, 255], 65535).
round(put_unsigned_16, get_integer_16, 65535, [255, 255], -1).
round(put_integer, get_integer, 268435455, [255, 255, 255, 15], 268435455).   % 2^28 - 1, small
round(put_integer, get_integer, 268435456, [0, 0, 0, 16], 268435456).         % 2^28, boxed
round(put_integer_32, get_integer_32, -268435457, [255, 255, 255, 239], -268435457).
round(put_integer, get_integer, -2147483648, [0, 0, 0, 128], -2147483648).
round(put_integer, get_unsigned, -1, [255, 255, 255, 255], 4294967295).
round(put_unsigned, get_integer, 4294967295, [255, 255, 255, 255], -1).
round(put_unsigned_32, get_unsigned_32, 2147483648, [0, 0, 0, 128], 2147483648).
round(put_unsigned, get_unsigned, 2147483647, [255, 255, 255, 127], 2147483647).
round(put_float, get_float, 1.5, [0, 0, 0, 0, 0, 0, 248, 63], 1.5).
round(put_float, get_float, 3, [0, 0, 0, 0, 0, 0, 8, 64], 3.0).
round(put_float_32, get_float_32, 1, [0, 0, 128, 63], 1.0).
round(put_float_32, get_float_32, 0.1, [205, 204, 204, 61], 0.10000000149011612).
round(put_float_32, get_float_32, -2.5, [0, 0, 32, 192], -2.5).

% Each case is written at offset 3 (unaligned) after filling the record
% with 0xAA: the bytes around it must stay as they were.
expect(round_trips, Put-V, (round(Put, Get, V, Bytes, Back), \+ round_ok(Put, Get, V, Bytes, Back)), []).
round_ok(Put, Get, V, Bytes, Back) :-
        with_record(A, (
            fill(A, 0, 16, 170),
            PutG =.. [Put, A, 3, V], call(structs:PutG),
            length(Bytes, N), bytes(A, 3, N, Bytes),
            byte(A, 2, 170), End is 3 + N, byte(A, End, 170),
            GetG =.. [Get, A, 3, R], call(structs:GetG), R == Back,
            GetB =.. [Get, A, 3, Back], call(structs:GetB))).
fill(A, From, To, B) :-
        (   From >= To -> true
        ;   structs:put_unsigned_8(A, From, B), F1 is From + 1, fill(A, F1, To, B)
        ).

% A bound last argument is compared, never converted.
test(get_compares_bound_values) :-
        with_record(A, (
            structs:put_integer(A, 0, 7),
            structs:get_integer(A, 0, 7),
            \+ structs:get_integer(A, 0, 8),
            \+ structs:get_integer(A, 0, 7.0),
            \+ structs:get_integer(A, 0, seven),
            \+ structs:get_integer(A, 0, 4294967303),   % two digits, low digit 7
            structs:put_unsigned(A, 4, 4294967295),
            structs:get_unsigned(A, 4, 4294967295),
            \+ structs:get_unsigned(A, 4, -1),
            \+ structs:get_unsigned(A, 4, 4294967294),
            structs:put_float(A, 8, -0.0),
            structs:get_float(A, 8, 0.0),
            \+ structs:get_float(A, 8, 0),
            \+ structs:get_float(A, 8, 1.0))).

test(get_unsigned_big_values_are_integers) :-
        with_record(A, (
            structs:put_unsigned(A, 0, 3000000000),
            structs:get_unsigned(A, 0, X), X =:= 3000000000, integer(X),
            structs:get_unsigned_32(A, 0, Y), Y == X,
            Z is X + 1, Z =:= 3000000001,
            structs:get_integer(A, 0, S), S =:= 3000000000 - 4294967296)).

% Addresses and offsets: a float is truncated and, like an integer, taken
% modulo 2^32; negative offsets count back; the small integer -8 and
% 2^32 - 8 name the same address.
test(address_forms) :-
        with_record(A, (
            structs:put_integer(A, 8, 4711),
            A8 is A + 8, F is float(A8) + 0.7,
            structs:get_integer(F, 0, 4711),
            % a float above 2^31 (where most addresses lie) or below 0
            FW is float(A8) + 4294967296.7, structs:get_integer(FW, 0, 4711),
            FN is float(A8) - 4294967296.0, structs:get_integer(FN, 0, 4711),
            A16 is A + 16, structs:get_integer(A16, -8, 4711),
            structs:get_integer(A, 8.9, 4711),
            Wrapped is A + 8 + 4294967296, structs:get_integer(Wrapped, 0, 4711),
            % get_functor/2 reads the word 4 bytes before the address
            structs:put_atom(A, 12, point),
            A12 is A + 12 + 4,
            structs:get_functor(A12, W), W == point,
            structs:get_functor(A12, point),
            \+ structs:get_functor(A12, line))).

test(atoms_and_strings) :-
        with_record(A, (
            structs:put_atom(A, 0, hello),
            structs:get_atom(A, 0, X), X == hello,
            structs:get_atom(A, 0, hello),
            \+ structs:get_atom(A, 0, world),
            structs:put_atom(A, 0, world),
            structs:get_atom(A, 0, world),
            structs:put_string(A, 4, 'a text'),
            structs:get_string(A, 4, S), S == 'a text',
            structs:get_string(A, 4, 'a text'),
            \+ structs:get_string(A, 4, 'a tex'),
            \+ structs:get_string(A, 4, 1),
            structs:put_string(A, 8, 'späť'),
            structs:get_string(A, 8, 'späť'),
            \+ structs:get_string(A, 12, _))).   % a null pointer names no text

% A string put into a record stays readable after atoms are collected.
test(put_string_pins_its_atom) :-
        with_record(A, (
            atom_codes(Atom, "structs_pinned_text_0815"),
            structs:put_string(A, 0, Atom),
            garbage_collect_atoms,
            structs:get_string(A, 0, S),
            atom_codes(S, "structs_pinned_text_0815"))).

% Floats read back that are no numbers Prolog can hold.
test(get_float_nan_and_infinity) :-
        with_record(A, (
            structs:put_unsigned(A, 0, 0), structs:put_unsigned(A, 4, 0x7FF80000),  % NaN
            error_of(structs:get_float(A, 0, _), E1),
            E1 == evaluation_error(float_not_a_number),
            \+ structs:get_float(A, 0, 1.0),
            structs:put_unsigned(A, 8, 0), structs:put_unsigned(A, 12, 0x7FF00000), % +inf
            error_of(structs:get_float(A, 8, _), E2),
            E2 == evaluation_error(float_overflow),
            structs:put_unsigned(A, 16, 0x7F800000),                               % float_32 +inf
            error_of(structs:get_float_32(A, 16, _), E3),
            E3 == evaluation_error(float_overflow))).

% Range and type errors: nothing is written.
% bad(Member, Value, ErrorKind)
bad(put_integer_16, 32768, representation).
bad(put_integer_16, -32769, representation).
bad(put_integer_16, a, representation).     % any refused value: the member's error
bad(put_integer_8, 128, representation).
bad(put_integer_8, -129, representation).
bad(put_unsigned_8, 256, representation).
bad(put_unsigned_8, -1, representation).
bad(put_unsigned_16, 65536, representation).
bad(put_unsigned_16, -1, representation).
bad(put_unsigned, -1, representation).
bad(put_unsigned, 4294967296, representation).
bad(put_unsigned_32, -1, representation).
bad(put_integer, 2147483648, representation).
bad(put_integer_32, -2147483649, representation).
bad(put_integer, 1.0, representation).
bad(put_integer_8, 300000000, representation).          % boxed: refused by value
bad(put_float, a, type).
bad(put_float_32, f(1), type).
bad(put_atom, 1, type).
bad(put_string, "ab", type).
bad(put_atom, _, instantiation).
bad(put_integer, _, instantiation).
bad(put_float, _, instantiation).

expect(bad_values_raise_and_write_nothing, Put-V-Got,
       ( bad(Put, V, Kind),
         with_record(A, (
             fill(A, 0, 12, 170),
             G =.. [Put, A, 4, V],
             error_of(structs:G, Got),
             bytes(A, 0, 12, Bs))),
         \+ ( kind_of(Got, Kind), Bs == [170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170] )),
       []).
kind_of(instantiation_error, instantiation).
kind_of(type_error(_, _), type).
kind_of(representation_error(_), representation).
kind_of(domain_error(_, _), representation).

test(bad_address_or_offset) :-
        error_of(structs:get_integer(foo, 0, _), E1), E1 = type_error(_, foo),
        error_of(structs:get_integer(_, 0, _), E2), E2 == instantiation_error,
        error_of(structs:put_integer(0, bar, 1), E3), E3 = type_error(_, bar),
        error_of(structs:get_functor(f(x), _), E4), E4 = type_error(_, f(x)).

% The error names the accessor and the argument.
test(error_context_names_the_accessor) :-
        catch(structs:put_unsigned_8(0, 0, 256), error(_, Ctx), true),
        nonvar(Ctx), Ctx = context(Goal, 3),
        Goal = structs:put_unsigned_8(_, _, _).

% ---- Sizes, alignments, allocation ----

expect(primitive_type_sizes, T-S-A, (mem(T, [atom, string, address, float_32, integer, integer_32,
                                                  unsigned, unsigned_32, float, integer_16,
                                                  unsigned_16, integer_8, unsigned_8, opaque]),
                                       alignments:primitive_type_size(T, S, A)),
       [atom-4-4, string-4-4, address-4-4, float_32-4-4, integer-4-4, integer_32-4-4,
        unsigned-4-4, unsigned_32-4-4, float-8-4, integer_16-2-2, unsigned_16-2-2,
        integer_8-1-1, unsigned_8-1-1, opaque-opaque-opaque]).
expect(unknown_primitive_types_fail, T, (mem(T, [char, double, _, 1]),
                                         alignments:primitive_type_size(T, _, _)), []).
expect(pointer_alignment, S-A, alignments:pointer_alignment(S, A), [4-4]).
expect(endianness, E, alignments:endianness(E), [little_endian]).

test(calloc_clears_and_free_releases) :-
        structs:calloc(100, 8, A), integer(A), A =\= 0,
        bytes(A, 0, 800, Bs), \+ (mem(B, Bs), B =\= 0),
        structs:free(A),
        \+ structs:calloc(a, 8, _),
        \+ structs:calloc(1, _, _),
        \+ structs:calloc(-1, 8, _),
        \+ structs:free(nothing).

% free/1 takes back only a block calloc/3 made and free/1 has not taken
% back yet: any other address is refused with the memory manager's error
% and nothing is read or freed there.  Made-up addresses (unmapped, the
% null page, the top of the address space, the same as a negative
% integer), an address inside a live block, and a block freed twice.
test(free_refuses_addresses_it_did_not_hand_out) :-
        structs:calloc(4, 8, A),
        Inside is A + 8,
        \+ ( mem(Bad, [12345, 8, 4294967288, -8, Inside]),
             \+ error_of(structs:free(Bad), resource_error(memory)) ),
        structs:put_integer(A, 0, 4711),
        structs:get_integer(A, 0, 4711),
        structs:free(A),
        error_of(structs:free(A), E), E == resource_error(memory),
        % the manager's lists are whole: blocks come and go as before
        structs:calloc(4, 8, B), structs:calloc(4, 8, C),
        structs:free(B), structs:free(C).

% get_atom/3 and get_functor/2 give the word they read only when it is a
% term by itself (an atom of the table or a small integer); any other word
% (a cleared field, a pointer, a boxed number's header) names nothing, and
% bound to a variable it would be a cell no built-in can read.
test(get_atom_and_get_functor_give_only_terms) :-
        with_record(A, (
            \+ structs:get_atom(A, 0, _),                     % 0: a cleared field
            structs:put_integer(A, 0, 12345), \+ structs:get_atom(A, 0, _),   % a pointer's tag
            structs:put_integer(A, 0, -25), \+ structs:get_atom(A, 0, _),     % a header word
            structs:put_integer(A, 0, 0x7FFFFFFF), \+ structs:get_atom(A, 0, _),
            A4 is A + 4, \+ structs:get_functor(A4, _),
            structs:put_integer(A, 4, 27), A8 is A + 8,           % the word of the small integer 3
            structs:get_functor(A8, S), S == 3,
            structs:put_atom(A, 12, point), structs:get_atom(A, 12, P), P == point,
            A16 is A + 16, structs:get_functor(A16, point))).

% ---- Message digest ----
% digest(Text, Bytes, Hash): RFC 1321's test suite and two short inputs
% whose hash has the top bit set.
digest("", [212, 29, 140, 217, 143, 0, 178, 4, 233, 128, 9, 152, 236, 248, 66, 126], 1583707451).
digest("abc", [144, 1, 80, 152, 60, 210, 79, 176, 214, 150, 63, 125, 40, 225, 127, 114], 1386503975).
digest("message digest", [249, 107, 105, 125, 124, 183, 147, 141, 82, 90, 47, 49, 170, 241, 97, 208], 2104996881).
digest("a", [12, 193, 117, 185, 192, 241, 182, 168, 49, 195, 153, 226, 105, 119, 38, 97], 2491710610).
digest("ab", [24, 126, 244, 67, 97, 34, 209, 204, 47, 64, 220, 43, 146, 240, 235, 160], 3303805444).

expect(message_digests, Text-D-H,
       (digest(Text, Want, WantH), prolog:'$message_digest'(Text, D, H), (D \== Want ; H \== WantH)), []).
test(message_digest_long_input) :-
        % 768 bytes: three runs of 0..255, past several 64-byte blocks
        upto(0, 255, L0), upto(0, 255, L1), upto(0, 255, L2),
        app(L0, L1, L01), app(L01, L2, L),
        prolog:'$message_digest'(L, D, H),
        D == [230, 137, 158, 170, 240, 111, 215, 2, 243, 237, 63, 152, 142, 177, 147, 98],
        H =:= 1807410514.
test(message_digest_low_bytes_and_ends) :-
        % only each element's low byte counts: 353, 610, -157 are "abc"
        prolog:'$message_digest'([353, 610, -157], D, _),
        digest("abc", D, _),
        % an unbound tail or any other tail ends the input
        prolog:'$message_digest'([0'a, 0'b, 0'c|_], D2, _), D2 == D,
        prolog:'$message_digest'([0'a, 0'b, 0'c|foo], D3, _), D3 == D.
test(message_digest_needs_unbound_digest) :-
        digest("abc", Want, _),
        \+ prolog:'$message_digest'("abc", Want, _),
        \+ prolog:'$message_digest'("abc", [_|_], _),
        \+ prolog:'$message_digest'("abc", _, 0).

% ---- Version check, the valgrind probe ----
test(version_accepted) :- prolog:'$version'(1040103).
expect(running_on_valgrind, X, prolog:'$running_on_valgrind'(X), [0]).

% ---- $pc_info/6 ----
% Two clauses assembled by hand (one PROCEED each) in pcq/0 of module user,
% from files f1 and f2 after one from f1: the clause number counts the
% clauses of the same file.
make_clause(File, Ref) :-
        prolog:'$make_bytecode_object'(2, [o(134)], File, Ref),
        prolog:'$compiled_clause'(user:pcq/0, Ref, _, ix(31, _)).
test(pc_info_of_known_clauses) :-
        prolog:'$define_predicate'(user:pcq/0, compactcode),
        make_clause(f1, R1), make_clause(f2, R2), make_clause(f1, R3),
        prolog:'$pc_info'(R1, M1, N1, A1, F1, C1), M1-N1-A1-F1-C1 == user-pcq-0-f1-1,
        prolog:'$pc_info'(R2, _, _, _, F2, C2), F2-C2 == f2-1,
        prolog:'$pc_info'(R3, _, _, _, F3, C3), F3-C3 == f1-2,
        \+ prolog:'$pc_info'(0, _, _, _, _, _),
        \+ prolog:'$pc_info'(foo, _, _, _, _, _),
        pcq.

% A clause record keeps its file name as a word, which $pc_info/6 and the
% term form of code give back: only an atom is one that stays a term.
test(bytecode_object_file_is_an_atom) :-
        \+ prolog:'$make_bytecode_object'(2, [o(134)], _, _),
        \+ prolog:'$make_bytecode_object'(2, [o(134)], f(x), _),
        \+ prolog:'$make_bytecode_object'(2, [o(134)], 7, _),
        prolog:'$make_bytecode_object'(2, [o(134)], [], _).
