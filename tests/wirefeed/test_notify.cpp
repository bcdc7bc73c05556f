/* Notifications and logs: terminals, console, mail, log and ids. */
#include "wftest.h"

#include <atomic>
#include <chrono>
#include <sys/utsname.h>
#include <sys/wait.h>

#include "agent.h"
#include "peers/netns.h"
#include "peers/printer.h"
#include "support/capture.h"
#include "wfnet.h"

namespace {

using Logins = std::vector<std::pair<std::string, std::string>>;

/* A test that mails from this process waits there for the mail program's
 * start: should that start wait for the mail program itself, the test
 * would wait for ever, so it runs under a watchdog. */
const int mail_watch_secs = 60;

// The user's first record wins, with one exception: if it is the console, a later line that sorts
// before "console" takes its place. So abc replaces console, while pts/3 and pts/9 do not.
TEST_F(WirefeedTest, FindUsersLineChoosesByTheLoginRule)
{
    struct Case {
        const char *name;
        Logins logins;
        std::string tail;
        std::string want;
    } cases[] = {
        {"console first keeps the console", {{"ann", "console"}, {"ann", "pts/3"}}, "", "console"},
        {"terminal first wins", {{"ann", "pts/3"}, {"ann", "console"}}, "", "pts/3"},
        {"a line sorting before console replaces it",
         {{"ann", "console"}, {"bob", "pts/1"}, {"ann", "abc"}, {"ann", "pts/9"}}, "", "abc"},
        {"other users only", {{"bob", "pts/1"}}, "", ""},
        {"a short tail is no record", {{"bob", "pts/1"}}, utmp_record("ann", "pts/4").substr(0, 30), ""},
        {"a longer name is another user", {{"annabel", "pts/5"}}, "", ""},
        {"twelve-letter line", {{"ann", "pts/12345678"}}, "", "pts/12345678"},
    };
    for (auto &c : cases) {
        write_utmp(c.logins, c.tail);
        const char *got = find_users_line("ann");
        ASSERT_NE(got, nullptr) << c.name;
        // A user without a login gives an empty string; only a missing login file gives null, as
        // the end of the test shows.
        EXPECT_EQ(got, c.want.empty() ? "" : QEL_DEV_DIR + c.want) << c.name;
    }
    /* Names compare on their first eight characters, as the record holds them. */
    write_utmp({{"annabel8", "pts/6"}});
    // The nine letters of annabel8x are cut to annabel8 and match. The shorter ann does not match
    // annabel in the cases above, so this is no comparison by prefix.
    EXPECT_STREQ(find_users_line("annabel8x"), QEL_DEV_DIR "pts/6");
    unlink(QEL_UTMP);
    EXPECT_EQ(find_users_line("ann"), nullptr);
}

TEST_F(WirefeedTest, FindUsersLineTraces)
{
    write_utmp({{"bob", "pts/1"}, {"ann", "pts/3"}});
    std::string trace = capture_stream([](FILE *f) {
        debug = 1;
        debug_log = f;
        find_users_line("ann");
        // The stream belongs to the capture, so debug_log must not point to it after the capture
        // ends.
        debug_log = stderr;
    });
    EXPECT_EQ(trace, "------------------------------------------\n"
                     "WRITE MODE, Looking for tty for user [ann].\n"
                     "UTMP_USER = bob       UTMP_LINE = pts/1\n"
                     "UTMP_USER = ann       UTMP_LINE = pts/3\n"
                     "WRITE DEVICE [" QEL_DEV_DIR "pts/3]\n"
                     "--------------------------------------\n");
}

TEST_F(WirefeedTest, WriteUserFramesTheMessageOnTheTerminal)
{
    TestPty tty;
    write_utmp({{"ann", tty.line()}});
    darray *l = make_list({"Message from printer [ x ] ...\n", "Paper Jam", "\x1b[2J\t\x7f\x9b\xc3\xa9\n"});
    EXPECT_EQ(write_user("ann", l), 0);
    EXPECT_EQ(tty.drain(), "\a\nMessage from printer [ x ] ...\nPaper Jam^[[2J^I^?M-^[\xc3\xa9\n\n<EOT>\n");
    /* no login, or a terminal that cannot be opened: -1, nothing written */
    EXPECT_EQ(write_user("bob", l), -1);
    write_utmp({{"ann", "pts/none"}});
    EXPECT_EQ(write_user("ann", l), -1);
    darray_free(&l);
}

/* A login record names a terminal: whatever else its line leads to is not
 * written, and the user is mailed as when no terminal is found. */
TEST_F(WirefeedTest, LoginLineIsWrittenOnlyWhenItIsATerminal)
{
    Watchdog watch(mail_watch_secs, "LoginLineIsWrittenOnlyWhenItIsATerminal");
    TestPty tty;
    std::string victim = fixture_path("/v"), plain = fixture_path("/dev/wf-plain");
    std::string fifo = fixture_path("/dev/wf-fifo");
    make_dirs(fixture_path("/dev/x"));
    write_file(plain, "keep\n");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const std::pair<std::string, std::string> links[] = {
        {"/dev/wf-to-file", "../v"}, {"/dev/wf-to-tty", tty.slave_name}, {"/dev/wf-sys", "/dev"}};
    for (auto &k : links) {
        unlink(fixture_path(k.first).c_str());
        ASSERT_EQ(symlink(k.second.c_str(), fixture_path(k.first).c_str()), 0);
    }
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const struct {
        const char *name;
        const char *line;
    } cases[] = {
        {"a file outside the device folder", "../v"},
        {"a way out through a folder", "x/../../v"},
        {"a plain file in the device folder", "wf-plain"},
        {"a FIFO someone reads", "wf-fifo"},
        {"a link to a file", "wf-to-file"},
        {"a link to a terminal", "wf-to-tty"},
        {"a device that is no terminal", "wf-sys/null"},
    };
    darray *l = make_list({"hello\n"});
    for (auto &c : cases) {
        write_file(victim, "keep\n");
        unlink(mail_record().c_str());
        write_utmp({{"ann", c.line}});
        write_message("ann", l);
        EXPECT_EQ(read_file(mail_record()), "== 1 [ann]\nsubject: hello\n\nhello\n\n.\n") << c.name;
        EXPECT_EQ(read_file(victim), "keep\n") << c.name;
        EXPECT_EQ(read_file(plain), "keep\n") << c.name;
        EXPECT_EQ(tty.drain(100), "") << c.name;
    }
    char buf[64];
    EXPECT_LE(read(reader, buf, sizeof buf), 0) << "nothing went into the FIFO";
    close(reader);
    /* a FIFO nobody reads does not hold the agent */
    write_utmp({{"ann", "wf-fifo"}});
    EXPECT_EQ(run_bounded(3000, [&] { return write_user("ann", l) == -1 ? 0 : 1; }), 0);
    /* the user's own terminal still gets it */
    write_utmp({{"ann", tty.line()}});
    EXPECT_EQ(write_user("ann", l), 0);
    EXPECT_EQ(tty.drain(), "\a\nhello\n\n<EOT>\n");
    darray_free(&l);
    for (auto &k : links)
        unlink(fixture_path(k.first).c_str());
    unlink(fifo.c_str());
    unlink(plain.c_str());
    unlink(victim.c_str());
}

TEST_F(WirefeedTest, ConsoleGetsLineFeedBellAndOutputProcessing)
{
    TestPty console;
    console.link_at(QEL_CONSOLE);
    darray *l = make_list({"one\n", "two"});
    write_console(l);
    EXPECT_EQ(console.drain(), "\r\n\aone\r\ntwo\r\n");
    termios t;
    tcgetattr(console.slave, &t);
    // The terminal starts without output processing, yet each line feed above came out as CR LF.
    // It is switched on for the message only and must be off again afterwards.
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << "the terminal's own settings come back";
    /* an address-less message goes to the console, by writing or by mail */
    write_message("", l);
    mail_message("", l);
    EXPECT_EQ(console.drain(), "\r\n\aone\r\ntwo\r\n\r\n\aone\r\ntwo\r\n");
    darray_free(&l);
}

/* A terminal or the console stopped with Ctrl-S, a mail program that reads
 * nothing or never ends: each holds the agent a short while at most, and
 * nothing of a mail program stays behind when it ends later. */
TEST_F(WirefeedTest, StalledTerminalsAndMailProgramsHoldTheAgentOnlyAWhile)
{
    notify_wait = 1;
    TestPty tty, console;
    console.link_at(QEL_CONSOLE);
    write_utmp({{"ann", tty.line()}});
    tty.stop_output();
    console.stop_output();
    darray *l = make_list({"Paper Jam\n"});
    EXPECT_EQ(run_bounded(4000, [&] { return write_user("ann", l) == 0 ? 0 : 1; }), 0) << "a stopped terminal";
    EXPECT_EQ(run_bounded(4000, [&] { write_console(l); return 0; }), 0) << "a stopped console";
    EXPECT_EQ(read_file(mail_record()), "") << "the user's terminal took the notice: no mail";
    darray_free(&l);

    std::string pid_file = work_dir() + "/wirefeed-mail.pid";
    const struct {
        const char *name;
        std::string script;
        size_t text;
    } mails[] = {
        {"a mail program that reads nothing", "echo $$ > '" + pid_file + "'\nexec sleep 600\n", 1 << 20},
        {"a mail program that never ends",
         "{ echo \"== $# [$*]\"; cat; } >> '" + mail_record() + "'\necho $$ > '" + pid_file + "'\nexec sleep 600\n",
         100},
    };
    for (auto &m : mails) {
        write_file(QEL_SENDMAIL, "#!/bin/sh\n" + m.script);
        chmod(QEL_SENDMAIL, 0755);
        unlink(pid_file.c_str());
        unlink(mail_record().c_str());
        l = make_list({std::string(m.text, 'x') + "\n"});
        int status = run_bounded(4000, [&] {
            mail_message("ann", l);
            pid_t pid = atoi(read_file(pid_file).c_str());
            if (pid <= 0)
                return 2;
            kill(pid, SIGKILL);
            for (int i = 0; i < 300 && process_running(pid); i++)
                usleep(10000);
            usleep(100000);
            int st;
            return waitpid(-1, &st, WNOHANG) > 0 ? 3 : 0;
        });
        EXPECT_EQ(status, 0) << m.name << ": 2 no mail program, 3 a zombie, -1 held";
        darray_free(&l);
    }
    EXPECT_EQ(read_file(mail_record()), "== 1 [ann]\nsubject: " + std::string(100, 'x') + "\n\n" +
                                            std::string(100, 'x') + "\n\n.\n")
        << "the mail program got its whole text";
}

/* A print server reports a paper jam while a four-byte job waits: the
 * user's terminal stopped with Ctrl-S, or a mail program that never ends,
 * holds the agent a few seconds, and the job goes on to the printer. */
TEST_F(WirefeedTest, StalledTerminalOrMailProgramDoesNotHoldTheJob)
{
    QEL_IN_PRIVATE_NETNS();
    TestPty tty;
    tty.stop_output();
    write_utmp({{"ann", tty.line()}});
    std::string pid_file = work_dir() + "/wirefeed-mail.pid";
    write_file(QEL_SENDMAIL, "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec sleep 600\n");
    chmod(QEL_SENDMAIL, 0755);
    for (const char *told : {"-wiu", "-miu"}) {
        unlink(pid_file.c_str());
        PeerLog job;
        std::atomic<bool> acked{false};
        PeerListener server(PRINTER, 9400, [&](int fd, int i) {
            job.put(i, peer_read_all(fd, 30000));
            wait_for([&] { return acked.load(); }, 30000);
            close(fd);
        });
        PeerListener ir(PRINTER, 9200, [&](int fd, int) {
            peer_send(fd, std::string("\x06\x10\0\0\0\0", 6));
            acked = peer_read_n(fd, 6, 30000).size() == 6;
            peer_read_all(fd, 30000);
            close(fd);
        });
        ASSERT_TRUE(server.ok() && ir.ok());
        Agent a({told, "-u", "ann", "-p", "1", PRINTER}, false, "stalled");
        a.send("job!");
        a.close_input();
        EXPECT_EQ(a.wait(20), 0) << told;
        server.stop();
        ir.stop();
        EXPECT_EQ(job.get(), std::vector<std::string>{header("1", std::string(" \0 \0ann\0 \0", 10)) + "job!"})
            << told;
        pid_t pid = atoi(read_file(pid_file).c_str());
        EXPECT_EQ(pid > 0, told[1] == 'm') << told << ": the mail program ran";
        if (pid > 0)
            kill(pid, SIGKILL);
    }
}

/* Times of the acknowledgements of reports sent gap_ms apart on an IR
 * channel, in milliseconds from the first report; at most ms is waited. */
std::vector<long long> report_and_time_acks(int fd, int reports, int gap_ms, int ms)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    std::vector<long long> acks;
    size_t bytes = 0;
    int sent = 0;
    while (static_cast<int>(acks.size()) < reports && since() < ms) {
        if (sent < reports && since() >= static_cast<long long>(sent) * gap_ms) {
            peer_send(fd, std::string("\x06\x10\0\0\0\0", 6));
            sent++;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0)
            continue;
        char buf[64];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (bytes += static_cast<size_t>(n); acks.size() < bytes / 6;)
            acks.push_back(since());
    }
    return acks;
}

