#pragma once

#include <QString>
#include <memory>

class QWidget;

// The program's start: the window is painted first, and only then is the app library loaded,
// with all the libraries it needs, and given the window. What a salesperson sees first thus
// costs no more than a plain window does.
class AppModule final
{
public:
    AppModule() = delete;

    // What the library exports: takes the window and its ownership, runs the program to its end
    // and returns the exit code.
    using Entry = int (*)(QWidget *window);
    static constexpr const char *entryName = "kestrovaRunApp";

    // The library beside the program.
    static QString defaultPath();

    // Waits for window's first frame, then loads the library at path and runs it with window.
    // Returns the library's exit code, or 1 (with the reason on standard error) when it cannot
    // be loaded.
    static int runAfterFirstFrame(std::unique_ptr<QWidget> window, const QString &path);

private:
    static void _waitForFirstFrame(QWidget &window);
};
