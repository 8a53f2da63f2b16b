/* An LD_PRELOAD shim that makes one file-system call of the program fail.
 *
 * It counts the calls the program makes on files of its working directory: open, openat, stat,
 * lstat and statx of a relative name, rename, renameat2, link, linkat and unlink to relative
 * names, and read, write, pread, pwrite, fsync, fstat, fchmod, fchown, flock and close on the
 * descriptors those opens returned. An open of a directory, and the fsync and close of its
 * descriptor, count as "opendir", "fsyncdir" and "closedir"; a folder's listing counts its
 * fdopendir, each readdir (glibc's readdir calls getdents64 inside itself, out of the shim's
 * reach, so it is readdir that fails, as when getdents64 fails: NULL with errno set), its
 * faccessat and its closedir. A name relative to a directory's descriptor (openat, statx,
 * faccessat) is counted on the directory's name and the name ("disk/sub"). The console
 * (descriptors 0 to 2) and the libraries' own files (absolute paths: locales, iconv modules) do
 * not count; an image libarchive opens by its relative name does, as the program's own.
 *
 *   VESTILON_FAULT_AT=K     make the K-th counted call fail (1 for the first; 0: none)
 *   VESTILON_FAULT_KIND=J   how: the J-th fault that suits that call (see kFaults)
 *   VESTILON_FAULT_LOG=PATH at exit, write there a line for each counted call: its kind, the
 *                           file it was on (as the program named it to the call, or opened the
 *                           descriptor; "-" for a walk's) and the faults that suit it
 *                           ("write kat.dat 28 5 -1")
 *   VESTILON_SIGNAL_AT=K    raise SIGINT just before the K-th counted call is made, as if the
 *                           user pressed Ctrl-C at that moment
 *   VESTILON_FAULT_UNLINK=1 make every unlink fail with EACCES besides (not counted), so that a
 *                           scratch file cannot be removed after the fault
 *   VESTILON_RACE=NAME      the moment the program creates NAME (an open with O_EXCL, a link
 *                           or a rename that must not replace), another program gets there first:
 *                           the shim creates NAME holding one record of its own (not counted)
 *   VESTILON_NO_TMPFILE=1   make every O_TMPFILE open fail with EOPNOTSUPP, as on a file system
 *                           without unnamed files (not counted)
 *   VESTILON_NO_FLOCK=ERRNO make every flock fail with that errno (37 ENOLCK, 95 EOPNOTSUPP), as
 *                           on NFS without its lock daemon (not counted)
 *   VESTILON_DELAY_US=N     make every counted statx take N microseconds more, as on a slow
 *                           disk, so that a scan of a small tree runs for seconds
 *   VESTILON_TRACE=PATH     write there, as they succeed, the calls that change what a power
 *                           cut could leave on the disk, for the crash-state test:
 *                             open INODE CREATED NAME    (CREATED 1 when the open made NAME)
 *                             trunc INODE                (an open with O_TRUNC)
 *                             write INODE OFFSET HEX     (write and pwrite alike)
 *                             fsync INODE | fsyncdir
 *                             rename FROM TO | link INODE TO | unlink NAME
 *                           INODE is the file's inode number; an unnamed file (O_TMPFILE) is
 *                           opened with NAME "-".
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { kMaxFds = 1024, kMaxCalls = 100000 };

/* The faults of each kind of call: an errno, or SHORT for a transfer of half the bytes. */
#define SHORT (-1)
static const struct {
  const char* call;
  int faults[3];
} kFaults[] = {
    {"open", {EACCES, EIO, ENOSPC}},
    {"read", {EIO, SHORT, 0}},
    {"write", {ENOSPC, EIO, SHORT}},
    {"fsync", {EIO, ENOSPC, 0}},
    {"fstat", {EIO, 0, 0}},
    {"fchmod", {EPERM, EIO, 0}},
    {"close", {EIO, 0, 0}},
    {"rename", {EACCES, EIO, 0}},
    {"unlink", {EACCES, EIO, 0}},
    {"stat", {EACCES, EIO, 0}},
    {"link", {EACCES, EIO, ENOSPC}},
    {"fchown", {EIO, 0, 0}},
    {"flock", {ENOLCK, EIO, 0}},
    {"opendir", {EACCES, EIO, 0}},
    {"fsyncdir", {EIO, 0, 0}},
    {"closedir", {EIO, 0, 0}},
    {"statx", {EACCES, EIO, 0}},
    {"fdopendir", {ENOMEM, 0, 0}},
    {"readdir", {EIO, ENOMEM, EBADMSG}},
    {"faccessat", {EACCES, EIO, 0}},
};

