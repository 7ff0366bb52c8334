// The stream core: layer kinds registered by name, layers pushed and
// popped, operations dispatched down the stack, the close protocol, ioctl
// walks, the standard stream slots, the big lock and the library's start.
//
// The bottom layer is a memory device of these tests ("memory"); "pass"
// layers above it hand every operation to the stack below them, as a real
// layer kind does.  Both count what they are asked and when they are
// destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vostrel/vrio.h"
#include "vrio_fixture.h"
#include "vrio_internal.h"

namespace vrio_stream_test {

namespace {

struct counters {
  int reads = 0, writes = 0, syncs = 0, seeks = 0, closes = 0;
  // The memory layer alone fills the read and sync vectors, since pass layers count those calls
  // without recording options. Close options come from both kinds through close_layer.
  std::vector<vrio_t_bits> read_options, sync_options, close_options;
  // Names are appended in the order of destruction, so one comparison checks both the order and
  // that no layer is released twice. The tally has to outlive the stream, because the destroy
  // callbacks still write to it.
  std::vector<std::string> destroyed;
};

struct mem_layer {
  // Has to stay the first member: mem and mem_destroy cast between the layer pointer and the whole
  // record, which needs both at the same address.
  vrio_t_layer head;
  std::string name;
  counters *count;
  std::string input;
  size_t pos = 0;
  std::string output;
  int empty_reads = 0;       // successes without data before the first byte
  bool never_delivers = false;
  size_t write_chunk = 5;    // bytes consumed per write call (0: none)
  // Handed back unchanged by mem_sync. A test puts an error here to make the flush before a close
  // fail.
  vrio_t_error_code sync_result = VRIO_S_NOERR;
  // The one ioctl operation this device accepts; every other one gets VRIO_E_NOT_SUPPORTED, which
  // lets a test choose whether a walk down the stack finds an answer here.
  vrio_t_ioctl_operation answers = VRIO_IOCTL_UNDEFINED;
  vrio_t_error_code answer = VRIO_S_NOERR;
};

// Valid only where the slot s holds a memory layer. Callbacks rely on being given the slot that
// points at their own layer, which is why a pass layer hands on the address of its next link and
// not the stream's top.
mem_layer *mem(VRIO *s)
{
  return reinterpret_cast<mem_layer *>(*s);
}

// Calls are counted before anything is decided, so empty answers and the final end-of-file call
// show up in the tally too. The two ways of answering without data come before the end test, so
// they apply whatever the input holds.
vrio_t_error_code mem_read(VRIO *s, vrio_t_buf *buf, vrio_t_bits options)
{
  mem_layer *l = mem(s);
  l->count->reads++;
  l->count->read_options.push_back(options);
  if (l->never_delivers)
    return VRIO_S_NOERR;
  if (l->empty_reads > 0) {
    l->empty_reads--;
    return VRIO_S_NOERR;
  }
  if (l->pos == l->input.size())
    return VRIO_E_END_OF_FILE;
  // Short reads force a caller to loop: 48 bytes of input come out as six chunks of 7 and one of
  // 6.
  size_t n = std::min<size_t>(7, l->input.size() - l->pos);
  vrio_t_error_code rc = vrio_buf_concat_bytes(buf, l->input.data() + l->pos, n);
  // The position moves only once the bytes are in the buffer, so a failed append loses no input
  // and the next read offers the same bytes again.
  if (rc >= 0)
    l->pos += n;
  return rc;
}

// Reports progress through the offset alone and returns success even when nothing was taken, so a
// caller has to compare offsets to notice a stalled device.
vrio_t_error_code mem_write(VRIO *s, vrio_t_buf *buf, size_t *offset, vrio_t_bits)
{
  mem_layer *l = mem(s);
  l->count->writes++;
  // With the default chunk of 5, twelve bytes go out at offsets 0, 5 and 10, the last call taking
  // 2. The subtraction is unsigned, so the offset must not lie beyond the extent.
  size_t n = std::min(l->write_chunk, buf->extent - *offset);
  l->output.append(reinterpret_cast<const char *>(buf->buf) + *offset, n);
  *offset += n;
  return VRIO_S_NOERR;
}

// The call is recorded before the result is returned, so a flush that fails is counted like one
// that succeeds.
vrio_t_error_code mem_sync(VRIO *s, vrio_t_bits options)
{
  mem(s)->count->syncs++;
  mem(s)->count->sync_options.push_back(options);
  return mem(s)->sync_result;
}

// Leaves the read position alone and merely encodes its arguments in the answer. It writes through
// new_position without a check, so vrio_seek has to supply a variable even when its own caller
// passed null, as SeekingNeedsALiveSide does.
vrio_t_error_code mem_seek(VRIO *s, vrio_t_offset offset, vrio_t_offset *new_position,
                           vrio_t_buf *, vrio_t_bits options)
{
  mem(s)->count->seeks++;
  *new_position = offset + options; // tells the test which sides arrived
  return VRIO_S_DONE;               // folded to 0 by vrio_seek
}

// The protocol of every layer's close: the stack below first, then this
// layer's sides; gone once neither side is left.
vrio_t_error_code close_layer(VRIO *s, vrio_t_bits options, counters *count)
{
  vrio_t_layer *l = *s;
  // Recorded before going down, so the tally lists closes from the top layer to the bottom, while
  // destruction runs the other way.
  count->closes++;
  count->close_options.push_back(options);
  if (l->next != nullptr) {
    // Closing through the address of the link lets the stack below clear it when its last side
    // goes. If that close fails, this layer keeps its sides and the error goes up unchanged.
    vrio_t_error_code rc = vrio_close(&l->next, options);
    if (rc < 0)
      return rc;
  }
  // The layer may be destroyed in this call, so it has to be the last step; neither l nor the
  // slot's old content may be used afterwards.
  return vrio_layer_close_sides(s, options);
}

vrio_t_error_code mem_close(VRIO *s, vrio_t_bits options)
{
  return close_layer(s, options, mem(s)->count);
}

// Deletes with the type that mem_open allocated, so the string members are destroyed as well. The
// name is copied into the tally first, because it goes away with the layer.
void mem_destroy(vrio_t_layer *layer)
{
  auto *l = reinterpret_cast<mem_layer *>(layer);
  l->count->destroyed.push_back(l->name);
  delete l;
}

// Writes to param for the device type query alone. Another operation can be set to succeed, but
// then the caller's variable stays as it was. For the device type the value is written even when
// the configured answer is an error.
vrio_t_error_code mem_ioctl(VRIO *s, vrio_t_ioctl_operation op, void *param, vrio_t_bits)
{
  mem_layer *l = mem(s);
  if (op != l->answers)
    return VRIO_E_NOT_SUPPORTED;
  if (op == VRIO_IOCTL_DEVICE_TYPE_)
    *static_cast<vrio_t_device_type *>(param) = VRIO_DEVICE_TYPE_FILE;
  return l->answer;
}

// The "counters" pointer is required, while "input" may be left out: the input then stays empty
// and the first read reports the end of file.
vrio_t_error_code mem_open(const vrio_t_funcs *funcs, VRIO *s, vrio_t_arglist args,
                           vrio_t_bits options)
{
  void *count;
  // Checked before the allocation, so a refused open has nothing to release.
  if (vrio_get_arg(args, "counters", VRIO_VARIANT_POINTER, &count) < 0)
    return VRIO_E_PARAMETER_ERROR;
  // The braces zero the head, which matters because the flags are only ever added to with |=
  // below.
  auto *l = new mem_layer{};
  l->head.funcs = funcs;
  l->count = static_cast<counters *>(count);
  l->name = "memory";
  const char *input;
  // The text is copied into the layer, so the caller's string need not outlive the call.
  if (vrio_get_arg_string(args, "input", &input) >= 0)
    l->input = input;
  // The layer gets just the directions named in the options. The stream core later refuses a read
  // or write for a missing one without calling the layer.
  if (options & VRIO_OPEN_READ)
    l->head.flags |= VRIO_LAYER_READ_SIDE(1);
  if (options & VRIO_OPEN_WRITE)
    l->head.flags |= VRIO_LAYER_WRITE_SIDE(1);
  // Comes last, when the layer is complete, because from here on it can be reached through the
  // stream and is released by mem_destroy.
  vrio_layer_push(s, &l->head);
  return VRIO_S_DONE; // folded to 0 by vrio_open
}

// The two null entries stand where pass_funcs has push and pop, so this kind can be opened but not
// popped. The table has static lifetime because layers and the registry refer to it by address.
const vrio_t_funcs memory_funcs = {sizeof(vrio_t_funcs), "memory", sizeof(mem_layer), 0, 0,
                                   mem_read, mem_write, mem_sync, mem_seek, mem_close,
                                   nullptr, nullptr, mem_destroy, mem_open, mem_ioctl};

// "pass": hands everything to the stack below.
struct pass_layer {
  // First member for the same reason as in mem_layer: the casts in pass and pass_destroy depend on
  // it.
  vrio_t_layer head;
  std::string name;
  counters *count;
  bool has_ioctl;
};

pass_layer *pass(VRIO *s)
{
  return reinterpret_cast<pass_layer *>(*s);
}

// Calls the table of the layer below directly instead of vrio_read, so repeating an empty answer
// is left to the one vrio_read at the top. That keeps the tally exact: one device read adds one
// count per layer.
vrio_t_error_code pass_read(VRIO *s, vrio_t_buf *buf, vrio_t_bits options)
{
  pass(s)->count->reads++;
  VRIO *below = &(*s)->next;
  return (*below)->funcs->read(below, buf, options);
}

// The caller's offset is passed straight down, so the progress made by the bottom device is
// visible at the top without any adding up on the way.
vrio_t_error_code pass_write(VRIO *s, vrio_t_buf *buf, size_t *offset, vrio_t_bits options)
{
  pass(s)->count->writes++;
  VRIO *below = &(*s)->next;
  return (*below)->funcs->write(below, buf, offset, options);
}

// The flush goes further down only when VRIO_SYNC_BELOW is set. Without it the layer counts the
// call and reports success, and the memory device never hears of it.
vrio_t_error_code pass_sync(VRIO *s, vrio_t_bits options)
{
  pass(s)->count->syncs++;
  return (options & VRIO_SYNC_BELOW) ? vrio_sync(&(*s)->next, options) : VRIO_S_NOERR;
}

// Not counted here, so the seeks tally holds just the calls that reached the memory device.
vrio_t_error_code pass_seek(VRIO *s, vrio_t_offset offset, vrio_t_offset *new_position,
                            vrio_t_buf *buf, vrio_t_bits options)
{
  return vrio_seek(&(*s)->next, offset, new_position, buf, options);
}

vrio_t_error_code pass_close(VRIO *s, vrio_t_bits options)
{
  return close_layer(s, options, pass(s)->count);
}

void pass_destroy(vrio_t_layer *layer)
{
  auto *l = reinterpret_cast<pass_layer *>(layer);
  l->count->destroyed.push_back(l->name);
  delete l;
}

// Needs a stream to sit on and both arguments, "counters" and "name". All of this is checked
// before the allocation, so a refusal leaves the stream as it was.
vrio_t_error_code pass_push(const vrio_t_funcs *funcs, VRIO *s, vrio_t_arglist args,
                            vrio_t_bits)
{
  if (*s == nullptr)
    return VRIO_E_PARAMETER_ERROR;
  void *count;
  const char *name;
  if (vrio_get_arg(args, "counters", VRIO_VARIANT_POINTER, &count) < 0 ||
      vrio_get_arg_string(args, "name", &name) < 0)
    return VRIO_E_PARAMETER_ERROR;
  auto *l = new pass_layer{};
  l->head.funcs = funcs;
  l->count = static_cast<counters *>(count);
  l->name = name;
  // The directions are copied from the layer below, not taken from the options, so a push with
  // options 0 still yields a readable layer on a readable stream. This has to happen before the
  // push, while *s is still that lower layer.
  if ((*s)->flags & VRIO_LAYER_HAS_READ)
    l->head.flags |= VRIO_LAYER_READ_SIDE(1);
  if ((*s)->flags & VRIO_LAYER_HAS_WRITE)
    l->head.flags |= VRIO_LAYER_WRITE_SIDE(1);
  vrio_layer_push(s, &l->head);
  return VRIO_S_DONE; // folded to 0 by vrio_push
}

// Compares table addresses, which is how "pass" and "quiet" are told apart although they share
// this very function. Nothing is flushed or closed here; the layers below stay as they are.
vrio_t_error_code pass_pop(const vrio_t_funcs *funcs, VRIO *s, vrio_t_bits)
{
  if (*s == nullptr || (*s)->funcs != funcs)
    return VRIO_E_NOT_FOUND;
  vrio_t_layer *top = *s;
  // Unlinking comes first because the stream has to move on to the next layer while the top one
  // still exists. Destroying it first would leave *s pointing at freed memory.
  vrio_layer_pop(s);
  vrio_layer_destroy(top);
  return VRIO_S_NOERR;
}

// Filled in although it does nothing, because registration refuses a table without an open entry,
// as RegistryChecksTheTable shows.
vrio_t_error_code pass_open(const vrio_t_funcs *, VRIO *, vrio_t_arglist, vrio_t_bits)
{
  return VRIO_E_NOT_IMPLEMENTED; // only ever pushed
}

// Refuses explicitly, whereas the "quiet" kind has no entry at all. An ioctl walk has to step past
// both.
vrio_t_error_code pass_ioctl(VRIO *, vrio_t_ioctl_operation, void *, vrio_t_bits)
{
  return VRIO_E_NOT_SUPPORTED;
}

const vrio_t_funcs pass_funcs = {sizeof(vrio_t_funcs), "pass", sizeof(pass_layer), 0, 0,
                                 pass_read, pass_write, pass_sync, pass_seek, pass_close,
                                 pass_push, pass_pop, pass_destroy, pass_open, pass_ioctl};
// The same kind without an ioctl operation at all.
const vrio_t_funcs quiet_funcs = {sizeof(vrio_t_funcs), "quiet", sizeof(pass_layer), 0, 0,
                                  pass_read, pass_write, pass_sync, pass_seek, pass_close,
                                  pass_push, pass_pop, pass_destroy, pass_open, nullptr};

// Gtest makes a new fixture object for every test, so the counters start at zero each time.
struct VrioStream : VrioLibrary {
  counters count;
  VRIO s = nullptr;

