/* stream_open.cpp: where streams come from: files opened by name,
 * operating-system handles, devices made of foreign callbacks, and the
 * three standard streams at start-up.
 *
 * Opening builds a layer stack of the I/O library (the "async" file layer,
 * a read-only device over an embedded resource for a URL name
 * (url_objects.cpp), or a layer over a handle, then for text streams a "char-coder" layer
 * with a read or write coder carrying the end-of-line mode and the
 * byte-order-mark handling) and wraps it with VR_create_vrio_stream; what
 * the coder layer found is recorded in the stream's flags.  Every failure
 * leaves nothing open behind it.
 *
 * Files are opened by their expanded name (file_names.cpp), relative to
 * the runtime's current directory.  A directory is never opened as a
 * file: reading one would fail at the first read with an error that says
 * nothing of the cause, so the open is refused as access is refused.
 * Engine thread only.
 */
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "atoms.h"
#include "datadefs.h"
#include "errors.h"
#include "file_names.h"
#include "initial_atoms.h"
#include "memman.h"
#include "streams.h"
#include "terms.h"
#include "unify.h"
#include "url_objects.h"
#include "worker.h"

namespace {

/* Push options of vrio_push_encoding. */
constexpr unsigned PUSH_READ = 0x1, PUSH_WRITE = 0x2, PUSH_BOM = 0x4, PUSH_BOM_IF_CALLED = 0x8;
// The end-of-line bits come in read and write pairs, so one option word can carry a different mode
// for each direction.
constexpr unsigned PUSH_READ_LF = 0x10, PUSH_READ_CRLF = 0x40, PUSH_READ_AUTO = 0x100;
constexpr unsigned PUSH_WRITE_LF = 0x20, PUSH_WRITE_CRLF = 0x80, PUSH_WRITE_AUTO = 0x200;
constexpr unsigned PUSH_REPOSITIONABLE = 0x400;
// Positive on purpose: the usual rc < 0 tests take it as success, while push_facts compares for it
// to learn that a mark was met.
constexpr vrio_t_error_code BOM_FOUND = static_cast<vrio_t_error_code>(30001);

/* Encoding facts (what opening found), and the stream flags they become. */
constexpr unsigned FACT_BOM = 0x1, FACT_IN_CRLF = 0x8, FACT_OUT_CRLF = 0x10, FACT_IN_AUTO = 0x20,
                   FACT_OUT_AUTO = 0x40;

// Positive values, so eol_type can return either one of these or a negative error code through the
// same int.
constexpr int EOL_LF = 30001, EOL_CRLF = 30002, EOL_AUTO = 30003;

/* The byte-order marks a read side recognises, longest first where one
   is a prefix of another. */
struct bom_kind {
  unsigned char bytes[4];
  // Only this many of the bytes are compared. The zeros that fill up a shorter mark are padding,
  // whereas in the four-byte marks they are part of the mark.
  std::size_t length;
  const char *charset;
};
constexpr bom_kind boms[] = {
    {{0x00, 0x00, 0xFE, 0xFF}, 4, "UTF-32BE"}, {{0xFF, 0xFE, 0x00, 0x00}, 4, "UTF-32LE"},
    {{0xEF, 0xBB, 0xBF, 0}, 3, "UTF-8"},       {{0xFE, 0xFF, 0, 0}, 2, "UTF-16BE"},
    {{0xFF, 0xFE, 0, 0}, 2, "UTF-16LE"},
};

/* Looks at the first bytes of a stream that can give them back and
   names the coder of a byte-order mark found there (referenced), or null.
   The bytes read are given back to the stream. */
vrio_t_error_code peek_bom(VRIO *s, vrio_t_coder_funcs **pfuncs)
{
  *pfuncs = nullptr;
  // A layer that cannot take bytes back is left unread. This is no error: *pfuncs stays null and
  // the caller goes on with the coder it was asked to use.
  if (*s == nullptr || !((*s)->flags & (VRIO_LAYER_CAN_REREAD | VRIO_LAYER_CAN_REREAD_OTHER)))
    return VRIO_S_NOERR;
  vrio_t_buf *buf = vrio_buf_alloc(nullptr, 0, 0);
  if (buf == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  vrio_t_error_code rc = VRIO_S_NOERR;
  // One read may deliver fewer than four bytes, so reading goes on until there are enough, a read
  // fails or nothing more arrives.
  while (buf->extent < 4) {
    const std::size_t before = buf->extent;
    rc = vrio_read(s, &buf, VRIO_READ_BYTES);
    if (rc < 0 || buf->extent == before)
      break;
  }
  // A file shorter than four bytes ends here normally, and what was read is still compared: a file
  // holding just EF BB BF is recognised as UTF-8.
  if (rc == VRIO_E_END_OF_FILE)
    rc = VRIO_S_NOERR;
  if (rc >= 0) {
    // The first match wins, so order decides. FF FE 41 00 fails the UTF-32LE entry at its third
    // byte and goes on to match UTF-16LE, while FF FE 00 00 stops at UTF-32LE.
    for (const bom_kind &b : boms) {
      if (buf->extent >= b.length && std::memcmp(buf->buf, b.bytes, b.length) == 0) {
        rc = vrio_char_coder_find(pfuncs, b.charset, nullptr, 0);
        break;
      }
    }
  }
  // The bytes go back even when the read or the coder lookup failed. The seek is relative and
  // negative by exactly the count read, and hands over the same buffer.
  if (buf->extent != 0) {
    vrio_t_error_code back = vrio_seek(s, -static_cast<vrio_t_offset>(buf->extent), nullptr, buf,
                                       VRIO_SEEK_RELATIVE_BUFFERED | VRIO_SEEK_READ);
    // Without its first bytes the stream would start in the wrong place, so this error replaces
    // the earlier result. The coder found is released here because the caller returns on an error
    // without looking at it.
    if (back < 0) {
      if (*pfuncs != nullptr)
        vrio_coder_funcs_release(*pfuncs);
      *pfuncs = nullptr;
      rc = back;
    }
  }
  vrio_buf_free(buf);
  return rc;
}

// The pointer is stored as it is and no reference is taken, so whoever builds the list still has
// to clean up if the call that gets it fails.
vrio_t_property arg_pointer(const char *key, void *p)
{
  vrio_t_property a{key, {}};
  a.v.flags = VRIO_VARIANT_POINTER;
  a.v.u.p = p;
  return a;
}

vrio_t_property arg_string(const char *key, const char *s)
{
  vrio_t_property a{key, {}};
  a.v.flags = VRIO_VARIANT_STRING;
  // The text is not copied and must outlive the call that receives the list. The cast is needed
  // only because the variant's member is not const.
  a.v.u.string = const_cast<char *>(s);
  return a;
}

// Ends a property list. The lists are passed without a length, so each one built here has to
// finish with this entry.
vrio_t_property arg_end()
{
  vrio_t_property a{nullptr, {}};
  a.v.flags = VRIO_VARIANT_END;
  return a;
}

bool text_equal(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

/* Encoding(Charset, Bom, Eol) as three texts: "default" for each when
   the term is absent or []. */
vrio_t_error_code encoding_parts(TAGGED enc, const char **charset, const char **bom, const char **eol)
{
  *charset = *bom = *eol = "default";
  // Zero means that no term was given at all, and must be caught before deref is applied to it.
  if (enc == 0)
    return VRIO_S_NOERR;
  enc = deref(enc);
  if (enc == atom_nil)
    return VRIO_S_NOERR;
  const TAGGED encoding3 = MakeFunctor(init_atom_check("encoding", 0), 3);
  if (!IsStructure(enc) || TagToSTR(enc)[0] != encoding3)
    return VRIO_E_PARAMETER_ERROR;
  // Slot 0 of the structure holds the functor, so argument i is read from slot i + 1: charset from
  // 1, bom from 2, eol from 3.
  const char **parts[3] = {charset, bom, eol};
  for (int i = 0; i < 3; i++) {
    const TAGGED a = deref(TagToSTR(enc)[i + 1]);
    // The outputs may be partly filled by now. With an unbound second argument the charset is
    // already set while bom and eol still say "default", so callers must not use them after an
    // error.
    if (!IsAtom(a))
      return VRIO_E_INTERNAL_ERROR;
    *parts[i] = atom_name(a);
  }
  return VRIO_S_NOERR;
}

/* Read and write push options for an end-of-line name; 0 when unknown. */
unsigned read_eol_option(const char *eol, const char *dflt)
{
  // An unknown name makes eol_type return a negative code, which falls to the default case. Zero
  // can serve as the failure value because each real option is a non-zero bit. For example
  // "default" with dflt "auto" gives PUSH_READ_AUTO.
  switch (eol_type(eol, dflt)) {
  case EOL_LF: return PUSH_READ_LF;
  case EOL_CRLF: return PUSH_READ_CRLF;
  case EOL_AUTO: return PUSH_READ_AUTO;
  default: return 0;
  }
}

unsigned write_eol_option(const char *eol, const char *dflt)
{
  // The write side works like read_eol_option. With eol "default" and dflt "os", eol_type goes
  // through "os" to "lf" and the result is PUSH_WRITE_LF.
  switch (eol_type(eol, dflt)) {
  case EOL_LF: return PUSH_WRITE_LF;
  case EOL_CRLF: return PUSH_WRITE_CRLF;
  case EOL_AUTO: return PUSH_WRITE_AUTO;
  default: return 0;
  }
}

/* The encoding facts of a push: its end-of-line modes and whether a
   byte-order mark was found. */
unsigned push_facts(unsigned push, vrio_t_error_code pushed)
{
  // Plain LF has no fact of its own: a direction with neither its CRLF nor its AUTO bit set is an
  // LF one.
  unsigned info = 0;
  if (push & PUSH_READ) {
    // The mark is recorded only for the read side, where it was really found in the data. A mark
    // requested for writing leaves no fact.
    if (pushed == BOM_FOUND)
      info |= FACT_BOM;
    if (push & PUSH_READ_CRLF)
      info |= FACT_IN_CRLF;
    if (push & PUSH_READ_AUTO)
      info |= FACT_IN_AUTO;
  }
  if (push & PUSH_WRITE) {
    if (push & PUSH_WRITE_CRLF)
      info |= FACT_OUT_CRLF;
    if (push & PUSH_WRITE_AUTO)
      info |= FACT_OUT_AUTO;
  }
  return info;
}

} // namespace

// Resolves an end-of-line name to one of the EOL_ values, or to a negative error for a name it
// does not know. The caller's default_name is used only when name is "default".
int eol_type(const char *name, const char *default_name)
{
  if (text_equal(name, "default"))
    name = default_name;
  // This test has to follow the one for "default", because the default name may itself be "os", as
  // it is for ordinary text output.
  if (text_equal(name, "os"))
    name = "lf";
  if (text_equal(name, "lf"))
    return EOL_LF;
  if (text_equal(name, "crlf"))
    return EOL_CRLF;
  if (text_equal(name, "auto"))
    return EOL_AUTO;
  return VRIO_E_PARAMETER_ERROR;
}

// Refuses byte-order-mark handling on a repositionable stream. It is called before a file or
// handle is opened, so that a bad combination touches nothing, and again in vrio_push_encoding,
// which has callers that do not check first. PUSH_BOM_IF_CALLED counts only together with
// PUSH_WRITE.
vrio_t_error_code validate_vrio_push_encoding_options(unsigned options)
{
  if ((options & PUSH_REPOSITIONABLE) &&
      (((options & PUSH_READ) && (options & PUSH_BOM)) ||
       ((options & PUSH_WRITE) && (options & (PUSH_BOM | PUSH_BOM_IF_CALLED)))))
    return VRIO_E_NOT_SUPPORTED;
  return VRIO_S_NOERR;
}

// Opens a coder for each requested direction and pushes both as one layer, so *layer then names
// the new top. The coder functions are only borrowed and the caller still releases its references.
// On failure the coders opened here are closed and the layer is left for the caller to close.
// Success may be the positive BOM_FOUND.
vrio_t_error_code vrio_push_encoding(VRIO *layer, vrio_t_coder_funcs *read_coder_funcs,
                                     vrio_t_coder_funcs *write_coder_funcs, unsigned options)
{
  vrio_t_error_code rc = validate_vrio_push_encoding_options(options);
  if (rc < 0)
    return rc;
  const bool seekable = options & PUSH_REPOSITIONABLE;
  vrio_t_coder *read_coder = nullptr, *write_coder = nullptr;
  bool bom_found = false;
  if ((options & PUSH_READ) && read_coder_funcs != nullptr) {
    vrio_t_coder_funcs *funcs = read_coder_funcs;
    vrio_t_coder_funcs *detected = nullptr;
    vrio_t_bits open = VRIO_CODER_OPEN_DECODE;
    if (seekable)
      open |= VRIO_CODER_OPEN_SEEKABLE;
    if (options & PUSH_READ_CRLF)
      open |= VRIO_CODER_OPEN_CRLF;
    if (options & PUSH_READ_AUTO)
      open |= VRIO_CODER_OPEN_ANY_EOL;
    if (options & PUSH_BOM) {
      // The peek must come before the coder is opened, because a mark overrides the requested
      // charset: a file opened as ISO-8859-1 that starts with EF BB BF gets the UTF-8 coder.
      rc = peek_bom(layer, &detected);
      if (rc < 0)
        return rc;
      if (detected != nullptr) {
        funcs = detected;
        bom_found = true;
        // peek_bom gave the mark back to the stream, so the decoder will meet it and is told by
        // this flag to expect one.
        open |= VRIO_CODER_OPEN_BOM;
      }
    }
    rc = vrio_char_coder_open(funcs, &read_coder, nullptr, open);
    // The reference from peek_bom is dropped whether or not the open worked, which is why this
    // stands before the test of rc.
    if (detected != nullptr)
      vrio_coder_funcs_release(detected);
    if (rc < 0)
      return rc;
  }
  if ((options & PUSH_WRITE) && write_coder_funcs != nullptr) {
    vrio_t_bits open = 0;
    if (seekable)
      open |= VRIO_CODER_OPEN_SEEKABLE;
    if (options & PUSH_WRITE_CRLF)
      open |= VRIO_CODER_OPEN_CRLF;
    // PUSH_BOM_IF_CALLED asks for a mark too, but the next option excepts UTF-8. PUSH_BOM alone
    // asks for one in UTF-8 as well.
    if (options & (PUSH_BOM | PUSH_BOM_IF_CALLED))
      open |= VRIO_CODER_OPEN_BOM;
    if (options & PUSH_BOM_IF_CALLED)
      open |= VRIO_CODER_OPEN_NO_UTF8_BOM;
    rc = vrio_char_coder_open(write_coder_funcs, &write_coder, nullptr, open);
    if (rc < 0) {
      vrio_char_coder_close(read_coder);
      return rc;
    }
  }
  // A direction that was not requested is passed as a null coder.
  const vrio_t_property args[] = {arg_pointer("read-char-coder vrio_t_coder", read_coder),
                                  arg_pointer("write-char-coder vrio_t_coder", write_coder),
                                  arg_end()};
  rc = vrio_push_by_name("char-coder", layer, args, seekable ? 2 : 0);
  if (rc < 0) {
    // The push did not take the coders over, so they still belong to this function.
    if (read_coder != nullptr)
      vrio_char_coder_close(read_coder);
    if (write_coder != nullptr)
      vrio_char_coder_close(write_coder);
    return rc;
  }
  return bom_found ? BOM_FOUND : VRIO_S_NOERR;
}

// Turns the facts of push_facts into stream flags, keeping only those for the directions the
// stream has. Flags are added and never cleared, and a binary stream is left alone. Callers run
// resync_stream_mode afterwards.
void set_stream_encoding_bits(VR_stream *s, unsigned info)
{
  if (!(s->flags & SF_TEXT))
    return;
  if (s->flags & SF_INPUT) {
    if (info & FACT_BOM)
      s->flags |= SF_BOM;
    if (info & FACT_IN_CRLF)
      s->flags |= SF_IN_CRLF;
    if (info & FACT_IN_AUTO)
      s->flags |= SF_IN_AUTO;
  }
  if (s->flags & SF_OUTPUT) {
    if (info & FACT_OUT_CRLF)
      s->flags |= SF_OUT_CRLF;
    if (info & FACT_OUT_AUTO)
      s->flags |= SF_OUT_AUTO;
  }
}

// Checks the options and finds the coder before opening anything, so a refused combination creates
// no file. Then it opens the layer, pushes the coder and wraps the result in a stream. Once the
// name is expanded every exit passes through done, which releases whatever is still held. *pstream
// is written only on success.
vrio_t_error_code vr_fopen_internal(const char *path, unsigned options, TAGGED encoding,
                                    VR_stream **pstream)
{
  // Append implies write, so the later tests of write cover both.
  if (options & VR_FOPEN_APPEND)
    options |= VR_FOPEN_WRITE;
  // A URL is no file name, so it must skip the expansion below.
  if (options & VR_FOPEN_URL)
    options |= VR_FOPEN_LITERAL;
  const bool read = options & VR_FOPEN_READ, write = options & VR_FOPEN_WRITE;
  const bool append = options & VR_FOPEN_APPEND, binary = options & VR_FOPEN_BINARY;
  const bool text = options & VR_FOPEN_TEXT, repositionable = options & VR_FOPEN_REPOSITIONABLE;
  char *expanded = nullptr;
  if (!(options & VR_FOPEN_LITERAL)) {
    expanded = vr_expand_file_name(path, nullptr, 0);
    if (expanded == nullptr)
      return VRIO_E_PARAMETER_ERROR;
    // From here path points into the expanded copy, which therefore has to live until done.
    path = expanded;
  }
  // These are declared before the first goto because C++ does not let a jump to done pass over an
  // initialised variable. Their null and zero values tell done what there is to release.
  TAGGED name_atom = 0;
  VRIO layer = nullptr;
  VR_stream *s = nullptr;
  vrio_t_error_code rc = VRIO_S_NOERR;
  const char *charset, *bom, *eol;
  unsigned push = 0;
  vrio_t_coder_funcs *read_funcs = nullptr, *write_funcs = nullptr;
  unsigned facts = 0;

  // Binary and text must not be both set or both clear, and at least one direction is needed.
  if ((!read && !write) || binary == text) {
    rc = VRIO_E_PARAMETER_ERROR;
    goto done;
  }
  rc = (options & VR_FOPEN_ENCODING_TERM) ? encoding_parts(encoding, &charset, &bom, &eol)
                                          : encoding_parts(0, &charset, &bom, &eol);
  if (rc < 0)
    goto done;
  name_atom = init_atom_check(path, 0);
  if (name_atom == 0) {
    rc = VRIO_E_PARAMETER_ERROR;
    goto done;
  }
  // This reference is held until it passes to the stream or is given up at done.
  VR_register_atom(name_atom);
  if (text) {
    // At least one direction is known to be set, so equality means both: a text stream opened by
    // name goes one way only.
    if (read == write) {
      rc = VRIO_E_PARAMETER_ERROR;
      goto done;
    }
    if (text_equal(charset, "default"))
      charset = "ISO-8859-1";
    vrio_t_coder_funcs **funcs = read ? &read_funcs : &write_funcs;
    rc = vrio_char_coder_find(funcs, charset, nullptr, repositionable ? 1 : 0);
    if (rc < 0)
      goto done;
    push = repositionable ? PUSH_REPOSITIONABLE : 0;
    if (read) {
      // A repositionable stream defaults to plain LF because the check further down accepts no
      // other mode for it. An explicit "crlf" is a valid name here but ends there in a seek error.
      const unsigned e = read_eol_option(eol, repositionable ? "lf" : "auto");
      if (e == 0) {
        rc = VRIO_E_INTERNAL_ERROR;
        goto done;
      }
      push |= PUSH_READ | e;
      // By default a mark is looked for unless the stream is repositionable. An explicit "true" on
      // a repositionable stream sets PUSH_BOM all the same, and the validation below then refuses
      // it.
      if (text_equal(bom, "true") || (text_equal(bom, "default") && !repositionable))
        push |= PUSH_BOM;
    } else {
      const unsigned e = write_eol_option(eol, repositionable ? "lf" : "os");
      if (e == 0) {
        rc = VRIO_E_INTERNAL_ERROR;
        goto done;
      }
      push |= PUSH_WRITE | e;
      if (text_equal(bom, "true"))
        push |= PUSH_BOM;
      else if (text_equal(bom, "default") && !repositionable && !append)
        push |= PUSH_BOM | PUSH_BOM_IF_CALLED;
    }
    rc = validate_vrio_push_encoding_options(push);
    if (rc < 0)
      goto done;
  }
  if (repositionable) {
    // Seeking is refused for URLs, for appending, for streams that go both ways and for text whose
    // line ends are not plain LF.
    if ((options & VR_FOPEN_URL) || append || (read && write) ||
        (text && !(push & (PUSH_READ_LF | PUSH_WRITE_LF)))) {
      rc = VRIO_E_SEEK_ERROR;
      goto done;
    }
  }
  if (options & VR_FOPEN_URL) {
    const vrio_t_property args[] = {arg_string("pathname", path), arg_end()};
    rc = vrio_open_url(&layer, args, (read ? VRIO_OPEN_FILE_READ : 0) | (write ? VRIO_OPEN_FILE_WRITE : 0));
    if (rc < 0)
      goto done;
  } else {
    if (read && !write) {
      vrio_t_stat st{};
      // Only the directory result counts. Other failures of the stat, such as a missing file, are
      // ignored here and left for the open itself to report.
      if (vrio_stat(path, &st, VRIO_STAT_MUST_NOT_BE_DIRECTORY) == VRIO_E_FILE_IS_DIRECTORY) {
        rc = VRIO_E_PERMISSION_ERROR;
        goto done;
      }
    }
    const vrio_t_property args[] = {arg_string("pathname", path), arg_end()};
    vrio_t_bits open = (read ? VRIO_OPEN_FILE_READ : 0) | (write ? VRIO_OPEN_FILE_WRITE : 0) |
                       (append ? VRIO_OPEN_FILE_APPEND : 0) |
                       ((options & VR_FOPEN_EXCLUSIVE) ? VRIO_OPEN_FILE_EXCLUSIVE : 0);
    rc = vrio_open_by_name("async", &layer, args, open);
    if (rc < 0)
      goto done;
  }
  // Whether the source can be reread shows only on the opened layer, so a path that names a pipe
  // can get this far. The layer is then closed again at done.
  if (repositionable && !(layer->flags & VRIO_LAYER_CAN_REREAD)) {
    rc = VRIO_E_SEEK_ERROR;
    goto done;
  }
  if (text) {
    rc = vrio_push_encoding(&layer, read_funcs, write_funcs, push);
    if (rc < 0)
      goto done;
    // rc may still be BOM_FOUND and has to be used now, before the next call overwrites it.
    facts = push_facts(push, rc);
  }
  {
    unsigned create = (read ? VR_CREATE_INPUT : 0) | (write ? VR_CREATE_OUTPUT : 0) |
                      (append ? VR_CREATE_APPEND : 0) | (binary ? VR_CREATE_BINARY : VR_CREATE_TEXT) |
                      ((options & VR_FOPEN_INTERACTIVE) ? VR_CREATE_INTERACTIVE : 0) |
                      ((options & VR_FOPEN_LINE_FLUSHED) ? VR_CREATE_LINE_FLUSHED : 0) |
                      ((options & VR_FOPEN_HIDDEN) ? VR_CREATE_HIDDEN : 0);
    rc = VR_create_vrio_stream(&layer, &s, create);
    if (rc < 0)
      goto done;
    layer = nullptr; /* the stream owns it */
    // The stream takes over the atom's registration. Clearing name_atom on the next line keeps
    // done from undoing it.
    s->filename_atom = name_atom;
    name_atom = 0;
    set_stream_encoding_bits(s, facts);
    // Comes after the last change of the flags, as it does elsewhere in this file.
    resync_stream_mode(s);
    *pstream = s;
    rc = VRIO_S_NOERR;
  }
done:
  // These references are dropped on success too, since the coders have been opened by then.
  if (read_funcs != nullptr)
    vrio_coder_funcs_release(read_funcs);
  if (write_funcs != nullptr)
    vrio_coder_funcs_release(write_funcs);
  if (layer != nullptr)
    vrio_close(&layer, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ | VRIO_CLOSE_WRITE);
  if (name_atom != 0)
    VR_unregister_atom(name_atom);
  if (expanded != nullptr)
    VR_free(expanded);
  return rc;
}

// The outer entry point folds any positive result into plain success, so its callers see no
// internal codes. Note that encoding and options stand in the opposite order in vr_fopen_internal.
vrio_t_error_code VR_fopen(const char *path, TAGGED encoding, unsigned options, VR_stream **pstream)
{
  vrio_t_error_code rc = vr_fopen_internal(path, options, encoding, pstream);
  return rc > 0 ? VRIO_S_NOERR : rc;
}

/* ---- $open/5 ---- */

namespace {

/* Bits of $open/5 beyond the mode word. */
constexpr unsigned OPEN_EXCLUSIVE = 0x10000, OPEN_UNIQUE = 0x20000, OPEN_URL = 0x80000;

// State of the generator below. The value 1 means that it is not yet seeded.
std::uint32_t unique_next = 1;

std::uint32_t unique_random()
{
  if (unique_next == 1)
    unique_next = static_cast<std::uint32_t>(getpid()) ^
                  static_cast<std::uint32_t>(std::time(nullptr) & 0xffff);
  // Unsigned arithmetic wraps, so this is a linear congruential step modulo 2 to the 32nd.
  unique_next = unique_next * 1103515245u + 12345u;
  // The low bits of such a generator repeat after short periods, so the result is taken from the
  // upper half. It lies between 0 and 32767.
  return (unique_next >> 16) & 0x7fff;
}

/* The name with "<pid><random>" between the stem of its base name and
   the extension; a "." in a directory part is no extension.  Null when
   no name can be made (the caller then gives up). */
char *unique_variant(const char *name)
{
  char digits[32];
  const int n = std::snprintf(digits, sizeof digits, "%u%u", static_cast<unsigned>(getpid()),
                              static_cast<unsigned>(unique_random()));
  // The process id has at most 10 digits and the random part at most 5, so a normal result fits
  // both this limit and the buffer.
  if (n <= 0 || n > 20)
    return nullptr;
  const char *slash = std::strrchr(name, '/');
  const char *base = slash != nullptr ? slash + 1 : name;
  const char *dot = std::strrchr(base, '.');
  // The stem is counted from the start of the whole name. For "/tmp/a.b/log.txt" it is 12, and
  // with the digits 123456 the result is "/tmp/a.b/log123456.txt", 23 bytes with its terminator.
  // Without a dot in the base name the digits go at the end.
  const std::size_t stem = dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
  const std::size_t len = std::strlen(name) + static_cast<std::size_t>(n) + 1;
  // The caller owns the result and frees it with VR_free.
  auto *out = static_cast<char *>(VR_malloc(len));
  if (out == nullptr)
    return nullptr;
  std::memcpy(out, name, stem);
  std::memcpy(out + stem, digits, static_cast<std::size_t>(n));
  // Copies the extension together with the terminator. Without an extension it copies just the
  // terminator.
  std::strcpy(out + stem + n, name + stem);
  return out;
}

} // namespace

/* $open(+FileName, +Mode, +Bits, +Encoding, -Stream) */
int prolog_open(worker *w)
{
  const TAGGED name = deref(w->term[0]);
  const TAGGED mode = deref(w->term[1]);
  std::int64_t bits64 = 0;
  // Worked out before the arguments are checked because the error report needs the direction. The
  // IsAtom test comes first so that atom_name is not applied to another kind of term.
  const bool writing = IsAtom(mode) && (atom_name(mode)[0] == 'w' || atom_name(mode)[0] == 'a');
  if (!word_integer(w->term[2], &bits64) || !IsAtom(mode) || !IsAtom(name)) {
    save_vrio_error(VRIO_E_PARAMETER_ERROR, writing, name);
    return 0;
  }
  const auto bits = static_cast<std::uint32_t>(bits64);
  // Only the first letter of the mode counts: 'a' appends, 'w' writes and any other letter reads.
  const char m = atom_name(mode)[0];
  unsigned options = VR_FOPEN_LITERAL | VR_FOPEN_ENCODING_TERM;
  options |= m == 'a' ? VR_FOPEN_APPEND : m == 'w' ? VR_FOPEN_WRITE : VR_FOPEN_READ;
  options |= (bits & SM_BINARY) ? VR_FOPEN_BINARY : VR_FOPEN_TEXT;
  if (bits & SM_INTERACTIVE)
    options |= VR_FOPEN_INTERACTIVE;
  if (bits & SM_REPOSITIONABLE)
    options |= VR_FOPEN_REPOSITIONABLE;
  if (bits & SM_LINE_FLUSHED)
    options |= VR_FOPEN_LINE_FLUSHED;
  if (bits & OPEN_EXCLUSIVE)
    options |= VR_FOPEN_EXCLUSIVE;
  if (bits & OPEN_URL)
    options |= VR_FOPEN_URL;
  const char *path = atom_name(name);
  VR_stream *s = nullptr;
  vrio_t_error_code rc = vr_fopen_internal(path, options, w->term[3], &s);
  if (rc == VRIO_E_FILE_EXISTS && (bits & OPEN_UNIQUE)) {
    // Makes up to 10001 attempts, each with a fresh name and the same options, so an exclusive
    // open stays exclusive. Any result other than "file exists" ends the loop, be it success or a
    // different error.
    for (int retry = 0; retry <= 10000 && rc == VRIO_E_FILE_EXISTS; retry++) {
      char *variant = unique_variant(path);
      if (variant == nullptr) {
        rc = VRIO_E_OUT_OF_MEMORY;
        break;
      }
      rc = vr_fopen_internal(variant, options, w->term[3], &s);
      VR_free(variant);
    }
  }
  if (rc < 0) {
    // The report carries the name that was asked for, even when the last attempt used a variant of
    // it.
    save_vrio_error(rc, writing, name);
    return 0;
  }
  // Only these three bits are still to be applied. The interactive and line-flushed bits went in
  // as open options above.
  add_stream_mode_bits(s, bits & (SM_EOF_CODE | SM_EOF_RESET | SM_CLOSE_CLEANUP));
  return cunify(w, w->term[4], stream_address_term(w, s));
}

// Translates mode-word bits into stream flags through the table. Bits without an entry are
// ignored, and flags already set are kept.
void add_stream_mode_bits(VR_stream *s, std::uint32_t bits)
{
  static constexpr struct {
    std::uint32_t mode, flag;
  } map[] = {{SM_EOF_CODE, SF_EOF_CODE},           {SM_EOF_RESET, SF_EOF_RESET},
             {SM_CLOSE_CLEANUP, SF_CLOSE_CLEANUP}, {SM_LINE_FLUSHED, SF_LINE_FLUSHED},
             {SM_STANDARD, SF_STANDARD}};
  for (const auto &m : map)
    if (bits & m.mode)
      s->flags |= m.flag;
  resync_stream_mode(s);
}

/* ---- Operating-system handles ---- */

vrio_t_error_code VR_create_os_stream(int handle, VR_stream **pstream, TAGGED encoding,
                                      unsigned options)
{
  // Follows the same order as vr_fopen_internal, but a text stream may go both ways here, with one
  // set of coder functions serving both. Until the stream exists the handle remains the caller's,
  // so after a failure the caller still has to close it.
  const bool read = options & 0x1, write = options & 0x2;
  const bool binary = options & 0x4, text = options & 0x8;
  const bool repositionable = options & 0x10000;
  if (binary == text || (!read && !write))
    return VRIO_E_PARAMETER_ERROR;
  const char *charset = "ISO-8859-1", *bom = "default", *eol = "default";
  if ((options & 0x40000) && encoding != 0) {
    vrio_t_error_code rc = encoding_parts(encoding, &charset, &bom, &eol);
    if (rc < 0)
      return rc;
    if (text_equal(charset, "default"))
      charset = "ISO-8859-1";
  }
  vrio_t_coder_funcs *funcs = nullptr;
  unsigned push = repositionable ? PUSH_REPOSITIONABLE : 0;
  vrio_t_error_code rc = VRIO_S_NOERR;
  if (text) {
    char *os_charset = nullptr;
    // With this option the system's charset is tried before the one from the encoding term. If no
    // coder is found for it, funcs stays null and the named charset is used after all.
    if ((options & 0x20000) && vrio_unix_default_charset(&os_charset) >= 0) {
      if (vrio_char_coder_find(&funcs, os_charset, nullptr, repositionable ? 1 : 0) < 0)
        funcs = nullptr;
      vrio_free(os_charset);
    }
    if (funcs == nullptr) {
      rc = vrio_char_coder_find(&funcs, charset, nullptr, repositionable ? 1 : 0);
      if (rc < 0)
        return rc;
    }
    if (read) {
      const unsigned e = read_eol_option(eol, repositionable ? "lf" : "auto");
      // An unknown name is a parameter error, while a known mode other than LF on a repositionable
      // stream is a seek error. push is still updated on the next line, but with rc negative it is
      // never used.
      if (e == 0 || (repositionable && e != PUSH_READ_LF))
        rc = e == 0 ? VRIO_E_PARAMETER_ERROR : VRIO_E_SEEK_ERROR;
      push |= PUSH_READ | e | ((options & 0x1000) ? PUSH_BOM : 0);
    }
    // The test of rc keeps an error from the read side from being replaced by a write side that is
    // fine.
    if (write && rc >= 0) {
      const unsigned e = write_eol_option(eol, repositionable ? "lf" : "os");
      if (e == 0 || (repositionable && e != PUSH_WRITE_LF))
        rc = e == 0 ? VRIO_E_PARAMETER_ERROR : VRIO_E_SEEK_ERROR;
      push |= PUSH_WRITE | e | ((options & 0x4000) ? PUSH_BOM : 0) |
              ((options & 0x8000) ? PUSH_BOM | PUSH_BOM_IF_CALLED : 0);
    }
    if (rc >= 0)
      rc = validate_vrio_push_encoding_options(push);
    // Nothing but the coder functions is held at this point, as the handle has not been wrapped
    // yet.
    if (rc < 0) {
      vrio_coder_funcs_release(funcs);
      return rc;
    }
  }
  VRIO layer = nullptr;
  rc = vrio_layer_async_unix_open_file_handle(
      &layer, handle,
      (read ? VRIO_FD_READ : 0) | (write ? VRIO_FD_WRITE : 0) | ((options & 0x20) ? VRIO_FD_NOT_OWNED : 0) |
          ((options & 0x40) ? VRIO_FD_SEQUENTIAL : 0));
  if (rc < 0) {
    if (funcs != nullptr)
      vrio_coder_funcs_release(funcs);
    return rc;
  }
  /* Until the stream exists a failure must not close the caller's handle. */
  const vrio_t_bits kept_bit = layer->flags & VRIO_LAYER_FD_NOT_OWNED;
  layer->flags |= VRIO_LAYER_FD_NOT_OWNED;
  // Pushing the coder makes layer point at the new top, but the flag about the handle's ownership
  // belongs to this bottom layer and has to be reached again at the end.
  VRIO bottom = layer;
  unsigned facts = 0;
  if (text) {
    rc = vrio_push_encoding(&layer, read ? funcs : nullptr, write ? funcs : nullptr, push);
    // Placed before the test of rc because the reference is to be dropped on either outcome.
    vrio_coder_funcs_release(funcs);
    if (rc < 0) {
      vrio_close(&layer, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ | VRIO_CLOSE_WRITE);
      return rc;
    }
    facts = push_facts(push, rc);
    if (options & (0x100 | 0x800))
      vrio_ioctl_encoding_fallback(&layer, (read ? 2 : 0) | (write ? 4 : 0) |
                                               ((options & 0x100) ? 0x8 : 0) | ((options & 0x800) ? 0x40 : 0));
  }
  VR_stream *s = nullptr;
  rc = VR_create_vrio_stream(&layer, &s,
                             (read ? VR_CREATE_INPUT : 0) | (write ? VR_CREATE_OUTPUT : 0) |
                                 ((options & 0x80) ? VR_CREATE_LINE_FLUSHED : 0) |
                                 (binary ? VR_CREATE_BINARY : VR_CREATE_TEXT));
  if (rc < 0) {
    vrio_close(&layer, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ | VRIO_CLOSE_WRITE);
    return rc;
  }
  // The stream exists, so the ownership bit goes back to what the open had set. With option 0x20
  // the bit stays on, and closing the stream leaves the handle open.
  if (!(options & 0x20))
    bottom->flags = (bottom->flags & ~VRIO_LAYER_FD_NOT_OWNED) | kept_bit;
  set_stream_encoding_bits(s, facts);
  resync_stream_mode(s);
  *pstream = s;
  return VRIO_S_NOERR;
}

/* ---- User devices ---- */

vrio_t_error_code VR_create_stream(void *user_data, const void *user_class,
                                   vrio_t_simple_device_read read, vrio_t_simple_device_write write,
                                   vrio_t_simple_device_flush_output flush_output,
                                   vrio_t_simple_device_seek seek, vrio_t_simple_device_close close,
                                   vrio_t_simple_device_interrupt interrupt,
                                   vrio_t_simple_device_ioctl ioctl, void *, unsigned options,
                                   VR_stream **pstream)
{
  const bool binary = options & 0x1, text = options & 0x2;
  // The directions come from the callbacks given, not from options, so at least one of read and
  // write must be present.
  if (binary == text || user_data == nullptr || (read == nullptr && write == nullptr))
    return VRIO_E_PARAMETER_ERROR;
  VRIO layer = nullptr;
  vrio_t_error_code rc = vrio_create_device(&layer, user_data, user_class, read, write, flush_output,
                                            seek, close, interrupt, ioctl,
                                            binary ? VRIO_DEVICE_BYTES : VRIO_DEVICE_CHARS);
  if (rc < 0) {
    // The creation may fail with a layer already set, which then has to be closed here.
    if (layer != nullptr)
      vrio_close(&layer, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ | VRIO_CLOSE_WRITE);
    return rc;
  }
  unsigned create = (read != nullptr ? VR_CREATE_INPUT : 0) | (write != nullptr ? VR_CREATE_OUTPUT : 0) |
                    (binary ? VR_CREATE_BINARY : VR_CREATE_TEXT) |
                    ((options & 0x4) ? VR_CREATE_INTERACTIVE : 0) |
                    ((options & 0x8) ? VR_CREATE_LINE_FLUSHED : 0) |
                    ((options & 0x10) ? VR_CREATE_EOF_CODE : 0) | ((options & 0x20) ? VR_CREATE_EOF_RESET : 0);
  VR_stream *s = nullptr;
  rc = VR_create_vrio_stream(&layer, &s, create);
  if (rc < 0) {
    vrio_close(&layer, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ | VRIO_CLOSE_WRITE);
    return rc;
  }
  *pstream = s;
  return VRIO_S_NOERR;
}

// The class pointer is passed on unchanged, and the I/O library decides whether it fits the
// device.
vrio_t_error_code VR_get_stream_user_data(VR_stream *s, const void *user_class, void **puser_data)
{
  if (s == nullptr || s->vrio == nullptr)
    return VRIO_E_PARAMETER_ERROR;
  return vrio_get_device_user_data(&s->vrio, user_class, puser_data);
}

/* ---- The standard streams ---- */

vrio_t_error_code vr_default_charset_name(char **pcharset_name, const char **env_vars, unsigned)
{
  static const char *const locale_only[] = {"", nullptr};
  const char *const *keys = env_vars != nullptr ? env_vars : locale_only;
  char *found = nullptr;
  // The first variable with a non-empty value decides, even if it names no charset: LC_ALL set to
  // "C" hides a LANG of "fr_FR.UTF-8". Unset and empty variables are passed over.
  for (int i = 0; keys[i] != nullptr && found == nullptr; i++) {
    if (keys[i][0] != '\0') {
      char *value = vrio_get_system_property_allocate(keys[i]);
      if (value == nullptr)
        continue;
      // A value that starts with a slash is a path and not a locale name. The search ends here
      // without trying the remaining variables.
      if (value[0] == '/') {
        vrio_free(value);
        return VRIO_E_NOT_FOUND;
      }
      if (value[0] != '\0') {
        /* A locale's modifier ("fr_FR.ISO-8859-15@euro") is no part of
           its charset. */
        char *at = std::strchr(value, '@');
        if (at != nullptr)
          *at = '\0';
        // After the modifier is cut off, "fr_FR.ISO-8859-15@euro" gives "ISO-8859-15". A value
        // without a dot is taken whole, so "UTF-8" works by itself, while "C" comes back as "C"
        // and is left for the coder lookup to reject.
        const char *dot = std::strrchr(value, '.');
        found = vrio_alloc_string(dot != nullptr ? dot + 1 : value);
        if (found == nullptr) {
          vrio_free(value);
          return VRIO_E_OUT_OF_MEMORY;
        }
      }
      vrio_free(value);
    } else if (keys[i + 1] == nullptr) {
      // An empty key is honoured only as the last of the list, so the process's own code set can
      // be no more than a final fallback.
      if (vrio_unix_default_charset(&found) < 0)
        found = nullptr;
    }
  }
  if (found == nullptr)
    return VRIO_E_NOT_FOUND;
  // A null pcharset_name asks only whether a charset can be found.
  if (pcharset_name != nullptr) {
    // The name is copied because found belongs to the I/O library's allocator, while callers free
    // the result with VR_free.
    const std::size_t len = std::strlen(found) + 1;
    *pcharset_name = static_cast<char *>(VR_malloc(len));
    if (*pcharset_name == nullptr) {
      vrio_free(found);
      return VRIO_E_OUT_OF_MEMORY;
    }
    std::memcpy(*pcharset_name, found, len);
  }
  vrio_free(found);
  return VRIO_S_NOERR;
}

// Gives the caller a reference that it must release. An error comes back only when the lookup of
// ISO-8859-1 fails too.
vrio_t_error_code vr_standard_stream_coder(vrio_t_coder_funcs **pfuncs)
{
  /* The locale the environment names, read from its variables in the C
     library's order: the runtime never adopts that locale (it calls no
     setlocale), so the process's own code set would always be the C
     locale's ASCII.  A locale that names no charset (C, POSIX) finds no
     coder and gives ISO-8859-1. */
  static const char *keys[] = {"VR_CTYPE_STDIO", "VR_CTYPE", "LC_ALL", "LC_CTYPE", "LANG", nullptr};
  *pfuncs = nullptr;
  char *name = nullptr;
  if (vr_default_charset_name(&name, keys, 0) >= 0) {
    if (vrio_char_coder_find(pfuncs, name, nullptr, 0) < 0)
      *pfuncs = nullptr;
    VR_free(name);
  }
  if (*pfuncs != nullptr)
    return VRIO_S_NOERR;
  return vrio_char_coder_find(pfuncs, "ISO-8859-1", nullptr, 0);
}

namespace {

/* The stand-in for a standard output or error whose descriptor was closed
   when the process started: every write fails, so that output that goes
   nowhere is an error (raised by the flush, said at exit), never a
   silent success as a null stream would make it. */
char closed_standard_class;

vrio_t_error_code closed_standard_write(void *, const void *, size_t *, vrio_t_bits)
{
  return VRIO_E_WRITE_ERROR;
}

// Nothing was allocated for this device, so closing only clears the pointer and succeeds.
vrio_t_error_code closed_standard_close(void **puser_data, vrio_t_bits)
{
  *puser_data = nullptr;
  return VRIO_S_NOERR;
}

vrio_t_error_code closed_standard_output(VRIO *s)
{
  // The address of the static serves both as the class mark and as the user data; its contents are
  // never used. The device takes bytes because a char-coder layer is pushed on top of it later.
  return vrio_create_device(s, &closed_standard_class, &closed_standard_class, nullptr,
                            closed_standard_write, nullptr, nullptr, closed_standard_close,
                            nullptr, nullptr, VRIO_DEVICE_BYTES);
}

} // namespace

VR_stream *vr_userstreamhook_default(void *, int which)
{
  /* Standard input closed reads as empty (a null stream); standard
     output and error closed get the failing stand-in. */
  static const vrio_t_bits slots[3] = {9, 3, 5};
  if (which < 0 || which > 2)
    return nullptr;
  const bool input = which == 0;
  VRIO layer = nullptr;
  const vrio_t_error_code got = vrio_get_standard_stream(&layer, slots[which]);
  if (got == VRIO_E_NOT_FOUND && !input) {
    if (closed_standard_output(&layer) < 0) {
      if (layer != nullptr)
        vrio_close(&layer, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_WRITE);
      return nullptr;
    }
  } else if (got < 0) {
    return nullptr;
  }
  vrio_t_device_type type = VRIO_DEVICE_TYPE_UNKNOWN;
  // Asked of the bare layer, before the coder is pushed. A failure is not fatal: the stream then
  // counts as no terminal.
  if (vrio_ioctl_device_type(&layer, &type, input ? 2 : 4) < 0)
    type = VRIO_DEVICE_TYPE_UNKNOWN;
  vrio_t_coder_funcs *funcs = nullptr;
  if (vr_standard_stream_coder(&funcs) < 0) {
    vrio_close(&layer, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ | VRIO_CLOSE_WRITE);
    return nullptr;
  }
  /* Only the single-byte coders can seek. */
  const bool single_byte = (funcs->features & 1) != 0;
  // No mark handling is requested, so peek_bom does not run and start-up does not wait for the
  // first bytes of a terminal or pipe.
  vrio_t_error_code rc = input ? vrio_push_encoding(&layer, funcs, nullptr, PUSH_READ | PUSH_READ_AUTO)
                               : vrio_push_encoding(&layer, nullptr, funcs, PUSH_WRITE | PUSH_WRITE_LF);
  // The features were read above because funcs must not be used once this reference is gone.
  vrio_coder_funcs_release(funcs);
  if (rc < 0) {
    vrio_close(&layer, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ | VRIO_CLOSE_WRITE);
    return nullptr;
  }
  /* Input reads bad bytes as U+FFFD.  Output replaces only in the
     Unicode encodings, whose U+FFFD shows as the replacement it is; a
     single-byte encoding's replacement would be a plain substitute byte
     (SUB), so there a character the encoding lacks is an error. */
  vrio_ioctl_encoding_fallback(&layer, input ? 0x4A : single_byte ? 0x04 : 0x4C);
  // With force_interactive set, a pipe or a file is treated like a terminal.
  const bool interactive = type == VRIO_DEVICE_TYPE_TTY || force_interactive;
  unsigned create = VR_CREATE_TEXT | (input ? VR_CREATE_INPUT : VR_CREATE_OUTPUT | VR_CREATE_APPEND);
  if (interactive)
    create |= VR_CREATE_INTERACTIVE;
  else if (which == 2)
    create |= VR_CREATE_LINE_FLUSHED;
  VR_stream *s = nullptr;
  if (VR_create_vrio_stream(&layer, &s, create) < 0) {
    vrio_close(&layer, VRIO_CLOSE_ABORTIVE | VRIO_CLOSE_READ | VRIO_CLOSE_WRITE);
    return nullptr;
  }
  s->flags |= SF_CLOSE_CLEANUP;
  if (which != 2)
    s->flags |= SF_EOF_RESET;
  resync_stream_mode(s);
  return s;
}