static unsigned char tracked[kMaxFds];
static long calls;
static long fault_at = -1;
static long signal_at;
static int fault_kind;
static const char* log_path;
enum { kNameRoom = 64 };
static char call_log[kMaxCalls][12];
static char call_files[kMaxCalls][kNameRoom];
static char fd_names[kMaxFds][kNameRoom]; /* the path each tracked descriptor was opened by */

/* The libc function that the shim's own stands in front of. (Through an integer: ISO C has no
 * conversion from an object pointer to a function pointer.) */
#define REAL(name) ((__typeof__(&name))(uintptr_t)dlsym(RTLD_NEXT, #name))

static int trace_fd = -1;
static long delay_us;

static void setup(void) {
  if (fault_at >= 0) return;
  const char* trace_path = getenv("VESTILON_TRACE");
  if (trace_path) trace_fd = REAL(open)(trace_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const char* at = getenv("VESTILON_FAULT_AT");
  const char* kind = getenv("VESTILON_FAULT_KIND");
  fault_at = at ? atol(at) : 0;
  const char* signal_moment = getenv("VESTILON_SIGNAL_AT");
  signal_at = signal_moment ? atol(signal_moment) : 0;
  fault_kind = kind ? atoi(kind) : 0;
  log_path = getenv("VESTILON_FAULT_LOG");
  const char* delay = getenv("VESTILON_DELAY_US");
  delay_us = delay ? atol(delay) : 0;
}

/* Counts a call on the file `file`; returns the fault to apply to it (0 for none). */
static int count_on(const char* call, const char* file) {
  setup();
  ++calls;
  if (calls <= kMaxCalls) {
    snprintf(call_log[calls - 1], sizeof call_log[0], "%s", call);
    snprintf(call_files[calls - 1], kNameRoom, "%s", file && *file ? file : "-");
  }
  if (calls == signal_at) raise(SIGINT);
  if (calls != fault_at) return 0;
  for (size_t i = 0; i < sizeof kFaults / sizeof kFaults[0]; ++i) {
    if (strcmp(kFaults[i].call, call) == 0) {
      return fault_kind >= 0 && fault_kind < 3 ? kFaults[i].faults[fault_kind] : 0;
    }
  }
  return 0;
}

enum { kFile = 1, kDirectory = 2 };
static int is_tracked(int fd) { return fd > 2 && fd < kMaxFds && tracked[fd]; }
/* A call on a tracked descriptor counts on the file it was opened by. */
static int count(const char* call, int fd) { return count_on(call, fd_names[fd]); }
static int is_directory(int fd) { return is_tracked(fd) && tracked[fd] == kDirectory; }
static int is_local(const char* path) { return path && path[0] != '/'; }

/* Plays the other program of VESTILON_RACE once, just before `path` is created. */
static void race(const char* path) {
  static int raced;
  const char* name = getenv("VESTILON_RACE");
  if (raced || !name || !path || strcmp(name, path) != 0) return;
  raced = 1;
  /* The record readme.txt, 1.2.2011, 512 bytes. */
  static const unsigned char record[20] = {6,   'r', 'e', 'a', 'd', 'm', 'e',  0,    0,    3,
                                           't', 'x', 't', 0,   1,   2,   0xDB, 0x07, 0x00, 0x02};
  const int fd = REAL(open)(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!REAL(write)(fd, record, sizeof record);
    REAL(close)(fd);
  }
}

static void trace(const char* format, ...) {
  if (trace_fd < 0) return;
  char line[8192];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length > 0) (void)!REAL(write)(trace_fd, line, (size_t)length);
}

