// What the program's command line and its subcommands' say and take alike: the console
// language as a value, CLI11's errors in our words, the empty "--option=".
#pragma once
#include <CLI/CLI.hpp>

#include <string>

// A console language as the command line, the settings file and the subcommands take
// it: a number 0-31, en (1) or es (3). False, with *language untouched, for anything else.
bool hostParseLanguage(const std::string& text, int* language);

// The message of a CLI11 parse error in our words (without "gantrova: ").
std::string parseErrorText(const CLI::ParseError& error);

// "option '--NAME' needs a value" for the first "--NAME=" left empty before "--"; CLI11
// would take the next argument as its value. Empty when there is none.
std::string emptyOptionValueError(int argc, char** argv);
