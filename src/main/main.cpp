#include <string>
#include <vector>

#include "main/shutdown.hpp"
#include "main/startup.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    mirabel::end_program(mirabel::run_program(args));
}
