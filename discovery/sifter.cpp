/* The netsift command line, its two modes and the writing of the output file. */
#include "discovery/sifter.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/common.h"
#include "discovery/mib.h"
#include "discovery/npa.h"
#include "discovery/printers.h"
#include "discovery/probe.h"
#include "discovery/search_list.h"
#include "discovery/settings.h"

namespace {

// Turns the command line into settings and search-list entries as each option is read, then either
// probes the network or passes the named file to the database reader. The option handlers act at
// once and exit on bad input, so a later option meets the mode and the list left by earlier ones.
// A search opens its output first, sets up its tables, empties the file, probes, and then replaces
// the interim content with the final printer table. The stream is shared through a global, which
// is set before probing and cleared after closing.
const char program_name[] = "netsift";
// The leading plus stops getopt at the first operand, so options must come before the output file;
// anything after it counts as an extra operand and ends in the usage text.
const char option_string[] = "+Hc:d:f:o:n:h:r:iIs:S:t:xp";

const int mode_none = 0;
const int mode_search = 1;
const int mode_server = 2;

int mode = mode_none;
char *server = nullptr;
char debug_file_name[1024];
int print_pid = 0;

/* The usage texts end the run with status 255. */
int short_usage()
{
    const char *p = program_name;
    fprintf(stderr, "\nUSAGE:\n");
    fprintf(stderr, "    %s -i -h host [-c name,name] output_file\n", p);
    fprintf(stderr, "    %s -i -n ip_subnet [-c name,name] output_file\n", p);
    fprintf(stderr, "    %s -i -r ip_range [-c name,name] output_file\n", p);
    fprintf(stderr, "    %s -H\n", p);
    fprintf(stderr, "\nTry '%s -H' for more information\n\n", p);
    return 255;
}

int long_usage()
{
    const char *p = program_name;
    FILE *e = stderr;
    fprintf(e, "\n%s", p);
    fputs("    Searches the network for supported network printers.", e);
    fputs("\n", e);
    fputs("\nUSAGE:", e);
    fprintf(e, "\n    %s -i -h host [-c name,name] output_file", p);
    fprintf(e, "\n    %s -i -n ip_subnet [-c name,name] output_file", p);
    fprintf(e, "\n    %s -i -r ip_range [-c name,name] output_file", p);
    fprintf(e, "\n    %s -H", p);
    fputs("\n", e);
    fputs("\nOPTIONS:", e);
    fputs("\n    -c name,name", e);
    fputs("\n       Specify the SNMP Community name.  Search for a printer in a specific", e);
    fputs("\n       SNMP domain.  The default SNMP Community name is 'public,public'.", e);
    fputs("\n", e);
    fputs("\n    -h host", e);
    fputs("\n       Specify the printer's hostname.  Search for a specific printer.", e);
    fputs("\n", e);
    fputs("\n    -H", e);
    fputs("\n       Display this help and exit.", e);
    fputs("\n", e);
    fputs("\n    -i", e);
    fputs("\n       Ignore external adapter status.", e);
    fputs("\n", e);
    fputs("\n    -n ip_subnet", e);
    fputs("\n       Specify the IP Subnet. Search a subnet for supported printers.", e);
    fputs("\n", e);
    fputs("\n    -r ip_range", e);
    fputs("\n       Specify the IP Range. Search an IP Range for supported printers.", e);
    fputs("\n", e);
    fputs("\n    output_file", e);
    fputs("\n       Specify the filename were the found printers can be stored.", e);
    fputs("\n", e);
    fputs("\nEXAMPLES:", e);
    fputs("\n    1. This example searches for a specific printer.", e);
    fputs("\n", e);
    fprintf(e, "\n       $ %s -i -h 192.168.1.100 /tmp/printers.log", p);
    fputs("\n", e);
    fputs("\n    2. This example searches for a specific printer in SNMP domain 'local'.", e);
    fputs("\n", e);
    fprintf(e, "\n       $ %s -i -h 192.168.1.100 -c local,local /tmp/printers.log", p);
    fputs("\n", e);
    fputs("\n    3. This example searches for supported printers in a specific subnet.", e);
    fputs("\n", e);
    fprintf(e, "\n       $ %s -i -n 192.168.1.0 /tmp/printers.log", p);
    fputs("\n", e);
    fputs("\n    4. This example searches for supported printers in a range of IP addresses.", e);
    fputs("\n", e);
    fprintf(e, "\n       $ %s -i -r 192.168.1.1-192.168.2.255 /tmp/printer.log", p);
    fputs("\n", e);
    fputs("\n", e);
    return 255;
}

/* The option handlers give -1 to go on, else the exit status. */
int search_option()
{
    if (mode == mode_server)
        return short_usage();
    mode = mode_search;
    return -1;
}

int server_option()
{
    if (mode == mode_search)
        return short_usage();
    mode = mode_server;
    return -1;
}

char *copy_text(const char *s)
{
    size_t n = strlen(s) + 1;
    char *d = static_cast<char *>(ks_malloc(n));
    memcpy(d, s, n);
    return d;
}

/* Cut a pair at its first comma; a part is null when absent. */
void parse_opts(const char *arg, char **first, char **second)
{
    *first = *second = nullptr;
    if (!arg)
        return;
    // Both parts share this one allocation and first is its start, so only first may be freed.
    // Only the first comma cuts: "a,b,c" gives "a" and "b,c", and ",b" gives an empty first part,
    // not a null one.
    char *copy = copy_text(arg);
    *first = copy;
    if (char *comma = strchr(copy, ',')) {
        *comma = '\0';
        *second = comma + 1;
    }
}

/*
 * The leading decimal number of a text as atoi reads it (no digits: 0),
 * refused (false) when it is negative or above `max`.
 */
bool decimal_within(const char *s, long max, long *value)
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r')
        s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        int d = *s - '0';
        // Tests v * 10 + d > max without computing a product that could overflow. With max
        // 2147483647 and v 214748364, a 7 passes because (max - 7) / 10 is 214748364, but an 8
        // gives 214748363 and is refused.
        if (v > (max - d) / 10)
            return false;
        v = v * 10 + d;
    }
    // "-0" is accepted as 0 while "-5" is refused. Text after the digits is ignored, so "5x" reads
    // as 5.
    if (negative && v != 0)
        return false;
    *value = v;
    return true;
}

