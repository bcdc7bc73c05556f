/*
 * Compares the text printed for NPA and INA packets, character for character, with expected
 * strings. Packets are built byte by byte, passed to one of the print functions inside a capture,
 * and the captured text is checked. A mode argument changes the wording: 0 goes with sent packets
 * and 1 with received ones, while 2 is tried for a few commands only. Where a received packet is
 * dumped whole, its INA header is printed first, because Seq 0 together with the error flag
 * selects another form of the command line. The output stream is a global shared by the print
 * functions, so the test that sets it also clears it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "discovery/discovery.h"
#include "support/run.h"

namespace {

using bytes = std::vector<unsigned char>;

/* An NPA packet: start byte, length, flags, command, subcommand, data. */
bytes npa(unsigned char flags, unsigned char cmd, unsigned char sub, bytes data)
{
    // The length counts flags, command, subcommand and data, but not the start byte or itself.
    // Three data bytes give 6, stored high byte first as 00 06, in a packet of 9 bytes.
    size_t n = data.size() + 3;
    bytes p = {0xA5, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n), flags,
               cmd, sub};
    for (unsigned char b : data)
        p.push_back(b);
    return p;
}

// Captures with debug mask 1, which turns these dumps on; with mask 0 they print nothing.
template <typename F>
std::string dump(F f)
{
    return capture_debug(f, 1);
}

// Each byte takes three characters in hex, its trailing space included, and a row has room for 16.
// Three bytes are therefore followed by 13 * 3 = 39 spaces, which keeps the text column in place.
// The count must not exceed 16, or the cast would turn a negative number into a huge one.
std::string hex_row(const std::string &hex, int count, const std::string &text)
{
    return "| " + hex + std::string(static_cast<size_t>(16 - count) * 3, ' ') + "\t" + text + "\n";
}

void received_header(unsigned seq)
{
    // The first field, 9, counts the bytes after itself in this 11-byte header. ACK is 7, and Seq
    // is split high byte first; 0x29 is the port, shown both as ')' and in hex.
    bytes h = {0x00, 0x09, 0x00, 0x07, static_cast<unsigned char>(seq >> 8),
               static_cast<unsigned char>(seq), 0x29, 0, 0, 0, 1};
    print_ina_rec(h.data(), static_cast<int>(h.size()));
}

} // namespace

TEST(NpaDump, SentProbeRequest)
{
    bytes ina = {0x00, 0x05, 0x29, 0x00, 0x00, 0x00, 0x01};
    // Flags 0x50 are 01010000: 0x40 gives NPAP, 0x10 gives REPLY, and the clear 0x20 gives
    // COMPLETE. The first data byte, 00, is what selects Read Variable(s).
    bytes p = npa(0x50, 0xE0, 0xD7, {0x00, 0x06, 0x15});
    EXPECT_EQ(dump([&] {
                  print_ina(ina.data(), static_cast<int>(ina.size()));
                  print_npa(p.data(), static_cast<int>(p.size()), 0);
              }),
              "| INA Header:  len 5  port (')',0x29)\n"
              "| NPA Header:  Len(6)  Flag(01010000)  Command(e0)  Subcommand(d7)\n"
              "| FLAGS : NPAP    COMPLETE    REPLY    \n"
              "| Corvane Extension, Ospry Internal Var Manager, Read Variable(s)\n"
              "| NPA Data:\n" +
                  hex_row("00 06 15 ", 3, "...") + "|\n");
}

