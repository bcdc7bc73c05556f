/* Printer-code lookup, PJL job commands, option gates and override checks. */
#include "formatter/code_lookup.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "formatter/code_eval.h"
#include "queuedef/isvalid.h"

int fax_page_on = 0;
int color_correction_manual = 0;
int manual_balance_on = 0;
int gray_correction_on = 1;

namespace {

/* The PJL command built for the job by the last lookup. */
std::string special_code;

const char pjl_jobname[] = "@PJL SET JOBNAME = ";
const char pjl_username[] = "@PJL SET USERNAME = ";
const char pjl_user_jobinfo[] = "@PJL SET USERNAME AND LJOBINFO";
const char pjl_ljobinfo[] = "@PJL LJOBINFO USERID = ";
const char pjl_hostid[] = " HOSTID = ";
const char pjl_lfax[] = "@PJL LFAX PHONENUMBER = ";
const char pjl_stationid[] = " STATIONID = ";
const char line_feed[] = "${10}";

bool has(const char *key, const char *part)
{
    return strstr(key, part) != nullptr;
}

bool is(const char *text, const char *want)
{
    return text && strcmp(text, want) == 0;
}

/*
 * A job text (title, user, host, fax number, form name) as it goes into a
 * code: taken literally.  A double quote or a control byte becomes a blank,
 * so the text cannot end its PJL line or start a command; each "$" is
 * written as its byte escape, so neither the expression substitution nor
 * the escape scanner finds anything in it.  The double quotes around a
 * text the caller quoted (title, user, host) are kept; an option value
 * keeps none.
 */
std::string literal_text(const char *text, bool caller_quoted = true)
{
    std::string out;
    if (!text)
        return out;
    size_t len = strlen(text);
    bool quoted = caller_quoted && len >= 2 && text[0] == '"' && text[len - 1] == '"';
    size_t from = quoted ? 1 : 0, to = quoted ? len - 1 : len;
    if (quoted)
        out.push_back('"');
    for (size_t i = from; i < to; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c < 0x20 || c == 0x7f)
            out.push_back(' ');
        else if (c == '$')
            out += "${36}";
        else
            out.push_back(static_cast<char>(c));
    }
    if (quoted)
        out.push_back('"');
    return out;
}

const NodePtr *find_item(MenuNode *menu, const char *key)
{
    for (int i = 0; menu && key && menu->items && i < menu->no_of_items; i++)
        if (menu->items[i].name && strcmp(menu->items[i].name, key) == 0)
            return &menu->items[i];
    return nullptr;
}

/* The list option's code with the PJL job commands and the gates. */
const char *list_code(ListNode *list, const char *key, const char *value, const char *title,
                      const char *user, const char *host)
{
    const char *code = parse_list_node(list, value);
    if (is(code, pjl_jobname)) {
        special_code = std::string(pjl_jobname) + literal_text(title) + line_feed;
        code = special_code.c_str();
    }
    if (is(code, pjl_username)) {
        special_code = std::string(pjl_username) + literal_text(user) + line_feed;
        code = special_code.c_str();
    }
    if (is(code, pjl_user_jobinfo) && user && host) {
        std::string u = literal_text(user);
        special_code = std::string(pjl_username) + u + line_feed + pjl_ljobinfo + u +
                       pjl_hostid + literal_text(host) + line_feed;
        code = special_code.c_str();
    }
    if (strcmp(key, "ps_fax_page") == 0) {
        code = nullptr;
        if (is(value, "on"))
            fax_page_on = 1;
    }
    if (has(key, "_color_correction") && is(value, "manual"))
        color_correction_manual = 1;
    if ((has(key, "_rgb_image") || has(key, "_rgb_text") || has(key, "_rgb_graphics") ||
         has(key, "_cmyk_options")) &&
        !color_correction_manual)
        code = nullptr;
    if (has(key, "_manual_balance") && is(value, "yes"))
        manual_balance_on = 1;
    if ((has(key, "_balance_cyan") || has(key, "_balance_magenta") ||
         has(key, "_balance_yellow") || has(key, "_balance_black")) &&
        !manual_balance_on)
        code = nullptr;
    if (has(key, "_gray_correction") && is(value, "no"))
        gray_correction_on = 0;
    if (has(key, "_brightness") && !gray_correction_on)
        code = nullptr;
    return code;
}

