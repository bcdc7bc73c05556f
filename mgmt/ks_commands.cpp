/* The commands a program sends to the management server. */
#include "mgmt/ksapi.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "mgmt/tags.h"

// Packs a command's arguments into cli_data_buff and sends them with ks_send_packet. Printer and
// adapter commands return after sending and leave the answer to the caller's callback.
// Registration, listing and the tag download wait instead: a callback from here, run inside
// ks_select, moves a state variable from 0 to 1 or -1, which wait_for watches. The state is shared
// and reset before sending, so two such commands of one kind must not overlap. ks_reg_client has
// to come first, because it opens the socket and sets the server's address.
int client_registered = 0;
unsigned char cli_data_buff[65535];

namespace {

char *server_version = nullptr;
int list_state = 0;
PrinterAddress **list_array = nullptr;
uint16_t list_count = 0;
int pa_state = 0;
int pa_values[2];
int tags_state = 0;

/*
 * Wait until a command's callback has set its state.  Only an interrupted
 * wait is tried again; any other failure of the wait fails the command.
 */
void wait_for(int *state, int seconds)
{
    // The seconds limit a single wait, not the whole. If the server stays silent, the loop ends
    // when the command's own time-out runs the callback, which sets the state.
    while (*state == 0)
        if (ks_select(-1, seconds, 0) < 0 && errno != EINTR)
            *state = -1;
}

/* A raw reply that carries data the command can use. */
bool raw_ok(const ks_active *record)
{
    // The record is null when the command timed out, so that test has to come first.
    return record && record->status == 0 && !(record->flags & KS_FLAG_ERROR);
}

// Reads the first block, which holds the whole reply once combine_data has joined the packets. The
// bytes still belong to the record; an empty reply gives null and length 0.
const unsigned char *raw_data(const ks_active *record, uint32_t *length)
{
    const ks_data_blk *b = record->data;
    *length = b ? b->length : 0;
    return b ? b->data : nullptr;
}

/* The address, then the three strings of adding and changing a printer. */
int address_command(uint8_t command, uint8_t subcommand, const PrinterAddress *address,
                    const char *const *strings, int nstrings, const void *bytes, size_t nbytes,
                    ks_resp_callback callback, void *arg)
{
    ks_writer w;
    ks_writer_init(&w, cli_data_buff, sizeof cli_data_buff);
    if (!address || ks_put_adapter(&w, address) < 0)
        return -1;
    // Strings go by position, so a null one is sent as an empty string to keep those after it in
    // place.
    for (int i = 0; i < nstrings; i++)
        ks_put_string(&w, strings[i] ? strings[i] : "");
    if (nbytes)
        ks_put_bytes(&w, bytes, nbytes);
    // One test after the last write is enough, as the writer keeps its failure mark.
    if (w.failed)
        return -1;
    // Gives 1 or 0 from the sending, while -1 above means that the arguments could not be packed.
    // Once this call returns, cli_data_buff may be filled again, since resends use their own copy.
    return ks_send_packet(command, subcommand, 0, cli_data_buff, static_cast<int>(w.pos),
                          ks_resp(callback), arg);
}

void registration_done(ks_active *record)
{
    if (!raw_ok(record)) {
        client_registered = -1;
        return;
    }
    uint32_t n;
    const unsigned char *data = raw_data(record, &n);
    free(server_version);
    // The extra byte is for the terminator, as the reply is copied by length. An empty reply
    // becomes an empty string, not a null pointer.
    server_version = static_cast<char *>(malloc(n + 1));
    if (!server_version) {
        client_registered = -1;
        return;
    }
    if (n)
        memcpy(server_version, data, n);
    server_version[n] = '\0';
    client_registered = 1;
}

void unregistration_done(ks_response *response, void *)
{
    // Zero is the success value here, unlike in the other states, because it means that the client
    // is no longer registered.
    client_registered = response && response->kind == KS_RESP_ACK ? 0 : -1;
}

void list_done(ks_active *record)
{
    if (!raw_ok(record)) {
        list_state = -1;
        return;
    }
    uint32_t n;
    const unsigned char *data = raw_data(record, &n);
    ks_reader r;
    ks_reader_init(&r, data, n);
    uint16_t count = 0;
    // With 12 bytes left after the count, 12 / 5 allows 2 addresses, so a count of 3 is refused
    // before memory is taken for it.
    ks_get_word(&r, &count);
    /* Every address takes at least 5 bytes: a count beyond the reply is refused. */
    if (r.failed || count > ks_reader_left(&r) / 5) {
        list_state = -1;
        return;
    }
    list_count = count;
    list_array = nullptr;
    list_state = 1;
    // An empty list is a success with a null array.
    if (count == 0)
        return;
    list_array = static_cast<PrinterAddress **>(calloc(count, sizeof *list_array));
    bool ok = list_array != nullptr;
    for (int i = 0; ok && i < count; i++) {
        list_array[i] = static_cast<PrinterAddress *>(calloc(1, sizeof(PrinterAddress)));
        ok = list_array[i] && ks_get_adapter(&r, list_array[i]) > 0;
    }
    if (!ok) {
        // The array came zeroed from calloc, so entries that were not reached are null and free
        // ignores them.
        for (int i = 0; list_array && i < count; i++)
            free(list_array[i]);
        free(list_array);
        list_array = nullptr;
        list_count = 0;
        list_state = -1;
    }
}

void printers_adapters_done(ks_response *response, void *)
{
    pa_state = !response || response->kind == KS_RESP_ERROR ? -1 : 1;
}

void download_done(ks_active *record)
{
    if (!raw_ok(record)) {
        tags_state = -1;
        return;
    }
    tags_state = 1;
    uint32_t n;
    const unsigned char *data = raw_data(record, &n);
    convert_ds_to_tag_table_array(data, n);
}

} // namespace

