/* Decoding of complete replies into what their callbacks receive. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/common.h"
#include "ks_wire.h"
#include "mgmt/ks_response.h"
#include "support/capture.h"

namespace {

using Check = std::function<void(ks_response *)>;

void call_check(ks_response *r, void *arg) { (*static_cast<Check *>(arg))(r); }

ks_active *raw_seen;
int raw_calls;
void raw_callback(ks_active *record)
{
    raw_seen = record;
    raw_calls++;
}

/* A complete reply record as the receive path hands it on. */
struct Reply {
    std::vector<unsigned char> bytes;
    ks_data_blk block;
    ks_active record;

    Reply(uint8_t command, uint8_t subcommand, const std::string &data, uint16_t flags = 0)
        : bytes(data.begin(), data.end())
    {
        memset(&block, 0, sizeof block);
        memset(&record, 0, sizeof record);
        block.length = static_cast<uint32_t>(bytes.size());
        block.data = bytes.empty() ? nullptr : bytes.data();
        record.command = command;
        record.subcommand = subcommand;
        record.flags = flags;
        record.cli_ident = 42;
        record.data = &block;
    }

    /* Decode for a response callback; `check` sees the response. */
    int decode(Check check)
    {
        int calls = 0;
        Check counted = [&](ks_response *r) {
            calls++;
            check(r);
        };
        record.callback = {nullptr, call_check};
        record.callback_arg = &counted;
        process_response(&record);
        return calls;
    }

    void decode_raw()
    {
        raw_seen = nullptr;
        raw_calls = 0;
        record.callback = {raw_callback, nullptr};
        process_response(&record);
    }
};

TEST(ProcessResponse, RawRepliesGoToTheirCallbackAsTheRecord)
{
    struct {
        int command, subcommand;
        bool null;
    } cases[] = {{1, 9, false}, {5, 2, false}, {6, 1, false}, {6, 3, false}, {6, 7, false},
                 {1, 1, true}};
    for (auto &c : cases) {
        Reply r(c.command, c.subcommand, "xyz", KS_FLAG_ERROR);
        int before = outstanding_ksp_commands;
        r.decode_raw();
        EXPECT_EQ(raw_calls, 1);
        EXPECT_EQ(raw_seen, c.null ? nullptr : &r.record) << c.command << "/" << c.subcommand;
        EXPECT_EQ(outstanding_ksp_commands, before - 1);
    }
    /* A response callback given a raw reply, and a raw one given a decoded
     * reply, get their failure values. */
    Reply raw_kind(6, 3, "v1");
    EXPECT_EQ(raw_kind.decode([](ks_response *r) {
        EXPECT_EQ(r->kind, KS_RESP_ERROR);
        EXPECT_EQ(r->error.code, 0);
    }),
              1);
    Reply decoded(1, 4, "");
    decoded.decode_raw();
    EXPECT_EQ(raw_calls, 1);
    EXPECT_EQ(raw_seen, nullptr);
}

TEST(ProcessResponse, ErrorRepliesCarryTheServersCodeAndText)
{
    Reply r(1, 8, wire_bytes({0, 7}) + wire_str("failed"), KS_FLAG_ERROR);
    int before = outstanding_ksp_commands;
    EXPECT_EQ(r.decode([](ks_response *resp) {
        EXPECT_EQ(resp->kind, KS_RESP_ERROR);
        EXPECT_EQ(resp->error.code, 7);
        EXPECT_STREQ(resp->error.text, "failed");
    }),
              1);
    EXPECT_EQ(outstanding_ksp_commands, before - 1);
    Reply shorter(1, 3, wire_bytes({0}), KS_FLAG_ERROR);
    shorter.decode([](ks_response *resp) {
        EXPECT_EQ(resp->kind, KS_RESP_ERROR);
        EXPECT_STREQ(resp->error.text, "");
    });
}

