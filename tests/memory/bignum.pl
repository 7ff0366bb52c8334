% Running out of memory in integer arithmetic, with the memory source's
% ceiling set low by the build: results too long for memory (a shift by a
% billion, repeated squaring) and long results kept until memory is full.
% Temporaries live on the number stack, results on the heap; each case
% checks the error and that arithmetic on long integers goes on.  The
% operands are powers of two and their neighbours, whose products the
% multiplication finds quickly (mostly zero digits).

exhausts(G) :- catch(keep(G, []), error(resource_error(memory), _), true).
keep(G, Kept) :- call(G, X), keep(G, [X|Kept]).

out_of_memory(G) :- catch((G, fail), error(resource_error(memory), _), true).

% Long arithmetic still right afterwards.
sound :-
        X is (1 << 100000) * (1 << 100000), X =:= 1 << 200000,
        Y is X // ((1 << 200000) - 1), Y =:= 1,
        Z is (X + 1) mod 7, Z >= 0.

squares(X) :- Y is X * X, squares(Y).

product(B, P) :- P is B * (B + 1).
shifted(B, S) :- S is B << 200000.

test(shift_too_long_for_memory) :-
        out_of_memory(_ is 1 << 1000000000), sound.
test(negative_shift_too_long_for_memory) :-
        out_of_memory(_ is -1 << 1000000000), sound.
test(right_shift_by_a_negative_count) :-
        out_of_memory(_ is 1 >> -1000000000), sound.
test(repeated_squaring) :-
        B is 1 << 1000, out_of_memory(squares(B)), sound.
test(float_to_integer_shifted) :-
        out_of_memory(_ is integer(1.0e300) << 1000000000), sound.
test(products_kept) :-
        B is (1 << 300000) + 1, exhausts(product(B)), sound.
test(shifts_kept) :-
        B is (1 << 300000) - 1, exhausts(shifted(B)), sound.
