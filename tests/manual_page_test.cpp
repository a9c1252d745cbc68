// The manual page keeps up with the command line: every option `gantrova --help` shows,
// every subcommand `gantrova help` lists and every settings key `--help` names is in it,
// whoever adds one. The names are taken from the program's own help, never listed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

struct HelpNames {
    std::vector<std::string> options;      // "--disc", ...
    std::vector<std::string> subcommands;  // "card", ...
    std::vector<std::string> keys;         // "disc", ...; a key named by a pattern ("key.BUTTON") by its fixed start
};

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The long option a help line starts with ("  -d, --disc DIR", "  --watch"), or "".
std::string optionOf(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == 0 || at == std::string::npos) return "";
    if (line.compare(at, 1, "-") == 0 && at + 2 < line.size() && std::isalpha(static_cast<unsigned char>(line[at + 1])) &&
        line[at + 2] == ',')
        at += 3;
    if (line.compare(at, 2, "--") != 0 || at + 2 >= line.size() || !isLower(line[at + 2])) return "";
    size_t end = at + 3;
    while (end < line.size() && (isLower(line[end]) || isDigit(line[end]) || line[end] == '-')) ++end;
    return line.substr(at, end - at);
}

// The settings key a help line of the keys' list names ("  disc = DIR", "  key.BUTTON = KEY": "key."),
// or "".
std::string keyOf(const std::string& line) {
    if (line.compare(0, 2, "  ") != 0 || line.size() < 3 || !isLower(line[2])) return "";
    size_t end = 3;
    while (end < line.size() && (isLower(line[end]) || isDigit(line[end]) || line[end] == '_' || line[end] == '.')) ++end;
    size_t pattern = end;
    while (pattern < line.size() && std::isupper(static_cast<unsigned char>(line[pattern]))) ++pattern;
    if (line.compare(pattern, 3, " = ") != 0) return "";
    return line.substr(2, end - 2);
}

// The subcommand a line of `gantrova help`'s list names ("  card   Lists..."), or "".
std::string subcommandOf(const std::string& line) {
    if (line.compare(0, 2, "  ") != 0) return "";
    size_t end = 2;
    while (end < line.size() && isLower(line[end])) ++end;
    if (end == 2) return "";
    size_t text = line.find_first_not_of(' ', end);
    if (text == end || text == std::string::npos) return "";
    return line.substr(2, end - 2);
}

HelpNames namesOf(const std::string& help, const std::string& subcommandHelp) {
    HelpNames names;
    bool inKeys = false;
    for (size_t at = 0; at < help.size();) {
        size_t end = help.find('\n', at);
        if (end == std::string::npos) end = help.size();
        std::string line = help.substr(at, end - at);
        at = end + 1;
        if (std::string option = optionOf(line); !option.empty()) names.options.push_back(option);
        if (line.find("Keys (as the long options)") != std::string::npos) {
            inKeys = true;
        } else if (std::string key = inKeys ? keyOf(line) : ""; !key.empty()) {
            names.keys.push_back(key);
        } else if (line.empty()) {
            inKeys = false;
        }
    }
    bool inSubcommands = false;
    for (size_t at = 0; at < subcommandHelp.size();) {
        size_t end = subcommandHelp.find('\n', at);
        if (end == std::string::npos) end = subcommandHelp.size();
        std::string line = subcommandHelp.substr(at, end - at);
        at = end + 1;
        if (line == "Subcommands:")
            inSubcommands = true;
        else if (line.empty())
            inSubcommands = false;
        else if (std::string name = inSubcommands ? subcommandOf(line) : ""; !name.empty())
            names.subcommands.push_back(name);
    }
    return names;
}

// The page's text as a reader sees its words: roff's escapes for minus signs, fonts and quotes
// taken out.
std::string readable(const std::string& roff) {
    std::string text;
    for (size_t at = 0; at < roff.size(); ++at) {
        if (roff[at] != '\\') {
            text += roff[at];
        } else if (roff.compare(at, 2, "\\-") == 0) {
            text += '-';
            at += 1;
        } else if (roff.compare(at, 2, "\\f") == 0 && at + 2 < roff.size() &&
                   std::string("BIRP").find(roff[at + 2]) != std::string::npos) {
            at += 2;
        } else if (roff.compare(at, 4, "\\(dq") == 0) {
            text += '"';
            at += 3;
        } else {
            text += roff[at];
        }
    }
    return text;
}

