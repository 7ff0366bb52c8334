% Items whose names hold a variable: each would run once, for whichever
% name its body binds first, and pass when any one case does (here the
% first case passes and the second would not).  The runner fails each
% such item instead; the ground item beside them passes.
case(passes, 1).
case(fails, 2).

test(Name) :- case(Name, V), V =:= 1.
expect(Name, X, case(Name, X), [1]).
test(ground_name) :- case(passes, 1).
