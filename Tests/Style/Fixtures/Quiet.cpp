// Compiles without a warning, with the same rules as every target of the tree.
int answer() { return 42; }
