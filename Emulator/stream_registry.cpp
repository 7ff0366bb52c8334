/* stream_registry.cpp: stream objects, the registry ring, the standard
 * stream slots, designators, closing, and the stream layer's start-up and
 * shutdown.
 *
 * The ring runs through forward/backward from a dummy root (id 0, no
 * flags) in eglobal->root_stream_ptr; new streams go just before the root,
 * so walking forward visits them in order of creation.  Ids come from one
 * 64-bit counter that restarts only with init_stream.
 *
 * The three original slots keep the standard streams made at start-up;
 * the user slots may be redirected ($stdinput/2 and friends).  An ordinary
 * close never closes a standard stream; closing a redirected user slot's
 * stream puts the original back, and the current input and output fall
 * back to the user streams when the stream they name goes.
 *
 * Shutdown flushes every output stream and then closes every stream, so
 * that nothing written is lost whatever kind of descriptor a stream has.
 * Engine thread only.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "atoms.h"
#include "config.h"
#include "datadefs.h"
#include "embedded_resources.h"
#include "errors.h"
#include "fli.h"
#include "initial_atoms.h"
#include "memman.h"
#include "modules.h"
#include "predicates.h"
#include "streams.h"
#include "terms.h"
#include "tokenizer.h"
#include "worker.h"

// Raised to 1 by VR_force_interactive; nothing here lowers it again, so it outlives deinit_stream
// and a later init_stream.
int force_interactive = 0;

namespace {

// Handed out by alloc_stream and never reused while the registry lives. After the reset in
// init_stream the root takes 0 and the persistent null stream, made next, takes 1.
std::int64_t next_stream_id = 0;

// Both hooks are read when init_stream runs, so setting one later changes nothing until the next
// start-up. A null hook makes init_stream install its default.
VR_UserStreamHook user_stream_hook = nullptr;
void *user_stream_hook_data = nullptr;
VR_UserStreamPostHook user_stream_post_hook = nullptr;
void *user_stream_post_hook_data = nullptr;

// A null cookie marks a link whose listener was removed: it stays in the list, is skipped, and is
// freed by a later sweep. That is why add_stream_event_listener refuses a null cookie.
struct stream_event_listener_link {
  stream_event_listener_link *next;
  vr_t_stream_event_listener listener;
  void *cookie;
};
stream_event_listener_link *stream_event_listeners = nullptr;

/* The flag bits behind each mode bit: the one table both directions of
   the mapping read. */
struct mode_bit {
  std::uint32_t mode;
  std::uint32_t flag;
};
constexpr mode_bit mode_bits[] = {
    {SM_INPUT, SF_INPUT},           {SM_OUTPUT, SF_OUTPUT},
    {SM_INTERACTIVE, SF_INTERACTIVE}, {SM_STANDARD, SF_STANDARD},
    {SM_APPEND, SF_APPEND},         {SM_HIDDEN, SF_HIDDEN},
    {SM_REPOSITIONABLE, SF_REPOSITIONABLE}, {SM_EOF_CODE, SF_EOF_CODE},
    {SM_EOF_RESET, SF_EOF_RESET},   {SM_BINARY, SF_BINARY},
    {SM_CLOSE_CLEANUP, SF_CLOSE_CLEANUP}, {SM_TEXT, SF_TEXT},
    {SM_LINE_FLUSHED, SF_LINE_FLUSHED},
};

/* Creation options and the flags they set. */
struct create_bit {
  unsigned option;
  std::uint32_t flag;
};
constexpr create_bit create_bits[] = {
    {VR_CREATE_INPUT, SF_INPUT},       {VR_CREATE_OUTPUT, SF_OUTPUT},
    {VR_CREATE_APPEND, SF_APPEND},     {VR_CREATE_BINARY, SF_BINARY},
    {VR_CREATE_TEXT, SF_TEXT},         {VR_CREATE_HIDDEN, SF_HIDDEN},
    {VR_CREATE_NULL, SF_NULL},         {VR_CREATE_STANDARD, SF_STANDARD},
};

// The old last stream must be read from root->backward before that field is overwritten. In an
// empty ring root->backward is the root itself, so the same four stores also set root->forward.
void link_before_root(VR_stream *s)
{
  VR_stream *root = eglobal->root_stream_ptr;
  s->forward = root;
  s->backward = root->backward;
  root->backward->forward = s;
  root->backward = s;
}

// The links are nulled, so a walk cannot go on from s afterwards: fetch the next stream first, or
// start again at the root.
void unlink_stream(VR_stream *s)
{
  s->backward->forward = s->forward;
  s->forward->backward = s->backward;
  s->forward = s->backward = nullptr;
}

// Releases only what the object owns in memory. The caller must already have unlinked s and closed
// or dropped its vrio layer, since neither is done here.
void free_stream_object(VR_stream *s)
{
  vrio_buf_free(s->input_buf);
  vrio_buf_free(s->output_buf);
  if (s->filename_atom != 0)
    VR_unregister_atom(s->filename_atom);
  VR_free(s);
}

