% Writes a, e-acute and the euro sign to standard output, then a line
% feed; a euro sign that the encoding cannot hold shows as "!" (the error
% its put raised), so the bytes tell which encoding the stream has.  Then
% writeq writes a term holding the euro sign: where the encoding lacks
% it the write raises and leaves nothing of the term, and "!" shows that.
main :-
        put_char(a), put_code(0xE9), flush_output,
        catch(( put_code(0x20AC), flush_output ),
              error(E, _),
              ( E = system_error(_) -> put_char(!) ; put_char(?) )),
        nl,
        catch(writeq(t('a\x20AC\b')),
              error(E2, _),
              ( E2 = system_error(_) -> put_char(!) ; put_char(?) )),
        nl.
