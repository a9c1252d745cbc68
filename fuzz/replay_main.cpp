// The fuzz targets as tests of the ordinary suite, with any compiler: each input file in
// the folders given (the committed corpus with its kept findings, the generated seeds)
// goes once through the target's entry point, in name order. A broken promise aborts
// the run as it would abort the fuzzer, after the name of the input that broke it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code failed;
        // A target may have only committed inputs, or only generated ones.
        if (!fs::exists(argv[i], failed)) continue;
        for (fs::recursive_directory_iterator entry(argv[i], failed), end; !failed && entry != end;
             entry.increment(failed))
            if (entry->is_regular_file()) inputs.push_back(entry->path());
        if (failed) {
            std::fprintf(stderr, "%s: cannot read the folder: %s\n", argv[i], failed.message().c_str());
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no input files: nothing was replayed\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.eof() && file.fail()) {
            std::fprintf(stderr, "%s: cannot read the input\n", input.c_str());
            return 1;
        }
        std::printf("%s\n", input.c_str());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
