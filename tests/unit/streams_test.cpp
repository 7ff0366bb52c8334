// The stream layer's internals, on a runtime brought up by the production
// start-up (without the library's Prolog code, which these tests do not
// need): counting and push-back, stream creation and its refusals, the
// standard slots and what closing does to them, the registry, array and
// formatted output, the line-flushed autoflush, interrupts, file-name
// expansion and paths, operating-system handles, the clause patching of
// $save_stream_position and its checks, waiting for streams (with its
// deadline), the tokenizer reading a stream, and the loader's text source
// decoding UTF-8 as a UTF-8 stream does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "atoms.h"
#include "codesio.h"
#include "datadefs.h"
#include "errors.h"
#include "file_names.h"
#include "initial_atoms.h"
#include "instance.h"
#include "memman.h"
#include "modules.h"
#include "compiler.h"
#include "predicates.h"
#include "runtime_fixture.h"
#include "scratch_dir.h"
#include "streams.h"
#include "support.h"
#include "terms.h"
#include "tokenizer.h"

namespace streams_test {

namespace {

// Each test brings up its own runtime and scratch directory. Streams and global terms made in a
// test therefore belong to that runtime, and a test that swaps a standard slot works on its own
// set.
struct Streams : ::testing::Test {
  worker *w = nullptr;
  scratch_dir scratch;
  std::string dir;

  void SetUp() override
  {
    w = start_runtime_without_library();
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use w without
    // checking it; TearDown still runs.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(scratch.make("streams_test"));
    dir = scratch.dir;
  }
  void TearDown() override
  {
    // The reverse of SetUp: the runtime goes first, and then the directory in which its streams
    // may have had files.
    take_runtime_down();
    EXPECT_TRUE(scratch.remove());
  }

  std::string path(const char *name) const { return scratch.path(name); }

  // A text input stream over the characters of `text`.
  static VR_stream *string_stream(const char *text)
  {
    // EXPECT is used because a fatal assertion cannot stand in a function that returns a value. If
    // the creation fails, the caller gets the null pointer.
    VR_stream *s = nullptr;
    EXPECT_EQ(VR_stream_from_string(text, &s), 1);
    return s;
  }

  // A code-list stream (text, line-flushed) open both ways, and its
  // device's contents.
  VR_stream *code_stream()
  {
    // One cell is taken from the top of the global stack and made to refer to itself, so it is an
    // unbound variable. The built-in binds it to the new stream's term. The empty list in term[0]
    // means that there is nothing to read at first.
    TAGGED *h = w->global_top;
    w->term[0] = atom_nil;
    w->term[1] = PointerToTerm(h);
    *h = PointerToTerm(h);
    w->global_top = h + 1;
    w->term[2] = MakeSmall_checked(0x68);
    EXPECT_EQ(prolog_stream_from_codes(w), 1);
    // term[1] now leads to the stream term, which is turned back into a pointer. The caller closes
    // the stream.
    VR_stream *s = stream_to_ptr(w->term[1], SM_ANY, 0);
    EXPECT_NE(s, nullptr);
    return s;
  }

  // Reads up to the first negative code and leaves that code out. An error ends the loop just as
  // the end of file does, so callers compare the contents or the size. The end itself is consumed,
  // which also changes the item count.
  static std::vector<int> drain(VR_stream *s)
  {
    std::vector<int> out;
    for (;;) {
      const int c = vr_get_code_helper(s, 0);
      if (c < 0)
        return out;
      out.push_back(c);
    }
  }

  static void counts(VR_stream *s, std::int64_t *items, std::int64_t *lines, std::int64_t *pos)
  {
    // A fatal assertion leaves this helper but not the test that called it, so after a failure the
    // caller goes on with whatever its three variables hold.
    ASSERT_EQ(VR_get_stream_counts(s, items, lines, pos, 0), VRIO_S_NOERR);
  }
};

// ---- Counting and pushing back ----

TEST_F(Streams, CountsCharactersLinesAndLinePositionAndPushesOneBack)
{
  VR_stream *s = string_stream("ab\ncd");
  for (int expected : {'a', 'b', '\n', 'c', 'd'})
    ASSERT_EQ(vr_get_code_helper(s, 0), expected);
  std::int64_t items, lines, pos;
  counts(s, &items, &lines, &pos);
  EXPECT_EQ(items, 5);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(pos, 2);
  // Pushing back undoes the read in the counters as well: items go from 5 to 4 and the line
  // position from 2 to 1.
  ASSERT_EQ(unget_code(s, 'd'), VRIO_S_NOERR);
  counts(s, &items, &lines, &pos);
  EXPECT_EQ(items, 4);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(unget_code(s, 'c'), VRIO_E_PARAMETER_ERROR) << "a second push-back without a read";
  EXPECT_EQ(vr_get_code_helper(s, 0), 'd') << "the pushed-back item comes again";
  EXPECT_EQ(unget_code(s, 'x'), VRIO_E_PARAMETER_ERROR) << "only the item just read goes back";
  // The failed push-backs left nothing behind, so the next read finds the end. It counts as an
  // item, which makes 5 + 1 = 6.
  EXPECT_EQ(vr_get_code_helper(s, 0), -1);
  counts(s, &items, &lines, &pos);
  EXPECT_EQ(items, 6) << "the end of file counts as one item";
  vr_fclose_internal(s, 0);
}

// A newline pushed back restores the line position before it.
TEST_F(Streams, PushingBackANewlineRestoresThePreviousLinePosition)
{
  VR_stream *s = string_stream("xyz\nq");
  // The fourth read takes the newline, which moves the line count to 1 and the position to 0.
  for (int i = 0; i < 4; i++)
    vr_get_code_helper(s, 0);
  std::int64_t items, lines, pos;
  counts(s, &items, &lines, &pos);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(pos, 0);
  // The position 3 after "xyz" cannot be worked out from the current 0, so the stream has to
  // remember the length of the line it just left.
  ASSERT_EQ(unget_code(s, '\n'), VRIO_S_NOERR);
  counts(s, &items, &lines, &pos);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(pos, 3);
  vr_fclose_internal(s, 0);
}

// The end of file pushed back is delivered again without reading; a peek
// at the end changes nothing.
TEST_F(Streams, EndOfFileCanBePushedBackAndPeekedAt)
{
  VR_stream *s = string_stream("");
  // The peek reports the end, but neither end flag may be set, or the real read after it would
  // already count as one past the end.
  EXPECT_EQ(vr_get_code_helper(s, VR_IO_PEEK), -1);
  EXPECT_EQ(s->flags & (SF_AT_EOF | SF_PAST_EOF), 0u) << "a peek leaves the state";
  EXPECT_EQ(vr_get_code_helper(s, 0), -1);
  EXPECT_NE(s->flags & SF_AT_EOF, 0u);
  ASSERT_EQ(unget_code(s, -1), VRIO_S_NOERR);
  EXPECT_EQ(s->flags & SF_AT_EOF, 0u);
  // The first of these two reads delivers the end that was pushed back; the second goes beyond it,
  // and after that SF_PAST_EOF is set.
  EXPECT_EQ(vr_get_code_helper(s, 0), -1);
  EXPECT_EQ(vr_get_code_helper(s, 0), -1);
  EXPECT_NE(s->flags & SF_PAST_EOF, 0u) << "the action error: the second read is past the end";
  vr_fclose_internal(s, 0);
}

// ---- Creation ----

TEST_F(Streams, CreationRefusesWhatCannotWork)
{
  // Each row is one refused combination of options, with or without a device below. The options
  // are otherwise usable, so that the expected code points at a single cause.
  VR_stream *s = nullptr;
  struct {
    const char *why;
    unsigned options;
    // Whether the stream is to be laid over a byte device. Such a device passes bytes and not
    // character codes, which is why a text stream directly on top of it is a granularity error.
    bool layer;
    vrio_t_error_code expected;
  } cases[] = {
      {"no layer without the null option", VR_CREATE_INPUT | VR_CREATE_TEXT, false, VRIO_E_PARAMETER_ERROR},
      {"the null option with a layer", VR_CREATE_INPUT | VR_CREATE_TEXT | VR_CREATE_NULL, true,
       VRIO_E_PARAMETER_ERROR},
      {"no direction", VR_CREATE_TEXT | VR_CREATE_NULL, false, VRIO_E_PARAMETER_ERROR},
      {"binary and text", VR_CREATE_INPUT | VR_CREATE_TEXT | VR_CREATE_BINARY | VR_CREATE_NULL, false,
       VRIO_E_PARAMETER_ERROR},
      {"text over bytes", VR_CREATE_INPUT | VR_CREATE_TEXT, true, VRIO_E_GRANULARITY_ERROR},
      {"output over a read-only device", VR_CREATE_OUTPUT | VR_CREATE_BINARY, true, VRIO_E_NOT_WRITE},
  };
  for (const auto &c : cases) {
    VRIO layer = nullptr;
    vrio_t_buf *buf = nullptr;
    if (c.layer) {
      buf = vrio_buf_alloc(nullptr, 0, 0);
      ASSERT_EQ(vr_create_vrio_byte_device(&layer, buf, nullptr, nullptr, 1 | 2), VRIO_S_NOERR);
    }
    EXPECT_EQ(VR_create_vrio_stream(c.layer ? &layer : nullptr, &s, c.options), c.expected) << c.why;
    // The layer is passed by address. If it is still set after the refusal, it was not taken over
    // and has to be closed here.
    if (layer != nullptr)
      vrio_close(&layer, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ);
  }
}

TEST_F(Streams, IdsGrowAndHiddenStreamsAreNeverEnumerated)
{
  EXPECT_EQ(eglobal->root_stream_ptr->id, 0);
  VR_stream *a = null_stream(SM_OUTPUT);
  VR_stream *b = null_stream(SM_OUTPUT);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The ids are copied while both streams are open, since a must not be read through its pointer
  // once it is closed.
  const std::int64_t id_a = a->id, id_b = b->id;
  EXPECT_GE(id_a, 1);
  EXPECT_GT(id_b, id_a);
  vr_fclose_internal(a, 0);
  VR_stream *c = null_stream(SM_OUTPUT);
  // The new stream may well get the memory of the closed one, so a program that kept an id must
  // not find a different stream under it. The id has to exceed the highest one given out so far,
  // not fill the gap.
  EXPECT_GT(c->id, id_b) << "ids are never reused";
  EXPECT_EQ(find_stream_by_id(nullptr, id_a), nullptr);
  EXPECT_EQ(find_stream_by_id(nullptr, id_b), b);
  std::vector<VR_stream *> seen;
  VR_stream *t = nullptr;
  // A null start asks for the first stream, and a null result ends the walk. The same variable
  // serves as the position and as the result.
  for (VR_next_stream(nullptr, &t); t != nullptr; VR_next_stream(t, &t))
    seen.push_back(t);
  for (VR_stream *x : seen)
    EXPECT_FALSE(x->flags & SF_HIDDEN);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), eglobal->persistent_null_stream), 0);
  EXPECT_EQ(seen.front(), eglobal->stream_user_input) << "in order of creation";
  vr_fclose_internal(b, 0);
  vr_fclose_internal(c, 0);
}