/* A listener may close streams itself, so this runs nested: links whose
   listener was removed are unlinked and freed only by the outermost run,
   since a nested run would free the link an outer run stands on. */
int notify_depth = 0;

// Tells each live listener, with event code 2, that s is gone. When vr_fclose_internal calls this
// the object is already freed, so the pointer serves listeners only as an identity and must not be
// read through.
void notify_deallocated(VR_stream *s)
{
  ++notify_depth;
  for (stream_event_listener_link *l = stream_event_listeners; l != nullptr; l = l->next)
    if (l->cookie != nullptr)
      l->listener(s, l->cookie, 2);
  // Only the outermost run gets past this point, when no loop further up the stack can still be
  // standing on a link.
  if (--notify_depth != 0)
    return;
  // Walking by the address of the pointer lets the head link be removed in the same way as one in
  // the middle.
  stream_event_listener_link **pp = &stream_event_listeners;
  while (stream_event_listener_link *l = *pp) {
    if (l->cookie == nullptr) {
      *pp = l->next;
      VR_free(l);
    } else {
      pp = &l->next;
    }
  }
}

/* close_cleanup/2 of module prolog, once, when the library defines it, as
   VR_query_cut_fail runs a goal (bindings undone), with events disabled. */
void call_close_cleanup(VR_stream *s, TAGGED how)
{
  worker *w = self;
  if (w == nullptr || eglobal->prolog_module == nullptr)
    return;
  const TAGGED name = init_atom_check("close_cleanup", 1);
  if (name == 0)
    return;
  definition *d = insert_definition(eglobal->prolog_module, name, 2, 0);
  if (d == nullptr || predtyp(d) == ENTER_UNDEFINED)
    return;
  const TAGGED args[2] = {stream_address_term(w, s), how};
  vr_query_once(d, args, false, true);
}

} // namespace

// Rebuilds mode from flags. Call it after each change to a flag in mode_bits: stream_to_ptr and
// the standard-stream test in vr_fclose_internal read mode, not flags, and would otherwise decide
// on stale bits.
void resync_stream_mode(VR_stream *s)
{
  std::uint32_t mode = SM_ANY;
  for (const mode_bit &b : mode_bits)
    if (s->flags & b.flag)
      mode |= b.mode;
  s->mode = mode;
}

// The result belongs to no ring yet: its links are null until link_before_root, or init_stream for
// the root, sets them. An id is used up only when the allocation succeeds.
VR_stream *alloc_stream(void)
{
  auto *s = static_cast<VR_stream *>(VR_malloc(sizeof(VR_stream)));
  if (s == nullptr)
    return nullptr;
  std::memset(static_cast<void *>(s), 0, sizeof *s);
  // Here -1 stands for no value, because 0 is a valid length, count or offset.
  s->previous_line_length = -1;
  s->previous_newline_count = -1;
  s->eof_offset = -1;
  s->id = next_stream_id++;
  return s;
}

