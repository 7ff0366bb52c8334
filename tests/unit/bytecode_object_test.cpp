// The compiler's installation built-ins: $make_bytecode_object/4 must lay
// out the same clause record as the code builder for the same code, reject
// items that would write outside the record or break the canonical form of
// inline numbers, and $compiled_clause/4 must install only clause records
// that it made and has not installed yet, into compiled predicates only.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "atoms.h"
#include "code_builder.h"
#include "datadefs.h"
#include "indexing.h"
#include "initial_atoms.h"
#include "modules.h"
#include "predicates.h"
#include "terms.h"
#include "wamsup.h"
#include "worker_fixture.h"

namespace bytecode_object_test {

namespace {

// Drives the two built-ins through the worker's argument registers and checks the clause records
// and predicate tables they leave behind. A test builds its item terms on the heap with the
// fixture's helpers and hands them to make(), which yields a record registered as pending. From
// there a record goes one of two ways: compiled() installs it in a predicate, which takes it out
// of the registry, or free_clause() forgets it and returns its memory. The layout tests compare
// such a record with one that code_builder assembles from the same instructions.
constexpr TAGGED A(std::uint32_t e) { return MakeAtom(e); }

struct BytecodeObject : WorkerFixture {
  TAGGED file = 0;
  // The order matters: the file atom needs the atom table, and source info is switched on so that
  // lineno items reach add_table_comp when a test sets it.
  void SetUp() override
  {
    WorkerFixture::SetUp();
    ASSERT_EQ(init_atoms_once(), 1);
    ASSERT_NE(init_modules(), 0);
    file = init_atom_check("lib.pl", 0);
    eglobal->current_source_info = A(atom_on_enum);
  }
  // Undoes SetUp in reverse. The hook and the source info live in the shared engine record, so
  // they are cleared here or the next test would inherit them.
  void TearDown() override
  {
    eglobal->add_table_comp = nullptr;
    eglobal->current_source_info = 0;
    deinit_modules();
    deinit_atoms();
    WorkerFixture::TearDown();
  }

  // Heap terms.
  TAGGED put(std::initializer_list<TAGGED> words)
  {
    // Writes the words at the heap top without a bounds check. Nested terms are arguments, so they
    // are complete before this call starts and lie below p; the words of two terms never
    // interleave. Boxed numbers are made the same way, with BOX_INT2 or BOX_FLOAT as first and
    // last word.
    TAGGED *p = w->global_top;
    for (TAGGED x : words)
      *w->global_top++ = x;
    return MakeSTR(p);
  }
  TAGGED s1(std::uint32_t name, TAGGED a) { return put({MakeFunctor(A(name), 1), a}); }
  TAGGED s2(TAGGED name, TAGGED a, TAGGED b) { return put({MakeFunctor(name, 2), a, b}); }
  TAGGED var()
  {
    // An unbound variable is a cell that refers to itself, so the value returned is also the
    // reference through which a built-in can bind it.
    TAGGED *p = w->global_top++;
    *p = PointerToTerm(p);
    return *p;
  }
  TAGGED list(std::initializer_list<TAGGED> items)
  {
    std::vector<TAGGED> v(items);
    TAGGED l = atom_nil;
    // Builds from the last item to the first, because each cell needs its finished tail: for {a,
    // b} the cell of b gets the tail atom_nil, then the cell of a points at it.
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
      TAGGED *c = w->global_top;
      w->global_top += 2;
      c[0] = *it;
      c[1] = l;
      l = MakeLST(c);
    }
    return l;
  }
  static TAGGED sm(int v) { return MakeSmall_checked(v); }
  TAGGED o(int insn) { return s1(atom_o_enum, sm(insn)); }
  TAGGED spec(const char *name, int arity) { return s2(A(atom_slash_enum), init_atom_check(name, 0), sm(arity)); }

