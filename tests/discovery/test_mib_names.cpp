/*
 * Checks how names of the sample tree turn into numeric identifiers and back, and what text is
 * made of SNMP values. The fixture loads a fresh tree into the shared Mib and resets the prefix
 * and Suffix around each test, and the helpers depend on those globals through the functions they
 * call. A name goes through mib_read_objid to numbers, which then feed sprint_objid, sprint_value
 * or the list printers, whose output is compared character by character.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builders/mib_builder.h"
#include "capture.h"
#include "discovery/discovery.h"

namespace {

/* Loads the sample tree as Mib with the standard prefix. */
class MibNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string b = mib_file(sample_mib_tree());
        // The bytes are binary, so the size goes along with them. b dies when SetUp returns while
        // Mib is used through the whole test, so the tree has to own its strings.
        Mib = mib_read_bytes(reinterpret_cast<const unsigned char *>(b.data()), b.size());
        ASSERT_NE(Mib, nullptr);
        // Needs the loaded tree, hence after the read; the assertion above leaves SetUp before a
        // null root gets here.
        mib_set_printers(Mib);
        mib_set_prefix(nullptr);
        Suffix = 0;
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed, so the root can be null here. Clearing Mib
        // afterwards keeps a later test from seeing freed nodes.
        mib_free_tree(Mib);
        Mib = nullptr;
        Suffix = 0;
        mib_set_prefix(nullptr);
    }
};

std::string dotted(const std::vector<mib_subid> &v)
{
    std::string s;
    for (mib_subid x : v)
        s += "." + std::to_string(x);
    return s;
}

/* The numeric form of a name, or "fails". */
std::string parse(const std::string &name)
{
    mib_subid out[MIB_MAX_OID_LEN];
    // Goes in as the capacity of out and comes back as the number of subidentifiers stored.
    size_t len = MIB_MAX_OID_LEN;
    if (!mib_read_objid(name.c_str(), out, &len))
        return "fails";
    return dotted(std::vector<mib_subid>(out, out + len));
}

// For names that have to parse: a refusal is recorded as a failure, but the caller carries on,
// unlike parse, which turns a refusal into a value to compare.
std::vector<oid> numbers(const std::string &name)
{
    oid out[MIB_MAX_OID_LEN];
    size_t len = MIB_MAX_OID_LEN;
    EXPECT_TRUE(mib_read_objid(name.c_str(), out, &len)) << name;
    return std::vector<oid>(out, out + len);
}

/* The rendering of a value of the given type at a name. */
std::string render(const std::string &name, u_char type, const void *value, size_t len)
{
    std::vector<oid> id = numbers(name);
    netsnmp_variable_list *list = nullptr;
    // The library copies name and value into the entry, so both may be temporaries; the list
    // belongs to this function until snmp_free_varbind.
    snmp_varlist_add_variable(&list, id.data(), id.size(), type, value, len);
    std::string s = sprint_value(id.data(), id.size(), list);
    snmp_free_varbind(list);
    return s;
}

const char ports[] = ".iso.org.dod.internet.private.enterprises.corvane.adapter.cvnhdwr.cvnhdwrNumPorts.0";

} // namespace

TEST_F(MibNames, LabelsNumbersAndPrefix)
{
    // A leading dot starts at the root, while a name without one continues the prefix
    // .1.3.6.1.2.1, so "1.1.0" gives .1.3.6.1.2.1.1.1.0. Labels and numbers may be mixed, and
    // numbers may leave the tree, as 674 does, but no label can follow there. A subidentifier is
    // limited to 32 bits: 4294967295 is kept, 4294967296 is refused.
    struct Case {
        const char *name;
        const char *want;
    } cases[] = {
        {ports, ".1.3.6.1.4.1.40123.1.1.1.0"},
        {".iso.org.dod.internet.private.enterprises.corvane.adapter.opsys.15.0", ".1.3.6.1.4.1.40123.1.2.15.0"},
        {".iso.org.dod.internet.private.enterprises.corvane.adapter.opsys.opsysCardEC.0", ".1.3.6.1.4.1.40123.1.2.3.0"},
        {".iso.org.dod.internet.private.enterprises.674.10898.100.2.1.2.1.2.1", ".1.3.6.1.4.1.674.10898.100.2.1.2.1.2.1"},
        {".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0", ".1.3.6.1.2.1.1.1.0"},
        {".1.3.6.1.4.1.40123.adapter.cvnhdwr.cvnhdwrNumPorts.0", ".1.3.6.1.4.1.40123.1.1.1.0"},
        {"system.sysDescr.0", ".1.3.6.1.2.1.1.1.0"},
        {"1.1.0", ".1.3.6.1.2.1.1.1.0"},
        {".4294967295", ".4294967295"},
        {".joint-iso-ccitt.5", ".2.5"},
        /* Refused. */
        {".4294967296", "fails"},
        {".iso.org.nosuch.0", "fails"},
        {".iso..org", "fails"},
        {".iso.", "fails"},
        {".", "fails"},
        {"", "fails"},
        {".iso.org.dod.internet.private.enterprises.674.corvane", "fails"},
        {".ISO.org", "fails"},
        {".1x.3", "fails"},
        {"iso.org", "fails"}, /* after the prefix, iso is no child of mib-2 */
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.name), c.want) << c.name;
}