  // The library has to be running before kinds can be registered. A failed assertion here skips
  // the test body, but TearDown still runs.
  void SetUp() override
  {
    VrioLibrary::SetUp();
    ASSERT_EQ(vrio_register_layer(&memory_funcs, 0), VRIO_S_NOERR);
    ASSERT_EQ(vrio_register_layer(&pass_funcs, 0), VRIO_S_NOERR);
    ASSERT_EQ(vrio_register_layer(&quiet_funcs, 0), VRIO_S_NOERR);
  }
  void TearDown() override
  {
    // Closed while the library and the layer kinds are still in place. The abortive close keeps a
    // flush error that a test left in sync_result from holding the stream open.
    if (s != nullptr)
      vrio_close(&s, VRIO_CLOSE_ABORTIVE);
    // Expecting success for each kind also shows that no test left the registry unable to remove
    // it.
    for (auto f : {&memory_funcs, &pass_funcs, &quiet_funcs})
      EXPECT_EQ(vrio_register_layer(f, 1), VRIO_S_NOERR);
    VrioLibrary::TearDown();
  }

  // memory at the bottom, then the named layers of the given kinds.
  void open(vrio_t_bits sides, const char *input, std::vector<std::string> above = {},
            const vrio_t_funcs *kind = &pass_funcs)
  {
    // Both property arrays last only for their call, which is enough because mem_open and
    // pass_push copy the strings they need.
    vrio_t_property args[] = {arg_pointer("counters", &count), arg_string("input", input),
                              arg_end()};
    ASSERT_EQ(vrio_open_by_name("memory", &s, args, sides), VRIO_S_NOERR);
    // The list runs upwards, so its last name ends on top: {"lower", "upper"} gives upper over
    // lower over memory.
    for (const std::string &name : above) {
      vrio_t_property pargs[] = {arg_pointer("counters", &count), arg_string("name", name.c_str()),
                                 arg_end()};
      ASSERT_EQ(vrio_push(kind, &s, pargs, sides), VRIO_S_NOERR);
    }
  }

