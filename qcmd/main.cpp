#include <cstdio>
int main() { std::fputs("qcmd: not built yet\n", stderr); return 1; }
