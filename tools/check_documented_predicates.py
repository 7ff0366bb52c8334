#!/usr/bin/env python3
"""The check that every documented public predicate exists in the built
system.  It reads the list of predicates (tools/documented_predicates.txt:
its opening comment gives the format), writes a Prolog program that loads
every library the list names and asks, for each predicate, whether it is
there, runs that program as the launcher runs an application (PROGRAM
FILE.pl: prolog_main, under the emulator where the build uses one), and
prints the predicates it finds missing, grouped by module.

What "there" means, by the kind of the entry:
  public    module prolog: defined in prolog and exported, so that every
            module sees it; another built-in module (structs, alignments):
            defined in that module; a library module: defined in the
            library's module itself (not merely the system predicate seen
            from there) and exported by it
  internal  defined in the module itself (for prolog, by the runtime
            library), exported or not
  control   calling a harmless instance of the construct raises no
            existence error (the compiler handles `!` and `:` in line: no
            predicate record stands for them)

Exit status: 0 when nothing is missing but what the list excuses as not
built here; 1 when something else is missing, or when an excused
predicate exists after all (the excuse is stale); 2 when the list is
malformed or the program could not run.

  check_documented_predicates.py [--list FILE] -- PROGRAM [ARGS...]
  check_documented_predicates.py --self-test -- PROGRAM [ARGS...]

--self-test runs the check on a small list of its own, with predicates
known to exist and bogus ones, and fails unless each comes out as it must.
"""

import argparse
import os
import subprocess
import sys
import tempfile

DEFAULT_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'documented_predicates.txt')

KINDS = ('public', 'internal', 'control')

# The harmless instance called for each control construct.
CONTROL_GOALS = {
    ('!', 0): '!',
    (':', 2): 'user:true',
}


class ListError(Exception):
    pass


class Entry:
    def __init__(self, module, name, arity, kind, line):
        self.module, self.name, self.arity, self.kind, self.line = module, name, arity, kind, line

    def key(self):
        return (self.module, self.name, self.arity)

    def text(self):
        suffix = '' if self.kind == 'public' else ' ' + self.kind
        return '%s %s/%d%s' % (self.module, self.name, self.arity, suffix)


class PredicateList:
    def __init__(self):
        self.modules = {}    # module -> None (built in) or the library's file name
        self.entries = []
        self.not_built = {}  # (module, name, arity) -> reason


def parse_indicator(indicator, where):
    """NAME/ARITY, split at the last slash (names may hold slashes)."""
    name, slash, arity = indicator.rpartition('/')
    if not slash or not name or not arity.isdigit() or int(arity) > 255:
        raise ListError('%s: not NAME/ARITY: %s' % (where, indicator))
    return name, int(arity)


def parse_list(text, path='<list>'):
    plist = PredicateList()
    pending_not_built = []
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        where = '%s:%d' % (path, number)
        if not line or line.startswith('#'):
            continue
        words = line.split()
        if words[0] == 'module':
            if len(words) != 3:
                raise ListError('%s: expected "module MODULE built-in|library(FILE)"' % where)
            module, source = words[1], words[2]
            if module in plist.modules:
                raise ListError('%s: module %s declared twice' % (where, module))
            if source == 'built-in':
                plist.modules[module] = None
            elif source.startswith('library(') and source.endswith(')') and len(source) > 9:
                plist.modules[module] = source[8:-1]
            else:
                raise ListError('%s: expected built-in or library(FILE), found %s' % (where, source))
        elif words[0] == 'not-built':
            head, colon, reason = line[len('not-built'):].partition(':')
            parts = head.split()
            if not colon or len(parts) != 2 or not reason.strip():
                raise ListError('%s: expected "not-built MODULE NAME/ARITY: REASON"' % where)
            name, arity = parse_indicator(parts[1], where)
            pending_not_built.append(((parts[0], name, arity), reason.strip(), where))
        else:
            if len(words) not in (2, 3):
                raise ListError('%s: expected "MODULE NAME/ARITY [KIND]"' % where)
            module = words[0]
            name, arity = parse_indicator(words[1], where)
            kind = words[2] if len(words) == 3 else 'public'
            if kind not in KINDS:
                raise ListError('%s: kind %s is none of %s' % (where, kind, ', '.join(KINDS)))
            if module not in plist.modules:
                raise ListError('%s: module %s has no "module" line above' % (where, module))
            if kind == 'control' and (name, arity) not in CONTROL_GOALS:
                raise ListError('%s: no harmless goal is known for the control construct %s/%d'
                                % (where, name, arity))
            entry = Entry(module, name, arity, kind, number)
            if any(e.key() == entry.key() for e in plist.entries):
                raise ListError('%s: %s listed twice' % (where, entry.text()))
            plist.entries.append(entry)
    listed = {e.key() for e in plist.entries}
    for key, reason, where in pending_not_built:
        if key not in listed:
            raise ListError('%s: not-built names %s %s/%d, which the list does not hold' % ((where,) + key))
        plist.not_built[key] = reason
    return plist


