// Character coders: the registry and its name matching, every code point
// through every coder and back, malformed input with and without
// replacement, line ends, byte-order marks, the end-of-input rule of the
// framework, the UTF-8 string checks, and encoding detection from marks
// and coding cookies on a stream that can give bytes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vostrel/vrio.h"
#include "vrio_fixture.h"

namespace vrio_coder_test {

namespace {

using bytes = std::vector<unsigned char>;
using codes = std::vector<uint32_t>;

// Closes its coder when the scope ends, so an early return or a failed ASSERT doesn't leak it.
// Build one after the null check, since the destructor closes without testing the pointer, and
// don't copy it, because both copies would close the same coder.
struct coder_closer {
  vrio_t_coder *coder;
  ~coder_closer() { vrio_char_coder_close(coder); }
};

// A borrowed buffer over the caller's bytes.
vrio_t_buf view(const void *data, size_t n)
{
  // The result points at the caller's memory, which must outlive it. The const_cast lets read-only
  // test data serve as coder input, so such a buffer must be neither the output of a call nor
  // handed to vrio_buf_free.
  vrio_t_buf b;
  vrio_buf_init_buf(&b);
  b.buf = static_cast<unsigned char *>(const_cast<void *>(data));
  b.extent = n;
  return b;
}

// What a full run over one input gave. Both directions store their output as codes so that one
// type serves every table: a decoder gives one element per character, an encoder one per byte.
struct outcome {
  vrio_t_error_code last;  // the error that ended the calls
  codes decoded;           // or, encoding, the bytes as codes
  size_t consumed;
};

// Calls the coder until it fails, collecting what it produced.
outcome run_coder(vrio_t_coder *coder, const void *data, size_t n, vrio_t_bits options)
{
  // Good input ends in an error too, because the loop stops on nothing else:
  // VRIO_E_NOT_ENOUGH_DATA when the input runs out, or VRIO_E_END_OF_FILE if the options include
  // the end-of-input bit. Tests therefore always compare `last` with a specific error.
  vrio_t_buf from = view(data, n);
  vrio_t_buf *to = vrio_buf_alloc(nullptr, 0, 0);
  size_t offset = 0;
  outcome o{};
  // The limit keeps a coder that reports success without making progress from hanging the test.
  // Such a run leaves a non-negative `last`, which matches none of the expected errors.
  for (int calls = 0; calls < 1000; ++calls) {
    o.last = vrio_char_coder_encode(coder, &from, &offset, to, options);
    if (o.last < 0)
      break;
  }
  // The direction comes from the coder itself. A decoder writes 4-byte codes in native order, so
  // the loop steps by 4 and copies whole codes; an encoder's output is taken byte by byte.
  bool decoding = (coder->flags & VRIO_CODER_DECODING) != 0;
  for (size_t i = 0; i < to->extent; i += decoding ? 4 : 1) {
    uint32_t c = to->buf[i];
    if (decoding)
      std::memcpy(&c, to->buf + i, 4);
    o.decoded.push_back(c);
  }
  o.consumed = offset;
  vrio_buf_free(to);
  return o;
}

outcome decode(const char *name, const bytes &in, vrio_t_bits open_options, vrio_t_bits options)
{
  // Opens, runs and closes a fresh decoder, so no state passes between table rows. The null check
  // uses EXPECT with a plain return because gtest's ASSERT macros can't be used in a function that
  // returns a value.
  vrio_t_coder *c = open_coder(name, VRIO_CODER_OPEN_DECODE | open_options);
  EXPECT_NE(c, nullptr) << name;
  if (c == nullptr)
    return {};
  coder_closer closer{c};
  return run_coder(c, in.data(), in.size(), options);
}

outcome encode(const char *name, const codes &in, vrio_t_bits open_options, vrio_t_bits options)
{
  vrio_t_coder *c = open_coder(name, open_options);
  EXPECT_NE(c, nullptr) << name;
  if (c == nullptr)
    return {};
  coder_closer closer{c};
  // The encoder's input is the raw memory of the code array, so its length is given in bytes: two
  // codes make 8.
  return run_coder(c, in.data(), in.size() * 4, options);
}

std::string show(const codes &v)
{
  // Formats codes for failure messages: {0x41, 0xFFFD} becomes "[41 FFFD]". The 16-byte item has
  // room for a space, eight hex digits and the terminator.
  std::string s;
  char item[16];
  for (uint32_t c : v) {
    std::snprintf(item, sizeof item, "%s%X", s.empty() ? "" : " ", c);
    s += item;
  }
  return "[" + s + "]";
}

// Ill-formed input is replaced only when both bits are set, while VRIO_CODER_REPLACE alone is
// enough for a code that is well formed but unmappable. MalformedInputTable checks the two apart.
constexpr vrio_t_bits replace_all = VRIO_CODER_REPLACE | VRIO_CODER_REPLACE_INVALID;
// Tells the coder that nothing follows the buffer. A cut sequence then turns from
// VRIO_E_NOT_ENOUGH_DATA into VRIO_E_ENCODING_INVALID, and used-up input gives VRIO_E_END_OF_FILE.
constexpr vrio_t_bits end_of_input = VRIO_CODER_END_OF_INPUT;

using VrioCoder = VrioLibrary;

TEST_F(VrioCoder, NamesMatchLoosely)
{
  // The rows vary case, hyphens, underscores, spaces and a leading zero ("01" for "1"), none of
  // which may matter. A name made of separators alone has nothing left to match and is a parameter
  // error, unlike "KOI8-R", which is a proper name with no coder behind it.
  const struct {
    const char *name;
    const char *canonical; // null: the lookup fails with `rc`
    vrio_t_error_code rc;
  } cases[] = {
      {"latin1", "ISO-8859-1", VRIO_S_NOERR},   {"Latin-1", "ISO-8859-1", VRIO_S_NOERR},
      {"ISO_8859-1", "ISO-8859-1", VRIO_S_NOERR}, {"l1", "ISO-8859-1", VRIO_S_NOERR},
      {"ISO-8859-01", "ISO-8859-1", VRIO_S_NOERR}, {"utf_8", "UTF-8", VRIO_S_NOERR},
      {"UTF-16", "UTF-16BE", VRIO_S_NOERR},     {"utf-16 le", "UTF-16LE", VRIO_S_NOERR},
      {"UTF-32", "UTF-32BE", VRIO_S_NOERR},     {"US-ASCII", "ANSI_X3.4-1968", VRIO_S_NOERR},
      {"ascii", "ANSI_X3.4-1968", VRIO_S_NOERR}, {"cp367", "ANSI_X3.4-1968", VRIO_S_NOERR},
      {"646", "ANSI_X3.4-1968", VRIO_S_NOERR},  {"Latin-9", "ISO-8859-15", VRIO_S_NOERR},
      {"l2", "ISO-8859-2", VRIO_S_NOERR},       {"WINDOWS-1252", "windows-1252", VRIO_S_NOERR},
      {"", nullptr, VRIO_E_PARAMETER_ERROR},    {"-_.", nullptr, VRIO_E_PARAMETER_ERROR},
      {"KOI8-R", nullptr, VRIO_E_CHARSET_NOT_FOUND},
  };
  for (const auto &c : cases) {
    vrio_t_coder_funcs *funcs = nullptr;
    EXPECT_EQ(vrio_char_coder_find(&funcs, c.name, nullptr, 0), c.rc) << c.name;
    if (c.canonical == nullptr)
      continue;
    ASSERT_NE(funcs, nullptr) << c.name;
    EXPECT_STREQ(funcs->name, c.canonical) << c.name;
    // A successful lookup hands out a reference, so each one in these tests is paired with a
    // release.
    vrio_coder_funcs_release(funcs);
  }
  // Two names are equal when they stand for the same charset, even if their spelling has nothing
  // in common. An unknown name equals no known one.
  EXPECT_TRUE(vrio_charset_name_equal("latin1", "ISO_8859-1:1987"));
  EXPECT_FALSE(vrio_charset_name_equal("latin1", "latin2"));
  EXPECT_FALSE(vrio_charset_name_equal("latin1", "nothing"));
  const char *canonical;
  ASSERT_EQ(vrio_charset_canonical_name("csISOLatin1", &canonical), VRIO_S_NOERR);
  EXPECT_STREQ(canonical, "iso88591") << "the matching form";
}

TEST_F(VrioCoder, RegistryReferencesAndSeekableKinds)
{
  vrio_t_coder_funcs *funcs;
  // The last argument, 1, asks for a coder that can seek. UTF-8 is registered but refused, with an
  // error that differs from the one for an unknown charset.
  EXPECT_EQ(vrio_char_coder_find(&funcs, "UTF-8", nullptr, 1), VRIO_E_SEEK_ERROR);
  ASSERT_EQ(vrio_char_coder_find(&funcs, "ISO-8859-1", nullptr, 1), VRIO_S_NOERR);
  EXPECT_EQ(funcs->refcount, 2u) << "the registry's and ours";
  vrio_t_coder *coder;
  ASSERT_EQ(vrio_char_coder_open(funcs, &coder, nullptr, 0), VRIO_S_NOERR);
  EXPECT_EQ(funcs->refcount, 3u) << "the instance holds one";
  vrio_char_coder_close(coder);
  EXPECT_EQ(funcs->refcount, 2u);
  // With no charset name given, the kind clashes with the entry it already has.
  EXPECT_EQ(vrio_register_coder(nullptr, funcs, 0), VRIO_E_FOUND);
  EXPECT_EQ(funcs->refcount, 2u) << "a refused registration keeps no reference";
  vrio_coder_funcs_release(funcs);

  // A charset name of its own for an existing kind.
  ASSERT_EQ(vrio_char_coder_find(&funcs, "latin9", nullptr, 0), VRIO_S_NOERR);
  // Registers the same kind under a second name. The lookup below spells it "EuroLatin", which
  // shows that added names are matched as loosely as the built-in ones.
  ASSERT_EQ(vrio_register_coder("euro-latin", funcs, 0), VRIO_S_NOERR);
  vrio_t_coder_funcs *again;
  ASSERT_EQ(vrio_char_coder_find(&again, "EuroLatin", nullptr, 0), VRIO_S_NOERR);
  EXPECT_EQ(again, funcs);
  vrio_coder_funcs_release(again);
  // Option 1 takes the name out again, so the registry is left as it was found. `funcs` stays
  // usable afterwards because the test still holds its own reference.
  EXPECT_EQ(vrio_register_coder("euro-latin", funcs, 1), VRIO_S_NOERR);
  EXPECT_EQ(vrio_char_coder_find(&again, "euro-latin", nullptr, 0), VRIO_E_CHARSET_NOT_FOUND);
  EXPECT_EQ(vrio_register_coder("euro-latin", funcs, 1), VRIO_S_NOERR) << "absent is no error";
  vrio_coder_funcs_release(funcs);

  // Seekable instances: only the single-byte kinds without line-end work.
  ASSERT_EQ(vrio_char_coder_find(&funcs, "UTF-16", nullptr, 0), VRIO_S_NOERR);
  EXPECT_EQ(vrio_char_coder_open(funcs, &coder, nullptr, VRIO_CODER_OPEN_SEEKABLE),
            VRIO_E_NOT_IMPLEMENTED);
  vrio_coder_funcs_release(funcs);
  ASSERT_EQ(vrio_char_coder_find(&funcs, "ISO-8859-1", nullptr, 0), VRIO_S_NOERR);
  // Line-end conversion breaks the fixed ratio between bytes and codes: 0D 0A is two bytes but one
  // code, so a position could no longer be computed. The kind itself can seek, hence a different
  // error from the UTF-16 one above.
  EXPECT_EQ(vrio_char_coder_open(funcs, &coder, nullptr,
                                 VRIO_CODER_OPEN_SEEKABLE | VRIO_CODER_OPEN_CRLF),
            VRIO_E_NOT_SUPPORTED);
  EXPECT_EQ(funcs->refcount, 2u) << "the failed open dropped its reference";
  ASSERT_EQ(vrio_char_coder_open(funcs, &coder, nullptr,
                                 VRIO_CODER_OPEN_SEEKABLE | VRIO_CODER_OPEN_DECODE),
            VRIO_S_NOERR);
  // A decoder's offsets count bytes of decoded output, 4 per code. Offset 40 is therefore code 10,
  // which is byte 10 in a single-byte charset, while 41 falls inside a code and has no byte
  // position.
  EXPECT_EQ(vrio_char_coder_seek(coder, 40, 0), VRIO_S_NOERR);
  // Starts at -1 so that the value checked below can only have come from the call.
  vrio_t_offset byte_offset = -1;
  EXPECT_EQ(vrio_char_coder_translate_offset(coder, 40, &byte_offset), VRIO_S_NOERR);
  EXPECT_EQ(byte_offset, 10);
  EXPECT_EQ(vrio_char_coder_translate_offset(coder, 41, &byte_offset), VRIO_E_GRANULARITY_ERROR);
  EXPECT_EQ(byte_offset, 10) << "written only on success";
  vrio_char_coder_close(coder);
  vrio_coder_funcs_release(funcs);
}

TEST_F(VrioCoder, WideDecodersSeekOnlyToTheStart)
{
  // Three offsets tell the rules apart: 0 is the start and works, 4 is a whole code but not the
  // start, and 2 is not a multiple of the 4-byte code and fails on granularity. The encoders
  // refuse even 0, and neither decoder translates offsets.
  for (const char *name : {"UTF-16LE", "UTF-32BE"}) {
    vrio_t_coder *d = open_coder(name, VRIO_CODER_OPEN_DECODE);
    vrio_t_coder *e = open_coder(name, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(vrio_char_coder_seek(d, 0, 0), VRIO_S_NOERR) << name;
    EXPECT_EQ(vrio_char_coder_seek(d, 4, 0), VRIO_E_PARAMETER_ERROR) << name;
    EXPECT_EQ(vrio_char_coder_seek(d, 2, 0), VRIO_E_GRANULARITY_ERROR) << name;
    EXPECT_EQ(vrio_char_coder_seek(e, 0, 0), VRIO_E_NOT_SUPPORTED) << name;
    vrio_t_offset b;
    EXPECT_EQ(vrio_char_coder_translate_offset(d, 0, &b), VRIO_E_NOT_SUPPORTED) << name;
    vrio_char_coder_close(d);
    vrio_char_coder_close(e);
  }
  // The UTF-8 decoder, unlike the wide ones, can't seek even to its start.
  vrio_t_coder *u = open_coder("UTF-8", VRIO_CODER_OPEN_DECODE);
  EXPECT_EQ(vrio_char_coder_seek(u, 0, 0), VRIO_E_NOT_SUPPORTED);
  vrio_char_coder_close(u);
}

// Every scalar value (all code points but the surrogates) through a
// Unicode coder and back, in one call each way; the encoded length is
// checked against the encoding form's own rule.  One case per coder.
struct VrioUnicodeRoundTrip : VrioLibrary, ::testing::WithParamInterface<const char *> {};

INSTANTIATE_TEST_SUITE_P(Coders, VrioUnicodeRoundTrip,
                         ::testing::Values("UTF-8", "UTF-16BE", "UTF-16LE", "UTF-32BE",
                                           "UTF-32LE"));

TEST_P(VrioUnicodeRoundTrip, EveryScalarValue)
{
  const char *name = GetParam();
  // Holds 0x110000 code points less 0x800 surrogates, 1,112,064 codes in all. `from` below borrows
  // this memory, so the vector must not grow once the view is made.
  codes all;
  size_t length = 0;
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    all.push_back(c);
    // Picks the encoding form by the character after "UTF-": '8', '1' for 16, otherwise 32. U+20AC
    // adds 3 bytes in UTF-8 and 2 in UTF-16; U+1F600 adds 4 in all three. A new parameter must
    // keep this shape of name.
    if (name[4] == '8')
      length += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    else if (name[4] == '1')
      length += c < 0x10000 ? 2 : 4;
    else
      length += 4;
  }
  vrio_t_coder *e = open_coder(name, 0);
  vrio_t_coder *d = open_coder(name, VRIO_CODER_OPEN_DECODE);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(d, nullptr);
  coder_closer close_e{e}, close_d{d};
  vrio_t_buf from = view(all.data(), all.size() * 4);
  // Both outputs start empty and the coder has to grow them, here to several megabytes within a
  // single call.
  vrio_t_buf *encoded = vrio_buf_alloc(nullptr, 0, 0);
  vrio_t_buf *decoded = vrio_buf_alloc(nullptr, 0, 0);
  size_t offset = 0;
  ASSERT_EQ(vrio_char_coder_encode(e, &from, &offset, encoded, 0), VRIO_S_NOERR);
  EXPECT_EQ(offset, from.extent) << "one call encodes everything";
  EXPECT_EQ(encoded->extent, length);
  offset = 0;
  // Even with the end-of-input bit, a call that makes progress reports success. End of file would
  // come from a further call with nothing left to read.
  ASSERT_EQ(vrio_char_coder_encode(d, encoded, &offset, decoded, end_of_input), VRIO_S_NOERR);
  EXPECT_EQ(offset, encoded->extent);
  // The lengths must match before memcmp runs, or it could read past a shorter result.
  ASSERT_EQ(decoded->extent, from.extent);
  EXPECT_EQ(std::memcmp(decoded->buf, all.data(), from.extent), 0);
  vrio_buf_free(encoded);
  vrio_buf_free(decoded);
}

TEST_F(VrioCoder, KnownEncodings)
{
  // Fixed byte sequences catch what a round trip can't, such as an encoder and decoder that share
  // the same mistake. For U+1F600, taking off 0x10000 leaves 0xF600; its upper ten bits are 0x3D
  // and its lower ten 0x200, which gives the units D83D and DE00. The second row has the last and
  // first code of neighbouring UTF-8 lengths: 7F and 80, 7FF and 800, FFFF and 10000.
  const struct {
    const char *name;
    codes in;
    bytes out;
  } cases[] = {
      {"UTF-8", {0x41, 0xE9, 0x20AC, 0x10FFFF}, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF4, 0x8F, 0xBF, 0xBF}},
      {"UTF-8", {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000},
       {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80}},
      {"UTF-16LE", {0x1F600}, {0x3D, 0xD8, 0x00, 0xDE}},
      {"UTF-16BE", {0x1F600, 0x41}, {0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x41}},
      {"UTF-32LE", {0x1F600}, {0x00, 0xF6, 0x01, 0x00}},
      {"UTF-32BE", {0x1F600}, {0x00, 0x01, 0xF6, 0x00}},
      {"ISO-8859-15", {0x20AC, 0x41}, {0xA4, 0x41}},
      {"windows-1252", {0x20AC, 0x2122}, {0x80, 0x99}},
      {"ISO-8859-2", {0x0104, 0x02D9}, {0xA1, 0xFF}},
  };
  for (const auto &c : cases) {
    outcome o = encode(c.name, c.in, 0, 0);
    // Both expected errors mean that the whole input was used. They differ because the encoder
    // runs without the end-of-input bit and the decoder with it.
    EXPECT_EQ(o.last, VRIO_E_NOT_ENOUGH_DATA) << c.name;
    EXPECT_EQ(o.decoded, codes(c.out.begin(), c.out.end())) << c.name << " " << show(c.in);
    outcome back = decode(c.name, c.out, 0, end_of_input);
    EXPECT_EQ(back.last, VRIO_E_END_OF_FILE) << c.name;
    EXPECT_EQ(back.decoded, c.in) << c.name;
  }
}

// The single-byte coders: every assigned byte decodes to its table's code
// and that code encodes back to the byte; every other code of the Basic
// Multilingual Plane's first part is unmappable.  Known points pin the
// generated tables to their charsets.
TEST_F(VrioCoder, EverySingleByteCodeRoundTrips)
{
  const struct {
    const char *name;
    // How many of the 256 bytes have a code. For windows-1252 that is 256 less the five listed
    // with -1, so 251.
    int assigned;
    std::vector<std::pair<unsigned char, int32_t>> known; // byte, code (-1 unassigned)
  } kinds[] = {
      {"ANSI_X3.4-1968", 128, {{0x41, 0x41}, {0x7F, 0x7F}, {0x80, -1}, {0xFF, -1}}},
      {"ISO-8859-1", 256, {{0xA4, 0xA4}, {0x80, 0x80}, {0xFF, 0xFF}}},
      {"ISO-8859-2", 256, {{0xA1, 0x104}, {0xFF, 0x2D9}, {0xE9, 0xE9}}},
      {"ISO-8859-15", 256, {{0xA4, 0x20AC}, {0xBC, 0x152}, {0xBE, 0x178}}},
      {"windows-1252", 251, {{0x80, 0x20AC}, {0x81, -1}, {0x8D, -1}, {0x8F, -1}, {0x90, -1},
                             {0x9D, -1}, {0x9F, 0x178}}},
  };
  for (const auto &k : kinds) {
    // One decoder and one encoder serve all the bytes of a kind, so a failed call must leave them
    // fit for the next input.
    vrio_t_coder *d = open_coder(k.name, VRIO_CODER_OPEN_DECODE);
    vrio_t_coder *e = open_coder(k.name, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(e, nullptr);
    int assigned = 0;
    std::vector<int32_t> code_of(256, -1);
    for (int b = 0; b < 256; ++b) {
      unsigned char byte = static_cast<unsigned char>(b);
      outcome o = run_coder(d, &byte, 1, 0);
      // Nothing came out, so the byte is unassigned. That must be reported as invalid, and its
      // entry in `code_of` stays -1.
      if (o.decoded.empty()) {
        EXPECT_EQ(o.last, VRIO_E_ENCODING_INVALID) << k.name << " byte " << b;
        continue;
      }
      ++assigned;
      code_of[b] = static_cast<int32_t>(o.decoded[0]);
      uint32_t code = o.decoded[0];
      outcome back = run_coder(e, &code, 4, 0);
      EXPECT_EQ(back.decoded, codes{static_cast<uint32_t>(b)}) << k.name << " code " << code;
    }
    EXPECT_EQ(assigned, k.assigned) << k.name;
    // Compares with the pinned points, since a table with two codes swapped would still pass the
    // round trip. The int cast makes the message print a number, not a character.
    for (auto [byte, code] : k.known)
      EXPECT_EQ(code_of[byte], code) << k.name << " byte " << int(byte);
    // Nothing else encodes (all the charsets' codes lie below 0x3000); with
    // replacement it becomes 1A.
    std::vector<bool> in_table(0x3000);
    // Marks the codes the loop below has to skip. Each code is used as an index, so a charset with
    // codes from 0x3000 up would need a larger vector.
    for (int32_t code : code_of)
      if (code >= 0)
        in_table[static_cast<size_t>(code)] = true;
    vrio_t_buf *out = vrio_buf_alloc(nullptr, 0, 0);
    // The output buffer is shared on purpose: it has to stay empty through thousands of refused
    // codes, which shows that a failed call writes nothing. ASSERT stops at the first wrong code
    // to avoid a flood of messages.
    for (uint32_t code = 0; code < 0x3000; ++code) {
      if (in_table[code])
        continue;
      vrio_t_buf in = view(&code, 4);
      size_t offset = 0;
      ASSERT_EQ(vrio_char_coder_encode(e, &in, &offset, out, 0), VRIO_E_ENCODING_UNMAPPABLE)
          << k.name << " code " << code;
      ASSERT_EQ(out->extent, 0u);
    }
    vrio_buf_free(out);
    // The UTF-8 encoder obeys the never-replace option, as UnmappableCodesWhenEncoding shows, but
    // the single-byte encoders write 1A regardless.
    uint32_t unmappable = 0x10FFFF;
    EXPECT_EQ(run_coder(e, &unmappable, 4, VRIO_CODER_REPLACE | VRIO_CODER_NEVER_REPLACE).decoded,
              codes{0x1A})
        << k.name << ": the replacement byte whatever option 8 says";
    vrio_char_coder_close(d);
    vrio_char_coder_close(e);
  }
}

// Ill-formed and unmappable input, decoded with each set of options: what
// comes out and the error that ends it.
TEST_F(VrioCoder, MalformedInputTable)
{
  // The replacement character that the decoders put in place of bad input.
  constexpr uint32_t R = 0xFFFD;
  constexpr vrio_t_error_code INVALID = VRIO_E_ENCODING_INVALID,
                              UNMAPPABLE = VRIO_E_ENCODING_UNMAPPABLE,
                              MORE = VRIO_E_NOT_ENOUGH_DATA, END = VRIO_E_END_OF_FILE;
  // An overlong form spends more bytes than its value needs: C0 80 would decode to 0, which fits
  // in one byte. F4 90 80 80 is well formed but gives 0x110000, one past the last code point; the
  // UTF-8 decoder replaces that with no option set, and even when told never to replace.
  const struct {
    const char *why;
    const char *name;
    bytes in;
    // UTF-32 separates two kinds of bad value. A surrogate or a number past 0x10FFFF is unmappable
    // and needs just VRIO_CODER_REPLACE, while a set top bit is ill-formed and needs both
    // replacement bits. VRIO_CODER_NEVER_REPLACE overrides them.
    vrio_t_bits options;
    // How many R come out is part of the contract. A complete overlong sequence gives one for all
    // its bytes, while stray continuation bytes, or a sequence cut off by the end of input, give
    // one per byte. In UTF-16 a lone surrogate unit gives one, and the unit after it still decodes
    // normally.
    codes out;
    // Full replacement doesn't rule out an error: half a UTF-16 unit at the end, or an unassigned
    // byte in a single-byte charset, still ends the run as invalid.
    vrio_t_error_code last;
  } cases[] = {
      // UTF-8: overlong forms, surrogates, values beyond U+10FFFF, stray bytes.
      {"overlong NUL", "UTF-8", {0xC0, 0x80}, end_of_input, {}, INVALID},
      {"overlong NUL replaced", "UTF-8", {0xC0, 0x80, 0x41}, end_of_input | replace_all, {R, 0x41}, END},
      {"overlong 2-byte C1", "UTF-8", {0xC1, 0xBF}, end_of_input, {}, INVALID},
      {"overlong 3-byte", "UTF-8", {0xE0, 0x9F, 0xBF}, end_of_input, {}, INVALID},
      {"overlong 4-byte", "UTF-8", {0xF0, 0x8F, 0xBF, 0xBF}, end_of_input, {}, INVALID},
      {"overlong replaced whole", "UTF-8", {0xF0, 0x8F, 0xBF, 0xBF}, end_of_input | replace_all, {R}, END},
      {"encoded high surrogate", "UTF-8", {0xED, 0xA0, 0x80}, end_of_input, {}, INVALID},
      {"encoded low surrogate", "UTF-8", {0x41, 0xED, 0xBF, 0xBF}, end_of_input, {0x41}, INVALID},
      {"above U+10FFFF always replaced", "UTF-8", {0xF4, 0x90, 0x80, 0x80}, end_of_input, {R}, END},
      {"F5 lead always replaced", "UTF-8", {0xF5, 0x80, 0x80, 0x80, 0x42}, end_of_input, {R, 0x42}, END},
      {"never replace still replaces beyond range", "UTF-8", {0xF4, 0x90, 0x80, 0x80}, end_of_input | VRIO_CODER_NEVER_REPLACE, {R}, END},
      {"stray continuation", "UTF-8", {0x80}, end_of_input, {}, INVALID},
      {"stray continuation replaced", "UTF-8", {0x80, 0xBF, 0x41}, end_of_input | replace_all, {R, R, 0x41}, END},
      {"FE and FF", "UTF-8", {0xFE, 0xFF}, end_of_input | replace_all, {R, R}, END},
      {"replacement needs both bits", "UTF-8", {0xFF}, end_of_input | VRIO_CODER_REPLACE, {}, INVALID},
      {"option 8 forbids replacement", "UTF-8", {0xFF}, end_of_input | replace_all | VRIO_CODER_NEVER_REPLACE, {}, INVALID},
      {"good then bad", "UTF-8", {0x41, 0x42, 0xFF}, 0, {0x41, 0x42}, INVALID},
      {"third byte not a continuation", "UTF-8", {0xE2, 0x82, 0x41}, end_of_input, {}, INVALID},
      // Truncated sequences at the end of the buffer.
      {"cut 2-byte waits", "UTF-8", {0x41, 0xC3}, 0, {0x41}, MORE},
      {"cut 2-byte at end", "UTF-8", {0x41, 0xC3}, end_of_input, {0x41}, INVALID},
      {"cut 2-byte at end replaced", "UTF-8", {0xC3}, end_of_input | replace_all, {R}, END},
      {"cut 4-byte waits", "UTF-8", {0xF0, 0x9F, 0x98}, 0, {}, MORE},
      {"cut 4-byte at end replaced byte by byte", "UTF-8", {0xF0, 0x9F, 0x98}, end_of_input | replace_all, {R, R, R}, END},
      // UTF-16: lone surrogates and cut units.
      {"lone low unit", "UTF-16BE", {0xDC, 0x00, 0x00, 0x41}, end_of_input, {}, INVALID},
      {"lone low unit replaced", "UTF-16BE", {0xDC, 0x00, 0x00, 0x41}, end_of_input | replace_all, {R, 0x41}, END},
      {"high unit then no low", "UTF-16LE", {0x00, 0xD8, 0x41, 0x00}, end_of_input | replace_all, {R, 0x41}, END},
      {"high unit cut waits", "UTF-16LE", {0x41, 0x00, 0x3D, 0xD8}, 0, {0x41}, MORE},
      {"high unit at end", "UTF-16LE", {0x3D, 0xD8}, end_of_input, {}, INVALID},
      {"high unit at end replaced", "UTF-16LE", {0x3D, 0xD8}, end_of_input | replace_all, {R}, END},
      {"odd byte at end", "UTF-16BE", {0x00, 0x41, 0x00}, end_of_input | replace_all, {0x41}, INVALID},
      {"byte-swapped pair is two lone units", "UTF-16BE", {0xDE, 0x00, 0xD8, 0x3D}, end_of_input | replace_all, {R, R}, END},
      // UTF-32: values that are no characters.
      {"surrogate", "UTF-32BE", {0, 0, 0xD8, 0}, end_of_input, {}, UNMAPPABLE},
      {"surrogate replaced", "UTF-32BE", {0, 0, 0xD8, 0}, end_of_input | VRIO_CODER_REPLACE, {R}, END},
      {"beyond range replaced", "UTF-32LE", {0, 0, 0x11, 0}, end_of_input | VRIO_CODER_REPLACE, {R}, END},
      {"top bit is ill-formed", "UTF-32BE", {0x80, 0, 0, 0x41}, end_of_input | VRIO_CODER_REPLACE, {}, INVALID},
      {"top bit replaced with both bits", "UTF-32BE", {0x80, 0, 0, 0x41}, end_of_input | replace_all, {R}, END},
      {"never replace", "UTF-32BE", {0, 0x11, 0, 0}, end_of_input | replace_all | VRIO_CODER_NEVER_REPLACE, {}, UNMAPPABLE},
      {"cut unit", "UTF-32LE", {0x41, 0, 0, 0, 0x42, 0}, end_of_input, {0x41}, INVALID},
      // Single-byte charsets never replace on decoding.
      {"unassigned byte", "ANSI_X3.4-1968", {0x41, 0x80}, end_of_input | replace_all, {0x41}, INVALID},
      {"unassigned windows byte", "windows-1252", {0x81}, end_of_input | replace_all, {}, INVALID},
  };
  for (const auto &c : cases) {
    // Opened with no extra options, so neither byte-order marks nor line ends are treated
    // specially here.
    outcome o = decode(c.name, c.in, 0, c.options);
    EXPECT_EQ(o.decoded, c.out) << c.why << ": got " << show(o.decoded);
    EXPECT_EQ(o.last, c.last) << c.why << ": " << vrio_error_name(o.last);
  }
}

TEST_F(VrioCoder, UnmappableCodesWhenEncoding)
{
  // Encoding needs only VRIO_CODER_REPLACE. The replacement is U+FFFD in the target's own form, EF
  // BF BD in UTF-8 or FF FD in UTF-16BE, and 1A where the charset has no such character.
  // 0xFFFFFFFF is the code -1 seen as unsigned.
  const struct {
    const char *why;
    const char *name;
    codes in;
    vrio_t_bits options;
    bytes out;
    // No row sets the end-of-input bit, so VRIO_E_NOT_ENOUGH_DATA here means that every code was
    // written.
    vrio_t_error_code last;
  } cases[] = {
      {"surrogate to UTF-8", "UTF-8", {0x41, 0xD800}, 0, {0x41}, VRIO_E_ENCODING_UNMAPPABLE},
      {"surrogate replaced", "UTF-8", {0xD800}, VRIO_CODER_REPLACE, {0xEF, 0xBF, 0xBD}, VRIO_E_NOT_ENOUGH_DATA},
      {"beyond range replaced", "UTF-8", {0x110000}, VRIO_CODER_REPLACE, {0xEF, 0xBF, 0xBD}, VRIO_E_NOT_ENOUGH_DATA},
      {"option 8 forbids it", "UTF-8", {0x110000}, VRIO_CODER_REPLACE | VRIO_CODER_NEVER_REPLACE, {}, VRIO_E_ENCODING_UNMAPPABLE},
      {"negative code", "UTF-16BE", {0xFFFFFFFF}, VRIO_CODER_REPLACE, {0xFF, 0xFD}, VRIO_E_NOT_ENOUGH_DATA},
      {"UTF-16 surrogate", "UTF-16LE", {0xDFFF}, 0, {}, VRIO_E_ENCODING_UNMAPPABLE},
      {"UTF-32 beyond", "UTF-32BE", {0x110000}, VRIO_CODER_REPLACE, {0, 0, 0xFF, 0xFD}, VRIO_E_NOT_ENOUGH_DATA},
      {"euro in Latin-1", "ISO-8859-1", {0x20AC}, 0, {}, VRIO_E_ENCODING_UNMAPPABLE},
      {"euro in Latin-1 replaced", "ISO-8859-1", {0x20AC}, VRIO_CODER_REPLACE, {0x1A}, VRIO_E_NOT_ENOUGH_DATA},
      {"currency sign is not in Latin-9", "ISO-8859-15", {0xA4}, 0, {}, VRIO_E_ENCODING_UNMAPPABLE},
  };
  for (const auto &c : cases) {
    outcome o = encode(c.name, c.in, 0, c.options);
    EXPECT_EQ(o.decoded, codes(c.out.begin(), c.out.end())) << c.why << ": " << show(o.decoded);
    EXPECT_EQ(o.last, c.last) << c.why << ": " << vrio_error_name(o.last);
  }
}

TEST_F(VrioCoder, LineEnds)
{
  // Both options turn CR LF into a single LF. They differ on a CR without an LF: option 4 keeps
  // it, option 8 makes it an LF too, so CR CR LF becomes two line ends.
  const struct {
    const char *why;
    const char *name;
    bytes in;
    // `open` is fixed for the life of the coder, `options` goes with each call. A CR at the end of
    // the buffer is held back until its follower is known, and half a UTF-16 unit isn't enough to
    // know it. The end-of-input bit settles the matter and lets the CR out.
    vrio_t_bits open, options;
    codes out;
    vrio_t_error_code last;
  } decoding[] = {
      {"CR LF with option 4", "UTF-8", {0x41, 0x0D, 0x0A, 0x42}, VRIO_CODER_OPEN_CRLF, end_of_input, {0x41, 0x0A, 0x42}, VRIO_E_END_OF_FILE},
      {"CR LF with option 8", "UTF-8", {0x41, 0x0D, 0x0A, 0x42}, VRIO_CODER_OPEN_ANY_EOL, end_of_input, {0x41, 0x0A, 0x42}, VRIO_E_END_OF_FILE},
      {"CR LF kept", "UTF-8", {0x41, 0x0D, 0x0A, 0x42}, 0, end_of_input, {0x41, 0x0D, 0x0A, 0x42}, VRIO_E_END_OF_FILE},
      {"CR waits for its follower", "UTF-8", {0x41, 0x0D}, VRIO_CODER_OPEN_CRLF, 0, {0x41}, VRIO_E_NOT_ENOUGH_DATA},
      {"CR at the end stays", "UTF-8", {0x41, 0x0D}, VRIO_CODER_OPEN_CRLF, end_of_input, {0x41, 0x0D}, VRIO_E_END_OF_FILE},
      {"lone CR with option 4", "UTF-8", {0x0D, 0x41}, VRIO_CODER_OPEN_CRLF, 0, {0x0D, 0x41}, VRIO_E_NOT_ENOUGH_DATA},
      {"CR CR LF with option 8", "UTF-8", {0x41, 0x0D, 0x0D, 0x0A}, VRIO_CODER_OPEN_ANY_EOL, end_of_input, {0x41, 0x0A, 0x0A}, VRIO_E_END_OF_FILE},
      {"UTF-16 CR LF", "UTF-16LE", {0x0D, 0, 0x0A, 0}, VRIO_CODER_OPEN_CRLF, end_of_input, {0x0A}, VRIO_E_END_OF_FILE},
      {"UTF-16 CR then half a unit", "UTF-16LE", {0x0D, 0, 0x0A}, VRIO_CODER_OPEN_CRLF, 0, {}, VRIO_E_NOT_ENOUGH_DATA},
      {"Latin-1 CR LF", "ISO-8859-1", {0x0D, 0x0A, 0x0D}, VRIO_CODER_OPEN_CRLF, end_of_input, {0x0A, 0x0D}, VRIO_E_END_OF_FILE},
  };
  for (const auto &c : decoding) {
    outcome o = decode(c.name, c.in, c.open, c.options);
    EXPECT_EQ(o.decoded, c.out) << c.why << ": " << show(o.decoded);
    EXPECT_EQ(o.last, c.last) << c.why << ": " << vrio_error_name(o.last);
  }
  // When encoding, option 4 writes LF as CR LF. Option 8 depends on the coder: UTF-16BE writes a
  // plain LF, while UTF-8 and Latin-1 stop at the LF, after the "A" has gone out.
  const struct {
    const char *why;
    const char *name;
    vrio_t_bits open;
    bytes out;
    vrio_t_error_code last;
  } encoding[] = {
      {"UTF-8 CR LF", "UTF-8", VRIO_CODER_OPEN_CRLF, {0x41, 0x0D, 0x0A}, VRIO_E_NOT_ENOUGH_DATA},
      {"UTF-8 any line end", "UTF-8", VRIO_CODER_OPEN_ANY_EOL, {0x41}, VRIO_E_NOT_IMPLEMENTED},
      {"UTF-16BE any line end", "UTF-16BE", VRIO_CODER_OPEN_ANY_EOL, {0, 0x41, 0, 0x0A}, VRIO_E_NOT_ENOUGH_DATA},
      {"UTF-32LE CR LF", "UTF-32LE", VRIO_CODER_OPEN_CRLF, {0x41, 0, 0, 0, 0x0D, 0, 0, 0, 0x0A, 0, 0, 0}, VRIO_E_NOT_ENOUGH_DATA},
      {"Latin-1 any line end", "ISO-8859-1", VRIO_CODER_OPEN_ANY_EOL, {0x41}, VRIO_E_NOT_IMPLEMENTED},
  };
  for (const auto &c : encoding) {
    // The input is the same for every row, "A" and a line end, so the table lists just what comes
    // out.
    outcome o = encode(c.name, {0x41, 0x0A}, c.open, 0);
    EXPECT_EQ(o.decoded, codes(c.out.begin(), c.out.end())) << c.why << ": " << show(o.decoded);
    EXPECT_EQ(o.last, c.last) << c.why << ": " << vrio_error_name(o.last);
  }
}

TEST_F(VrioCoder, ByteOrderMarks)
{
  // The same mark stands at the start and again after the "A", so one input shows both that the
  // first is dropped and that the second is kept as the character U+FEFF.
  const bytes marked = {0xEF, 0xBB, 0xBF, 0x41, 0xEF, 0xBB, 0xBF};
  EXPECT_EQ(decode("UTF-8", marked, VRIO_CODER_OPEN_BOM, end_of_input).decoded,
            (codes{0x41, 0xFEFF}))
      << "dropped at the start only";
  EXPECT_EQ(decode("UTF-8", marked, 0, end_of_input).decoded, (codes{0xFEFF, 0x41, 0xFEFF}));
  EXPECT_EQ(decode("UTF-16LE", {0xFF, 0xFE, 0x41, 0x00}, VRIO_CODER_OPEN_BOM, end_of_input).decoded,
            codes{0x41});
  EXPECT_EQ(decode("UTF-32BE", {0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}, VRIO_CODER_OPEN_BOM, end_of_input).decoded,
            codes{0x41});
  EXPECT_EQ(decode("ISO-8859-1", {0xEF, 0xBB, 0xBF}, VRIO_CODER_OPEN_BOM, end_of_input).decoded,
            (codes{0xEF, 0xBB, 0xBF}))
      << "no mark exists in a single-byte charset";

  // An encoder writes the mark before the first character of the stream only.
  const struct {
    const char *name;
    // VRIO_CODER_OPEN_NO_UTF8_BOM cancels the mark for UTF-8 alone; the UTF-16BE row sets it and
    // still gets FE FF.
    vrio_t_bits open;
    bytes first, second;
  } cases[] = {
      {"UTF-8", VRIO_CODER_OPEN_BOM, {0xEF, 0xBB, 0xBF, 0x41}, {0x41}},
      {"UTF-8", VRIO_CODER_OPEN_BOM | VRIO_CODER_OPEN_NO_UTF8_BOM, {0x41}, {0x41}},
      {"UTF-16BE", VRIO_CODER_OPEN_BOM | VRIO_CODER_OPEN_NO_UTF8_BOM, {0xFE, 0xFF, 0, 0x41}, {0, 0x41}},
      {"UTF-16LE", VRIO_CODER_OPEN_BOM, {0xFF, 0xFE, 0x41, 0}, {0x41, 0}},
      {"UTF-32LE", VRIO_CODER_OPEN_BOM, {0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}, {0x41, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    vrio_t_coder *e = open_coder(c.name, c.open);
    ASSERT_NE(e, nullptr);
    uint32_t a = 0x41;
    // Both runs must use the same coder. run_coder starts each input at offset 0, but the coder
    // remembers that its stream has begun, so the second run has no mark.
    EXPECT_EQ(run_coder(e, &a, 4, 0).decoded, codes(c.first.begin(), c.first.end())) << c.name;
    EXPECT_EQ(run_coder(e, &a, 4, 0).decoded, codes(c.second.begin(), c.second.end())) << c.name;
    vrio_char_coder_close(e);
  }
  // A mark before an unmappable first character still goes out alone.
  outcome o = encode("UTF-8", {0xD800}, VRIO_CODER_OPEN_BOM, 0);
  EXPECT_EQ(o.decoded, (codes{0xEF, 0xBB, 0xBF}));
  EXPECT_EQ(o.last, VRIO_E_ENCODING_UNMAPPABLE);
}

// Progress first, the problem on the next call, which consumes nothing;
// the end-of-input rule of the framework.
TEST_F(VrioCoder, ProblemsAreReportedByTheNextCall)
{
  vrio_t_coder *d = open_coder("UTF-8", VRIO_CODER_OPEN_DECODE);
  ASSERT_NE(d, nullptr);
  coder_closer closer{d};
  const unsigned char in[] = {0x41, 0x42, 0xFF};
  vrio_t_buf from = view(in, sizeof in);
  vrio_t_buf *to = vrio_buf_alloc(nullptr, 0, 0);
  size_t offset = 0;
  // The FF is already in the buffer, yet the call succeeds because it decoded two characters
  // first, 8 bytes of output. A caller has to call again from the new offset to learn about the
  // problem.
  EXPECT_EQ(vrio_char_coder_encode(d, &from, &offset, to, 0), VRIO_S_NOERR);
  EXPECT_EQ(offset, 2u);
  EXPECT_EQ(to->extent, 8u);
  EXPECT_EQ(vrio_char_coder_encode(d, &from, &offset, to, 0), VRIO_E_ENCODING_INVALID);
  EXPECT_EQ(offset, 2u) << "a failed call moves nothing";
  EXPECT_EQ(to->extent, 8u);

  const unsigned char cut[] = {0x41, 0xC3};
  // The view owns nothing, so it can simply be overwritten. Offset 1 then skips the "A" and puts
  // the call right on C3, the first half of a two-byte sequence, with no progress to report.
  from = view(cut, sizeof cut);
  offset = 1;
  EXPECT_EQ(vrio_char_coder_encode(d, &from, &offset, to, 0), VRIO_E_NOT_ENOUGH_DATA);
  EXPECT_EQ(vrio_char_coder_encode(d, &from, &offset, to, end_of_input), VRIO_E_ENCODING_INVALID);
  // With nothing left after the offset, the same option gives end of file instead of an invalid
  // sequence.
  offset = 2;
  EXPECT_EQ(vrio_char_coder_encode(d, &from, &offset, to, end_of_input), VRIO_E_END_OF_FILE);
  vrio_buf_free(to);
}

TEST(VrioUtf8, StringChecks)
{
  // Option 1 accepts C0 80 as a NUL, but not the overlong C0 81. Option 2 accepts surrogates and
  // the longer forms of up to six bytes, still without overlong ones: F8 88 80 80 80 is 0x200000,
  // the smallest value that needs five bytes, so a second byte of 87 is refused.
  const struct {
    bytes in;
    vrio_t_bits options;
    vrio_t_error_code legal;
  } cases[] = {
      {{0x41, 0xC3, 0xA9}, 0, VRIO_S_NOERR},
      {{0xC0, 0x80}, 0, VRIO_E_ENCODING_INVALID},
      {{0xC0, 0x80}, 1, VRIO_S_NOERR},
      {{0xC0, 0x81}, 1, VRIO_E_ENCODING_INVALID},
      {{0xC3}, 0, VRIO_E_ENCODING_INVALID},
      {{0xED, 0xA0, 0x80}, 0, VRIO_E_ENCODING_INVALID},
      {{0xED, 0xA0, 0x80}, 2, VRIO_S_NOERR},
      {{0xF4, 0x90, 0x80, 0x80}, 0, VRIO_E_ENCODING_UNMAPPABLE},
      {{0xF4, 0x90, 0x80, 0x80}, 2, VRIO_S_NOERR},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, 2, VRIO_S_NOERR},
      {{0xF8, 0x87, 0x80, 0x80, 0x80}, 2, VRIO_E_ENCODING_INVALID},
      {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 2, VRIO_S_NOERR},
      {{0xFE}, 2, VRIO_E_ENCODING_INVALID},
      {{0x80}, 0, VRIO_E_ENCODING_INVALID},
  };
  for (const auto &c : cases)
    EXPECT_EQ(vrio_is_legal_utf8_string(c.in.data(), c.in.size(), c.options), c.legal)
        << show(codes(c.in.begin(), c.in.end())) << " options " << c.options;

  const unsigned char text[] = {0x41, 0xC0, 0x80, 0xF0, 0x9F, 0x98, 0x80};
  uint32_t out[4];
  // `count` carries the room in `out` on the way in and the number of codes on the way out, so it
  // has to be set again before each call.
  size_t count = 4;
  ASSERT_EQ(vrio_decode_utf8_to_utf32(text, sizeof text, out, &count, 1), VRIO_S_NOERR);
  EXPECT_EQ(codes(out, out + count), (codes{0x41, 0, 0x1F600}));
  count = 2;
  // The text holds three codes and there is room for two.
  EXPECT_EQ(vrio_decode_utf8_to_utf32(text, sizeof text, out, &count, 1), VRIO_E_OUT_OF_MEMORY);
  EXPECT_EQ(count, 2u);
  count = 4;
  // Leaving off the last byte cuts the four-byte sequence. The decoder reports missing data, where
  // the string check above calls a cut sequence invalid.
  EXPECT_EQ(vrio_decode_utf8_to_utf32(text, sizeof text - 1, out, &count, 1),
            VRIO_E_NOT_ENOUGH_DATA);
}

// Detection reads through a stream that can give bytes back; this one
// holds the bytes in memory and hands out `chunk` bytes per read, and
// ends with end of file only when `complete`.
struct held_layer {
  // Must stay the first member: the functions below get a pointer to the head and cast it to the
  // whole held_layer.
  vrio_t_layer head;
  bytes data;
  size_t pos = 0, chunk = 4096;
  // The default is the largest size_t, so everything has arrived. A test lowers it to imitate a
  // slow stream.
  size_t available = ~size_t{0}; // bytes that have "arrived" so far
  int reads = 0;
};

vrio_t_error_code held_read(VRIO *s, vrio_t_buf *buf, vrio_t_bits)
{
  auto *l = reinterpret_cast<held_layer *>(*s);
  l->reads++;
  // Reads stop at what has arrived, not at the end of the data. With 4 bytes held, 2 available and
  // both read, the next read raises `available` to 4 and returns the other two. End of file comes
  // once all the data has been read.
  size_t end = std::min(l->data.size(), l->available);
  if (l->pos >= end) {
    if (end < l->data.size()) {
      l->available += 2; // more arrives while the reader waits
      end = std::min(l->data.size(), l->available);
    } else {
      return VRIO_E_END_OF_FILE;
    }
  }
  size_t n = std::min(l->chunk, end - l->pos);
  vrio_t_error_code rc = vrio_buf_concat_bytes(buf, l->data.data() + l->pos, n);
  // The position moves only after the bytes were stored, so a failed append loses none of them.
  if (rc >= 0)
    l->pos += n;
  return rc;
}

vrio_t_error_code held_seek(VRIO *s, vrio_t_offset offset, vrio_t_offset *new_position,
                            vrio_t_buf *, vrio_t_bits options)
{
  auto *l = reinterpret_cast<held_layer *>(*s);
  // Computed as a signed offset so that a move to before the start shows up as negative and is
  // refused before the cast to size_t.
  vrio_t_offset target = (options & VRIO_SEEK_ABSOLUTE) ? offset : static_cast<vrio_t_offset>(l->pos) + offset;
  if (target < 0)
    return VRIO_E_PARAMETER_ERROR;
  l->pos = static_cast<size_t>(target);
  *new_position = target;
  return VRIO_S_NOERR;
}

// The stream is for reading, so the write entry of the table just refuses.
vrio_t_error_code held_write(VRIO *, vrio_t_buf *, size_t *, vrio_t_bits)
{
  return VRIO_E_NOT_WRITE;
}

// There is nothing to flush, so this succeeds.
vrio_t_error_code held_sync(VRIO *, vrio_t_bits)
{
  return VRIO_S_NOERR;
}

void held_destroy(vrio_t_layer *layer)
{
  // Undoes the `new` in VrioDetect::stream. The cast back to the full type is needed for the byte
  // vector to be destroyed as well.
  delete reinterpret_cast<held_layer *>(layer);
}

vrio_t_error_code held_open(const vrio_t_funcs *, VRIO *, vrio_t_arglist, vrio_t_bits)
{
  // The fixture builds the layer by hand, so opening one through the table isn't supported.
  return VRIO_E_NOT_IMPLEMENTED;
}

// The initializers are positional and must follow the member order of vrio_t_funcs.
const vrio_t_funcs held_funcs = {sizeof(vrio_t_funcs), "held", sizeof(held_layer), 0, 0,
                                 held_read, held_write, held_sync, held_seek, nullptr,
                                 nullptr, nullptr, held_destroy, held_open, nullptr};

// `held` and `s` refer to the same object: the library is given `s`, and the tests look at the
// position and read count through `held`. There is one object to free, not two.
struct VrioDetect : VrioLibrary {
  held_layer *held = nullptr;
  VRIO s = nullptr;
  void stream(const std::string &text, vrio_t_bits flags = VRIO_LAYER_CAN_REREAD)
  {
    // Doesn't free an earlier stream, so a test that calls this repeatedly must destroy the old
    // one first.
    held = new held_layer{};
    held->head.funcs = &held_funcs;
    // The flags decide whether the detector may read at all; passing 0 gives a stream that can't
    // take bytes back.
    held->head.flags = VRIO_LAYER_READ_SIDE(1) | flags;
    held->data.assign(text.begin(), text.end());
    s = &held->head;
  }
  void TearDown() override
  {
    // A test that destroys the stream itself must set `s` to null, or it would be freed a second
    // time here.
    if (s != nullptr)
      held_destroy(s);
    VrioLibrary::TearDown();
  }
  // The canonical name found, "" for none, or the error's name.
  std::string detect(vrio_t_bits options = 0)
  {
    // Starts as a non-null dummy, so the check for null below proves that the detector cleared it.
    // It must not be released when the call fails or finds nothing.
    vrio_t_coder_funcs *funcs = reinterpret_cast<vrio_t_coder_funcs *>(1);
    vrio_t_error_code rc = vrio_detect_file_encoding(&s, &funcs, options);
    if (rc < 0)
      return vrio_error_name(rc);
    if (rc == 1) {
      EXPECT_EQ(funcs, nullptr);
      return "";
    }
    // Copied before the release, because the name belongs to the funcs.
    std::string name = funcs->name;
    vrio_coder_funcs_release(funcs);
    return name;
  }
};

TEST_F(VrioDetect, MarksAndCookies)
{
  // FF FE begins both the UTF-16LE and the UTF-32LE mark, and two zero bytes after it decide for
  // the latter. A cookie counts only on the first line that isn't blank, needs its closing -*-,
  // and its "coding" must not be glued to a preceding letter.
  const struct {
    const char *why;
    // Texts with NUL bytes are built with an explicit length, since a plain literal would end at
    // the first one. The literals are split before "A" because a hex escape would take it as
    // another digit.
    std::string text;
    // Option 1 treats an unknown charset as no cookie. Option 2 asks for a coder that can seek, so
    // the UTF-8 mark fails with a seek error while the latin1 cookie passes.
    vrio_t_bits options;
    std::string found;
  } cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBF" "A", 0, "UTF-8"},
      {"two-byte file FF FE", "\xFF\xFE", 0, "UTF-16LE"},
      {"UTF-16 LE mark", std::string("\xFF\xFE" "A\0", 4), 0, "UTF-16LE"},
      {"UTF-16 BE mark", std::string("\xFE\xFF\0A", 4), 0, "UTF-16BE"},
      {"UTF-32 LE mark", std::string("\xFF\xFE\0\0", 4), 0, "UTF-32LE"},
      {"UTF-32 BE mark", std::string("\0\0\xFE\xFF", 4), 0, "UTF-32BE"},
      {"mark of a coder that cannot seek", "\xEF\xBB\xBF" "A", 2, "VRIO_E_SEEK_ERROR"},
      {"empty file", "", 0, ""},
      {"no mark, no cookie", "plain text\n", 0, ""},
      {"cookie", "% -*- mode: prolog; coding: ISO-8859-1 -*-\nfoo.\n", 0, "ISO-8859-1"},
      {"cookie after blank lines", "\n\r\n%-*-coding:latin1-*-\n", 0, "ISO-8859-1"},
      {"cookie after a tab", "% -*- mode: x;\tcoding:\t utf-8 -*-", 0, "UTF-8"},
      {"cookie word glued to a letter", "% -*- xcoding: utf-8 -*-\n", 0, ""},
      {"cookie on the second line", "% first\n% -*- coding: utf-8 -*-\n", 0, ""},
      {"cookie without closing mark", "% -*- coding: utf-8\n", 0, ""},
      {"unknown charset", "% -*- coding: klingon -*-\n", 0, "VRIO_E_CHARSET_NOT_FOUND"},
      {"unknown charset ignored", "% -*- coding: klingon -*-\n", 1, ""},
      {"empty charset name: a syntax error counts as none", "% -*- coding: ;x -*-\n", 0, ""},
      {"cookie of a coder that can seek", "% -*- coding: latin1 -*-\n", 2, "ISO-8859-1"},
  };
  for (const auto &c : cases) {
    stream(c.text);
    EXPECT_EQ(detect(c.options), c.found) << c.why;
    // Checked for failed detections as well: whatever the result, the stream must be back at its
    // start.
    EXPECT_EQ(held->pos, 0u) << c.why << ": the bytes read went back";
    held_destroy(s);
    // Keeps TearDown from freeing the last stream again.
    s = nullptr;
  }
}

TEST_F(VrioDetect, WaitsForMoreBytesWhenTheyMayCome)
{
  // FF FE could still become the UTF-32 mark: the detector reads again.
  stream(std::string("\xFF\xFE\0\0", 4));
  // The first read can return just FF FE, which would be UTF-16LE if the file ended there, as in
  // the two-byte row of MarksAndCookies. Only a second read brings the zeros that make it
  // UTF-32LE.
  held->available = 2;
  EXPECT_EQ(detect(), "UTF-32LE");
  EXPECT_GE(held->reads, 2);
  EXPECT_EQ(held->pos, 0u);
}

TEST_F(VrioDetect, NeedsAStreamThatCanGiveBytesBack)
{
  stream("\xEF\xBB\xBF" "A", 0);
  // The mark is there, but the answer is "none" and not an error, because bytes read from this
  // stream couldn't be put back.
  EXPECT_EQ(detect(), "");
  EXPECT_EQ(held->reads, 0) << "nothing was read";
  // Either of the two reread flags is enough. The same stream can be used again since nothing was
  // read from it.
  held->head.flags |= VRIO_LAYER_CAN_REREAD_OTHER;
  EXPECT_EQ(detect(), "UTF-8");
}

TEST_F(VrioDetect, ReadingAfterDetectionStartsAtTheMark)
{
  stream("\xEF\xBB\xBF" "AB");
  ASSERT_EQ(detect(), "UTF-8");
  // Starts as null so that vrio_read supplies the buffer, which the test then frees.
  vrio_t_buf *buf = nullptr;
  ASSERT_EQ(vrio_read(&s, &buf, VRIO_READ_BYTES), VRIO_S_NOERR);
  // Detection leaves the mark in the stream, so whoever reads next sees EF BB BF first and must
  // skip it, for example with a decoder opened with VRIO_CODER_OPEN_BOM.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf->buf), buf->extent), "\xEF\xBB\xBF" "AB");
  vrio_buf_free(buf);
}

} // namespace

} // namespace vrio_coder_test
