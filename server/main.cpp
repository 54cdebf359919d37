#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("usage: tavro-backend serve --data DIR [--port N]");
        return 0;
    }
    std::fputs("tavro-backend: not implemented yet\n", stderr);
    return 2;
}
