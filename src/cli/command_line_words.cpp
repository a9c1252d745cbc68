// The words the program's command line and its subcommands share.
#include "cli/command_line_words.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "state/gantrova_state.h"

bool hostParseLanguage(const std::string& text, int* language) {
    if (text == "en") {
        *language = kLanguageEnglish;
        return true;
    }
    if (text == "es") {
        *language = kLanguageSpanish;
        return true;
    }
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long number = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || number < 0 || number > kLanguageHighest) return false;
    *language = static_cast<int>(number);
    return true;
}

// CLI11 puts the option's name before a check's message, which already names it, and
// says "--disc: 1 required PATH missing" for a value left out.
std::string parseErrorText(const CLI::ParseError& error) {
    std::string text = error.what();
    size_t colon = text.find(": ");
    if (text.rfind('-', 0) != 0 || colon == std::string::npos) return text;
    if (dynamic_cast<const CLI::ValidationError*>(&error) || text.compare(colon, 10, ": invalid ") == 0)
        return text.substr(colon + 2);
    if (text.size() > 8 && text.compare(text.size() - 8, 8, " missing") == 0)
        return "option '" + text.substr(0, colon) + "' needs a value";
    return text;
}

std::string emptyOptionValueError(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        size_t length = std::strlen(argv[i]);
        if (length > 3 && std::strncmp(argv[i], "--", 2) == 0 && argv[i][length - 1] == '=')
            return "option '" + std::string(argv[i], length - 1) + "' needs a value";
    }
    return "";
}
