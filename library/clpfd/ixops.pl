% The instruction set of indexical code, one fact per instruction: the one
% list that the compiler (ixcompiler.pl, which emits names and looks their
% numbers up here) and the interpreter and its check
% (indexical_interpreter.cpp, through indexical_ops.def, which the build
% writes from this file) both read.  Part of module clpfd.
%
%   ix_instruction(Name, Number, Pops, Pushes, Operands, Flow, Reads)
%
% Number   the code word; saved states hold compiled code, so a number
%          never changes, and a new instruction takes the next one.  Words
%          from the count of instructions up are no-operations.
% Pops     the kinds it pops, bottom first: V a value or bound, S an FD
%          set, R a return offset; Pushes the kind it pushes, L that of
%          its literal operand, - none.
% Operands the operand words that follow it.
% Flow     next (continues after its operands), end (ends the run), skip
%          (a forward jump), loop and loop_end (a union over a set's
%          values), table (a table subroutine's call), return (its end).
% Reads    what it reads beside the stack: an argument named by its
%          operand (arg), a loop slot (slot), or argument 0, 1, 2 of its
%          own (arg0, arg1, arg2).
%
% One fact to a line, in number order, as the build reads them; the
% comment after each says what it does, (inputs) -> result.

ix_instruction(value_set, 0, 'V', 'S', 0, next, none).           % (v) -> {v}, or [] for an infinity
ix_instruction(all_set, 1, '', 'S', 0, next, none).              % pushes inf..sup
ix_instruction(upto_set, 2, 'V', 'S', 0, next, none).            % (v) -> inf..v
ix_instruction(from_set, 3, 'V', 'S', 0, next, none).            % (v) -> v..sup
ix_instruction(interval_set, 4, 'VV', 'S', 0, next, none).       % (lo, hi) -> lo..hi
ix_instruction(shift_up, 5, 'SV', 'S', 0, next, none).           % (S, k) -> S + k
ix_instruction(shift_down, 6, 'SV', 'S', 0, next, none).         % (S, k) -> S - k
ix_instruction(set_mod, 7, 'SV', 'S', 0, next, none).            % (S, k) -> {x mod k : x in S}
ix_instruction(all_but_value, 8, 'V', 'S', 0, next, none).       % (v) -> inf..sup without v
ix_instruction(complement, 9, 'S', 'S', 0, next, none).          % (S) -> its complement
ix_instruction(pair_set, 10, 'VV', 'S', 0, next, none).          % (a, b) -> {a, b}
ix_instruction(add_value_vs, 11, 'VS', 'S', 0, next, none).      % (v, S) -> S with v added
ix_instruction(add_value_sv, 12, 'SV', 'S', 0, next, none).      % (S, v) -> S with v added
ix_instruction(union, 13, 'SS', 'S', 0, next, none).             % (S1, S2) -> their union
ix_instruction(value_if_equal, 14, 'VV', 'S', 0, next, none).    % (a, b) -> {a} when a = b, else []
ix_instruction(member_vs, 15, 'VS', 'S', 0, next, none).         % (v, S) -> {v} when v is in S, else []
ix_instruction(member_sv, 16, 'SV', 'S', 0, next, none).         % (S, v) -> {v} when v is in S, else []
ix_instruction(intersection, 17, 'SS', 'S', 0, next, none).      % (S1, S2) -> their intersection
ix_instruction(push_slot, 18, '', 'V', 1, next, slot).           % pushes loop slot q
ix_instruction(add, 19, 'VV', 'V', 0, next, none).               % (a, b) -> a + b
ix_instruction(subtract, 20, 'VV', 'V', 0, next, none).          % (a, b) -> a - b
ix_instruction(times_constant, 21, 'V', 'V', 1, next, none).     % (a) -> a * c, c a constant operand
ix_instruction(divide_down_constant, 22, 'V', 'V', 1, next, none). % (a) -> a / c, rounded down
ix_instruction(divide_up_constant, 23, 'V', 'V', 1, next, none). % (a) -> a / c, rounded up
ix_instruction(mod_value, 24, 'VV', 'V', 0, next, none).         % (a, b) -> a mod b
ix_instruction(value_of_arg, 25, '', 'V', 1, next, arg).         % pushes the value of argument k (a fixed one)
ix_instruction(value_of_arg0, 26, '', 'V', 0, next, arg0).       % the same for argument 0
ix_instruction(value_of_arg1, 27, '', 'V', 0, next, arg1).       % the same for argument 1
ix_instruction(value_of_arg2, 28, '', 'V', 0, next, arg2).       % the same for argument 2
ix_instruction(dom_of_arg, 29, '', 'S', 1, next, arg).           % pushes the domain of argument k
ix_instruction(dom_of_arg0, 30, '', 'S', 0, next, arg0).         % the same for argument 0
ix_instruction(dom_of_arg1, 31, '', 'S', 0, next, arg1).         % the same for argument 1
ix_instruction(dom_of_arg2, 32, '', 'S', 0, next, arg2).         % the same for argument 2
ix_instruction(min_of_arg, 33, '', 'V', 1, next, arg).           % pushes the lower bound of argument k
ix_instruction(min_of_arg0, 34, '', 'V', 0, next, arg0).         % the same for argument 0
ix_instruction(min_of_arg1, 35, '', 'V', 0, next, arg1).         % the same for argument 1
ix_instruction(min_of_arg2, 36, '', 'V', 0, next, arg2).         % the same for argument 2
ix_instruction(max_of_arg, 37, '', 'V', 1, next, arg).           % pushes the upper bound of argument k
ix_instruction(max_of_arg0, 38, '', 'V', 0, next, arg0).         % the same for argument 0
ix_instruction(max_of_arg1, 39, '', 'V', 0, next, arg1).         % the same for argument 1
ix_instruction(max_of_arg2, 40, '', 'V', 0, next, arg2).         % the same for argument 2
ix_instruction(push_literal, 41, '', 'L', 1, next, none).        % pushes the literal operand (a constant or an FD set)
ix_instruction(times_goal_arg, 42, 'V', 'V', 1, next, arg).      % (a) -> a * the goal's argument k
ix_instruction(divide_down_goal_arg, 43, 'V', 'V', 1, next, arg). % (a) -> a / the goal's argument k, rounded down
ix_instruction(divide_up_goal_arg, 44, 'V', 'V', 1, next, arg).  % (a) -> a / the goal's argument k, rounded up
ix_instruction(done, 45, '', '-', 0, end, none).                 % ends the run: done
ix_instruction(tell_upto, 46, 'V', '-', 0, end, none).           % tells the target inf..top
ix_instruction(tell_from, 47, 'V', '-', 0, end, none).           % tells the target top..sup
ix_instruction(tell_interval, 48, 'VV', '-', 0, end, none).      % (lo, hi): tells the target lo..hi
ix_instruction(tell_not_value, 49, 'V', '-', 0, end, none).      % removes the value top from the target
ix_instruction(tell_not_set, 50, 'S', '-', 0, end, none).        % removes the set top from the target
ix_instruction(tell_value, 51, 'V', '-', 0, end, none).          % fixes the target to the value top
ix_instruction(tell_set, 52, 'S', '-', 1, end, none).            % tells the target the set top (operand: filter flag)
ix_instruction(decide, 53, '', '-', 0, end, none).               % decided with the indexical's truth value
ix_instruction(check_upto, 54, 'V', '-', 0, end, none).          % checks the target within inf..top
ix_instruction(check_from, 55, 'V', '-', 0, end, none).          % checks the target within top..sup
ix_instruction(check_interval, 56, 'VV', '-', 0, end, none).     % (lo, hi): checks the target within lo..hi
ix_instruction(check_not_value, 57, 'V', '-', 0, end, none).     % the value top against the target, verdicts swapped
ix_instruction(check_not_set, 58, 'S', '-', 0, end, none).       % the target against the set top, disjoint positive
ix_instruction(check_value, 59, 'V', '-', 0, end, none).         % checks the value top against the target
ix_instruction(check_set, 60, 'S', '-', 0, end, none).           % checks the target within the set top
ix_instruction(all_if_nonempty, 61, 'S', '-', 1, skip, none).    % pops S; not empty: pushes inf..sup and jumps to off
ix_instruction(empty_if_empty, 62, 'S', '-', 1, skip, none).     % pops S; empty: pushes [] and jumps to off
ix_instruction(union_loop, 63, 'S', '-', 1, loop, none).         % a union over the values of the set top (off)
ix_instruction(union_loop_end, 64, 'SSS', '-', 2, loop_end, slot). % ends a union loop's body (slot q, body offset)
ix_instruction(card_of_arg, 65, '', 'V', 1, next, arg).          % pushes the domain size of argument k
ix_instruction(card_of_arg0, 66, '', 'V', 0, next, arg0).        % the same for argument 0
ix_instruction(card_of_arg1, 67, '', 'V', 0, next, arg1).        % the same for argument 1
ix_instruction(card_of_arg2, 68, '', 'V', 0, next, arg2).        % the same for argument 2
ix_instruction(switch_table, 69, 'V', '-', 2, table, none).      % looks the top up in a table literal (table, ret)
ix_instruction(return, 70, 'RS', '-', 0, return, none).          % (ret, R) -> R, continues at ret
ix_instruction(attv_set, 71, '', 'S', 0, next, arg1).            % pushes Attv's second entry (in_set's set)
ix_instruction(fail, 72, '', '-', 0, end, none).                 % fails the call outright, no failure counted
ix_instruction(negated_shift, 73, 'SV', 'S', 0, next, none).     % (S, k) -> {k - x : x in S}
ix_instruction(set_plus, 74, 'SS', 'S', 0, next, none).          % (S1, S2) -> {x + y}
ix_instruction(set_minus, 75, 'SS', 'S', 0, next, none).         % (S1, S2) -> {x - y}
ix_instruction(value_if_unequal, 76, 'VV', 'S', 0, next, none).  % (a, b) -> {a} when a differs from b, else []
ix_instruction(nonmember_vs, 77, 'VS', 'S', 0, next, none).      % (v, S) -> {v} when v is not in S, else []
ix_instruction(delete_value, 78, 'SV', 'S', 0, next, none).      % (S, v) -> S without v
ix_instruction(set_subtract, 79, 'SS', 'S', 0, next, none).      % (S1, S2) -> S1 minus S2
ix_instruction(times_slot, 80, 'V', 'V', 1, next, slot).         % (a) -> a * loop slot q
ix_instruction(divide_down_slot, 81, 'V', 'V', 1, next, slot).   % (a) -> a / loop slot q, rounded down
ix_instruction(divide_up_slot, 82, 'V', 'V', 1, next, slot).     % (a) -> a / loop slot q, rounded up
ix_instruction(tell_set_plus, 83, 'SS', '-', 1, end, none).      % (S1, S2): tells the target {x + y} (flag)
ix_instruction(tell_set_minus, 84, 'SS', '-', 1, end, none).     % (S1, S2): tells the target {x - y} (flag)
ix_instruction(rem_value, 85, 'VV', 'V', 0, next, none).         % (a, b) -> a rem b
ix_instruction(set_rem, 86, 'SV', 'S', 0, next, none).           % (S, k) -> {x rem k : x in S}
