#include "Renderer.h"

#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (isatty(STDERR_FILENO))
        args.push_back("--progress");
    return render::run(args, std::cout, std::cerr);
}
