/* Printer descriptions, group membership, names and the display hooks. */
#include "queuedef/install_utils.h"

#include "common/paths.h"
#include "queuedef/darray.h"
#include "queuedef/nodes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

OptionList *description_list = nullptr;
uint8_t send_all_statuses = 0;

#define STRIP_NAME_SIZE 1024
char strip_buffer[STRIP_NAME_SIZE];

} // namespace

OptionList *getDescriptionOptionList() { return description_list; }

void setDescriptionOptionList(OptionList *list) { description_list = list; }

/* Each line is key=value, split at its first "="; a line without "=" is
 * not a record and is skipped, and a last line needs no newline. */
void readInPrinterDescriptionFile()
{
    freeOptionList(description_list);
    description_list = nullptr;
    std::ifstream in(QEL_DESC_FILE, std::ios::binary);
    std::string line;
    OptionList *list = nullptr;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        list = addOptionValue(line.substr(0, eq).c_str(), line.c_str() + eq + 1, list);
    }
    description_list = list;
}

/* A reader never sees a half-written file: the lines go to a temporary
 * file beside it, which replaces it only when all of them were written. */
void writeOutPrinterDescriptionFile()
{
    std::string tmp = std::string(QEL_DESC_FILE) + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0)
        return;
    FILE *out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        unlink(tmp.c_str());
        return;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask); /* as a file created in place would be */
    for (OptionList *o = description_list; o; o = o->next)
        fprintf(out, "%s=%s\n", o->key ? o->key : "", o->value ? o->value : "");
    bool ok = fflush(out) == 0 && !ferror(out);
    if (fclose(out) != 0)
        ok = false;
    if (!ok || rename(tmp.c_str(), QEL_DESC_FILE) != 0)
        unlink(tmp.c_str());
}

void addPrinterDescription(const char *key, const char *value)
{
    readInPrinterDescriptionFile();
    description_list = changeOptionList(key, value, description_list);
    writeOutPrinterDescriptionFile();
}

char *getQueueDescription(const char *key)
{
    return deleteOptionList(key, &description_list);
}

/* grep runs from an argument vector, so the source path is one argument
 * whatever it holds.  Only the last line grep prints counts. */
void addPrinterDescriptionToFile(const char *source, const char *definition)
{
    char *base = baseName(definition);
    std::string key = std::string(base ? base : "") + ".b";
    Free(base);
    const char *const argv[] = {"/bin/grep", "DESCRIPTION", source ? source : "", nullptr};
    darray *lines = nullptr;
    int r = run_argv(argv, &lines);
    if (r != 0 || !lines || lines->count == 0) {
        darray_free(&lines);
        return;
    }
    std::string last = lines->items[lines->count - 1];
    darray_free(&lines);
    if (last.find("DESCRIPTION:") == std::string::npos)
        return;
    size_t nl = last.find('\n');
    if (nl != std::string::npos)
        last.erase(nl);
    size_t start = last.find(':') + 2;
    addPrinterDescription(key.c_str(), start < last.size() ? last.c_str() + start : "");
}

const char *getServerListFile()
{
    static const std::string path = QEL_SERVER_LIST;
    return path.c_str();
}

void setSendAllStatuses(uint8_t flag) { send_all_statuses = flag; }

uint8_t getSendAllStatuses() { return send_all_statuses; }

int is_in_group(uid_t uid, gid_t gid)
{
    struct passwd *pw = getpwuid(uid);
    if (!pw)
        return 0;
    std::string user = pw->pw_name ? pw->pw_name : "";
    gid_t primary = pw->pw_gid;
    struct group *gr = getgrgid(gid);
    if (!gr)
        return 0;
    if (primary == gid)
        return 1;
    if (!gr->gr_mem)
        return 0;
    for (char **m = gr->gr_mem; *m; m++)
        if (user == strip_name(*m))
            return 1;
    return 0;
}

/* Tabs stay: only blanks and backspaces (code 8) are trimmed. */
char *strip_name(const char *text)
{
    const char *s = text ? text : "";
    size_t n = strnlen(s, STRIP_NAME_SIZE - 1);
    size_t a = 0;
    while (a < n && (s[a] == ' ' || s[a] == '\b'))
        a++;
    while (n > a && (s[n - 1] == ' ' || s[n - 1] == '\b'))
        n--;
    memcpy(strip_buffer, s + a, n - a);
    strip_buffer[n - a] = '\0';
    return strip_buffer;
}

char *baseName(const char *path)
{
    if (!path)
        return dupstr("");
    const char *slash = strrchr(path, '/');
    return dupstr(slash ? slash + 1 : path);
}

void getAllPrinters() {}
void interfaceCommands() {}
void noCache() {}
void getCurrentlyViewedPrinters() {}
void getRealName() {}
void getProgramNames() {}
void startTimeOut() {}
void getTempName() {}
void setCurrentHostEntry(void *) {}
