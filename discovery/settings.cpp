/* Defaults of the discovery run settings. */
#include "discovery/settings.h"

// Holds the values in force before options replace them; both community strings start as literals,
// so don't free them.
char *community_name = const_cast<char *>("public");
char *set_community_name = const_cast<char *>("public");
long snmp_conf_timeout = 3000000;
int snmp_conf_retries = 4;
int ena_status_ignore = 0;
int ignore_name_resolution = 0;
int KSprint = 0;
int max_connections = 240;
FILE *db = nullptr;
