// Compiled Prolog clauses run on the emulator: programs are consulted from
// text, queries are read from text and their solutions printed in order.
#include <gtest/gtest.h>

#include <pthread.h>

#include <sstream>
#include <string>
#include <vector>

#include "heavy_tests.h"
#include "compiler.h"
#include "code_walkers.h"
#include "disasm.h"
#include "initial_atoms.h"
#include "verifier.h"
#include "globref.h"
#include "operators.h"
#include "term_reader.h"
#include "term_text.h"
#include "tokenizer.h"
#include "wam_fixture.h"
#include "gc.h"
#include "stack_growth.h"
#include "verify_module.h"
#include "native_stack.h"

namespace compiler_test {

namespace {

struct CompilerTest : WamFixture {
  void SetUp() override
  {
    WamFixture::SetUp();
    init_operators();
    eglobal->current_double_quotes = MakeAtom(atom_codes_enum);
  }
  void TearDown() override
  {
    deinit_operators();
    eglobal->current_double_quotes = 0;
    WamFixture::TearDown();
  }

  // Consults text into user and runs the verifier over every clause the
  // compiler installed there.
  void consult(const char *text)
  {
    std::vector<std::string> errors;
    consult_text(w, text, module("user"), &errors);
    for (const std::string &e : errors)
      ADD_FAILURE() << "consult error: " << e;
    expect_clauses_verify(module("user"));
  }

