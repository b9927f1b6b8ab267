// What the Windows build relies on from its tool chain, run under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

TEST(ToolchainCheck, ThreadsOfThePosixModel)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool bDone = false;
    std::thread worker([&] {
        std::lock_guard lock(mutex);
        bDone = true;
        changed.notify_one();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return bDone; }));
    lock.unlock();
    worker.join();
}

TEST(ToolchainCheck, ExceptionsCrossFunctions)
{
    auto thrower = [] { throw std::runtime_error("thrown"); };
    EXPECT_THROW(thrower(), std::runtime_error);
}

#ifdef _WIN32
TEST(ToolchainCheck, WideApiReportsWindows10OrLater)
{
    // RtlGetVersion tells the truth even without a manifest.
    using RtlGetVersionFn = LONG(WINAPI *)(OSVERSIONINFOW *);
    auto fn = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(fn, nullptr);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_EQ(fn(&info), 0);
    EXPECT_GE(info.dwMajorVersion, 10u);
}
#endif
