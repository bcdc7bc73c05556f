/* netsift run as its users run it, against snmpd, a fake NPA adapter and silent hosts. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builders/mib_builder.h"
#include "peers/netns.h"
#include "peers/npa_responder.h"
#include "peers/snmp_agent.h"
#include "support/run.h"

namespace {

std::string mib_path()
{
    return fixture_path("/usr/qelprint/etc/sifter.cmib");
}

/*
 * The sample MIB in place, seen by this process and its children only: a
 * mount namespace of its own puts an empty folder over the fixture's, so
 * that the fixture tree itself never holds a compiled MIB.
 */
void install_mib()
{
    // The mount is made once per process, since a second call would only stack another empty
    // folder on the first. The file is written on each call, which also restores it after a test
    // has removed it.
    static bool mounted = false;
    std::string etc = fixture_path("/usr/qelprint/etc");
    if (!mounted) {
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        // Must come between unshare and the tmpfs mount: where mounts are shared, the new one
        // would otherwise spread back to the namespace that was left.
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(mount("none", etc.c_str(), "tmpfs", 0, nullptr), 0);
        mounted = true;
    }
    write_file(mib_path(), mib_file(sample_mib_tree()));
}

std::string out_path(const std::string &name)
{
    // The process id in the folder name keeps test processes that run at the same time from using
    // each other's files.
    std::string dir = work_dir() + "/netsift-" + std::to_string(getpid());
    make_dirs(dir);
    return dir + "/" + name;
}

// These prefixes are string literals, so the compiler joins them with the rest of the identifier,
// the type word and the value into one object line for the agent.
#define ADAPTER ".1.3.6.1.4.1.40123.1."
#define PRINTER_NAME ".1.3.6.1.4.1.40123.2.1.1.1.2.1 octet_str "
#define DELL ".1.3.6.1.4.1.674.10898.100."

/* Adapter objects: port count, option bits, model number (hex), card identifier. */
std::vector<std::string> adapter(const char *option, const char *model, const char *card,
                                 const char *ports = "integer 1")
{
    // The ports argument brings its own type word, unlike the other three, so that a test can
    // offer a port count of the wrong type.
    return {std::string(ADAPTER "1.1.0 ") + ports, std::string(ADAPTER "2.15.0 octet_str ") + option,
            std::string(ADAPTER "2.14.0 octet_str ") + model,
            std::string(ADAPTER "2.3.0 octet_str \"") + card + "\""};
}

// The vector is taken by value, so the caller's list is unchanged and a temporary from adapter()
// can be passed straight in.
std::vector<std::string> with(std::vector<std::string> v, const std::string &more)
{
    v.push_back(more);
    return v;
}

// Two bytes per character, low byte first, so each digit is followed by a zero byte. The second
// value matches none of the model patterns and makes the card identifier or the printer name
// decide.
const char *const utf16_5100c = "0x35003100300030006300";
const char *const utf16_abc = "0x410042004300";

// One address and the object lines its agent serves; an empty list gives an agent that runs but
// offers no printer.
struct Kind {
    const char *ip;
    std::vector<std::string> objects;
};

/* One agent per adapter kind; 127.0.0.8 leaves the adapter to NPA. */
std::vector<Kind> kinds()
{
    return {
        {"127.0.0.2", with(adapter("0x0004", utf16_5100c, "none"), PRINTER_NAME "\"CM5100 Color\"")},
        {"127.0.0.3", with(adapter("0x0008", "0x4D0039003100330030", "none"), PRINTER_NAME "\"T9130 Mono\"")},
        {"127.0.0.4", with(adapter("0x0008", utf16_abc, "774102C"), PRINTER_NAME "\"LaserPro 16\"")},
        {"127.0.0.5", with(adapter("0x000C", utf16_abc, "none"), PRINTER_NAME "\"T620\"")},
        {"127.0.0.6",
         {DELL "2.1.2.1.2.1 octet_str \"Dell 5110cn\"", DELL "1.6.1.0 octet_str \"a\"",
          DELL "1.1.15.0 octet_str \"b\"", DELL "1.1.14.0 octet_str \"c\"", DELL "1.1.11.0 octet_str \"d\""}},
        {"127.0.0.7", {}},
        {"127.0.0.8", adapter("0x0008", utf16_abc, "NPA-1")},
    };
}

/* The NPA steps of an adapter with hardware code 0x83 and one port of type 1. */
std::vector<NpaAnswer> npa_adapter()
{
    npa_bytes_t ports = {0x00, 0x06, 0x0C, 0x01, 0x01, 0x00};
    // Seven more pairs follow the one port described above, filling the reply up to eight entries.
    for (int i = 0; i < 7; i++)
        ports.insert(ports.end(), {0xFF, 0x00});
    // The last byte is the length of the text appended below: "NPA Printer" has 11 characters, so
    // changing the text means changing this number too.
    npa_bytes_t status = {0x00, 0x81, 0x00, 0x01, 0x00, 0x00, 0x00, 11};
    for (char c : std::string("NPA Printer"))
        status.push_back(static_cast<unsigned char>(c));
    // The exchange takes three steps: the hardware code, the ports, then the printer's name. In
    // the first two the reply begins with the bytes of its request.
    return {{0xD7, {0x00, 0x06, 0x15}, {0x00, 0x06, 0x15, 0x01, 0x00, 0x83}},
            {0xD7, {0x00, 0x06, 0x0C}, ports},
            {0xD7, {0x00, 0x81, 0x02, 0x81, 0x01}, status}};
}

