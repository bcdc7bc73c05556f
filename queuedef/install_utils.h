/*
 * The definition model's small utilities: the printer description file,
 * the management server list path, user and group membership, name
 * trimming, base names, the send-all-statuses flag and the empty hooks
 * through which shared code calls into a management display.
 */
#ifndef QUEUEDEF_INSTALL_UTILS_H
#define QUEUEDEF_INSTALL_UTILS_H

#include <cstdint>
#include <sys/types.h>

#include "queuedef/options.h"

/* The description list: definition file names and their descriptions. */
OptionList *getDescriptionOptionList();
void setDescriptionOptionList(OptionList *list);

/* Load desc.file into the description list (emptied first); a missing
 * file leaves the list empty. */
void readInPrinterDescriptionFile();
/* Rewrite desc.file from the description list, one "key=value" line per
 * record, through a temporary file renamed into place. */
void writeOutPrinterDescriptionFile();
/* Set one description in the file: read it, change the key, write it. */
void addPrinterDescription(const char *key, const char *value);
/* Take a key's description out of the list: an owned copy, or null. */
char *getQueueDescription(const char *key);
/* Store the DESCRIPTION: line of a definition source under the base name
 * of the definition path followed by ".b". */
void addPrinterDescriptionToFile(const char *source, const char *definition);

/* The server list path; the same text on every call. */
const char *getServerListFile();

void setSendAllStatuses(uint8_t flag);
uint8_t getSendAllStatuses();

/* 1 when the user's primary group is the group or the group lists the
 * user among its members, else 0. */
int is_in_group(uid_t uid, gid_t gid);
/* The text without leading and trailing blanks and backspaces, in a
 * buffer of 1024 bytes that the next call overwrites. */
char *strip_name(const char *text);
/* A new copy of the part of the path after its last "/". */
char *baseName(const char *path);

/* Hooks of a management display: here each does nothing. */
void getAllPrinters();
void interfaceCommands();
void noCache();
void getCurrentlyViewedPrinters();
void getRealName();
void getProgramNames();
void startTimeOut();
void getTempName();
void setCurrentHostEntry(void *host);

#endif
