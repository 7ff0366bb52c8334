/* vrio_file.cpp: file status, access tests, directory listings, renaming,
 * deleting and truncating, the working and temporary directories, user and group names,
 * and the descriptor services the layers use.
 *
 * Strings cross to the system unchanged (UTF-8 both ways); a system
 * string that is not UTF-8 is refused, or read as ISO-8859-1 where the
 * caller asks.  Every descriptor made here (and by the events' self-pipes)
 * is moved above the standard descriptors: when the process starts with
 * 0, 1 or 2 closed, a pipe or file of the library that took that number
 * would receive what is written to "standard output".
 */
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vostrel/vrio.h"
#include "vostrel/vrio_file.h"
#include "vrio_internal.h"

// Thin wrappers around POSIX calls that turn errno into the library's codes: negative is failure,
// zero or above success, and a system call interrupted by a signal is generally retried. Many of
// the plainly named functions only forward to a _unix twin that does the work. Results handed out
// as strings are normally fresh vrio_alloc copies, so buffers owned by the system or C library can
// be released before returning. Two kinds of state outlive a call: this cached working directory,
// which vrio_init_file fills or clears and vrio_set_working_directory replaces, and the listing
// records that run from open through read and name to close.
static char *cached_dir;

// Reads errno, so it must run before a close, free or other call that could overwrite it.
static vrio_t_error_code os_error(vrio_t_error_code default_code)
{
  return vrio_map_unix_error(errno, default_code);
}

// Takes a length rather than relying on a terminator, so it can copy the front part of a string,
// as the parent-directory test does. The result is terminated, and is null when memory runs out.
static char *copy_of(const char *s, size_t n)
{
  char *copy = static_cast<char *>(vrio_alloc(n + 1));
  if (copy != nullptr) {
    std::memcpy(copy, s, n);
    copy[n] = '\0';
  }
  return copy;
}

/* Strings. */

vrio_t_error_code vrio_from_os_unix(const char *bytes, size_t size, char **putf8,
                                    size_t *putf8_size, vrio_t_bits options)
{
  // Option bits here: 1 hands back the input pointer itself when it is already legal UTF-8, 2 is
  // refused, 4 allows the ISO-8859-1 reading. With bit 1 the caller must compare the pointers to
  // learn whether there is anything to free.
  if (options & 2)
    return VRIO_E_NOT_SUPPORTED;
  auto *u = reinterpret_cast<const unsigned char *>(bytes);
  if (vrio_is_legal_utf8_string(u, size, 0) >= 0) {
    char *result = (options & 1) ? const_cast<char *>(bytes) : copy_of(bytes, size);
    if (result == nullptr)
      return VRIO_E_OUT_OF_MEMORY;
    *putf8 = result;
    if (putf8_size != nullptr)
      *putf8_size = size;
    return VRIO_S_NOERR;
  }
  if (!(options & 4))
    return VRIO_E_ENCODING_INVALID;
  // Each byte from 0x80 up becomes two in UTF-8, so counting them first gives the exact size, with
  // one more for the terminator.
  size_t high = 0;
  for (size_t i = 0; i < size; ++i)
    high += u[i] >= 0x80;
  char *result = static_cast<char *>(vrio_alloc(size + high + 1));
  if (result == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) {
    if (u[i] < 0x80) {
      result[n++] = static_cast<char>(u[i]);
    } else {
      // A Latin-1 byte is its own code point, so two bytes suffice: 0xE9 gives 0xC0 | 3 = 0xC3,
      // then 0x80 | 0x29 = 0xA9.
      result[n++] = static_cast<char>(0xC0 | (u[i] >> 6));
      result[n++] = static_cast<char>(0x80 | (u[i] & 0x3F));
    }
  }
  result[n] = '\0';
  *putf8 = result;
  if (putf8_size != nullptr)
    *putf8_size = n;
  // A positive code is still success; it tells the caller that the text was converted and is newly
  // allocated, even if bit 1 was given.
  return static_cast<vrio_t_error_code>(1);
}

vrio_t_error_code vrio_file_name_from_os_unix(const char *os_name, char **putf8_name,
                                              vrio_t_bits options)
{
  return vrio_from_os_unix(os_name, std::strlen(os_name), putf8_name, nullptr, options);
}

