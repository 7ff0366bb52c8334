// Stored-term images: compile_term, get_instance, keys and the small
// services on stored terms and boxed numbers.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "heavy_tests.h"
#include "array_stacks.h"
#include "copy_term.h"
#include "initial_atoms.h"
#include "instance.h"
#include "memman.h"
#include "terms.h"
#include "unify.h"
#include "worker.h"

namespace instances_test {

namespace {

// The fixture sets up no atom table, so atoms are made straight from numbers; the tests compare
// words and never look up a name.
constexpr TAGGED atom_a = MakeAtom(300), atom_x = MakeAtom(301), atom_p = MakeAtom(304);
constexpr TAGGED functor_f1 = MakeFunctor(MakeAtom(302), 1);
// Same atom as functor_f1 with another arity, so the two words differ only in the arity.
constexpr TAGGED functor_f2 = MakeFunctor(MakeAtom(302), 2);
constexpr TAGGED functor_p1 = MakeFunctor(atom_p, 1);
constexpr TAGGED functor_p5 = MakeFunctor(atom_p, 5);

// Gives each test its own memory manager and stacks. Memory management starts before the stacks
// are attached and ends last, after the instances and the compiler's own buffers have been
// released.
struct Instances : ::testing::Test {
  array_stacks stacks;
  worker w{};
  // Instances owned by the test; whatever a test compiles or obtains must be pushed here, or
  // TearDown will not free it.
  std::vector<instance *> made;
  void SetUp() override
  {
    ASSERT_EQ(memman_init(), 0);
    stacks.attach(w, 12000000, 4096, 1 << 23);
  }
  void TearDown() override
  {
    for (instance *i : made)
      checkdealloc(i, i->objsize, mm_code(MM_BIN_INSTANCE));
    ct_free();
    memman_deinit();
  }
  TAGGED heap_var() { return test_heap_var(w); }
  TAGGED s(TAGGED f, std::initializer_list<TAGGED> args) { return test_struct(w, f, args); }
  TAGGED cons(TAGGED h, TAGGED t) { return test_cons(w, h, t); }
  // Stores head and tail as one list cell, the pair form that compile_term takes, and hands
  // ownership to the fixture.
  instance *compile(TAGGED head, TAGGED tail)
  {
    instance *i = compile_term(&w, cons(head, tail), 0);
    made.push_back(i);
    return i;
  }
  // Copies the instance at least `gap` words above the heap top; returns
  // the stored pair as a list term.
  TAGGED fetch(instance *ins, int gap)
  {
    // Moving the top changes the address at which the copy is built, so an image that kept
    // absolute heap addresses would come back wrong.
    w.global_top += gap;
    get_instance(&w, ins, 0, 0);
    // The copy ends with its root pair, so the pair is the top two heap words whatever the size of
    // the term.
    return MakeLST(w.global_top - 2);
  }
};

// Structural equality up to a consistent renaming of variables; walks with
// an explicit stack so that long lists are fine.
bool same_shape(TAGGED a, TAGGED b, std::string *why)
{
  // Both directions are needed. For f(X,Y) against f(Z,Z), ab accepts X to Z and Y to Z, but ba
  // already maps Z to X and rejects Y.
  std::map<TAGGED, TAGGED> ab, ba;
  std::vector<std::pair<TAGGED, TAGGED>> todo{{a, b}};
  // Pairs already compared are skipped, which keeps heavily shared terms from being walked once
  // per path and lets cyclic ones terminate.
  std::map<std::pair<TAGGED, TAGGED>, bool> seen;
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    x = deref(x);
    y = deref(y);
    if (IsVar(x) || IsVar(y)) {
      // The count test comes first because indexing a map with an absent key would insert an
      // entry.
      if (!IsVar(x) || !IsVar(y) || (ab.count(x) && ab[x] != y) || (ba.count(y) && ba[y] != x)) {
        *why = "variables do not correspond";
        return false;
      }
      ab[x] = y;
      ba[y] = x;
      continue;
    }
    if (tag_of(x) != tag_of(y) || (IsAtomic(x) && x != y)) {
      *why = "different constants or kinds";
      return false;
    }
    // Looking up a new pair inserts false, so the first visit goes on and the next line marks it.
    if (IsAtomic(x) || seen[{x, y}])
      continue;
    seen[{x, y}] = true;
    const TAGGED *px = TagToPointer(x), *py = TagToPointer(y);
    // A list cell is two terms with no header. A structure has its functor in word 0, so its
    // arguments run from 1 to the arity.
    unsigned n = 2, first = 0;
    if (IsStructure(x)) {
      if (px[0] != py[0]) {
        *why = "different functors or box headers";
        return false;
      }
      if (IsBoxHeader(px[0])) {
        // BoxWords counts the header, which was compared above, so the payload starts at 1. The
        // words are raw bits and must not be pushed as terms, since they could look like pointers.
        for (unsigned i = 1; i < BoxWords(px[0]); i++)
          if (px[i] != py[i]) {
            *why = "different box payloads";
            return false;
          }
        continue;
      }
      n = Arity(px[0]) + 1;
      first = 1;
    }
    for (unsigned i = first; i < n; i++)
      todo.push_back({px[i], py[i]});
  }
  return true;
}

TEST_F(Instances, RoundTripAtADifferentHeapAddress)
{
  TAGGED x = heap_var(), y = heap_var(), z = heap_var();
  TAGGED shared = s(functor_f2, {y, atom_a});
  TAGGED head = s(functor_p5, {x, s(functor_f2, {shared, shared}),
                               cons(MakeSmall_checked(1), cons(MakeSmall_checked(2), z)),
                               make_int64(&w, 1LL << 40), make_float(&w, 1.5)});
  TAGGED body = s(functor_f2, {y, x});
  TAGGED pair = cons(head, body);
  // Taken after the pair is built. compile() would add its own cell after the snapshot, so
  // compile_term is called directly here and the instance is recorded by hand.
  std::vector<TAGGED> before(w.heap_start, w.global_top);
  instance *ins = compile_term(&w, pair, 0);
  made.push_back(ins);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), w.heap_start)) << "the source is untouched";
  // Nothing may stay trailed: together with the unchanged heap this shows that compiling leaves no
  // binding behind in the source.
  EXPECT_EQ(w.value_trail, VALUE_TRAIL_EMPTY);
  EXPECT_EQ(ins->objsize, INSTANCE_HEADER_BYTES + 4 * instance_words(ins));
  EXPECT_EQ(ins->bdd_count, 0);
  EXPECT_EQ(ins->source_link, nullptr);
  EXPECT_EQ(ins->key, 0u) << "first argument unbound";

  // The same instance is fetched twice, the second time above the first copy, so get_instance must
  // leave the image reusable.
  for (int gap : {17, 1001}) {
    TAGGED got = fetch(ins, gap);
    std::string why;
    EXPECT_TRUE(same_shape(got, pair, &why)) << "placed " << gap << " words up: " << why;
    TAGGED h = deref(TagToLST(got)[0]);
    TAGGED f = deref(TagToSTR(h)[2]);
    // same_shape treats a shared subterm and two equal copies alike, so sharing is checked by
    // comparing the pointers themselves.
    EXPECT_EQ(deref(TagToSTR(f)[1]), deref(TagToSTR(f)[2])) << "the shared subterm stays shared";
    EXPECT_NE(deref(TagToSTR(h)[1]), x) << "variables are new";
  }
}

