/* The agent's command line: usage texts, option errors and their statuses. */
#include "wftest.h"

#include "support/capture.h"

namespace {


// Runs the agent with faulty, help and diagnostic command lines and compares its two outputs and
// exit status with expected texts. Most tests walk a table of cases, build the arguments with
// spec() and run the program to its end; the selector test calls parse_selector directly in this
// process. The comparisons are nearly all exact, so a changed word or line break in the agent's
// messages has to be changed here too. Host names that can't be resolved let the agent pass its
// option handling and still end without a printer.
const std::string short_usage =
    "\nUSAGE:"
    "\n    wirefeed [-u user] [-a admin] [-l logfile] [-j job_name]"
    "\n       [-n printer_name] [-m opt] [-w opt] [-r]"
    "\n       [-f filename] [-h hostname] [-p port] hostname\n"
    "\nTry 'wirefeed -H' for more information\n\n";
const std::string no_host = "You must specify the printer hostname or IP address\n\n";

TEST(WirefeedCommandLine, ErrorsPrintTheirTextsAndEnd255)
{
    // The last row needs this path to exist already, because it expects device mode to refuse it
    // and leave its content alone.
    std::string exists = fixture_path("/dev/wf-exists");
    write_file(exists, "");
    // A row holds its name, arguments, input, expected output, expected errors and status.
    // Selectors are read as kinds, then persons: in "ii" the second i stands where a person is
    // due, and "ilauu" uses up il and au and leaves one u over. Options end at the first operand,
    // so in "h -l" the -l counts as a second operand and brings the usage text, while "-h x -l"
    // reaches -l as an option and reports its missing argument. Port 65536 is one above the
    // highest TCP port.
    RunCase cases[] = {
        {"no host", {"wirefeed", "-u", "ann", "-miu"}, "", no_host, short_usage, 255},
        {"two operands", {"wirefeed", "a", "b"}, "", no_host, short_usage, 255},
        {"empty operand", {"wirefeed", ""}, "", no_host, short_usage, 255},
        {"unknown kind", {"wirefeed", "-m", "ai", "h"}, "", "Unknown Message type :a\nUse i or l.\n", "", 255},
        {"no person", {"wirefeed", "-w", "li", "h"}, "", "No user type specified.\nUse u or a.\n", "", 255},
        {"kind twice", {"wirefeed", "-m", "ii", "h"}, "", "Unknown user type: i\nUse u or a.\n", "", 255},
        {"extra", {"wirefeed", "-m", "iux", "h"}, "", "Extra characters at end of iux : x\n", "", 255},
        {"extra after both", {"wirefeed", "-w", "ilauu", "h"}, "", "Extra characters at end of ilauu : u\n", "", 255},
        {"unknown option", {"wirefeed", "-q", "h"}, "", "", "wirefeed: invalid option -- 'q'\n", 255},
        {"missing argument", {"wirefeed", "h", "-l"}, "", no_host, short_usage, 255},
        {"missing argument at the end", {"wirefeed", "-h", "x", "-l"}, "", "",
         "wirefeed: option requires an argument -- 'l'\n", 255},
        {"-r with -d", {"wirefeed", "-r", "-d", "lp9", "h"}, "", "-r and -d can not be used at the same time.\n", "", 255},
        {"user bit without user", {"wirefeed", "-wlu", "-m", "ia", "h"}, "", "You must specify a user.\n", "", 255},
        {"printer port above 9", {"wirefeed", "-p", "10", "h"}, "", "", "wirefeed: invalid port -- '10'\n", 255},
        {"IR port 0", {"wirefeed", "-p", "i", "h"}, "", "", "wirefeed: invalid port -- 'i'\n", 255},
        {"IR port too high", {"wirefeed", "-p", "i65536", "h"}, "", "", "wirefeed: invalid port -- 'i65536'\n", 255},
        {"response port negative", {"wirefeed", "-p", "l-5", "h"}, "", "", "wirefeed: invalid port -- 'l-5'\n", 255},
        {"no input file", {"wirefeed", "-f", "no-such-job", "h"}, "", "", "no-such-job: No such file or directory\n", 1},
        {"device mode drops responses", {"wirefeed", "-m", "la", "-d", "wf-exists", "h"}, "",
         "WARNING: The printer response will be ignored.\n"
         "You cannot use this option in the device mode.\n"
         "Could not create " + exists + ".\n"
         "This file already exists.  Please remove it or specify another device name.\n", "", 255},
    };
    // The cases run one after the other with EXPECT checks, so a failing row is named and the rest
    // still run.
    for (auto &c : cases) {
        RunResult r = run_program(spec(c.argv, c.in));
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
    EXPECT_EQ(read_file(exists), "") << "the existing path stays";
    unlink(exists.c_str());
}

// -H ends the run as soon as it is read: the invalid -q behind it brings no message. The help goes
// to standard error and the status is 255, the same as for a wrong option.
TEST(WirefeedCommandLine, LongUsage)
{
    RunResult r = run_program(spec({"wirefeed", "-u", "ann", "-H", "-q"}));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    // The -m and -w sections end with the same lines, so they are kept once and joined in twice
    // below.
    std::string opt_tail =
        "\n"
        "\n         Option i is for IR conditions."
        "\n         Option l is for printer responses."
        "\n         Option a specifies to to alert the administrator."
        "\n         Option u specifies to to alert the user."
        "\n";
    EXPECT_EQ(r.err,
              "\nwirefeed"
              "\n    Sends data to a network printer and receives"
              "\n    printer responses and Intervention Required(IR)"
              "\n    conditions."
              "\n"
              "\nUSAGE:"
              "\n    wirefeed [-u user] [-a admin] [-l logfile] [-j job_name]"
              "\n       [-n printer_name] [-m opt] [-w opt] [-r]"
              "\n       [-f filename] [-h hostname] [-p port] hostname"
              "\n"
              "\nOPTIONS:"
              "\n    -a administrator_username"
              "\n       Specifies the administrator userid that receives printer"
              "\n       responses or Intervention Required (IR) conditions.\n"
              "\n    -f filename"
              "\n       Specifies the filename to be printed instead of standard"
              "\n       input data.\n"
              "\n    -h hostname"
              "\n       Specifies the printer's hostname or IP address.\n"
              "\n    -H"
              "\n       Displays this help and exits.\n"
              "\n    -j job_name"
              "\n       Specifies the job_name.\n"
              "\n    -l logfile"
              "\n       Specifies the logfile name were all interactions with the"
              "\n       printer are stored.\n"
              "\n    -m (i|l|il|li)(u|a|ua|au)"
              "\n       Mails IR and/or printer responses messages to the user"
              "\n       and/or the administrator." + opt_tail +
              "\n    -n printer_name"
              "\n       Specifies the printer_name that will be used on all IR and"
              "\n       printer information messages.\n"
              "\n    -p port"
              "\n       Specifies the print server's port number."
              "\n       Examples:"
              "\n         1 : First parallel port"
              "\n         2 : Second parallel port"
              "\n         3 : Serial port\n"
              "\n    -r"
              "\n       Specifies to print all IR conditions to standard error and"
              "\n       printer responses to standard out.\n"
              "\n    -u username"
              "\n       Specifies the userid that receives printer responses or"
              "\n       Intervention Required (IR) conditions.\n"
              "\n    -w (i|l|il|li)(u|a|ua|au)"
              "\n       Writes IR and/or printer responses messages to the user's"
              "\n       and/or the administrator's console." + opt_tail +
              "\nEXAMPLES:"
              "\n    1. This example prints the file /etc/motd to a printer with a"
              "\n       host name of printer1."
              "\n"
              "\n       $ wirefeed -f /etc/motd -h printer1\n"
              "\n    2. This example accepts data from the standard input and"
              "\n       uses the same parameters as example 1."
              "\n"
              "\n       $ cat /etc/motd | wirefeed printer1"
              "\n\n");
}

// Each pair of kind and person has its own bit: iu is 1, ia is 2, lu is 4 and la is 8. A selector
// gives the sum over its pairs, so "liu" is 4 + 1 = 5 and "ilua" is 1 + 2 + 4 + 8 = 15. The order
// of the letters within a group makes no difference, as "liau" shows.
TEST(WirefeedCommandLine, SelectorBits)
{
    struct {
        const char *sel;
        int bits;
    } cases[] = {{"iu", 1}, {"ia", 2}, {"lu", 4}, {"la", 8}, {"ilua", 15},
                 {"liau", 15}, {"iua", 3}, {"lau", 12}, {"liu", 5}};
    for (auto &c : cases) {
        // The call runs inside the capture because selector errors are printed on standard output;
        // a valid selector must print nothing there.
        std::string out = capture_fd(1, [&] { EXPECT_EQ(parse_selector(c.sel), c.bits) << c.sel; });
        EXPECT_EQ(out, "") << c.sel;
    }
}

/* A host that does not resolve: the users are told and the agent ends 0. */
TEST(WirefeedCommandLine, UnresolvableHostEndsWithZero)
{
    // %H marks the places of the host name, which the loop below fills in for each case.
    std::string notice_tail =
        "Printer intervention required: %H\n"
        "Printer condition:             Could not resolve %H.\n"
        "Flushing print data.  Please correct the problem and submit the job again.\n";
    // One name lies in the reserved .invalid domain, one address has a part above 255, and one has
    // five parts instead of four.
    for (std::string h : {"nosuch.invalid", "10.0.0.300", "1.2.3.4.5"}) {
        // With -r the notice goes to standard error, where the test can read it.
        RunResult r = run_program(spec({"wirefeed", "-r", "-n", "q1", h}, "job", true));
        std::string want = "Message from queue: q1 [ T ] ...\n" + notice_tail;
        // Replaces one %H per round until none is left; this ends because no host in the list
        // contains %H itself.
        for (size_t at; (at = want.find("%H")) != std::string::npos;)
            want.replace(at, 2, h);
        EXPECT_EQ(r.status, 0) << h;
        // The time in the notice changes from run to run, so the text is compared after no_time,
        // with T between the brackets.
        EXPECT_EQ(no_time(r.err), want) << h;
        EXPECT_EQ(r.out, "") << h;
    }
}

// A single digit after -p sets both ports: 1 gives 9200, 2 gives 9202 and 3 gives 9203 for IR,
// each with 9400 for responses. The i and l forms set one port and leave the other, so i9300 alone
// keeps 9100 for responses. Options apply in order, which is why a 3 after i9300 replaces it with
// 9203.
TEST(WirefeedCommandLine, DiagnosticDumpShowsPortsAndOptions)
{
    struct {
        std::vector<std::string> args;
        const char *ports;
    } cases[] = {
        {{"-p", "2"}, "IR port = 9202\nResp port = 9400\n"},
        {{"-p", "1"}, "IR port = 9200\nResp port = 9400\n"},
        {{"-p", "i9300"}, "IR port = 9300\nResp port = 9100\n"},
        {{"-p", "i9300", "-p", "3"}, "IR port = 9203\nResp port = 9400\n"},
        {{"-p", "l9101", "-p", "i9300"}, "IR port = 9300\nResp port = 9101\n"},
    };
    for (auto &c : cases) {
        // The options -W, -S and -c are accepted along with their arguments but add no line to the
        // expected dump.
        std::vector<std::string> argv = {"wirefeed", "-x", "-W", "x", "-S", "ks1", "-S", "ks2", "-c", "none"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back("nosuch.invalid");
        RunResult r = run_program(spec(argv, "", true));
        EXPECT_EQ(r.status, 0);
        // Without -r the failed host lookup writes nothing to standard error, so the dump can be
        // compared as a whole.
        std::string want = std::string("Host = nosuch.invalid\n") + c.ports +
                           "logfile = \nuser = \nadmin = \nWrite options :\nMail options :\n";
        EXPECT_EQ(r.err, want) << c.args[1];
    }
    // Repeated -m options add up: "ia" and "la" together give both administrator lines under the
    // mail options. "-wilua" turns on all four write options.
    RunResult r = run_program(spec({"wirefeed", "-D", "-u", "ann", "-a", "root", "-l",
                                    "/nonexistent/dir/log", "-wilua", "-m", "ia", "-mla",
                                    "nosuch.invalid"}, "", true));
    std::string want =
        "Host = nosuch.invalid\nIR port = 9200\nResp port = 9100\nlogfile = /nonexistent/dir/log\n"
        "user = ann\nadmin = root\n"
        "Write options :\n\twrite IR to user\n\twrite IR to administrator\n"
        "\twrite Printer Responses to user\n\twrite Printer Responses to admin\n"
        "Mail options :\n\tmail IR to administrator\n\tmail Printer Responses to admin\n";
    // Only the start is compared, so output that follows the dump does not matter here.
    EXPECT_EQ(r.err.substr(0, want.size()), want);
}

TEST(WirefeedCommandLine, TextSettingsAreCutToSize)
{
    /* a host of 200 letters keeps 127 of them */
    std::string longhost(200, 'h');
    RunResult r = run_program(spec({"wirefeed", "-x", longhost}, "", true));
    EXPECT_EQ(r.status, 0);
    // Cuts the output at its first newline, so only the host line is checked.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Host = " + std::string(127, 'h'));
}

TEST(WirefeedCommandLine, EveryParseStartsAfresh)
{
    /* The first parse ends at -H, inside its word: nothing of that word is left for the next. */
    std::vector<std::string> first = {"wirefeed", "-Hx"}, second = {"wirefeed", "printer1"};
    std::vector<char *> a1 = {&first[0][0], &first[1][0], nullptr};
    std::vector<char *> a2 = {&second[0][0], &second[1][0], nullptr};
    capture_fd(2, [&] { EXPECT_EQ(wf_parse_command_line(2, a1.data()), 255); });
    EXPECT_EQ(wf_parse_command_line(2, a2.data()), -1);
    EXPECT_EQ(debug, 0);
    EXPECT_STREQ(host, "printer1");
    wf_reset_settings();
}

} // namespace