/* A drop rule in this namespace: the address swallows every datagram. */
void make_silent(const std::string &ip)
{
    // The packets are dropped rather than left to a closed port, because a closed port is answered
    // with an ICMP error and the client could then stop before its time-out.
    std::string cmd = "nft add table ip sift && nft add chain ip sift in "
                      "'{ type filter hook input priority 0; }' && nft add rule ip sift in ip daddr " +
                      ip + " drop";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

// The SNMP agents and one NPA responder of a test. They are held for the whole test, so they must
// be declared before netsift is run and stay in scope until it ends.
struct Peers {
    std::vector<std::unique_ptr<SnmpAgent>> agents;
    NpaResponder npa;

    // Returns void because the fatal ASSERT macros of gtest work only in such functions. It can be
    // called again to add agents to those already running.
    void start(const std::vector<Kind> &list)
    {
        for (const Kind &k : list) {
            // Held by pointer, so a growing vector moves the pointers and leaves the running
            // agents where they are.
            agents.emplace_back(new SnmpAgent);
            std::string why;
            ASSERT_TRUE(agents.back()->start(k.ip, k.objects, &why)) << k.ip << ": " << why;
        }
    }
};

// Builds one line of the blank-separated form. The argument order follows the output except for
// the port, which is printed second but comes last here so that it can default to "1". It is text
// because the file holds a port character where standard output holds a number.
std::string normal(const char *ip, const char *get, const char *set, const char *column, const char *host,
                   const char *model, const char *port = "1")
{
    char buf[512];
    snprintf(buf, sizeof buf, "%-16s %s %-10s %-10s %-20s %-35s %s\n", ip, port, get, set, column, host, model);
    return buf;
}

// Builds one line of the form chosen by -x. The fields come in another order than in normal():
// host before address, and the model before the adapter column. The port is fixed at 1, so tests
// with other ports write their lines out.
std::string colon(const char *host, const char *ip, const char *model, const char *column, int klass)
{
    return std::string(host) + ":" + ip + ":" + model + ":" + column + ":1:" + std::to_string(klass) + "\n";
}

// Standard output shows printers in the order their replies arrive, which differs from run to run,
// so it is sorted before comparing. The output file is compared unsorted, since its order is
// fixed.
std::string sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A line end is added to each line read, so a last line without one compares as equal; the
    // unsorted check of the file is the stricter one.
    for (std::string l; std::getline(in, l);)
        lines.push_back(l + "\n");
    std::sort(lines.begin(), lines.end());
    std::string s;
    for (const std::string &l : lines)
        s += l;
    return s;
}

// With users set, the run can resolve names through the test's own hosts data, as the case that
// expects "printer1" needs. The limit of 60 lets a hanging search fail the test instead of
// blocking it.
RunResult netsift(std::vector<std::string> args, bool users = false)
{
    RunSpec spec;
    spec.argv = {"netsift"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.users = users;
    spec.timeout = 60;
    return run_program(spec);
}

// The text printed after most command line errors, compared character by character below.
const char short_usage[] = "\nUSAGE:\n"
                           "    netsift -i -h host [-c name,name] output_file\n"
                           "    netsift -i -n ip_subnet [-c name,name] output_file\n"
                           "    netsift -i -r ip_range [-c name,name] output_file\n"
                           "    netsift -H\n"
                           "\nTry 'netsift -H' for more information\n\n";

} // namespace

