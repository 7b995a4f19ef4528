#pragma once

#include <QThreadPool>
#include <type_traits>
#include <utility>

// Lets go of a value on a pool thread: a decoded data file with a field of megabytes, or
// thousands of entries, takes the thread that frees it tens of milliseconds (the pages go back to
// the system one by one), which the UI thread cannot spare. The value is moved out of held.
template <typename T>
void releaseOffThread(T &&held)
{
    static_assert(!std::is_lvalue_reference_v<T>, "pass the value to let go of with std::move or std::exchange");
    auto *moved = new std::decay_t<T>(std::move(held));
    QThreadPool::globalInstance()->start([moved] { delete moved; });
}
