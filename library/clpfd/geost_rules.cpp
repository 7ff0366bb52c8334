/* geost_rules.cpp: the rule procedures of geost (geost.h): the register
 * machine that runs a compiled rule on the sweep point, and the check of
 * a procedure's code when the constraint is posted.
 *
 * A procedure fires when it runs to its end: the point breaks a rule and
 * the region in register dest (built by the procedure above top_of_stack,
 * never below) contains it.  A failing instruction resumes the latest
 * choice, or ends the procedure without firing.
 *
 * Invariants the check establishes before any code runs: every opcode is
 * known and every instruction lies inside the code; register operands are
 * below nreg, object operands below N, dimensions below k, sbox indexes
 * below M, divisors non-zero; choices and commits jump forward to an
 * instruction (a commit to a join), so a run ends after at most ncode
 * steps per choice; no path pushes more than nstack choices.  What the
 * check cannot see (a register used as a region number, a commit with no
 * choice pending) is tested as the code runs and counts as failure.
 *
 * Arithmetic: registers hold 32-bit values between the sentinels
 * GEOST_MINUS_INF and GEOST_PLUS_INF; sums, differences and products are
 * formed in 64 bits and saturate at the sentinels.  Division rounds down
 * (op 13) or up (op 14) whatever the signs.
 *
 * Callers: point_in_some_fr (geost_sweep.cpp) runs the procedures; the
 * State check of geost.cpp checks them.
 */
#include "geost.h"

#include <algorithm>
#include <vector>

#include "fd_init.h"

namespace {

using std::int64_t;

/* The number of words of an instruction, 0 for an unknown opcode. */
int op_words(std::int32_t op, int k)
{
  static const signed char words[GEOST_RULE_OPS] = {3, 4, 4, 3, 5, 5, 4, 5, 5, 4, 4,
                                                    4, 4, 4, 4, 0, 3, 3, 4, 2, 2, 4};
  if (op < 0 || op >= GEOST_RULE_OPS)
    return 0;
  return op == 15 ? 2 + 2 * k : words[op];
}

/* One past the last sbox of the shape whose first sbox is first. */
int shape_stop(const geost_data *d, int first)
{
  int s = first + 1;
  while (s < d->nsboxes_posted && d->shape.sid[s] == d->shape.sid[first])
    s++;
  return s;
}

/* The least (want_max false) or greatest value of the offset (offsets
   true) or length in dimension j of sbox a of obj's candidate shapes;
   shapes with no sbox a are passed over. */
long over_shapes(VREnv *env, const geost_data *d, int obj, int a, int j, bool offsets, bool want_max)
{
  long best = want_max ? GEOST_MINUS_INF : GEOST_PLUS_INF;
  auto take = [&](int first) {
    const int stop = shape_stop(d, first);
    if (first + a >= stop)
      return;
    const long v = offsets ? geost_t(d, first + a)[j] : geost_l(d, first + a)[j];
    best = want_max ? std::max(best, v) : std::min(best, v);
  };
  const dvar *sv = geost_sdv(d, obj);
  if (geost_fixed(sv)) {
    const int first = geost_first_sbox(env, d, geost_vmin(sv));
    if (first >= 0)
      take(first);
    return best;
  }
  const long lo = geost_vmin(sv), hi = geost_vmax(sv);
  for (int s = 0; s < d->nsboxes_posted;) {
    const int e = shape_stop(d, s);
    const long sid = d->shape.sid[s];
    if (sid > hi)
      break;
    if (sid >= lo && dvar_contains_value_t(const_cast<dvar *>(sv), fd_from_order(sid)))
      take(s);
    s = e;
  }
  return best;
}

/* Makes room for region slot r (and the one after it). */
void room_for(VREnv *env, geost_data *d, int r)
{
  while (r + 1 >= d->nregions)
    expand_regions(env, d);
}

} // namespace

long geost_rule_saturate(int64_t v)
{
  if (v < GEOST_MINUS_INF)
    return GEOST_MINUS_INF;
  if (v > GEOST_PLUS_INF)
    return GEOST_PLUS_INF;
  return static_cast<long>(v);
}

long geost_rule_floor_div(long a, long c)
{
  const int64_t x = a, y = c;
  int64_t q = x / y;
  if (x % y != 0 && ((x < 0) != (y < 0)))
    q--;
  return geost_rule_saturate(q);
}

