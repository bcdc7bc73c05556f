/* Search list of hosts, networks and ranges, and its address iterator. */
#include "discovery/search_list.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <string>

namespace {

search_entry *search_head = nullptr;

/* Iterator: current entry, "more" flag, current address, one step back. */
struct search_cursor {
    search_entry *entry = nullptr;
    int more = 1;
    unsigned char addr[4] = {0, 0, 0, 0};
};
search_cursor cursor, saved_cursor;
char host_text[16];

const char no_memory_msg[] = "Could not malloc memory\n";

search_entry *search_new_entry(unsigned char kind)
{
    search_entry *e = static_cast<search_entry *>(calloc(1, sizeof *e));
    if (!e) {
        fputs(no_memory_msg, stdout);
        fflush(stdout);
        exit(255);
    }
    e->kind = kind;
    return e;
}

void search_octets(struct in_addr a, unsigned char out[4])
{
    memcpy(out, &a.s_addr, 4);
}

const unsigned char *search_high(const search_entry *e)
{
    return e->kind == SEARCH_HOST ? e->low : e->high;
}

/* Put the entry in order; refuse it when it overlaps one already there. */
int search_insert(search_entry *e)
{
    search_entry **link = &search_head;
    while (*link) {
        int c = cmp_search(e, *link);
        if (c == 0) {
            free(e);
            return -1;
        }
        if (c < 0)
            break;
        link = &(*link)->next;
    }
    e->next = *link;
    *link = e;
    return 0;
}

/*
 * The next address of a network or range: an octet that reaches 255
 * becomes 1 and carries into the one before it, so a stepped address
 * never ends in .0 or .255.  An octet that was already 255 (only a low
 * address has one) carries the same way, so x.y.z.255 goes on with
 * x.y.(z+1).1 instead of falling back below its own entry.  False when
 * the carry leaves the first octet.
 */
bool search_step(unsigned char o[4])
{
    for (int i = 3; i >= 0; i--) {
        if (o[i] < 254) {
            o[i]++;
            return true;
        }
        o[i] = 1;
    }
    return false;
}

bool search_within(const search_entry *e, const unsigned char a[4])
{
    return cmp_host_host(a, e->low) >= 0 && cmp_host_host(a, search_high(e)) <= 0;
}

bool search_all_digits_and_dots(const char *s)
{
    for (; *s; s++)
        if (!(*s == '.' || (*s >= '0' && *s <= '9')))
            return false;
    return true;
}

bool search_reserved_addr(struct in_addr a)
{
    return a.s_addr == htonl(INADDR_ANY) || a.s_addr == htonl(INADDR_BROADCAST);
}

} // namespace

/* Octet-by-octet order of two addresses, first octet first. */
int cmp_host_host(const unsigned char *a, const unsigned char *b)
{
    for (int i = 0; i < 4; i++) {
        if (a[i] < b[i])
            return -1;
        if (a[i] > b[i])
            return 1;
    }
    return 0;
}

/* Interval order: -1 wholly below, 1 wholly above, 0 sharing an address. */
int cmp_search(const search_entry *a, const search_entry *b)
{
    if (cmp_host_host(search_high(a), b->low) < 0)
        return -1;
    if (cmp_host_host(a->low, search_high(b)) > 0)
        return 1;
    return 0;
}

int search_add_host(struct in_addr address)
{
    search_entry *e = search_new_entry(SEARCH_HOST);
    search_octets(address, e->low);
    return search_insert(e);
}

/* A network covers its trailing zero octets running from 1 to 254. */
int search_add_network(struct in_addr address)
{
    search_entry *e = search_new_entry(SEARCH_NETWORK);
    search_octets(address, e->low);
    search_octets(address, e->high);
    for (int i = 3; i >= 0 && e->low[i] == 0; i--) {
        e->low[i] = 1;
        e->high[i] = 254;
    }
    return search_insert(e);
}

int search_add_range(struct in_addr low, struct in_addr high)
{
    search_entry *e = search_new_entry(SEARCH_RANGE);
    search_octets(low, e->low);
    search_octets(high, e->high);
    if (cmp_host_host(e->low, e->high) > 0) {
        free(e);
        return -1;
    }
    return search_insert(e);
}

