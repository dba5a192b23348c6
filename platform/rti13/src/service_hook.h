#pragma once
// A test's hold on the RTI: the services that may hang in a real RTI (join
// on a connect, tick on a stalled server) first call the hook with their
// name, so that a test can keep one from returning until it lets go and
// see what a hung RTI call does to its caller. Not part of the RTI::
// interface; an empty function removes the hook.
#include <functional>

namespace hcyrti {

void SetServiceHookForTest(std::function<void(const char* service)> hook);

}  // namespace hcyrti