// A constant is its own key, while a compound or boxed argument gives only its header word, so
// different numbers with one header share a key. Key 0 covers both a head without arguments and an
// unbound first argument.
TEST_F(Instances, KeyOfTheStoredHead)
{
  TAGGED fx = s(functor_f1, {atom_x});
  struct tc {
    const char *why;
    TAGGED head;
    TAGGED key;
  } cases[] = {
      {"p(a): the atom", s(functor_p1, {atom_a}), atom_a},
      {"p(f(x)): the functor word", s(functor_p1, {fx}), functor_f1},
      {"p: not compound", atom_p, 0},
      {"p(X): unbound", s(functor_p1, {heap_var()}), 0},
      {"p([1]): the list functor", s(functor_p1, {cons(MakeSmall_checked(1), atom_nil)}), functor_list},
      {"p(2^40): the box header", s(functor_p1, {make_int64(&w, 1LL << 40)}), BOX_INT2},
      {"p(3): the small integer", s(functor_p1, {MakeSmall_checked(3)}), MakeSmall_checked(3)},
  };
  for (const tc &c : cases)
    EXPECT_EQ(compile(c.head, atom_nil)->key, c.key) << c.why;
}

TEST_F(Instances, ConstantTermIsTwoWords)
{
  TAGGED v = heap_var();
  instance *ins = compile(v, atom_a);
  EXPECT_EQ(instance_words(ins), 2u);
  TAGGED got = fetch(ins, 3);
  EXPECT_EQ(w.global_top[-1], atom_a) << "the root is the constant itself";
  // An unbound variable is a cell that refers to itself. The head variable must do so at its new
  // address, not point at the old one.
  EXPECT_EQ(*TagToRef(w.global_top[-2]), w.global_top[-2]) << "a spare variable of its own";
  EXPECT_EQ(deref(TagToLST(got)[1]), atom_a);
}

