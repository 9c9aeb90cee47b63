// SPDX-License-Identifier: Apache-2.0
#include "NearestName.h"

#include <algorithm>
#include <cstddef>

namespace vorn_cli {
namespace {

// Optimal string alignment distance: Levenshtein's edits and a swap of two neighbours, each costing one.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i characters of a into the first j of b. Row 0 and
    // column 0 are pure insertions and deletions, and the answer ends up in the last cell.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + substitution});
            // A swap looks back two places in both strings, hence i and j above 1: "ab" to "ba"
            // costs d[0][0] + 1 = 1 instead of 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string NearestName(const std::string& typed, const std::vector<std::string>& names) {
    std::vector<std::string> extending;
    for (const std::string& name : names) {
        if (name.size() > typed.size() && name.compare(0, typed.size(), typed) == 0)
            extending.push_back(name);
    }
    // Two characters or fewer are too little to go by, since "--" alone begins any long option.
    if (extending.size() == 1 && typed.size() > 2) return extending.front();
    // A name with more typed after it ("--ddc-frequency", "--filename"): the longest such name.
    std::string extended;
    for (const std::string& name : names) {
        if (name.size() > 2 && typed.compare(0, name.size(), name) == 0 && name.size() > extended.size())
            extended = name;
    }
    if (!extended.empty()) return extended;
    // A third of the typed length, held between 1 and 3: 5 characters allow 1 edit, 8 allow 2, 9
    // or more allow 3.
    const std::size_t allowed = std::min<std::size_t>(3, std::max<std::size_t>(1, typed.size() / 3));
    std::string nearest;
    // Starts one above the limit so that the strict comparison below still accepts a distance
    // equal to it.
    std::size_t best = allowed + 1;
    for (const std::string& name : names) {
        const std::size_t distance = EditDistance(typed, name);
        if (distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

}  // namespace vorn_cli
