/* Seed files for fuzz_process_response: one reply of each decoded kind. */
#include <string>

#include "builders/ks_wire.h"
#include "builders/seed_write.h"

namespace {

/* Command, subcommand, flags byte, then the reply. */
std::string reply(unsigned command, unsigned sub, const std::string &bytes, unsigned flags = 0)
{
    return ks_wire().u8(command).u8(sub).u8(flags).b + bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    // The entry is built from the inside out: each nested block is finished in its own ks_wire
    // first, because its size has to stand before its bytes.
    ks_wire head;
    head.u8(2).u32(0x0A000007).u16(9100).str("lp1").str("Varda").str("public").u16(1).u16(5).u16(0x140).str("private");
    ks_wire g;
    g.u8(1).u8(0).u32(64).str("P").str("R").str("S");
    ks_wire entry = head;
    // u16 hands back the builder it was called on, so the += adds to entry itself, right behind
    // the size just written. The same pattern is used for the section below.
    entry.u16(static_cast<unsigned>(g.b.size())).b += g.b;
    ks_wire in;
    in.u8(9).u8(1).u8(0).u8(0).u16(250).str("Tray 1").u8(0);
    ks_wire section;
    section.u8(1).u16(static_cast<unsigned>(in.b.size())).b += in.b;
    // Two sizes nest here: the outer one counts the whole section, which holds its own leading
    // byte, the inner size and the inner bytes.
    entry.u16(static_cast<unsigned>(section.b.size())).b += section.b;
    entry.u16(0).u16(0).u16(0).u16(0);
    seed_write(dir, "entry", reply(1, 8, entry.b));
    // The last argument sets the flags byte to 1; the other replies leave it 0.
    seed_write(dir, "error", reply(1, 8, ks_wire().u16(7).str("no way").b, 1));
    ks_wire panel;
    panel.u16(100).u16(0).u16(2).u16(4).u16(2).str("ab").str("wxyz").u16(4).u16(1).u32(1).u32(1);
    seed_write(dir, "panel100", reply(2, 7, panel.b));
    seed_write(dir, "panel", reply(2, 7, ks_wire().u16(1).u16(0).u16(1).u16(3).b + "XYZ\x00\x05"));
    seed_write(dir, "status", reply(3, 4, ks_wire().status(2).u16(2).blk(6, 3, 1, 1).blk(224, 0, 2, 0, 4).str("t").b));
    seed_write(dir, "escape", reply(3, 4, ks_wire().status(4).u16(1).u16(1).u16(8).u16(1).str("x").b));
    // A plain literal is enough for these bytes, as none of them is NUL.
    seed_write(dir, "raw", reply(4, 3, "\x12\x34\xab"));
    seed_write(dir, "tags", reply(4, 242, ks_wire().u16(1).u16(1).str("ab").b));
    return 0;
}
