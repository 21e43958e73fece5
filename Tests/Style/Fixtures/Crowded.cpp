// Laid out against the tree's rules: the format check must name this file and its lines 4 and 6.
#include <vector>

int  sum(const std::vector<int> & values) {
    int total = 0;
    for (int v : values) { total += v; }
    return total;
}