/* The user's terminal and the console both stopped with Ctrl-S while a
 * print server reports a paper jam twelve times, a quarter second apart:
 * each costs the first report its wait, and no later one.  The user's
 * later notices are mailed, as when the terminal cannot be opened; the
 * console's are lost, as when it cannot be opened. */
TEST_F(WirefeedTest, StoppedTerminalCostsTheRunOneWait)
{
    QEL_IN_PRIVATE_NETNS();
    TestPty tty, console;
    console.link_at(QEL_CONSOLE);
    write_utmp({{"ann", tty.line()}});
    tty.stop_output();
    console.stop_output();
    const int reports = 12;
    std::vector<long long> acks;
    std::atomic<bool> done{false};
    PeerListener server(PRINTER, 9400, [&](int fd, int) {
        peer_read_all(fd, 60000);
        wait_for([&] { return done.load(); }, 60000);
        close(fd);
    });
    PeerListener ir(PRINTER, 9200, [&](int fd, int) {
        acks = report_and_time_acks(fd, reports, 250, 50000);
        done = true;
        close(fd);
    });
    ASSERT_TRUE(server.ok() && ir.ok());
    Agent a({"-wiu", "-wia", "-u", "ann", "-p", "1", PRINTER}, false, "stopped");
    a.send("job!");
    a.close_input();
    EXPECT_TRUE(wait_for([&] { return done.load(); }, 60000));
    EXPECT_EQ(a.wait(20), 0);
    server.stop();
    ir.stop();
    ASSERT_EQ(acks.size(), static_cast<size_t>(reports)) << "reports acknowledged within 50 s";
    /* the first report's two waits are 10 s; were every report to wait, 110 s */
    EXPECT_LT(acks.back(), 35000) << "ms until the last report was acknowledged";
    std::string mail = read_file(mail_record());
    size_t mails = 0;
    for (size_t at = 0; (at = mail.find("== 1 [ann]\n", at)) != std::string::npos; at++)
        mails++;
    EXPECT_EQ(mails, static_cast<size_t>(reports - 1)) << mail;
    EXPECT_NE(mail.find("Printer condition:             Paper Jam"), std::string::npos) << mail;
}

