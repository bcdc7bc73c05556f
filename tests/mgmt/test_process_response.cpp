/*
 * Feeds hand-built reply bytes to process_response and checks what reaches the callbacks, the
 * session table and the debug stream. A test writes the fields with wire, wraps the bytes in a
 * reply and calls run, which installs on_response and hands back a seen copy of the decoded
 * response. Raw callbacks go through on_raw instead, which leaves its findings in file-level
 * variables. The fixture resets the client tables, the outstanding command counter and the raw
 * call data, because the tests of one process share them. Replies must outlive the comparison of
 * pointers that lead into their buffers.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include "builders/ks_wire.h"
#include "mgmt/mgmt.h"
#include "support/capture.h"
#include "tag_fixtures.h"

namespace {

/* What a response callback saw, copied while it ran. */
struct seen {
    int calls = 0;
    // A member-wise copy: its pointers still lead to memory of the record or the decoder. After
    // the callback the tests compare them as addresses or with null, and read contents from the
    // copies below.
    ks_response resp{};
    std::string text, screen, name, desc, community_write;
    std::vector<unsigned> attributes;
    std::vector<unsigned> blocks;
    std::vector<std::vector<uint32_t>> rows;
    // Tells a missing general-information block from one whose fields are zero, since info is
    // value-initialised either way.
    bool general_info = false;
    GeneralInfo info{};
    std::vector<std::string> inputs, options;
    int tags = 0;
};

// Runs inside process_response with the seen object as its argument. Strings and linked lists are
// walked and copied here, so the checks made later do not depend on how long the decoder keeps
// them.
void on_response(ks_response *r, void *arg)
{
    seen *s = static_cast<seen *>(arg);
    s->calls++;
    s->resp = *r;
    // A null text becomes a visible word, because building a std::string from a null pointer is
    // undefined.
    if (r->kind == KS_RESP_ERROR)
        s->text = r->text ? r->text : "(null)";
    if (r->kind == KS_RESP_PANEL) {
        /* Only the format-100 screen is a text; the others are rows x cols characters. */
        if (r->panel.screen)
            s->screen = r->panel.format == 100
                            ? std::string(r->panel.screen)
                            : std::string(r->panel.screen, size_t{r->panel.rows} * r->panel.cols);
        // For format 100 the first attribute byte is the number of lights and one state byte per
        // light follows. The loop bound is inclusive so that the count is copied too: four lights
        // give five values.
        if (r->panel.attributes && r->panel.format == 100)
            for (unsigned i = 0; i <= r->panel.attributes[0]; i++)
                s->attributes.push_back(r->panel.attributes[i]);
    }
    if (r->kind == KS_RESP_PRINTER_ENTRY) {
        s->name = r->entry.name;
        s->desc = r->entry.desc;
        s->community_write = r->entry.community_write;
        // The structure is copied by value, but its lists stay behind pointers, so the names of
        // inputs and the option texts are gathered separately while the callback runs.
        if (const GeneralInfo *g = r->entry.general_info) {
            s->general_info = true;
            s->info = *g;
            if (g->inputs)
                for (int i = 0; i < g->inputs->count; i++)
                    s->inputs.push_back(g->inputs->item[i]->name);
            if (g->options)
                for (int i = 0; i < g->options->count; i++)
                    s->options.push_back(g->options->item[i]);
        }
    }
    // Types 2 and 3 both deliver a list of extended blocks, while type 4 below delivers rows of
    // seven columns. The type has to be tested before the matching list is walked.
    if (r->kind == KS_RESP_STATUS && (r->status.type == 2 || r->status.type == 3))
        for (const ExtStatusBlock *b = r->status.blocks; b; b = b->next)
            s->blocks.push_back(b->area);
    if (r->kind == KS_RESP_STATUS && r->status.type == 4)
        for (const EscapeStatusRow *row = r->status.rows; row; row = row->next)
            s->rows.push_back(std::vector<uint32_t>(row->column, row->column + 7));
    if (r->kind == KS_RESP_TAG_VARS)
        for (const tag_entry *t = r->tags; t; t = t->next)
            s->tags++;
}

// A raw callback receives the record and no user argument, so its results have to go into
// file-level variables.
ks_active *raw_seen_record;
int raw_calls;
uint8_t raw_status;