long geost_rule_ceil_div(long a, long c)
{
  const int64_t x = a, y = c;
  int64_t q = x / y;
  if (x % y != 0 && ((x < 0) == (y < 0)))
    q++;
  return geost_rule_saturate(q);
}

bool geost_rule_code_ok(int k, int nobjects, int max_nsboxes, int dest, int nreg, int nstack,
                        const std::int32_t *code, int ncode)
{
  if (nreg < 2 || nreg > GEOST_RULE_MAX_REGS || nstack < 0 || nstack > GEOST_RULE_MAX_STACK || ncode < 0 ||
      ncode > GEOST_RULE_MAX_CODE || dest < 0 || dest >= nreg)
    return false;
  /* First pass: instruction boundaries. */
  std::vector<char> start(static_cast<std::size_t>(ncode) + 1, 0);
  for (int pc = 0; pc < ncode;) {
    const int n = op_words(code[pc], k);
    if (n == 0 || n > ncode - pc)
      return false;
    start[pc] = 1;
    pc += n;
  }
  start[ncode] = 1;
  auto reg = [&](std::int32_t r) { return r >= 0 && r < nreg; };
  auto obj = [&](std::int32_t o) { return o >= 0 && o < nobjects; };
  auto dim = [&](std::int32_t j) { return j >= 0 && j < k; };
  auto sbox = [&](std::int32_t a) { return a >= 0 && a < max_nsboxes; };
  int pushes = 0;
  for (int pc = 0; pc < ncode;) {
    const std::int32_t *w = code + pc;
    const int op = w[0];
    bool ok = true;
    switch (op) {
    case 0:
      ok = reg(w[1]);
      break;
    case 1:
    case 2:
      ok = reg(w[1]) && obj(w[2]) && dim(w[3]);
      break;
    case 3:
      ok = reg(w[1]) && dim(w[2]);
      break;
    case 4:
    case 5:
    case 7:
    case 8:
      ok = reg(w[1]) && obj(w[2]) && sbox(w[3]) && dim(w[4]);
      break;
    case 6:
    case 9:
      ok = reg(w[1]) && sbox(w[2]) && dim(w[3]);
      break;
    case 10:
    case 11:
    case 18:
    case 21:
      ok = reg(w[1]) && reg(w[2]) && reg(w[3]);
      break;
    case 12:
      ok = reg(w[1]) && reg(w[2]);
      break;
    case 13:
    case 14:
      ok = reg(w[1]) && reg(w[2]) && w[3] != 0;
      break;
    case 15:
      ok = reg(w[1]);
      for (int i = 0; i < 2 * k && ok; i++)
        ok = reg(w[2 + i]);
      break;
    case 16:
    case 17:
      ok = reg(w[1]) && reg(w[2]);
      break;
    case 19:
      ok = w[1] > pc && w[1] <= ncode && start[w[1]];
      pushes++;
      break;
    case 20:
      ok = w[1] > pc && w[1] < ncode && start[w[1]] && code[w[1]] == 21;
      break;
    default:
      ok = false;
    }
    if (!ok)
      return false;
    pc += op_words(op, k);
  }
  return pushes <= nstack;
}

