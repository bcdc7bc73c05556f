/* Network printer discovery. */
#ifndef DISCOVERY_DISCOVERY_H
#define DISCOVERY_DISCOVERY_H

#include "discovery/mib.h"
#include "discovery/mib_print.h"
#include "discovery/network.h"
#include "discovery/npa.h"
#include "discovery/npa_debug.h"
#include "discovery/printers.h"
#include "discovery/probe.h"
#include "discovery/search_list.h"
#include "discovery/settings.h"
#include "discovery/sifter.h"
#include "discovery/snmp_cmds.h"

#endif
