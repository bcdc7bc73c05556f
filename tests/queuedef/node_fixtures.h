/* Shared helpers of the node model tests: the captured message stream,
 * reading builder bytes, and releasing a read tree.  Descriptors and the
 * debug stream are captured with support/capture.h. */
#ifndef TESTS_QUEUEDEF_NODE_FIXTURES_H
#define TESTS_QUEUEDEF_NODE_FIXTURES_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/common.h"
#include "queuedef/queuedef.h"
#include "support/capture.h"

/* A memory stream whose bytes can be read back. */
class MemStream {
public:
    MemStream() : f_(open_memstream(&buf_, &len_)) {}
    ~MemStream()
    {
        fclose(f_);
        free(buf_);
    }
    MemStream(const MemStream &) = delete;
    MemStream &operator=(const MemStream &) = delete;
    FILE *file() { return f_; }
    std::string text()
    {
        fflush(f_);
        return std::string(buf_, len_);
    }

private:
    char *buf_ = nullptr;
    size_t len_ = 0;
    FILE *f_;
};

/* The model's messages go to a memory stream while this lives. */
class MessageCapture : public MemStream {
public:
    MessageCapture() { qd_message_stream = file(); }
    ~MessageCapture() { qd_message_stream = nullptr; }
};

/* What f writes on the model's message stream. */
template <typename F>
std::string messages(F f)
{
    MessageCapture capture;
    f();
    return capture.text();
}

inline NodePtr *read_bytes(const std::string &bytes)
{
    return read_parsed_node_data(reinterpret_cast<const unsigned char *>(bytes.data()),
                                 bytes.size());
}

/* Release a read definition the way its callers do. */
inline void release_tree(NodePtr *top)
{
    if (!top)
        return;
    freeMenuNode(static_cast<MenuNode *>(top->node), 0);
    top->node = nullptr;
    freeNodePtr(top, 0);
}

inline MenuNode *top_menu(NodePtr *top)
{
    return static_cast<MenuNode *>(top->node);
}

/* Names and kinds of the top menu's items, in order. */
inline std::vector<std::pair<std::string, int>> top_items(NodePtr *top)
{
    std::vector<std::pair<std::string, int>> v;
    if (!top)
        return v;
    MenuNode *m = top_menu(top);
    for (int i = 0; i < m->no_of_items; i++)
        v.emplace_back(m->items[i].name ? m->items[i].name : "(null)", m->items[i].type);
    return v;
}

#endif
