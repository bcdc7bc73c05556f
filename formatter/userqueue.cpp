/* The user's own copy of a queue definition, below the user's home. */
#include "formatter/run.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "queuedef/queuedef.h"

namespace {

// Compared with the whole text before the first '=' of a token, so a longer or shorter key does
// not match.
const char fw_user_dir_name[] = "gen.unique.user.dir";

/* The next whitespace-separated token of a stream; false at the end. */
bool fw_next_token(FILE *f, std::string &tok)
{
    tok.clear();
    int c;
    // getc gives an unsigned char value or EOF, so testing EOF first keeps isspace within its
    // valid range.
    while ((c = getc(f)) != EOF && isspace(c)) {
    }
    if (c == EOF)
        return false;
    // c already holds the first character of the token, so it is stored before the next read. A
    // token that ends at the end of the file still counts: "a=1 b=2" without a final newline gives
    // two tokens, and the third call returns false.
    do
        tok.push_back(static_cast<char>(c));
    while ((c = getc(f)) != EOF && !isspace(c));
    return true;
}

/*
 * The user's copy lies in a folder the user controls, so it is opened
 * without following a final link and without waiting on a FIFO or device,
 * and kept only when it is a regular file of that user's own: anything
 * else could show or feed the spooler some other file.  The descriptor,
 * back in blocking mode, or -1.
 */
int fw_open_user_copy(const std::string &path, uid_t owner)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // The checks use the open descriptor and not the path, so a file swapped in under the same
    // name later changes nothing about what was checked or what will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner) {
        close(fd);
        return -1;
    }
    // Only O_NONBLOCK is cleared; the other status flags are read first and written back.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

bool fw_queue_name_ok(const std::string &queue)
{
    // The name becomes both a folder and a file name in the path, so "a/b" or ".." would point
    // elsewhere. An empty name passes here; fw_run_job tests for it separately.
    return queue.find('/') == std::string::npos && queue != "." && queue != "..";
}

int fw_check_user_pdd(fw_run &run)
{
    // Needs data_stream, so it runs after ds_list was read. A system definition may name a path,
    // and pass-through output uses no compiled definition.
    if (!run.user_copy || run.data_stream == "passthrough")
        return FW_CONTINUE;
    const char *pdd = option_value("pdd");
    // A pdd of "x.pdd" goes on, "sub/x.pdd" ends the run with 255.
    if (!strchr(pdd, '/'))
        return FW_CONTINUE;
    std::string text = fw_strprintf("\n%s: Virtual Queue Definition File Error!\n"
                                    "\nReason:\n"
                                    "\t- The 'pdd' field of a user's queue definition names a "
                                    "path: %s\n"
                                    "\nSolution:\n"
                                    "\t- Name a compiled printer definition file, without '/'.\n\n",
                                    run.invoked, pdd);
    fputs(text.c_str(), stderr);
    fw_trace("%s", text.c_str());
    return fw_fail(run);
}

bool fw_user_dir_key(const char *props_path, std::string &dir, bool *opened)
{
    // *opened lets the caller tell a missing file from a missing key; both return false and leave
    // dir unchanged.
    FILE *f = fopen(props_path, "re");
    *opened = f != nullptr;
    if (!f)
        return false;
    bool found = false;
    std::string tok;
    while (!found && fw_next_token(f, tok)) {
        size_t eq = tok.find('=');
        // The first match ends the scan. For "gen.unique.user.dir=u1" eq is 19, the full length of
        // the key, and dir becomes "u1". The value may hold further '=' signs but no white space,
        // since that ends the token.
        if (eq != std::string::npos && tok.compare(0, eq, fw_user_dir_name) == 0) {
            dir = tok.substr(eq + 1);
            found = true;
        }
    }
    fclose(f);
    return found;
}

void fw_find_user_queue(fw_run &run)
{
    // The path needs both names; without them the system definition stays in use.
    if (!run.have_user || !run.have_queue)
        return;
    const char *q = run.queue.c_str();
    // The entry lies in storage that a later password lookup may overwrite, so pw is used up
    // within this call.
    struct passwd *pw = getpwnam(run.user.c_str());
    if (!pw) {
        fw_trace("User name [ %s ]             : NOT Found\n", run.user.c_str());
    } else {
        std::string props = fw_strprintf("%s/%s/.%s/props/gen.properties", QEL_USR_SPOOL,
                                         QEL_SPOOLKIT_SUB, "qelprint");
        std::string dir;
        bool opened = false;
        bool found = fw_user_dir_key(props.c_str(), dir, &opened);
        if (!opened)
            fw_trace("File Missing (Unique Path)       : %s\n", props.c_str());
        fw_trace(found ? "User Key                         : Found\n\n"
                       : "User Key                         : Not Found\n\n");
        const char *home = pw->pw_dir ? pw->pw_dir : "";
        // With home "/home/u", key value "u1" and queue "lp" the path is
        // "/home/u/.qelprint/u1/vir_queues/lp/.lp"; without the key the "u1" folder drops out.
        std::string path =
            found ? fw_strprintf("%s/.%s/%s%s/%s/.%s", home, "qelprint", dir.c_str(),
                                 "/vir_queues", q, q)
                  : fw_strprintf("%s/.%s%s/%s/.%s", home, "qelprint", "/vir_queues", q, q);
        fw_trace("User name                        : %s\n", run.user.c_str());
        fw_trace("User Virtual Queue Definition    : %s\n", path.c_str());
        // The name is tested before the path is opened, so a refused name touches no file and
        // counts as not available.
        int fd = fw_queue_name_ok(run.queue) ? fw_open_user_copy(path, pw->pw_uid) : -1;
        if (fd >= 0) {
            fw_trace("User Virtual Queue Definition    : Available\n");
            // These three change together: user_copy tells fw_open_queue_definition to read
            // user_fd, and makes fw_check_user_pdd apply. Otherwise vqd_path keeps the system
            // definition.
            run.vqd_path = path;
            run.user_copy = true;
            run.user_fd = fd;
        } else {
            fw_trace("User Virtual Queue Definition    : Not Available\n");
        }
    }
    fw_trace("\nUsing Virtual Queue Definition   : %s\n", run.vqd_path.c_str());
    fw_trace("\n---------------------------------------------------------------------------\n\n");
}
