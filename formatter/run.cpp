/* The frame of one formwright run: queue definition, data stream, end. */
#include "formatter/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "common/common.h"
#include "formatter/encodeit.h"
#include "formatter/jobcopy.h"
#include "formatter/usage.h"
#include "queuedef/queuedef.h"

namespace {

/* A queue definition without its data stream: the message and its trace. */
int fw_missing_ds_list(fw_run &run)
{
    // The reason is printed twice with different advice: standard error tells the user to
    // re-create the queue, while the trace shows the line to add to the definition.
    const char *key = "ds_list";
    std::string head = fw_strprintf("\n\n%s: Virtual Queue Definition File Error!\n"
                                    "\nReason:\n"
                                    "\t- Could not find data stream type.\n"
                                    "\t- Missing '%s' field.\n"
                                    "\nSolution:\n",
                                    run.invoked, key);
    fputs(head.c_str(), stderr);
    fprintf(stderr, "\t- Re-create the [ %s ] print queue.\n\n", run.queue.c_str());
    fw_trace("%s", head.c_str());
    fw_trace("     - Add a line in %s:\n\n", run.vqd_path.c_str());
    fw_trace("         ds_list=pcl   (For a PCL queue)\n\n");
    fw_trace("         ds_list=ps    (For a PS queue)\n\n");
    fw_trace("Cleaning up and Exiting with error.\n");
    return 255;
}

/* The queue definition in use, opened for reading; null when the queue
 * has none.  A name that could leave the queue folder names none. */
FILE *fw_open_queue_definition(fw_run &run)
{
    // fw_find_user_queue opened and checked this descriptor, so the stream is built on it and not
    // on the path: the file read is the one that was checked. After fdopen succeeds the stream
    // owns the descriptor; after a failure it is closed here. Either way user_fd becomes -1, so
    // fw_end_run does not close it a second time.
    if (run.user_copy) {
        FILE *f = fdopen(run.user_fd, "r");
        if (!f)
            close(run.user_fd);
        run.user_fd = -1;
        return f;
    }
    // The user's copy already passed this name test in fw_find_user_queue, so only the system
    // definition needs it here.
    if (!fw_queue_name_ok(run.queue))
        return nullptr;
    return fopen(run.vqd_path.c_str(), "re");
}

/* A definition that opened but could not be read through. */
int fw_unreadable_definition(fw_run &run)
{
    // errno still has to hold the read error here, so no call that may change it can come between
    // get_printer_info and this line.
    std::string text = fw_strprintf("\n%s: Can't read virtual queue definition file '%s': %s\n\n",
                                    run.invoked, run.vqd_path.c_str(), strerror(errno));
    fputs(text.c_str(), stderr);
    fw_trace("%s", text.c_str());
    return fw_fail(run);
}

} // namespace

// Closes nothing itself: the descriptors and the trace file stay open until fw_end_run.
int fw_fail(fw_run &)
{
    fw_trace("cleaning up and exiting with error\n");
    return 255;
}

int fw_write_failed(fw_run &run, int err)
{
    fprintf(stderr, "\n%s: Can't write the print job to standard output: %s\n\n", run.invoked,
            strerror(err));
    return fw_fail(run);
}

int fw_check_own_input(fw_run &run, size_t ahead)
{
    if (!fw_copy_reaches_input(run.input_fd, 1, ahead, &run.input_stat))
        return FW_CONTINUE;
    fprintf(stderr, "\n%s: Can't print a job into its own input file\n\n", run.invoked);
    return fw_fail(run);
}

int fw_copy_job(fw_run &run)
{
    fw_copy_status st = fw_copy_fd(run.input_fd, 1, run.input_stat.st_mode ? &run.input_stat
                                                                            : nullptr);
    if (st == FW_COPY_OK)
        return 0;
    int err = errno;
    if (st == FW_COPY_READ_ERROR) {
        fprintf(stderr, "\n%s: Can't read the print job: %s\n\n", run.invoked, strerror(err));
        run.read_failed = true;
        return 0;
    }
    return fw_write_failed(run, err);
}

int fw_run_job(fw_run &run)
{
    fw_find_user_queue(run);

    if (run.vqd_path.empty() || run.queue.empty()) {
        fw_trace("\n%s: Missing Virtual Queue Definition File.\n", run.invoked);
        usage_short();
        return 255;
    }
    FILE *vqd = fw_open_queue_definition(run);
    if (!vqd) {
        usage_short();
        fprintf(stderr, "ERROR: Printer Queue [ %s ] does not exist.\n\n", run.queue.c_str());
        fw_trace("\n%s: Can't Open virtual queue definition file.\n\n", run.invoked);
        fw_trace("Queue File: [%s]\n\n", run.vqd_path.c_str());
        return 255;
    }
    fw_trace("Opened vqd %s successfully\n", run.vqd_path.c_str());
    clear_options();
    fw_trace("Getting printer info ... ");
    if (get_printer_info(vqd) != 0)
        return fw_unreadable_definition(run);
    fw_trace("Done.\n");

    run.locale = option_value("locale");
    encodeit(run.quoted_title, run.locale.c_str(), run.banner);

    run.data_stream = option_value("ds_list");
    if (run.data_stream.empty())
        return fw_missing_ds_list(run);
    fw_trace("Data Stream name from option list = %s\n", run.data_stream.c_str());

    int st;
    if (run.data_stream == "passthrough") {
        if (run.banner)
            return 0;
        st = fw_check_own_input(run, 0);
        if (st == FW_CONTINUE)
            st = fw_copy_job(run);
    } else {
        st = fw_check_user_pdd(run);
        if (st == FW_CONTINUE)
            st = fw_job_output(run);
    }
    if (st != 0)
        return st;
    if (run.read_failed)
        return fw_fail(run);

    clear_options();
    if (run.banner_status != 0) {
        fw_trace("return code from banner program = %d\n", run.banner_status);
        fw_trace("formatter exit code             = %d\n", run.banner_status);
        return run.banner_status;
    }
    fw_trace("formatter exit code             = 0\n");
    return 0;
}

void fw_end_run(fw_run &run)
{
    // Descriptor 0 is standard input, which the run did not open, so only higher numbers are
    // closed. Each value is reset after closing, which makes a second call harmless.
    if (run.input_fd > 0) {
        close(run.input_fd);
        run.input_fd = 0;
    }
    // Still set only when the run ended before fw_open_queue_definition took it over.
    if (run.user_fd >= 0) {
        close(run.user_fd);
        run.user_fd = -1;
    }
    if (debug_file) {
        fclose(debug_file);
        debug_file = nullptr;
    }
}
