// Resource URLs and URL objects on a runtime brought up by the production
// start-up (without the library's Prolog code): opening resource URLs
// through the stream layer (prefix spellings, bad names, other schemes,
// writing, a wrapper without the magic, a size field wider than 32 bits,
// the order of the pre-linked tables, the program's exported wrappers and
// the file trailers),
// the two kinds of URL objects, and the file built-ins that take a URL
// for a file (access tests, absolute names).  The pre-linked tables are laid out as
// a launcher lays them out and recorded where start-up records them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "datadefs.h"
#include "embedded_resources.h"
#include "file_builtins.h"
#include "file_names.h"
#include "foreign_resources.h"
#include "runtime_fixture.h"
#include "scratch_dir.h"
#include "streams.h"
#include "terms.h"
#include "url_objects.h"
#include "vostrel/vostrel_resource.h"
#include "vostrel/vrio_props.h"

// Wrappers this program exports as dynamic symbols, as a program may carry
// a resource that its pre-linked tables do not list (the unit-test binary
// is linked with --export-dynamic-symbol=VostrelResource_*).  SetUp fills
// them: "/exported.sav" is exported only, "/half" is listed as data
// without a wrapper, "/good.sav" is listed with a wrapper of its own and
// "/shadow.sav", which a trailer holds too, lacks the magic.
extern "C" {
extern unsigned char VostrelResource__0x2Fexported_0x2Esav[96];
extern unsigned char VostrelResource__0x2Fhalf[96];
extern unsigned char VostrelResource__0x2Fgood_0x2Esav[96];
extern unsigned char VostrelResource__0x2Fshadow_0x2Esav[96];
unsigned char VostrelResource__0x2Fexported_0x2Esav[96];
unsigned char VostrelResource__0x2Fhalf[96];
unsigned char VostrelResource__0x2Fgood_0x2Esav[96];
unsigned char VostrelResource__0x2Fshadow_0x2Esav[96];
}

namespace url_objects_test {

namespace {

// A wrapper: magic (or not), an 8-byte size field, a time, the payload,
// and bytes after it that a reader must never reach.
struct wrapper_bytes {
  unsigned char bytes[32 + 64];
};

wrapper_bytes make_wrapper(const char *magic, std::uint64_t size_field, const char *payload)
{
  wrapper_bytes w{};
  std::memcpy(w.bytes, magic, 16);
  for (int i = 0; i < 8; i++) {
    w.bytes[16 + i] = static_cast<unsigned char>(size_field >> (56 - 8 * i));
    w.bytes[24 + i] = static_cast<unsigned char>(std::uint64_t{1234567890} >> (56 - 8 * i));
  }
  std::memcpy(w.bytes + 32, payload, std::strlen(payload));
  std::memset(w.bytes + 32 + std::strlen(payload), '!', sizeof w.bytes - 32 - std::strlen(payload));
  return w;
}

const char PAYLOAD[] = "0123456789abcdef";
const wrapper_bytes good = make_wrapper(VR_RESOURCE_MAGIC, 16, PAYLOAD);
const wrapper_bytes bad_magic = make_wrapper("Vostrel Resourcf", 16, PAYLOAD);
const wrapper_bytes wide_size = make_wrapper(VR_RESOURCE_MAGIC, (std::uint64_t{1} << 32) + 16, PAYLOAD);
const char SYMBOL_PAYLOAD[] = "from the symbols";

typedef VR_NAMED_DATA_RESOURCE(32) named_record;
named_record good_record = {good.bytes, "_0x2Fgood_0x2Esav"};
named_record bad_record = {bad_magic.bytes, "_0x2Fbad"};
named_record wide_record = {wide_size.bytes, "_0x2Fwide"};
named_record half_record = {nullptr, "_0x2Fhalf"};

char *pre_map[] = {good_record.name, const_cast<char *>("codesio"), bad_record.name, wide_record.name,
                   half_record.name, nullptr};
void *pre_linkage[] = {nullptr, reinterpret_cast<void *>(&make_wrapper), nullptr, nullptr, nullptr, nullptr};

// One trailer of a file that holds several resources, data first.
std::string trailer_entry(const std::string &data, const char *name)
{
  char size[16];
  std::snprintf(size, sizeof size, "%zx", data.size());
  return data + "\n# META_INFO_SUFFIX 1\n# size=\"0x" + size + "\"\n# file=\"" + name + "\"\n# META_INFO_SUFFIX END\n";
}

struct UrlObjects : ::testing::Test {
  worker *w = nullptr;
  scratch_dir scratch;