// The part of the page from the section's heading to the next one.
std::string section(const std::string& text, const std::string& name) {
    size_t start = text.find("\n.SH " + name + "\n");
    if (start == std::string::npos) return "";
    size_t end = text.find("\n.SH ", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Where word stands in text as a word of its own, from `from` on (a key's fixed start may go
// on with its pattern: "key." in "key.CROSS"); npos for nowhere.
size_t findWord(const std::string& text, const std::string& word, size_t from = 0) {
    auto wordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    for (size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
        bool startsWord = at == 0 || !wordCharacter(text[at - 1]);
        size_t after = at + word.size();
        bool endsWord = word.back() == '.' || after >= text.size() || !wordCharacter(text[after]);
        if (startsWord && endsWord) return at;
    }
    return std::string::npos;
}
bool holdsWord(const std::string& text, const std::string& word) { return findWord(text, word) != std::string::npos; }

// What the help names and the page (its readable text) leaves out, each as "option --x",
// "subcommand x", "key x".
std::vector<std::string> missingFromPage(const HelpNames& names, const std::string& text) {
    std::vector<std::string> missing;
    std::string options = section(text, "OPTIONS");
    for (const std::string& option : names.options)
        if (!holdsWord(options, option)) missing.push_back("option " + option);
    std::string synopsis = section(text, "SYNOPSIS"), subcommands = section(text, "SUBCOMMANDS");
    for (const std::string& name : names.subcommands)
        if (synopsis.find("\n.B gantrova " + name) == std::string::npos ||
            subcommands.find("\n.B " + name + "\n") == std::string::npos)
            missing.push_back("subcommand " + name);
    std::string files = section(text, "FILES");
    for (const std::string& key : names.keys)
        if (!holdsWord(files, key)) missing.push_back("key " + key);
    return missing;
}

std::string manualPage() { return readFile(std::string(GANTROVA_SOURCE_DIR) + "/docs/gantrova.6.in"); }

HelpNames programsNames() {
    RunResult help = runGantrova({"--help"});
    RunResult subcommands = runGantrova({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(subcommands.status, 0);
    return namesOf(help.out, subcommands.out);
}

TEST(ManualPage, HoldsEveryOptionSubcommandAndSettingsKeyTheHelpShows) {
    HelpNames names = programsNames();
    // The help is read as it is laid out: a change of its layout must not empty the lists.
    for (const char* option : {"--disc", "--card", "--return", "--watch", "--demo-if-no-disc", "--help", "--version"})
        EXPECT_NE(std::find(names.options.begin(), names.options.end(), option), names.options.end()) << option;
    for (const char* subcommand : {"card", "check", "menu", "pages", "thumb"})
        EXPECT_NE(std::find(names.subcommands.begin(), names.subcommands.end(), subcommand), names.subcommands.end())
            << subcommand;
    for (const char* key : {"disc", "card", "fullscreen", "return", "watch"})
        EXPECT_NE(std::find(names.keys.begin(), names.keys.end(), key), names.keys.end()) << key;

    std::vector<std::string> missing = missingFromPage(names, readable(manualPage()));
    std::string list;
    for (const std::string& name : missing) list += "\n  " + name;
    EXPECT_TRUE(missing.empty()) << "docs/gantrova.6.in leaves out:" << list;
}

// The check finds each name when the page leaves it out: each one taken out of the page in
// turn (every mention of it as a word of its own) is reported.
TEST(ManualPage, EachNameTakenOutOfThePageIsReported) {
    HelpNames names = programsNames();
    std::string page = readable(manualPage());
    std::vector<std::pair<std::string, std::string>> cases;  // the word taken out, what is reported
    for (const std::string& option : names.options) cases.emplace_back(option, "option " + option);
    for (const std::string& name : names.subcommands) cases.emplace_back(name, "subcommand " + name);
    for (const std::string& key : names.keys) cases.emplace_back(key, "key " + key);
    for (const auto& [word, reported] : cases) {
        SCOPED_TRACE(reported);
        std::string changed = page;
        for (size_t at = findWord(changed, word); at != std::string::npos; at = findWord(changed, word, at))
            changed.replace(at, word.size(), "gone");
        std::vector<std::string> missing = missingFromPage(names, changed);
        EXPECT_NE(std::find(missing.begin(), missing.end(), reported), missing.end());
    }
}

}  // namespace
