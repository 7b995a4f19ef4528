#pragma once

#include <qcoro/qcorotask.h>

// Waits at least ms milliseconds on the calling thread's event loop. Qt's default coarse timers
// may fire up to 5 % early, which breaks waits whose length is part of the behaviour (retry
// back-offs, paced emissions, start-up delays).
QCoro::Task<> preciseSleep(int ms);
