/*
 * Printer codes of any text: the expression evaluator on the text itself,
 * the escape scanner checked against a plain model, and the code lookup
 * with the text as a choice's code and as the job title.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "formatter/code_eval.h"
#include "formatter/code_lookup.h"
#include "formatter/pcode.h"
#include "queuedef/queuedef.h"

namespace {

/* The escape scanner's bytes, from the rules written out plainly. */
std::string bytes_model(const std::string &code)
{
    std::string out;
    for (size_t i = 0; i < code.size();) {
        size_t close = code.compare(i, 2, "${") == 0 ? code.find('}', i + 2) : std::string::npos;
        std::string n = close == std::string::npos ? "" : code.substr(i + 2, close - i - 2);
        bool digits = !n.empty() && n.size() <= 3 &&
                      n.find_first_not_of("0123456789") == std::string::npos;
        int v = digits ? atoi(n.c_str()) : -1;
        if (digits && v <= 255 && (n.size() < 3 || n[0] != '0')) {
            out.push_back(static_cast<char>(v));
            i = close + 1;
        } else {
            out.push_back(code[i++]);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    int null = open("/dev/null", O_WRONLY);
    if (null < 0)
        abort();
    dup2(null, 1); /* the scanner's bytes; reports stay on stderr */
    close(null);
    option_add("a", "5");
    option_add("pcl_pitch", "16.67");
    option_add("pcl_copies", "-2147483648x");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str(); /* codes are texts: a NUL ends them */

    std::string result;
    if (fw_evaluate(text.c_str(), &result) && (result.empty() || result.size() > 27))
        abort();
    if (pcode_bytes(text.c_str()) != bytes_model(text))
        abort();
    write_codes(text.c_str());

    /* the text as a choice's code and, quoted, as the title */
    ListNode *list = createListNode("L", "d", "pcl_x", "h", 0, 1);
    MenuNode *menu = create_menu_node("The Top Menu", "top", "p", "h", "n", 1, nullptr);
    if (!list || !menu)
        abort();
    addListItem(list, 0, "l", "d", "v", text.c_str(), "");
    addMenuNode(menu, 0, "pcl_x", NODE_SCLIST, list);
    NodePtr top = {nullptr, NODE_MENU, menu};
    std::string quoted = "\"" + text + "\"";
    char *code = get_printer_code("pcl_x", "v", &top, BLOCK_NONE, quoted.c_str(), "\"u\"", "\"h\"");
    free(code);
    freeMenuNode(menu, 1);

    list = createListNode("L", "d", "pcl_x", "h", 0, 1);
    menu = create_menu_node("The Top Menu", "top", "p", "h", "n", 1, nullptr);
    addListItem(list, 0, "l", "d", "v", "@PJL SET JOBNAME = ", "");
    addMenuNode(menu, 0, "pcl_x", NODE_SCLIST, list);
    top.node = menu;
    code = get_printer_code("pcl_x", "v", &top, BLOCK_NONE, quoted.c_str(), nullptr, nullptr);
    /* the title comes out literally, with only quotes and control bytes
     * blanked, and one line feed ends the line */
    std::string line = pcode_bytes(code);
    std::string want;
    for (unsigned char c : text)
        want.push_back(c == '"' || c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
    if (line != "@PJL SET JOBNAME = \"" + want + "\"\n")
        abort();
    free(code);
    freeMenuNode(menu, 1);
    return 0;
}
