/* netsift: finds supported network printers by SNMP and NPA. */
#include "discovery/sifter.h"

int main(int argc, char **argv)
{
    return sifter_main(argc, argv);
}
