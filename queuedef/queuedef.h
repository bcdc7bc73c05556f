/* Queue and printer definition model. */
#ifndef QUEUEDEF_QUEUEDEF_H
#define QUEUEDEF_QUEUEDEF_H

#include "queuedef/darray.h"
#include "queuedef/options.h"
#include "queuedef/utils.h"

#endif
