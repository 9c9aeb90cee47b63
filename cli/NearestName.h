// SPDX-License-Identifier: Apache-2.0
// The "did you mean" of a mistyped option: the known name nearest to what was typed, by edit distance
// (insertions, deletions, substitutions, and two neighbours swapped), the one option what was typed
// begins, or the option it begins with.
// Only a near one is offered: a guess at a different option would mislead more than none.
#ifndef VORN_CLI_NEAREST_NAME_H
#define VORN_CLI_NEAREST_NAME_H

#include <string>
#include <vector>

namespace vorn_cli {

// The name of `names` nearest to `typed`: the one `typed` is a prefix of when only one is, else the
// longest that is a prefix of `typed`, else the nearest within a third of its length (at least one
// edit, at most three); ties go to the first.
// Empty when none is that near.
std::string NearestName(const std::string& typed, const std::vector<std::string>& names);

}  // namespace vorn_cli

#endif