TEST(Netsift, EveryAdapterKindInBothForms)
{
    // Must come before any peer starts: the agents take fixed loopback addresses and the drop rule
    // has to land in the private network.
    QEL_IN_PRIVATE_NETNS();
    install_mib();
    Peers peers;
    peers.start(kinds());
    ASSERT_TRUE(peers.npa.start("127.0.0.8", npa_adapter()));
    make_silent("127.0.0.9");

    std::string file = out_path("found");
    // Old contents in the file show that a finished search replaces them and does not append.
    write_file(file, "old results\n");
    RunResult r = netsift({"-I", "-t", "1,0", "-r", "127.0.0.2-127.0.0.9", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string want = normal("127.0.0.2", "public", "public", "Corvane M5100c", "127.0.0.2", "CM5100 Color") +
                       normal("127.0.0.3", "public", "public", "Talvern M9130", "127.0.0.3", "T9130 Mono") +
                       normal("127.0.0.4", "public", "public", "Talvern", "127.0.0.4", "LaserPro 16") +
                       normal("127.0.0.5", "public", "public", "T620 Ethernet", "127.0.0.5", "T620") +
                       normal("127.0.0.6", "public", "public", "Dell 5110cn Ethernet", "127.0.0.6", "Dell 5110cn") +
                       normal("127.0.0.8", "public", "public", "Talvern P410Gx", "127.0.0.8", "NPA Printer");
    EXPECT_EQ(sorted_lines(r.out), want);
    // No sorting here: the file must list the printers in address order, whatever order they were
    // found in.
    EXPECT_EQ(read_file(file), want);

    /* The colon form, with the class of each adapter. */
    r = netsift({"-I", "-t", "1,0", "-r", "127.0.0.2-127.0.0.9", "-x", file});
    ASSERT_EQ(r.status, 0) << r.err;
    // The last field is the class. It is 1 for the adapter identified through NPA and 0 for those
    // known from SNMP alone.
    want = colon("127.0.0.2", "127.0.0.2", "CM5100 Color", "Corvane M5100c", 0) +
           colon("127.0.0.3", "127.0.0.3", "T9130 Mono", "Talvern M9130", 0) +
           colon("127.0.0.4", "127.0.0.4", "LaserPro 16", "Talvern", 0) +
           colon("127.0.0.5", "127.0.0.5", "T620", "T620 Ethernet", 0) +
           colon("127.0.0.6", "127.0.0.6", "Dell 5110cn", "Dell 5110cn Ethernet", 0) +
           colon("127.0.0.8", "127.0.0.8", "NPA Printer", "Talvern P410Gx", 1);
    EXPECT_EQ(sorted_lines(r.out), want);
    EXPECT_EQ(read_file(file), want);

    /* Host names come from the resolver unless -I is given. */
    r = netsift({"-t", "1,0", "-h", "127.0.0.2", file}, true);
    ASSERT_EQ(r.status, 0) << r.err;
    // The same adapter as in the first run, with the host column now holding the looked-up name in
    // place of the address.
    want = normal("127.0.0.2", "public", "public", "Corvane M5100c", "printer1", "CM5100 Color");
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(read_file(file), want);

    /* An output that cannot take the lines fails. */
    r = netsift({"-I", "-t", "1,0", "-h", "127.0.0.2", "/dev/full"});
    // /dev/full opens normally and refuses the data with a "no space" error, so the failure shows
    // only when the lines are written out. A return of -1 reaches the parent as 255.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Could not write /dev/full.\n");
}

TEST(Netsift, PortsWithoutAPortCharacterAreNotRecorded)
{
    QEL_IN_PRIVATE_NETNS();
    install_mib();
    Peers peers;
    peers.start({{"127.0.0.8", adapter("0x0008", utf16_abc, "NPA-1")}});
    /* Hardware code 0 and one port of type 5: the models come from an indexed reply. */
    npa_bytes_t ports = {0x00, 0x06, 0x0C, 0x01, 0x05, 0x00};
    for (int i = 0; i < 7; i++)
        ports.insert(ports.end(), {0xFF, 0x00});
    /*
     * Ports 10, 12, 79, 218 and 240: the file's port characters ':', '<',
     * DEL, a line end and a blank.
     */
    npa_bytes_t items = {0x00};
    // The port character is the port number plus 48, kept to one byte. Port 10 gives 58, which is
    // ':', and 79 gives 127. Port 218 gives 266, which wraps to 10, a line end that would split
    // the record; 240 wraps to 32, a blank that would split the field.
    for (auto &item : {std::make_pair(10, std::string("Tenx")), std::make_pair(12, std::string("Wide")),
                       std::make_pair(79, std::string("Del")), std::make_pair(218, std::string("Forged")),
                       std::make_pair(240, std::string("Blank"))}) {
        // Each item is two fixed bytes, the port number, a zero byte and the length of the name,
        // followed by the name itself.
        items.insert(items.end(), {0x06, 0x4B, static_cast<unsigned char>(item.first), 0x00,
                                   static_cast<unsigned char>(item.second.size())});
        items.insert(items.end(), item.second.begin(), item.second.end());
    }
    // Hardware code 0 has no name of its own, so the third step differs from npa_adapter(): one
    // request is answered with all the items together.
    ASSERT_TRUE(peers.npa.start("127.0.0.8", {{0xD7, {0x00, 0x06, 0x15}, {0x00, 0x06, 0x15, 0x01, 0x00, 0x00}},
                                              {0xD7, {0x00, 0x06, 0x0C}, ports},
                                              {0xD9, {0x00, 0x06, 0x4C}, items}}));
    std::string file = out_path("port-characters"), trace = out_path("port-characters-trace");
    RunResult r = netsift({"-I", "-d", "8192", "-f", trace, "-t", "1,0", "-h", "127.0.0.8", file});
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard output gives the ports as the numbers 10 and 12, while the file checked next holds
    // their characters ':' and '<'.
    EXPECT_EQ(r.out, normal("127.0.0.8", "public", "public", "Talvern Q", "127.0.0.8", "Tenx", "10") +
                         normal("127.0.0.8", "public", "public", "Talvern Q", "127.0.0.8", "Wide", "12"));
    EXPECT_EQ(read_file(file), normal("127.0.0.8", "public", "public", "Talvern Q", "127.0.0.8", "Tenx", ":") +
                                   normal("127.0.0.8", "public", "public", "Talvern Q", "127.0.0.8", "Wide", "<"));
    std::string t = read_file(trace);
    // Builds the trace line for a port that was left out, so that the test shows the port was
    // refused and not merely overlooked.
    auto not_recorded = [](const char *port) {
        return std::string("| Port ") + port + " of 127.0.0.8 has no port character: not recorded\n";
    };
    for (const char *port : {"79", "218", "240"})
        EXPECT_NE(t.find(not_recorded(port)), std::string::npos) << port;

    /* In the colon form ':' would be a field of its own: port 10 is not recorded either. */
    unlink(trace.c_str());
    // The trace was removed just before, so the lines found after this run cannot be left over
    // from the first one.
    r = netsift({"-I", "-d", "8192", "-f", trace, "-t", "1,0", "-h", "127.0.0.8", "-x", file});
    ASSERT_EQ(r.status, 0) << r.err;
    // The class is 0 here although NPA was used, unlike the adapter with hardware code 0x83, whose
    // class is 1.
    EXPECT_EQ(r.out, "127.0.0.8:127.0.0.8:Wide:Talvern Q:12:0\n");
    EXPECT_EQ(read_file(file), "127.0.0.8:127.0.0.8:Wide:Talvern Q:<:0\n");
    t = read_file(trace);
    for (const char *port : {"10", "79", "218", "240"})
        EXPECT_NE(t.find(not_recorded(port)), std::string::npos) << port;
}

TEST(Netsift, ModelNumbersAndCardIdentifiers)
{
    QEL_IN_PRIVATE_NETNS();
    install_mib();
    /* Eighty zero bytes, then the row-26 pattern from the 247th character on. */
    const std::string long_model = "0x" + std::string(160, '0') + "4D0039003100330030";
    // One adapter per row with the column it must produce. The last two fields have defaults, so
    // only the row with the odd port count has to give them.
    struct Case {
        const char *ip, *option, *model, *card, *column;
        const char *ports = "integer 1", *name = nullptr;
    } cases[] = {
        {"127.0.0.10", "0x0004", "0x35003100360030006300", "none", "Corvane M5160c"},
        {"127.0.0.11", "0x0008", "0x4D0039003100360030", "none", "Talvern M9160"},
        {"127.0.0.12", "0x0008", "0x4D0039003100340030", "none", "Talvern M9140"},
        {"127.0.0.13", "0x0008", "0x4D0039003100310030", "none", "Talvern M9110"},
        {"127.0.0.14", "0x0008", "0x4D00330032003100320063", "none", "Talvern M3212c"},
        {"127.0.0.15", "0x0008", utf16_abc, "TV_K1_1", "Talvern K1"},
        /* With the option bit set only its own patterns count. */
        {"127.0.0.16", "0x000F", "0x4D0039003100360030", "none", "P16 Ethernet"},
        {"127.0.0.17", "0x0007", utf16_5100c, "none", "Corvane M5100c"},
        /* A pattern past the first 256 characters of the rendering is not looked at. */
        {"127.0.0.18", "0x0008", long_model.c_str(), "774102C", "Talvern"},
        /* A port count of another type counts as none: the adapter is still classified. */
        {"127.0.0.19", "0x0004", utf16_5100c, "none", "Corvane M5100c", "octet_str \"1\"", "Str Ports"},
    };
    std::vector<Kind> list;
    std::string want;
    for (const Case &c : cases) {
        std::string model = c.name ? c.name : std::string("P") + (c.ip + 8);
        list.push_back({c.ip, with(adapter(c.option, c.model, c.card, c.ports), PRINTER_NAME "\"" + model + "\"")});
        // The rows are in address order, so the joined lines can be compared with the file
        // directly.
        want += normal(c.ip, "public", "public", c.column, c.ip, model.c_str());
    }
    Peers peers;
    peers.start(list);
    std::string file = out_path("patterns");
    RunResult r = netsift({"-I", "-t", "1,0", "-r", "127.0.0.10-127.0.0.19", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sorted_lines(r.out), want);
    EXPECT_EQ(read_file(file), want);
}

TEST(Netsift, NpaRowsReadThePortCount)
{
    QEL_IN_PRIVATE_NETNS();
    install_mib();
    /* One adapter, hardware code 0x83 with one port of type 1, under port counts of two types. */
    struct Case {
        // The second row sends the byte 3 as a string instead of an integer. It must not be read
        // as the number 3, which would give the "3 Port" name of the first row.
        const char *ip, *ports, *column;
    } cases[] = {
        {"127.0.0.8", "integer 3", "Talvern P410Gx 3 Port"},
        /* A count of another type counts as 0, for which no row is given. */
        {"127.0.0.9", "octet_str 0x03", "UNKNOWN"},
    };
    Peers peers;
    // Two responders of its own, as Peers has just one and both addresses must answer NPA in the
    // same search.
    NpaResponder npa[2];
    std::string want;
    for (size_t i = 0; i < 2; i++) {
        const Case &c = cases[i];
        // Adds one agent per turn to the same Peers, which keeps the first one running while the
        // second starts.
        peers.start({{c.ip, adapter("0x0008", utf16_abc, "NPA-1", c.ports)}});
        ASSERT_TRUE(npa[i].start(c.ip, npa_adapter()));
        // With a port count of 1 the same hardware code gives plain "Talvern P410Gx" in the other
        // tests; here the count has to change the name.
        want += normal(c.ip, "public", "public", c.column, c.ip, "NPA Printer");
    }
    std::string file = out_path("npa-port-counts");
    RunResult r = netsift({"-I", "-t", "1,0", "-r", "127.0.0.8-127.0.0.9", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sorted_lines(r.out), want);
    EXPECT_EQ(read_file(file), want);
}

TEST(Netsift, FloodingAdaptersLeaveTheScanSmallAndTheOthersFound)
{
    QEL_IN_PRIVATE_NETNS();
    install_mib();
    /*
     * Forty NPA adapters: 127.0.0.2 to .21 answer their probes; .22 to .41
     * answer the first command of each client with 40 replies of 1,024
     * packets of 1,400 bytes, none of them complete, over some seconds: a
     * client that reads at once loses none of them, nor the others' replies.
     */
    SnmpAgent agent;
    // One agent answers for all forty addresses with the same objects, so the load of the test
    // comes from the NPA side and not from forty SNMP agents.
    for (int i = 3; i <= 41; i++)
        agent.also.push_back("127.0.0." + std::to_string(i));
    std::string why;
    ASSERT_TRUE(agent.start("127.0.0.2", adapter("0x0008", utf16_abc, "NPA-1"), &why)) << why;
    std::vector<std::unique_ptr<NpaResponder>> adapters;
    std::string want, want_colon;
    for (int i = 2; i <= 41; i++) {
        std::string ip = "127.0.0." + std::to_string(i);
        adapters.emplace_back(new NpaResponder);
        NpaResponder &a = *adapters.back();
        // Only the answering half adds expected lines. The flooding half must leave no trace in
        // the results, but must not cost any of the others either.
        if (i <= 21) {
            ASSERT_TRUE(a.start(ip, npa_adapter(), NpaMode::answer, 110));
            want += normal(ip.c_str(), "public", "public", "Talvern P410Gx", ip.c_str(), "NPA Printer");
            want_colon += colon(ip.c_str(), ip.c_str(), "NPA Printer", "Talvern P410Gx", 1);
        } else {
            // One flooding adapter sends a client 40 x 1,024 x 1,400 bytes, about 57 MB, and
            // twenty of them send over 1.1 GB. A program that kept the incomplete replies would
            // show that in its peak memory.
            a.flood_idents = 40;
            a.flood_seqs = 1024;
            a.flood_pause_us = 5000;
            ASSERT_TRUE(a.start(ip, {}, NpaMode::flood, 110));
        }
    }

    /* Both forms at once, and the peak memory (kB) of each run as time(1) reports it from its wait. */
    struct Run {
        // One run of netsift: its extra options, its output file, the file for its peak memory and
        // its result. Each thread below writes to its own element, so no lock is needed.
        std::vector<std::string> form;
        std::string file, peak;
        RunResult r;
    } runs[2] = {{{}, out_path("flood"), out_path("flood-peak"), {}},
                 {{"-x"}, out_path("flood-colon"), out_path("flood-colon-peak"), {}}};
    std::vector<std::thread> threads;
    for (Run &run : runs) {
        // Removes the figure of an earlier run, which could otherwise be read as this run's peak
        // if time wrote nothing.
        unlink(run.peak.c_str());
        // The run is captured by reference. That holds because the array outlives the threads,
        // which are joined before the results are read.
        threads.emplace_back([&run] {
            RunSpec spec;
            // The figure goes to a file through -o, since time would otherwise print it on
            // standard error, which must stay empty. time passes on the exit status of netsift, so
            // the status check below still concerns netsift.
            spec.argv = {"/usr/bin/time", "-o", run.peak, "-f", "%M", program_path("netsift"),
                         "-I", "-t", "1,0", "-r", "127.0.0.2-127.0.0.41"};
            spec.argv.insert(spec.argv.end(), run.form.begin(), run.form.end());
            spec.argv.push_back(run.file);
            /* what netsift frees stays its own under the address sanitizer */
            spec.env = {"ASAN_OPTIONS=quarantine_size_mb=16"};
            spec.timeout = 90;
            run.r = run_program(spec);
        });
    }
    // Joined before the first assertion: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    for (std::thread &t : threads)
        t.join();
    for (Run &run : runs) {
        const std::string &lines = run.form.empty() ? want : want_colon;
        ASSERT_EQ(run.r.status, 0) << run.r.err;
        EXPECT_EQ(run.r.err, "");
        EXPECT_EQ(sorted_lines(run.r.out), sorted_lines(lines));
        EXPECT_EQ(read_file(run.file), lines);
        long peak = atol(read_file(run.peak).c_str());
        // atol gives 0 for an empty or missing file, so this keeps a failed measurement from
        // passing as a small one.
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, peak_limit_kb) << "kB at the peak of " << run.file;
    }
}

TEST(Netsift, CommunitiesPidAndSilence)
{
    QEL_IN_PRIVATE_NETNS();
    install_mib();
    SnmpAgent agent;
    // The agent answers requests made with this community. The first part of -c is used for
    // reading and the second is reported as the set community, so "priv" appears in the line
    // without the agent knowing it.
    agent.community = "local";
    std::string why;
    ASSERT_TRUE(agent.start("127.0.0.2", with(adapter("0x0004", utf16_5100c, "none"), PRINTER_NAME "\"CM\""), &why))
        << why;
    // Takes the SNMP port of its address and counts what arrives without replying, so the number
    // of requests sent can be checked.
    SilentPeer quiet;
    ASSERT_TRUE(quiet.bind_to("127.0.0.3", 161));
    std::string file = out_path("communities");

    RunResult r = netsift({"-p", "-I", "-c", "local,priv", "-t", "1,2", "-r", "127.0.0.2-127.0.0.3", file});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string line = normal("127.0.0.2", "local", "priv", "Corvane M5100c", "127.0.0.2", "CM");
    // With -p the first line of output is the process id, so the text is split at the first line
    // end and the two parts are checked apart.
    size_t nl = r.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string pid = r.out.substr(0, nl);
    EXPECT_FALSE(pid.empty());
    EXPECT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;
    EXPECT_EQ(r.out.substr(nl + 1), line);
    EXPECT_EQ(read_file(file), line);
    /* A silent host gets its request and the two retries, nothing more. */
    EXPECT_EQ(quiet.drain(), 3);

    /* The wrong community is met with silence: one time-out, nothing found. */
    r = netsift({"-I", "-t", "1,0", "-h", "127.0.0.2", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(file), "");
    /* An empty first part keeps nothing of the get community. */
    r = netsift({"-I", "-t", "1,0", "-c", ",priv", "-h", "127.0.0.2", file});
    // The get community is then empty and not the default or an earlier value, so the agent stays
    // silent again.
    EXPECT_EQ(r.out, "");
}

TEST(Netsift, ConcurrencyAndTimeOutOptions)
{
    QEL_IN_PRIVATE_NETNS();
    install_mib();
    SilentPeer quiet;
    ASSERT_TRUE(quiet.bind_to("127.0.0.3", 161));
    std::string file = out_path("limits"), trace = out_path("limits-trace");
    /* -o counts only above 10; the limit is then sized from the free descriptors. */
    struct {
        const char *o, *want;
    } cases[] = {{"10", "Max_connections = 236\n"}, {"11", "Max_connections = 7\n"}};
    for (auto &c : cases) {
        // The trace is removed before each case, so the limit found in it belongs to the run with
        // this -o value.
        unlink(trace.c_str());
        RunResult r = netsift({"-d", "8", "-f", trace, "-o", c.o, "-I", "-t", ",2", "-h", "127.0.0.3", file});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string t = read_file(trace);
        EXPECT_NE(t.find(c.want), std::string::npos) << t;
        /* An empty first part is a time-out of 0: the request and its two retries at once. */
        EXPECT_EQ(quiet.drain(), 3);
    }
}

/* netsift with an open-file limit, the descriptors under it closed but the standard three. */
RunResult netsift_limited(int limit, std::vector<std::string> args)
{
    RunSpec spec;
    // The shell closes inherited descriptors 3 to 5, lowers the limit and then replaces itself
    // with netsift, so the status is that of netsift. The limit bounds the highest number: with 6,
    // the numbers 0 to 5 exist, and three remain after standard input, output and error. The
    // program path arrives as $0 and the options as "$@".
    spec.argv = {"/bin/sh", "-c", "exec 3>&- 4>&- 5>&- && ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"",
                 program_path("netsift")};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.timeout = 60;
    return run_program(spec);
}

TEST(Netsift, OneFreeDescriptorStillProbesEveryAddress)
{
    QEL_IN_PRIVATE_NETNS();
    install_mib();
    SnmpAgent agent;
    std::string want;
    for (int i = 2; i <= 20; i++)
        agent.also.push_back("127.0.0." + std::to_string(i));
    std::string why;
    ASSERT_TRUE(agent.start("127.0.0.1", with(adapter("0x0004", utf16_5100c, "none"), PRINTER_NAME "\"CM\""), &why))
        << why;
    std::string file = out_path("one-descriptor");
    /* Output file and NPA socket leave one descriptor: one probe at a time, each to its end. */
    RunResult r = netsift_limited(6, {"-I", "-d", "2", "-t", "1,0", "-r", "127.0.0.1-127.0.0.20", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The trace of -d 2 goes to standard output as no trace file is named. Its heading for each
    // address shows that the address was really probed and not skipped.
    for (int i = 1; i <= 20; i++) {
        std::string ip = "127.0.0." + std::to_string(i);
        EXPECT_NE(r.out.find("| Get the following SNMP Variables from " + ip + ":\n"), std::string::npos) << ip;
        want += normal(ip.c_str(), "public", "public", "Corvane M5100c", ip.c_str(), "CM");
    }
    // Standard output also holds the trace here, so only the file is compared as a whole.
    EXPECT_EQ(read_file(file), want);

    /* None free: every address is given up, and named. */
    r = netsift_limited(5, {"-I", "-t", "1,0", "-r", "127.0.0.1-127.0.0.3", file});
    // The limit of 5 leaves room for the output file and the NPA socket alone. Skipped addresses
    // are reported on standard error, but the search still counts as finished and the status is 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Could not probe 127.0.0.1: skipped.\nCould not probe 127.0.0.2: skipped.\n"
                     "Could not probe 127.0.0.3: skipped.\n");
    EXPECT_EQ(read_file(file), "");
}

TEST(Netsift, NamesAreLookedUpOrSaidNotToBe)
{
    QEL_IN_PRIVATE_NETNS();
    /*
     * The host's own resolver, which opens its files for each look-up
     * (nss_wrapper keeps its hosts file open from the first one on).
     */
    struct in_addr loopback;
    inet_pton(AF_INET, "127.0.0.1", &loopback);
    // The expected name is asked from the same system resolver that netsift will use, so the test
    // does not depend on what this machine calls the loopback address.
    struct hostent *h = gethostbyaddr(&loopback, sizeof loopback, AF_INET);
    if (!h || !h->h_name)
        GTEST_SKIP() << "127.0.0.1 has no name here";
    // Copied at once, because gethostbyaddr returns static storage that a later look-up may
    // overwrite.
    std::string name = h->h_name;
    install_mib();
    SnmpAgent agent;
    std::string why;
    ASSERT_TRUE(agent.start("127.0.0.1", with(adapter("0x0004", utf16_5100c, "none"), PRINTER_NAME "\"CM\""), &why))
        << why;
    std::string file = out_path("names");
    /* Two descriptors free: one for the probe, one for the look-up. */
    RunResult r = netsift_limited(7, {"-t", "1,0", "-h", "127.0.0.1", file});
    // The limit of 7 leaves the numbers 5 and 6 once the output file and the NPA socket are open.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string named = normal("127.0.0.1", "public", "public", "Corvane M5100c", name.c_str(), "CM");
    EXPECT_EQ(r.out, named);
    EXPECT_EQ(read_file(file), named);
    /* One: the probe has it; the address stands for the name, and that is said. */
    r = netsift_limited(6, {"-t", "1,0", "-h", "127.0.0.1", file});
    // A name that cannot be looked up is no error: the printer is still recorded, with its address
    // in the host column.
    ASSERT_EQ(r.status, 0) << r.err;
    std::string unnamed = normal("127.0.0.1", "public", "public", "Corvane M5100c", "127.0.0.1", "CM");
    EXPECT_EQ(r.out, unnamed);
    EXPECT_EQ(r.err, "The name of 127.0.0.1 was not looked up: no file descriptor was free.\n");
    EXPECT_EQ(read_file(file), unnamed);
}

TEST(Netsift, OutputFileIsKeptUntilTheSearchCanStart)
{
    QEL_IN_PRIVATE_NETNS();
    std::string file = out_path("kept");
    // A results file from an earlier search, left alone until the last step, which needs its exact
    // contents.
    write_file(file, "10.0.0.5         1 public     public     Talvern              h                                   M\n");
    std::string before = read_file(file);

    /* A symbolic link in the output's place is not followed. */
    std::string target = out_path("target"), link = out_path("link");
    write_file(target, "untouched\n");
    unlink(link.c_str());
    // The name was removed just before, as symlink fails when it already exists, for instance from
    // an earlier run.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    RunResult r = netsift({"-t", "1,0", "-h", "127.0.0.2", link});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Could not open " + link + " for writing.\n");
    EXPECT_EQ(read_file(target), "untouched\n");

    /* A new output file is its owner's alone. */
    std::string fresh = out_path("fresh");
    // The mode of a file is set when it is created, so one left from an earlier run would tell
    // nothing about the mode netsift asks for.
    unlink(fresh.c_str());
    install_mib();
    // No agent is running and the time-out is 0, so the search ends quickly with nothing found;
    // the file must be created all the same.
    r = netsift({"-I", "-t", "0,0", "-h", "127.0.0.2", fresh});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. Only reading and writing by the
    // owner may remain.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    /* Without the compiled MIB nothing runs and the old results stay. */
    ASSERT_EQ(unlink(mib_path().c_str()), 0);
    // The missing MIB is reported with a status of its own, 2, and must be noticed before the
    // output file is emptied. The next test that needs the MIB writes it again through
    // install_mib.
    r = netsift({"-t", "1,0", "-h", "127.0.0.2", file});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Couldn't find " + mib_path() + " file\n");
    EXPECT_EQ(read_file(file), before);
}

// Needs no private network or MIB, since this mode only reads a results file.
TEST(Netsift, ServerModeReadsAFileBack)
{
    std::string good = out_path("server-good");
    write_file(good, "# found\n10.0.0.5 1 public private\n10.0.0.6 12 public private\n");
    RunResult r = netsift({"-I", "-s", "srv", good});
    // A bad line is reported but does not fail the run, while the missing file below gives 255.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\nInvalid port specified on line 3\n");
    std::string missing = out_path("server-missing");
    unlink(missing.c_str());
    r = netsift({"-S", "srv", missing});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Could not open " + missing + "\n");
}

TEST(Netsift, CommandLineErrors)
{
    // The one output path used by the cases. None of them may create it, which is checked once
    // after the loop.
    std::string out = out_path("never");
    const std::string missing = "\nERROR: Missing output_file filename.\n";
    // Each row gives a name, the arguments, the expected output, the expected error text and the
    // status. Usage errors and conflicts give 255, an unknown host 101, and a bad subnet or range
    // 102. The retries value 2147483648 is one more than a 32-bit int can hold. Names under
    // .invalid are reserved and never resolve, so that row does not depend on the network.
    RunCase cases[] = {
        {"no operand", {"netsift", "-h", "10.1.1.1"}, "", "", missing + short_usage, 255},
        {"no mode", {"netsift", "-d", "1", out}, "", "", missing + short_usage, 255},
        {"two operands", {"netsift", "-h", "10.1.1.1", out, out}, "", "", missing + short_usage, 255},
        {"-x before a mode", {"netsift", "-x", "-h", "10.1.1.1", out}, "", "", short_usage, 255},
        {"search after server", {"netsift", "-s", "srv", "-i", out}, "", "", short_usage, 255},
        {"server after search", {"netsift", "-h", "10.1.1.1", "-S", "srv", out}, "", "", short_usage, 255},
        {"-x in server mode", {"netsift", "-s", "srv", "-x", out}, "", "", short_usage, 255},
        {"unknown option", {"netsift", "-z", out}, "", "", short_usage, 255},
        {"missing argument", {"netsift", "-h"}, "", "", short_usage, 255},
        {"negative time-out", {"netsift", "-t", "-1,2", "-h", "10.1.1.1", out}, "", "", short_usage, 255},
        {"negative retries", {"netsift", "-t", "1,-2", "-h", "10.1.1.1", out}, "", "", short_usage, 255},
        {"overflowing time-out", {"netsift", "-t", "9223372036854775807", "-h", "10.1.1.1", out}, "", "",
         short_usage, 255},
        {"overflowing retries", {"netsift", "-t", "1,2147483648", "-h", "10.1.1.1", out}, "", "", short_usage,
         255},
        {"overlong trace file", {"netsift", "-f", std::string(1024, 'f'), "-h", "10.1.1.1", out}, "", "",
         short_usage, 255},
        {"bad host", {"netsift", "-h", "no-such-host.invalid", out}, "", "",
         "Invalid Hostname or IP address: no-such-host.invalid\n", 101},
        {"short subnet", {"netsift", "-n", "10.1", out}, "", "", "Invalid IP address: 10.1\n", 102},
        {"bad range", {"netsift", "-r", "10.0.0.1", out}, "", "", "Invalid IP address range: 10.0.0.1\n", 102},
        {"inverted range", {"netsift", "-r", "10.0.0.9-10.0.0.1", out}, "", "", "Invalid range: 10.0.0.9-10.0.0.1\n",
         102},
        {"host in range", {"netsift", "-h", "10.0.0.5", "-r", "10.0.0.1-10.0.0.9", out}, "", "",
         "Range 10.0.0.1-10.0.0.9 conflicts with one or more arguments.\n", 255},
        {"host twice", {"netsift", "-h", "10.0.0.5", "-h", "10.0.0.5", out}, "", "",
         "Host 10.0.0.5 conflicts with one or more arguments.\n", 255},
        {"network over host", {"netsift", "-h", "10.0.1.5", "-n", "10.0.1.0", out}, "", "",
         "Network 10.0.1.0 conflicts with one or more arguments.\n", 255},
    };
    for (const RunCase &c : cases) {
        RunSpec spec;
        spec.argv = c.argv;
        RunResult r = run_program(spec);
        // The checks are EXPECT and carry the row's name, so one failing row does not hide the
        // others.
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "no error run may create the output file";

    /* The long help, even after other options. */
    RunSpec help;
    // There is no output file here, which alone would be an error; -H takes effect while the
    // options are being read, before that check.
    help.argv = {"netsift", "-h", "10.1.1.1", "-H"};
    RunResult r = run_program(help);
    // The help is treated like a usage error: status 255, text on standard error and nothing on
    // standard output.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    // Compared as a whole, so a change to the help text of netsift has to be repeated here.
    // Several options used by these tests, such as -I, -t and -x, are not part of it.
    const std::string long_usage =
        "\nnetsift    Searches the network for supported network printers.\n"
        "\nUSAGE:"
        "\n    netsift -i -h host [-c name,name] output_file"
        "\n    netsift -i -n ip_subnet [-c name,name] output_file"
        "\n    netsift -i -r ip_range [-c name,name] output_file"
        "\n    netsift -H\n"
        "\nOPTIONS:"
        "\n    -c name,name"
        "\n       Specify the SNMP Community name.  Search for a printer in a specific"
        "\n       SNMP domain.  The default SNMP Community name is 'public,public'.\n"
        "\n    -h host"
        "\n       Specify the printer's hostname.  Search for a specific printer.\n"
        "\n    -H"
        "\n       Display this help and exit.\n"
        "\n    -i"
        "\n       Ignore external adapter status.\n"
        "\n    -n ip_subnet"
        "\n       Specify the IP Subnet. Search a subnet for supported printers.\n"
        "\n    -r ip_range"
        "\n       Specify the IP Range. Search an IP Range for supported printers.\n"
        "\n    output_file"
        "\n       Specify the filename were the found printers can be stored.\n"
        "\nEXAMPLES:"
        "\n    1. This example searches for a specific printer.\n"
        "\n       $ netsift -i -h 192.168.1.100 /tmp/printers.log\n"
        "\n    2. This example searches for a specific printer in SNMP domain 'local'.\n"
        "\n       $ netsift -i -h 192.168.1.100 -c local,local /tmp/printers.log\n"
        "\n    3. This example searches for supported printers in a specific subnet.\n"
        "\n       $ netsift -i -n 192.168.1.0 /tmp/printers.log\n"
        "\n    4. This example searches for supported printers in a range of IP addresses.\n"
        "\n       $ netsift -i -r 192.168.1.1-192.168.2.255 /tmp/printer.log\n\n";
    EXPECT_EQ(r.err, long_usage);
}
