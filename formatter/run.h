/* One run of formwright: the command line, the queue definition, the data
 * stream decision, the pass-through copy and the end of the run. */
#ifndef FORMATTER_RUN_H
#define FORMATTER_RUN_H

#include <string>
#include <sys/stat.h>

/* Debug bit of the run's trace. */
#define FW_TRACE_RUN 2

/* Sentinel of fw_parse_command_line: go on with the run. */
#define FW_CONTINUE (-1)

/* The values of one run. */
struct fw_run {
    const char *invoked = "";    /* the program name as invoked */
    bool have_queue = false;
    std::string queue;           /* -q */
    std::string system_path;     /* the system virtual queue definition */
    std::string vqd_path;        /* the definition in use */
    bool user_copy = false;      /* vqd_path is the user's own, untrusted copy */
    int user_fd = -1;            /* that copy, opened and checked */
    int input_fd = 0;            /* -f, or standard input */
    std::string title;           /* -f or -s, whichever came last */
    std::string quoted_title;    /* the title between double quotes */
    bool have_user = false;      /* -u given, even as the empty text */
    bool have_host = false;      /* -h given, even as the empty text */
    bool have_overrides = false; /* -p given, even as the empty text */
    std::string user, host, overrides;
    int banner = 0;              /* -b */
    std::string data_stream;     /* ds_list, later the detected stream */
    std::string locale;          /* the queue's locale */
    int banner_status = 0;       /* exit status of a banner program */
    bool read_failed = false;    /* the job or banner file could not be read
                                    through: the run ends with 255 */
    struct stat input_stat = {}; /* the input's fstat, taken before the copy */
};

/* printf into a new string. */
std::string fw_strprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* A line of the run's trace (debug bit 2, trace file open). */
void fw_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Parse the command line into run; FW_CONTINUE, or the status to exit with. */
int fw_parse_command_line(fw_run &run, int argc, char **argv);

/* The user's copy of the queue definition (-u with -q): sets vqd_path. */
void fw_find_user_queue(fw_run &run);

/* A queue name that may name a definition: no "/", not "." or "..". */
bool fw_queue_name_ok(const std::string &queue);

/* A user's own copy may name its compiled definition only as a plain file
 * name: FW_CONTINUE, or 255 after the message. */
int fw_check_user_pdd(fw_run &run);

/* The properties file token scan: the value of gen.unique.user.dir, when
 * a token holds that key; false when the file can't be opened or lacks it. */
bool fw_user_dir_key(const char *props_path, std::string &dir, bool *opened);

/* Everything after the command line: FW_CONTINUE never; the exit status. */
int fw_run_job(fw_run &run);

/*
 * The job output of every data stream but "passthrough": detection,
 * compiled definition, overrides, codes, the job or the banner page and
 * the end-of-job code.  Returns 0 when the job was written (a banner
 * program's status goes into run.banner_status), or the status to exit with
 * after it has cleaned up.
 */
int fw_job_output(fw_run &run);

/*
 * Copy the run's input to standard output: 0, or 255 after a message when
 * standard output fails.  A read error ends the copy with its message and
 * sets run.read_failed; the codes that close the job still go out.
 */
int fw_copy_job(fw_run &run);

/* The error end of a run: trace the cleanup line and give status 255. */
int fw_fail(fw_run &run);

/* Standard output failed with err: the message, then fw_fail. */
int fw_write_failed(fw_run &run, int err);

/*
 * Before the job is copied, `ahead` bytes written first: FW_CONTINUE, or
 * 255 after the message when the output is the input's own file and the
 * copy would reach bytes still to be read (it would copy itself until the
 * disk is full); nothing has been written then.  Takes run.input_stat.
 */
int fw_check_own_input(fw_run &run, size_t ahead);

/* Close what the run holds open: the input file and the trace file. */
void fw_end_run(fw_run &run);

#endif
