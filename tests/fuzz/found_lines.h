/*
 * The oracle of the probe targets: every line a find writes is one whole
 * line, and every record of the found-printer table is one that the
 * found-printers file writes as one whole line, with six fields in the
 * colon form.  Records are checked against the communities "public" and
 * "private", which the targets set.
 */
#ifndef TESTS_FUZZ_FOUND_LINES_H
#define TESTS_FUZZ_FOUND_LINES_H

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/discovery.h"

/* One whole line: a line end at its end only, no other control byte, as long as a reader takes. */
inline void check_line(const std::string &line)
{
    if (line.empty() || line.back() != '\n' || line.size() - 1 > 1024)
        abort();
    for (size_t i = 0; i + 1 < line.size(); i++) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F)
            abort();
    }
}

inline std::string written_entry(const printer_table_entry *e, int form)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (!f)
        abort();
    printer_write_entry(f, e, form);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

inline std::vector<std::string> line_fields(const std::string &line, char sep)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t end = line.find(sep, at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return out;
        at = end + 1;
    }
}

/*
 * Every record in the normal form; in the colon form every record of a
 * colon-form run, and every other record whose port the colon form can
 * name (a ':' port is recorded only where the normal form is written).
 */
inline void check_table(bool colon_run)
{
    for (int i = 0; i < num_of_printers; i++) {
        const printer_table_entry *e = printer_table[i];
        std::string normal = written_entry(e, 0);
        check_line(normal);
        char head[64];
        snprintf(head, sizeof head, "%-16s %c %-10s %-10s ", e->ip, e->address.port, "public", "private");
        if (normal.compare(0, strlen(head), head) != 0)
            abort();
        if (!colon_run && e->address.port == ':')
            continue;
        std::string colon = written_entry(e, 1);
        check_line(colon);
        std::vector<std::string> f = line_fields(colon.substr(0, colon.size() - 1), ':');
        if (f.size() != 6 || f[1] != e->ip || f[4] != std::string(1, static_cast<char>(e->address.port)))
            abort();
    }
}

/* Lines of the found-printers file written while probing (the normal form's). */
inline void check_interim(const std::string &out)
{
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            abort();
        check_line(out.substr(at, end + 1 - at));
        at = end + 1;
    }
}

/* What a find writes to the output file, kept in memory. */
struct interim_file {
    char *text = nullptr;
    size_t len = 0;

    interim_file()
    {
        db = open_memstream(&text, &len);
        if (!db)
            abort();
    }
    /* Close the file and check its lines; a colon-form run writes a "0" for each. */
    void check(bool colon_run)
    {
        fclose(db);
        db = nullptr;
        if (!colon_run)
            check_interim(std::string(text, len));
        free(text);
        text = nullptr;
    }
};

/* One reply packet of an adapter from ip, without a packet id: it answers whatever is asked. */
inline void npa_answer(const char *ip, unsigned char sub, const std::string &data)
{
    size_t n = data.size() + 3;
    std::string p = {0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x29, static_cast<char>(0xA5),
                     static_cast<char>(n >> 8), static_cast<char>(n), 0x50, static_cast<char>(0xE0),
                     static_cast<char>(sub)};
    p += data;
    struct sockaddr_in from;
    memset(&from, 0, sizeof from);
    from.sin_family = AF_INET;
    from.sin_port = htons(NPA_PORT);
    inet_pton(AF_INET, ip, &from.sin_addr);
    npa_handle_packet(reinterpret_cast<const unsigned char *>(p.data()), static_cast<int>(p.size()), &from);
}

/* Answer the NPA probe of ip: an adapter with one indexed port that names `port` with `model`. */
inline void npa_answer_indexed_port(const char *ip, unsigned char port, const std::string &model)
{
    npa_answer(ip, 0xD7, std::string("\x00\x06\x15\x01\x00\x00", 6));
    std::string ports("\x00\x06\x0C\x01\x05\x00", 6);
    for (int i = 0; i < 7; i++)
        ports += std::string("\xFF\x00", 2);
    npa_answer(ip, 0xD7, ports);
    std::string item = {0x00, 0x06, 0x4B, static_cast<char>(port), static_cast<char>(model.size() >> 8),
                        static_cast<char>(model.size() & 0xFF)};
    npa_answer(ip, 0xD9, item + model);
}

#endif