TEST_F(WirefeedTest, MailCarriesSubjectFromAndBody)
{
    Watchdog watch(mail_watch_secs, "MailCarriesSubjectFromAndBody");
    strcpy(printer_name, "q1");
    darray *l = new_message_list(true);
    darray_add(l, "Printer condition:             ");
    darray_add(l, "Paper Jam\n");
    const std::string mailed = "== 1 [ann@elsewhere]\n"
                               "subject: Message from queue: q1 [ T ] ...\n"
                               "from: q1\n"
                               "\n"
                               "Message from queue: q1 [ T ] ...\n"
                               "Printer condition:             Paper Jam\n"
                               "\n.\n";
    mail_message("ann@elsewhere", l);
    EXPECT_EQ(no_time(read_file(mail_record())), mailed);
    /* a daemon has closed 0 to 2: the mail's pipes may take them */
    unlink(mail_record().c_str());
    EXPECT_EQ(run_bounded(20000, [&] {
        close(0);
        close(1);
        close(2);
        mail_message("ann@elsewhere", l);
        return 0;
    }), 0);
    EXPECT_EQ(no_time(read_file(mail_record())), mailed) << "with descriptors 0 to 2 closed";
    darray_free(&l);
}

TEST_F(WirefeedTest, MailIsSafeWithHostileTexts)
{
    Watchdog watch(mail_watch_secs, "MailIsSafeWithHostileTexts");
    strcpy(printer_name, "q1\r\nBcc: all@x");
    darray *l = make_list({"Bad\rsubject\n", ".\n", "a\n.", "\n..\n."});
    mail_message("-oQ/tmp", l);
    EXPECT_EQ(read_file(mail_record()), "") << "an address that reads as an option";
    mail_message("ann", l);
    EXPECT_EQ(read_file(mail_record()),
              "== 1 [ann]\n"
              "subject: Badsubject\n"
              "from: q1Bcc: all@x\n"
              "\n"
              "Bad\rsubject\n..\na\n..\n..\n..\n.\n");
    darray_free(&l);
}