// Checks everything before allocating, so a refused call uses no id, leaves the layer with the
// caller and does not touch *pstream. On success the stream holds the layer, and closing the
// stream closes it.
vrio_t_error_code VR_create_vrio_stream(VRIO *layer, VR_stream **pstream, unsigned options)
{
  // Done before the checks, so that append alone counts as an output direction.
  if (options & VR_CREATE_APPEND)
    options |= VR_CREATE_OUTPUT;
  const bool has_layer = layer != nullptr && *layer != nullptr;
  const bool in = options & VR_CREATE_INPUT, out = options & VR_CREATE_OUTPUT;
  const bool binary = options & VR_CREATE_BINARY, text = options & VR_CREATE_TEXT;
  // Exactly one of a layer and VR_CREATE_NULL must be given, at least one direction, and exactly
  // one of binary and text. The equality tests reject both and neither at once.
  if (((options & VR_CREATE_NULL) != 0) == has_layer || (!in && !out) || binary == text)
    return VRIO_E_PARAMETER_ERROR;
  if (has_layer) {
    const vrio_t_bits lf = (*layer)->flags;
    const vrio_t_bits in_unit = (lf >> VRIO_LAYER_READ_UNIT_SHIFT) & VRIO_LAYER_UNIT_MASK;
    const vrio_t_bits out_unit = (lf >> VRIO_LAYER_WRITE_UNIT_SHIFT) & VRIO_LAYER_UNIT_MASK;
    vrio_t_bits unit;
    if (in) {
      if (!(lf & VRIO_LAYER_READ_ALIVE))
        return VRIO_E_NOT_READ;
      if (out) {
        // One stream has a single item size, so a two-way layer must read and write in the same
        // unit.
        if (in_unit != out_unit)
          return VRIO_E_PARAMETER_ERROR;
        if (!(lf & VRIO_LAYER_WRITE_ALIVE))
          return VRIO_E_NOT_WRITE;
      }
      unit = in_unit;
    } else {
      if (!(lf & VRIO_LAYER_WRITE_ALIVE))
        return VRIO_E_NOT_WRITE;
      unit = out_unit;
    }
    // Binary streams move items of 1 byte and text streams items of 4. A text stream put straight
    // on a layer whose unit is 1 is therefore refused with VRIO_E_GRANULARITY_ERROR; a layer that
    // converts to 4-byte units has to lie between.
    if (unit != (binary ? 1u : 4u))
      return VRIO_E_GRANULARITY_ERROR;
  }
  VR_stream *s = alloc_stream();
  if (s == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  if (has_layer) {
    s->vrio = *layer;
    if ((*layer)->flags & VRIO_LAYER_CAN_REREAD)
      s->flags |= SF_REPOSITIONABLE;
  }
  for (const create_bit &b : create_bits)
    if (options & b.option)
      s->flags |= b.flag;
  // An interactive stream that has output is line flushed even if VR_CREATE_LINE_FLUSHED was not
  // given; an input-only one is not.
  if (options & VR_CREATE_INTERACTIVE)
    s->flags |= SF_INTERACTIVE | (out ? SF_LINE_FLUSHED : 0);
  if (out && (options & VR_CREATE_LINE_FLUSHED))
    s->flags |= SF_LINE_FLUSHED;
  if (in && (options & VR_CREATE_EOF_CODE))
    s->flags |= SF_EOF_CODE;
  if (in && (options & VR_CREATE_EOF_RESET))
    s->flags |= SF_EOF_RESET;
  // Must follow the last flag change, since mode is derived from the flags.
  resync_stream_mode(s);
  link_before_root(s);
  *pstream = s;
  return VRIO_S_NOERR;
}

// Makes a text stream with no layer under it. The mode must name SM_INPUT or SM_OUTPUT, or the
// creation check fails and the result is null.
VR_stream *null_stream(unsigned mode)
{
  unsigned options = VR_CREATE_NULL | VR_CREATE_TEXT;
  if (mode & SM_INPUT)
    options |= VR_CREATE_INPUT;
  if (mode & SM_OUTPUT)
    options |= VR_CREATE_OUTPUT;
  if (mode & SM_HIDDEN)
    options |= VR_CREATE_HIDDEN;
  VR_stream *s = nullptr;
  return VR_create_vrio_stream(nullptr, &s, options) < 0 ? nullptr : s;
}

// Made on first use, then shared. Each later call wipes buffers, counters and positions, so every
// holder of the stream sees it go back to empty. It is hidden, so VR_next_stream passes over it.
// The result is null only if creation fails.
VR_stream *persistent_null_stream(void)
{
  VR_stream *s = eglobal->persistent_null_stream;
  if (s == nullptr) {
    s = null_stream(SM_INPUT | SM_OUTPUT | SM_HIDDEN);
    eglobal->persistent_null_stream = s;
    return s;
  }
  if (s->input_buf != nullptr)
    s->input_buf->extent = 0;
  if (s->output_buf != nullptr)
    s->output_buf->extent = 0;
  sync_input_pub(s);
  sync_output_pub(s);
  s->item_offset = 0;
  s->buf_items_counted = 0;
  s->line_length = 0;
  s->newline_count = 0;
  s->previous_line_length = -1;
  s->previous_newline_count = -1;
  s->eof_offset = -1;
  s->unget_offset = 0;
  return s;
}

// Compares addresses and never reads through s, so a stale or invented pointer can be tested and
// merely yields null. A new stream allocated at a freed one's address will match, however;
// find_stream_by_id can tell the two apart.
VR_stream *find_stream(VR_stream *s)
{
  if (s == nullptr)
    return nullptr;
  if (s == eglobal->stream_user_input || s == eglobal->stream_user_output ||
      s == eglobal->stream_user_error)
    return s;
  VR_stream *root = eglobal->root_stream_ptr;
  if (root == nullptr)
    return nullptr;
  // The loop tests before it steps, so the root itself is also accepted.
  VR_stream *t = root;
  do {
    if (t == s)
      return s;
    t = t->forward;
  } while (t != root);
  return nullptr;
}

// With a pointer, the id guards against an address that has been reused, and id 0 means any id
// will do. Without a pointer the ring is searched by id; there id 0 finds nothing, as it belongs
// to the root.
VR_stream *find_stream_by_id(VR_stream *s, std::int64_t id)
{
  if (s != nullptr) {
    if (find_stream(s) == nullptr)
      return nullptr;
    return id == 0 || s->id == id ? s : nullptr;
  }
  VR_stream *root = eglobal->root_stream_ptr;
  if (id == 0 || root == nullptr)
    return nullptr;
  for (VR_stream *t = root->forward; t != root; t = t->forward)
    if (t->id == id)
      return t;
  return nullptr;
}

// A null s starts at the oldest stream. Hidden streams are skipped, and reaching the root leaves
// *pnext null with a success code, so callers must test the pointer. A non-null s must still be
// linked, since its forward field is read.
vrio_t_error_code VR_next_stream(VR_stream *s, VR_stream **pnext)
{
  VR_stream *root = eglobal->root_stream_ptr;
  *pnext = nullptr;
  if (root == nullptr)
    return VRIO_S_NOERR;
  for (VR_stream *t = (s == nullptr ? root : s)->forward; t != root; t = t->forward)
    if (!(t->flags & SF_HIDDEN)) {
      *pnext = t;
      break;
    }
  return VRIO_S_NOERR;
}

VR_stream *VR_get_stdin(void) { return eglobal->stream_user_input; }
VR_stream *VR_get_stdout(void) { return eglobal->stream_user_output; }
VR_stream *VR_get_stderr(void) { return eglobal->stream_user_error; }
VR_stream *VR_get_curin(void) { return eglobal->input_stream_ptr; }
VR_stream *VR_get_curout(void) { return eglobal->output_stream_ptr; }

// Only the old function is returned, not its user data, so a caller who means to restore it must
// keep that data itself.
VR_UserStreamHook VR_set_user_stream_hook(VR_UserStreamHook hook, void *user_data)
{
  VR_UserStreamHook old = user_stream_hook;
  user_stream_hook = hook;
  user_stream_hook_data = user_data;
  return old;
}

VR_UserStreamPostHook VR_set_user_stream_post_hook(VR_UserStreamPostHook hook, void *user_data)
{
  VR_UserStreamPostHook old = user_stream_post_hook;
  user_stream_post_hook = hook;
  user_stream_post_hook_data = user_data;
  return old;
}

void VR_force_interactive(void) { force_interactive = 1; }

// Turns a term into a registered stream that has every bit of mode and none of notmode. SM_QUIET
// is no property of the stream: it only suppresses save_error, and is masked out before the
// comparison.
VR_stream *stream_to_ptr(TAGGED t, unsigned mode, unsigned notmode)
{
  t = deref(t);
  VR_stream *s = nullptr;
  if (IsAtom(t)) {
    // The alias atoms are not even looked up when the caller rules out standard or hidden streams;
    // they then fail like any unknown stream, with 2306.
    if (!(notmode & (SM_STANDARD | SM_HIDDEN))) {
      // The alias user names two streams, so the wanted direction decides: input if SM_INPUT is
      // asked for, otherwise output.
      if (t == MakeAtom(atom_user_enum))
        s = (mode & SM_INPUT) ? eglobal->stream_user_input : eglobal->stream_user_output;
      else if (t == MakeAtom(atom_user_input_enum))
        s = eglobal->stream_user_input;
      else if (t == MakeAtom(atom_user_output_enum))
        s = eglobal->stream_user_output;
      else if (t == MakeAtom(atom_user_error_enum))
        s = eglobal->stream_user_error;
    }
  } else if (IsSmall(t)) {
    s = find_stream(reinterpret_cast<VR_stream *>(static_cast<std::uintptr_t>(GetSmall(t))));
  } else if (IsStructure(t) && IsBoxHeader(*TagToSTR(t)) && !BoxIsFloat(*TagToSTR(t)) &&
             BoxPayload(*TagToSTR(t)) == 1) {
    // The boxed word is taken as unsigned before it is widened. The word 0x80000000 thus stays
    // that address, where a signed reading would fill the upper bits of a wider pointer with ones.
    s = find_stream(reinterpret_cast<VR_stream *>(static_cast<std::uintptr_t>(
        static_cast<std::uint32_t>(TagToSTR(t)[1]))));
  }
  if (s == nullptr) {
    if (!(mode & SM_QUIET))
      save_error(2306, "", t);
    return nullptr;
  }
  const unsigned wanted = mode & ~SM_QUIET;
  // A stream was found but does not fit. The error is 262 when input was among the wanted bits and
  // 518 otherwise, distinct from the 2306 for no stream at all.
  if ((s->mode & wanted) != wanted || (s->mode & notmode) != 0) {
    if (!(mode & SM_QUIET))
      save_error((mode & SM_INPUT) ? 262 : 518, "", t);
    return nullptr;
  }
  return s;
}

TAGGED stream_address_term(worker *w, const VR_stream *s)
{
  return make_integer_term(w, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(s)));
}