  // Searches by table instead of following a fixed number of links, so it works under any stack of
  // pass layers. The pointer is good until the stream is closed.
  mem_layer *bottom()
  {
    vrio_t_layer *l;
    EXPECT_EQ(vrio_get_vrio_layer(&s, &memory_funcs, &l, 0), VRIO_S_NOERR);
    return reinterpret_cast<mem_layer *>(l);
  }

  // Reads until the first negative code and hands that code out through end, so a test can tell a
  // regular end of file from another error.
  std::string read_all(vrio_t_error_code *end)
  {
    std::string got;
    vrio_t_buf *buf = nullptr;
    for (;;) {
      vrio_t_error_code rc = vrio_read(&s, &buf, VRIO_READ_BYTES);
      if (rc < 0) {
        *end = rc;
        break;
      }
      got.append(reinterpret_cast<char *>(buf->buf), buf->extent);
      // One buffer serves all reads, and the device appends to it. Without the reset, each round
      // would add the earlier bytes to the result again.
      buf->extent = 0;
    }
    vrio_buf_free(buf);
    return got;
  }
};

// Each bad table must be refused with its own code and leave no trace in the registry. The "taken
// name" case depends on SetUp having registered "pass".
TEST_F(VrioStream, RegistryChecksTheTable)
{
  const vrio_t_funcs *found;
  EXPECT_EQ(vrio_find_layer("pass", &found), VRIO_S_NOERR);
  // The registry hands out the very table it was given, not a copy, so a table has to live as long
  // as its registration.
  EXPECT_EQ(found, &pass_funcs);
  EXPECT_EQ(vrio_find_layer("absent", &found), VRIO_E_NOT_FOUND);

  // The pass table under another name, spoilt one way at a time.
  const struct {
    const char *why;
    void (*spoil)(vrio_t_funcs &f);
    vrio_t_error_code expected;
  } cases[] = {
      {"taken name", [](vrio_t_funcs &f) { f.name = "pass"; }, VRIO_E_FOUND},
      {"older table", [](vrio_t_funcs &f) { f.sizeof_vrio_t_funcs -= 4; }, VRIO_E_VERSION_ERROR},
      {"layer too small", [](vrio_t_funcs &f) { f.layer_size = sizeof(vrio_t_layer) - 1; },
       VRIO_E_PARAMETER_ERROR},
      {"no name", [](vrio_t_funcs &f) { f.name = nullptr; }, VRIO_E_PARAMETER_ERROR},
      {"read missing", [](vrio_t_funcs &f) { f.read = nullptr; }, VRIO_E_PARAMETER_ERROR},
      {"write missing", [](vrio_t_funcs &f) { f.write = nullptr; }, VRIO_E_PARAMETER_ERROR},
      {"sync missing", [](vrio_t_funcs &f) { f.sync = nullptr; }, VRIO_E_PARAMETER_ERROR},
      {"seek missing", [](vrio_t_funcs &f) { f.seek = nullptr; }, VRIO_E_PARAMETER_ERROR},
      {"destroy missing", [](vrio_t_funcs &f) { f.destroy = nullptr; }, VRIO_E_PARAMETER_ERROR},
      {"open missing", [](vrio_t_funcs &f) { f.open = nullptr; }, VRIO_E_PARAMETER_ERROR},
  };
  // A valid table under an unused name, so a refusal can only come from the one field a case
  // changes.
  vrio_t_funcs v = pass_funcs;
  v.name = "other";
  for (const auto &c : cases) {
    // A fresh copy for each case keeps one spoilt field from carrying over into the next.
    vrio_t_funcs f = v;
    c.spoil(f);
    EXPECT_EQ(vrio_register_layer(&f, 0), c.expected) << c.why;
  }
  EXPECT_EQ(vrio_register_layer(nullptr, 0), VRIO_E_PARAMETER_ERROR);
  EXPECT_EQ(vrio_find_layer("other", &found), VRIO_E_NOT_FOUND) << "none was registered";
  EXPECT_EQ(vrio_register_layer(&v, 1), VRIO_S_NOERR) << "removing an absent name";
}

TEST_F(VrioStream, LayersPushedAndPoppedByName)
{
  open(VRIO_OPEN_READ, "data", {"lower", "upper"});
  vrio_t_layer *l;
  ASSERT_EQ(vrio_get_vrio_layer(&s, &pass_funcs, &l, 0), VRIO_S_NOERR);
  EXPECT_EQ(reinterpret_cast<pass_layer *>(l)->name, "upper");
  // The last argument counts matches from the top: 0 finds "upper" and 1 finds "lower" beneath it.
  ASSERT_EQ(vrio_get_vrio_layer(&s, &pass_funcs, &l, 1), VRIO_S_NOERR);
  EXPECT_EQ(reinterpret_cast<pass_layer *>(l)->name, "lower");
  EXPECT_EQ(vrio_get_vrio_layer(&s, &quiet_funcs, &l, 0), VRIO_E_NOT_FOUND);

  vrio_t_property pargs[] = {arg_pointer("counters", &count), arg_string("name", "quiet"),
                             arg_end()};
  ASSERT_EQ(vrio_push_by_name("quiet", &s, pargs, 0), VRIO_S_NOERR);
  EXPECT_EQ(vrio_push_by_name("absent", &s, pargs, 0), VRIO_E_NOT_FOUND);
  EXPECT_EQ(vrio_pop(&pass_funcs, &s, 0), VRIO_E_NOT_FOUND) << "the top is another kind";
  ASSERT_EQ(vrio_pop(nullptr, &s, 0), VRIO_S_NOERR) << "the top's own kind";
  EXPECT_EQ(count.destroyed, (std::vector<std::string>{"quiet"}));
  ASSERT_EQ(vrio_pop(&pass_funcs, &s, 0), VRIO_S_NOERR);
  EXPECT_EQ(count.destroyed, (std::vector<std::string>{"quiet", "upper"}));
  // The top is "lower", not the memory layer, yet the answer is not VRIO_E_NOT_FOUND: a kind
  // without a pop entry is refused before the top is compared.
  EXPECT_EQ(vrio_pop(&memory_funcs, &s, 0), VRIO_E_NOT_IMPLEMENTED) << "memory has no pop";
  EXPECT_EQ(s->next->funcs, &memory_funcs);
}

TEST_F(VrioStream, ReadsAreDispatchedDownTheStack)
{
  const std::string text = "a text longer than one read of the memory device";
  open(VRIO_OPEN_READ, text.c_str(), {"one", "two"});
  vrio_t_error_code end = VRIO_S_NOERR;
  EXPECT_EQ(read_all(&end), text);
  EXPECT_EQ(end, VRIO_E_END_OF_FILE);
  // The text has 48 bytes, so at 7 per read there are 7 chunks; the end-of-file call makes 8, and
  // each passes "two", "one" and the memory layer: 24 counts.
  EXPECT_EQ(count.reads, 3 * 8) << "each of 7 chunks and the end crossed three layers";
}

TEST_F(VrioStream, EmptyAnswersAreAskedAgain)
{
  open(VRIO_OPEN_READ, "xyz");
  bottom()->empty_reads = 2;
  vrio_t_buf *buf = nullptr;
  ASSERT_EQ(vrio_read(&s, &buf, 0), VRIO_S_NOERR);
  // Two empty answers and then the one with data, all within a single vrio_read.
  EXPECT_EQ(count.reads, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf->buf), buf->extent), "xyz");
  EXPECT_EQ(buf->writable_size, 400u) << "a default buffer";
  vrio_buf_free(buf);
}

