/*
 * Checks the byte-level layer of the management protocol: packing and unpacking the header,
 * cutting a command into datagrams, writing and reading single fields, and joining reply packets.
 * Expected bytes are written as hex text and compared with what the code under test produces.
 * Writers and readers both carry a position and a failed mark, so the codec tests look at these as
 * well as at the return value. The packet size is one setting for the whole process, and the tests
 * that change it in this process use a fixture that puts it back. Lists built by the reassembly
 * tests belong to the test, which frees them.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include "mgmt/mgmt.h"
#include "support/capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Turns text such as "ba 0b" into the bytes 0xBA 0x0B. %n stores how many characters were
// consumed, blanks included, so h can step to the next pair; it does not count in the result of
// sscanf, hence the comparison with 1. An empty string or the end of the text gives another result
// and ends the loop.
Bytes hex(const char *h)
{
    Bytes out;
    unsigned v;
    int n;
    while (sscanf(h, " %2x%n", &v, &n) == 1) {
        out.push_back(static_cast<unsigned char>(v));
        h += n;
    }
    return out;
}

// The whole struct is cleared first, so a test names just the fields its kind uses. The IP is held
// in network byte order, while udp is a plain host number: 9100 is 0x238C and goes out as 23 8c.
// For kind 1, port is a character such as '2', not the number 2.
PrinterAddress address(unsigned char kind, const char *ip, unsigned char port, uint16_t udp)
{
    PrinterAddress a;
    memset(&a, 0, sizeof a);
    a.kind = kind;
    inet_pton(AF_INET, ip, &a.ip);
    a.port = port;
    a.udp_port = udp;
    return a;
}

/* Every datagram of a command of `len` bytes (data bytes i % 251). */
std::vector<Bytes> split(size_t len, uint16_t cli_ident = 5)
{
    // 251 does not divide the data size of 1474, so a packet cut at a wrong offset shows wrong
    // bytes: the second packet must begin with 1474 % 251 = 219, not with 0 again.
    std::vector<unsigned char> data(len);
    for (size_t i = 0; i < len; i++)
        data[i] = static_cast<unsigned char>(i % 251);
    ks_header base{};
    base.magic = KS_MAGIC;
    base.cli_ident = cli_ident;
    base.command = 1;
    base.subcommand = 3;
    std::vector<Bytes> out;
    // The count follows the packet size in force at the time of the call. It is 1 for a command
    // without data, which still needs a datagram for its header.
    int count = ks_packet_count(len);
    // Room for the largest datagram, 17 + 1474 = 1491 bytes at the default size. The buffer is
    // reused for each packet, so the n bytes built are copied out before the next round.
    std::vector<unsigned char> buf(KS_HEADER_SIZE + static_cast<size_t>(ks_packet_size));
    for (int k = 0; k < count; k++) {
        size_t n = ks_build_packet(buf.data(), &base, data.data(), len, k);
        out.emplace_back(buf.begin(), buf.begin() + static_cast<long>(n));
    }
    return out;
}

// Restores the default packet size after each test, also when an ASSERT has ended the test early.
// Without it a small size set by one test would change the splits expected by the next.
class PacketSize : public ::testing::Test {
protected:
    void TearDown() override { ks_set_packet_size(KS_DEFAULT_PACKET_SIZE); }
};

} // namespace

