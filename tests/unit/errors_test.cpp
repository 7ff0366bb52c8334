// The error record, raising errors into Prolog, fatal faults and the
// message printer.  Raising is seen through its registers and the
// choicepoint hook; the fixture gives the one worker a small heap-and-local
// area and a trail, and puts the worker, the atom table, the hooks and the
// abort point back afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "atoms.h"
#include "errors.h"
#include "memman.h"
#include "streams.h"
#include "support.h"
#include "terms.h"
#include "worker.h"

namespace errors_test {

namespace {

// One entry per call of the choicepoint hook. The vector's size shows how many times a raise
// called it, and the fields show with which worker and which kind of choicepoint.
struct hook_call {
  worker *w;
  int which;
};
std::vector<hook_call> hook_calls;
// Returns normally, so control comes back from a raise to the test, which can then read the
// registers.
void record_push(worker *w, int which) { hook_calls.push_back({w, which}); }

// Valid UTF-8 throughout, with no sequence cut at the end.
bool valid_utf8(const char *s) { return VR_from_os(s, 0) != nullptr; }

// gtest builds a new fixture object for each test, so the heap, local area and trail below last
// only that long. The worker outlives them and points into them in between, which is why its old
// bytes must be back before the object goes.
class ErrorsTest : public ::testing::Test {
protected:
  // Heap cells [0, 500), local cells [500, 1000): the local stack lies above
  // the heap, as in the engine.
  TAGGED area[1000];
  // Slot 0 is a filler and trail_top starts at slot 1, so the first binding a test trails shows up
  // in trail[1].
  TAGGED trail[64];
  vr_fli_info fli{};
  // Raw bytes with the worker's alignment: the image is taken and put back by memcpy, so no
  // constructor or assignment of worker runs.
  alignas(worker) unsigned char saved_self[sizeof(worker)];

  TAGGED *heap() { return area; }
  TAGGED *local() { return area + 500; }
  // An unbound variable is a cell that refers to itself. The returned reference is the cell's own
  // content.
  static TAGGED unbound(TAGGED *cell) { *cell = PointerToTerm(cell); return *cell; }
  static TAGGED atom(const char *text) { return init_atom_check(text, 0); }

  void SetUp() override
  {
    // The image comes first, before memman_init and init_atoms_once. TearDown also runs when one
    // of the assertions below fails, and by then it needs a complete image to copy back.
    std::memcpy(saved_self, static_cast<void *>(self), sizeof(worker));
    ASSERT_EQ(memman_init(), 0);
    ASSERT_TRUE(init_atoms_once());
    // A recognisable filler, so that a cell the code under test failed to write does not pass for
    // an expected term.
    for (TAGGED &c : area)
      c = 0xDEADBEEF;
    worker *w = self;
    // The ten cells below the top stand for an older part of the heap; a goal built in a test
    // starts at heap() + 10.
    w->global_top = heap() + 10;
    w->global_uncond = heap();
    w->local_top = local() + 300;
    w->local_uncond = local() + 200;
    w->stack_start = local();
    w->stack_end = area + 1000;
    w->heap_start = nullptr;
    trail[0] = 0;
    w->trail_top = trail + 1;
    // Starts at 1 so that a test can see vr_raise_errno_error set it to 0.
    fli.excp_flag = 1;
    w->fli_data = &fli;
    hook_calls.clear();
    vr_push_error_choicepoint = record_push;
    vr_set_abort_env(nullptr);
    VR_set_errprintf_hook(nullptr, nullptr);
  }
  void TearDown() override
  {
    vr_push_error_choicepoint = nullptr;
    vr_set_abort_env(nullptr);
    VR_set_errprintf_hook(nullptr, nullptr);
    deinit_atoms();
    // The worker's bytes go back last, so nothing that the calls above change in the worker
    // survives the test.
    std::memcpy(static_cast<void *>(self), saved_self, sizeof(worker));
  }

