/* Writers of tiny image and document files. */
#include "image_files.h"

#include <cstdint>
#include <vector>

namespace images {

namespace {

// Each builder puts a whole file together as a byte string in memory and returns it. The be and le
// helpers turn numbers into fixed-width bytes, high or low byte first, and the 16-bit ones expect
// a value that fits. Pieces that contain zero bytes are made with an explicit length, since a
// plain literal would end at the first zero. Lengths, checksums and offsets have to agree with the
// bytes around them, so a changed field usually means changing its count as well.
std::string be16(unsigned v) { return {char(v >> 8), char(v & 0xff)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }
std::string le16(unsigned v) { return {char(v & 0xff), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

uint32_t crc32(const std::string &data)
{
    uint32_t c = 0xffffffffu;
    for (unsigned char b : data) {
        c ^= b;
        // Bit by bit, low bit first: 0u - (c & 1) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return c ^ 0xffffffffu;
}

// For the PNG's raw bytes 00 FF 00 00, a ends at 256 and b at 769, giving 0x03010100.
uint32_t adler32(const std::string &data)
{
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// The length counts data alone, while the CRC covers type and data. IEND thus has length 0 but
// still a CRC over its four letters.
std::string png_chunk(const std::string &type, const std::string &data)
{
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

} // namespace

std::string jpeg_file()
{
    std::string f = "\xff\xd8";                                 /* SOI */
    f += std::string("\xff\xe0", 2) + be16(16) + std::string("JFIF\0\x01\x01\0", 8) + be16(1) +
         be16(1) + std::string("\0\0", 2);                      /* APP0 */
    // A segment length includes its own two bytes: 2 + 1 table number + 64 entries = 67.
    f += std::string("\xff\xdb", 2) + be16(67) + std::string(1, '\0') + std::string(64, '\x01');
    f += std::string("\xff\xc0", 2) + be16(11) + std::string("\x08", 1) + be16(8) + be16(8) +
         std::string("\x01\x01\x11\x00", 4);                    /* SOF0: 8x8, one component */
    /* one code of length 1 in each table: DC category 0, AC end of block */
    std::string counts(16, '\0');
    // One code of one bit, so a single 0 bit selects the only symbol; the length 20 is 2 + 1 + 16
    // + 1.
    counts[0] = 1;
    f += std::string("\xff\xc4", 2) + be16(20) + std::string(1, '\x00') + counts +
         std::string(1, '\x00');
    f += std::string("\xff\xc4", 2) + be16(20) + std::string(1, '\x10') + counts +
         std::string(1, '\x00');
    f += std::string("\xff\xda", 2) + be16(8) + std::string("\x01\x01\x00\x00\x3f\x00", 6);
    f += "\x3f";                                                /* bits 0, 0, then 1s */
    f += "\xff\xd9";                                            /* EOI */
    return f;
}

std::string tiff_file(bool big_endian)
{
    auto u16 = [&](unsigned v) { return big_endian ? be16(v) : le16(v); };
    auto u32 = [&](uint32_t v) { return big_endian ? be32(v) : le32(v); };
    struct Entry {
        // Tags stand in ascending order, as TIFF requires. The 0 for tag 273, the strip offset, is
        // replaced in the loop.
        unsigned tag, type;
        uint32_t value;
    } entries[] = {
        {256, 3, 1}, {257, 3, 1}, {258, 3, 1}, {259, 3, 1}, {262, 3, 0},
        {273, 4, 0}, {278, 3, 1}, {279, 4, 1},
    };
    const uint32_t count = sizeof entries / sizeof entries[0];
    // Header 8, entry count 2, eight entries of 12 and the next-directory offset 4 put the pixel
    // byte at 110.
    const uint32_t data_at = 8 + 2 + 12 * count + 4;
    std::string f = big_endian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    f += u32(8) + u16(count);
    for (const Entry &e : entries) {
        uint32_t v = e.tag == 273 ? data_at : e.value;
        f += u16(e.tag) + u16(e.type) + u32(1);
        /* a short value stands in the first two bytes of its field */
        f += e.type == 3 ? u16(v) + u16(0) : u32(v);
    }
    f += u32(0);
    f += std::string(1, '\0'); /* one white pixel, padded to a byte */
    return f;
}

std::string png_file()
{
    std::string ihdr = be32(1) + be32(1) + std::string("\x08\x02\x00\x00\x00", 5);
    std::string raw = std::string("\0\xff\x00\x00", 4); /* filter 0, one red pixel */
    // One final stored block: the length 4 goes out as 04 00 and its complement as FB FF. The
    // Adler sum covers the raw bytes, not the block header.
    std::string z = std::string("\x78\x01", 2) + std::string(1, '\x01') + le16(raw.size()) +
                    le16(~raw.size() & 0xffff) + raw + be32(adler32(raw));
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", z) +
           png_chunk("IEND", "");
}

std::string pcx_file()
{
    std::string h = std::string("\x0a\x05\x01\x08", 4);
    h += le16(0) + le16(0) + le16(0) + le16(0); /* a 1x1 window */
    h += le16(72) + le16(72) + std::string(48, '\0') + std::string(1, '\0');
    h += std::string(1, '\x01') + le16(2) + le16(1) + le16(0) + le16(0);
    // The fields so far take 74 bytes, so 54 zeros fill the fixed 128-byte header.
    h += std::string(128 - h.size(), '\0');
    std::string palette = std::string(1, '\x0c') + std::string(768, '\0');
    // Bytes below 0xC0 stand for themselves in PCX run coding, so two zeros make the two-byte scan
    // line.
    return h + std::string("\x00\x00", 2) + palette;
}

std::string pdf_file()
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>",
    };
    std::string f = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
        // Taken before the object is appended, so it points at the object's number; the first is
        // 9, the length of the header line.
        offsets.push_back(f.size());
        f += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = f.size();
    f += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        std::string n = std::to_string(off);
        // Ten digits, zero-padded, keep each row at the 20 bytes a reader uses to step through the
        // table.
        f += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    f += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n";
    f += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return f;
}

} // namespace images