// A device that answers success without data for ever must not hold the
// reader in an endless loop.
TEST_F(VrioStream, ADeviceThatNeverDeliversEndsTheInput)
{
  open(VRIO_OPEN_READ, "unreachable");
  bottom()->never_delivers = true;
  vrio_t_buf *buf = nullptr;
  EXPECT_EQ(vrio_read(&s, &buf, 0), VRIO_E_END_OF_FILE);
  EXPECT_EQ(buf, nullptr) << "the buffer made for the call is gone again";
  // The bound is loose on purpose, so the exact number of retries stays the library's affair.
  EXPECT_LT(count.reads, 1000);
  vrio_t_buf *own = vrio_buf_alloc(nullptr, 0, 0);
  EXPECT_EQ(vrio_read(&s, &own, 0), VRIO_E_END_OF_FILE);
  EXPECT_NE(own, nullptr) << "the caller's buffer stays the caller's";
  vrio_buf_free(own);
}

TEST_F(VrioStream, DirectionsAreChecked)
{
  open(VRIO_OPEN_WRITE, "");
  vrio_t_buf *buf = nullptr;
  EXPECT_EQ(vrio_read(&s, &buf, 0), VRIO_E_NOT_OPEN_READ);
  EXPECT_EQ(count.reads, 0) << "no layer was asked";
  EXPECT_EQ(buf, nullptr);
  // A complete close sets s back to null, which lets the same test open a second stream of the
  // other direction.
  ASSERT_EQ(vrio_close(&s, 0), VRIO_S_NOERR);
  open(VRIO_OPEN_READ, "");
  vrio_t_buf *data = vrio_buf_alloc(nullptr, 0, 0);
  size_t offset = 0;
  EXPECT_EQ(vrio_write(&s, data, &offset, 0), VRIO_E_NOT_OPEN_WRITE);
  EXPECT_EQ(count.writes, 0);
  vrio_buf_free(data);
}

