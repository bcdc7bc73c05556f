/* Capturing what code under test writes on a descriptor or a stream. */
#ifndef TESTS_SUPPORT_CAPTURE_H
#define TESTS_SUPPORT_CAPTURE_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "common/common.h"

/* Bytes written on descriptor 1 or 2 (through stdio or not) while f runs. */
template <typename F>
std::string capture_fd(int fd, F f)
{
    FILE *stream = fd == 1 ? stdout : stderr;
    fflush(stream);
    FILE *tmp = tmpfile();
    int saved = dup(fd);
    dup2(fileno(tmp), fd);
    f();
    fflush(stream);
    dup2(saved, fd);
    close(saved);
    std::string out;
    rewind(tmp);
    int c;
    while ((c = getc(tmp)) != EOF)
        out.push_back(static_cast<char>(c));
    fclose(tmp);
    return out;
}

/* Bytes written on debug_file, with the debug mask set, while f runs. */
template <typename F>
std::string capture_debug(F f, int mask = 1)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&buf, &len);
    int old_debug = debug;
    FILE *old_file = debug_file;
    debug = mask;
    debug_file = mem;
    f();
    debug = old_debug;
    debug_file = old_file;
    fclose(mem);
    std::string s(buf, len);
    free(buf);
    return s;
}

/* Bytes that f writes on a stream of its own. */
template <typename F>
std::string capture_stream(F f)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&buf, &len);
    f(mem);
    fclose(mem);
    std::string s(buf, len);
    free(buf);
    return s;
}

#endif
