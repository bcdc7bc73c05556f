/*
 * Compiled MIB loader: the big-endian pre-order dump of the MIB tree that a
 * tool outside the system writes.  Each node record is followed by its
 * enumerations, then its child subtree, then its next-peer subtree.
 */
#include "discovery/mib_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/common.h"

mib_node *Mib = nullptr;
char Prefix[MIB_PREFIX_LEN];
int Suffix = 0;
const char Standard_Prefix[] = ".1.3.6.1.2.1.";

namespace {

const char mib_missing_msg[] = "Couldn't find %s file\n";
const char mib_malformed_msg[] = "Couldn't read %s file\n";

/* Retrying allocation of zeroed memory, at least 16 bytes a request. */
void *mib_alloc(size_t size)
{
    if (size < 16)
        size = 16;
    void *p = ks_malloc(size);
    memset(p, 0, size);
    return p;
}

/* Bounded cursor over the file's bytes; any read past the end sets bad. */
struct mib_cursor {
    const unsigned char *data;
    size_t len;
    size_t pos;
    bool bad;
};

bool mib_take(mib_cursor &c, size_t n, const unsigned char **out)
{
    if (c.bad || n > c.len - c.pos) {
        c.bad = true;
        return false;
    }
    *out = c.data + c.pos;
    c.pos += n;
    return true;
}

unsigned read_u8(mib_cursor &c)
{
    const unsigned char *p;
    return mib_take(c, 1, &p) ? p[0] : 0;
}

unsigned read_u16be(mib_cursor &c)
{
    const unsigned char *p;
    return mib_take(c, 2, &p) ? (unsigned(p[0]) << 8) | p[1] : 0;
}

unsigned long read_u32be(mib_cursor &c)
{
    const unsigned char *p;
    if (!mib_take(c, 4, &p))
        return 0;
    return (static_cast<unsigned long>(p[0]) << 24) | (static_cast<unsigned long>(p[1]) << 16) |
           (static_cast<unsigned long>(p[2]) << 8) | p[3];
}

/* A text of len bytes from the file, with its end mark. */
char *read_text(mib_cursor &c, size_t len)
{
    const unsigned char *p;
    if (!mib_take(c, len, &p))
        return nullptr;
    char *t = static_cast<char *>(mib_alloc(len + 1));
    memcpy(t, p, len);
    return t;
}

void free_enums(mib_enum *e)
{
    while (e) {
        mib_enum *next = e->next;
        free(e->label);
        free(e);
        e = next;
    }
}

/* The enumeration list; items follow one another while the flag is 1. */
mib_enum *readenums(mib_cursor &c)
{
    mib_enum *first = nullptr, **link = &first;
    for (;;) {
        mib_enum *e = static_cast<mib_enum *>(mib_alloc(sizeof(mib_enum)));
        *link = e;
        link = &e->next;
        unsigned more = read_u8(c);
        e->value = static_cast<int>(read_u16be(c));
        size_t n = read_u16be(c);
        e->label = read_text(c, n);
        if (c.bad) {
            free_enums(first);
            return nullptr;
        }
        if (more != 1)
            return first;
    }
}

struct mib_record {
    mib_node *node;
    bool has_child;
    bool has_peer;
};

/* One node record with its enumerations. */
mib_record read_record(mib_cursor &c)
{
    mib_node *n = static_cast<mib_node *>(mib_alloc(sizeof(mib_node)));
    mib_record r{n, read_u8(c) != 0, read_u8(c) != 0};
    read_u8(c); /* reserved */
    const unsigned char *label;
    if (mib_take(c, MIB_LABEL_LEN, &label))
        memcpy(n->label, label, MIB_LABEL_LEN); /* label[64] stays the end mark */
    n->subid = read_u32be(c);
    n->type = static_cast<int>(read_u16be(c));
    size_t dlen = read_u16be(c);
    if (dlen)
        n->description = read_text(c, dlen);
    if (read_u8(c) == 1 && !c.bad)
        n->enums = readenums(c);
    return r;
}

/*
 * The root record and every subtree after it.  Walked with an explicit
 * stack of the nodes whose child subtree is being read, so that long
 * sibling chains and deep trees cost no native stack.
 */
mib_node *readfirst(mib_cursor &c)
{
    mib_record root = read_record(c);
    std::vector<mib_record> open;
    mib_record cur = root;
    while (!c.bad) {
        if (cur.has_child) {
            mib_record child = read_record(c);
            cur.node->child_list = child.node;
            child.node->back = cur.node;
            open.push_back(cur);
            cur = child;
            continue;
        }
        /* cur's subtree below it is complete: its next peer, or climb. */
        for (;;) {
            if (cur.has_peer) {
                mib_record peer = read_record(c);
                cur.node->next_peer = peer.node;
                peer.node->back = cur.node;
                cur = peer; /* its own subtrees come next */
                break;
            }
            if (open.empty())
                return root.node;
            cur = open.back();
            open.pop_back();
            cur.has_child = false; /* its child subtree is done */
        }
    }
    mib_free_tree(root.node);
    return nullptr;
}

/* Read the whole file into memory. */
bool slurp(const char *path, std::vector<unsigned char> &out)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    unsigned char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

} // namespace

std::string compiled_mib_file()
{
    return QEL_PRODUCT_ROOT QEL_PRODUCT_ETC "/sifter.cmib";
}

mib_node *mib_read_bytes(const unsigned char *data, size_t len)
{
    mib_cursor c{data, len, 0, false};
    mib_node *root = readfirst(c);
    if (root && c.pos != c.len) {
        /* Bytes after the last record: the flags do not match the data. */
        mib_free_tree(root);
        return nullptr;
    }
    return root;
}

mib_node *readthetree(const char *path, int *malformed)
{
    if (malformed)
        *malformed = 0;
    std::vector<unsigned char> bytes;
    if (!slurp(path, bytes))
        return nullptr;
    mib_node *root = mib_read_bytes(bytes.data(), bytes.size());
    if (!root && malformed)
        *malformed = 1;
    return root;
}

mib_node *read_mib(const char *path, int *malformed)
{
    return readthetree(path, malformed);
}

void mib_free_tree(mib_node *root)
{
    mib_for_each_node(root, [](mib_node *n) {
        free_enums(n->enums);
        free(n->description);
        free(n);
    });
}

void mib_set_prefix(const char *value)
{
    std::string p = value ? value : Standard_Prefix;
    if (p.empty() || p.back() != '.')
        p += '.';
    std::string without_first = p.substr(1);
    /* A prefix that does not fit is refused: the standard one stands. */
    if (without_first.size() >= sizeof Prefix)
        without_first = std::string(Standard_Prefix + 1);
    snprintf(Prefix, sizeof Prefix, "%s", without_first.c_str());
}

void mib_init_from(const char *path)
{
    int malformed = 0;
    Mib = read_mib(path, &malformed);
    if (!Mib) {
        fprintf(stderr, malformed ? mib_malformed_msg : mib_missing_msg, path);
        exit(2);
    }
    mib_set_prefix(getenv("PREFIX"));
    Suffix = getenv("SUFFIX") ? 1 : 0;
    mib_set_printers(Mib);
}

extern "C" void init_mib(void)
{
    mib_init_from(compiled_mib_file().c_str());
}
