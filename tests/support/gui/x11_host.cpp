#include "x11_host.h"

#include <dlfcn.h>

namespace tessmar::gui
{
namespace
{
struct XErrorEventStub;
using ErrorHandler = int (*)(void*, XErrorEventStub*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

int ignore_error(void*, XErrorEventStub*)
{
    return 0;
}
} // namespace

void install_host_x_error_handler()
{
    // JUCE loads libX11 at run time too; the same library is found here.
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
    if (x11 == nullptr)
        return;
    if (auto set = reinterpret_cast<SetErrorHandler>(::dlsym(x11, "XSetErrorHandler")))
        set(ignore_error);
}

} // namespace tessmar::gui