TEST(KsHeader, EncodesBigEndianAndDecodesBack)
{
    ks_header h{};
    h.magic = KS_MAGIC;
    // Values with two different bytes are used so that swapped byte order shows. The 17 bytes are
    // magic (1), length, flags, sequence, cli_ident and srv_ident (2 each), reserved (4), command
    // and subcommand (1 each).
    h.length = 0x0BC3;
    h.flags = KS_FLAG_CONTINUE | KS_FLAG_ERROR;
    h.sequence = 0x0102;
    h.cli_ident = 0xFFFE;
    h.srv_ident = 0x0304;
    h.reserved[3] = 9;
    h.command = 6;
    h.subcommand = 240;
    unsigned char wire[KS_HEADER_SIZE];
    ks_header_encode(&h, wire);
    EXPECT_EQ(Bytes(wire, wire + KS_HEADER_SIZE),
              hex("ba 0b c3 00 18 01 02 ff fe 03 04 00 00 00 09 06 f0"));
    ks_header back{};
    ASSERT_EQ(ks_header_decode(wire, sizeof wire, &back), 0);
    EXPECT_EQ(back.length, 0x0BC3);
    EXPECT_EQ(back.flags, h.flags);
    EXPECT_EQ(back.cli_ident, 0xFFFE);
    EXPECT_EQ(back.subcommand, 240);
    // One byte less than a header is refused with -1.
    EXPECT_EQ(ks_header_decode(wire, KS_HEADER_SIZE - 1, &back), -1);
}

