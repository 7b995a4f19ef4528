#pragma once

#include "sync/sync_engine.h"

// The content sync's two downloads on the real download service, as the root state wires them.
SyncEngine::Downloaders realSyncDownloads();
