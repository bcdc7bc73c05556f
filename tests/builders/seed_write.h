/* Writing one seed file of a fuzz target into its corpus folder. */
#ifndef TESTS_BUILDERS_SEED_WRITE_H
#define TESTS_BUILDERS_SEED_WRITE_H

#include <cstdio>
#include <string>

inline void seed_write(const std::string &dir, const char *name, const std::string &bytes)
{
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

#endif
