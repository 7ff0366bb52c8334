% Integers of more than 2^31 bits (256 MB each): the largest a left shift
% by a one-digit count makes, and its double.  Their msb needs two digits,
% right shifts by counts of 2^31 and more keep their top bits, a left
% shift by such a count is refused, and against a float they compare as
% an infinity.  No memory ceiling: the run holds some 800 MB.

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

% 2^2147483648.
two_to_2_31(Y) :- X is 1 << 2147483647, Y is X << 1.

expect(msb_past_2_31, M, ( two_to_2_31(Y), M is msb(Y) ), [2147483648]).
expect(msb_of_a_shifted_large_value, M, M is msb(2147483647 << 2147483647), [2147483677]).
expect(right_shifts_by_large_counts, L,
       ( two_to_2_31(Y), A is Y >> 2147483647, B is Y >> 2147483648, C is Y << -2147483648,
         D is Y >> 2147483649, N is -Y, E is N >> 2147483648, F is N >> 4294967296, L = [A, B, C, D, E, F] ),
       [[2, 1, 1, 0, -1, -1]]).
expect(left_shift_by_2_31_refused, F, error_of(_ is 1 << 2147483648, F),
       [representation_error(max_integer)]).
test(above_every_float) :-
        two_to_2_31(Y), Y > 1.7976931348623157e308, N is -Y, N < -1.7976931348623157e308.
