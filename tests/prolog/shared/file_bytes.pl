% The bytes of a file, read back through a binary stream, for the stream
% tests that check what reached a file.

file_bytes(Name, Bytes) :-
        open(Name, read, S, [type(binary)]),
        read_bytes(S, Bytes),
        close(S).

read_bytes(S, Bs) :-
        get_byte(S, B),
        (   B =:= -1 -> Bs = [] ; Bs = [B|Bs1], read_bytes(S, Bs1) ).
