// A stand-in for the scanning child: it behaves as the plugin file's name
// says ("crash", "hang", "slow", "badjson", "exit2", "exit3", "noerror",
// "failed"), otherwise it answers two plugins.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
bool says (const std::string& file, const char* word)
{
    const auto slash = file.find_last_of ('/');
    return file.find (word, slash == std::string::npos ? 0 : slash) != std::string::npos;
}

int answer (const char* path, const char* text)
{
    FILE* out = std::fopen (path, "wb");
    if (out == nullptr)
        return 3;
    std::fputs (text, out);
    std::fclose (out);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4 || std::strcmp (argv[1], "--scan-plugin") != 0)
        return 2;

    const std::string file = argv[2];
    if (says (file, "crash"))
        std::abort();
    if (says (file, "hang"))
        std::this_thread::sleep_for (std::chrono::hours (1));
    if (says (file, "slow"))
        std::this_thread::sleep_for (std::chrono::seconds (2));
    if (says (file, "exit2"))
        return 2;
    if (says (file, "exit3"))
        return 3;
    if (says (file, "badjson"))
        return answer (argv[3], "{ \"plugins\": [");
    if (says (file, "noerror"))
        return answer (argv[3], "{\r\n  \"plugins\": []\r\n}\r\n");
    if (says (file, "failed"))
        return answer (argv[3], "{ \"plugins\": [], \"error\": \"It isn't a plugin.\" }");

    return answer (argv[3], "{\r\n  \"plugins\": [\r\n"
                            "    { \"id\": \"com.example.one\", \"name\": \"One\", \"vendor\": \"Example\", \"version\": \"1.0\", "
                            "\"features\": [\"instrument\", \"synthesizer\"] },\r\n"
                            "    { \"name\": \"Two\", \"id\": \"com.example.two\" }\r\n"
                            "  ],\r\n  \"error\": \"\"\r\n}\r\n");
}