TEST_F(Instances, ReferenceToThePairsOwnCellEncodes)
{
  // [g(T) | T]: the head refers to the pair's tail cell.
  TAGGED t = heap_var();
  instance *ins = compile(s(functor_f1, {t}), t);
  TAGGED got = fetch(ins, 5);
  TAGGED tail = TagToLST(got)[1];
  TAGGED inner = deref(TagToSTR(deref(TagToLST(got)[0]))[1]);
  EXPECT_TRUE(IsVar(inner) && *TagToRef(inner) == inner);
  EXPECT_EQ(inner, deref(tail)) << "one variable, in both places";
  // Binding through the structure's argument must show in the tail cell.
  EXPECT_EQ(cunify(&w, inner, atom_a), 1);
  EXPECT_EQ(deref(TagToLST(got)[1]), atom_a);
}

TEST_F(Instances, DecisionDiagramNodesComeFirstInRankOrder)
{
  constexpr TAGGED pos = MakeFunctor(MakeAtom(133), 3), neg = MakeFunctor(MakeAtom(134), 3);
  TAGGED n1 = s(pos, {MakeSmall_checked(5), atom_a, atom_x});
  // n2 points to n1 and comes second in the term, yet its first argument 3 is below 5, so it must
  // be stored first.
  TAGGED n2 = s(neg, {MakeSmall_checked(3), n1, atom_a});
  instance *ins = compile(s(functor_f2, {n1, n2}), atom_nil);
  ASSERT_EQ(ins->bdd_count, 2);
  EXPECT_EQ(ins->code[0], neg) << "first argument 3 ranks first";
  EXPECT_EQ(ins->code[1], MakeSmall_checked(3));
  EXPECT_EQ(ins->code[2], 16u + 1) << "a pointer to node of rank 1 is 16 + 1";
  // Each node takes four words, functor and three arguments, so the second node starts at word 4,
  // which is byte 16.
  EXPECT_EQ(ins->code[4], pos);
  TAGGED got = fetch(ins, 0);
  std::string why;
  EXPECT_TRUE(same_shape(deref(TagToLST(got)[0]), s(functor_f2, {n1, n2}), &why)) << why;
}

TEST_F(Instances, RebuiltNodesAreRedirectedEverywhere)
{
  // A diagram library that already has an equal node: every pointer of the
  // copy to the rebuilt node must move to the existing one, including those
  // outside the node area.
  constexpr TAGGED pos = MakeFunctor(MakeAtom(133), 3);
  // Static because the hook lambdas below capture nothing and so cannot reach a local variable.
  static TAGGED existing;
  existing = s(pos, {MakeSmall_checked(1), atom_a, atom_x});
  instance *ins = compile(s(functor_f2, {existing, existing}), atom_nil);
  bdd_hooks.reset_node = [](worker *, TAGGED *) {};
  // Reports the existing node for whatever node it is asked about, so the rebuilt copy always
  // counts as a duplicate.
  bdd_hooks.lookup_external = [](worker *, TAGGED) { return existing; };
  TAGGED got = fetch(ins, 0);
  // The hooks are global; they go back to their defaults before the checks so that later tests do
  // not see these.
  bdd_hooks = instance_bdd_hooks{};
  TAGGED h = deref(TagToLST(got)[0]);
  EXPECT_EQ(deref(TagToSTR(h)[1]), existing);
  EXPECT_EQ(deref(TagToSTR(h)[2]), existing);
}

TEST_F(Instances, MillionElementList)
{
  TAGGED l = atom_nil;
  TAGGED v = heap_var();
  // The list grows from its end, so the variable made at i = 0 is the last element, the farthest
  // from the root. A walk that recursed on tails would need a stack frame for each element.
  for (int i = 0; i < heavy_list_length; ++i)
    l = cons(i == 0 ? v : MakeSmall_checked(i), l);
  instance *ins = compile(atom_a, l);
  TAGGED got = fetch(ins, 7);
  std::string why;
  EXPECT_TRUE(same_shape(deref(TagToLST(got)[1]), l, &why)) << why;
}

TEST_F(Instances, MemoryFaultTerm)
{
  instance *ins = memory_fault_term();
  // Obtained without compile(), but the test owns it all the same and frees it through made.
  made.push_back(ins);
  EXPECT_EQ(ins->objsize, 76u);
  TAGGED got = fetch(ins, 0);
  // The error term is in the tail of the stored pair, which is where a term compiled with its own
  // head also keeps its second part.
  TAGGED e = deref(TagToLST(got)[1]);
  ASSERT_TRUE(IsStructure(e));
  // The ISO term error(resource_error(memory), _), as every catcher and
  // the report of an uncaught exception show it.
  EXPECT_EQ(TagToSTR(e)[0], MakeFunctor(MakeAtom(atom_error_enum), 2));
  TAGGED formal = deref(TagToSTR(e)[1]);
  ASSERT_TRUE(IsStructure(formal));
  EXPECT_EQ(TagToSTR(formal)[0], MakeFunctor(MakeAtom(atom_resource_error_enum), 1));
  EXPECT_EQ(deref(TagToSTR(formal)[1]), MakeAtom(atom_memory_enum));
  EXPECT_TRUE(IsVar(deref(TagToSTR(e)[2])));
}