  // Every solution of goal (text without the full stop), each written as
  // the goal term after it succeeded, at most limit.
  std::vector<std::string> solve(const std::string &goal_text, int limit = 100)
  {
    std::string text = goal_text + " .";
    text_source src;
    text_source_init(&src, text.c_str(), text.size());
    read_result r{};
    EXPECT_EQ(read_clause_term(w, &src.base, 0, &r), READ_OK) << r.message;
    TAGGED goal = deref(r.term);
    TAGGED name = IsAtom(goal) ? goal : FunctorName(TagToSTR(goal)[0]);
    int arity = IsAtom(goal) ? 0 : static_cast<int>(Arity(TagToSTR(goal)[0]));
    definition *d = insert_definition(module("user"), name, arity, 1);
    std::vector<std::string> out;
    // The goal is held in a global reference: the heap may move while the
    // query runs, and only roots are relocated.
    VR_globref held = VR_alloc_globrefs(1);
    held->term = goal;
    std::vector<TAGGED> args(256);
    for (int i = 0; i < arity; i++)
      args[i] = TagToSTR(goal)[1 + i];
    int res = query_open(w, &open_query, d, args.data());
    while (res == 1 && static_cast<int>(out.size()) < limit) {
      out.push_back(without_variable_numbers(term_to_text(held->term)));
      res = next();
    }
    EXPECT_NE(res, -1) << "uncaught exception in " << goal_text;
    close_query();
    VR_free_globrefs(held);
    return out;
  }
  using S = std::vector<std::string>;

};

TEST_F(CompilerTest, AppendEnumeratesSplitsInOrder)
{
  consult("app([], L, L).\n"
          "app([H|T], L, [H|R]) :- app(T, L, R).\n");
  EXPECT_EQ(solve("app(X, Y, [1,2,3])"),
            (S{"app([],[1,2,3],[1,2,3])", "app([1],[2,3],[1,2,3])", "app([1,2],[3],[1,2,3])",
               "app([1,2,3],[],[1,2,3])"}));
  EXPECT_EQ(solve("app([a], [b], Z)"), (S{"app([a],[b],[a,b])"}));
  EXPECT_EQ(solve("app([a], [b], [a,c])"), S{});
}

TEST_F(CompilerTest, NaiveReverseOfThirty)
{
  consult("app([], L, L).\n"
          "app([H|T], L, [H|R]) :- app(T, L, R).\n"
          "nrev([], []).\n"
          "nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).\n"
          "range(N, N, [N]) :- !.\n"
          "range(I, N, [I|T]) :- succ_(I, J), range(J, N, T).\n");
  // succ_ by table keeps the test free of arithmetic.
  std::string table;
  for (int i = 1; i < 30; i++)
    table += "succ_(" + std::to_string(i) + ", " + std::to_string(i + 1) + ").\n";
  consult(table.c_str());
  std::string fwd, rev;
  for (int i = 1; i <= 30; i++)
    fwd += (i > 1 ? "," : "") + std::to_string(i);
  for (int i = 30; i >= 1; i--)
    rev += (i < 30 ? "," : "") + std::to_string(i);
  EXPECT_EQ(solve("nrev([" + fwd + "], R)"), (S{"nrev([" + fwd + "],[" + rev + "])"}));
  EXPECT_EQ(solve("range(1, 30, L)"), (S{"range(1,30,[" + fwd + "])"}));
}

TEST_F(CompilerTest, MemberSolutionsAndVoids)
{
  consult("mem(X, [X|_]).\n"
          "mem(X, [_|T]) :- mem(X, T).\n");
  EXPECT_EQ(solve("mem(X, [a,f(b),3])"), (S{"mem(a,[a,f(b),3])", "mem(f(b),[a,f(b),3])", "mem(3,[a,f(b),3])"}));
  EXPECT_EQ(solve("mem(f(Y), [a,f(b),3])"), (S{"mem(f(b),[a,f(b),3])"}));
}

TEST_F(CompilerTest, NeckCutAndCutAfterCall)
{
  consult("first(X, [X|_]) :- !.\n"
          "first(X, [_|T]) :- first(X, T).\n"
          "c(1). c(2). c(3).\n"
          "once_c(X) :- c(X), !.\n"
          "pairs(X, Y) :- c(X), !, c(Y).\n"
          "t(X) :- c(X), X = 2, !.\n"
          "=(X, X).\n"
          "neg(X) :- c(X), !, fail.\n"
          "neg(_).\n");
  EXPECT_EQ(solve("first(X, [a,b])"), (S{"first(a,[a,b])"}));
  EXPECT_EQ(solve("once_c(X)"), (S{"once_c(1)"}));
  EXPECT_EQ(solve("pairs(X, Y)"), (S{"pairs(1,1)", "pairs(1,2)", "pairs(1,3)"}));
  EXPECT_EQ(solve("t(X)"), (S{"t(2)"}));
  EXPECT_EQ(solve("neg(1)"), S{});
  EXPECT_EQ(solve("neg(7)"), (S{"neg(7)"}));
}

// A million last calls whose environment is released each time (a local
// stack that grew per call would overflow).  Each step also builds a new
// digit list, so the heap and the choice block grow and move on the way:
// the query's goal and base choicepoint are found again after the moves.
TEST_F(CompilerTest, DeepLastCallRecursion)
{
  // Counts down in decimal digits (least significant first), without
  // arithmetic.
  consult("count([0,0,0,0,0,0,0]) :- !.\n"
          "count(D) :- dec(D, D1), count(D1).\n"
          "dec([D|T], [D1|T]) :- p(D, D1), !.\n"
          "dec([0|T], [9|T1]) :- dec(T, T1).\n"
          "p(1,0). p(2,1). p(3,2). p(4,3). p(5,4). p(6,5). p(7,6). p(8,7). p(9,8).\n");
  EXPECT_EQ(solve("count([2,0,0,0,0,0,0])"), (S{"count([2,0,0,0,0,0,0])"}));
  EXPECT_EQ(solve("dec([0,0,1], X)"), (S{"dec([0,0,1],[9,9,0])"}));
  EXPECT_EQ(solve("count([0,0,0,0,0,0,1])"), (S{"count([0,0,0,0,0,0,1])"}));
}

TEST_F(CompilerTest, FactsWithEveryKindOfConstant)
{
  consult("k(a, 1).\n"
          "k([], nil).\n"
          "k(123456789012345678901234567890, big).\n"
          "k(2.5, flt).\n"
          "k(f(x, [1, g(y)]), str).\n"
          "k(-7, neg).\n"
          "k(X, var).\n"
          "big(4294967296, -4294967296, 1.0e300).\n");
  EXPECT_EQ(solve("k(K, V)").size(), 7u);
  EXPECT_EQ(solve("k(123456789012345678901234567890, V)"),
            (S{"k(123456789012345678901234567890,big)", "k(123456789012345678901234567890,var)"}));
  EXPECT_EQ(solve("k(123456789012345678901234567891, V)"), (S{"k(123456789012345678901234567891,var)"}));
  EXPECT_EQ(solve("k(2.5, V)"), (S{"k(2.5,flt)", "k(2.5,var)"}));
  EXPECT_EQ(solve("k(f(x, [1, G]), V)"), (S{"k(f(x,[1,g(y)]),str)", "k(f(x,[1,_]),var)"}));
  EXPECT_EQ(solve("k(f(x, [2, G]), V)"), (S{"k(f(x,[2,_]),var)"}));
  EXPECT_EQ(solve("k(a, V)"), (S{"k(a,1)", "k(a,var)"}));
  EXPECT_EQ(solve("k(-7, V)"), (S{"k(-7,neg)", "k(-7,var)"}));
  EXPECT_EQ(solve("k(b, V)"), (S{"k(b,var)"}));
  EXPECT_EQ(solve("k([], nil)"), (S{"k([],nil)"}));
  EXPECT_EQ(solve("big(A, B, C)"), (S{"big(4294967296,-4294967296,1.0E+300)"}));
  EXPECT_EQ(solve("big(4294967296, -4294967296, C)").size(), 1u);
  EXPECT_EQ(solve("big(4294967297, B, C)"), S{});
}

TEST_F(CompilerTest, NestedStructuresInTheBody)
{
  consult("id(X, X).\n"
          "mk(A, B, T) :- id(f(g(A, [B, h(A)]), k(B), [A|B]), T).\n"
          "two(X, Y) :- id(X, p(Z)), id(Y, q(Z, r(Z))).\n");
  EXPECT_EQ(solve("mk(1, b, T)"), (S{"mk(1,b,f(g(1,[b,h(1)]),k(b),[1|b]))"}));
  EXPECT_EQ(solve("two(p(z), Y)"), (S{"two(p(z),q(z,r(z)))"}));
}

TEST_F(CompilerTest, RegisterConflictsInCalls)
{
  // Arguments swapped and reused: the compiler must move X0/X1 aside.
  consult("id3(A, B, C, A, B, C).\n"
          "swap(X, Y, A, B) :- id3(Y, X, f(X), A, B, _).\n"
          "rot(X, Y, Z, R) :- rot2(Y, Z, X, R).\n"
          "rot2(A, B, C, t(A, B, C)).\n");
  EXPECT_EQ(solve("swap(1, 2, A, B)"), (S{"swap(1,2,2,1)"}));
  EXPECT_EQ(solve("rot(1, 2, 3, R)"), (S{"rot(1,2,3,t(2,3,1))"}));
}

// A stretch that may write more heap than predicate entry guarantees
// starts with CHECK_HEAP; indexing still sees the first argument's test
// (a constant test goes first, a structure test follows the check).
TEST_F(CompilerTest, LargeStretchesCheckHeapRoomFirst)
{
  std::string list;
  for (int i = 0; i < 400; i++)
    list += (i ? "," : "") + std::to_string(i);
  consult(("h(k, [" + list + "]).\n"
           "h([x|T], T) :- id([" + list + "], T).\n"
           "h(f(Y), Y) :- small(Y), id([" + list + "], Y).\n"
           "id(X, X).\nsmall(_).\n").c_str());
  definition *h = insert_definition(module("user"), atom("h"), 2, 0);
  ASSERT_NE(h, nullptr);
  emul_info *c1 = h->proc.code.incoreinfo->clauses;
  emul_info *c2 = c1->next, *c3 = c2->next;
  EXPECT_EQ(INSN_OF(c1->emulcode[0]), GET_CONSTANT_X0Q);
  EXPECT_EQ(INSN_OF(c1->emulcode[4]), CHECK_HEAPQ);
  EXPECT_EQ(key_of_clause(c1), atom("k"));
  EXPECT_EQ(INSN_OF(c2->emulcode[0]), CHECK_HEAPQ);
  EXPECT_EQ(key_of_clause(c2), functor_list);
  // Only the stretch after the first call is large.
  EXPECT_EQ(INSN_OF(c3->emulcode[0]), GET_STRUCTURE_X0Q);
  bool checked_after_call = false;
  for (size_t i = 0; i + 1 < (emul_objsize(c3) - EMUL_INFO_HEADER) / 2; i++)
    if (INSN_OF(c3->emulcode[i]) == FIRSTCALL || INSN_OF(c3->emulcode[i]) == FIRSTCALLQ)
      for (size_t j = i; j < i + 12; j++)
        checked_after_call |= INSN_OF(c3->emulcode[j]) == CHECK_HEAPQ || INSN_OF(c3->emulcode[j]) == CHECK_HEAP;
  EXPECT_TRUE(checked_after_call);
  EXPECT_EQ(solve("h(k, L)").size(), 1u);
  EXPECT_EQ(solve("h([x|T], [0|_])").size(), 1u);
  EXPECT_EQ(solve("h(f(Y), [0,1|_])").size(), 1u);
  EXPECT_EQ(solve("h(z, _)").size(), 0u);
}

// A clause nested deeper than the machine stack allows is an error of its
// clause, never a crash; the clauses after it still load.  The reader
// reads any depth, and so does the compiler's building of a nested
// structure; its expression compiler refuses the long sum.
TEST_F(CompilerTest, TermsNestedTooDeeplyAreReported)
{
  const int n = 400000;
  std::string nested, sum;
  for (int i = 0; i < n; i++)
    nested += "f(";
  nested += "a";
  nested += std::string(n, ')');
  for (int i = 0; i < n; i++)
    sum += i ? "+1" : "1";
  std::string text = "p(X) :- X = " + nested + ".\nq(X) :- X is " + sum + ".\nok.\n";
  std::vector<std::string> errors;
  int installed = consult_text(w, text.c_str(), module("user"), &errors);
  EXPECT_EQ(installed, 2);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "line 2: clause nested too deeply");
}

// Terms built in a body have their inner terms built first, into
// registers freed afterwards in a fixed order: nested at several depths,
// big numbers as inner arguments, a list whose elements need more
// registers than a spine keeps (its rest built first), terms built in
// the conditions and branches of if-then-else.  A clause given up on
// inside a build (more registers than there are) leaves nothing behind
// for the clauses after it, which give the same answers as before it.
TEST_F(CompilerTest, BodyTermsBuildTheirInnerTermsFirst)
{
  std::string list, want_list;
  for (int i = 1; i <= 40; i++) {
    list += std::string(i > 1 ? ", " : "") + "g(" + std::to_string(i) + ", Y)";
    want_list += std::string(i > 1 ? "," : "") + "g(" + std::to_string(i) + ",b)";
  }
  const std::string clauses =
      "id(X, X).\n"
      "nest(Y, Z) :- id(f(g(Y), h(g(Y), k(1, [Y|Y])), [a, b|c], 2.5, 123456789012345, s(s(s(Y)))), Z).\n"
      "spine(Y, Z) :- id([" + list + "], Z).\n"
      "cond(Y, Z) :- ( id(p(q(Y), r(Y)), p(q(a), W)) -> Z = yes(W, u(v(Y))) ; id(no(n(Y), 1.5), Z) ).\n";
  // A call of arity 200 leaves 56 registers above its arguments, and f's
  // inner terms want 100 of them at once.
  std::string many = "big :- wide(f(";
  for (int i = 0; i < 100; i++)
    many += "g(" + std::to_string(i) + "), ";
  many += "end)";
  for (int i = 1; i < 200; i++)
    many += ", _";
  many += ").\n";
  const struct {
    const char *goal;
    S want;
  } cases[] = {
      {"nest(b, Z)", {"nest(b,f(g(b),h(g(b),k(1,[b|b])),[a,b|c],2.5,123456789012345,s(s(s(b)))))"}},
      {"spine(b, Z)", {"spine(b,[" + want_list + "])"}},
      {"cond(a, Z)", {"cond(a,yes(r(a),u(v(a))))"}},
      {"cond(b, Z)", {"cond(b,no(n(b),1.5))"}},
  };
  consult(clauses.c_str());
  for (const auto &c : cases)
    EXPECT_EQ(solve(c.goal), c.want) << c.goal;
  std::vector<std::string> errors;
  EXPECT_EQ(consult_text(w, (many + clauses).c_str(), module("user"), &errors), 4);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "line 1: clause needs too many registers");
  for (const auto &c : cases)
    EXPECT_EQ(solve(c.goal), c.want) << c.goal << " after the clause given up on";
}

