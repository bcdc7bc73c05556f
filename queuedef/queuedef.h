/* Queue and printer definition model. */
#ifndef QUEUEDEF_QUEUEDEF_H
#define QUEUEDEF_QUEUEDEF_H

#include "queuedef/darray.h"
#include "queuedef/options.h"
#include "queuedef/nodes.h"
#include "queuedef/read_nodes.h"
#include "queuedef/print_nodes.h"
#include "queuedef/pcode_text.h"
#include "queuedef/block_checks.h"
#include "queuedef/isvalid.h"
#include "queuedef/install_utils.h"
#include "queuedef/records.h"
#include "queuedef/copymem.h"
#include "queuedef/validfunctions.h"

#endif
