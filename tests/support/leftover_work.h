#pragma once

// Waits until what earlier steps started and left running has ended: requests under way, pooled
// workers, a home start-up or its works fetch, paced catalogue events. Screens that are gone leave
// such runs behind on purpose; a step that forgets the process-wide guards, or a test that follows,
// must not have them finish inside it. False when they are still going after timeoutMs.
namespace LeftoverWork {

bool settle(int timeoutMs = 15000);

} // namespace LeftoverWork
