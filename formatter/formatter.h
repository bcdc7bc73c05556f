/* Print-job formatter: the formwright run, title encoding, banner pages and
 * job copy. */
#ifndef FORMATTER_FORMATTER_H
#define FORMATTER_FORMATTER_H

#include "formatter/banner.h"
#include "formatter/code_eval.h"
#include "formatter/code_lookup.h"
#include "formatter/encodeit.h"
#include "formatter/jobcopy.h"
#include "formatter/joboutput.h"
#include "formatter/pcode.h"
#include "formatter/run.h"
#include "formatter/usage.h"

#endif
