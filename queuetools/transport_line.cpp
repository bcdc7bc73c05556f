/* The transport agent command lines of the four device kinds, built from
 * the virtual device definition in the option store. */
#include "queuetools/queuetools.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/common.h"
#include "queuedef/queuedef.h"

void al_trace(const char *fmt, ...)
{
    // Both conditions are needed: the mask may have the bit while no debug stream is open. The
    // caller's arguments are evaluated even when nothing is printed.
    if (!(debug & AL_TRACE) || !debug_file)
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(debug_file, fmt, ap);
    va_end(ap);
}

namespace {

// Bytes from 0x80 up are not control bytes, so UTF-8 text keeps its bytes and is merely quoted by
// qt_shell_word.
bool control_byte(unsigned char b) { return b < 0x20 || b == 0x7f; }

/* Characters a shell takes as they stand inside a word. */
bool plain_char(unsigned char b)
{
    // strchr would also match a NUL byte, but the caller passes bytes of a string built from C
    // text, which holds none.
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
           strchr("@%+=:,./_-", b) != nullptr;
}

const char *text_of(const char *s) { return s ? s : ""; }

// v must not be null. An empty value and the given word both count as not set: "" and "none" fail
// against "none", "ks1" passes.
bool set_and_not(const char *v, const char *word) { return *v && strcmp(v, word) != 0; }

/* The path of a transport agent. */
std::string agent_path(const char *agent)
{
    return std::string(QEL_PRODUCT_BIN) + "/" + agent;
}

/* " option value" with the value as one shell word. */
void add_option(std::string &line, const char *option, const char *value)
{
    // The leading blank relies on the line already holding the agent path.
    line += " ";
    line += option;
    line += " ";
    line += qt_shell_word(value);
}

} // namespace

