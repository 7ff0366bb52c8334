/* char_conversion.cpp: the character conversion table.
 *
 * Invariant: entries 0 .. pcharconv-1 are the pairs in use and no code
 * occurs twice among their From codes, so a linear search finds at most one
 * match.  A pair that maps a code to itself is never stored: adding one is
 * how a pair is removed.  Called by char_conversion/2 and
 * current_char_conversion/2 of the Prolog library and, for lookups, by the
 * tokenizer.
 */
#include "char_conversion.h"

#include "datadefs.h"
#include "initial_atoms.h"
#include "stack_growth.h"
#include "terms.h"
#include "unify.h"
#include "worker.h"

std::int32_t charconv_from[CHARCONV_MAX];
std::int32_t charconv_to[CHARCONV_MAX];
int pcharconv = 0;

void init_char_conversion(void)
{
  pcharconv = 0;
  eglobal->current_char_conversion = MakeAtom(atom_on_enum);
}

static int find_pair(std::int32_t from)
{
  for (int i = 0; i < pcharconv; ++i)
    if (charconv_from[i] == from)
      return i;
  return -1;
}

int add_char_conversion(std::int32_t from, std::int32_t to)
{
  const int i = find_pair(from);
  if (to != from) {
    if (i >= 0) {
      charconv_to[i] = to;
      return 1;
    }
    if (pcharconv == CHARCONV_MAX)
      return 0;
    charconv_from[pcharconv] = from;
    charconv_to[pcharconv] = to;
    ++pcharconv;
    return 1;
  }
  if (i >= 0) {
    /* Order does not matter, so the last pair fills the hole. */
    --pcharconv;
    if (i != pcharconv) {
      charconv_from[i] = charconv_from[pcharconv];
      charconv_to[i] = charconv_to[pcharconv];
    }
  }
  return 1;
}

int conv_char(int code)
{
  const int i = find_pair(code);
  return i >= 0 ? charconv_to[i] : code;
}

int prolog_add_char_conversion(worker *w)
{
  const TAGGED from = deref(w->term[0]);
  const TAGGED to = deref(w->term[1]);
  if (!IsSmall(from) || !IsSmall(to))
    return 0;
  return add_char_conversion(GetSmall(from), GetSmall(to));
}

int prolog_char_conversions(worker *w)
{
  /* Five words a pair: the list cell and From-To. */
  const long words = 5L * pcharconv;
  if (heap_short(w, words))
    call_overflow(w, static_cast<int>(words), 1);
  TAGGED list = atom_nil;
  TAGGED *h = w->global_top;
  for (int i = pcharconv - 1; i >= 0; --i, h += 5) {
    h[0] = MakeFunctor(MakeAtom(atom_minus_enum), 2);
    h[1] = MakeSmall_checked(charconv_from[i]);
    h[2] = MakeSmall_checked(charconv_to[i]);
    h[3] = MakeSTR(h);
    h[4] = list;
    list = MakeLST(h + 3);
  }
  w->global_top = h;
  return cunify(w, w->term[0], list);
}
