/* One run of agentline: options, the queue's and the device's definitions,
 * one builder, one line. */
#include "queuetools/queuetools.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/common.h"
#include "queuedef/queuedef.h"
#include "sniff/sniff.h"

namespace {

/* The command line, each value cut to its buffer. */
struct al_request {
    // Empty marks an option as not given; run and al_parse test only the first character or the
    // path string, so an option with an empty value counts as absent for queue and device.
    char queue[255] = "";
    char device[255] = "";
    char host[255] = "";
    char user[255] = "";
    char job[1024] = "";
    std::string vqd_path;
    std::string vdd_path;
};

// The file has the queue's own name with a dot in front, inside a directory of that name: for lp1
// the path ends in /vir_queues/lp1/.lp1.
std::string vqd_path_of(const char *q)
{
    return std::string(QEL_USR_SPOOL) + "/" + QEL_SPOOLKIT_SUB + "/vir_queues/" + q + "/." + q;
}

/* As built, with the doubled slash before vir_devices. */
std::string vdd_path_of(const char *d)
{
    return std::string(QEL_USR_SPOOL) + "/" + QEL_SPOOLKIT_SUB + "/" + "/vir_devices/" + d;
}

/* Options into the request; 0 to go on, else the exit status. */
int al_parse(al_request &r, int argc, char **argv, const char *invoked)
{
    int c;
    // The leading + stops parsing at the first operand, so options after it are ignored. A
    // repeated option replaces its earlier value.
    while ((c = getopt(argc, argv, "+Hq:h:u:v:d:t:j:")) != -1) {
        switch (c) {
        case 'q':
            ksstrcpy(r.queue, optarg, sizeof r.queue);
            // Built from the cut copy and not from optarg, so an overlong name gives the same text
            // in the path and in the messages.
            r.vqd_path = vqd_path_of(r.queue);
            break;
        case 'v':
            ksstrcpy(r.device, optarg, sizeof r.device);
            r.vdd_path = vdd_path_of(r.device);
            break;
        case 'j': ksstrcpy(r.job, optarg, sizeof r.job); break;
        case 'u': ksstrcpy(r.user, optarg, sizeof r.user); break;
        case 'h': ksstrcpy(r.host, optarg, sizeof r.host); break;
        case 'd': debug = qt_leading_number(optarg); break;
        case 't':
            // A second -t closes the first file before opening its own. Mode w+ empties a file
            // that already exists.
            if (debug_file)
                fclose(debug_file);
            debug_file = fopen(optarg, "w+");
            if (!debug_file) {
                fprintf(stderr, "\n%s: Can't Open debug file '%s' for writing.\n\n", invoked,
                        optarg);
                return 255;
            }
            break;
        // Asking for help also ends with 255, since 0 from this function means that run goes on.
        case 'H': agentline::usage_long(); return 255;
        default: agentline::usage_short(); return 255;
        }
    }
    if (argc < 2) {
        agentline::usage_short();
        return 255;
    }
    if (debug && !debug_file) {
        agentline::usage_short();
        fputs("Missing [-t] option, specify a debug filename.\n\n", stderr);
        return 255;
    }
    // A trace file without a level, or with a level of 0, still gets output: the level becomes
    // AL_TRACE.
    if (!debug && debug_file)
        debug = AL_TRACE;
    if (*r.queue && *r.device) {
        agentline::usage_short();
        fputs("Options [ -q|-v ] are mutually exclusive, use one option only.\n\n", stderr);
        return 255;
    }
    return 0;
}

/*
 * Open a definition file for reading.  Only a regular file is one: a
 * directory or a device is refused (*other set), and the open does not
 * wait on a pipe.
 */
FILE *open_definition(const std::string &path, bool *other)
{
    *other = false;
    // O_NONBLOCK makes the open of a pipe without a writer return at once, so the type test below
    // is reached.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // The test is on the open descriptor and not on the path, so it describes the very file that
    // will be read, even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *other = true;
        close(fd);
        return nullptr;
    }
    // The flag was needed for the open only; it is taken off before stdio reads from the
    // descriptor.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "r");
    // After a successful fdopen the stream owns the descriptor; only on failure must it be closed
    // here.
    if (!f)
        close(fd);
    return f;
}

/* The error of a queue or device name that cannot be used; true when the
 * name is refused.  A name is one file name: it holds no "/". */
bool refused_name(const char *kind, const char *name)
{
    if (!strchr(name, '/'))
        return false;
    agentline::usage_short();
    fprintf(stderr, "\nERROR: %s Name [ %s ] is not valid: a name may not contain '/'.\n\n", kind,
            name);
    return true;
}

