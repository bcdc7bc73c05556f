/* NPA packet dumps on the NPA trace stream. */
#include "discovery/npa_debug.h"

#include <cstdarg>

#include "common/common.h"

// Prints NPA traffic as readable trace lines. print_ina and print_ina_rec show transport headers,
// while print_npa shows the NPA header and flags, passes the packet through print_npa_command to
// the printer for its command byte, and ends with the data in hexadecimal. For a received packet,
// print_ina_rec has to run before print_npa, because the Seq it stores in the file-wide seq
// selects the short form. Packet bytes are reached through the bounded npa_bytes view, and text
// goes to whatever stream npa_trace_stream returns at that moment, or nowhere when there is none.
FILE *npa_debug_file = nullptr;

namespace {

/* Seq of the last received transport header: continuation packets dump short. */
int seq = 0;

const unsigned char npa_start_byte = 0xA5;
const int npa_header_len = 6;

const char unknown_sub[] = "UNKNOWN SUBCOMMAND\n";

/* Bounded view of a packet's bytes. */
struct npa_bytes {
    const unsigned char *p;
    int n;
    // Tests the pointer as well as the range, so a view of a null packet reports no bytes.
    bool has(int i) const { return p && i >= 0 && i < n; }
    // A missing byte reads as -1, which no real byte can equal. Callers can therefore tell it from
    // a zero byte, and a switch on it falls through to default.
    int at(int i) const { return has(i) ? p[i] : -1; }
};

npa_bytes npa_view(const unsigned char *p, int len)
{
    // A null pointer or a negative length becomes an empty view, so n is never below zero.
    return npa_bytes{p, p && len > 0 ? len : 0};
}

/* The data after the NPA header: as long as the length field says, within the packet. */
npa_bytes npa_data(const unsigned char *npa, int len)
{
    npa_bytes v = npa_view(npa, len);
    if (v.n < npa_header_len)
        return npa_bytes{nullptr, 0};
    // The length field counts the flags, command and subcommand bytes as well as the data, hence
    // the 3. A field of 00 05 means two data bytes, at offsets 6 and 7.
    int field = (v.p[1] << 8 | v.p[2]) - 3;
    int avail = v.n - npa_header_len;
    // The smaller of the announced and the present length wins, and a field below 3 gives no data
    // rather than a negative count. With a field of 20 (17 data bytes) in a 10-byte packet, 4
    // bytes are shown.
    return npa_bytes{v.p + npa_header_len, field < avail ? (field > 0 ? field : 0) : avail};
}

void npa_out(const char *text)
{
    if (FILE *f = npa_trace_stream())
        fputs(text, f);
}

__attribute__((format(printf, 1, 2))) void npa_fmt(const char *fmt, ...)
{
    // The stream is looked up once per call and the arguments are left untouched when there is
    // none, so callers may print without checking whether tracing is on.
    FILE *f = npa_trace_stream();
    if (!f)
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
}

/* A title and the subcommand's name from a table, or the unknown text. */
void npa_named(const npa_bytes &v, const char *title, const char *const *names, int count)
{
    // The subcommand is byte 5. Without it not even the title is printed, so a truncated packet
    // leaves no half-finished line.
    if (!v.has(5))
        return;
    npa_out(title);
    int sub = v.at(5);
    // The byte is 0 to 255 here, so only the upper bound needs a test. The names and unknown_sub
    // carry their own line ends, which a new table entry must do too.
    npa_out(sub < count ? names[sub] : unknown_sub);
}

const char *const rdc_names[] = {"Sumarry\n", "Reserved\n", "Input Characteristics\n",
                                 "Output Characteristics\n", "Options Characteristics\n"};
const char *const ric_names[] = {"Summary\n", "Font Characteristics\n",
                                 "Input Characteristics\n", "Output Characteristics\n"};
const char *const pcc_names[] = {"Read Current Printer Configuration\n",
                                 "Reset Printer\n",
                                 "Select Error Checking Procedures\n",
                                 "Select Device Status Alert\n",
                                 "Data Loop Back\n",
                                 "Select Host Packet Size\n",
                                 "Reset Host Controlled Counter\n",
                                 "Select Interpreter Messages\n",
                                 "Read Interpreter Messages Selected\n"};
const char *const rds_names[] = {"Status Summary\n",
                                 "Input Status\n",
                                 "Output Status\n",
                                 "Input Alert\n",
                                 "Output Alert\n",
                                 "Jam Alert\n",
                                 "Operator Interention Required Alert\n",
                                 "Warnings\n",
                                 "Device Service Alert\n",
                                 "Configuration Change Alert\n",
                                 "Supplies Alert\n",
                                 "Printer Statisics\n",
                                 "Supplies Status\n"};
const char *const jcc_names[] = {"Start Job\n", "End Job\n", "Query Job\n"};
const char *const rluc_names[] = {"Summary\n"};

template <size_t N>
constexpr int npa_count(const char *const (&)[N])
{
    // The size is deduced from the array type, so the bound follows a table when names are added,
    // and passing a plain pointer does not compile.
    return static_cast<int>(N);
}

/* "| Arm " or "| Disarm " by data byte 1. */
void npa_arm(const npa_bytes &d)
{
    // A missing byte reads as -1 and so prints as Disarm, like a zero. No line end is written; the
    // caller's next text finishes the line.
    npa_out(d.at(1) > 0 ? "| Arm " : "| Disarm ");
}

/* The lock bytes; a packet too short for them still ends its line. */
void npa_lock(const npa_bytes &d)
{
    if (d.has(2))
        npa_fmt(" Lock(%02x%02x)\n", d.at(1), d.at(2));
    else
        npa_out("\n");
}

} // namespace

