// Loads LAME the way the program does, once, and prints what it answers:
// "loaded" or the sentence. Lives in a folder of its own without LAME beside
// it, so the tests can start it with the environment each case needs.
#include "services/mp3/LameLibrary.h"

#include <cstdio>

int main()
{
    const auto& error = LameLibrary::get().error();
    std::fputs (error.isEmpty() ? "loaded" : error.toRawUTF8(), stdout);
    return 0;
}
