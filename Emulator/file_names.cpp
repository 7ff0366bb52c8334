/* file_names.cpp: expanding file names, splitting paths, the runtime's
 * current directory and the file-name built-ins (see file_names.h).
 *
 * Expansion reads the name component by component into a new buffer:
 * the start ("/", "~user", "$VAR" or the base directory) gives the root,
 * "." is dropped, ".." removes the last component and may never climb
 * above the root, repeated "/" count as one.  The result is absolute or
 * there is none.
 *
 * Environment look-ups go through the I/O library's system properties
 * (initialisation options, its own properties, then the process
 * environment).  Engine thread only.
 */
#include "file_names.h"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "atom_text.h"
#include "atoms.h"
#include "chartype.h"
#include "datadefs.h"
#include "file_builtins.h"
#include "initial_atoms.h"
#include "memman.h"
#include "stack_growth.h"
#include "streams.h"
#include "support.h"
#include "terms.h"
#include "unify.h"
#include "url_objects.h"
#include "worker.h"

// Turns file names as users write them into absolute paths, and keeps the runtime's current
// directory in eglobal->cwd_ienc, the base for relative names. The entry points and built-ins
// reach the one parser, expand, either through vr_expand_file_name, which first makes the given
// base absolute, or through vr_expand_file_name_internal, which takes the base as it is. A
// relative name without a base has no expansion while cwd_ienc is null, so init_once_file has to
// come first. Functions returning char * hand over a copy to be freed with VR_free; const char *
// results point into the argument or the global state.
int vr_set_current_dir_default_options = 0;

