/* os_text.cpp: conversion of strings between the internal encoding and the
 * operating system's, the system encoding found at start-up, and the
 * start-up and shutdown of the whole text layer (init_wcx, deinit_wcx).
 *
 * The system encoding is the encoding handle that the option settings and
 * the locale name (VR_CTYPE, LC_ALL, LC_CTYPE, LANG, then the locale's code
 * set); none found means UTF-8.  Every charset the I/O library's coders
 * know can be the system's: arguments, options and the system's messages
 * are decoded with the handle and written again as internal text, and
 * internal text for the system is encoded with it.  File names are the
 * exception: the I/O library gives the system the internal (UTF-8) bytes
 * of every name it opens, lists or stats, so a name converted here must
 * be the same bytes, or a file found by one would be missed by the other.
 * A name from the system is read as UTF-8, and as ISO-8859-1 when it is
 * not (the I/O library's rule), which always gives valid text.  UTF-8
 * needs no conversion, only the check.
 *
 * Every result from the system is valid internal text or null: text that
 * is not well-formed in the system encoding (for UTF-8: stray continuation
 * bytes, cut, overlong, surrogate or above U+10FFFF) is refused rather than
 * passed on, since atoms and messages built from it would be corrupt.
 * Towards the system, internal text holding code 0 (C0 80) or a code the
 * system encoding cannot carry is refused, and so is a result holding a
 * zero byte, since the C string would silently lose or garble it.  Results
 * live in one buffer per context owned here, valid until the next
 * conversion of that context.  Engine thread only.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "chartype.h"
#include "encodings.h"
#include "memman.h"
#include "vostrel/vrio_coder.h"
#include "vostrel/vrio_file.h"
#include "vostrel/vrio_alloc.h"

VR_WcxConvHook wcx_to_os_hook = to_os_hook_utf8;
VR_WcxConvHook wcx_from_os_hook = from_os_hook_utf8;
VR_encoding wcx_option_encoding = nullptr;

namespace {

/* Results by context: [0] other contexts and messages, [1] file names
   (cached_VR_from_os_vrio_string), [2] options (last_wcx_option_ienc);
   then the same three towards the system.  They come from malloc, not
   from the engine's memory, so that a message can still be converted
   while the engine is out of memory. */
char *results[6];

/* No handle, or the UTF-8 coder: the system's text is the internal text. */
bool system_is_utf8()
{
  const char *name = vr_encoding_name(wcx_option_encoding);
  return name == nullptr || std::strcmp(name, "UTF-8") == 0;
}

unsigned slot_of(int context, bool to_os)
{
  unsigned s = context == 1 ? 1 : context == 2 ? 2 : 0;
  return to_os ? s + 3 : s;
}

bool strict_utf8(const char *text, std::size_t len)
{
  return vrio_is_legal_utf8_string(reinterpret_cast<const unsigned char *>(text), len, 0) >= 0;
}

const char *keep(unsigned slot, char *text)
{
  std::free(results[slot]);
  results[slot] = text;
  return text;
}

/* A malloc copy of n bytes and a terminating zero; null when out of memory. */
char *copy_of(const void *bytes, std::size_t n)
{
  auto *out = static_cast<char *>(std::malloc(n + 1));
  if (out != nullptr) {
    std::memcpy(out, bytes, n);
    out[n] = '\0';
  }
  return out;
}

} // namespace

const char *VR_to_os(const char *ienc, int context)
{
  return wcx_to_os_hook(ienc, context);
}

const char *VR_from_os(const char *senc, int context)
{
  return wcx_from_os_hook(senc, context);
}

const char *from_os_hook_utf8(const char *senc, int context)
{
  if (senc == nullptr)
    return nullptr;
  char *out = nullptr;
  if (context == 1) {
    char *name = nullptr;
    if (vrio_file_name_from_os_unix(senc, &name, 1 | 4) < 0)
      return nullptr;
    if (name == senc) {
      keep(slot_of(context, false), nullptr);
      return senc; /* already internal text */
    }
    out = copy_of(name, std::strlen(name));
    vrio_free(name);
  } else if (system_is_utf8()) {
    std::size_t len = std::strlen(senc);
    if (!strict_utf8(senc, len))
      return nullptr;
    out = copy_of(senc, len);
  } else {
    char *ienc = nullptr;
    std::size_t size = 0;
    if (vr_encode_to_ienc(wcx_option_encoding, senc, &ienc, &size) < 0)
      return nullptr;
    out = copy_of(ienc, size - 1);
    VR_free(ienc);
  }
  return out != nullptr ? keep(slot_of(context, false), out) : nullptr;
}

const char *to_os_hook_utf8(const char *ienc, int context)
{
  if (ienc == nullptr)
    return nullptr;
  std::size_t len = std::strlen(ienc);
  if (context == 1 || system_is_utf8())
    return strict_utf8(ienc, len) ? ienc : nullptr;
  /* Internal text to codes (at most one per byte), then the handle's bytes. */
  auto *codes = static_cast<std::uint32_t *>(VR_malloc((len ? len : 1) * 4));
  if (codes == nullptr)
    return nullptr;
  std::size_t n = 0;
  for (const char *p = ienc; *p;) {
    int code;
    int k = VR_wci_code(&code, p);
    if (k <= 0 || code == 0) {
      VR_free(codes);
      return nullptr;
    }
    codes[n++] = static_cast<std::uint32_t>(code);
    p += k;
  }
  void *bytes = nullptr;
  std::size_t size = 0;
  int rc = vr_encode_from_codes_allocate(wcx_option_encoding, codes, n * 4, &bytes, &size, 0);
  VR_free(codes);
  if (rc < 0)
    return nullptr;
  char *out = std::memchr(bytes, 0, size) == nullptr ? copy_of(bytes, size) : nullptr;
  VR_free(bytes);
  return out != nullptr ? keep(slot_of(context, true), out) : nullptr;
}

void init_wcx(void)
{
  wcx_reset_classification();
  if (wcx_option_encoding != nullptr) {
    VR_encoding_release(wcx_option_encoding);
    wcx_option_encoding = nullptr;
  }
  VR_encoding enc = nullptr;
  if (VR_get_encoding(nullptr, &enc, 3) >= 0)
    wcx_option_encoding = enc;
  wcx_chartype_hook = vr_unicode_chartype;
  wcx_to_os_hook = to_os_hook_utf8;
  wcx_from_os_hook = from_os_hook_utf8;
  for (char *&r : results) {
    std::free(r);
    r = nullptr;
  }
}

void deinit_wcx(void)
{
  if (wcx_option_encoding != nullptr) {
    VR_encoding_release(wcx_option_encoding);
    wcx_option_encoding = nullptr;
  }
  for (char *&r : results) {
    std::free(r);
    r = nullptr;
  }
}
