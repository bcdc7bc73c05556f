/* The detector on files and pipes, and the bounded copy. */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "sniff/sniff.h"
#include "support/capture.h"

namespace {

/* A descriptor on an unnamed file holding bytes, read from its start. */
int data_fd(const std::string &bytes)
{
    int fd = memfd_create("sniff", 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Writing left the offset at the end; without the step back the detector would see empty data.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// The explicit size keeps NUL bytes, which the constructor from a plain C string would stop at.
std::string b(const char *s, size_t n) { return std::string(s, n); }

// What one call of the detector leaves behind: its result, its lines on descriptor 2, the bytes
// handed back and the offset where reading stopped.
struct Detected {
    sniff_result result;
    std::string verbose;
    std::string kept;
    off_t position;
};

Detected detect(const std::string &bytes)
{
    int fd = data_fd(bytes);
    Detected d;
    // A filled string shows that the call replaces the old text: the empty-data row expects
    // nothing here, not this word.
    d.kept = "untouched";
    d.verbose = capture_fd(2, [&] { d.result = sniff_stream(fd, 1, &d.kept); });
    d.position = lseek(fd, 0, SEEK_CUR);
    close(fd);
    return d;
}

const std::string not_detected = "File type not detected, defaulting to PCL type.\n";

/* The SNIFFING line of five bytes as the verbose mode prints them. */
std::string sniffing(const char *five) { return std::string("SNIFFING - [ ") + five + " ]\n\n"; }

} // namespace

TEST(SniffStream, SignatureTable)
{
    // Rows pair near misses with matches: %PDF is found but %pdf is not, and a leading form feed
    // hides the PostScript mark because it is not skipped as a blank. The text BMW cars counts as
    // BMP, since its first two bytes match.
    struct {
        const char *name;
        std::string data;
        sniff_result result;
        std::string line;
    } rows[] = {
        {"JPEG", b("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), SNIFF_PV, "JPEG File detected.\n"},
        {"doctype, lower case", "<!doctype html>", SNIFF_PV, "HMTL - DOCTYPE detected.\n"},
        {"DOCTYPE", "<!DOCTYPE html>", SNIFF_PV, "HMTL - DOCTYPE detected.\n"},
        {"html", "<html><body>", SNIFF_PV, "HMTL - HTML detected.\n"},
        {"HTML", "<HTML>", SNIFF_PV, "HMTL - HTML detected.\n"},
        {"HtMl", "<HtMl>", SNIFF_PV, "HMTL - HTML detected.\n"},
        {"title", "<TiTlE>x</title>", SNIFF_PV, "HMTL - Title detected.\n"},
        {"head", "<head>", SNIFF_PV, "HMTL - HEAD detected.\n"},
        {"PDF before PostScript", "%PDF-1.4\n", SNIFF_PV, "PDF file detected.\n"},
        {"pdf in lower case is not PDF", "%pdf-1.4\n", SNIFF_PCL, not_detected},
        {"PCX version 5", b("\x0A\x05\x01\x08\x00\x00", 6), SNIFF_PV, "PCX File detected.\n"},
        {"PCX version 2", b("\x0A\x02\x01\x08\x00\x00", 6), SNIFF_PV, "PCX File detected.\n"},
        {"PCX version 4: 0x04 is a blank too", b("\x0A\x04\x01\x08\x00\x00\x00", 7), SNIFF_PCL,
         not_detected},
        {"PCX-like with a high first byte", b("\x85\x01\x00\x00", 4), SNIFF_PCL, not_detected},
        {"DCX", b("\xB1\x68\xDE\x3A\x00\x00", 6), SNIFF_PV, "DCX File detected.\n"},
        {"PNG", b("\x89PNG\r\n\x1A\n", 8), SNIFF_PV, "PNG File detected.\n"},
        {"TIFF big-endian", b("MM\x00*\x00\x00\x00\x08", 8), SNIFF_PV, "TIFF File detected.\n"},
        {"TIFF little-endian", b("II*\x00\x08\x00\x00\x00", 8), SNIFF_PV, "TIFF File detected.\n"},
        {"BMP", b("BM\x36\x00\x00\x00", 6), SNIFF_PV, "BMP File detected.\n"},
        {"text starting with BM", "BMW cars\n", SNIFF_PV, "BMP File detected.\n"},
        {"GIF", "GIF89a\x01\x00", SNIFF_PV, "GIF File detected.\n"},
        {"PostScript", "%!PS-Adobe-3.0\n", SNIFF_PS, "POSTSCRIPT File detected.\n"},
        {"angle bracket and a blank", "< html>", SNIFF_PCL, not_detected},
        {"XML declaration", "<?xml version=\"1.0\"?>", SNIFF_PCL, not_detected},
        {"PCL reset: ESC is no blank", "\x1B" "E\x1B&l0O", SNIFF_PCL, not_detected},
        {"form feed is no blank", "\x0C%!PS-Adobe", SNIFF_PCL, not_detected},
        {"plain text", "hello world\n", SNIFF_PCL, not_detected},
    };
    for (auto &r : rows) {
        Detected d = detect(r.data);
        EXPECT_EQ(d.result, r.result) << r.name;
        /* the verbose output is the SNIFFING line, then the decision */
        ASSERT_GE(d.verbose.size(), r.line.size()) << r.name;
        EXPECT_EQ(d.verbose.rfind("SNIFFING - [ ", 0), 0u) << r.name << ": " << d.verbose;
        EXPECT_EQ(d.verbose.substr(d.verbose.size() - r.line.size()), r.line) << r.name;
    }
}

TEST(SniffStream, VerboseBytesAndShortData)
{
    // Here the whole text is compared. At least four bytes must follow the blanks: %!P has three
    // and is too small, while %PDF has four, gets its SNIFFING line with 0 for the absent fifth
    // byte, and still matches no row. The TIFF mark 4D 4D 00 2A is complete within its four bytes.
    struct {
        const char *name;
        std::string data;
        sniff_result result;
        std::string verbose;
    } rows[] = {
        {"JPEG bytes as signed values", b("\xFF\xD8\xFF\xE0\x00\x10", 6), SNIFF_PV,
         sniffing("ffffffff ffffffd8 ffffffff ffffffe0 0") + "JPEG File detected.\n"},
        {"empty data", "", SNIFF_PCL, ""},
        {"blanks only", " \t\r\n\x04", SNIFF_PCL, ""},
        {"percent and bang only", "%!", SNIFF_PCL, "Too small, return pcl\n"},
        {"two bytes after c", "%!P", SNIFF_PCL, "Too small, return pcl\n"},
        /* three bytes are enough; a byte the data lack matches nothing */
        {"row needing a fourth byte", "%PDF", SNIFF_PCL, sniffing("25 50 44 46 0") + not_detected},
        {"TIFF in four bytes", b("MM\x00*", 4), SNIFF_PV,
         sniffing("4d 4d 0 2a 0") + "TIFF File detected.\n"},
    };
    for (auto &r : rows) {
        Detected d = detect(r.data);
        EXPECT_EQ(d.result, r.result) << r.name;
        EXPECT_EQ(d.verbose, r.verbose) << r.name;
    }
}

TEST(SniffStream, HandsBackEveryConsumedByte)
{
    const std::string spaces(2000, ' ');
    // The bytes handed back are the skipped blanks and up to six bytes from the first non-blank
    // on. For the 2000 blanks that is 2000 + 6 = 2006 bytes, and data that end sooner come back
    // whole.
    struct {
        const char *name;
        std::string data;
        std::string kept;
    } rows[] = {
        {"blanks then PostScript", "\r\n\x04%!PS-Adobe-3.0\n", "\r\n\x04%!PS-A"},
        {"NUL bytes of a TIFF header", b("II*\x00\x08\x00\x00\x00", 8), b("II*\x00\x08\x00", 6)},
        {"2000 blanks", spaces + "%!PS-Adobe", spaces + "%!PS-A"},
        {"blanks only", " \t\n", " \t\n"},
        {"data ending in the look-ahead", " %!", " %!"},
        {"empty data", "", ""},
    };
    for (auto &r : rows) {
        Detected d = detect(r.data);
        EXPECT_EQ(d.kept, r.kept) << r.name;
        /* the descriptor stands just behind what was handed back */
        EXPECT_EQ(d.position, static_cast<off_t>(r.kept.size())) << r.name;
    }

    /* without a hand-back place the scan is the same */
    int fd = data_fd("  %!PS-Adobe");
    EXPECT_EQ(sniff_stream(fd, 0, nullptr), SNIFF_PS);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 8);
    close(fd);
}

TEST(SniffStream, WaitsForBytesThatComeInPieces)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    /* the look-ahead arrives one byte at a time */
    std::thread writer([w = p[1]] {
        const char head[] = "\n%";
        EXPECT_EQ(write(w, head, 2), 2);
        for (char ch : std::string("!PS-Adobe")) {
            // The pause lets the reader drain the pipe, so that its next read has to wait for the
            // next byte.
            usleep(2000);
            EXPECT_EQ(write(w, &ch, 1), 1);
        }
        // With the write end closed, a reader that wants more gets end of file instead of waiting
        // for ever.
        close(w);
    });
    std::string kept;
    sniff_result r = sniff_stream(p[0], 0, &kept);
    // Joined before the checks, so all bytes are in the pipe and the single read below can get the
    // whole rest.
    writer.join();
    EXPECT_EQ(r, SNIFF_PS);
    EXPECT_EQ(kept, "\n%!PS-A");
    char rest[16];
    // The writer sent 2 + 9 = 11 bytes and the detector took 7, so 4 are left for the next reader.
    EXPECT_EQ(read(p[0], rest, sizeof rest), 4);
    EXPECT_EQ(std::string(rest, 4), "dobe");
    close(p[0]);
}

TEST(SniffStream, ReadErrorEndsTheScanAsPcl)
{
    std::string kept = "old";
    // A folder can be opened for reading, but read on it fails with EISDIR, which gives an error
    // on the first byte.
    int fd = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string verbose = capture_fd(2, [&] { EXPECT_EQ(sniff_stream(fd, 1, &kept), SNIFF_PCL); });
    EXPECT_EQ(verbose, "");
    EXPECT_EQ(kept, "");
    close(fd);
}

TEST(Ksstrcpy, CutsAndPads)
{
    char d[4];
    memset(d, 'x', sizeof d);
    // The size counts the closing NUL: of six letters, 4 - 1 = 3 are kept.
    ksstrcpy(d, "abcdef", 4);
    EXPECT_EQ(std::string(d, 4), b("abc\0", 4));
    memset(d, 'x', sizeof d);
    // One letter leaves three places, and all three are filled with NUL, not just the first.
    ksstrcpy(d, "a", 4);
    EXPECT_EQ(std::string(d, 4), b("a\0\0\0", 4));
    d[0] = 'x';
    // Size 1 has room for the NUL alone.
    EXPECT_EQ(ksstrcpy(d, "abc", 1), 0);
    EXPECT_EQ(d[0], '\0');
    d[0] = 'x';
    // Size 0 writes nothing, not even the NUL, so the x stays.
    ksstrcpy(d, "abc", 0);
    EXPECT_EQ(d[0], 'x');
}
