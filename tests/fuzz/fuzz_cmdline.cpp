/*
 * The command lines of formwright, wirefeed and netsift as any word lists,
 * parsed as each program parses them, without running a job or opening a
 * connection: no crash, no read past a word, and every outcome a status of
 * the program's own.
 *
 * Every word is a heap block of its own size, so a read past its end is
 * caught.  A "/" in a word becomes "_": the files that options open or
 * make are those of a scratch folder, emptied after each input.  Names are
 * resolved in a network namespace of the target's own, so nothing leaves
 * the machine.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/lsan_interface.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/discovery.h"
#include "formatter/formatter.h"
#include "wirefeed/wirefeed.h"

namespace {

FILE *null_stream;
std::string scratch;

void write_text(const char *path, const std::string &text)
{
    int fd = open(path, O_WRONLY);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        abort();
    close(fd);
}

/* A user and network namespace: the same ids, a network of no interfaces up. */
void private_network()
{
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        perror("fuzz_cmdline: unshare");
        abort();
    }
    write_text("/proc/self/setgroups", "deny");
    write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

void empty_scratch()
{
    DIR *d = opendir(scratch.c_str());
    if (!d)
        abort();
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        unlink((scratch + "/" + e->d_name).c_str());
    }
    closedir(d);
}

void remove_scratch()
{
    empty_scratch();
    rmdir(scratch.c_str());
}

int parse_formwright(int argc, char **argv)
{
    fw_run run;
    int status = fw_parse_command_line(run, argc, argv);
    if (status != FW_CONTINUE && status != 255)
        abort();
    if (run.input_fd > 0)
        close(run.input_fd);
    if (debug_file) {
        fclose(debug_file);
        debug_file = nullptr;
    }
    debug = 0;
    return status;
}

int parse_wirefeed(int argc, char **argv)
{
    int status = wf_parse_command_line(argc, argv);
    if (status != -1 && status != 1 && status != 255)
        abort();
    if (input_fd > 0)
        close(input_fd);
    debug = 0;
    wf_reset_settings();
    debug_file = nullptr; /* the other programs start without one */
    return status;
}

int parse_netsift(int argc, char **argv)
{
    /* The option copies live as long as the run, which ends after the parse. */
    __lsan_disable();
    int status = sifter_parse_command_line(argc, argv);
    __lsan_enable();
    if (status != -1 && status != 101 && status != 102 && status != 255)
        abort();
    if (status == -1 && (optind >= argc || !argv[optind]))
        abort();
    search_reset();
    community_name = const_cast<char *>("public");
    set_community_name = const_cast<char *>("public");
    snmp_conf_timeout = 3000000;
    snmp_conf_retries = 4;
    ena_status_ignore = ignore_name_resolution = KSprint = 0;
    max_connections = 240;
    debug = 0;
    return status;
}

int (*const programs[])(int, char **) = {parse_formwright, parse_wirefeed, parse_netsift};
const char *const names[] = {"formwright", "wirefeed", "netsift"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    private_network();
    null_stream = fopen("/dev/null", "w");
    char dir[] = "/tmp/fuzz_cmdline.XXXXXX";
    if (!null_stream || !mkdtemp(dir) || chdir(dir) != 0)
        abort();
    scratch = dir;
    atexit(remove_scratch);
    return 0;
}

/* The input: a byte choosing the program, then its words, each ended by a NUL. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t which = data[0] % 3;
    std::vector<std::string> words = {names[which]};
    std::string word;
    for (size_t i = 1; i < size && words.size() < 64; i++) {
        char c = static_cast<char>(data[i]);
        if (c == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += c == '/' ? '_' : c;
        }
    }
    if (!word.empty() && words.size() < 64)
        words.push_back(word);

    std::vector<char *> argv;
    for (const std::string &w : words) {
        char *p = static_cast<char *>(malloc(w.size() + 1));
        memcpy(p, w.c_str(), w.size() + 1);
        argv.push_back(p);
    }
    argv.push_back(nullptr);

    FILE *out = stdout, *err = stderr;
    stdout = null_stream;
    stderr = null_stream;
    programs[which](static_cast<int>(words.size()), argv.data());
    stdout = out;
    stderr = err;

    for (char *p : argv)
        free(p);
    empty_scratch();
    return 0;
}
