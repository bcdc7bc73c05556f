/* Black-box runs of the built programs, and fixture-tree helpers. */
#ifndef TESTS_SUPPORT_RUN_H
#define TESTS_SUPPORT_RUN_H

#include <string>
#include <sys/types.h>
#include <vector>

#include "common/paths.h"

struct RunSpec {
    std::vector<std::string> argv;  /* argv[0] is a program name or path */
    std::string in;                 /* bytes fed to standard input */
    std::vector<std::string> env;   /* extra NAME=value entries */
    bool users = false;             /* resolve users and hosts from the fixture tree */
    int timeout = 60;               /* seconds before the child is killed */
    std::string cwd;                /* working folder; empty: the work folder */
};

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  /* exit status, or 128 + signal */
};

/* Run a program to its end.  A bare name is taken from the build's bin. */
RunResult run_program(const RunSpec &spec);

/* One row of a black-box table. */
struct RunCase {
    const char *name;
    std::vector<std::string> argv;
    std::string in;
    std::string out;
    std::string err;
    int status;
};

std::string program_path(const std::string &name);
std::string fixture_root();                 /* QEL_ROOT of the test build */
std::string fixture_path(const std::string &rel); /* QEL_ROOT + rel */
std::string work_dir();                      /* scratch folder of the build */
std::string user_home(const std::string &user);

void make_dirs(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
void remove_tree(const std::string &path);

/* A fresh folder under /tmp that every user may enter, removed with all it
 * holds at the end of its scope: the place for a program run as another
 * user and for every file it must reach, whatever folder the build is in. */
struct SharedTempDir {
    std::string path;
    SharedTempDir();
    ~SharedTempDir();
    SharedTempDir(const SharedTempDir &) = delete;
    SharedTempDir &operator=(const SharedTempDir &) = delete;
};

/* Write a virtual queue definition for a queue in the system spool tree. */
std::string write_system_queue(const std::string &queue, const std::string &body);

/* A number from a running process's status file: a field such as "VmHWM:"
 * (the largest it grew to, in kB) or "voluntary_ctxt_switches:"; -1 when
 * it can't be read (the process has ended). */
long proc_status(pid_t pid, const std::string &field);

/* The most a program of ours may grow to in a test that bounds its memory,
 * in kB: what the sanitizer itself takes comes on top. */
#if defined(__SANITIZE_ADDRESS__)
constexpr long peak_limit_kb = 64 * 1024;
#else
constexpr long peak_limit_kb = 32 * 1024;
#endif

/* The environment entries that make nss_wrapper serve the fixture users. */
std::vector<std::string> nss_wrapper_env();

#endif
