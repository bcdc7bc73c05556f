/* The agent's short and long usage texts, both on standard error. */
#include "wirefeed/wirefeed.h"

#include <cstdio>

static const char *const program = "wirefeed";

// This is a printf format with exactly one %s, for the program name: both usage functions pass it
// to fprintf with that single argument. A literal percent sign added here has to be doubled. The
// text starts with a newline and does not end with one, so the caller finishes the last line.
static const char *const usage_lines =
    "\n    %s [-u user] [-a admin] [-l logfile] [-j job_name]"
    "\n       [-n printer_name] [-m opt] [-w opt] [-r]"
    "\n       [-f filename] [-h hostname] [-p port] hostname";

// Written with fputs, so a percent sign in it is plain text and no program name is filled in. Each
// line begins with its newline, which lets the text follow directly on "OPTIONS:".
static const char *const option_help =
    "\n    -a administrator_username"
    "\n       Specifies the administrator userid that receives printer"
    "\n       responses or Intervention Required (IR) conditions."
    "\n"
    "\n    -f filename"
    "\n       Specifies the filename to be printed instead of standard"
    "\n       input data."
    "\n"
    "\n    -h hostname"
    "\n       Specifies the printer's hostname or IP address."
    "\n"
    "\n    -H"
    "\n       Displays this help and exits."
    "\n"
    "\n    -j job_name"
    "\n       Specifies the job_name."
    "\n"
    "\n    -l logfile"
    "\n       Specifies the logfile name were all interactions with the"
    "\n       printer are stored."
    "\n"
    "\n    -m (i|l|il|li)(u|a|ua|au)"
    "\n       Mails IR and/or printer responses messages to the user"
    "\n       and/or the administrator."
    "\n"
    "\n         Option i is for IR conditions."
    "\n         Option l is for printer responses."
    "\n         Option a specifies to to alert the administrator."
    "\n         Option u specifies to to alert the user."
    "\n"
    "\n    -n printer_name"
    "\n       Specifies the printer_name that will be used on all IR and"
    "\n       printer information messages."
    "\n"
    "\n    -p port"
    "\n       Specifies the print server's port number."
    "\n       Examples:"
    "\n         1 : First parallel port"
    "\n         2 : Second parallel port"
    "\n         3 : Serial port"
    "\n"
    "\n    -r"
    "\n       Specifies to print all IR conditions to standard error and"
    "\n       printer responses to standard out."
    "\n"
    "\n    -u username"
    "\n       Specifies the userid that receives printer responses or"
    "\n       Intervention Required (IR) conditions."
    "\n"
    "\n    -w (i|l|il|li)(u|a|ua|au)"
    "\n       Writes IR and/or printer responses messages to the user's"
    "\n       and/or the administrator's console."
    "\n"
    "\n         Option i is for IR conditions."
    "\n         Option l is for printer responses."
    "\n         Option a specifies to to alert the administrator."
    "\n         Option u specifies to to alert the user."
    "\n";

// Goes to standard error because standard output carries the printer's responses under -r. It only
// prints and returns; ending the program is left to the caller.
void usage_short()
{
    fputs("\nUSAGE:", stderr);
    fprintf(stderr, usage_lines, program);
    fputs("\n", stderr);
    fprintf(stderr, "\nTry '%s -H' for more information\n\n", program);
}

// Shares usage_lines with the short text, so the synopsis is changed in one place. The pieces that
// name the program go through fprintf and the fixed ones through fputs, and their order is the
// order on the screen.
void usage_long()
{
    fprintf(stderr, "\n%s", program);
    fputs("\n    Sends data to a network printer and receives"
          "\n    printer responses and Intervention Required(IR)"
          "\n    conditions."
          "\n"
          "\nUSAGE:",
          stderr);
    fprintf(stderr, usage_lines, program);
    fputs("\n\nOPTIONS:", stderr);
    fputs(option_help, stderr);
    fputs("\nEXAMPLES:", stderr);
    fputs("\n    1. This example prints the file /etc/motd to a printer with a"
          "\n       host name of printer1."
          "\n",
          stderr);
    // The two examples show both ways to name the printer: with -h here, and as the last operand
    // in the second.
    fprintf(stderr, "\n       $ %s -f /etc/motd -h printer1\n", program);
    fputs("\n    2. This example accepts data from the standard input and"
          "\n       uses the same parameters as example 1."
          "\n",
          stderr);
    // No -f is given, so the job comes from standard input, descriptor 0, which is the start-up
    // value of input_fd.
    fprintf(stderr, "\n       $ cat /etc/motd | %s printer1", program);
    fputs("\n\n", stderr);
}
