// A stand-in for the viewer in the plug-in's tests: each start adds one line to
// "viewer-runs" in the folder it was started from, with the arguments it got.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string self = argv[0];
    size_t slash = self.rfind('/');
    std::string log = (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "viewer-runs";
    FILE* f = fopen(log.c_str(), "a");
    if (f == nullptr) return 1;
    fprintf(f, "started with %d argument(s)\n", argc - 1);
    fclose(f);
    return 0;
}