TEST(NpaDump, ReceivedPacketsByMode)
{
    bytes status = npa(0x70, 0x04, 0x01, {0xAA, 'b'});
    // A packet without data still gets its data heading and closing bar. Mode 1 also leaves out
    // the subcommand, where mode 0 would add Summary.
    bytes lu = npa(0x70, 0x06, 0x00, {});
    std::string cont = dump([&] {
        received_header(1);
        print_npa(status.data(), static_cast<int>(status.size()), 1);
        print_npa(lu.data(), static_cast<int>(lu.size()), 1);
    });
    EXPECT_EQ(cont, "| INA Receive Header:  Len(9)  ACK(7)  Seq(1)  port(')',0x29)\n"
                    "| NPA Header:  Len(5)  Flag(01110000)  Command(04)  Subcommand(01)\n"
                    "| FLAGS : NPAP    CONTINUE    REQUIRED RESPONSE    \n"
                    "| Request Device Status, Input Status\n"
                    "| NPA Data:\n" +
                        hex_row("aa 62 ", 2, ".b") + "|\n" +
                        "| NPA Header:  Len(3)  Flag(01110000)  Command(06)  Subcommand(00)\n"
                        "| FLAGS : NPAP    CONTINUE    REQUIRED RESPONSE    \n"
                        "| Request Logical Unit Characteristics\n"
                        "| NPA Data:\n"
                        "|\n");

    /* Seq 0 and the error flag: the error form of the extension command. */
    bytes err = npa(0x88 | 0x10, 0xE0, 0xE0, {0x12, 0x34, 0x05});
    // In mode 0 the same three data bytes would be spelled out as lock(1234) and Button(5). The
    // error form repeats the subcommand name instead, and the values appear only in the hex row.
    std::string error = dump([&] {
        received_header(0);
        print_npa(err.data(), static_cast<int>(err.size()), 1);
    });
    EXPECT_EQ(error, "| INA Receive Header:  Len(9)  ACK(7)  Seq(0)  port(')',0x29)\n"
                     "| NPA Header:  Len(6)  Flag(10011000)  Command(e0)  Subcommand(e0)\n"
                     "| FLAGS : CMD ERROR     LU    COMPLETE    REQUIRED RESPONSE    \n"
                     "| Corvane Extension, Push Front Panel Button:\t| Push Front Panel Button\n"
                     "| NPA Data:\n" +
                         hex_row("12 34 05 ", 3, ".4.") +
                         "|\n");
}

TEST(NpaDump, InvalidShortAndOverlongPackets)
{
    // The first byte is not 0xA5, so one line reports it and the rest of the packet is not
    // decoded.
    bytes bad = {0x00, 0x00, 0x06, 0x50, 0xE0, 0xD7};
    EXPECT_EQ(dump([&] { print_npa(bad.data(), static_cast<int>(bad.size()), 0); }),
              "| NPA Start Packet = 00.  This is not a valid NPA packet!\n");
    // Cut off inside the length field, so there is no header to print. The second call passes a
    // size of 0: the size given decides what may be read, not what lies in the buffer.
    bytes shorty = {0xA5, 0x00};
    EXPECT_EQ(dump([&] { print_npa(shorty.data(), 2, 0); }), "");
    EXPECT_EQ(dump([&] { print_npa(shorty.data(), 0, 0); }), "");
    // The header claims five more bytes but ends after the count; both header printers stay
    // silent.
    bytes hdr = {0x00, 0x05};
    EXPECT_EQ(dump([&] {
                  print_ina(hdr.data(), 2);
                  print_ina_rec(hdr.data(), 2);
              }),
              "");

    /* The length field claims 253 data bytes; only the two present are read. */
    bytes lying = {0xA5, 0x01, 0x00, 0x40, 0xE0, 0xE0, 0x01, 0x02};
    EXPECT_EQ(dump([&] { print_npa(lying.data(), static_cast<int>(lying.size()), 0); }),
              "| NPA Header:  Len(256)  Flag(01000000)  Command(e0)  Subcommand(e0)\n"
              "| FLAGS : NPAP    COMPLETE    NOREPLY    \n"
              "| Corvane Extension, Push Front Panel Button:\t\n"
              "| NPA Data:\n" +
                  hex_row("01 02 ", 2, "..") + "|\n");
}

