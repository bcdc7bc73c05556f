/* Registration of the found printers with a management server. */
#include "mgmt/add_printers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netdb.h>
#include <string>

#include "common/common.h"
#include "discovery/printers.h"
#include "mgmt/ksapi.h"

// Records sent but not yet answered. add_printers_to_server raises it, added() lowers it, and the
// wait ends at 0.
int num_of_add_entries = 0;

namespace {

const char *text_or_empty(const char *t) { return t ? t : ""; }

/* The server the host-name file names, as an owned copy, or null. */
char *default_server()
{
    // A file that cannot be opened fails the first getline, so it ends like a file without the
    // key, with null.
    std::ifstream in(QEL_KS_SERVER_HOSTNAME, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // getline took the newline off; it goes back on because ks_split_line expects a raw line
        // and strips one.
        line.push_back('\n');
        char *key = nullptr, *value = nullptr;
        if (ks_split_line(&line[0], &key, &value) != 0)
            continue;
        // The first matching line wins. value points into line, which ends with this function,
        // hence the strdup; the caller frees it.
        if (strcmp(key, "ks_server_host") == 0)
            return strdup(value);
    }
    return nullptr;
}

/* One answer per record; a second answer for the same record is ignored. */
void added(ks_response *response, void *arg)
{
    // arg carries the index of the record, not a pointer, so it is checked against the table
    // before use.
    intptr_t at = reinterpret_cast<intptr_t>(arg);
    if (at < 0 || at >= num_of_printers)
        return;
    printer_table_entry *e = printer_table[at];
    if (e->flag == 1)
        return;
    // Marked and counted down before the answer is looked at: an error is an answer too, and
    // without this the wait would not end.
    e->flag = 1;
    num_of_add_entries--;
    const char *model = text_or_empty(e->model);
    FILE *out = ks_messages();
    // A missing response is treated as code 0, so both print the timeout message.
    if (!response || response->kind == KS_RESP_ERROR) {
        uint16_t code = response ? response->code : 0;
        if (code == 0)
            fprintf(out, "%s: ERROR--Timed out communicating with the server.\n", model);
        else if (code == 7)
            fprintf(out, "%s: Printer already exists on the server.\n", model);
        else if (code == 14)
            fprintf(out, "%s: ERROR--Unknown print server or print server not responding.\n",
                    model);
        else
            fprintf(out, "%s: ERROR--%s\n", model, text_or_empty(response->text));
        return;
    }
    fprintf(out, "%s: Added to server.\n", model);
}

void wait_step()
{
    // A wait broken by a signal leaves the count alone, and the caller's loop waits again.
    if (ks_select(-1, 0, 0) < 0 && errno != EINTR)
        num_of_add_entries = 0; /* the wait itself fails: nothing more can come */
}

} // namespace

// Cuts the line in place at its first '=', so key and value live only as long as line does:
// "a=b=c" gives "a" and "b=c". Without an '=' the result is -1 and both pointers stay unset,
// though the newline is already gone.
int ks_split_line(char *line, char **key, char **value)
{
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[--n] = '\0';
    char *eq = strchr(line, '=');
    if (!eq)
        return -1;
    *eq = '\0';
    *key = line;
    *value = eq + 1;
    return 0;
}

// The result is either name itself or the static buffer of inet_ntoa, so it must not be freed, and
// must be copied before the next such call.
char *get_host_ip(const char *name)
{
    if (!name)
        return nullptr;
    struct in_addr a;
    // A dotted IPv4 address needs no lookup and is returned as it came.
    if (inet_pton(AF_INET, name, &a) == 1)
        return const_cast<char *>(name);
    struct hostent *h = gethostbyname(name);
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list || !h->h_addr_list[0])
        return nullptr;
    memcpy(&a, h->h_addr_list[0], sizeof a);
    return inet_ntoa(a);
}

/*
 * Only records whose command went out are waited for; one that could not
 * be sent is reported at once.
 */
int add_printers_to_server(const char *server)
{
    // Set only when the server comes from the file; otherwise it stays null, and the free calls
    // below do nothing.
    char *own = nullptr;
    if (!server) {
        own = default_server();
        if (!own) {
            fputs("No Kestrin Server was specified and there is no system default\n"
                  "Kestrin server.\n\nPlease use -S to specify a Kestrin Server.\n",
                  stderr);
            return -1;
        }
        server = own;
    }
    const char *ip = get_host_ip(server);
    if (!ip) {
        free(own);
        return -1;
    }
    // Copied because ip may point into that static buffer, which later network calls could
    // overwrite.
    std::string address = ip;
    char *version = nullptr;
    if (!ks_reg_client(address.c_str(), 0, &version)) {
        fputs("Could not connect to server.", ks_messages());
        free(own);
        return -1;
    }
    // Cut so that the connection message stays on one line.
    if (char *nl = strchr(version, '\n'))
        *nl = '\0';
    FILE *out = ks_messages();
    fprintf(out, "Connected to server %s: version: %s\n", server, version);
    fprintf(out, "Adding %d printer(s) to the server.\n", num_of_printers);
    free(version);
    // Freed only after the message above, since server may point to it.
    free(own);

    num_of_add_entries = 0;
    for (int i = 0; i < num_of_printers; i++) {
        printer_table_entry *e = printer_table[i];
        // Cleared before the send, because added() ignores a record whose flag is 1.
        e->flag = 0;
        int sent = ks_add_printer(&e->address, text_or_empty(e->model), text_or_empty(e->get),
                                  text_or_empty(e->set), added, reinterpret_cast<void *>(
                                                                    static_cast<intptr_t>(i)));
        // Flag 1 makes added() drop a late answer, so the count, never raised for this record, is
        // not lowered either. Of three printers with one unsent, two are waited for.
        if (sent != 1) {
            e->flag = 1;
            fprintf(out, "%s: ERROR--Could not send the printer to the server.\n",
                    text_or_empty(e->model));
            continue;
        }
        num_of_add_entries++;
        wait_step();
    }
    // Ends when the last answer arrives or when wait_step gives up. The result is 0 even if single
    // printers failed; those show only in the messages.
    while (num_of_add_entries > 0)
        wait_step();
    ks_unreg_client();
    return 0;
}
