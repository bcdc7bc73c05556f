/* The command line of formwright. */
#include "formatter/run.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "common/common.h"
#include "formatter/usage.h"

std::string fw_strprintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s;
    if (n > 0) {
        s.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&s[0], s.size(), fmt, again);
        s.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return s;
}

void fw_trace(const char *fmt, ...)
{
    if (!(debug & FW_TRACE_RUN) || !debug_file)
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(debug_file, fmt, ap);
    va_end(ap);
}

namespace {

/* The title as -f or -s gives it, and its quoted form. */
void fw_set_title(fw_run &run, const char *title)
{
    run.title = title;
    run.quoted_title = fw_strprintf("\"%s\"", title);
}

/*
 * A standard descriptor that came closed is opened on /dev/null, so that
 * no file the run opens can take its place: the trace file must never
 * become the job's input or output.  Input and output are opened the
 * other way round, so that reading the job or writing it still fails as
 * on the closed descriptor instead of losing the job with success.
 */
void fw_fill_standard_descriptors()
{
    const int modes[] = {O_WRONLY, O_RDONLY, O_RDWR};
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int null = open("/dev/null", modes[fd]);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

} // namespace

int fw_parse_command_line(fw_run &run, int argc, char **argv)
{
    fw_fill_standard_descriptors();
    /* A reader that goes away, of the job or of a message, must show as a
     * write error, not kill us: from the first message on. */
    signal(SIGPIPE, SIG_IGN);
    run.invoked = (argc > 0 && argv[0]) ? argv[0] : FW_PROGRAM_NAME;
    int c;
    optind = 0; /* getopt starts afresh, also after a parse that stopped inside a word */
    while ((c = getopt(argc, argv, "+Hq:f:h:t:u:s:p:d:b")) != -1) {
        switch (c) {
        case 'q':
            run.have_queue = true;
            run.queue = optarg;
            run.system_path = fw_strprintf("%s/%s%s/%s/.%s", QEL_USR_SPOOL, QEL_SPOOLKIT_SUB,
                                           "/vir_queues", optarg, optarg);
            run.vqd_path = run.system_path;
            break;
        case 'f':
            fw_set_title(run, optarg);
            if (run.input_fd > 0)
                close(run.input_fd);
            run.input_fd = open(optarg, O_RDONLY | O_CLOEXEC);
            if (run.input_fd < 0) {
                run.input_fd = 0;
                usage_short();
                fprintf(stderr, "ERROR: Can't Open input file '%s'\n\n", optarg);
                fw_trace("\n%s: Can't Open input file.\n\n", run.invoked);
                return 255;
            }
            break;
        case 's':
            fw_set_title(run, optarg);
            break;
        case 'u':
            run.have_user = true;
            run.user = optarg;
            break;
        case 'h':
            run.have_host = true;
            run.host = optarg;
            break;
        case 'p':
            run.have_overrides = true;
            run.overrides = optarg;
            break;
        case 'b':
            run.banner = 1;
            break;
        case 'd':
            debug = atoi(optarg);
            break;
        case 't':
            if (debug_file)
                fclose(debug_file);
            debug_file = fopen(optarg, "w+e");
            if (!debug_file) {
                fprintf(stderr, "\n%s: Can't Open debug file '%s' for writing.\n\n", run.invoked,
                        optarg);
                return 255;
            }
            break;
        case 'H':
            usage_long();
            return 255;
        default:
            usage_short();
            return 255;
        }
    }
    if (debug && !debug_file) {
        usage_short();
        fputs("\nERROR: Specify a writable debug filename with the -t flag.\n", stderr);
        return 255;
    }
    if (!debug && debug_file)
        debug = FW_TRACE_RUN;

    fw_trace("\n--------------------------- DEBUGGING OUTPUT ------------------------------\n\n");
    fw_trace("Program                          : %s\n", run.invoked);
    fw_trace("Printer Queue name               : %s\n", run.queue.c_str());
    fw_trace("System Virtual Queue Definition  : %s\n\n", run.system_path.c_str());
    return FW_CONTINUE;
}