/* A string option's code: only the fax number and the form name have one. */
const char *string_code(const char *key, const char *value, const char *user)
{
    const char *code = nullptr;
    if (strcmp(key, "ps_fax_no") == 0 && fax_page_on) {
        special_code = std::string(pjl_lfax) + "\"" + literal_text(value, false) + "\"" +
                       pjl_stationid + literal_text(user) + line_feed;
        code = special_code.c_str();
    }
    if (strcmp(key, "forms_style_name") == 0) {
        special_code = literal_text(value, false);
        code = value ? special_code.c_str() : nullptr; /* no value: no code */
    }
    return code;
}

/* The text that replaces one arithmetic part. */
std::string replacement(const std::string &pattern, bool made, const std::string &result,
                        int is_number, int number_type)
{
    if (!made)
        return ""; /* a failed expression leaves nothing, never an earlier value */
    if (is_number == 1 && number_type == 1)
        return "${" + result + "}";
    std::string r = result;
    if (pattern.find("pin_no") != std::string::npos && r.size() < 4)
        r.insert(0, 4 - r.size(), '0');
    return r;
}

} // namespace

const char *get_code(const char *key, const char *value, MenuNode *menu, int kind,
                     int *is_number, int *number_type, const char *title, const char *user,
                     const char *host)
{
    const NodePtr *item = find_item(menu, key);
    if (!item || !item->node)
        return nullptr;
    const char *code = nullptr;
    switch (item->type) {
    case NODE_SCLIST:
        code = list_code(static_cast<ListNode *>(item->node), key, value, title, user, host);
        break;
    case NODE_STRING:
        code = string_code(key, value, user);
        break;
    case NODE_NUMBER: {
        int type = 0;
        code = parse_number_node(static_cast<NumberNode *>(item->node), &type);
        if (number_type)
            *number_type = type;
        if (is_number)
            *is_number = 1;
        break;
    }
    case NODE_PDD:
        code = get_pdd_block_string(static_cast<PddNode *>(item->node), kind);
        break;
    case NODE_DDD:
        code = get_ddd_block_string(static_cast<DddNode *>(item->node), kind);
        break;
    default:
        break;
    }
    if (!code || strcmp(code, "none") == 0)
        return nullptr;
    return code;
}

/*
 * The code with each arithmetic part ("$${" expression "}") replaced by its
 * value, expressions taken from left to right; every occurrence of one
 * expression is replaced by one evaluation.  The code is read once, so a
 * replacement is never read again as part of a new expression.
 */
char *get_printer_code(const char *key, const char *value, NodePtr *top, int kind,
                       const char *title, const char *user, const char *host)
{
    if (!top || top->type != NODE_MENU)
        return nullptr;
    int is_number = 0, number_type = 0;
    const char *raw = get_code(key, value, static_cast<MenuNode *>(top->node), kind, &is_number,
                               &number_type, title, user, host);
    if (!raw)
        return nullptr;
    const std::string code = raw; /* the definition's text is never changed */
    std::string out;
    std::map<std::string, std::string> done;
    size_t at = 0;
    for (;;) {
        size_t open = code.find("$${", at);
        size_t close = open == std::string::npos ? open : code.find('}', open + 3);
        if (close == std::string::npos)
            break; /* no more parts; an unclosed "$${" stays text */
        std::string dep = code.substr(open + 3, close - open - 3);
        auto it = done.find(dep);
        if (it == done.end()) {
            std::string result;
            bool made = fw_evaluate(dep.c_str(), &result);
            it = done.emplace(dep, replacement("$${" + dep + "}", made, result, is_number,
                                               number_type))
                     .first;
        }
        out.append(code, at, open - at);
        out += it->second;
        at = close + 1;
    }
    out.append(code, at, std::string::npos);
    return strdup(out.c_str());
}

