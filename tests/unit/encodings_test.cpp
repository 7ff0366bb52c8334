// Named encodings over the I/O library's coders: look-up of every charset
// the registry knows, whole-buffer conversion both ways and round trips,
// stream conversion with the source cut anywhere, conversion to internal
// text, and the system encoding chosen from the settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encodings.h"
#include "memman.h"
#include "vostrel/vrio.h"
#include "vostrel/vrio_errors.h"

namespace encodings_test {

namespace {

using codes_t = std::vector<std::uint32_t>;

// Every case runs in a process of its own; the coders are registered by
// the I/O library's start.
class EncodingTest : public ::testing::Test {
protected:
  int saved_mallocs = 0;
  std::vector<VR_encoding> held;
  void SetUp() override
  {
    ASSERT_EQ(vrio_init(nullptr, nullptr, nullptr, 0), VRIO_S_NOERR);
    saved_mallocs = vr_malloc_mallocs;
    vr_malloc_mallocs = 1; // interface blocks straight from malloc
  }
  void TearDown() override
  {
    for (VR_encoding e : held)
      VR_encoding_release(e);
    // What is left is the registry's own reference.
    for (VR_encoding e : held)
      EXPECT_EQ(vr_encoding_refs(e), 1) << vr_encoding_name(e) << ": a conversion kept a reference";
    vr_malloc_mallocs = saved_mallocs;
    EXPECT_EQ(vrio_init(nullptr, nullptr, nullptr, 1), VRIO_S_NOERR);
  }
  VR_encoding get(const char *name)
  {
    VR_encoding e = nullptr;
    EXPECT_EQ(VR_get_encoding(name, &e, 0), 0) << name;
    if (e != nullptr)
      held.push_back(e);
    return e;
  }
  static codes_t decode_all(VR_encoding e, const std::string &bytes, int *rc)
  {
    void *out = nullptr;
    std::size_t size = 99;
    *rc = vr_encode_to_codes_allocate(e, bytes.data(), bytes.size(), &out, &size, 0);
    codes_t codes;
    if (*rc >= 0) {
      codes.assign(static_cast<std::uint32_t *>(out), static_cast<std::uint32_t *>(out) + size / 4);
      VR_free(out);
    } else {
      EXPECT_EQ(out, nullptr) << "a failed conversion hands out no buffer";
    }
    return codes;
  }
  static std::string encode_all(VR_encoding e, const codes_t &codes, int *rc)
  {
    void *out = nullptr;
    std::size_t size = 0;
    *rc = vr_encode_from_codes_allocate(e, codes.data(), codes.size() * 4, &out, &size, 0);
    std::string bytes;
    if (*rc >= 0) {
      bytes.assign(static_cast<char *>(out), size);
      VR_free(out);
    }
    return bytes;
  }
};

TEST_F(EncodingTest, EveryCharsetOfTheCodersIsFoundByLooseName)
{
  struct { const char *asked, *canonical; bool seekable; } cases[] = {
      {"utf-8", "UTF-8", false},          {"UTF8", "UTF-8", false},
      {"Latin1", "ISO-8859-1", true},     {"iso_8859-1", "ISO-8859-1", true},
      {"us_ascii", "ANSI_X3.4-1968", true}, {"646", "ANSI_X3.4-1968", true},
      {"latin2", "ISO-8859-2", true},     {"Latin-9", "ISO-8859-15", true},
      {"Windows-1252", "windows-1252", true},
      {"UTF-16", "UTF-16BE", false},      {"utf16le", "UTF-16LE", false},
      {"UTF-32", "UTF-32BE", false},      {"UTF_32LE", "UTF-32LE", false},
  };
  for (auto &c : cases) {
    VR_encoding e = get(c.asked);
    ASSERT_NE(e, nullptr) << c.asked;
    EXPECT_STREQ(vr_encoding_name(e), c.canonical) << c.asked;
    VR_encoding s = nullptr;
    const int rc = VR_get_encoding(c.asked, &s, 8);
    if (c.seekable) {
      EXPECT_EQ(rc, 0) << c.asked << " can seek";
      EXPECT_EQ(s, e) << "one handle per coder kind";
      VR_encoding_release(s);
    } else {
      EXPECT_EQ(rc, VRIO_E_SEEK_ERROR) << c.asked << " cannot seek";
      EXPECT_EQ(s, nullptr) << "a failed look-up stores nothing";
    }
  }
  VR_encoding e = nullptr;
  EXPECT_EQ(VR_get_encoding("KOI8-R", &e, 0), VRIO_E_CHARSET_NOT_FOUND);
  EXPECT_EQ(VR_get_encoding(nullptr, &e, 0), VRIO_E_PARAMETER_ERROR);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(get_system_encoding("LANG", &e, 2), VRIO_E_PARAMETER_ERROR)
      << "a name together with the option list";
  EXPECT_EQ(get_system_encoding("LANG", &e, 4), VRIO_E_PARAMETER_ERROR);
}

TEST_F(EncodingTest, WholeBufferDecodeTable)
{
  struct { const char *enc; std::string bytes; int rc; codes_t codes; } cases[] = {
      {"UTF-8", "", 0, {}},
      {"UTF-8", "a\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80", 0, {'a', 0xE9, 0x4E00, 0x1F600}},
      {"UTF-8", std::string("x\0y", 3), 0, {'x', 0, 'y'}},
      {"UTF-8", "\xC0\x80", VRIO_E_ENCODING_INVALID, {}},       // overlong
      {"UTF-8", "\xED\xA0\x80", VRIO_E_ENCODING_INVALID, {}},   // surrogate
      {"UTF-8", "\xF4\x90\x80\x80", 0, {0xFFFD}},                // above U+10FFFF: the coder's replacement
      {"UTF-8", "ab\xE4\xB8", VRIO_E_ENCODING_INVALID, {}},     // cut by the end
      {"UTF-8", "\xE4\x41\x80", VRIO_E_ENCODING_INVALID, {}},
      {"ISO-8859-1", "caf\xE9\xFF", 0, {'c', 'a', 'f', 0xE9, 0xFF}},
      {"ASCII", "ok", 0, {'o', 'k'}},
      {"ASCII", "\x80", VRIO_E_ENCODING_INVALID, {}},
      {"ISO-8859-2", "\xA1\xB3\xE9", 0, {0x104, 0x142, 0xE9}},
      {"ISO-8859-15", "\xA4\xBC", 0, {0x20AC, 0x152}},
      {"windows-1252", "\x80\x99", 0, {0x20AC, 0x2122}},
      {"windows-1252", "a\x81", VRIO_E_ENCODING_INVALID, {}},   // unassigned byte
      {"UTF-16LE", std::string("a\0\x3D\xD8\x00\xDE", 6), 0, {'a', 0x1F600}},
      {"UTF-16BE", std::string("\0a\xD8\x3D\xDE\x00", 6), 0, {'a', 0x1F600}},
      {"UTF-16BE", std::string("\xDE\x00\0a", 4), VRIO_E_ENCODING_INVALID, {}},  // lone low surrogate
      {"UTF-16BE", std::string("\xD8\x3D", 2), VRIO_E_ENCODING_INVALID, {}},     // high surrogate, then the end
      {"UTF-16LE", std::string("a\0b", 3), VRIO_E_ENCODING_INVALID, {}},         // odd length
      {"UTF-32BE", std::string("\0\0\0a\0\x01\xF6\0", 8), 0, {'a', 0x1F600}},
      {"UTF-32LE", std::string("a\0\0\0\0\xF6\x01\0", 8), 0, {'a', 0x1F600}},
      {"UTF-32LE", std::string("\0\0\x11\0", 4), VRIO_E_ENCODING_UNMAPPABLE, {}}, // 0x110000
      {"UTF-32LE", std::string("a\0\0", 3), VRIO_E_ENCODING_INVALID, {}},
  };
  for (auto &c : cases) {
    int rc;
    auto codes = decode_all(get(c.enc), c.bytes, &rc);
    EXPECT_EQ(rc, c.rc) << c.enc << " case " << &c - cases;
    EXPECT_EQ(codes, c.codes) << c.enc << " case " << &c - cases;
  }
}

TEST_F(EncodingTest, EveryCharsetRoundTripsWhatItCanCarry)
{
  const codes_t ascii = {'A', 'z', '0', ' ', '~', '\n', 1};
  codes_t latin = ascii;
  latin.insert(latin.end(), {0xA0, 0xE9});
  struct { const char *enc; codes_t extra; } cases[] = {
      {"ASCII", {}},
      {"ISO-8859-1", {0xFF, 0x80}},
      {"ISO-8859-2", {0x104, 0x2C7, 0x17C}},
      {"ISO-8859-15", {0x20AC, 0x160, 0x178}},
      {"windows-1252", {0x20AC, 0x2122, 0x178}},
      {"UTF-8", {0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF, 0}},
      {"UTF-16BE", {0xFFFD, 0xD7FF, 0xE000, 0x10000, 0x10FFFF}},
      {"UTF-16LE", {0xFFFD, 0x10000, 0x10FFFF}},
      {"UTF-32BE", {0x10FFFF, 0}},
      {"UTF-32LE", {0x10FFFF, 0}},
  };
  for (auto &c : cases) {
    VR_encoding e = get(c.enc);
    codes_t codes = std::strcmp(c.enc, "ASCII") == 0 ? ascii : latin;
    codes.insert(codes.end(), c.extra.begin(), c.extra.end());
    int rc;
    const std::string bytes = encode_all(e, codes, &rc);
    ASSERT_EQ(rc, 0) << c.enc;
    EXPECT_EQ(decode_all(e, bytes, &rc), codes) << c.enc;
    EXPECT_EQ(rc, 0) << c.enc;
  }
}

TEST_F(EncodingTest, EncodingRefusesWhatTheCharsetLacks)
{
  struct { const char *enc; codes_t codes; int rc; std::string bytes; } cases[] = {
      {"ISO-8859-1", {'a', 0x20AC}, VRIO_E_ENCODING_UNMAPPABLE, ""},
      {"ISO-8859-15", {0xA4}, VRIO_E_ENCODING_UNMAPPABLE, ""}, // the currency sign gave way to the euro
      {"ISO-8859-15", {0x20AC}, 0, "\xA4"},
      {"ASCII", {0xE9}, VRIO_E_ENCODING_UNMAPPABLE, ""},
      {"ISO-8859-2", {0xE0}, VRIO_E_ENCODING_UNMAPPABLE, ""},
      {"UTF-8", {0xD800}, VRIO_E_ENCODING_UNMAPPABLE, ""},
      {"UTF-16LE", {0xDC00}, VRIO_E_ENCODING_UNMAPPABLE, ""},
      {"UTF-16LE", {0x110000}, VRIO_E_ENCODING_UNMAPPABLE, ""},
      {"UTF-32BE", {0x110000}, VRIO_E_ENCODING_UNMAPPABLE, ""},
  };
  for (auto &c : cases) {
    int rc;
    EXPECT_EQ(encode_all(get(c.enc), c.codes, &rc), c.bytes) << c.enc << " case " << &c - cases;
    EXPECT_EQ(rc, c.rc) << c.enc << " case " << &c - cases;
  }
  std::uint32_t one = 'a';
  void *out = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(vr_encode_from_codes_allocate(get("UTF-8"), &one, 3, &out, &size, 0), VRIO_E_ENCODING_INVALID)
      << "a source that is not whole codes";
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(vr_encode_from_codes_allocate(nullptr, &one, 4, &out, &size, 0), VRIO_E_PARAMETER_ERROR);
}

// A stream decoder fed its bytes in pieces, split at every place (a byte
// at a time too), gives the codes of the whole: the bytes of an item cut
// by the end of one call wait in the state for the next.
TEST_F(EncodingTest, StreamDecodeSplitAnywhere)
{
  struct { const char *enc; std::string bytes; codes_t codes; } cases[] = {
      {"UTF-8", "a\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80z", {'a', 0xE9, 0x4E00, 0x1F600, 'z'}},
      {"UTF-16LE", std::string("a\0\x3D\xD8\x00\xDEz\0", 8), {'a', 0x1F600, 'z'}},
      {"UTF-32BE", std::string("\0\0\0a\0\x01\xF6\0\0\0\0z", 12), {'a', 0x1F600, 'z'}},
      {"ISO-8859-2", "\xA1x\xB3", {0x104, 'x', 0x142}},
  };
  for (auto &c : cases) {
    VR_encoding e = get(c.enc);
    auto feed = [&](const std::vector<std::size_t> &cuts) {
      VR_encoding_state st = nullptr;
      EXPECT_EQ(VR_encoding_open(e, &st, nullptr, 2), 0);
      codes_t got;
      std::size_t from = 0;
      for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : c.bytes.size();
        const unsigned final_part = i == cuts.size() ? 2 : 0;
        std::uint32_t out[16];
        std::size_t r = 0, w = 0;
        int rc = VR_encode_to_codes(e, c.bytes.data() + from, to - from, &st, out, sizeof out, &r, &w, final_part);
        EXPECT_GE(rc, 0) << c.enc;
        EXPECT_EQ(r, to - from) << c.enc << ": every byte is taken, whole or into the state";
        got.insert(got.end(), out, out + w / 4);
        from = to;
      }
      // A final call that has nothing left to write ends the conversion.
      std::size_t r = 0, w = 0;
      if (st != nullptr) {
        EXPECT_EQ(VR_encode_to_codes(e, nullptr, 0, &st, nullptr, 0, &r, &w, 2), VRIO_S_DEALLOCATED) << c.enc;
      }
      EXPECT_EQ(st, nullptr);
      return got;
    };
    for (std::size_t k = 0; k <= c.bytes.size(); ++k)
      EXPECT_EQ(feed({k}), c.codes) << c.enc << " cut at " << k;
    std::vector<std::size_t> each;
    for (std::size_t k = 1; k < c.bytes.size(); ++k)
      each.push_back(k);
    EXPECT_EQ(feed(each), c.codes) << c.enc << " a byte at a time";
  }
}

TEST_F(EncodingTest, StreamConversionStatesAndRoom)
{
  VR_encoding utf8 = get("UTF-8");
  VR_encoding_state st = nullptr;
  std::uint32_t out[4];
  std::size_t r = 0, w = 0;
  // A destination too small for one code: nothing moves, and a state
  // opened by the failing call is closed again.
  ASSERT_EQ(VR_encode_to_codes(utf8, "ab", 2, &st, out, 3, &r, &w, 1), VRIO_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(st, nullptr);
  // Room for one code of two: the call takes what fits.
  ASSERT_EQ(VR_encode_to_codes(utf8, "ab", 2, &st, out, 4, &r, &w, 1 | 2), 0);
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(w, 4u);
  ASSERT_NE(st, nullptr);
  ASSERT_EQ(VR_encode_to_codes(utf8, "b", 1, &st, out, sizeof out, &r, &w, 2), 0);
  EXPECT_EQ(out[0], static_cast<std::uint32_t>('b'));
  EXPECT_EQ(VR_encode_to_codes(utf8, "", 0, &st, out, sizeof out, &r, &w, 2), VRIO_S_DEALLOCATED);
  EXPECT_EQ(st, nullptr);
  // Bad data after good: the good part comes out, the next call meets the
  // fault, and the caller's own state stays open until it releases it.
  ASSERT_EQ(VR_encoding_open(utf8, &st, nullptr, 2), 0);
  ASSERT_EQ(VR_encode_to_codes(utf8, "a\xFF", 2, &st, out, sizeof out, &r, &w, 0), 0);
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(VR_encode_to_codes(utf8, "\xFF", 1, &st, out, sizeof out, &r, &w, 0), VRIO_E_ENCODING_INVALID);
  EXPECT_NE(st, nullptr);
  EXPECT_EQ(VR_encode_to_codes(utf8, nullptr, 0, &st, nullptr, 0, nullptr, nullptr, 4), VRIO_S_DEALLOCATED);
  EXPECT_EQ(st, nullptr);
  EXPECT_EQ(VR_encode_to_codes(utf8, nullptr, 0, &st, nullptr, 0, nullptr, nullptr, 4), 0);
  // A decoding state cannot encode, nor an encoding state decode.
  ASSERT_EQ(VR_encoding_open(utf8, &st, nullptr, 0), 0);
  EXPECT_EQ(VR_encode_to_codes(utf8, "a", 1, &st, out, sizeof out, &r, &w, 0), VRIO_E_PARAMETER_ERROR);
  VR_encode_to_codes(utf8, nullptr, 0, &st, nullptr, 0, nullptr, nullptr, 4);
  // An encoding state cut inside a code keeps its bytes too.
  VR_encoding utf16 = get("UTF-16BE");
  ASSERT_EQ(VR_encoding_open(utf16, &st, nullptr, 0), 0);
  const std::uint32_t code = 0x1F600;
  const auto *p = reinterpret_cast<const unsigned char *>(&code);
  unsigned char bytes[8];
  ASSERT_EQ(VR_encode_from_codes(utf16, p, 3, &st, bytes, sizeof bytes, &r, &w, 0), 0);
  EXPECT_EQ(r, 3u);
  EXPECT_EQ(w, 0u);
  ASSERT_EQ(VR_encode_from_codes(utf16, p + 3, 1, &st, bytes, sizeof bytes, &r, &w, 2), 0);
  ASSERT_EQ(w, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 4), std::string("\xD8\x3D\xDE\x00", 4));
  EXPECT_EQ(VR_encode_from_codes(utf16, nullptr, 0, &st, bytes, sizeof bytes, &r, &w, 2), VRIO_S_DEALLOCATED);
  // Line ends: option 4 writes CR LF, option 0x10 reads CR, LF and CR LF.
  ASSERT_EQ(VR_encoding_open(utf8, &st, nullptr, 2 | 0x10), 0);
  const char text[] = "a\r\nb\rc\n";
  codes_t got;
  for (std::size_t i = 0; i + 1 < sizeof text; ++i) {
    ASSERT_GE(VR_encode_to_codes(utf8, text + i, 1, &st, out, sizeof out, &r, &w, i + 2 == sizeof text ? 2 : 0), 0);
    got.insert(got.end(), out, out + w / 4);
  }
  EXPECT_EQ(got, (codes_t{'a', '\n', 'b', '\n', 'c', '\n'})) << "a CR cut from its LF still makes one line end";
  VR_encode_to_codes(utf8, nullptr, 0, &st, nullptr, 0, nullptr, nullptr, 4);
  ASSERT_EQ(VR_encoding_open(utf8, &st, nullptr, 4), 0);
  const std::uint32_t line[] = {'x', '\n'};
  ASSERT_EQ(VR_encode_from_codes(utf8, line, sizeof line, &st, bytes, sizeof bytes, &r, &w, 2), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), w), "x\r\n");
  VR_encode_from_codes(utf8, nullptr, 0, &st, nullptr, 0, nullptr, nullptr, 4);
}

