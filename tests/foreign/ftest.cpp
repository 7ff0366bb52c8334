/* ftest.cpp: the foreign resource the tests load as a shared object
 * (tests/prolog/foreign.pl).  It takes its interface structure first
 * (VR_MAINFUN_LEADING_VRENV) and reaches the runtime only through that
 * structure's table, as a resource built apart from the runtime must.
 * One function per argument type and mode of a foreign declaration, and
 * ones that fail, raise, and return what no argument can take; one that
 * posts an event that fails or raises; a thread that posts events that
 * neither fail nor raise, every so many milliseconds, with the count of
 * the event runs that ran them (the bignum tests: work started again
 * after events that did not stop it); one that
 * defines further predicates with VR_define_c_predicate, and one without
 * the structure for fli_define_predicate/3.
 * Built twice: as ftest (its entry function ftestnoentry lacks) and,
 * with FTEST_BAD_ENTRY, as ftestbad, whose entry answers without
 * choosing a calling convention.
 */
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "vostrel/vostrel_foreign.h"

namespace {

int init_calls = 0;
int deinit_calls = 0;
char text_buffer[256];

DISPATCH_TABLE_STRUCT_VOSTREL_H *api(VREnv *e) { return e->dispatch_API_VOSTREL_H; }

/* The leading word must be the resource's own structure, whose stash
   points at itself. */
int stash_ok(VREnv *e) { return e != nullptr && e->stash == e; }

extern "C" {

long ft_int(VREnv *e, long x) { return stash_ok(e) ? x : -1; }
long ft_add3(VREnv *, long a, long b, long c) { return a + b + c; }
void ft_int_out(VREnv *, long x, long *out) { *out = x; }
double ft_twice(VREnv *, double x) { return 2 * x; }
void ft_float_out(VREnv *, double x, long k, double *out) { *out = x + static_cast<double>(k); }
double ft_special(VREnv *, long which)
{
  return which == 0 ? HUGE_VAL : which == 1 ? -HUGE_VAL : which == 2 ? std::nan("") : -0.0;
}
long ft_strlen(VREnv *, const char *s) { return static_cast<long>(std::strlen(s)); }
VR_atom ft_atom(VREnv *, VR_atom a) { return a; }
void ft_atom_out(VREnv *e, const char *text, VR_atom *out) { *out = api(e)->pVR_atom_from_string(text); }
const char *ft_upcase(VREnv *, const char *s)
{
  std::size_t i = 0;
  for (; s[i] != '\0' && i + 1 < sizeof text_buffer; i++)
    text_buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  text_buffer[i] = '\0';
  return text_buffer;
}
void ft_codes_out(VREnv *, const char *s, char **out)
{
  std::strncpy(text_buffer, s, sizeof text_buffer - 1);
  *out = text_buffer;
}
const char *ft_null_text(VREnv *) { return nullptr; }
long ft_bytes(VREnv *, const char *s)
{
  /* The sum of the bytes: code 0 travels as C0 80. */
  long sum = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != 0; p++)
    sum = sum * 256 + *p;
  return sum;
}
/* f(T) of the term in, through the table. */
VR_term_ref ft_wrap(VREnv *e, VR_term_ref t)
{
  VR_term_ref r = api(e)->pVR_new_term_ref();
  api(e)->pVR_cons_functor_array(r, api(e)->pVR_atom_from_string("f"), 1, &t);
  return r;
}
void ft_term_out(VREnv *e, VR_term_ref in, VR_term_ref out) { api(e)->pVR_put_term(out, in); }
void ft_fail(VREnv *e) { api(e)->pVR_fail(); }
void ft_raise(VREnv *e, VR_term_ref ball) { api(e)->pVR_raise_exception(ball); }
long ft_inits(VREnv *) { return init_calls * 1000 + deinit_calls; }
/* Eight words, the most the direct call takes: each argument weighed by
   its place, so that a word passed out of order shows. */
long ft_weigh7(VREnv *e, long a, long b, long c, long d, long f, long g, long h)
{
  return stash_ok(e) ? a + 2 * b + 3 * c + 4 * d + 5 * f + 6 * g + 7 * h : -1;
}
/* Seven words, the last of them an out slot: the returned word and the
   slot's both come back. */
long ft_split6(VREnv *, long a, long b, long c, long d, long f, long *rest)
{
  *rest = a * 10000 + b * 1000 + c * 100 + d * 10 + f;
  return a + b + c + d + f;
}
/* Seven term words, the solver's shape: the first unified with the sixth
   when the others are all integers, else failure through the table. */
void ft_terms6(VREnv *e, VR_term_ref t1, VR_term_ref t2, VR_term_ref t3, VR_term_ref t4, VR_term_ref t5,
               VR_term_ref t6)
{
  const VR_term_ref mid[] = {t2, t3, t4, t5};
  for (VR_term_ref t : mid)
    if (!api(e)->pVR_is_integer(t)) {
      api(e)->pVR_fail();
      return;
    }
  if (!api(e)->pVR_unify(t1, t6))
    api(e)->pVR_fail();
}
/* An answer for a fallback stub: A an integer is the answer, B first
   unified with `done` when it is 0 (a binding the stub must keep); A the
   atom fail fails through the table; any other A is raised. */
long ft_status(VREnv *e, VR_term_ref a, VR_term_ref b)
{
  long n;
  if (api(e)->pVR_get_integer(a, &n)) {
    if (n == 0) {
      const VR_term_ref done = api(e)->pVR_new_term_ref();
      api(e)->pVR_put_atom(done, api(e)->pVR_atom_from_string("done"));
      if (!api(e)->pVR_unify(b, done))
        api(e)->pVR_fail();
    }
    return n;
  }
  VR_atom f;
  if (api(e)->pVR_get_atom(a, &f) && std::strcmp(api(e)->pVR_string_from_atom(f), "fail") == 0) {
    api(e)->pVR_fail();
    return 0;
  }
  api(e)->pVR_raise_exception(a);
  return 0;
}
/* A fallback stub of seven terms: the answer is the integer in a when
   b .. f are the integers 2 .. 6 (each argument in its own reference),
   else -1; g is left to the fallback. */
long ft_status7(VREnv *e, VR_term_ref a, VR_term_ref b, VR_term_ref c, VR_term_ref d, VR_term_ref f,
                VR_term_ref g, VR_term_ref)
{
  const VR_term_ref rest[] = {b, c, d, f, g};
  long want = 2;
  for (VR_term_ref t : rest) {
    long v;
    if (!api(e)->pVR_get_integer(t, &v) || v != want++)
      return -1;
  }
  long n;
  return api(e)->pVR_get_integer(a, &n) ? n : -1;
}
/* Posts an event that fails (kind 0) or raises event_raised (kind 1)
   when the engine runs it, at its next predicate call. */
VREnv *event_env = nullptr;
int ft_failing_event(void *) { return 0; }
int ft_raising_event(void *)
{
  DISPATCH_TABLE_STRUCT_VOSTREL_H *a = api(event_env);
  const VR_term_ref ball = a->pVR_new_term_ref();
  a->pVR_put_atom(ball, a->pVR_atom_from_string("event_raised"));
  a->pVR_raise_exception(ball);
  return -1;
}
long ft_post_event(VREnv *e, long kind)
{
  event_env = e;
  return api(e)->pVR_event(kind == 0 ? ft_failing_event : ft_raising_event, nullptr);
}
/* ft_quiet_events_start(Interval): a thread posts an event that does
   nothing every Interval milliseconds (wall time) until
   ft_quiet_events_stop, which answers the number posted.
   ft_quiet_event_count(0) is the number of those events run,
   ft_quiet_event_count(1) the number of event runs that ran them: an event
   run more than a millisecond after the one before counts as a new run
   (one run takes its events one after the other, microseconds apart).
   Starting clears both counts. */
std::thread *poster = nullptr; /* never destroyed: a run that ends with it
                                  going must not end in std::terminate */
std::atomic<bool> poster_stop{false};
std::atomic<long> quiet_posted{0}, quiet_ran{0}, quiet_runs{0};
std::chrono::steady_clock::time_point quiet_last;
int ft_quiet_event(void *)
{
  const auto now = std::chrono::steady_clock::now();
  if (quiet_ran++ == 0 || now - quiet_last > std::chrono::milliseconds(1))
    quiet_runs++;
  quiet_last = now;
  return 1;
}
long ft_quiet_events_start(VREnv *e, long interval)
{
  if (poster != nullptr || interval < 1)
    return 0;
  quiet_posted = quiet_ran = quiet_runs = 0;
  poster_stop = false;
  DISPATCH_TABLE_STRUCT_VOSTREL_H *a = api(e);
  poster = new std::thread([a, interval] {
    while (!poster_stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(interval));
      if (!poster_stop && a->pVR_event(ft_quiet_event, nullptr) == 1)
        quiet_posted++;
    }
  });
  return 1;
}
long ft_quiet_events_stop(VREnv *)
{
  if (poster == nullptr)
    return -1;
  poster_stop = true;
  poster->join();
  delete poster;
  poster = nullptr;
  return quiet_posted;
}
long ft_quiet_event_count(VREnv *, long which) { return which == 0 ? quiet_ran : quiet_runs; }
/* Five words and a double: the general call. */
double ft_mix(VREnv *, long a, double b, long c, long d, long f) { return static_cast<double>(a + c + d + f) + b; }