TEST_F(WirefeedTest, MissingMailProgramIsLogged)
{
    unlink(QEL_SENDMAIL);
    std::string logpath = work_dir() + "/wirefeed-nomail.log";
    unlink(logpath.c_str());
    strcpy(logfile, logpath.c_str());
    // The log must be open before the mail is tried, as it is where the missing program is
    // reported.
    open_info();
    darray *l = make_list({"x\n"});
    mail_message("ann", l);
    close_info();
    darray_free(&l);
    EXPECT_EQ(no_time(read_file(logpath)),
              "--- T ---\nSend mail not found : " QEL_SENDMAIL "\n--- T ---\n");
}

/* 300 KB of gathered answers and a mail program that takes a line, then
 * nothing until after the notice's time: it is ended before it sees
 * the end of its input, and the log says the notice was not mailed. */
TEST_F(WirefeedTest, MailTextNotTakenInTimeIsNeverHandedOnAsWhole)
{
    Watchdog watch(mail_watch_secs, "MailTextNotTakenInTimeIsNeverHandedOnAsWhole");
    notify_wait = 3;
    std::string got = work_dir() + "/wirefeed-mail-got.txt", eof = work_dir() + "/wirefeed-mail-eof";
    std::string pid_file = work_dir() + "/wirefeed-mail.pid";
    for (auto &f : {got, eof, pid_file})
        unlink(f.c_str());
    /* the mail program reads its input itself: a line, then the rest line by line */
    write_file(QEL_SENDMAIL, "#!/bin/sh\n"
                             "echo $$ > '" + pid_file + "'\n"
                             "IFS= read -r line\n"
                             "printf '%s\\n' \"$line\" > '" + got + "'\n"
                             "sleep 4\n"
                             "while IFS= read -r line; do printf '%s\\n' \"$line\" >> '" + got + "'; done\n"
                             "printf '%s' \"$line\" >> '" + got + "'\n"
                             "echo eof > '" + eof + "'\n");
    chmod(QEL_SENDMAIL, 0755);
    std::string logpath = work_dir() + "/wirefeed-cutmail.log";
    unlink(logpath.c_str());
    strcpy(logfile, logpath.c_str());
    strcpy(user, "ann");
    mail_opts = WF_RESP_USER;
    open_info();
    std::vector<std::string> lines(3000, std::string(99, 'r') + "\n");
    darray *l = make_list(lines);
    write_info(WF_RESPONSE, l);
    darray_free(&l);
    close_info();
    pid_t pid = 0;
    EXPECT_TRUE(wait_for([&] { return (pid = atoi(read_file(pid_file).c_str())) > 0; }, 10000));
    EXPECT_TRUE(wait_for([&] { return pid > 0 && !process_running(pid); }, 20000)) << "the mail program ended";
    std::string mailed = read_file(got);
    EXPECT_EQ(mailed.rfind("subject: Message from printer [ ", 0), 0u) << mailed.substr(0, 100);
    EXPECT_LT(mailed.size(), 300000u);
    EXPECT_EQ(read_file(eof), "") << "the mail program saw the end of a text of " << mailed.size() << " bytes";
    std::string log = no_time(read_file(logpath));
    const std::string end = "Mail to ann not sent : not taken in time\n--- T ---\n";
    EXPECT_TRUE(log.size() > end.size() && log.compare(log.size() - end.size(), end.size(), end) == 0)
        << log.substr(log.size() > 200 ? log.size() - 200 : 0);
}

