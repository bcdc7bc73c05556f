/*
 * Real and effective ids.  The agent may run set-user-id: what a user names
 * is opened with the user's own rights in a child, and the agent itself
 * never changes its ids.
 */
#include "wirefeed/wirefeed.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

static uid_t real_uid, eff_uid;
static gid_t real_gid, eff_gid;

void init_uids()
{
    real_uid = getuid();
    eff_uid = geteuid();
    real_gid = getgid();
    eff_gid = getegid();
}

/* Group first, while the user id may still change it; all three ids of
 * each, so the child cannot switch back. */
static int switch_ids(uid_t uid, gid_t gid)
{
    if (setresgid(gid, gid, gid) != 0)
        return -1;
    if (setresuid(uid, uid, uid) != 0)
        return -1;
    return 0;
}

int change_to_real_user() { return switch_ids(real_uid, real_gid); }

int change_to_effective_user() { return switch_ids(eff_uid, eff_gid); }

/* What the opening child sends back: the errno of the open, and the
 * descriptor as ancillary data when it opened. */
int open_as_real_user(const char *path, int flags, mode_t mode)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return -1;
    pid_t pid = wf_fork();
    if (pid < 0) {
        int e = errno;
        close(sv[0]);
        close(sv[1]);
        errno = e;
        return -1;
    }
    if (pid == 0) {
        close(sv[0]);
        int err = EPERM;
        int fd = -1;
        if (change_to_real_user() == 0) {
            fd = open(path, flags | O_NOCTTY, mode);
            err = fd < 0 ? errno : 0;
        }
        msghdr msg{};
        iovec iov{&err, sizeof err};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
        if (fd >= 0) {
            msg.msg_control = ctl;
            msg.msg_controllen = sizeof ctl;
            cmsghdr *c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        ssize_t n = sendmsg(sv[1], &msg, 0);
        _exit(n == static_cast<ssize_t>(sizeof err) && fd >= 0 ? 1 : 0);
    }
    close(sv[1]);
    int err = EPERM;
    int fd = -1;
    msghdr msg{};
    iovec iov{&err, sizeof err};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
    msg.msg_control = ctl;
    msg.msg_controllen = sizeof ctl;
    ssize_t n;
    while ((n = recvmsg(sv[0], &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR)
        ;
    if (n == static_cast<ssize_t>(sizeof err)) {
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
                c->cmsg_len == CMSG_LEN(sizeof(int)))
                memcpy(&fd, CMSG_DATA(c), sizeof fd);
    } else {
        err = EPERM;
    }
    close(sv[0]);
    int status = wf_wait(pid);
    if (status != 1 || fd < 0) {
        if (fd >= 0)
            close(fd);
        errno = err ? err : EPERM;
        return -1;
    }
    return fd; /* close-on-exec: mail programs do not inherit it */
}
