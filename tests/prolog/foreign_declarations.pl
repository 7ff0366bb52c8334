% The library's foreign resources as their modules declare them.  For
% clpfd, timeout and covering the foreign/3 facts are the one list of the
% resource's predicates: the resource's function list is derived from
% them and the build writes the native table from them.  Each resource's
% function list must name each function of its facts once; every
% declared predicate must be defined in its module (the load found a
% native row for each); and of clpfd's rows, exactly the global
% constraints' go through the check that refuses a call made from Prolog,
% each naming its own predicate.

:- use_module(library(clpfd)).
:- use_module(library(timeout)).
:- use_module(library(covering)).
:- use_module(library(codesio)).

resource(clpfd).
resource(timeout).
resource(covering).
resource(codesio).

% The functions of M's foreign/3 facts, each once.
fact_functions(M, Functions) :-
        findall(F, M:foreign(F, _, _), Fs),
        sort(Fs, Functions).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

declared_predicate(M, N/A) :-
        findall(H, M:foreign(_, _, H), Heads),
        mem(Head0, Heads),
        (   Head0 = fallback(Head, _) -> true ; Head = Head0 ),
        functor(Head, N, A).

expect(function_list_is_the_facts_functions, M-Same,
       (   resource(M),
           M:foreign_resource(M, Listed),
           fact_functions(M, Functions),
           sort(Listed, Sorted),
           length(Listed, N), length(Sorted, N),
           ( Sorted == Functions -> Same = true ; Same = Listed )
       ),
       [clpfd-true, timeout-true, covering-true, codesio-true]).

expect(every_declared_predicate_defined, M-Missing,
       (   resource(M),
           findall(P, ( declared_predicate(M, P), \+ current_predicate(M:P) ), Missing)
       ),
       [clpfd-[], timeout-[], covering-[], codesio-[]]).

% Predicates sharing a function: each name and arity its own row.
expect(shared_functions_rows, P,
       (   mem(P, ['$fd_post_reified'/5, '$fd_post_reified'/6,
                      '$fd_in_interval_status'/3, '$fd_in_interval_status'/4,
                      '$fd_post_difference_unbound'/5, '$fd_post_difference_unbound'/6]),
           current_predicate(clpfd:P)
       ),
       ['$fd_post_reified'/5, '$fd_post_reified'/6,
        '$fd_in_interval_status'/3, '$fd_in_interval_status'/4,
        '$fd_post_difference_unbound'/5, '$fd_post_difference_unbound'/6]).

% A call from Prolog of a /3 row whose state is no global constraint's
% item: a global constraint's entry refuses it with a domain error that
% names the row's own predicate; any other row does something else.
refused_as_item(N) :-
        clpfd:foreign(_, c, Head),
        Head =.. [N, +term, +term, +term],
        functor(G, N, 3),
        arg(1, G, state(_, 0)),
        arg(2, G, not_an_item),
        catch(( clpfd:G -> true ; true ), E, true),
        nonvar(E),
        E = error(domain_error(global_constraint_item, _), Ctx),
        sub_term_of(N/3, Ctx).

sub_term_of(X, T) :- X == T, !.
sub_term_of(X, T) :- compound(T), T =.. [_|As], mem(A, As), sub_term_of(X, A), !.

expect(global_entries_refuse_prolog_calls, Ns,
       findall(N, refused_as_item(N), Ns),
       [['$fd_linear', '$fd_square', '$fd_product', '$fd_quotient', '$fd_modulo', '$fd_remainder',
         '$fd_cumulative', '$fd_all_different', '$fd_all_distinct', '$fd_bc_alldiff', '$fd_pairing',
         '$fd_sorting', '$fd_assignment', '$fd_assignment_helper', '$fd_circuit', '$fd_relation',
         '$fd_element', '$fd_minmax', '$fd_nvalue', '$fd_geost', '$fd_in_set_iff', '$fd_eq_iff',
         '$fd_le_iff', '$fd_oneof', '$fd_abs', '$fd_bool', '$fd_disjoint1',
         '$fd_disjoint2', '$fd_case', '$fd_cumulatives', '$fd_gcc', '$fd_gcc_helper', '$fd_lcc',
         '$fd_lex_chain', '$fd_ac_linear', '$fd_element_rows', '$fd_lt_iff']]).