/* ---- Start-up and shutdown ---- */

namespace {

// Only forgets the pointers. The streams and the embedded resources must be released beforehand,
// or not yet exist.
void clear_stream_slots(void)
{
  eglobal->stream_user_input = eglobal->stream_user_output = eglobal->stream_user_error = nullptr;
  eglobal->persistent_null_stream = nullptr;
  eglobal->stream_user_input_orig = eglobal->stream_user_output_orig =
      eglobal->stream_user_error_orig = nullptr;
  eglobal->input_stream_ptr = eglobal->output_stream_ptr = nullptr;
  eglobal->embedded_resources = nullptr;
}

/* Frees every stream without flushing or closing devices: a start-up that
   failed half-way. */
void drop_registry(void)
{
  VR_stream *root = eglobal->root_stream_ptr;
  if (root == nullptr)
    return;
  while (root->forward != root) {
    VR_stream *s = root->forward;
    unlink_stream(s);
    if (s->vrio != nullptr)
      vrio_close(&s->vrio, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ | VRIO_CLOSE_WRITE);
    free_stream_object(s);
  }
  VR_free(root);
  eglobal->root_stream_ptr = nullptr;
  clear_stream_slots();
}

} // namespace

// Returns 1 on success and 0 on failure, in which case drop_registry has undone the ring. The
// order matters: root, persistent null stream, the three user streams, then the copies in the
// original and current slots.
int init_stream(void)
{
  next_stream_id = 0;
  free_idle_hooks();
  VR_stream *root = alloc_stream();
  if (root == nullptr)
    return 0;
  // An empty ring is a root linked to itself; link_before_root and the walks depend on this and
  // have no null checks.
  root->forward = root->backward = root;
  eglobal->root_stream_ptr = root;
  clear_stream_slots();
  if (persistent_null_stream() == nullptr) {
    drop_registry();
    return 0;
  }
  if (user_stream_hook == nullptr) {
    user_stream_hook = vr_userstreamhook_default;
    user_stream_hook_data = nullptr;
  }
  if (user_stream_post_hook == nullptr) {
    user_stream_post_hook = [](void *, int, VR_stream *) {};
    user_stream_post_hook_data = nullptr;
  }
  // The index is also the number passed to the hooks: 0 for input, 1 for output, 2 for error.
  VR_stream **slots[3] = {&eglobal->stream_user_input, &eglobal->stream_user_output,
                          &eglobal->stream_user_error};
  for (int which = 0; which < 3; which++) {
    VR_stream *s = user_stream_hook(user_stream_hook_data, which);
    if (s == nullptr) {
      drop_registry();
      return 0;
    }
    // Set here whatever the hook did, because an ordinary close spares a stream only if its mode
    // has SM_STANDARD.
    s->flags |= SF_STANDARD;
    resync_stream_mode(s);
    *slots[which] = s;
  }
  // A separate loop, so that all three streams exist before the first post hook runs. The original
  // slots are copied after it, so they take whatever the user slots hold once the hooks are done.
  for (int which = 0; which < 3; which++)
    user_stream_post_hook(user_stream_post_hook_data, which, *slots[which]);
  eglobal->stream_user_input_orig = eglobal->stream_user_input;
  eglobal->stream_user_output_orig = eglobal->stream_user_output;
  eglobal->stream_user_error_orig = eglobal->stream_user_error;
  eglobal->input_stream_ptr = eglobal->stream_user_input;
  eglobal->output_stream_ptr = eglobal->stream_user_output;
  suppress_autoflush = get_boolean("VR_SUPPRESS_AUTOFLUSH", 0);
  // Falls back to the value just read: with VR_SUPPRESS_AUTOFLUSH on and this one unset, flushing
  // at the prompt is on; with both unset, both are off.
  autoflush_on_prompt = get_boolean("VR_AUTOFLUSH_ON_PROMPT", suppress_autoflush);
  autoflush_flush_other_streams = get_boolean("VR_AUTOFLUSH_FLUSH_OTHER_STREAMS", 1);
  last_flushed_autoflush_stream = nullptr;
  // The last step that can fail. The token source and the worker hook are installed after it, so
  // the failure path has only the registry to undo.
  if (vrio_register_interrupt_hook(setinterrupt_interrupt_hook, nullptr, 0) < 0) {
    drop_registry();
    return 0;
  }
  stream_token_source_install();
  worker_hooks.init_stream_again = init_stream_again;
  return 1;
}

