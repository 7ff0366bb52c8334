/* encodings.h: named character encodings for foreign code and for the
 * conversions of operating-system text.
 *
 * An encoding handle is a counted reference to one of the I/O library's
 * coder kinds (vrio_t_coder_funcs, looked up in its registry by loose name:
 * "UTF-8", "UTF-16BE", "UTF-32LE", "ISO-8859-2", "ASCII" ...); an encoding
 * state is an open coder that converts in one direction (bytes to 32-bit
 * codes in machine order, or codes to bytes) together with the bytes of an
 * item that the end of one call's source cut, which the next call
 * finishes.  Every function returns 0 or a small positive success code, or
 * a negative vrio_t_error_code; on failure no output pointer is set and
 * whatever the call obtained is released.  The I/O library must be
 * started (its coders are registered by vrio_init).  Engine thread only.
 */
#ifndef VOSTREL_ENCODINGS_H
#define VOSTREL_ENCODINGS_H

#include <cstddef>

struct vrio_t_coder_funcs_;
struct vr_encoding_state_;
typedef struct vrio_t_coder_funcs_ *VR_encoding;
typedef struct vr_encoding_state_ *VR_encoding_state;

/* The system's encoding for options and arguments, found by init_wcx;
   null when none was found (text is then taken as UTF-8). */
extern VR_encoding wcx_option_encoding;

/* Option bit 1: the system encoding (get_system_encoding, which sees the
   other bits); else the coder registered under name (an unknown one gives
   VRIO_E_CHARSET_NOT_FOUND).  Bit 8 demands a coder that can seek (the
   single-byte ones), else VRIO_E_SEEK_ERROR. */
int VR_get_encoding(const char *name, VR_encoding *pencoding, unsigned options);
/* Option bit 2: look up the option variables (VR_CTYPE, LC_ALL, LC_CTYPE,
   LANG, the locale); bit 4 (without 2) the encoding the standard streams
   are made in, fallback included (vr_standard_stream_coder); name must
   then be null.  Otherwise a non-null name is the one variable to look
   up, a null one the locale alone.  A value is read by the stream layer's
   rule (vr_default_charset_name). */
int get_system_encoding(const char *name, VR_encoding *pencoding, unsigned options);
void VR_encoding_release(VR_encoding encoding);
/* Options: bit 2 decodes (bytes to codes), otherwise the state encodes;
   bit 4 CR LF line ends, 0x10 any line end when decoding; the bits
   0xFFF00000 go to the coder as they are.  `args` is not used. */
int VR_encoding_open(VR_encoding encoding, VR_encoding_state *pstate, void *args, unsigned options);

/* Options: 1 open a fresh state for this call, 2 the source is final, 4
   only release the state in *pstate.  Sizes in bytes.  A call converts
   whole items only; the bytes of an item cut by the end of a source that
   is not final are read into the state and finished by the next call.  A
   problem met after some progress is reported by the next call, which
   then reads nothing.  A finished conversion (final, all read, nothing
   written) closes the state and answers VRIO_S_DEALLOCATED. */
int VR_encode_to_codes(VR_encoding encoding, const void *src, std::size_t src_size,
                       VR_encoding_state *pstate, void *dst, std::size_t dst_size,
                       std::size_t *psrc_size_read, std::size_t *pdst_size_wrote, unsigned options);
int VR_encode_from_codes(VR_encoding encoding, const void *src, std::size_t src_size,
                         VR_encoding_state *pstate, void *dst, std::size_t dst_size,
                         std::size_t *psrc_size_read, std::size_t *pdst_size_wrote, unsigned options);
int vr_encode_codes(VR_encoding encoding, const void *src, std::size_t src_size,
                    VR_encoding_state *pstate, void *dst, std::size_t dst_size,
                    std::size_t *psrc_size_read, std::size_t *pdst_size_wrote, unsigned options,
                    bool to_codes);

/* A whole buffer into a new VR_malloc block; *pdst_size in bytes. */
int vr_encode_to_codes_allocate(VR_encoding encoding, const void *src, std::size_t src_size,
                                void **pdst, std::size_t *pdst_size, unsigned options);
int vr_encode_from_codes_allocate(VR_encoding encoding, const void *src, std::size_t src_size,
                                  void **pdst, std::size_t *pdst_size, unsigned options);
/* A zero-terminated string in the encoding to new (VR_malloc) internal
   text; the size counts the terminator. */
int vr_encode_to_ienc(VR_encoding encoding, const char *src, char **pienc, std::size_t *pienc_size);

/* The canonical name of a handle's charset ("UTF-8", "ISO-8859-1",
   "ANSI_X3.4-1968" ...). */
const char *vr_encoding_name(VR_encoding encoding);
/* References held on the coder kind, the registry's own included (tests
   check the balance). */
int vr_encoding_refs(VR_encoding encoding);

#endif