TEST_F(VrioStream, WritesAreDispatchedAndWriteAllLoops)
{
  open(VRIO_OPEN_WRITE, "", {"filter"});
  vrio_t_buf *data = vrio_buf_alloc(nullptr, 0, 0);
  vrio_buf_concat_string(data, "twelve bytes");
  size_t offset = 0;
  ASSERT_EQ(vrio_write(&s, data, &offset, VRIO_WRITE_BYTES), VRIO_S_NOERR);
  EXPECT_EQ(offset, 5u) << "one call without option 0x20";
  // Continues at offset 5, so the device is asked twice more, taking 5 bytes and then 2.
  ASSERT_EQ(vrio_write(&s, data, &offset, VRIO_WRITE_BYTES | VRIO_WRITE_ALL), VRIO_S_NOERR);
  EXPECT_EQ(offset, 12u);
  EXPECT_EQ(bottom()->output, "twelve bytes");
  // Rewinding makes all twelve bytes pending again, so the next call has work to do and the offset
  // can show that none was taken.
  offset = 0;
  bottom()->write_chunk = 0; // a device that takes nothing
  EXPECT_EQ(vrio_write(&s, data, &offset, VRIO_WRITE_ALL), VRIO_E_WRITE_ERROR)
      << "write-everything must not spin on a device that makes no progress";
  EXPECT_EQ(offset, 0u);
  vrio_buf_free(data);

  bottom()->write_chunk = 100;
  // Cleared so that the comparison after the debug write sees only what that write caused.
  count.sync_options.clear();
  ASSERT_EQ(vrio_write_dbg(&s, "debug line\n"), VRIO_S_NOERR);
  EXPECT_EQ(bottom()->output, "twelve bytesdebug line\n");
  EXPECT_EQ(count.sync_options, std::vector<vrio_t_bits>{}) << "the filter kept its sync";
  // The single sync belongs to the filter: it came without VRIO_SYNC_BELOW, so pass_sync ended it
  // there. The earlier plain writes caused none.
  EXPECT_EQ(count.syncs, 1);
}

