// The native writer of principal parts and the debug printer, on a code
// stream: quoting and escapes by the atom's flags, the portable character
// set, variables named by their heap offset, and the debug printer's
// depth limit, lists and compound terms; the unfolding of cyclic terms
// ($unfold_cycles/3).  The whole writer (operators, spacing, options,
// cyclic terms) is tested in tests/prolog/term_io.pl and cyclic_terms.pl.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chartype.h"
#include "database_fixture.h"
#include "initial_atoms.h"
#include "runtime_fixture.h"
#include "streams.h"
#include "term_text.h"
#include "term_writer.h"
#include "terms.h"

int prolog_stream_from_codes(worker *w);

namespace term_writer_test {

namespace {

struct TermWriter : RuntimeFixture {
  // A text stream in memory open both ways.
  VR_stream *code_stream()
  {
    TAGGED *h = w->global_top;
    *h = PointerToTerm(h);
    w->global_top = h + 1;
    w->term[0] = atom_nil;
    w->term[1] = *h;
    w->term[2] = MakeSmall_checked(0x68);
    EXPECT_EQ(prolog_stream_from_codes(w), 1);
    VR_stream *s = stream_to_ptr(deref(w->term[1]), SM_ANY, 0);
    EXPECT_NE(s, nullptr);
    return s;
  }
  // What was written to s (the stream's text as UTF-8).
  static std::string text_of(VR_stream *s)
  {
    EXPECT_GE(VR_flush_output(s, 0), 0);
    std::string out;
    for (int c; (c = vr_get_code_helper(s, 0)) >= 0;) {
      char buf[8];
      const int n = VR_code_wci(buf, c);
      out.append(buf, static_cast<std::size_t>(n > 0 ? n : 0));
    }
    return out;
  }
  std::string quoted(const char *text, bool portable = false)
  {
    VR_stream *s = code_stream();
    const TAGGED saved = eglobal->current_quoted_charset_flag;
    eglobal->current_quoted_charset_flag = portable ? MakeAtom(atom_portable_enum) : atom("prolog");
    EXPECT_EQ(print_atom(s, atom(text), 0), VRIO_S_NOERR);
    eglobal->current_quoted_charset_flag = saved;
    return text_of(s);
  }
  TAGGED compound(const char *name, std::vector<TAGGED> args)
  {
    TAGGED *h = w->global_top;
    h[0] = MakeFunctor(atom(name), static_cast<unsigned>(args.size()));
    for (std::size_t i = 0; i < args.size(); ++i)
      h[1 + i] = args[i];
    w->global_top = h + 1 + args.size();
    return MakeSTR(h);
  }
  TAGGED cons(TAGGED head, TAGGED tail)
  {
    TAGGED *h = w->global_top;
    h[0] = head;
    h[1] = tail;
    w->global_top = h + 2;
    return MakeLST(h);
  }
  std::string debug_text(TAGGED t)
  {
    VR_stream *s = code_stream();
    VR_stream *err = eglobal->stream_user_error;
    eglobal->stream_user_error = s;
    wr_tagged(t);
    eglobal->stream_user_error = err;
    return text_of(s);
  }
};

TEST_F(TermWriter, AtomsAreQuotedAndEscapedByTheirFlags)
{
  struct {
    const char *atom, *want;
  } cases[] = {
      {"hello", "hello"},
      {"hello world", "'hello world'"},
      {"don't", "'don\\'t'"},
      {"a\\b", "'a\\\\b'"},
      {"a\nb", "'a\\nb'"},
      {"tab\there", "'tab\\there'"},
      {"\x01", "'\\x1\\'"},
      {"\xC0\x80", "'\\x0\\'"}, /* code 0 in the internal encoding */
      {"\x7F", "'\\d'"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"!", "!"},
      {";", ";"},
      {"[ ]", "'[ ]'"},
      {".", "'.'"},
      {"", "''"},
      {"Abc", "'Abc'"},
      {"_x", "'_x'"},
      {"+-*", "+-*"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(quoted(c.atom), c.want) << "atom " << c.atom;
}

// Under the portable character set every non-ASCII character is escaped,
// and an atom that needs no quotes otherwise gets them for it.
TEST_F(TermWriter, PortableCharacterSetEscapesNonAscii)
{
  EXPECT_EQ(quoted("\xC3\xA9", true), "'\\xE9\\'");
  EXPECT_EQ(quoted("a\xE2\x82\xAC" "b c", true), "'a\\x20AC\\b c'");
  EXPECT_EQ(quoted("abc", true), "abc");
}

TEST_F(TermWriter, PrincipalPartsOfEachKindOfTerm)
{
  VR_stream *s = code_stream();
  TAGGED *v = w->global_top++;
  *v = PointerToTerm(v);
  const TAGGED f = compound("foo bar", {atom("x")});
  const TAGGED l = cons(atom("x"), atom_nil);
  EXPECT_EQ(output_term(*v, 0, s), VRIO_S_NOERR);
  EXPECT_EQ(output_term(l, 0, s), VRIO_S_NOERR);
  EXPECT_EQ(output_term(f, 0, s), VRIO_S_NOERR);
  EXPECT_EQ(output_term(MakeSmall_checked(-42), 0, s), VRIO_S_NOERR);
  EXPECT_EQ(text_of(s), "_" + std::to_string(v - w->heap_start) + ".foo bar-42");
  EXPECT_EQ(s->flags & SF_INTERRUPT_TOLERANT, 0u) << "the tolerant flag must be restored";
}

TEST_F(TermWriter, DebugPrinterStopsAtDepthTen)
{
  TAGGED t = atom("a");
  for (int i = 0; i < 12; ++i)
    t = compound("f", {t});
  EXPECT_EQ(debug_text(t), "f(f(f(f(f(f(f(f(f(f(...))))))))))\n");
  const TAGGED list = cons(atom("a"), cons(MakeSmall_checked(2), atom("t")));
  EXPECT_EQ(debug_text(compound("g", {list, atom("x y"), atom_nil})), "g([a,2|t],'x y',[])\n");
}

// The canonical text of term_text.h reports errors (the test runner writes
// every uncaught exception with heap_term_to_text), so a term that a fault
// has left broken must not bring it down: each cell that is no term, as
// the argument of f(_, x), as a list's element and as its tail, is written
// as a placeholder naming the word, and the rest of the term as usual.
// term_to_text, which follows pointers unchecked (a term may lie outside
// the heap), still refuses the constants that are no terms.
TEST_F(TermWriter, CanonicalTextOfCellsThatAreNoTerms)
{
  // A box whose header claims more words than the heap holds, and one
  // whose trailer is not its header.
  TAGGED *long_box = w->global_top;
  long_box[0] = BoxHeader(100000, false);
  long_box[1] = 1;
  w->global_top += 2;
  TAGGED *no_trailer = w->global_top;
  no_trailer[0] = BOX_INT2;
  no_trailer[1] = no_trailer[2] = 1;
  no_trailer[3] = atom_nil;
  w->global_top += 4;
  // A structure whose functor names no atom of the table.
  TAGGED *no_functor = w->global_top;
  no_functor[0] = MakeFunctor(MakeAtom(0x7FFFF), 1);
  no_functor[1] = atom_nil;
  w->global_top += 2;
  struct {
    const char *why;
    TAGGED cell;
    bool constant; /* term_to_text refuses it too */
  } cases[] = {
      {"a boxed integer's header as a constant", BOX_INT1, true},
      {"a float's header as a constant", BOX_FLOAT, true},
      {"a functor word as a constant", MakeFunctor(atom("f"), 2), true},
      {"an atom word past the atom table", MakeAtom(0x7FFFF), true},
      {"a structure of no functor", MakeSTR(no_functor), true},
      {"a structure pointer to unmapped memory", 12345, false},
      {"a list pointer to unmapped memory", 12346, false},
      {"a reference to unmapped memory", 12344, false},
      {"a structure pointer past the heap's top", MakeSTR(w->heap_end - 4), false},
      {"a box longer than the heap", MakeSTR(long_box), false},
      {"a box without its trailer", MakeSTR(no_trailer), false},
  };
  for (const auto &c : cases) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "<cell 0x%08lx>", static_cast<unsigned long>(c.cell));
    const TAGGED in_compound = compound("f", {c.cell, atom("x")});
    const TAGGED in_list = cons(c.cell, cons(atom("y"), c.cell));
    EXPECT_EQ(heap_term_to_text(in_compound), std::string("f(") + cell + ",x)") << c.why;
    EXPECT_EQ(heap_term_to_text(in_list), std::string("[") + cell + ",y|" + cell + "]") << c.why;
    if (c.constant) {
      EXPECT_EQ(term_to_text(in_compound), std::string("f(") + cell + ",x)") << c.why;
      EXPECT_EQ(term_to_text(in_list), std::string("[") + cell + ",y|" + cell + "]") << c.why;
    }
  }
  // Sound terms around them are written as ever.
  TAGGED *v = w->global_top++;
  *v = PointerToTerm(v);
  const TAGGED sound = compound("g", {*v, MakeSmall_checked(-3), cons(atom("a"), atom_nil)});
  const std::string text = "g(_" + std::to_string(v - w->heap_start) + ",-3,[a])";
  EXPECT_EQ(heap_term_to_text(sound), text);
  EXPECT_EQ(term_to_text(sound), text);
  // The interface's debug printer (VR_write_term) names such constants too.
  const TAGGED f2 = MakeFunctor(atom("f"), 2);
  char expected[96];
  std::snprintf(expected, sizeof expected, "g(<cell 0x%08lx>,<cell 0x%08lx>,<cell 0x%08lx>,a)\n",
                static_cast<unsigned long>(BOX_INT1), static_cast<unsigned long>(f2),
                static_cast<unsigned long>(MakeSTR(no_functor)));
  EXPECT_EQ(debug_text(compound("g", {BOX_INT1, f2, MakeSTR(no_functor), atom("a")})), expected);
}

// $unfold_cycles(T, Copy, Mark): the copy as text with the mark bound to
// the atom m.
TEST_F(TermWriter, UnfoldCyclesTable)
{
  const TAGGED self = compound("f", {0});
  TagToSTR(self)[1] = self;
  const TAGGED loop = cons(atom("a"), 0);
  TagToLST(loop)[1] = cons(atom("b"), loop);
  const TAGGED g = compound("g", {0});
  TagToSTR(g)[1] = g;
  const TAGGED in_list = cons(0, atom_nil);
  TagToLST(in_list)[0] = in_list;
  const TAGGED a_loop = cons(atom("a"), 0);
  TagToLST(a_loop)[1] = a_loop;
  // V = h(V) through V's cell: the cycle runs through a bound variable.
  TAGGED *v = w->global_top++;
  const TAGGED hv = compound("h", {PointerToTerm(v)});
  *v = hv;
  const TAGGED with_float = compound("k", {make_float(w, 2.5), 0});
  TagToSTR(with_float)[2] = with_float;
  struct {
    const char *why;
    TAGGED t;
    const char *want;
  } cases[] = {
      {"X = f(X)", self, "f(m)"},
      {"L = [a,b|L]", loop, "[a,b|m]"},
      {"X = f(Y, Y), Y = g(Y): the shared subterm unfolded twice", compound("f", {g, g}), "f(g(m),g(m))"},
      {"X = [X]", in_list, "[m]"},
      {"h(L, L), L = [a|L]", compound("h", {a_loop, a_loop}), "h([a|m],[a|m])"},
      {"a cycle through a bound variable", hv, "h(m)"},
      {"a boxed number kept", with_float, "k(2.5,m)"},
      {"an acyclic term copied as it is", compound("p", {cons(MakeSmall_checked(1), atom_nil), atom("x y")}),
       "p([1],'x y')"},
      {"an atom", atom("z"), "z"},
  };
  for (const auto &c : cases) {
    TAGGED *m = w->global_top++;
    *m = PointerToTerm(m);
    w->term[0] = c.t;
    w->term[1] = *m;
    w->term[2] = PointerToTerm(w->global_top++);
    *TagToRef(w->term[2]) = w->term[2];
    ASSERT_EQ(prolog_unfold_cycles(w), 1) << c.why;
    const TAGGED mark = deref(w->term[2]);
    ASSERT_TRUE(IsVar(mark)) << c.why << ": the mark must be a fresh variable";
    *TagToRef(mark) = atom("m");
    EXPECT_EQ(term_to_text(deref(*m)), c.want) << c.why;
  }
  // The variables of the term are its own, not copies.
  TAGGED *x = w->global_top++;
  *x = PointerToTerm(x);
  const TAGGED fx = compound("f", {*x, 0});
  TagToSTR(fx)[2] = fx;
  w->term[0] = fx;
  w->term[1] = PointerToTerm(w->global_top++);
  *TagToRef(w->term[1]) = w->term[1];
  w->term[2] = PointerToTerm(w->global_top++);
  *TagToRef(w->term[2]) = w->term[2];
  ASSERT_EQ(prolog_unfold_cycles(w), 1);
  const TAGGED copy = deref(w->term[1]);
  ASSERT_TRUE(IsStructure(copy));
  EXPECT_EQ(deref(TagToSTR(copy)[1]), *x) << "the copy must hold the variable itself";
  EXPECT_NE(copy, fx) << "a cyclic term is copied";
}

// A bare worker with a small heap, where the heap grows without a
// running query (as in term_walkers_test.cpp).
struct UnfoldCyclesOnABareWorker : DatabaseFixture {
  bool create_in_setup() const override { return false; }
  void SetUp() override
  {
    DatabaseFixture::SetUp();
    setenv("GLOBALSTKSIZE", "4M", 1);
    start();
  }
  TAGGED cons(TAGGED h, TAGGED t)
  {
    TAGGED *c = heap(2);
    c[0] = h;
    c[1] = t;
    return MakeLST(c);
  }
};

// An unfolding larger than the heap room left: the heap grows and the copy
// is made whole.
TEST_F(UnfoldCyclesOnABareWorker, GrowsTheHeap)
{
  TAGGED first = cons(MakeSmall_checked(0), atom_nil), last = first;
  for (int i = 1; i < 5000; ++i) {
    const TAGGED next = cons(MakeSmall_checked(i), atom_nil);
    TagToLST(last)[1] = next;
    last = next;
  }
  TagToLST(last)[1] = first;
  w->term[0] = first;
  w->term[1] = PointerToTerm(w->global_top++);
  *TagToRef(w->term[1]) = w->term[1];
  w->term[2] = PointerToTerm(w->global_top++);
  *TagToRef(w->term[2]) = w->term[2];
  while (w->heap_warn - w->global_top > 400)
    *w->global_top++ = MakeSmall_checked(0);
  const long heap_words = w->stack_start - w->heap_start;
  ASSERT_EQ(prolog_unfold_cycles(w), 1);
  EXPECT_GT(w->stack_start - w->heap_start, heap_words) << "the heap was expected to grow";
  TAGGED l = deref(w->term[1]);
  int n = 0;
  for (; IsList(l); l = deref(TagToLST(l)[1]), ++n)
    ASSERT_EQ(deref(TagToLST(l)[0]), MakeSmall_checked(n));
  EXPECT_EQ(n, 5000);
  EXPECT_EQ(l, deref(w->term[2])) << "the tail must be the mark";
}

} // namespace

} // namespace term_writer_test
