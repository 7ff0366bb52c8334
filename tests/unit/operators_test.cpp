// The operator table: the defaults, op/3's checks and error types (and
// that a refused op/3 changes nothing), and the reader and the canonical
// writer following the table as op/3 changes it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "errors.h"
#include "reader_fixture.h"

namespace operators_test {

namespace {

using Operators = ReaderFixture;

// Folds a lookup into one string, such as "500 yfx" for infix `-`, so a single comparison checks
// priority and type together and a mismatch prints both. A failed lookup gives "none", which lets
// the tests assert absence in the same way.
std::string describe(TAGGED name, op_class cls)
{
  op_def d;
  // `d` starts uninitialised, so it is read only after the lookup has succeeded.
  if (!op_lookup(name, cls, &d))
    return "none";
  return std::to_string(d.priority) + " " + atom_name(op_type_atom(d.type));
}

// Rows are keyed by name and class, because one name can hold a definition in several classes: `-`
// is 500 yfx as infix, 200 fy as prefix and absent as postfix.
TEST_F(Operators, DefaultTable)
{
  struct row {
    const char *name;
    op_class cls;
    const char *expected;
  } rows[] = {
      {":-", OP_INFIX, "1200 xfx"},   {":-", OP_PREFIX, "1200 fx"},   {"?-", OP_PREFIX, "1200 fx"},
      {"-->", OP_INFIX, "1200 xfx"},  {"dynamic", OP_PREFIX, "1150 fx"},
      {"meta_predicate", OP_PREFIX, "1150 fx"}, {";", OP_INFIX, "1100 xfy"}, {"|", OP_INFIX, "1100 xfy"},
      {"->", OP_INFIX, "1050 xfy"},   {"*->", OP_INFIX, "1050 xfy"},  {",", OP_INFIX, "1000 xfy"},
      {"\\+", OP_PREFIX, "900 fy"},   {"=..", OP_INFIX, "700 xfx"},   {"is", OP_INFIX, "700 xfx"},
      {"@>=", OP_INFIX, "700 xfx"},   {":", OP_INFIX, "550 xfy"},     {"-", OP_INFIX, "500 yfx"},
      {"xor", OP_INFIX, "500 yfx"},   {"//", OP_INFIX, "400 yfx"},    {"div", OP_INFIX, "400 yfx"},
      {">>", OP_INFIX, "400 yfx"},    {"**", OP_INFIX, "200 xfx"},    {"^", OP_INFIX, "200 xfy"},
      {"-", OP_PREFIX, "200 fy"},     {"\\", OP_PREFIX, "200 fy"},    {"foo", OP_INFIX, "none"},
      {"-", OP_POSTFIX, "none"},      {"is", OP_PREFIX, "none"},
  };
  for (const row &r : rows)
    EXPECT_EQ(describe(atom(r.name), r.cls), r.expected) << r.name << " class " << r.cls;
}

// op/3 on the arguments of a term read from text, e.g. "op(700, xfx, foo)".
struct op_call {
  int result;
  // Position of the argument blamed for a refusal, counted from 1; it stays 0 if `vr_op` does not
  // set it.
  int argno;
};

struct OpCalls : Operators {
  // Reads the text into a term and hands its arguments straight to `vr_op`. The text must be a
  // compound of three arguments without the closing full stop, which is added here.
  op_call call_op(const char *text)
  {
    open(std::string(text) + " .");
    EXPECT_EQ(next(), READ_OK) << text << ": " << r.message;
    // The arguments are taken from index 1, since cell 0 of the structure holds the functor.
    const TAGGED *a = TagToSTR(r.term);
    op_call c{0, 0};
    c.result = vr_op(a[1], a[2], a[3], &c.argno);
    return c;
  }
};

TEST_F(OpCalls, ErrorsAreRecordedWithTypeArgumentAndMessage)
{
  struct error_case {
    const char *call;
    int type;
    int argno;
    const char *message;
  } cases[] = {
      {"op(_, xfx, foo)", OP_ERR_INSTANTIATION, 1, ""},
      {"op(a, xfx, foo)", OP_ERR_TYPE_INTEGER, 1, "integer"},
      {"op(1.0, xfx, foo)", OP_ERR_TYPE_INTEGER, 1, "integer"},
      {"op(1201, xfx, foo)", OP_ERR_DOMAIN, 1, "operator_priority"},
      {"op(-1, xfx, foo)", OP_ERR_DOMAIN, 1, "operator_priority"},
      {"op(100000000000000000000, xfx, foo)", OP_ERR_DOMAIN, 1, "operator_priority"},
      {"op(700, _, foo)", OP_ERR_INSTANTIATION, 2, ""},
      {"op(700, 1, foo)", OP_ERR_TYPE, 2, "atom"},
      {"op(700, abc, foo)", OP_ERR_DOMAIN, 2, "operator_specifier"},
      {"op(700, xfx, _)", OP_ERR_INSTANTIATION, 3, ""},
      {"op(700, xfx, f(x))", OP_ERR_TYPE, 3, "list"},
      {"op(700, xfx, [a|b])", OP_ERR_TYPE, 3, "list"},
      {"op(700, xfx, [a|_])", OP_ERR_INSTANTIATION, 3, ""},
      {"op(700, xfx, [a, 1])", OP_ERR_TYPE, 3, "atom"},
      {"op(700, xfx, ',')", OP_ERR_PERMISSION, 3, "modify operator"},
      {"op(0, xfy, ',')", OP_ERR_PERMISSION, 3, "modify operator"},
      {"op(700, xfx, '|')", OP_ERR_PERMISSION, 3, "create operator"},
      {"op(1100, fy, '|')", OP_ERR_PERMISSION, 3, "create operator"},
      {"op(700, xfx, {})", OP_ERR_PERMISSION, 3, "create operator"},
      {"op(700, xf, =)", OP_ERR_PERMISSION, 3, "create operator"},  // = is infix
  };
  for (const error_case &c : cases) {
    // Overwrites the error left by the previous row. Neighbouring rows can expect the same error,
    // as the two "integer" ones do, so a refusal that recorded nothing could otherwise pass on
    // stale values.
    save_error(-99, "", atom_nil);
    const op_call got = call_op(c.call);
    EXPECT_EQ(got.result, 0) << c.call << " was accepted";
    EXPECT_EQ(g_error_type, c.type) << c.call;
    EXPECT_EQ(got.argno, c.argno) << c.call;
    EXPECT_STREQ(g_error_msg_ienc, c.message) << c.call;
  }
}

// The bad element comes last in both lists, so adding names while walking the list would leave
// `newop` defined. The first list fails on a type, the second on a permission.
TEST_F(OpCalls, RefusedListChangesNothing)
{
  ASSERT_EQ(call_op("op(700, xfx, [newop, 1])").result, 0);
  EXPECT_EQ(describe(atom("newop"), OP_INFIX), "none") << "the first name must not be half-added";
  ASSERT_EQ(call_op("op(700, xfx, [newop, ','])").result, 0);
  EXPECT_EQ(describe(atom("newop"), OP_INFIX), "none");
}

// The steps share one operator table, so their order matters: later expectations build on
// definitions made by earlier calls.
TEST_F(OpCalls, AcceptedCalls)
{
  EXPECT_EQ(call_op("op(1100, xfy, '|')").result, 1);
  EXPECT_EQ(call_op("op(1001, xfy, '|')").result, 1);
  // The second call replaced the 1100 entry instead of adding another in the same class.
  EXPECT_EQ(describe(atom("|"), OP_INFIX), "1001 xfy");
  EXPECT_EQ(call_op("op(0, xfy, '|')").result, 1);
  // Priority 0 removes the definition. This is allowed for `|`, while the error table above shows
  // it refused for the comma.
  EXPECT_EQ(describe(atom("|"), OP_INFIX), "none");
  EXPECT_EQ(call_op("op(700, xfx, [])").result, 1) << "an empty list names no operator";
  EXPECT_EQ(call_op("op(900, fy, [foo, bar])").result, 1);
  EXPECT_EQ(describe(atom("foo"), OP_PREFIX), "900 fy");
  EXPECT_EQ(describe(atom("bar"), OP_PREFIX), "900 fy");
  // A prefix and an infix definition live side by side.
  EXPECT_EQ(call_op("op(200, xfx, foo)").result, 1);
  EXPECT_EQ(describe(atom("foo"), OP_PREFIX), "900 fy");
  EXPECT_EQ(describe(atom("foo"), OP_INFIX), "200 xfx");
  // Removing one class leaves the other.
  EXPECT_EQ(call_op("op(0, fy, foo)").result, 1);
  EXPECT_EQ(describe(atom("foo"), OP_PREFIX), "none");
  EXPECT_EQ(describe(atom("foo"), OP_INFIX), "200 xfx");
}

TEST_F(OpCalls, ReaderAndWriterFollowTheTable)
{
  // A new infix operator.
  EXPECT_EQ(read_display("a ===> b."), "error: operator expected");
  ASSERT_EQ(call_op("op(700, xfx, ===>)").result, 1);
  // The display form shows the structure that was read, independent of operator notation.
  EXPECT_EQ(read_display("a ===> b."), "===>(a,b)");
  // Functional notation builds the term without infix syntax, so the next check concerns the
  // writer alone.
  open("===>(a, b).");
  ASSERT_EQ(next(), READ_OK);
  EXPECT_EQ(term_to_text(r.term), "a===>b");

  // Prefix operators, and an operator named by a list.
  ASSERT_EQ(call_op("op(900, fy, [foo, bar])").result, 1);
  // `fy` accepts an argument of its own priority, so `bar(x)` at 900 fits under `foo` at 900.
  EXPECT_EQ(read_display("foo bar x."), "foo(bar(x))");

  // Postfix operators.
  ASSERT_EQ(call_op("op(100, yf, ++)").result, 1);
  // `yf` likewise lets a postfix operator apply to a term of equal priority, which makes the two
  // nest.
  EXPECT_EQ(read_display("a ++ ++ ."), "++(++(a))");
  EXPECT_EQ(read_display("a ++ + b."), "+(++(a),b)");
  open("++(a).");
  ASSERT_EQ(next(), READ_OK);
  EXPECT_EQ(term_to_text(r.term), "a++");

  // Changing a priority changes the grouping.
  EXPECT_EQ(read_display("a - b * c."), "-(a,*(b,c))");
  ASSERT_EQ(call_op("op(600, yfx, *)").result, 1);
  // At 600 `*` binds more loosely than `-` at 500, so `a - b` is now grouped first.
  EXPECT_EQ(read_display("a - b * c."), "*(-(a,b),c)");
  open("-(a, *(b, c)).");
  ASSERT_EQ(next(), READ_OK);
  // The right side of a 500 yfx operator may have priority 499 at most, and `b*c` now has 600.
  EXPECT_EQ(term_to_text(r.term), "a-(b*c)") << "the writer must bracket by the new priorities";

  // Removing an operator: the infix use fails, the functional one stays.
  ASSERT_EQ(call_op("op(0, xfx, =)").result, 1);
  EXPECT_EQ(read_display("a = b."), "error: operator expected");
  EXPECT_EQ(read_display("=(a, b)."), "=(a,b)");
  open("=(a, b).");
  ASSERT_EQ(next(), READ_OK);
  EXPECT_EQ(term_to_text(r.term), "=(a,b)");

  // Back to the defaults.
  init_operators();
  // `=` is back and `===>` is gone, so the reset both restores removed defaults and drops added
  // operators.
  EXPECT_EQ(read_display("a = b."), "=(a,b)");
  EXPECT_EQ(read_display("a ===> b."), "error: operator expected");
}

TEST_F(Operators, CurrentOpsListsEveryDefinition)
{
  // Makes an unbound variable by hand: a heap cell that refers to itself, passed as the output
  // argument.
  w->term[0] = PointerToTerm(w->global_top);
  *w->global_top = w->term[0];
  // The top must move past the new cell before the call, or terms built on the heap would
  // overwrite the variable.
  ++w->global_top;
  ASSERT_EQ(prolog_current_ops(w), 1);
  int count = 0;
  bool comma = false, minus_prefix = false, minus_infix = false;
  // Cell 0 of a list pair is the head and cell 1 the tail. Both the start and each tail are
  // dereferenced, as either may be reached through a bound variable.
  for (TAGGED l = deref(w->term[0]); IsList(l); l = deref(TagToLST(l)[1]), ++count) {
    const std::string item = display(TagToLST(l)[0]);
    comma |= item == "op(1000,xfy,',')";
    minus_prefix |= item == "op(200,fy,-)";
    minus_infix |= item == "op(500,yfx,-)";
  }
  EXPECT_TRUE(comma && minus_prefix && minus_infix) << "missing default definitions";
  // A lower bound, so the test does not depend on the exact size of the default table.
  EXPECT_GE(count, 50);
}

TEST_F(Operators, PrologOpRaisesForTheRightArgument)
{
  open("op(700, foo, bar).");
  ASSERT_EQ(next(), READ_OK);
  const TAGGED *a = TagToSTR(r.term);
  // The predicate takes its arguments from `w->term`, and the raise later reuses the same three
  // slots for the error.
  w->term[0] = a[1];
  w->term[1] = a[2];
  w->term[2] = a[3];
  EXPECT_EQ(prolog_op(w), 0);
  // With no emulator the raise only places the registers: goal, argument, culprit.
  EXPECT_EQ(display(w->term[0]), ":(prolog,op(700,foo,bar))");
  // Argument 2 is blamed because `foo` is an atom but not an operator specifier; the priority 700
  // is valid.
  EXPECT_EQ(w->term[1], MakeSmall_checked(2));
  EXPECT_EQ(display(w->term[2]), "foo");
}

} // namespace

} // namespace operators_test