TEST_F(VrioStream, OnlyTheLowOptionBitsReachALayer)
{
  open(VRIO_OPEN_READ, "abcdefghijklmnopqrstuvwxyz");
  vrio_t_buf *buf = nullptr;
  // Bit 21 lies above the low 20 bits, which are 0xFFFFF. It is dropped on the way to the layer
  // unless VRIO_OPT_ALL_BITS comes with it, and that option itself is not passed on. The 26
  // letters are enough for three reads of 7 bytes, so each call reaches the device exactly once.
  const vrio_t_bits private_bit = 1u << 21;
  ASSERT_EQ(vrio_read(&s, &buf, VRIO_READ_BYTES | private_bit), VRIO_S_NOERR);
  ASSERT_EQ(vrio_read(&s, &buf, VRIO_READ_BYTES | private_bit | VRIO_OPT_ALL_BITS), VRIO_S_NOERR);
  ASSERT_EQ(vrio_read(&s, &buf, 0xFFFFFu), VRIO_S_NOERR);
  EXPECT_EQ(count.read_options,
            (std::vector<vrio_t_bits>{VRIO_READ_BYTES, VRIO_READ_BYTES | private_bit, 0xFFFFFu}));
  vrio_buf_free(buf);
}

TEST_F(VrioStream, ClosingEverythingReleasesEveryLayerOnce)
{
  open(VRIO_OPEN_READ | VRIO_OPEN_WRITE, "in", {"middle", "top"});
  ASSERT_EQ(vrio_close(&s, 0), VRIO_S_NOERR);
  EXPECT_EQ(s, nullptr);
  // Bottom first, because close_layer closes the stack below before its own sides.
  EXPECT_EQ(count.destroyed, (std::vector<std::string>{"memory", "middle", "top"}));
  EXPECT_EQ(count.closes, 3);
  ASSERT_FALSE(count.sync_options.empty());
  // These options were recorded by the memory layer, so the flush made before closing did travel
  // through both pass layers, which takes VRIO_SYNC_BELOW.
  EXPECT_EQ(count.sync_options.front(), VRIO_SYNC_READ | VRIO_SYNC_WRITE | VRIO_SYNC_BELOW |
                                            VRIO_SYNC_KEEP_READ_AHEAD);
  EXPECT_EQ(vrio_close(&s, 0), VRIO_S_NOERR) << "an empty stream";
  EXPECT_EQ(count.destroyed.size(), 3u);
}

TEST_F(VrioStream, ClosingOneSideKeepsTheOther)
{
  open(VRIO_OPEN_READ | VRIO_OPEN_WRITE, "in", {"top"});
  ASSERT_EQ(vrio_close(&s, VRIO_CLOSE_READ), VRIO_S_NOERR);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(count.destroyed.empty());
  vrio_t_buf *buf = nullptr;
  EXPECT_EQ(vrio_read(&s, &buf, 0), VRIO_E_NOT_OPEN_READ);
  EXPECT_EQ(vrio_write_dbg(&s, "still writable"), VRIO_S_NOERR);
  EXPECT_EQ(bottom()->output, "still writable");
  // The closed side has to be gone from each layer and not just from the top, or a lower layer
  // would still count as readable.
  for (vrio_t_layer *l = s; l != nullptr; l = l->next) {
    EXPECT_EQ(l->flags & (VRIO_LAYER_OPEN_READ | VRIO_LAYER_READ_ALIVE), 0u);
    EXPECT_TRUE(l->flags & VRIO_LAYER_WRITE_ALIVE);
  }
  // With the read side already closed, this removes the last one, and the whole stack is released.
  ASSERT_EQ(vrio_close(&s, VRIO_CLOSE_WRITE), VRIO_S_NOERR);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(count.destroyed, (std::vector<std::string>{"memory", "top"}));
}

TEST_F(VrioStream, AFailedFlushKeepsTheStreamOpen)
{
  open(VRIO_OPEN_WRITE, "", {"top"});
  bottom()->sync_result = VRIO_E_SYNC_ERROR;
  EXPECT_EQ(vrio_close(&s, 0), VRIO_E_SYNC_ERROR);
  ASSERT_NE(s, nullptr);
  // The flush runs before any layer's close, so its failure leaves the stack whole instead of half
  // closed.
  EXPECT_EQ(count.closes, 0);
  EXPECT_TRUE(s->flags & VRIO_LAYER_OPEN_WRITE) << "still usable";
  // The failed close has already added to the count, so the abortive one is measured against this
  // value and not against zero.
  int syncs = count.syncs;
  EXPECT_EQ(vrio_close(&s, VRIO_CLOSE_ABORTIVE), VRIO_S_NOERR);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(count.syncs, syncs) << "VRIO_SKIP_ABORTIVE_SYNC is true by default: no flush";
}

TEST(VrioStreamAbortiveSync, AnAbortiveCloseIgnoresTheFlushError)
{
  // Set before vrio_init, which is why this test starts the library itself instead of using the
  // fixture.
  setenv("VRIO_SKIP_ABORTIVE_SYNC", "false", 1);
  ASSERT_EQ(vrio_init(nullptr, nullptr, nullptr, 0), VRIO_S_NOERR);
  ASSERT_EQ(vrio_register_layer(&memory_funcs, 0), VRIO_S_NOERR);
  counters count;
  VRIO s = nullptr;
  vrio_t_property args[] = {arg_pointer("counters", &count), arg_end()};
  ASSERT_EQ(vrio_open(&memory_funcs, &s, args, VRIO_OPEN_WRITE), VRIO_S_NOERR);
  // This stream has a single layer, so its top is the memory layer and the cast holds.
  reinterpret_cast<mem_layer *>(s)->sync_result = VRIO_E_SYNC_ERROR;
  EXPECT_EQ(vrio_close(&s, VRIO_CLOSE_ABORTIVE), VRIO_S_NOERR);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(count.syncs, 1) << "flushed, and the error ignored";
  EXPECT_EQ(count.close_options, (std::vector<vrio_t_bits>{7}));
  vrio_register_layer(&memory_funcs, 1);
  EXPECT_EQ(vrio_init(nullptr, nullptr, nullptr, 1), VRIO_S_NOERR);
}