// Like the other address commands, returns 1 when sent, 0 when sending failed and -1 for an
// address that cannot be packed. The callback runs later, from inside ks_select.
int ks_get_printer(const PrinterAddress *address, ks_resp_callback callback, void *arg)
{
    return address_command(1, 2, address, nullptr, 0, nullptr, 0, callback, arg);
}

int ks_rm_printer(const PrinterAddress *address, ks_resp_callback callback, void *arg)
{
    return address_command(1, 4, address, nullptr, 0, nullptr, 0, callback, arg);
}

int ks_reg_printer(const PrinterAddress *address, ks_resp_callback callback, void *arg)
{
    return address_command(1, 6, address, nullptr, 0, nullptr, 0, callback, arg);
}

int ks_unreg_printer(const PrinterAddress *address, ks_resp_callback callback, void *arg)
{
    return address_command(1, 7, address, nullptr, 0, nullptr, 0, callback, arg);
}

int ks_refresh_printer(const PrinterAddress *address, ks_resp_callback callback, void *arg)
{
    return address_command(1, 10, address, nullptr, 0, nullptr, 0, callback, arg);
}

int ks_reset_adapter(const PrinterAddress *address, ks_resp_callback callback, void *arg)
{
    return address_command(5, 1, address, nullptr, 0, nullptr, 0, callback, arg);
}

// Uses the same layout as ks_change_printer; the subcommand alone tells the server which is meant.
// The order of the strings is part of that layout.
int ks_add_printer(const PrinterAddress *address, const char *desc, const char *community,
                   const char *community_write, ks_resp_callback callback, void *arg)
{
    const char *const strings[] = {desc, community, community_write};
    return address_command(1, 3, address, strings, 3, nullptr, 0, callback, arg);
}

int ks_change_printer(const PrinterAddress *address, const char *desc, const char *community,
                      const char *community_write, ks_resp_callback callback, void *arg)
{
    const char *const strings[] = {desc, community, community_write};
    return address_command(1, 5, address, strings, 3, nullptr, 0, callback, arg);
}