// The small writer stops where its thread's stack runs low ("..." for the
// rest), whatever the stack's size: the reserve it keeps scales with the
// stack, and a stack no bigger than the least reserve refuses any nesting
// instead of overflowing.  (The main thread's small stack is the ulimit
// run of CompilerTest.TermsNestedTooDeeplyAreReported in CMakeLists.txt.)
TEST_F(CompilerTest, TermTextOnSmallThreadStacksCutsDeepTerms)
{
  const int n = 100000;
  heap_overflow(w, 2 * n + 100, 0);
  TAGGED *start = w->global_top;
  TAGGED *h = start;
  const TAGGED f = MakeFunctor(init_atom_check("f", 0), 1);
  for (int i = 0; i < n; i++, h += 2) {
    h[0] = f;
    h[1] = i + 1 < n ? MakeSTR(h + 2) : atom("a");
  }
  w->global_top = h;
  struct job {
    TAGGED term;
    std::string text;
  };
  for (const std::size_t stack : {std::size_t{32} << 10, std::size_t{256} << 10, std::size_t{1} << 20}) {
    job j{MakeSTR(start), {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *p) -> void * {
                    job *jp = static_cast<job *>(p);
                    jp->text = term_to_text(jp->term);
                    return nullptr;
                  },
                  &j),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    if (stack <= native_stack_reserve_built(stack)) {
      EXPECT_EQ(j.text, "...") << stack;
    } else {
      EXPECT_EQ(j.text.rfind("f(f(f(", 0), 0u) << stack;
      EXPECT_NE(j.text.find("(...)"), std::string::npos) << stack;
    }
  }
  w->global_top = start;
}