void on_raw(ks_active *rec)
{
    raw_calls++;
    raw_seen_record = rec;
    // A null record is a legal argument here and is stored as status 0. The status therefore means
    // something to a test only when raw_seen_record is not null.
    raw_status = rec ? rec->status : 0;
}

/* An active record holding one joined reply. */
struct reply {
    ks_active rec{};
    // Empty bytes leave rec.data null, as the value-initialisation set it, so such a reply stands
    // for one that arrived without data. Otherwise add_data must return 1 for the joined bytes to
    // be usable.
    explicit reply(uint8_t command, uint8_t sub, const std::string &bytes, uint16_t flags = 0)
    {
        rec.command = command;
        rec.subcommand = sub;
        rec.flags = flags;
        // This number is also the key of the session that the unregister check creates and expects
        // to be gone.
        rec.cli_ident = 77;
        if (!bytes.empty()) {
            EXPECT_EQ(add_data(&rec.data, bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 1);
        }
    }
    // The reply owns its data. Addresses inside rec.data, such as those of raw data or a panel
    // screen, are valid until this runs.
    ~reply() { free_data(rec.data); }
    // Installs the decoded form of the callback and leaves the raw slot null. The argument points
    // at a local, which works because the callback has to run before process_response returns;
    // each call sets up a fresh seen, so one reply may be run again.
    seen run()
    {
        seen s;
        rec.callback = ks_callback{nullptr, on_response};
        rec.callback_arg = &s;
        process_response(&rec);
        return s;
    }
};

using wire = ks_wire;

/* The hex dump lines of some bytes, as the debug stream shows them. */
std::string hexdump(const std::string &bytes)
{
    // Expected dumps come from the same printer as the real output. The diagnostic tests thus
    // check which bytes are dumped and where, not the layout of a dump line.
    return capture_stream([&](FILE *f) { print_hex_on(f, bytes.data(), static_cast<int>(bytes.size()), 1); });
}

/* A printer entry up to its general-information length. */
wire entry_head()
{
    // inet_addr gives the address in network order, and ntohl turns it into the host number that
    // u32 takes. The entry stops before the length word of the general block, so a caller must add
    // that word, zero if there is no block.
    wire w;
    w.u8(2).u32(ntohl(inet_addr("10.0.0.7"))).u16(9100);
    w.str("lp1").str("Varda").str("public").u16(1).u16(5).u16(0x0140).str("private");
    return w;
}

class ProcessResponse : public ::testing::Test {
protected:
    void SetUp() override
    {
        cli_clear_tables();
        // Starting from zero lets a test count the replies it processed: nothing is sent here, so
        // each processed reply takes the counter one below zero.
        outstanding_ksp_commands = 0;
        raw_calls = 0;
        raw_seen_record = nullptr;
    }
    void TearDown() override { cli_clear_tables(); }
};

} // namespace

// Checks which form of callback a command gets. The first pair, 1/1, calls the raw callback with a
// null record, the other five pass the record itself, and the error flag does not change that
// choice.
TEST_F(ProcessResponse, RawRepliesGoToTheirCallbackAsTheRecord)
{
    struct {
        uint8_t command, sub;
        bool null_record;
    } cases[] = {{1, 1, true}, {1, 9, false}, {5, 2, false}, {6, 1, false}, {6, 3, false}, {6, 7, false}};
    for (const auto &c : cases) {
        for (uint16_t flags : {0, KS_FLAG_ERROR}) {
            reply r(c.command, c.sub, "\x00\x01", flags);
            r.rec.callback = ks_callback{on_raw, nullptr};
            raw_calls = 0;
            process_response(&r.rec);
            EXPECT_EQ(raw_calls, 1);
            EXPECT_EQ(raw_seen_record, c.null_record ? nullptr : &r.rec);
            /* An error reply reaches the raw callback as a failed record. */
            if (!c.null_record) {
                // The flag in the record is turned into status 1 before the callback runs; without
                // the flag the status stays 0.
                EXPECT_EQ(raw_status, flags ? 1 : 0);
            }
        }
    }
    // Six command pairs, each with and without the error flag, make twelve processed replies.
    EXPECT_EQ(outstanding_ksp_commands, -12);

    /* A raw reply for a command that wants a response, and the other way round. */
    reply raw(6, 3, "1.0");
    // Command 6/3 belongs to the raw group above, yet a decoded callback is installed. It is still
    // called, with an error response.
    seen s = raw.run();
    EXPECT_EQ(s.resp.kind, KS_RESP_ERROR);
    reply decoded(1, 4, "");
    // The opposite mismatch: 1/4 is normally an acknowledgement, and a raw callback set for it is
    // called once with a null record.
    decoded.rec.callback = ks_callback{on_raw, nullptr};
    raw_calls = 0;
    process_response(&decoded.rec);
    EXPECT_EQ(raw_calls, 1);
    EXPECT_EQ(raw_seen_record, nullptr);
}

