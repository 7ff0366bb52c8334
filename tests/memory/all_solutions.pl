% Running out of memory in findall/3,4, bagof/3 and setof/3, with the
% memory source's ceiling set low by the build.  Solutions are stored
% off the stacks until the goal is exhausted, then brought back as one
% list: memory can run out in either step.  Each case checks the error,
% that the template's source is whole (the copier marks it while it
% runs), that the stored solutions were given back (as many fit again)
% and that collecting goes on.

:- include('shared/numbered_list.pl').

% upto(N, I): I = 0, 1, ..., N - 1, each solution noted as it comes (the
% blackboard keeps the note through the error).
upto(N, I) :- upto(0, N, I).
upto(I, N, I) :- I < N, bb_put(reached, I).
upto(I, N, X) :- I1 is I + 1, I1 < N, upto(I1, N, X).

% collect(Kind, L, N, Out): all N solutions of one collector, each a copy
% of L; bagof_witness has the number as a free variable, so that its
% store holds witness-solution pairs and its first bag is one solution.
collect(findall, L, N, Out) :- findall(L, upto(N, _), Out).
collect(findall4, L, N, Out) :- findall(L, upto(N, _), Out, []).
collect(bagof, L, N, Out) :- bagof(I-L, upto(N, I), Out).
collect(bagof_witness, L, N, Out) :- bagof(L, upto(N, _), Out).
collect(setof, L, N, Out) :- setof(I-L, upto(N, I), Out).

% The length of Kind's list for three solutions.
three(bagof_witness, 1) :- !.
three(_, 3).

% Solutions without end: the store fills up.  The second run reaches as
% far as the first, so the first run's store was freed.
exhausts_store(Kind) :-
        fs(20000, L),
        bb_put(reached, 0),
        catch(collect(Kind, L, 1000000, _), error(resource_error(memory), _), true),
        bb_get(reached, R1),
        R1 > 10,
        whole(L),
        bb_put(reached, 0),
        catch(collect(Kind, L, 1000000, _), error(resource_error(memory), _), true),
        bb_get(reached, R2),
        R2 >= R1 - 2,
        collect(Kind, L, 3, Out), three(Kind, N), length(Out, N).

test(findall_3_store_out_of_memory) :- exhausts_store(findall).
test(findall_4_store_out_of_memory) :- exhausts_store(findall4).
test(bagof_store_out_of_memory) :- exhausts_store(bagof).
test(setof_store_out_of_memory) :- exhausts_store(setof).
test(bagof_with_a_free_variable_store_out_of_memory) :- exhausts_store(bagof_witness).

% Forty copies of 320 KB fit in the store, but not again beside it on
% the heap as the list of solutions.
test(findall_list_does_not_fit_on_the_heap) :-
        fs(20000, L),
        catch((findall(L, upto(40, _), Out), length(Out, _)), error(resource_error(memory), _), Caught = yes),
        Caught == yes,
        whole(L),
        findall(L, upto(3, _), Out3), length(Out3, 3).
