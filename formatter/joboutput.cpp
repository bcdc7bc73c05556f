/* Job output of the data streams that carry printer codes. */
#include "formatter/run.h"

#include <cstdio>

/*
 * Detection, the compiled printer definition, overrides, banner decisions
 * and codes are not part of this build: such a queue is refused before
 * anything is written.
 */
int fw_job_output(fw_run &run)
{
    fprintf(stderr,
            "\n%s: Queue [ %s ] uses data stream [ %s ]; this formatter handles only "
            "passthrough queues.\n\n",
            run.invoked, run.queue.c_str(), run.data_stream.c_str());
    return fw_fail(run);
}