TEST(ProcessResponse, AcknowledgementsAndRawData)
{
    struct {
        int command, subcommand, kind, code;
    } cases[] = {{1, 4, KS_RESP_ACK, 1},   {1, 10, KS_RESP_ACK, 13}, {2, 2, KS_RESP_ACK, 2},
                 {2, 3, KS_RESP_ACK, 3},   {2, 6, KS_RESP_ACK, 4},   {4, 2, KS_RESP_ACK, 7},
                 {4, 4, KS_RESP_ACK, 8},   {4, 241, KS_RESP_ACK, 6}, {5, 1, KS_RESP_ACK, 10},
                 {5, 241, KS_RESP_ACK, 9}, {6, 2, KS_RESP_ACK, 11},  {7, 1, KS_RESP_ACK, 14},
                 {8, 1, KS_RESP_ACK, 15},  {1, 3, KS_RESP_OK, 0},    {9, 9, KS_RESP_OK, 0}};
    for (auto &c : cases) {
        Reply r(c.command, c.subcommand, "");
        r.decode([&](ks_response *resp) {
            EXPECT_EQ(resp->kind, c.kind) << c.command << "/" << c.subcommand;
            if (c.kind == KS_RESP_ACK) {
                EXPECT_EQ(resp->ack.code, c.code);
            }
        });
    }
    Reply printer_raw(4, 3, wire_bytes({0x12, 0x34, 0xAB}));
    printer_raw.decode([&](ks_response *resp) {
        EXPECT_EQ(resp->kind, KS_RESP_RAW);
        EXPECT_EQ(resp->raw.code, 0x1234);
        EXPECT_EQ(resp->raw.data, printer_raw.bytes.data() + 2);
    });
    Reply adapter_raw(5, 3, std::string(300, 'v'));
    adapter_raw.decode([&](ks_response *resp) {
        EXPECT_EQ(resp->kind, KS_RESP_RAW);
        EXPECT_EQ(resp->raw.code, 300);
        EXPECT_EQ(resp->raw.data, adapter_raw.bytes.data());
    });
    Reply old(3, 1, wire_word(5) + wire_word(0x1000));
    old.decode([](ks_response *resp) {
        EXPECT_EQ(resp->kind, KS_RESP_OLD_STATUS);
        EXPECT_EQ(resp->old_status[0], 5);
        EXPECT_EQ(resp->old_status[1], 0x1000);
    });
}

TEST(ProcessResponse, UnregisterRepliesRemoveAKeptSession)
{
    for (int sub : {5, 6}) {
        int command = sub == 5 ? 2 : 3;
        ASSERT_NE(cli_mk_session(42, KS_SESSION_KEEP, {nullptr, call_check}, nullptr), nullptr);
        Reply r(command, sub, "");
        r.decode([](ks_response *resp) { EXPECT_EQ(resp->kind, KS_RESP_ACK); });
        EXPECT_EQ(cli_session(42), nullptr);
    }
}

std::string entry_head(const std::string &tail_after_g)
{
    return wire_addr1(10, 0, 0, 9, '9') + wire_str("lp") + wire_str("Laser 9") +
           wire_str("public") + wire_word(2001) + wire_word(3) + wire_word(0x0140) +
           wire_str("private") + tail_after_g;
}

/* A general information block of the given length: color 1, duplex 0,
 * memory 4096, three strings, then `more`. */
std::string general(size_t g, const std::string &more = "")
{
    std::string body = wire_u8(1) + wire_u8(0) + wire_ulong(4096) + wire_str("n") +
                       wire_str("r2") + wire_str("SN1") + more;
    body.resize(g, '\x77');
    return wire_word(static_cast<unsigned>(g)) + body;
}

