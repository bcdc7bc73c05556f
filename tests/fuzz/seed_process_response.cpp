/* Seed files for fuzz_process_response: one reply of each decoded kind. */
#include <string>

#include "builders/seed_write.h"

namespace {

std::string u8(int v) { return std::string(1, static_cast<char>(v)); }
std::string word(unsigned v) { return u8((v >> 8) & 0xFF) + u8(v & 0xFF); }
std::string u32(unsigned v) { return word(v >> 16) + word(v & 0xFFFF); }
std::string str(const std::string &s) { return u8(static_cast<int>(s.size())) + s + u8(0); }

/* Command, subcommand, flags byte, then the reply. */
std::string reply(int command, int subcommand, int flags, const std::string &data)
{
    return u8(command) + u8(subcommand) + u8(flags) + data;
}

std::string section(const std::string &entry)
{
    std::string s = u8(1) + word(static_cast<unsigned>(entry.size())) + entry;
    return word(static_cast<unsigned>(s.size())) + s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    std::string general = u8(1) + u8(1) + u32(8192) + str("name") + str("r1") + str("SN") +
                          u8(5) + u8(6);
    std::string entry = u8(1) + std::string("\x0a\x00\x00\x01", 4) + "1" + str("lp") +
                        str("Laser") + str("public") + word(2001) + word(3) + word(0x140) +
                        str("private") + word(static_cast<unsigned>(general.size())) + general +
                        section(u8(1) + u8(2) + u8(3) + u8(4) + word(250) + str("Tray") + u8(5)) +
                        section(word(100) + str("Bin") + u8(1)) + section(str("Duplex")) +
                        section(u8(1) + u8(2) + str("Toner")) +
                        section(u8(7) + u8(1) + str("Black"));
    seed_write(dir, "entry", reply(1, 8, 0x80, entry));
    std::string leds = word(4) + word(2) + u32(1) + u32(0) + u32(1) + u32(1);
    seed_write(dir, "panel100", reply(2, 7, 0x80, word(100) + word(0) + word(2) + word(4) +
                                                      word(2) + str("ab") + str("wxyz") + leds));
    seed_write(dir, "panel", reply(2, 7, 0x80, word(1) + word(0) + word(1) + word(3) + "abc" +
                                                   u8(0) + "AT"));
    seed_write(dir, "ext_status", reply(3, 4, 0x80, u8(2) + word(0) + word(2) +
                                                        std::string("\x01\x02\x03\x04\x04", 5) +
                                                        str("text") +
                                                        std::string("\x01\x02\x03\x04\x02\x00\x07", 7)));
    seed_write(dir, "alert_rows", reply(3, 4, 0x80, u8(4) + word(0) + word(2) + word(2) + word(6) +
                                                        word(2) + u32(3) + u32(8) + word(8) +
                                                        word(2) + str("a") + str("b")));
    seed_write(dir, "error", reply(1, 3, 0x10, word(7) + str("exists")));
    seed_write(dir, "adapter_vars", reply(5, 3, 0, u8(0) + std::string("\x06\x02\x01\x02", 4)));
    seed_write(dir, "printer_raw", reply(4, 3, 0, std::string("\x12\x34\xab", 3)));
    seed_write(dir, "tag_vars", reply(4, 242, 0x80, word(1) + word(0) + u8(1)));
    return 0;
}