TEST_F(ProcessResponse, ErrorAcksAndRawData)
{
    // An error reply carries a 16-bit code and then a counted text. The error flag decides the
    // decoding, since 1/8 without it is a printer entry.
    reply err(1, 8, wire().u16(7).str("no way").b, KS_FLAG_ERROR);
    seen s = err.run();
    EXPECT_EQ(s.resp.kind, KS_RESP_ERROR);
    EXPECT_EQ(s.resp.code, 7);
    EXPECT_EQ(s.text, "no way");
    // The text count says 6 but no characters follow. The code that was already read is kept and
    // the text becomes empty, so a damaged message does not hide the error number.
    reply cut(1, 8, wire().u16(7).u8(6).b, KS_FLAG_ERROR);
    s = cut.run();
    EXPECT_EQ(s.resp.code, 7);
    EXPECT_EQ(s.text, "");

    // Acknowledgements carry no data, so the response code alone tells the commands apart. The
    // fifteen codes are distinct and follow neither the command nor the subcommand: 4/2 gives 7
    // and 1/10 gives 13.
    struct {
        uint8_t command, sub, code;
    } acks[] = {{1, 4, 1}, {1, 10, 13}, {2, 2, 2},  {2, 3, 3},  {2, 5, 5},  {2, 6, 4},
                {3, 6, 12}, {4, 2, 7}, {4, 4, 8},   {4, 241, 6}, {5, 1, 10}, {5, 241, 9},
                {6, 2, 11}, {7, 1, 14}, {8, 1, 15}};
    for (const auto &a : acks) {
        reply r(a.command, a.sub, "");
        s = r.run();
        EXPECT_EQ(s.resp.kind, KS_RESP_ACK) << int(a.command) << "/" << int(a.sub);
        EXPECT_EQ(s.resp.code, a.code);
    }
    // These pairs have no decoding of their own in the tables here, and the bytes "abc" do not
    // turn the plain OK response into an error.
    for (auto [command, sub] : {std::pair<int, int>{6, 6}, {1, 3}, {9, 9}}) {
        reply r(static_cast<uint8_t>(command), static_cast<uint8_t>(sub), "abc");
        EXPECT_EQ(r.run().resp.kind, KS_RESP_OK);
    }

    /* Unregistering a panel or status removes a kept session too. */
    cli_mk_session(77, KS_SESSION_KEEP, ks_callback{}, nullptr);
    // The constructor gave this reply the identifier 77, which is how it finds the session made
    // above.
    reply unreg(2, 5, "");
    unreg.run();
    EXPECT_EQ(cli_session(77), nullptr);

    // For 4/3 the first two bytes form the code, high byte first, so 12 34 becomes 0x1234. The
    // data pointer then skips them and one byte is left. It points into the record, without a
    // copy.
    reply raw4(4, 3, "\x12\x34\xAB");
    s = raw4.run();
    EXPECT_EQ(s.resp.kind, KS_RESP_RAW);
    EXPECT_EQ(s.resp.code, 0x1234);
    EXPECT_EQ(s.resp.data, raw4.rec.data->data + 2);
    EXPECT_EQ(s.resp.data_length, 1u);
    // For 5/3 there is no leading code: the data starts at the first byte and the code repeats the
    // length. A length of 300 shows that the code holds more than one byte.
    reply raw5(5, 3, std::string(300, 'x'));
    s = raw5.run();
    EXPECT_EQ(s.resp.code, 300);
    EXPECT_EQ(s.resp.data, raw5.rec.data->data);

    reply old(3, 1, wire().u16(0x0102).u16(0x0304).b);
    s = old.run();
    EXPECT_EQ(s.resp.kind, KS_RESP_OLD_STATUS);
    EXPECT_EQ(s.resp.old_status[0], 0x0102);
    EXPECT_EQ(s.resp.old_status[1], 0x0304);
    // Two errors, fifteen acknowledgements, three plain replies, one unregistration, two raw
    // replies and one old status make twenty-four.
    EXPECT_EQ(outstanding_ksp_commands, -24);
}