// A clause whose code is larger than a clause record can state (23 bits
// of size) is a load error of that clause, never installed with its size
// cut short; the clause after it still loads.  A chain of additions just
// over the limit (a list of 1,500,000 atoms is refused the same way, by
// the same check, but takes minutes to compile in the sanitizer build).
TEST_F(CompilerTest, ClausesTooLargeForARecordAreRefused)
{
  SKIP_SIZE_ONLY_CASE_UNDER_SANITIZERS("the code builder's boundary test covers the refusal");
  std::string sum = "x(a";
  for (int i = 1; i < 430000; i++)
    sum += "+a";
  sum += ").\nsmall(1).\n";
  std::vector<std::string> errors;
  const std::ptrdiff_t mark = w->global_top - w->heap_start;
  int installed = consult_text(w, sum.c_str(), module("user"), &errors);
  w->global_top = w->heap_start + mark;
  EXPECT_EQ(installed, 1) << "the clause after it must still load";
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "line 1: clause too large: its code needs 8600008 bytes, a clause holds at most 8388607");
  definition *x = insert_definition(module("user"), atom("x"), 1, 0);
  EXPECT_TRUE(x == nullptr || predtyp(x) == ENTER_UNDEFINED) << "the clause was installed";
  EXPECT_EQ(solve("small(1)").size(), 1u);
}

