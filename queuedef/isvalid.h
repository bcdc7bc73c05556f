/*
 * Checks of option values against their definition nodes: the character
 * test of string options, the store-and-range check of a value, the
 * number texts it uses, and the table of named validation functions.
 */
#ifndef QUEUEDEF_ISVALID_H
#define QUEUEDEF_ISVALID_H

#include "queuedef/nodes.h"

/* Character classes of a string option's valid_type; bits combine. */
#define QD_VALID_DIGIT 1
#define QD_VALID_ALPHA 2
#define QD_VALID_SPACE 4
#define QD_VALID_PUNCT 8
#define QD_VALID_CNTRL 16

/* One slot of the validation function table: a name and its function,
 * which gives 1 for a valid value text and 0 otherwise. */
struct ValidFunct {
    char *name;
    int (*funct)(char *value);
};

#define QD_VALID_FUNCT_SLOTS 30

/* 1 when the character is allowed by the classes or the include set and
 * not in the exclude set; either set may be null. */
int isValidChar(int c, int valid_type, const char *includeCharSet, const char *excludeCharSet);

/* Store a value in a string (kind 5) or number (any other kind) node:
 * 1 accepted, 0 rejected (a number out of range is set to the nearer
 * bound and a message written). */
int validateResultString(void *node, int kind, const char *value);

/* 1 when the node's named validation function accepts its stored value,
 * or the table has no such function. */
int validateValidationFunctions(void *node, int kind);

/* -1 below min_range, 1 above max_range, 0 within. */
int isValidNumber(const char *value, NumberNode *node);
/* 0 when the node is null or the text has more decimals than the node. */
int stripDecimal(const char *value, NumberNode *node);
/* current from value_string. */
void numberToLong(NumberNode *node);
/* value_string from current. */
void numberToString(NumberNode *node);
/* A new text of a value in units of the last of decimal places; the
 * caller releases it. */
char *longPlusDecToString(long value, int decimal_place);

int (*findValidFunct(const char *name))(char *);
ValidFunct *getValidFunctArray();
const char *getDecimalChar();
long power(long base, int exponent);

#endif
