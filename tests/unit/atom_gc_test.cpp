// Atom garbage collection, registration, the free list of indices and the
// atom built-ins ($agc_margin/2, $atom_mode/3, $replace_suffix/4).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atoms.h"
#include "datadefs.h"
#include "initial_atoms.h"
#include "memman.h"
#include "terms.h"
#include "stacks.h"
#include "worker.h"

namespace atom_gc_test {

namespace {

// A started atom table and a worker whose heap is a plain array (no other
// stacks exist: the collector must cope with that).
struct AtomGc : ::testing::Test {
  // Word 0 is the guard word that the real heap block keeps before its
  // first cell (binding looks at the word before a cell).
  std::vector<TAGGED> heap = std::vector<TAGGED>(4096, 0);
  worker w{};

  // The memory manager comes up before the atom table, and TearDown takes them down in the reverse
  // order. Both are checked with ASSERT, so a failed start skips the test body.
  void SetUp() override
  {
    ASSERT_EQ(memman_init(), 0);
    ASSERT_EQ(init_atoms_once(), 1);
    heap[0] = HEAP_GUARD_WORD;
    // Cells are handed out from heap[1] up, which leaves 4095 of the 4096 words. The helpers below
    // bump global_top without a limit check, so a test must stay within that.
    w.heap_start = w.global_top = heap.data() + 1;
  }
  void TearDown() override
  {
    // CreationCollectsOnceInitialized sets this flag. Left at 1, it would let a later test's atom
    // creation start collections of its own.
    VR_prolog_initialized = 0;
    // EngineRootsKeepTheirAtoms stores an atom here. The word must not outlive the table it
    // indexes, because the collector treats it as a root.
    eglobal->current_prompt = 0;
    deinit_atoms();
    memman_deinit();
  }

