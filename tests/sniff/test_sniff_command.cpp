/* The sniff command on real files of every kind it tells apart. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.h"

namespace {

// Runs the sniff command as a child process and checks the file class it reports in its exit
// status, along with the text on both output streams. Input files come from a shell pipeline of
// image converters or from literal bytes, and they lie in the work folder under the prefix sniff_.
// Each path then goes to the command through one helper that puts the program name in front.
// Status 2, 1 and 0 tell the classes apart, and 7 stands for a missing argument or a file that
// cannot be opened.
std::string work_file(const std::string &name) { return work_dir() + "/sniff_" + name; }

/* Make a file with a shell line run in the work folder; its path. */
std::string made_file(const std::string &name, const std::string &line)
{
    std::string path = work_file(name);
    RunSpec s;
    // The shell reports only the status of the last command in a pipeline. The single quotes keep
    // a work folder name with blanks in it together as one word.
    s.argv = {"/bin/sh", "-c", line + " > '" + path + "'"};
    RunResult r = run_program(s);
    EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
    return path;
}

// write_file makes the folders of the path first, so name may hold a slash, as the long-name test
// needs.
std::string written_file(const std::string &name, const std::string &bytes)
{
    std::string path = work_file(name);
    write_file(path, bytes);
    return path;
}

RunResult sniff(std::vector<std::string> args)
{
    RunSpec s;
    s.argv = {"sniff"};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    return run_program(s);
}

// A one-colour picture 6 pixels wide and 4 high; the rows pipe it into the converter of the format
// they need.
const char image[] = "ppmmake rgb:20/80/c0 6 4";

} // namespace

TEST(SniffCommand, ClassOfEveryKindInTheExitStatus)
{
    struct {
        const char *name;
        std::string path;
        int status;
        std::string line;
    } rows[] = {
        {"JPEG", made_file("a.jpg", std::string(image) + " | pnmtojpeg"), 2, "JPEG File detected.\n"},
        {"TIFF", made_file("a.tif", std::string(image) + " | pnmtotiff 2>/dev/null"), 2,
         "TIFF File detected.\n"},
        {"TIFF big-endian", written_file("b.tif", std::string("MM\0*\0\0\0\x08", 8)), 2,
         "TIFF File detected.\n"},
        {"PNG", made_file("a.png", std::string(image) + " | pnmtopng"), 2, "PNG File detected.\n"},
        {"PCX", made_file("a.pcx", std::string(image) + " | ppmtopcx 2>/dev/null"), 2,
         "PCX File detected.\n"},
        {"GIF", made_file("a.gif", std::string(image) + " | ppmtogif 2>/dev/null"), 2,
         "GIF File detected.\n"},
        {"BMP", made_file("a.bmp", std::string(image) + " | ppmtobmp 2>/dev/null"), 2,
         "BMP File detected.\n"},
        {"DCX", written_file("a.dcx", std::string("\xB1\x68\xDE\x3A\x0C\x10\x00\x00", 8)), 2,
         "DCX File detected.\n"},
        {"PDF",
         written_file("a.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "trailer << /Root 1 0 R >>\n%%EOF\n"),
         2, "PDF file detected.\n"},
        {"HTML", written_file("a.html", "\n<!DOCTYPE html>\n<html></html>\n"), 2,
         "HMTL - DOCTYPE detected.\n"},
        {"PostScript", made_file("a.ps", std::string(image) + " | pnmtops 2>/dev/null"), 1,
         "POSTSCRIPT File detected.\n"},
        {"PCL", written_file("a.pcl", "\x1B" "E\x1B&l1O text\x0C\x1B" "E"), 0,
         "File type not detected, defaulting to PCL type.\n"},
        {"plain text", written_file("a.txt", "hello, printer\n"), 0,
         "File type not detected, defaulting to PCL type.\n"},
    };
    for (auto &r : rows) {
        RunResult quiet = sniff({r.path});
        EXPECT_EQ(quiet.status, r.status) << r.name;
        EXPECT_EQ(quiet.out, "") << r.name;
        EXPECT_EQ(quiet.err, "") << r.name;
        /* any second word adds the verbose lines, and only them */
        RunResult loud = sniff({r.path, "v", "more"});
        EXPECT_EQ(loud.status, r.status) << r.name;
        EXPECT_EQ(loud.out, "") << r.name;
        EXPECT_EQ(loud.err.rfind("SNIFFING - [ ", 0), 0u) << r.name << ": " << loud.err;
        // Without this stop, a shorter text would make the subtraction below wrap round and substr
        // throw.
        ASSERT_GE(loud.err.size(), r.line.size()) << r.name;
        EXPECT_EQ(loud.err.substr(loud.err.size() - r.line.size()), r.line) << r.name;
    }
}

TEST(SniffCommand, VerboseLinesOfAJpeg)
{
    // The length is given because the fifth byte is NUL, where a plain C string would end.
    std::string jpg = written_file("c.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
    RunResult r = sniff({jpg, "verbose"});
    EXPECT_EQ(r.status, 2);
    // Each byte prints as a sign-extended int in hex: 0xD8 becomes ffffffd8, while the fifth byte,
    // 0x00, prints as 0.
    EXPECT_EQ(r.err, "SNIFFING - [ ffffffff ffffffd8 ffffffff ffffffe0 0 ]\n\n"
                     "JPEG File detected.\n");
    RunResult small = sniff({written_file("small", "%!"), "v"});
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.err, "Too small, return pcl\n");
    // Empty data gives no line at all, unlike the two bytes above, yet ends in the same status 0.
    RunResult empty = sniff({written_file("empty", ""), "v"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err, "");
}

TEST(SniffCommand, ErrorsOnStandardOutputWithStatus7)
{
    RunResult none = sniff({});
    EXPECT_EQ(none.status, 7);
    EXPECT_EQ(none.out, "Please provide a filename to check.\n");
    EXPECT_EQ(none.err, "");

    RunResult missing = sniff({"/nonexistent/job.ps"});
    EXPECT_EQ(missing.status, 7);
    EXPECT_EQ(missing.out, "Error in opening [ /nonexistent/job.ps ] file.\n");
    EXPECT_EQ(missing.err, "");

    /* a long name is opened whole, not cut to some other file's name */
    std::string dir = work_file(std::string(120, 'd'));
    std::string ps = written_file(std::string(120, 'd') + "/job.ps", "%!PS-Adobe-3.0\n");
    std::string cut = ps.substr(0, 99);
    if (cut.size() > work_file("").size()) /* a decoy only inside the work folder */
        written_file(cut, "plain text");
    // Status 1 is the PostScript class, so the header was read at the full path; a failed open
    // would give 7.
    EXPECT_EQ(sniff({ps}).status, 1);
    std::string gone = dir + "/gone.ps";
    RunResult r = sniff({gone});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "Error in opening [ " + gone + " ] file.\n");
}