TEST_F(Streams, DesignatorsAndTheirErrors)
{
  // The atom user names two streams, and the wanted direction decides which one is meant.
  EXPECT_EQ(stream_to_ptr(MakeAtom(atom_user_enum), SM_INPUT, 0), eglobal->stream_user_input);
  EXPECT_EQ(stream_to_ptr(MakeAtom(atom_user_enum), SM_OUTPUT, 0), eglobal->stream_user_output);
  EXPECT_EQ(stream_to_ptr(MakeAtom(atom_user_error_enum), SM_OUTPUT, 0), eglobal->stream_user_error);
  // The second argument holds the modes the stream must have and the third the modes it must not
  // have. A refusal returns null and leaves the kind of error in g_error_type.
  EXPECT_EQ(stream_to_ptr(MakeAtom(atom_user_input_enum), SM_ANY, SM_HIDDEN), nullptr);
  EXPECT_EQ(g_error_type, 2306) << "with the hidden bit in notmode no atom is a stream";
  EXPECT_EQ(stream_to_ptr(MakeAtom(atom_user_output_enum), SM_INPUT, 0), nullptr);
  EXPECT_EQ(g_error_type, 262);
  EXPECT_EQ(stream_to_ptr(MakeAtom(atom_user_input_enum), SM_OUTPUT, 0), nullptr);
  EXPECT_EQ(g_error_type, 518);
  // The refusal before left 518 here; without the reset the check that a quiet call sets no error
  // could not pass.
  g_error_type = 0;
  EXPECT_EQ(stream_to_ptr(MakeSmall_checked(12), SM_ANY | SM_QUIET, 0), nullptr);
  EXPECT_EQ(g_error_type, 0) << "quiet";
  VR_stream *s = null_stream(SM_OUTPUT);
  // The term made for a stream must lead back to the same stream.
  EXPECT_EQ(stream_to_ptr(stream_address_term(w, s), SM_OUTPUT, 0), s);
  vr_fclose_internal(s, 0);
}

// ---- The standard slots and closing ----

TEST_F(Streams, ClosingARedirectedUserOutputPutsTheOriginalBack)
{
  VR_stream *orig = eglobal->stream_user_output;
  VR_stream *file = null_stream(SM_OUTPUT);
  // The stream is put both in the standard slot and in the current output, as a redirection would
  // leave them, so the close has two references to repair.
  eglobal->stream_user_output = file;
  eglobal->output_stream_ptr = file;
  EXPECT_EQ(vr_fclose_internal(file, 0), VRIO_S_DEALLOCATED);
  EXPECT_EQ(eglobal->stream_user_output, orig);
  EXPECT_EQ(eglobal->output_stream_ptr, orig) << "the current output falls back";
  // The result tells the two cases apart: VRIO_S_DEALLOCATED means the stream object is gone,
  // VRIO_S_NOERR that it still exists. The original standard stream may therefore be used after
  // this call.
  EXPECT_EQ(vr_fclose_internal(orig, 0), VRIO_S_NOERR);
  EXPECT_EQ(find_stream(orig), orig) << "an ordinary close leaves the standard stream open";
  EXPECT_NE(orig->flags & SF_OUTPUT, 0u);
}

TEST_F(Streams, ClosingTheOriginalStandardInputLeavesTheNullStreamInItsPlace)
{
  VR_stream *in = eglobal->stream_user_input;
  // VR_CLOSE_STANDARD really closes a standard stream. The slot, the remembered original and the
  // current input all named it, so all three must move to the null stream or they would point at a
  // stream that is gone.
  EXPECT_EQ(vr_fclose_internal(in, VR_CLOSE_STANDARD), VRIO_S_DEALLOCATED);
  EXPECT_EQ(eglobal->stream_user_input, eglobal->persistent_null_stream);
  EXPECT_EQ(eglobal->stream_user_input_orig, eglobal->persistent_null_stream);
  EXPECT_EQ(eglobal->input_stream_ptr, eglobal->persistent_null_stream);
  EXPECT_EQ(vr_get_code_helper(eglobal->stream_user_input, 0), -1) << "reads see the end at once";
}

// ---- Output ----

TEST_F(Streams, ArraysAndFormattedTextOfAnyLengthArriveWhole)
{
  // The stream is open both ways, so what is flushed to its device can be read back from the same
  // stream.
  VR_stream *s = code_stream();
  std::vector<int> codes(10000);
  for (int i = 0; i < 10000; i++)
    codes[static_cast<std::size_t>(i)] = 'a' + i % 26;
  ASSERT_EQ(VR_put_codes(s, codes.data(), 10000, 0), VRIO_S_NOERR);
  const std::string long_text(3000, 'z');
  // This gives "<", 3000 times "z", ">" and "42", together 3004 codes. The text is long enough to
  // show that formatted output is not cut at some fixed length.
  ASSERT_EQ(VR_fprintf(s, "<%s>%d", long_text.c_str(), 42), VRIO_S_NOERR);
  // Six bytes of UTF-8 hold three characters, and the stream must receive the three codes.
  ASSERT_EQ(VR_put_encoded_string(s, "\xC3\xA4\xE2\x82\xAC!", 0), VRIO_S_NOERR);
  // drain reads from the device, so whatever is still in the output buffer has to be sent down
  // first.
  ASSERT_EQ(VR_flush_output(s, 0), VRIO_S_NOERR);
  const std::vector<int> got = drain(s);
  ASSERT_EQ(got.size(), 10000u + 3004u + 3u);
  EXPECT_TRUE(std::equal(codes.begin(), codes.end(), got.begin()));
  EXPECT_EQ(got[10000], '<');
  // The formatted text starts at 10000 with "<", its 3000 letters fill 10001 to 13000, ">" follows
  // at 13001 and "42" at 13002 and 13003. The encoded string then begins at 13004.
  EXPECT_EQ(got[13001], '>');
  EXPECT_EQ(got[13002], '4');
  EXPECT_EQ(got[13004], 0xE4);
  EXPECT_EQ(got[13005], 0x20AC);
  vr_fclose_internal(s, 0);
}

// A newline on a line-flushed stream flushes it when the writer asks for
// an autoflush, unless autoflush is suppressed.
TEST_F(Streams, AutoflushOnNewlineUnlessSuppressed)
{
  for (int suppressed : {0, 1}) {
    suppress_autoflush = suppressed;
    VR_stream *s = code_stream();
    w->term[0] = stream_address_term(w, s);
    w->term[1] = MakeSmall_checked('a');
    // The letter is written with 0 in term[2], which asks for no flush. The newline below is
    // written with 0x100, which does, and that flush carries both codes to the device.
    w->term[2] = MakeSmall_checked(0);
    ASSERT_EQ(prolog_put_code_fail_on_interrupt(w), 1);
    w->term[1] = MakeSmall_checked('\n');
    w->term[2] = MakeSmall_checked(0x100);
    ASSERT_EQ(prolog_put_code_fail_on_interrupt(w), 1);
    const std::vector<int> got = drain(s);
    if (suppressed) {
      EXPECT_TRUE(got.empty()) << "suppressed: nothing reached the device";
    } else {
      EXPECT_EQ(got, (std::vector<int>{'a', '\n'}));
    }
    vr_fclose_internal(s, 0);
  }
  // The switch is a global of the stream layer and not part of a stream, so it is put back for the
  // tests that follow.
  suppress_autoflush = 0;
}

// Two line-flushed streams over one device (a terminal, say): switching
// between them flushes the other first, so the device sees the text in
// the order it was written; writing lines to one of them does not flush
// the other every time.
std::string shared_device;
// The address of this object is handed over as the device's class; its value is not used here.
const char shared_class = 0;
// The size comes in bytes while a code takes four. The function reports back only the whole codes
// it took: of 10 bytes it appends two codes and sets the size to 8. Codes are narrowed to char,
// which suits the plain ASCII text used here.
vrio_t_error_code shared_write(void *, const void *buf, std::size_t *size, vrio_t_bits)
{
  const auto *codes = static_cast<const std::int32_t *>(buf);
  for (std::size_t i = 0; i < *size / 4; i++)
    shared_device += static_cast<char>(codes[i]);
  *size -= *size % 4;
  return VRIO_S_NOERR;
}
// The device data is a static variable of the test, so there is nothing to free; the handle is
// just cleared. The terminal device below uses this function too.
vrio_t_error_code shared_close(void **data, vrio_t_bits)
{
  *data = nullptr;
  return VRIO_S_NOERR;
}

