/* Capturing what discovery code writes. */
#ifndef TESTS_DISCOVERY_CAPTURE_H
#define TESTS_DISCOVERY_CAPTURE_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "discovery/printers.h"
#include "support/capture.h"

/* The printer table as the found-printers file holds it, in either form. */
inline std::string table_lines(int colon)
{
    return capture_stream([colon](FILE *f) {
        for (int i = 0; i < num_of_printers; i++)
            printer_write_entry(f, printer_table[i], colon);
    });
}

#endif
