% Random terms written by writeq/1, write_canonical/1 and write_term/2
% with quoted(true) read back by read/1 as the same term (a variant:
% variables may be renamed), for every term generated: operators of every
% kind and odd priorities (the file's own among them), signs and negative
% numbers, curly terms, lists and partial lists, the special atoms, atoms
% that need quotes and escapes, characters of every class beyond ASCII,
% operator atoms as arguments and as operands, variables, floats and big
% integers.  writeq's numbervars(true) writes '$VAR'(N) as a variable
% name by design, so writeq is not asked to read such a term back.
%
% The terms come from a fixed seed, so a run is repeatable.  The build's
% run is small; a large one (make round-trip N=100000 SEED=...) sets
%   TRELIX_ROUND_TRIP_TERMS  how many terms (default 400)
%   TRELIX_ROUND_TRIP_SEED   the seed (default 20240611)
% and every failure is a term the writer wrote as text that reads back as
% another term, or not at all.

:- use_module(library(codesio)).
:- use_module(library(system)).

% Operators of this file: the lowest and highest priorities, odd ones,
% one above the arguments' 999, postfix ones, and names that are also
% prefix, infix or postfix operators elsewhere.
:- op(1, fx, p1).
:- op(1, xf, q1).
:- op(201, xfx, ===>).
:- op(699, xfy, &&).
:- op(999, yfx, ~~).
:- op(1001, xfx, ::=).
:- op(1199, fy, pfy).
:- op(50, xf, '!!').
:- op(700, yf, pf7).
:- op(500, yfx, dual).
:- op(200, fy, dual).
:- op(100, xf, post).
:- op(100, fx, pre).
:- op(1200, xfx, top).
:- op(1200, fx, ptop).
:- op(11, fy, '$').
:- op(700, xfx, 'x y').
:- op(200, xfy, '→').
:- op(100, fy, '∀').

% ---- The generator: a linear congruential sequence, state threaded ----

next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.

% rnd(N, X, S0, S): X in 0..N-1.
rnd(N, X, S0, S) :- next(S0, S), X is (S >> 8) mod N.

pick(List, X, S0, S) :- length(List, N), rnd(N, I, S0, S), nth0_(I, List, X).

nth0_(0, [X|_], X) :- !.
nth0_(I, [_|T], X) :- I1 is I - 1, nth0_(I1, T, X).

atoms([[], '[]', {}, '{}', ',', '|', ';', '!', '(', ')', '[', ']', '{', '}',
       a, b, 'A', '_a', '_', 'hello world', '', ' ', '\n', '\t', 'a\\b', '\\',
       'don''t', '''', '"', '`', '\x1\', '\x7F\', 'éü€', 'aé', '日本', 'Ωmega',
       -, +, *, /, '.', '..', '/*', '%', 'a.b', '$VAR', '$', ':-', '-->', '?-',
       '\\+', =, '=..', ^, **, ->, '*->', :, @, '#', '&', '~', '\\',
       p1, q1, ===>, &&, ~~, ::=, pfy, '!!', pf7, dual, post, pre, top, ptop,
       'x y', mod, rem, is, dynamic, end_of_file, '1a', '-1', '0''a', 'a-b',
       'ab''c', [a], '[ ]', '{ }', '{a}', 'e', 'inf', 'nan', '1.0Inf', '1.5NaN',
       % Characters beyond ASCII of every class: combining and format
       % characters, separators, a title-case and an upper-case first
       % letter (which would read as a variable), letters and digits of
       % other scripts, symbols, punctuation, the last code point.
       '\x301\', 'e\x301\', '\xA0\', '\x2028\', '\xFEFF\', '\x10FFFF\', 'a\x0\b',
       '\x85\', '\xAD\', 'ǅa', 'Σx', 'σx', 'ß', 'ª', '٣', '½', 'ⅷ', '〇', '∀', '→', '≤x',
       '€', '€€', 'a€b', '·', '‿', '–', '«', 'x→']).

% A term that writeq, with numbervars(true), writes as a variable name.
var_name_term(T) :-
        sub_term_(S, T), nonvar(S), S = '$VAR'(N), integer(N), N >= 0, !.

sub_term_(T, T).
sub_term_(S, T) :- compound(T), T =.. [_|As], member_(A, As), sub_term_(S, A).

integers([0, 1, -1, 2, -2, 7, -7, 10, 42, -42, 255, 256, 65535, 268435455, -268435456,
          268435456, 2147483647, -2147483648, 4294967296, 9223372036854775807,
          -9223372036854775808, 9223372036854775808, 123456789012345678901234567890,
          -123456789012345678901234567890, 1267650600228229401496703205376]).

floats([0.0, -0.0, 1.0, -1.0, 0.1, -0.1, 1.5, -2.5e-10, 1.0e300, -1.0e300, 1.0e-300,
        3.0e15, 1.0e16, -1.0e16, 123456789.0, 5.0e-324, 1.7976931348623157e308,
        2.2250738585072014e-308, 0.30000000000000004, 100.0, 1.0e22, 1.0e21]).

names([f, g, a, 'A', 'hello world', '', [], '[]', {}, '{}', ',', '|', ';', '!', -, +,
       \+, p1, q1, dual, post, pre, pfy, '!!', '.', ':-', '$VAR1', '日本', 'don''t',
       ===>, top, ptop, '$', 'x y', end_of_file, '→', '∀', 'Σx', 'ǅa', '€']).

% The operators as the generator uses them: Name/Arity.
op_functors(Fs) :-
        findall(N/A, ( current_op(_, T, N), op_arity(T, A) ), Fs0),
        sort(Fs0, Fs).

op_arity(xfx, 2). op_arity(xfy, 2). op_arity(yfx, 2).
op_arity(fy, 1). op_arity(fx, 1). op_arity(xf, 1). op_arity(yf, 1).

% gen(Depth, Vars, Ops, T, S0, S): a random term of at most Depth levels.
gen(D, Vs, Ops, T, S0, S) :-
        (   D =< 0 -> K0 = 3 ; K0 = 14 ),
        rnd(K0, K, S0, S1),
        gen(K, D, Vs, Ops, T, S1, S).

gen(0, _, _, _, T, S0, S) :- atoms(As), pick(As, T, S0, S).
gen(1, _, _, _, T, S0, S) :- rnd(3, K, S0, S1), gen_number(K, T, S1, S).
gen(2, _, Vs, _, T, S0, S) :- pick(Vs, T, S0, S).
gen(3, D, Vs, Ops, T, S0, S) :- gen_op_term(D, Vs, Ops, T, S0, S).
gen(4, D, Vs, Ops, T, S0, S) :- gen_op_term(D, Vs, Ops, T, S0, S).
gen(5, D, Vs, Ops, T, S0, S) :- gen_op_term(D, Vs, Ops, T, S0, S).
gen(6, D, Vs, Ops, T, S0, S) :-
        names(Ns), pick(Ns, F, S0, S1),
        rnd(4, A0, S1, S2), A is A0 + 1,
        D1 is D - 1,
        gen_args(A, D1, Vs, Ops, Args, S2, S),
        T =.. [F|Args].
gen(7, D, Vs, Ops, {X}, S0, S) :- D1 is D - 1, gen(D1, Vs, Ops, X, S0, S).
gen(8, D, Vs, Ops, T, S0, S) :-
        rnd(5, N, S0, S1),
        D1 is D - 1,
        gen_args(N, D1, Vs, Ops, Es, S1, S2),
        rnd(4, K, S2, S3),
        (   K =:= 0 -> pick(Vs, Tail, S3, S)                  % a partial list
        ;   K =:= 1 -> gen(D1, Vs, Ops, Tail, S3, S)          % any tail
        ;   Tail = [], S = S3
        ),
        append(Es, Tail, T).
gen(9, D, Vs, Ops, T, S0, S) :-                             % a sign and a number
        pick([-, +, -, dual, \], F, S0, S1),
        rnd(2, K, S1, S2), gen_number(K, N, S2, S3),
        D1 is D - 1,
        rnd(3, W, S3, S4),
        (   W =:= 0 -> T =.. [F, N], S = S4
        ;   gen(D1, Vs, Ops, X, S4, S5),
            pick([-, +, ^, **, dual, ===>, ~~, -, -], G, S5, S),
            (   W =:= 1 -> T =.. [G, X, N] ; T =.. [G, N, X] )
        ).
gen(10, D, Vs, Ops, T, S0, S) :-                            % an operator atom as operand
        pick(Ops, F/A, S0, S1),
        atoms(As), pick(As, X, S1, S2),
        D1 is D - 1,
        gen(D1, Vs, Ops, Y, S2, S3),
        (   A =:= 1 -> T =.. [F, X], S = S3
        ;   rnd(2, K, S3, S), ( K =:= 0 -> T =.. [F, X, Y] ; T =.. [F, Y, X] )
        ).
gen(11, D, Vs, Ops, T, S0, S) :- gen(10, D, Vs, Ops, T, S0, S).
gen(12, D, Vs, Ops, T, S0, S) :-                            % '$VAR' that is no variable name
        pick(['$VAR'(foo), '$VAR'(-1), '$VAR'('A'), '$VAR'(1.5), '$VAR'(x, y), '$VAR'(_), '$VAR'(3)],
             T0, S0, S1),
        ( T0 = '$VAR'(V), var(V) -> pick(Vs, V, S1, S2) ; S2 = S1 ),
        D1 is D - 1,
        gen(D1, Vs, Ops, X, S2, S),
        T = f(T0, X).
gen(13, D, Vs, Ops, T, S0, S) :- gen_op_term(D, Vs, Ops, T, S0, S).

gen_number(0, N, S0, S) :- integers(Is), pick(Is, N, S0, S).
gen_number(1, N, S0, S) :- floats(Fs), pick(Fs, N, S0, S).
gen_number(2, N, S0, S) :- rnd(1000, X, S0, S1), rnd(2, Sg, S1, S), N is X * (1 - 2 * Sg).

gen_op_term(D, Vs, Ops, T, S0, S) :-
        pick(Ops, F/A, S0, S1),
        D1 is D - 1,
        gen_args(A, D1, Vs, Ops, Args, S1, S),
        T =.. [F|Args].

gen_args(0, _, _, _, [], S, S) :- !.
gen_args(N, D, Vs, Ops, [X|Xs], S0, S) :-
        gen(D, Vs, Ops, X, S0, S1),
        N1 is N - 1,
        gen_args(N1, D, Vs, Ops, Xs, S1, S).

% ---- Round trips ----

% variant(A, B): the same term up to the names of its variables.
variant(A, B) :-
        \+ \+ ( copy_term(A, A1), copy_term(B, B1),
                term_variables(A1, Vs), term_variables(B1, Ws),
                bind_numbered(Vs, 0), bind_numbered(Ws, 0),
                A1 == B1 ).
bind_numbered([], _).
bind_numbered([V|Vs], N) :- V = '$v'(N), N1 is N + 1, bind_numbered(Vs, N1).

% back(Writer, T, Text, Back): the text Writer gives T, and the term read
% from it (error(E) for a syntax error, more(T2) when the text holds more
% than one term).
back(W, T, Text, Back) :-
        with_output_to_codes(call(W, T), Cs),
        atom_codes(Text, Cs),
        append(Cs, " .", Full),
        open_codes_stream(Full, S),
        catch(( read(S, Back0),
                read(S, End),
                ( End == end_of_file -> Back = Back0 ; Back = more(End) ) ),
              error(E, _), Back = error(E)),
        close(S).

% write_term/2 with quoted(true) alone: operators, and '$VAR'(N) as it is.
quoted_no_vars(T) :- write_term(T, [quoted(true)]).

setting(Var, Default, V) :-
        (   environ(Var, A), atom_codes(A, Cs), catch(number_codes(V, Cs), _, fail) -> true
        ;   V = Default
        ).

% failure(Writer, T, Text, Back): a generated term that does not read back.
failure(W, T, Text, Back) :-
        setting('TRELIX_ROUND_TRIP_TERMS', 400, N),
        setting('TRELIX_ROUND_TRIP_SEED', 20240611, Seed),
        op_functors(Ops),
        from_to(1, N, I),
        S0 is (Seed + I * 7919) mod 2147483648,
        Vs = [_, _, _],
        rnd(5, D0, S0, S1), D is D0 + 1,
        gen(D, Vs, Ops, T, S1, _),
        member_(W, [writeq, write_canonical, quoted_no_vars]),
        \+ ( W == writeq, var_name_term(T) ),
        back(W, T, Text, Back),
        \+ variant(T, Back).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

from_to(L, H, L) :- L =< H.
from_to(L, H, X) :- L < H, L1 is L + 1, from_to(L1, H, X).

expect(random_terms_read_back, W-Text, failure(W, _, Text, _), []).

% For a large run (tools/round_trip.pl): every failure on the current
% output, the term as write_canonical gives it, the text, what came back;
% K the count.
report_failures(K) :-
        findall(x, ( failure(W, T, Text, Back),
                     format("~w: ", [W]), write_canonical(T), nl,
                     format("  text: ~w~n  read: ", [Text]), write_canonical(Back), nl ),
                Xs),
        length(Xs, K).