TEST_F(EncodingTest, WholeBufferConversionGrowsItsRoom)
{
  codes_t codes(1000, 0x1F600);
  int rc;
  const std::string bytes = encode_all(get("UTF-8"), codes, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(bytes.size(), 4000u) << "four times the room the source suggested";
  EXPECT_EQ(decode_all(get("UTF-8"), bytes, &rc), codes);
  EXPECT_EQ(decode_all(get("UTF-16LE"), "", &rc), codes_t{});
  EXPECT_EQ(rc, 0) << "an empty source converts to an empty result";
}

TEST_F(EncodingTest, ToInternalText)
{
  struct { const char *enc; const char *src; int rc; const char *ienc; } cases[] = {
      {"ISO-8859-1", "plain", 0, "plain"}, {"ISO-8859-1", "", 0, ""},
      {"ISO-8859-1", "caf\xE9", 0, "caf\xC3\xA9"}, {"UTF-8", "\xE4\xB8\x80", 0, "\xE4\xB8\x80"},
      {"ISO-8859-2", "\xA1\xB3", 0, "\xC4\x84\xC5\x82"}, {"windows-1252", "\x80", 0, "\xE2\x82\xAC"},
      {"UTF-8", "\xC3", VRIO_E_ENCODING_INVALID, nullptr}, {"ASCII", "\xE9", VRIO_E_ENCODING_INVALID, nullptr},
      {"UTF-16LE", "a", 0, "a"},  // the terminator ends the unit: the result still gets its own
      {"UTF-32LE", "a", VRIO_E_ENCODING_INVALID, nullptr},
  };
  for (auto &c : cases) {
    char *ienc = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(vr_encode_to_ienc(get(c.enc), c.src, &ienc, &size), c.rc) << "case " << &c - cases;
    if (c.ienc == nullptr) {
      EXPECT_EQ(ienc, nullptr);
      continue;
    }
    ASSERT_NE(ienc, nullptr);
    EXPECT_STREQ(ienc, c.ienc);
    EXPECT_EQ(size, std::strlen(c.ienc) + 1) << "the size counts the terminator";
    VR_free(ienc);
  }
  char *ienc = nullptr;
  EXPECT_EQ(vr_encode_to_ienc(nullptr, "x", &ienc, nullptr), VRIO_E_PARAMETER_ERROR);
  EXPECT_EQ(vr_encode_to_ienc(get("UTF-8"), nullptr, &ienc, nullptr), VRIO_E_PARAMETER_ERROR);
}

// The system encoding from the settings: the first variable of the list
// that has a value names it (the part after the last '.', without a
// modifier); a value that is a path ends the search without one.  The I/O
// library reads the process environment when it starts, so each case
// starts it again.
TEST_F(EncodingTest, SystemEncodingFromTheSettings)
{
  const char *vars[] = {"VR_CTYPE_STDIO", "VR_CTYPE", "LC_ALL", "LC_CTYPE", "LANG"};
  auto restart = [] {
    ASSERT_EQ(vrio_init(nullptr, nullptr, nullptr, 1), VRIO_S_NOERR);
    ASSERT_EQ(vrio_init(nullptr, nullptr, nullptr, 0), VRIO_S_NOERR);
  };
  struct { std::vector<std::pair<const char *, const char *>> env; unsigned options; const char *name; int rc; } cases[] = {
      {{{"LANG", "pl_PL.ISO-8859-2"}}, 2, "ISO-8859-2", 0},
      {{{"LANG", "pl_PL.ISO-8859-2"}, {"LC_CTYPE", "C.UTF-8"}}, 2, "UTF-8", 0},
      {{{"LC_ALL", "de_DE.ISO-8859-15@euro"}, {"LC_CTYPE", "C.UTF-8"}}, 2, "ISO-8859-15", 0},
      {{{"VR_CTYPE", "UTF-16LE"}, {"LC_ALL", "C.UTF-8"}}, 2, "UTF-16LE", 0},
      {{{"VR_CTYPE", "/usr/lib/locale"}, {"LANG", "C.UTF-8"}}, 2, nullptr, VRIO_E_NOT_FOUND},
      {{{"VR_CTYPE", "xx.KOI8-R"}}, 2, nullptr, VRIO_E_CHARSET_NOT_FOUND},
      // The standard streams' encoding, as the streams are made: their own
      // variables, then the locale's; a UTF-8 locale gives UTF-8, and
      // anything that names no coder ISO-8859-1.
      {{{"VR_CTYPE_STDIO", "windows-1252"}, {"VR_CTYPE", "UTF-8"}}, 4, "windows-1252", 0},
      {{{"VR_CTYPE", "latin1"}, {"LANG", "C.UTF-8"}}, 4, "ISO-8859-1", 0},
      {{{"LANG", "C.UTF-8"}}, 4, "UTF-8", 0},
      {{{"LANG", "C"}, {"LC_CTYPE", "en_GB.utf8"}}, 4, "UTF-8", 0},
      {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, 4, "ISO-8859-1", 0},
      {{{"LC_ALL", "POSIX"}}, 4, "ISO-8859-1", 0},
      {{}, 4, "ISO-8859-1", 0},
      {{{"LANG", "fr_FR.ISO-8859-15@euro"}}, 4, "ISO-8859-15", 0},
      {{{"VR_CTYPE", "xx.KOI8-R"}, {"LANG", "C.UTF-8"}}, 4, "ISO-8859-1", 0},
      {{{"VR_CTYPE", "/usr/lib/locale"}, {"LANG", "C.UTF-8"}}, 4, "ISO-8859-1", 0},
      {{{"LANG", "C.UTF-8"}}, 4 | 8, nullptr, VRIO_E_SEEK_ERROR},
      {{{"LANG", "C"}}, 4 | 8, "ISO-8859-1", 0},
      // Bit 8 passed on: the system's charset must then be seekable.
      {{{"LANG", "C.UTF-8"}}, 2 | 8, nullptr, VRIO_E_SEEK_ERROR},
  };
  for (auto &c : cases) {
    for (const char *v : vars)
      unsetenv(v);
    for (auto &kv : c.env)
      setenv(kv.first, kv.second, 1);
    restart();
    VR_encoding e = nullptr;
    EXPECT_EQ(VR_get_encoding(nullptr, &e, 1 | c.options), c.rc) << "case " << &c - cases;
    if (c.name == nullptr) {
      EXPECT_EQ(e, nullptr) << "case " << &c - cases;
      continue;
    }
    ASSERT_NE(e, nullptr) << "case " << &c - cases;
    EXPECT_STREQ(vr_encoding_name(e), c.name) << "case " << &c - cases;
    VR_encoding_release(e);
  }
  // One variable by name.
  setenv("MY_CHARSET", "ru_RU.ISO-8859-2", 1);
  restart();
  VR_encoding e = nullptr;
  ASSERT_EQ(get_system_encoding("MY_CHARSET", &e, 0), 0);
  EXPECT_STREQ(vr_encoding_name(e), "ISO-8859-2");
  VR_encoding_release(e);
  unsetenv("MY_CHARSET");
  restart();
  EXPECT_EQ(get_system_encoding("MY_CHARSET", &e, 0), VRIO_E_NOT_FOUND);
  for (const char *v : vars)
    unsetenv(v);
}

} // namespace

} // namespace encodings_test
