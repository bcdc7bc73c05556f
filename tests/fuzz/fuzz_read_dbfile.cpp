/* Found-printers files of any bytes: read back, checked for order, written again. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "discovery/discovery.h"

namespace {

// Puts each input through a real file, since read_dbfile takes a path. The initializer creates one
// temporary file, keeps its name here and removes it at exit; each run overwrites that file, loads
// it into printer_table and then walks the table.
std::string fuzz_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ignore_name_resolution = 1;
    char name[] = "/tmp/fuzz_read_dbfile.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        abort();
    close(fd);
    fuzz_path = name;
    atexit([] { unlink(fuzz_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(fuzz_path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    if (read_dbfile(fuzz_path.c_str()) != 0)
        abort();
    // The order must be strict: a result of 0 aborts too, so two entries with the same address are
    // as wrong as two in falling order.
    for (int i = 1; i < num_of_printers; i++)
        if (cmp_net(&printer_table[i - 1]->address, &printer_table[i]->address) >= 0)
            abort();
    FILE *out = fopen("/dev/null", "w");
    for (int i = 0; i < num_of_printers; i++) {
        printer_write_entry(out, printer_table[i], 0);
        printer_write_entry(out, printer_table[i], 1);
    }
    fclose(out);
    return 0;
}
