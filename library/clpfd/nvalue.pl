% nvalue/2, the number of distinct values.  Part of module clpfd.
%
% nvalue(N, Xs): N is the number of distinct values that the variables Xs
% take.  Every element of Xs must have a finite domain; N becomes a domain
% variable.  The native constraint wakes on any change of a variable's
% domain and on N's bounds.  Its own prunings can enable more (a value it
% fixes becomes a ground value only at its next run), so it is posted with
% the kernel's status bit 0x20, which runs it again after them.

% nvalue(?N, +Xs)
nvalue(N, Xs) :-
        Goal = nvalue(N, Xs),
        must_be_dvar_list(Xs, Goal, 2),
        arg_attribute(N, NAttr, Goal, 1),
        on(minmax, N, NSusp, []),
        finite_dvar_list_susp(Xs, Pairs, dom, Goal, 2, Susp, NSusp),
        fd_global_internal(nvalue(N, Xs), f(N-NAttr, Pairs, 0, 0, _, 0), Susp, _, clpfd:Goal, 0x20).