TEST_F(Streams, LineFlushedStreamsReachTheirDeviceInTheOrderOfWriting)
{
  // Both streams are created with the address of this one variable and the same class, which makes
  // them two streams over one device.
  static int data;
  VR_stream *one = nullptr, *two = nullptr;
  for (VR_stream **s : {&one, &two})
    ASSERT_EQ(VR_create_stream(&data, &shared_class, nullptr, shared_write, nullptr, nullptr, shared_close,
                               nullptr, nullptr, nullptr, 0x2 | 0x8, s),
              VRIO_S_NOERR);
  // The string outlives the test, so text from an earlier run in the same process is removed.
  shared_device.clear();
  // A flushing call does what a writer of whole lines does: it stores the text and then flushes.
  // Without the flag the text just stays in the stream's buffer.
  auto put = [&](VR_stream *s, const char *text, bool newline_flush) {
    VR_put_encoded_string(s, text, 0);
    if (newline_flush) {
      ASSERT_EQ(vr_flush_output(s, 0x2), VRIO_S_NOERR);
    }
  };
  put(one, "a", false);
  // The "a" is still in the buffer of the first stream. It must be sent down before this line, or
  // the device would show "b" ahead of it.
  put(two, "b\n", true);
  EXPECT_EQ(shared_device, "ab\n") << "the other stream's text went first";
  put(one, "x", false);
  // This stream was also the last one flushed, so the "x" waiting in the other one stays there. It
  // reaches the device when its own stream is flushed below, after "c".
  put(two, "c\n", true);
  EXPECT_EQ(shared_device, "ab\nc\n") << "a second line of the same stream flushes only it";
  put(one, "\n", true);
  EXPECT_EQ(shared_device, "ab\nc\nx\n");
  vr_fclose_internal(one, 0);
  vr_fclose_internal(two, 0);
}

// An interactive stream that would block: the prompt goes to standard
// error once when the terminal's cursor is at the start of a line, and
// busy idle hooks run ten passes before each new attempt to read.
int reads_before_data;
// The value of the first hook's counter at each non-blocking read, which shows how many passes ran
// between the attempts.
std::vector<int> hook_calls_at_read;
int busy_calls[2];
// The comma expression counts the call and then returns 1, which is what makes the hook a busy
// one.
int busy_a(void *) { return ++busy_calls[0], 1; }
int busy_b(void *) { return ++busy_calls[1], 1; }
const char terminal_class = 0;
// With the counter at 2, the first two non-blocking reads find 2 and 1 and report that they would
// block; the third finds 0 and delivers "k". A blocking read skips all that and delivers at once.
vrio_t_error_code terminal_read(void *, void *buf, std::size_t *size, vrio_t_bits options)
{
  if (options & VRIO_DEVICE_NONBLOCKING) {
    hook_calls_at_read.push_back(busy_calls[0]);
    if (reads_before_data-- > 0)
      return VRIO_E_WOULD_BLOCK;
  }
  // One code takes four bytes, so a smaller buffer cannot hold even one.
  if (*size < 4)
    return VRIO_E_PARAMETER_ERROR;
  *static_cast<std::int32_t *>(buf) = 'k';
  *size = 4;
  return VRIO_S_NOERR;
}

TEST_F(Streams, AnInteractiveReadThatWouldBlockPromptsOnceAndRunsIdleHooks)
{
  static int data;
  VR_stream *term = nullptr;
  ASSERT_EQ(VR_create_stream(&data, &terminal_class, terminal_read, nullptr, nullptr, nullptr, shared_close,
                             nullptr, nullptr, nullptr, 0x2 | 0x4, &term),
            VRIO_S_NOERR);
  // A stream that can be read back takes the place of standard error, so that the prompt can be
  // examined.
  VR_stream *err = code_stream();
  VR_stream *saved_err = eglobal->stream_user_error;
  eglobal->stream_user_error = err;
  eglobal->current_prompt = init_atom_check("|: ", 0);
  // The root stream's line length stands for the terminal's cursor; 0 means that it is at the
  // start of a line.
  eglobal->root_stream_ptr->line_length = 0;
  ASSERT_EQ(VR_install_idle_hook(busy_a, nullptr, 0), VRIO_S_NOERR);
  ASSERT_EQ(VR_install_idle_hook(busy_b, nullptr, 0), VRIO_S_NOERR);
  reads_before_data = 2;
  EXPECT_EQ(vr_get_code_helper(term, 0), 'k');
  // The first attempt comes before any hook has run. It blocks, ten passes follow, and the second
  // attempt sees 10; that blocks too, and the third sees 20 and gets the data.
  EXPECT_EQ(hook_calls_at_read, (std::vector<int>{0, 10, 20})) << "ten busy passes before each attempt";
  EXPECT_EQ(busy_calls[0], busy_calls[1]);
  // A third argument of 1 removes a hook. Both go before the second read, which is concerned with
  // the prompt alone.
  VR_install_idle_hook(busy_a, nullptr, 1);
  VR_install_idle_hook(busy_b, nullptr, 1);
  EXPECT_EQ(drain(err), (std::vector<int>{'|', ':', ' '})) << "the prompt, once";
  /* With the cursor in mid-line no prompt is written. */
  eglobal->root_stream_ptr->line_length = 3;
  // One attempt blocks, so the read passes through the place where a prompt could be written. The
  // empty error stream therefore shows that the cursor position decided.
  reads_before_data = 1;
  EXPECT_EQ(vr_get_code_helper(term, 0), 'k');
  EXPECT_TRUE(drain(err).empty());
  // The slot gets its old stream back before the substitute is closed, so that it does not name a
  // closed stream.
  eglobal->stream_user_error = saved_err;
  vr_fclose_internal(err, 0);
  vr_fclose_internal(term, 0);
}

// ---- Interrupts and idle hooks ----

TEST_F(Streams, AHardInterruptComesBackFromTheNextWorkItemRun)
{
  setinterrupt_interrupt_hook(nullptr, 0x1);
  EXPECT_EQ(vr_test_and_clear_hard_interrupt(), 0) << "option 1 does nothing";
  // The soft limit is first given its ordinary value, so that the null seen below must come from
  // the interrupt.
  w->heap_warn_soft = w->heap_warn;
  setinterrupt_interrupt_hook(nullptr, 0);
  EXPECT_EQ(w->heap_warn_soft, nullptr) << "the emulator stops at the next predicate entry";
  EXPECT_EQ(vr_test_and_clear_hard_interrupt(), 0) << "a soft interrupt";
  setinterrupt_interrupt_hook(nullptr, 0x2);
  // A hard interrupt is reported by the next run of the work items and cleared in the same step,
  // so the run after it returns normally.
  EXPECT_EQ(run_work_items(nullptr), VRIO_E_INTERRUPTED);
  EXPECT_EQ(run_work_items(nullptr), VRIO_S_NOERR) << "the flag is cleared";
  // The soft interrupt left the limits changed. They are put back so that code running later in
  // this runtime, the tear-down included, is not stopped by it.
  w->heap_warn_soft = w->heap_warn;
  w->int_heap_warn = w->heap_warn;
}

int idle_calls[2];
int idle_a(void *) { return ++idle_calls[0], 1; }
int idle_b(void *) { return ++idle_calls[1], 0; }

TEST_F(Streams, IdleHooksAreAddedReplacedAndRemoved)
{
  EXPECT_EQ(VR_install_idle_hook(nullptr, nullptr, 0), VRIO_E_PARAMETER_ERROR);
  // A hook that was not installed cannot be removed, and the call says so instead of passing over
  // it.
  EXPECT_EQ(VR_install_idle_hook(idle_a, nullptr, 1), VRIO_E_NOT_FOUND);
  EXPECT_EQ(VR_install_idle_hook(idle_a, nullptr, 0), VRIO_S_NOERR);
  EXPECT_EQ(VR_install_idle_hook(idle_b, nullptr, 0), VRIO_S_NOERR);
  // Installing the same function again replaces the entry rather than adding one, so a single
  // removal is enough and the next one finds nothing.
  EXPECT_EQ(VR_install_idle_hook(idle_a, &idle_calls, 0), VRIO_S_NOERR) << "a new cookie";
  // The cookie given here differs from the installed one, so a hook is found by its function
  // alone.
  EXPECT_EQ(VR_install_idle_hook(idle_a, nullptr, 1), VRIO_S_NOERR);
  EXPECT_EQ(VR_install_idle_hook(idle_a, nullptr, 1), VRIO_E_NOT_FOUND);
  EXPECT_EQ(VR_install_idle_hook(idle_b, nullptr, 1), VRIO_S_NOERR);
}

// ---- File names ----

