// Fuzz target for the command-line reader and the data directory it leads
// to: the input is the argument vector, arguments separated by NUL bytes
// (argument 0, the program's name, comes first as on a real command line).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "door/door_state.h"
#include "door/startup.h"
#include "kit/kit.h"

namespace {

void check_text(const char* text, size_t size)
{
    if (strnlen(text, size) == size) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exact-size copies of each argument, so that a read past one is caught.
    std::vector<std::vector<char>> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        arguments.back().push_back(static_cast<char>(data[i]));
        if (data[i] == 0) arguments.emplace_back();
    }
    arguments.back().push_back(0);
    std::vector<char*> argv;
    for (std::vector<char>& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    node_number = 1;
    keep_node_number = false;
    drop_file_path[0] = 0;
    skip_flags = 0;
    caller_name[0] = 0;
    data_dir[0] = 0;
    snprintf(program_dir, sizeof program_dir, "/opt/veldro/");
    arg_error_count = 0;
    if (read_command_line(static_cast<int>(argv.size() - 1), argv.data()) == 0) {
        check_text(caller_name, sizeof caller_name);
        check_text(data_dir, sizeof data_dir);
        check_text(drop_file_path, sizeof drop_file_path);
        if (resolve_data_dir() == 0) {
            size_t length = strlen(data_dir);
            if (length > 0 && data_dir[length - 1] != '/') abort();
            if (length + strlen("VELDRO.LOG") >= sizeof log_path) abort();
        }
    }
    if (arg_error_count < 0) abort();
    return 0;
}
