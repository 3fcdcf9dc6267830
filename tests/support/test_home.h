// The temporary HOME every test binary runs in.
#pragma once

#include <string>

namespace tessmar_test
{

// Creates a fresh folder under the system temporary folder, points HOME at it and unsets
// XDG_CONFIG_HOME and XDG_DATA_HOME. Called by the test mains before any test runs.
void enter_fresh_home();

// The folder made by enter_fresh_home(), ending without a slash.
const std::string& fresh_home();

// Removes the folder (called at exit by the test mains).
void remove_fresh_home();

} // namespace tessmar_test