std::string qt_shell_word(const char *value)
{
    std::string v = text_of(value);
    // An empty value is not plain, so it comes out as '' and still takes its place as an argument
    // instead of vanishing.
    bool plain = !v.empty();
    for (char &c : v) {
        unsigned char b = static_cast<unsigned char>(c);
        if (control_byte(b))
            c = '?';
        // c is read again after the replacement. "?" is not a plain character, so a value with a
        // control byte is quoted and the shell cannot take the "?" as a pattern.
        if (!plain_char(static_cast<unsigned char>(c)))
            plain = false;
    }
    if (plain)
        return v;
    std::string q = "'";
    for (char c : v) {
        // No escape works inside single quotes, so the quote is closed, an escaped one added and
        // the quote reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string qt_job_word(const char *job)
{
    // The quotes are there even for a null or empty job, giving "".
    std::string q = "\"";
    for (const char *p = text_of(job); *p; p++) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (control_byte(b)) {
            q += '?';
            continue;
        }
        // These four keep a special meaning inside double quotes: the job a"b$c becomes "a\"b\$c".
        // The loop stops at NUL, so strchr cannot match its own terminator.
        if (strchr("\"\\$`", b))
            q += '\\';
        q += *p;
    }
    return q + "\"";
}

const char *setup_network_device(const char *user, const char *host, const char *queue,
                                 const char *program, const char *job)
{
    // Static so that the returned pointer outlives the call, and so that the lambda below can use
    // it without a capture. A second call overwrites it.
    static std::string line;
    (void)program;
    al_trace("Start of setup_network_device\n");
    // text_of makes null count as missing. The test comes before line is touched, so a refused
    // call leaves an earlier result intact.
    if (!*text_of(user) || !*text_of(host) || !*text_of(queue)) {
        fputs("\n\n", stderr);
        fputs("One or more Missing arguments for a Network Device.\n\n", stderr);
        agentline::usage_short();
        return nullptr;
    }
    auto added = [](const char *what) { al_trace("\tAdded %s\n\t\t%s\n", what, line.c_str()); };

    // Assigned, not appended, which drops the command of a previous call.
    line = qt_shell_word(agent_path("wirefeed").c_str());
    added("transport");
    // Joined before quoting so that the pair is one word: al and h1 give "-u al@h1", and a blank
    // in either part quotes the whole.
    line += " -u " + qt_shell_word((std::string(user) + "@" + host).c_str());
    added("user @ host ");
    add_option(line, "-n", queue);
    added("queue name ");

    struct keyed {
        const char *key, *option, *what;
    };
    /* options left out when their value is empty or "none" */
    static const keyed first[] = {{"logfile", "-l", "logfile "},
                                  {"ks_server_hostname", "-S", "KSserver"},
                                  {"administrator", "-a", "administrator "}};
    for (const keyed &k : first) {
        // The value is read through without a null test, so these loops count on option_value
        // giving a string for a key that is not set.
        const char *v = option_value(k.key);
        if (set_and_not(v, "none")) {
            add_option(line, k.option, v);
            added(k.what);
        }
    }

    /* who is told what, by mail or on the terminal */
    static const struct {
        const char *key, *mail, *write;
    } selectors[] = {{"ir_user", " -miu", " -wiu"},
                     {"pr_user", " -mlu", " -wlu"},
                     {"ir_admin", " -mia", " -wia"},
                     {"pr_admin", " -mla", " -wla"}};
    // A value other than "mail" or "write" adds nothing. With ir_user=mail and pr_admin=write the
    // line gains " -miu -wla".
    for (const auto &s : selectors) {
        const char *v = option_value(s.key);
        if (strcmp(v, "mail") == 0)
            line += s.mail;
        else if (strcmp(v, "write") == 0)
            line += s.write;
    }
    added("IR/PR options ");

    /* options left out only when their value is empty */
    static const keyed second[] = {
        {"alt_mail_hostname", "-c", "Alternate Mail host"},
        {"alt_ks_server_hostname", "-S", "Alternate KS server hostname"}};
    // Unlike the first table, "none" is passed on as a value here. The alternate server uses -S
    // again, so a line can carry -S twice, the main server first.
    for (const keyed &k : second) {
        const char *v = option_value(k.key);
        if (*v) {
            add_option(line, k.option, v);
            added(k.what);
        }
    }
    // Added in every case, as -j "" when there is no job name.
    line += " -j " + qt_job_word(job);
    added("Job Info");
    const char *ports = option_value("ospry_ports");
    if (*ports) {
        add_option(line, "-p", ports);
        added("TalvernOrb Ports");
    }
    // The printer's host goes last and without an option letter, so new options belong above this
    // step.
    const char *printer = option_value("network_host");
    if (*printer) {
        line += " " + qt_shell_word(printer);
        added("Network Host");
    }
    al_trace("\tcommand: %s\n", line.c_str());
    al_trace("End of setup_network_device\n");
    return line.c_str();
}

const char *setup_serial_device(const char *program)
{
    static std::string line;
    auto added = [](const char *what) { al_trace("\tAdded %s\n\t\t%s\n", what, line.c_str()); };
    al_trace("Start of setup_serial_device\n");
    line = qt_shell_word(agent_path("coilfeed").c_str());
    const char *device = option_value("serial_device");
    const char *other = option_value("other_serial_device");
    // An empty serial_device and the word "other" both lead to the second key: "other" with
    // other_serial_device=/dev/ttyS1 gives "-d /dev/ttyS1".
    if (set_and_not(device, "other")) {
        add_option(line, "-d", device);
        added("serial_device");
    } else if (set_and_not(other, "none")) {
        add_option(line, "-d", other);
        added("other_serial_device");
    } else {
        fprintf(stderr, "\n\n%s:  ERROR\n", text_of(program));
        fprintf(stderr, "\nCould not find '%s'\n", "other_serial_device");
        // line already holds the new agent path by now, so the text of an earlier successful call
        // is gone even though this one fails.
        return nullptr;
    }
    static const struct {
        const char *key, *option;
        bool none_counts; /* "none" is a value of its own */
    } rest[] = {{"baud_rate", "-b", false},
                {"data_bits", "-c", false},
                {"parity", "-p", true},
                {"serial_protocol", "-s", false}};
    for (const auto &k : rest) {
        const char *v = option_value(k.key);
        // For parity "none" is a real setting and yields "-p none"; for the other three keys it
        // means the option is left out.
        if (k.none_counts ? *v != '\0' : set_and_not(v, "none")) {
            add_option(line, k.option, v);
            added(k.key);
        }
    }
    al_trace("\tcommand\t: %s\n", line.c_str());
    al_trace("End of setup_serial_device\n");
    return line.c_str();
}

const char *setup_parallel_device(const char *kind)
{
    static std::string line;
    auto added = [](const char *what) {
        al_trace("\tAdded %s\ncommand\t: %s\n", what, line.c_str());
    };
    // Only the exact word "usb" selects the USB agent and keys; any other kind, null included, is
    // treated as parallel.
    bool usb = strcmp(text_of(kind), "usb") == 0;
    const char *device_key = usb ? "usb_device" : "parallel_device";
    const char *other_key = usb ? "other_usb_device" : "other_parallel_device";
    al_trace("Start of setup_parallel_device\n");
    line = qt_shell_word(agent_path(usb ? "hubfeed" : "benchfeed").c_str());
    const char *device = option_value(device_key);
    const char *other = option_value(other_key);
    // Same choice as for the serial device: the named device unless it is empty or "other", then
    // the second key unless it is empty or "none".
    if (set_and_not(device, "other")) {
        add_option(line, "-d", device);
        added("parallel_device");
    } else if (set_and_not(other, "none")) {
        add_option(line, "-d", other);
        added("other_parallel_device");
    } else {
        fputs("\n\nERROR\n", stderr);
        fprintf(stderr, "\nCould not find '%s''\n", other_key);
        return nullptr;
    }
    // Only the exact value "yes" adds the switch, and it takes no argument.
    if (strcmp(option_value("bpp_device"), "yes") == 0) {
        line += " -o";
        added("bpp_device");
    }
    al_trace("\tcommand\t: %s\n", line.c_str());
    al_trace("End of setup_parallel_device\n");
    return line.c_str();
}
