/* Seed found-printers files: hand-written lines and a table written in both forms. */
#include <string>

#include "builders/seed_write.h"
#include "discovery/discovery.h"
#include "support/capture.h"

namespace {

// Prints the printer table into a captured stream, with colon choosing between the two forms of
// printer_write_entry. main writes three texts typed by hand first, then fills the table and saves
// it in both forms, so the add_printer calls must come before the last two seeds.
std::string seed_table(int colon)
{
    return capture_stream([colon](FILE *f) {
        for (int i = 0; i < num_of_printers; i++)
            printer_write_entry(f, printer_table[i], colon);
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    seed_write(dir, "plain", "10.0.0.5 1 public private\n10.0.1.5 2 public public\n");
    seed_write(dir, "comments", "# printers\n\n \t\n10.0.0.6 1 a b extra\n#x 1 a b\n");
    // Three of these lines have fewer than four fields; the other has 12 where the plain lines
    // have 1 or 2.
    seed_write(dir, "bad", "10.0.0.7\n10.0.0.8 12 a b\n10.0.0.9 1\n10.0.0.1 1 a\n");
    add_printer("10.0.0.5", 1, "public", "public", 21, "printer1", "T620");
    add_printer("10.0.0.6", 2, "public", "priv", 9, "printer2", "Optra S");
    add_printer("10.0.1.5", 1, "get", "set", 31, "printer3", "");
    seed_write(dir, "normal", seed_table(0));
    seed_write(dir, "colon", seed_table(1));
    return 0;
}
