// The FD attribute: the image of a fresh attribute and of an integer's
// pseudo-attribute, the argument built-ins, linking into suspension lists
// (dead items dropped and counted, copy-on-write of the lists term), and
// the timestamped mutable update against the engine's own backtracking.
#include <gtest/gtest.h>

#include "fd_kernel_fixture.h"

namespace fd_attribute_test {

namespace {

using Attr = FdKernel;

// The attribute is checked word by word because its inner terms point at each other by fixed
// offsets: v/4 in words 0 to 4, a mutable at 5 holding the dom term at 11, a second mutable at 8,
// the lists term at 16 and one list cell at 24. A change to the template's layout must move these
// indices together.
TEST_F(Attr, FreshAttributeIsTheTemplateWithItsSharedIntervalCell)
{
  const VR_term_ref v = term("_");
  fd_heap_room(&env, w, 414);
  const TAGGED a = fd_check_argument(&env, w, t(v), MakeSmall_checked(-3), MakeSmall_checked(7), MakeSmall_checked(11));
  ASSERT_NE(a, 0u);
  EXPECT_EQ(attr_of(v), a) << "attached under module clpfd";
  const TAGGED *p = TagToSTR(a);
  EXPECT_EQ(p[0], functor("v", 4));
  EXPECT_EQ(p[1], MakeSmall_checked(1));
  EXPECT_EQ(p[2], MakeSmall_checked(0));
  EXPECT_EQ(p[3], MakeSTR(p + 5));
  EXPECT_EQ(p[4], MakeSTR(p + 8));
  EXPECT_EQ(p[5], functor_Dmutable);
  EXPECT_EQ(p[6], MakeSTR(p + 11));
  EXPECT_EQ(p[11], st().functor_dom4);
  EXPECT_EQ(p[12], MakeLST(p + 24)) << "Set is word 24's cell";
  // Word 24's head is a list pointer to words 13 and 14, so the pair [Min|Max] is read straight
  // from the second and third arguments of dom and takes no cell of its own.
  EXPECT_EQ(p[24], MakeLST(p + 13)) << "whose interval is dom's own Min and Max";
  EXPECT_EQ(p[25], atom_nil);
  // The text shows the set, then Min, Max and the size: -3 to 7 holds 7 - (-3) + 1 = 11 values,
  // the size passed in above.
  EXPECT_EQ(dom_text(v), "[[-3|7]] -3 7 11");
  EXPECT_EQ(p[16], st().functor_lists7);
  // Words 17 and 18 are the first two arguments of the lists term, the item count and the mask of
  // lists in use; the five after them are the suspension lists, empty at first.
  for (int i = 17; i <= 18; i++)
    EXPECT_EQ(p[i], MakeSmall_checked(0));
  for (int i = 19; i <= 23; i++)
    EXPECT_EQ(p[i], atom_nil);

  // The second call passes inf and sup, yet returns the same attribute and leaves the heap top
  // where it was: bounds given for a variable that already has a domain are ignored.
  TAGGED *top = w->global_top;
  EXPECT_EQ(fd_check_argument(&env, w, t(v), atom_inf, atom_sup, atom_sup), a) << "a domain variable keeps its attribute";
  EXPECT_EQ(w->global_top, top);
}

TEST_F(Attr, IntegersGetAPseudoAttributeOtherTermsNone)
{
  const TAGGED *top = w->global_top;
  // The bounds passed here are ignored as well: the domain comes from the integer, 42 to 42 with
  // size 1.
  const TAGGED a = fd_check_argument(&env, w, MakeSmall_checked(42), atom_inf, atom_sup, atom_sup);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(w->global_top - top, FD_PSEUDO_ATTRIBUTE_WORDS);
  const TAGGED *p = TagToSTR(a);
  EXPECT_EQ(p[4], MakeSmall_checked(0)) << "no lists mutable";
  const TAGGED d = fd_attribute_dom(a);
  EXPECT_EQ(fdset_model::text(arg(d, 1)), "[[42|42]]");
  EXPECT_EQ(arg(d, 4), MakeSmall_checked(1));
  EXPECT_EQ(TagToLST(arg(d, 1))[0], MakeLST(TagToSTR(d) + 2)) << "interval cell is dom's Min and Max";
  // 100000000000 is an integer too, but it gets 0 like the atom and the float, so a caller cannot
  // take a zero result to mean that the argument was no integer.
  for (const char *other : {"a", "f(X)", "[1]", "1.5", "100000000000", "\"s\""})
    EXPECT_EQ(fd_check_argument(&env, w, t(term(other)), atom_inf, atom_sup, atom_sup), 0u) << other;
}

TEST_F(Attr, ArgAttributeAndTheFiniteFlag)
{
  struct row {
    const char *term;
    long finite;
    bool ok;
    bool becomes_dvar;
  };
  const row rows[] = {
      {"5", 1, true, false},
      {"5", 0, true, false},
      {"_", 0, true, true},
      {"_", 1, false, true}, // inf..sup is not finite, but X is a domain variable now
      {"a", 0, false, false},
      {"f(_)", 0, false, false},
      {"2.5", 0, false, false},
  };
  for (const row &r : rows) {
    const VR_term_ref x = term(r.term), out = term("_");
    EXPECT_EQ(succeeds([&] { prolog_fd_arg_attribute_vrenv_multi_vr(&env, x, r.finite, out); }), r.ok)
        << r.term << " finite " << r.finite;
    // Checked for failing rows too: the variable asked to be finite makes the call fail, but the
    // attribute it was given on the way stays attached.
    EXPECT_EQ(attr_of(x) != 0, r.becomes_dvar) << r.term;
    if (r.ok) {
      EXPECT_EQ(arg(t(out), 1), MakeSmall_checked(1)) << r.term;
    }
  }
  const VR_term_ref y = dvar_in("[[1|4]]"), out = term("_");
  EXPECT_TRUE(succeeds([&] { prolog_fd_arg_attribute_vrenv_multi_vr(&env, y, 1, out); }));
  EXPECT_EQ(t(out), attr_of(y));
}

TEST_F(Attr, DvarListAndCheckArguments)
{
  struct row {
    const char *list;
    long finite;
    bool ok;
  };
  const row rows[] = {
      {"[X, 3, Y]", 0, true},   {"[]", 1, true},       {"[X, 3]", 1, false}, // X is inf..sup
      {"[X, a]", 0, false},     {"[X|_]", 0, false},   {"[X|foo]", 0, false},
  };
  for (const row &r : rows) {
    const VR_term_ref l = term(r.list);
    EXPECT_EQ(succeeds([&] { prolog_fd_dvar_list_vrenv_multi_vr(&env, l, r.finite); }), r.ok) << r.list;
    const TAGGED l0 = t(l);
    // This also runs for rows that failed, such as [X, a] and [X|_]: elements are given attributes
    // as the list is walked, before a bad element or an open tail is reached.
    if (IsList(l0) && IsVar(deref(TagToLST(l0)[0]))) {
      EXPECT_NE(attr_of(ref_of(deref(TagToLST(l0)[0]))), 0u) << r.list << ": the first element became a domain variable";
    }
  }

  // An atom has no arguments to check, so it comes back as itself; a compound comes back as a new
  // term of the same functor with an attribute in place of each argument, a pseudo-attribute for
  // the 3.
  const VR_term_ref a = term("foo"), out = term("_");
  EXPECT_TRUE(succeeds([&] { prolog_fd_check_arguments_vrenv_multi_vr(&env, a, out); }));
  EXPECT_EQ(t(out), atom("foo"));
  const VR_term_ref bad = term("f(X, a)"), out2 = term("_");
  EXPECT_FALSE(succeeds([&] { prolog_fd_check_arguments_vrenv_multi_vr(&env, bad, out2); }));
  const VR_term_ref g = term("g(X, 3, Y)"), out3 = term("_");
  EXPECT_TRUE(succeeds([&] { prolog_fd_check_arguments_vrenv_multi_vr(&env, g, out3); }));
  const TAGGED attv = t(out3);
  ASSERT_TRUE(IsStructure(attv));
  EXPECT_EQ(*TagToSTR(attv), functor("g", 3));
  EXPECT_EQ(arg(attv, 1), attr_of(ref_of(arg(t(g), 1))));
  EXPECT_EQ(fdset_model::text(arg(fd_attribute_dom(arg(attv, 2)), 1)), "[[3|3]]");
  EXPECT_EQ(arg(attv, 3), attr_of(ref_of(arg(t(g), 3))));
}

TEST_F(Attr, CorefFindsARepeatedFirstArgument)
{
  // Both f(A) terms come from one read and so share the variable A; in the second list the first
  // arguments A, B and 7 all differ.
  const VR_term_ref twice = term("[f(A), g(B, 1), h(7), f(A)]");
  EXPECT_TRUE(succeeds([&] { prolog_fd_coref_vrenv_multi_vr(&env, twice); }));
  const VR_term_ref once = term("[f(A), g(B, 1), h(7)]");
  EXPECT_FALSE(succeeds([&] { prolog_fd_coref_vrenv_multi_vr(&env, once); }));
}

// Items are t(_, _, _, Ent): dead once Ent is bound.
TEST_F(Attr, LinkDropsDeadLeadingItemsAndCounts)
{
  const VR_term_ref v = dvar_in("[[1|9]]");
  const VR_term_ref items = term("[t(1, _, _, E1), t(2, _, _, E2), t(3, _, _, E3), t(4, _, _, E4)]");
  // Counts from 0, so item(2) is t(3, ...). It walks from the term reference on each call, so no
  // raw term is held across a request for heap room.
  auto item = [&](int i) {
    TAGGED l = t(items);
    for (int k = 0; k < i; k++)
      l = deref(TagToLST(l)[1]);
    return deref(TagToLST(l)[0]);
  };
  // Fetched anew through the attribute on each use, since linking may put another lists term in
  // place of the one read before.
  auto lists = [&] { return fd_attribute_lists(attr_of(v)); };
  for (int i = 0; i < 3; i++) {
    fd_heap_room(&env, w, 422);
    fd_link(&env, w, t(v), st().functor_dom, item(i));
  }
  EXPECT_EQ(arg(lists(), 1), MakeSmall_checked(3));
  // The newest two die; linking a fourth drops them.
  ASSERT_TRUE(cunify(w, arg(item(2), 4), MakeSmall_checked(1)));
  // The list now reads 3, 2, 1 from the front, as links go in at the head, and 3 and 2 are dead.
  // Linking 4 drops them and stops at the live 1, which leaves 4, 1.
  ASSERT_TRUE(cunify(w, arg(item(1), 4), MakeSmall_checked(1)));
  fd_heap_room(&env, w, 422);
  fd_link(&env, w, t(v), st().functor_dom, item(3));
  EXPECT_EQ(arg(lists(), 1), MakeSmall_checked(2)) << "3 + 1 - 2 dropped";
  TAGGED l = arg(lists(), FD_LISTS_DOM);
  std::string order;
  for (; IsList(l); l = deref(TagToLST(l)[1]))
    order += std::to_string(GetSmall(arg(deref(TagToLST(l)[0]), 1)));
  EXPECT_EQ(order, "41");

  // Keys select lists and mask bits; val wraps the item as []-Item.
  struct row {
    TAGGED key;
    int index, bit;
  };
  // A key that matches none of the known functors falls through to the val list, as the last row
  // shows.
  const row rows[] = {{st().functor_min, FD_LISTS_MIN, 2},
                      {st().functor_max, FD_LISTS_MAX, 4},
                      {st().functor_minmax, FD_LISTS_MINMAX, 8},
                      {st().functor_val, FD_LISTS_VAL, 16},
                      {functor("none_of_these", 1), FD_LISTS_VAL, 16}};
  for (const row &r : rows) {
    // A new variable for each row keeps the mask down to the single bit of that row's key.
    const VR_term_ref x = term("_");
    fd_heap_room(&env, w, 422);
    fd_link(&env, w, t(x), r.key, item(0));
    const TAGGED ls = fd_attribute_lists(attr_of(x));
    EXPECT_EQ(arg(ls, 2), MakeSmall_checked(r.bit)) << "a fresh variable linked under list " << r.index;
    const TAGGED e = deref(TagToLST(arg(ls, r.index))[0]);
    if (r.index == FD_LISTS_VAL) {
      EXPECT_EQ(*TagToSTR(e), functor("-", 2));
      EXPECT_EQ(arg(e, 1), atom_nil);
      EXPECT_EQ(arg(e, 2), item(0));
    } else {
      EXPECT_EQ(e, item(0));
    }
  }
}

// Two updates of one mutable after a choicepoint: one three-word trail
// entry; backtracking brings the first value back.  A mutable made after
// the choicepoint is changed with no entry at all.
TEST_F(Attr, MutableUpdatesTrailOncePerChoicepoint)
{
  const VR_term_ref m = term("'$mutable'(old, 0)");
  const VR_term_ref fwd = term("_");
  step_then_backtrack(
      [&] {
        TAGGED *trail = w->trail_top;
        fd_update_mutable(&env, w, atom("one"), t(m));
        fd_update_mutable(&env, w, atom("two"), t(m));
        // The first update saves the old value for backtracking; the second finds it already saved
        // and adds nothing, so the trail grows by three words and not six.
        EXPECT_EQ(w->trail_top - trail, 3) << "one mutable entry";
        EXPECT_EQ(fd_mutable_value(t(m)), atom("two"));
        // A forwarder made now: updating through it changes the old one.
        TAGGED *h = w->global_top;
        // Built by hand above the heap top, which is raised only once the three words are filled.
        // Its value is itself a mutable, and the update follows that link to the older one.
        h[0] = functor_Dmutable;
        h[1] = t(m);
        h[2] = MakeSmall_checked(0);
        w->global_top = h + 3;
        fd_update_mutable(&env, w, atom("three"), MakeSTR(h));
        EXPECT_EQ(arg(t(m), 1), atom("three"));
        TAGGED *young = w->global_top;
        young[0] = functor_Dmutable;
        young[1] = atom("a");
        young[2] = MakeSmall_checked(0);
        w->global_top = young + 3;
        trail = w->trail_top;
        // Both mutables started with 0 in their last word, so it is the place of this one above
        // the choicepoint that spares the entry. Backtracking discards the whole cell, and no old
        // value is needed.
        fd_update_mutable(&env, w, atom("b"), MakeSTR(young));
        EXPECT_EQ(w->trail_top, trail) << "a mutable younger than the choicepoint";
        (void)fwd;
      },
      [&] { EXPECT_EQ(arg(t(m), 1), atom("old")); });
}

// fd_link after a choicepoint copies the older lists term once;
// backtracking restores the old lists.
TEST_F(Attr, LinkAfterAChoicepointIsUndone)
{
  const VR_term_ref v = dvar_in("[[1|9]]");
  const VR_term_ref it = term("t(1, _, _, _)");
  fd_heap_room(&env, w, 422);
  fd_link(&env, w, t(v), st().functor_min, t(it));
  const TAGGED before = fd_attribute_lists(attr_of(v));
  step_then_backtrack(
      [&] {
        // One request covers both links, 900 words against twice the 422 asked for a single link
        // elsewhere, so the terms compared below stay comparable by address.
        fd_heap_room(&env, w, 900);
        fd_link(&env, w, t(v), st().functor_max, t(it));
        const TAGGED copy = fd_attribute_lists(attr_of(v));
        EXPECT_NE(copy, before) << "the older lists term is copied";
        fd_link(&env, w, t(v), st().functor_dom, t(it));
        EXPECT_EQ(fd_attribute_lists(attr_of(v)), copy) << "and the copy changed in place";
        EXPECT_EQ(arg(copy, 1), MakeSmall_checked(3));
        // The copy starts from the old count 1 and mask 2; the max link adds bit 4 and the dom
        // link bit 1, giving count 3 and mask 7.
        EXPECT_EQ(arg(copy, 2), MakeSmall_checked(2 | 4 | 1));
      },
      [&] {
        // The very same term is back with count 1 and mask 2, which holds only because the links
        // wrote to the copy and never to the older term.
        const TAGGED now = fd_attribute_lists(attr_of(v));
        EXPECT_EQ(now, before);
        EXPECT_EQ(arg(now, 1), MakeSmall_checked(1));
        EXPECT_EQ(arg(now, 2), MakeSmall_checked(2));
        EXPECT_EQ(arg(now, FD_LISTS_MAX), atom_nil);
      });
}

} // namespace

} // namespace fd_attribute_test