// Address and bytes share cli_data_buff, so a block that leaves no room for the address gives -1.
// On a time-out this callback receives a null response.
int ks_send_vars_adapter(const PrinterAddress *address, const void *bytes, uint16_t length,
                         ks_resp_callback callback, void *arg)
{
    return address_command(5, 2, address, nullptr, 0, bytes, length, callback, arg);
}

/*
 * Register with the server at a dotted address.  A host text that is not
 * a dotted address, or a socket that cannot be made, fails at once.
 */
int ks_reg_client(const char *host, int payload, char **version)
{
    client_registered = 0;
    // A repeated registration starts on a new socket, so the one from an earlier call is closed
    // first.
    if (ks_cli_sd >= 0)
        close(ks_cli_sd);
    ks_cli_sd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (ks_cli_sd < 0) {
        perror("client: can't open datagram socket");
        client_registered = -1;
        return 0;
    }
    // The address must be complete before the first command: sending uses it, and
    // ks_cli_recv_packet drops packets from elsewhere.
    memset(&ks_serv_addr, 0, sizeof ks_serv_addr);
    ks_serv_addr.sin_family = AF_INET;
    ks_serv_addr.sin_port = htons(KS_SERVER_PORT);
    if (!host || inet_pton(AF_INET, host, &ks_serv_addr.sin_addr) != 1) {
        client_registered = -1;
        return 0;
    }
    sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose a free port.
    local.sin_port = 0;
    if (bind(ks_cli_sd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        perror("client: can't bind local address");
        client_registered = -1;
        return 0;
    }
    // Only the low eight bits are sent: 0x1234 goes out as 0x34.
    unsigned char byte = static_cast<unsigned char>(payload & 0xFF);
    if (!ks_send_packet(6, 1, 0, &byte, 1, ks_raw(registration_done), nullptr)) {
        client_registered = -1;
        return 0;
    }
    wait_for(&client_registered, 5);
    if (client_registered != 1)
        return 0;
    // The text passes to the caller, who has to free it. Clearing server_version afterwards keeps
    // the next registration from freeing it a second time.
    if (version)
        *version = server_version;
    else
        free(server_version);
    server_version = nullptr;
    return 1;
}

// The result is 1 in every case; client_registered tells the outcome, 0 for unregistered and -1
// for a failure.
int ks_unreg_client()
{
    if (!ks_send_packet(6, 2, 0, nullptr, 0, ks_resp(unregistration_done), nullptr)) {
        client_registered = -1;
        return 1;
    }
    if (client_registered <= 0)
        return 1;
    // wait_for does not fit here: it waits while the state is 0, but this state starts at 1 and
    // ends at 0 or -1.
    while (client_registered > 0)
        if (ks_select(-1, 0, 0) < 0 && errno != EINTR)
            client_registered = -1;
    return 1;
}

// On success the caller owns the array and each address in it. On failure list and count are left
// as they were.
int ks_get_printer_list(PrinterAddress ***list, uint16_t *count)
{
    list_state = 0;
    list_array = nullptr;
    list_count = 0;
    if (!ks_send_packet(1, 1, 0, nullptr, 0, ks_raw(list_done), nullptr))
        return 0;
    wait_for(&list_state, 0);
    if (list_state != 1)
        return 0;
    *list = list_array;
    *count = list_count;
    list_array = nullptr;
    return 1;
}

int ks_get_printers_adapters(int values[2])
{
    pa_state = 0;
    pa_values[0] = pa_values[1] = 0;
    if (!ks_send_packet(6, 4, 0, nullptr, 0, ks_resp(printers_adapters_done), nullptr))
        return 0;
    wait_for(&pa_state, 0);
    if (pa_state == -1)
        return 0;
    values[0] = pa_values[0];
    values[1] = pa_values[1];
    return 1;
}

// Gives 0 when the command cannot be sent, times out or is answered with an error.
int ks_download_tags()
{
    tags_state = 0;
    if (!ks_send_packet(6, 6, 0, nullptr, 0, ks_raw(download_done), nullptr))
        return 0;
    wait_for(&tags_state, 0);
    return tags_state != -1;
}