TEST_F(WirefeedTest, WriteMessageRoutesByNodeName)
{
    Watchdog watch(mail_watch_secs, "WriteMessageRoutesByNodeName");
    utsname u;
    ASSERT_EQ(uname(&u), 0);
    std::string local = std::string("ann@") + u.nodename;
    TestPty tty;
    darray *l = make_list({"hello\n"});

    write_utmp({{"ann", tty.line()}});
    write_message(local.c_str(), l);
    EXPECT_EQ(tty.drain(), "\a\nhello\n\n<EOT>\n");
    write_message("ann", l);
    EXPECT_EQ(tty.drain(), "\a\nhello\n\n<EOT>\n");
    EXPECT_EQ(read_file(mail_record()), "");

    write_message("ann@elsewhere.example", l);  /* another host: mail, no terminal */
    write_utmp({});
    write_message(local.c_str(), l);            /* not logged in: mail */
    write_message("ann", l);
    EXPECT_EQ(tty.drain(200), "");
    EXPECT_EQ(read_file(mail_record()),
              "== 1 [ann@elsewhere.example]\nsubject: hello\n\nhello\n\n.\n"
              "== 1 [" + local + "]\nsubject: hello\n\nhello\n\n.\n"
              "== 1 [ann]\nsubject: hello\n\nhello\n\n.\n");
    darray_free(&l);
}