int option_t(const char *arg)
{
    char *secs, *retries;
    parse_opts(arg, &secs, &retries);
    long v;
    if (secs) {
        if (!decimal_within(secs, LONG_MAX / 1000000, &v)) {
            free(secs);
            return short_usage();
        }
        snmp_conf_timeout = v * 1000000;
    }
    if (retries) {
        if (!decimal_within(retries, INT_MAX, &v)) {
            free(secs);
            return short_usage();
        }
        snmp_conf_retries = static_cast<int>(v);
    }
    free(secs); /* the copy that both parts point into */
    return -1;
}

void option_c(const char *arg)
{
    char *get, *set;
    parse_opts(arg, &get, &set);
    // The copy is not freed here because the globals keep pointing into it. A lone "local" changes
    // only the get community; the set community keeps its earlier value.
    if (get)
        community_name = get;
    if (set)
        set_community_name = set;
}

int option_h(const char *arg)
{
    struct in_addr a;
    if (str2host(arg, &a) != 0) {
        fprintf(stderr, "Invalid Hostname or IP address: %s\n", arg);
        return 101;
    }
    if (search_add_host(a) != 0) {
        fprintf(stderr, "Host %s conflicts with one or more arguments.\n", arg);
        return 255;
    }
    return -1;
}

int option_n(const char *arg)
{
    struct in_addr a;
    if (str2net(arg, &a) != 0) {
        fprintf(stderr, "Invalid IP address: %s\n", arg);
        return 102;
    }
    if (search_add_network(a) != 0) {
        fprintf(stderr, "Network %s conflicts with one or more arguments.\n", arg);
        return 255;
    }
    return -1;
}

int option_r(const char *arg)
{
    struct in_addr low, high;
    if (str2range(arg, &low, &high) != 0) {
        fprintf(stderr, "Invalid IP address range: %s\n", arg);
        return 102;
    }
    if (cmp_host_host(reinterpret_cast<const unsigned char *>(&low.s_addr),
                      reinterpret_cast<const unsigned char *>(&high.s_addr)) > 0) {
        fprintf(stderr, "Invalid range: %s\n", arg);
        return 102;
    }
    if (search_add_range(low, high) != 0) {
        fprintf(stderr, "Range %s conflicts with one or more arguments.\n", arg);
        return 255;
    }
    return -1;
}