TEST(ProcessResponse, PrinterEntryAndItsGeneralInformation)
{
    Reply bare(1, 8, entry_head(wire_word(0) + "trailing bytes"));
    bare.decode([](ks_response *resp) {
        ASSERT_EQ(resp->kind, KS_RESP_PRINTER_ENTRY);
        const PrinterEntry &e = resp->entry;
        EXPECT_EQ(e.address.kind, 1);
        EXPECT_EQ(e.address.port, '9');
        EXPECT_STREQ(e.name, "lp");
        EXPECT_STREQ(e.desc, "Laser 9");
        EXPECT_STREQ(e.community, "public");
        EXPECT_STREQ(e.community_write, "private");
        EXPECT_EQ(e.printer_type, 2001);
        EXPECT_EQ(e.adapter_type, 3);
        EXPECT_EQ(e.features, 0x0140);
        EXPECT_EQ(e.general_info, nullptr);
    });

    /* The block ends right after the serial number: the two further bytes
     * read 0xFF; sections of length 0 give no arrays. */
    size_t fields = 6 + 3 + 4 + 5;
    std::string empty_sections = wire_word(0) + wire_word(0) + wire_word(0) + wire_word(0) +
                                 wire_word(0);
    Reply tight(1, 8, entry_head(general(fields) + empty_sections));
    tight.decode([](ks_response *resp) {
        const GeneralInfo *g = resp->entry.general_info;
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->color, 1);
        EXPECT_EQ(g->memory, 4096u);
        EXPECT_STREQ(g->serial_number, "SN1");
        EXPECT_EQ(g->extra1, 0xFF);
        EXPECT_EQ(g->extra2, 0xFF);
        EXPECT_EQ(g->inputs, nullptr);
        EXPECT_EQ(g->print_heads, nullptr);
    });

    /* A longer block: the further bytes are read and decoding resumes G
     * bytes on; an entry longer than its fields is skipped to its end. */
    std::string input = wire_u8(9) + wire_u8(2) + wire_u8(8) + wire_u8(7) + wire_word(250) +
                        wire_str("Tray 2") + wire_u8(6) + "pad";
    std::string inputs = wire_u8(1) + wire_word(static_cast<unsigned>(input.size())) + input;
    std::string option = wire_str("Duplexer");
    std::string options = wire_u8(1) + wire_word(static_cast<unsigned>(option.size())) + option;
    std::string heads = wire_u8(6);
    for (int t : {7, 8, 13, 55, 61, 62}) {
        std::string h = wire_u8(t) + wire_u8(1) + wire_str("head");
        heads += wire_word(static_cast<unsigned>(h.size())) + h;
    }
    std::string sections = wire_word(static_cast<unsigned>(inputs.size())) + inputs +
                           wire_word(0) + wire_word(static_cast<unsigned>(options.size())) +
                           options + wire_word(0) +
                           wire_word(static_cast<unsigned>(heads.size())) + heads;
    Reply full(1, 8, entry_head(general(fields + 10, wire_bytes({0x11, 0x22})) + sections));
    std::string trace = capture_debug(
        [&] {
            full.decode([](ks_response *resp) {
                const GeneralInfo *g = resp->entry.general_info;
                ASSERT_NE(g, nullptr);
                EXPECT_EQ(g->extra1, 0x11);
                EXPECT_EQ(g->extra2, 0x22);
                ASSERT_NE(g->inputs, nullptr);
                ASSERT_EQ(g->inputs->count, 1);
                EXPECT_EQ(g->inputs->entry[0]->number, 2);
                EXPECT_EQ(g->inputs->entry[0]->capacity, 250);
                EXPECT_STREQ(g->inputs->entry[0]->name, "Tray 2");
                EXPECT_EQ(g->inputs->entry[0]->byte5, 6);
                EXPECT_EQ(g->outputs, nullptr);
                ASSERT_NE(g->options, nullptr);
                EXPECT_STREQ(g->options->entry[0], "Duplexer");
                ASSERT_NE(g->print_heads, nullptr);
                EXPECT_EQ(g->print_heads->count, 6);
            });
        },
        KS_TRACE_ENTRY);
    const char *texts[] = {"STANDARD_BLACK", "STANDARD_COLOR", "STANDARD_PHOTO",
                           "HIGHCAP_BLACK",  "HIGHCAP_PHOTO",  "HIGHCAP_COLOR"};
    int types[] = {7, 8, 13, 55, 61, 62};
    for (int i = 0; i < 6; i++)
        EXPECT_NE(trace.find("|   " + std::to_string(types[i]) + ":     1       head     " +
                             texts[i] + "\n"),
                  std::string::npos)
            << texts[i];
    EXPECT_NE(trace.find("| Inputs :\n|     2: Tray 2 (capacity=250)\n"), std::string::npos);
    EXPECT_NE(trace.find("| Serial number : SN1\n"), std::string::npos);
    EXPECT_EQ(general_info.inputs, nullptr); /* released after the callback */

    /* Lengths that run past the reply fail the entry. */
    Reply cut(1, 8, entry_head(wire_word(200) + "short"));
    cut.decode([](ks_response *resp) { EXPECT_EQ(resp->kind, KS_RESP_ERROR); });
}

std::string panel100(unsigned rows, unsigned cols, const std::vector<std::string> &lines,
                     const std::string &after)
{
    std::string s = wire_word(100) + wire_word(0) + wire_word(rows) + wire_word(cols);
    if (rows * cols != 0) {
        s += wire_word(static_cast<unsigned>(lines.size()));
        for (auto &l : lines)
            s += wire_str(l);
    }
    return s + after;
}

