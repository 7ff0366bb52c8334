% The source goal of an arithmetic error is rebuilt from the code at the
% escape's culprit; the decompiler reads code only there.

error_context(G, C) :- catch((G, C = none), error(_, C0), C = C0).

% Any other address, as a program could pass it, fails without a read.
test(decompile_refuses_other_addresses) :-
        \+ prolog:'$decompile_arith'(16, _, _),
        \+ prolog:'$decompile_arith'(0x10000000, _, _),
        \+ prolog:'$decompile_arith'(0x7ffffff8, _, _),
        \+ prolog:'$decompile_arith'(0xfffffff0, _, _),
        \+ prolog:'$decompile_arith'(foo, _, _).

% At a real escape it still names the goal, also from inside a catcher.
bad_sum(X) :- Y is X + 1, Y > 0.
expect(decompile_at_an_escape, C, error_context(bad_sum(foo), C), [context(_ is _ + 1, 2)]).

% '$resume'/7 goes back only into a suspension that the suspension code
% made.  Arguments a program makes up, called directly, fail: zeros,
% atoms, and the address of a real arithmetic sequence as the place to
% resume or as the culprit.  Called while a woken goal waits, they are
% not taken for a suspension either: the decompilers in that goal find
% no escape at the address they name.
sequence_address(A) :-
        disassemble_predicate(bad_sum/1, C),
        arg(11, C, Switch), arg(4, Switch, [clause(_, _, _, [A = _|_])]).

address_halves(A, H, L) :- H is A >> 3, L is A /\ 7.

forged_resume(H, L, Args) :-
        member_(Args, [[0, 0, 0, 0, 0, 0, 0], [a, b, c, d, e, f, g],
                      [0, 0, 0, 0, 0, H, L], [1152, 1, H, L, 0, 0, 0],
                      [1152, 1, H, L, 0, H, L], [1152, 255, H, L, 1000000, H, L],
                      [-1, -1, H, L, -1, H, L]]).

% What a woken goal finds at address A while the forged call waits.
woken_decompile(A, Args, Found) :-
        freeze(X, (   prolog:'$decompile_arith'(A, G, _) -> throw(found(G))
                  ;   prolog:'$decompile_tokens'(A, T) -> throw(found(T))
                  ;   throw(found(none))
                  )),
        Goal =.. ['$resume'|Args],
        catch((X = 1, prolog:Goal), found(Found), true).

test(resume_refuses_made_up_arguments) :-
        sequence_address(A), address_halves(A, H, L),
        forall(forged_resume(H, L, Args),
               ( Goal =.. ['$resume'|Args], \+ prolog:Goal )).

test(woken_goal_finds_no_forged_escape) :-
        sequence_address(A),
        forall(member_(Addr, [16, A]),
               ( address_halves(Addr, H, L),
                 forall(forged_resume(H, L, Args),
                        ( woken_decompile(Addr, Args, F), F == none )) )).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).