TEST_F(Streams, FileNamesExpandAgainstTheRuntimesDirectory)
{
  // The rows show what the option bits do. 0x1 keeps a closing "/", 0x2 refuses relative names and
  // 0x4 leaves "$" as it is. A name that comes out as the root fails without a bit for it: 0x1 or
  // 0x20 gives "/", and 0x10 gives "/.".
  struct {
    const char *name;
    unsigned options;
    const char *expected; /* null: fails */
  } cases[] = {
      {"x/./y//z/", 0, "/home/u/x/y/z"},
      {"x/./y//z/", 0x1, "/home/u/x/y/z/"},
      {"../v", 0, "/home/v"},
      {"/..", 0, nullptr},
      {"/a/..", 0, nullptr},
      {"/a/..", 0x1, "/"},
      {"/a/..", 0x20, "/"},
      {"/a/..", 0x10, "/."},
      {"/a//b/../c", 0, "/a/c"},
      {"abc", 0x2, nullptr},
      {"/abc", 0x2, "/abc"},
      {"$/x", 0, nullptr},
      {"$STREAMS_TEST_UNSET/x", 0, nullptr},
      {"$STREAMS_TEST_DIR/x", 0, "/opt/base/x"},
      {"$x", 0x4, "/home/u/$x"},
      {"~streams_test_no_such_user/x", 0, nullptr},
  };
  // Variables are looked up as system properties (the library's own
  // properties, then the environment it saw at start-up).
  ASSERT_EQ(vrio_set_system_property("STREAMS_TEST_DIR", "/opt//base/"), VRIO_S_NOERR);
  char *saved = eglobal->cwd_ienc;
  // With this fixed directory, "../v" becomes "/home/u/../v" and then "/home/v". The cast serves
  // the field's type only; the text is a literal and must not be freed.
  eglobal->cwd_ienc = const_cast<char *>("/home/u/");
  struct restore {
    char *saved;
    // The field is put back by a destructor because an ASSERT in the loop leaves the function
    // early, and the runtime must not be taken down with the literal still in place.
    ~restore() { eglobal->cwd_ienc = saved; }
  } guard{saved};
  for (const auto &c : cases) {
    char *got = vr_expand_file_name(c.name, nullptr, c.options);
    if (c.expected == nullptr) {
      EXPECT_EQ(got, nullptr) << c.name << " with " << c.options << " gave " << got;
    } else {
      ASSERT_NE(got, nullptr) << c.name << " with " << c.options;
      EXPECT_STREQ(got, c.expected) << c.name << " with " << c.options;
    }
    // The caller owns the returned name. It is also freed when a row that should have failed gave
    // one.
    if (got != nullptr)
      VR_free(got);
  }
}

TEST_F(Streams, HomeDirectoriesExpand)
{
  // The value ends with "/" on purpose: the closing slash must neither show up in the expansion of
  // "~" nor be doubled before "x".
  ASSERT_EQ(vrio_set_system_property("HOME", "/home/someone/"), VRIO_S_NOERR);
  char *home = vr_expand_file_name("~", nullptr, 0);
  char *below = vr_expand_file_name("~/x", nullptr, 0);
  ASSERT_NE(home, nullptr);
  ASSERT_NE(below, nullptr);
  EXPECT_STREQ(home, "/home/someone");
  EXPECT_STREQ(below, "/home/someone/x");
  VR_free(home);
  VR_free(below);
  // The value is itself a name that needs the home directory, so expanding it again would go on
  // without end; the call has to fail instead.
  ASSERT_EQ(vrio_set_system_property("HOME", "~"), VRIO_S_NOERR);
  EXPECT_EQ(vr_expand_file_name("~/x", nullptr, 0), nullptr) << "a home that names a home does not recurse";
}

TEST_F(Streams, PathsSplitIntoDirectoryNameAndSuffix)
{
  const char *name = nullptr, *suffix = nullptr, *root = nullptr;
  // The suffix starts at the last dot of the last component, so "b.c.d" has the suffix ".d".
  // Nothing is freed for these results, unlike for the names returned by vr_basename and
  // vr_dirname.
  vr_split_path("/a/b.c.d", &root, &name, &suffix);
  EXPECT_STREQ(name, "b.c.d");
  EXPECT_STREQ(suffix, ".d");
  // The second argument asks for the name without its suffix: "b.c.d" loses ".d" and keeps the
  // inner dot.
  char *base = vr_basename("/a/b.c.d", 1);
  EXPECT_STREQ(base, "b.c");
  VR_free(base);
  EXPECT_STREQ(vr_path_suffix(".profile"), ".profile");
  EXPECT_EQ(vr_path_suffix("/a.b/c"), nullptr) << "a dot in a directory is no suffix";
  struct {
    // The directory keeps its closing "/". A slash at the end of the path does not count as an
    // empty last component, so "/a/b/" gives "/a/" just as "/a/b" does. A path with a single
    // component has no directory and gives null.
    const char *path, *dir;
  } dirs[] = {{"/a/b", "/a/"}, {"a/b", "a/"}, {"/a/b/", "/a/"}, {"/a", nullptr},
              {"/", nullptr},  {"a", nullptr}, {"a/", nullptr}};
  for (const auto &d : dirs) {
    char *got = vr_dirname(d.path);
    if (d.dir == nullptr) {
      EXPECT_EQ(got, nullptr) << d.path;
    } else {
      ASSERT_NE(got, nullptr) << d.path;
      EXPECT_STREQ(got, d.dir) << d.path;
      VR_free(got);
    }
  }
}

// Paths below the installation directory, the boot directory's parent:
// directory form only for a suffix that ends with "/"; never above the
// root; nothing without a boot directory.
TEST_F(Streams, LibraryPathsAreBelowTheBootDirectorysParent)
{
  char *saved = eglobal->persistent.boot_path_ienc;
  struct restore {
    char *saved;
    // Runs on every way out of the test, early returns by ASSERT included, so the literals put
    // into the field do not reach the tear-down.
    ~restore() { eglobal->persistent.boot_path_ienc = saved; }
  } guard{saved};
  struct {
    // The last component of boot is dropped and suffix added: "/opt/v/bin/" and "library/" give
    // "/opt/v/library/". With "../.." or with "/bin/" and an empty suffix the result would be the
    // root itself, which counts as none. A "$" in the suffix is ordinary text.
    const char *boot, *suffix, *expected; /* null: none */
  } cases[] = {
      {"/opt/v/bin/", "library/", "/opt/v/library/"},
      {"/opt/v/bin/", "bin/moltek.jar", "/opt/v/bin/moltek.jar"},
      {"/opt/v/bin/", "", "/opt/v"},
      {"/opt/v/bin/", "a//b/./c/", "/opt/v/a/b/c/"},
      {"/opt/v/bin/", "$HOME/x", "/opt/v/$HOME/x"},
      {"/opt/v/bin/", "../..", nullptr},
      {"/bin/", "library/", "/library/"},
      {"/bin/", "", nullptr},
      {nullptr, "library/", nullptr},
  };
  for (const auto &c : cases) {
    eglobal->persistent.boot_path_ienc = const_cast<char *>(c.boot);
    char *got = librarypath_ienc(c.suffix);
    if (c.expected == nullptr) {
      EXPECT_EQ(got, nullptr) << c.suffix << " gave " << got;
    } else {
      ASSERT_NE(got, nullptr) << c.suffix;
      EXPECT_STREQ(got, c.expected) << c.suffix;
    }
    if (got != nullptr)
      VR_free(got);
  }
  // $vostrel_path/2: the same path as an atom; fails for a non-atom.
  eglobal->persistent.boot_path_ienc = const_cast<char *>("/opt/v/bin/");
  // Each call takes a fresh unbound cell for the result, since a cell bound by an earlier call
  // could only be matched against. After a failing call, out is not a path.
  auto vostrel_path = [&](TAGGED suffix, TAGGED *out) {
    TAGGED *h = w->global_top++;
    *h = PointerToTerm(h);
    w->term[0] = suffix;
    w->term[1] = *h;
    const int rc = prolog_vostrel_path(w);
    *out = deref(*h);
    return rc;
  };
  TAGGED path = 0;
  ASSERT_EQ(vostrel_path(init_atom_check("library/", 0), &path), 1);
  ASSERT_TRUE(IsAtom(path));
  EXPECT_STREQ(atom_name(path), "/opt/v/library/");
  EXPECT_EQ(vostrel_path(MakeSmall_checked(1), &path), 0);
  EXPECT_EQ(vostrel_path(init_atom_check("../..", 0), &path), 0);
}

TEST_F(Streams, TheCurrentDirectoryChangesForRelativeNames)
{
  // The process's directory moves too: it is put back before the
  // temporary directory goes.
  struct back {
    // The name is copied before the directory changes, because the pointer returned by vr_cwd_ienc
    // need not hold the old name afterwards. The destructor runs at the end of the test body,
    // before TearDown removes the scratch directory.
    std::string to;
    ~back() { VR_set_current_dir(to.c_str()); }
  } guard{vr_cwd_ienc()};
  ASSERT_EQ(VR_set_current_dir(dir.c_str()), 0);
  EXPECT_EQ(std::string(vr_cwd_ienc()), dir + "/");
  // The refused change must leave the current directory as it was; the relative file name below
  // relies on that.
  EXPECT_EQ(VR_set_current_dir((dir + "/no_such").c_str()), VRIO_E_FILE_NOT_DIRECTORY);
  VR_stream *s = nullptr;
  ASSERT_EQ(VR_fopen("relative.txt", 0, VR_FOPEN_WRITE | VR_FOPEN_TEXT, &s), VRIO_S_NOERR);
  VR_put_encoded_string(s, "here", 0);
  vr_fclose_internal(s, 0);
  // Looking the file up by its full path shows that the relative name was taken against the new
  // directory.
  EXPECT_EQ(access(path("relative.txt").c_str(), F_OK), 0);
  EXPECT_STREQ(atom_name(init_atom_check((dir + "/relative.txt").c_str(), 0)),
               (dir + "/relative.txt").c_str());
}

