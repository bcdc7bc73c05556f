/*
 * Reader of the compiled MIB file.  Kept apart from mib.h because the SNMP
 * library declares a read_mib of its own: include this header only where
 * the library's headers are not included.
 */
#ifndef DISCOVERY_MIB_READER_H
#define DISCOVERY_MIB_READER_H

#include <string>

#include "discovery/mib.h"

/* Where the compiled MIB is installed. */
std::string compiled_mib_file();

/*
 * Read a compiled MIB file: the root node with its subtrees, or null when
 * the file cannot be opened (*malformed stays 0) or does not hold a whole
 * well-formed tree (*malformed becomes 1).
 */
mib_node *read_mib(const char *path, int *malformed = nullptr);
mib_node *readthetree(const char *path, int *malformed = nullptr);

#endif