  // Calls $make_bytecode_object(Size, Items, File, Ref); the clause or null.
  emul_info *make(int size, TAGGED items)
  {
    // The built-in answers by binding this variable, so the result is read with deref() after the
    // call. Size counts bytes, whereas code_builder::size() counts halfwords; callers double the
    // latter.
    const TAGGED ref = var();
    w->term[0] = sm(size);
    w->term[1] = items;
    w->term[2] = file;
    w->term[3] = ref;
    if (!prolog_make_bytecode_object(w))
      return nullptr;
    const TAGGED r = deref(ref);
    EXPECT_TRUE(IsSmall(r)) << "a clause reference is a small integer";
    // The reference is the record's address plus 3, the tag of a small integer, so taking 3 off
    // gives the pointer back.
    return reinterpret_cast<emul_info *>(r - 3);
  }
  // Calls $compiled_clause(Spec, Ref, _, Info).
  int compiled(TAGGED spec_, TAGGED ref, TAGGED info)
  {
    w->term[0] = spec_;
    w->term[1] = ref;
    w->term[2] = var();
    w->term[3] = info;
    return prolog_compiled_clause(w);
  }
  TAGGED info(int ix, TAGGED key) { return s2(init_atom_check("ix", 0), sm(ix), key); }
  definition *compiled_pred(const char *name, int arity)
  {
    // Leaves a compiled predicate without clauses in the type-in module, which is where the
    // Name/Arity specs of these tests are looked up.
    definition *d = insert_definition(eglobal->typein_mod, init_atom_check(name, 0), arity, 1);
    redefine_predicate(d, ENTER_COMPACTCODE);
    return d;
  }
  static void expect_same_record(const emul_info *got, const emul_info *want)
  {
    // The sizes must agree before the loop, or it would read past the shorter record. Every byte
    // counts, the header included: the code starts at byte 16, so byte 20 is reported as halfword
    // 2 and byte 8 as halfword -4, hence the signed cast.
    ASSERT_EQ(emul_objsize(got), emul_objsize(want));
    const auto *g = reinterpret_cast<const unsigned char *>(got);
    const auto *x = reinterpret_cast<const unsigned char *>(want);
    for (std::uint32_t i = 0; i < emul_objsize(want); i++)
      ASSERT_EQ(g[i], x[i]) << "records differ at byte " << i << " (code halfword " << (static_cast<int>(i) - 16) / 2 << ")";
  }
  static void free_clause(emul_info *c)
  {
    // The registry entry goes first so that no pending reference outlives the memory. Use this
    // only for a clause that was not installed; an installed one is linked into its predicate.
    forget_pending_clause(c);
    checkdealloc(c, emul_objsize(c), mm_code(MM_BIN_EMUL_INFO));
  }
};

TEST_F(BytecodeObject, SameRecordAsTheCodeBuilder)
{
  const TAGGED f = init_atom_check("f", 0);
  // Creates g/2 beforehand, so the builder's EXECUTE operand and the emul_entry(g/2) item name the
  // same definition.
  definition *callee = parse_definition(spec("g", 2), eglobal->typein_mod);
  ASSERT_NE(callee, nullptr);
  code_builder b;
  // The builder is given the plain opcodes and picks the Q form itself where a word operand would
  // otherwise be misaligned. GET_STRUCTURE_X0 sits at halfword 0, so it needs a pad and its
  // operand lies at 2-3; EXECUTE falls on halfword 25, so its operand is aligned at 26 without
  // one.
  b.emit(GET_STRUCTURE_X0, {cb::f(MakeFunctor(f, 2))});
  b.emit(UNIFY_X_VARIABLE, {cb::x(3)});
  b.emit(UNIFY_LARGE, {cb::large_int(1LL << 40)});
  b.emit(EQUAL_TO, {cb::else_to(elsecode)});
  b.emit(BINOP_ADD_IMM, {cb::l(-5)});
  b.emit(GET_X_VALUE_PROCEED, {cb::x(1), cb::x(2)});
  b.emit(EXECUTE, {cb::def(callee)});
  emul_info *want = b.finish(failcode, 0, file);

  const TAGGED big = put({BOX_INT2, 0, 256, BOX_INT2});   // 2^40
  // Here the padding is explicit: each Q opcode is followed by sm(0). The lineno item, the plain
  // atom and the variable in the middle must take no room, otherwise the items after them would
  // shift and the last would not fit in the 56 bytes.
  const TAGGED items = list({
      o(GET_STRUCTURE_X0Q), sm(0), s1(atom_functor_enum, spec("f", 2)),
      o(UNIFY_X_VARIABLE), s1(atom_x_enum, sm(3)),
      o(UNIFY_LARGEQ), sm(0), s2(A(atom_large_enum), big, var()),
      o(EQUAL_TOQ), sm(0), A(atom_else_enum),
      o(BINOP_ADD_IMMQ), sm(0), s1(atom_long_enum, sm(-5)),
      s1(atom_lineno_enum, sm(12)), init_atom_check("comment", 0), var(),
      o(GET_X_VALUE_PROCEED), s1(atom_x_enum, sm(1)), s1(atom_x_enum, sm(2)),
      o(EXECUTE), s1(atom_emul_entry_enum, spec("g", 2)),
  });
  emul_info *got = make(static_cast<int>(2 * b.size()), items);
  ASSERT_NE(got, nullptr);
  expect_same_record(got, want);
  EXPECT_EQ(got->next, nullptr);
  EXPECT_EQ(got->elsecode, failcode);
  EXPECT_EQ(got->filename, file);
  EXPECT_EQ(pending_clause_of_word(clause_ref(got)), got);
  free_clause(got);
  checkdealloc(want, emul_objsize(want), mm_code(MM_BIN_EMUL_INFO));
}

TEST_F(BytecodeObject, ChoiceBlocksRefsAndVariableItems)
{
  code_builder b;
  cb_label l1 = b.new_label(), l2 = b.new_label();
  b.emit(EQUAL_TO, {cb::else_to(l2)});     // halfwords 0-3
  b.choice_block(1, {l1, l2});             // head 4-11, nodes 12-27
  b.bind(l1);
  b.emit(PROCEED);                         // 28
  b.bind(l2);
  b.emit(UNIFY_Y_VARIABLE, {cb::y(2)});    // 29-30
  b.emit(PROCEED);                         // 31
  emul_info *want = b.finish(failcode, 0, file);
  ASSERT_EQ(b.size(), 32u) << "the layout this test assumes";

  // Offsets in items are bytes, twice the builder's halfwords: l1 at 28 becomes 56 and l2 at 29
  // becomes 58, which ref(59) reaches by rounding down. The arguments of try are offset, arity and
  // alternative number; number 1 writes the 16-byte head as well as its own 16-byte node, number 2
  // only a node.
  const TAGGED items = list({
      o(EQUAL_TOQ), sm(0), s1(atom_ref_enum, sm(59)),   // odd offsets round down
      put({MakeFunctor(A(atom_try_enum), 3), sm(56), sm(1), sm(1)}),
      put({MakeFunctor(A(atom_try_enum), 3), sm(58), sm(1), sm(2)}),
      o(PROCEED),
      o(UNIFY_Y_VARIABLE), s1(atom_y_enum, sm(2)),
      o(PROCEED),
  });
  emul_info *got = make(64, items);
  ASSERT_NE(got, nullptr);
  // In-clause addresses differ between two records: compare with the
  // builder's code placed where the built-in's record lies.
  const std::vector<INSN> image = b.image(PointerToTerm(got->emulcode));
  // Only the code is replaced; the header of want stays as finish() made it and is still compared.
  std::memcpy(want->emulcode, image.data(), 2 * image.size());
  expect_same_record(got, want);
  free_clause(got);
  checkdealloc(want, emul_objsize(want), mm_code(MM_BIN_EMUL_INFO));

  // The remaining one-halfword items.
  struct tc {
    TAGGED item;
    INSN code;
  } cases[] = {
      {s1(atom_y_enum, sm(3)), 20},          {s1(atom_value_enum, sm(3)), 20},
      {s1(atom_variable_enum, sm(3)), 21},   {s1(atom_unsafe_value_enum, sm(3)), 22},
      {A(atom_void_enum), 3},                {sm(1234), 1234},
  };
  // Each item must fill exactly one halfword of a 2-byte record. value(3) has the code of y(3),
  // 20; variable(3) is one higher and unsafe_value(3) two higher.
  for (const tc &c : cases) {
    emul_info *r = make(2, list({c.item}));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->emulcode[0], c.code);
    free_clause(r);
  }
}

