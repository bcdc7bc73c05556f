/*
 * The result buffer of a text operation that returns storage of its own.
 * A result is written over the last one when it fits; a longer one gets a
 * larger block, and the block given out before stays allocated until the
 * process ends, so a caller that kept an earlier result never reads freed
 * memory (it may read a later result there).
 */
#ifndef QUEUEDEF_RESULT_BUFFER_H
#define QUEUEDEF_RESULT_BUFFER_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct qd_result_buffer {
    char *data = nullptr;
    size_t capacity = 0;
    /* never destroyed, so the blocks on it stay reachable to the end */
    std::vector<char *> *retired = nullptr;

    char *put(const std::string &text)
    {
        if (text.size() + 1 > capacity) {
            size_t want = std::max(text.size() + 1, std::max<size_t>(256, 2 * capacity));
            char *block = static_cast<char *>(malloc(want));
            if (!block)
                abort();
            if (data) {
                if (!retired)
                    retired = new std::vector<char *>;
                retired->push_back(data);
            }
            data = block;
            capacity = want;
        }
        memcpy(data, text.c_str(), text.size() + 1);
        return data;
    }
};

#endif