/* The next address to probe, as dotted text in a buffer of its own. */
int search_get_next_host(char **text)
{
    *text = host_text;
    if (!search_head || !cursor.more)
        return -1;
    saved_cursor = cursor;
    if (!cursor.entry) {
        cursor.entry = search_head;
        memcpy(cursor.addr, search_head->low, 4);
    } else {
        bool stepped = search_step(cursor.addr);
        if (!stepped || cursor.entry->kind == SEARCH_HOST ||
            !search_within(cursor.entry, cursor.addr)) {
            cursor.entry = cursor.entry->next;
            if (!cursor.entry) {
                cursor.more = 0;
                return -1;
            }
            memcpy(cursor.addr, cursor.entry->low, 4);
        }
    }
    snprintf(host_text, sizeof host_text, "%d.%d.%d.%d", cursor.addr[0], cursor.addr[1],
             cursor.addr[2], cursor.addr[3]);
    return 0;
}

/* One step back, so the next call yields the same address again. */
void search_unget_next_host()
{
    cursor = saved_cursor;
}

void search_print_list()
{
    printf("Search List:\n");
    for (const search_entry *e = search_head; e; e = e->next) {
        const unsigned char *l = e->low, *h = e->high;
        switch (e->kind) {
        case SEARCH_HOST:
            printf("host    : %d.%d.%d.%d\n", l[0], l[1], l[2], l[3]);
            break;
        case SEARCH_NETWORK:
            printf("network : %d.%d.%d.%d - %d.%d.%d.%d\n", l[0], l[1], l[2], l[3], h[0],
                   h[1], h[2], h[3]);
            break;
        default:
            printf("range   : %d.%d.%d.%d - %d.%d.%d.%d\n", l[0], l[1], l[2], l[3], h[0],
                   h[1], h[2], h[3]);
            break;
        }
    }
}

void search_reset()
{
    while (search_head) {
        search_entry *next = search_head->next;
        free(search_head);
        search_head = next;
    }
    cursor = search_cursor();
    saved_cursor = search_cursor();
    host_text[0] = '\0';
}

int dotted_to_addr(const char *text, struct in_addr *address)
{
    if (!text)
        return -1;
    unsigned char o[4];
    const char *p = text;
    for (int i = 0; i < 4; i++) {
        if (i > 0 && *p++ != '.')
            return -1;
        int digits = 0, v = 0;
        while (*p >= '0' && *p <= '9') {
            if (digits == 1 && v == 0)
                return -1; /* a leading zero reads as octal elsewhere */
            v = v * 10 + (*p - '0');
            if (++digits > 3 || v > 255)
                return -1;
            p++;
        }
        if (digits == 0)
            return -1;
        o[i] = static_cast<unsigned char>(v);
    }
    if (*p != '\0')
        return -1;
    memcpy(&address->s_addr, o, 4);
    return 0;
}

int str2ip(const char *text, struct in_addr *address)
{
    struct in_addr a;
    if (dotted_to_addr(text, &a) != 0 || a.s_addr == htonl(INADDR_BROADCAST))
        return -1;
    *address = a;
    return 0;
}

int str2net(const char *text, struct in_addr *address)
{
    struct in_addr a;
    if (str2ip(text, &a) != 0 || search_reserved_addr(a))
        return -1;
    *address = a;
    return 0;
}

int str2host(const char *text, struct in_addr *address)
{
    if (!text || !*text)
        return -1;
    struct in_addr a;
    if (dotted_to_addr(text, &a) != 0) {
        /* Other numeric forms (octal, hex, fewer parts) are refused. */
        if (search_all_digits_and_dots(text) || inet_aton(text, &a))
            return -1;
        struct hostent *h = gethostbyname(text);
        if (!h || h->h_addrtype != AF_INET || h->h_length != 4 || !h->h_addr_list[0])
            return -1;
        memcpy(&a.s_addr, h->h_addr_list[0], 4);
    }
    if (search_reserved_addr(a))
        return -1;
    *address = a;
    return 0;
}

int str2range(const char *text, struct in_addr *low, struct in_addr *high)
{
    if (!text)
        return -1;
    std::string s(text);
    size_t dash = s.find('-');
    if (dash == std::string::npos)
        return -1;
    struct in_addr l, h;
    if (str2ip(s.substr(0, dash).c_str(), &l) != 0 || str2ip(s.substr(dash + 1).c_str(), &h) != 0)
        return -1;
    *low = l;
    *high = h;
    return 0;
}
