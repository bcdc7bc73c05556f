/*
 * The address of a printer as the discovery program, the definition model
 * and the management client hold it: a kind, an IPv4 address and a port.
 */
#ifndef COMMON_PRINTER_ADDRESS_H
#define COMMON_PRINTER_ADDRESS_H

#include <cstdint>
#include <netinet/in.h>

#define PRINTER_ADDR_PORT 1 /* adapter address and port character */
#define PRINTER_ADDR_UDP 2  /* address and 16-bit port */
#define PRINTER_ADDR_IP 3   /* address alone */

struct PrinterAddress {
    unsigned char kind;     /* 1, 2 or 3 */
    struct in_addr ip;      /* network byte order */
    unsigned char port;     /* kind 1: the port character, '1' for port 1 */
    uint16_t udp_port;      /* kind 2: the 16-bit port */
};

#endif