namespace {

// EXP_ABSOLUTE refuses relative names, EXP_NO_DOLLAR makes a leading "$" an ordinary character and
// EXP_HOME refuses a leading "~". EXP_DIRECTORY ends the result with "/". When only the root is
// left, EXP_ROOT_SLASH accepts "/" and EXP_ROOT_DOT gives "/."; with none of these three the
// expansion fails.
constexpr unsigned EXP_DIRECTORY = 0x1, EXP_ABSOLUTE = 0x2, EXP_NO_DOLLAR = 0x4, EXP_HOME = 0x8,
                   EXP_ROOT_DOT = 0x10, EXP_ROOT_SLASH = 0x20;

// Copies into VR_malloc memory, so that callers can release the result with VR_free; null when the
// allocation fails.
char *vr_strdup(const std::string &s)
{
  auto *out = static_cast<char *>(VR_malloc(s.size() + 1));
  if (out != nullptr)
    std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

/* The value of a system property or environment variable, or "" when it
   is unset. */
std::string property(const char *key, bool *set = nullptr)
{
  char *value = vrio_get_system_property_allocate(key);
  if (set != nullptr)
    *set = value != nullptr;
  std::string s = value != nullptr ? value : "";
  vrio_free(value);
  return s;
}

// Declared ahead because expand and expansion_start call each other for "$VAR". The nested call
// sets EXP_NO_DOLLAR, and a home directory is expanded with EXP_HOME, so neither kind of start can
// nest in itself and the recursion ends.
bool expand(const char *relpath, const char *cwd, unsigned options, std::string *out);

/* The start of an expansion and how much of relpath it consumed. */
bool expansion_start(const char *relpath, const char *cwd, unsigned options, std::string *result,
                     const char **rest)
{
  if (relpath[0] == '/') {
    *result = "/";
    *rest = relpath + 1;
    return true;
  }
  if (relpath[0] == '~') {
    if (options & EXP_HOME)
      return false; /* a home directory that names a home directory */
    const char *end = std::strchr(relpath, '/');
    // For "~ann/x" the user is "ann" and the rest is "/x". A bare "~" leaves the name empty, which
    // is passed on as null and means the current user.
    const std::string user = end != nullptr ? std::string(relpath + 1, end) : std::string(relpath + 1);
    char *home = vr_user_directory(user.empty() ? nullptr : user.c_str(), options);
    if (home == nullptr)
      return false;
    *result = home;
    VR_free(home);
    if (result->empty() || result->back() != '/')
      *result += '/';
    *rest = end != nullptr ? end : relpath + std::strlen(relpath);
    return true;
  }
  if (relpath[0] == '$' && !(options & EXP_NO_DOLLAR)) {
    const char *end = std::strchr(relpath, '/');
    // The variable's name runs up to the next "/" or the end, so "$LIB.d/a" looks up "LIB.d". An
    // empty name, or an unset or empty variable, gives no expansion.
    const std::string name = end != nullptr ? std::string(relpath + 1, end) : std::string(relpath + 1);
    if (name.empty())
      return false;
    const std::string value = property(name.c_str());
    if (value.empty())
      return false;
    // The value is expanded as a directory, so it ends with "/" and the rest can follow: with LIB
    // set to "/usr/lib", "$LIB/a" starts from "/usr/lib/" and becomes "/usr/lib/a". A relative
    // value is resolved against the same cwd.
    if (!expand(value.c_str(), cwd, options | EXP_DIRECTORY | EXP_NO_DOLLAR, result))
      return false;
    *rest = end != nullptr ? end : relpath + std::strlen(relpath);
    return true;
  }
  if (options & EXP_ABSOLUTE)
    return false;
  // A given base is only completed with a final "/", not expanded; if it is not absolute, expand
  // finds no root in it and fails.
  if (cwd != nullptr && cwd[0] != '\0') {
    *result = cwd;
    if (result->back() != '/')
      *result += '/';
  } else {
    // No slash is added here: VR_set_current_dir and init_once_file store cwd_ienc expanded with
    // EXP_DIRECTORY, so it already ends with one. Any new code that sets it must do the same.
    const char *c = eglobal->cwd_ienc;
    if (c == nullptr)
      return false;
    *result = c;
  }
  *rest = relpath;
  return true;
}

// Works on the text alone: the file system is not consulted, so links are not followed and "a/.."
// vanishes whether or not "a" exists. The output is written only on success.
bool expand(const char *relpath, const char *cwd, unsigned options, std::string *out)
{
  std::string result;
  const char *p;
  if (!expansion_start(relpath, cwd, options, &result, &p))
    return false;
  // Measured once, before components are added; this length is the floor below which neither ".."
  // nor the stripping of final slashes may cut.
  const std::size_t root = static_cast<std::size_t>(vr_get_root_len(result.c_str()));
  while (*p != '\0') {
    while (*p == '/')
      p++;
    if (*p == '\0')
      break;
    const char *end = std::strchr(p, '/');
    const std::size_t len = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    const std::string component(p, len);
    p += len;
    if (component == ".")
      continue;
    if (component == "..") {
      /* Drop the last component (the result ends with "/" here). */
      if (result.size() <= root)
        return false;
      // With a root length of 1, "/a/b/" has size 5: cut starts at 4, moves to 3 where the
      // character before it is "/", and "/a/" remains.
      std::size_t cut = result.size() - 1;
      while (cut > root && result[cut - 1] != '/')
        cut--;
      result.resize(cut);
      continue;
    }
    if (!result.empty() && result.back() != '/')
      result += '/';
    result += component;
    // The slash is added only when one follows in the input. A component after this one, including
    // "..", therefore finds the result ending with "/", while a last component stays bare.
    if (*p == '/')
      result += '/';
  }
  // The start was not absolute. Passing this test also means that result is not empty, which the
  // calls of back() below rely on.
  if (root == 0)
    return false;
  // Final slashes of the input are not kept as such: "/a/b/" becomes "/a/b", and gets its slash
  // back only under EXP_DIRECTORY.
  while (result.size() > root && result.back() == '/')
    result.pop_back();
  if (result.back() != '/') {
    if (options & EXP_DIRECTORY)
      result += '/';
  } else if (options & (EXP_DIRECTORY | EXP_ROOT_SLASH)) {
    /* only the root is left */
  } else if (options & EXP_ROOT_DOT) {
    result += '.';
  } else {
    return false;
  }
  *out = result;
  return true;
}

} // namespace

// The base must already be absolute when it is given; a null or empty one means the current
// directory. Null is returned when there is no expansion.
char *vr_expand_file_name_internal(const char *relpath, const char *cwd, unsigned options)
{
  if (relpath == nullptr)
    return nullptr;
  std::string out;
  if (!expand(relpath, cwd, options, &out))
    return nullptr;
  return vr_strdup(out);
}

// Accepts a relative base, which is itself resolved against the current directory: from "/home/",
// base "src" and name "a.pl" give "/home/src/a.pl". A base that cannot be expanded fails the whole
// call, even for an absolute name.
char *vr_expand_file_name(const char *relpath, const char *cwd, unsigned options)
{
  if (cwd == nullptr)
    return vr_expand_file_name_internal(relpath, nullptr, options);
  char *base = vr_expand_file_name_internal(cwd, nullptr, EXP_DIRECTORY);
  if (base == nullptr)
    return nullptr;
  char *result = vr_expand_file_name_internal(relpath, base, options);
  VR_free(base);
  return result;
}

// On failure *abspath is left untouched.
int VR_expand_file_name(const char *relpath, const char *cwd, unsigned options, char **abspath)
{
  char *result = vr_expand_file_name(relpath, cwd, options);
  if (result == nullptr)
    return VRIO_E_ERROR;
  *abspath = result;
  return 0;
}

char *vr_user_directory(const char *username, unsigned options)
{
  std::string dir;
  if (username == nullptr) {
    // HOME takes precedence over the password database for the current user; when it is unset or
    // empty, the look-up by user id below is used.
    dir = property("HOME");
  }
  if (dir.empty()) {
    struct passwd entry, *found = nullptr;
    char buf[1024];
    int rc;
    do
      rc = username != nullptr ? getpwnam_r(username, &entry, buf, sizeof buf, &found)
                               : getpwuid_r(getuid(), &entry, buf, sizeof buf, &found);
    while (rc == EINTR);
    // A zero rc with a null found means that there is no such user, so both have to be tested.
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr)
      return nullptr;
    char *converted = nullptr;
    if (vrio_file_name_from_os_unix(found->pw_dir, &converted, 0) < 0 || converted == nullptr)
      return nullptr;
    dir = converted;
    vrio_free(converted);
  }
  // EXP_HOME makes a HOME value that itself starts with "~" fail here instead of coming back to
  // this function without end.
  return vr_expand_file_name_internal(dir.c_str(), nullptr, options | EXP_DIRECTORY | EXP_NO_DOLLAR | EXP_HOME);
}