TEST_F(BytecodeObject, LineNumbersGoToTheSourceTable)
{
  // Static, so that the lambda can reach it without capturing anything; it is cleared because it
  // would keep its contents if the test ran again.
  static std::vector<std::pair<std::uintptr_t, long>> seen;
  seen.clear();
  eglobal->add_table_comp = [](void *code, TAGGED, long line) {
    seen.push_back({reinterpret_cast<std::uintptr_t>(code), line});
  };
  // The four halfwords before lineno take 8 bytes. Going back 4 gives offset 4, which rounds down
  // to 0, the start of the code.
  emul_info *c = make(8, list({o(NOP), sm(4), sm(0), sm(0), s1(atom_lineno_enum, sm(3))}));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, reinterpret_cast<std::uintptr_t>(c->emulcode)) << "4 bytes back, rounded down to 8";
  EXPECT_EQ(seen[0].second, 3);
  free_clause(c);
  eglobal->current_source_info = A(atom_off_enum);
  c = make(2, list({s1(atom_lineno_enum, sm(9))}));
  EXPECT_EQ(seen.size(), 1u) << "source_info off records nothing";
  free_clause(c);
}

// Fault: large(T, _) with a small integer T used to box it as a one-digit
// integer, a second representation of that integer.  An L operand holds a
// boxed number only; the item now fails, and so does a non-number.
TEST_F(BytecodeObject, LargeItemTakesBoxedNumbersOnly)
{
  struct tc {
    const char *why;
    TAGGED t;
    bool ok;
  } cases[] = {
      {"small integer", sm(5), false},
      {"atom", A(atom_void_enum), false},
      {"non-number structure", spec("f", 1), false},
      {"two-digit integer", put({BOX_INT2, 0, 1, BOX_INT2}), true},
      {"float", put({BOX_FLOAT, 0, 0x3FF00000, BOX_FLOAT}), true},
  };
  for (const tc &c : cases) {
    // The 18 bytes are the opcode and its pad (4), the number (12) and the trailing sm(77) (2). A
    // number takes three words in code, its header and two data words; the closing header of the
    // heap form is not copied, which is why the offset is 6 halfwords and 77 lands in halfword 8.
    emul_info *r = make(18, list({o(UNIFY_LARGEQ), sm(0), s2(A(atom_large_enum), c.t, var()), sm(77)}));
    EXPECT_EQ(r != nullptr, c.ok) << c.why;
    if (r != nullptr) {
      EXPECT_EQ(large_insn_offset(r->emulcode + 2), 6u) << c.why;
      EXPECT_EQ(r->emulcode[8], 77) << c.why << ": the next item goes right after the number";
      EXPECT_EQ(code_word(r->emulcode + 2), TagToSTR(c.t)[0]);
      free_clause(r);
    }
  }
}