// Puts current input and output back on the user streams, redirected or not, and resets the
// prompt. It opens and closes nothing.
void init_stream_again(worker *)
{
  eglobal->input_stream_ptr = eglobal->stream_user_input;
  eglobal->output_stream_ptr = eglobal->stream_user_output;
  eglobal->current_prompt = init_atom_check("|: ", 0);
}

// Goes on past a stream that fails, so one broken device does not hold up the others, and returns
// the first error met.
vrio_t_error_code vr_flush_all_output(void)
{
  VR_stream *root = eglobal->root_stream_ptr;
  if (root == nullptr)
    return VRIO_S_NOERR;
  vrio_t_error_code first = VRIO_S_NOERR;
  for (VR_stream *s = root->forward; s != root; s = s->forward) {
    if (!(s->flags & SF_OUTPUT) || s->output_buf == nullptr)
      continue;
    /* Past a character the encoding cannot hold (the flush that met it
       dropped it), so that what follows it is not lost either. */
    vrio_t_error_code rc;
    // The repeat ends because each flush that reports an unmappable character has removed it from
    // the buffer; any other result leaves the loop.
    do {
      rc = vr_flush_output(s, 0);
      if (rc < 0 && first >= 0)
        first = rc;
    } while (rc == VRIO_E_ENCODING_UNMAPPABLE);
  }
  return first;
}

