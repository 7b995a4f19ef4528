#pragma once

#include <QWidget>

class MyAppState;

// The root component: the application frame filling the main window — the keyboard handler
// around the global navigator, whose first screen is Login, under the window's toast overlay —
// and the root app state that lives with it.
class MyApp final : public QWidget
{
    Q_OBJECT
public:
    explicit MyApp(QWidget *parent = nullptr);

    MyAppState *state() const { return _state; }

private:
    void build();

    MyAppState *_state = nullptr;
};
