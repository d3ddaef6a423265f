#pragma once

#include <algorithm>
#include <vector>

namespace tessaro::bench {

// The middle of a benchmark's runs: on a shared machine it moves far less
// than the mean. 0 for no runs.
inline double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace tessaro::bench
