#include <cstdio>

int main() {
    std::fputs("ledprog-cli: not built yet\n", stderr);
    return 1;
}