namespace {

/* The first failure of the shutdown to deliver output, for
   take_undelivered_output (VR_deinitialize's result). */
vrio_t_error_code undelivered_output = VRIO_S_NOERR;

/* Every output stream's buffer to its device.  What cannot be delivered
   is said on standard error, once per stream, and remembered: the process
   must not end as a success when output was lost. */
void deliver_all_output(void)
{
  VR_stream *root = eglobal->root_stream_ptr;
  engine_global *g = eglobal;
  std::vector<std::pair<std::string, vrio_t_error_code>> failed;
  for (VR_stream *s = root->forward; s != root; s = s->forward) {
    if (!(s->flags & SF_OUTPUT) || s->output_buf == nullptr)
      continue;
    const vrio_t_error_code rc = vr_flush_output(s, 0);
    if (rc >= 0)
      continue;
    // Compared with the original slots, not the user slots, because the latter may have been
    // redirected to some other stream.
    const char *name = s == g->stream_user_output_orig ? "user_output"
                       : s == g->stream_user_error_orig ? "user_error"
                       : s->filename_atom != 0         ? atom_name(s->filename_atom)
                                                       : "a stream";
    failed.emplace_back(name, rc);
  }
  /* Said after every flush, so that it follows what user_error held. */
  for (const auto &[name, rc] : failed) {
    std::fprintf(stderr, "! Output to %s could not be written at exit: %s\n", name.c_str(),
                 vrio_error_name(rc));
    std::fflush(stderr);
    if (undelivered_output >= 0)
      undelivered_output = rc;
  }
}

} // namespace

// Reads and clears in one step, so a failure is reported once and does not carry over into a later
// start-up. Call it after deinit_stream, which fills it in.
vrio_t_error_code take_undelivered_output(void)
{
  const vrio_t_error_code rc = undelivered_output;
  undelivered_output = VRIO_S_NOERR;
  return rc;
}

// Does nothing and returns 1 when there is no registry, so a second call is harmless.
int deinit_stream(void)
{
  VR_stream *root = eglobal->root_stream_ptr;
  if (root == nullptr)
    return 1;
  free_idle_hooks();
  /* The files scanned for resource trailers, with their streams. */
  free_meta_info_header(static_cast<vr_t_meta_info_header *>(eglobal->embedded_resources));
  eglobal->embedded_resources = nullptr;
  /* Everything written reaches its device first; then every stream is
     closed, the standard ones and the persistent null stream included. */
  deliver_all_output();
  // Takes the head afresh each time instead of remembering a next stream, since closing one can
  // run listeners or close_cleanup that close others.
  while (root->forward != root) {
    VR_stream *s = root->forward;
    vr_fclose_internal(s, VR_CLOSE_FORCE | VR_CLOSE_STANDARD | VR_CLOSE_FINAL);
    // vr_fclose_internal returns early for a stream with neither direction open and leaves it
    // linked. Without this branch the loop would meet the same head for ever.
    if (root->forward == s) { /* nothing left open to close: drop it */
      unlink_stream(s);
      if (s->vrio != nullptr)
        vrio_close(&s->vrio, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ | VRIO_CLOSE_WRITE);
      free_stream_object(s);
    }
  }
  VR_free(root);
  eglobal->root_stream_ptr = nullptr;
  clear_stream_slots();
  last_flushed_autoflush_stream = nullptr;
  stream_token_source_remove();
  vrio_register_interrupt_hook(setinterrupt_interrupt_hook, nullptr, 1);
  vrio_ensure_interrupts_done();
  worker_hooks.init_stream_again = nullptr;
  return 1;
}

/* ---- Closing ---- */

