/* Child process runner for the black-box tests. */
#include "support/run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Runs programs as child processes for the tests and lays the files they read. The runner builds
// the argument and environment arrays, forks, then feeds standard input and collects standard
// output and error in one poll loop until both outputs close or time runs out, and last reaps the
// child. Fixture and work paths come from build-time macros. File writes make their folders first
// and end in a rename, and failures in either step throw std::runtime_error.
extern char **environ;

std::string program_path(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return name;
    return std::string(QEL_TEST_BIN_DIR) + "/" + name;
}

std::string fixture_root() { return QEL_ROOT; }
std::string fixture_path(const std::string &rel) { return std::string(QEL_ROOT) + rel; }
std::string work_dir() { return QEL_TEST_WORK_DIR; }
std::string user_home(const std::string &user) { return fixture_path("/home/" + user); }

std::vector<std::string> nss_wrapper_env()
{
    return {std::string("LD_PRELOAD=") + QEL_NSS_WRAPPER_LIB,
            "NSS_WRAPPER_PASSWD=" + fixture_path("/etc/passwd"),
            "NSS_WRAPPER_GROUP=" + fixture_path("/etc/group"),
            "NSS_WRAPPER_HOSTS=" + fixture_path("/etc/hosts"),
            /* the preload comes ahead of a sanitizer runtime */
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

// The path must be absolute, since each part is added behind a slash: a/b would make /a and /a/b.
// EEXIST counts as success, so repeated calls and parallel processes do not disturb each other.
void make_dirs(const std::string &path)
{
    std::string cur;
    std::stringstream ss(path);
    std::string part;
    while (std::getline(ss, part, '/')) {
        if (part.empty())
            continue;
        cur += "/" + part;
        if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error("mkdir " + cur + ": " + strerror(errno));
    }
}

void write_file(const std::string &path, const std::string &bytes)
{
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        make_dirs(path.substr(0, slash));
    // A temporary file renamed into place: parallel test processes may lay
    // the same fixture while others read it.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    {
        // The block closes the file before the rename, and the flush shows write errors while they
        // can still be reported.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            throw std::runtime_error("cannot write " + path);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f.flush())
            throw std::runtime_error("cannot write " + path);
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        throw std::runtime_error("cannot write " + path + ": " + strerror(errno));
    }
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

namespace {

void rm_rf(const std::string &path)
{
    pid_t pid = fork();
    if (pid == 0) {
        execlp("rm", "rm", "-rf", "--", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int st;
    waitpid(pid, &st, 0);
}

} // namespace

void remove_tree(const std::string &path)
{
    /* only ever below the fixture tree or the work folder */
    auto below = [&path](const std::string &top) { return path.rfind(top + "/", 0) == 0; };
    if (below(fixture_root()) || below(work_dir()))
        rm_rf(path);
}

SharedTempDir::SharedTempDir()
{
    char name[] = "/tmp/qeltest.XXXXXX";
    if (!mkdtemp(name) || chmod(name, 0755) != 0)
        throw std::runtime_error(std::string("temporary folder: ") + strerror(errno));
    path = name;
}

SharedTempDir::~SharedTempDir() { rm_rf(path); }

std::string write_system_queue(const std::string &queue, const std::string &body)
{
    std::string path = fixture_path("/usr/spool/qel/spoolkit/vir_queues/" + queue + "/." + queue);
    write_file(path, body);
    return path;
}

namespace {

void set_nonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The monotonic clock does not jump when the wall clock is set, so a deadline built on it holds.
double now_secs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

} // namespace

RunResult run_program(const RunSpec &spec)
{
    RunResult r;
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.emplace_back(*e);
    if (spec.users)
        for (auto &e : nss_wrapper_env())
            env.push_back(e);
    for (auto &e : spec.env)
        env.push_back(e);
    // Both arrays only point into spec.argv and env, which must stay unchanged until execve.
    std::vector<char *> argv, envp;
    std::string path = program_path(spec.argv.at(0));
    for (auto &a : spec.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    std::string cwd = spec.cwd.empty() ? work_dir() : spec.cwd;

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A write end of the input pipe left open here would keep the child from ever seeing end
        // of file on its own standard input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        // An ignored signal stays ignored across execve, so the default is put back for the
        // program.
        signal(SIGPIPE, SIG_DFL);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    // While the parent holds a write end, the loop below cannot read end of file.
    close(out[1]);
    close(err[1]);
    // Input is written without blocking: a child stuck writing output while the parent is stuck
    // writing input would hang both.
    set_nonblock(in[1]);
    size_t fed = 0;
    int fin = in[1];
    if (spec.in.empty()) {
        close(fin);
        fin = -1;
    }
    int fout = out[0], ferr = err[0];
    double deadline = now_secs() + spec.timeout;
    char buf[65536];
    // A child may exit with input unread; the write then fails with EPIPE instead of killing the
    // test process.
    sighandler_t old = signal(SIGPIPE, SIG_IGN);
    while (fout >= 0 || ferr >= 0) {
        pollfd p[3];
        int n = 0;
        if (fout >= 0)
            p[n++] = {fout, POLLIN, 0};
        if (ferr >= 0)
            p[n++] = {ferr, POLLIN, 0};
        if (fin >= 0)
            p[n++] = {fin, POLLOUT, 0};
        int left = static_cast<int>((deadline - now_secs()) * 1000);
        if (left <= 0) {
            // The kill shows up later as status 128 + 9 = 137.
            kill(pid, SIGKILL);
            break;
        }
        // On EINTR each revents is still the 0 set above, so the pass does nothing and the loop
        // polls again.
        if (poll(p, n, left) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; i++) {
            if (!p[i].revents)
                continue;
            int fd = p[i].fd;
            if (fd == fin) {
                ssize_t w = write(fin, spec.in.data() + fed, spec.in.size() - fed);
                if (w > 0)
                    fed += static_cast<size_t>(w);
                // Any other error, such as EPIPE, counts as all fed, so that the input is closed
                // and polling goes on for the outputs alone.
                if (w < 0 && errno != EAGAIN && errno != EINTR)
                    fed = spec.in.size();
                if (fed >= spec.in.size()) {
                    close(fin);
                    fin = -1;
                }
                continue;
            }
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) {
                (fd == fout ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(fd);
                (fd == fout ? fout : ferr) = -1;
            }
        }
    }
    for (int fd : {fin, fout, ferr})
        if (fd >= 0)
            close(fd);
    signal(SIGPIPE, old);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

long proc_status(pid_t pid, const std::string &field)
{
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("\n" + field);
    return at == std::string::npos ? -1 : atol(status.c_str() + at + 1 + field.size());
}
