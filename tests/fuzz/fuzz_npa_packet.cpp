/*
 * NPA datagrams of any bytes, fed to the client while a probe talks to the
 * adapter: whatever arrives, no byte past a datagram is read, once every
 * time-out has run the probe has given its slot back exactly once, and the
 * lines and records of the ports it found pass the oracle of found_lines.h.
 */
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "discovery/discovery.h"
#include "found_lines.h"
#include "npa_clock.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ignore_name_resolution = 1;
    community_name = const_cast<char *>("public");
    set_community_name = const_cast<char *>("private");
    npa_fd = -1; /* nothing is sent anywhere */
    npa_clock = fuzz_clock;
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

/*
 * The input: a flag byte (bits 0 and 1 the port count less one, bit 0
 * also -i, bit 2 -x), then datagrams, each a length byte and that many
 * bytes.
 */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    probe_reset();
    more_addresses = 0;
    outstanding_connections = 1;
    ena_status_ignore = size > 0 && (data[0] & 1);
    KSprint = size > 0 && (data[0] & 4);
    interim_file interim;
    npa_probe_start("127.0.0.2", 1 + (size > 0 ? data[0] % 4 : 0), nullptr);
    struct sockaddr_in from;
    from.sin_family = AF_INET;
    from.sin_port = htons(NPA_PORT);
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    size_t at = size > 0 ? 1 : 0;
    while (at < size) {
        size_t n = data[at++];
        if (n > size - at)
            n = size - at;
        npa_handle_packet(data + at, static_cast<int>(n), &from);
        at += n;
    }
    npa_drain_probes();
    interim.check(KSprint);
    check_table(KSprint);
    printer_table_clear(0);
    return 0;
}
