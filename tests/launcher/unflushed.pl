% A launcher application that ends with output still in its buffers: a
% file stream it never closes and a line of standard output it never ends.
% The launcher's shutdown must deliver both.
runtime_entry(start) :-
        open('left_open.txt', write, S),
        write(S, 'written to a stream left open'),
        write('standard output without a line end').
