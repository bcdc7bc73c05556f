/*
 * The named validation functions that a string or number option of a
 * printer definition may call for.  Each takes the value text and gives 1
 * when it is valid, 0 (mostly with a message) when not.
 */
#ifndef QUEUEDEF_VALIDFUNCTIONS_H
#define QUEUEDEF_VALIDFUNCTIONS_H

int valid_printer_host(char *value);
int VALIDHOSTORNULLFUNCTNAME(char *value);
int valid_admin(char *value);
int valid_reg_path(char *value);
int valid_reg_file(char *value);
int valid_char_path(char *value);
int valid_banner_file(char *value);
int valid_not_null(char *value);
int valid_ip(char *value);
int valid_hardware_addr(char *value);

/* Enter the ten functions into the first slots of the validation table. */
void initValidFunctionArray();

#endif
