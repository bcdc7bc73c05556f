/* Queue and printer definition model. */
#ifndef QUEUEDEF_QUEUEDEF_H
#define QUEUEDEF_QUEUEDEF_H

#include "queuedef/options.h"

#endif
