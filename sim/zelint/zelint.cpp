// Stand-in for the interrupt device: a FUSE file system with two files.
//
//   MOUNTDIR/device  what the sandbox binds over /dev/zelint: poll reports
//                    POLLIN once per pending interrupt and that report
//                    clears it, so interrupts before the next poll merge;
//                    read gives end of file, write accepts every byte.
//   MOUNTDIR/raise   each write raises one interrupt (the FPGA simulator's
//                    block interrupt, or a test's).
//
//   zel-zelint MOUNTDIR
//
// Runs in the foreground until SIGTERM or until MOUNTDIR is unmounted.
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr fuse_ino_t deviceIno = 2;
constexpr fuse_ino_t raiseIno = 3;

// The session loop is single-threaded: every request, raise and poll alike,
// is handled on one thread, so this state needs no lock.
struct Device {
    bool pending = false;
    fuse_pollhandle* waiter = nullptr;
};
Device device;
fuse_session* session = nullptr;

void raiseInterrupt()
{
    device.pending = true;
    if (device.waiter) {
        fuse_lowlevel_notify_poll(device.waiter);
        fuse_pollhandle_destroy(device.waiter);
        device.waiter = nullptr;
    }
}

bool fillAttr(fuse_ino_t ino, struct stat* st)
{
    std::memset(st, 0, sizeof *st);
    st->st_ino = ino;
    st->st_nlink = 1;
    if (ino == FUSE_ROOT_ID)
        st->st_mode = S_IFDIR | 0755;
    else if (ino == deviceIno)
        st->st_mode = S_IFREG | 0666;
    else if (ino == raiseIno)
        st->st_mode = S_IFREG | 0200;
    else
        return false;
    return true;
}

void onLookup(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    fuse_entry_param entry {};
    fuse_ino_t ino = 0;
    if (parent == FUSE_ROOT_ID && std::strcmp(name, "device") == 0)
        ino = deviceIno;
    else if (parent == FUSE_ROOT_ID && std::strcmp(name, "raise") == 0)
        ino = raiseIno;
    if (ino == 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    entry.ino = ino;
    fillAttr(ino, &entry.attr);
    entry.attr_timeout = 3600;
    entry.entry_timeout = 3600;
    fuse_reply_entry(req, &entry);
}

void onGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*)
{
    struct stat st;
    if (!fillAttr(ino, &st)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_reply_attr(req, &st, 3600);
}

void onOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    if (ino != deviceIno && ino != raiseIno) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    // A character device: no page cache, no file position.
    fi->direct_io = 1;
    fi->nonseekable = 1;
    fuse_reply_open(req, fi);
}

void onRead(fuse_req_t req, fuse_ino_t, size_t, off_t, fuse_file_info*)
{
    fuse_reply_buf(req, nullptr, 0);
}

void onWrite(fuse_req_t req, fuse_ino_t ino, const char*, size_t size, off_t, fuse_file_info*)
{
    if (ino == raiseIno)
        raiseInterrupt();
    fuse_reply_write(req, size);
}

void onPoll(fuse_req_t req, fuse_ino_t ino, fuse_file_info*, fuse_pollhandle* ph)
{
    if (ino != deviceIno) {
        if (ph)
            fuse_pollhandle_destroy(ph);
        fuse_reply_poll(req, POLLOUT);
        return;
    }
    // Keep only the newest handle: one notification wakes every poller.
    if (ph) {
        if (device.waiter)
            fuse_pollhandle_destroy(device.waiter);
        device.waiter = ph;
    }
    unsigned events = 0;
    if (device.pending) {
        device.pending = false;
        events = POLLIN;
    }
    fuse_reply_poll(req, events);
}

void onTerm(int)
{
    if (session)
        fuse_session_exit(session);
}

// Wake-up latency is what the processing thread waits on: ask for real-time
// scheduling where allowed, below the processing thread's own priority.
void raisePriority()
{
    sched_param param {};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
    sched_setscheduler(0, SCHED_FIFO, &param);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MOUNTDIR\n", argv[0]);
        return 2;
    }
    fuse_lowlevel_ops ops {};
    ops.lookup = onLookup;
    ops.getattr = onGetattr;
    ops.open = onOpen;
    ops.read = onRead;
    ops.write = onWrite;
    ops.poll = onPoll;

    char* fuseArgv[] = { argv[0], nullptr };
    fuse_args args = FUSE_ARGS_INIT(1, fuseArgv);
    session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    if (!session)
        return 1;

    struct sigaction term {};
    term.sa_handler = onTerm;
    sigaction(SIGTERM, &term, nullptr);
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    if (fuse_session_mount(session, argv[1]) != 0) {
        fuse_session_destroy(session);
        return 1;
    }
    raisePriority();
    int status = fuse_session_loop(session);
    if (device.waiter)
        fuse_pollhandle_destroy(device.waiter);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return status < 0 ? 1 : 0;
}
