/* The blocks in which the data packets of a reply are collected and joined. */
#include "mgmt/ks_packet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

/* Put a copy of one packet's data at the head of the list. */
int add_data(ks_data_blk **head, const void *bytes, uint32_t length, uint16_t sequence)
{
    ks_data_blk *b = static_cast<ks_data_blk *>(calloc(1, sizeof *b));
    if (b && length) {
        b->data = static_cast<unsigned char *>(malloc(length));
        if (!b->data) {
            free(b);
            b = nullptr;
        }
    }
    if (!b) {
        fputs("New_data_blk(): Malloc failed for new_data_blk\n", ks_messages());
        return 0;
    }
    b->length = length;
    b->sequence = sequence;
    if (length)
        memcpy(b->data, bytes, length);
    b->next = *head;
    *head = b;
    return 1;
}

/* The first block of the list with this sequence. */
ks_data_blk *find_data(ks_data_blk *head, uint16_t sequence)
{
    for (; head; head = head->next)
        if (head->sequence == sequence)
            return head;
    return nullptr;
}

/* Total data bytes and number of blocks in the list. */
void compute_data(const ks_data_blk *head, uint32_t *total, int *count)
{
    uint64_t sum = 0;
    int n = 0;
    for (; head; head = head->next) {
        sum += head->length;
        n++;
    }
    *total = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    *count = n;
}

/*
 * The blocks of sequences 0, 1, ... in order, one per sequence (the newest
 * of a repeated one); empty when a sequence is missing.
 */
static std::vector<const ks_data_blk *> in_sequence(const ks_data_blk *head)
{
    std::vector<const ks_data_blk *> blocks;
    for (const ks_data_blk *b = head; b; b = b->next)
        blocks.push_back(b);
    /* The list holds the newest block first; a stable sort keeps it first. */
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const ks_data_blk *a, const ks_data_blk *b) { return a->sequence < b->sequence; });
    std::vector<const ks_data_blk *> order;
    for (const ks_data_blk *b : blocks) {
        if (!order.empty() && order.back()->sequence == b->sequence)
            continue;
        if (b->sequence != order.size())
            return {};
        order.push_back(b);
    }
    return order;
}

/*
 * Join the list into one block holding the data in sequence order 0, 1, ...
 * A packet that came twice counts once.  On failure the received blocks
 * stay as they were.
 */
int combine_data(ks_data_blk **head)
{
    std::vector<const ks_data_blk *> order = in_sequence(*head);
    uint64_t total = 0;
    for (const ks_data_blk *b : order)
        total += b->length;
    ks_data_blk *joined = static_cast<ks_data_blk *>(calloc(1, sizeof *joined));
    if (!joined) {
        fputs("combine_data(): Malloc failed for combined_data\n", ks_messages());
        return 0;
    }
    if (total > UINT32_MAX) {
        free(joined);
        return 0;
    }
    joined->length = static_cast<uint32_t>(total);
    if (total) {
        joined->data = static_cast<unsigned char *>(malloc(total));
        if (!joined->data) {
            fputs("combine_data(): Malloc failed for combined_data->data\n", ks_messages());
            free(joined);
            return 0;
        }
    }
    if (order.empty() && *head) {
        fputs("Missing packet from response", ks_messages());
        free(joined->data);
        free(joined);
        return 0;
    }
    uint32_t off = 0;
    for (const ks_data_blk *b : order) {
        if (b->length)
            memcpy(joined->data + off, b->data, b->length);
        off += b->length;
    }
    free_data(*head);
    *head = joined;
    return 1;
}

/* Release every block with its data. */
void free_data(ks_data_blk *head)
{
    while (head) {
        ks_data_blk *next = head->next;
        free(head->data);
        free(head);
        head = next;
    }
}
