/* Writing one seed file of a fuzz target into its corpus folder. */
#ifndef TESTS_BUILDERS_SEED_WRITE_H
#define TESTS_BUILDERS_SEED_WRITE_H

#include <cstdio>
#include <cstdlib>
#include <string>

/* A seed that cannot be written ends the seed program with status 1. */
inline void seed_write(const std::string &dir, const char *name, const std::string &bytes)
{
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok) {
        perror(path.c_str());
        exit(1);
    }
}

/* A seed's bytes from a literal that may hold NULs. */
inline std::string seed_bytes(const char *s, size_t n) { return std::string(s, n); }

#endif
