/* precompiled.cpp: the manifests of precompiled libraries (see
 * precompiled.h).
 *
 * A manifest is text, one record a line, fields separated by tabs with a
 * path always last:
 *     trelix-precompiled 1
 *     target <TAB> PATH
 *     read <TAB> SIZE <TAB> SECONDS <TAB> NANOSECONDS <TAB> DIGEST <TAB> PATH
 *     load <TAB> MODULE <TAB> PATH
 *     op <TAB> PRIORITY <TAB> TYPE <TAB> NAME
 * The digest (digest_of) covers the file's bytes; it is read only when the
 * time differs (a checkout touches files without changing them).  Any
 * record that cannot be read, or a field holding a line break, makes the
 * manifest unusable: the library is then compiled from its sources.
 */
#include "precompiled.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef TRELIX_PRECOMPILED_DIR
#define TRELIX_PRECOMPILED_DIR ""
#endif

namespace {

constexpr const char *manifest_header = "trelix-precompiled 1";

struct file_stamp {
  long long size = -1;
  long long seconds = 0;
  long long nanoseconds = 0;
};

bool stamp_of(const std::string &path, file_stamp *s)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  s->size = static_cast<long long>(st.st_size);
  s->seconds = static_cast<long long>(st.st_mtim.tv_sec);
  s->nanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
  return true;
}

/* A digest of a file's bytes: two lanes over its 4-byte words (the last
   one padded with zeros), each step a bijection of the lane, so that any
   one word changed changes the digest; cheap on the 32-bit target. */
bool digest_of(const std::string &path, std::uint64_t *digest)
{
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return false;
  std::uint32_t a = 0x811c9dc5u, b = 0x01000193u;
  std::uint32_t words[4096];
  std::size_t total = 0;
  for (;;) {
    const std::size_t n = std::fread(words, 1, sizeof words, f);
    total += n;
    if (n % 8 != 0)
      std::memset(reinterpret_cast<char *>(words) + n, 0, 8 - n % 8);
    /* Four steps of each lane a turn (start-up digests the runtime's state
       and each precompiled library's on every run: the loop's own count
       and test were a fifth of it at two). */
    const std::size_t pairs = (n + 7) / 8;
    std::size_t i = 0;
    for (; i + 4 <= pairs; i += 4) {
      const std::uint32_t *p = words + 2 * i;
      a = (a ^ p[0]) * 0x9e3779b1u;
      b = (b ^ p[1]) * 0x85ebca77u;
      a = (a ^ p[2]) * 0x9e3779b1u;
      b = (b ^ p[3]) * 0x85ebca77u;
      a = (a ^ p[4]) * 0x9e3779b1u;
      b = (b ^ p[5]) * 0x85ebca77u;
      a = (a ^ p[6]) * 0x9e3779b1u;
      b = (b ^ p[7]) * 0x85ebca77u;
    }
    for (; i < pairs; i++) {
      a = (a ^ words[2 * i]) * 0x9e3779b1u;
      b = (b ^ words[2 * i + 1]) * 0x85ebca77u;
    }
    if (n < sizeof words)
      break;
  }
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  a ^= static_cast<std::uint32_t>(total);
  *digest = (static_cast<std::uint64_t>(a) << 32) | b;
  return ok;
}

/* Splits a line at its first n tabs: n + 1 fields, the last one the rest
   of the line. */
bool fields(const std::string &line, std::size_t n, std::vector<std::string> *out)
{
  out->clear();
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; i++) {
    const std::size_t tab = line.find('\t', from);
    if (tab == std::string::npos)
      return false;
    out->push_back(line.substr(from, tab - from));
    from = tab + 1;
  }
  out->push_back(line.substr(from));
  return true;
}

bool number(const std::string &text, long long *value)
{
  if (text.empty())
    return false;
  char *end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 10);
  return end != nullptr && *end == '\0';
}

bool one_line(const std::string &text) { return text.find('\n') == std::string::npos; }

} // namespace

std::string precompiled_dir(void)
{
  const char *dir = std::getenv("TRELIX_PRECOMPILED_DIR");
  return dir != nullptr ? std::string(dir) : std::string(TRELIX_PRECOMPILED_DIR);
}

