/*
 * The printer-management client library: packets and field codecs, the
 * tag database, the client's tables, names and diagnostics, and printer
 * status records with their decoding, the reliable client and its
 * commands, adapter variables and the registration of found printers.
 */
#ifndef MGMT_MGMT_H
#define MGMT_MGMT_H

#include "mgmt/add_printers.h"
#include "mgmt/cli_tables.h"
#include "mgmt/ks_debug.h"
#include "mgmt/ks_packet.h"
#include "mgmt/ks_response.h"
#include "mgmt/ks_status.h"
#include "mgmt/ks_vars.h"
#include "mgmt/ksapi.h"
#include "mgmt/tags.h"

#endif