TEST(NpaDump, FlagNames)
{
    // One flags byte is read in two ways. Sent, 0x80 is NOP and a bit set in the low four gives
    // the reserve text. Received, 0x80 marks an error whose kind comes from bits 2 and 3, and the
    // lowest two bits name the condition. So 0x86 gives DATA ERROR (01) and IR (10), while 0x6B
    // has no 0x80 and names no error, only 9XX Service Error (11).
    struct {
        unsigned char flags;
        const char *sent;
        const char *received;
    } cases[] = {
        {0x00, "LU    COMPLETE    NOREPLY    ", "LU    COMPLETE    UNSOLICITED RESPONSE    "},
        {0xFF, "NOP    NPAP    CONTINUE    REPLY    RESERVE BITS SET!!!",
         "ADV ERROR     NPAP    CONTINUE    REQUIRED RESPONSE    9XX Service Error"},
        {0x91, "NOP    LU    COMPLETE    REPLY    RESERVE BITS SET!!!",
         "CMD REJECTED   LU    COMPLETE    REQUIRED RESPONSE    Alert"},
        {0x86, "NOP    LU    COMPLETE    NOREPLY    RESERVE BITS SET!!!",
         "DATA ERROR     LU    COMPLETE    UNSOLICITED RESPONSE    IR"},
        {0x6B, "NPAP    CONTINUE    NOREPLY    RESERVE BITS SET!!!",
         "NPAP    CONTINUE    UNSOLICITED RESPONSE    9XX Service Error"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(dump([&] { print_send_flags(c.flags); }), std::string("| FLAGS : ") + c.sent + "\n");
        EXPECT_EQ(dump([&] { print_received_flags(c.flags); }),
                  std::string("| FLAGS : ") + c.received + "\n");
    }
}

TEST(NpaDump, StandardCommandNames)
{
    // For each command the rows include the first subcommand past the known ones, such as 5 for
    // command 1 or 13 for command 4. Command 6 is the one whose text here depends on the mode:
    // subcommand 1 is unknown in mode 0 but left out in mode 2. Commands 7 and 0xFF have no name
    // and print nothing.
    struct {
        unsigned char cmd, sub;
        int mode;
        const char *text;
    } cases[] = {
        {1, 0, 0, "| Request Device Characteristics, Sumarry\n"},
        {1, 4, 1, "| Request Device Characteristics, Options Characteristics\n"},
        {1, 5, 0, "| Request Device Characteristics, UNKNOWN SUBCOMMAND\n"},
        {2, 3, 1, "| Request Interpreter Characteristics, , Output Characteristics\n"},
        {2, 4, 0, "| Request Interpreter Characteristics, , UNKNOWN SUBCOMMAND\n"},
        {3, 8, 0, "| Printer Configuration Control, Read Interpreter Messages Selected\n"},
        {3, 9, 2, "| Printer Configuration Control, UNKNOWN SUBCOMMAND\n"},
        {4, 6, 0, "| Request Device Status, Operator Interention Required Alert\n"},
        {4, 11, 1, "| Request Device Status, Printer Statisics\n"},
        {4, 13, 0, "| Request Device Status, UNKNOWN SUBCOMMAND\n"},
        {5, 2, 2, "| Job Control Command, Query Job\n"},
        {5, 3, 0, "| Job Control Command, UNKNOWN SUBCOMMAND\n"},
        {6, 0, 0, "| Request Logical Unit Characteristics, Summary\n"},
        {6, 1, 0, "| Request Logical Unit Characteristics, UNKNOWN SUBCOMMAND\n"},
        {6, 1, 2, "| Request Logical Unit Characteristics\n"},
        {7, 0, 0, ""},
        {0xFF, 0, 0, ""},
    };
    for (auto &c : cases) {
        bytes p = npa(0x50, c.cmd, c.sub, {});
        EXPECT_EQ(dump([&] { print_npa_command(p.data(), static_cast<int>(p.size()), c.mode); }),
                  c.text)
            << int(c.cmd) << "/" << int(c.sub) << " mode " << c.mode;
    }
}

TEST(NpaDump, ExtensionSubcommandsAndTheirData)
{
    // The text leaves out the common prefix, which the loop adds. Locks are two bytes printed in
    // hex and buttons are decimal, so AB CD FF gives lock(abcd) and Button(255); when bytes are
    // missing, the values are left out. Alert bits are listed one by one: 0x81 is 0x80 plus 0x01,
    // hence two names. For 0xE1 the first data byte picks the action, and for actions 3 and 5 a
    // nonzero second byte means arm, so 2 arms as well as 1.
    struct {
        unsigned char sub;
        bytes data;
        int mode;
        const char *text;
    } cases[] = {
        {0xE0, {0x12, 0x34, 0x05}, 0, "Push Front Panel Button:\tlock(1234)  Button(5)\n"},
        {0xE0, {0x12, 0x34}, 0, "Push Front Panel Button:\t\n"},
        {0xD0, {0xAB, 0xCD, 0xFF}, 0, "Push Ospry Internal Panel Button:\tlock(abcd)  Button(255)\n"},
        {0x03, {0x81}, 0, "Register for Corvane Extension Alerts, Job Accounting Alert,Toner Prediction Alert,\n"},
        {0x07, {0x01}, 2, "Supply Information, \nJob Accounting Alert,\n"},
        {0x07, {}, 0, "Supply Information, \n"},
        {0x80, {0x01}, 0, "Job Page Control - Read/Override Printhead ID, "},
        {0xD9, {0x02}, 0, "Ospry Internal Var Manager - Indexed, Write with delay Variable(s)\n"},
        {0xD7, {0x01}, 2, "Ospry Internal Var Manager, \nWrite Variable(s)\n"},
        {0xD7, {0x07}, 0, "Ospry Internal Var Manager, "},
        {0xE1, {0x00, 0x12, 0x34}, 0, "Front Panel Control/Monitor\n| Disable Remote Front Panel:  Lock(1234)\n"},
        {0xD1, {0x01, 0xAB, 0xCD}, 0, "Ospry Internal Panel Control/Monitor\n| Enable Remote Front Panel:  Lock(abcd)\n"},
        {0xE1, {0x01, 0xAB}, 0, "Front Panel Control/Monitor\n| Enable Remote Front Panel: \n"},
        {0xD7, {}, 0, "Ospry Internal Var Manager, \n"},
        {0xE1, {0x02}, 0, "Front Panel Control/Monitor\n| Return Front Panel Messages & Attributes\n"},
        {0xE1, {0x03, 0x01}, 0, "Front Panel Control/Monitor\n| Arm Front Panel Change Alert with Attribute data\n"},
        {0xE1, {0x03, 0x00}, 0, "Front Panel Control/Monitor\n| Disarm Front Panel Change Alert with Attribute data\n"},
        {0xE1, {0x04}, 0, "Front Panel Control/Monitor\n| Retrun Front Panel Messages Only\n"},
        {0xE1, {0x05, 0x02}, 0, "Front Panel Control/Monitor\n| Arm Front Panel Change Alert with NO Attribute data\n"},
        {0xE1, {0x06}, 0, "Front Panel Control/Monitor\n"},
        {0xE1, {0x04}, 2, "Front Panel Control/Monitor\n| Front Panel Control/Monitor\n"},
        {0x55, {}, 0, "UNKNOWN SUBCOMMAND\n"},
    };
    for (auto &c : cases) {
        bytes p = npa(0x50, 0xE0, c.sub, c.data);
        EXPECT_EQ(dump([&] { print_npa_command(p.data(), static_cast<int>(p.size()), c.mode); }),
                  std::string("| Corvane Extension, ") + c.text)
            << std::hex << int(c.sub) << " mode " << c.mode;
        // Every row is run again in mode 1, where only the command name is printed whatever the
        // subcommand and data. Flags 0x50 carry no error bit, so the longer error form does not
        // appear.
        EXPECT_EQ(dump([&] { print_npa_command(p.data(), static_cast<int>(p.size()), 1); }),
                  "| Corvane Extension\n");
    }
}

TEST(NpaDump, OwnStreamAndDebugMask)
{
    bytes ina = {0x00, 0x05, 0x41, 0, 0, 0, 2};
    /* The NPA stream, once set, takes the dumps instead of debug_file. */
    std::string own = capture_stream([&](FILE *f) {
        npa_debug_file = f;
        // The debug mask is still on here, so an empty capture shows that the text went to the NPA
        // stream and not to both.
        EXPECT_EQ(dump([&] { print_ina(ina.data(), 7); }), "");
        // Cleared while f is still in use by the capture, so that later dumps go to debug_file
        // again.
        npa_debug_file = nullptr;
    });
    EXPECT_EQ(own, "| INA Header:  len 5  port ('A',0x41)\n");
    EXPECT_EQ(capture_debug([&] { npa_print_hex(ina.data(), 7, 0); }, 0), "");
    // Only the first two of the seven bytes are asked for, and the last argument adds the text
    // column.
    EXPECT_EQ(dump([&] { npa_print_hex(ina.data(), 2, 1); }), hex_row("00 05 ", 2, ".."));

    std::string path = work_dir() + "/npa_trace";
    std::string written = capture_debug([&] {
        npa_open_debug(path.c_str());
        // A failed ASSERT returns from the lambda only; the checks after the capture still run.
        ASSERT_NE(npa_debug_file, nullptr);
        print_ina(ina.data(), 7);
        // Closing also clears the stream pointer, and it has to come before read_file so that
        // buffered text has reached the file.
        npa_close_debug();
    });
    EXPECT_EQ(written, "");
    EXPECT_EQ(npa_debug_file, nullptr);
    EXPECT_EQ(read_file(path), "| INA Header:  len 5  port ('A',0x41)\n");
    // With the mask at 0 the open call leaves the stream unset.
    capture_debug([&] { npa_open_debug(path.c_str()); }, 0);
    EXPECT_EQ(npa_debug_file, nullptr);
}
