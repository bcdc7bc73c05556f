/*
 * Mib and init_mib are also names that the SNMP library exports with a
 * meaning of its own.  Ours must stay ours: the library's code must not
 * bind to them, nor our code to the library's.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "builders/mib_builder.h"
#include "discovery/discovery.h"

TEST(MibSymbols, TheLibraryKeepsItsOwnMibAndInitMib)
{
    /* The names the dynamic linker hands out are the library's. */
    void *lib = dlopen("libnetsnmp.so.40", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(RTLD_DEFAULT, "Mib"), static_cast<void *>(&Mib));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "Mib"), dlsym(lib, "Mib"));
    EXPECT_NE(dlsym(RTLD_DEFAULT, "init_mib"), reinterpret_cast<void *>(&init_mib));
    dlclose(lib);

    /* The library clearing its tree leaves ours alone. */
    pid_t pid = fork();
    if (pid == 0) {
        std::string b = mib_file(sample_mib_tree());
        Mib = mib_read_bytes(reinterpret_cast<const unsigned char *>(b.data()), b.size());
        mib_node *ours = Mib;
        netsnmp_session s;
        snmp_sess_init(&s);
        shutdown_mib();
        _exit(ours && Mib == ours ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "Mib was changed by the library";
}