// A negative library result counts as no root, so callers see such a path as relative.
int vr_get_root_len(const char *path)
{
  const int n = vrio_path_root_len(path);
  return n < 0 ? 0 : n;
}

// Allocates nothing: the outputs and the returned end point into path and live as long as it does.
// Each output may be null when not wanted. *root is the end of the root, or null for a relative
// path; *filename points at the final NUL when path ends with "/".
const char *vr_split_path(const char *path, const char **root, const char **filename,
                          const char **suffix)
{
  const int root_len = vr_get_root_len(path);
  const char *after_root = path + root_len;
  const char *name = after_root;
  if (const char *slash = std::strrchr(after_root, '/'))
    name = slash + 1;
  // Searched from the last component on, so a dot in a directory name does not count: "/a.b/c" has
  // no suffix, "/a/x.tar.gz" has ".gz". The suffix includes its dot and is null when there is
  // none.
  const char *dot = std::strrchr(name, '.');
  if (root != nullptr)
    *root = root_len > 0 ? after_root : nullptr;
  if (filename != nullptr)
    *filename = name;
  if (suffix != nullptr)
    *suffix = dot;
  return path + std::strlen(path);
}

const char *vr_path_suffix(const char *path)
{
  const char *suffix = nullptr;
  vr_split_path(path, nullptr, nullptr, &suffix);
  return suffix;
}

// Points at the slash that ends the parent directory: for both "/a/b" and "/a/b/" this is the one
// at offset 2. Null for a bare name, and also when that slash would be the first character of
// path, as in "/a", so callers need a case for null.
const char *parent_dir_end(const char *path)
{
  const char *name = nullptr;
  const char *end = vr_split_path(path, nullptr, &name, nullptr);
  if (name == path)
    return nullptr;
  const char *p;
  if (*name == '\0') {
    if (end - path < 2)
      return nullptr;
    // Starts before the final slash, so that "/a/b/" is treated as the directory "b" in "/a/" and
    // not as an empty name in "/a/b/".
    p = end - 2;
  } else {
    p = name - 1;
  }
  while (p > path && *p != '/')
    p--;
  return p > path ? p : nullptr;
}