static unsigned long inode_of(int fd) {
  struct stat info;
  return REAL(fstat)(fd, &info) == 0 ? (unsigned long)info.st_ino : 0;
}

static void trace_write(int fd, const void* data, ssize_t written, off_t offset) {
  if (trace_fd < 0 || written <= 0) return;
  trace("write %lu %lld ", inode_of(fd), (long long)offset);
  static const char digits[] = "0123456789abcdef";
  char hex[4096];
  size_t used = 0;
  for (ssize_t i = 0; i < written; ++i) {
    const unsigned char byte = ((const unsigned char*)data)[i];
    hex[used++] = digits[byte >> 4];
    hex[used++] = digits[byte & 15];
    if (used == sizeof hex) {
      (void)!REAL(write)(trace_fd, hex, used);
      used = 0;
    }
  }
  hex[used++] = '\n';
  (void)!REAL(write)(trace_fd, hex, used);
}

static int track(int fd, int kind, const char* path) {
  if (fd > 2 && fd < kMaxFds) {
    tracked[fd] = (unsigned char)kind;
    snprintf(fd_names[fd], kNameRoom, "%s", path);
  }
  return fd; /* -1 passes through with its errno */
}

/* Counts the call and, when it is the chosen one with an errno, fails the calling function. */
#define COUNT_OR_FAIL(call, fault) COUNT_ON_OR_FAIL(call, fd_names[fd], fault)
#define COUNT_ON_OR_FAIL(call, file, fault) \
  const int fault = count_on(call, file);   \
  if (fault > 0) {                          \
    errno = fault;                          \
    return -1;                              \
  }

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (is_local(path)) {
    const int unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if (unnamed && getenv("VESTILON_NO_TMPFILE")) {
      errno = EOPNOTSUPP;
      return -1;
    }
    const int directory = (flags & O_DIRECTORY) && !unnamed;
    COUNT_ON_OR_FAIL(directory ? "opendir" : "open", path, fault);
    if ((flags & O_CREAT) && (flags & O_EXCL)) race(path);
    struct stat before;
    const int existed = REAL(lstat)(path, &before) == 0;
    const int fd = REAL(open)(path, flags, mode);
    if (fd >= 0 && !directory) {
      trace("open %lu %d %s\n", inode_of(fd), !existed && (flags & O_CREAT), unnamed ? "-" : path);
      if ((flags & O_TRUNC) && existed) trace("trunc %lu\n", inode_of(fd));
    }
    return track(fd, directory ? kDirectory : kFile, path);
  }
  return REAL(open)(path, flags, mode);
}

