/* Printing of SNMP variables against the loaded MIB tree. */
#ifndef DISCOVERY_MIB_PRINT_H
#define DISCOVERY_MIB_PRINT_H

#include <string>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/types.h>

#include "discovery/mib.h"

/* The text of a variable's value, by the renderer of its MIB node. */
std::string sprint_value(const oid *objid, size_t objidlen, const netsnmp_variable_list *var);

/* "name = value" and a line end. */
std::string sprint_variable(const oid *objid, size_t objidlen, const netsnmp_variable_list *var);

/* The hexadecimal form: "%02X " per byte, a line end after every 16th. */
std::string mib_hex_form(const unsigned char *p, size_t len);

#endif
