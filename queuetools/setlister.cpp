/* setlister: lists the options a queue offers. */
#include "queuetools/queuetools.h"

int main(int argc, char **argv) { return setlister::run(argc, argv); }
