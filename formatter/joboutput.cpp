/* Job output of the data streams that carry printer codes. */
#include "formatter/joboutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/common.h"
#include "formatter/banner.h"
#include "formatter/code_lookup.h"
#include "formatter/jobcopy.h"
#include "formatter/pcode.h"
#include "formatter/run.h"
#include "queuedef/queuedef.h"
#include "queuedef/result_buffer.h"
#include "sniff/sniff.h"

namespace {

qd_result_buffer converted_result;
qd_result_buffer separator_result;

/* A code that the lookup owns: released at the end of its scope. */
struct fw_code {
    char *text = nullptr;
    ~fw_code() { free(text); }
    bool empty() const { return !text || !*text; }
    const char *str() const { return text ? text : ""; }
};

/* The compiled definition of the run, released when the run is done. */
struct fw_definition {
    NodePtr *top = nullptr;
    ~fw_definition()
    {
        if (!top)
            return;
        if (top->type == NODE_MENU)
            freeMenuNode(static_cast<MenuNode *>(top->node), 0);
        top->node = nullptr;
        freeNodePtr(top, 0);
    }
};

/* Bytes of a hold kept in memory; earlier ones wait in its spill file. */
const size_t fw_hold_memory = 64 * 1024;

/*
 * The bytes detection consumed from an input that can't be set back, to
 * be written ahead of the rest of the job.  However many blanks lead the
 * job, memory holds at most fw_hold_memory of them: the earlier ones wait
 * in an unnamed temporary file.
 */
struct fw_hold {
    std::string mem;      /* the latest bytes, after those spilled */
    FILE *spill = nullptr;
    int error = 0;        /* errno of a spill that failed */
    ~fw_hold()
    {
        if (spill)
            fclose(spill);
    }
};

/* The detector's keeper: bytes join the hold; past its memory the older
 * ones go to the spill file. */
void fw_hold_put(void *context, const char *bytes, size_t len)
{
    fw_hold &h = *static_cast<fw_hold *>(context);
    if (h.error)
        return;
    if (h.mem.size() + len > fw_hold_memory) {
        errno = 0;
        if (!h.spill && !(h.spill = tmpfile())) {
            h.error = errno ? errno : EIO;
            return;
        }
        if (fw_write_all(fileno(h.spill), h.mem.data(), h.mem.size()) != 0) {
            h.error = errno;
            return;
        }
        h.mem.clear();
    }
    h.mem.append(bytes, len);
}

/* The hold could not be kept or read back. */
int fw_hold_failed(fw_run &run, int err)
{
    fprintf(stderr, "\n%s: Can't keep the start of the print job: %s\n\n", run.invoked,
            strerror(err));
    return fw_fail(run);
}

/* Write the held bytes to standard output: 0, or 255 after the message. */
int fw_write_hold(fw_run &run, fw_hold &h)
{
    if (h.spill) {
        int fd = fileno(h.spill);
        fw_copy_status st = lseek(fd, 0, SEEK_SET) == 0 ? fw_copy_fd(fd, 1) : FW_COPY_READ_ERROR;
        if (st == FW_COPY_READ_ERROR)
            return fw_hold_failed(run, errno);
        if (st == FW_COPY_WRITE_ERROR)
            return fw_write_failed(run, errno);
    }
    if (!h.mem.empty() && fw_write_all(1, h.mem.data(), h.mem.size()) != 0)
        return fw_write_failed(run, errno);
    return 0;
}

/* Data stream of an automatic queue from the job's first bytes.  An input
 * that can be set back is read again from where it stood; from any other
 * the consumed bytes are held.  0, or 255 after the message. */
int fw_detect(fw_run &run, off_t *position, fw_hold &hold)
{
    *position = lseek(run.input_fd, 0, SEEK_CUR);
    sniff_result r =
        sniff_stream_to(run.input_fd, 0, *position == -1 ? fw_hold_put : nullptr, &hold);
    if (r == SNIFF_PS) {
        run.data_stream = "ps";
        fw_trace("PostScript file\n");
    } else if (r == SNIFF_PV && run.data_stream == "automatic_plus") {
        run.data_stream = "pv";
        fw_trace("Pictova Style file\n");
    } else {
        run.data_stream = "pcl";
        fw_trace("PCL file\n");
    }
    if (*position != -1 && lseek(run.input_fd, *position, SEEK_SET) == -1) {
        /* the bytes read are gone: the job can't be sent whole */
        fprintf(stderr, "\n%s: Can't read the print job: %s\n\n", run.invoked, strerror(errno));
        return fw_fail(run);
    }
    if (hold.error)
        return fw_hold_failed(run, hold.error);
    fw_trace("Automatic queue - Sniffed the job the data stream is = %s\n",
             run.data_stream.c_str());
    return 0;
}

int fw_missing_pdd(fw_run &run)
{
    fprintf(stderr, "\n%s: Virtual Queue Definition File Error!\n", run.invoked);
    fputs("\nReason:\n", stderr);
    fputs("\t- Could not find pdd type.\n", stderr);
    fprintf(stderr, "\t- Missing '%s' field.\n", "pdd");
    fputs("\nSolution:\n", stderr);
    fprintf(stderr, "\t- Re-create the [ %s ] print queue.\n\n", run.queue.c_str());
    return fw_fail(run);
}

int fw_definition_not_found(fw_run &run, const std::string &path)
{
    std::string text = "\nReason:\n" +
                       fw_strprintf("\t- File not found: %s.\n", path.c_str()) +
                       "\t- The above filename is misspelled, missing, or corrupt.\n"
                       "\nSolution:\n" +
                       fw_strprintf("   - Recompile the %s file.\n", path.c_str()) +
                       "   - Ensure the virtual queue definition file exists and references\n"
                       "     the correct PDD file..\n\n";
    fputs(text.c_str(), stderr);
    fw_trace("%s", text.c_str());
    return fw_fail(run);
}

/* Read the queue's compiled printer definition into def. */
int fw_load_definition(fw_run &run, fw_definition &def)
{
    std::string pdd = option_value("pdd");
    if (pdd.empty())
        return fw_missing_pdd(run);
    std::string path = fw_strprintf("%s%s/%s", QEL_PRODUCT_ROOT, QEL_PRINTERS_BIN, pdd.c_str());
    fw_trace("Full path for PDD binary file = %s\n", path.c_str());
    def.top = read_parsed_node_ptr(path.c_str());
    if (!def.top || def.top->type != NODE_MENU || !def.top->name ||
        strcmp(def.top->name, "The Top Menu") != 0 || !def.top->node)
        return fw_definition_not_found(run, path);
    fw_trace("Successfully read the PDD compiled database = %s\n\n", path.c_str());
    return FW_CONTINUE;
}

/*
 * The -p overrides: pairs tag=value separated by single blanks.  Each
 * names the option <ds>_<tag>; a value that the option's definition
 * accepts replaces the queue's value, anything else is skipped.
 */
void fw_apply_overrides(fw_run &run, NodePtr *top)
{
    const std::string &t = run.overrides;
    MenuNode *menu = static_cast<MenuNode *>(top->node);
    fw_trace("\nCommand line options have been specified as follows:\n\n");
    fw_trace("OPTIONS STRING: %s\n\n", t.c_str());
    const char dashes[] =
        "-----------------------------------------------------------------------------\n";
    fw_trace("%s", dashes);
    fw_trace("Tag        DS + Tag            Old value      New Value      Staus of Command\n");
    fw_trace("%s", dashes);
    size_t p = 0;
    while (p < t.size()) {
        size_t eq = t.find('=', p);
        if (eq == std::string::npos)
            break;
        std::string tag = t.substr(p, eq - p);
        size_t end = t.find(' ', eq + 1);
        std::string value = t.substr(eq + 1, end == std::string::npos ? end : end - eq - 1);
        std::string key = run.data_stream + "_" + tag;
        bool forms = key == "forms_style_name";
        if (!forms && !*option_value(key.c_str())) {
            fw_trace("%-20s %-20s %-13s -- IGNORED --  Invalid Tag\n", tag.c_str(), key.c_str(),
                     value.c_str());
        } else if (verify_value(key.c_str(), value.c_str(), menu) == 0) {
            std::string old = forms ? "" : option_value(key.c_str());
            option_change(key.c_str(), value.c_str());
            fw_trace("%-20s %-20s %-13s %-13s  Value changed.\n", tag.c_str(), key.c_str(),
                     old.c_str(), value.c_str());
        } else {
            fw_trace("%-20s %-20s %-13s -- IGNORED --  Invalid Value\n", tag.c_str(),
                     key.c_str(), value.c_str());
        }
        p += tag.size() + value.size() + 2;
    }
    fw_trace("\n-------------------------------------------");
    fw_trace("--------------------------------------------\n\n");
}

/* A code of the run's data stream block. */
void fw_block_code(fw_run &run, NodePtr *top, BlockKind kind, fw_code &code)
{
    free(code.text);
    code.text =
        get_printer_code(run.data_stream.c_str(), nullptr, top, kind, nullptr, nullptr, nullptr);
}

/* Write a code that is not empty through the scanner. */
void fw_write_code(const fw_code &code)
{
    if (!code.empty())
        write_codes(code.text);
}

} // namespace

