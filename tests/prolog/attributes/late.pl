% An attribute module that a test loads at run time, after the solver has
% given variables their first domains: its slot comes after every slot
% that existed then.

:- module(late, [put_late/2, late_attrs/2]).

:- use_module(library(atts)).

:- attribute l/1.

put_late(X, V) :- put_atts(X, +l(V)).
late_attrs(X, L) :- get_atts(X, L).