  // Mode 0 finds or creates, so the same text gives the same word again. The new atom has no
  // registration, and a C++ variable holding the word is no root: the next collection frees the
  // atom unless something the collector scans refers to it.
  TAGGED make(const char *text) { return init_atom_check(text, 0); }
  // Mode 1 only looks up. Asking whether an atom survived therefore never brings it back.
  static bool exists(const char *text) { return init_atom_check(text, 1) != 0; }
  TAGGED new_var()
  {
    // An unbound variable is a cell that holds a reference to itself, so the returned word is both
    // the cell's content and a reference to it.
    TAGGED *cell = w.global_top++;
    *cell = PointerToTerm(cell);
    return *cell;
  }
  // Passes the arguments in term[0] upward, as a built-in expects them. Registers past the last
  // argument keep their old words, and term registers are roots, so an atom passed in one call can
  // stay alive through later collections.
  int call(int (*fn)(worker *), std::vector<TAGGED> args)
  {
    for (std::size_t i = 0; i < args.size(); ++i)
      w.term[i] = args[i];
    return fn(&w);
  }
};

// Walks every slot of the index table and checks that no live atom still carries its mark. A
// leftover mark would make the next collection keep an atom that nothing refers to. The ASSERT
// ends this helper only, not the test that called it.
void expect_no_marks(void)
{
  for (std::uint32_t i = 0; i < eglobal->atmtabsize; ++i) {
    // The table is split into pages of 8192 slots: index 8195 is page 1, slot 3.
    atom *a = eglobal->atmtab[i >> 13][i & 8191];
    // A slot with its low bit set holds a free-list link instead of a record pointer, so it must
    // be skipped before anything is read through it.
    if ((reinterpret_cast<std::uintptr_t>(a) & 1) == 0) {
      ASSERT_EQ(a->marked, 0u) << "mark left on '" << a->name << "'";
    }
  }
}

TEST_F(AtomGc, FreesExactlyTheUnreferencedUnregisteredAtoms)
{
  TAGGED in_register = make("kept_by_register");
  TAGGED on_heap = make("kept_by_heap");
  TAGGED functor_name = make("kept_as_functor");
  TAGGED registered = make("kept_by_registration");
  TAGGED in_box = make("only_inside_a_box");
  make("dropped");
  // Taken after all six atoms exist, so the two that should go are the whole difference below.
  std::uint32_t count = eglobal->atom_count;
  std::int64_t nfreed = eglobal->stats.agc_nfreed, freed = eglobal->stats.agc_freed;
  std::int64_t runs = eglobal->stats.agc_count;

  // A register far above any argument used here, to show that the scan is not limited to the first
  // few.
  w.term[200] = in_register;
  *w.global_top++ = on_heap;
  *w.global_top++ = MakeFunctor(functor_name, 3);
  // A boxed integer whose digit has the bit pattern of an atom word: the
  // collector must skip the box, not read its payload as a reference.
  TAGGED box = BoxHeader(1, false);
  *w.global_top++ = box;
  *w.global_top++ = in_box;
  *w.global_top++ = box;
  ASSERT_EQ(VR_register_atom(registered), 1);

  EXPECT_EQ(prolog_garbage_collect_atoms(&w), 1);

  EXPECT_TRUE(exists("kept_by_register"));
  EXPECT_TRUE(exists("kept_by_heap"));
  EXPECT_TRUE(exists("kept_as_functor"));
  EXPECT_TRUE(exists("kept_by_registration"));
  EXPECT_FALSE(exists("only_inside_a_box")) << "payload of a boxed number taken for an atom";
  EXPECT_FALSE(exists("dropped"));
  EXPECT_EQ(eglobal->atom_count, count - 2);
  EXPECT_EQ(eglobal->stats.agc_nfreed, nfreed + 2);
  // 17 and 7 are the text lengths of "only_inside_a_box" and "dropped"; the byte statistic grows
  // by the full record sizes, not just the texts.
  EXPECT_EQ(eglobal->stats.agc_freed,
            freed + static_cast<std::int64_t>(atom_record_size(17) + atom_record_size(7)));
  EXPECT_EQ(eglobal->stats.agc_count, runs + 1);
  // A collection sets the next limit from the atoms that survived, not from the count before it.
  EXPECT_EQ(eglobal->atom_count_limit, eglobal->atom_count + DEFAULT_AGC_MARGIN);
  EXPECT_EQ(eglobal->atmhash.pop, eglobal->atom_count);
  expect_no_marks();
  (void)in_box;
}

TEST_F(AtomGc, EngineRootsKeepTheirAtoms)
{
  TAGGED prompt = make("the_prompt");
  TAGGED global_var = make("in_a_global_var");
  TAGGED worker_var = make("in_a_worker_var");
  TAGGED marker_root = make("kept_by_a_marker");
  make("dropped");
  eglobal->current_prompt = prompt;
  eglobal->global_vars[3] = global_var;
  w.worker_vars[31] = worker_var;
  // Static because a lambda without captures can use the word only if it has static storage.
  static TAGGED marker_word;
  marker_word = marker_root;
  agc_root_marker marker = [](worker *) { agc_atom(marker_word); };
  agc_add_root_marker(marker);
  prolog_garbage_collect_atoms(&w);
  // Removed before the checks, so that the second collection below runs without it.
  agc_remove_root_marker(marker);
  // The global variables are not part of the fixture's worker, so this root has to be cleared by
  // hand before the table goes away.
  eglobal->global_vars[3] = 0;

  EXPECT_TRUE(exists("the_prompt"));
  EXPECT_TRUE(exists("in_a_global_var"));
  EXPECT_TRUE(exists("in_a_worker_var"));
  EXPECT_TRUE(exists("kept_by_a_marker"));
  EXPECT_FALSE(exists("dropped"));

  // marker_word still holds the atom, but nothing marks it any more, so this run must free it.
  prolog_garbage_collect_atoms(&w);
  EXPECT_FALSE(exists("kept_by_a_marker")) << "a removed marker still kept its atom";
  (void)global_var;
  (void)worker_var;
}

TEST_F(AtomGc, FreedIndicesAreReusedLowestFirst)
{
  TAGGED a = make("reuse_a"), b = make("reuse_b"), c = make("reuse_c");
  ASSERT_LT(AtomIndex(a), AtomIndex(b));
  ASSERT_LT(AtomIndex(b), AtomIndex(c));
  // Keeps the middle atom, so the freed slots are not adjacent: the free list must run from a to c
  // and then on to the never-used slots.
  w.term[0] = b;
  prolog_garbage_collect_atoms(&w);
  // The sweep runs from the top down, so the lowest freed index heads the
  // free list.
  EXPECT_EQ(make("again_1"), a);
  EXPECT_EQ(make("again_2"), c);
  EXPECT_EQ(std::string(atom_name(b)), "reuse_b");
  // Past the reused slots, creation continues at the first never-used one.
  TAGGED d = make("again_3");
  EXPECT_GT(AtomIndex(d), AtomIndex(c));
}

TEST_F(AtomGc, RegistrationCountsAndSaturates)
{
  TAGGED t = make("counted");
  ASSERT_EQ(VR_register_atom(t), 1);
  ASSERT_EQ(VR_register_atom(t), 1);
  // Two registrations less one leaves a count of 1, which is enough to keep an atom that nothing
  // else refers to.
  EXPECT_EQ(VR_unregister_atom(t), 1);
  prolog_garbage_collect_atoms(&w);
  EXPECT_TRUE(exists("counted")) << "one registration left";
  EXPECT_EQ(VR_unregister_atom(t), 1);
  EXPECT_EQ(atom_record(t)->refcount, 0);
  EXPECT_EQ(VR_unregister_atom(t), 1) << "unregistering at 0 still succeeds";
  EXPECT_EQ(atom_record(t)->refcount, 0) << "count went below zero";
  prolog_garbage_collect_atoms(&w);
  EXPECT_FALSE(exists("counted"));

  // At 255 the count sticks: the atom is pinned for good.
  TAGGED p = make("pinned");
  for (int i = 0; i < 300; ++i)
    VR_register_atom(p);
  EXPECT_EQ(atom_record(p)->refcount, 255);
  // Once the count has stuck at 255 it no longer tells how many registrations were made, so taking
  // one away must not lower it.
  VR_unregister_atom(p);
  EXPECT_EQ(atom_record(p)->refcount, 255);

  // A functor word registers its name.
  TAGGED f = make("as_functor");
  EXPECT_EQ(VR_register_atom(MakeFunctor(f, 2)), 1);
  EXPECT_EQ(atom_record(f)->refcount, 1);
}

TEST_F(AtomGc, RegistrationRefusesNonAtoms)
{
  TAGGED f = make("freed_soon");
  // Nothing refers to the atom, so its slot goes on the free list and f becomes a well-formed atom
  // word without an atom behind it.
  prolog_garbage_collect_atoms(&w);
  struct { TAGGED word; const char *what; } cases[] = {
      {MakeSmall_checked(3), "small integer"},
      {0x80000007u, "bit 31 set"},
      {PointerToTerm(heap.data()), "reference"},
      {MakeAtom(eglobal->atmtabsize + 5), "index beyond the table"},
      {f, "atom already collected"},
  };
  for (auto c : cases) {
    // Cleared before each call, so that the 11 checked afterwards was set by this call and not
    // left from the one before.
    vr_errno = 0;
    EXPECT_EQ(VR_register_atom(c.word), 0) << c.what;
    EXPECT_EQ(vr_errno, 11) << c.what;
    vr_errno = 0;
    EXPECT_EQ(VR_unregister_atom(c.word), 0) << c.what;
    EXPECT_EQ(vr_errno, 11) << c.what;
  }
}

TEST_F(AtomGc, AgcAtomIgnoresWordsOutsideTheTable)
{
  TAGGED f = make("gone");
  prolog_garbage_collect_atoms(&w);
  agc_atom(f);  // its slot is on the free list now
  // The table size is the first index past the end; the larger one below lies well beyond the next
  // page too. Both calls must return without reading a slot.
  agc_atom(MakeAtom(eglobal->atmtabsize));
  agc_atom(MakeAtom(eglobal->atmtabsize + 100000));
  expect_no_marks();
}

TEST_F(AtomGc, AgcMarginMovesTheLimit)
{
  std::uint32_t count = eglobal->atom_count;
  // The starting limit is the margin alone; the atoms already in the table are not added until a
  // collection recomputes it.
  ASSERT_EQ(eglobal->atom_count_limit, DEFAULT_AGC_MARGIN);
  std::int64_t runs = eglobal->stats.agc_count;

  // A first argument that does not unify changes nothing.
  EXPECT_EQ(call(prolog_agc_margin, {MakeSmall_checked(5), MakeSmall_checked(1)}), 0);
  EXPECT_EQ(eglobal->current_agcmargin, MakeSmall_checked(DEFAULT_AGC_MARGIN));
  EXPECT_EQ(eglobal->atom_count_limit, DEFAULT_AGC_MARGIN);

  TAGGED old = new_var();
  // The unbound first argument receives the old margin, and the limit moves by the difference
  // between new and old, here down by 1000.
  EXPECT_EQ(call(prolog_agc_margin, {old, MakeSmall_checked(9000)}), 1);
  EXPECT_EQ(deref(old), MakeSmall_checked(DEFAULT_AGC_MARGIN));
  EXPECT_EQ(eglobal->atom_count_limit, DEFAULT_AGC_MARGIN - 1000);
  EXPECT_EQ(eglobal->stats.agc_count, runs) << "no collection below the limit";

  // Pulling the limit below the count collects at once.
  make("collected_by_margin");
  // Chosen so that the limit drops to exactly count while the table holds count + 1 atoms. With a
  // count of 500 and a limit of 9000, shrink is 8500, the new margin is 500 and the limit becomes
  // 500, which 501 atoms exceed.
  std::int32_t shrink = static_cast<std::int32_t>(eglobal->atom_count_limit - count);
  EXPECT_EQ(call(prolog_agc_margin, {MakeSmall_checked(9000), MakeSmall_checked(9000 - shrink)}), 1);
  EXPECT_EQ(eglobal->stats.agc_count, runs + 1);
  EXPECT_FALSE(exists("collected_by_margin"));
  // The collection then replaces the shifted limit with the surviving count plus the new margin.
  EXPECT_EQ(eglobal->atom_count_limit, eglobal->atom_count + 9000 - shrink);

  // The limit never passes the table's capacity.
  EXPECT_EQ(call(prolog_agc_margin, {new_var(), MakeSmall_checked(5000000)}), 1);
  EXPECT_EQ(eglobal->atom_count_limit, MAX_ATOM_COUNT);
}

TEST_F(AtomGc, CreationCollectsOnceInitialized)
{
  VR_prolog_initialized = 1;
  // Creation takes no worker argument and collects on self, not on w. Words left in those
  // registers would be roots and could keep auto_1 or auto_2 alive.
  for (auto &t : self->term)
    t = 0;
  // Leave room for three more atoms before the limit.
  eglobal->atom_count_limit = eglobal->atom_count + 3;
  std::int64_t runs = eglobal->stats.agc_count;
  make("auto_1");
  make("auto_2");
  EXPECT_EQ(eglobal->stats.agc_count, runs);
  // The third creation brings the count up to the limit. No root refers to the new atom yet, so
  // creation has to hold it with a registration of its own during the collection and drop that
  // afterwards.
  TAGGED third = make("auto_3");
  EXPECT_EQ(eglobal->stats.agc_count, runs + 1) << "reaching the limit must collect";
  EXPECT_FALSE(exists("auto_1"));
  EXPECT_FALSE(exists("auto_2"));
  EXPECT_TRUE(exists("auto_3")) << "the atom being created was collected";
  EXPECT_EQ(atom_record(third)->refcount, 0) << "creation's protection left behind";
  EXPECT_EQ(eglobal->atom_count_limit, eglobal->atom_count + DEFAULT_AGC_MARGIN);
}

TEST_F(AtomGc, NoCollectionBeforeInitialization)
{
  // Both creations below reach or pass this limit, yet with VR_prolog_initialized at 0 neither may
  // collect.
  eglobal->atom_count_limit = eglobal->atom_count + 1;
  std::int64_t runs = eglobal->stats.agc_count;
  make("early_1");
  make("early_2");
  EXPECT_EQ(eglobal->stats.agc_count, runs);
  EXPECT_TRUE(exists("early_1"));
}

// Collecting every atom of a table used to halve the directory to zero
// buckets and corrupt it; it must stop at one bucket and stay usable.
TEST_F(AtomGc, EmptyingTheTableKeepsOneBucket)
{
  // The started table holds registered atoms that no collection frees. Restarting it empty makes
  // every atom created below collectable.
  deinit_atoms();
  init_atoms();
  char name[32];
  for (unsigned i = 0; i < 3000; ++i) {
    std::snprintf(name, sizeof name, "t%u", i);
    // The word 0 means failure and cannot be confused with the first atom: index 0 is encoded as
    // 7.
    ASSERT_NE(make(name), 0u);
  }
  // Without growth beyond one bucket, the collection would have nothing to shrink.
  ASSERT_GT(eglobal->atmhash.buckets, 1u);
  prolog_garbage_collect_atoms(&w);
  const linhash_dir &d = eglobal->atmhash;
  EXPECT_EQ(d.pop, 0u);
  EXPECT_EQ(eglobal->atom_count, 0u);
  EXPECT_EQ(d.buckets, 1u);
  EXPECT_EQ(d.splits, 0u);
  ASSERT_NE(d.segment[0], nullptr);
  EXPECT_EQ(d.segment[0][0], nullptr);
  for (unsigned s = 1; s < LINHASH_SEGMENTS; ++s)
    EXPECT_EQ(d.segment[s], nullptr) << "segment " << s << " not freed";
  // Still usable, and a second collection of an empty table is harmless.
  prolog_garbage_collect_atoms(&w);
  for (unsigned i = 0; i < 50; ++i) {
    std::snprintf(name, sizeof name, "u%u", i);
    ASSERT_NE(make(name), 0u);
  }
  EXPECT_TRUE(exists("u49"));
  EXPECT_EQ(eglobal->atom_count, 50u);
  // The new atoms take over freed indices, so a stale chain entry could still lead to an old text.
  EXPECT_FALSE(exists("t7"));
}

TEST_F(AtomGc, AtomModeSpacingClasses)
{
  double minus_one_half = -1.5;
  // The floats and the integers of magnitude 2^40 are built on the heap, so their sign has to come
  // from the boxed value, unlike that of a small integer.
  TAGGED neg_float = make_float(&w, minus_one_half);
  TAGGED pos_float = make_float(&w, 2.5);
  TAGGED neg_big = make_integer_term(&w, -(VR_int64(1) << 40));
  TAGGED pos_big = make_integer_term(&w, VR_int64(1) << 40);
  // Negative numbers get 2 on the left only, since their text begins with a symbol character but
  // ends in a digit. The empty atom is flagged both as symbol characters and as needing quotes;
  // its expected 1 shows that quoting is decided first.
  struct { TAGGED constant; int left, right; const char *what; } cases[] = {
      {MakeSmall_checked(-3), 2, 0, "-3"},
      {MakeSmall_checked(7), 0, 0, "7"},
      {neg_float, 2, 0, "-1.5"},
      {pos_float, 0, 0, "2.5"},
      {neg_big, 2, 0, "-2^40"},
      {pos_big, 0, 0, "2^40"},
      {MakeAtom(atom_plus_enum), 2, 2, "+"},
      {make("Abc"), 1, 1, "Abc"},
      {make("abc"), 0, 0, "abc"},
      {atom_nil, 4, 4, "[]"},
      {MakeAtom(atom_bang_enum), 4, 4, "!"},
      {MakeAtom(atom_empty_enum), 1, 1, "''"},
  };
  for (auto c : cases) {
    // Fresh variables for each case, since the previous call bound the last pair.
    TAGGED left = new_var(), right = new_var();
    ASSERT_EQ(call(prolog_atom_mode, {c.constant, left, right}), 1) << c.what;
    EXPECT_EQ(deref(left), MakeSmall_checked(c.left)) << "Left of " << c.what;
    EXPECT_EQ(deref(right), MakeSmall_checked(c.right)) << "Right of " << c.what;
  }
  EXPECT_EQ(call(prolog_atom_mode, {MakeSmall_checked(-3), MakeSmall_checked(2), MakeSmall_checked(0)}), 1);
  EXPECT_EQ(call(prolog_atom_mode, {MakeSmall_checked(-3), MakeSmall_checked(0), new_var()}), 0)
      << "a Left that does not match must fail";
  EXPECT_EQ(call(prolog_atom_mode, {MakeAtom(atom_plus_enum), new_var(), MakeSmall_checked(0)}), 0)
      << "a Right that does not match must fail";
}

TEST_F(AtomGc, ReplaceSuffix)
{
  // The suffix runs from the last dot of the last path component: "/a/b.c.d" loses only ".d", and
  // the dot in "dir.d/foo" does not count. A name that starts with its only dot is all suffix, so
  // ".profile" is replaced whole. Without a dot, the new suffix is appended and the old one is the
  // empty atom.
  struct { const char *path, *suffix, *new_path, *old_suffix; } cases[] = {
      {"foo.pl", ".po", "foo.po", ".pl"},
      {"foo", ".pl", "foo.pl", ""},
      {"dir.d/foo", ".pl", "dir.d/foo.pl", ""},
      {"/a/b.c.d", "", "/a/b.c", ".d"},
      {".profile", ".bak", ".bak", ".profile"},
      {"caf\xC3\xA9.txt", ".t\xC3\xA9", "caf\xC3\xA9.t\xC3\xA9", ".txt"},
  };
  for (auto c : cases) {
    TAGGED new_path = new_var(), old_suffix = new_var();
    ASSERT_EQ(call(prolog_replace_suffix, {make(c.path), make(c.suffix), new_path, old_suffix}), 1) << c.path;
    EXPECT_EQ(std::string(atom_name(deref(new_path))), c.new_path) << "NewPath of " << c.path;
    EXPECT_EQ(std::string(atom_name(deref(old_suffix))), c.old_suffix) << "OldSuffix of " << c.path;
  }
  EXPECT_EQ(call(prolog_replace_suffix, {make("x.pl"), make(".po"), make("x.pl"), new_var()}), 0)
      << "NewPath mismatch must fail";
  EXPECT_EQ(call(prolog_replace_suffix, {make("x.pl"), make(".po"), new_var(), make(".c")}), 0)
      << "OldSuffix mismatch must fail";
  // A path that is not an atom makes the call fail.
  EXPECT_EQ(call(prolog_replace_suffix, {MakeSmall_checked(1), make(".po"), new_var(), new_var()}), 0);
}

TEST_F(AtomGc, FullTableIsAFault)
{
  // The statement runs in a child process, so the forged count never reaches this process's table
  // or TearDown.
  EXPECT_DEATH(
      {
        eglobal->atom_count = MAX_ATOM_COUNT;
        make("one_too_many");
      },
      "the atom table is full");
}

} // namespace

} // namespace atom_gc_test
