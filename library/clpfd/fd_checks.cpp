/* fd_checks.cpp: the shape checks and the handle registry (see
 * fd_checks.h).
 *
 * The registry is two tables of addresses, shared by every solver
 * instance (records never share an address while both live): the
 * indexical records alive, and per FD predicate the number of its records
 * installed.  Engine thread only.
 */
#include "fd_checks.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fd_attribute.h"
#include "fdsets.h"
#include "initial_atoms.h"
#include "item_kinds.h"

namespace {

/* Forwarding steps followed before a chain counts as cyclic: the library
   forwards a variable's attribute once per unification with another
   domain variable. */
constexpr int MAX_FORWARDING = 1 << 16;

inline TAGGED arg(TAGGED t, int i) { return deref(TagToSTR(t)[i]); }
inline bool is_struct(TAGGED t, TAGGED functor) { return IsStructure(t) && *TagToSTR(t) == functor; }

/* The value of a mutable at the end of its forwarding chain; 0 for a
   chain too long. */
TAGGED mutable_value(TAGGED m)
{
  for (int i = 0; i < MAX_FORWARDING; i++) {
    const TAGGED v = arg(m, 1);
    if (!fd_is_mutable(v))
      return v;
    m = v;
  }
  return 0;
}

bool is_dom(fd_state *fd, TAGGED d)
{
  std::int64_t size;
  bool plain;
  return is_struct(d, fd->functor_dom4) && fd_check_set(arg(d, 1), &size, &plain);
}

std::unordered_set<const void *> &live_indexicals()
{
  static std::unordered_set<const void *> set;
  return set;
}

std::unordered_map<const void *, long> &installed()
{
  static std::unordered_map<const void *, long> map;
  return map;
}

} // namespace

bool fd_is_mutable(TAGGED t) { return is_struct(deref(t), functor_Dmutable); }

bool fd_is_dom_mutable(fd_state *fd, TAGGED t)
{
  t = deref(t);
  return fd_is_mutable(t) && is_dom(fd, mutable_value(t));
}

bool fd_is_lists_mutable(fd_state *fd, TAGGED t)
{
  t = deref(t);
  if (!fd_is_mutable(t))
    return false;
  const TAGGED l = mutable_value(t);
  return is_struct(l, fd->functor_lists7) && IsSmall(arg(l, 1)) && IsSmall(arg(l, 2));
}

namespace {

/* An item of arity lo to hi whose status mutable holds a small integer
   not below 0, as the wake-up walks read it. */
bool is_wake_item(TAGGED t, unsigned lo, unsigned hi)
{
  t = deref(t);
  if (!IsStructure(t) || IsBoxHeader(*TagToSTR(t)))
    return false;
  const unsigned arity = Arity(*TagToSTR(t));
  if (arity < lo || arity > hi)
    return false;
  const TAGGED m = arg(t, FD_ITEM_STATUS);
  if (!fd_is_mutable(m))
    return false;
  const TAGGED s = mutable_value(m);
  return IsSmall(s) && GetSmall(s) >= 0;
}

/* An element of a val list: Vars-Item. */
bool is_val_element(TAGGED e)
{
  e = deref(e);
  if (!is_struct(e, functor_minus2) || fd_proper_list_length(arg(e, 1)) < 0)
    return false;
  const TAGGED item = arg(e, 2);
  if (IsStructure(item) && !IsBoxHeader(*TagToSTR(item)) && Arity(*TagToSTR(item)) == FD_IFF_ITEM_ARITY)
    return is_wake_item(arg(item, 1), FD_DIFFERENCE_ITEM_ARITY, FD_LAST_QUEUE0_ITEM_ARITY);
  if (!is_wake_item(item, FD_GLOBAL_ITEM_ARITY, FD_LAST_QUEUE0_ITEM_ARITY))
    return false;
  TAGGED end;
  static_assert(FD_NE_ITEM_ARITY == FD_DIFFERENCE_ITEM_ARITY);
  return Arity(*TagToSTR(item)) != FD_NE_ITEM_ARITY || (fd_list_cells(arg(item, FD_NE_ITEM_OFFSETS), &end), end != 0);
}

} // namespace

long fd_suspension_cells(fd_state *fd, TAGGED lists_mutable)
{
  if (!fd_is_lists_mutable(fd, lists_mutable))
    return -1;
  const TAGGED lists = mutable_value(deref(lists_mutable));
  long cells = 0;
  for (int index = FD_LISTS_DOM; index <= FD_LISTS_VAL; index++) {
    const long n = fd_proper_list_length(arg(lists, index));
    if (n < 0)
      return -1;
    for (TAGGED l = arg(lists, index); IsList(l); l = deref(TagToLST(l)[1]))
      if (index == FD_LISTS_VAL ? !is_val_element(TagToLST(l)[0])
                                : !is_wake_item(TagToLST(l)[0], FD_GLOBAL_ITEM_ARITY, FD_LAST_QUEUE0_ITEM_ARITY))
        return -1;
    cells += n;
  }
  return cells;
}

bool fd_is_pair(fd_state *fd, TAGGED p)
{
  p = deref(p);
  if (!is_struct(p, functor_minus2))
    return false;
  const TAGGED x = arg(p, 1);
  return (IsVar(x) || IsSmall(x)) && fd_is_attribute(fd, arg(p, 2));
}

long fd_list_cells(TAGGED l, TAGGED *end)
{
  /* Brent's test: the cell saved at each power of two steps comes round
     again inside a cycle, after no fewer steps than the cells before the
     cycle and in it. */
  long n = 0, power = 1, steps = 0;
  l = deref(l);
  TAGGED saved = l;
  for (; IsList(l); n++) {
    l = deref(TagToLST(l)[1]);
    if (l == saved) {
      l = 0;
      n++;
      break;
    }
    if (++steps == power) {
      power *= 2;
      steps = 0;
      saved = l;
    }
  }
  if (end != nullptr)
    *end = l;
  return n;
}

