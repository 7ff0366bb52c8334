// The char-coder layer over a memory device: characters cut by the
// device's reads, the push checks, the end of input with and without the
// fallback, encoding with its write buffer, positions and seeks within
// the read-ahead, popping, closing and the ioctl requests.  Seeks that
// reach the device are tested over files (vrio_file_stream_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vostrel/vrio.h"
#include "vrio_fixture.h"
#include "vrio_layer_coder.h"
#include "vrio_memory_device.h"

namespace vrio_layer_coder_test {

namespace {

using codes = std::vector<uint32_t>;

// Checks the char-coder layer from both ends: the memory device below holds raw bytes, while the
// cases above it exchange 32-bit character codes. A case builds its stack with text(), which
// leaves it in the fixture's stream `s`, then moves characters through the read and write helpers
// and inspects the layer's own positions through top(). Offsets at this level count four bytes per
// character, whatever the charset uses below. Because `s` and `m` are shared within a case, a
// second stack needs the first one closed and the device reset before text() runs again.
struct VrioTextStream : VrioMemoryStream {
  // The device with a char-coder layer on top, decoding and/or encoding.
  vrio_t_error_code text(int sides, const char *charset, vrio_t_bits coder_options = 0,
                         vrio_t_bits push_options = 0)
  {
    // ASSERT_EQ works only in a function returning void, so a failure here is recorded and the
    // push is still tried.
    EXPECT_EQ(m.make(&s, sides), VRIO_S_NOERR);
    vrio_t_coder *r = (sides & 1) ? open_coder(charset, VRIO_CODER_OPEN_DECODE | coder_options)
                                  : nullptr;
    vrio_t_coder *w = (sides & 2) ? open_coder(charset, coder_options) : nullptr;
    vrio_t_property args[] = {arg_pointer("read-char-coder vrio_t_coder", r),
                              arg_pointer("write-char-coder vrio_t_coder", w),
                              arg_end()};
    vrio_t_error_code rc = vrio_push_by_name("char-coder", &s, args, push_options);
    // A refused push leaves the coders with the caller, so they are closed here; an accepted one
    // hands them to the layer, which releases them when it goes.
    if (rc < 0) {
      vrio_char_coder_close(r);
      vrio_char_coder_close(w);
    }
    return rc;
  }
  // The cast holds only while the char-coder layer is on top, that is after a successful text()
  // and before a pop or close.
  vrio_t_layer_coder *top() { return reinterpret_cast<vrio_t_layer_coder *>(s); }
  // Every character until an error, which *end receives.
  codes read_all(vrio_t_error_code *end)
  {
    codes got;
    vrio_t_buf *buf = nullptr;
    // The bound stops a layer that never reports an error from hanging the test; if it is reached,
    // *end is left as the caller set it.
    for (int i = 0; i < 10000; ++i) {
      vrio_t_error_code rc = vrio_read(&s, &buf, VRIO_READ_CHARS);
      // A failing read adds nothing, so characters that precede bad input must come from an
      // earlier, successful read.
      if (rc < 0) {
        *end = rc;
        break;
      }
      for (size_t j = 0; j + 4 <= buf->extent; j += 4) {
        uint32_t c;
        // Copied because a byte buffer need not be aligned for uint32_t.
        std::memcpy(&c, buf->buf + j, 4);
        got.push_back(c);
      }
      buf->extent = 0;
    }
    vrio_buf_free(buf);
    return got;
  }
  // The characters of one read.
  codes read_once()
  {
    codes got;
    vrio_t_buf *buf = nullptr;
    EXPECT_EQ(vrio_read(&s, &buf, VRIO_READ_CHARS), VRIO_S_NOERR);
    // EXPECT_EQ does not stop the function, so after a failed read the buffer may still be null
    // and the result is empty.
    for (size_t j = 0; buf != nullptr && j + 4 <= buf->extent; j += 4) {
      uint32_t c;
      std::memcpy(&c, buf->buf + j, 4);
      got.push_back(c);
    }
    vrio_buf_free(buf);
    return got;
  }
  vrio_t_error_code write_codes(const codes &cs, vrio_t_bits options)
  {
    vrio_t_buf b;
    vrio_buf_init_buf(&b);
    // The buffer borrows the vector's storage, so it must not be passed to vrio_buf_free; the cast
    // is needed because the field is not const.
    b.buf = reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(cs.data()));
    b.extent = cs.size() * 4;
    size_t offset = 0;
    return vrio_write(&s, &b, &offset, options | VRIO_WRITE_CHARS | VRIO_WRITE_ALL);
  }
};

// Characters whose bytes arrive in separate reads of the device, for every
// cut the chunk sizes make.
TEST_F(VrioTextStream, CharactersCutByDeviceReads)
{
  // The explicit lengths keep the zero bytes, at which a plain literal would end. In the UTF-16LE
  // row, 3D D8 00 DE is the pair D83D DE00, which gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  // In the CRLF row the last '\r' has no '\n' after it, which only the end of input can settle,
  // and it stays as it is.
  const struct {
    const char *charset;
    std::string bytes;
    vrio_t_bits coder_options;
    codes expected;
  } cases[] = {
      {"UTF-8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 0, {'a', 0xE9, 0x20AC, 0x1F600, 'z'}},
      {"UTF-16LE", std::string("a\0=\xD8\0\xDEz\0", 8), 0, {'a', 0x1F600, 'z'}},
      {"UTF-32BE", std::string("\0\0\0a\0\x01\xF6\0", 8), 0, {'a', 0x1F600}},
      {"UTF-8", "a\r\nb\r", VRIO_CODER_OPEN_CRLF, {'a', '\n', 'b', '\r'}},
      {"UTF-8", "\xEF\xBB\xBFx", VRIO_CODER_OPEN_BOM, {'x'}},
      {"ISO-8859-15", "a\xA4", 0, {'a', 0x20AC}},
  };
  for (const auto &c : cases) {
    // Even a chunk longer than any one character cuts some: with 5, the first UTF-8 row arrives as
    // 61 C3 A9 E2 82, then AC F0 9F 98 80, then 7A, which splits the euro sign.
    for (size_t chunk = 1; chunk <= 5; ++chunk) {
      m = memory_device{};
      m.input = c.bytes;
      m.chunk = chunk;
      ASSERT_EQ(text(1, c.charset, c.coder_options), VRIO_S_NOERR);
      vrio_t_error_code end = VRIO_S_NOERR;
      EXPECT_EQ(read_all(&end), c.expected) << c.charset << " in chunks of " << chunk;
      EXPECT_EQ(end, VRIO_E_END_OF_FILE) << c.charset << " in chunks of " << chunk;
      // The position counts decoded output, not device bytes: the first row reads 11 bytes and
      // ends at 5 * 4 = 20.
      EXPECT_EQ(top()->read_pos, static_cast<vrio_t_offset>(c.expected.size() * 4));
      ASSERT_EQ(vrio_close(&s, 0), VRIO_S_NOERR);
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(m.close_options, std::vector<vrio_t_bits>{VRIO_DEVICE_CLOSE_READ})
          << "the close reached the device";
    }
  }
}

TEST_F(VrioTextStream, PushChecks)
{
  ASSERT_EQ(m.make(&s, 1), VRIO_S_NOERR);
  vrio_t_coder *w = open_coder("UTF-8", 0);
  vrio_t_property writer[] = {arg_pointer("write-char-coder vrio_t_coder", w),
                              arg_end()};
  EXPECT_EQ(vrio_push_by_name("char-coder", &s, writer, 0), VRIO_E_PARAMETER_ERROR)
      << "a write coder on a read-only stack";
  vrio_char_coder_close(w);
  vrio_t_property none[] = {arg_end()};
  EXPECT_EQ(vrio_push_by_name("char-coder", &s, none, 0), VRIO_E_PUSH_ERROR);
  EXPECT_EQ(s->funcs->name, std::string("simple_device")) << "nothing pushed";
  vrio_close(&s, 0);
  m = memory_device{};
  EXPECT_EQ(text(3, "UTF-8", 0, 2), VRIO_E_NOT_SUPPORTED)
      << "re-readable needs a single side";
  // text() has closed the refused coders, but the device it made is still on the stack.
  vrio_close(&s, 0);
  m = memory_device{};
  ASSERT_EQ(text(1, "UTF-8", 0, 2), VRIO_S_NOERR);
  EXPECT_TRUE(s->flags & VRIO_LAYER_CAN_REREAD);
  EXPECT_EQ(s->flags & ~VRIO_LAYER_CAN_REREAD, VRIO_LAYER_READ_SIDE(4));
  const vrio_t_funcs *kind;
  ASSERT_EQ(vrio_find_layer("char-coder", &kind), VRIO_S_NOERR);
  VRIO empty = nullptr;
  EXPECT_EQ(vrio_open(kind, &empty, none, VRIO_OPEN_READ), VRIO_E_NOT_IMPLEMENTED);
}

// A file whose last byte begins a two-byte sequence.
TEST_F(VrioTextStream, CutCharacterAtTheEnd)
{
  m.input = "ab\xC3";
  ASSERT_EQ(text(1, "UTF-8"), VRIO_S_NOERR);
  vrio_t_error_code end;
  // The lone C3 is held until the end of input shows that no second byte follows; the two whole
  // characters are still delivered first.
  EXPECT_EQ(read_all(&end), (codes{'a', 'b'}));
  EXPECT_EQ(end, VRIO_E_ENCODING_INVALID);
  vrio_close(&s, 0);

  m = memory_device{};
  m.input = "ab\xC3";
  ASSERT_EQ(text(1, "UTF-8"), VRIO_S_NOERR);
  // ioctl options 8 and 0x40: replace ill-formed input (coder options 2, 0x10).
  ASSERT_EQ(vrio_ioctl_encoding_fallback(&s, 2 | 8 | 0x40), VRIO_S_NOERR);
  EXPECT_EQ(read_all(&end), (codes{'a', 'b', 0xFFFD}));
  EXPECT_EQ(end, VRIO_E_END_OF_FILE);
}

TEST_F(VrioTextStream, WritesEncodeIntoTheWriteBuffer)
{
  ASSERT_EQ(text(2, "UTF-8", VRIO_CODER_OPEN_CRLF), VRIO_S_NOERR);
  ASSERT_EQ(write_codes({'a', 0xE9, '\n'}, 0), VRIO_S_NOERR);
  EXPECT_EQ(m.output, "") << "held in the write buffer";
  // Three characters count as 12, although they encode to five bytes: one for 'a', two for 0xE9
  // and two for the line end.
  EXPECT_EQ(top()->write_pos, 12);
  ASSERT_EQ(write_codes({0x1F600}, VRIO_WRITE_FLUSH), VRIO_S_NOERR);
  EXPECT_EQ(m.output, "a\xC3\xA9\r\n\xF0\x9F\x98\x80");
  ASSERT_EQ(write_codes({'z'}, 0), VRIO_S_NOERR);
  ASSERT_EQ(vrio_sync(&s, VRIO_SYNC_WRITE), VRIO_S_NOERR);
  EXPECT_EQ(m.output.back(), 'z');

  // Not whole characters; characters the charset lacks.
  vrio_t_buf b;
  vrio_buf_init_buf(&b);
  uint32_t two[2] = {'x', 'y'};
  b.buf = reinterpret_cast<unsigned char *>(two);
  // Six bytes are one and a half characters.
  b.extent = 6;
  size_t offset = 0;
  EXPECT_EQ(vrio_write(&s, &b, &offset, VRIO_WRITE_CHARS), VRIO_E_GRANULARITY_ERROR);
  EXPECT_EQ(write_codes({0xD800}, 0), VRIO_E_ENCODING_UNMAPPABLE);
  ASSERT_EQ(vrio_ioctl_encoding_fallback(&s, 4 | 0x40), VRIO_S_NOERR);
  ASSERT_EQ(write_codes({0xD800}, VRIO_WRITE_FLUSH), VRIO_S_NOERR);
  EXPECT_EQ(m.output.substr(m.output.size() - 3), "\xEF\xBF\xBD");

  // Big writes go out as the write buffer fills.
  size_t before = m.output.size();
  // `before` was taken just after a flush, so nothing older is pending, and the 40000 bytes passed
  // in must add exactly 10000 to the output once the close has run.
  ASSERT_EQ(write_codes(codes(10000, 'q'), 0), VRIO_S_NOERR);
  ASSERT_EQ(vrio_close(&s, 0), VRIO_S_NOERR) << "the close writes what is left";
  EXPECT_EQ(m.output.size() - before, 10000u);
}

TEST_F(VrioTextStream, SeeksWithinTheReadAhead)
{
  m.input = "0123456789";
  ASSERT_EQ(text(1, "ISO-8859-1"), VRIO_S_NOERR);
  EXPECT_EQ(read_once().size(), 10u);
  EXPECT_EQ(top()->read_pos, 40);
  vrio_t_offset at = -1;
  // Offset 8 is character 2, and with one byte per character that is byte 2 of the ten still held,
  // so the layer only moves its consumed count back.
  ASSERT_EQ(vrio_seek(&s, 8, &at, nullptr, VRIO_SEEK_ABSOLUTE), VRIO_S_NOERR);
  EXPECT_EQ(at, 8);
  EXPECT_EQ(top()->read_buf_consumed, 2u) << "the bytes are still held";
  EXPECT_EQ(read_once(), (codes{'2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(vrio_seek(&s, 6, &at, nullptr, VRIO_SEEK_ABSOLUTE), VRIO_E_GRANULARITY_ERROR);
  // The refused seek to 6 moved nothing: the position is still 40, where the last read ended, and
  // 40 - 4 gives 36.
  EXPECT_EQ(vrio_seek(&s, -4, &at, nullptr, VRIO_SEEK_RELATIVE), VRIO_S_NOERR);
  EXPECT_EQ(at, 36);
  EXPECT_EQ(read_once(), (codes{'9'}));
  EXPECT_EQ(vrio_seek(&s, -100, &at, nullptr, VRIO_SEEK_RELATIVE), VRIO_E_PARAMETER_ERROR);
  EXPECT_EQ(vrio_seek(&s, 0, &at, nullptr, VRIO_SEEK_FROM_END), VRIO_E_NOT_SUPPORTED);
  EXPECT_EQ(m.reads, 1) << "the device was read once and never asked to seek";
  vrio_close(&s, 0);

  m = memory_device{};
  m.input = "abc";
  ASSERT_EQ(text(1, "UTF-8"), VRIO_S_NOERR);
  read_once();
  EXPECT_EQ(vrio_seek(&s, 0, &at, nullptr, VRIO_SEEK_ABSOLUTE), VRIO_E_NOT_SUPPORTED)
      << "UTF-8 cannot translate offsets";
}

// The question "would a write encode these?" is answered by the write
// coder's rule, its fallback included, and writes nothing: the device
// gets no byte, the position stays, a byte-order mark waits for the first
// real write.
TEST_F(VrioTextStream, UnencodableAsksWithoutWriting)
{
  // `first` is the index of the first character that cannot be encoded, or the number asked when
  // all can. In the second row both 0x20AC and 0x65E5 are lacking and the answer is 2, the earlier
  // one. ISO-8859-15 has the euro sign in place of 0xA4, so there the second character fails.
  struct {
    const char *charset;
    codes asked;
    vrio_t_error_code rc;
    size_t first;
  } cases[] = {
      {"ISO-8859-1", {'a', 0xE9, 0xFF}, VRIO_S_NOERR, 3},
      {"ISO-8859-1", {'a', 0xE9, 0x20AC, 'b', 0x65E5}, VRIO_E_ENCODING_UNMAPPABLE, 2},
      {"ISO-8859-1", {0x65E5}, VRIO_E_ENCODING_UNMAPPABLE, 0},
      {"ANSI_X3.4-1968", {'a', 0xE9}, VRIO_E_ENCODING_UNMAPPABLE, 1},
      {"ISO-8859-15", {0x20AC, 0xA4}, VRIO_E_ENCODING_UNMAPPABLE, 1},
      {"UTF-8", {0x65E5, 0x10FFFF, 0xD7FF}, VRIO_S_NOERR, 3},
      {"UTF-8", {'a', 0xD800}, VRIO_E_ENCODING_UNMAPPABLE, 1},
      {"UTF-16LE", {0xDFFF}, VRIO_E_ENCODING_UNMAPPABLE, 0},
      {"UTF-32BE", {0x110000}, VRIO_E_ENCODING_UNMAPPABLE, 0},
  };
  for (auto &c : cases) {
    m = memory_device{};
    ASSERT_EQ(text(2, c.charset), VRIO_S_NOERR) << c.charset;
    // No row expects 999, so an answer that leaves `first` unwritten is noticed even where 0 is
    // expected.
    size_t first = 999;
    EXPECT_EQ(vrio_ioctl_unencodable(&s, c.asked.data(), c.asked.size(), &first, 0), c.rc)
        << c.charset << " case " << &c - cases;
    EXPECT_EQ(first, c.first) << c.charset << " case " << &c - cases;
    EXPECT_EQ(top()->write_pos, 0);
    ASSERT_EQ(vrio_close(&s, 0), VRIO_S_NOERR);
    // Checked after the close because closing writes out what is buffered, so a byte left behind
    // by the question would show up here.
    EXPECT_EQ(m.output, "") << c.charset << ": nothing was written";
  }
  // The probe leaves the byte-order mark to the write.
  m = memory_device{};
  ASSERT_EQ(text(2, "UTF-16LE", VRIO_CODER_OPEN_BOM), VRIO_S_NOERR);
  const codes e_acute{0xE9};
  size_t first = 0;
  ASSERT_EQ(vrio_ioctl_unencodable(&s, e_acute.data(), 1, &first, 0), VRIO_S_NOERR);
  ASSERT_EQ(write_codes({'a'}, VRIO_WRITE_FLUSH), VRIO_S_NOERR);
  // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
  // \xFE escape.
  EXPECT_EQ(m.output, std::string("\xFF\xFE" "a\0", 4));
  // With replacement on, the write takes what the charset lacks.
  vrio_close(&s, 0);
  m = memory_device{};
  ASSERT_EQ(text(2, "ISO-8859-1"), VRIO_S_NOERR);
  ASSERT_EQ(vrio_ioctl_encoding_fallback(&s, 4 | 0x40), VRIO_S_NOERR);
  const codes euro{0x20AC};
  EXPECT_EQ(vrio_ioctl_unencodable(&s, euro.data(), 1, &first, 0), VRIO_S_NOERR);
  EXPECT_EQ(first, 1u);
  // A stack without a coder answers for nothing.
  ASSERT_EQ(vrio_pop(nullptr, &s, 0), VRIO_S_NOERR);
  EXPECT_EQ(vrio_ioctl_unencodable(&s, euro.data(), 1, &first, 0), VRIO_E_NOT_SUPPORTED);
  vrio_close(&s, 0);
}

TEST_F(VrioTextStream, EncodingNamesAndPop)
{
  ASSERT_EQ(text(3, "utf8"), VRIO_S_NOERR);
  const char *name = nullptr;
  ASSERT_EQ(vrio_ioctl_get_encoding_name(&s, &name, 2), VRIO_S_NOERR);
  EXPECT_STREQ(name, "UTF-8");
  EXPECT_EQ(vrio_ioctl_get_encoding_name(&s, &name, 2 | 4), VRIO_E_PARAMETER_ERROR);
  vrio_t_coder_funcs *utf8;
  // The lookup takes a reference for the caller, which the release further down gives back.
  ASSERT_EQ(vrio_char_coder_find(&utf8, "UTF-8", nullptr, 0), VRIO_S_NOERR);
  EXPECT_EQ(utf8->refcount, 4u) << "registry, two coders, us";
  ASSERT_EQ(write_codes({'x'}, 0), VRIO_S_NOERR);
  ASSERT_EQ(vrio_pop(nullptr, &s, 0), VRIO_S_NOERR);
  EXPECT_EQ(m.output, "x") << "popping wrote the pending output";
  EXPECT_EQ(utf8->refcount, 2u) << "both coders went with the layer";
  vrio_coder_funcs_release(utf8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->funcs->name, std::string("simple_device"));
  EXPECT_EQ(vrio_ioctl_get_encoding_name(&s, &name, 4), VRIO_E_NOT_IMPLEMENTED)
      << "the device's default answer ends the walk";
}

TEST_F(VrioTextStream, NonBlockingReadsPassDown)
{
  m.input = "abc";
  m.would_block = true;
  ASSERT_EQ(text(1, "UTF-8"), VRIO_S_NOERR);
  vrio_t_buf *buf = nullptr;
  EXPECT_EQ(vrio_read(&s, &buf, VRIO_READ_CHARS | VRIO_READ_NONBLOCKING), VRIO_E_WOULD_BLOCK);
  EXPECT_EQ(m.read_options.back(), VRIO_DEVICE_UNIT_BYTES | VRIO_DEVICE_NONBLOCKING);
  m.would_block = false;
  vrio_t_error_code end;
  // A device read that would block returns before it moves its position, so the later reads start
  // at the first byte.
  EXPECT_EQ(read_all(&end), (codes{'a', 'b', 'c'})) << "nothing was lost";
}

} // namespace

} // namespace vrio_layer_coder_test