TEST_F(Streams, ProgramsAreFoundOnTheSearchPath)
{
  const std::string bin = path("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  const std::string prog = bin + "/streams_test_prog";
  // An empty file is enough, since the search looks for an executable file and does not run it.
  ASSERT_EQ(close(open(prog.c_str(), O_CREAT | O_WRONLY, 0755)), 0);
  // The search list has two empty entries, a directory that does not exist, and the right one with
  // a closing "/". The first three must be passed over, and the slash must not be doubled in the
  // result.
  ASSERT_EQ(vrio_set_system_property("STREAMS_TEST_PATH", ("::/nonexistent:" + bin + "/").c_str()),
            VRIO_S_NOERR);
  char *found = resolve_argv_execpath("streams_test_prog", "STREAMS_TEST_PATH");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), prog);
  VR_free(found);
  EXPECT_EQ(resolve_argv_execpath("streams_test_missing", "STREAMS_TEST_PATH"), nullptr);
  // A name that contains "/" is not searched for: it comes back as it was given, although the test
  // made no such file.
  char *literal = resolve_argv_execpath("./x", "STREAMS_TEST_PATH");
  EXPECT_STREQ(literal, "./x");
  VR_free(literal);
}

// ---- Files and handles ----

TEST_F(Streams, RepositionableTextNeedsLineFeedsAndNoAppend)
{
  VR_stream *s = nullptr;
  const std::string f = path("r.txt");
  TAGGED crlf = 0;
  {
    // Builds encoding(default, default, crlf) on the global stack: one functor cell and three
    // arguments, so the top moves by four cells.
    TAGGED *h = w->global_top;
    h[0] = MakeFunctor(init_atom_check("encoding", 0), 3);
    h[1] = init_atom_check("default", 0);
    h[2] = init_atom_check("default", 0);
    h[3] = init_atom_check("crlf", 0);
    w->global_top = h + 4;
    crlf = MakeSTR(h);
  }
  // With this line ending one newline is written as two bytes, so characters and file positions no
  // longer run in step; a repositionable stream is refused from the start.
  EXPECT_EQ(VR_fopen(f.c_str(), crlf, VR_FOPEN_WRITE | VR_FOPEN_TEXT | VR_FOPEN_REPOSITIONABLE | VR_FOPEN_ENCODING_TERM, &s),
            VRIO_E_SEEK_ERROR);
  EXPECT_EQ(VR_fopen(f.c_str(), 0, VR_FOPEN_APPEND | VR_FOPEN_BINARY | VR_FOPEN_REPOSITIONABLE, &s),
            VRIO_E_SEEK_ERROR);
  // Reading and writing are asked for together, which is an error in the parameters whatever the
  // state of the file.
  EXPECT_EQ(VR_fopen(f.c_str(), 0, VR_FOPEN_READ | VR_FOPEN_WRITE | VR_FOPEN_TEXT, &s), VRIO_E_PARAMETER_ERROR);
  EXPECT_EQ(VR_fopen(dir.c_str(), 0, VR_FOPEN_READ | VR_FOPEN_TEXT, &s), VRIO_E_PERMISSION_ERROR)
      << "a directory is not opened as a file";
}

// Seeking an input stream back discards its buffer; the counters restart.
TEST_F(Streams, SeekingToTheStartRereadsAndRecounts)
{
  const std::string f = path("seek.txt");
  VR_stream *s = nullptr;
  ASSERT_EQ(VR_fopen(f.c_str(), 0, VR_FOPEN_WRITE | VR_FOPEN_TEXT, &s), VRIO_S_NOERR);
  VR_put_encoded_string(s, "one\ntwo\n", 0);
  ASSERT_EQ(vr_fclose_internal(s, 0), VRIO_S_DEALLOCATED);
  ASSERT_EQ(VR_fopen(f.c_str(), 0, VR_FOPEN_READ | VR_FOPEN_TEXT | VR_FOPEN_REPOSITIONABLE, &s), VRIO_S_NOERR);
  // Reading to the end leaves the buffer used up and the end of file reached, and the seek below
  // must undo both.
  ASSERT_EQ(drain(s).size(), 8u);
  ASSERT_EQ(set_stream_position(s, 0, 0, 0, 0x3), VRIO_S_NOERR);
  std::int64_t items, lines, pos;
  counts(s, &items, &lines, &pos);
  EXPECT_EQ(items, 0);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(vr_get_code_helper(s, 0), 'o');
  // Offset 4 is just behind "one\n". The stream does not count the lines it skips, so the caller
  // supplies line count 1 and position 0 along with the offset.
  ASSERT_EQ(set_stream_position(s, 4, 1, 0, 0), VRIO_S_NOERR);
  EXPECT_EQ(vr_get_code_helper(s, 0), 't');
  counts(s, &items, &lines, &pos);
  EXPECT_EQ(items, 5);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(pos, 1);
  vr_fclose_internal(s, 0);
}

TEST_F(Streams, OperatingSystemHandlesBecomeStreams)
{
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  VR_stream *in = nullptr, *out = nullptr;
  ASSERT_EQ(VR_create_os_stream(fds[0], &in, 0, 0x1 | 0x8), VRIO_S_NOERR);
  ASSERT_EQ(VR_create_os_stream(fds[1], &out, 0, 0x2 | 0x8 | 0x20), VRIO_S_NOERR);
  // The two UTF-8 bytes at the end are one character. It crosses the pipe as the single byte E9,
  // and the reader turns that into one code again.
  ASSERT_EQ(VR_put_encoded_string(out, "pipe\xC3\xA9", 0), VRIO_S_NOERR);
  ASSERT_EQ(vr_fclose_internal(out, 0), VRIO_S_DEALLOCATED);
  // F_GETFD gives the descriptor's flags, 0 for this pipe, as long as it is open, and -1 once it
  // is closed.
  EXPECT_EQ(fcntl(fds[1], F_GETFD), 0) << "option 0x20 leaves the handle open";
  // The write end must be closed before the drain, since a pipe reports its end only when no
  // writer is left; otherwise the read would wait.
  close(fds[1]);
  EXPECT_EQ(drain(in), (std::vector<int>{'p', 'i', 'p', 'e', 0xE9})) << "ISO-8859-1 both ways by default";
  vr_fclose_internal(in, 0);
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1) << "the stream owned the read handle";
}

// ---- $save_stream_position: the offsets it follows are checked ----

struct SaveStreamPosition : Streams {
  definition *d = nullptr;
  instance *ins = nullptr;

  void SetUp() override
  {
    Streams::SetUp();
    mod_def *user = find_module(init_atom_check("user", 0), 1);
    d = insert_definition(user, init_atom_check("pos_fact", 0), 8, 1);
    // The predicate is made an interpreted one, because the position is patched into a stored
    // clause and the built-in refuses other predicates.
    redefine_predicate(d, ENTER_INTERPRETED);
    // [pos_fact(a, ..., g, '$pos'(0, 0, 0, 0)) | true]
    TAGGED *h = w->global_top;
    // The three terms lie one behind the other: '$pos'/4 takes cells 0 to 4, the head pos_fact/8
    // cells 5 to 13, and the pair of head and body cells 14 and 15. That makes the 16 cells by
    // which the top moves.
    TAGGED *pos = h;
    pos[0] = MakeFunctor(init_atom_check("$pos", 0), 4);
    for (int i = 1; i <= 4; i++)
      pos[i] = MakeSmall_checked(0);
    TAGGED *head = h + 5;
    head[0] = MakeFunctor(init_atom_check("pos_fact", 0), 8);
    for (int i = 1; i <= 7; i++)
      head[i] = MakeAtom(atom_nil);
    head[8] = MakeSTR(pos);
    TAGGED *pair = h + 14;
    pair[0] = MakeSTR(head);
    pair[1] = init_atom_check("true", 0);
    w->global_top = h + 16;
    ins = compile_term(w, MakeLST(pair), 0);
    // The compiled clause is linked by hand as the predicate's only one. Both links lead back to
    // itself, the forward one with its lowest bit set, and it has to be marked alive and given its
    // predicate before it becomes the first clause.
    ins->forward = reinterpret_cast<instance *>(reinterpret_cast<std::uintptr_t>(ins) | 1);
    ins->backward = ins;
    ins->root = d;
    ins->death = INSTANCE_ALIVE;
    d->proc.code.intinfo->first = ins;
  }

  // Fills the five argument registers and returns the result of the built-in: 1 if the values were
  // stored, 0 if it failed.
  int save(TAGGED pred, int a, int b, int c, int e)
  {
    w->term[0] = pred;
    w->term[1] = MakeSmall_checked(a);
    w->term[2] = MakeSmall_checked(b);
    w->term[3] = MakeSmall_checked(c);
    w->term[4] = MakeSmall_checked(e);
    return prolog_save_stream_position(w);
  }

  // The four arguments of the stored '$pos'/4.
  std::vector<int> stored() const
  {
    // The pair fills the last two words of the image, so word n - 2 is the head. References inside
    // the image are byte offsets plus a tag; taking off the tag and dividing by 4 gives a word
    // index. The eighth argument stands at head + 8 and leads to '$pos'/4 in the same way. Nothing
    // is checked here, so the image must be sound.
    const std::uint32_t n = instance_words(ins);
    const std::uint32_t head = (ins->code[n - 2] - STR_TAG) / 4;
    const std::uint32_t pos = (ins->code[head + 8] - STR_TAG) / 4;
    std::vector<int> v;
    for (int i = 1; i <= 4; i++)
      v.push_back(GetSmall(ins->code[pos + static_cast<std::uint32_t>(i)]));
    return v;
  }
};

TEST_F(SaveStreamPosition, StoresTheFourValuesInTheFirstClause)
{
  ASSERT_EQ(save(definition_word(d), 11, 22, 33, 44), 1);
  EXPECT_EQ(stored(), (std::vector<int>{11, 22, 33, 44}));
}