TEST(ProcessResponse, PanelPicture)
{
    Reply lines(2, 7, panel100(2, 4, {"ab", "wxyz"}, wire_word(4) + wire_word(0)));
    lines.decode([](ks_response *resp) {
        ASSERT_EQ(resp->kind, KS_RESP_PANEL);
        EXPECT_STREQ(resp->panel.screen, "ab  wxyz");
        EXPECT_EQ(resp->panel.lock_state, 4);
        EXPECT_EQ(resp->panel.attributes, nullptr);
    });
    std::string leds = wire_word(3) + wire_word(4);
    for (uint32_t v : {0u, 0u, 1u, 1u})
        leds += wire_ulong(v); /* blinking */
    for (uint32_t v : {0u, 1u, 1u, 0u})
        leds += wire_ulong(v); /* lit */
    Reply empty(2, 7, panel100(0, 4, {}, leds));
    std::string trace = capture_debug(
        [&] {
            empty.decode([](ks_response *resp) {
                EXPECT_EQ(resp->panel.screen, nullptr);
                EXPECT_EQ(resp->panel.lock_state, 3);
                ASSERT_NE(resp->panel.attributes, nullptr);
                EXPECT_EQ(std::string(reinterpret_cast<char *>(resp->panel.attributes), 5),
                          wire_bytes({4, 0, 1, 2, 0}));
            });
        },
        KS_TRACE_PANEL);
    EXPECT_NE(trace.find("| Panel is currently unlocked\n"), std::string::npos);
    EXPECT_NE(trace.find("|     3             Blinking\n"), std::string::npos);
    Reply many(2, 7, panel100(1, 1, {"x"}, wire_word(0) + wire_word(51)));
    many.decode([](ks_response *resp) { EXPECT_EQ(resp->panel.attributes, nullptr); });

    /* A screen larger than 255 cells keeps its first 255. */
    Reply big(2, 7, panel100(20, 20, {std::string(20, 'a'), std::string(255, 'b')},
                             wire_word(0) + wire_word(0)));
    big.decode([](ks_response *resp) {
        ASSERT_NE(resp->panel.screen, nullptr);
        EXPECT_EQ(std::string(resp->panel.screen), std::string(20, 'a') + std::string(235, 'b'));
    });

    /* Other formats point into the reply; a marker of 1 means no attributes. */
    std::string other = wire_word(1) + wire_word(0) + wire_word(1) + wire_word(3) + "abc";
    Reply marked(2, 7, other + wire_u8(1));
    marked.decode([&](ks_response *resp) {
        EXPECT_EQ(resp->panel.screen, reinterpret_cast<char *>(marked.bytes.data() + 8));
        EXPECT_EQ(resp->panel.attributes, nullptr);
    });
    Reply attrs(2, 7, other + wire_u8(0) + "AT");
    attrs.decode([&](ks_response *resp) {
        EXPECT_EQ(resp->panel.attributes, attrs.bytes.data() + 12);
        EXPECT_EQ(resp->panel.attributes_length, 2u);
    });
    Reply cut(2, 7, wire_word(1) + wire_word(0) + wire_word(10) + wire_word(10) + "abc");
    cut.decode([](ks_response *resp) { EXPECT_EQ(resp->kind, KS_RESP_ERROR); });
}

TEST(ProcessResponse, PrinterStatus)
{
    std::string blocks = wire_u8(2) + wire_word(0) + wire_word(3);
    for (int id = 1; id <= 3; id++)
        blocks += wire_bytes({1, 2, id, 4, 1, 0x50 + id});
    Reply ext(3, 4, blocks);
    ext.decode([](ks_response *resp) {
        ASSERT_EQ(resp->kind, KS_RESP_STATUS);
        const ExtStatusBlock *b = resp->status.blocks;
        for (int id = 3; id >= 1; id--, b = b->next) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->id, id);
            EXPECT_EQ(b->value.byte, 0x50 + id);
        }
        EXPECT_EQ(b, nullptr);
    });
    Reply none(3, 4, wire_u8(3) + wire_word(0) + wire_word(0));
    std::string trace = capture_debug([&] {
        none.decode([](ks_response *resp) { EXPECT_EQ(resp->kind, KS_RESP_ERROR); });
    });
    EXPECT_EQ(trace, "| Ooops !! block size of zero - ignoring\n|\n");

    std::string table = wire_u8(4) + wire_word(0) + wire_word(2) + wire_word(2) + wire_word(6) +
                        wire_word(2) + wire_ulong(3) + wire_ulong(8) + wire_word(3) +
                        wire_word(2) + wire_ulong(8) + wire_ulong(8);
    Reply rows(3, 4, table);
    rows.decode([](ks_response *resp) {
        const EscapeStatusRow *r = resp->status.rows;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->column[ESCAPE_ALERT_CODE], 3u);
        EXPECT_EQ(r->column[ESCAPE_ALERT_GROUP], 8u);
        ASSERT_NE(r->next, nullptr);
        EXPECT_EQ(r->next->column[ESCAPE_ALERT_CODE], 8u);
        EXPECT_EQ(r->next->column[ESCAPE_ALERT_GROUP], 8u);
    });
    for (int type : {0, 7}) {
        Reply bare(3, 4, wire_u8(type) + wire_word(0x800));
        bare.decode([&](ks_response *resp) {
            EXPECT_EQ(resp->kind, KS_RESP_STATUS);
            EXPECT_EQ(resp->status.type, type);
            EXPECT_EQ(resp->status.flags, 0x800);
        });
    }
}

TEST(ProcessResponse, TagValuesWithoutDataGiveAnEmptyList)
{
    Reply r(4, 242, "");
    EXPECT_EQ(r.decode([](ks_response *resp) {
        EXPECT_EQ(resp->kind, KS_RESP_TAG_VARS);
        EXPECT_EQ(resp->tags, nullptr);
    }),
              1);
}

} // namespace
