#pragma once

class TfrmMain;
class TTillRoot;

// The report catalogue in the main window: "Reports..." opens the Reports window for a worker
// who may view reports.
class TReportsModule {
public:
    TReportsModule(TTillRoot& root, TfrmMain& window);

private:
    void actReportsExecute();

    TTillRoot& root_;
    TfrmMain& window_;
};