/* Predicates this resource defines through the table's
   VR_define_c_predicate: Name(A1, ..., An-1, Sum) gives Sum = the stash's
   bias + A1 + ... + An-1; an argument `fail` fails through VR_fail,
   `raise` raises the goal itself, `no` answers 0.  Arity 0 succeeds.
   The function reaches the runtime through the structure in its stash. */
struct sum_stash {
  VREnv *env;
  long bias;
};
sum_stash sums = {nullptr, 1000};

int ft_summer(VR_term_ref goal, void *stash)
{
  const sum_stash *s = static_cast<sum_stash *>(stash);
  DISPATCH_TABLE_STRUCT_VOSTREL_H *a = api(s->env);
  VR_atom name = 0;
  int arity = 0;
  if (!a->pVR_get_functor(goal, &name, &arity))
    return 0;
  long sum = s->bias;
  const VR_term_ref arg = a->pVR_new_term_ref();
  for (int i = 1; i < arity; i++) {
    a->pVR_get_arg(i, goal, arg);
    VR_atom word = 0;
    long v = 0;
    if (a->pVR_get_atom(arg, &word)) {
      if (word == a->pVR_atom_from_string("fail")) {
        a->pVR_fail();
        return 1;
      }
      if (word == a->pVR_atom_from_string("raise")) {
        a->pVR_raise_exception(goal);
        return 1;
      }
      return 0; /* `no`, or any other atom */
    }
    if (!a->pVR_get_integer(arg, &v))
      return 0;
    sum += v;
  }
  if (arity == 0)
    return 1;
  const VR_term_ref last = a->pVR_new_term_ref(), result = a->pVR_new_term_ref();
  a->pVR_get_arg(arity, goal, last);
  a->pVR_put_integer(result, sum);
  return a->pVR_unify(last, result);
}

