/*
 * The named validation functions of the definition model: printer hosts,
 * users, files, devices, banner pages, addresses and hardware addresses.
 * Their messages go to the model's message stream.
 */
#include "queuedef/validfunctions.h"

#include <arpa/inet.h>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>

#include "common/paths.h"
#include "queuedef/darray.h"
#include "queuedef/install_utils.h"
#include "queuedef/isvalid.h"
#include "queuedef/nodes.h"
#include "queuedef/records.h"

namespace {

const char bad_host_msg[] = "ERROR: Invalid printer hostname %s.\n";
const char no_user_msg[] = "ERROR: The user %s does not exist on this system.\n";
const char not_regular_msg[] = "ERROR: The file %s is not a regular file.\n";
const char not_full_path_msg[] = "ERROR: The file %s is not a fully specified path.\n";
const char no_path_msg[] = "ERROR: The path %s does not exist.\n";
const char not_dir_msg[] = "ERROR: The path %s is not a directory.\n";
const char no_file_msg[] = "ERROR: The file %s does not exist.\n";
const char not_device_msg[] = "ERROR: The file %s is not a device file.\n";
const char bad_banner_msg[] =
    "ERROR: The banner %s is not fully specified path or\none of the following standard banner pages:\n";
const char empty_field_msg[] = "ERROR: You must specify something in this field.\n";
const char bad_ip_msg[] = "ERROR: Invalid IP address: %s\n";
const char bad_hw_addr_msg[] = "ERROR: Invalid hardware address: %s\n";

bool empty(const char *s)
{
    return !s || !*s;
}

/* 0 after writing a message about the text. */
int refuse(const char *fmt, const char *text)
{
    fprintf(qd_messages(), fmt, text ? text : "");
    return 0;
}

} // namespace

/* A text that names a host or is a dotted quad. */
int valid_printer_host(char *value)
{
    if (empty(value))
        return 0;
    HostEntry *host = createHostEntryFromString(value);
    if (!host)
        return refuse(bad_host_msg, value);
    /* The hook of a management display keeps nothing here. */
    setCurrentHostEntry(host);
    freeHostEntry(host);
    return 1;
}

/* An empty text, or one that valid_printer_host accepts. */
int VALIDHOSTORNULLFUNCTNAME(char *value)
{
    return empty(value) ? 1 : valid_printer_host(value);
}

/* A user of the password database. */
int valid_admin(char *value)
{
    if (value && getpwnam(value))
        return 1;
    return refuse(no_user_msg, value);
}

/* Empty, an existing regular file, or a full path whose directory exists. */
int valid_reg_path(char *value)
{
    if (empty(value))
        return 1;
    struct stat st;
    if (lstat(value, &st) == 0)
        return S_ISREG(st.st_mode) ? 1 : refuse(not_regular_msg, value);
    const char *last = strrchr(value, '/');
    if (value[0] != '/' || last == value || last[1] == '\0')
        return refuse(not_full_path_msg, value);
    std::string parent(value, static_cast<size_t>(last - value));
    if (stat(parent.c_str(), &st) != 0)
        return refuse(no_path_msg, parent.c_str());
    if (!S_ISDIR(st.st_mode))
        return refuse(not_dir_msg, parent.c_str());
    return 1;
}

/* An existing regular file. */
int valid_reg_file(char *value)
{
    if (empty(value))
        return 0;
    struct stat st;
    if (lstat(value, &st) != 0)
        return refuse(no_file_msg, value);
    return S_ISREG(st.st_mode) ? 1 : refuse(not_regular_msg, value);
}

/* The full path of an existing character device. */
int valid_char_path(char *value)
{
    if (empty(value))
        return 0;
    if (value[0] != '/')
        return refuse(not_full_path_msg, value);
    struct stat st;
    if (lstat(value, &st) != 0)
        return refuse(no_file_msg, value);
    return S_ISCHR(st.st_mode) ? 1 : refuse(not_device_msg, value);
}

/*
 * A full path that exists, or the name of one of the standard banner
 * pages.  A banner folder that cannot be listed accepts no name.
 */
int valid_banner_file(char *value)
{
    const char *text = value ? value : "";
    if (text[0] == '/') {
        struct stat st;
        return lstat(text, &st) == 0 ? 1 : refuse(no_file_msg, text);
    }
    darray *banners = get_dir(QEL_CVN_BANNERS_DIR);
    if (banners && darray_find(banners, text)) {
        darray_free(&banners);
        return 1;
    }
    refuse(bad_banner_msg, text);
    for (uint32_t i = 0; banners && i < banners->count; i++)
        fprintf(qd_messages(), "\t%s\n", banners->items[i]);
    darray_free(&banners);
    return 0;
}

/* Anything but an empty text. */
int valid_not_null(char *value)
{
    if (!empty(value))
        return 1;
    fputs(empty_field_msg, qd_messages());
    return 0;
}

/* An IPv4 address text other than the broadcast address. */
int valid_ip(char *value)
{
    if (empty(value))
        return 0;
    if (inet_addr(value) != INADDR_NONE)
        return 1;
    return refuse(bad_ip_msg, value);
}

/* Twelve characters of a hardware address; nothing else is checked. */
int valid_hardware_addr(char *value)
{
    if (empty(value))
        return 0;
    if (strlen(value) == 12)
        return 1;
    return refuse(bad_hw_addr_msg, value);
}

/* The names a definition's validation_function gives, slot by slot. */
void initValidFunctionArray()
{
    static const struct {
        const char *name;
        int (*funct)(char *);
    } named[] = {
        {"valid_printer_host()", valid_printer_host},
        {"valid_char_path()", valid_char_path},
        {"valid_reg_file()", valid_reg_file},
        {"valid_reg_path()", valid_reg_path},
        {"valid_admin()", valid_admin},
        {"valid_banner_file()", valid_banner_file},
        {"valid_not_null()", valid_not_null},
        {"valid_ip()", valid_ip},
        {"valid_hardware_addr()", valid_hardware_addr},
        {"valid_null_printer_host()", VALIDHOSTORNULLFUNCTNAME},
    };
    ValidFunct *table = getValidFunctArray();
    for (size_t i = 0; i < sizeof named / sizeof named[0]; i++) {
        table[i].name = const_cast<char *>(named[i].name);
        table[i].funct = named[i].funct;
    }
}
