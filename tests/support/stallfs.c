/*
 * A volume that stalls, for tests: a FUSE passthrough over a source folder that holds every call
 * on chosen paths for as long as a gate file exists, as a hung network mount does, and can add a
 * delay to every call, as a slow one does.
 *
 *   sonabel-stallfs --source DIR --control DIR MOUNTPOINT
 *
 * The control folder lies outside the mount and is read on every call:
 *   gate      while it exists, calls on the paths it lists (one a line, relative to the mount
 *             root, e.g. "slow" or "/slow/a.wav") are held; an empty gate holds every call.
 *             A path holds itself and everything beneath it.
 *   delay_ms  milliseconds added to every call (absent or empty: none).
 *   stalled   written here: one line "OPERATION PATH" for each call being held now, so a test
 *             can wait until the program is really stuck instead of waiting a fixed time.
 *   done      while it exists, one line "OPERATION PATH" is appended for each open and read
 *             that has returned from the source, so a test can wait until the program holds
 *             a file's bytes (they are fixed once the source has answered) before changing it.
 *   rename_over  while it exists, a rename onto a name that exists is done as gvfs's SMB
 *             client does it: the name is unlinked, then the file renamed. When it holds "fail",
 *             the second step fails with EIO, as when the connection drops in between: the old
 *             file is gone and the new one keeps its name.
 *   fail_rename  "SKIP PATH": the rename that names PATH (as source or target) after SKIP
 *             others that named it fails with EIO, and the file is removed; until then SKIP
 *             counts down.
 *
 * Prints "mounted" on standard output once the mount is in place; exits with status 3 when the
 * mount cannot be made (no /dev/fuse, no permission), so callers can tell that from a fault.
 * The kernel is told to cache no entries or attributes, so a gate acts on the very next call.
 */
#define FUSE_USE_VERSION 312
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum { kMountFailed = 3, kMaxHeld = 512, kGateBytes = 8192, kControlPathBytes = PATH_MAX + 32 };

static int g_source = -1;
static char g_control[PATH_MAX];
static struct fuse* g_fuse;

static pthread_mutex_t g_heldLock = PTHREAD_MUTEX_INITIALIZER;
static struct {
    const char* op;
    char path[PATH_MAX];
    bool used;
} g_held[kMaxHeld];

static void SleepMs(long ms)
{
    struct timespec t = { ms / 1000, (ms % 1000) * 1000000L };
    while (nanosleep(&t, &t) != 0 && errno == EINTR) { }
}

static void ControlPath(char* out, const char* name)
{
    snprintf(out, kControlPathBytes, "%s/%s", g_control, name);
}

