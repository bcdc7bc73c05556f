/* Reading a found-printers file back into the printer table (server mode). */
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <string>
#include <vector>

#include "discovery/printers.h"
#include "discovery/search_list.h"
#include "discovery/settings.h"

namespace {

int cur_line = 0;

const char open_failed_msg[] = "Could not open %s\n";
const char missing_port_msg[] = "Missing the printer port on line %d\n";
const char invalid_port_msg[] = "\nInvalid port specified on line %d\n";
const char missing_get_msg[] = "Missing the community name on line %d\n";
const char missing_set_msg[] = "Missing the set community name on line %d\n";
const char too_long_msg[] = "Line %d is too long\n";

/* Characters of the longest line that is read; a longer one is refused whole. */
const size_t dbfile_max_line = 1024;

struct dbfile_closer {
    FILE *f;
    ~dbfile_closer() { fclose(f); }
};

/*
 * One line without its line end; false at end of file.  Of a line longer
 * than the bound only the bound is kept and *too_long is set: the rest is
 * read and dropped, so it can neither fill memory nor become a line.
 */
bool dbfile_read_line(FILE *f, std::string &line, bool *too_long)
{
    line.clear();
    *too_long = false;
    bool any = false;
    int c;
    while ((c = getc(f)) != EOF) {
        any = true;
        if (c == '\n')
            return true;
        if (line.size() < dbfile_max_line)
            line.push_back(static_cast<char>(c));
        else
            *too_long = true;
    }
    return any;
}

bool dbfile_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

/* The first `max` blank-separated tokens of a line. */
std::vector<std::string> dbfile_tokens(const std::string &line, size_t max)
{
    std::vector<std::string> tokens;
    size_t i = 0, n = line.size();
    while (tokens.size() < max) {
        while (i < n && dbfile_separator(line[i]))
            i++;
        if (i == n)
            break;
        size_t start = i;
        while (i < n && !dbfile_separator(line[i]))
            i++;
        tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

/* The name of an address for the record, or the address text itself. */
std::string dbfile_host_name(const std::string &ip)
{
    struct in_addr a;
    if (ignore_name_resolution || dotted_to_addr(ip.c_str(), &a) != 0)
        return ip;
    struct hostent *h = gethostbyaddr(&a, sizeof a, AF_INET);
    if (!h || !h->h_name)
        return ip;
    return h->h_name;
}

/* One line of the file: recorded, skipped, or reported and skipped. */
void dbfile_line(const std::string &line)
{
    if (!line.empty() && line[0] == '#')
        return;
    std::vector<std::string> t = dbfile_tokens(line, 4);
    if (t.empty())
        return;
    if (t.size() < 2) {
        fprintf(stderr, missing_port_msg, cur_line);
        return;
    }
    if (t[1].size() != 1) {
        fprintf(stderr, invalid_port_msg, cur_line);
        return;
    }
    if (t.size() < 3) {
        fprintf(stderr, missing_get_msg, cur_line);
        return;
    }
    if (t.size() < 4) {
        fprintf(stderr, missing_set_msg, cur_line);
        return;
    }
    int port = t[1][0] - '0';
    std::string host = dbfile_host_name(t[0]);
    add_printer(t[0].c_str(), port, t[2].c_str(), t[3].c_str(), 0, host.c_str(), host.c_str());
}

} // namespace

int read_dbfile(const char *name)
{
    printer_table_clear(100);
    FILE *f = fopen(name, "r");
    if (!f) {
        fprintf(stderr, open_failed_msg, name);
        return -1;
    }
    dbfile_closer closer{f};
    std::string line;
    bool too_long;
    cur_line = 0;
    while (dbfile_read_line(f, line, &too_long)) {
        cur_line++;
        if (too_long)
            fprintf(stderr, too_long_msg, cur_line);
        else
            dbfile_line(line);
    }
    /* A file that opens but cannot be read (a folder, an I/O error) was not read. */
    if (ferror(f)) {
        fprintf(stderr, open_failed_msg, name);
        return -1;
    }
    return 0;
}
