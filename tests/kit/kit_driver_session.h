// The kit's whole-program tests: the kit driver (tests/kit_driver.cpp)
// started on a caller line as a BBS hands it over, and the answers of its
// steps that wait for the caller.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness/caller_lines.h"
#include "harness/harness.h"

// Starts the kit driver in node with steps (its arguments, options first)
// and the caller on a line of kind line; env is added to its environment.
inline testing::AssertionResult start_kit_driver(Door& door, const NodeDir& node, CallerLine line,
                                                 std::vector<std::string> steps, std::vector<std::string> env = {})
{
    LaunchOptions options;
    options.args = std::move(steps);
    options.env = std::move(env);
    if (!prepare_caller_line(line, node, &options))
        return testing::AssertionFailure() << "the " << caller_line_name(line) << " line was not set up";
    if (!door.start(kit_driver_path(), node, options))
        return testing::AssertionFailure() << "the kit driver did not start";
    return testing::AssertionSuccess();
}

// Waits for the step name to ask ("name? "), types keys, and checks the
// line it answers with: "name=" and then answer. Both are looked for at or
// after from.
inline testing::AssertionResult step_answers(Door& door, const std::string& name, const std::string& keys,
                                             const std::string& answer, size_t from = 0)
{
    testing::AssertionResult asked = door.wait_for(name + "? ", 5000, from);
    if (!asked) return asked;
    door.send(keys);
    std::string line;
    testing::AssertionResult answered = door.wait_for_line(name + "=", &line, 5000, from);
    if (!answered) return answered;
    if (line != name + "=" + answer)
        return testing::AssertionFailure() << "the answer is \"" << line << "\", not \"" << name << "=" << answer
                                           << "\"\n" << door.describe();
    return testing::AssertionSuccess();
}