TEST_F(WirefeedTest, LogFileRecordsEnvironmentReportsAndEnd)
{
    std::string logpath = work_dir() + "/wirefeed-notify.log";
    unlink(logpath.c_str());
    strcpy(logfile, logpath.c_str());
    setenv("printer", "lp0", 1);
    setenv("title", "report", 1);
    unsetenv("user");
    setenv("request_id", "lp0-7", 1);
    debug = 1;
    open_info();
    // The variables are removed right after the log is opened, so the lines below must have been
    // written by then. The unset user has no line at all.
    unsetenv("printer");
    unsetenv("title");
    unsetenv("request_id");
    // With debug on, diagnostics go into the log while it is open; close_info turns them back to
    // standard error.
    EXPECT_EQ(debug_log, info_log);
    wf_diag("a diagnostic\n");
    darray *l = make_list({"READY"});
    write_info(WF_RESPONSE, l);
    close_info();
    EXPECT_EQ(debug_log, stderr);
    darray_free(&l);
    EXPECT_EQ(no_time(read_file(logpath)),
              "--- T ---\n"
              "printer    :lp0\n"
              "title      :report\n"
              "request_id :lp0-7\n"
              "a diagnostic\n"
              "Printer responses:\nREADY\n"
              "--- T ---\n");
}