// A source file with bytes that are no characters (a NUL, Latin-1 text,
// a cut-short sequence, ...): each is reported with its line and value, the
// clause holding it is not loaded, and loading goes on with the next one;
// a byte in a comment only is reported.
TEST_F(CompilerTest, BadBytesInASourceFileAreReportedAndLoadingGoesOn)
{
  const std::string path = std::string(TRELIX_UNIT_FIXTURES) + "/bad_bytes.pl";
  std::vector<std::string> errors;
  ASSERT_EQ(consult_file(w, path.c_str(), module("user"), &errors), 6);
  const std::vector<std::string> expected = {
      path + ":5: syntax error: invalid byte 0x00 (NUL)",
      path + ":7: syntax error: invalid byte 0xe9 (not UTF-8 text)",
      path + ":9: syntax error: invalid byte 0xc3 (not UTF-8 text)",
      path + ":11: syntax error: invalid byte 0xff (not UTF-8 text)",
      path + ":12: invalid byte 0x80 (not UTF-8 text) in a comment or layout",
      path + ":14: syntax error: invalid byte 0xfe (not UTF-8 text)",
      path + ":17: invalid byte 0xff (not UTF-8 text) in a comment or layout",
  };
  EXPECT_EQ(errors, expected);
  EXPECT_EQ(solve("good(_)"), (std::vector<std::string>{"good(1)", "good(2)", "good(3)", "good(4)", "good(5)",
                                                         "good(6)"}));
  for (const char *name : {"nul", "latin1", "cut_short", "code", "last"}) {
    definition *d = insert_definition(module("user"), atom(name), 1, 0);
    EXPECT_TRUE(d == nullptr || predtyp(d) == ENTER_UNDEFINED) << name << "/1 was loaded";
  }
}

// An overlong form is no character: C0 A7 would spell a quote and close
// the atom it stands in; it is a bad byte instead, as a UTF-8 stream
// finds it, and the clause is not loaded.
TEST_F(CompilerTest, OverlongUtf8InASourceIsABadByte)
{
  std::vector<std::string> errors;
  consult_text(w, "a('x\xC0\xA7').\nb('\xE0\x80\xA7').\nc(2).\n", module("user"), &errors);
  EXPECT_EQ(errors, (std::vector<std::string>{"line 1: syntax error: invalid byte 0xc0 (not UTF-8 text)",
                                              "line 2: syntax error: invalid byte 0xe0 (not UTF-8 text)"}));
  for (const char *name : {"a", "b"}) {
    definition *d = insert_definition(module("user"), atom(name), 1, 0);
    EXPECT_TRUE(d == nullptr || predtyp(d) == ENTER_UNDEFINED) << name << "/1 was loaded";
  }
  EXPECT_EQ(solve("c(_)"), S{"c(2)"});
}