vrio_t_error_code vr_fclose_internal(VR_stream *s, unsigned options)
{
  if (!(options & (VR_CLOSE_INPUT | VR_CLOSE_OUTPUT))) {
    if (s->flags & SF_INPUT)
      options |= VR_CLOSE_INPUT;
    if (s->flags & SF_OUTPUT)
      options |= VR_CLOSE_OUTPUT;
  }
  // Directions that are not open are dropped from the request. Closing the input side of an
  // output-only stream thus returns VRIO_S_NOERR and changes nothing.
  if (!(s->flags & SF_INPUT))
    options &= ~VR_CLOSE_INPUT;
  if (!(s->flags & SF_OUTPUT))
    options &= ~VR_CLOSE_OUTPUT;
  const bool close_in = options & VR_CLOSE_INPUT, close_out = options & VR_CLOSE_OUTPUT;
  if (!close_in && !close_out)
    return VRIO_S_NOERR;
  const bool in_remains = (s->flags & SF_INPUT) && !close_in;
  const bool out_remains = (s->flags & SF_OUTPUT) && !close_out;
  const bool all_closed = !in_remains && !out_remains;
  // When the whole stream goes, both targets are s, even for a direction it never had. An
  // output-only stream that was put in an input slot is therefore taken out of that slot too. In a
  // half close only the closed side is affected.
  VR_stream *read_target = close_in || all_closed ? s : nullptr;
  VR_stream *write_target = close_out || all_closed ? s : nullptr;
  if ((close_in && (s->flags & SF_NONBLOCKING_IN)) || (close_out && (s->flags & SF_NONBLOCKING_OUT)))
    options |= VR_CLOSE_NONBLOCKING;

  /* A character the encoding cannot hold is reported, but the close goes
     on: each flush that meets one has dropped it and written what came
     before, so the rest is flushed and the stream closed, and the first
     such error is the close's result. */
  vrio_t_error_code unmappable = VRIO_S_NOERR;
  // A forced close does not flush, so its caller must have done so if the output matters.
  if (!(options & VR_CLOSE_FORCE) && close_out) {
    for (;;) {
      vrio_t_error_code rc = vr_flush_output(s, (options & VR_CLOSE_NONBLOCKING) ? 0x1 | 0x4 : 0x4);
      if (rc == VRIO_E_ENCODING_UNMAPPABLE) {
        unmappable = rc;
        continue;
      }
      // Returned before any slot, flag or layer has changed, so the stream stays open and
      // registered and the close can be tried again.
      if (rc < 0)
        return rc;
      break;
    }
  }

  engine_global *g = eglobal;
  // At shutdown no stream is left to fall back on, so slots are nulled rather than redirected, and
  // standard streams are not spared.
  if (options & VR_CLOSE_FINAL) {
    VR_stream **slots[] = {&g->stream_user_input_orig, &g->stream_user_output_orig,
                           &g->stream_user_error_orig, &g->stream_user_input,
                           &g->stream_user_output, &g->stream_user_error,
                           &g->input_stream_ptr, &g->output_stream_ptr,
                           &g->persistent_null_stream};
    for (VR_stream **slot : slots)
      if (*slot == s)
        *slot = nullptr;
    if (last_flushed_autoflush_stream == s)
      last_flushed_autoflush_stream = nullptr;
  } else {
    // The originals are replaced first, because the user slots are refilled from them just below;
    // in the other order a user slot would get s back.
    if (options & VR_CLOSE_STANDARD) {
      if (read_target != nullptr && read_target == g->stream_user_input_orig)
        g->stream_user_input_orig = persistent_null_stream();
      if (write_target != nullptr && write_target == g->stream_user_output_orig)
        g->stream_user_output_orig = persistent_null_stream();
      if (write_target != nullptr && write_target == g->stream_user_error_orig)
        g->stream_user_error_orig = persistent_null_stream();
    } else if (s->mode & SM_STANDARD) {
      // By now the output has been flushed, so an ordinary close of a standard stream amounts to a
      // flush.
      return unmappable;
    }
    if (read_target != nullptr && read_target == g->stream_user_input)
      g->stream_user_input = g->stream_user_input_orig;
    if (write_target != nullptr && write_target == g->stream_user_output)
      g->stream_user_output = g->stream_user_output_orig;
    if (write_target != nullptr && write_target == g->stream_user_error)
      g->stream_user_error = g->stream_user_error_orig;
    // If a slot still names s after the swaps, s has to stay open. This happens when s is the
    // persistent null stream, which may by then be standing in for a closed standard stream.
    if ((read_target != nullptr &&
         (read_target == g->stream_user_input_orig || read_target == g->stream_user_input)) ||
        (write_target != nullptr &&
         (write_target == g->stream_user_output_orig || write_target == g->stream_user_error_orig ||
          write_target == g->stream_user_output || write_target == g->stream_user_error)) ||
        s == g->persistent_null_stream)
      return unmappable;
    // Comes after the user slots are restored. If s was both the redirected user input and the
    // current input, user input is already the original here, and current input follows it.
    if (read_target != nullptr && read_target == g->input_stream_ptr)
      g->input_stream_ptr = g->stream_user_input;
    if (write_target != nullptr && write_target == g->output_stream_ptr)
      g->output_stream_ptr = g->stream_user_output;
    if (last_flushed_autoflush_stream == s && all_closed)
      last_flushed_autoflush_stream = nullptr;
  }

  if (s->vrio != nullptr) {
    vrio_t_bits close_options = (close_in ? VRIO_CLOSE_READ : 0) | (close_out ? VRIO_CLOSE_WRITE : 0) |
                                ((options & VR_CLOSE_FORCE) ? VRIO_CLOSE_ABORTIVE : 0) |
                                ((options & VR_CLOSE_NONBLOCKING) ? 0x8 : 0);
    VRIO layer = s->vrio;
    vrio_t_error_code rc = vrio_close(&layer, close_options);
    // Without force, a failing layer ends the close with the flags and the object intact, so s is
    // still a registered stream.
    if (rc < 0) {
      if (!(options & VR_CLOSE_FORCE))
        return rc;
      layer = nullptr; /* dropped: a forced close goes on */
    }
    /* vrio_close frees the stack once every side is closed. */
    s->vrio = all_closed ? nullptr : layer;
  }

  if (close_in)
    s->flags &= ~SF_INPUT;
  if (close_out)
    s->flags &= ~(SF_OUTPUT | SF_APPEND);
  resync_stream_mode(s);

  // Called while s is still linked, so that the Prolog code can turn its address back into a
  // stream with find_stream. The flags already show the closed state.
  if (s->flags & SF_CLOSE_CLEANUP) {
    const TAGGED how = all_closed ? init_atom_check("all", 0)
                       : close_out ? MakeAtom(atom_write_enum)
                                   : MakeAtom(atom_read_enum);
    call_close_cleanup(s, how);
  }

  // Half closed: the object lives on with its other direction. Closing only the input of a two-way
  // stream ends here, with in_remains false and out_remains true.
  if (!all_closed) {
    if (out_remains)
      s->buf_items_counted = 0;
    return unmappable;
  }
  unlink_stream(s);
  s->vrio = nullptr;
  free_stream_object(s);
  notify_deallocated(s);
  // An encoding error takes precedence over VRIO_S_DEALLOCATED, so after a full close a negative
  // result does not mean that s still exists.
  return unmappable < 0 ? unmappable : VRIO_S_DEALLOCATED;
}

