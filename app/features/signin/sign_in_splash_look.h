#pragma once

// How the sign-in splash looks: the program's window paints it as its first frame, before the
// app library is loaded, and the sign-in screen's splash takes over from it without a jump.
// Header-only, so the window that paints it needs nothing but Qt.
#include <QColor>
#include <QString>

namespace SignInSplashLook {

inline QColor backdropTop() { return QColor(0x16, 0x1a, 0x22); }
inline QColor backdropBottom() { return QColor(0x08, 0x0a, 0x0e); }

inline constexpr int logoWidth = 90;
inline constexpr int columnSpacing = 18;
inline constexpr int sloganPixelSize = 16;
inline constexpr int sloganLetterSpacing = 6;
inline constexpr int spinnerSize = 26;

inline QString slogan() { return QStringLiteral("让销售成交更高效"); }

} // namespace SignInSplashLook
