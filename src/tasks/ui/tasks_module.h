#pragma once

// The task tree in the till: "Tasks..." opens it as a screen of the main window for a worker
// with the right to use the tasks. The clipboard of Cut and Copy belongs to the logged-in
// worker: a log off closes the screen and empties it.

#include <QPointer>

#include "app/till_root.h"
#include "tasks/tasks_workflow.h"

class ITillWindow;
class TfrmTasks;

class TTasksModule : public ITillModule {
public:
    TTasksModule(TTillRoot& root, ITillWindow& window);
    ~TTasksModule() override;

    void LoggingOff(TTillRoot&) override;
    // The screen while it is open (tests).
    TfrmTasks* Screen() const;

private:
    void actTasksExecute();

    TTillRoot& root_;
    ITillWindow& window_;
    QPointer<TfrmTasks> screen_;
    TTaskClipboard clipboard_;
};