TEST_F(SaveStreamPosition, RefusesOffsetsThatLeaveTheImageOrMeetTheWrongTerm)
{
  const std::uint32_t n = instance_words(ins);
  const TAGGED head_word = ins->code[n - 2];
  const std::uint32_t head = (head_word - STR_TAG) / 4;
  const TAGGED arg8 = ins->code[head + 8];
  // Each row replaces one word of the image: where is its index and word the new content.
  // References are spoiled by pointing them past the end, off a word boundary or at a constant,
  // and the functor of '$pos' is given more arguments than the image has room for, or one too few.
  struct {
    const char *why;
    std::uint32_t where;
    TAGGED word;
  } corruptions[] = {
      {"head beyond the image", n - 2, STR_TAG + 4 * (n + 100)},
      {"head far beyond the image", n - 2, STR_TAG + 0x7FFFFFF0u},
      {"head not a structure", n - 2, MakeSmall_checked(5)},
      {"head misaligned", n - 2, head_word + 2},
      {"eighth argument beyond the image", head + 8, STR_TAG + 4 * (n + 10)},
      {"eighth argument not a compound", head + 8, MakeSmall_checked(7)},
      {"eighth argument at a constant", head + 8, STR_TAG + 4 * (head + 1)},
      {"a compound that runs past the image's end", (arg8 - STR_TAG) / 4,
       MakeFunctor(init_atom_check("$pos", 0), 200)},
      {"a compound of too few arguments", (arg8 - STR_TAG) / 4, MakeFunctor(init_atom_check("$pos", 0), 3)},
  };
  for (const auto &c : corruptions) {
    const TAGGED saved = ins->code[c.where];
    ins->code[c.where] = c.word;
    EXPECT_EQ(save(definition_word(d), 1, 2, 3, 4), 0) << c.why;
    // The word is put back before stored() is called, because that helper follows the same
    // references without checking them.
    ins->code[c.where] = saved;
    EXPECT_EQ(stored(), (std::vector<int>{0, 0, 0, 0})) << c.why << ": nothing written";
  }
  EXPECT_EQ(ins->code[head + 8], arg8);
  EXPECT_EQ(save(MakeSmall_checked(12345), 1, 2, 3, 4), 0) << "not a predicate";
  mod_def *user = find_module(init_atom_check("user", 0), 1);
  definition *compiled = insert_definition(user, init_atom_check("not_dynamic", 0), 8, 1);
  EXPECT_EQ(save(definition_word(compiled), 1, 2, 3, 4), 0) << "not a dynamic predicate";
  // The predicate is a good one this time and the first value is an atom, so the refusal must come
  // from the check of the values.
  w->term[0] = definition_word(d);
  w->term[1] = init_atom_check("x", 0);
  EXPECT_EQ(prolog_save_stream_position(w), 0) << "a value that is not a small integer";
  ins->objsize = 52;
  EXPECT_EQ(save(definition_word(d), 1, 2, 3, 4), 0) << "an image too short for a pair";
  // The size is again the header plus four bytes for each of the n words, so that the tear-down
  // meets a whole clause.
  ins->objsize = static_cast<std::uint32_t>(INSTANCE_HEADER_BYTES + 4 * n);
}

// ---- Waiting ----

TEST_F(Streams, ABufferedStreamIsReadyAtOnceAndNothingReadyTimesOut)
{
  VR_stream *s = string_stream("abc");
  // Reading one character fills the buffer, and "bc" stays in it. The stream is then ready without
  // its device being asked.
  ASSERT_EQ(vr_get_code_helper(s, 0), 'a');
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The arrays and their counts serve both ways: they carry what to wait for and come back with
  // what is ready. Entries that are not ready are set to -1, as the read handle below shows, so a
  // second call needs fresh arrays.
  VR_stream *r[1] = {s};
  unsigned nr = 1;
  int rfd[1] = {fds[0]};
  unsigned nrfd = 1;
  const vrio_t_timespec forever_ish{30, 0};
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(VR_select(rfd, &nrfd, nullptr, nullptr, r, &nr, nullptr, nullptr, &forever_ish, 0), VRIO_S_NOERR);
  // The limit given was 30 seconds, so returning within 10 proves that the buffered stream ended
  // the wait and not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "no wait";
  EXPECT_EQ(nr, 1u);
  EXPECT_EQ(r[0], s);
  EXPECT_EQ(nrfd, 0u);
  EXPECT_EQ(rfd[0], -1);
  int rfd2[1] = {fds[0]};
  nrfd = 1;
  const vrio_t_timespec zero{0, 0};
  // Nothing has been written to the pipe yet, and a limit of zero means that the call looks once
  // and does not wait.
  EXPECT_EQ(VR_select(rfd2, &nrfd, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &zero, 0),
            VRIO_E_TIMEOUT);
  // The same handle stands in the array three times. Each entry has to be answered for itself, so
  // all three are counted as ready.
  int wfd[3] = {fds[1], fds[1], fds[1]};
  unsigned nwfd = 3;
  int rfd3[1] = {fds[0]};
  nrfd = 1;
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_EQ(VR_select(rfd3, &nrfd, wfd, &nwfd, nullptr, nullptr, nullptr, nullptr, &zero, 0), VRIO_S_NOERR);
  EXPECT_EQ(nrfd, 1u);
  EXPECT_EQ(nwfd, 3u);
  vr_fclose_internal(s, 0);
  close(fds[0]);
  close(fds[1]);
}

// A device that is signalled readable but never has an item (its event
// stays set, its reads would block): the wait must end when its time is
// up, instead of starting again with the whole time after every wake-up.
vrio_t_event *always_set = nullptr;
const char never_ready_class = 0;
// Refuses every read, so a wait that wakes up and tries the stream finds nothing each time.
vrio_t_error_code never_ready_read(void *, void *, std::size_t *, vrio_t_bits) { return VRIO_E_WOULD_BLOCK; }
vrio_t_error_code never_ready_close(void **data, vrio_t_bits)
{
  *data = nullptr;
  return VRIO_S_NOERR;
}
// The one request it answers is the one for the readable event, and it hands out the event made by
// the test. The test stays the owner; everything else is reported as not supported.
vrio_t_error_code never_ready_ioctl(void *, uintptr_t operation, void *param, vrio_t_bits)
{
  if (operation != VRIO_IOCTL_READABLE_EVENT_)
    return VRIO_E_NOT_SUPPORTED;
  *static_cast<vrio_t_event **>(param) = always_set;
  return VRIO_S_NOERR;
}

TEST_F(Streams, WaitingKeepsItsDeadlineWhenAStreamIsSignalledButNeverReady)
{
  ASSERT_EQ(vrio_event_new(0, &always_set), VRIO_S_NOERR);
  ASSERT_EQ(vrio_event_set(always_set), VRIO_S_NOERR);
  static int data;
  VR_stream *s = nullptr;
  ASSERT_EQ(VR_create_stream(&data, &never_ready_class, never_ready_read, nullptr, nullptr, nullptr,
                             never_ready_close, nullptr, never_ready_ioctl, nullptr, 0x2, &s),
            VRIO_S_NOERR);
  VR_stream *r[1] = {s};
  unsigned nr = 1;
  // 300 000 000 nanoseconds are 0.3 seconds.
  const vrio_t_timespec limit{0, 300000000};
  const auto t0 = std::chrono::steady_clock::now();
  alarm(120); /* a wait that never ends fails the test instead of hanging it */
  EXPECT_EQ(VR_select(nullptr, nullptr, nullptr, nullptr, r, &nr, nullptr, nullptr, &limit, 0), VRIO_E_TIMEOUT);
  alarm(0);
  const auto took = std::chrono::steady_clock::now() - t0;
  // The lower bound shows that the call really waited, and the wide upper one leaves room for a
  // busy machine.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(20));
  vr_fclose_internal(s, VR_CLOSE_FORCE);
  // The event is freed after the stream is closed, since the device gives out its address for as
  // long as the stream exists.
  vrio_event_free(always_set);
}

// ---- Code-list streams (the codesio resource) ----

TEST_F(Streams, CodeStreamsRefuseMalformedTextAndTheResourceEndClosesThem)
{
  VR_stream *s = nullptr;
  // The good characters in front do not help: the text is refused as a whole and no stream comes
  // back.
  EXPECT_EQ(codes_to_stream("ok\xFF", &s), nullptr) << "a byte that starts no character";
  VR_stream *a = nullptr, *b = nullptr, *in = nullptr;
  ASSERT_NE(open_buf_stream(&a), nullptr);
  ASSERT_NE(open_buf_stream(&b), nullptr);
  ASSERT_NE(codes_to_stream("xyz", &in), nullptr);
  VR_stream *other = null_stream(SM_OUTPUT);
  codesio_deinit(0);
  // The three pointers are used here as keys for the search only; the streams behind them are
  // gone.
  EXPECT_EQ(find_stream(a), nullptr);
  EXPECT_EQ(find_stream(b), nullptr);
  EXPECT_EQ(find_stream(in), nullptr);
  EXPECT_EQ(find_stream(other), other) << "streams of other kinds stay";
  vr_fclose_internal(other, 0);
}

// ---- The tokenizer over a stream ----