char *vr_dirname(const char *path)
{
  const char *end = parent_dir_end(path);
  if (end == nullptr)
    return nullptr;
  // One past the slash, so the result keeps it: "/a/b.pl" gives "/a/".
  return vr_strdup(std::string(path, end + 1));
}

// "/a/x.pl" gives "x.pl", or "x" with strip_suffix; a path ending with "/" gives an empty string,
// not null.
char *vr_basename(const char *path, int strip_suffix)
{
  const char *name = nullptr, *suffix = nullptr;
  const char *end = vr_split_path(path, nullptr, &name, &suffix);
  if (strip_suffix && suffix != nullptr)
    end = suffix;
  return vr_strdup(std::string(name, end));
}

// Lends the global string itself, which a later VR_set_current_dir may free; VR_get_current_dir
// gives a copy to keep.
const char *vr_cwd_ienc(void) { return eglobal->cwd_ienc; }

char *VR_get_current_dir(void)
{
  if (eglobal->cwd_ienc == nullptr)
    return nullptr;
  return vr_strdup(eglobal->cwd_ienc);
}

int VR_set_current_dir(const char *dir)
{
  // Bit 1 skips the second vrio_set_working_directory call below; bit 2 skips the replacement of
  // cwd_ienc together with the first call.
  int options = vr_set_current_dir_default_options;
  /* Read from the initialisation options and the library's own
     properties only, never from the process environment. */
  const int allow = vrio_get_boolean_system_property1("VR_ALLOW_CHDIR", -1, VRIO_PROP_NOT_PROCESS);
  // The property overrides bit 1 in both directions; any other value, such as the default -1,
  // leaves the option as it was set.
  if (allow == 1)
    options &= ~1;
  else if (allow == 0)
    options |= 1;
  if (dir == nullptr || !wci_valid_string(dir))
    return VRIO_E_ENCODING_INVALID;
  // Done before the old cwd_ienc is freed: dir may be relative to it, or be the very pointer that
  // vr_cwd_ienc returned.
  char *expanded = vr_expand_file_name(dir, nullptr, EXP_DIRECTORY);
  if (expanded == nullptr)
    return VRIO_E_INVALID_NAME;
  // Tested before anything changes, so a name that is not a directory leaves the current directory
  // as it was.
  if (vrio_test_file_access(expanded, VRIO_ACCESS_DIRECTORY) < 0) {
    VR_free(expanded);
    return VRIO_E_FILE_NOT_DIRECTORY;
  }
  bool changed = false;
  if (!(options & 2)) {
    if (eglobal->cwd_ienc != nullptr)
      VR_free(eglobal->cwd_ienc);
    eglobal->cwd_ienc = expanded;
    // The global now owns the string; clearing the local keeps the VR_free below from releasing
    // it.
    expanded = nullptr;
    changed = true;
    const vrio_t_error_code rc = vrio_set_working_directory(eglobal->cwd_ienc, 1);
    if (rc < 0)
      return rc;
  }
  if (expanded != nullptr)
    VR_free(expanded);
  if (!(options & 1) && eglobal->cwd_ienc != nullptr) {
    const vrio_t_error_code rc = vrio_set_working_directory(eglobal->cwd_ienc, 2);
    // The positive 1 tells that cwd_ienc did change although this last step failed. Callers that
    // test for a negative result take it as success.
    if (rc < 0)
      return changed ? 1 : rc;
  }
  return 0;
}