char *get_converted_strings(char *list, NodePtr *top, char separator, const char *title,
                            const char *user, const char *host)
{
    if (!list || !*list)
        return nullptr;
    std::string result;
    if (*list == separator)
        *list = '\0'; /* an empty first key: an empty list */
    for (char *key = list; *key && *key != separator;) {
        char *sep = strchr(key, separator);
        if (sep)
            *sep = '\0';
        const char *value = option_value(key);
        if (*value) {
            char *code = get_printer_code(key, value, top, BLOCK_NONE, title, user, host);
            if (code)
                result += code;
            free(code);
        }
        fw_trace("%s\t%s\n", key, result.c_str());
        if (!sep)
            break;
        key = sep + 1; /* an empty key ends the list */
    }
    fw_trace("get_converted_strings called with: (%s, ntp, %c)\n", list, separator);
    fw_trace("\tget_converted_strings is returning: (%s)\n", result.c_str());
    return converted_result.put(result);
}

char *remove_string_separator(char *text, char separator)
{
    std::string result;
    fw_trace("The get_converted_strings (%s, ntp, %c)\n", text ? text : "", separator);
    for (char *piece = text; piece && *piece && *piece != separator;) {
        char *sep = strchr(piece, separator);
        if (sep)
            *sep = '\0';
        result += piece;
        if (!sep)
            break;
        piece = sep + 1; /* an empty piece ends the text */
    }
    fw_trace("remove_string_separator() called with: (%s,%c)\n", text ? text : "", separator);
    fw_trace("\tremove_string_separator() is returning: (%s)\n", result.c_str());
    return separator_result.put(result);
}

