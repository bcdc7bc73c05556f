/* The user's own copy of a queue definition, below the user's home. */
#include "formatter/run.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>

#include "common/paths.h"

namespace {

const char fw_user_dir_name[] = "gen.unique.user.dir";

/* The next whitespace-separated token of a stream; false at the end. */
bool fw_next_token(FILE *f, std::string &tok)
{
    tok.clear();
    int c;
    while ((c = getc(f)) != EOF && isspace(c)) {
    }
    if (c == EOF)
        return false;
    do
        tok.push_back(static_cast<char>(c));
    while ((c = getc(f)) != EOF && !isspace(c));
    return true;
}

} // namespace

bool fw_user_dir_key(const char *props_path, std::string &dir, bool *opened)
{
    FILE *f = fopen(props_path, "r");
    *opened = f != nullptr;
    if (!f)
        return false;
    bool found = false;
    std::string tok;
    while (!found && fw_next_token(f, tok)) {
        size_t eq = tok.find('=');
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
    if (!run.have_user || !run.have_queue)
        return;
    const char *q = run.queue.c_str();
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
        std::string path =
            found ? fw_strprintf("%s/.%s/%s%s/%s/.%s", home, "qelprint", dir.c_str(),
                                 "/vir_queues", q, q)
                  : fw_strprintf("%s/.%s%s/%s/.%s", home, "qelprint", "/vir_queues", q, q);
        fw_trace("User name                        : %s\n", run.user.c_str());
        fw_trace("User Virtual Queue Definition    : %s\n", path.c_str());
        /* lstat: a link at the user's path counts, even one that dangles */
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            fw_trace("User Virtual Queue Definition    : Available\n");
            run.vqd_path = path;
        } else {
            fw_trace("User Virtual Queue Definition    : Not Available\n");
        }
    }
    fw_trace("\nUsing Virtual Queue Definition   : %s\n", run.vqd_path.c_str());
    fw_trace("\n---------------------------------------------------------------------------\n\n");
}
