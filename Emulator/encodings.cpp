/* encodings.cpp: encoding handles and states over the I/O library's
 * character coders, and the stream and whole-buffer conversions over them.
 *
 * A handle is a reference counted on the coder kind (vrio_char_coder_find
 * takes one, VR_encoding_release drops it), so every charset the coder
 * registry knows is usable here: the Unicode forms and the single-byte
 * tables alike.  A state is an open coder plus a carry: the coders convert
 * whole items and leave the bytes of an item cut by the end of their
 * source where they are, but a caller of VR_encode_to_codes may split its
 * input anywhere, so the cut bytes are taken into the state and the next
 * call finishes the item from them and its own first bytes.
 *
 * The caller's buffers are given to the coder as borrowed buffers that
 * must not be copied: a coder that wants more room than the destination
 * has fails its growth (VRIO_E_OUT_OF_MEMORY from vrio_buf), which here
 * means that the destination is full.  Callers: foreign code through the
 * interface, os_text.cpp, the tests.
 */
#include "encodings.h"

#include <cstdint>
#include <cstring>

#include "memman.h"
#include "streams.h"
#include "vostrel/vrio_buf.h"
#include "vostrel/vrio_coder.h"
#include "vostrel/vrio_errors.h"

/* The longest run of bytes a coder may leave unread at the end of a
   source that goes on: a UTF-8 sequence of the extended range (6), or a
   CR waiting for a following LF (a UTF-32 unit and part of the next). */
constexpr unsigned carry_max = 15;

struct vr_encoding_state_ {
  vrio_t_coder *coder;
  unsigned ncarry;
  unsigned char carry[carry_max];
};