// Unsafe input: items must stay inside the Size bytes, offsets inside the
// clause, and try items must continue the block they extend.
TEST_F(BytecodeObject, ItemsThatWouldWriteOutsideTheRecordFail)
{
  // Sizes are chosen so that one check decides each case: fail needs a 4-byte word where 2 bytes
  // are left, a large number needs 12 where there are 4, and the first try needs 32 where there
  // are 8. In the odd-halfword case, sm(0) moves the try to halfword 1 with plenty of room left.
  struct tc {
    const char *why;
    int size;
    TAGGED items;
  } cases[] = {
      {"halfword past the end", 2, list({sm(1), sm(2)})},
      {"word past the end", 2, list({A(atom_fail_enum)})},
      {"large past the end", 4, list({s2(A(atom_large_enum), put({BOX_INT2, 0, 1, BOX_INT2}), var())})},
      {"ref outside the clause", 8, list({s1(atom_ref_enum, sm(10))})},
      {"negative ref", 8, list({s1(atom_ref_enum, sm(-2))})},
      {"try head past the end", 8, list({put({MakeFunctor(A(atom_try_enum), 3), sm(0), sm(1), sm(1)})})},
      {"try 2 without a head", 64, list({put({MakeFunctor(A(atom_try_enum), 3), sm(0), sm(1), sm(2)})})},
      {"try at an odd halfword", 64, list({sm(0), put({MakeFunctor(A(atom_try_enum), 3), sm(0), sm(1), sm(1)})})},
      {"arity 256", 64, list({put({MakeFunctor(A(atom_try_enum), 3), sm(0), sm(256), sm(1)})})},
      {"o of a non-integer", 8, list({s1(atom_o_enum, A(atom_void_enum))})},
      {"unknown structure", 8, list({s1(atom_true_enum, sm(1))})},
      {"emul_entry of a non-spec", 8, list({s1(atom_emul_entry_enum, sm(1))})},
      {"negative size", -2, atom_nil},
  };
  for (const tc &c : cases)
    EXPECT_EQ(make(c.size, c.items), nullptr) << c.why;
  // Lists, other atoms and variables emit nothing.
  emul_info *r = make(2, list({list({sm(1)}), A(atom_true_enum), var(), sm(7)}));
  // The 7 in halfword 0 shows that the three items before it used no space. An unknown atom such
  // as true is skipped, while the structure true(1) in the table above makes the call fail.
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->emulcode[0], 7);
  free_clause(r);
}

