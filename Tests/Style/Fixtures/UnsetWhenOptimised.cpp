// Compiles without a warning unoptimised. Optimised, the compiler follows the value through the
// call and sees that it is read unset when the text does not start with a digit: a build that
// fails on warnings must refuse it there.
static bool digit(const char* text, int& out) {
    if (*text >= '0' && *text <= '9') {
        out = *text - '0';
        return true;
    }
    return false;
}

int firstDigit(const char* text) {
    int value;
    digit(text, value);
    return value;
}