// Errors are reported with their lines, and the rest of the text still
// loads: a syntax error, an unknown directive, a non-callable goal, a
// redefined control construct.
TEST_F(CompilerTest, LoadErrorsAreReportedWithTheirLines)
{
  std::vector<std::string> errors;
  int n = consult_text(w, "p :- (a ; b).\nr(.\n:- no_such_directive(s/1).\nq :- 3.\n(a, b).\nok.\n", module("user"), &errors);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].rfind("line 2: syntax error", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1], "line 3: unknown directive: no_such_directive(s/1)");
  EXPECT_EQ(errors[2], "line 4: goal is not callable: 3");
  EXPECT_EQ(errors[3], "line 5: cannot redefine the control construct ,/2");
}

// include/1 reads another file in place of the directive: its clauses
// come in order with the including file's, its operators hold on, its
// errors name its own file and line, nested names are found from its own
// directory, and a cycle of includes is refused instead of recursing.
TEST_F(CompilerTest, IncludedFilesLoadInPlace)
{
  const std::string dir = std::string(TRELIX_UNIT_FIXTURES);
  const std::string path = dir + "/include_main.pl";
  std::vector<std::string> errors;
  ASSERT_GE(consult_file(w, path.c_str(), module("user"), &errors), 0);
  const std::vector<std::string> expected = {
      dir + "/include/part.pl:4: syntax error",
      dir + "/include/loop_b.pl:2: file includes itself: " + dir + "/include/loop_a.pl",
  };
  ASSERT_EQ(errors.size(), expected.size());
  EXPECT_EQ(errors[0].rfind(expected[0], 0), 0u) << errors[0];
  EXPECT_EQ(errors[1], expected[1]);
  EXPECT_EQ(solve("inc(X)"), (S{"inc(main1)", "inc(part)", "inc(nested)", "inc(main2)"}));
  EXPECT_EQ(solve("main1 <=> nested"), (S{"main1<=>nested"}));
  EXPECT_EQ(solve("loop(X)"), (S{"loop(b)"}));
}

