/*
 * Value renderers of the MIB node types.  A value whose type does not fit
 * its node's renderer is printed by its own type.
 */
#include "discovery/mib_print.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <type_traits>

// Turns SNMP values into text. mib_set_printers stores in each tree node the renderer for its type
// code; sprint_value later finds the deepest node on a variable's identifier and calls that
// renderer, or goes by the value's own type when there is none. The typed renderers append to the
// caller's string and first check the value's type, handing a mismatch to print_by_type. The
// assertion lets identifiers pass between the library's type and the tree's functions without
// conversion.
static_assert(std::is_same<oid, mib_subid>::value, "sub-identifiers as the SNMP library keeps them");

namespace {

std::string fmt(const char *f, unsigned long long v)
{
    char buf[64];
    snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Declared early because it and the typed renderers call each other. The recursion ends after one
// bounce: the renderer chosen here accepts the very type it was chosen for.
void print_by_type(std::string &out, const variable_list *var, const mib_enum *enums);

/* What a numeric value without its value stands as. */
const char no_value[] = "Variable has no value";

void print_octet_string(std::string &out, const variable_list *var, const mib_enum *)
{
    // A mismatch drops the enumerations, so an integer found under a string node prints as a bare
    // number.
    if (var->type != ASN_OCTET_STR)
        return print_by_type(out, var, nullptr);
    const unsigned char *p = var->val.string;
    size_t n = p ? var->val_len : 0;
    if (n == 0) {
        out += "\"\"";
        return;
    }
    // One byte that is neither printable nor white space suppresses the quoted text altogether.
    bool hex = false;
    for (size_t i = 0; i < n; i++)
        if (!(isprint(p[i]) || isspace(p[i])))
            hex = true;
    if (!hex) {
        out += '"';
        out.append(reinterpret_cast<const char *>(p), n);
        out += '"';
    }
    // Text of up to four bytes gets both forms: the bytes 61 62 give "ab" in quotes, then Hex: 61
    // 62.
    if (hex || n <= 4) {
        out += " Hex: ";
        out += mib_hex_form(p, n);
    }
}

void print_hex_value(std::string &out, const variable_list *var)
{
    out += mib_hex_form(var->val.string, var->val.string ? var->val_len : 0);
}

void print_integer(std::string &out, const variable_list *var, const mib_enum *enums)
{
    if (var->type != ASN_INTEGER)
        return print_by_type(out, var, nullptr);
    if (!var->val.integer) {
        out += no_value;
        return;
    }
    long v = *var->val.integer;
    // The first matching entry wins: value 3 labelled idle prints as idle(3). The loader reads
    // enumeration values as unsigned 16-bit numbers, so with a loaded tree a negative value falls
    // through to the plain number.
    for (const mib_enum *e = enums; e; e = e->next)
        if (e->value == v) {
            out += e->label ? e->label : "";
            out += "(" + std::to_string(v) + ")";
            return;
        }
    out += std::to_string(v);
}

void print_unsigned(std::string &out, const variable_list *var, const mib_enum *)
{
    if (var->type != ASN_COUNTER && var->type != ASN_GAUGE && var->type != ASN_UINTEGER)
        return print_by_type(out, var, nullptr);
    if (!var->val.integer) {
        out += no_value;
        return;
    }
    // Where long has 64 bits, a sign-extended value would print as a huge number; the mask keeps
    // the low 32 bits, so -1 prints as 4294967295.
    out += fmt("%llu", static_cast<unsigned long>(*var->val.integer) & 0xFFFFFFFFUL);
}

void print_timeticks(std::string &out, const variable_list *var, const mib_enum *)
{
    if (var->type != ASN_TIMETICKS)
        return print_by_type(out, var, nullptr);
    if (!var->val.integer) {
        out += no_value;
        return;
    }
    unsigned long t = static_cast<unsigned long>(*var->val.integer) & 0xFFFFFFFFUL;
    // Ticks are hundredths of a second: 9006101 splits into 90061 seconds and 1 hundredth, giving
    // (9006101) 1 day, 1:01:01.01.
    unsigned long cs = t % 100, s = t / 100;
    unsigned long days = s / 86400, h = s / 3600 % 24, m = s / 60 % 60, sec = s % 60;
    char buf[96];
    if (days)
        snprintf(buf, sizeof buf, "(%lu) %lu day%s, %lu:%02lu:%02lu.%02lu", t, days,
                 days == 1 ? "" : "s", h, m, sec, cs);
    else
        snprintf(buf, sizeof buf, "(%lu) %lu:%02lu:%02lu.%02lu", t, h, m, sec, cs);
    out += buf;
}

void print_ipaddress(std::string &out, const variable_list *var, const mib_enum *)
{
    if (var->type != ASN_IPADDRESS)
        return print_by_type(out, var, nullptr);
    const unsigned char *p = var->val.string;
    // Exactly four bytes are needed for the dotted form; other lengths are shown in hexadecimal,
    // and a null pointer adds nothing.
    if (!p || var->val_len != 4)
        return print_hex_value(out, var);
    char buf[20];
    snprintf(buf, sizeof buf, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
    out += buf;
}

void print_objid_value(std::string &out, const variable_list *var, const mib_enum *)
{
    if (var->type != ASN_OBJECT_ID)
        return print_by_type(out, var, nullptr);
    // val_len counts bytes, while sprint_objid wants sub-identifiers. A null pointer gives length
    // 0, which prints as a single dot.
    out += sprint_objid(var->val.objid, var->val.objid ? var->val_len / sizeof(oid) : 0);
}

void print_null(std::string &out, const variable_list *var, const mib_enum *)
{
    if (var->type != ASN_NULL)
        return print_by_type(out, var, nullptr);
    out += "NULL";
}

void print_counter64(std::string &out, const variable_list *var, const mib_enum *)
{
    if (var->type != ASN_COUNTER64)
        return print_by_type(out, var, nullptr);
    if (!var->val.counter64) {
        out += no_value;
        return;
    }
    // Each half is cut to 32 bits before joining, so stray upper bits of low cannot spill into
    // high: high 1 and low 5 give 4294967301.
    unsigned long long v = (static_cast<unsigned long long>(var->val.counter64->high & 0xFFFFFFFFUL) << 32) |
                           (var->val.counter64->low & 0xFFFFFFFFUL);
    out += fmt("%llu", v);
}

/* Opaque, BIT STRING and NsapAddress values: their bytes in hexadecimal. */
void print_bytes(std::string &out, const variable_list *var, const mib_enum *)
{
    if (var->type != ASN_OPAQUE && var->type != ASN_BIT_STR && var->type != ASN_NSAP)
        return print_by_type(out, var, nullptr);
    print_hex_value(out, var);
}

void print_by_type(std::string &out, const variable_list *var, const mib_enum *enums)
{
    switch (var->type) {
    case ASN_INTEGER: return print_integer(out, var, enums);
    case ASN_OCTET_STR: return print_octet_string(out, var, enums);
    case ASN_OBJECT_ID: return print_objid_value(out, var, enums);
    case ASN_IPADDRESS: return print_ipaddress(out, var, enums);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_UINTEGER: return print_unsigned(out, var, enums);
    case ASN_TIMETICKS: return print_timeticks(out, var, enums);
    case ASN_NULL: return print_null(out, var, enums);
    case ASN_COUNTER64: return print_counter64(out, var, enums);
    case ASN_OPAQUE:
    case ASN_BIT_STR:
    case ASN_NSAP: return print_bytes(out, var, enums);
    default:
        out += "Variable has bad type";
    }
}

mib_printer printer_of(int type)
{
    switch (type) {
    case MIB_TYPE_OBJID: return print_objid_value;
    case MIB_TYPE_OCTETSTR: return print_octet_string;
    case MIB_TYPE_INTEGER: return print_integer;
    case MIB_TYPE_NETADDR:
    case MIB_TYPE_IPADDR: return print_ipaddress;
    case MIB_TYPE_COUNTER:
    case MIB_TYPE_GAUGE:
    case MIB_TYPE_UINTEGER: return print_unsigned;
    case MIB_TYPE_TIMETICKS: return print_timeticks;
    case MIB_TYPE_OPAQUE:
    case MIB_TYPE_BITSTRING:
    case MIB_TYPE_NSAPADDRESS: return print_bytes;
    case MIB_TYPE_NULL: return print_null;
    case MIB_TYPE_COUNTER64: return print_counter64;
    // An unknown type code still gets a renderer, and since sprint_value passes the node's
    // enumerations to it, integers there keep their labels.
    default: return print_by_type;
    }
}

} // namespace

std::string mib_hex_form(const unsigned char *p, size_t len)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < len; i++) {
        snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
        // Every 16th byte is followed by a newline and the others by a space, so non-empty output
        // ends in a separator.
        s += (i % 16 == 15) ? '\n' : ' ';
    }
    return s;
}

void mib_set_printers(mib_node *root)
{
    mib_for_each_node(root, [](mib_node *n) { n->printer = printer_of(n->type); });
}

std::string sprint_value(const oid *objid, size_t objidlen, const netsnmp_variable_list *var)
{
    std::string out;
    if (!var)
        return out;
    // The walk stops where the tree ends, so a trailing instance number such as .0 still finds its
    // object's node. It may also stop at an ancestor, whose renderer then falls back on a type
    // mismatch.
    const mib_node *n = mib_find_node(objid, objidlen);
    // The loader zeroes new nodes, so printer stays null until mib_set_printers has run on the
    // tree.
    if (n && n->printer)
        n->printer(out, var, n->enums);
    else
        print_by_type(out, var, n ? n->enums : nullptr);
    return out;
}

// A null var leaves the right-hand side empty, but the name, equals sign and newline still appear.
std::string sprint_variable(const oid *objid, size_t objidlen, const netsnmp_variable_list *var)
{
    return sprint_objid(objid, objidlen) + " = " + sprint_value(objid, objidlen, var) + "\n";
}