bool emulate_rule(VREnv *env, geost_data *d, const geost_proc *p, int object, long sid, const long *point,
                  int *region)
{
  const int k = d->kdims;
  const std::int32_t *code = p->code;
  const int sbox0 = geost_first_sbox(env, d, sid);
  const int sbox_stop = sbox0 >= 0 ? shape_stop(d, sbox0) : 0;
  /* Registers, then nstack pairs (resume address, region top). */
  auto *reg = static_cast<long *>(fd_malloc(env, (static_cast<std::size_t>(p->nreg) + 2 * p->nstack) * sizeof(long)));
  long *stack = reg + p->nreg;
  for (int i = 2; i < p->nreg; i++)
    reg[i] = 0;
  reg[0] = GEOST_MINUS_INF;
  reg[1] = GEOST_PLUS_INF;
  const int base = d->fr.top_of_stack;
  int R = base, B = 0, pc = 0;
  bool fired = false;
  auto is_region = [&](long r) { return r >= base && r < R; };
  /* Writes o's whole origin box into slot R.  Every region built keeps
     the point inside it, even a point off o's bounds. */
  auto whole_box = [&]() {
    room_for(env, d, R);
    long *org = geost_fr_origin(d, R), *end = geost_fr_end(d, R);
    for (int j = 0; j < k; j++) {
      org[j] = std::min(geost_xmin(d, object, j), point[j]);
      end[j] = std::max(geost_xmax(d, object, j), point[j]);
    }
    d->fr.obj[R] = object;
  };
  for (;;) {
    bool ok = true;
    if (pc >= p->ncode) {
      if (is_region(reg[p->dest])) {
        *region = static_cast<int>(reg[p->dest]);
        fired = true;
        break;
      }
      ok = false;
    } else {
      const std::int32_t *w = code + pc;
      const int op = w[0];
      long *dst = reg + (op == 19 || op == 20 ? 0 : w[1]);
      int next = pc + op_words(op, k);
      switch (op) {
      case 0:
        *dst = geost_rule_saturate(w[2]);
        break;
      case 1:
        *dst = geost_xmin(d, w[2], w[3]);
        break;
      case 2:
        *dst = geost_xmax(d, w[2], w[3]);
        break;
      case 3:
        *dst = point[w[2]];
        break;
      case 4:
      case 5:
      case 7:
      case 8:
        *dst = over_shapes(env, d, w[2], w[3], w[4], op >= 7, op == 5 || op == 8);
        break;
      case 6:
      case 9:
        ok = sbox0 >= 0 && sbox0 + w[2] < sbox_stop;
        if (ok)
          *dst = op == 6 ? geost_l(d, sbox0 + w[2])[w[3]] : geost_t(d, sbox0 + w[2])[w[3]];
        break;
      case 10:
        *dst = geost_rule_saturate(int64_t(reg[w[2]]) + reg[w[3]]);
        break;
      case 11:
        *dst = geost_rule_saturate(int64_t(reg[w[2]]) - reg[w[3]]);
        break;
      case 12:
        *dst = geost_rule_saturate(int64_t(reg[w[2]]) * w[3]);
        break;
      case 13:
        *dst = geost_rule_floor_div(reg[w[2]], w[3]);
        break;
      case 14:
        *dst = geost_rule_ceil_div(reg[w[2]], w[3]);
        break;
      case 15: {
        for (int j = 0; j < k && ok; j++)
          ok = point[j] >= reg[w[2 + 2 * j]] && point[j] <= reg[w[3 + 2 * j]];
        if (!ok)
          break;
        room_for(env, d, R);
        long *org = geost_fr_origin(d, R), *end = geost_fr_end(d, R);
        for (int j = 0; j < k; j++) {
          org[j] = std::max(reg[w[2 + 2 * j]], std::min(geost_xmin(d, object, j), point[j]));
          end[j] = std::min(reg[w[3 + 2 * j]], std::max(geost_xmax(d, object, j), point[j]));
        }
        d->fr.obj[R] = object;
        *dst = R++;
        break;
      }
      case 16:
      case 17:
        ok = op == 16 ? reg[w[2]] < 0 : reg[w[2]] <= 0;
        if (ok) {
          whole_box();
          *dst = R++;
        }
        break;
      case 18: {
        const long a = reg[w[2]], b = reg[w[3]];
        ok = is_region(a) && is_region(b);
        if (!ok)
          break;
        room_for(env, d, R);
        /* room_for may move the store: the pointers are taken after it. */
        const long *oa = geost_fr_origin(d, a), *ea = geost_fr_end(d, a);
        const long *ob = geost_fr_origin(d, b), *eb = geost_fr_end(d, b);
        long *org = geost_fr_origin(d, R), *end = geost_fr_end(d, R);
        for (int j = 0; j < k; j++) {
          org[j] = std::max(oa[j], ob[j]);
          end[j] = std::min(ea[j], eb[j]);
        }
        d->fr.obj[R] = object;
        *dst = R++;
        break;
      }
      case 19:
        ok = B < p->nstack;
        if (ok) {
          stack[2 * B] = w[1];
          stack[2 * B + 1] = R;
          B++;
        }
        break;
      case 20:
        ok = B > 0;
        if (ok) {
          reg[code[w[1] + 1]] = reg[code[w[1] + 2]];
          B--;
          next = w[1] + 4;
        }
        break;
      case 21:
        *dst = reg[w[3]];
        break;
      default:
        ok = false;
      }
      if (ok)
        pc = next;
    }
    if (!ok) {
      if (B == 0)
        break;
      B--;
      pc = static_cast<int>(stack[2 * B]);
      R = static_cast<int>(stack[2 * B + 1]);
    }
  }
  env->dispatch_API_VOSTREL_H->pVR_free(reg);
  return fired;
}
