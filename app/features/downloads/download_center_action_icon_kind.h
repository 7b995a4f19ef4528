#pragma once

// The glyphs of the download center's action buttons, in this order.
enum class DownloadCenterActionIconKind { dashboard, refresh, folder, moveFolder, delete_ };