TEST_F(Streams, TheTokenizerReadsAStreamAndReportsTheSameLinesAsOverText)
{
  eglobal->current_double_quotes = MakeAtom(atom_codes_enum);
  const char *text = "foo(X,\n  'bar' ). % c\n\n[1, 2.5]\n.\n";
  const std::string f = path("tokens.pl");
  VR_stream *s = nullptr;
  ASSERT_EQ(VR_fopen(f.c_str(), 0, VR_FOPEN_WRITE | VR_FOPEN_TEXT, &s), VRIO_S_NOERR);
  VR_put_encoded_string(s, text, 0);
  vr_fclose_internal(s, 0);
  ASSERT_EQ(VR_fopen(f.c_str(), 0, VR_FOPEN_READ | VR_FOPEN_TEXT, &s), VRIO_S_NOERR);
  stream_source ss;
  stream_source_init(&ss, s);
  text_source ts;
  text_source_init(&ts, text);
  // The tokenizer works with one character of lookahead that the caller keeps. The first character
  // is read here, and from then on each token hands over the character that follows it.
  int sc = ss.base.get(&ss.base), tc = ts.base.get(&ts.base);
  // The text has far fewer tokens; the limit ends the test if a faulty tokenizer does not get to
  // the end of file.
  for (int n = 0; n < 40; n++) {
    token a, b;
    ASSERT_EQ(read_token(w, &ss.base, sc, 0, 0, &a), 1);
    ASSERT_EQ(read_token(w, &ts.base, tc, 0, 0, &b), 1);
    EXPECT_EQ(a.kind, b.kind) << "token " << n;
    EXPECT_EQ(a.status, b.status) << "token " << n;
    EXPECT_EQ(a.line, b.line) << "token " << n;
    EXPECT_EQ(a.next, b.next) << "token " << n;
    // Values are compared for kinds where equal tokens have equal words. For others, such as the
    // float 2.5, the two calls may build separate terms.
    if (a.kind == TOKEN_ATOM || a.kind == TOKEN_PUNCT || a.kind == TOKEN_END) {
      EXPECT_EQ(a.value, b.value) << "token " << n;
    }
    if (a.kind == TOKEN_EOF)
      break;
    sc = a.next;
    tc = b.next;
  }
  vr_fclose_internal(s, 0);
  eglobal->current_double_quotes = 0;
}