/* The code of the item whose value equals the value, else of the default. */
const char *parse_list_node(ListNode *list, const char *value)
{
    if (!list || !list->items)
        return nullptr;
    for (int i = 0; value && i < list->no_of_items; i++)
        if (list->items[i].value && strcmp(list->items[i].value, value) == 0)
            return list->items[i].printer_code;
    if (list->defaultItem < 0 || list->defaultItem >= list->no_of_items)
        return nullptr; /* no default */
    return list->items[list->defaultItem].printer_code;
}

const char *parse_string_node(StringNode *node)
{
    return node ? node->p_code : nullptr;
}

const char *parse_number_node(NumberNode *node, int *number_type)
{
    if (!node)
        return nullptr;
    if (number_type)
        *number_type = node->number_type;
    return node->printer_code;
}

const char *get_pdd_block_string(PddNode *node, int kind)
{
    if (!node)
        return nullptr;
    switch (kind) {
    case BLOCK_DS_INIT: return node->ds_init_string;
    case BLOCK_INIT_SEQUENCE: return node->init_sequence;
    case BLOCK_BANNER_INIT_SEQUENCE: return node->banner_init_sequence;
    case BLOCK_DS_END: return node->ds_end_string;
    case BLOCK_STRING1: return node->string1;
    case BLOCK_STRING2: return node->string2;
    case BLOCK_STRING3: return node->string3;
    default: return nullptr;
    }
}

const char *get_ddd_block_string(DddNode *node, int kind)
{
    return node && kind == BLOCK_TRANSPORT ? node->Transport : nullptr;
}

/* The code of a kind of the block named key, read only when the item is
 * of the block kind asked for. */
const char *get_init_block_info(MenuNode *menu, const char *key, int kind, int node_kind)
{
    const NodePtr *item = find_item(menu, key);
    if (!item || item->type != node_kind || !item->node)
        return nullptr;
    if (node_kind == NODE_PDD)
        return get_pdd_block_string(static_cast<PddNode *>(item->node), kind);
    if (node_kind == NODE_DDD)
        return get_ddd_block_string(static_cast<DddNode *>(item->node), kind);
    return nullptr;
}

int verify_value(const char *key, const char *value, MenuNode *menu)
{
    const NodePtr *item = find_item(menu, key);
    if (!item || !item->node)
        return -1;
    switch (item->type) {
    case NODE_SCLIST: return verify_list_node(static_cast<ListNode *>(item->node), value);
    case NODE_STRING: return verify_string_node(static_cast<StringNode *>(item->node), value);
    case NODE_NUMBER: return verify_number_node(static_cast<NumberNode *>(item->node), value);
    default: return -1;
    }
}

int verify_list_node(ListNode *list, const char *value)
{
    for (int i = 0; list && list->items && value && i < list->no_of_items; i++)
        if (list->items[i].value && strcmp(list->items[i].value, value) == 0)
            return 0;
    return -1;
}

int verify_string_node(StringNode *node, const char *value)
{
    if (!node)
        return -1;
    const char *v = value ? value : "";
    for (const char *p = v; *p; p++)
        if (!isValidChar(*p, node->valid_type, node->includeCharSet, node->excludeCharSet))
            return -1;
    if (validateResultString(node, NODE_STRING, v) != 1)
        return -1;
    if (validateValidationFunctions(node, NODE_STRING) != 1)
        return -1;
    return 0;
}

int verify_number_node(NumberNode *node, const char *value)
{
    if (!node)
        return -1;
    if (validateResultString(node, NODE_NUMBER, value ? value : "") != 1)
        return -1;
    if (validateValidationFunctions(node, NODE_NUMBER) != 1)
        return -1;
    return 0;
}