bool precompiled_write_manifest(const std::string &dir, const std::string &name, const precompiled_manifest &m)
{
  std::ostringstream out;
  out << manifest_header << '\n';
  if (!one_line(m.target))
    return false;
  out << "target\t" << m.target << '\n';
  for (const std::string &f : m.files_read) {
    file_stamp s;
    std::uint64_t digest = 0;
    if (!one_line(f) || !stamp_of(f, &s) || !digest_of(f, &digest))
      return false;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    out << "read\t" << s.size << '\t' << s.seconds << '\t' << s.nanoseconds << '\t' << hex << '\t' << f << '\n';
  }
  for (const auto &[file, module] : m.loads) {
    if (!one_line(file) || !one_line(module) || module.find('\t') != std::string::npos)
      return false;
    out << "load\t" << module << '\t' << file << '\n';
  }
  for (const precompiled_op &op : m.ops) {
    if (!one_line(op.name) || op.type.find_first_of("\t\n") != std::string::npos)
      return false;
    out << "op\t" << op.priority << '\t' << op.type << '\t' << op.name << '\n';
  }
  /* Written beside the target and renamed over it, so a reader never
     sees half a manifest. */
  const std::string path = dir + "/" + name + ".stamp";
  const std::string temp = path + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << out.str();
    f.close();
    if (!f) {
      std::remove(temp.c_str());
      return false;
    }
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool precompiled_lookup(const std::string &name, const std::string &target, precompiled_manifest *m,
                        std::string *state)
{
  const std::string dir = precompiled_dir();
  if (dir.empty())
    return false;
  std::ifstream in(dir + "/" + name + ".stamp", std::ios::binary);
  if (!in)
    return false;
  std::string line;
  if (!std::getline(in, line) || line != manifest_header)
    return false;
  *m = precompiled_manifest{};
  std::vector<std::string> f;
  while (std::getline(in, line)) {
    const std::string kind = line.substr(0, line.find('\t'));
    if (kind == "target") {
      if (!fields(line, 1, &f))
        return false;
      m->target = f[1];
    } else if (kind == "read") {
      long long size, seconds, nanoseconds;
      if (!fields(line, 5, &f) || !number(f[1], &size) || !number(f[2], &seconds) || !number(f[3], &nanoseconds))
        return false;
      file_stamp now;
      if (!stamp_of(f[5], &now) || now.size != size)
        return false;
      if (now.seconds != seconds || now.nanoseconds != nanoseconds) {
        std::uint64_t digest = 0;
        char hex[17];
        if (!digest_of(f[5], &digest))
          return false;
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
        if (f[4] != hex)
          return false;
      }
      m->files_read.push_back(f[5]);
    } else if (kind == "load") {
      if (!fields(line, 2, &f))
        return false;
      m->loads.emplace_back(f[2], f[1]);
    } else if (kind == "op") {
      long long priority;
      if (!fields(line, 3, &f) || !number(f[1], &priority))
        return false;
      m->ops.push_back({static_cast<int>(priority), f[2], f[3]});
    } else {
      return false;
    }
  }
  if (m->target != target || m->files_read.empty())
    return false;
  bool loads_target = false;
  for (const auto &l : m->loads)
    loads_target = loads_target || l.first == target;
  if (!loads_target)
    return false;
  *state = dir + "/" + name + ".sav";
  struct stat st;
  return stat(state->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool state_stamp_write(const std::string &state)
{
  file_stamp s;
  std::uint64_t digest = 0;
  if (!stamp_of(state, &s) || !digest_of(state, &digest))
    return false;
  const std::string path = state + ".digest";
  const std::string temp = path + ".tmp";
  std::FILE *f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr)
    return false;
  const bool written = std::fprintf(f, "%lld %016llx\n", s.size, static_cast<unsigned long long>(digest)) > 0;
  if (std::fclose(f) != 0 || !written) {
    std::remove(temp.c_str());
    return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool state_unchanged(const std::string &state)
{
  std::FILE *f = std::fopen((state + ".digest").c_str(), "rb");
  if (f == nullptr)
    return false;
  long long size = -1;
  unsigned long long recorded = 0;
  const bool read = std::fscanf(f, "%lld %llx", &size, &recorded) == 2;
  std::fclose(f);
  file_stamp s;
  std::uint64_t digest = 0;
  return read && stamp_of(state, &s) && s.size == size && digest_of(state, &digest) && digest == recorded;
}
