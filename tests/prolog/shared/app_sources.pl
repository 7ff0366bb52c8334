% The generator's Prolog, for the test files that run it in module user
% as trelix does (included, so that the test file and the generator share
% one module).
:- include('../../../app/arrays.pl').
:- include('../../../app/feature_model.pl').
:- include('../../../app/pairs.pl').
:- include('../../../app/bounds.pl').
:- include('../../../app/construction.pl').
:- include('../../../app/local_search.pl').
:- include('../../../app/cover.pl').
:- include('../../../app/driver.pl').
