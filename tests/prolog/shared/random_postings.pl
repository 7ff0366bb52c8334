% What the random posting families share (tools/random_fd_arith.py's
% clpfd_expand_random.pl, tools/random_reified.py's
% clpfd_reified_random.pl, tools/random_sums.py's clpfd_sums_random.pl):
% a case's source variables bound at run time as its binding list says,
% what posting the case one way does, as a ground term, and the check of
% its solutions against a brute force.  The including file loads
% library(clpfd) and defines post(+Way, +Case, +Vars) (and, for the
% check, brute/3 and solutions/3).

% bind(+Bindings, -Vs, -All): the source variables Vs as Bindings say,
% All every variable made (the source's and those of bound expressions).
bind(Bs, Vs, All) :-
        length(Bs, N), length(Vs, N),
        bind(Bs, Vs, Vs, [], All0),
        term_variables(Vs-All0, All).

bind([], _, [], All, All).
bind([B|Bs], Vs0, [V|Vs], All0, All) :-
        bind_one(B, Vs0, V, All0, All1),
        bind(Bs, Vs0, Vs, All1, All).

bind_one(dom(Lo, Hi), _, V, All, [V|All]) :- V in Lo..Hi.
bind_one(set(L), _, V, All, [V|All]) :- list_to_fdset(L, S), V in_set S.
bind_one(free, _, V, All, [V|All]).
bind_one(frozen, _, V, All, [V|All]) :- freeze(V, true).
bind_one(int(N), _, N, All, All).
bind_one(alias(J), Vs, V, All, All) :- nth_var(J, Vs, V).
bind_one(expr(E), _, E, All0, All) :-
        term_variables(E, Ws),
        domain(Ws, -4, 4),
        append(Ws, All0, All).
bind_one(bad(T), _, T, All, All).

nth_var(0, [X|_], X) :- !.
nth_var(I, [_|Xs], X) :- I1 is I - 1, nth_var(I1, Xs, X).

% outcome(+Way, +Case, +Bindings, -Outcome): what posting the case on
% these bindings does, as a ground term.
outcome(Way, Case, Bs, Out) :-
        bind(Bs, Vs, All),
        (   catch(post(Way, Case, Vs), Ball, true) ->
            (   var(Ball) ->
                % Fixing a variable or labeling may meet an overflow too.
                catch(observe(All, Out), Ball1, ( abstract(Ball1, All, B1), Out = error_after(B1) ))
            ;   abstract(Ball, All, B), Out = error(B)
            )
        ;   Out = failed
        ).

% observe(+All, -Out): the variables' domains and degrees, the domains
% once the first unbound one is fixed to its minimum, and every solution
% when the domains are small.
observe(All, posted(Ds, Fixed, Sols)) :-
        doms(All, Ds),
        (   first_var(All, X), fd_min(X, Min), integer(Min) ->
            (   X = Min -> doms(All, Fixed) ; Fixed = failed )
        ;   Fixed = none
        ),
        (   small_space(All, 1, 4000) -> findall(All, labeling([], All), Sols)
        ;   Sols = unlabeled
        ).

doms([], []).
doms([X|Xs], [D|Ds]) :-
        (   integer(X) -> D = X
        ;   fd_var(X) -> fd_dom(X, R), fd_degree(X, N), D = R/N
        ;   D = plain
        ),
        doms(Xs, Ds).

first_var([X|Xs], V) :- ( var(X) -> V = X ; first_var(Xs, V) ).

small_space([], _, _).
small_space([X|Xs], P0, Max) :-
        (   integer(X) -> P = P0
        ;   fd_var(X), fd_size(X, S), integer(S), P is P0 * S, P =< Max
        ),
        small_space(Xs, P, Max).

% abstract(+T, +Vars, -A): T with each of Vars written v(I), any other
% variable '_', and mutables (which a state term of the solver may hold,
% linked in cycles) left out.
abstract(T, Vars, A) :- var(T), !,
        (   var_index(Vars, T, 0, I) -> A = v(I) ; A = '_' ).
abstract(T, _, T) :- atomic(T), !.
abstract(T, _, '$mutable') :- mutable(T), !.
abstract(T, Vars, A) :-
        T =.. [F|As],
        abstract_list(As, Vars, Bs),
        A =.. [F|Bs].

abstract_list([], _, []).
abstract_list([T|Ts], Vars, [A|As]) :- abstract(T, Vars, A), abstract_list(Ts, Vars, As).

var_index([V|Vs], T, I0, I) :- ( V == T -> I = I0 ; I1 is I0 + 1, var_index(Vs, T, I1, I) ).

% member(?X, +L): the library has no member/2; the brute forces walk their
% domains with it.
member(X, [Y|Ys]) :- ( X = Y ; member(X, Ys) ).

% solutions_agree(+Case, +Bindings): where the including file's brute
% force (brute/3) and the posted case's labeling (solutions/3) both give
% an answer, they are the same; otherwise the case is reported.
solutions_agree(Case, Bs) :-
        (   findall(W, catch(brute(Case, Bs, W), _, fail), [Want]) -> true ; Want = unlabeled ),
        (   findall(S, solutions(Case, Bs, S), [Sols]) -> true ; Sols = unlabeled ),
        (   ( Want == unlabeled ; Sols == unlabeled ; Want == Sols ) -> true
        ;   format(user_error, "case ~w ~q: solutions ~q, brute force ~q~n", [Case, Bs, Sols, Want]),
            fail
        ).