/*
 * Steps after the queue definition for every data stream but passthrough:
 * detection, the compiled definition, overrides, banner decisions, then the
 * initialization code, the codes of the initialization sequence, the end
 * string, the job or the banner page, and the end-of-job code.
 */
int fw_job_output(fw_run &run)
{
    off_t position = -1;
    fw_hold consumed;
    int st;
    if (run.data_stream == "automatic" || run.data_stream == "automatic_plus") {
        st = fw_detect(run, &position, consumed);
        if (st != 0)
            return st;
    }

    fw_definition def;
    st = fw_load_definition(run, def);
    if (st != FW_CONTINUE)
        return st;
    NodePtr *top = def.top;

    if (run.have_overrides)
        fw_apply_overrides(run, top);

    fw_banner banner;
    st = fw_banner_decide(run, banner);
    if (st != 0)
        return st;

    fw_code sequence, ds_init, ds_end;
    if (!run.banner) {
        fw_block_code(run, top, BLOCK_INIT_SEQUENCE, sequence);
        if (!sequence.empty())
            fw_trace("The init sequence field: \n\t%s\n", sequence.str());
        else
            fw_trace("The init sequence field was BLANK.\n");
    } else {
        fw_block_code(run, top, BLOCK_BANNER_INIT_SEQUENCE, sequence);
        fw_banner_trace_init_sequence(sequence.str());
    }
    fw_block_code(run, top, BLOCK_DS_INIT, ds_init);
    fw_block_code(run, top, BLOCK_DS_END, ds_end);

    /* the codes ahead of the job are gathered first: what they add to a
     * job file that is also the output decides whether it may be copied */
    std::string start;
    pcode_hold = &start;
    if (!ds_init.empty())
        write_codes(remove_string_separator(ds_init.text, ','));
    fw_trace("Successfully wrote ds_init_string.\n");

    /* a user or host given as the empty text is given: "" */
    std::string quoted_user =
        run.have_user ? fw_strprintf("\"%s\"", run.user.c_str()) : "\"unknown\"";
    std::string quoted_host =
        run.have_host ? fw_strprintf("\"%s\"", run.host.c_str()) : "\"unknown\"";
    if (!sequence.empty()) {
        const char *codes = get_converted_strings(sequence.text, top, ',', run.quoted_title.c_str(),
                                                  quoted_user.c_str(), quoted_host.c_str());
        if (codes)
            write_codes(codes);
    }
    fw_trace("Successfully wrote init_string.\n");

    fw_write_code(ds_end);
    fw_trace("Successfully wrote ds_end_string.\n");
    pcode_hold = nullptr;
    if (!run.banner) {
        st = fw_check_own_input(run, start.size());
        if (st != FW_CONTINUE)
            return st;
    }
    pcode_write(start);

    if (run.banner) {
        st = fw_banner_print(run, banner);
        if (st != 0)
            return st;
    } else {
        fw_trace("No -b option, treating as a regular file.\n");
        fw_trace("Reading input file and Writing to stdout\n");
        if (position == -1) {
            st = fw_write_hold(run, consumed);
            if (st != 0)
                return st;
        }
        st = fw_copy_job(run);
        if (st != 0)
            return st;
    }

    fw_code end_of_job;
    if (run.banner) {
        fw_block_code(run, top, BLOCK_STRING1, end_of_job);
    } else {
        fw_block_code(run, top, BLOCK_STRING2, end_of_job);
        if (end_of_job.empty())
            fw_block_code(run, top, BLOCK_STRING1, end_of_job);
    }
    fw_trace("End of Job string = %s\n", end_of_job.str());
    fw_write_code(end_of_job);
    if (pcode_write_errno) /* codes that never reached the printer: the job is not printed */
        return fw_write_failed(run, pcode_write_errno);
    return 0;
}
