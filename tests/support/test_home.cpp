/*
 * Keeps the path of one temporary HOME in a process-wide string: set on entry, handed out by
 * reference, emptied on removal.
 */
#include "test_home.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace tessmar_test
{

namespace
{
std::string g_home;
}

void enter_fresh_home()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, giving /tmp/tessmar-test-XXXXXX; mkdtemp overwrites the X's
    // in place, so the string must be writable.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessmar-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary HOME for the tests");
    g_home = pattern;
    setenv("HOME", g_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
}

const std::string& fresh_home()
{
    return g_home;
}

void remove_fresh_home()
{
    // Empty before a folder is entered and after it is removed, so a repeated call does nothing.
    if (g_home.empty())
        return;
    // File-system errors land here instead of being thrown; one ends the walk, but removal is
    // still tried.
    std::error_code ec;
    // Tests may have made parts read-only; give write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(g_home, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    std::filesystem::remove_all(g_home, ec);
    g_home.clear();
}

} // namespace tessmar_test