/* Defines module:name/arity (module '': the type-in module) as a
   ft_summer predicate; the interface's answer. */
long ft_define(VREnv *e, const char *name, long arity, const char *module)
{
  sums.env = e;
  return api(e)->pVR_define_c_predicate(name, static_cast<int>(arity), module, &ft_summer, &sums);
}

/* Takes no interface structure: the function a program defines a
   predicate for with fli_define_predicate/3 (the loader's table only
   hands its address over; no declaration calls it). */
long ft_plain_sub(long a, long b) { return a - b; }

void ft_init(VREnv *e, int) { if (stash_ok(e)) init_calls++; }
void ft_deinit(VREnv *, int) { deinit_calls++; }

} // extern "C"

#define F(f) reinterpret_cast<VR_GlueFun>(&f)
VR_GlueFun funcs[] = {F(ft_int),    F(ft_add3),  F(ft_int_out),    F(ft_twice),     F(ft_float_out),
                      F(ft_special), F(ft_strlen), F(ft_atom),     F(ft_atom_out),  F(ft_upcase),
                      F(ft_codes_out), F(ft_null_text), F(ft_bytes), F(ft_wrap),    F(ft_term_out),
                      F(ft_fail),   F(ft_raise), F(ft_inits),      F(ft_mix),       F(ft_define),
                      F(ft_plain_sub), F(ft_weigh7), F(ft_split6), F(ft_terms6),
                      F(ft_status), F(ft_status), F(ft_status7), F(ft_post_event),
                      F(ft_quiet_events_start), F(ft_quiet_events_stop), F(ft_quiet_event_count), nullptr};
#undef F
const char *prednames[] = {"ft_int",    "ft_add3",   "ft_int_out",   "ft_twice", "ft_float_out",
                           "ft_special", "ft_strlen", "ft_atom",     "ft_atom_out", "ft_upcase",
                           "ft_codes_out", "ft_null_text", "ft_bytes", "ft_wrap", "ft_term_out",
                           "ft_fail",   "ft_raise",  "ft_inits",     "ft_mix",   "ft_define",
                           "ft_plain_sub", "ft_weigh7", "ft_split6", "ft_terms6",
                           "ft_status", "ft_status", "ft_status7", "ft_post_event",
                           "ft_quiet_events_start", "ft_quiet_events_stop", "ft_quiet_event_count", nullptr};
const int arities[] = {2, 4, 2, 2, 3, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 0, 1, 1, 6, 4, 3, 8, 7, 6, 2, 3, 7, 2, 2, 1, 2, 0};

} // namespace

#ifdef FTEST_BAD_ENTRY
extern "C" __attribute__((visibility("default"))) int vr_main_VRENV_ftestbad(VR_MAINFUN_PARAMS *p)
{
  if (const int rc = vr_mainfun_check(p))
    return rc;
  p->funcs = funcs;
  p->prednames = prednames;
  p->arities = arities;
  return 0; /* no calling convention chosen */
}
#else
extern "C" __attribute__((visibility("default"))) int vr_main_VRENV_ftest(VR_MAINFUN_PARAMS *p)
{
  if (const int rc = vr_mainfun_check(p))
    return rc;
  p->flags += VR_MAINFUN_LEADING_VRENV;
  p->funcs = funcs;
  p->prednames = prednames;
  p->arities = arities;
  p->init_fun = reinterpret_cast<VR_GlueFun>(&ft_init);
  p->deinit_fun = reinterpret_cast<VR_GlueFun>(&ft_deinit);
  return 0;
}
#endif