TEST_F(WirefeedTest, ResponsesAreMailedOnceAtTheEnd)
{
    Watchdog watch(mail_watch_secs, "ResponsesAreMailedOnceAtTheEnd");
    strcpy(user, "ann");
    mail_opts = WF_RESP_USER;
    open_info();
    ASSERT_NE(pr_info, nullptr);
    EXPECT_EQ(pr_info->count, 2u);
    for (const char *block : {"READY", "DONE"}) {
        darray *l = make_list({block});
        write_info(WF_RESPONSE, l);
        darray_free(&l);
    }
    EXPECT_EQ(read_file(mail_record()), "");
    close_info();
    EXPECT_EQ(pr_info, nullptr);
    EXPECT_EQ(no_time(read_file(mail_record())),
              "== 1 [ann]\nsubject: Message from printer [ T ] ...\n\n"
              "Message from printer [ T ] ...\nPrinter response: \nREADYDONE\n.\n");
    /* no response during the job: nothing is sent */
    unlink(mail_record().c_str());
    open_info();
    close_info();
    EXPECT_EQ(read_file(mail_record()), "");
}

TEST_F(WirefeedTest, DeviceModeGathersNoResponses)
{
    strcpy(user, "ann");
    write_opts = WF_IR_USER | WF_RESP_ADMIN;
    mail_opts = WF_RESP_USER;
    open_info();
    ASSERT_NE(pr_info, nullptr);
    // Standard output is flushed inside the capture; text left in the buffer would come out after
    // the descriptor is put back.
    std::string out = capture_fd(1, [] { device_drops_responses(); fflush(stdout); });
    EXPECT_EQ(out, "WARNING: The printer response will be ignored.\n"
                   "You cannot use this option in the device mode.\n");
    // Only the response bits are cleared, so notices of printer conditions still reach the user.
    EXPECT_EQ(write_opts, WF_IR_USER);
    EXPECT_EQ(mail_opts, 0);
    EXPECT_EQ(pr_info, nullptr) << "a daemon's answers are not kept";
    darray *l = make_list({"READY"});
    write_info(WF_RESPONSE, l);
    darray_free(&l);
    EXPECT_EQ(pr_info, nullptr);
    /* without response bits: no warning */
    out = capture_fd(1, [] { device_drops_responses(); fflush(stdout); });
    EXPECT_EQ(out, "");
}