TEST_F(BytecodeObject, CompiledClauseInstalls)
{
  definition *p = compiled_pred("p", 1);
  const TAGGED a = init_atom_check("a", 0);
  // p(a): GET_CONSTANT_X0Q a, PROCEED; ix given as bit 1 only.
  emul_info *c = make(10, list({o(GET_CONSTANT_X0Q), sm(0), s1(atom_tagged_enum, a), o(PROCEED)}));
  ASSERT_NE(c, nullptr);
  // 0x03 sets bits 0 and 1; completing the group of bits 1, 2 and 4 gives 0x17.
  ASSERT_EQ(compiled(spec("p", 1), clause_ref(c), info(0x03, a)), 1);
  EXPECT_EQ(emul_ix(c), 0x17u) << "bits 1, 2 and 4 go together";
  EXPECT_EQ(p->proc.code.incoreinfo->clauses, c);
  EXPECT_EQ(predtyp(p), ENTER_COMPACTCODE_INDEXED);
  sw_on_key_node *n = incore_gethash(p->proc.code.incoreinfo->othercase, a);
  EXPECT_EQ(n->key, a);
  // A hit in the hash table has already matched the first argument with a, so entry skips the get
  // instruction and its operand, 4 halfwords, and starts at PROCEED.
  EXPECT_EQ(n->value.code, c->emulcode + 4);
  // A structure key is its functor word; a var key is 0 (every key).
  const TAGGED g1 = MakeFunctor(init_atom_check("g", 0), 1);
  emul_info *c2 = make(2, list({o(PROCEED)}));
  ASSERT_EQ(compiled(spec("p", 1), clause_ref(c2), info(0x16, put({g1, sm(0)}))), 1);
  EXPECT_EQ(incore_gethash(p->proc.code.incoreinfo->othercase, g1)->key, g1);
  EXPECT_EQ(pending_clause_of_word(clause_ref(c2)), nullptr) << "installed clauses leave the registry";
}

// Fault: a predicate whose type is not compiled used to "succeed doing
// nothing", dropping the clause while reporting success.
TEST_F(BytecodeObject, CompiledClauseFailsForNonCompiledPredicates)
{
  // Exists but is interpreted, whereas undefined_one has no definition made by this test; both
  // must be refused without using up the clause, since the same c is installed further down.
  definition *dyn = insert_definition(eglobal->typein_mod, init_atom_check("d", 0), 1, 1);
  redefine_predicate(dyn, ENTER_INTERPRETED);
  emul_info *c = make(2, list({o(PROCEED)}));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(compiled(spec("d", 1), clause_ref(c), info(31, var())), 0) << "dynamic predicate";
  EXPECT_EQ(compiled(spec("undefined_one", 1), clause_ref(c), info(31, var())), 0) << "undefined predicate";
  EXPECT_EQ(pending_clause_of_word(clause_ref(c)), c) << "a refused clause stays available";
  // ... and may still be installed where it belongs.
  definition *p = compiled_pred("ok", 1);
  EXPECT_EQ(compiled(spec("ok", 1), clause_ref(c), info(31, var())), 1);
  // With a single clause whose key is a variable, the variable case enters that clause directly at
  // its first instruction.
  EXPECT_EQ(p->proc.code.incoreinfo->varcase, c->emulcode);
}

// Fault: clause references from Prolog were trusted.  Only a record made by
// $make_bytecode_object and not installed yet is accepted, once.
TEST_F(BytecodeObject, CompiledClauseValidatesReferences)
{
  definition *p = compiled_pred("v", 1);
  emul_info *c = make(2, list({o(PROCEED)}));
  ASSERT_NE(c, nullptr);
  // The first three references are well-formed small integers, so a tag check alone would let them
  // through; they can only be refused by looking them up among the pending records. The last two
  // are not small integers.
  struct tc {
    const char *why;
    TAGGED ref;
  } cases[] = {
      {"arbitrary small integer", sm(4096)},
      {"a definition's address + 3", definition_word(p)},
      {"a clause address + 11", clause_ref(c) + 8},
      {"an atom", A(atom_void_enum)},
      {"an unbound variable", var()},
  };
  for (const tc &k : cases)
    EXPECT_EQ(compiled(spec("v", 1), k.ref, info(31, var())), 0) << k.why;
  EXPECT_EQ(p->proc.code.incoreinfo->clauses, nullptr) << "nothing was installed";
  ASSERT_EQ(compiled(spec("v", 1), clause_ref(c), info(31, var())), 1);
  EXPECT_EQ(compiled(spec("v", 1), clause_ref(c), info(31, var())), 0) << "installing twice would loop the chain";
  EXPECT_EQ(p->proc.code.incoreinfo->clauses, c);
  // A pending record has a null next. Installed as the only clause, it holds 1 instead, so the
  // field tells the two states apart.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c->next), 1u) << "one clause";
  // Malformed Info.
  emul_info *d = make(2, list({o(PROCEED)}));
  EXPECT_EQ(compiled(spec("v", 1), clause_ref(d), A(atom_void_enum)), 0) << "Info not a structure";
  EXPECT_EQ(compiled(spec("v", 1), clause_ref(d), info(512, var())), 0) << "ix out of range";
  EXPECT_EQ(compiled(sm(3), clause_ref(d), info(31, var())), 0) << "Spec not Name/Arity";
  free_clause(d);
}

} // namespace

} // namespace bytecode_object_test