// With bit 1 the result is the argument itself, cast to non-const; it then shares the argument's
// lifetime and must not be freed separately.
vrio_t_error_code vrio_file_name_for_os_unix(const char *utf8_name, char **pos_name,
                                             vrio_t_bits options)
{
  char *name = (options & 1) ? const_cast<char *>(utf8_name)
                             : copy_of(utf8_name, std::strlen(utf8_name));
  if (name == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  *pos_name = name;
  return VRIO_S_NOERR;
}

vrio_t_error_code vrio_unix_default_charset(char **pname)
{
  const char *name = nl_langinfo(CODESET);
  if (name == nullptr || *name == '\0') {
    // Without a codeset name, the part of the locale name after its last dot serves: "de_DE.UTF-8"
    // gives "UTF-8", while a name without a dot is returned whole.
    const char *locale = setlocale(LC_CTYPE, nullptr);
    if (locale == nullptr)
      return VRIO_E_NOT_FOUND;
    if (*locale == '\0' || *locale == '/')
      return VRIO_E_NOT_SUPPORTED;
    const char *dot = std::strrchr(locale, '.');
    name = dot != nullptr ? dot + 1 : locale;
  }
  char *copy = copy_of(name, std::strlen(name));
  if (copy == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  *pname = copy;
  return VRIO_S_NOERR;
}

/* Descriptors. */

vrio_t_error_code vrio_unix_fd_above_standard(int fd, int *pfd)
{
  // Takes over fd: a low descriptor is closed whether or not the duplication worked, so after a
  // failure the caller must not close it again. Numbers above 2 pass through untouched.
  if (fd > STDERR_FILENO) {
    *pfd = fd;
    return VRIO_S_NOERR;
  }
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  // The error is taken before close, which may change errno.
  vrio_t_error_code rc = moved < 0 ? os_error(VRIO_E_OS_ERROR) : VRIO_S_NOERR;
  close(fd);
  if (rc >= 0)
    *pfd = moved;
  return rc;
}

// Replaces just the flag bits named in mask with those of value and keeps the rest: mask and value
// both FD_CLOEXEC set the flag, value 0 clears it.
vrio_t_error_code vrio_unix_SETFD(int fd, int mask, int value)
{
  int flags = fcntl(fd, F_GETFD);
  if (flags == -1 || fcntl(fd, F_SETFD, (flags & ~mask) | (value & mask)) == -1)
    return os_error(VRIO_E_OS_ERROR);
  return VRIO_S_NOERR;
}

vrio_t_error_code vrio_unix_open_file(const char *path, int flags, int mode, int *pfd)
{
  int fd;
  do
    fd = open(path, flags, mode);
  while (fd == -1 && errno == EINTR);
  if (fd == -1)
    return os_error(VRIO_E_OPEN_ERROR);
  vrio_t_error_code rc = vrio_unix_SETFD(fd, FD_CLOEXEC, FD_CLOEXEC);
  // The two failure paths differ on purpose: vrio_unix_fd_above_standard has already closed the
  // descriptor when it fails, while a failed SETFD leaves it open for the close below.
  if (rc >= 0)
    rc = vrio_unix_fd_above_standard(fd, &fd);
  else
    close(fd);
  if (rc < 0)
    return rc;
  *pfd = fd;
  return VRIO_S_NOERR;
}

// Seeks by zero from the current offset, which reports the position without moving it. Pipes,
// sockets and the like have none and give an error, which vrio_fd_stream_positions treats as
// position 0.
vrio_t_error_code vrio_unix_file_pos(int fd, vrio_t_offset *ppos)
{
  off_t pos;
  do
    pos = lseek(fd, 0, SEEK_CUR);
  while (pos == -1 && errno == EINTR);
  if (pos == -1)
    return os_error(VRIO_E_SEEK_ERROR);
  *ppos = pos;
  return VRIO_S_NOERR;
}

vrio_t_error_code vrio_unix_file_size(int fd, vrio_t_offset *psize)
{
  struct stat st;
  int r;
  do
    r = fstat(fd, &st);
  while (r == -1 && errno == EINTR);
  if (r == -1)
    return os_error(VRIO_E_OS_ERROR);
  // st_size is a byte count of contents for regular files, so other kinds are refused rather than
  // given a misleading size.
  if (!S_ISREG(st.st_mode))
    return VRIO_E_NOT_SUPPORTED;
  *psize = st.st_size;
  return VRIO_S_NOERR;
}

int vrio_unix_device_type(int fd)
{
  if (fd == -1)
    return VRIO_DEVICE_TYPE_ILLEGAL;
  // Terminals are asked for first because they are character devices too, and the S_ISCHR test
  // below would claim them.
  if (isatty(fd))
    return VRIO_DEVICE_TYPE_TTY;
  struct stat st;
  int r;
  do
    r = fstat(fd, &st);
  while (r == -1 && errno == EINTR);
  if (r == -1)
    return VRIO_DEVICE_TYPE_ILLEGAL;
  if (S_ISFIFO(st.st_mode))
    return VRIO_DEVICE_TYPE_FIFO;
  if (S_ISCHR(st.st_mode))
    return VRIO_DEVICE_TYPE_CHARACTER;
  if (S_ISDIR(st.st_mode))
    return VRIO_DEVICE_TYPE_DIRECTORY;
  if (S_ISBLK(st.st_mode))
    return VRIO_DEVICE_TYPE_BLOCK;
  if (S_ISREG(st.st_mode))
    return VRIO_DEVICE_TYPE_FILE;
  if (S_ISLNK(st.st_mode))
    return VRIO_DEVICE_TYPE_LINK;
  if (S_ISSOCK(st.st_mode))
    return VRIO_DEVICE_TYPE_SOCKET;
  return VRIO_DEVICE_TYPE_UNKNOWN;
}

vrio_t_error_code vrio_os_file_handle_close_unix(int fd, vrio_t_bits options)
{
  // Bit 1 ignores errors and, for a socket, also asks for the abortive close; bit 2 keeps the
  // orderly close even then. The linger setting must be made before close to have an effect.
  bool ignore_errors = (options & 1) != 0;
  if (!(options & 2) && ignore_errors && vrio_unix_device_type(fd) == VRIO_DEVICE_TYPE_SOCKET) {
    /* An abortive close of a socket resets the connection. */
    struct linger off = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  }
  /* After EINTR the descriptor is closed all the same (Linux). */
  if (close(fd) == -1 && errno != EINTR && !ignore_errors)
    return os_error(VRIO_E_CLOSE_ERROR);
  return VRIO_S_NOERR;
}

/* Streams over descriptors: what both descriptor layers check and how
   both open a file by name. */

vrio_t_error_code vrio_fd_stream_checks(int fd, vrio_t_bits options, int *pstatus,
                                        vrio_t_device_type *ptype)
{
  if (fd == -1 || !(options & (VRIO_FD_READ | VRIO_FD_WRITE)))
    return VRIO_E_PARAMETER_ERROR;
  int status = fcntl(fd, F_GETFL);
  if (status == -1)
    return os_error(VRIO_E_OPEN_ERROR);
  // The access mode is a value, not a set of bits: O_RDONLY is 0 on Linux, so it can only be
  // recognised by comparing the masked field.
  int access = status & O_ACCMODE;
  if ((options & VRIO_FD_READ) && access != O_RDONLY && access != O_RDWR)
    return VRIO_E_NOT_READ;
  if ((options & VRIO_FD_WRITE) && access != O_WRONLY && access != O_RDWR)
    return VRIO_E_NOT_WRITE;
  // The type and the status flags go back to the caller only when all checks pass; the status is
  // what vrio_fd_stream_positions later needs to see O_APPEND.
  auto type = static_cast<vrio_t_device_type>(vrio_unix_device_type(fd));
  switch (type) {
  case VRIO_DEVICE_TYPE_FILE:
  case VRIO_DEVICE_TYPE_TTY:
  case VRIO_DEVICE_TYPE_FIFO:
  case VRIO_DEVICE_TYPE_CHARACTER:
  case VRIO_DEVICE_TYPE_SOCKET:
    break;
  case VRIO_DEVICE_TYPE_DIRECTORY:
  case VRIO_DEVICE_TYPE_LINK:
    return VRIO_E_NOT_SUPPORTED;
  case VRIO_DEVICE_TYPE_BLOCK:
    return VRIO_E_NOT_IMPLEMENTED;
  case VRIO_DEVICE_TYPE_ILLEGAL:
    return VRIO_E_OPEN_ERROR;
  default:
    return VRIO_E_IMPOSSIBLE_ERROR;
  }
  *pstatus = status;
  *ptype = type;
  return VRIO_S_NOERR;
}

vrio_t_error_code vrio_fd_stream_positions(int fd, vrio_t_bits options, int status,
                                           vrio_t_offset *pread_pos, vrio_t_offset *pwrite_pos)
{
  vrio_t_offset read_pos = 0, write_pos = 0;
  bool appending = (options & VRIO_FD_WRITE) && (status & O_APPEND);
  // A sequential stream uses the descriptor's own offset, so counting starts there. Opening a
  // 100-byte file for appending gives a read position of 0 and a write position of 100.
  if (options & VRIO_FD_SEQUENTIAL) {
    if (vrio_unix_file_pos(fd, &read_pos) < 0)
      read_pos = 0;
    write_pos = read_pos;
    /* Appending: every write lands at the end, so positions count from
       the size the file had. */
    if (appending && vrio_unix_file_size(fd, &write_pos) < 0)
      write_pos = read_pos;
  } else {
    if (appending)
      return VRIO_E_PARAMETER_ERROR; /* positioned writes would ignore O_APPEND */
    // Streams that are not sequential start both positions at 0, whatever the descriptor's offset
    // is; only this option moves the write position to the end.
    if ((options & VRIO_FD_WRITE_AT_END) && vrio_unix_file_size(fd, &write_pos) < 0)
      write_pos = 0;
  }
  *pread_pos = read_pos;
  *pwrite_pos = write_pos;
  return VRIO_S_NOERR;
}

/* Appending streams open with O_APPEND and write at the descriptor's own
   offset: every write then lands at the end, whoever else appends. */
vrio_t_error_code vrio_open_file_stream(const vrio_t_funcs *funcs, VRIO *s, vrio_t_arglist args,
                                        vrio_t_bits options, vrio_t_fd_stream_maker make)
{
  const char *path;
  if (vrio_get_arg_string(args, "pathname", &path) < 0)
    return VRIO_E_NOT_FOUND;
  bool read = options & VRIO_OPEN_FILE_READ, write = options & VRIO_OPEN_FILE_WRITE;
  bool append = options & VRIO_OPEN_FILE_APPEND;
  // The read and write bits are carried over by value, so both option sets must use the same bits
  // for them.
  vrio_t_bits fd_options = options & (VRIO_FD_READ | VRIO_FD_WRITE);
  int flags;
  if (!read && !write)
    return VRIO_E_PARAMETER_ERROR;
  // What each combination does to the file: reading alone never creates it; reading and writing
  // creates it if missing but keeps its contents; writing alone empties it; appending keeps the
  // contents and cannot be combined with reading. O_NOCTTY keeps an opened terminal from becoming
  // the process's controlling one.
  if (!write) {
    flags = O_RDONLY | O_NOCTTY;
  } else if (read) {
    if (append)
      return VRIO_E_PARAMETER_ERROR;
    flags = O_RDWR | O_CREAT | O_NOCTTY;
  } else if (append) {
    flags = O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY;
    fd_options |= VRIO_FD_WRITE_AT_END | VRIO_FD_SEQUENTIAL;
  } else {
    flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY;
  }
  // O_EXCL is defined only together with O_CREAT, which each of the writing branches sets; for a
  // stream that only reads, the option is ignored.
  if (write && (options & VRIO_OPEN_FILE_EXCLUSIVE))
    flags |= O_EXCL;
  int fd;
  vrio_t_error_code rc = vrio_unix_open_file(path, flags, 0666, &fd);
  if (rc < 0)
    return rc;
  // On success the stream has the descriptor; on failure it is closed here, so a maker that fails
  // must leave it open.
  rc = make(funcs, s, fd, fd_options);
  if (rc < 0)
    close(fd);
  return rc;
}

/* File status. */

static int stat_path(const char *path, struct stat *st)
{
  int r;
  do
    r = stat(path, st);
  while (r == -1 && errno == EINTR);
  return r;
}

// The first class that matches decides, as in the system's own permission check: an owner is
// judged by the owner bits even where group or others are allowed more. Effective ids are used,
// then the supplementary groups.
vrio_t_unix_access_class vrio_unix_access_class(vrio_t_uid owner, vrio_t_gid group)
{
  if (geteuid() == owner)
    return VRIO_UNIX_ACCESS_CLASS_OWNER;
  if (getegid() == group)
    return VRIO_UNIX_ACCESS_CLASS_GROUP;
  // A size of 0 asks just for the number of groups. If the second call fails, n is -1 and the loop
  // does not run.
  int n = getgroups(0, nullptr);
  if (n > 0) {
    gid_t *groups = static_cast<gid_t *>(vrio_alloc(static_cast<size_t>(n) * sizeof(gid_t)));
    if (groups != nullptr) {
      n = getgroups(n, groups);
      bool member = false;
      for (int i = 0; i < n && !member; ++i)
        member = groups[i] == group;
      vrio_free(groups);
      if (member)
        return VRIO_UNIX_ACCESS_CLASS_GROUP;
    }
  }
  return VRIO_UNIX_ACCESS_CLASS_OTHER;
}

/* The library's mode bits of a system mode: read, write and execute (a
   file) or search (a directory) for owner, group (<< 4), others (<< 8). */
static vrio_t_bits mode_bits(mode_t mode)
{
  // Search and execute share one system bit; the file's kind decides which of the two library bits
  // it becomes.
  vrio_t_bits x = S_ISDIR(mode) ? VRIO_MODE_SEARCH : VRIO_MODE_EXECUTE;
  vrio_t_bits bits = 0;
  const mode_t rwx[3][3] = {{S_IRUSR, S_IWUSR, S_IXUSR},
                            {S_IRGRP, S_IWGRP, S_IXGRP},
                            {S_IROTH, S_IWOTH, S_IXOTH}};
  for (int who = 0; who < 3; ++who) {
    vrio_t_bits mine = ((mode & rwx[who][0]) ? VRIO_MODE_READ : 0) |
                       ((mode & rwx[who][1]) ? VRIO_MODE_WRITE : 0) |
                       ((mode & rwx[who][2]) ? x : 0);
    // Each class takes four bits. Mode 0640 on a file gives read and write in the lowest four,
    // read in the next four and nothing for others.
    bits |= mine << (4 * who);
  }
  return bits;
}

/* The bits of the process's class, shifted down to the owner's place. */
static vrio_t_bits class_bits(const struct stat &st)
{
  vrio_t_unix_access_class c = vrio_unix_access_class(st.st_uid, st.st_gid);
  // Relies on the class constants being consecutive in the order owner, group, others. For a group
  // member the shift is 4, so with mode 0640 only the read bit remains.
  return (mode_bits(st.st_mode) >> (4 * (c - VRIO_UNIX_ACCESS_CLASS_OWNER))) & 0xF;
}

// Follows symbolic links, so the record describes the target. The directory conditions are checked
// before info is looked at, and a null info turns the call into a pure test. Otherwise the record
// is cleared first, so one that still has deiniters must go through vrio_stat_deinit before it is
// reused.
vrio_t_error_code vrio_stat_unix(const char *path, vrio_t_stat *info, vrio_t_bits options)
{
  struct stat st;
  if (stat_path(path, &st) == -1)
    return os_error(VRIO_E_FILE_NOT_FOUND);
  bool directory = S_ISDIR(st.st_mode);
  if ((options & VRIO_STAT_MUST_BE_DIRECTORY) && !directory)
    return VRIO_E_FILE_NOT_DIRECTORY;
  if ((options & VRIO_STAT_MUST_NOT_BE_DIRECTORY) && directory)
    return VRIO_E_FILE_IS_DIRECTORY;
  if (info == nullptr)
    return VRIO_S_NOERR;
  *info = vrio_t_stat{};
  if (options & VRIO_STAT_MODE)
    info->mode = mode_bits(st.st_mode);
  if (options & VRIO_STAT_PROCESS_MODE) {
    vrio_t_bits mine = class_bits(st);
    // These bits are added to the same field as the owner, group and others bits, so either or
    // both sets can be asked for.
    info->mode |= ((mine & VRIO_MODE_READ) ? VRIO_MODE_PROCESS_READ : 0) |
                  ((mine & VRIO_MODE_WRITE) ? VRIO_MODE_PROCESS_WRITE : 0) |
                  ((mine & VRIO_MODE_EXECUTE) ? VRIO_MODE_PROCESS_EXECUTE : 0) |
                  ((mine & VRIO_MODE_SEARCH) ? VRIO_MODE_PROCESS_SEARCH : 0);
  }
  if ((options & VRIO_STAT_TYPE) && directory)
    info->type = 1;
  if (options & VRIO_STAT_TIMES) {
    info->access_time = st.st_atime;
    info->modify_time = st.st_mtime;
    // Filled from st_ctime, which on Unix is the time of the last status change.
    info->create_time = st.st_ctime;
  }
  if (options & VRIO_STAT_SIZE)
    info->size = static_cast<uint64_t>(st.st_size);
  if (options & VRIO_STAT_OWNER)
    info->owner = st.st_uid;
  if (options & VRIO_STAT_GROUP)
    info->group = st.st_gid;
  return VRIO_S_NOERR;
}

vrio_t_error_code vrio_stat(const char *path, vrio_t_stat *info, vrio_t_bits options)
{
  return vrio_stat_unix(path, info, options);
}

/* An entry makes the record one that vrio_stat_deinit cleans up. */
vrio_t_error_code vrio_stat_add_deiniter(vrio_t_stat *info, vrio_t_stat_deinit_fun fun,
                                         void *cookie)
{
  // The record must have been initialised, since its pointer and count are used as they stand. If
  // no memory is available, none of its fields change.
  auto *grown = static_cast<vrio_t_stat_deiniter *>(
      vrio_realloc(info->deiniters, (info->deiniters_count + 1) * sizeof(vrio_t_stat_deiniter)));
  if (grown == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  grown[info->deiniters_count++] = vrio_t_stat_deiniter{fun, cookie};
  info->deiniters = grown;
  info->flags |= VRIO_STAT_HAS_DEINITERS;
  return VRIO_S_NOERR;
}

// Runs the deiniters in the order they were added, then resets the fields so that a second call
// does nothing. The record itself is not freed.
void vrio_stat_deinit(vrio_t_stat *info)
{
  if (info == nullptr)
    return;
  if (info->flags & VRIO_STAT_HAS_DEINITERS) {
    for (size_t i = 0; i < info->deiniters_count; ++i)
      info->deiniters[i].fun(info, info->deiniters[i].cookie);
    vrio_free(info->deiniters);
    info->deiniters = nullptr;
    info->deiniters_count = 0;
  }
  info->flags = 0;
}

/* Access tests. */

/* `wanted` (owner-place bits) against the process's class bits. */
static vrio_t_error_code test_bits(const struct stat &st, vrio_t_bits wanted)
{
  // Asking for nothing succeeds without looking up the process's groups.
  if (wanted == 0)
    return VRIO_S_NOERR;
  return (class_bits(st) & wanted) == wanted ? VRIO_S_NOERR : VRIO_E_FILE_ACCESS;
}

vrio_t_error_code vrio_unix_test_file_access(const char *path, vrio_t_bits options)
{
  struct stat st;
  if (stat_path(path, &st) == 0) {
    bool directory = S_ISDIR(st.st_mode);
    if (directory && !(options & VRIO_ACCESS_DIRECTORY))
      return VRIO_E_FILE_IS_DIRECTORY;
    if (!directory && (options & VRIO_ACCESS_DIRECTORY))
      return VRIO_E_FILE_NOT_DIRECTORY;
    if ((options & VRIO_ACCESS_REGULAR) && !S_ISREG(st.st_mode))
      return VRIO_E_FILE_ACCESS;
    // Creating over an existing file means writing to it, so the test becomes one for write
    // permission.
    if (options & VRIO_ACCESS_CREATE)
      options |= VRIO_ACCESS_WRITE;
    vrio_t_bits wanted = ((options & VRIO_ACCESS_WRITE) ? VRIO_MODE_WRITE : 0) |
                         ((options & VRIO_ACCESS_READ) ? VRIO_MODE_READ : 0);
    // Execute applies only to files and search only to directories; the one that does not fit is
    // ignored rather than refused.
    if ((options & VRIO_ACCESS_EXECUTE) && !directory)
      wanted |= VRIO_MODE_EXECUTE;
    if ((options & VRIO_ACCESS_SEARCH) && directory)
      wanted |= VRIO_MODE_SEARCH;
    return test_bits(st, wanted);
  }
  // Saved at once, because the decisions below depend on why stat failed. Only ENOENT leaves open
  // the question whether the file could be created; for other errors, such as a denied path, the
  // error itself is returned.
  int e = errno;
  if (options & VRIO_ACCESS_REGULAR)
    return VRIO_E_FILE_NOT_FOUND;
  if (!(options & VRIO_ACCESS_CREATE) || e != ENOENT)
    return vrio_map_unix_error(e, VRIO_E_FILE_NOT_FOUND);
  /* Could it be created?  Its directory must exist and be writable. */
  size_t len = std::strlen(path);
  if (len > 0 && path[len - 1] == '/')
    --len;
  // Cuts the last component but keeps the slash before it: "/tmp/new" has length 8 and cut stops
  // at 5, leaving "/tmp/".
  size_t cut = len;
  while (cut > 0 && path[cut - 1] != '/')
    --cut;
  if (cut == 0)
    return VRIO_E_FILE_NOT_FOUND;
  char *parent = copy_of(path, cut);
  if (parent == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  int r = stat_path(parent, &st);
  // Kept before vrio_free, which could overwrite errno.
  e = errno;
  vrio_free(parent);
  if (r == -1)
    return vrio_map_unix_error(e, VRIO_E_FILE_NOT_FOUND);
  if (!S_ISDIR(st.st_mode))
    return VRIO_E_FILE_NOT_FOUND;
  return test_bits(st, VRIO_MODE_WRITE | ((options & VRIO_ACCESS_READ) ? VRIO_MODE_READ : 0));
}

vrio_t_error_code vrio_test_file_access(const char *path, vrio_t_bits options)
{
  return vrio_unix_test_file_access(path, options);
}

/* Changes. */

vrio_t_error_code vrio_unix_rename_file(const char *old_path, const char *new_path, vrio_t_bits)
{
  // An existing file at new_path is replaced, as rename defines.
  int r;
  do
    r = rename(old_path, new_path);
  while (r == -1 && errno == EINTR);
  return r == -1 ? os_error(VRIO_E_FILE_ACCESS) : VRIO_S_NOERR;
}

vrio_t_error_code vrio_rename_file(const char *old_path, const char *new_path, vrio_t_bits options)
{
  return vrio_unix_rename_file(old_path, new_path, options);
}

vrio_t_error_code vrio_unix_delete_file(const char *path, vrio_t_bits options)
{
  // Bit 1 removes a directory instead of a file, bit 8 resolves links first; bits 1 and 4 together
  // are refused before anything is touched.
  if ((options & 1) && (options & 4))
    return VRIO_E_NOT_IMPLEMENTED;
  if (options & 8) {
    /* The file that a chain of links ends at, not the link. */
    char *target = realpath(path, nullptr);
    if (target == nullptr)
      return errno == ENOENT ? VRIO_E_FILE_NOT_FOUND : os_error(VRIO_E_FILE_ACCESS);
    // Clearing bit 8 ends the recursion after one step; the resolved path no longer contains
    // links. realpath allocated it with malloc, hence std::free rather than vrio_free.
    const vrio_t_error_code rc = vrio_unix_delete_file(target, options & ~static_cast<vrio_t_bits>(8));
    std::free(target);
    return rc;
  }
  int r;
  do
    r = (options & 1) ? rmdir(path) : unlink(path);
  while (r == -1 && errno == EINTR);
  if (r == 0)
    return VRIO_S_NOERR;
  if (options & 1) {
    // POSIX lets rmdir report a directory with entries by either of these codes.
    if (errno == EEXIST || errno == ENOTEMPTY)
      return VRIO_E_DIR_NOT_EMPTY;
    if (errno == ENOTDIR)
      return VRIO_E_FILE_NOT_DIRECTORY;
  } else {
    if (errno == EISDIR)
      return VRIO_E_FILE_IS_DIRECTORY;
    if (errno == ENOENT)
      return VRIO_E_FILE_NOT_FOUND;
  }
  return os_error(VRIO_E_FILE_ACCESS);
}

vrio_t_error_code vrio_delete_file(const char *path, vrio_t_bits options)
{
  return vrio_unix_delete_file(path, options);
}

vrio_t_error_code vrio_unix_truncate_file(const char *path, vrio_t_offset length, vrio_t_bits)
{
  // A length beyond the present size is allowed and extends the file with zero bytes: 4 bytes
  // truncated to 10 gain 6 zeros.
  if (length < 0)
    return VRIO_E_PARAMETER_ERROR;
  int r;
  do
    r = truncate(path, static_cast<off_t>(length));
  while (r == -1 && errno == EINTR);
  if (r == 0)
    return VRIO_S_NOERR;
  if (errno == EISDIR)
    return VRIO_E_FILE_IS_DIRECTORY;
  return os_error(VRIO_E_FILE_ACCESS);
}

vrio_t_error_code vrio_truncate_file(const char *path, vrio_t_offset length, vrio_t_bits options)
{
  return vrio_unix_truncate_file(path, length, options);
}

vrio_t_error_code vrio_unix_create_directory(const char *path, vrio_t_bits)
{
  int r;
  // The process's umask is taken off these permissions: with 022 the directory gets 0755.
  do
    r = mkdir(path, 0777);
  while (r == -1 && errno == EINTR);
  return r == -1 ? os_error(VRIO_E_OS_ERROR) : VRIO_S_NOERR;
}

vrio_t_error_code vrio_create_directory(const char *path, vrio_t_bits options)
{
  return vrio_unix_create_directory(path, options);
}

/* Directories: the temporary one, the working one. */

vrio_t_error_code vrio_unix_temp_directory(char **pdir, vrio_t_bits)
{
  char *value = vrio_get_system_property_allocate("TMPDIR");
  // An empty TMPDIR counts as unset. dir is therefore never empty, which the look at dir[len - 1]
  // below needs.
  const char *dir = value != nullptr && *value != '\0' ? value : "/tmp";
  size_t len = std::strlen(dir);
  bool slash = dir[len - 1] == '/';
  // Two extra bytes cover a possible slash and the terminator: "/tmp" has length 4, gets 6 bytes
  // and becomes "/tmp/". The result ends in a slash either way, so a file name can be appended
  // directly.
  char *result = static_cast<char *>(vrio_alloc(len + 2));
  if (result != nullptr) {
    std::memcpy(result, dir, len);
    if (!slash)
      result[len++] = '/';
    result[len] = '\0';
  }
  // dir may point into value, so this can be freed only after the copy.
  vrio_free(value);
  if (result == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  *pdir = result;
  return VRIO_S_NOERR;
}

vrio_t_error_code vrio_temp_directory(char **pdir, vrio_t_bits options)
{
  return vrio_unix_temp_directory(pdir, options);
}

vrio_t_error_code vrio_get_working_directory(char **pdir, vrio_t_bits options)
{
  char *dir;
  // Bit 2 asks the system; without it the answer is a copy of the cached directory, which may
  // differ from the real one if chdir was called elsewhere.
  if (options & 2) {
    char *os_dir = get_current_dir_name();
    if (os_dir == nullptr)
      return os_error(VRIO_E_OS_ERROR);
    // Only bit 4 is passed on. Bit 1 must not be, because the name would then point into os_dir,
    // which is freed next.
    vrio_t_error_code rc = vrio_file_name_from_os_unix(os_dir, &dir, options & 4);
    std::free(os_dir); /* the C library's */
    if (rc < 0)
      return rc;
  } else {
    if (cached_dir == nullptr)
      return VRIO_E_INVALID_STATE;
    dir = copy_of(cached_dir, std::strlen(cached_dir));
    if (dir == nullptr)
      return VRIO_E_OUT_OF_MEMORY;
  }
  // A null pdir just checks that the directory can be had.
  if (pdir != nullptr)
    *pdir = dir;
  else
    vrio_free(dir);
  return VRIO_S_NOERR;
}

// Bit 2 changes the process's directory, bit 1 the cached one. With both, the cache changes only
// after chdir succeeded. The path is cached as given, without being made absolute.
vrio_t_error_code vrio_set_working_directory(const char *dir, vrio_t_bits options)
{
  if (options & 2) {
    int r;
    do
      r = chdir(dir);
    while (r == -1 && errno == EINTR);
    if (r == -1)
      return os_error(VRIO_E_OS_ERROR);
  }
  if (options & 1) {
    // Copying before freeing keeps the old cached value when memory runs out.
    char *copy = copy_of(dir, std::strlen(dir));
    if (copy == nullptr)
      return VRIO_E_OUT_OF_MEMORY;
    vrio_free(cached_dir);
    cached_dir = copy;
  }
  return VRIO_S_NOERR;
}

/* Users and groups, through the re-entrant calls. */

template <class Record, class Lookup>
static vrio_t_error_code id_name(int size_name, Lookup lookup, const char *(*name_of)(Record &),
                                 char **pname)
{
  long size = sysconf(size_name);
  if (size <= 0)
    size = 16384; /* no limit given: a generous guess */
  char *buf = static_cast<char *>(vrio_alloc(static_cast<size_t>(size)));
  if (buf == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  Record record;
  Record *found = nullptr;
  // These calls return the error number instead of setting errno. A zero result with found still
  // null means that no such id exists.
  int e = lookup(&record, buf, static_cast<size_t>(size), &found);
  vrio_t_error_code rc = VRIO_S_NOERR;
  if (e != 0) {
    rc = vrio_map_unix_error(e, VRIO_E_OS_ERROR);
  } else if (found == nullptr) {
    rc = VRIO_E_NOT_FOUND;
  } else {
    const char *name = name_of(record);
    // The record's strings lie in buf, so the name must be copied before buf is freed.
    char *copy = copy_of(name, std::strlen(name));
    if (copy == nullptr)
      rc = VRIO_E_OUT_OF_MEMORY;
    else
      *pname = copy;
  }
  vrio_free(buf);
  return rc;
}

vrio_t_error_code vrio_user_id_name_unix(vrio_t_uid id, char **pname, vrio_t_bits)
{
  return id_name<struct passwd>(
      _SC_GETPW_R_SIZE_MAX,
      [id](struct passwd *r, char *buf, size_t size, struct passwd **found) {
        return getpwuid_r(id, r, buf, size, found);
      },
      +[](struct passwd &r) -> const char * { return r.pw_name; }, pname);
}

vrio_t_error_code vrio_user_id_name(vrio_t_uid id, char **pname, vrio_t_bits options)
{
  return vrio_user_id_name_unix(id, pname, options);
}

vrio_t_error_code vrio_group_id_name_unix(vrio_t_gid id, char **pname, vrio_t_bits)
{
  return id_name<struct group>(
      _SC_GETGR_R_SIZE_MAX,
      [id](struct group *r, char *buf, size_t size, struct group **found) {
        return getgrgid_r(id, r, buf, size, found);
      },
      +[](struct group &r) -> const char * { return r.gr_name; }, pname);
}

vrio_t_error_code vrio_group_id_name(vrio_t_gid id, char **pname, vrio_t_bits options)
{
  return vrio_group_id_name_unix(id, pname, options);
}

// The positive result is the length of the root, the single "/"; relative and empty paths give the
// error.
vrio_t_error_code vrio_unix_path_root_len(const char *path)
{
  return path[0] == '/' ? static_cast<vrio_t_error_code>(1) : VRIO_E_FILE_NOT_ABSOLUTE;
}

vrio_t_error_code vrio_path_root_len(const char *path)
{
  return vrio_unix_path_root_len(path);
}

/* Directory listings. */

struct vrio_t_dirent_ {
  vrio_t_dir *dir;
  char *utf8_name;
  // Belongs to the DIR stream, which may overwrite it at the next readdir and releases it on
  // closedir.
  struct dirent *os_ent;
  vrio_t_bits flags; /* 1 directories only, 2 others only, 4 utf8_name allocated */
};

struct vrio_t_dir_ {
  DIR *os_dir;
  vrio_t_buf os_path_buf; /* the path and a final "/", when filtering */
  size_t os_path_len;
  // The one entry of the listing, reused by each read: an entry pointer, and a name taken from it,
  // must not be used after the next read or the close.
  vrio_t_dirent ent;
};

// Clears only the allocation bit; the two filter bits in the same field must last as long as the
// listing.
static void forget_name(vrio_t_dirent *ent)
{
  if (ent->flags & 4)
    vrio_free(ent->utf8_name);
  ent->utf8_name = nullptr;
  ent->flags &= ~4u;
}

vrio_t_error_code vrio_open_directory_unix(const char *path, vrio_t_dir **pdir,
                                           vrio_t_bits options)
{
  int fd;
  do
    fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd == -1 && errno == EINTR);
  if (fd == -1)
    return os_error(VRIO_E_OS_ERROR);
  vrio_t_error_code rc = vrio_unix_fd_above_standard(fd, &fd);
  // Nothing to close here: the descriptor is already closed when the move fails.
  if (rc < 0)
    return rc;
  auto *d = static_cast<vrio_t_dir *>(vrio_alloc(sizeof(vrio_t_dir)));
  if (d == nullptr) {
    close(fd);
    return VRIO_E_OUT_OF_MEMORY;
  }
  *d = vrio_t_dir{};
  vrio_buf_init_buf(&d->os_path_buf);
  // The buffer's record is part of d, which is freed separately after vrio_buf_free.
  d->os_path_buf.flags = VRIO_BUF_CALLER_RECORD;
  d->ent.dir = d;
  d->ent.flags = options & 3;
  // The path is kept only for filtering, where entries need a stat. With both bits set,
  // directories and others alike pass, provided stat succeeds on them.
  if (options & 3) {
    rc = vrio_buf_concat_string(&d->os_path_buf, path);
    if (rc >= 0 && (d->os_path_buf.extent == 0 ||
                    d->os_path_buf.buf[d->os_path_buf.extent - 1] != '/'))
      rc = vrio_buf_push(&d->os_path_buf, '/');
    d->os_path_len = d->os_path_buf.extent;
    if (rc < 0) {
      vrio_buf_free(&d->os_path_buf);
      vrio_free(d);
      close(fd);
      return rc;
    }
  }
  // From here the stream owns the descriptor and closedir closes it. If fdopendir fails, it is
  // still ours to close.
  d->os_dir = fdopendir(fd);
  if (d->os_dir == nullptr) {
    rc = os_error(VRIO_E_OS_ERROR);
    close(fd);
    vrio_buf_free(&d->os_path_buf);
    vrio_free(d);
    return rc;
  }
  *pdir = d;
  return VRIO_S_NOERR;
}

vrio_t_error_code vrio_open_directory(const char *path, vrio_t_dir **pdir, vrio_t_bits options)
{
  return vrio_open_directory_unix(path, pdir, options);
}

/* Whether the entry passes the listing's filter (stat of its full path). */
static bool wanted_entry(vrio_t_dir *d, const char *name)
{
  vrio_t_buf *path = &d->os_path_buf;
  // Cuts the buffer back to the directory prefix, so names do not pile up: for "/tmp" the prefix
  // is "/tmp/", length 5, and each name is written from there.
  path->extent = d->os_path_len;
  if (vrio_buf_concat_string(path, name) < 0 || vrio_buf_push(path, '\0') < 0)
    return false;
  struct stat st;
  // stat follows links, so a link to a directory counts as a directory, and a link whose target is
  // missing is left out. So is an entry whose path could not be built.
  if (stat_path(reinterpret_cast<char *>(path->buf), &st) == -1)
    return false;
  return S_ISDIR(st.st_mode) ? (d->ent.flags & 1) != 0 : (d->ent.flags & 2) != 0;
}

vrio_t_error_code vrio_read_directory_unix(vrio_t_dir *dir, vrio_t_dirent **pent, vrio_t_bits)
{
  forget_name(&dir->ent);
  for (;;) {
    // readdir returns null both at the end and on error, and only errno tells them apart. It is
    // cleared on each round because the filter's stat may have set it.
    errno = 0;
    struct dirent *e = readdir(dir->os_dir);
    if (e == nullptr) {
      if (errno == EINTR)
        continue;
      return errno == 0 ? VRIO_E_NO_MORE_ENTRIES : os_error(VRIO_E_OS_ERROR);
    }
    // "." and ".." are not singled out: they appear in unfiltered listings and count as
    // directories in filtered ones.
    if ((dir->ent.flags & 3) && !wanted_entry(dir, e->d_name))
      continue;
    dir->ent.os_ent = e;
    *pent = &dir->ent;
    return VRIO_S_NOERR;
  }
}

vrio_t_error_code vrio_read_directory(vrio_t_dir *dir, vrio_t_dirent **pent, vrio_t_bits options)
{
  return vrio_read_directory_unix(dir, pent, options);
}

vrio_t_error_code vrio_dirent_name_unix(vrio_t_dirent *ent, const char **pname)
{
  forget_name(ent);
  char *name;
  // Option 1 avoids a copy, so the name points into the system's entry. A name that is not UTF-8
  // is refused rather than read as Latin-1; the listing can still go on to the next entry.
  vrio_t_error_code rc = vrio_file_name_from_os_unix(ent->os_ent->d_name, &name, 1);
  if (rc < 0)
    return rc == VRIO_E_ENCODING_INVALID ? VRIO_E_INVALID_NAME : rc;
  if (name != ent->os_ent->d_name)
    ent->flags |= 4;
  ent->utf8_name = name;
  *pname = name;
  return VRIO_S_NOERR;
}

vrio_t_error_code vrio_dirent_name(vrio_t_dirent *ent, const char **pname)
{
  return vrio_dirent_name_unix(ent, pname);
}

vrio_t_error_code vrio_close_directory_unix(vrio_t_dir *dir)
{
  if (dir == nullptr)
    return VRIO_S_NOERR;
  forget_name(&dir->ent);
  int r = closedir(dir->os_dir);
  // The error is noted before the frees below, which run even if closedir failed, so the listing
  // is gone whatever code is returned.
  vrio_t_error_code rc = r == -1 && errno != EINTR ? os_error(VRIO_E_OS_ERROR) : VRIO_S_NOERR;
  vrio_buf_free(&dir->os_path_buf);
  vrio_free(dir);
  return rc;
}

vrio_t_error_code vrio_close_directory(vrio_t_dir *dir)
{
  return vrio_close_directory_unix(dir);
}

vrio_t_error_code vrio_init_file(vrio_t_bits flags)
{
  // May be called again: the old value is dropped first, and the pointer is cleared so that a
  // failure below leaves no dangling cache.
  vrio_free(cached_dir);
  cached_dir = nullptr;
  // With bit 1 the cache stays empty, and vrio_get_working_directory without bit 2 reports an
  // invalid state until vrio_set_working_directory fills it.
  if (flags & 1)
    return VRIO_S_NOERR;
  // Bit 2 asks the system and bit 4 accepts a path that is not UTF-8, so an odd directory name
  // does not make initialisation fail.
  return vrio_get_working_directory(&cached_dir, 2 | 4);
}
