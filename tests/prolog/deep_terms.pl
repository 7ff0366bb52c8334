% Every native walker of terms over a list of 20000 elements and over
% terms nested 20000 deep in the first and in the last argument (the
% walkers and the shapes are in shared/deep_walkers.pl).  Each walker must
% work or raise a resource error.  The release build runs the file with a
% 256 KB machine stack (CMakeLists.txt), where a walker that recursed per
% level would overflow at this depth.  The size keeps the file to seconds:
% the writers (write/1 and its kin, term_to_atom/2) take about 35
% microseconds a level of a nested shape under the emulator, linearly,
% so ten times deeper takes minutes.  copy_term/2 at ten million runs in
% tests/memory/large/deep_terms_ten_million.pl.

:- include('shared/deep_walkers.pl').

size(20000).

expect(walkers_on_a_long_list, R, walk_all(list, R),
       [copy_term-ok, unify-ok, unify_fails_at_the_end-ok, compare-ok,
        identical-ok, msort-ok, term_variables-ok, acyclic_term-ok,
        ground-ok, unify_with_occurs_check-ok, subsumes_term-ok,
        term_hash-ok, assertz-ok, recordz-ok, findall-ok, bb_put-ok,
        throw-ok, write-ok, writeq-ok, print-ok, write_canonical-ok,
        term_to_atom-ok, freeze_then_unify-ok, copy_term_frozen-ok, dif-ok,
        garbage_collect-ok]).
expect(walkers_on_first_argument_nesting, R, walk_all(first, R),
       [copy_term-ok, unify-ok, unify_fails_at_the_end-ok, compare-ok,
        identical-ok, msort-ok, term_variables-ok, acyclic_term-ok,
        ground-ok, unify_with_occurs_check-ok, subsumes_term-ok,
        term_hash-ok, assertz-ok, recordz-ok, findall-ok, bb_put-ok,
        throw-ok, write-ok, writeq-ok, print-ok, write_canonical-ok,
        term_to_atom-ok, freeze_then_unify-ok, copy_term_frozen-ok, dif-ok,
        garbage_collect-ok]).
expect(walkers_on_last_argument_nesting, R, walk_all(last, R),
       [copy_term-ok, unify-ok, unify_fails_at_the_end-ok, compare-ok,
        identical-ok, msort-ok, term_variables-ok, acyclic_term-ok,
        ground-ok, unify_with_occurs_check-ok, subsumes_term-ok,
        term_hash-ok, assertz-ok, recordz-ok, findall-ok, bb_put-ok,
        throw-ok, write-ok, writeq-ok, print-ok, write_canonical-ok,
        term_to_atom-ok, freeze_then_unify-ok, copy_term_frozen-ok, dif-ok,
        garbage_collect-ok]).
