/* Banner pages: the decisions, the banner file and the banner program. */
#include "formatter/banner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/common.h"
#include "common/paths.h"
#include "formatter/encodeit.h"
#include "formatter/jobcopy.h"
#include "queuedef/queuedef.h"

// Turns the queue's options into one banner path and later puts that banner on standard output, by
// copying a file or by running a program. fw_banner_decide fills the fw_banner and may switch
// run.data_stream; fw_banner_print relies on both, since it looks up execute_banner under the
// switched stream and takes the path as settled. Refusals in the decision step return 255
// directly, while failures during printing go through fw_fail with the run. A program's exit
// status and a failed read are left in the run instead of being returned.
extern char **environ;

namespace {

// Option names carry the data stream as a prefix: "ps" and "banner_page" give "ps_banner_page".
// The result depends on run.data_stream at the moment of the call, so a key built before
// fw_banner_decide switches the stream differs from one built after.
std::string fw_key(const std::string &ds, const char *name) { return ds + "_" + name; }

/* A text both on standard error and in the trace. */
void fw_say_and_trace(const std::string &text)
{
    fputs(text.c_str(), stderr);
    // The text goes through "%s" because it can hold file names, and a percent sign in one must
    // not be read as a conversion.
    fw_trace("%s", text.c_str());
}

/* -b on a queue that does not allow banners: a trace, no message. */
int fw_banner_not_allowed(const std::string &key, const char *value)
{
    fw_trace("\nWARNING:\n\n");
    fw_trace("There is a conflict between the \"%s\" tag and the command line.\n", key.c_str());
    fw_trace("The Command line specifies -b flag and");
    fw_trace(" %s = %s.\n\n", key.c_str(), value);
    fw_trace("To print the banner page the following conditions should be met:\n\n");
    fw_trace(" %s=%s \n       and\n", key.c_str(), "yes");
    fw_trace(" -b command line option\n\n");
    fw_trace(" Therefore, the banner page will NOT PRINTED.\n\n");
    return 255;
}

/* A refused banner name, with the reason line. */
int fw_banner_name_error(const fw_run &run, const std::string &name, const char *reason)
{
    // The reason is joined in unformatted and has to bring its own line end, because the closing
    // sentence follows it directly.
    fw_say_and_trace(fw_strprintf("\n%s: Banner File name Error!\n\n", run.invoked) +
                     fw_strprintf("Banner Program : %s\n\n", name.c_str()) + reason +
                     "Sorry banner Page will NOT be printed.\n\n");
    return 255;
}

const char fw_slash_reason[] =
    "The banner program is not a fully qualified path and has a '/' in it.\n";
const char fw_user_copy_reason[] =
    "A user's queue definition may only name a banner in the banner directory.\n";

/* A banner name taken from the user's own copy: a plain file name (or
 * none, which is the missing banner). */
bool fw_plain_banner_name(const std::string &name)
{
    // "." and ".." hold no slash but name the directory itself and its parent, hence the separate
    // tests. An empty name passes here and is refused later in fw_banner_decide as a missing
    // entry.
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

/* The banner directory has no entry of that name. */
int fw_banner_entry_missing(const fw_run &run, const std::string &path)
{
    fprintf(stderr, "\n%s: '%s' 1. File not found\n\n", run.invoked, path.c_str());
    fw_trace("\nERROR !!\n\n");
    fw_trace("File not found: %s\n\n", path.c_str());
    fw_trace("   The banner program file was not found.\n");
    fw_trace("   Sorry, the banner Page will NOT be printed.\n");
    fw_trace("   cleaning up and exiting with error\n");
    return 255;
}

/* The text between the double quotes of a quoted text. */
std::string fw_unquote(const std::string &quoted)
{
    // The size test comes first because front and back need a non-empty string, and a lone quote
    // must not count as both ends. Only the outer pair goes: "a"b" becomes a"b.
    if (quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"')
        return quoted.substr(1, quoted.size() - 2);
    return quoted;
}

/* Copy the banner file to standard output. */
int fw_banner_copy_file(fw_run &run, const std::string &path)
{
    struct stat st;
    // Looks at the directory entry itself, so a link whose target is gone passes here and is
    // reported by the open below instead.
    if (lstat(path.c_str(), &st) != 0) {
        fprintf(stderr,
                "\n%s : Banner File '%s' not found\nNo Banner page to print. Bye.\n\n"
                "Sorry there is no banner Page to print.\n\n",
                run.invoked, path.c_str());
        fw_trace("\tBanner File '%s' not found\n", path.c_str());
        fw_trace("\tNo Banner page to print. Bye.\n\n");
        fw_trace("\tSorry there is no banner Page to print.\n");
        return fw_fail(run);
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "\n%s: Can't Open %s\n\n", run.invoked, path.c_str());
        fw_trace("Can't Open banner file : %s\n", path.c_str());
        return fw_fail(run);
    }
    fw_copy_status cs = fw_copy_fd(fd, 1);
    // Saved at once, because close may change errno before the messages below use it.
    int err = errno;
    close(fd);
    if (cs == FW_COPY_READ_ERROR) {
        /* the page ends here; the end-of-job code still closes it */
        fw_say_and_trace(fw_strprintf("\n%s: Can't read the banner file %s: %s\n\n",
                                      run.invoked, path.c_str(), strerror(err)));
        run.read_failed = true;
        return 0;
    }
    // Unlike a failed read, a failed write ends the run as an error: the end-of-job code would
    // have to go to the same output.
    if (cs != FW_COPY_OK) {
        fw_say_and_trace(
            fw_strprintf("\n%s: Can't write the banner page to standard output: %s\n\n",
                         run.invoked, strerror(err)));
        return fw_fail(run);
    }
    fw_trace("\tThe banner file has been successfully printed.\n");
    return 0;
}

/*
 * Start the banner program with its arguments, no command interpreter in
 * between, and wait for it.  It gets formwright's standard descriptors and
 * default signal handling; the descriptors formwright opened itself are
 * closed on exec.  Its exit status, or -1 after a message.
 */
int fw_banner_spawn(fw_run &run, const std::string &path, const std::vector<std::string> &args)
{
    // The vector holds bare pointers into path and args, so neither may change before posix_spawn
    // returns. The null pointer at the end marks the end of the arguments.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t dflt;
    sigemptyset(&dflt);
    // The command line code sets SIGPIPE to ignored, and an ignored signal stays ignored across
    // exec. Without this reset the banner program would inherit that setting.
    sigaddset(&dflt, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &dflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    // Brings the trace file up to date before the wait, which lasts as long as the banner program
    // runs.
    if (debug_file)
        fflush(debug_file);
    pid_t pid;
    // The path is used as it stands, without a PATH search, and the program inherits the
    // environment. The error comes back as the return value, not in errno, which is why the
    // message uses rc.
    int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        fw_say_and_trace(fw_strprintf("\n%s: Can't run the banner program %s: %s\n\n",
                                      run.invoked, path.c_str(), strerror(rc)));
        return -1;
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        // A signal caught during the wait is no failure; the wait starts again so that the program
        // does not go on writing unattended.
        if (errno != EINTR) {
            fw_say_and_trace(fw_strprintf("\n%s: Lost the banner program %s: %s\n\n",
                                          run.invoked, path.c_str(), strerror(errno)));
            return -1;
        }
    }
    // An exit status lies between 0 and 255, so the -1 used for failures cannot be mistaken for
    // one.
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    fw_say_and_trace(fw_strprintf("\n%s: The banner program %s was ended by signal %d\n\n",
                                  run.invoked, path.c_str(),
                                  WIFSIGNALED(st) ? WTERMSIG(st) : 0));
    return -1;
}

/* Run the banner program. */
int fw_banner_run_program(fw_run &run, const std::string &path)
{
    fw_trace("        The execute_banner = YES.\n");
    /* the real file's mode counts, not that of a link to it */
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "\n%s: '%s' 2. File not found\n\n", run.invoked, path.c_str());
        fw_trace("ERROR !! : '%s' File not found\n\n", path.c_str());
        return fw_fail(run);
    }
    fw_trace("\tThe banner program exists.\n");
    // Only the owner's execute bit is tested. Whether this process may run the file shows when
    // posix_spawn tries it.
    if (!(st.st_mode & S_IXUSR)) {
        fw_trace("\tThe banner program does not have execute permissions\n"
                 "\tSorry banner Page will NOT be printed.\n.\n");
        fprintf(stderr,
                "\n%s : No execute permissions on %s\nSorry banner Page will NOT be printed.\n\n",
                run.invoked, path.c_str());
        return fw_fail(run);
    }
    fw_trace("\tYes, the banner file exists and is executable, lets execute it.\n");
    fw_trace("\tGot the execute_banner flag\n");

