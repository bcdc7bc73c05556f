/*
 * Writer of compiled MIB files: a pre-order dump of the tree with
 * big-endian numbers.  Every node record is followed by its enumerations,
 * then its child subtree, then its next-peer subtree.
 */
#ifndef TESTS_BUILDERS_MIB_BUILDER_H
#define TESTS_BUILDERS_MIB_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

struct MibEnumSpec {
    uint16_t value;
    std::string label;
};

struct MibNodeSpec {
    std::string label;      /* at most 64 bytes; padded with zero bytes */
    uint32_t subid = 0;
    uint16_t type = 0;
    std::string description;
    std::vector<MibEnumSpec> enums;
    std::vector<MibNodeSpec> children;
};

/* The file for a top level of peers (the first one is the root). */
std::string mib_file(const std::vector<MibNodeSpec> &top);

/* One node record and its enumeration flag, for hand-made files. */
std::string mib_record(bool has_child, bool has_peer, const std::string &label, uint32_t subid,
                       uint16_t type, const std::string &description, uint8_t enum_flag = 0);

/* One enumeration item; more is the flag that asks for another one. */
std::string mib_enum_item(uint8_t more, uint16_t value, const std::string &label);

/* A chain of n nodes, each the only child of the one before. */
std::string mib_deep_chain(size_t n);

/* n peers at the top level, without children. */
std::string mib_long_peer_list(size_t n);

/*
 * A small tree with the objects the probes ask for:
 * iso(1).org(3).dod(6).internet(1) with mgmt.mib-2.system (sysDescr.1,
 * sysObjectID.2, sysUpTime.3) and private.enterprises.corvane(40123):
 * adapter(1).cvnhdwr(1).{cvnhdwrNumPorts(1) INTEGER, cvnhdwrState(2)
 * INTEGER with up(1)/down(2)}, adapter(1).opsys(2).opsysCardEC(3) and
 * printer(2).prtgen(1).prtgenInfoTable(1).prtgenInfoEntry(1)
 * .prtgenPrinterName(2); ccitt(0) and joint-iso-ccitt(2) are the root's peers.
 */
std::vector<MibNodeSpec> sample_mib_tree();

#endif
