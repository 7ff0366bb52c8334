% The runner's share of numbered items (TRELIX_TEST_SHARE): with a share
% of 3, of each family (the name less its number) the first and every
% third after it run.  Every item left out fails when run, so the count of
% passes shows both which run and that the others did not; the whole file
% gives 4 failures.

test(plain).
test(fam_1).
test(fam_2) :- fail.
test(fam_3) :- fail.
test(fam_4).
% A family of one runs, wherever it stands among the others.
test(other_7).
test(fam_5) :- fail.
% Only the last number counts: the family is past_2.
test(past_2_31).
% No number after an underscore: not numbered.
test(v2).
test(trailing_).
expect(fam_6, T, T = a, [b]).
expect(fam_7, T, T = a, [a]).
