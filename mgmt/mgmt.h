/*
 * The printer-management client library: packets and field codecs, the
 * tag database, the client's tables, names and diagnostics, and printer
 * status records with their decoding.
 */
#ifndef MGMT_MGMT_H
#define MGMT_MGMT_H

#include "mgmt/ks_packet.h"
#include "mgmt/tags.h"

#endif