// Loading while the compiling flag is profiledcode: predicates of the
// profiled kinds whose clauses start with BUMP_ENTRYQ and BUMP_COUNTERQ
// and start every further straight-line stretch (after a call that
// returns, each alternative of a choice block) with a BUMP_COUNTER; the
// code runs as compact code does, passes the verifier (consult), and the
// counters of naive reverse of 30 match the hand count.
TEST_F(CompilerTest, ProfiledCodeShapeAndCounts)
{
  const TAGGED saved = eglobal->current_compiling;
  eglobal->current_compiling = MakeAtom(atom_profiledcode_enum);
  consult("app([], L, L).\n"
          "app([H|T], L, [H|R]) :- app(T, L, R).\n"
          "nrev([], []).\n"
          "nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).\n"
          "alt(X, Y) :- ( X == a -> k(1, Y) ; X == b -> k(2, Y) ; k(3, Y) ).\n"
          "k(X, X).\n"
          "m(1).\n"
          "m(2).\n");
  eglobal->current_compiling = saved;
  // A call that no clause can take enters the canned pfailcode, which
  // counts an entry (a call, no choicepoint) and fails.
  const std::uint32_t calls0 = code_word(pfailcode + 1), chpts0 = code_word(pfailcode + 3),
                      next0 = code_word(pfailcode + 7);
  EXPECT_EQ(solve("m(3)"), S{});
  EXPECT_EQ(code_word(pfailcode + 1), calls0 + 1);
  EXPECT_EQ(code_word(pfailcode + 3), chpts0);
  EXPECT_EQ(code_word(pfailcode + 7), next0 + 1);
  std::string fwd, rev;
  for (int i = 1; i <= 30; i++) {
    fwd += (i > 1 ? "," : "") + std::to_string(i);
    rev += (i > 1 ? "," : "") + std::to_string(31 - i);
  }
  EXPECT_EQ(solve("nrev([" + fwd + "], R)"), (S{"nrev([" + fwd + "],[" + rev + "])"}));
  EXPECT_EQ(solve("alt(b, Y)"), (S{"alt(b,2)"}));
  EXPECT_EQ(solve("alt(c, Y)"), (S{"alt(c,3)"}));

  struct counts {
    int calls, choicepoints;
  };
  auto clauses = [&](const char *name, int arity) {
    definition *d = insert_definition(module("user"), init_atom_check(name, 0), arity, 0);
    std::vector<emul_info *> out;
    if (d == nullptr)
      return out;
    EXPECT_TRUE(predtyp(d) == ENTER_PROFILEDCODE || predtyp(d) == ENTER_PROFILEDCODE_INDEXED) << name;
    incore_info *info = d->proc.code.incoreinfo;
    emul_info *end = *info->clauses_tail;
    for (emul_info *c = info->clauses; c != end; c = c->next)
      out.push_back(c);
    return out;
  };
  auto gathered = [](emul_info *c) {
    int calls = 0, choicepoints = 0, instructions = 0;
    wam_gather_counters(c, &calls, &choicepoints, &instructions);
    return counts{calls, choicepoints};
  };
  // nrev/2 clause 2 runs for each of the 30 elements, clause 1 once; app/3
  // clause 1 ends each of the 30 appends, clause 2 runs 0 + 1 + ... + 29
  // times.  Every call has its first argument bound: no choicepoints.
  const std::vector<emul_info *> nrev = clauses("nrev", 2), app = clauses("app", 3);
  ASSERT_EQ(nrev.size(), 2u);
  ASSERT_EQ(app.size(), 2u);
  const counts want[] = {{1, 0}, {30, 0}, {30, 0}, {435, 0}};
  const emul_info *which[] = {nrev[0], nrev[1], app[0], app[1]};
  for (int i = 0; i < 4; i++) {
    const counts got = gathered(const_cast<emul_info *>(which[i]));
    EXPECT_EQ(got.calls, want[i].calls) << "clause " << i;
    EXPECT_EQ(got.choicepoints, want[i].choicepoints) << "clause " << i;
  }
  for (emul_info *c : app)
    wam_reset_counters(c);
  EXPECT_EQ(gathered(app[1]).calls, 0);

  for (const char *name : {"app", "nrev", "alt"}) {
    for (emul_info *c : clauses(name, std::string(name) == "app" ? 3 : 2)) {
      std::istringstream text(disasm_clause(c));
      std::vector<std::string> lines;
      for (std::string line; std::getline(text, line);)
        lines.push_back(line);
      ASSERT_GE(lines.size(), 3u) << name;
      EXPECT_NE(lines[0].find("BUMP_ENTRYQ"), std::string::npos) << name << ": " << lines[0];
      EXPECT_NE(lines[1].find("BUMP_COUNTERQ"), std::string::npos) << name << ": " << lines[1];
      for (std::size_t i = 0; i + 1 < lines.size(); i++) {
        const std::string &l = lines[i];
        const bool returns = l.find(" CALL") != std::string::npos || l.find("FIRSTCALL") != std::string::npos ||
                             l.find("INITCALL") != std::string::npos;
        if (returns) {
          EXPECT_NE(lines[i + 1].find("BUMP_COUNTER"), std::string::npos) << name << ": after " << l;
        }
      }
    }
  }
}

// Trail entries, read newest first the way the collector reads them, that
// name a heap word at or above top: a bound cell, a mutable or a clean-up.
int trail_entries_at_or_above(worker *w, const TAGGED *top)
{
  int n = 0;
  auto on_heap_above = [&](const TAGGED *c) { return c >= top && c < w->stack_start; };
  for (TAGGED *p = w->trail_top; p > w->trail_start + 1;) {
    const TAGGED t = p[-1];
    if (trail_ends_mutable(t)) {
      p -= TRAIL_MUTABLE_WORDS;
      n += on_heap_above(TagToSTR(p[0])) ? 1 : 0;
      continue;
    }
    p--;
    if (trail_is_binding(t))
      n += on_heap_above(TagToRef(t)) ? 1 : 0;
    else if (trail_is_cleanup(t))
      n += on_heap_above(TagToLST(t)) ? 1 : 0;
  }
  return n;
}

