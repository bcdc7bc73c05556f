/*
 * The printer-management client library: packets and field codecs, the
 * tag database, the client's tables, names and diagnostics, and printer
 * status records with their decoding.
 */
#ifndef MGMT_MGMT_H
#define MGMT_MGMT_H

#include "mgmt/cli_tables.h"
#include "mgmt/ks_debug.h"
#include "mgmt/ks_packet.h"
#include "mgmt/ks_response.h"
#include "mgmt/ks_status.h"
#include "mgmt/tags.h"

#endif