TEST_F(VrioStream, SeekingNeedsALiveSide)
{
  open(VRIO_OPEN_READ, "x");
  vrio_t_offset pos = -1;
  // The stream has no write side, so asking for that side explicitly fails before a layer is
  // called.
  EXPECT_EQ(vrio_seek(&s, 10, &pos, nullptr, VRIO_SEEK_WRITE | VRIO_SEEK_ABSOLUTE),
            VRIO_E_SEEK_ERROR);
  EXPECT_EQ(count.seeks, 0);
  ASSERT_EQ(vrio_seek(&s, 10, &pos, nullptr, VRIO_SEEK_ABSOLUTE), VRIO_S_NOERR);
  // No side was named, so vrio_seek filled in the live one. mem_seek adds the option bits it
  // received to the offset 10, which makes them visible in the result.
  EXPECT_EQ(pos, 10 + (VRIO_SEEK_ABSOLUTE | VRIO_SEEK_READ)) << "only the read side asked";
  EXPECT_EQ(vrio_seek(&s, 10, nullptr, nullptr, VRIO_SEEK_ABSOLUTE), VRIO_S_NOERR);
  ASSERT_EQ(vrio_close(&s, 0), VRIO_S_NOERR);
  open(VRIO_OPEN_READ | VRIO_OPEN_WRITE, "x");
  ASSERT_EQ(vrio_seek(&s, 0, &pos, nullptr, VRIO_SEEK_ABSOLUTE), VRIO_S_NOERR);
  EXPECT_EQ(pos, VRIO_SEEK_ABSOLUTE | VRIO_SEEK_READ | VRIO_SEEK_WRITE);
}

TEST_F(VrioStream, IoctlWalksDownOnlyWhenAsked)
{
  open(VRIO_OPEN_READ, "", {"lower"});
  vrio_t_property pargs[] = {arg_pointer("counters", &count), arg_string("name", "quiet"),
                             arg_end()};
  // The stack is now quiet over pass over memory: the top has no ioctl entry, the middle one
  // refuses, and only the bottom can be told to answer.
  ASSERT_EQ(vrio_push(&quiet_funcs, &s, pargs, VRIO_OPEN_READ), VRIO_S_NOERR);
  // Nobody answers: the unknown device type, and the fallback's success code.
  vrio_t_device_type type = VRIO_DEVICE_TYPE_ILLEGAL;
  EXPECT_EQ(vrio_ioctl_device_type(&s, &type, 0), VRIO_S_NOERR);
  EXPECT_EQ(type, VRIO_DEVICE_TYPE_UNKNOWN);
  EXPECT_EQ(vrio_ioctl_encoding_fallback(&s, 1), VRIO_S_NOT_SUPPORTED);

  // Only the bottom of three layers answers.
  bottom()->answers = VRIO_IOCTL_DEVICE_TYPE_;
  ASSERT_EQ(vrio_ioctl_device_type(&s, &type, 0), VRIO_S_NOERR);
  EXPECT_EQ(type, VRIO_DEVICE_TYPE_FILE);
  EXPECT_EQ(vrio_ioctl(&s, VRIO_IOCTL_DEVICE_TYPE_, &type, 0), VRIO_E_NOT_SUPPORTED)
      << "without option 1 the top's answer stands";
  bottom()->answer = VRIO_S_DONE;
  EXPECT_EQ(vrio_ioctl(&s, VRIO_IOCTL_DEVICE_TYPE_, &type, 1), VRIO_S_DONE)
      << "ioctl passes a success code on";
  // An error other than VRIO_E_NOT_SUPPORTED counts as an answer: it is returned as it is and not
  // turned into the unknown device type.
  bottom()->answer = VRIO_E_NOT_IMPLEMENTED;
  type = VRIO_DEVICE_TYPE_TTY;
  EXPECT_EQ(vrio_ioctl_device_type(&s, &type, 0), VRIO_E_NOT_IMPLEMENTED);

  // mem_ioctl writes no size, so only the code is checked here.
  bottom()->answers = VRIO_IOCTL_SIZE_;
  bottom()->answer = VRIO_S_NOERR;
  int64_t size = -1;
  EXPECT_EQ(vrio_ioctl_size(&s, &size, 1), VRIO_S_NOERR);
  const char *name = "unchanged";
  EXPECT_EQ(vrio_ioctl_get_encoding_name(&s, &name, 0), VRIO_E_PARAMETER_ERROR);
  EXPECT_EQ(vrio_ioctl_get_encoding_name(&s, &name, 6), VRIO_E_PARAMETER_ERROR);
  // Options 0 and 6 are refused as arguments. Option 2 gets past that check and fails only because
  // no layer answers, and the name stays untouched in all three cases.
  EXPECT_EQ(vrio_ioctl_get_encoding_name(&s, &name, 2), VRIO_E_NOT_SUPPORTED);
  EXPECT_STREQ(name, "unchanged");
  vrio_t_event *event = nullptr;
  EXPECT_EQ(vrio_ioctl_readable_event(&s, &event, 0), VRIO_E_NOT_SUPPORTED);
  EXPECT_EQ(event, nullptr);
}

