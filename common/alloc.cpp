/* Allocators that wait and try again instead of failing. */
#include "common/common.h"

#include <cstdlib>
#include <unistd.h>

int ks_malloc_sleep = 5;
int ks_realloc_sleep = 5;
int ks_calloc_sleep = 5;

namespace {

const char frame_line[] =
    "+----------------------------------------------------------------------------+\n";

struct alloc_words {
    const char *head;
    const char *failed;
    const char *succeeded;
};

const alloc_words malloc_words = {
    "| KS_MALLOC: Sleep for:(%d)       Allocating:( %d ) bytes \n",
    "|    malloc failed .. try #%d:Sleeping for %d seconds\n",
    "|    malloc succeeded in try # %d:\n"};
const alloc_words realloc_words = {
    "| KS_REALLOC: Sleep for:(%d)       Allocating:( %d ) bytes \n",
    "|    realloc failed .. try #%d:Sleeping for %d seconds\n",
    "|     realloc succeeded in try # %d:\n"};
const alloc_words calloc_words = {
    "| KS_CALLOC: Sleep for:(%d)       Allocating:( %d ) bytes \n",
    "|    calloc failed .. try #%d:Sleeping for %d seconds\n",
    "|    calloc succeeded in try # %d:\n"};

bool alloc_tracing() { return (debug & KS_ALLOC_TRACE) && debug_file; }

/* The retry loop shared by the three members; `call` is tried until it
 * gives a block.  The first failure writes the head of the trace. */
template <typename Call>
void *alloc_retry(Call call, const alloc_words &w, const int &sleep_secs, size_t size)
{
    void *p = call();
    if (p)
        return p;
    if (alloc_tracing()) {
        fputs(frame_line, debug_file);
        fprintf(debug_file, w.head, sleep_secs, static_cast<int>(size));
        fputs("|\n", debug_file);
    }
    int tries = 1;
    for (;; tries++) {
        p = call();
        if (p)
            break;
        if (alloc_tracing())
            fprintf(debug_file, w.failed, tries, sleep_secs);
        sleep(static_cast<unsigned>(sleep_secs));
    }
    if (alloc_tracing()) {
        fprintf(debug_file, w.succeeded, tries);
        fputs("|\n", debug_file);
    }
    return p;
}

} // namespace

/* A zero-byte request is served as one byte, so the loop always ends. */
void *ks_malloc(size_t size)
{
    size_t n = size ? size : 1;
    return alloc_retry([n] { return malloc(n); }, malloc_words, ks_malloc_sleep, size);
}

void *ks_realloc(void *block, size_t size)
{
    size_t n = size ? size : 1;
    return alloc_retry([block, n] { return realloc(block, n); }, realloc_words,
                       ks_realloc_sleep, size);
}

void *ks_calloc(size_t count, size_t size)
{
    size_t c = count ? count : 1, n = size ? size : 1;
    return alloc_retry([c, n] { return calloc(c, n); }, calloc_words, ks_calloc_sleep, size);
}
