// Makes every file write of this process fail past `limit` bytes per file (even as root), like a
// full disk would: the write returns short instead of raising SIGXFSZ.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace tessmar_test
{

class ScopedWritesFail
{
public:
    explicit ScopedWritesFail(rlim_t limit = 0)
    {
        getrlimit(RLIMIT_FSIZE, &_saved);
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = _saved;
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~ScopedWritesFail()
    {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _old_handler);
    }
    ScopedWritesFail(const ScopedWritesFail&) = delete;
    ScopedWritesFail& operator=(const ScopedWritesFail&) = delete;

private:
    rlimit _saved {};
    void (*_old_handler)(int) = nullptr;
};

} // namespace tessmar_test
