/* Object names against the loaded MIB tree: parsing and printing. */
#include "discovery/mib.h"

#include <cctype>
#include <cstring>

namespace {

/* The node among a peer list with this sub-identifier. */
const mib_node *find_subid(const mib_node *list, unsigned long subid)
{
    for (const mib_node *n = list; n; n = n->next_peer)
        if (n->subid == subid)
            return n;
    return nullptr;
}

const mib_node *find_label(const mib_node *list, const std::string &label)
{
    for (const mib_node *n = list; n; n = n->next_peer)
        if (label == n->label)
            return n;
    return nullptr;
}

/* A component of digits only, within 32 bits. */
bool parse_number(const std::string &s, unsigned long *v)
{
    unsigned long long n = 0;
    for (char ch : s) {
        if (!isdigit(static_cast<unsigned char>(ch)))
            return false;
        n = n * 10 + static_cast<unsigned>(ch - '0');
        if (n > 0xFFFFFFFFULL)
            return false;
    }
    *v = static_cast<unsigned long>(n);
    return true;
}

} // namespace

int mib_read_objid(const char *name, mib_subid *out, size_t *len)
{
    if (!name || !out || !len)
        return 0;
    std::string input;
    if (*name == '.')
        input = name + 1;
    else
        input = std::string(Prefix) + name;

    /*
     * Each component is a label of the current level or a number; a number
     * the tree does not hold leaves the walk below the tree, where only
     * numbers can follow.
     */
    const mib_node *level = Mib;
    size_t count = 0;
    size_t pos = 0;
    for (;;) {
        size_t dot = input.find('.', pos);
        std::string part = input.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        if (part.empty() || count >= *len)
            return 0;
        unsigned long subid;
        const mib_node *n;
        if (isdigit(static_cast<unsigned char>(part[0]))) {
            if (!parse_number(part, &subid))
                return 0;
            n = find_subid(level, subid);
        } else {
            n = find_label(level, part);
            if (!n)
                return 0;
            subid = n->subid;
        }
        out[count++] = subid;
        level = n ? n->child_list : nullptr;
        if (dot == std::string::npos)
            break;
        pos = dot + 1;
    }
    *len = count;
    return 1;
}

const mib_node *mib_find_node(const mib_subid *objid, size_t len)
{
    const mib_node *level = Mib, *found = nullptr;
    for (size_t i = 0; i < len && level; i++) {
        const mib_node *n = find_subid(level, objid[i]);
        if (!n)
            break;
        found = n;
        level = n->child_list;
    }
    return found;
}

std::string sprint_objid(const mib_subid *objid, size_t len)
{
    std::string full;
    size_t short_from = std::string::npos; /* where the last label starts */
    const mib_node *level = Mib;
    for (size_t i = 0; i < len; i++) {
        full += '.';
        const mib_node *n = level ? find_subid(level, objid[i]) : nullptr;
        if (n) {
            short_from = full.size();
            full += n->label;
            level = n->child_list;
        } else {
            full += std::to_string(objid[i]);
            level = nullptr;
        }
    }
    if (len == 0)
        full = ".";
    if (Suffix && short_from != std::string::npos)
        return full.substr(short_from);
    return full;
}
