/* testpage: writes a queue test page for a PCL printer on standard output. */
#include "testpage/testpage.h"

#include <ctime>

int main(int argc, char **argv) { return testpage_run(argc, argv, time(nullptr)); }
