/* Process-wide settings of one discovery run. */
#ifndef DISCOVERY_SETTINGS_H
#define DISCOVERY_SETTINGS_H

#include <cstdio>

extern char *community_name;      /* get community of every SNMP session */
extern char *set_community_name;  /* stored with each found printer */
extern long snmp_conf_timeout;    /* microseconds */
extern int snmp_conf_retries;
extern int ena_status_ignore;
extern int ignore_name_resolution;
extern int KSprint;               /* colon form of the output */
extern int max_connections;
extern FILE *db;                  /* the found-printers file */

#endif
