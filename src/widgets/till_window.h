#pragma once

// What the till's main window offers a module that plugs into it from its own subsystem: its
// commands and its central panel of screens. The main window implements it.

#include <QString>
#include <functional>

class QWidget;

class ITillWindow {
public:
    virtual ~ITillWindow() = default;
    // What a command of the command table does.
    virtual void RegisterCommand(const QString& name, std::function<void()> handler) = 0;
    // The screen under key, made by make the first time, shown in the central panel.
    virtual void OpenScreen(const QString& key, const QString& caption,
                            const std::function<QWidget*()>& make) = 0;
    // Takes a screen out of the panel and deletes it.
    virtual void RemoveScreen(QWidget* screen) = 0;
    // Called when the screen is left for another.
    virtual void SetScreenLeaveHandler(QWidget* screen, std::function<void()> leave) = 0;
    // Runs a step through the guard: an error shows its message and the program goes on.
    virtual bool Guarded(const std::function<void()>& step) = 0;
};