  // module:name(args...) as built, checked word by word.
  void expect_goal(TAGGED goal, const char *module, TAGGED inner)
  {
    // An ASSERT in a helper leaves only the helper: the calling test goes on. It is needed here
    // because TagToSTR on the next line requires a structure.
    ASSERT_TRUE(IsStructure(goal));
    const TAGGED *g = TagToSTR(goal);
    // The qualification takes three cells: the functor, the module atom and the inner goal. The
    // tests count on this size when they check global_top.
    EXPECT_EQ(g[0], functor_colon);
    EXPECT_EQ(g[1], atom(module));
    EXPECT_EQ(g[2], inner);
  }
};

// ---- Recording ----

struct truncation_case {
  const char *why;
  std::string message;
  // Bytes expected in the record, without the terminating zero.
  std::size_t kept;
};

std::string ascii(std::size_t n) { return std::string(n, 'a'); }

// The record keeps at most 2047 bytes and the terminator. When the cut would fall inside a UTF-8
// sequence, the whole sequence has to go, so up to three bytes fewer remain.
TEST_F(ErrorsTest, SaveErrorCutsLongMessagesOnACharacterBoundary)
{
  // Byte offsets count from 0, so offset 2046 is the last that fits. With 2046 letters and a
  // 2-byte character, the lead byte would fit at 2046 but its continuation at 2047 would not,
  // leaving 2046 bytes. With 2045 letters the same character fills 2045 and 2046 and stays, giving
  // 2047. The last case has no lead byte to stop at, so cutting back reaches the start.
  const truncation_case cases[] = {
    {"short message kept whole", "type error: foo", 15},
    {"2047 bytes fit exactly", ascii(2047), 2047},
    {"3000 ASCII bytes keep 2047", ascii(3000), 2047},
    {"2-byte char at 2046-2047 is dropped whole", ascii(2046) + "\xC3\xA9" + ascii(10), 2046},
    {"lead byte at 2047 is dropped", ascii(2047) + "\xC3\xA9" + ascii(10), 2047},
    {"3-byte char from 2046 is dropped whole", ascii(2046) + "\xE2\x82\xAC" + ascii(10), 2046},
    {"3-byte char from 2045 is dropped whole", ascii(2045) + "\xE2\x82\xAC" + ascii(10), 2045},
    {"4-byte char from 2044 is dropped whole", ascii(2044) + "\xF0\x9F\x98\x80" + ascii(10), 2044},
    {"2-byte char ending at 2046 is kept", ascii(2045) + "\xC3\xA9" + ascii(10), 2047},
    {"nothing but continuation bytes: empty", std::string(3000, '\x80'), 0},
  };
  for (const truncation_case &c : cases) {
    save_error(DOMAIN_ERROR, c.message.c_str(), MakeSmall_checked(7));
    EXPECT_EQ(std::strlen(g_error_msg_ienc), c.kept) << c.why;
    // Length and content are compared separately: the text must be an exact prefix of the message,
    // not merely of the right length.
    EXPECT_EQ(std::string(g_error_msg_ienc), c.message.substr(0, c.kept)) << c.why;
    EXPECT_EQ(g_error_type, DOMAIN_ERROR);
    EXPECT_EQ(g_culprit, MakeSmall_checked(7));
  }
}

// The second half passes the record's own buffer as the new message, so source and destination are
// the same memory and the text must survive the copy.
TEST_F(ErrorsTest, SaveErrorNullMessageAndReRecordingItsOwnMessage)
{
  save_error(TYPE_ERROR, nullptr, atom_nil);
  EXPECT_STREQ(g_error_msg_ienc, "INTERNAL ERROR");
  save_error(SYSTEM_ERROR, "again", atom_nil);
  save_error(SYSTEM_ERROR, g_error_msg_ienc, atom_nil);
  EXPECT_STREQ(g_error_msg_ienc, "again");
}

// ---- Building goals ----

TEST_F(ErrorsTest, BuildGoalOfArityZeroIsModuleColonAtom)
{
  // Read before the call, because the goal is built at the old heap top. With arity zero there is
  // no argument structure, and the top moves by the three qualification cells alone.
  TAGGED *top = self->global_top;
  const TAGGED goal = build_goal(self, "lists", "foo", 0);
  EXPECT_EQ(goal, MakeSTR(top));
  expect_goal(goal, "lists", atom("foo"));
  EXPECT_EQ(self->global_top, top + 3);
}

// A heap cell must not refer to the local stack, whose frames go away earlier. An unbound local
// therefore gets a fresh variable in the argument cell and is bound to it, while values and heap
// variables are copied as they are.
TEST_F(ErrorsTest, BuildGoalMovesLocalVariablesToTheHeap)
{
  worker *w = self;
  TAGGED *old_heap_var = heap() + 3;
  TAGGED *old_local = local() + 50;   // below local_uncond: older than the choicepoint
  TAGGED *new_local = local() + 250;  // above local_uncond: no trail entry
  TAGGED *bound_local = local() + 60;
  unbound(old_heap_var);
  unbound(old_local);
  unbound(new_local);
  *bound_local = MakeSmall_checked(42);
  w->term[0] = PointerToTerm(old_local);
  w->term[1] = PointerToTerm(old_heap_var);
  w->term[2] = PointerToTerm(bound_local);  // a chain to a value: the value
  w->term[3] = PointerToTerm(new_local);
  w->term[4] = PointerToTerm(old_local);    // the same variable again: shared
  w->term[5] = atom("x");

  TAGGED *h = w->global_top;
  const TAGGED goal = build_goal(w, "user", "p", 6);
  const TAGGED *args = h + 1;
  EXPECT_EQ(h[0], MakeFunctor(atom("p"), 6));
  expect_goal(goal, "user", MakeSTR(h));
  // Functor and six arguments make seven cells, and the qualification adds three: ten cells in
  // all.
  EXPECT_EQ(w->global_top, h + 7 + 3);

  EXPECT_EQ(args[0], PointerToTerm(&args[0])) << "a fresh heap variable";
  EXPECT_EQ(*old_local, PointerToTerm(&args[0])) << "the local is bound to it";
  EXPECT_EQ(args[1], PointerToTerm(old_heap_var)) << "older heap variables stay as they are";
  EXPECT_EQ(args[2], MakeSmall_checked(42));
  EXPECT_EQ(args[3], PointerToTerm(&args[3]));
  EXPECT_EQ(*new_local, PointerToTerm(&args[3]));
  // The first argument bound old_local to args[0], so following the fifth register's chain now
  // ends at args[0] and no second variable is made.
  EXPECT_EQ(args[4], PointerToTerm(&args[0])) << "a repeated variable keeps its sharing";
  EXPECT_EQ(args[5], atom("x"));

  ASSERT_EQ(w->trail_top, trail + 2) << "only the older local is trailed";
  EXPECT_EQ(trail[1], PointerToTerm(old_local));
}

// ---- Raising ----

TEST_F(ErrorsTest, RaiseErrorPlacesGoalArgumentAndCulprit)
{
  // The goal's argument is read from X0, which the raise then overwrites with the goal itself. The
  // register must be filled before the call, and the argument looked for on the heap afterwards.
  self->term[0] = atom("a");
  save_error(TYPE_ERROR, "m", MakeSmall_checked(9));
  TAGGED *h = self->global_top;
  raise_error("prolog", "atom_length", 1, 1);
  expect_goal(self->term[0], "prolog", MakeSTR(h));
  EXPECT_EQ(h[0], MakeFunctor(atom("atom_length"), 1));
  EXPECT_EQ(h[1], atom("a"));
  EXPECT_EQ(self->term[1], MakeSmall_checked(1));
  // The culprit is taken from the record, so save_error has to run before raise_error.
  EXPECT_EQ(self->term[2], MakeSmall_checked(9));
  ASSERT_EQ(hook_calls.size(), 1u);
  EXPECT_EQ(hook_calls[0].w, self);
  EXPECT_EQ(hook_calls[0].which, ERROR_CHPT_CERROR);
}

TEST_F(ErrorsTest, RaiseFuncErrorWrapsTheExpressionInEval)
{
  self->term[0] = MakeSmall_checked(1);
  self->term[1] = atom("b");
  TAGGED *h = self->global_top;
  // Cells from h on: 0 to 2 hold +(1, b), 3 to 5 its qualification, 6 and 7 '$eval' with its one
  // argument, and 8 to 10 the outer qualification that X0 refers to.
  raise_func_error("+", 2);
  // prolog:+(1, b) first, then '$eval'(that) and its qualification.
  const TAGGED expression = MakeSTR(h + 3);
  expect_goal(expression, "prolog", MakeSTR(h));
  EXPECT_EQ(h[0], MakeFunctor(atom("+"), 2));
  EXPECT_EQ(h[1], MakeSmall_checked(1));
  EXPECT_EQ(h[2], atom("b"));
  EXPECT_EQ(h[6], MakeFunctor(atom("$eval"), 1));
  EXPECT_EQ(h[7], expression);
  expect_goal(self->term[0], "prolog", MakeSTR(h + 6));
  EXPECT_EQ(self->term[1], MakeSmall_checked(1));
  ASSERT_EQ(hook_calls.size(), 1u);
  EXPECT_EQ(hook_calls[0].which, ERROR_CHPT_CERROR);
}

TEST_F(ErrorsTest, RaiseExceptionPutsTheTermInX0)
{
  raise_exception(atom("oops"));
  EXPECT_EQ(self->term[0], atom("oops"));
  ASSERT_EQ(hook_calls.size(), 1u);
  EXPECT_EQ(hook_calls[0].which, ERROR_CHPT_RAISE_EXCP);
}

// A null hook has to be tolerated: the registers are set and the call returns.
TEST_F(ErrorsTest, RaisingWithoutAnEmulatorOnlyPlacesRegisters)
{
  vr_push_error_choicepoint = nullptr;
  raise_exception(atom("oops"));
  EXPECT_EQ(self->term[0], atom("oops"));
}

TEST_F(ErrorsTest, ErrnoErrorMessages)
{
  // The syscall text "not supported" selects a shorter message without quotes or error text, which
  // is why two different errno values give the same result there.
  const struct {
    int e;
    const char *syscall;
    const char *message;
  } cases[] = {
    {ENOENT, "open", "open/4: 'open' failed: No such file or directory"},
    {123456, "read", "open/4: 'read' failed: errno=123456"},  // no system text
    {ENOENT, "not supported", "open/4 not supported"},        // errno ignored
    {EACCES, "not supported", "open/4 not supported"},
  };
  for (const auto &c : cases) {
    hook_calls.clear();
    fli.excp_flag = 1;
    TAGGED *h = self->global_top;
    vr_raise_errno_error(c.e, "open/4", c.syscall);
    EXPECT_STREQ(g_error_msg_ienc, c.message);
    EXPECT_EQ(g_error_type, 5);
    EXPECT_EQ(g_culprit, MakeSmall_checked(0));
    expect_goal(self->term[0], "prolog", atom(""));
    // The goal has arity zero, so the raise uses three cells. The heap top is not reset between
    // cases; each one builds above the last.
    EXPECT_EQ(self->global_top, h + 3);
    EXPECT_EQ(self->term[1], MakeSmall_checked(0));
    EXPECT_EQ(self->term[2], MakeSmall_checked(0));
    EXPECT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(fli.excp_flag, 0) << "the foreign call must report the error";
  }
}

// A formatted message longer than the record must still end on a character
// boundary: formatting may not cut a sequence in two.
TEST_F(ErrorsTest, ErrnoErrorLongNameIsCutOnACharacterBoundary)
{
  std::string name;
  // 1500 two-byte characters make 3000 bytes. The limit of 2047 falls after the lead byte of the
  // 1024th character, so 1023 whole characters remain, which is 2046 bytes. The name must stand at
  // the start of the message for these offsets to hold.
  for (int i = 0; i < 1500; ++i)
    name += "\xC3\xA9";
  vr_raise_errno_error(0, name.c_str(), "not supported");
  EXPECT_EQ(std::strlen(g_error_msg_ienc), 2046u);
  EXPECT_TRUE(valid_utf8(g_error_msg_ienc)) << "a sequence was cut";
}

TEST_F(ErrorsTest, StrerrorTextsAndItsOwnBuffer)
{
  save_error(TYPE_ERROR, "recorded", atom_nil);
  EXPECT_STREQ(vr_strerror(ENOENT), "No such file or directory");
  // A negative number has no system text and gets the same "errno=" form as an unknown positive
  // one.
  EXPECT_STREQ(vr_strerror(-3), "errno=-3");
  EXPECT_STREQ(g_error_msg_ienc, "recorded") << "asking for a text overwrote the record";
}

// ---- Built-ins ----

TEST_F(ErrorsTest, CerrorDataGivesTypeAndMessageAtom)
{
  // Type and message are unified with X0 and X1, so the call serves both to read the record and to
  // check given values. A message that is not valid UTF-8 cannot become an atom and is replaced by
  // a fixed text.
  const struct {
    const char *message;  // null: no message
    const char *atom_text;
  } cases[] = {
    {"permission denied \xC3\xA9", "permission denied \xC3\xA9"},
    {nullptr, "INTERNAL ERROR"},
    {"bad \xFF text", "unknown error"},
  };
  for (const auto &c : cases) {
    save_error(1537, c.message, atom_nil);
    self->term[0] = unbound(heap() + 100);
    self->term[1] = unbound(heap() + 101);
    ASSERT_TRUE(prolog_cerror_data(self));
    EXPECT_EQ(heap()[100], MakeSmall_checked(1537));
    EXPECT_EQ(heap()[101], atom(c.atom_text));
    // Reading it again gives the same.
    self->term[0] = MakeSmall_checked(1537);
    self->term[1] = atom(c.atom_text);
    EXPECT_TRUE(prolog_cerror_data(self));
  }
  // The record still holds type 1537 from the last case, so unification fails on the type.
  self->term[0] = MakeSmall_checked(1538);
  EXPECT_FALSE(prolog_cerror_data(self));
}

TEST_F(ErrorsTest, ErrorMessageOfCodes)
{
  const struct {
    // 64 bits wide, so that a code can differ from a known one in its high half alone.
    VR_int64 code;
    const char *text;
  } cases[] = {
    {-10600, "VRIO_E_NET_ERROR"},
    {-1, "VRIO_E_END_OF_FILE"},
    {-10002, "(unknown VRIO error)"},
    {-300000000, "(unknown VRIO error)"},          // boxed, one digit
    {-4294967297LL, "(unknown VRIO error)"},       // low 32 bits are -1: no aliasing
    {ENOENT, "No such file or directory"},
  };
  for (const auto &c : cases) {
    self->term[0] = make_integer_term(self, c.code);
    self->term[1] = unbound(heap() + 200);
    ASSERT_TRUE(prolog_error_message(self)) << c.code;
    // The name is printed only if the cell holds an atom; otherwise a failing case would take the
    // name of something that has none.
    EXPECT_EQ(heap()[200], atom(c.text)) << c.code << ": expected " << c.text << ", got "
                                          << (IsAtom(heap()[200]) ? atom_name(heap()[200]) : "?");
  }
  self->term[0] = atom("abc");
  self->term[1] = unbound(heap() + 200);
  EXPECT_FALSE(prolog_error_message(self)) << "a code that is no integer";
}

// ---- Fatal faults ----

TEST_F(ErrorsTest, FaultWithoutAbortPointPrintsAndExits255)
{
  // The statement runs in a child process, so the exit ends that child and the test program can
  // check its status and stderr.
  EXPECT_EXIT(VR_raise_fault("msg"), ::testing::ExitedWithCode(255), "\n! msg\n");
}

TEST_F(ErrorsTest, FaultReturnsToTheAbortPointOnce)
{
  // The jump needs this frame to be still active, so the buffer is installed and used within the
  // same test body.
  std::jmp_buf env;
  vr_set_abort_env(&env);
  // setjmp returns 0 when called directly and a second time, with 3, when the fault jumps back
  // here.
  const int jumped = setjmp(env);
  if (jumped == 0) {
    VR_raise_fault("the atom table is full");
    FAIL() << "VR_raise_fault returned";
  }
  EXPECT_EQ(jumped, 3);
  EXPECT_EQ(g_error_type, -1);
  EXPECT_EQ(g_culprit, atom_nil);
  EXPECT_STREQ(g_error_msg_ienc, "the atom table is full");
  // The abort point served once: the next fault ends the process.
  EXPECT_EXIT(VR_raise_fault("second"), ::testing::ExitedWithCode(255), "! second");
}

// vr_get_abort_err_ienc with the engine rebuilt by start-up's hook:
// startup_test.cpp (AnAbortAfterStartUpRebuildsTheWorker...).
TEST_F(ErrorsTest, AbortMessageWithoutAnEngineToRebuild)
{
  save_error(-1, "memman_reinit: internal error", atom_nil);
  EXPECT_STREQ(vr_get_abort_err_ienc(), "memman_reinit: internal error");
}

// ---- Message output ----

namespace {
int hook_flags;
std::string hook_text;
void *hook_data;
int capture(void *user_data, int flags, const char *format, std::va_list args)
{
  hook_data = user_data;
  hook_flags = flags;
  // Must be larger than the 5000-byte text below, or this buffer would cut it and the test would
  // blame errprintf.
  char buf[8192];
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  hook_text = buf;
  return n;
}
} // namespace

TEST_F(ErrorsTest, ErrprintfGoesToTheHookOrAfterANewlineToStderr)
{
  int cookie = 0;
  EXPECT_EQ(VR_set_errprintf_hook(capture, &cookie), nullptr);
  // The hook's return value is passed on: newline, "!", space, "x", space, "5" and newline are 7
  // characters.
  EXPECT_EQ(errprintf(3, "\n! %s %d\n", "x", 5), 7);
  EXPECT_EQ(hook_data, &cookie);
  EXPECT_EQ(hook_flags, 3);
  EXPECT_EQ(hook_text, "\n! x 5\n");
  std::string long_text(5000, 'z');
  errprintf(0, "%s", long_text.c_str());
  EXPECT_EQ(hook_text, long_text) << "long texts are not cut";

  // From here on no hook is set, so output goes to stderr. errprintf puts a newline in front of
  // its text, while vr_ttyprintf adds none, so the two texts follow each other directly.
  EXPECT_EQ(VR_set_errprintf_hook(nullptr, nullptr), capture) << "the previous hook comes back";
  ::testing::internal::CaptureStderr();
  errprintf(0, "warning %d", 7);
  vr_ttyprintf("[gc %s]", "done");
  vr_ttyflush();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\nwarning 7[gc done]");
}

TEST(OsText, FromOsAcceptsOnlyWellFormedUtf8)
{
  // The overlong forms would decode to values that have a shorter spelling: C1 BF to U+007F and E0
  // 80 AF to U+002F. ED A0 80 would be U+D800, the first surrogate, and F4 90 80 80 would be
  // U+110000, one past the last code point.
  const struct {
    const char *text;
    bool valid;
  } cases[] = {
    {"", true},
    {"plain", true},
    {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
    {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
    {"\x80", false},                    // stray continuation
    {"\xC3", false},                    // cut at the end
    {"\xE2\x82", false},
    {"\xC0\x80", false},                // overlong zero: internal spelling, not UTF-8
    {"\xC1\xBF", false},                // overlong
    {"\xE0\x80\xAF", false},            // overlong
    {"\xED\xA0\x80", false},            // surrogate
    {"\xF4\x90\x80\x80", false},        // above U+10FFFF
    {"\xFF", false},
  };
  for (const auto &c : cases) {
    const char *out = VR_from_os(c.text, 3);
    if (c.valid) {
      ASSERT_NE(out, nullptr) << "refused valid text";
      EXPECT_STREQ(out, c.text);
      EXPECT_NE(out, c.text) << "the result lives in the conversion's buffer";
    } else {
      // Names the case by its index, since the refused bytes themselves may not print.
      EXPECT_EQ(out, nullptr) << "accepted invalid text, case " << &c - cases;
    }
  }
  EXPECT_EQ(VR_from_os(nullptr, 3), nullptr);
}

} // namespace

} // namespace errors_test