/* The options in order: -1 to go on, else the exit status. */
int parse_options(int argc, char **argv)
{
    opterr = 0;
    optind = 0; /* getopt starts afresh */
    int c, status;
    while ((c = getopt(argc, argv, option_string)) != -1) {
        switch (c) {
        case 'H':
            return long_usage();
        case 'c':
            if ((status = search_option()) >= 0)
                return status;
            option_c(optarg);
            break;
        case 'd':
            debug = atoi(optarg);
            break;
        case 'f':
            /* A name that does not fit is refused rather than cut to another file's. */
            if (strlen(optarg) >= sizeof debug_file_name)
                return short_usage();
            snprintf(debug_file_name, sizeof debug_file_name, "%s", optarg);
            break;
        case 'h':
            if ((status = search_option()) >= 0 || (status = option_h(optarg)) >= 0)
                return status;
            break;
        case 'n':
            if ((status = search_option()) >= 0 || (status = option_n(optarg)) >= 0)
                return status;
            break;
        case 'r':
            if ((status = search_option()) >= 0 || (status = option_r(optarg)) >= 0)
                return status;
            break;
        case 'i':
            if ((status = search_option()) >= 0)
                return status;
            ena_status_ignore = 1;
            break;
        case 'I':
            ignore_name_resolution = 1;
            break;
        case 'o': {
            int n = atoi(optarg);
            if (n > 10)
                max_connections = n;
            break;
        }
        case 'p':
            print_pid = 1;
            break;
        case 't':
            if ((status = search_option()) >= 0 || (status = option_t(optarg)) >= 0)
                return status;
            break;
        case 'x':
            if (mode == mode_none)
                return short_usage();
            KSprint = 1;
            if ((status = search_option()) >= 0)
                return status;
            ena_status_ignore = 1;
            break;
        case 's':
        case 'S':
            if ((status = server_option()) >= 0)
                return status;
            free(server);
            server = copy_text(optarg);
            break;
        default:
            return short_usage();
        }
    }
    return -1;
}

[[noreturn]] void fail_open(const char *name)
{
    fprintf(stderr, "Could not open %s for writing.\n", name);
    exit(255);
}

[[noreturn]] void fail_write(const char *name)
{
    fprintf(stderr, "Could not write %s.\n", name);
    exit(255);
}

/*
 * The output file holds the communities: it is made for its owner alone,
 * and a symbolic link in its place is not followed.  Nothing is cut off
 * here: the old results stay until the search can really start.
 */
FILE *open_output(const char *name)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail_open(name);
    // Unlike fopen, fdopen with "w" does not truncate, so the old content survives until it is
    // emptied explicitly.
    FILE *f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        fail_open(name);
    }
    return f;
}

/* Drop what the file held; a device or pipe has nothing to drop. */
bool empty_output(FILE *f)
{
    // Pending output must leave the buffer first, or it would be written after the truncation and
    // reappear in the file.
    if (fflush(f) != 0)
        return false;
    struct stat st;
    int fd = fileno(f);
    if (fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    // Truncating does not move the file position. After 500 bytes of interim lines, the next write
    // would start at offset 500 and leave a gap of zero bytes before it.
    return ftruncate(fd, 0) == 0 && fseek(f, 0, SEEK_SET) == 0;
}

int run_search(const char *name)
{
    db = open_output(name);
    if (print_pid) {
        printf("%d\n", static_cast<int>(getpid()));
        // Flushed at once so that a reader on a pipe gets the process id before the long search,
        // not at exit.
        fflush(stdout);
    }
    init_mib();
    npa_init();
    if (!empty_output(db))
        fail_open(name);

    probe_all();

    /* The interim lines make way for the table, one line per port in order. */
    if (ferror(db))
        fail_write(name);
    if (!empty_output(db))
        fail_open(name);
    for (int i = 0; i < num_of_printers; i++)
        printer_write_entry(db, printer_table[i], KSprint);
    // The flush comes first so that a failed write of buffered lines shows up in the result. The
    // close still runs after a failed flush, and its own error also counts.
    bool ok = fflush(db) == 0 && !ferror(db);
    if (fclose(db) != 0)
        ok = false;
    db = nullptr;
    if (!ok)
        fail_write(name);
    return 0;
}

} // namespace

int sifter_parse_command_line(int argc, char **argv)
{
    mode = mode_none;
    free(server);
    server = nullptr;
    print_pid = 0;
    snprintf(debug_file_name, sizeof debug_file_name, "%s", "-");
    int status = parse_options(argc, argv);
    if (status >= 0)
        return status;
    if (argc - optind != 1 || mode == mode_none) {
        fputs("\nERROR: Missing output_file filename.\n", stderr);
        return short_usage();
    }
    return -1;
}

int sifter_main(int argc, char **argv)
{
    int status = sifter_parse_command_line(argc, argv);
    if (status >= 0)
        return status;
    const char *output = argv[optind];
    if (debug)
        open_debug(debug_file_name);
    if (mode == mode_search)
        return run_search(output);
    return read_dbfile(output) == 0 ? 0 : 255;
}