def quoted(atom):
    return "'" + atom.replace('\\', '\\\\').replace("'", "\\'") + "'"


def probe_program(plist):
    """The program that answers, for the i-th entry, "present i",
    "missing i" or "error i Ball", then "audit-done"."""
    out = ['% Written by tools/check_documented_predicates.py: asks whether each',
           '% documented predicate exists.  Libraries load before the question;',
           '% one that cannot load leaves its predicates missing.']
    for module, source in plist.modules.items():
        if source is not None:
            out.append(':- use_module(library(%s)).' % source)
    out.append(':- initialization(audit_main).')
    out.append('main.')
    for module, source in plist.modules.items():
        out.append('audit_module(%s, %s).' % (quoted(module), 'built_in' if source is None else 'library'))
    for i, e in enumerate(plist.entries):
        out.append('audit_entry(%d, %s, %s, %d, %s).' % (i, quoted(e.module), quoted(e.name), e.arity, e.kind))
        if e.kind == 'control':
            out.append('audit_control(%d, (%s)).' % (i, CONTROL_GOALS[(e.name, e.arity)]))
    out.append('''
audit_main :-
        forall(audit_entry(I, M, N, A, K), audit_report(I, M, N, A, K)),
        write('audit-done'), nl.

audit_report(I, M, N, A, K) :-
        catch(( audit_present(I, M, N, A, K) -> S = present ; S = missing ), E, S = error(E)),
        (   S = error(Ball) -> write(error), write(' '), write(I), write(' '), writeq(Ball)
        ;   write(S), write(' '), write(I)
        ),
        nl.

audit_present(_, prolog, N, A, public) :- !,
        functor(H, N, A),
        predicate_property(prolog:H, built_in),
        predicate_property(prolog:H, exported).
audit_present(_, M, N, A, public) :-
        audit_module(M, built_in), !,
        current_predicate(M:N/A).
audit_present(_, M, N, A, public) :-
        current_predicate(M:N/A),
        functor(H, N, A),
        predicate_property(M:H, exported).
audit_present(_, prolog, N, A, internal) :- !,
        functor(H, N, A),
        predicate_property(prolog:H, built_in).
audit_present(_, M, N, A, internal) :-
        current_predicate(M:N/A).
audit_present(I, _, _, _, control) :-
        audit_control(I, G),
        catch(( call(G) -> true ; true ), error(existence_error(_, _), _), fail).
''')
    return '\n'.join(out) + '\n'


class RunError(Exception):
    pass


def run_probe(plist, program, timeout=900):
    """Entry index -> 'present', 'missing' or 'error Ball'; and the
    program's standard error (where load errors go)."""
    with tempfile.TemporaryDirectory(prefix='documented_predicates.') as work:
        path = os.path.join(work, 'probe.pl')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(probe_program(plist))
        try:
            run = subprocess.run(program + [path], capture_output=True, text=True,
                                 errors='replace', timeout=timeout)
        except subprocess.TimeoutExpired:
            raise RunError('the probe ran longer than %d s' % timeout)
        except OSError as e:
            raise RunError('cannot run %s: %s' % (program[0], e))
    results = {}
    done = False
    for line in run.stdout.splitlines():
        if line == 'audit-done':
            done = True
            continue
        words = line.split(' ', 2)
        if len(words) >= 2 and words[0] in ('present', 'missing', 'error') and words[1].isdigit():
            results[int(words[1])] = 'error ' + words[2] if words[0] == 'error' else words[0]
    if not done or len(results) != len(plist.entries):
        raise RunError('the probe did not answer for every predicate (status %d)\n%s%s'
                       % (run.returncode, run.stdout, run.stderr))
    return results, run.stderr


def verdicts(plist, results):
    """Sorts the entries: (missing, excused, stale, errors), each a list of
    entries (errors: pairs of entry and ball)."""
    missing, excused, stale, errors = [], [], [], []
    for i, e in enumerate(plist.entries):
        status = results[i]
        if status.startswith('error'):
            errors.append((e, status[len('error '):]))
        present = status == 'present'
        if e.key() in plist.not_built:
            (stale if present else excused).append(e)
        elif not present:
            missing.append(e)
    return missing, excused, stale, errors


def report(plist, results, stderr):
    missing, excused, stale, errors = verdicts(plist, results)
    lines = ['documented predicates: %d checked, %d missing, %d not built here'
             % (len(plist.entries), len(missing), len(excused))]
    if missing:
        lines.append('missing (as the list has them):')
        for module in sorted({e.module for e in missing}):
            lines.extend('  ' + e.text() for e in missing if e.module == module)
    if excused:
        lines.append('not built here (excused by the list):')
        lines.extend('  %s: %s' % (e.text(), plist.not_built[e.key()]) for e in excused)
    if stale:
        lines.append('listed as not built here, but present (take them off the not-built list):')
        lines.extend('  ' + e.text() for e in stale)
    if errors:
        lines.append('the question itself raised an exception (counted as missing):')
        lines.extend('  %s: %s' % (e.text(), ball) for e, ball in errors)
    if stderr.strip():
        lines.append('the probe wrote on standard error (a library that did not load?):')
        lines.extend('  ' + l for l in stderr.strip().splitlines())
    status = 1 if missing or stale else 0
    return '\n'.join(lines), status


