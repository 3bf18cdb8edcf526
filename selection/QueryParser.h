// The selector language's scanner and parser. Their state is process-wide
// (the scan pointer, the look-ahead token and its value, the error count and
// the query under construction), so every compile holds compile_lock() for
// the whole parse; GQuery::Compile does that.
#pragma once

#include <mutex>

#include "platform/QueryScanner.h"

class GQuery;

// The semantic value of a token: the keyword, string or word text, the
// number, or an operator's own code.
typedef QueryToken YYSTYPE;

// Look-ahead marker: no token has been read yet.
constexpr int YYEMPTY = -2;

// The parser's state and value stacks hold this many entries at most.
constexpr int kParserStackLimit = 10000;

extern const char* parse_buf;  // the scan pointer into the text being compiled
extern int yychar;             // the look-ahead token
extern YYSTYPE yylval;         // its value
extern int yynerrs;            // syntax errors seen by the last parse
extern GQuery* yyquery;        // the query the parser's actions add to

// Serialises compiles (the state above is shared).
std::mutex& compile_lock();

// Returns the next token at parse_buf and sets yylval.
int yylex();

// Parses the text at parse_buf into yyquery: 0 for a predicate, 1 for a
// syntax error, 2 when the stacks would need more than kParserStackLimit
// entries.
int yyparse();

// Writes the message and a newline to the standard error stream.
void yyerror(const char* message);
