/* structs_access.cpp: the foreign-structure accessors (see structs_access.h).
 *
 * Every member takes a machine address from X0 and, but for get_functor/2,
 * an offset from X1 (integers, small or boxed; a boxed float is truncated),
 * then reads or writes one value of a fixed width at address + offset and
 * converts it from or to the last argument.  A PUT member tests its value
 * completely before it writes, so an error leaves memory as it was.  The
 * 8- and 16-bit PUT members accept small integers only.  Memory is
 * accessed with memcpy: a foreign record need not keep its fields aligned.
 * A word read as a term (get_atom/3, get_functor/2) is given only when it
 * is one by itself.
 */
#include "structs_access.h"

#include <cmath>
#include <cstring>

#include "atoms.h"
#include "bignum.h"
#include "insn_table.h"
#include "errors.h"
#include "initial_atoms.h"
#include "modules.h"
#include "predicates.h"
#include "terms.h"
#include "unify.h"
#include "worker.h"

namespace {

/* Error types of the members (subtype * 256 + class). */
constexpr int ERR_NOT_INTEGER = 0x301;   /* address, offset; PUT_FLOAT's value */
constexpr int ERR_NOT_ATOM = 0x201;
constexpr int ERR_FLOAT_NAN = 0x407;
constexpr int ERR_FLOAT_INF = 0x107;

/* A boxed number: a structure pointer whose first cell is a box header. */
inline bool is_box(TAGGED t) { return IsStructure(t) && IsBoxHeader(*TagToSTR(t)); }
inline bool is_int_box(TAGGED t) { return is_box(t) && !BoxIsFloat(*TagToSTR(t)); }
inline bool is_float_box(TAGGED t) { return is_box(t) && BoxIsFloat(*TagToSTR(t)); }

/* X[argno - 1] as a 32-bit machine word, or false after raising the
   error for that argument. */
bool word_arg(worker *w, definition *def, int argno, std::uint32_t *out)
{
  TAGGED t = deref(w->term[argno - 1]);
  if (IsSmall(t)) {
    *out = static_cast<std::uint32_t>(GetSmall(t));
    return true;
  }
  if (is_int_box(t)) {
    *out = static_cast<std::uint32_t>(vri_get_integer(t));
    return true;
  }
  /* A float is truncated towards zero and taken modulo 2^32 like an
     integer: through 64 bits, since most addresses lie above 2^31, where a
     conversion to 32 bits has no defined result.  One past 2^63 (or not a
     number) has no such integer. */
  if (is_float_box(t)) {
    const double d = vri_get_float(t);
    if (std::fabs(d) < 9223372036854775808.0) {
      *out = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
      return true;
    }
  }
  raise_structs_error(ERR_NOT_INTEGER, def, argno, t);
  return false;
}

template <typename T> T load(std::uintptr_t at)
{
  T v;
  std::memcpy(&v, reinterpret_cast<const void *>(at), sizeof v);
  return v;
}

template <typename T> void store(std::uintptr_t at, T v)
{
  std::memcpy(reinterpret_cast<void *>(at), &v, sizeof v);
}

/* The last argument against a signed 32-bit integer.  A boxed integer of
   two or more digits lies outside the 32-bit range and so never equals a
   value these members read: it fails. */
int unify_int(worker *w, TAGGED target, std::int32_t v)
{
  target = deref(target);
  if (IsVar(target)) {
    bind(w, target, make_integer_term(w, v));
    return 1;
  }
  if (IsSmall(target))
    return GetSmall(target) == v;
  if (is_int_box(target) && *TagToSTR(target) == BOX_INT1)
    return static_cast<std::int32_t>(TagToSTR(target)[1]) == v;
  return 0;
}

/* The last argument against a double; -1 after raising an error. */
int unify_float(worker *w, definition *def, TAGGED target, double d)
{
  target = deref(target);
  if (IsVar(target)) {
    if (std::isnan(d)) {
      raise_structs_error(ERR_FLOAT_NAN, def, 3, MakeAtom(atom_nan_enum));
      return -1;
    }
    if (std::isinf(d)) {
      raise_structs_error(ERR_FLOAT_INF, def, 3, MakeAtom(atom_inf_enum));
      return -1;
    }
    bind(w, target, make_float(w, d));
    return 1;
  }
  return is_float_box(target) && vri_get_float(target) == d;
}

/* The last argument against a word read as a term: only a word that is a
   term by itself (a small integer, an atom of the table) is one.  Any
   other (a cleared field, a pointer, a functor, a box header) names
   nothing and fails: bound to a variable it would be a cell that no
   built-in can read. */
int unify_word(worker *w, TAGGED target, TAGGED word)
{
  if (!IsSmall(word) && !(IsAtom(word) && atom_in_table(word)))
    return 0;
  return unify_atomic(w, target, word);
}

/* The last argument against the text a stored pointer names. */
int unify_text(worker *w, TAGGED target, const char *text)
{
  if (text == nullptr)
    return 0;
  target = deref(target);
  if (IsVar(target)) {
    bind(w, target, init_atom_check(text, 0));
    return 1;
  }
  return IsAtom(target) && std::strcmp(atom_name(target), text) == 0;
}

/* A value for put_integer/put_integer_32: small, or one-digit boxed. */
bool int32_value(TAGGED t, std::int32_t *v)
{
  if (IsSmall(t)) {
    *v = GetSmall(t);
    return true;
  }
  if (is_int_box(t) && *TagToSTR(t) == BOX_INT1) {
    *v = static_cast<std::int32_t>(TagToSTR(t)[1]);
    return true;
  }
  return false;
}

/* A value for put_unsigned/put_unsigned_32: 0 to 2^32 - 1. */
bool uint32_value(TAGGED t, std::uint32_t *v)
{
  if (IsSmall(t) && GetSmall(t) >= 0) {
    *v = static_cast<std::uint32_t>(GetSmall(t));
    return true;
  }
  if (is_int_box(t) && bn_isulong(TagToSTR(t))) {
    *v = TagToSTR(t)[1];
    return true;
  }
  return false;
}

/* A small integer within [lo, hi]. */
bool small_in(TAGGED t, VR_INTEGER lo, VR_INTEGER hi, VR_INTEGER *v)
{
  if (!IsSmall(t) || GetSmall(t) < lo || GetSmall(t) > hi)
    return false;
  *v = GetSmall(t);
  return true;
}

bool float_value(TAGGED t, double *d)
{
  if (IsSmall(t)) {
    *d = static_cast<double>(GetSmall(t));
    return true;
  }
  if (is_box(t)) {
    *d = vri_get_float(t);
    return true;
  }
  return false;
}

/* The PUT members: 1 when written, 0 after raising the member's error. */
int put_value(worker *w, definition *def, unsigned kind, std::uintptr_t at)
{
  const TAGGED t = deref(w->term[2]);
  int err = 0;
  switch (kind) {
  case STRUCTS_PUT_ATOM:
    if (IsAtom(t)) {
      const TAGGED old = load<TAGGED>(at);
      if (old != 0)
        VR_unregister_atom(old);
      VR_register_atom(t);
      store<TAGGED>(at, t);
      return 1;
    }
    err = ERR_NOT_ATOM;
    break;
  case STRUCTS_PUT_STRING:
    if (IsAtom(t)) {
      VR_register_atom(t);
      store<const char *>(at, atom_name(t));
      return 1;
    }
    err = ERR_NOT_ATOM;
    break;
  case STRUCTS_PUT_INTEGER:
  case STRUCTS_PUT_INTEGER_32: {
    std::int32_t v;
    if (int32_value(t, &v)) {
      store<std::int32_t>(at, v);
      return 1;
    }
    err = kind == STRUCTS_PUT_INTEGER ? 0x903 : 0xA03;
    break;
  }
  case STRUCTS_PUT_INTEGER_16: {
    VR_INTEGER v;
    if (small_in(t, -32768, 32767, &v)) {
      store<std::int16_t>(at, static_cast<std::int16_t>(v));
      return 1;
    }
    err = 0xB03;
    break;
  }
  case STRUCTS_PUT_INTEGER_8: {
    VR_INTEGER v;
    if (small_in(t, -128, 127, &v)) {
      store<std::int8_t>(at, static_cast<std::int8_t>(v));
      return 1;
    }
    err = 0xC03;
    break;
  }
  case STRUCTS_PUT_UNSIGNED:
  case STRUCTS_PUT_UNSIGNED_32: {
    std::uint32_t v;
    if (uint32_value(t, &v)) {
      store<std::uint32_t>(at, v);
      return 1;
    }
    err = kind == STRUCTS_PUT_UNSIGNED ? 0xD03 : 0xE03;
    break;
  }
  case STRUCTS_PUT_UNSIGNED_16: {
    VR_INTEGER v;
    if (small_in(t, 0, 65535, &v)) {
      store<std::uint16_t>(at, static_cast<std::uint16_t>(v));
      return 1;
    }
    err = 0xF03;
    break;
  }
  case STRUCTS_PUT_UNSIGNED_8: {
    VR_INTEGER v;
    if (small_in(t, 0, 255, &v)) {
      store<std::uint8_t>(at, static_cast<std::uint8_t>(v));
      return 1;
    }
    err = 0x1003;
    break;
  }
  case STRUCTS_PUT_FLOAT:
  case STRUCTS_PUT_FLOAT_32: {
    double d;
    if (float_value(t, &d)) {
      if (kind == STRUCTS_PUT_FLOAT)
        store<double>(at, d);
      else
        store<float>(at, static_cast<float>(d));
      return 1;
    }
    err = ERR_NOT_INTEGER;
    break;
  }
  default:
    return 0;
  }
  raise_structs_error(err, def, 3, t);
  return 0;
}

} // namespace

