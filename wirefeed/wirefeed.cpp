/* wirefeed: delivers a job to a network printer and relays its answers. */
#include "wirefeed/wirefeed.h"

int main(int argc, char **argv) { return wirefeed_main(argc, argv); }
