/* native_stack.h: how much machine stack the running thread has left.
 *
 * Code that recurses over terms (the compiler's expression and structure
 * builders, the small writer) recurses as deep as
 * the term is nested, and a term can be nested far deeper than any fixed
 * stack allows.  Such code asks native_stack_low() at each level and
 * reports the term as nested too deeply instead of overflowing the stack.
 *
 * The reserve kept below the deepest such recursion is a quarter of the
 * thread's stack, within bounds: at least enough for what a guarded step
 * uses between two checks (its callees, the throw that reports the
 * error: under 2 KB in the optimised build) with a signal handler on top,
 * and no more than a large stack needs.  The sanitizers' frames are many
 * times bigger, and so are their bounds.  A stack no bigger than the
 * least reserve keeps it all in reserve: guarded code then refuses any
 * nesting rather than overflow.
 */
#ifndef VOSTREL_NATIVE_STACK_H
#define VOSTREL_NATIVE_STACK_H

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VOSTREL_NATIVE_STACK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VOSTREL_NATIVE_STACK_SANITIZED 1
#endif
#endif

#ifdef VOSTREL_NATIVE_STACK_SANITIZED
constexpr std::size_t NATIVE_STACK_RESERVE_MIN = 512u << 10;
#else
constexpr std::size_t NATIVE_STACK_RESERVE_MIN = 32u << 10;
#endif
constexpr std::size_t NATIVE_STACK_RESERVE_MAX = 2u << 20;

/* The bytes a stack of `size` bytes keeps in reserve below the deepest
   guarded recursion. */
constexpr std::size_t native_stack_reserve(std::size_t size)
{
  const std::size_t quarter = size / 4;
  return quarter < NATIVE_STACK_RESERVE_MIN   ? NATIVE_STACK_RESERVE_MIN
         : quarter > NATIVE_STACK_RESERVE_MAX ? NATIVE_STACK_RESERVE_MAX
                                              : quarter;
}

/* native_stack_reserve as the runtime was built: a caller built with
   other flags (the unit tests are not sanitized) asks this one. */
std::size_t native_stack_reserve_built(std::size_t size);

/* True when no more than the reserve of the running thread's stack
   remains (false when the stack's bounds are unknown). */
bool native_stack_low(void);

#endif
