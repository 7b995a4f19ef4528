#pragma once

// The outcome of one toggle of a compare selection.
enum class ArtworkCompareToggleResult { selected, unselected, atLimit };
