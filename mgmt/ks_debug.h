/*
 * Management packets and printer records shown to a person: header dumps,
 * command texts, printer models, adapters and feature bits.
 */
#ifndef MGMT_KS_DEBUG_H
#define MGMT_KS_DEBUG_H

#include <cstdint>

#include "mgmt/ks_packet.h"

/* Debug bit under which the sender and receiver dump headers. */
#define KS_TRACE_PACKETS 0x8

/* A header on the debug stream. */
void print_ks_header(const ks_header *h);
/* "Command, " and subcommand text, in a buffer the next call overwrites. */
char *ks_command_to_string(uint8_t command, uint8_t subcommand);
/* A header as one line on standard output. */
void print_ks_header_stdout(const ks_header *h);

/* Model, adapter and feature texts on the debug stream. */
int print_printer_name(uint16_t code);
void print_adapter_name(uint16_t code);
int print_features(uint16_t bits);

#endif
