// Runs a piece of a test in a forked child that has dropped its privileges
// (setgid/setuid 65534), and hands back what the child wrote.
#pragma once

#include <functional>
#include <string>

constexpr unsigned kUnprivilegedId = 65534;

// False when the child could not be started, could not drop privileges or
// did not finish normally; otherwise *output holds the text work returned.
bool run_unprivileged(const std::function<std::string()>& work, std::string* output);