# ---- the self-test ----

SELF_TEST_LIST = r'''
module prolog built-in
module structs built-in
module lists library(lists)
module timeout library(timeout)
module nosuch library(no_such_library_for_the_audit)
# present
prolog atom_length/2
prolog ,/2
prolog \+/1
prolog call/8
prolog !/0 control
prolog :/2 control
prolog metacall/3 internal
structs get_functor/2
lists nth1/3
lists is_list/1 internal
timeout time_out/3
# missing
prolog no_such_builtin_for_the_audit/1
prolog undefined_goal/3
prolog atom_length/3
structs get_functor/3
lists nth1/4
lists append/3
nosuch anything/0
# excused, and excused but present (stale)
prolog no_such_builtin_for_the_audit/2
structs free/1
not-built prolog no_such_builtin_for_the_audit/2: a bogus name the check must excuse
not-built structs free/1: present, so the excuse is stale
'''

# Why each bogus entry must come out missing.
SELF_TEST_MISSING = {
    'prolog no_such_builtin_for_the_audit/1': 'no such predicate',
    'prolog undefined_goal/3': 'defined in prolog but not exported: a program cannot call it',
    'prolog atom_length/3': 'a defined name at another arity',
    'structs get_functor/3': 'a defined name at another arity',
    'lists nth1/4': 'a defined name at another arity',
    'lists append/3': "the system's append/3, seen from lists, is not lists' own",
    'nosuch anything/0': 'its library does not load',
}


def self_test(program):
    failures = []
    for bad, why in [('module m built-in\nm f/x\n', 'arity not a number'),
                     ('m f/1\n', 'module without a module line'),
                     ('module m built-in\nm f/1 exported\n', 'unknown kind'),
                     ('module m built-in\nm f/1\nm f/1 internal\n', 'a predicate listed twice'),
                     ('module m built-in\nm f/1\nnot-built m g/1: x\n', 'excuse for an unlisted predicate'),
                     ('module m built-in\nm f/1\nnot-built m f/1\n', 'excuse without a reason'),
                     ('module m built-in\nm f/1 control\n', 'control construct without a goal')]:
        try:
            parse_list(bad)
            failures.append('a list with %s was accepted' % why)
        except ListError:
            pass
    plist = parse_list(SELF_TEST_LIST, '<self-test list>')
    results, stderr = run_probe(plist, program)
    missing, excused, stale, errors = verdicts(plist, results)
    expect_missing = set(SELF_TEST_MISSING)
    got_missing = {e.text() for e in missing}
    for text in sorted(expect_missing - got_missing):
        failures.append('%s: expected missing (%s), found present' % (text, SELF_TEST_MISSING[text]))
    for text in sorted(got_missing - expect_missing):
        failures.append('%s: expected present, found missing' % text)
    if [e.text() for e in excused] != ['prolog no_such_builtin_for_the_audit/2']:
        failures.append('excused: expected [prolog no_such_builtin_for_the_audit/2], found %s'
                        % [e.text() for e in excused])
    if [e.text() for e in stale] != ['structs free/1']:
        failures.append('stale: expected [structs free/1], found %s' % [e.text() for e in stale])
    if errors:
        failures.append('questions raised: %s' % ['%s: %s' % (e.text(), b) for e, b in errors])
    if 'no_such_library_for_the_audit' not in stderr:
        failures.append('the library that does not load was not reported: %r' % stderr)
    text, status = report(plist, results, stderr)
    if status != 1:
        failures.append('the report of missing predicates exits with %d, not 1' % status)
    clean = parse_list('module prolog built-in\nprolog atom_length/2\nprolog zz_nope/9\n'
                       'not-built prolog zz_nope/9: bogus\n')
    results, stderr = run_probe(clean, program)
    text, status = report(clean, results, stderr)
    if status != 0:
        failures.append('a list with only excused misses exits with %d, not 0:\n%s' % (status, text))
    for f in failures:
        print('FAIL ' + f)
    print('self-test: %s' % ('failed' if failures else 'passed'))
    return 1 if failures else 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--list', default=DEFAULT_LIST, help='the list of predicates (default: %(default)s)')
    parser.add_argument('--self-test', action='store_true', help='check the check on a list of its own')
    parser.add_argument('program', nargs='+', help='the program that runs FILE.pl (after --)')
    args = parser.parse_args(argv)
    try:
        if args.self_test:
            return self_test(args.program)
        with open(args.list, encoding='utf-8') as f:
            plist = parse_list(f.read(), args.list)
        results, stderr = run_probe(plist, args.program)
    except (ListError, RunError, OSError) as e:
        print('check_documented_predicates: %s' % e, file=sys.stderr)
        return 2
    text, status = report(plist, results, stderr)
    print(text)
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