/* Reads a control file whole; -1 when it does not exist. */
static ssize_t ReadControl(const char* name, char* buf, size_t size)
{
    char path[kControlPathBytes];
    ControlPath(path, name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t used = 0;
    while (used + 1 < size) {
        const ssize_t n = read(fd, buf + used, size - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += (size_t)n;
    }
    close(fd);
    buf[used] = '\0';
    return (ssize_t)used;
}

static bool Beneath(const char* path, const char* prefix, size_t length)
{
    return strncmp(path, prefix, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

/* Whether the gate is closed for `path` (a mount path such as "/slow/a.wav"). */
static bool GateHolds(const char* path)
{
    if (path == NULL)
        return false;
    char gate[kGateBytes];
    if (ReadControl("gate", gate, sizeof gate) < 0)
        return false;
    bool anyLine = false;
    char* rest = NULL;
    for (char* line = strtok_r(gate, "\r\n", &rest); line != NULL;
         line = strtok_r(NULL, "\r\n", &rest)) {
        while (*line == ' ' || *line == '\t' || *line == '/')
            ++line;
        size_t length = strlen(line);
        while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '/'))
            line[--length] = '\0';
        if (length == 0)
            continue;
        anyLine = true;
        if (Beneath(path + 1, line, length))
            return true;
    }
    return !anyLine;
}

static void PublishHeld(void)
{
    char path[kControlPathBytes], temp[kControlPathBytes];
    ControlPath(path, "stalled");
    ControlPath(temp, ".stalled.tmp");
    FILE* f = fopen(temp, "we");
    if (f == NULL)
        return;
    for (int i = 0; i < kMaxHeld; ++i)
        if (g_held[i].used)
            fprintf(f, "%s %s\n", g_held[i].op, g_held[i].path);
    if (fclose(f) == 0)
        rename(temp, path);
}

static int TakeSlot(const char* op, const char* path)
{
    pthread_mutex_lock(&g_heldLock);
    int slot = -1;
    for (int i = 0; i < kMaxHeld && slot < 0; ++i)
        if (!g_held[i].used)
            slot = i;
    if (slot >= 0) {
        g_held[slot].used = true;
        g_held[slot].op = op;
        snprintf(g_held[slot].path, sizeof g_held[slot].path, "%s", path);
        PublishHeld();
    }
    pthread_mutex_unlock(&g_heldLock);
    return slot;
}

static void FreeSlot(int slot)
{
    if (slot < 0)
        return;
    pthread_mutex_lock(&g_heldLock);
    g_held[slot].used = false;
    PublishHeld();
    pthread_mutex_unlock(&g_heldLock);
}

static bool Exiting(void)
{
    return g_fuse != NULL && fuse_session_exited(fuse_get_session(g_fuse));
}

/* Every call passes here first: the delay, then the gate for each path the call names. */
static void Gate(const char* op, const char* path, const char* other)
{
    char delay[32];
    if (ReadControl("delay_ms", delay, sizeof delay) > 0) {
        const long ms = strtol(delay, NULL, 10);
        if (ms > 0)
            SleepMs(ms);
    }
    const char* held = GateHolds(path) ? path : GateHolds(other) ? other : NULL;
    if (held == NULL)
        return;
    const int slot = TakeSlot(op, held);
    while (!Exiting() && (GateHolds(path) || GateHolds(other)))
        SleepMs(5);
    FreeSlot(slot);
}

/* The mount path each open file was opened by, for the done log: reads come with no path
   (nullpath_ok). Indexed by the source descriptor. */
enum { kTrackedFds = 4096 };
static pthread_mutex_t g_namesLock = PTHREAD_MUTEX_INITIALIZER;
static char* g_openedAs[kTrackedFds];

static void RememberOpened(int fd, const char* path)
{
    if (fd < 0 || fd >= kTrackedFds)
        return;
    pthread_mutex_lock(&g_namesLock);
    free(g_openedAs[fd]);
    g_openedAs[fd] = strdup(path);
    pthread_mutex_unlock(&g_namesLock);
}

static void ForgetOpened(int fd)
{
    if (fd < 0 || fd >= kTrackedFds)
        return;
    pthread_mutex_lock(&g_namesLock);
    free(g_openedAs[fd]);
    g_openedAs[fd] = NULL;
    pthread_mutex_unlock(&g_namesLock);
}

/* Appends one line to the done log, when the test keeps one. A single O_APPEND write, so
   lines of calls that return together never interleave. */
static void Done(const char* op, const char* path)
{
    char logPath[kControlPathBytes];
    ControlPath(logPath, "done");
    const int fd = open(logPath, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    char line[PATH_MAX + 32];
    const int n = snprintf(line, sizeof line, "%s %s\n", op, path);
    if (n > 0 && (size_t)n < sizeof line) {
        const ssize_t written = write(fd, line, (size_t)n);
        (void)written;
    }
    close(fd);
}

/* The source-relative name of a mount path: "." for the root. */
static const char* Rel(const char* path)
{
    return path[1] == '\0' ? "." : path + 1;
}

static int Fail(void)
{
    return -errno;
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->use_ino = 1;
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 1;
    cfg->kernel_cache = 0;
    return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    Gate("getattr", path, NULL);
    const int r = fi != NULL ? fstat((int)fi->fh, st)
                             : fstatat(g_source, Rel(path), st, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : Fail();
}

static int Access(const char* path, int mask)
{
    Gate("access", path, NULL);
    return faccessat(g_source, Rel(path), mask, 0) == 0 ? 0 : Fail();
}

static int ReadLink(const char* path, char* buf, size_t size)
{
    Gate("readlink", path, NULL);
    const ssize_t n = readlinkat(g_source, Rel(path), buf, size - 1);
    if (n < 0)
        return Fail();
    buf[n] = '\0';
    return 0;
}

static int MkDir(const char* path, mode_t mode)
{
    Gate("mkdir", path, NULL);
    return mkdirat(g_source, Rel(path), mode) == 0 ? 0 : Fail();
}

static int Unlink(const char* path)
{
    Gate("unlink", path, NULL);
    return unlinkat(g_source, Rel(path), 0) == 0 ? 0 : Fail();
}

static int RmDir(const char* path)
{
    Gate("rmdir", path, NULL);
    return unlinkat(g_source, Rel(path), AT_REMOVEDIR) == 0 ? 0 : Fail();
}

static int SymLink(const char* target, const char* path)
{
    Gate("symlink", path, NULL);
    return symlinkat(target, g_source, Rel(path)) == 0 ? 0 : Fail();
}

static pthread_mutex_t g_renameLock = PTHREAD_MUTEX_INITIALIZER;

/* Whether this rename is the one fail_rename asks to fail; counts its SKIP down otherwise. */
static bool RenameFaultHits(const char* from, const char* to)
{
    char fault[PATH_MAX + 32];
    if (ReadControl("fail_rename", fault, sizeof fault) <= 0)
        return false;
    char* path = NULL;
    long skip = strtol(fault, &path, 10);
    while (*path == ' ')
        ++path;
    path[strcspn(path, "\r\n")] = '\0';
    if (strcmp(path, from) != 0 && strcmp(path, to) != 0)
        return false;
    char controlPath[kControlPathBytes];
    ControlPath(controlPath, "fail_rename");
    if (skip <= 0) {
        unlink(controlPath);
        return true;
    }
    FILE* f = fopen(controlPath, "we");
    if (f != NULL) {
        fprintf(f, "%ld %s\n", skip - 1, path);
        fclose(f);
    }
    return false;
}

static int Rename(const char* from, const char* to, unsigned int flags)
{
    Gate("rename", from, to);
    pthread_mutex_lock(&g_renameLock);
    int result = 0;
    char mode[16];
    struct stat target;
    if (RenameFaultHits(from, to)) {
        result = -EIO;
    } else if (flags == 0 && ReadControl("rename_over", mode, sizeof mode) >= 0
        && fstatat(g_source, Rel(to), &target, AT_SYMLINK_NOFOLLOW) == 0) {
        if (unlinkat(g_source, Rel(to), S_ISDIR(target.st_mode) ? AT_REMOVEDIR : 0) != 0)
            result = Fail();
        else if (strncmp(mode, "fail", 4) == 0)
            result = -EIO;
        else if (renameat(g_source, Rel(from), g_source, Rel(to)) != 0)
            result = Fail();
    } else if (renameat2(g_source, Rel(from), g_source, Rel(to), flags) != 0) {
        result = Fail();
    }
    pthread_mutex_unlock(&g_renameLock);
    return result;
}

static int Link(const char* from, const char* to)
{
    Gate("link", from, to);
    return linkat(g_source, Rel(from), g_source, Rel(to), 0) == 0 ? 0 : Fail();
}

static int ChMod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    Gate("chmod", path, NULL);
    const int r = fi != NULL ? fchmod((int)fi->fh, mode) : fchmodat(g_source, Rel(path), mode, 0);
    return r == 0 ? 0 : Fail();
}

static int ChOwn(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    Gate("chown", path, NULL);
    const int r = fi != NULL ? fchown((int)fi->fh, uid, gid)
                             : fchownat(g_source, Rel(path), uid, gid, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : Fail();
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    Gate("truncate", path, NULL);
    if (fi != NULL)
        return ftruncate((int)fi->fh, size) == 0 ? 0 : Fail();
    const int fd = openat(g_source, Rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail();
    const int r = ftruncate(fd, size) == 0 ? 0 : Fail();
    close(fd);
    return r;
}

static int UTimeNs(const char* path, const struct timespec tv[2], struct fuse_file_info* fi)
{
    Gate("utimens", path, NULL);
    const int r = fi != NULL ? futimens((int)fi->fh, tv)
                             : utimensat(g_source, Rel(path), tv, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : Fail();
}

static int Open(const char* path, struct fuse_file_info* fi)
{
    Gate("open", path, NULL);
    const int fd = openat(g_source, Rel(path), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0)
        return Fail();
    fi->fh = (uint64_t)fd;
    RememberOpened(fd, path);
    Done("open", path);
    return 0;
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    Gate("create", path, NULL);
    const int fd = openat(g_source, Rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return Fail();
    fi->fh = (uint64_t)fd;
    return 0;
}

static int Read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    Gate("read", path, NULL);
    const ssize_t n = pread((int)fi->fh, buf, size, off);
    if (n < 0)
        return Fail();
    const int fd = (int)fi->fh;
    if (fd >= 0 && fd < kTrackedFds) {
        pthread_mutex_lock(&g_namesLock);
        if (g_openedAs[fd] != NULL)
            Done("read", g_openedAs[fd]);
        pthread_mutex_unlock(&g_namesLock);
    }
    return (int)n;
}

static int Write(
    const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    Gate("write", path, NULL);
    const ssize_t n = pwrite((int)fi->fh, buf, size, off);
    return n >= 0 ? (int)n : Fail();
}

static int StatFs(const char* path, struct statvfs* st)
{
    Gate("statfs", path, NULL);
    return fstatvfs(g_source, st) == 0 ? 0 : Fail();
}

static int Flush(const char* path, struct fuse_file_info* fi)
{
    Gate("flush", path, NULL);
    /* A close of a duplicate reports write-back errors just as the last close would. */
    const int fd = dup((int)fi->fh);
    if (fd < 0)
        return Fail();
    return close(fd) == 0 ? 0 : Fail();
}

static int Release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    ForgetOpened((int)fi->fh);
    close((int)fi->fh);
    return 0;
}

static int FSync(const char* path, int dataOnly, struct fuse_file_info* fi)
{
    Gate("fsync", path, NULL);
    const int r = dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
    return r == 0 ? 0 : Fail();
}

static int Fallocate(const char* path, int mode, off_t off, off_t len, struct fuse_file_info* fi)
{
    Gate("fallocate", path, NULL);
    return fallocate((int)fi->fh, mode, off, len) == 0 ? 0 : Fail();
}

static int OpenDir(const char* path, struct fuse_file_info* fi)
{
    Gate("opendir", path, NULL);
    const int fd = openat(g_source, Rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Fail();
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        const int error = errno;
        close(fd);
        return -error;
    }
    fi->fh = (uint64_t)(uintptr_t)dir;
    return 0;
}

static int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off,
    struct fuse_file_info* fi, enum fuse_readdir_flags flags)
{
    (void)flags;
    Gate("readdir", path, NULL);
    DIR* dir = (DIR*)(uintptr_t)fi->fh;
    if (off == 0)
        rewinddir(dir);
    else
        seekdir(dir, off);
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (entry == NULL)
            return errno != 0 ? -errno : 0;
        /* The entry's type goes with its name, as a real file system gives it, so that a
           reader never needs a stat of its own to tell a folder from a file. */
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = entry->d_ino;
        st.st_mode = DTTOIF(entry->d_type);
        if (fill(buf, entry->d_name, &st, telldir(dir), 0) != 0)
            return 0;
    }
}

static int ReleaseDir(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    closedir((DIR*)(uintptr_t)fi->fh);
    return 0;
}

static const struct fuse_operations kOperations = {
    .init = Init,
    .getattr = GetAttr,
    .access = Access,
    .readlink = ReadLink,
    .mkdir = MkDir,
    .unlink = Unlink,
    .rmdir = RmDir,
    .symlink = SymLink,
    .rename = Rename,
    .link = Link,
    .chmod = ChMod,
    .chown = ChOwn,
    .truncate = Truncate,
    .utimens = UTimeNs,
    .open = Open,
    .create = Create,
    .read = Read,
    .write = Write,
    .statfs = StatFs,
    .flush = Flush,
    .release = Release,
    .fsync = FSync,
    .fallocate = Fallocate,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
};

/*
 * The kernel lets lookups in one folder run side by side only when the file system says it
 * can take them (as network file systems do); otherwise one held lookup would hold every other
 * name in its folder too, which no hung network mount does. libfuse 3.14 never passes that on,
 * so the mount is made here and the answer to the kernel's INIT is amended on its way out.
 */
enum { kOpInit = 26, kParallelDirOps = 1u << 18 };
static uint64_t g_initUnique = UINT64_MAX;

static ssize_t ReadRequest(int fd, void* buf, size_t size, void* userdata)
{
    (void)userdata;
    const ssize_t n = read(fd, buf, size);
    uint32_t opcode;
    if (n >= 16) {
        memcpy(&opcode, (const char*)buf + 4, sizeof opcode);
        if (opcode == kOpInit)
            memcpy(&g_initUnique, (const char*)buf + 8, sizeof g_initUnique);
    }
    return n;
}

static ssize_t WriteReply(int fd, struct iovec* iov, int count, void* userdata)
{
    (void)userdata;
    uint64_t unique;
    if (count >= 2 && iov[0].iov_len >= 16 && iov[1].iov_len >= 16) {
        memcpy(&unique, (const char*)iov[0].iov_base + 8, sizeof unique);
        if (unique == g_initUnique) {
            uint32_t flags;
            memcpy(&flags, (const char*)iov[1].iov_base + 12, sizeof flags);
            flags |= kParallelDirOps;
            memcpy((char*)iov[1].iov_base + 12, &flags, sizeof flags);
            g_initUnique = UINT64_MAX;
        }
    }
    return writev(fd, iov, count);
}

static int MountOwn(struct fuse_session* session, const char* mountpoint)
{
    const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char options[128];
    snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=%u,group_id=%u,allow_other", fd,
        (unsigned)getuid(), (unsigned)getgid());
    if (mount("sonabel-stallfs", mountpoint, "fuse.stallfs", MS_NOSUID | MS_NODEV, options) != 0) {
        close(fd);
        return -1;
    }
    static const struct fuse_custom_io io = { .writev = WriteReply, .read = ReadRequest };
    if (fuse_session_custom_io(session, &io, fd) != 0) {
        umount2(mountpoint, MNT_DETACH);
        return -1;
    }
    return 0;
}

static int Usage(void)
{
    fprintf(stderr, "usage: sonabel-stallfs --source DIR --control DIR MOUNTPOINT\n");
    return 2;
}

int main(int argc, char** argv)
{
    const char* source = NULL;
    const char* control = NULL;
    const char* mountpoint = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--source") == 0 && i + 1 < argc)
            source = argv[++i];
        else if (strcmp(argv[i], "--control") == 0 && i + 1 < argc)
            control = argv[++i];
        else if (argv[i][0] != '-' && mountpoint == NULL)
            mountpoint = argv[i];
        else
            return Usage();
    }
    if (source == NULL || control == NULL || mountpoint == NULL)
        return Usage();
    /* A test that dies leaves no mount behind: its end ends this helper, which unmounts. */
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 1;
    g_source = open(source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_source < 0) {
        fprintf(stderr, "stallfs: cannot open %s: %s\n", source, strerror(errno));
        return 2;
    }
    if (realpath(control, g_control) == NULL) {
        fprintf(stderr, "stallfs: cannot find %s: %s\n", control, strerror(errno));
        return 2;
    }
    PublishHeld();

    char* fuseArgv[] = { argv[0], "-o", "fsname=sonabel-stallfs,subtype=stallfs", NULL };
    struct fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    g_fuse = fuse_new(&args, &kOperations, sizeof kOperations, NULL);
    if (g_fuse == NULL)
        return 2;
    struct fuse_session* session = fuse_get_session(g_fuse);
    if (MountOwn(session, mountpoint) != 0) {
        fprintf(stderr, "stallfs: cannot mount on %s: %s (needs /dev/fuse and root)\n", mountpoint,
            strerror(errno));
        fuse_destroy(g_fuse);
        return kMountFailed;
    }
    fuse_set_signal_handlers(session);
    printf("mounted\n");
    fflush(stdout);

    /* Held calls each keep a thread: allow far more than a test ever holds at once. */
    struct fuse_loop_config* loop = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(loop, 256);
    fuse_loop_cfg_set_idle_threads(loop, 8);
    const int result = fuse_loop_mt(g_fuse, loop);
    fuse_loop_cfg_destroy(loop);
    fuse_remove_signal_handlers(session);
    umount2(mountpoint, MNT_DETACH);
    fuse_destroy(g_fuse);
    return result == 0 ? 0 : 1;
}
