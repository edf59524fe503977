// devserver: serves the app server's REST API and the outside services' protocols on
// loopback, over TLS, from demo content. Started by the run command and by tests.
#include <cstdio>

int main(int, char**) {
    std::fprintf(stderr, "devserver: not built yet\n");
    return 1;
}