int init_once_file(void)
{
  init_stream_event_listeners();
  bool set = false;
  const std::string startup = property("VR_STARTUP_DIR", &set);
  char *dir = nullptr;
  if (set && !startup.empty()) {
    // 0xF combines EXP_DIRECTORY, EXP_ABSOLUTE, EXP_NO_DOLLAR and EXP_HOME: no current directory
    // exists yet to resolve against, so only a name starting with "/" is accepted.
    dir = vr_expand_file_name_internal(startup.c_str(), nullptr, 0xF);
    if (dir == nullptr || vrio_test_file_access(dir, VRIO_ACCESS_DIRECTORY) < 0 ||
        VR_set_current_dir(dir) < 0) {
      if (dir != nullptr)
        VR_free(dir);
      return 0;
    }
  } else {
    char *wd = nullptr;
    if (vrio_get_working_directory(&wd, 6) < 0 || wd == nullptr)
      return 0;
    dir = vr_expand_file_name_internal(wd, nullptr, 0xF);
    vrio_free(wd);
    if (dir == nullptr)
      return 0;
  }
  vrio_set_system_property("VR_STARTUP_DIR", dir);
  // VR_set_current_dir may have stored its own copy above; it is freed before dir, still owned
  // here, takes its place.
  if (eglobal->cwd_ienc != nullptr)
    VR_free(eglobal->cwd_ienc);
  eglobal->cwd_ienc = dir;
  char *tmp = nullptr;
  // A missing temporary directory is not an error: VR_TEMP_DIR is simply not set and
  // initialisation still succeeds.
  if (vrio_temp_directory(&tmp, 0) >= 0 && tmp != nullptr) {
    vrio_set_system_property("VR_TEMP_DIR", tmp);
    vrio_free(tmp);
  }
  return 1;
}

void deinit_once_file(void)
{
  if (eglobal->cwd_ienc != nullptr)
    VR_free(eglobal->cwd_ienc);
  // With null here a second call does nothing, and relative names fail to expand instead of
  // reading freed memory.
  eglobal->cwd_ienc = nullptr;
}

char *resolve_argv_execpath(const char *name, const char *envvar)
{
  // A name containing a slash is not searched for; it is returned as given, neither expanded nor
  // tested.
  if (std::strchr(name, '/') != nullptr)
    return vr_strdup(name);
  const std::string path = property(envvar);
  if (path.empty())
    return nullptr;
  std::size_t start = 0;
  // The equality admits the empty element after a final colon, for which substr is still valid.
  // After the last element start is size + 1 and the loop ends: "a:b" has size 3 and is read at 0
  // and 2, then start is 4.
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos)
      colon = path.size();
    std::string element = path.substr(start, colon - start);
    start = colon + 1;
    if (element.empty())
      continue;
    if (element.size() >= 2 && element.compare(element.size() - 2, 2, "//") == 0)
      continue;
    // Removing the slash from "/" would leave an empty element, so "/." is used and the candidate
    // becomes "/./name".
    if (element == "/")
      element = "/.";
    else if (element.back() == '/')
      element.pop_back();
    const std::string candidate = element + "/" + name;
    if (vrio_test_file_access(candidate.c_str(), VRIO_ACCESS_REGULAR) >= 0)
      return vr_strdup(candidate);
  }
  return nullptr;
}

char *librarypath_ienc(const char *suffix)
{
  const char *boot = eglobal->persistent.boot_path_ienc;
  if (boot == nullptr || suffix == nullptr)
    return nullptr;
  /* The boot directory is the installation's "bin/": its parent is the
     installation directory. */
  const std::string text = std::string(boot) + "../" + suffix;
  const std::size_t n = std::strlen(suffix);
  // The boot path must end with "/" for "../" to join it: "/opt/v/bin/" and "library/" give
  // "/opt/v/library/". expand drops a final slash unless told otherwise, so EXP_DIRECTORY is
  // passed when the suffix has one; n > 0 guards the read of its last character.
  return vr_expand_file_name(text.c_str(), nullptr, n > 0 && suffix[n - 1] == '/' ? EXP_DIRECTORY : 0);
}

/* ---- Built-ins ---- */

namespace {

bool unify_text_atom(worker *w, TAGGED where, const char *text)
{
  const TAGGED a = init_atom_check(text, 0);
  return a != 0 && cunify(w, where, a);
}

/* A path given as an atom or a list of atoms joined with "/"; false for
   anything else. */
bool path_text(TAGGED t, std::string *out)
{
  t = deref(t);
  if (IsAtom(t)) {
    *out = atom_name(t);
    return true;
  }
  // A negative length rejects the term before its elements are walked.
  if (list_length(t) < 0)
    return false;
  std::string text;
  bool first = true;
  while (IsList(t)) {
    const TAGGED e = deref(TagToLST(t)[0]);
    if (!IsAtom(e))
      return false;
    // Separators go between elements only, so [usr,lib] gives "usr/lib" with no slash at either
    // end.
    if (!first)
      text += '/';
    text += atom_name(e);
    first = false;
    t = deref(TagToLST(t)[1]);
  }
  if (t != atom_nil)
    return false;
  *out = text;
  return true;
}

} // namespace

