/*
 * The fixed paths of the system.  Each is QEL_ROOT (empty in a normal build)
 * followed by the path the product is installed under; nobody else spells
 * these paths out.
 */
#ifndef COMMON_PATHS_H
#define COMMON_PATHS_H

#include "qel_root.h"

#define QEL_PRODUCT_ROOT QEL_ROOT "/usr/qelprint"           /* product root */
#define QEL_PRODUCT_BIN QEL_PRODUCT_ROOT "/bin"              /* programs */
#define QEL_USR_SPOOL QEL_ROOT "/usr/spool"                   /* spool area */
#define QEL_SPOOLKIT_SUB "qel/spoolkit"                       /* below it */
#define QEL_SPOOLKIT QEL_USR_SPOOL "/" QEL_SPOOLKIT_SUB       /* spool tree */
#define QEL_CVNPRINT QEL_ROOT "/usr/cvnprint"                 /* older root */
#define QEL_KESTRIN_ETC QEL_ROOT "/usr/kestrin/etc"           /* mgmt server */
#define QEL_UTMP QEL_ROOT "/var/adm/utmp"                     /* login records */
#define QEL_CONSOLE QEL_ROOT "/dev/console"                   /* console */
#define QEL_DEV_DIR QEL_ROOT "/dev/"                          /* device links */
#define QEL_SENDMAIL QEL_ROOT "/usr/lib/sendmail"             /* mail program */

/* Printer descriptions, the management server list, the server host file. */
#define QEL_DESC_FILE QEL_CVNPRINT "/etc/printers/bin/desc.file"
#define QEL_SERVER_LIST QEL_ROOT "//usr/cvnprint//etc/server.list"
#define QEL_KS_SERVER_HOSTNAME QEL_KESTRIN_ETC "/ks_server_hostname"

/* Compiled printer definitions and the compiled MIB live below the root. */
#define QEL_PRINTERS_BIN "/etc/printers/bin"
#define QEL_PRODUCT_ETC "/etc"                                /* holds the compiled MIB */
#define QEL_BANNERS_DIR QEL_PRODUCT_ROOT "/etc/banners"        /* banner pages */
#define QEL_CVN_BANNERS_DIR QEL_CVNPRINT "/etc/banners"       /* banners the validation knows */

#endif