  void SetUp() override
  {
    // Start-up records the tables, as the launcher hands them over.
    ASSERT_EQ(vr_glue_initialize(0, nullptr, nullptr, pre_linkage, pre_map, 0, 0), 1);
    w = self;
    for (const char *var : {"VR_RT_PATH", "VR_APP_PATH"})
      ASSERT_EQ(vrio_set_system_property(var, ""), VRIO_S_NOERR);
    ASSERT_TRUE(scratch.make("url_objects"));
    const wrapper_bytes from_symbols = make_wrapper(VR_RESOURCE_MAGIC, 16, SYMBOL_PAYLOAD);
    const wrapper_bytes from_symbols_bad = make_wrapper("Vostrel Resourcf", 16, SYMBOL_PAYLOAD);
    std::memcpy(VostrelResource__0x2Fexported_0x2Esav, from_symbols.bytes, sizeof from_symbols.bytes);
    std::memcpy(VostrelResource__0x2Fhalf, from_symbols.bytes, sizeof from_symbols.bytes);
    std::memcpy(VostrelResource__0x2Fgood_0x2Esav, from_symbols.bytes, sizeof from_symbols.bytes);
    std::memcpy(VostrelResource__0x2Fshadow_0x2Esav, from_symbols_bad.bytes, sizeof from_symbols_bad.bytes);
    // A trailer file that also holds "/bad" and "/shadow.sav", and one
    // resource that nothing else holds.
    const std::string path = scratch.path("resources.bin");
    std::ofstream(path, std::ios::binary) << trailer_entry("from a trailer", "/bad")
                                          << trailer_entry("shadowed", "/shadow.sav")
                                          << trailer_entry("trailer only", "/trailer.sav");
    ASSERT_EQ(vrio_set_system_property("VR_EMBEDDED_RESOURCES_PATH", path.c_str()), VRIO_S_NOERR);
  }
  void TearDown() override
  {
    vrio_set_system_property("VR_EMBEDDED_RESOURCES_PATH", "");
    take_runtime_down();
    EXPECT_TRUE(scratch.remove());
  }