// With VR_CLOSE_USER_CLASS, s is not a stream but a class address: every visible stream that has
// user data under that class is closed. Otherwise this is a plain close of s.
vrio_t_error_code VR_fclose(VR_stream *s, unsigned options)
{
  if (!(options & VR_CLOSE_USER_CLASS))
    return vr_fclose_internal(s, options);
  const void *user_class = s;
  options &= ~VR_CLOSE_USER_CLASS;
  VR_stream *t = nullptr;
  VR_next_stream(nullptr, &t);
  while (t != nullptr) {
    // Fetched before the close, which may free t and its links.
    VR_stream *next = nullptr;
    VR_next_stream(t, &next);
    void *data = nullptr;
    if (VR_get_stream_user_data(t, user_class, &data) >= 0) {
      vrio_t_error_code rc = vr_fclose_internal(t, options);
      // Stops at the first error unless forced; streams closed before it stay closed.
      if (rc < 0 && !(options & VR_CLOSE_FORCE))
        return rc;
    }
    t = next;
  }
  return VRIO_S_NOERR;
}

/* ---- Stream event listeners ---- */

vrio_t_error_code add_stream_event_listener(vr_t_stream_event_listener listener, void *cookie)
{
  if (cookie == nullptr)
    return VRIO_E_PARAMETER_ERROR;
  auto *l = static_cast<stream_event_listener_link *>(VR_malloc(sizeof(stream_event_listener_link)));
  if (l == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  // Added at the head, so the newest listener is called first, and one added during a notification
  // is not reached by the pass already running.
  l->next = stream_event_listeners;
  l->listener = listener;
  l->cookie = cookie;
  stream_event_listeners = l;
  return VRIO_S_NOERR;
}

// Only marks the links, every one with this cookie, so it may be called from inside a listener.
// The memory goes with the next outermost notify_deallocated or with free_stream_event_listeners.
// Returns 2 if something was marked and 1 if not.
int remove_stream_event_listener(void *cookie)
{
  int found = 1;
  for (stream_event_listener_link *l = stream_event_listeners; l != nullptr; l = l->next)
    if (l->cookie == cookie) {
      l->cookie = nullptr;
      l->listener = nullptr;
      found = 2;
    }
  return found;
}

void init_stream_event_listeners(void) { stream_event_listeners = nullptr; }

// Sends each remaining listener a last call with no stream and event code 1, its chance to release
// its cookie. The link leaves the list before that call and is freed after it.
void free_stream_event_listeners(void)
{
  while (stream_event_listeners != nullptr) {
    stream_event_listener_link *l = stream_event_listeners;
    stream_event_listeners = l->next;
    if (l->cookie != nullptr)
      l->listener(nullptr, l->cookie, 1);
    VR_free(l);
  }
}