FILE *npa_trace_stream()
{
    // Chosen afresh on each call, so opening or closing the NPA stream takes effect with the next
    // write. The result is null when neither stream is set.
    return npa_debug_file ? npa_debug_file : debug_file;
}

/* Open and close the NPA dumps' stream as open_debug and close_debug do theirs. */
void npa_open_debug(const char *name)
{
    // open_debug works on the global debug_file, so the NPA stream is put there for the call, its
    // result is taken back, and the shared stream is restored. Anything written to debug_file
    // between the swap and the restore goes to the NPA stream.
    FILE *shared = debug_file;
    debug_file = npa_debug_file;
    open_debug(name);
    npa_debug_file = debug_file;
    debug_file = shared;
}

void npa_close_debug()
{
    // With no NPA stream of its own the dumps use debug_file, which must stay open for its other
    // users, so nothing is closed.
    if (!npa_debug_file)
        return;
    FILE *shared = debug_file;
    debug_file = npa_debug_file;
    close_debug();
    npa_debug_file = debug_file;
    debug_file = shared;
}

void npa_print_char(int c)
{
    if (FILE *f = npa_trace_stream())
        print_char_on(f, c);
}

void npa_print_hex(const void *buf, int len, int ascii)
{
    // Hex dumps also need the debug setting to be nonzero; the other printers here need only a
    // stream.
    if (!debug)
        return;
    if (FILE *f = npa_trace_stream())
        print_hex_on(f, buf, len, ascii);
}

/* A sent transport header: count and port byte. */
void print_ina(const unsigned char *header, int len)
{
    npa_bytes v = npa_view(header, len);
    if (!v.has(2))
        return;
    int port = v.at(2);
    // Counts are sent high byte first: 01 2C prints as len 300. The port byte is shown both as a
    // character and in hex, so 0x31 appears as '1',0x31.
    npa_fmt("| INA Header:  len %d  port ('%c',0x%02x)\n", v.at(0) << 8 | v.at(1), port, port);
}

/* A received transport header; its Seq decides how the packet is dumped. */
void print_ina_rec(const unsigned char *header, int len)
{
    npa_bytes v = npa_view(header, len);
    if (!v.has(6))
        return;
    int count = v.at(0) << 8 | v.at(1);
    int ack = v.at(2) << 8 | v.at(3);
    // Kept beyond this call for print_npa. The value is stored even when there is no trace stream.
    seq = v.at(4) << 8 | v.at(5);
    int port = v.at(6);
    npa_fmt("| INA Receive Header:  Len(%d)  ACK(%d)  Seq(%d)  port('%c',0x%02x)\n", count, ack,
            seq, port, port);
}

void print_npa(const unsigned char *npa, int len, int received)
{
    npa_bytes v = npa_view(npa, len);
    if (!v.has(0))
        return;
    // Without the start byte the following offsets mean nothing, so decoding stops here and the
    // bytes are not dumped.
    if (v.at(0) != npa_start_byte) {
        npa_fmt("| NPA Start Packet = %02x.  This is not a valid NPA packet!\n", v.at(0));
        return;
    }
    if (!v.has(npa_header_len - 1))
        return;
    unsigned char flags = static_cast<unsigned char>(v.at(3));
    npa_fmt("| NPA Header:  Len(%d)  Flag(%s)  Command(%02x)  Subcommand(%02x)\n",
            v.at(1) << 8 | v.at(2), b_binary(flags), v.at(4), v.at(5));
    int mode = NPA_MODE_FULL;
    if (received) {
        print_received_flags(flags);
        // For received packets the top bit marks an error reply; in sent packets print_send_flags
        // shows the same bit as NOP.
        if (flags & 0x80)
            mode = NPA_MODE_ERROR;
        // Tested after the error bit, so a continuation packet takes the short form even when its
        // flags report an error. Flags 0x80 with Seq 0 give error mode; with Seq 2 they give short
        // mode.
        if (seq > 0)
            mode = NPA_MODE_SHORT;
    } else {
        print_send_flags(flags);
    }
    print_npa_command(npa, len, mode);
    npa_out("| NPA Data:\n");
    npa_bytes d = npa_data(npa, len);
    // An incomplete header never gets this far, so d.p is not null, though d.n may be 0. The data
    // is dumped in every mode, and the mode affects only the command lines above it.
    npa_print_hex(d.p, d.n, 1);
    npa_out("|\n");
}

