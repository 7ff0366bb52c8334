/* invariants.h: INVARIANT(c), the run-time checks of what a file's header
 * comment says always holds (the collector's heap parse, stack growth's
 * bounds, the solver's queues and marks).
 *
 * They are on in the sanitizer build, or in any build configured with
 * the CMake option TRELIX_CHECKS (-DTRELIX_CHECKS=ON), and compile to
 * nothing elsewhere: the loops they sit in are tuned instruction by
 * instruction.  A failure names the condition and where it is, and stops
 * the program; it never returns.
 * `invariant_checking` lets a file skip work done only to check (a
 * recount, a walk) with an ordinary `if`.  ENSURE is the same check kept in
 * every build. */
#ifndef TRELIX_INVARIANTS_H
#define TRELIX_INVARIANTS_H

#if defined(TRELIX_SANITIZE) || defined(TRELIX_CHECKS)
#define TRELIX_INVARIANTS_ON 1
#else
#define TRELIX_INVARIANTS_ON 0
#endif

constexpr bool invariant_checking = TRELIX_INVARIANTS_ON != 0;

[[noreturn, gnu::noinline, gnu::cold]] void invariant_failed(const char *what, const char *file, int line);

/* ENSURE(c): a check kept in every build, for an invariant whose breach
   would otherwise go on silently (a record of the wrong kind rewritten)
   at a place where the comparison costs nothing measurable; it fails as
   INVARIANT does. */
#define ENSURE(c) (__builtin_expect(static_cast<bool>(c), 1) ? (void)0 : invariant_failed(#c, __FILE__, __LINE__))

#if TRELIX_INVARIANTS_ON
#define INVARIANT(c) ((c) ? (void)0 : invariant_failed(#c, __FILE__, __LINE__))
#else
/* Not evaluated, but its names count as used: a value computed only for
   a check draws no warning in the builds that leave the check out. */
#define INVARIANT(c) ((void)sizeof((c) ? 1 : 0))
#endif

#endif
