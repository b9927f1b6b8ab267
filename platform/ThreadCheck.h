// Checks that a call is made on the thread it belongs to: the thread that
// constructed the owner, unless Rebind says otherwise. Active in debug and
// sanitizer builds, where a call on the wrong thread aborts with its name;
// in release builds the check costs nothing. Any thread may check.
#pragma once

#include <atomic>
#include <thread>

class CThreadCheck {
public:
    CThreadCheck() : m_owner(std::this_thread::get_id()) {}
    virtual ~CThreadCheck() = default;

    void Rebind() { m_owner = std::this_thread::get_id(); }
    void Check(const char* pszCall) const;

private:
    std::atomic<std::thread::id> m_owner;
};

#if !defined(NDEBUG) || defined(QV_SANITIZED_BUILD)
#define QV_CHECK_THREAD(check, call) (check).Check(call)
#else
#define QV_CHECK_THREAD(check, call) ((void)0)
#endif