void print_send_flags(unsigned char flags)
{
    npa_out("| FLAGS : ");
    if (flags & 0x80)
        npa_out("NOP    ");
    npa_out(flags & 0x40 ? "NPAP    " : "LU    ");
    npa_out(flags & 0x20 ? "CONTINUE    " : "COMPLETE    ");
    npa_out(flags & 0x10 ? "REPLY    " : "NOREPLY    ");
    if (flags & 0x0F)
        npa_out("RESERVE BITS SET!!!");
    npa_out("\n");
}

void print_received_flags(unsigned char flags)
{
    static const char *const errors[] = {"CMD REJECTED   ", "DATA ERROR     ",
                                         "CMD ERROR     ", "ADV ERROR     "};
    static const char *const kinds[] = {"", "Alert", "IR", "9XX Service Error"};
    npa_out("| FLAGS : ");
    // Bits 2 and 3 name the error and count only when the top bit is set. Flags 0x88 give (0x88 &
    // 0x0C) >> 2 = 2, which is CMD ERROR. The mask keeps the index within the four texts.
    if (flags & 0x80)
        npa_out(errors[(flags & 0x0C) >> 2]);
    npa_out(flags & 0x40 ? "NPAP    " : "LU    ");
    npa_out(flags & 0x20 ? "CONTINUE    " : "COMPLETE    ");
    npa_out(flags & 0x10 ? "REQUIRED RESPONSE    " : "UNSOLICITED RESPONSE    ");
    // The two low bits index the four kinds, and value 0 adds no text.
    npa_out(kinds[flags & 0x03]);
    npa_out("\n");
}

void print_npa_command(const unsigned char *npa, int len, int mode)
{
    npa_bytes v = npa_view(npa, len);
    // A packet too short to hold the command byte yields -1 and takes the default, as an unknown
    // command does; both print nothing.
    switch (v.at(4)) {
    case 1: npa_rdc(npa, len, mode); break;
    case 2: npa_ric(npa, len, mode); break;
    case 3: npa_pcc(npa, len, mode); break;
    case 4: npa_rds(npa, len, mode); break;
    case 5: npa_jcc(npa, len, mode); break;
    case 6: npa_rluc(npa, len, mode); break;
    case 0xE0: npa_corvane(npa, len, mode); break;
    default: break;
    }
}

void npa_rdc(const unsigned char *npa, int len, int)
{
    npa_named(npa_view(npa, len), "| Request Device Characteristics, ", rdc_names,
              npa_count(rdc_names));
}

void npa_ric(const unsigned char *npa, int len, int)
{
    npa_named(npa_view(npa, len), "| Request Interpreter Characteristics, , ", ric_names,
              npa_count(ric_names));
}

void npa_pcc(const unsigned char *npa, int len, int)
{
    npa_named(npa_view(npa, len), "| Printer Configuration Control, ", pcc_names,
              npa_count(pcc_names));
}

void npa_rds(const unsigned char *npa, int len, int)
{
    npa_named(npa_view(npa, len), "| Request Device Status, ", rds_names, npa_count(rds_names));
}

void npa_jcc(const unsigned char *npa, int len, int)
{
    npa_named(npa_view(npa, len), "| Job Control Command, ", jcc_names, npa_count(jcc_names));
}

void npa_rluc(const unsigned char *npa, int len, int mode)
{
    // Both the short and the error form drop the subcommand name, unlike the five commands above,
    // which ignore the mode.
    if (mode != NPA_MODE_FULL) {
        npa_out("| Request Logical Unit Characteristics\n");
        return;
    }
    npa_named(npa_view(npa, len), "| Request Logical Unit Characteristics, ", rluc_names,
              npa_count(rluc_names));
}