TEST_F(PacketSize, SplitsCommandsAtTheDataSize)
{
    ASSERT_EQ(ks_packet_size, 1474);
    // Each size is the 17-byte header plus the data in that packet. For 3000 bytes the data is cut
    // into 1474 + 1474 + 52, so the last datagram has 52 + 17 = 69 bytes; 1475 leaves a single
    // byte for the second one, which makes 18.
    struct {
        size_t len;
        std::vector<size_t> sizes;
    } cases[] = {
        {0, {17}},
        {1474, {1491}},
        {1475, {1491, 18}},
        {3000, {1491, 1491, 69}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        std::vector<Bytes> packets = split(c.len);
        ASSERT_EQ(packets.size(), c.sizes.size());
        // Runs on through all packets of the command, so the data must continue across each cut
        // without a gap or an overlap.
        size_t off = 0;
        for (size_t k = 0; k < packets.size(); k++) {
            const Bytes &p = packets[k];
            ASSERT_EQ(p.size(), c.sizes[k]);
            ks_header h{};
            ASSERT_EQ(ks_header_decode(p.data(), p.size(), &h), 0);
            // The length field gives the size of the whole command plus 11 in each packet, not the
            // size of that packet: 3000 + 11 = 3011 = 0x0BC3.
            EXPECT_EQ(h.length, c.len + 11);
            EXPECT_EQ(h.sequence, k);
            // CONTINUE marks each packet but the last, so a one-packet command has no flags at
            // all.
            EXPECT_EQ(h.flags, k + 1 < packets.size() ? KS_FLAG_CONTINUE : 0);
            for (size_t i = KS_HEADER_SIZE; i < p.size(); i++, off++)
                ASSERT_EQ(p[i], off % 251);
        }
        EXPECT_EQ(off, c.len);
    }
    /* The exact headers of the 3000-byte command 1/3 with cli_ident 5. */
    std::vector<Bytes> p = split(3000);
    EXPECT_EQ(Bytes(p[0].begin(), p[0].begin() + 17),
              hex("ba 0b c3 00 08 00 00 00 05 00 00 00 00 00 00 01 03"));
    EXPECT_EQ(Bytes(p[2].begin(), p[2].begin() + 17),
              hex("ba 0b c3 00 00 00 02 00 05 00 00 00 00 00 00 01 03"));
}

TEST_F(PacketSize, RefusesCommandsTooLongForTheHeaderOrTheAckFlags)
{
    // Two limits apply. At the default size the largest command takes 45 packets, and one byte
    // more is refused because of the length, not because of the packet count.
    EXPECT_EQ(ks_packet_count(KS_MAX_DATA), 45);
    EXPECT_EQ(ks_packet_count(KS_MAX_DATA + 1), 0);
    // The setting covers 26 bytes more than the data of a packet: 64 leaves 38 and 8192 leaves
    // 8166. With 38 bytes per packet the limit of 200 packets comes first, at 200 * 38 = 7600
    // bytes.
    ks_set_packet_size(64);
    EXPECT_EQ(ks_packet_size, 38);
    EXPECT_EQ(ks_packet_count(200 * 38), 200);
    EXPECT_EQ(ks_packet_count(200 * 38 + 1), 0);
    unsigned char buf[64];
    ks_header base{};
    // A refused command gives size 0 and its data is not read, which is why a null pointer will do
    // here.
    EXPECT_EQ(ks_build_packet(buf, &base, nullptr, 200 * 38 + 1, 0), 0u);
    ks_set_packet_size(8192);
    EXPECT_EQ(ks_packet_size, 8166);
}

TEST(PacketSizeDeath, OutOfRangeSettingEndsTheProcess)
{
    // The two values lie just outside the range. The call runs in a child process, so ending it
    // does not end the test run; dup2 sends stdout to stderr there because EXPECT_EXIT matches its
    // pattern against stderr alone.
    for (int size : {63, 8193})
        EXPECT_EXIT(
            {
                dup2(2, 1);
                ks_set_packet_size(size);
            },
            ::testing::ExitedWithCode(255), "^Kestrin packet size must be >= 64 and <= 8192\n$");
}

TEST(Codecs, WriteTheWireForms)
{
    // Each writer returns the number of bytes it wrote, which must agree with the bytes listed. A
    // string is a count byte, the characters and a NUL, so ten characters take 12 bytes. An
    // adapter is its kind and four IP bytes, followed by the port character for kind 1, a two-byte
    // UDP port for kind 2 and nothing for kind 3. The netl writer copies a value that is already
    // in network order, where the ulong writer converts a host number.
    struct {
        const char *name;
        int (*put)(ks_writer *);
        int result;
        const char *bytes;
    } cases[] = {
        {"empty string", [](ks_writer *w) { return ks_put_string(w, ""); }, 2, "00 00"},
        {"ten characters", [](ks_writer *w) { return ks_put_string(w, "0123456789"); }, 12,
         "0a 30 31 32 33 34 35 36 37 38 39 00"},
        {"word", [](ks_writer *w) { return ks_put_word(w, 0x238C); }, 2, "23 8c"},
        {"ulong", [](ks_writer *w) { return ks_put_ulong(w, 0x01020304); }, 4, "01 02 03 04"},
        {"netl as held", [](ks_writer *w) { return ks_put_netl(w, inet_addr("10.1.2.3")); }, 4,
         "0a 01 02 03"},
        {"kind 1",
         [](ks_writer *w) {
             PrinterAddress a = address(1, "10.1.2.3", '2', 0);
             return ks_put_adapter(w, &a);
         },
         6, "01 0a 01 02 03 32"},
        {"kind 2 port 9100",
         [](ks_writer *w) {
             PrinterAddress a = address(2, "10.1.2.3", 0, 9100);
             return ks_put_adapter(w, &a);
         },
         7, "02 0a 01 02 03 23 8c"},
        {"kind 3",
         [](ks_writer *w) {
             PrinterAddress a = address(3, "10.1.2.3", 0, 0);
             return ks_put_adapter(w, &a);
         },
         5, "03 0a 01 02 03"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char buf[32];
        ks_writer w;
        ks_writer_init(&w, buf, sizeof buf);
        EXPECT_EQ(c.put(&w), c.result);
        EXPECT_EQ(Bytes(buf, buf + w.pos), hex(c.bytes));
        EXPECT_EQ(w.failed, 0);
    }
}

TEST(Codecs, WritersRefuseWhatDoesNotFit)
{
    unsigned char buf[300];
    ks_writer w;
    ks_writer_init(&w, buf, sizeof buf);
    // The count is a single byte, so 255 characters are the most a string can have: 1 + 255 + 1 =
    // 257 bytes. With 256 the writer refuses before it stores anything, though the buffer has
    // room.
    std::string longest(255, 'x');
    EXPECT_EQ(ks_put_string(&w, longest.c_str()), 257);
    EXPECT_EQ(buf[0], 255);
    // A new init clears the failed mark and the position, so one writer can serve several cases.
    ks_writer_init(&w, buf, sizeof buf);
    std::string too_long(256, 'x');
    EXPECT_EQ(ks_put_string(&w, too_long.c_str()), -1);
    EXPECT_EQ(w.pos, 0u);
    EXPECT_EQ(w.failed, 1);

    /* A field that would pass the capacity writes nothing, and the writer stays failed. */
    ks_writer_init(&w, buf, 5);
    EXPECT_EQ(ks_put_ulong(&w, 1), 4);
    EXPECT_EQ(ks_put_word(&w, 1), -1);
    // One byte is still free here, since the ulong took 4 of 5. It is the failed mark left by the
    // word that refuses this write.
    EXPECT_EQ(ks_put_byte(&w, 1), -1);
    EXPECT_EQ(w.pos, 4u);
    PrinterAddress a = address(2, "10.1.2.3", 0, 9100);
    // Kind 2 needs 1 + 4 + 2 = 7 bytes. With room for 6 not even the kind byte is written, so no
    // half address is left behind.
    ks_writer_init(&w, buf, 6);
    EXPECT_EQ(ks_put_adapter(&w, &a), -1);
    EXPECT_EQ(w.pos, 0u);

    // An unknown kind behaves differently from a lack of room: the kind byte is already in the
    // buffer when the kind is refused, so the position ends at 1.
    a.kind = 7;
    ks_writer_init(&w, buf, sizeof buf);
    std::string out = capture_fd(1, [&] { EXPECT_EQ(ks_put_adapter(&w, &a), -1); });
    EXPECT_EQ(out, "UNKNOWN address type in ks_put_adapter\n");
    EXPECT_EQ(w.pos, 1u);
    EXPECT_EQ(buf[0], 7);
}

TEST(Codecs, ReadTheWireForms)
{
    // One input read from front to back, so a reader that consumes a wrong number of bytes also
    // upsets the reads after it. The results add up to 42 of the 43 bytes, and the last one, ff,
    // is left for the unknown kind.
    Bytes in = hex("0a 30 31 32 33 34 35 36 37 38 39 00  00 00  23 8c  01 02 03 04  0a 01 02 03"
                   "  02 7f 00 00 01 23 8c  01 0a 01 02 03 39  03 0a 01 02 03  ff");
    ks_reader r;
    ks_reader_init(&r, in.data(), in.size());
    const char *s;
    size_t len;
    EXPECT_EQ(ks_get_string(&r, &s, &len), 12);
    EXPECT_STREQ(s, "0123456789");
    EXPECT_EQ(len, 10u);
    // The string is not copied: the pointer leads into the input, just after the count byte, and
    // is valid only as long as the input is. The dup variant below returns memory that the caller
    // must free.
    EXPECT_EQ(s, reinterpret_cast<const char *>(in.data() + 1));
    char *dup;
    EXPECT_EQ(ks_get_dup_string(&r, &dup), 2);
    EXPECT_STREQ(dup, "");
    free(dup);
    uint16_t w;
    EXPECT_EQ(ks_get_word(&r, &w), 2);
    EXPECT_EQ(w, 9100);
    uint32_t u;
    EXPECT_EQ(ks_get_ulong(&r, &u), 4);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(ks_get_netl(&r, &u), 4);
    EXPECT_EQ(u, inet_addr("10.1.2.3"));
    PrinterAddress a{};
    EXPECT_EQ(ks_get_adapter(&r, &a), 7);
    EXPECT_EQ(a.kind, 2);
    EXPECT_EQ(a.ip.s_addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(a.udp_port, 9100);
    EXPECT_EQ(ks_get_adapter(&r, &a), 6);
    EXPECT_EQ(a.port, '9');
    EXPECT_EQ(ks_get_adapter(&r, &a), 5);
    EXPECT_EQ(a.kind, 3);
    EXPECT_EQ(ks_reader_left(&r), 1u);
    // An unknown kind returns 0 and stays unread, so one byte is still left afterwards.
    std::string out = capture_fd(1, [&] { EXPECT_EQ(ks_get_adapter(&r, &a), 0); });
    EXPECT_EQ(out, "UNKNOWN address type in ks_get_adapter\n");
    EXPECT_EQ(ks_reader_left(&r), 1u);
}

TEST(Codecs, RefusedPortCharacterConsumesNothing)
{
    for (unsigned char port : {'1', '2', '9', '3', '0'}) {
        Bytes in = hex("01 0a 01 02 03");
        in.push_back(port);
        ks_reader r;
        ks_reader_init(&r, in.data(), in.size());
        PrinterAddress a{};
        // Kind 1 accepts the port characters '1', '2' and '9' only. For another character the
        // position goes back to 0 and the failed mark stays clear, although a.port has already
        // been set. A caller therefore has to go by the return value.
        bool good = port == '1' || port == '2' || port == '9';
        EXPECT_EQ(ks_get_adapter(&r, &a), good ? 6 : 0) << port;
        EXPECT_EQ(r.pos, good ? 6u : 0u);
        EXPECT_EQ(a.port, port);
        EXPECT_EQ(r.failed, 0);
    }
}

TEST(Codecs, ShortOrMalformedInputFailsWithoutReadingPastIt)
{
    struct {
        const char *name;
        const char *bytes;
        int (*get)(ks_reader *);
    } cases[] = {
        {"word", "01", [](ks_reader *r) { uint16_t v; return ks_get_word(r, &v); }},
        {"ulong", "01 02 03", [](ks_reader *r) { uint32_t v; return ks_get_ulong(r, &v); }},
        {"netl", "", [](ks_reader *r) { uint32_t v; return ks_get_netl(r, &v); }},
        {"string cut", "05 41 42 43", [](ks_reader *r) { const char *s; return ks_get_string(r, &s); }},
        {"string without its NUL", "02 41 42 43",
         [](ks_reader *r) { const char *s; return ks_get_string(r, &s); }},
        {"dup string cut", "03 41 42 43",
         [](ks_reader *r) {
             // The pointer goes to free even though the read fails, so ks_get_dup_string has to
             // set it on failure too.
             char *s;
             int n = ks_get_dup_string(r, &s);
             free(s);
             return n;
         }},
        {"no length byte", "", [](ks_reader *r) { const char *s; return ks_get_string(r, &s); }},
        {"kind 2 cut", "02 0a 01 02 03 23",
         [](ks_reader *r) { PrinterAddress a; return ks_get_adapter(r, &a); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes in = hex(c.bytes);
        /* A copy of exactly the input's size, so ASan sees any read past it. */
        std::vector<unsigned char> exact(in);
        ks_reader r;
        // Empty input is handed over as a null pointer with size 0, which the reader must accept.
        ks_reader_init(&r, exact.empty() ? nullptr : exact.data(), exact.size());
        EXPECT_EQ(c.get(&r), 0);
        EXPECT_EQ(r.failed, 1);
        // After a failure the position has not moved, yet nothing counts as left, so a loop that
        // runs while bytes are left comes to an end.
        EXPECT_EQ(r.pos, 0u);
        EXPECT_EQ(ks_reader_left(&r), 0u);
    }
}

TEST(Codecs, DupStringCopiesExactlyTheCountedCharacters)
{
    /* The NUL is where the count says; a NUL inside only ends the text early. */
    Bytes in = hex("03 41 00 43 00 01");
    ks_reader r;
    ks_reader_init(&r, in.data(), in.size());
    char *s;
    size_t len;
    EXPECT_EQ(ks_get_dup_string(&r, &s, &len), 5);
    EXPECT_EQ(len, 3u);
    // Four characters are compared by length, because a comparison as C strings would stop at the
    // NUL after "A" and miss the rest.
    EXPECT_EQ(std::string(s, 4), std::string("A\0C\0", 4));
    free(s);
    uint8_t b;
    EXPECT_EQ(ks_get_byte(&r, &b), 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(ks_get_byte(&r, &b), 0);
    EXPECT_EQ(r.failed, 1);
}

TEST(Reassembly, JoinsBlocksInSequenceOrder)
{
    // A list starts as a null pointer, and add_data changes it through its address. New blocks go
    // in front, so after these three calls the head is sequence 1, the last one added.
    ks_data_blk *list = nullptr;
    ASSERT_EQ(add_data(&list, "cc", 2, 2), 1);
    ASSERT_EQ(add_data(&list, "a", 1, 0), 1);
    ASSERT_EQ(add_data(&list, "bbb", 3, 1), 1);
    EXPECT_EQ(list->sequence, 1);
    EXPECT_EQ(find_data(list, 2)->length, 2u);
    EXPECT_EQ(find_data(list, 3), nullptr);
    uint32_t total;
    int count;
    compute_data(list, &total, &count);
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(count, 3);
    // On success the list is replaced by a single block with sequence 0 that holds the 1 + 3 + 2 =
    // 6 bytes in order.
    ASSERT_EQ(combine_data(&list), 1);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(list->sequence, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(list->data), list->length), "abbbcc");
    free_data(list);
}

TEST(Reassembly, PacketThatCameTwiceCountsOnce)
{
    ks_data_blk *list = nullptr;
    add_data(&list, "bb", 2, 1);
    add_data(&list, "a", 1, 0);
    // The copy that came last is the one used, so the result has "BB" and not "bb".
    add_data(&list, "BB", 2, 1);
    add_data(&list, "c", 1, 2);
    ASSERT_EQ(combine_data(&list), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(list->data), list->length), "aBBc");
    free_data(list);
    list = nullptr;

    /* A repeat does not stand in for a missing packet. */
    add_data(&list, "a", 1, 0);
    // Three blocks with 2 as the highest sequence look complete by number alone. Only a search for
    // each sequence shows that 1 is missing.
    add_data(&list, "a", 1, 0);
    add_data(&list, "c", 1, 2);
    std::string out = capture_fd(1, [&] { EXPECT_EQ(combine_data(&list), 0); });
    EXPECT_EQ(out, "Missing packet from response");
    free_data(list);
}

TEST(Reassembly, MissingSequenceFailsAndKeepsTheBlocks)
{
    ks_data_blk *list = nullptr;
    add_data(&list, "cc", 2, 2);
    add_data(&list, "a", 1, 0);
    // A failed join leaves the list as it was, head included, so the caller still owns the blocks
    // and has to free them.
    ks_data_blk *before = list;
    std::string out = capture_fd(1, [&] { EXPECT_EQ(combine_data(&list), 0); });
    EXPECT_EQ(out, "Missing packet from response");
    EXPECT_EQ(list, before);
    EXPECT_EQ(list->next->sequence, 2);
    free_data(list);
}

TEST(Reassembly, PacketsWithoutDataJoinIntoAnEmptyBlock)
{
    ks_data_blk *list = nullptr;
    // A packet without data still takes its place in the sequence. The joined block then has
    // length 0 and a null data pointer, which users of the result must allow for.
    add_data(&list, nullptr, 0, 1);
    add_data(&list, nullptr, 0, 0);
    EXPECT_EQ(list->data, nullptr);
    ASSERT_EQ(combine_data(&list), 1);
    EXPECT_EQ(list->length, 0u);
    EXPECT_EQ(list->data, nullptr);
    EXPECT_EQ(list->next, nullptr);
    free_data(list);
}