TEST_F(VrioStream, OpenAndPushFoldSuccessCodes)
{
  // Both layer kinds answer VRIO_S_DONE from open and push.
  open(VRIO_OPEN_READ, "", {"top"});
  // The real check sits in open, which demands exactly VRIO_S_NOERR from calls whose callbacks
  // return VRIO_S_DONE.
  ASSERT_NE(s, nullptr);
}

TEST_F(VrioStream, StandardStreamSlots)
{
  // The library's own standard streams leave first (closing them).
  for (vrio_t_bits slot : {1u, 3u, 5u})
    ASSERT_EQ(vrio_set_standard_stream(nullptr, slot), VRIO_S_NOERR);
  open(VRIO_OPEN_WRITE, "");
  VRIO out = s;
  // The stream now belongs to out and then to the slot. Clearing s keeps TearDown from closing it
  // a second time.
  s = nullptr;
  ASSERT_EQ(vrio_set_standard_stream(&out, 3 | 16), VRIO_S_NOERR);
  EXPECT_EQ(out, nullptr) << "the slot took the stream over";
  VRIO empty = nullptr;
  // The address of an empty stream is an error, whereas a null address is the way to empty a slot.
  EXPECT_EQ(vrio_set_standard_stream(&empty, 5), VRIO_E_PARAMETER_ERROR);

  VRIO got = nullptr;
  EXPECT_EQ(vrio_get_standard_stream(&got, 1), VRIO_E_NOT_FOUND) << "input is empty";
  ASSERT_EQ(vrio_get_standard_stream(&got, 3), VRIO_S_NOERR);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(vrio_get_standard_stream(&s, 3), VRIO_E_NOT_FOUND) << "taken once only";

  // Replacing a stream closes the sides its stored bits name.
  ASSERT_EQ(vrio_set_standard_stream(&got, 5 | 16), VRIO_S_NOERR);
  open(VRIO_OPEN_WRITE, "");
  VRIO second = s;
  s = nullptr;
  ASSERT_EQ(vrio_set_standard_stream(&second, 5), VRIO_S_NOERR);
  // Both streams have a memory layer at the bottom, so a single name in the list means the old one
  // was destroyed and the new one is alive.
  EXPECT_EQ(count.destroyed, (std::vector<std::string>{"memory"}));
  // Taking the second stream back into s empties the slot and leaves the closing to TearDown.
  ASSERT_EQ(vrio_get_standard_stream(&s, 5), VRIO_S_NOERR);
  EXPECT_EQ(vrio_set_standard_stream(nullptr, 5), VRIO_S_NOERR) << "emptying an empty slot";
}

// The big lock nests, and vrio_ensure_interrupts_done waits for a pass of
// hook calls that is under way.
std::atomic<int> slow_hook_state;

// State 1 means the hook is under way and 2 that it has finished; a call with options 1 changes
// neither. The pause in between gives vrio_ensure_interrupts_done something to wait for.
void slow_hook(void *, vrio_t_bits options)
{
  if (options == 1)
    return;
  slow_hook_state = 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  slow_hook_state = 2;
}

TEST_F(VrioLibrary, BigLock)
{
  // Lock and unlock return the depth after the call, so two locks count up to 2 and two unlocks
  // back to 0.
  EXPECT_EQ(vrio_biglock_lock(), 1);
  EXPECT_EQ(vrio_biglock_lock(), 2);
  EXPECT_EQ(vrio_biglock_unlock(), 1);
  EXPECT_EQ(vrio_biglock_unlock(), 0);
  EXPECT_EQ(vrio_owns_biglock(), VRIO_E_NOT_SUPPORTED);
  ASSERT_EQ(vrio_register_interrupt_hook(slow_hook, nullptr, 0), VRIO_S_NOERR);
  vrio_interrupt(0);
  // Without this wait the next call could come before the hook has begun, and there would be no
  // pass under way to wait for.
  while (slow_hook_state == 0)
    std::this_thread::yield();
  vrio_ensure_interrupts_done();
  EXPECT_EQ(slow_hook_state, 2);
}

// Serves as the library's allocation hook: size 0 means free, and any other size is refused,
// whether for a new block or a larger one.
void *refuse_all(void *, void *p, size_t size)
{
  if (size == 0)
    std::free(p);
  return nullptr;
}

// A module that fails stops the start with its code; the modules started
// before it stay started (here tracing, which knows the main thread).
TEST(VrioInit, AFailingModuleEndsTheStart)
{
  EXPECT_EQ(vrio_init(refuse_all, nullptr, nullptr, 0), VRIO_E_OUT_OF_MEMORY);
  int elsewhere = -1;
  // The question is put from a second thread, because an answer of 0 there shows that the library
  // knows which thread is the main one.
  std::thread([&] { elsewhere = vrio_is_in_main_thread(); }).join();
  EXPECT_EQ(elsewhere, 0) << "tracing started and recorded this thread";
  vrio_t_buf b;
  vrio_buf_init_buf(&b);
  EXPECT_EQ(vrio_buf_push(&b, 1), VRIO_E_OUT_OF_MEMORY) << "the refusing hook is installed";
}

// Three rounds make two restarts, so a stop has to leave behind a state from which the library can
// start and accept properties again.
TEST(VrioInit, StartStopStart)
{
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(vrio_init(nullptr, nullptr, nullptr, 0), VRIO_S_NOERR);
    ASSERT_EQ(vrio_set_system_property("VRIO_TEST_ROUND", std::to_string(i).c_str()),
              VRIO_S_NOERR);
    ASSERT_EQ(vrio_init(nullptr, nullptr, nullptr, 1), VRIO_S_NOERR);
  }
}

} // namespace

} // namespace vrio_stream_test