    fw_trace("\tbanner_paper_size = %s\n",
             option_value(fw_key(run.data_stream, "banner_paper_size").c_str()));
    if (!run.quoted_title.empty()) {
        fw_trace("\tThe banner_title is = %s\n", run.title.c_str());
        fw_trace("\tThe quoted_banner_title is = %s\n", run.quoted_title.c_str());
    }
    std::vector<std::string> args = fw_banner_arguments(run);
    // This line is built for the trace alone. The program gets the args vector, so the quotes
    // added here never reach it and blanks in a title cannot split an argument.
    std::string shown = path;
    for (size_t i = 0; i < args.size(); i++) {
        // The positions follow the order in fw_banner_arguments and must change with it.
        bool quoted = i == 0 || i == 4; /* the title and the description */
        shown += quoted ? " \"" + args[i] + "\"" : " " + args[i];
    }
    fw_trace("\tRun the following command:\n\t\t%s\n", shown.c_str());

    int status = fw_banner_spawn(run, path, args);
    if (status < 0)
        return fw_fail(run);
    // A non-zero exit status does not count as a failure here: it is recorded and the function
    // still returns 0.
    run.banner_status = status;
    return 0;
}

} // namespace

// Works in a fixed order: permission and choice of field are looked up under the job's data
// stream, and the name under the banner's. Moving the switch of run.data_stream up would make the
// first two read other options.
int fw_banner_decide(fw_run &run, fw_banner &banner)
{
    std::string page_key = fw_key(run.data_stream, "banner_page");
    const char *allowed = option_value(page_key.c_str());
    if (run.banner && strcmp(allowed, "yes") != 0)
        return fw_banner_not_allowed(page_key, allowed);
    fw_trace("banner_page_tag = %s\n", page_key.c_str());

    // The other banner is chosen with -b only when banner_print_default is exactly "no"; an unset
    // or different value selects banner_file.
    bool other = !run.banner ||
                 strcmp(option_value(fw_key(run.data_stream, "banner_print_default").c_str()),
                        "no") == 0;
    banner.field = other ? "banner_other_file" : "banner_file";
    fw_trace("Which Banner to use = %s\n", banner.field.c_str());
    // Leaves before the data stream is touched, so a run without -b keeps the job's own stream and
    // gets no banner name or path.
    if (!run.banner)
        return 0;

    std::string type = option_value("banner_type");
    if (!type.empty())
        run.data_stream = type;

    std::string key = fw_key(run.data_stream, banner.field.c_str());
    fw_trace("banner_program_field = %s\n", key.c_str());
    banner.name = option_value(key.c_str());
    // A single blank means "use the default", whereas an empty value means no banner and is
    // refused below. With "ps" and banner_other_file set to " ", the name is taken from
    // ps_banner_file.
    if (banner.name == " ") {
        fw_trace("%s is \" \", trying default.\n", key.c_str());
        banner.name = option_value(fw_key(run.data_stream, "banner_file").c_str());
    }
    fw_trace("banner_prog = %s\n", banner.name.c_str());

    /* a user's own copy may not reach outside the banner directory */
    bool absolute = !banner.name.empty() && banner.name[0] == '/';
    // An absolute path is accepted without checking that it exists; fw_banner_print finds that
    // out.
    if (absolute && !run.user_copy) {
        banner.path = banner.name;
        return 0;
    }
    // For a user's copy, "sub/page" is refused here with the slash reason, while "/tmp/page"
    // passes this test and is refused by the next one.
    if (!absolute && banner.name.find('/') != std::string::npos)
        return fw_banner_name_error(run, banner.name, fw_slash_reason);
    if (run.user_copy && !fw_plain_banner_name(banner.name))
        return fw_banner_name_error(run, banner.name, fw_user_copy_reason);
    banner.path = std::string(QEL_BANNERS_DIR) + "/" + banner.name;
    fw_trace("It is the default banner, look in: %s\n", banner.path.c_str());
    /* no name is no banner, not the banner directory itself */
    struct stat st;
    if (banner.name.empty() || lstat(banner.path.c_str(), &st) != 0)
        return fw_banner_entry_missing(run, banner.path);
    return 0;
}