TEST_F(ProcessResponse, PrinterEntryAndItsGeneralInformation)
{
    wire w = entry_head();
    // A general length of zero ends the entry. What comes after it is ignored, and general_info
    // stays null.
    w.u16(0).b += "trailing bytes";
    reply plain(1, 8, w.b);
    seen s = plain.run();
    ASSERT_EQ(s.resp.kind, KS_RESP_PRINTER_ENTRY);
    EXPECT_EQ(s.name, "lp1");
    EXPECT_EQ(s.community_write, "private");
    EXPECT_EQ(s.resp.entry.address.kind, 2);
    EXPECT_EQ(s.resp.entry.address.udp_port, 9100);
    EXPECT_EQ(s.resp.entry.features, 0x0140);
    EXPECT_FALSE(s.general_info);

    /* A general block larger than its fields: the sections start after it. */
    wire g;
    // The two bytes after the serial number land in further. The text "pad" belongs to no field
    // but is counted in the block length, so the reader has to move on by that length and not by
    // the fields it used.
    g.u8(1).u8(0).u32(4096).str("Varda P").str("2.1").str("SN9").u8(0xAA).u8(0xBB).b += "pad";
    wire full = entry_head();
    full.u16(static_cast<unsigned>(g.b.size())).b += g.b;
    wire in1, in2;
    in1.u8(9).u8(1).u8(0).u8(0).u16(250).str("Tray 1").u8(0);
    // Seven more bytes than the first tray, all counted in its own length. They have to be skipped
    // like the padding of the general block, or whatever follows would be read from the wrong
    // place.
    in2.u8(9).u8(2).u8(0).u8(0).u16(500).str("Tray 2").u8(0).b += "skipped";
    wire inputs_section;
    // A section is a count byte followed by entries that each have a length word in front. The
    // whole section gets a length word too, and a length of zero gives a null list, as outputs and
    // supplies show.
    inputs_section.u8(2).u16(static_cast<unsigned>(in1.b.size())).b += in1.b;
    inputs_section.u16(static_cast<unsigned>(in2.b.size())).b += in2.b;
    full.u16(static_cast<unsigned>(inputs_section.b.size())).b += inputs_section.b;
    full.u16(0); /* no outputs */
    wire opt;
    opt.u8(1).u16(8).str("Duplex");
    full.u16(static_cast<unsigned>(opt.b.size())).b += opt.b;
    full.u16(0).u16(0);
    reply big(1, 8, full.b);
    s = big.run();
    ASSERT_EQ(s.resp.kind, KS_RESP_PRINTER_ENTRY);
    ASSERT_TRUE(s.general_info);
    EXPECT_EQ(s.info.memory, 4096u);
    EXPECT_EQ(s.info.further[0], 0xAA);
    EXPECT_EQ(s.info.further[1], 0xBB);
    EXPECT_EQ(s.inputs, (std::vector<std::string>{"Tray 1", "Tray 2"}));
    EXPECT_EQ(s.info.outputs, nullptr);
    EXPECT_EQ(s.options, (std::vector<std::string>{"Duplex"}));
    EXPECT_EQ(s.info.supplies, nullptr);

    /* A general block that ends right after the serial number. */
    wire g2;
    // With no bytes left in the block, both values of further must read 0xFF, which keeps a
    // missing value apart from a sent zero.
    g2.u8(1).u8(1).u32(1).str("n").str("r").str("s");
    wire shortg = entry_head();
    shortg.u16(static_cast<unsigned>(g2.b.size())).b += g2.b;
    shortg.u16(0).u16(0).u16(0).u16(0).u16(0);
    reply sg(1, 8, shortg.b);
    s = sg.run();
    EXPECT_EQ(s.info.further[0], 0xFF);
    EXPECT_EQ(s.info.further[1], 0xFF);

    /* Every cut of the reply is an error, not a read past its end. */
    for (size_t n = 0; n < full.b.size(); n++) {
        reply cut(1, 8, full.b.substr(0, n));
        EXPECT_EQ(cut.run().resp.kind, KS_RESP_ERROR) << n;
    }
}

