/*
 * Data stream detection: classifies the head of a print job as PostScript,
 * as a document for the image-printing emulation, or as PCL.
 */
#ifndef SNIFF_SNIFF_H
#define SNIFF_SNIFF_H

#include <cstddef>
#include <string>

/* The data stream class; the numbers are fixed and 5 is not used. */
typedef int sniff_result;
#define SNIFF_PS 3  /* PostScript */
#define SNIFF_PCL 4 /* PCL, the default */
#define SNIFF_PV 6  /* JPEG, HTML, PDF, PCX, DCX, PNG, TIFF, BMP or GIF */

/*
 * Bounded copy: at most size-1 bytes of src into dest, padded with NUL
 * bytes as strncpy does, and dest[size-1] set to NUL.  dest holds at least
 * size bytes.  Always 0; a size of 0 copies nothing.
 */
int ksstrcpy(char *dest, const char *src, size_t size);

/* Where the detector hands the bytes it consumes, in order, as it reads
 * them; context is the caller's. */
typedef void (*sniff_keep)(void *context, const char *bytes, size_t len);

/*
 * Classify the data on a readable descriptor by its first non-blank byte
 * and the five bytes after it.  The descriptor is only read, never sought
 * or closed, so it is left just behind the bytes consumed; reads are
 * repeated until the detector has its bytes or the data end, whatever one
 * read returns.  With verbose non-zero one line per decision goes to
 * standard error.  When keep is not null it is handed every byte read,
 * NULs and any number of leading blanks included, so a caller whose input
 * cannot be rewound can write them ahead of the rest of the job.  The
 * detector itself holds none of them.
 */
sniff_result sniff_stream_to(int fd, int verbose, sniff_keep keep, void *context);

/* sniff_stream_to with the consumed bytes, when consumed is not null,
 * gathered into *consumed in place of what it held. */
sniff_result sniff_stream(int fd, int verbose, std::string *consumed);

/* The sniff command's exit status of a class: PCL 0, PS 1, PV 2. */
int sniff_exit_status(sniff_result result);

/* The sniff command: sniff file [word]; returns its exit status. */
int sniff_command(int argc, char **argv);

#endif