void fw_banner_trace_init_sequence(const std::string &sequence)
{
    if (sequence.empty())
        fw_trace("\nThe banner init sequence field was BLANK.\n");
    else
        fw_trace("\nThe banner init sequence field: \n\t%s\n", sequence.c_str());
}

// The order is the banner program's interface. A missing value becomes a placeholder because
// dropping it would shift the later arguments. User and host depend on whether the option was
// given, so an empty -u is passed on as an empty argument.
std::vector<std::string> fw_banner_arguments(const fw_run &run)
{
    // The title is only unquoted here; the conversion below is applied to the description alone.
    std::string title = run.quoted_title.empty() ? "-" : fw_unquote(run.quoted_title);
    /* the description is converted even when empty: the conversion traces */
    std::string quoted = std::string("\"") + option_value("printer_desc") + "\"";
    encodeit(quoted, run.locale.c_str(), 1);
    std::string desc = fw_unquote(quoted);
    if (desc.empty())
        desc = "-";
    std::string paper = option_value(fw_key(run.data_stream, "banner_paper_size").c_str());
    return {title,
            run.have_user ? run.user : "-",
            run.have_host ? run.host : "-",
            run.queue,
            desc,
            paper.empty() ? "-" : paper,
            run.locale.empty() ? "en" : run.locale};
}

// Only the exact value "yes" runs the banner as a program; an unset option means a plain copy. The
// key uses the stream left by fw_banner_decide, so that call must come first.
int fw_banner_print(fw_run &run, const fw_banner &banner)
{
    fw_trace("BANNER is requested using the -b option.\n");
    bool program =
        strcmp(option_value(fw_key(run.data_stream, "execute_banner").c_str()), "yes") == 0;
    fw_trace("\tGot the execute_banner flag\n");
    if (program)
        return fw_banner_run_program(run, banner.path);
    return fw_banner_copy_file(run, banner.path);
}