/* The errors of a definition that could not be opened. */
void open_failed(const char *kind, const char *name, const std::string &path, bool other)
{
    agentline::usage_short();
    if (other) {
        fprintf(stderr, "\nERROR: %s Name [ %s ] is not valid: %s is not a regular file.\n\n",
                kind, name, path.c_str());
        return;
    }
    // The user sees only the name; the full path goes to the trace.
    fprintf(stderr, "\nERROR: %s Name [ %s ] does not exist.\n\n", kind, name);
    al_trace("\n\n");
    al_trace("Can't Open %s\n\n", path.c_str());
}

/* The missing-field error of a definition. */
void missing_field(const char *invoked, const char *key, const std::string &path)
{
    fprintf(stderr, "\n\n%s:  ERROR\n", invoked);
    fprintf(stderr, "\nCould not find '%s' in '%s'\n", key, path.c_str());
    fprintf(stderr, "\tMissing '%s' field in %s\n\n", key, path.c_str());
}

} // namespace

namespace agentline {

// Goes from queue to device to transport: a queue's definition names the device, the device's
// definition names the transport, and the transport picks the builder. With -v the first step is
// skipped. Failures return 255, with their messages on stderr, so stdout carries nothing but the
// finished line.
int run(int argc, char **argv)
{
    /* A reader that goes away must show as a write error. */
    signal(SIGPIPE, SIG_IGN);
    const char *invoked = (argc > 0 && argv[0]) ? argv[0] : AL_PROGRAM_NAME;
    al_request r;
    if (int status = al_parse(r, argc, argv, invoked))
        return status;

    al_trace("\n-------------------- DEBUGGING OUTPUT ------------------------\n");
    al_trace("Program        : %s\n", invoked);
    if (!r.vqd_path.empty())
        al_trace("Queue name     : %s\n", r.vqd_path.c_str());
    if (!r.vdd_path.empty())
        al_trace("Virtual Device : %s\n", r.vdd_path.c_str());
    if (*r.host)
        al_trace("Hostname       : %s\n", r.host);
    if (*r.user)
        al_trace("Username       : %s\n", r.user);
    al_trace("\n--------------------------------------------------------------\n\n");

    std::string device = r.device;
    bool other = false;
    // Also taken when neither -q nor -v was given: the path is then empty, its open fails and the
    // run ends with the error for a queue that does not exist.
    if (device.empty()) {
        if (refused_name("Queue", r.queue))
            return 255;
        FILE *f = open_definition(r.vqd_path, &other);
        if (!f) {
            open_failed("Queue", r.queue, r.vqd_path, other);
            return 255;
        }
        al_trace("Virtual Queue Def \t= %s\n", r.vqd_path.c_str());
        get_printer_info(f);
        al_trace("Successfully opened the virtual queue def file.\n");
        // The value is copied into a string of its own before clear_options runs, so it can still
        // be used for the path and messages below.
        device = option_value("device_name");
        clear_options();
        if (device.empty()) {
            missing_field(invoked, "device_name", r.vqd_path);
            return 255;
        }
        r.vdd_path = vdd_path_of(device.c_str());
        al_trace("vdd_filename \t= %s\n", r.vdd_path.c_str());
    }

    // Placed after both routes join, so a name read from a queue's definition is held to the same
    // rule as one from -v, and before the path is opened.
    if (refused_name("Device", device.c_str()))
        return 255;
    FILE *f = open_definition(r.vdd_path, &other);
    if (!f) {
        open_failed("Device", device.c_str(), r.vdd_path, other);
        return 255;
    }
    al_trace("Successfully opened the virtual device def file.\n");
    // On the -v route this is the first clearing; on the queue route it repeats the one above.
    // Either way it comes before the device's fields are read.
    clear_options();
    get_printer_info(f);
    al_trace("Successfully read the virtual device def file.\n");

    std::string transport = option_value("transport_type");
    if (transport.empty()) {
        missing_field(invoked, "transport_type", r.vdd_path);
        clear_options();
        return 255;
    }
    al_trace("transport_type \t= %s\n", transport.c_str());

    // Stays null for a transport type not listed here, which ends in the same failure as a builder
    // that returns null. With -v the queue name passed to the network builder is empty.
    const char *built = nullptr;
    if (transport == "network")
        built = setup_network_device(r.user, r.host, r.queue, invoked, r.job);
    else if (transport == "serial")
        built = setup_serial_device(invoked);
    else if (transport == "parallel" || transport == "usb")
        built = setup_parallel_device(transport.c_str());
    // Copied before the options are cleared, so the line does not depend on storage that the
    // builder or the options may hold.
    char *line = built ? dupstr(built) : nullptr;
    clear_options();

    if (!line) {
        al_trace("ERROR !!. Got a NULL for cmd_line\n");
        fprintf(stderr, "\n%s: transport failed. Program aborted.\n\n", invoked);
        return 255;
    }
    printf("%s\n", line);
    al_trace("command_line\t= %s\n", line);
    Free(line);
    // Buffered output may fail only when it is flushed, so the exit status waits for this result:
    // 0 means the flush succeeded.
    return qt_flush_output(invoked) == 0 ? 0 : 255;
}

} // namespace agentline
