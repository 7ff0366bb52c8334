% Graceful labellings of the ladder P2 x Pn (two rows of N nodes, each
% row a path, each rung joining the nodes of a column): M = 3N - 2 edges,
% the nodes labelled with distinct values of 0..M, each edge with the
% distance of its ends' labels, `absdiff/3` (E #= abs(A - B) here,
% E #=# dist(A, B) there: both keep it domain consistent), in 1..M, the
% edges' labels all different; all labellings, leftmost over the top row
% then the bottom one.  graceful(3, C): C = 128; graceful(4, C): C = 1416.
graceful(N, C) :-
        findall(x, (graceful_model(N, Ns), lab(Ns)), L),
        length(L, C).

graceful_model(N, Ns) :-
        M is 3 * N - 2,
        length(Top, N),
        length(Bottom, N),
        app(Top, Bottom, Ns),
        dom(Ns, 0, M),
        alldiff(Ns),
        path_edges(Top, Es, Es1),
        path_edges(Bottom, Es1, Es2),
        rung_edges(Top, Bottom, Es2, []),
        dom(Es, 1, M),
        alldiff(Es).

path_edges([_], Es, Es).
path_edges([A, B|Ns], [E|Es], Es1) :-
        absdiff(E, A, B),
        path_edges([B|Ns], Es, Es1).

rung_edges([], [], Es, Es).
rung_edges([A|As], [B|Bs], [E|Es], Es1) :-
        absdiff(E, A, B),
        rung_edges(As, Bs, Es, Es1).
