#pragma once

class QWidget;

// The library's entry point, run by the host once its main window exists and its channel
// handlers are registered.
void appMain(QWidget *mainWindow);
