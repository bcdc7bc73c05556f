/*
 * The expression evaluator of printer codes: arithmetic in floating point
 * over decimal numbers and queue option values, with the result as "%g"
 * text.  A scanner (yylex) and a shift-reduce parser (yyparse) of the
 * classic generated kind, with its token codes.
 */
#ifndef FORMATTER_CODE_EVAL_H
#define FORMATTER_CODE_EVAL_H

#include <string>

/* Token codes of yylex besides single characters and 0 (the end). */
#define VAR 258
#define NUMBER 259

/* The value of the last token. */
struct YYSTYPE {
    double val;       /* NUMBER */
    const char *name; /* VAR: the scanner's copy of the name */
};
extern YYSTYPE yylval;

extern char *eval_string;  /* the expression yyparse evaluates */
extern char *eval_result;  /* the last result made; null before the first */
extern int pcl_pitch_mark; /* the option pcl_pitch was read as "16.67" */

/* Start the scanner at the beginning of eval_string. */
void eval_scan_start();
int yylex();
/* 0 when the whole text was one expression, 1 after an error. */
int yyparse();
/* An error of the evaluator: the text and a newline on standard error. */
void yyerror(const char *text);
/* The end of input ends the scan at once. */
extern "C" int yywrap();

/*
 * Evaluate one expression (the text between "$${" and "}").  True when
 * this evaluation made a result, which is put in *result; false when it
 * failed before a complete expression.
 */
bool fw_evaluate(const char *expression, std::string *result);

#endif
