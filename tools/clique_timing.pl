% clique_timing.pl: what the bound from the pairs that exclude each other
% (pairs_clique_bound/4 of app/bounds.pl, cover_clique/5 of
% library(covering)) costs on one model, for the figures of
% docs/generator.md:
%
%     MODEL=FILE [EFFORT=N] build/prolog_main tools/clique_timing.pl
%
% prints the model's valid pairs, the bound the greedy sets give, the CPU
% ms of building the graph of the pairs (a search of no effort), and the
% bound, whether it is proved the largest and the CPU ms of a search of
% EFFORT words of bit sets (the generator's own effort by default), the
% building included.  The pairs are enumerated as trelix does it.

:- include('../tests/prolog/shared/app_sources.pl').

main :-
        environ('MODEL', File),
        (   environ('EFFORT', Text) -> atom_codes(Text, Codes), number_codes(Effort, Codes)
        ;   clique_effort(Effort)
        ),
        read_model(File, Vars, Aux, Ctrs, Names),
        domain(Aux, -1, 0),
        length(Vars, N),
        columns(N, 30, Matrix),
        post_model(Ctrs),
        column_bounds(Matrix, Vars, Names, 1),
        contraintePaire(Matrix, Vars, _, Pairs, model(Vars, Aux, Most), domains),
        length(Pairs, NP),
        (   every_pair_valid(Vars, NP) -> Clique = 0 ; rows_needed(Clique) ),
        Greedy is max(Most, Clique),
        flat_pairs(Pairs, Flat),
        statistics(runtime, [T0|_]),
        cover_clique(Flat, Greedy, 0, _, _),
        statistics(runtime, [T1|_]),
        cover_clique(Flat, Greedy, Effort, Set, Proved),
        statistics(runtime, [T2|_]),
        length(Set, K),
        Bound is max(Greedy, K),
        Build is T1 - T0,
        Search is T2 - T1,
        format("~w: ~w pairs, greedy bound ~w; graph ~w ms; bound ~w, proved ~w, ~w ms~n",
               [File, NP, Greedy, Build, Bound, Proved, Search]).