  // The URL's bytes through the stream layer, or "<code N>".
  static std::string read_url(const char *url, unsigned mode = VR_FOPEN_READ)
  {
    VR_stream *s = nullptr;
    const vrio_t_error_code rc = VR_fopen(url, 0, VR_FOPEN_URL | VR_FOPEN_BINARY | mode, &s);
    if (rc < 0)
      return "<code " + std::to_string(rc) + ">";
    std::string out;
    for (int c; (c = stream_get_byte(s)) >= 0;)
      out += static_cast<char>(c);
    EXPECT_GE(VR_fclose(s, 0), 0);
    return out;
  }
};

std::string code(vrio_t_error_code rc) { return "<code " + std::to_string(rc) + ">"; }

TEST_F(UrlObjects, OpeningResourceUrls)
{
  struct Case {
    const char *url;
    std::string expect;
  } cases[] = {
      {"URL:x-vostrel-resource:/good.sav", PAYLOAD},
      {"url:X-VOSTREL-RESOURCE:/good.sav", PAYLOAD},
      {"uRl:x-VoStReL-rEsOuRcE:/good.sav", PAYLOAD},
      // Only the prefixes ignore case: the name is the mangled one's.
      {"URL:x-vostrel-resource:/GOOD.sav", code(VRIO_E_FILE_NOT_FOUND)},
      {"URL:", code(VRIO_E_INVALID_NAME)},
      {"file:/good.sav", code(VRIO_E_INVALID_NAME)},
      {"URL:x-vostrel-resource:", code(VRIO_E_INVALID_NAME)},
      {"URL:file:/etc/hosts", code(VRIO_E_NOT_SUPPORTED)},
      {"URL:x-vostrel-resources:/good.sav", code(VRIO_E_NOT_SUPPORTED)},
      {"URL:x-vostrel-resource:/missing", code(VRIO_E_FILE_NOT_FOUND)},
      // A linked entry with a foreign resource's entry function is no data.
      {"URL:x-vostrel-resource:codesio", code(VRIO_E_FILE_NOT_FOUND)},
      // The linked wrapper lacks the magic: not found, though a trailer
      // holds the name too.
      {"URL:x-vostrel-resource:/bad", code(VRIO_E_FILE_NOT_FOUND)},
      // Only the low 32 bits of the size count: 16 bytes, nothing after.
      {"URL:x-vostrel-resource:/wide", PAYLOAD},
      // The tables, then the program's symbols, then the trailers: the
      // linked wrapper of /good.sav wins over its exported one (above),
      // an exported wrapper is found without a row, and a row without a
      // wrapper leaves the name to the symbols.
      {"URL:x-vostrel-resource:/exported.sav", SYMBOL_PAYLOAD},
      {"URL:x-vostrel-resource:/half", SYMBOL_PAYLOAD},
      // An exported wrapper without the magic: not found, though a
      // trailer holds the name.
      {"URL:x-vostrel-resource:/shadow.sav", code(VRIO_E_FILE_NOT_FOUND)},
      {"URL:x-vostrel-resource:/trailer.sav", "trailer only"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(read_url(c.url), c.expect) << c.url;
}

// The dynamic-symbol lookup itself: the name is mangled into the symbol,
// the size is not known there.
TEST_F(UrlObjects, ExportedWrappersAreFoundByTheirSymbols)
{
  int size = -1;
  EXPECT_EQ(get_resource_data("/exported.sav", &size), static_cast<void *>(VostrelResource__0x2Fexported_0x2Esav))
      << "is the binary linked with --export-dynamic-symbol=VostrelResource_*?";
  EXPECT_EQ(size, 0);
  size = -1;
  EXPECT_EQ(get_resource_data("/missing", &size), nullptr);
  EXPECT_EQ(size, 0);
}

// Opening for writing is refused before any lookup: the trailer files are
// not even scanned.
TEST_F(UrlObjects, WritingIsRefusedWithoutSearching)
{
  EXPECT_EQ(read_url("URL:x-vostrel-resource:/trailer.sav", VR_FOPEN_WRITE), code(VRIO_E_PERMISSION_ERROR));
  EXPECT_EQ(read_url("URL:x-vostrel-resource:/good.sav", VR_FOPEN_WRITE), code(VRIO_E_PERMISSION_ERROR));
  EXPECT_EQ(eglobal->embedded_resources, nullptr);
  // A name linked nowhere is then looked for in the trailers.
  EXPECT_EQ(read_url("URL:x-vostrel-resource:/missing"), code(VRIO_E_FILE_NOT_FOUND));
  EXPECT_NE(eglobal->embedded_resources, nullptr);
}

TEST_F(UrlObjects, ResourceNamesAreMangledForTheTables)
{
  char *m = vr_ensure_c_name("/trelix.sav");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m, "_0x2Ftrelix_0x2Esav");
  VR_free(m);
  m = vr_ensure_c_name("a-Z 9\xC3\xA9");
  EXPECT_STREQ(m, "a_0x2DZ_0x209_0xC3_0xA9");
  VR_free(m);
}

TEST_F(UrlObjects, ResourceObjects)
{
  url_object *o = create_url_object("URL:x-vostrel-resource:/good.sav");
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(url_object_description(o), "Vostrel Resource URL Object");
  EXPECT_STREQ(url_object_extension(o), ".sav");
  EXPECT_EQ(url_object_open(o, "rw"), nullptr) << "only r and b";
  ASSERT_EQ(url_object_open(o, "rb"), o);
  char buf[64] = {};
  EXPECT_EQ(url_object_read(o, buf, 1, 10), 10u);
  EXPECT_EQ(url_object_read(o, buf + 10, 4, 10), 6u) << "never beyond the payload";
  EXPECT_EQ(std::string(buf), PAYLOAD);
  EXPECT_EQ(url_object_get(o), -1);
  EXPECT_EQ(url_object_close(o), 0);
  url_object_free(o);

  o = create_url_object("URL:x-vostrel-resource:/wide");
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(url_object_open(o, "r"), o);
  EXPECT_EQ(url_object_read(o, buf, 1, sizeof buf), 16u);
  url_object_free(o);

  EXPECT_EQ(create_url_object("URL:x-vostrel-resource:/missing"), nullptr);
  EXPECT_EQ(create_url_object("URL:x-vostrel-resource:/bad"), nullptr);
}

TEST_F(UrlObjects, FileObjectsAndSchemes)
{
  EXPECT_EQ(create_url_object("url:file:/etc/hosts"), nullptr) << "URL: is upper case only";
  EXPECT_EQ(create_url_object("URL:nothing"), nullptr) << "no scheme";
  EXPECT_EQ(create_url_object("URL:http://example"), nullptr) << "no such scheme";
  struct Case {
    const char *text, *url, *extension;
  } cases[] = {
      {"URL:file:relative.txt", "relative.txt", ".txt"},
      {"URL:FILE:/a/app.tar.gz", "/a/app.tar.gz", ".gz"},
      {"URL:file:/a.d/name", "/a.d/name", nullptr},
      {"URL:file:/a/name", "/a/name", nullptr},
  };
  for (const Case &c : cases) {
    url_object *o = create_url_object(c.text);
    ASSERT_NE(o, nullptr) << c.text;
    EXPECT_STREQ(url_object_description(o), "Local file URL Object");
    EXPECT_STREQ(o->url, c.url) << c.text;
    if (c.extension == nullptr) {
      EXPECT_EQ(url_object_extension(o), nullptr) << c.text;
    } else {
      EXPECT_STREQ(url_object_extension(o), c.extension) << c.text;
    }
    url_object_free(o);
  }

  // A file object reads its file; a missing one does not exist.
  const std::string path = scratch.path("data.bin");
  std::ofstream(path, std::ios::binary) << "abc";
  url_object *o = create_url_object(("URL:file:" + path).c_str());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(url_object_exists(o), o);
  ASSERT_EQ(url_object_open(o, "rb"), o);
  char buf[8] = {};
  EXPECT_EQ(url_object_read(o, buf, 1, 8), 3u);
  EXPECT_EQ(url_object_get_errno(o), EIO) << "a short read";
  EXPECT_STREQ(buf, "abc");
  url_object_free(o);
  o = create_url_object(("URL:file:" + scratch.path("none")).c_str());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(url_object_exists(o), nullptr);
  EXPECT_LT(url_object_get_errno(o), 0);
  url_object_free(o);
}

// The access tests take a URL object for read-only data that is never a
// directory; a URL that makes no object is an ordinary (relative) name.
TEST_F(UrlObjects, AccessTestsAnswerForUrlObjects)
{
  const std::string file = scratch.path("data.bin");
  std::ofstream(file, std::ios::binary) << "abc";
  const std::string file_url = "URL:file:" + file, dir_url = "URL:file:" + scratch.dir,
                    missing_url = "URL:file:" + scratch.path("none");
  struct Case {
    std::string path;
    unsigned mode;
    vrio_t_error_code rc;
  } cases[] = {
      {"URL:x-vostrel-resource:/good.sav", 0, VRIO_S_NOERR},
      {"URL:x-vostrel-resource:/good.sav", VRIO_ACCESS_READ | VRIO_ACCESS_REGULAR, VRIO_S_NOERR},
      {"URL:x-vostrel-resource:/good.sav", VRIO_ACCESS_EXECUTE, VRIO_S_NOERR},
      {"URL:x-vostrel-resource:/good.sav", VRIO_ACCESS_DIRECTORY, VRIO_E_FILE_NOT_DIRECTORY},
      {"URL:x-vostrel-resource:/good.sav", VRIO_ACCESS_DIRECTORY | VRIO_ACCESS_WRITE, VRIO_E_FILE_NOT_DIRECTORY},
      {"URL:x-vostrel-resource:/good.sav", VRIO_ACCESS_WRITE, VRIO_E_FILE_ACCESS},
      {"URL:x-vostrel-resource:/good.sav", VRIO_ACCESS_CREATE, VRIO_E_FILE_ACCESS},
      {"URL:x-vostrel-resource:/wide", VRIO_ACCESS_READ, VRIO_S_NOERR},
      // No object: looked for as a file, which does not exist.
      {"URL:x-vostrel-resource:/missing", 0, VRIO_E_FILE_NOT_FOUND},
      {"URL:x-vostrel-resource:/bad", VRIO_ACCESS_READ, VRIO_E_FILE_NOT_FOUND},
      // A file URL answers for its file when it exists.
      {file_url, VRIO_ACCESS_READ | VRIO_ACCESS_REGULAR, VRIO_S_NOERR},
      {file_url, VRIO_ACCESS_WRITE, VRIO_E_FILE_ACCESS},
      {dir_url, VRIO_ACCESS_DIRECTORY, VRIO_E_FILE_NOT_DIRECTORY},
      {missing_url, VRIO_ACCESS_READ, VRIO_E_FILE_NOT_FOUND},
      {missing_url, VRIO_ACCESS_DIRECTORY, VRIO_E_FILE_NOT_DIRECTORY},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vr_test_file_access(c.path.c_str(), c.mode), c.rc) << c.path << " mode " << c.mode;
  EXPECT_EQ(is_readable_file_ienc("URL:x-vostrel-resource:/good.sav"), 1);
  EXPECT_EQ(is_file_ienc("URL:x-vostrel-resource:/good.sav"), 1);
  EXPECT_EQ(is_dir_ienc("URL:x-vostrel-resource:/good.sav"), 0);
  EXPECT_EQ(is_readable_file_ienc("URL:x-vostrel-resource:/missing"), 0);
}

namespace {

TAGGED fresh_var(worker *w)
{
  TAGGED *cell = w->global_top++;
  *cell = PointerToTerm(cell);
  return *cell;
}

} // namespace

// The built-ins the runtime library calls with a URL: $test_file_access/4
// gives the code and its class, $absolute_path/4 leaves a URL that makes
// an object as it is and expands any other text as a relative name.
TEST_F(UrlObjects, FileBuiltinsTakeResourceUrls)
{
  const TAGGED good = init_atom_check("URL:x-vostrel-resource:/good.sav", 0);
  struct Access {
    unsigned mode;
    int code, cls;
  } accesses[] = {{VRIO_ACCESS_READ, 0, 0},
                  {VRIO_ACCESS_DIRECTORY, VRIO_E_FILE_NOT_DIRECTORY, -3},
                  {VRIO_ACCESS_WRITE, VRIO_E_FILE_ACCESS, -3}};
  for (const Access &a : accesses) {
    const TAGGED code = fresh_var(w), cls = fresh_var(w);
    w->term[0] = good;
    w->term[1] = MakeSmall_checked(a.mode);
    w->term[2] = code;
    w->term[3] = cls;
    ASSERT_EQ(prolog_test_file_access(w), 1) << a.mode;
    EXPECT_EQ(deref(code), MakeSmall_checked(a.code)) << a.mode;
    EXPECT_EQ(deref(cls), MakeSmall_checked(a.cls)) << a.mode;
  }

  struct Absolute {
    const char *text;
    std::string expect;
  } absolutes[] = {
      {"URL:x-vostrel-resource:/good.sav", "URL:x-vostrel-resource:/good.sav"},
      {"URL:file:relative.txt", "URL:file:relative.txt"},
      {"URL:x-vostrel-resource:/missing", std::string(vr_cwd_ienc()) + "URL:x-vostrel-resource:/missing"},
  };
  for (const Absolute &a : absolutes) {
    const TAGGED out = fresh_var(w);
    w->term[0] = init_atom_check(a.text, 0);
    w->term[1] = init_atom_check("", 0);
    w->term[2] = MakeSmall_checked(0);
    w->term[3] = out;
    ASSERT_EQ(prolog_absolute_path(w), 1) << a.text;
    ASSERT_TRUE(IsAtom(deref(out))) << a.text;
    EXPECT_EQ(std::string(atom_name(deref(out))), a.expect) << a.text;
  }
}

} // namespace

} // namespace url_objects_test