namespace {

/* The compounds an fd_acyclic walk has entered, by the address of their
   first argument, each with its depth on the walk's path when entered:
   an open-addressed table of a power of two of slots, at most half full,
   allocated once a walk and grown as it fills.  A compound is on the
   path while the path's entry at its depth is still it; none is entered
   twice, so a later compound at that depth tells that it is done.  A map
   of a node per entry, and a second look-up to mark a compound done, cost
   some 700 instructions a compound, more than reading the sums it guards. */
class entered_set {
public:
  struct entry {
    const TAGGED *args; /* null: an empty slot */
    std::size_t depth;
  };
  /* The slot of args: its entry, or the empty slot where it would go. */
  entry &slot(const TAGGED *args)
  {
    std::size_t i = index_of(args);
    while (slots_[i].args != nullptr && slots_[i].args != args)
      i = (i + 1) & (slots_.size() - 1);
    return slots_[i];
  }
  /* Room for one entry more, so that the slot given out next stays valid.
     The table grows fourfold: a walk of a long sum fills it from the
     first size on, and the copies cost more than the room. */
  void reserve_one()
  {
    if (2 * (used_ + 1) <= slots_.size())
      return;
    std::vector<entry> old(4 * slots_.size());
    old.swap(slots_);
    bits_ += 2;
    for (const entry &e : old)
      if (e.args != nullptr)
        slot(e.args) = e;
  }
  void add(entry &s, const TAGGED *args, std::size_t depth)
  {
    s = {args, depth};
    used_++;
  }

private:
  /* Fibonacci hashing of the word address: the product's high bits. */
  std::size_t index_of(const TAGGED *args) const
  {
    const auto word = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(args) >> 2);
    return static_cast<std::uint32_t>(word * 2654435761u) >> (32 - bits_);
  }
  /* Twice the cells a reader passes before it asks (FD_CYCLE_CHECK_STEPS). */
  int bits_ = 13;
  std::vector<entry> slots_ = std::vector<entry>(std::size_t{1} << 13);
  std::size_t used_ = 0;
};

} // namespace

bool fd_acyclic(TAGGED t)
{
  struct entered {
    const TAGGED *args; /* the first argument */
    unsigned next, arity;
  };
  entered_set seen;
  std::vector<entered> path;
  /* false when x is a compound on the path (a cycle); x entered when it is
     a compound met for the first time. */
  auto enter = [&](TAGGED x) {
    const TAGGED *args;
    unsigned arity;
    if (IsList(x)) {
      args = TagToLST(x);
      arity = 2;
    } else if (IsStructure(x) && !IsBoxHeader(*TagToSTR(x))) {
      args = TagToSTR(x) + 1;
      arity = Arity(*TagToSTR(x));
    } else {
      return true;
    }
    seen.reserve_one();
    entered_set::entry &s = seen.slot(args);
    if (s.args != nullptr)
      return s.depth >= path.size() || path[s.depth].args != args;
    seen.add(s, args, path.size());
    path.push_back({args, 0, arity});
    return true;
  };
  if (!enter(deref(t)))
    return false;
  while (!path.empty()) {
    entered &e = path.back();
    if (e.next == e.arity) {
      path.pop_back();
      continue;
    }
    const TAGGED x = deref(e.args[e.next++]);
    if ((IsList(x) || IsStructure(x)) && !enter(x))
      return false;
  }
  return true;
}

long fd_proper_list_length(TAGGED l)
{
  TAGGED end;
  const long n = fd_list_cells(l, &end);
  return end == atom_nil ? n : -1;
}

long fd_pair_list_length(fd_state *fd, TAGGED l)
{
  if (fd_proper_list_length(l) < 0)
    return -1;
  long n = 0;
  for (l = deref(l); IsList(l); l = deref(TagToLST(l)[1]), n++)
    if (!fd_is_pair(fd, TagToLST(l)[0]))
      return -1;
  return l == atom_nil ? n : -1;
}

bool fd_is_attribute(fd_state *fd, TAGGED t)
{
  t = deref(t);
  for (int i = 0; i < MAX_FORWARDING; i++) {
    if (!is_struct(t, fd_functor_v4) || !fd_is_mutable(arg(t, 3)))
      return false;
    const TAGGED d = mutable_value(arg(t, 3));
    if (!is_struct(d, fd_functor_v4)) {
      const TAGGED lists = arg(t, 4);
      return is_dom(fd, d) && (IsSmall(lists) || fd_is_lists_mutable(fd, lists));
    }
    t = d;
  }
  return false;
}

bool fd_is_global_item(TAGGED t)
{
  t = deref(t);
  if (!is_struct(t, fd_functor_global) || !fd_is_mutable(arg(t, 1)) || !fd_is_mutable(arg(t, 3)))
    return false;
  return IsSmall(mutable_value(arg(t, 3)));
}

void fd_note_indexical(const void *ix, bool live)
{
  if (live)
    live_indexicals().insert(ix);
  else
    live_indexicals().erase(ix);
}

void fd_note_installed(const void *definition, long records)
{
  auto &map = installed();
  const long n = (map[definition] += records);
  if (n <= 0)
    map.erase(definition);
}

bool fd_holds_indexical(TAGGED handle)
{
  return IsSmall(handle) && live_indexicals().count(reinterpret_cast<const void *>(handle - 3)) != 0;
}

bool fd_holds_definition(TAGGED handle)
{
  return IsSmall(handle) && installed().count(reinterpret_cast<const void *>(handle - 3)) != 0;
}
