/* formwright: formats one print job for its queue onto standard output. */
#include "formatter/formatter.h"

#include <cstdio>

#include "queuedef/queuedef.h"

int main(int argc, char **argv)
{
    /* Standard output carries printer data only. */
    qd_message_stream = stderr;
    fw_run run;
    int status = fw_parse_command_line(run, argc, argv);
    if (status == FW_CONTINUE)
        status = fw_run_job(run);
    fw_end_run(run);
    return status;
}
