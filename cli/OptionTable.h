// SPDX-License-Identifier: Apache-2.0
// The option table both tools parse their command line with, and what the parse comes to. The rules:
// "--name value" or "--name=value"; a flag takes no value; the last of a repeated option wins;
// arguments are read from left to right and the first that settles the outcome ends the parse: --help
// or -h, --version, or a usage error whose message names the argument at fault; an argument not
// starting with "--" is a positional one, refused when the tool takes none. An unknown option's message
// offers the nearest known one (NearestName.h).
#ifndef VORN_CLI_OPTION_TABLE_H
#define VORN_CLI_OPTION_TABLE_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "NearestName.h"

namespace vorn_cli {

template <typename Options>
struct Option {
    const char* name;  // "--name"
    bool takesValue;
    // Applies the value (empty for a flag) to the options; false with `error` set to what is wrong with
    // it, as the readers of OptionValues.h word it.
    std::function<bool(const std::string& value, Options& options, std::string& error)> apply;
};

// Takes one positional argument; false with `error` set to the whole message.
template <typename Options>
using Positional = std::function<bool(const std::string& argument, Options& options, std::string& error)>;

template <typename Options>
struct ParseOutcome {
    enum class Kind { kRun, kHelp, kVersion, kUsageError };
    Kind kind = Kind::kRun;
    Options options;    // the defaults with every option applied; for kRun only
    std::string error;  // for kUsageError
    // The options given, with their values as typed (empty for a flag), for messages that name what the
    // user wrote.
    std::map<std::string, std::string> given;
};

// Parses argv[1..] with `table`, from the defaults of a default-constructed Options; Options is the
// table's (std::common_type keeps a plain function as `positional` from taking part in the deduction).
template <typename Options>
ParseOutcome<Options> ParseArguments(const std::vector<std::string>& args,
                                     const std::vector<Option<Options>>& table,
                                     const Positional<std::common_type_t<Options>>& positional = nullptr) {
    using Outcome = ParseOutcome<Options>;
    Outcome outcome;
    const auto fail = [&outcome](std::string message) {
        outcome.kind = Outcome::Kind::kUsageError;
        outcome.error = std::move(message);
        return outcome;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            outcome.kind = Outcome::Kind::kHelp;
            return outcome;
        }
        if (arg == "--version") {
            outcome.kind = Outcome::Kind::kVersion;
            return outcome;
        }
        std::string error;
        if (arg.compare(0, 2, "--") != 0) {
            if (!positional) return fail("unknown option '" + arg + "'");
            if (!positional(arg, outcome.options, error)) return fail(error);
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option<Options>* option = nullptr;
        for (const Option<Options>& candidate : table) {
            if (name == candidate.name) option = &candidate;
        }
        if (option == nullptr) {
            std::vector<std::string> names = {"--help", "--version"};
            for (const Option<Options>& candidate : table) names.emplace_back(candidate.name);
            const std::string nearest = NearestName(name, names);
            return fail("unknown option '" + arg + "'" +
                        (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
        }

        std::string value;
        if (!option->takesValue) {
            if (equals != std::string::npos) return fail(name + ": takes no value");
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return fail(name + ": missing value");
        }
        if (!option->apply(value, outcome.options, error)) return fail(name + " '" + value + "': " + error);
        outcome.given[name] = value;
    }
    return outcome;
}

}  // namespace vorn_cli

#endif
