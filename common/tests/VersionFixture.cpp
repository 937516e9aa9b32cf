// A program whose only purpose is to carry package metadata for the version tests (and, when given
// a number of seconds, to stay running that long for the in-use tests).
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc > 1)
        ::sleep(static_cast<unsigned>(std::atoi(argv[1])));
    return 0;
}