void raise_structs_error(int errcode, definition *def, int argno, TAGGED culprit)
{
  save_error(IsVar(culprit) ? 0 : errcode, "", culprit);
  raise_error(atom_name(def->defined_in->name), atom_name(def->proc.printname), def->proc.arity,
              argno);
}

structs_outcome structs_access(worker *w, definition *def, std::uint32_t *ulong)
{
  const unsigned kind = predtyp(def);
  std::uint32_t address;
  if (!word_arg(w, def, 1, &address))
    return STRUCTS_FAIL;
  if (kind == STRUCTS_GET_FUNCTOR)
    return unify_word(w, w->term[1], load<TAGGED>(static_cast<std::uint32_t>(address - 4)))
               ? STRUCTS_PROCEED : STRUCTS_FAIL;
  std::uint32_t offset;
  if (!word_arg(w, def, 2, &offset))
    return STRUCTS_FAIL;
  const std::uintptr_t at = static_cast<std::uint32_t>(address + offset);
  const TAGGED target = w->term[2];
  int r;
  switch (kind) {
  case STRUCTS_GET_ATOM:
    r = unify_word(w, target, load<TAGGED>(at));
    break;
  case STRUCTS_GET_STRING:
    r = unify_text(w, target, load<const char *>(at));
    break;
  case STRUCTS_GET_INTEGER:
  case STRUCTS_GET_INTEGER_32:
    r = unify_int(w, target, load<std::int32_t>(at));
    break;
  case STRUCTS_GET_INTEGER_16:
    r = unify_int(w, target, load<std::int16_t>(at));
    break;
  case STRUCTS_GET_INTEGER_8:
    r = unify_int(w, target, load<std::int8_t>(at));
    break;
  case STRUCTS_GET_UNSIGNED:
  case STRUCTS_GET_UNSIGNED_32: {
    const std::uint32_t v = load<std::uint32_t>(at);
    if (v >= 0x80000000u) {
      *ulong = v;
      return STRUCTS_STORE_ULONG;
    }
    r = unify_int(w, target, static_cast<std::int32_t>(v));
    break;
  }
  case STRUCTS_GET_UNSIGNED_16:
    r = unify_int(w, target, load<std::uint16_t>(at));
    break;
  case STRUCTS_GET_UNSIGNED_8:
    r = unify_int(w, target, load<std::uint8_t>(at));
    break;
  case STRUCTS_GET_FLOAT:
    r = unify_float(w, def, target, load<double>(at));
    break;
  case STRUCTS_GET_FLOAT_32:
    r = unify_float(w, def, target, static_cast<double>(load<float>(at)));
    break;
  default:
    r = put_value(w, def, kind, at);
    break;
  }
  return r == 1 ? STRUCTS_PROCEED : STRUCTS_FAIL;
}
