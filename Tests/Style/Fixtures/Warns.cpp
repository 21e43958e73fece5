// Compiles, with one warning: a build that fails on warnings must refuse it.
int answer() {
    int unused = 41;
    return 42;
}
