// The subcommands' shared command line: CLI11 definitions read in, help made from them,
// usage errors in the words of every gantrova command.
#include "tools/shared/tool_command_line.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "cli/command_line_words.h"

namespace {

// The usage line is wrapped before this column.
constexpr size_t kHelpWidth = 96;

bool isHelp(const CLI::App* app, const CLI::Option* option) { return option == app->get_help_ptr(); }

// An option as the usage line shows it: "--disc PATH", "--json".
std::string optionUsage(const CLI::Option* option) {
    std::string name = option->get_name(false, false);
    if (option->get_type_size() != 0 && !option->get_type_name().empty()) name += " " + option->get_type_name();
    return name;
}

// Its help label: every name, and its value.
std::string optionLabel(const CLI::Option* option) {
    std::string label = option->get_name(false, true);
    if (option->get_type_size() != 0 && !option->get_type_name().empty()) label += " " + option->get_type_name();
    return label;
}

// The words of a command's synopsis: its arguments, then its options (in brackets when they
// may be left out), then the command a command with commands takes.
std::vector<std::string> synopsisWords(const CLI::App* app) {
    std::vector<std::string> words;
    for (const CLI::Option* option : app->get_options()) {
        if (!option->get_positional() || option->get_group().empty()) continue;
        std::string shown = option->get_name(true, false);
        words.push_back(option->get_required() ? shown : "[" + shown + "]");
    }
    for (const CLI::Option* option : app->get_options()) {
        if (option->get_positional() || isHelp(app, option) || option->get_group().empty()) continue;
        std::string shown = optionUsage(option);
        words.push_back(option->get_required() ? shown : "[" + shown + "]");
        if (option->get_expected_max() > 1) words.back() += "...";
    }
    if (!app->get_subcommands({}).empty()) words.push_back("COMMAND ...");
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// One help entry: the label, then the text from column `width` (on a line of its own
// when the label reaches it); the text's own lines start at that column too.
void entry(std::ostringstream& out, const std::string& label, const std::string& text, size_t width) {
    std::string line = "  " + label;
    out << line;
    if (text.empty()) {
        out << '\n';
        return;
    }
    if (line.size() + 2 > width)
        out << '\n' << std::string(width, ' ');
    else
        out << std::string(width - line.size(), ' ');
    for (char c : text) {
        out << c;
        if (c == '\n') out << std::string(width, ' ');
    }
    out << '\n';
}

class ToolHelpFormatter : public CLI::Formatter {
public:
    explicit ToolHelpFormatter(std::string usage) : usage_(std::move(usage)) {}

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
        std::ostringstream out;
        // The usage line, wrapped at the words, its next lines under the first word.
        std::string line = "Usage: " + name;
        const size_t indent = line.size() + 1;
        std::vector<std::string> words;
        // A command's own help (`gantrova card ls --help`) shows its own synopsis.
        if (usage_.empty() || app->get_parent())
            words = synopsisWords(app);
        else
            words.push_back(usage_);
        for (const std::string& word : words) {
            if (line.size() > indent && line.size() + 1 + word.size() > kHelpWidth) {
                out << line << '\n';
                line = std::string(indent - 1, ' ');
            }
            line += " " + word;
        }
        out << line << '\n' << app->get_description() << '\n';

        const size_t width = get_column_width();
        bool heading = false;
        for (const CLI::Option* option : app->get_options()) {
            if (!option->get_positional() || option->get_group().empty() || option->get_description().empty()) continue;
            if (!heading) out << "\nArguments:\n";
            heading = true;
            entry(out, option->get_name(true, false), option->get_description(), width);
        }
        out << "\nOptions:\n";
        for (const CLI::Option* option : app->get_options())
            if (!option->get_positional() && !option->get_group().empty())
                entry(out, optionLabel(option), option->get_description(), width);

        std::vector<const CLI::App*> commands = app->get_subcommands({});
        if (!commands.empty()) out << "\nCommands:\n";
        for (const CLI::App* command : commands) {
            std::vector<std::string> synopsis = synopsisWords(command);
            synopsis.insert(synopsis.begin(), command->get_name());
            entry(out, joined(synopsis), command->get_description(), width);
            // What its own arguments and options mean, where they say.
            for (const CLI::Option* option : command->get_options()) {
                if (isHelp(command, option) || option->get_group().empty() || option->get_description().empty())
                    continue;
                std::string label = option->get_positional() ? option->get_name(true, false) : optionLabel(option);
                entry(out, "  " + label, option->get_description(), width);
            }
        }
        if (!app->get_footer().empty()) out << '\n' << app->get_footer() << '\n';
        return out.str();
    }

private:
    std::string usage_;  // the usage line after the command's name; "" to make it
};

// A flag given on the command line carries "true"; "--json=yes" and the like are refused.
CLI::Validator bareFlag(const std::string& name) {
    return CLI::Validator(
        [name](std::string& value) { return value == "true" ? std::string() : "option '" + name + "' takes no value"; },
        "");
}

// The command the arguments chose, the deepest one; the whole command when none.
const CLI::App* chosenCommand(const CLI::App& app) {
    const CLI::App* chosen = &app;
    for (std::vector<CLI::App*> parsed = app.get_subcommands(); !parsed.empty();
         parsed = parsed.back()->get_subcommands())
        chosen = parsed.back();
    return chosen;
}

std::string commandPrefix(const CLI::App& app, const CLI::App* command) {
    return command == &app ? "" : command->get_name() + ": ";
}

}  // namespace