TEST_F(WirefeedTest, ConditionsGoWhereTheBitsSay)
{
    Watchdog watch(mail_watch_secs, "ConditionsGoWhereTheBitsSay");
    TestPty console;
    console.link_at(QEL_CONSOLE);
    strcpy(user, "ann");
    return_resp = 1;
    write_opts = WF_IR_ADMIN;              /* no -a: the console */
    mail_opts = WF_IR_USER | WF_RESP_USER;
    open_info();
    darray *l = make_list({"cond\n"});
    std::string err = capture_fd(2, [&] { write_info(WF_CONDITION, l); });
    EXPECT_EQ(err, "cond\n");
    EXPECT_EQ(console.drain(), "\r\n\acond\r\n\r\n");
    EXPECT_EQ(read_file(mail_record()), "== 1 [ann]\nsubject: cond\n\ncond\n\n.\n");
    /* a response goes to none of them at once, nor to standard error */
    err = capture_fd(2, [&] { write_info(WF_RESPONSE, l); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(console.drain(200), "");
    EXPECT_EQ(pr_info->count, 3u);
    darray_free(&l);
    close_info();
}

TEST_F(WirefeedTest, JobStatusFileStartsWithItsStamp)
{
    std::string path = work_dir() + "/wirefeed-status.txt";
    write_file(path, "old contents\n");
    strcpy(printer_status_logfile, path.c_str());
    open_printer_status();
    ASSERT_NE(printer_status_log, nullptr);
    EXPECT_EQ(status_log, printer_status_log);
    EXPECT_EQ(strlen(submit_time), 24u);
    fprintf(status_log, "line\n");
    // Read while the file is still open, so the line can be there only if it was written out at
    // its line feed.
    EXPECT_EQ(no_time(read_file(path)), "--- T ---\nline\n") << "line-buffered, emptied at start";
    fclose(printer_status_log);
    /* a file that cannot be made: the lines go to standard error */
    strcpy(printer_status_logfile, (work_dir() + "/no/such/dir/x").c_str());
    open_printer_status();
    EXPECT_EQ(printer_status_log, nullptr);
    EXPECT_EQ(status_log, stderr);
    // The stamp has the 24 characters of ctime's form without its line feed, and it is set even
    // when no status file could be made.
    EXPECT_EQ(strlen(submit_time), 24u);
}

/* A job name or user with control bytes cannot forge a line of the job
 * status file: they show as the console shows them. */
TEST_F(WirefeedTest, JobStatusLineShowsControlBytesOfItsFields)
{
    QEL_IN_PRIVATE_NETNS();
    PeerListener printer(PRINTER, 9100, [&](int fd, int) {
        peer_read_all(fd);
        close(fd);
    });
    ASSERT_TRUE(printer.ok());
    std::string path = work_dir() + "/wirefeed-forged.status";
    RunResult r = run_program(spec({"wirefeed", "-z", path, "-j", "j1\nforged:root:999999:x\r", "-u",
                                    "ann\x1b\x7f", PRINTER}, "job"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(no_time(read_file(path)), "--- T ---\nj1^Jforged:root:999999:x^M:ann^[\x7f:3:T\n");
}

/*
 * A set-user-id agent run by an unprivileged user: real id alice, effective
 * root.  What the user names is opened with alice's rights only.
 */
TEST_F(WirefeedTest, UserFilesOpenWithTheRealUsersRights)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take another real user id";
    /* alice must reach the shared folder from any checkout */
    SharedTempDir tmp;
    std::string dir = tmp.path + "/private";
    make_dirs(dir);
    chmod(dir.c_str(), 0700);
    std::string shared = tmp.path + "/shared";
    make_dirs(shared);
    chmod(shared.c_str(), 0777);
    pid_t pid = fork();
    if (pid == 0) {
        if (setresgid(4101, 0, 0) != 0 || setresuid(4101, 0, 0) != 0)
            _exit(10);
        init_uids();
        strcpy(logfile, (dir + "/x.log").c_str());
        open_info();
        if (info_log || debug_log != stderr)
            _exit(11);
        strcpy(printer_status_logfile, (dir + "/status").c_str());
        open_printer_status();
        if (printer_status_log)
            _exit(12);
        if (open_as_real_user((dir + "/x").c_str(), O_RDONLY | O_CREAT, 0600) != -1 || errno != EACCES)
            _exit(13);
        /* where alice may write, the file is hers */
        strcpy(logfile, (shared + "/ok.log").c_str());
        open_info();
        if (!info_log)
            _exit(14);
        fclose(info_log);
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "step " << WEXITSTATUS(st);
    struct stat s;
    EXPECT_NE(stat((dir + "/x.log").c_str(), &s), 0) << "the log is not created";
    ASSERT_EQ(stat((shared + "/ok.log").c_str(), &s), 0);
    EXPECT_EQ(s.st_uid, 4101u);
}

} // namespace
