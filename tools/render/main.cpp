/*
 * Passes the arguments to render::run() and returns its exit status, adding --progress only when
 * the error stream is a terminal.
 */
#include "Renderer.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (isatty(STDERR_FILENO))
        args.push_back("--progress");
    try {
        return render::run(args, std::cout, std::cerr);
    } catch (const std::exception& e) { // a last resort: run() reports its own failures
        std::cerr << "marlinet-render: " << e.what() << "\n";
        return 1;
    }
}
