/* One run of setlister: options, the queue's definitions, the listing. */
#include "queuetools/queuetools.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/common.h"
#include "queuedef/queuedef.h"

namespace {

/* What the command line asks for. */
struct sl_request {
    // Kept apart from the strings so that a name given as an empty argument still counts as given.
    bool have_queue = false;
    bool have_pdd = false;
    std::string queue;
    std::string pdd_name;
    std::string vqd_path;
    // With job and banner both still 0 after the options are read, sl_parse turns job on.
    int job = 0;
    int banner = 0;
    int long_format = 0;
    // print_list_tag_value subtracts the 26-column name field, so 79 leaves 53 columns for the
    // choices.
    int width = 79;
};

/* The path of a queue's virtual queue definition. */
std::string vqd_path_of(const std::string &q)
{
    // The queue name appears twice, as directory and as dot file: queue lp1 ends in
    // "/vir_queues/lp1/.lp1".
    return std::string(QEL_USR_SPOOL) + "/" + QEL_SPOOLKIT_SUB + "/vir_queues/" + q + "/." + q;
}

/* The path of a compiled printer definition file. */
std::string pdd_path_of(const std::string &file)
{
    // No slash is put between the first two parts, so QEL_PRINTERS_BIN has to bring its own.
    return std::string(QEL_PRODUCT_ROOT) + QEL_PRINTERS_BIN + "/" + file;
}

/* Options into the request; 0 to go on, else the exit status. */
int sl_parse(sl_request &r, int argc, char **argv)
{
    int c;
    // With GNU getopt the leading "+" stops parsing at the first argument that is not an option.
    while ((c = getopt(argc, argv, "+hcd:q:f:P:w:jblrx")) != -1) {
        switch (c) {
        // Three letters for one request; when several are given, the last name and its path win.
        case 'q':
        case 'd':
        case 'P':
            r.have_queue = true;
            r.queue = optarg;
            r.vqd_path = vqd_path_of(r.queue);
            break;
        case 'f':
            r.have_pdd = true;
            r.pdd_name = optarg;
            break;
        case 'b': r.banner = 1; break;
        case 'j': r.job = 1; break;
        case 'l': r.long_format = 1; break;
        case 'c': colon_sep = 1; break;
        // Text without a number gives 0, which makes the room for choices negative, so each choice
        // starts a new line.
        case 'w': r.width = qt_leading_number(optarg); break;
        case 'x': debug = 1; break;
        case 'h': setlister::usage_long(); return 255;
        default: /* -r and whatever the parser refused */
            setlister::usage_short();
            return 255;
        }
    }
    // Decided after the loop so that -b alone lists only banner options, while -b -j lists both.
    if (!r.job && !r.banner)
        r.job = 1;
    // From here on exactly one source is accepted, a queue or a definition file, so run can branch
    // on have_queue alone.
    if (!r.have_queue && !r.have_pdd) {
        setlister::usage_short();
        return 255;
    }
    if (r.have_queue && r.have_pdd) {
        setlister::usage_short();
        fputs("Options [ -d|-f ] are mutually exclusive, use one option only.\n\n", stderr);
        return 255;
    }
    return 0;
}

/* Release a tree read from a compiled definition. */
void release_tree(NodePtr *top)
{
    // The failure path of run hands over whatever the reader returned, null included.
    if (!top)
        return;
    // The menu goes first because its pointer is held in top, which is freed last.
    if (top->type == NODE_MENU)
        freeMenuNode(static_cast<MenuNode *>(top->node), 0);
    Free(top->name);
    Free(top);
}

} // namespace

namespace setlister {

int run(int argc, char **argv)
{
    /* A reader that goes away must show as a write error. */
    signal(SIGPIPE, SIG_IGN);
    const char *invoked = (argc > 0 && argv[0]) ? argv[0] : SL_PROGRAM_NAME;
    sl_request r;
    // A nonzero status ends the run here, for -h as well as for refused options.
    if (int status = sl_parse(r, argc, argv))
        return status;

    std::string model, pdd_file, pdd_name;
    if (r.have_queue) {
        FILE *f = fopen(r.vqd_path.c_str(), "r");
        if (!f) {
            usage_short();
            fprintf(stderr, "ERROR: Queue Name [ %s ] does not exist.\n\n", r.queue.c_str());
            if (debug)
                fprintf(stderr, "%s: '%s' File not found\n\n", invoked, r.vqd_path.c_str());
            return 255;
        }
        get_printer_info(f);
        // Both values are copied into strings before clear_options empties the store, so they stay
        // usable for the path and the heading.
        pdd_name = option_value("pdd");
        model = option_value("printer_type");
        clear_options();
        // Without this check an empty name would make the path that of the directory itself, which
        // lstat could accept.
        if (pdd_name.empty()) {
            fprintf(stderr, "\n\n%s:  ERROR\n", invoked);
            fprintf(stderr, "\tMissing '%s' field in %s\n\n", "pdd", r.vqd_path.c_str());
            return 255;
        }
        // A queue's definition names the complete file, while -f takes the name without its
        // suffix: "-f abc" looks for abc.b.
        pdd_file = pdd_name;
    } else {
        pdd_name = r.pdd_name;
        pdd_file = pdd_name + ".b";
    }
    std::string path = pdd_path_of(pdd_file);

    struct stat st;
    // lstat looks at the name itself and does not follow a symbolic link, so a link passes even
    // when its target is gone; reading it is left to the next step.
    if (lstat(path.c_str(), &st) != 0) {
        usage_short();
        fprintf(stderr, "ERROR: PDD File [ %s ] does not exist.\n\n", pdd_name.c_str());
        if (debug)
            fprintf(stderr, "%s: '%s' File not found\n\n", invoked, path.c_str());
        return 255;
    }
    NodePtr *top = read_parsed_node_ptr(path.c_str());
    // The tests run left to right, so null is ruled out before a field is read. The type check
    // must hold before top->node is cast to MenuNode below.
    if (!top || top->type != NODE_MENU || !top->name ||
        strcmp(top->name, "The Top Menu") != 0 || !top->node) {
        fprintf(stderr, "\n\n%s:  ERROR\n", invoked);
        fprintf(stderr, "\nPossible reasons:\n\t- File not found: %s.\n", path.c_str());
        fputs("\t- The above file name is misspelled in the virtual queue file.\n", stderr);
        fputs("\t- The above file may be corrupt.\n", stderr);
        release_tree(top);
        return 255;
    }
    // Only a queue has a model to show; with -f the string was never filled.
    if (r.have_queue)
        printf("\nPrinter Model : %s \n\n", model.c_str());
    print_tag_value(static_cast<MenuNode *>(top->node), r.job, r.banner, r.long_format, r.width);
    // The listing reads names and values straight from the tree, so the release must come after
    // it.
    release_tree(top);
    // Output may sit in the stdio buffer until now. With SIGPIPE ignored, a closed pipe shows up
    // here as a failed flush and turns the status into 255.
    return qt_flush_output(invoked) == 0 ? 0 : 255;
}

} // namespace setlister