TEST_F(Instances, AtomTableFullTerm)
{
  // Builds the same error shape and size as the memory fault term, with the given atom as the
  // resource.
  instance *ins = atom_table_full_term(atom_a);
  made.push_back(ins);
  EXPECT_EQ(ins->objsize, 76u);
  TAGGED got = fetch(ins, 0);
  TAGGED e = deref(TagToLST(got)[1]);
  ASSERT_TRUE(IsStructure(e));
  EXPECT_EQ(TagToSTR(e)[0], MakeFunctor(MakeAtom(atom_error_enum), 2));
  TAGGED formal = deref(TagToSTR(e)[1]);
  ASSERT_TRUE(IsStructure(formal));
  EXPECT_EQ(TagToSTR(formal)[0], MakeFunctor(MakeAtom(atom_resource_error_enum), 1));
  EXPECT_EQ(deref(TagToSTR(formal)[1]), atom_a);
  EXPECT_TRUE(IsVar(deref(TagToSTR(e)[2]))) << "the context is left open";
}

TEST_F(Instances, DecodeBoxedRecordKey)
{
  TAGGED big = make_int64(&w, -(1LL << 40));
  instance *ins = compile(s(functor_p1, {big}), atom_a);
  // The key word of a boxed argument is only its header, so the number has to be rebuilt on the
  // heap from the stored image.
  TAGGED k = decode_instance_key(&w, ins);
  EXPECT_EQ(cunify(&w, k, big), 1);
  // A boxed number on the heap ends with a copy of its header, and it is the last thing built
  // here, so the top word must equal word 0.
  EXPECT_EQ(w.global_top[-1], TagToSTR(k)[0]) << "with its trailer";
}

TEST_F(Instances, LargeDataWords)
{
  TAGGED f = make_float(&w, 1.5);
  const TAGGED *box = TagToSTR(f);
  const TAGGED big = make_int64(&w, -(1LL << 40));
  const TAGGED huge = make_int64(&w, 1LL << 40);
  // Index 0 is the header and the payload follows. For 2^40 in size that is two digits, so index 2
  // is the last valid one and index 3 would read the trailer. Words are expected sign-extended
  // from 32 bits.
  struct tc {
    const char *why;
    TAGGED n, boxed;
    bool ok;
    VR_int64 word;
  } cases[] = {
      {"header", MakeSmall_checked(0), f, true, static_cast<std::int32_t>(box[0])},
      {"low word of the double", MakeSmall_checked(1), f, true, static_cast<std::int32_t>(box[1])},
      {"high word", MakeSmall_checked(2), f, true, static_cast<std::int32_t>(box[2])},
      {"past the payload", MakeSmall_checked(3), f, false, 0},
      {"negative index", MakeSmall_checked(-1), f, false, 0},
      {"the trailer is not a word of the number", MakeSmall_checked(3), big, false, 0},
      {"last digit of a big integer", MakeSmall_checked(2), big, true, static_cast<std::int32_t>(TagToSTR(big)[2])},
      {"an index that is itself boxed", huge, f, false, 0},
      {"an index that is not an integer", MakeAtom(300), f, false, 0},
      {"a small integer is not boxed", MakeSmall_checked(0), MakeSmall_checked(7), false, 0},
      {"an unbound variable", MakeSmall_checked(0), heap_var(), false, 0},
  };
  for (const tc &c : cases) {
    // A fresh variable for each row, since a result bound by one row would make the next one
    // compare instead of bind.
    TAGGED out = heap_var();
    w.term[0] = c.n;
    w.term[1] = c.boxed;
    w.term[2] = out;
    ASSERT_EQ(prolog_large_data(&w), c.ok ? 1 : 0) << c.why;
    if (c.ok) {
      TAGGED got = deref(out);
      // A full 32-bit word may not fit beside the tag of a small integer, so the result can itself
      // be boxed.
      VR_int64 v = IsSmall(got) ? GetSmall(got) : vri_get_int64(got);
      EXPECT_EQ(v, c.word) << c.why;
    }
  }
}

} // namespace

} // namespace instances_test
