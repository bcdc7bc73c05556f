/* Writer of compiled MIB files. */
#include "mib_builder.h"

namespace {

// Writes a tree of nodes as one flat byte string, numbers high byte first. put_peers goes depth
// first: a node's record, its enumeration items, its whole subtree, then the next sibling. Flags
// in each record say whether a child and a sibling follow, so the order alone carries the
// structure and no offsets are stored. The chain and peer-list writers set these flags themselves
// and need no tree.
void put_u8(std::string &s, uint8_t v) { s += static_cast<char>(v); }

void put_u16(std::string &s, uint16_t v)
{
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
}

void put_u32(std::string &s, uint32_t v)
{
    put_u16(s, static_cast<uint16_t>(v >> 16));
    put_u16(s, static_cast<uint16_t>(v & 0xFFFF));
}

/* A sibling list: each node, its enumerations and children, then the next. */
void put_peers(std::string &s, const std::vector<MibNodeSpec> &list)
{
    for (size_t i = 0; i < list.size(); i++) {
        const MibNodeSpec &n = list[i];
        s += mib_record(!n.children.empty(), i + 1 < list.size(), n.label, n.subid, n.type,
                        n.description, n.enums.empty() ? 0 : 1);
        // Only the last item has flag 0: for cvnhdwrState, "up" goes out with 1 and "down" with 0.
        for (size_t e = 0; e < n.enums.size(); e++)
            s += mib_enum_item(e + 1 < n.enums.size() ? 1 : 0, n.enums[e].value, n.enums[e].label);
        put_peers(s, n.children);
    }
}

MibNodeSpec node(const std::string &label, uint32_t subid, uint16_t type = 0,
                 std::vector<MibNodeSpec> children = {})
{
    MibNodeSpec n;
    n.label = label;
    n.subid = subid;
    n.type = type;
    n.children = std::move(children);
    return n;
}

} // namespace

// A record is 76 bytes plus the description, whose length must fit in 16 bits.
std::string mib_record(bool has_child, bool has_peer, const std::string &label, uint32_t subid,
                       uint16_t type, const std::string &description, uint8_t enum_flag)
{
    std::string s;
    put_u8(s, has_child ? 1 : 0);
    put_u8(s, has_peer ? 1 : 0);
    put_u8(s, 0);
    // Longer labels are cut and shorter ones filled with NULs; one of exactly 64 bytes has no NUL.
    std::string l = label.substr(0, 64);
    l.resize(64, '\0');
    s += l;
    put_u32(s, subid);
    put_u16(s, type);
    put_u16(s, static_cast<uint16_t>(description.size()));
    s += description;
    put_u8(s, enum_flag);
    return s;
}

std::string mib_enum_item(uint8_t more, uint16_t value, const std::string &label)
{
    std::string s;
    put_u8(s, more);
    put_u16(s, value);
    put_u16(s, static_cast<uint16_t>(label.size()));
    s += label;
    return s;
}

std::string mib_file(const std::vector<MibNodeSpec> &top)
{
    std::string s;
    put_peers(s, top);
    return s;
}

// With n = 3, n0 and n1 announce a child and n2 does not. The loop keeps the writer's own stack
// flat at any depth.
std::string mib_deep_chain(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += mib_record(i + 1 < n, false, "n" + std::to_string(i), 1, 0, "");
    return s;
}

std::string mib_long_peer_list(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += mib_record(false, i + 1 < n, "p" + std::to_string(i), static_cast<uint32_t>(i), 0, "");
    return s;
}

std::vector<MibNodeSpec> sample_mib_tree()
{
    MibNodeSpec state = node("cvnhdwrState", 2, 3);
    // Set before state goes into its parent's list, which takes a copy; a later change would not
    // reach the tree.
    state.enums = {{1, "up"}, {2, "down"}};
    MibNodeSpec descr = node("sysDescr", 1, 2);
    descr.description = "A textual description of the entity.";
    MibNodeSpec system = node("system", 1, 0, {descr, node("sysObjectID", 2, 1), node("sysUpTime", 3, 8)});
    MibNodeSpec mgmt = node("mgmt", 2, 0, {node("mib-2", 1, 0, {system})});
    MibNodeSpec adapter = node("adapter", 1, 0,
                               {node("cvnhdwr", 1, 0, {node("cvnhdwrNumPorts", 1, 3), state}),
                                node("opsys", 2, 0, {node("opsysCardEC", 3, 2)})});
    MibNodeSpec printer = node(
        "printer", 2, 0,
        {node("prtgen", 1, 0,
              {node("prtgenInfoTable", 1, 0,
                    {node("prtgenInfoEntry", 1, 0, {node("prtgenPrinterName", 2, 2)})})})});
    MibNodeSpec priv = node("private", 4, 0,
                            {node("enterprises", 1, 0, {node("corvane", 40123, 0, {adapter, printer})})});
    // Nodes are built from the leaves up. The subids on the way down give cvnhdwrState the path
    // 1.3.6.1.4.1.40123.1.1.2.
    MibNodeSpec iso = node("iso", 1, 0, {node("org", 3, 0, {node("dod", 6, 0, {node("internet", 1, 0, {mgmt, priv})})})});
    return {node("ccitt", 0), iso, node("joint-iso-ccitt", 2)};
}