TEST_F(MibNames, AtMostTheGivenNumberOfSubidentifiers)
{
    std::string name = ".1";
    // Starts at 1 because ".1" is already the first subidentifier. One more than the limit must be
    // refused, not cut short.
    for (int i = 1; i < MIB_MAX_OID_LEN; i++)
        name += ".0";
    EXPECT_EQ(numbers(name).size(), 128u);
    EXPECT_EQ(parse(name + ".0"), "fails");
}

TEST_F(MibNames, OtherPrefix)
{
    // Replaces the standard prefix instead of adding to it, so system, a child of mib-2, is no
    // longer found. A name with a leading dot ignores the prefix.
    mib_set_prefix(".1.3.6.1.4.1");
    EXPECT_EQ(parse("corvane.adapter.cvnhdwr.cvnhdwrNumPorts.0"), ".1.3.6.1.4.1.40123.1.1.1.0");
    EXPECT_EQ(parse("system.sysDescr.0"), "fails");
    EXPECT_EQ(parse(".1.3"), ".1.3");
}

TEST_F(MibNames, FullAndShortNames)
{
    // The short form starts at the last label the tree knows and keeps the numbers behind it: for
    // .1.3.6.1.4.1.674.10898 that label is enterprises. Where no label matches, as in .5.6, both
    // forms are the plain numbers with their leading dot.
    struct Case {
        const char *name;
        const char *full;
        const char *suffix;
    } cases[] = {
        {".1.3.6.1.2.1.1.1.0", ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0", "sysDescr.0"},
        {".1.3.6.1.4.1.674.10898", ".iso.org.dod.internet.private.enterprises.674.10898", "enterprises.674.10898"},
        {".1.3.6.1.4.1.40123.1.1.1", ".iso.org.dod.internet.private.enterprises.corvane.adapter.cvnhdwr.cvnhdwrNumPorts",
         "cvnhdwrNumPorts"},
        {".5.6", ".5.6", ".5.6"},
        {".2", ".joint-iso-ccitt", "joint-iso-ccitt"},
    };
    for (const Case &c : cases) {
        std::vector<oid> id = numbers(c.name);
        // Set again in each round, because the round before left it at 1.
        Suffix = 0;
        EXPECT_EQ(sprint_objid(id.data(), id.size()), c.full);
        Suffix = 1;
        EXPECT_EQ(sprint_objid(id.data(), id.size()), c.suffix);
    }
}

TEST_F(MibNames, OctetStrings)
{
    const char *descr = ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0";
    // Rendered as " Hex: 00 04 ": six characters of heading, three for the first byte, then '0'
    // and '4'. The 11th character is thus the low digit of the second byte.
    const unsigned char option[] = {0x00, 0x04};
    const unsigned char model[] = {'M', 0, '9', 0, '1', 0, '6', 0, '0', 0};
    std::string seventeen(17, '\x01');
    // Text of up to four bytes shows here in quotes and in hex, the longer text in quotes alone,
    // and a value with unprintable bytes in hex alone. Tab and newline count as text. Values are
    // std::string because some contain zero bytes. The seventeenth byte of a hex dump starts a new
    // line, the newline taking the place of a space.
    struct Case {
        std::string value;
        std::string want;
    } cases[] = {
        {"", "\"\""},
        {"abc", "\"abc\" Hex: 61 62 63 "},
        {"abcd", "\"abcd\" Hex: 61 62 63 64 "},
        {"LaserJet 4\tx\n", "\"LaserJet 4\tx\n\""},
        {std::string(reinterpret_cast<const char *>(option), 2), " Hex: 00 04 "},
        {std::string(reinterpret_cast<const char *>(model), 10), " Hex: 4D 00 39 00 31 00 36 00 30 00 "},
        {seventeen, " Hex: 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01\n01 "},
        {"caf\xe9", " Hex: 63 61 66 E9 "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render(descr, ASN_OCTET_STR, c.value.data(), c.value.size()), c.want);
    /* The probes look at the 11th character of the rendering. */
    EXPECT_EQ(render(descr, ASN_OCTET_STR, option, 2)[10], '4');
}

TEST_F(MibNames, ValuesByNodeTypeAndByOwnType)
{
    const char *state = ".iso.org.dod.internet.private.enterprises.corvane.adapter.cvnhdwr.cvnhdwrState.0";
    const char *uptime = ".iso.org.dod.internet.mgmt.mib-2.system.sysUpTime.0";
    const char *objid = ".iso.org.dod.internet.mgmt.mib-2.system.sysObjectID.0";
    long two = 2, seven = 7, minus = -3;
    // 8640123 + 720000 = 9360123 hundredths, or 93601.23 seconds: one day of 86400 and 7201.23
    // more, shown as 2:00:01.23. The counter lies above the signed 32-bit range, so a signed
    // rendering would show up.
    unsigned long ticks = 8640123 + 100 * 3600 * 2, counter = 4000000000UL;
    oid value_id[] = {1, 3, 6, 1, 4, 1, 40123, 2};
    const unsigned char ip[] = {192, 168, 1, 20};
    EXPECT_EQ(render(state, ASN_INTEGER, &two, sizeof two), "down(2)");
    // The node has no label for 7, so the bare number appears, without parentheses.
    EXPECT_EQ(render(state, ASN_INTEGER, &seven, sizeof seven), "7");
    EXPECT_EQ(render(ports, ASN_INTEGER, &minus, sizeof minus), "-3");
    EXPECT_EQ(render(uptime, ASN_TIMETICKS, &ticks, sizeof ticks), "(9360123) 1 day, 2:00:01.23");
    // The length counts bytes, not subidentifiers.
    EXPECT_EQ(render(objid, ASN_OBJECT_ID, value_id, sizeof value_id),
              ".iso.org.dod.internet.private.enterprises.corvane.printer");
    /* A value that does not fit its node, or a name outside the tree. */
    EXPECT_EQ(render(ports, ASN_OCTET_STR, "ab", 2), "\"ab\" Hex: 61 62 ");
    // The sample tree has no node for this name, so the variable's own type picks the format.
    EXPECT_EQ(render(".1.3.6.1.4.1.99.1", ASN_IPADDRESS, ip, 4), "192.168.1.20");
    EXPECT_EQ(render(".1.3.6.1.4.1.99.1", ASN_COUNTER, &counter, sizeof counter), "4000000000");
    EXPECT_EQ(render(".1.3.6.1.4.1.99.1", ASN_NULL, nullptr, 0), "NULL");

    std::vector<oid> id = numbers(state);
    netsnmp_variable_list *list = nullptr;
    snmp_varlist_add_variable(&list, id.data(), id.size(), ASN_INTEGER, &two, sizeof two);
    // Shortens the name in front of the equals sign; the value is rendered as before.
    Suffix = 1;
    EXPECT_EQ(sprint_variable(id.data(), id.size(), list), "cvnhdwrState.0 = down(2)\n");
    snmp_free_varbind(list);
}

TEST_F(MibNames, VariablesPrintedOnStandardOutputAndTheTrace)
{
    long two = 2;
    netsnmp_variable_list *list = nullptr;
    std::vector<oid> state =
        numbers(".iso.org.dod.internet.private.enterprises.corvane.adapter.cvnhdwr.cvnhdwrState.0");
    std::vector<oid> descr = numbers("system.sysDescr.0");
    snmp_varlist_add_variable(&list, state.data(), state.size(), ASN_INTEGER, &two, sizeof two);
    snmp_varlist_add_variable(&list, descr.data(), descr.size(), ASN_OCTET_STR, "T620", 4);
    // Variables come out in the order they were added. The trace carries the same lines with "| "
    // in front.
    const std::string both =
        ".iso.org.dod.internet.private.enterprises.corvane.adapter.cvnhdwr.cvnhdwrState.0 = down(2)\n"
        ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0 = \"T620\" Hex: 54 36 32 30 \n";
    EXPECT_EQ(capture_fd(1, [list] { snmp_print_vars(list); }), both);
    EXPECT_EQ(capture_debug([list] { snmp_print_vars_debug(list); }, 0x2),
              "| .iso.org.dod.internet.private.enterprises.corvane.adapter.cvnhdwr.cvnhdwrState.0 = down(2)\n"
              "| .iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0 = \"T620\" Hex: 54 36 32 30 \n");
    EXPECT_EQ(capture_debug([list] { snmp_print_oids_debug(list); }, 0x2),
              "| .iso.org.dod.internet.private.enterprises.corvane.adapter.cvnhdwr.cvnhdwrState.0\n"
              "| .iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0\n");
    snmp_free_varbind(list);
}

TEST_F(MibNames, NumericValueWithoutItsValueIsAFixedText)
{
    const char *uptime = ".iso.org.dod.internet.mgmt.mib-2.system.sysUpTime.0";
    const char *outside = ".1.3.6.1.4.1.99.1";
    struct Case {
        const char *name;
        // The names inside the tree take the path chosen by the node, those outside the path
        // chosen by the variable's type; both must cope with a missing value.
        u_char type;
    } cases[] = {
        {ports, ASN_INTEGER}, {outside, ASN_INTEGER}, {outside, ASN_COUNTER}, {outside, ASN_GAUGE},
        {uptime, ASN_TIMETICKS}, {outside, ASN_TIMETICKS}, {outside, ASN_COUNTER64},
    };
    for (const Case &c : cases) {
        std::vector<oid> id = numbers(c.name);
        netsnmp_variable_list var;
        // Leaves the value pointer null although a type is set. The name is borrowed from id, so
        // this variable must not go to snmp_free_varbind.
        memset(&var, 0, sizeof var);
        var.type = c.type;
        var.name = id.data();
        var.name_length = id.size();
        EXPECT_EQ(sprint_value(id.data(), id.size(), &var), "Variable has no value") << c.name;
    }
}
