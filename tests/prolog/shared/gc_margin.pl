% Collector pacing fixtures: goals run from a compacted heap and trimmed
% stacks with a small collection margin, and the collections a goal takes.

% small_margin(Goal): Goal after a collection and a trim of the stacks,
% with the margin at 1000 KB (so that collections come as the pacing
% decides, not at the default margin's growth); the margin put back after.
small_margin(Goal) :-
        current_prolog_flag(gc_margin, Old),
        garbage_collect, prolog:'$trimcore'(2),
        set_prolog_flag(gc_margin, 1000),
        call(Goal),
        set_prolog_flag(gc_margin, Old).

% collections(Goal, N): Goal, which took N collections.
collections(Goal, N) :-
        statistics(gc_count, C0),
        call(Goal),
        statistics(gc_count, C1),
        N is C1 - C0.