// The loader gives back the heap each clause used, also after the queries
// it ran for the clause (an expansion hook, the adding of a dynamic
// clause), which it closes rather than undoes: the trail entries those
// pushed must go with the heap.  Left there, a later trail tidying reads
// the words they name (reused meanwhile) and writes a mutable's stamp into
// one of them.  The hooks here bind their result and update a mutable of
// their own after a choicepoint (a value-trailed entry).
TEST_F(CompilerTest, TrailKeepsNoEntryAboveTheHeapALoadGivesBack)
{
  std::vector<std::string> errors;
  consult_text(w,
               "'$expand_term'(T, _, [T]) :- create_mutable(0, M), (true ; true), update_mutable(1, M), !.\n"
               "'$load_dynamic_clause'(_, _, _) :- create_mutable(0, M), (true ; true), update_mutable(1, M), !.\n",
               eglobal->prolog_module, &errors);
  ASSERT_EQ(errors, std::vector<std::string>{});
  const struct {
    const char *what;
    const char *text;
  } cases[] = {
      {"expansion hook", "term_expansion(_, _) :- fail.\nexpanded(1).\nexpanded(2).\n"},
      {"dynamic clause", ":- dynamic(dyn/1).\ndyn(1).\ndyn(2).\n"},
  };
  for (const auto &c : cases) {
    consult_text(w, c.text, module("user"), &errors);
    EXPECT_EQ(errors, std::vector<std::string>{}) << c.what;
    EXPECT_EQ(trail_entries_at_or_above(w, w->global_top), 0) << c.what;
  }
}

// The collector on, with no margin (every heap overflow collects) and a
// collection at every thousandth heap check too: whether a load of a few
// thousand cells collects must not hang on the heap size or the flags a
// test run before in the same process left.  All three are put back.
struct CollectorRunning {
  TAGGED mode = eglobal->current_gcmode;
  TAGGED margin = eglobal->current_gcmargin;
  gc_torture_settings torture = gc_torture;
  CollectorRunning()
  {
    eglobal->current_gcmode = MakeAtom(atom_on_enum);
    eglobal->current_gcmargin = MakeSmall_checked(0);
    gc_torture = {1000, 0, false, 1000, 0, false};
  }
  ~CollectorRunning()
  {
    eglobal->current_gcmode = mode;
    eglobal->current_gcmargin = margin;
    gc_torture = torture;
  }
};

// A directive or an initialization goal that fails after building a long
// list, collecting the heap meanwhile (the collector installed as at
// start-up), is reported with its text (an initialization goal at the end
// of the file), and the clauses after it load.
TEST_F(CompilerTest, GoalFailingAfterALongListIsReported)
{
  const stack_gc_hooks saved = gc_hooks;
  const CollectorRunning collector;
  install_gc_hooks();
  const struct {
    const char *goal;
    const char *error;
  } cases[] = {
      {":- build.", "line 4: directive failed: build"},
      {":- initialization((mk(20000, L), L = [_|_], fail)).",
       "line 5: initialization goal failed: mk(20000,_),_=[_|_],fail"},
  };
  const std::int64_t collections = eglobal->stats.gc_count;
  for (const auto &c : cases) {
    std::vector<std::string> errors;
    const std::string text = std::string("mk(0, []) :- !.\n"
                                         "mk(N, [N|L]) :- N1 is N - 1, mk(N1, L).\n"
                                         "build :- mk(20000, _), fail.\n") +
                             c.goal + "\nafter(1).\n";
    consult_text(w, text.c_str(), module("user"), &errors);
    ASSERT_EQ(errors.size(), 1u) << c.goal;
    EXPECT_EQ(without_variable_numbers(errors[0]), c.error);
    EXPECT_EQ(solve("after(X)"), (S{"after(1)"}));
  }
  EXPECT_GT(eglobal->stats.gc_count, collections) << "the goals ran without a collection";
  gc_hooks = saved;
}

// A collection asked for directly once a load is over (as a test or an
// embedding program may) starts from the choicepoints there are then: the
// segment choicepoint that the load's own collections left belonged to a
// query the load has closed since.
TEST_F(CompilerTest, CollectionAfterALoadThatCollectedStartsFromTheLiveChoicepoints)
{
  const stack_gc_hooks saved = gc_hooks;
  const CollectorRunning collector;
  install_gc_hooks();
  const std::int64_t collections = eglobal->stats.gc_count;
  std::vector<std::string> errors;
  consult_text(w,
               "mk(0, []) :- !.\n"
               "mk(N, [N|L]) :- N1 is N - 1, mk(N1, L).\n"
               "build :- mk(20000, _), fail.\n"
               ":- build.\n"
               "after(1).\n",
               module("user"), &errors);
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_GT(eglobal->stats.gc_count, collections) << "the load ran without a collection: " << errors[0];
  for (int round = 0; round < 2; round++) {
    GarbageCollect(w);
    EXPECT_EQ(gc_proofread(1), 0) << "round " << round;
    EXPECT_EQ(solve("after(X)"), (S{"after(1)"})) << "round " << round;
  }
  gc_hooks = saved;
}

} // namespace
} // namespace compiler_test