TEST_F(ProcessResponse, PrinterEntryDiagnostics)
{
    wire heads;
    heads.u8(6);
    // One print head for each type whose printed name is checked below. The location 1 and the
    // text "hd" are the same throughout, so the table lines differ by type alone.
    const unsigned types[] = {7, 8, 13, 55, 61, 62};
    for (unsigned t : types) {
        wire h;
        h.u8(t).u8(1).str("hd");
        heads.u16(static_cast<unsigned>(h.b.size())).b += h.b;
    }
    wire g;
    g.u8(1).u8(0).u32(64).str("P").str("R").str("S");
    wire w = entry_head();
    w.u16(static_cast<unsigned>(g.b.size())).b += g.b;
    // Print heads are the fifth section, so four zero lengths have to stand in front of them.
    w.u16(0).u16(0).u16(0).u16(0).u16(static_cast<unsigned>(heads.b.size())).b += heads.b;
    reply r(1, 8, w.b);
    std::string out = capture_debug([&] { r.run(); }, KS_TRACE_PRINTER_ENTRY);
    const std::string rule = "+------------------------------------------------\n";
    // The first heading reads "PRINTER ENTRY: (data)", so a search with the line end right after
    // the colon skips it and finds the second heading. The position splits the output into the raw
    // dump and the decoded listing.
    size_t tail = out.find(rule + "|PRINTER ENTRY:\n");
    ASSERT_NE(tail, std::string::npos);
    const std::string head = rule + "|PRINTER ENTRY: (data)\n|\n" + hexdump(w.b) + "|\n";
    EXPECT_EQ(out.substr(0, tail), head);
    // The features word 0x0140 has two bits set and prints as two names, after the line with its
    // plain hex value.
    EXPECT_EQ(out.substr(tail), rule + "|PRINTER ENTRY:\n|\n| name: lp1\n| desc: Varda\n| community: public\n"
                                       "| community_write: private\n"
                                       "| Printer : Corvane Model 3120 Plus Printer\n"
                                       "| Adapter : HP JETDIRECT adapter\n| Features: 0140\n"
                                       "| Features:  LOCK_PANEL GET_STATUS\n"
                                       "+--- General Information ---\n"
                                       "| Color         : 1\n| Duplex        : 0\n| Memory        : 64\n"
                                       "| Name          : P\n| NPA Revision  : R\n| Serial number : S\n"
                                       "| Print Heads :\n|   ID    Location (Desc)   Type\n"
                                       "|   7:     1       hd     STANDARD_BLACK\n"
                                       "|   8:     1       hd     STANDARD_COLOR\n"
                                       "|   13:     1       hd     STANDARD_PHOTO\n"
                                       "|   55:     1       hd     HIGHCAP_BLACK\n"
                                       "|   61:     1       hd     HIGHCAP_PHOTO\n"
                                       "|   62:     1       hd     HIGHCAP_COLOR\n" +
                                       rule);
}

