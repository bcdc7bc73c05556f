/*
 * Banner pages of a formwright run.  The queue's definition decides
 * whether a banner is allowed, which one, whether it is a file to copy or
 * a program to run, and for which data stream.
 *
 * The job output calls, in this order:
 *   fw_banner_decide          in every run, after the overrides;
 *   fw_banner_trace_init_sequence  with -b, after fetching the banner data
 *                             stream's banner initialization sequence;
 *   fw_banner_print           with -b, in place of the job, after the codes
 *                             of the job start and before the end-of-job code.
 */
#ifndef FORMATTER_BANNER_H
#define FORMATTER_BANNER_H

#include <string>
#include <vector>

#include "formatter/run.h"

/* What fw_banner_decide settles for fw_banner_print. */
struct fw_banner {
    std::string field; /* "banner_file" or "banner_other_file" */
    std::string name;  /* the banner as the definition names it */
    std::string path;  /* the banner file or program */
};

/*
 * The banner decisions.  With -b: a queue whose <ds>_banner_page is not
 * "yes" is refused; then the field is chosen (without -b too, only traced);
 * then, with -b, run.data_stream becomes the banner data stream (banner_type
 * when set), which every later key and code lookup of the run uses, and the
 * banner's name and path are checked.  Returns 0 to go on, or 255 after its
 * messages; nothing has been written to standard output either way.
 */
int fw_banner_decide(fw_run &run, fw_banner &banner);

/* Trace the banner initialization sequence that the job output fetched. */
void fw_banner_trace_init_sequence(const std::string &sequence);

/*
 * The banner page itself: the banner file copied to standard output, or the
 * banner program run with its seven arguments (fw_banner_arguments) on the
 * same standard output and waited for; its exit status goes into
 * run.banner_status.  Returns 0, or 255 after its messages: a missing,
 * unreadable or non-executable banner, and a banner program that cannot be
 * started or that a signal ended.  A banner file whose read fails midway
 * gives 0 with run.read_failed set, so that the end-of-job code follows.
 */
int fw_banner_print(fw_run &run, const fw_banner &banner);

/*
 * The banner program's argument vector after its path: title, user, host,
 * queue, printer description, paper size, locale ("-", "-", "-", the queue,
 * "-", "-" and "en" where the run has nothing).  The title and the
 * description are in the banner encoding of the queue's locale.
 */
std::vector<std::string> fw_banner_arguments(const fw_run &run);

#endif