// The loader's text source decodes UTF-8 with the UTF-8 coder's own
// decoder: each byte sequence of the table, between an a and a z (or at
// the very end), reads as the same codes through a UTF-8 stream and
// through the text source, and where the stream stops with an encoding
// error the source meets its bad byte.  NUL is left out: the source
// refuses it on purpose, as no character of program text.
TEST_F(Streams, SourceTextDecodesUtf8AsAUtf8StreamDoes)
{
  // One common mark for a decoding error, since the two sides report it differently: the stream
  // with a code below -1, the text source with one from TEXT_SOURCE_BAD_BYTE upwards.
  constexpr int BAD = -2;
  // codes is what must be read between the two letters. The literal in "cut short by a character"
  // is split because a hexadecimal escape takes in all hexadecimal digits that follow, and "a" is
  // one.
  const struct {
    const char *name;
    std::string bytes;
    std::vector<int> codes;
  } cases[] = {
      {"two bytes", "\xC3\xA9", {0xE9}},
      {"three bytes", "\xE2\x82\xAC", {0x20AC}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"the last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
      {"above the last code point: replaced", "\xF4\x90\x80\x80", {0xFFFD}},
      {"a five-byte form: replaced", "\xF8\x88\x80\x80\x80", {0xFFFD}},
      {"overlong quote", "\xC0\xA7", {BAD}},
      {"overlong two bytes", "\xC1\xBF", {BAD}},
      {"overlong three bytes", "\xE0\x80\xA7", {BAD}},
      {"overlong four bytes", "\xF0\x80\x80\xA7", {BAD}},
      {"the internal spelling of 0", "\xC0\x80", {BAD}},
      {"high surrogate", "\xED\xA0\x80", {BAD}},
      {"low surrogate", "\xED\xBF\xBF", {BAD}},
      {"stray continuation byte", "\x80", {BAD}},
      {"cut short", "\xE2\x82", {BAD}},
      {"cut short by a character", "\xE2\x82" "a", {BAD}},
      {"lead byte FE", "\xFE", {BAD}},
  };
  TAGGED utf8 = 0;
  {
    TAGGED *h = w->global_top;
    h[0] = MakeFunctor(init_atom_check("encoding", 0), 3);
    h[1] = init_atom_check("UTF-8", 0);
    h[2] = init_atom_check("default", 0);
    h[3] = init_atom_check("default", 0);
    w->global_top = h + 4;
    utf8 = MakeSTR(h);
  }
  const std::string f = path("utf8.pl");
  for (const auto &c : cases) {
    // A sequence that breaks off is met in two ways, by another character and by the end of the
    // input, and both decoders must treat both alike.
    for (const bool at_end : {false, true}) {
      const std::string text = "a" + c.bytes + (at_end ? "" : "z");
      std::FILE *out = std::fopen(f.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
      std::fclose(out);
      std::vector<int> want = {'a'};
      want.insert(want.end(), c.codes.begin(), c.codes.end());
      // Reading stops at a bad byte, so the "z" is expected only after a good sequence: "two
      // bytes" gives a, E9, z, while "overlong quote" gives a, BAD.
      if (want.back() != BAD && !at_end)
        want.push_back('z');

      VR_stream *s = nullptr;
      ASSERT_EQ(VR_fopen(f.c_str(), utf8, VR_FOPEN_READ | VR_FOPEN_TEXT | VR_FOPEN_ENCODING_TERM, &s), VRIO_S_NOERR);
      stream_source ss;
      stream_source_init(&ss, s);
      std::vector<int> by_stream;
      // -1 is the ordinary end and ends the loop unrecorded; a lower code is an error, noted once
      // before the loop is left.
      for (int k; (k = ss.base.get(&ss.base)) != -1;) {
        by_stream.push_back(k < -1 ? BAD : k);
        if (k < -1)
          break;
      }
      vr_fclose_internal(s, 0);

      text_source ts;
      text_source_init(&ts, text.data(), text.size());
      std::vector<int> by_text;
      // The end is -1 here as well, but a bad byte shows as a large code instead of a negative
      // one.
      for (int k; (k = ts.base.get(&ts.base)) != -1;) {
        by_text.push_back(k >= TEXT_SOURCE_BAD_BYTE ? BAD : k);
        if (k >= TEXT_SOURCE_BAD_BYTE)
          break;
      }
      EXPECT_EQ(by_stream, want) << c.name << (at_end ? " at the end" : "");
      EXPECT_EQ(by_text, want) << c.name << (at_end ? " at the end" : "");
    }
  }
}

// Every store into a text output window asks the encoding first: a code
// it lacks is refused by the store that meets it (the whole array or
// string, nothing of it buffered), never dropped by a later flush.  What
// reaches the window some other way (compiled code moving it) is still
// refused by the flush, which sends what came before and drops it.
TEST_F(Streams, StoresRefuseCharactersTheEncodingLacks)
{
  TAGGED latin1 = 0;
  {
    TAGGED *h = w->global_top;
    h[0] = MakeFunctor(init_atom_check("encoding", 0), 3);
    h[1] = init_atom_check("ISO-8859-1", 0);
    h[2] = init_atom_check("default", 0);
    h[3] = init_atom_check("default", 0);
    w->global_top = h + 4;
    latin1 = MakeSTR(h);
  }
  const std::string f = path("latin1.txt");
  VR_stream *s = nullptr;
  ASSERT_EQ(VR_fopen(f.c_str(), latin1, VR_FOPEN_WRITE | VR_FOPEN_TEXT | VR_FOPEN_ENCODING_TERM, &s), VRIO_S_NOERR);
  ASSERT_EQ(VR_put_encoded_string(s, "a\xC3\xA9", 0), VRIO_S_NOERR);
  // The place where the next code will go. It is kept so that the refused stores can be shown to
  // have moved nothing.
  const std::int32_t *at = s->pub.output_text.ptr;
  // The third code is the one ISO-8859-1 lacks. The two before it would fit, and still they must
  // not be stored.
  const int array[] = {'x', 0xE9, 0x20AC, 'y'};
  EXPECT_EQ(VR_put_codes(s, array, 4, 0), VRIO_E_ENCODING_UNMAPPABLE);
  EXPECT_EQ(VR_put_encoded_string(s, "x\xE6\x97\xA5y", 0), VRIO_E_ENCODING_UNMAPPABLE);
  EXPECT_EQ(vr_put_code_helper(s, 0x65E5, 0), VRIO_E_ENCODING_UNMAPPABLE);
  EXPECT_EQ(VR_fprintf(s, "<%s>", "\xE2\x82\xAC"), VRIO_E_ENCODING_UNMAPPABLE);
  EXPECT_EQ(s->pub.output_text.ptr, at) << "nothing of a refused store is buffered";
  // 0xFF is the highest code of ISO-8859-1 and must pass; on success the function returns the code
  // itself.
  EXPECT_EQ(vr_put_code_helper(s, 0xFF, 0), 0xFF);
  // Empties the window, so that the next flush deals with just the three codes put there directly.
  ASSERT_EQ(VR_flush_output(s, 0), VRIO_S_NOERR);
  *s->pub.output_text.ptr++ = 'b';
  *s->pub.output_text.ptr++ = 0x20AC;
  *s->pub.output_text.ptr++ = 'c';
  // The flush sends "b", meets the code it cannot encode, drops it and reports the error. The "c"
  // behind it stays buffered and goes out with the close.
  EXPECT_EQ(VR_flush_output(s, 0), VRIO_E_ENCODING_UNMAPPABLE);
  EXPECT_GE(vr_fclose_internal(s, 0), 0);
  std::FILE *in = std::fopen(f.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char bytes[16];
  const std::size_t n = std::fread(bytes, 1, sizeof bytes, in);
  std::fclose(in);
  // The literal is in two parts because "\xFFbc" would be read as a single escape.
  EXPECT_EQ(std::string(bytes, n), "a\xE9\xFF" "bc");
}

// A write taken back after its mark leaves the buffer and the counters as
// they were at the mark; one that a flush sent down in part is not.
TEST_F(Streams, AWriteIsTakenBackToItsMark)
{
  const std::string f = path("undo.txt");
  VR_stream *s = nullptr;
  ASSERT_EQ(VR_fopen(f.c_str(), 0, VR_FOPEN_WRITE | VR_FOPEN_TEXT, &s), VRIO_S_NOERR);
  ASSERT_EQ(VR_put_encoded_string(s, "ab\ncd", 0), VRIO_S_NOERR);
  vr_output_mark m{};
  ASSERT_TRUE(mark_output(s, &m));
  // Five codes lie in the buffer, none of them flushed yet, and the mark remembers that place.
  EXPECT_EQ(m.offset, 5);
  ASSERT_EQ(VR_put_encoded_string(s, "ef\ng\nhij", 0), VRIO_S_NOERR);
  std::int64_t items, lines, pos;
  counts(s, &items, &lines, &pos);
  // The second string has eight characters, so 5 + 8 = 13. The undo has to take off all eight and
  // also restore the line count and the position, which two newlines have changed.
  EXPECT_EQ(items, 13);
  ASSERT_TRUE(undo_output(s, m));
  counts(s, &items, &lines, &pos);
  EXPECT_EQ(items, 5);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(pos, 2);
  ASSERT_EQ(VR_put_encoded_string(s, "!", 0), VRIO_S_NOERR);
  ASSERT_TRUE(mark_output(s, &m));
  ASSERT_EQ(VR_put_encoded_string(s, "kl", 0), VRIO_S_NOERR);
  ASSERT_EQ(VR_flush_output(s, 0), VRIO_S_NOERR);
  ASSERT_EQ(VR_put_encoded_string(s, "mn", 0), VRIO_S_NOERR);
  // "kl" left the buffer with the flush, so the mark can no longer be reached. The refusal changes
  // nothing: "mn" stays and is written by the close.
  EXPECT_FALSE(undo_output(s, m)) << "part of the write went to the file";
  counts(s, &items, &lines, &pos);
  // Five characters, the "!", "kl" and "mn" make ten.
  EXPECT_EQ(items, 10);
  EXPECT_GE(vr_fclose_internal(s, 0), 0);
  std::FILE *in = std::fopen(f.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char bytes[32];
  const std::size_t n = std::fread(bytes, 1, sizeof bytes, in);
  std::fclose(in);
  EXPECT_EQ(std::string(bytes, n), "ab\ncd!klmn");
  EXPECT_FALSE(mark_output(code_stream(), &m)) << "a stream open both ways counts its input side";
}

// $read_token/6 reads the current input.
TEST_F(Streams, ReadTokenReadsTheCurrentInput)
{
  VR_stream *s = string_stream("hello.");
  eglobal->input_stream_ptr = s;
  TAGGED *h = w->global_top;
  // Four unbound variables in a row for the four results, of which the test looks at the first
  // two.
  for (int i = 0; i < 4; i++)
    h[i] = PointerToTerm(h + i);
  w->global_top = h + 4;
  // The lookahead character handed to the tokenizer. A blank means that it begins with the
  // stream's first letter, and the character after the token, here ".", comes back in the second
  // result.
  w->term[0] = MakeSmall_checked(' ');
  w->term[1] = MakeSmall_checked(0);
  w->term[2] = PointerToTerm(h);
  w->term[3] = PointerToTerm(h + 1);
  w->term[4] = PointerToTerm(h + 2);
  w->term[5] = PointerToTerm(h + 3);
  ASSERT_EQ(prolog_read_token(w), 1);
  const TAGGED token_term = deref(PointerToTerm(h));
  ASSERT_TRUE(IsStructure(token_term));
  EXPECT_EQ(deref(TagToSTR(token_term)[1]), init_atom_check("hello", 0));
  EXPECT_EQ(deref(PointerToTerm(h + 1)), MakeSmall_checked('.'));
  // The current input must not go on naming this stream once it is closed.
  eglobal->input_stream_ptr = eglobal->stream_user_input;
  vr_fclose_internal(s, 0);
}

} // namespace

namespace {

// Losing a direction of a stream with the close-cleanup flag calls the
// library's close_cleanup/2 with what was lost: write (input remains),
// then all.
using StreamsWithLibrary = RuntimeFixture;

TEST_F(StreamsWithLibrary, LosingADirectionCallsCloseCleanup)
{
  std::vector<std::string> errors;
  // The test clause puts each How at the front of a list kept under the key cleanups, so the
  // latest call comes first.
  consult_text(w,
               "close_cleanup(_, How) :- ( '$bb_get'(user, cleanups, L) -> true ; L = [] ),"
               " '$bb_put'(user, cleanups, [How|L]).",
               eglobal->prolog_module, &errors);
  ASSERT_TRUE(errors.empty()) << errors.front();
  TAGGED *h = w->global_top;
  *h = PointerToTerm(h);
  w->global_top = h + 1;
  w->term[0] = atom_nil;
  w->term[1] = PointerToTerm(h);
  w->term[2] = MakeSmall_checked(0x68);
  ASSERT_EQ(prolog_stream_from_codes(w), 1);
  VR_stream *s = stream_to_ptr(w->term[1], SM_ANY, 0);
  ASSERT_NE(s, nullptr);
  // The flag is set directly; it is what makes the closes below call close_cleanup/2.
  s->flags |= SF_CLOSE_CLEANUP;
  // Only the output side goes, so the stream lives on and the result is not VRIO_S_DEALLOCATED.
  // The second close takes the rest.
  ASSERT_EQ(vr_fclose_internal(s, VR_CLOSE_OUTPUT), VRIO_S_NOERR);
  ASSERT_EQ(vr_fclose_internal(s, 0), VRIO_S_DEALLOCATED);
  TAGGED *v = w->global_top;
  *v = PointerToTerm(v);
  w->global_top = v + 1;
  w->term[0] = init_atom_check("user", 0);
  w->term[1] = init_atom_check("cleanups", 0);
  w->term[2] = PointerToTerm(v);
  ASSERT_EQ(prolog_bb_get(w), 1);
  TAGGED l = deref(PointerToTerm(v));
  std::vector<std::string> got;
  // Follows the tails until something that is not a list cell, which is the empty list at the end.
  for (; IsList(l); l = deref(TagToLST(l)[1]))
    got.push_back(atom_name(deref(TagToLST(l)[0])));
  // Newest first: "all" from the second close, "write" from the first.
  EXPECT_EQ(got, (std::vector<std::string>{"all", "write"}));
}


// ---- Deallocation listeners that close streams themselves ----

// A listener that closes another stream runs the listeners again, nested;
// one of them leaving then must not free the link the outer run stands on.
struct nested_close {
  // The stream that closes_another closes on its next call; null when there is nothing left to do.
  VR_stream *to_close = nullptr;
  // The stream whose deallocation makes leaves_when_told remove itself.
  VR_stream *leave_on = nullptr;
  int calls = 0;
};

void closes_another(VR_stream *, void *cookie, unsigned options)
{
  auto *n = static_cast<nested_close *>(cookie);
  if (options & 2 && n->to_close != nullptr) {
    VR_stream *s = n->to_close;
    // Cleared before the close, because that close calls this listener again. With the pointer
    // still set, the nested call would close the same stream a second time.
    n->to_close = nullptr;
    vr_fclose_internal(s, VR_CLOSE_FORCE);
  }
}

void leaves_when_told(VR_stream *s, void *cookie, unsigned options)
{
  auto *n = static_cast<nested_close *>(cookie);
  ++n->calls;
  // The listener is removed by its cookie while it is running, and here also while an outer run
  // over the same list is under way.
  if ((options & 2) && s == n->leave_on)
    remove_stream_event_listener(cookie);
}

TEST_F(Streams, ListenersMayCloseStreamsWhileTheyAreCalled)
{
  VR_stream *first = nullptr, *second = nullptr;
  ASSERT_EQ(VR_stream_from_string("a", &first), 1);
  ASSERT_EQ(VR_stream_from_string("b", &second), 1);
  nested_close closer, leaver;
  closer.to_close = second;
  leaver.leave_on = second;
  // The leaver is added last, so it is called first.
  ASSERT_EQ(add_stream_event_listener(closes_another, &closer), VRIO_S_NOERR);
  ASSERT_EQ(add_stream_event_listener(leaves_when_told, &leaver), VRIO_S_NOERR);
  // Closing the first stream calls the leaver and then the closer, which closes the second. That
  // starts a nested run, in which the leaver is called again and removes itself, and the closer
  // has nothing to do. The outer run must then end properly.
  EXPECT_EQ(vr_fclose_internal(first, VR_CLOSE_FORCE), VRIO_S_DEALLOCATED);
  EXPECT_EQ(leaver.calls, 2) << "told of the first, then (nested) of the second";
  EXPECT_EQ(find_stream(second), nullptr);
  VR_stream *third = nullptr;
  ASSERT_EQ(VR_stream_from_string("c", &third), 1);
  // One more deallocation shows that the leaver is really out of the list: its count stays at 2.
  vr_fclose_internal(third, VR_CLOSE_FORCE);
  EXPECT_EQ(leaver.calls, 2) << "gone";
  // The cookie is a local variable, so the listener must be gone before the test returns; the
  // tear-down may close streams and would call it with a dangling pointer.
  remove_stream_event_listener(&closer);
}

} // namespace

} // namespace streams_test