ToolCommandLine::ToolCommandLine(const std::string& name, const std::string& description, const std::string& footer,
                                 const std::string& usage)
    : app(description, "gantrova " + name), name_(name) {
    app.set_help_flag("-h,--help", "show this help and exit");
    app.allow_extras();  // told by parse() in our own words
    app.footer(footer);
    app.formatter(std::make_shared<ToolHelpFormatter>(usage));
}

CLI::Option* ToolCommandLine::addValue(CLI::App& where, const std::string& name, std::string& field,
                                       const std::string& type, const std::string& help) {
    return where.add_option(name, field, help)->type_name(type)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* ToolCommandLine::addFlag(CLI::App& where, const std::string& name, bool& field, const std::string& help) {
    return where.add_flag(name, field, help)->check(bareFlag(name));
}

void ToolCommandLine::whenMissing(const CLI::Option* option, const std::string& message) { missing_[option] = message; }

int ToolCommandLine::parse(int argc, char** argv) {
    std::string emptyValue = emptyOptionValueError(argc, argv);
    if (!emptyValue.empty()) return usageError(emptyValue);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(help().c_str(), stdout);
        return 0;
    } catch (const CLI::RequiredError&) {
        // An unknown option is the first thing to tell: it may be the missing one misspelt.
        std::string extra = extraMessage();
        return usageError(extra.empty() ? missingMessage() : extra);
    } catch (const CLI::ParseError& error) {
        return usageError(commandPrefix(app, chosenCommand(app)) + parseErrorText(error));
    }
    std::string extra = extraMessage();
    if (!extra.empty()) return usageError(extra);
    if (!app.get_subcommands({}).empty() && app.get_subcommands().empty()) return usageError("no command given");
    return -1;
}

// The first required option or argument left out, of the chosen command, then of the whole.
std::string ToolCommandLine::missingMessage() const {
    for (const CLI::App* command : {chosenCommand(app), static_cast<const CLI::App*>(&app)}) {
        for (const CLI::Option* option : command->get_options()) {
            if (!option->get_required() || option->count() > 0) continue;
            auto told = missing_.find(option);
            std::string message = told != missing_.end()     ? told->second
                                  : option->get_positional() ? "missing arguments"
                                                             : optionUsage(option) + " is needed";
            return commandPrefix(app, command) + message;
        }
    }
    return "missing arguments";
}

// What CLI11 left over: an unknown option, a command this command lacks, or one
// argument too many. "" when nothing is.
std::string ToolCommandLine::extraMessage() const {
    std::vector<const CLI::App*> commands = {&app};
    for (const CLI::App* command = &app; !command->get_subcommands().empty();)
        commands.push_back(command = command->get_subcommands().back());
    for (const CLI::App* command : commands) {
        for (const std::string& extra : command->remaining()) {
            if (extra == "--") continue;
            std::string prefix = commandPrefix(app, command);
            if (extra.size() > 1 && extra[0] == '-')
                return prefix + "unknown option '" + extra.substr(0, extra.find('=')) + "'";
            if (!command->get_subcommands({}).empty() && command->get_subcommands().empty())
                return prefix + "unknown command '" + extra + "'";
            return prefix + "unexpected argument '" + extra + "'";
        }
    }
    return "";
}

int toolUsageError(const std::string& tool, const std::string& message) {
    std::fprintf(stderr, "gantrova: %s: %s\nTry 'gantrova help %s' for more information.\n", tool.c_str(),
                 message.c_str(), tool.c_str());
    return 2;
}

int ToolCommandLine::usageError(const std::string& message) const { return toolUsageError(name_, message); }

int toolFailure(const std::string& tool, const std::string& message) {
    std::fprintf(stderr, "gantrova: %s: %s\n", tool.c_str(), message.c_str());
    return 1;
}

int ToolCommandLine::failure(const std::string& message) const { return toolFailure(name_, message); }

std::string ToolCommandLine::help() const { return app.help(); }
