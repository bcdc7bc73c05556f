/* The compiled printer definition of the bundled sample queue
 * (sample/printers/sample.pdd is these bytes). */
#ifndef TESTS_BUILDERS_SAMPLE_DEFINITION_H
#define TESTS_BUILDERS_SAMPLE_DEFINITION_H

#include <string>

std::string sample_definition();

#endif
