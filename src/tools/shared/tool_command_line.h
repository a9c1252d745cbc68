// The command line of a subcommand (`gantrova card`, `check`, `menu`, `pages`, `thumb`):
// CLI11 reads it from the subcommand's definitions, which also make its help, and every
// subcommand tells usage errors and failures the same way.
#pragma once
#include <CLI/CLI.hpp>

#include <map>
#include <string>

// "gantrova: TOOL: MESSAGE" and where the help is, on standard error; returns 2.
int toolUsageError(const std::string& tool, const std::string& message);
// "gantrova: TOOL: MESSAGE" on standard error, for a failure that is not a usage error; returns 1.
int toolFailure(const std::string& tool, const std::string& message);

class ToolCommandLine {
public:
    // name: the subcommand ("card"); description and footer: the help's text before and after
    // the lists of options and commands; usage: what the usage line shows after "gantrova NAME"
    // ("" to make it from the definitions).
    ToolCommandLine(const std::string& name, const std::string& description, const std::string& footer,
                    const std::string& usage = "");

    CLI::App app;

    // An option that takes a value; given twice, the last one counts.
    CLI::Option* addValue(CLI::App& where, const std::string& name, std::string& field, const std::string& type,
                          const std::string& help);
    // A flag, which takes no value.
    CLI::Option* addFlag(CLI::App& where, const std::string& name, bool& field, const std::string& help);
    // What a required option or argument is told when it is missing. By default an option
    // says "--disc PATH is needed" and an argument "missing arguments".
    void whenMissing(const CLI::Option* option, const std::string& message);

    // Parses the arguments (argv[0] is the subcommand's name). -1: go on; otherwise the exit
    // status, once the help (0) or the usage error (2) is printed.
    int parse(int argc, char** argv);

    // "gantrova: NAME: MESSAGE" and where the help is, on standard error; returns 2.
    int usageError(const std::string& message) const;
    // "gantrova: NAME: MESSAGE" on standard error; returns 1.
    int failure(const std::string& message) const;

    // The whole help: usage line, description, options, commands with their own, footer.
    std::string help() const;

private:
    std::string name_;
    std::map<const CLI::Option*, std::string> missing_;

    std::string missingMessage() const;
    std::string extraMessage() const;
};
