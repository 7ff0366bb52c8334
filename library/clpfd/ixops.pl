% The instruction set of indexical code, one entry per instruction: the
% one list that the compiler (ixcompiler.pl, which writes names, given their
% numbers from here when it is compiled) and the interpreter and its check
% (indexical_interpreter.cpp, through indexical_ops.def, which the build
% writes from this file) both read.  Part of module clpfd.
%
%   ix_instructions([i(Name, Number, Pops, Pushes, Operands, Flow, Reads), ...])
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
% One fact, the whole list, so that a saved state carries one clause; one
% instruction to a line, in number order, as the build reads them; the
% comment after each says what it does, (inputs) -> result.

ix_instructions([
    i(value_set, 0, 'V', 'S', 0, next, none),                      % (v) -> {v}, or [] for an infinity
    i(all_set, 1, '', 'S', 0, next, none),                         % pushes inf..sup
    i(upto_set, 2, 'V', 'S', 0, next, none),                       % (v) -> inf..v
    i(from_set, 3, 'V', 'S', 0, next, none),                       % (v) -> v..sup
    i(interval_set, 4, 'VV', 'S', 0, next, none),                  % (lo, hi) -> lo..hi
    i(shift_up, 5, 'SV', 'S', 0, next, none),                      % (S, k) -> S + k
    i(shift_down, 6, 'SV', 'S', 0, next, none),                    % (S, k) -> S - k
    i(set_mod, 7, 'SV', 'S', 0, next, none),                       % (S, k) -> {x mod k : x in S}
    i(all_but_value, 8, 'V', 'S', 0, next, none),                  % (v) -> inf..sup without v
    i(complement, 9, 'S', 'S', 0, next, none),                     % (S) -> its complement
    i(pair_set, 10, 'VV', 'S', 0, next, none),                     % (a, b) -> {a, b}
    i(add_value_vs, 11, 'VS', 'S', 0, next, none),                 % (v, S) -> S with v added
    i(add_value_sv, 12, 'SV', 'S', 0, next, none),                 % (S, v) -> S with v added
    i(union, 13, 'SS', 'S', 0, next, none),                        % (S1, S2) -> their union
    i(value_if_equal, 14, 'VV', 'S', 0, next, none),               % (a, b) -> {a} when a = b, else []
    i(member_vs, 15, 'VS', 'S', 0, next, none),                    % (v, S) -> {v} when v is in S, else []
    i(member_sv, 16, 'SV', 'S', 0, next, none),                    % (S, v) -> {v} when v is in S, else []
    i(intersection, 17, 'SS', 'S', 0, next, none),                 % (S1, S2) -> their intersection
    i(push_slot, 18, '', 'V', 1, next, slot),                      % pushes loop slot q
    i(add, 19, 'VV', 'V', 0, next, none),                          % (a, b) -> a + b
    i(subtract, 20, 'VV', 'V', 0, next, none),                     % (a, b) -> a - b
    i(times_constant, 21, 'V', 'V', 1, next, none),                % (a) -> a * c, c a constant operand
    i(divide_down_constant, 22, 'V', 'V', 1, next, none),          % (a) -> a / c, rounded down
    i(divide_up_constant, 23, 'V', 'V', 1, next, none),            % (a) -> a / c, rounded up
    i(mod_value, 24, 'VV', 'V', 0, next, none),                    % (a, b) -> a mod b
    i(value_of_arg, 25, '', 'V', 1, next, arg),                    % pushes the value of argument k (a fixed one)
    i(value_of_arg0, 26, '', 'V', 0, next, arg0),                  % the same for argument 0
    i(value_of_arg1, 27, '', 'V', 0, next, arg1),                  % the same for argument 1
    i(value_of_arg2, 28, '', 'V', 0, next, arg2),                  % the same for argument 2
    i(dom_of_arg, 29, '', 'S', 1, next, arg),                      % pushes the domain of argument k
    i(dom_of_arg0, 30, '', 'S', 0, next, arg0),                    % the same for argument 0
    i(dom_of_arg1, 31, '', 'S', 0, next, arg1),                    % the same for argument 1
    i(dom_of_arg2, 32, '', 'S', 0, next, arg2),                    % the same for argument 2
    i(min_of_arg, 33, '', 'V', 1, next, arg),                      % pushes the lower bound of argument k
    i(min_of_arg0, 34, '', 'V', 0, next, arg0),                    % the same for argument 0
    i(min_of_arg1, 35, '', 'V', 0, next, arg1),                    % the same for argument 1
    i(min_of_arg2, 36, '', 'V', 0, next, arg2),                    % the same for argument 2
    i(max_of_arg, 37, '', 'V', 1, next, arg),                      % pushes the upper bound of argument k
    i(max_of_arg0, 38, '', 'V', 0, next, arg0),                    % the same for argument 0
    i(max_of_arg1, 39, '', 'V', 0, next, arg1),                    % the same for argument 1
    i(max_of_arg2, 40, '', 'V', 0, next, arg2),                    % the same for argument 2
    i(push_literal, 41, '', 'L', 1, next, none),                   % pushes the literal operand (a constant or an FD set)
    i(times_goal_arg, 42, 'V', 'V', 1, next, arg),                 % (a) -> a * the goal's argument k
    i(divide_down_goal_arg, 43, 'V', 'V', 1, next, arg),           % (a) -> a / the goal's argument k, rounded down
    i(divide_up_goal_arg, 44, 'V', 'V', 1, next, arg),             % (a) -> a / the goal's argument k, rounded up
    i(done, 45, '', '-', 0, end, none),                            % ends the run: done
    i(tell_upto, 46, 'V', '-', 0, end, none),                      % tells the target inf..top
    i(tell_from, 47, 'V', '-', 0, end, none),                      % tells the target top..sup
    i(tell_interval, 48, 'VV', '-', 0, end, none),                 % (lo, hi): tells the target lo..hi
    i(tell_not_value, 49, 'V', '-', 0, end, none),                 % removes the value top from the target
    i(tell_not_set, 50, 'S', '-', 0, end, none),                   % removes the set top from the target
    i(tell_value, 51, 'V', '-', 0, end, none),                     % fixes the target to the value top
    i(tell_set, 52, 'S', '-', 1, end, none),                       % tells the target the set top (operand: filter flag)
    i(decide, 53, '', '-', 0, end, none),                          % decided with the indexical's truth value
    i(check_upto, 54, 'V', '-', 0, end, none),                     % checks the target within inf..top
    i(check_from, 55, 'V', '-', 0, end, none),                     % checks the target within top..sup
    i(check_interval, 56, 'VV', '-', 0, end, none),                % (lo, hi): checks the target within lo..hi
    i(check_not_value, 57, 'V', '-', 0, end, none),                % the value top against the target, verdicts swapped
    i(check_not_set, 58, 'S', '-', 0, end, none),                  % the target against the set top, disjoint positive
    i(check_value, 59, 'V', '-', 0, end, none),                    % checks the value top against the target
    i(check_set, 60, 'S', '-', 0, end, none),                      % checks the target within the set top
    i(all_if_nonempty, 61, 'S', '-', 1, skip, none),               % pops S; not empty: pushes inf..sup and jumps to off
    i(empty_if_empty, 62, 'S', '-', 1, skip, none),                % pops S; empty: pushes [] and jumps to off
    i(union_loop, 63, 'S', '-', 1, loop, none),                    % a union over the values of the set top (off)
    i(union_loop_end, 64, 'SSS', '-', 2, loop_end, slot),          % ends a union loop's body (slot q, body offset)
    i(card_of_arg, 65, '', 'V', 1, next, arg),                     % pushes the domain size of argument k
    i(card_of_arg0, 66, '', 'V', 0, next, arg0),                   % the same for argument 0
    i(card_of_arg1, 67, '', 'V', 0, next, arg1),                   % the same for argument 1
    i(card_of_arg2, 68, '', 'V', 0, next, arg2),                   % the same for argument 2
    i(switch_table, 69, 'V', '-', 2, table, none),                 % looks the top up in a table literal (table, ret)
    i(return, 70, 'RS', '-', 0, return, none),                     % (ret, R) -> R, continues at ret
    i(attv_set, 71, '', 'S', 0, next, arg1),                       % pushes Attv's second entry (in_set's set)
    i(fail, 72, '', '-', 0, end, none),                            % fails the call outright, no failure counted
    i(negated_shift, 73, 'SV', 'S', 0, next, none),                % (S, k) -> {k - x : x in S}
    i(set_plus, 74, 'SS', 'S', 0, next, none),                     % (S1, S2) -> {x + y}
    i(set_minus, 75, 'SS', 'S', 0, next, none),                    % (S1, S2) -> {x - y}
    i(value_if_unequal, 76, 'VV', 'S', 0, next, none),             % (a, b) -> {a} when a differs from b, else []
    i(nonmember_vs, 77, 'VS', 'S', 0, next, none),                 % (v, S) -> {v} when v is not in S, else []
    i(delete_value, 78, 'SV', 'S', 0, next, none),                 % (S, v) -> S without v
    i(set_subtract, 79, 'SS', 'S', 0, next, none),                 % (S1, S2) -> S1 minus S2
    i(times_slot, 80, 'V', 'V', 1, next, slot),                    % (a) -> a * loop slot q
    i(divide_down_slot, 81, 'V', 'V', 1, next, slot),              % (a) -> a / loop slot q, rounded down
    i(divide_up_slot, 82, 'V', 'V', 1, next, slot),                % (a) -> a / loop slot q, rounded up
    i(tell_set_plus, 83, 'SS', '-', 1, end, none),                 % (S1, S2): tells the target {x + y} (flag)
    i(tell_set_minus, 84, 'SS', '-', 1, end, none),                % (S1, S2): tells the target {x - y} (flag)
    i(rem_value, 85, 'VV', 'V', 0, next, none),                    % (a, b) -> a rem b
    i(set_rem, 86, 'SV', 'S', 0, next, none)                       % (S, k) -> {x rem k : x in S}
]).
