// make-examples DIR: writes the example tunes into DIR (normally examples/).
#include "Examples.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-examples DIR\n");
        return 2;
    }
    if (!examples::writeAll(argv[1])) {
        std::fprintf(stderr, "make-examples: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
