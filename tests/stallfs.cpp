// stallfs SOURCE MOUNTPOINT STALL_AFTER [writes]: the regular files of the
// folder SOURCE, read-only under MOUNTPOINT, as a network share that stops
// answering shows them: a read of any byte at or past STALL_AFTER is never
// answered. With "writes", files can also be made there (their bytes go
// into SOURCE), and a write that reaches byte STALL_AFTER is never answered
// instead. Opening, sizes and the bytes before STALL_AFTER come at once. A reader
// that a signal interrupts gets EINTR, as from a share mounted so that its
// readers can be killed: otherwise not even SIGKILL ends a process waiting
// here. Ends on SIGTERM or SIGINT; unmounting fails the reads still waiting.

#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Inode 1 is the folder; file i is inode i + 2.
std::string g_source;
std::vector<std::string> g_names;
off_t g_stallAfter = 0;
bool g_writes = false;
// The reads and writes left waiting; answered with EIO when the file system ends.
std::set<fuse_req_t> g_stalled;

std::string SourcePath(fuse_ino_t inode)
{
    return g_source + '/' + g_names[inode - 2];
}

bool IsFile(fuse_ino_t inode)
{
    return inode >= 2 && inode - 2 < g_names.size();
}

bool Attributes(fuse_ino_t inode, struct stat *attributes)
{
    std::memset(attributes, 0, sizeof *attributes);
    attributes->st_ino = inode;
    if (inode == FUSE_ROOT_ID) {
        attributes->st_mode = S_IFDIR | (g_writes ? 0755 : 0555);
        attributes->st_nlink = 2;
        return true;
    }
    struct stat source;
    if (!IsFile(inode) || ::stat(SourcePath(inode).c_str(), &source) != 0)
        return false;
    attributes->st_mode = S_IFREG | (g_writes ? 0644 : 0444);
    attributes->st_nlink = 1;
    attributes->st_size = source.st_size;
    attributes->st_mtim = source.st_mtim;
    return true;
}

void Lookup(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    for (std::size_t i = 0; parent == FUSE_ROOT_ID && i < g_names.size(); ++i) {
        if (g_names[i] != name)
            continue;
        fuse_entry_param entry{};
        entry.ino = i + 2;
        if (!Attributes(entry.ino, &entry.attr))
            break;
        fuse_reply_entry(request, &entry);
        return;
    }
    fuse_reply_err(request, ENOENT);
}

void GetAttributes(fuse_req_t request, fuse_ino_t inode, fuse_file_info *)
{
    struct stat attributes;
    if (Attributes(inode, &attributes))
        fuse_reply_attr(request, &attributes, 0);
    else
        fuse_reply_err(request, ENOENT);
}

void Open(fuse_req_t request, fuse_ino_t inode, fuse_file_info *info)
{
    if (!IsFile(inode)) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    const int fd = ::open(SourcePath(inode).c_str(), (g_writes ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        fuse_reply_err(request, errno);
        return;
    }
    info->fh = std::uint64_t(fd);
    // Every read comes here, none is answered from the page cache.
    info->direct_io = 1;
    fuse_reply_open(request, info);
}

// Left unanswered: the caller waits as on a share whose server is gone.
void Stall(fuse_req_t request)
{
    g_stalled.insert(request);
    fuse_req_interrupt_func(
        request,
        [](fuse_req_t waiting, void *) {
            g_stalled.erase(waiting);
            fuse_reply_err(waiting, EINTR);
        },
        nullptr);
}

void Read(fuse_req_t request, fuse_ino_t, std::size_t size, off_t offset, fuse_file_info *info)
{
    if (!g_writes && offset >= g_stallAfter) {
        Stall(request);
        return;
    }
    const std::size_t wanted = g_writes ? size : std::min<std::size_t>(size, std::size_t(g_stallAfter - offset));
    std::vector<char> bytes(wanted);
    const ssize_t got = ::pread(int(info->fh), bytes.data(), wanted, offset);
    if (got < 0)
        fuse_reply_err(request, errno);
    else
        fuse_reply_buf(request, bytes.data(), std::size_t(got));
}

void Create(fuse_req_t request, fuse_ino_t parent, const char *name, mode_t, fuse_file_info *info)
{
    if (parent != FUSE_ROOT_ID) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    const int fd = ::open((g_source + '/' + name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fuse_reply_err(request, errno);
        return;
    }
    fuse_entry_param entry{};
    entry.ino = g_names.size() + 2;
    g_names.emplace_back(name);
    Attributes(entry.ino, &entry.attr);
    info->fh = std::uint64_t(fd);
    info->direct_io = 1;
    fuse_reply_create(request, &entry, info);
}

void Write(fuse_req_t request, fuse_ino_t, const char *bytes, std::size_t size, off_t offset, fuse_file_info *info)
{
    if (off_t(offset + size) > g_stallAfter) {
        Stall(request);
        return;
    }
    const ssize_t written = ::pwrite(int(info->fh), bytes, size, offset);
    if (written < 0)
        fuse_reply_err(request, errno);
    else
        fuse_reply_write(request, std::size_t(written));
}

void Release(fuse_req_t request, fuse_ino_t, fuse_file_info *info)
{
    ::close(int(info->fh));
    fuse_reply_err(request, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "writes") == 0)) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT STALL_AFTER [writes]\n", argv[0]);
        return 2;
    }
    g_source = argv[1];
    g_stallAfter = off_t(std::strtoll(argv[3], nullptr, 10));
    g_writes = argc == 5;
    DIR *folder = ::opendir(argv[1]);
    if (!folder) {
        std::perror(argv[1]);
        return 1;
    }
    while (const dirent *entry = ::readdir(folder)) {
        struct stat info;
        if (::stat((g_source + '/' + entry->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            g_names.emplace_back(entry->d_name);
    }
    ::closedir(folder);

    fuse_lowlevel_ops operations{};
    operations.lookup = Lookup;
    operations.getattr = GetAttributes;
    operations.open = Open;
    operations.read = Read;
    operations.release = Release;
    if (g_writes) {
        operations.create = Create;
        operations.write = Write;
    }
    char *arguments[] = {argv[0], const_cast<char *>("-o"),
                         const_cast<char *>(g_writes ? "fsname=stallfs" : "fsname=stallfs,ro")};
    fuse_args args = FUSE_ARGS_INIT(3, arguments);
    fuse_session *session = fuse_session_new(&args, &operations, sizeof operations, nullptr);
    if (!session) {
        fuse_opt_free_args(&args);
        return 1;
    }
    int status = 1;
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, argv[2]) == 0) {
            status = fuse_session_loop(session) == 0 ? 0 : 1;
            for (fuse_req_t waiting : g_stalled)
                fuse_reply_err(waiting, EIO);
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    fuse_opt_free_args(&args);
    return status;
}