/* Transfers fail, are cut to half the bytes, or go through. */
ssize_t read(int fd, void* data, size_t size) {
  if (is_tracked(fd)) {
    COUNT_OR_FAIL("read", fault);
    if (fault == SHORT && size > 1) size /= 2;
  }
  return REAL(read)(fd, data, size);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (is_tracked(fd)) {
    COUNT_OR_FAIL("write", fault);
    if (fault == SHORT && size > 1) size /= 2;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    const ssize_t written = REAL(write)(fd, data, size);
    trace_write(fd, data, written, offset);
    return written;
  }
  return REAL(write)(fd, data, size);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  if (is_tracked(fd)) {
    COUNT_OR_FAIL("read", fault);
    if (fault == SHORT && size > 1) size /= 2;
  }
  return REAL(pread)(fd, data, size, offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (is_tracked(fd)) {
    COUNT_OR_FAIL("write", fault);
    if (fault == SHORT && size > 1) size /= 2;
    const ssize_t written = REAL(pwrite)(fd, data, size, offset);
    trace_write(fd, data, written, offset);
    return written;
  }
  return REAL(pwrite)(fd, data, size, offset);
}

/* The other calls fail or go through. */
int fsync(int fd) {
  if (is_tracked(fd)) {
    COUNT_OR_FAIL(is_directory(fd) ? "fsyncdir" : "fsync", fault);
    const int result = REAL(fsync)(fd);
    if (result == 0 && is_directory(fd)) trace("fsyncdir\n");
    if (result == 0 && !is_directory(fd)) trace("fsync %lu\n", inode_of(fd));
    return result;
  }
  return REAL(fsync)(fd);
}

int fstat(int fd, struct stat* info) {
  if (is_tracked(fd)) {
    COUNT_OR_FAIL("fstat", fault);
  }
  return REAL(fstat)(fd, info);
}

int fchmod(int fd, mode_t mode) {
  if (is_tracked(fd)) {
    COUNT_OR_FAIL("fchmod", fault);
  }
  return REAL(fchmod)(fd, mode);
}

int close(int fd) {
  if (is_tracked(fd)) {
    int fault = count(is_directory(fd) ? "closedir" : "close", fd);
    tracked[fd] = 0;
    int result = REAL(close)(fd); /* the descriptor is gone either way, as on Linux */
    if (fault > 0) {
      errno = fault;
      return -1;
    }
    return result;
  }
  return REAL(close)(fd);
}

int rename(const char* from, const char* to) {
  if (is_local(from) && is_local(to)) {
    COUNT_ON_OR_FAIL("rename", to, fault);
    const int result = REAL(rename)(from, to);
    if (result == 0) trace("rename %s %s\n", from, to);
    return result;
  }
  return REAL(rename)(from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  if (is_local(from) && is_local(to)) {
    COUNT_ON_OR_FAIL("rename", to, fault);
    if (flags & RENAME_NOREPLACE) race(to);
    const int result = REAL(renameat2)(from_dir, from, to_dir, to, flags);
    if (result == 0) trace("rename %s %s\n", from, to);
    return result;
  }
  return REAL(renameat2)(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
  if (is_local(to)) {
    COUNT_ON_OR_FAIL("link", to, fault);
    race(to);
    struct stat info;
    const unsigned long inode = REAL(stat)(from, &info) == 0 ? (unsigned long)info.st_ino : 0;
    const int result = REAL(link)(from, to);
    if (result == 0) trace("link %lu %s\n", inode, to);
    return result;
  }
  return REAL(link)(from, to);
}

/* The unnamed file is linked through /proc/self/fd: only its new name is the directory's. */
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (is_local(to)) {
    COUNT_ON_OR_FAIL("link", to, fault);
    race(to);
    struct stat info;
    const int found =
        (flags & AT_EMPTY_PATH) ? REAL(fstat)(from_dir, &info) : REAL(stat)(from, &info);
    const int result = REAL(linkat)(from_dir, from, to_dir, to, flags);
    if (result == 0) trace("link %lu %s\n", found == 0 ? (unsigned long)info.st_ino : 0, to);
    return result;
  }
  return REAL(linkat)(from_dir, from, to_dir, to, flags);
}

int stat(const char* path, struct stat* info) {
  if (is_local(path)) {
    COUNT_ON_OR_FAIL("stat", path, fault);
  }
  return REAL(stat)(path, info);
}

int lstat(const char* path, struct stat* info) {
  if (is_local(path)) {
    COUNT_ON_OR_FAIL("stat", path, fault);
  }
  return REAL(lstat)(path, info);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (is_tracked(fd)) {
    COUNT_OR_FAIL("fchown", fault);
  }
  return REAL(fchown)(fd, owner, group);
}

int flock(int fd, int operation) {
  if (is_tracked(fd)) {
    const char* no_locks = getenv("VESTILON_NO_FLOCK");
    if (no_locks) {
      errno = atoi(no_locks);
      return -1;
    }
    COUNT_OR_FAIL("flock", fault);
  }
  return REAL(flock)(fd, operation);
}

int unlink(const char* path) {
  if (is_local(path)) {
    COUNT_ON_OR_FAIL("unlink", path, fault);
    if (getenv("VESTILON_FAULT_UNLINK")) {
      errno = EACCES;
      return -1;
    }
    const int result = REAL(unlink)(path);
    if (result == 0) trace("unlink %s\n", path);
    return result;
  }
  return REAL(unlink)(path);
}

/* The name of `path` relative to the directory `dir`, as the program would show it: under the
 * directory's own name when the shim knows it. */
static const char* name_at(int dir, const char* path, char* room, size_t size) {
  if (dir == AT_FDCWD || !is_tracked(dir)) return path;
  if (strcmp(path, ".") == 0) return fd_names[dir];
  snprintf(room, size, "%s/%s", fd_names[dir], path);
  return room;
}

/* Calls relative to a directory count when it is the working one or one the shim knows. */
static int is_counted_at(int dir, const char* path) {
  return is_local(path) && (dir == AT_FDCWD || is_tracked(dir));
}

int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* info) {
  if (is_counted_at(dir, path)) {
    char room[kNameRoom];
    COUNT_ON_OR_FAIL("statx", name_at(dir, path, room, sizeof room), fault);
    if (delay_us > 0) usleep((useconds_t)delay_us);
  }
  return REAL(statx)(dir, path, flags, mask, info);
}

static int counted_openat(int dir, const char* path, int flags, mode_t mode) {
  char room[kNameRoom];
  const char* name = name_at(dir, path, room, sizeof room);
  const int directory = (flags & O_DIRECTORY) && (flags & O_TMPFILE) != O_TMPFILE;
  COUNT_ON_OR_FAIL(directory ? "opendir" : "open", name, fault);
  return track(REAL(openat)(dir, path, flags, mode), directory ? kDirectory : kFile, name);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (is_counted_at(dir, path)) return counted_openat(dir, path, flags, mode);
  return REAL(openat)(dir, path, flags, mode);
}

/* An openat with no mode, as _FORTIFY_SOURCE builds call it. */
int __openat_2(int dir, const char* path, int flags);
int __openat_2(int dir, const char* path, int flags) {
  if (is_counted_at(dir, path)) return counted_openat(dir, path, flags, 0);
  return REAL(__openat_2)(dir, path, flags);
}

int faccessat(int dir, const char* path, int mode, int flags) {
  if (is_tracked(dir)) {
    char room[kNameRoom];
    COUNT_ON_OR_FAIL("faccessat", name_at(dir, path, room, sizeof room), fault);
  }
  return REAL(faccessat)(dir, path, mode, flags);
}

/* A folder's listing, on the descriptor it was opened as. */
DIR* fdopendir(int fd) {
  if (is_tracked(fd)) {
    const int fault = count("fdopendir", fd);
    if (fault > 0) {
      errno = fault;
      return NULL;
    }
  }
  return REAL(fdopendir)(fd);
}

struct dirent* readdir(DIR* stream) {
  const int fd = dirfd(stream);
  if (is_tracked(fd)) {
    const int fault = count("readdir", fd);
    if (fault > 0) {
      errno = fault;
      return NULL;
    }
  }
  return REAL(readdir)(stream);
}

int closedir(DIR* stream) {
  const int fd = dirfd(stream);
  if (is_tracked(fd)) {
    const int fault = count("closedir", fd);
    tracked[fd] = 0;
    const int result = REAL(closedir)(stream); /* the stream is gone either way */
    if (fault > 0) {
      errno = fault;
      return -1;
    }
    return result;
  }
  return REAL(closedir)(stream);
}

__attribute__((destructor)) static void write_log(void) {
  if (!log_path) return;
  FILE* log = fopen(log_path, "w");
  if (!log) return;
  for (long i = 0; i < calls && i < kMaxCalls; ++i) {
    fprintf(log, "%s %s", call_log[i], call_files[i]);
    for (size_t k = 0; k < sizeof kFaults / sizeof kFaults[0]; ++k) {
      if (strcmp(kFaults[k].call, call_log[i]) != 0) continue;
      for (int j = 0; j < 3 && kFaults[k].faults[j] != 0; ++j)
        fprintf(log, " %d", kFaults[k].faults[j]);
    }
    fprintf(log, "\n");
  }
  fclose(log);
}