namespace {

constexpr unsigned OPT_SYSTEM = 1, OPT_OPTION_VARS = 2, OPT_STDIO_VARS = 4, OPT_SEEKABLE = 8;

const char *option_locale_vars[] = {"VR_CTYPE", "LC_ALL", "LC_CTYPE", "LANG", "", nullptr};

vrio_t_buf fixed_buf(const void *data, std::size_t extent, std::size_t room)
{
  vrio_t_buf b{};
  b.buf = static_cast<unsigned char *>(const_cast<void *>(data));
  b.extent = extent;
  b.writable_size = room;
  b.flags = VRIO_BUF_BORROWED | VRIO_BUF_NEVER_COPY | VRIO_BUF_CALLER_RECORD;
  return b;
}

/* Runs the coder over `from` from *off until it has read everything or
   stops; answers 0 when everything was read, else the stop code (an
   error of the data, VRIO_E_NOT_ENOUGH_DATA for an item cut by the end,
   VRIO_E_END_OF_FILE, or VRIO_E_OUT_OF_MEMORY when `to` is full). */
int run_coder(vrio_t_coder *coder, vrio_t_buf *from, std::size_t *off, vrio_t_buf *to,
              vrio_t_bits options)
{
  while (*off < from->extent) {
    const std::size_t before_off = *off, before_out = to->extent;
    int rc = vrio_char_coder_encode(coder, from, off, to, options);
    if (rc < 0)
      return rc;
    if (*off == before_off && to->extent == before_out)
      return VRIO_E_NOT_ENOUGH_DATA; /* a coder that moved nothing cannot go on */
  }
  return 0;
}

void close_state(VR_encoding_state st)
{
  if (st == nullptr)
    return;
  vrio_char_coder_close(st->coder);
  VR_free(st);
}

int open_state(VR_encoding encoding, VR_encoding_state *pstate, unsigned coder_options)
{
  if (encoding == nullptr)
    return VRIO_E_PARAMETER_ERROR;
  auto *st = static_cast<VR_encoding_state>(VR_malloc(sizeof(vr_encoding_state_)));
  if (st == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  st->ncarry = 0;
  int rc = vrio_char_coder_open(encoding, &st->coder, nullptr, coder_options);
  if (rc < 0) {
    VR_free(st);
    return rc;
  }
  *pstate = st;
  return 0;
}

int encode_codes_allocate(VR_encoding encoding, const void *src, std::size_t src_size, void **pdst,
                          std::size_t *pdst_size, bool to_codes)
{
  if (encoding == nullptr || (src == nullptr && src_size != 0) || pdst == nullptr || pdst_size == nullptr)
    return VRIO_E_PARAMETER_ERROR;
  const std::size_t src_item = to_codes ? 1 : 4, dst_item = to_codes ? 4 : 1;
  std::size_t items = src_size / src_item;
  std::size_t room = (items ? items : 1) * dst_item;
  auto *buf = static_cast<unsigned char *>(VR_malloc(room));
  if (buf == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  VR_encoding_state state = nullptr;
  std::size_t read = 0, wrote = 0;
  unsigned options = 3;
  int rc = 0;
  for (;;) {
    std::size_t r = 0, w = 0;
    rc = vr_encode_codes(encoding, static_cast<const unsigned char *>(src) + read, src_size - read, &state,
                         buf + wrote, room - wrote, &r, &w, options, to_codes);
    bool grow = false;
    if (rc == VRIO_E_INSUFFICIENT_BUFFER) {
      grow = true;
    } else if (rc < 0) {
      break;
    } else {
      options = 2;
      read += r;
      wrote += w;
      if (r == 0 && w == 0)
        break;
      if (r == 0)
        grow = true;
    }
    if (grow) {
      auto *bigger = static_cast<unsigned char *>(VR_realloc(buf, room * 2));
      if (bigger == nullptr) {
        rc = VRIO_E_OUT_OF_MEMORY;
        break;
      }
      buf = bigger;
      room *= 2;
    }
  }
  if (state != nullptr)
    vr_encode_codes(encoding, nullptr, 0, &state, nullptr, 0, nullptr, nullptr, 4, to_codes);
  if (rc < 0) {
    VR_free(buf);
    return rc;
  }
  *pdst = buf;
  *pdst_size = wrote;
  return 0;
}

} // namespace

int VR_get_encoding(const char *name, VR_encoding *pencoding, unsigned options)
{
  if (pencoding == nullptr)
    return VRIO_E_PARAMETER_ERROR;
  if (options & OPT_SYSTEM)
    return get_system_encoding(name, pencoding, options & ~OPT_SYSTEM);
  if (name == nullptr)
    return VRIO_E_PARAMETER_ERROR;
  vrio_t_coder_funcs *funcs = nullptr;
  int rc = vrio_char_coder_find(&funcs, name, nullptr, (options & OPT_SEEKABLE) ? 1 : 0);
  if (rc < 0)
    return rc;
  *pencoding = funcs;
  return 0;
}

int get_system_encoding(const char *name, VR_encoding *pencoding, unsigned options)
{
  if ((options & (OPT_OPTION_VARS | OPT_STDIO_VARS)) && name != nullptr)
    return VRIO_E_PARAMETER_ERROR;
  if (options & OPT_STDIO_VARS && !(options & OPT_OPTION_VARS)) {
    /* What the standard streams really use, fallback included. */
    vrio_t_coder_funcs *funcs = nullptr;
    int rc = vr_standard_stream_coder(&funcs);
    if (rc < 0)
      return rc;
    if (options & OPT_SEEKABLE) {
      rc = VR_get_encoding(vr_encoding_name(funcs), pencoding, OPT_SEEKABLE);
      VR_encoding_release(funcs);
      return rc;
    }
    *pencoding = funcs;
    return 0;
  }
  const char *one[2] = {name != nullptr ? name : "", nullptr};
  const char **vars = (options & OPT_OPTION_VARS) ? option_locale_vars : one;
  char *charset = nullptr;
  int rc = vr_default_charset_name(&charset, vars, 0);
  if (rc < 0)
    return rc;
  rc = VR_get_encoding(charset, pencoding, options & OPT_SEEKABLE);
  VR_free(charset);
  return rc;
}

void VR_encoding_release(VR_encoding encoding)
{
  if (encoding != nullptr)
    vrio_coder_funcs_release(encoding);
}

int VR_encoding_open(VR_encoding encoding, VR_encoding_state *pstate, void *, unsigned options)
{
  if (pstate == nullptr)
    return VRIO_E_PARAMETER_ERROR;
  unsigned coder_options = (options & (2u | 4u | 0xFFF00000u)) | ((options & 0x10) ? 8u : 0u);
  return open_state(encoding, pstate, coder_options);
}

int vr_encode_codes(VR_encoding encoding, const void *src, std::size_t src_size, VR_encoding_state *pstate,
                    void *dst, std::size_t dst_size, std::size_t *psrc_size_read, std::size_t *pdst_size_wrote,
                    unsigned options, bool to_codes)
{
  if (pstate == nullptr)
    return VRIO_E_PARAMETER_ERROR;
  if (options & 4) {
    if (*pstate == nullptr)
      return 0;
    close_state(*pstate);
    *pstate = nullptr;
    return VRIO_S_DEALLOCATED;
  }
  VR_encoding_state st = *pstate;
  bool opened_here = false;
  if (options & 1) {
    int rc = open_state(encoding, &st, to_codes ? VRIO_CODER_OPEN_DECODE : 0);
    if (rc < 0) {
      *pstate = nullptr;
      return rc;
    }
    opened_here = true;
  }
  auto fail = [&](int rc) {
    if (opened_here) {
      close_state(st);
      *pstate = nullptr;
    }
    return rc;
  };
  if (st == nullptr || ((st->coder->flags & VRIO_CODER_DECODING) != 0) != to_codes ||
      (src == nullptr && src_size != 0) || (dst == nullptr && dst_size != 0))
    return fail(VRIO_E_PARAMETER_ERROR);

  const bool final = (options & 2) != 0;
  const vrio_t_bits end_of_input = final ? VRIO_CODER_END_OF_INPUT : 0;
  vrio_t_buf to = fixed_buf(dst, 0, dst_size);
  std::size_t read = 0;
  int rc = 0;
  bool finished_carry = true;
  if (st->ncarry != 0) {
    /* The carried bytes and enough of the new ones for any item. */
    unsigned char scratch[2 * carry_max + 2];
    const unsigned ncarry = st->ncarry;
    const std::size_t k = src_size < sizeof scratch - ncarry ? src_size : sizeof scratch - ncarry;
    std::memcpy(scratch, st->carry, ncarry);
    if (k != 0)
      std::memcpy(scratch + ncarry, src, k);
    vrio_t_buf from = fixed_buf(scratch, ncarry + k, ncarry + k);
    std::size_t off = 0;
    rc = run_coder(st->coder, &from, &off, &to, k == src_size ? end_of_input : 0);
    if (off < ncarry) {
      finished_carry = false;
      const std::size_t rest = ncarry + k - off;
      if (rc == VRIO_E_NOT_ENOUGH_DATA && !final && k == src_size && rest <= carry_max) {
        std::memmove(st->carry, scratch + off, rest);
        st->ncarry = static_cast<unsigned>(rest);
        read = src_size;
        rc = 0;
      } else {
        /* Stopped inside the carried bytes: what it converted of them
           goes, the rest waits for the next call. */
        std::memmove(st->carry, st->carry + off, ncarry - off);
        st->ncarry = static_cast<unsigned>(ncarry - off);
        if (rc == VRIO_E_NOT_ENOUGH_DATA)
          rc = VRIO_E_ENCODING_INVALID; /* longer than any item */
      }
    } else {
      read = off - ncarry;
      st->ncarry = 0;
    }
    if (rc < 0 && to.extent == 0 && read == 0)
      return fail(rc == VRIO_E_OUT_OF_MEMORY ? VRIO_E_INSUFFICIENT_BUFFER : rc);
  }
  if (finished_carry && (rc >= 0 || rc == VRIO_E_NOT_ENOUGH_DATA) && read < src_size) {
    vrio_t_buf from = fixed_buf(src, src_size, src_size);
    std::size_t off = read;
    rc = run_coder(st->coder, &from, &off, &to, end_of_input);
    if (rc == VRIO_E_NOT_ENOUGH_DATA && !final && src_size - off <= carry_max) {
      /* An item cut by the end of this source: its bytes wait in the state. */
      std::memcpy(st->carry, static_cast<const unsigned char *>(src) + off, src_size - off);
      st->ncarry = static_cast<unsigned>(src_size - off);
      off = src_size;
      rc = 0;
    }
    read = off;
  }
  if (rc == VRIO_E_END_OF_FILE || rc == VRIO_E_NOT_ENOUGH_DATA)
    rc = final && read < src_size ? VRIO_E_ENCODING_INVALID : 0;
  if (rc < 0 && to.extent == 0 && read == 0)
    return fail(rc == VRIO_E_OUT_OF_MEMORY ? VRIO_E_INSUFFICIENT_BUFFER : rc);
  /* Success, or a problem after progress: the next call meets it again. */
  if (psrc_size_read)
    *psrc_size_read = read;
  if (pdst_size_wrote)
    *pdst_size_wrote = to.extent;
  if (read == src_size && final && to.extent == 0 && st->ncarry == 0) {
    close_state(st);
    *pstate = nullptr;
    return VRIO_S_DEALLOCATED;
  }
  *pstate = st;
  return 0;
}

int VR_encode_to_codes(VR_encoding encoding, const void *src, std::size_t src_size, VR_encoding_state *pstate,
                       void *dst, std::size_t dst_size, std::size_t *psrc_size_read,
                       std::size_t *pdst_size_wrote, unsigned options)
{
  return vr_encode_codes(encoding, src, src_size, pstate, dst, dst_size, psrc_size_read, pdst_size_wrote,
                         options, true);
}

int VR_encode_from_codes(VR_encoding encoding, const void *src, std::size_t src_size,
                         VR_encoding_state *pstate, void *dst, std::size_t dst_size,
                         std::size_t *psrc_size_read, std::size_t *pdst_size_wrote, unsigned options)
{
  return vr_encode_codes(encoding, src, src_size, pstate, dst, dst_size, psrc_size_read, pdst_size_wrote,
                         options, false);
}

int vr_encode_to_codes_allocate(VR_encoding encoding, const void *src, std::size_t src_size, void **pdst,
                                std::size_t *pdst_size, unsigned)
{
  return encode_codes_allocate(encoding, src, src_size, pdst, pdst_size, true);
}

int vr_encode_from_codes_allocate(VR_encoding encoding, const void *src, std::size_t src_size, void **pdst,
                                  std::size_t *pdst_size, unsigned)
{
  return encode_codes_allocate(encoding, src, src_size, pdst, pdst_size, false);
}

int vr_encode_to_ienc(VR_encoding encoding, const char *src, char **pienc, std::size_t *pienc_size)
{
  if (encoding == nullptr || src == nullptr || pienc == nullptr)
    return VRIO_E_PARAMETER_ERROR;
  void *codes = nullptr;
  std::size_t codes_size = 0;
  int rc = vr_encode_to_codes_allocate(encoding, src, std::strlen(src) + 1, &codes, &codes_size, 0);
  if (rc < 0)
    return rc;
  /* The terminator decodes to a code 0 in the charsets whose units are
     bytes; in UTF-16 it may end the last unit instead.  The result gets
     its own terminator either way.  No other code 0 can come from a C
     string, so the UTF-8 coder's bytes are internal text. */
  const auto *c = static_cast<const std::uint32_t *>(codes);
  std::size_t n = codes_size / 4;
  if (n != 0 && c[n - 1] == 0)
    --n;
  bool ascii = true;
  for (std::size_t i = 0; i < n; ++i)
    ascii = ascii && c[i] < 0x80 && c[i] != 0;
  char *out = nullptr;
  std::size_t size = 0;
  if (ascii) {
    out = static_cast<char *>(VR_malloc(n + 1));
    if (out == nullptr) {
      VR_free(codes);
      return VRIO_E_OUT_OF_MEMORY;
    }
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<char>(c[i]);
    size = n;
  } else {
    VR_encoding utf8 = nullptr;
    rc = VR_get_encoding("UTF-8", &utf8, 0);
    void *bytes = nullptr;
    if (rc >= 0) {
      rc = vr_encode_from_codes_allocate(utf8, codes, n * 4, &bytes, &size, 0);
      VR_encoding_release(utf8);
    }
    if (rc >= 0 && std::memchr(bytes, 0, size) != nullptr)
      rc = VRIO_E_ENCODING_INVALID; /* a code 0 inside the text */
    if (rc >= 0) {
      out = static_cast<char *>(VR_realloc(bytes, size + 1));
      if (out == nullptr)
        rc = VRIO_E_OUT_OF_MEMORY;
    }
    if (rc < 0) {
      VR_free(bytes);
      VR_free(codes);
      return rc;
    }
  }
  VR_free(codes);
  out[size] = '\0';
  *pienc = out;
  if (pienc_size)
    *pienc_size = size + 1;
  return 0;
}

const char *vr_encoding_name(VR_encoding encoding)
{
  return encoding ? encoding->name : nullptr;
}

int vr_encoding_refs(VR_encoding encoding)
{
  return encoding ? static_cast<int>(__atomic_load_n(&encoding->refcount, __ATOMIC_SEQ_CST)) : 0;
}
