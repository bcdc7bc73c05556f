/* Fuzz target: the compiled MIB reader and name handling on the tree it builds. */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/mib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mib_node *root = mib_read_bytes(data, size);
    if (!root)
        return 0;
    Mib = root;
    mib_set_printers(root);
    mib_set_prefix(nullptr);

    /* Walk the first-child path and print and parse its name. */
    std::vector<mib_subid> path;
    std::string name;
    for (const mib_node *n = root; n && path.size() < MIB_MAX_OID_LEN; n = n->child_list) {
        path.push_back(n->subid);
        name += ".";
        name += n->label;
        for (const mib_enum *e = n->enums; e; e = e->next)
            (void)strlen(e->label);
        if (n->description)
            (void)strlen(n->description);
    }
    for (int suffix = 0; suffix <= 1; suffix++) {
        Suffix = suffix;
        (void)sprint_objid(path.data(), path.size());
    }
    mib_subid out[MIB_MAX_OID_LEN];
    size_t len = MIB_MAX_OID_LEN;
    (void)mib_read_objid(name.c_str(), out, &len);
    (void)mib_find_node(path.data(), path.size());

    Mib = nullptr;
    Suffix = 0;
    mib_free_tree(root);
    return 0;
}
