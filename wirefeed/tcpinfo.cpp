/*
 * What the kernel tells of a TCP connection beyond the C library's view
 * of it: the peer's advertised window is only in the kernel's own layout.
 */
#include "wirefeed/wirefeed.h"

#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool tcp_look(int sd, int *state, long long *window)
{
    tcp_info ti{};
    socklen_t len = sizeof ti;
    if (getsockopt(sd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0 || len < 1)
        return false;
    *state = ti.tcpi_state;
    bool told = len >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof ti.tcpi_snd_wnd;
    *window = told ? static_cast<long long>(ti.tcpi_snd_wnd) : -1;
    return true;
}