TEST_F(ProcessResponse, PanelPictures)
{
    wire f100;
    // The sizes are 2 rows by 4 columns, followed by the number of lines sent and the lines
    // themselves. "ab" is filled with blanks to the row width, giving "ab  wxyz". The lock state
    // and the number of lights come next.
    f100.u16(100).u16(0).u16(2).u16(4).u16(2).str("ab").str("wxyz").u16(KS_PANEL_LOCKED).u16(4);
    for (uint32_t blink : {0, 0, 1, 1})
        f100.u32(blink);
    // All blink words precede all lit words, so light i is made from two separate places. Unlit
    // gives 0 whatever the blink word says, lit gives 1, and lit with blink gives 2: the pairs
    // 0/0, 0/1, 1/1 and 1/0 become 0, 1, 2, 0.
    for (uint32_t lit : {0, 1, 1, 0})
        f100.u32(lit);
    reply r(2, 7, f100.b);
    seen s = r.run();
    ASSERT_EQ(s.resp.kind, KS_RESP_PANEL);
    EXPECT_EQ(s.screen, "ab  wxyz");
    EXPECT_EQ(s.resp.panel.lock_state, KS_PANEL_LOCKED);
    EXPECT_EQ(s.attributes, (std::vector<unsigned>{4, 0, 1, 2, 0}));

    wire empty;
    // With zero rows there is no line count, and the lock state follows the sizes directly. The
    // light count of 51 has no light words behind it, and attributes stays null.
    empty.u16(100).u16(0).u16(0).u16(9).u16(KS_PANEL_UNLOCKED).u16(51);
    reply e(2, 7, empty.b);
    s = e.run();
    EXPECT_EQ(s.resp.panel.screen, nullptr);
    EXPECT_EQ(s.resp.panel.lock_state, KS_PANEL_UNLOCKED);
    EXPECT_EQ(s.resp.panel.attributes, nullptr);

    /* Lines longer than the screen buffer are cut at its 255 characters. */
    wire wide;
    // Two rows of 200 make 400 characters. The first row fits whole and leaves room for 55
    // characters of the second.
    wide.u16(100).u16(0).u16(2).u16(200).u16(2).str(std::string(200, 'a')).str(std::string(200, 'b'));
    wide.u16(0).u16(0);
    reply wr(2, 7, wide.b);
    s = wr.run();
    EXPECT_EQ(s.screen, std::string(200, 'a') + std::string(55, 'b'));

    wire other;
    other.u16(1).u16(0).u16(1).u16(3).b += "XYZ";
    other.u8(0).b += "\x05\x06";
    reply o(2, 7, other.b);
    s = o.run();
    ASSERT_NE(s.resp.panel.screen, nullptr);
    // Formats other than 100 are not copied: the screen begins after the four size words, at
    // offset 8. Three characters and the marker byte put the attributes at offset 12.
    EXPECT_EQ(s.resp.panel.screen, reinterpret_cast<char *>(o.rec.data->data) + 8);
    EXPECT_EQ(s.resp.panel.attributes, o.rec.data->data + 12);
    wire marked;
    marked.u16(1).u16(0).u16(1).u16(3).b += "XYZ";
    // A marker of 1 instead of 0 means that no attributes are reported.
    marked.u8(1);
    reply m(2, 7, marked.b);
    EXPECT_EQ(m.run().resp.panel.attributes, nullptr);
    // Ten bytes hold the four words and two of the three screen characters, so the picture is
    // refused as a whole.
    reply cut(2, 7, other.b.substr(0, 10));
    EXPECT_EQ(cut.run().resp.kind, KS_RESP_ERROR);
}

TEST_F(ProcessResponse, PanelDiagnostics)
{
    wire f100;
    f100.u16(100).u16(0).u16(1).u16(2).u16(1).str("ok").u16(KS_PANEL_NO_LOCKING).u16(2);
    // Two blink words, then two lit words. The first light is lit and blinking, the second is lit
    // and steady, which gives the bytes 2 and 1 after the count 2 in the dump below.
    f100.u32(1).u32(0).u32(1).u32(1);
    reply r(2, 7, f100.b);
    std::string out = capture_debug([&] { r.run(); }, KS_TRACE_PANEL);
    size_t info = out.find("|\n| Panel Info \n");
    ASSERT_NE(info, std::string::npos);
    EXPECT_EQ(out.substr(info), "|\n| Panel Info \n|   format=100  rows=1   cols=2\n|\n| screen data\n"
                                + hexdump("ok") +
                                "|\n| Number of LED's : 2\n| Panel locking not supported\n"
                                "|\n| attribute data   len=3    index=34\n" +
                                hexdump("\x02\x02\x01") +
                                "|\n| LED information:            Number of LED's : 2\n|\n"
                                "|     LED #        State:\n"
                                "|     0             Blinking\n|     1             On\n");
}

/* The other formats show the screen and the bytes after the marker; a
 * picture too large to read still shows its sizes. */
TEST_F(ProcessResponse, PanelDiagnosticsOfOtherFormats)
{
    const std::string rule = "+" + std::string(48, '-') + "\n";
    wire other;
    other.u16(1).u16(0).u16(1).u16(3).b += "XYZ";
    other.u8(0).b += "\x05\x06";
    reply o(2, 7, other.b);
    std::string out = capture_debug([&] { o.run(); }, KS_TRACE_PANEL);
    size_t info = out.find("|\n| Panel Info \n");
    ASSERT_NE(info, std::string::npos);
    // The printed length 14 is that of the whole reply: eight bytes of sizes, three of screen, the
    // marker and two attributes. The index 11 is the offset of the marker, while the dump starts
    // behind it.
    EXPECT_EQ(out.substr(info), "|\n| Panel Info \n|   format=1  rows=1   cols=3\n|\n| screen data\n" +
                                    hexdump("XYZ") + "|\n| attribute data   len=14    index=11\n" +
                                    hexdump("\x05\x06") + rule);

    wire huge;
    // 400 by 250 asks for 100000 characters, and the reply ends after the sizes. The trace must
    // print no screen bytes, and both length and index stay at 8.
    huge.u16(1).u16(0).u16(400).u16(250);
    reply h(2, 7, huge.b);
    out = capture_debug([&] { h.run(); }, KS_TRACE_PANEL);
    info = out.find("|\n| Panel Info \n");
    ASSERT_NE(info, std::string::npos);
    EXPECT_EQ(out.substr(info), "|\n| Panel Info \n|   format=1  rows=400   cols=250\n|\n"
                                "| screen data\n|\n| attribute data   len=8    index=8\n" + rule);
}

