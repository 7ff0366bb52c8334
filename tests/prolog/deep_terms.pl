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

% Each expectation lists the walkers whose outcome is other than ok: none.
expect(walkers_on_a_long_list, W-R, (walk_all(list, W-R), R \== ok), []).
expect(walkers_on_first_argument_nesting, W-R,
       (walk_all(first, W-R), R \== ok), []).
expect(walkers_on_last_argument_nesting, W-R,
       (walk_all(last, W-R), R \== ok), []).
