#pragma once

#include <QString>

// Small real videos made with GStreamer's own tools, for the tests of the video player. A test
// that needs one fails (never skips) when this machine cannot make it.
namespace TestVideos {

// An MPEG-4 file of frames at 15 frames a second, written to path (folders created); false and a
// reason when no encoder worked.
bool makeMp4(const QString &path, int width, int height, int frames, QString *why = nullptr);

} // namespace TestVideos