TEST_F(ProcessResponse, StatusReplies)
{
    wire ext = wire().status(2);
    ext.u16(3).blk(1, 0, 0, 0).blk(2, 0, 0, 0, 1).u8(4).blk(3, 0, 0, 0);
    reply r(3, 4, ext.b);
    seen s = r.run();
    ASSERT_EQ(s.resp.kind, KS_RESP_STATUS);
    // The blocks arrive as 1, 2, 3 and are listed in reverse, so the latest one stands at the
    // head.
    EXPECT_EQ(s.blocks, (std::vector<unsigned>{3, 2, 1}));

    wire esc = wire().status(4);
    esc.u16(2).u16(2).u16(6).u16(2).u32(3).u32(8).u16(3).u16(2).u32(8).u32(8);
    reply e(3, 4, esc.b);
    s = e.run();
    ASSERT_EQ(s.rows.size(), 2u);
    // Unlike the extended blocks, escape rows keep their order: code 3 stays in the first row and
    // code 8 in the second.
    EXPECT_EQ(s.rows[0][ESCAPE_ALERT_CODE], 3u);
    EXPECT_EQ(s.rows[0][ESCAPE_ALERT_GROUP], 8u);
    EXPECT_EQ(s.rows[1][ESCAPE_ALERT_CODE], 8u);

    wire zero = wire().status(3);
    // A block size of zero could not move a reader forward, so it ends in an error response along
    // with the message.
    zero.u16(0);
    reply z(3, 4, zero.b);
    std::string out = capture_debug([&] { s = z.run(); }, 1);
    EXPECT_EQ(s.resp.kind, KS_RESP_ERROR);
    EXPECT_EQ(out, "| Ooops !! block size of zero - ignoring\n|\n");

    reply cut(3, 4, ext.b.substr(0, ext.b.size() - 2));
    EXPECT_EQ(cut.run().resp.kind, KS_RESP_ERROR);

    // The dump covers the whole reply, including the status header in front of the value 46, and
    // the decoded meaning follows it.
    wire cvn = wire().status(5);
    cvn.u16(46);
    reply c(3, 4, cvn.b);
    out = capture_debug([&] { c.run(); }, KS_STATUS_TRACE);
    EXPECT_EQ(out, "| process_response: CURRENT STATUS received:\n| Raw SNMP status packet : \n|\n"
                   + hexdump(cvn.b) + "|\n"
                   "| SNMP Status:\n|        Cover open \n|\n"
                   "+-----------------------------------------------\n");
}

TEST_F(ProcessResponse, TagValuesAreDecodedAndReleased)
{
    // The tag table is global, so the definitions are loaded before the first reply and unloaded
    // at the end for the sake of later tests.
    ASSERT_EQ(load_tags(tag_definition_stream(sample_tag_defs())), 0);
    reply r(4, 242, tag_hex("00 02 00 01 02 61 62 00 00 02 01 F4"));
    seen s = r.run();
    EXPECT_EQ(s.resp.kind, KS_RESP_TAG_VARS);
    EXPECT_EQ(s.tags, 2);
    // A count word of zero is a complete reply with an empty list, whereas the cut streams below
    // must give an error.
    reply none(5, 242, tag_hex("00 00"));
    s = none.run();
    EXPECT_EQ(s.resp.kind, KS_RESP_TAG_VARS);
    EXPECT_EQ(s.tags, 0);
    /* A stream that ends early is no list of values. */
    for (const char *cut : {"", "00", "00 02 00 01 02 61 62 00"}) {
        reply bad(4, 242, tag_hex(cut));
        s = bad.run();
        EXPECT_EQ(s.resp.kind, KS_RESP_ERROR) << cut;
        EXPECT_EQ(s.text, "Bad reply from server") << cut;
    }
    unload_tags();
}