int prolog_absolute_path(worker *w)
{
  const TAGGED opts = deref(w->term[2]);
  if (!IsSmall(opts))
    return 0;
  // Bit 1 of the argument asks for a directory name ending with "/", bit 2 accepts the bare root;
  // other bits are ignored. Only an argument that is not a small integer makes the built-in fail
  // here: a bad path or a failed expansion is answered with the empty atom.
  const unsigned options = ((GetSmall(opts) & 1) ? EXP_DIRECTORY : 0) | ((GetSmall(opts) & 2) ? EXP_ROOT_SLASH : 0);
  std::string text;
  if (!path_text(w->term[0], &text))
    return cunify(w, w->term[3], init_atom_check("", 0));
  /* A URL that names something (an embedded resource, a file URL) is
     absolute as it stands. */
  if (url_object *o = create_url_object(text.c_str())) {
    url_object_free(o);
    return unify_text_atom(w, w->term[3], text.c_str());
  }
  const TAGGED relto = deref(w->term[1]);
  std::string base;
  // An empty atom and "." both stand for the current directory, so base stays empty.
  if (IsAtom(relto) && atom_name(relto)[0] != '\0' && std::strcmp(atom_name(relto), ".") != 0) {
    char *expanded = vr_expand_file_name(atom_name(relto), nullptr, EXP_ROOT_SLASH);
    if (expanded != nullptr) {
      /* A file other than a directory: names are relative to its
         directory. */
      if (vr_test_file_access(expanded, 0) >= 0) {
        if (const char *end = parent_dir_end(expanded))
          base.assign(expanded, static_cast<std::size_t>(end + 1 - expanded));
        else
          base = expanded;
      } else {
        base = expanded;
      }
      VR_free(expanded);
    }
  }
  // A base found above is already absolute and goes straight to the internal function, which adds
  // a final slash if it is missing.
  char *result = base.empty() ? vr_expand_file_name(text.c_str(), nullptr, options)
                              : vr_expand_file_name_internal(text.c_str(), base.c_str(), options);
  bool ok = unify_text_atom(w, w->term[3], result != nullptr ? result : "");
  if (result != nullptr)
    VR_free(result);
  return ok;
}

int prolog_directory_path(worker *w)
{
  const TAGGED path = deref(w->term[0]);
  if (!IsAtom(path))
    return 0;
  // Fails, instead of giving an empty directory, where parent_dir_end finds none, as for a bare
  // file name.
  char *dir = vr_dirname(atom_name(path));
  if (dir == nullptr)
    return 0;
  const bool ok = unify_text_atom(w, w->term[1], dir);
  VR_free(dir);
  return ok;
}

int prolog_file_type(worker *w)
{
  const TAGGED path = deref(w->term[0]);
  if (!IsAtom(path))
    return 0;
  VR_stream *s = nullptr;
  if (VR_fopen(atom_name(path), 0, VR_FOPEN_READ | VR_FOPEN_BINARY, &s) < 0)
    return 0;
  unsigned char head[8];
  int n = 0;
  while (n < 8) {
    const int c = vr_get_byte_helper(s, 0);
    if (c < 0)
      break;
    head[n++] = static_cast<unsigned char>(c);
    // Any first byte but "v" already decides the type; only "v" needs all eight bytes for the
    // comparison with "vostrel-". An empty or shorter file falls through to "source".
    if (n == 1 && head[0] != 'v')
      break;
  }
  vr_fclose_internal(s, VR_CLOSE_FORCE);
  const char *type = "source";
  if (n >= 1 && head[0] == '#')
    type = "object";
  else if (n >= 1 && head[0] == 'A')
    type = "ql";
  else if (n == 8 && std::memcmp(head, "vostrel-", 8) == 0)
    type = "object";
  std::string source = atom_name(path);
  if (std::strcmp(type, "source") != 0) {
    const char *suffix = vr_path_suffix(atom_name(path));
    // The suffix points into the atom's text, so the difference is the length to keep: in
    // "/x/foo.vo" it is 6, giving "/x/foo.pl". Without a suffix ".pl" is just appended.
    if (suffix != nullptr)
      source.resize(static_cast<std::size_t>(suffix - atom_name(path)));
    source += ".pl";
  }
  return unify_text_atom(w, w->term[1], type) && unify_text_atom(w, w->term[2], source.c_str());
}