/* The maker's extension command and its data. */
void npa_corvane(const unsigned char *npa, int len, int mode)
{
    npa_bytes v = npa_view(npa, len);
    if (!v.has(5))
        return;
    // Short mode ends here, so the data printers called below see only the full or the error mode
    // from this function.
    if (mode == NPA_MODE_SHORT) {
        npa_out("| Corvane Extension\n");
        return;
    }
    npa_out("| Corvane Extension, ");
    // Cut to the length field and the packet, so the data printers can index from 0 without
    // knowing the header's size. It may be empty, which they have to accept.
    npa_bytes d = npa_data(npa, len);
    switch (v.at(5)) {
    case 0x03:
        npa_out("Register for Corvane Extension Alerts, ");
        npa_cvn_si(d.p, d.n, mode);
        break;
    case 0x07:
        npa_out("Supply Information, ");
        npa_cvn_si(d.p, d.n, mode);
        break;
    case 0x80:
        npa_out("Job Page Control - Read/Override Printhead ID, ");
        break;
    case 0xD0:
        npa_out("Push Ospry Internal Panel Button:\t");
        npa_cvn_pfpb(d.p, d.n, mode);
        break;
    case 0xD1:
        npa_out("Ospry Internal Panel Control/Monitor\n");
        npa_cvn_fpcm(d.p, d.n, mode);
        break;
    case 0xD7:
        npa_out("Ospry Internal Var Manager, ");
        npa_cvn_osp_int_var(d.p, d.n, mode);
        break;
    case 0xD9:
        npa_out("Ospry Internal Var Manager - Indexed, ");
        npa_cvn_osp_int_var(d.p, d.n, mode);
        break;
    case 0xE0:
        npa_out("Push Front Panel Button:\t");
        npa_cvn_pfpb(d.p, d.n, mode);
        break;
    case 0xE1:
        npa_out("Front Panel Control/Monitor\n");
        npa_cvn_fpcm(d.p, d.n, mode);
        break;
    default:
        npa_out(unknown_sub);
        break;
    }
}

/* Supply information and alert registration: the alert bits of data byte 0. */
void npa_cvn_si(const unsigned char *data, int len, int mode)
{
    npa_bytes d = npa_view(data, len);
    // Outside full mode this ends the heading that the caller left open, so the alert names begin
    // on a line of their own.
    if (mode != NPA_MODE_FULL)
        npa_out("\n");
    int b = d.at(0);
    // The sign test matters because a missing byte is -1, which has all bits set and would
    // otherwise print both alerts. A byte of 0x81 does print both.
    if (b >= 0 && (b & 0x01))
        npa_out("Job Accounting Alert,");
    if (b >= 0 && (b & 0x80))
        npa_out("Toner Prediction Alert,");
    npa_out("\n");
}

/* Front panel button: the lock and the button number. */
void npa_cvn_pfpb(const unsigned char *data, int len, int mode)
{
    npa_bytes d = npa_view(data, len);
    if (mode != NPA_MODE_FULL) {
        npa_out("| Push Front Panel Button\n");
        return;
    }
    // Here the lock occupies bytes 0 and 1 with the button after it. The front panel control data
    // has a selector first, so npa_lock reads bytes 1 and 2 instead.
    if (d.has(2))
        npa_fmt("lock(%02x%02x)  Button(%d)\n", d.at(0), d.at(1), d.at(2));
    else
        npa_out("\n");
}

/* Internal variable manager: read, write or delayed write. */
void npa_cvn_osp_int_var(const unsigned char *data, int len, int mode)
{
    static const char *const ops[] = {"Read Variable(s)\n", "Write Variable(s)\n",
                                      "Write with delay Variable(s)\n"};
    npa_bytes d = npa_view(data, len);
    if (mode != NPA_MODE_FULL)
        npa_out("\n");
    int op = d.at(0);
    // Values 0 to 2 index ops, whose texts end the line themselves.
    if (op >= 0 && op < 3)
        npa_out(ops[op]);
    else if (op < 0 && mode == NPA_MODE_FULL)
        npa_out("\n"); /* no data byte: end the line all the same */
}

/* Front panel control and monitoring by data byte 0. */
void npa_cvn_fpcm(const unsigned char *data, int len, int mode)
{
    npa_bytes d = npa_view(data, len);
    // The lock and alert details are printed in full mode only, so an error reply gets just this
    // one line.
    if (mode != NPA_MODE_FULL) {
        npa_out("| Front Panel Control/Monitor\n");
        return;
    }
    // Byte 0 selects the operation and the later bytes are its operands. With no data the selector
    // is -1 and nothing is added.
    switch (d.at(0)) {
    case 0:
        npa_out("| Disable Remote Front Panel: ");
        npa_lock(d);
        break;
    case 1:
        npa_out("| Enable Remote Front Panel: ");
        npa_lock(d);
        break;
    case 2:
        npa_out("| Return Front Panel Messages & Attributes\n");
        break;
    case 3:
        // npa_arm writes the start of the line and the text below completes it, so the two calls
        // must stay in this order.
        npa_arm(d);
        npa_out("Front Panel Change Alert with Attribute data\n");
        break;
    case 4:
        npa_out("| Retrun Front Panel Messages Only\n");
        break;
    case 5:
        npa_arm(d);
        npa_out("Front Panel Change Alert with NO Attribute data\n");
        break;
    default:
        break;
    }
}
