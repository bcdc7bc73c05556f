/* Line collectors: file lines, command output and directory listings. */
#include "queuedef/darray.h"
#include "queuedef/line_piece.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* Add every line of the stream, in pieces of at most DARRAY_LINE_MAX
 * characters with the newline kept.  A NUL byte ends the text of its
 * piece.  0 when a line could not be added. */
int collect_lines(FILE *in, darray *array)
{
    std::string piece;
    int ok = 1;
    for (;;) {
        int c = qd_read_piece(in, piece, DARRAY_LINE_MAX);
        if (piece.empty())
            return ok;
        if (!darray_add(array, piece.c_str()))
            ok = 0;
        if (c == EOF)
            return ok;
    }
}

/* One word for the shell: the text between single quotes, each quote
 * inside written as '\''.  No character of it is special any more. */
std::string shell_quote(const char *text)
{
    std::string q = "'";
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == '\'')
            q += "'\\''";
        else
            q.push_back(*p);
    }
    q.push_back('\'');
    return q;
}

/* Start a program with standard output and standard error on one pipe;
 * the read end is returned, -1 when it cannot be started. */
int start_program(const char *const argv[], pid_t *pid)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) < 0)
        return -1;
    *pid = fork();
    if (*pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (*pid == 0) {
        int w = fds[1];
        if (w <= 2)
            w = fcntl(w, F_DUPFD, 3);
        if (w < 0 || dup2(w, 1) < 0 || dup2(w, 2) < 0)
            _exit(127);
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    close(fds[1]);
    return fds[0];
}

/* Collect what a started program writes into the holder and wait for it:
 * 0 when it exits with status 0 and every line was kept. */
int collect_program(int fd, pid_t pid, darray **h)
{
    FILE *out = fdopen(fd, "r");
    int kept = 0;
    if (out) {
        kept = collect_lines(out, *h);
        fclose(out);
    } else {
        close(fd);
    }
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !kept)
        return -1;
    return 0;
}

} // namespace

/* Fill a new array in the holder with the lines of a file; -1 also when
 * a line could not be kept. */
int cat(const char *path, darray **holder)
{
    if (!darray_new(holder) || !path)
        return -1;
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    int kept = collect_lines(f, *holder);
    return fclose(f) == 0 && kept ? 0 : -1;
}

/*
 * Run a command through the shell and collect what it writes on standard
 * output and standard error, which share one pipe.  0 when the command
 * exits with status 0 and every line of its output was kept.
 */
int run_command(const char *command, darray **holder)
{
    darray *local = nullptr;
    darray **h = holder ? holder : &local;
    darray_new(h);
    const char *cmd = command ? command : "";
    const char *const argv[] = {"/bin/sh", "-c", cmd, nullptr};
    pid_t pid = -1;
    int fd = *h ? start_program(argv, &pid) : -1;
    if (fd < 0) {
        derror("Could not execute %s", cmd);
        darray_free(&local);
        return -1;
    }
    int r = collect_program(fd, pid, h);
    darray_free(&local);
    return r;
}

/*
 * Run a program from an argument vector (argv[0] its path), no shell in
 * between, and collect its output as run_command does.
 */
int run_argv(const char *const argv[], darray **holder)
{
    darray *local = nullptr;
    darray **h = holder ? holder : &local;
    darray_new(h);
    pid_t pid = -1;
    int fd = *h && argv && argv[0] ? start_program(argv, &pid) : -1;
    if (fd < 0) {
        derror("Could not execute %s", argv && argv[0] ? argv[0] : "");
        darray_free(&local);
        return -1;
    }
    int r = collect_program(fd, pid, h);
    darray_free(&local);
    return r;
}

/* Build a command from the format, each "%s" a quoted text argument, and
 * run it; the argument after the texts is the holder. */
int srun_command(const char *format, ...)
{
    std::string command;
    va_list ap;
    va_start(ap, format);
    for (const char *p = format ? format : ""; *p; p++) {
        if (*p != '%') {
            command.push_back(*p);
            continue;
        }
        if (!p[1])
            break; /* a lone "%" at the end is dropped */
        if (*++p == 's')
            command += shell_quote(va_arg(ap, const char *));
    }
    darray **holder = va_arg(ap, darray **);
    va_end(ap);
    return run_command(command.c_str(), holder);
}

/* A new sorted array of the entry names of a directory, hidden ones left
 * out; null on failure, with the reason in error_info. */
darray *get_dir(const char *path)
{
    darray *list = nullptr;
    if (!darray_new(&list)) {
        derror("Memory allocation problems in get_dir.");
        return nullptr;
    }
    const char *name = path ? path : "";
    DIR *dir = opendir(name);
    if (!dir) {
        switch (errno) {
        case ENOENT:
            derror("Could not find directory %s.", name);
            break;
        case EIO:
            derror("A physical I/O error hass occurred or controlling terminal is ignoring or\n"
                   "blocking the SIGTTIN signal.");
            break;
        case ENXIO:
            derror("%s is a special device.", name);
            break;
        case EACCES:
            derror("Read permission is denied on %s.", name);
            break;
        case EINVAL:
            derror("Attempted to read from a stream linked to a multiplexor.");
            break;
        case EMFILE:
            derror("The maximum number of  file  descriptors are currently open.");
            break;
        case ENOLINK:
            derror("Directory is on a remote machine and the link to that machine is no\n"
                   "longer active.");
            break;
        case ELOOP:
            derror("Too many symbolic links were encountered");
            break;
        default:
            break;
        }
        darray_free(&list);
        return nullptr;
    }
    while (struct dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        if (!darray_add(list, e->d_name)) {
            derror("Could not perform realloc.");
            closedir(dir);
            darray_free(&list);
            return nullptr;
        }
    }
    darray_sort(list);
    closedir(dir);
    return list;
}
