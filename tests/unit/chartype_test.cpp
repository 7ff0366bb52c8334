// Character classes and their cache, legacy classification, the internal
// encoding (lead bytes, encoding and decoding one character, validity),
// conversion of operating-system text and path suffixes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chartype.h"
#include "datadefs.h"
#include "encodings.h"
#include "memman.h"
#include "support.h"
#include "vostrel/vrio.h"

namespace chartype_test {

namespace {

// Every test starts from the start-up classes and leaves them so.
class CharClassTest : public ::testing::Test {
protected:
  void SetUp() override { wcx_reset_classification(); }
  // Puts the library's hook back before the reset, so that neither the counting hook nor the
  // CH_SOLO answers it left in the cache reach the next test.
  void TearDown() override
  {
    wcx_chartype_hook = vr_unicode_chartype;
    wcx_reset_classification();
  }
};

// Shared by all tests of the file, so a test that counts must set it to 0 first.
int hook_calls = 0;
// Answers CH_SOLO for any code. The usual hook leaves 0x4E00 undecided, so CH_SOLO shows that the
// answer came from here, and an unchanged count shows that it came from the cache.
int counting_hook(int code)
{
  ++hook_calls;
  return CH_SOLO;
}

// Covers the ends of each range and the exceptions inside it: 215 and 247 are symbols amid the
// Latin-1 letters, and above 255 only the listed separators and direction marks are white space
// while the other codes tried stay undecided.
TEST(CharType, ClassOfCodes)
{
  struct { int code; int cls; } cases[] = {
      {-1, CH_WHITE}, {0, CH_WHITE}, {' ', CH_WHITE}, {'\t', CH_WHITE}, {127, CH_WHITE},
      {'a', CH_LC}, {'z', CH_LC}, {'A', CH_UC}, {'Z', CH_UC}, {'0', CH_DIGIT}, {'9', CH_DIGIT},
      {'#', CH_SYMBOL}, {'\\', CH_SYMBOL}, {'~', CH_SYMBOL}, {'.', CH_SYMBOL},
      {'!', CH_BANG}, {'|', CH_BAR}, {',', CH_COMMA}, {'"', CH_DQUOTE}, {'(', CH_LPAR},
      {'{', CH_LBRACE}, {'[', CH_LBRACK}, {'%', CH_PERCENT}, {')', CH_RPAR}, {'}', CH_RBRACE},
      {']', CH_RBRACK}, {';', CH_SEMICOLON}, {'\'', CH_SQUOTE}, {'_', CH_UNDERSCORE},
      {'`', CH_BACKQUOTE},  // a symbol character overridden by its own class
      {128, CH_WHITE}, {160, CH_WHITE}, {161, CH_SYMBOL}, {170, CH_LC}, {186, CH_LC},
      {191, CH_SYMBOL}, {192, CH_UC}, {215, CH_SYMBOL}, {222, CH_UC}, {223, CH_LC},
      {247, CH_SYMBOL}, {255, CH_LC},
      {256, CH_UNDECIDED}, {0x4E00, CH_UNDECIDED}, {0x200E, CH_WHITE}, {0x200F, CH_WHITE},
      {0x2028, CH_WHITE}, {0x2029, CH_WHITE}, {0x10FFFF, CH_UNDECIDED},
  };
  for (auto c : cases)
    EXPECT_EQ(ch_type(c.code), c.cls) << "class of code " << c.code;
  EXPECT_EQ(VR_latin1_chartype(215), CH_SYMBOL);
  EXPECT_EQ(VR_latin1_chartype(-1), CH_WHITE);
  // ch_type() calls the same code CH_WHITE, so that answer must come from beyond the latin-1
  // table.
  EXPECT_EQ(VR_latin1_chartype(0x2028), CH_UNDECIDED) << "the latin-1 table knows no code above 255";
}

TEST(CharType, LeadByteTable)
{
  // The value is the number of bytes that follow the lead byte: 0xE4 lies in the third range, so 2
  // more bytes complete its character.
  struct { unsigned lo, hi, extra; } ranges[] = {
      {0x00, 0x7F, 0}, {0xC0, 0xDF, 1}, {0xE0, 0xEF, 2}, {0xF0, 0xF7, 3},
      {0xF8, 0xFB, 4}, {0xFC, 0xFD, 5},
  };
  for (auto r : ranges)
    for (unsigned b = r.lo; b <= r.hi; ++b)
      EXPECT_EQ(wci_extra_bytes[b], r.extra) << "lead byte " << b;
  // Since 5 is the largest real count, a value above it marks a byte that starts nothing: a
  // continuation byte, or 0xFE and 0xFF.
  for (unsigned b : {0x80u, 0xBFu, 0xFEu, 0xFFu})
    EXPECT_GT(wci_extra_bytes[b], 5) << "byte " << b << " cannot start a character";
}

TEST(CharType, DecodeOneCharacter)
{
  // A positive length is the bytes used: E4 B8 80 gives 3 and (4 << 12) + (0x38 << 6) + 0 =
  // 0x4E00. A negative length counts the bytes of the broken sequence before the one that does not
  // fit, so E4 B8 41 gives -2; a byte that cannot start a character gives -1. Empty text gives 0.
  struct { const char *text; int length; int code; } cases[] = {
      {"A", 1, 'A'}, {"\xC0\x80", 2, 0}, {"\xC3\xA9x", 2, 0xE9}, {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800}, {"\xE4\xB8\x80", 3, 0x4E00}, {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", 6, 0x7FFFFFFF},
      {"\x80", -1, -7}, {"\xFF", -1, -7}, {"\xE4\x41", -1, -7}, {"\xE4\xB8\x41", -2, -7},
      {"\xC3", -1, -7}, {"", 0, -7},
  };
  for (auto c : cases) {
    // No character has the code -7, so finding it afterwards proves that a failed decode left the
    // output alone.
    int code = -7;
    EXPECT_EQ(VR_wci_code(&code, c.text), c.length) << "length of " << c.text;
    EXPECT_EQ(code, c.code) << "code of " << c.text << " (-7: nothing stored)";
  }
  // The output pointer is optional, which lets a caller measure a character without decoding it.
  EXPECT_EQ(VR_wci_code(nullptr, "\xC3\xA9"), 2);
  EXPECT_EQ(VR_wci_code(nullptr, nullptr), 0);
}

TEST(CharType, ValidInternalText)
{
  // Validity is looser than UTF-8, with surrogates and codes up to 31 bits allowed, but each code
  // has just one spelling. C1 81 would decode to 0x41, which the single byte 41 already spells, so
  // it is refused; C0 80 is the one long form allowed, because a zero byte would end the string.
  struct { const char *text; int valid; } cases[] = {
      {"", 1}, {"plain ascii", 1}, {"\xC0\x80", 1}, {"caf\xC3\xA9", 1}, {"\xE4\xB8\x80", 1},
      {"\xED\xA0\x80", 1},                  // surrogate code: Prolog text may hold one
      {"\xF4\x90\x80\x80", 1},              // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", 1},          // five-byte form
      {"\xFC\x84\x80\x80\x80\x80", 1},      // six-byte form
      {"\xC0\x81", 0}, {"\xC1\x81", 0},     // overlong, other than code 0
      {"\xE0\x80\x80", 0}, {"\xF0\x80\x80\x80", 0}, {"\xF8\x80\x80\x80\x80", 0},
      {"\xFC\x80\x80\x80\x80\x80", 0},
      {"\xFE", 0}, {"\xFF", 0}, {"\x80", 0}, {"ab\xBF", 0},
      {"\xC3", 0}, {"x\xE4\xB8", 0},        // cut off by the end
      {"\xE4\x41\x80", 0},
  };
  for (auto c : cases)
    EXPECT_EQ(wci_valid_string(c.text), c.valid) << "text of " << std::char_traits<char>::length(c.text)
                                                 << " bytes starting " << static_cast<unsigned>(
                                                        static_cast<unsigned char>(c.text[0]));
  // A null pointer is not the same as empty text: the first is invalid, the second valid.
  EXPECT_EQ(wci_valid_string(nullptr), 0);
}

TEST(PathSuffix, SuffixOfTheFileName)
{
  // The suffix runs from the last dot of the last path component and includes the dot. A dot in a
  // directory name does not count, a name that begins with its only dot is all suffix, and a final
  // dot gives "." rather than null.
  struct { const char *path; const char *suffix; } cases[] = {
      {"foo.pl", ".pl"}, {"/a/b.c.d", ".d"}, {"foo", nullptr}, {"dir.d/foo", nullptr},
      {".profile", ".profile"}, {"/", nullptr}, {"", nullptr}, {"a/", nullptr},
      {"x.", "."}, {"/.hidden", ".hidden"},
  };
  for (auto c : cases) {
    const char *got = vr_path_suffix(c.path);
    if (c.suffix == nullptr) {
      // The message is used only when the check fails, and then got is not null, so it can be
      // printed.
      EXPECT_EQ(got, nullptr) << "suffix of '" << c.path << "' is '" << got << "'";
    } else {
      EXPECT_STREQ(got, c.suffix) << "suffix of '" << c.path << "'";
    }
  }
}

TEST_F(CharClassTest, CacheKeepsTwoCodesPerSlotAndDropsTheOldest)
{
  // The hook is swapped without clearing the cache; the counts below hold because the reset in
  // SetUp left no entry for these codes.
  wcx_chartype_hook = counting_hook;
  hook_calls = 0;
  // 0x4E00, 0x4F00 and 0x5000 share slot 0.
  EXPECT_EQ(ch_type(0x4E00), CH_SOLO);
  EXPECT_EQ(ch_type(0x4F00), CH_SOLO);
  EXPECT_EQ(hook_calls, 2);
  EXPECT_EQ(ch_type(0x4E00), CH_SOLO);
  EXPECT_EQ(ch_type(0x4F00), CH_SOLO);
  EXPECT_EQ(hook_calls, 2) << "both codes should be cached, one per way";
  // The table has 256 slots of two ways: way 0 is at index slot and way 1 at slot + 256. The low
  // byte picks the slot, so all three codes go to 0 and compete for entries 0 and 256.
  EXPECT_EQ(eglobal->chcode_hash[0], 0x4F00) << "the newest entry takes way 0";
  EXPECT_EQ(eglobal->chcode_hash[256], 0x4E00) << "the older way-0 entry moves to way 1";
  EXPECT_EQ(ch_type(0x5000), CH_SOLO);
  EXPECT_EQ(hook_calls, 3);
  // When 0x5000 took way 0 it pushed 0x4F00 to way 1, and 0x4E00 dropped out. Asking for it again
  // has to call the hook.
  EXPECT_EQ(ch_type(0x4E00), CH_SOLO);
  EXPECT_EQ(hook_calls, 4) << "0x4E00 should have left the cache when 0x5000 came in";
  // Codes up to 127 come from the table, whatever the hook says.
  EXPECT_EQ(ch_type('a'), CH_LC);
  EXPECT_EQ(ch_type(-1), CH_WHITE);
  EXPECT_EQ(hook_calls, 4);
  // Codes below -1 have no table entry and are not cached.
  EXPECT_EQ(ch_type(-2), CH_UNDECIDED);
  EXPECT_EQ(ch_type(-300), CH_UNDECIDED);
}

TEST_F(CharClassTest, EmptyCacheAndZeroedStateNeverAnswer)
{
  clear_ch_type_hash();
  for (int i = 0; i < 512; ++i) {
    // An empty entry holds a code that belongs to a different slot: entry 0 holds 1, which is
    // looked up in slot 1, and entry 255 holds 256, which is looked up in slot 0. No lookup can
    // match it, so no separate valid flag is needed.
    ASSERT_EQ(eglobal->chcode_hash[i], i + 1);
    ASSERT_EQ(eglobal->chtype_hash[i], 0);
  }
  // A zeroed engine record (before start-up) holds code 0 with class 0 in
  // every slot; classification must still be right.
  std::memset(eglobal->chcode_hash, 0, sizeof eglobal->chcode_hash);
  std::memset(eglobal->chtype_hash, 0, sizeof eglobal->chtype_hash);
  std::memset(eglobal->default_chtype, 0, sizeof eglobal->default_chtype);
  EXPECT_EQ(ch_type(0), CH_WHITE);
  EXPECT_EQ(ch_type('A'), CH_UC);
  EXPECT_EQ(VR_latin1_chartype(215), CH_SYMBOL);
}

TEST_F(CharClassTest, LegacyClassificationSwitchEmptiesTheCache)
{
  EXPECT_EQ(get_wcx_legacy_char_classification(), 0);
  // Puts 0x4E00 in the cache as undecided on purpose; a switch that kept the cache would return
  // this old answer in the first row of the table.
  EXPECT_EQ(ch_type(0x4E00), CH_UNDECIDED);
  // Any non-zero value turns the mode on and is read back as 1.
  set_wcx_legacy_char_classification(7);
  EXPECT_EQ(get_wcx_legacy_char_classification(), 1);
  struct { int code; int cls; } on[] = {
      {0x4E00, CH_LC},      // was cached as undecided before the switch
      {0x0100, CH_LC}, {0x10000, CH_LC},
      {0x0378, CH_UNDECIDED}, {0x1F600, CH_UNDECIDED},  // unassigned in the library's Unicode tables
      {0xE000, CH_UNDECIDED}, {0xF0000, CH_UNDECIDED},  // private use
      {0xD800, CH_UNDECIDED}, {0xFFFE, CH_UNDECIDED}, {0x110000, CH_UNDECIDED},
      {0x2028, CH_WHITE}, {'a', CH_LC}, {215, CH_SYMBOL},
  };
  for (auto c : on)
    EXPECT_EQ(ch_type(c.code), c.cls) << "legacy on, code " << c.code;
  set_wcx_legacy_char_classification(0);
  EXPECT_EQ(ch_type(0x4E00), CH_UNDECIDED) << "switching off must empty the cache again";
  // The latin-1 function still leaves codes above 255 undecided.
  EXPECT_EQ(VR_latin1_chartype(0x4E00), CH_UNDECIDED);
}

TEST(InternalEncoding, EncodeLengthsAndRoundTrip)
{
  // The cases sit on both sides of each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
  // and 0x10000, 0x1FFFFF and 0x200000, 0x3FFFFFF and 0x4000000. Code 0 is the exception that
  // takes two bytes.
  struct { int code; int length; const char *bytes; } cases[] = {
      {0, 2, "\xC0\x80"}, {1, 1, "\x01"}, {0x7F, 1, "\x7F"}, {0x80, 2, "\xC2\x80"},
      {0x7FF, 2, "\xDF\xBF"}, {0x800, 3, "\xE0\xA0\x80"}, {0xFFFF, 3, "\xEF\xBF\xBF"},
      {0x10000, 4, "\xF0\x90\x80\x80"}, {0x10FFFF, 4, "\xF4\x8F\xBF\xBF"},
      {0x1FFFFF, 4, "\xF7\xBF\xBF\xBF"}, {0x200000, 5, "\xF8\x88\x80\x80\x80"},
      {0x3FFFFFF, 5, "\xFB\xBF\xBF\xBF\xBF"}, {0x4000000, 6, "\xFC\x84\x80\x80\x80\x80"},
      {0x7FFFFFFF, 6, "\xFD\xBF\xBF\xBF\xBF\xBF"},
  };
  for (auto c : cases) {
    // A null buffer asks for the length alone, so a caller can reserve room before writing.
    EXPECT_EQ(VR_code_wci(nullptr, c.code), c.length) << "length of code " << c.code;
    // The filler makes a stray write visible. The longest form has 6 bytes, which leaves room for
    // the '#' checked after it and for the terminator added below.
    char buf[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    ASSERT_EQ(VR_code_wci(buf, c.code), c.length);
    EXPECT_EQ(std::string(buf, c.length), std::string(c.bytes, c.length)) << "bytes of code " << c.code;
    EXPECT_EQ(buf[c.length], '#') << "no terminator is written after code " << c.code;
    // The encoder does not end the text, but wci_valid_string() reads up to a zero byte, so one is
    // added before the checks of the way back.
    buf[c.length] = '\0';
    int back = -7;
    EXPECT_EQ(VR_wci_code(&back, buf), c.length);
    EXPECT_EQ(back, c.code);
    EXPECT_EQ(VR_wci_len(buf), c.length);
    EXPECT_EQ(wci_valid_string(buf), 1) << "encoding of code " << c.code << " should be valid text";
  }
  char buf[8] = "xyz";
  EXPECT_EQ(VR_code_wci(buf, -1), -1);
  EXPECT_EQ(VR_code_wci(nullptr, -5), -1);
  EXPECT_STREQ(buf, "xyz") << "a negative code writes nothing";
  // Only the first character is measured, so "ab" gives 1. As in decoding, a negative result
  // counts the bytes before the break: FC and four continuation bytes followed by the end give -5.
  struct { const char *text; int len; } lens[] = {
      {"\x80", -1}, {"\xFF", -1}, {"\xFE", -1}, {"\xE4\x41", -1}, {"\xE4\xB8\x41", -2},
      {"\xFC\x80\x80\x80\x80", -5}, {"", 0}, {"ab", 1},
  };
  for (auto l : lens)
    EXPECT_EQ(VR_wci_len(l.text), l.len) << "length of a text starting " << std::hex
                                          << static_cast<unsigned>(static_cast<unsigned char>(l.text[0]));
  EXPECT_EQ(VR_wci_len(nullptr), 0);
}

// Conversions with a chosen system encoding; the environment's locale is
// not consulted.  The encodings are the I/O library's coders.
class OsTextTest : public ::testing::Test {
protected:
  // These two hold the global settings that SetUp replaces; TearDown must put both back, since
  // other tests of the program share them.
  VR_encoding saved = nullptr;
  int saved_mallocs = 0;
  void SetUp() override
  {
    ASSERT_EQ(vrio_init(nullptr, nullptr, nullptr, 0), VRIO_S_NOERR);
    saved_mallocs = vr_malloc_mallocs;
    vr_malloc_mallocs = 1; // interface blocks straight from malloc
    saved = wcx_option_encoding;
    // With no system encoding set, the conversions treat the system as UTF-8; the tests that never
    // call use() rely on this.
    wcx_option_encoding = nullptr;
  }
  void TearDown() override
  {
    // The test's own encoding is released before the saved pointer covers it, and before the I/O
    // library that supplied it is shut down below.
    if (wcx_option_encoding != nullptr)
      VR_encoding_release(wcx_option_encoding);
    wcx_option_encoding = saved;
    vr_malloc_mallocs = saved_mallocs;
    EXPECT_EQ(vrio_init(nullptr, nullptr, nullptr, 1), VRIO_S_NOERR);
  }
  // The I/O library reads the process environment when it starts.
  static void restart_io()
  {
    // The last argument selects the direction: 1 shuts the library down and 0 starts it. A changed
    // environment variable has no effect until both calls have run.
    ASSERT_EQ(vrio_init(nullptr, nullptr, nullptr, 1), VRIO_S_NOERR);
    ASSERT_EQ(vrio_init(nullptr, nullptr, nullptr, 0), VRIO_S_NOERR);
  }
  // Overwrites the pointer without releasing what it held, so a test that calls this more than
  // once releases the old encoding and sets the pointer to null in between.
  void use(const char *name)
  {
    ASSERT_EQ(VR_get_encoding(name, &wcx_option_encoding, 0), 0) << name;
  }
};

TEST_F(OsTextTest, FromUtf8SystemTextIsValidatedAndCopied)
{
  // A file name that is not UTF-8 reads as ISO-8859-1 (the I/O library's
  // rule for names), the other contexts refuse it.
  struct { const char *text; bool ok; const char *as_name; } cases[] = {
      {"", true, ""}, {"file.pl", true, ""}, {"caf\xC3\xA9", true, ""}, {"\xF0\x9F\x98\x80", true, ""},
      {"\xC0\x80", false, "\xC3\x80\xC2\x80"},     // internal spelling of 0, not UTF-8
      {"\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xC2\x80"}, // surrogate
      {"\xF4\x90\x80\x80", false, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"\xC3", false, "\xC3\x83"}, {"\x80", false, "\xC2\x80"},
      {"\xE0\x80\xAF", false, "\xC3\xA0\xC2\x80\xC2\xAF"},
  };
  for (auto c : cases) {
    const char *out = VR_from_os(c.text, 1);
    ASSERT_NE(out, nullptr) << "case " << &c - cases;
    EXPECT_STREQ(out, c.ok ? c.text : c.as_name) << "case " << &c - cases;
    EXPECT_EQ(wci_valid_string(out), 1);
  }
  for (int context : {2, 3}) {
    for (auto c : cases) {
      const char *out = VR_from_os(c.text, context);
      if (c.ok) {
        ASSERT_NE(out, nullptr) << "context " << context << " refused '" << c.text << "'";
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(wci_valid_string(out), 1);
      } else {
        EXPECT_EQ(out, nullptr) << "context " << context << " let malformed text through: case "
                                << &c - cases;
      }
    }
  }
  // One result per context: a file name survives a message conversion.
  const char *name = VR_from_os("a.pl", 1);
  const char *msg = VR_from_os("No such file", 3);
  EXPECT_STREQ(name, "a.pl");
  EXPECT_STREQ(msg, "No such file");
  EXPECT_EQ(VR_from_os(nullptr, 1), nullptr);
}

TEST_F(OsTextTest, ToUtf8SystemRefusesCodeZeroAndLongForms)
{
  const char *plain = "dir/caf\xC3\xA9";
  // Compares pointers, not text: when nothing has to change, the caller gets its own string back
  // and it must stay alive as long as the result is used.
  EXPECT_EQ(VR_to_os(plain, 1), plain) << "valid text needs no conversion";
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  EXPECT_EQ(VR_to_os("a\xC0\x80" "b", 1), nullptr) << "code 0 would cut the name short";
  EXPECT_EQ(VR_to_os("\xF8\x88\x80\x80\x80", 1), nullptr) << "no UTF-8 form exists";
  EXPECT_EQ(VR_to_os("\xED\xA0\x80", 2), nullptr);
  EXPECT_EQ(VR_to_os(nullptr, 1), nullptr);
}

TEST_F(OsTextTest, Latin1SystemRoundTrip)
{
  use("ISO-8859-1");
  const char *in = VR_from_os("caf\xE9 \xFF", 2);
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in, "caf\xC3\xA9 \xC3\xBF");
  // The result belongs to the converter and may be replaced by the next conversion in the same
  // context, so the test works on its own copy.
  std::string kept = in;
  const char *out = VR_to_os(kept.c_str(), 2);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "caf\xE9 \xFF");
  EXPECT_EQ(VR_to_os("\xE4\xB8\x80", 2), nullptr) << "U+4E00 has no Latin-1 byte";
  EXPECT_EQ(VR_to_os("\xC0\x80", 2), nullptr);
  // File names are the I/O library's UTF-8 bytes whatever the system's
  // charset: dlopen must find the file that the streams find.
  EXPECT_EQ(VR_to_os(kept.c_str(), 1), kept.c_str());
  EXPECT_STREQ(VR_from_os("caf\xC3\xA9", 1), "caf\xC3\xA9");
  EXPECT_EQ(VR_to_os("\xC0\x80", 1), nullptr);
}

TEST_F(OsTextTest, AsciiSystemRefusesHighBytes)
{
  // This is the registered name of US-ASCII. Only bytes up to 0x7F exist in it, so E9 cannot be
  // read and U+00E9 cannot be written.
  use("ANSI_X3.4-1968");
  EXPECT_STREQ(VR_from_os("abc", 3), "abc");
  EXPECT_EQ(VR_from_os("caf\xE9", 3), nullptr);
  EXPECT_EQ(VR_to_os("caf\xC3\xA9", 2), nullptr);
}

// Every charset of the coders can be the system's: text from the system
// becomes internal text and goes back to the same bytes; a character the
// charset lacks, or a result that a C string cannot carry, is refused.
TEST_F(OsTextTest, EveryCoderCharsetAsTheSystemEncoding)
{
  // For example, A1 in ISO-8859-2 is U+0104, spelled C4 84 internally, and A4 in ISO-8859-15 is
  // the euro sign U+20AC, spelled E2 82 AC. The last row checks that empty text converts to empty
  // text and not to a refusal.
  struct { const char *enc; const char *os; const char *ienc; } round_trips[] = {
      {"ISO-8859-2", "\xA1\xB3\xE9 x", "\xC4\x84\xC5\x82\xC3\xA9 x"},
      {"ISO-8859-15", "\xA4 5", "\xE2\x82\xAC 5"},
      {"windows-1252", "\x80\x99", "\xE2\x82\xAC\xE2\x84\xA2"},
      {"ISO-8859-1", "", ""},
  };
  for (auto &c : round_trips) {
    use(c.enc);
    for (int context : {2, 3}) {
      const char *in = VR_from_os(c.os, context);
      ASSERT_NE(in, nullptr) << c.enc << " context " << context;
      EXPECT_STREQ(in, c.ienc) << c.enc;
      EXPECT_EQ(wci_valid_string(in), 1);
      std::string kept = in;
      const char *out = VR_to_os(kept.c_str(), context);
      ASSERT_NE(out, nullptr) << c.enc << " context " << context;
      EXPECT_STREQ(out, c.os) << c.enc;
    }
    // The comma expression releases first and then yields null, so neither the next use() nor
    // TearDown meets a pointer to a released encoding.
    wcx_option_encoding = (VR_encoding_release(wcx_option_encoding), nullptr);
  }
  // The flag to_os picks the direction that has to fail. In UTF-16LE "ab" would become 61 00 62
  // 00, and a C string would end after the first byte; in UTF-32BE a unit has 4 bytes, while "a"
  // with its terminator has 2.
  struct { const char *enc; const char *text; bool to_os; } refused[] = {
      {"ISO-8859-2", "\xC3\xA0", true},        // U+00E0 has no Latin-2 byte
      {"ISO-8859-15", "\xC2\xA4", true},       // the currency sign gave way to the euro
      {"windows-1252", "\x81", false},          // unassigned byte
      {"UTF-16LE", "ab", true},                 // zero bytes in the result
      {"UTF-32BE", "a", false},                 // "a" and its terminator are no whole unit
  };
  for (auto &c : refused) {
    use(c.enc);
    EXPECT_EQ(c.to_os ? VR_to_os(c.text, 2) : VR_from_os(c.text, 3), nullptr) << c.enc << " " << c.text;
    wcx_option_encoding = (VR_encoding_release(wcx_option_encoding), nullptr);
  }
}

TEST_F(OsTextTest, InitFindsTheSystemEncodingFromTheSettings)
{
  const char *saved_vr = std::getenv("VR_CTYPE");
  // Copied before the first setenv(), which may invalidate the string that getenv() returned.
  std::string keep = saved_vr ? saved_vr : "";
  // The charset is the part between the dot and the @, so the modifier must not end up in the
  // encoding's name. Each step below repeats the same order: set the variable, restart the I/O
  // library so that it reads it, then let init_wcx() choose.
  setenv("VR_CTYPE", "fr_FR.ISO-8859-1@euro", 1);
  restart_io();
  init_wcx();
  ASSERT_NE(wcx_option_encoding, nullptr);
  EXPECT_STREQ(vr_encoding_name(wcx_option_encoding), "ISO-8859-1");
  setenv("VR_CTYPE", "/etc/locale", 1);
  restart_io();
  init_wcx();
  EXPECT_EQ(wcx_option_encoding, nullptr) << "a path value ends the search without an encoding";
  setenv("VR_CTYPE", "C.UTF-8", 1);
  restart_io();
  init_wcx();
  ASSERT_NE(wcx_option_encoding, nullptr);
  EXPECT_STREQ(vr_encoding_name(wcx_option_encoding), "UTF-8");
  setenv("VR_CTYPE", "pl_PL.ISO-8859-2", 1);
  restart_io();
  init_wcx();
  ASSERT_NE(wcx_option_encoding, nullptr);
  EXPECT_STREQ(vr_encoding_name(wcx_option_encoding), "ISO-8859-2");
  // Goes beyond the name and checks that the chosen encoding is put to use: B3 is U+0142 in
  // ISO-8859-2, spelled C5 82.
  EXPECT_STREQ(VR_from_os("\xB3", 2), "\xC5\x82") << "arguments are read in the system encoding";
  setenv("VR_CTYPE", "xx.KOI8-R", 1);
  restart_io();
  init_wcx();
  EXPECT_EQ(wcx_option_encoding, nullptr) << "a charset no coder has";
  // Tests the pointer and not the copy, because keep is empty both for a variable that was unset
  // and for one set to an empty value, and only the first may be unset again.
  if (saved_vr)
    setenv("VR_CTYPE", keep.c_str(), 1);
  else
    unsetenv("VR_CTYPE");
  // Drops the encoding that start-up chose and leaves a null pointer, so TearDown has nothing to
  // release.
  deinit_wcx();
  EXPECT_EQ(wcx_option_encoding, nullptr);
  // This fixture does not reset the character classes as CharClassTest does, so the test does it
  // itself after running start-up and shutdown.
  wcx_reset_classification();
}

} // namespace

} // namespace chartype_test