int prolog_split_env_path(worker *w)
{
  const TAGGED var = deref(w->term[0]);
  if (!IsAtom(var))
    return cunify(w, w->term[2], make_integer_term(w, VRIO_E_PARAMETER_ERROR));
  const std::string value = property(atom_name(var));
  std::vector<std::string> dirs;
  std::size_t start = 0;
  // An empty element between colons expands to the current directory, but a final colon adds
  // nothing because start then equals the size. Elements that cannot be expanded are dropped.
  while (start < value.size()) {
    std::size_t colon = value.find(':', start);
    if (colon == std::string::npos)
      colon = value.size();
    const std::string element = value.substr(start, colon - start);
    start = colon + 1;
    if (char *dir = vr_expand_file_name(element.c_str(), nullptr, EXP_DIRECTORY | EXP_NO_DOLLAR)) {
      dirs.push_back(dir);
      VR_free(dir);
    }
  }
  // Two words for each list cell and 128 to spare, so three directories ask for 134. Room is made
  // before building starts, since list and cell are plain C variables that an overflow in between
  // would not know about.
  const std::size_t need = 128 + 2 * dirs.size();
  if (w->heap_warn - w->global_top < static_cast<long>(need))
    call_overflow(w, static_cast<int>(need), 3);
  TAGGED list = atom_nil;
  for (const std::string &d : dirs) {
    const TAGGED a = init_atom_check(d.c_str(), 0);
    if (a == 0)
      continue;
    TAGGED *cell = w->global_top;
    w->global_top += 2;
    cell[0] = a;
    cell[1] = list;
    // Each cell goes in front of the former ones, so the list is in reverse order: "/a:/b" gives
    // ['/b/','/a/'].
    list = MakeLST(cell);
  }
  return cunify(w, w->term[1], list) && cunify(w, w->term[2], MakeSmall_checked(0));
}

int prolog_vostrel_path(worker *w)
{
  const TAGGED suffix = deref(w->term[0]);
  if (!IsAtom(suffix))
    return 0;
  // The path is only composed; whether it exists is not tested.
  char *path = librarypath_ienc(atom_name(suffix));
  if (path == nullptr)
    return 0;
  const bool ok = unify_text_atom(w, w->term[1], path);
  VR_free(path);
  return ok;
}

int prolog_unix_cd(worker *w)
{
  const char *cwd = eglobal->cwd_ienc != nullptr ? eglobal->cwd_ienc : "";
  const TAGGED old = init_atom_check(cwd, 0);
  if (old == 0 || !cunify(w, w->term[0], old))
    return 0;
  // Read after the first argument was unified: when both arguments are the same variable, this is
  // now the old directory, and the call just reports it without changing anything.
  const TAGGED to = deref(w->term[1]);
  if (!IsAtom(to))
    return 0;
  if (to == old)
    return 1;
  // The result 1, a change of cwd_ienc whose last step failed, counts as success too.
  return VR_set_current_dir(atom_name(to)) >= 0;
}

int prolog_set_current_dir_options(worker *w)
{
  if (!cunify(w, w->term[0], MakeSmall_checked(vr_set_current_dir_default_options)))
    return 0;
  // As in prolog_unix_cd, the old value is unified first, so passing one variable twice reads the
  // options and writes the same value back. A negative or other unsuitable value fails and leaves
  // them unchanged.
  const TAGGED to = deref(w->term[1]);
  if (!IsSmall(to) || GetSmall(to) < 0)
    return 0;
  vr_set_current_dir_default_options = GetSmall(to);
  return 1;
}
